# The collision benchmark writes its map with the project's BSP and zip writers
# and runs a Bullet 3 peer built 64-bit with the host compiler (Debian
# libbullet-dev; without it the benchmark runs alone).
target_link_libraries(bench_collision PRIVATE writers)
if(EXISTS /usr/include/bullet/btBulletCollisionCommon.h AND EXISTS /usr/bin/c++)
  set(collision_peer "${CMAKE_CURRENT_BINARY_DIR}/collision_bullet_peer")
  add_custom_command(
    OUTPUT "${collision_peer}"
    COMMAND /usr/bin/c++ -O2 -std=c++17 -I/usr/include/bullet
            "${CMAKE_CURRENT_SOURCE_DIR}/peers/collision_bullet.cpp" -o "${collision_peer}"
            -lBulletCollision -lLinearMath
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/peers/collision_bullet.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/collision_scene.h"
    COMMENT "Building the Bullet peer of the collision benchmark")
  add_custom_target(collision_bullet_peer DEPENDS "${collision_peer}")
  add_dependencies(bench_collision collision_bullet_peer)
  target_compile_definitions(bench_collision PRIVATE BULLET_PEER_PATH="${collision_peer}")
endif()
