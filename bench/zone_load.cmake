# The zone-load benchmark builds its zone with the test zone writer.
target_link_libraries(bench_zone_load PRIVATE test_support)
