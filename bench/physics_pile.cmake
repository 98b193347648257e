# The physics-pile benchmark runs a Bullet 3 peer built 64-bit with the host
# compiler (Debian libbullet-dev; without it the benchmark runs alone).
if(EXISTS /usr/include/bullet/btBulletDynamicsCommon.h AND EXISTS /usr/bin/c++)
  set(pile_peer "${CMAKE_CURRENT_BINARY_DIR}/physics_pile_bullet_peer")
  add_custom_command(
    OUTPUT "${pile_peer}"
    COMMAND /usr/bin/c++ -O2 -std=c++17 -I/usr/include/bullet
            "${CMAKE_CURRENT_SOURCE_DIR}/peers/physics_pile_bullet.cpp" -o "${pile_peer}"
            -lBulletDynamics -lBulletCollision -lLinearMath
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/peers/physics_pile_bullet.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/physics_pile_scene.h"
            "${CMAKE_CURRENT_SOURCE_DIR}/peers/bullet_peer.h"
    COMMENT "Building the Bullet peer of the physics-pile benchmark")
  add_custom_target(physics_pile_bullet_peer DEPENDS "${pile_peer}")
  add_dependencies(bench_physics_pile physics_pile_bullet_peer)
  target_compile_definitions(bench_physics_pile PRIVATE BULLET_PEER_PATH="${pile_peer}")
endif()
