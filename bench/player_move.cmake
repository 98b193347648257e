# The player-move benchmark runs on the tests' box-world tracer.
target_sources(bench_player_move PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/box_world.cpp")
