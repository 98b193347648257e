# The second collision benchmark writes its map with the tests' BSP and zip
# writers.
target_sources(bench_collision_world PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/bsp_writer.cpp"
                                             "${CMAKE_SOURCE_DIR}/tests/support/zip_writer.cpp")
