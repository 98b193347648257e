# The match benchmark runs the real server program on the sample
# installation, which ironmarch_sample writes; its clients are the tests'.
target_link_libraries(bench_server_match PRIVATE test_support)
add_dependencies(bench_server_match ironmarch_mp ironmarch_sample)
