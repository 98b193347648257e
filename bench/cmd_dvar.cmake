# The command and dvar benchmark starts the core as the tests do.
target_link_libraries(bench_cmd_dvar PRIVATE test_support)
