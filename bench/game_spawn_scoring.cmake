# The spawn scoring benchmark starts the dvar system as the tests do.
target_link_libraries(bench_game_spawn_scoring PRIVATE test_support)
