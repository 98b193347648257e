# The server-frame benchmark writes its map with the project's BSP writer.
target_link_libraries(bench_server_frame PRIVATE writers)
