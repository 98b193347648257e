# The GJK benchmark runs a Bullet 3 peer built 64-bit with the host compiler
# (Debian libbullet-dev; without it the benchmark runs alone).
if(EXISTS /usr/include/bullet/btBulletCollisionCommon.h AND EXISTS /usr/bin/c++)
  set(gjk_peer "${CMAKE_CURRENT_BINARY_DIR}/physics_gjk_bullet_peer")
  add_custom_command(
    OUTPUT "${gjk_peer}"
    COMMAND /usr/bin/c++ -O2 -std=c++17 -I/usr/include/bullet
            "${CMAKE_CURRENT_SOURCE_DIR}/peers/physics_gjk_bullet.cpp" -o "${gjk_peer}"
            -lBulletCollision -lLinearMath
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/peers/physics_gjk_bullet.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/gjk_scene.h"
    COMMENT "Building the Bullet peer of the GJK benchmark")
  add_custom_target(physics_gjk_bullet_peer DEPENDS "${gjk_peer}")
  add_dependencies(bench_physics_gjk physics_gjk_bullet_peer)
  target_compile_definitions(bench_physics_gjk PRIVATE BULLET_PEER_PATH="${gjk_peer}")
endif()
