# The physics-step benchmark runs a Bullet 3 peer built 64-bit with the host
# compiler (Debian libbullet-dev; without it the benchmark runs alone).
if(EXISTS /usr/include/bullet/btBulletDynamicsCommon.h AND EXISTS /usr/bin/c++)
  set(physics_peer "${CMAKE_CURRENT_BINARY_DIR}/physics_step_bullet_peer")
  add_custom_command(
    OUTPUT "${physics_peer}"
    COMMAND /usr/bin/c++ -O2 -std=c++17 -I/usr/include/bullet
            "${CMAKE_CURRENT_SOURCE_DIR}/peers/physics_step_bullet.cpp" -o "${physics_peer}"
            -lBulletDynamics -lBulletCollision -lLinearMath
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/peers/physics_step_bullet.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/physics_scene.h"
            "${CMAKE_CURRENT_SOURCE_DIR}/peers/bullet_peer.h"
    COMMENT "Building the Bullet peer of the physics-step benchmark")
  add_custom_target(physics_step_bullet_peer DEPENDS "${physics_peer}")
  add_dependencies(bench_physics_step physics_step_bullet_peer)
  target_compile_definitions(bench_physics_step PRIVATE BULLET_PEER_PATH="${physics_peer}")
endif()
