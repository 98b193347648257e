# The second collision benchmark writes its map with the project's BSP and zip
# writers.
target_link_libraries(bench_collision_world PRIVATE writers)
