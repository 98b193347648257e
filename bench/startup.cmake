# The start-up benchmark runs the real server program.
target_link_libraries(bench_startup PRIVATE test_support)
add_dependencies(bench_startup ironmarch_mp)
