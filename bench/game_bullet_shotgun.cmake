# The shotgun benchmark starts a map as the tests do: the core, the server
# and a base folder written with the tests' game installation.
target_link_libraries(bench_game_bullet_shotgun PRIVATE test_support)
