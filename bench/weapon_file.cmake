# The weapon-file benchmark writes its files into an archive with the project's zip writer.
target_link_libraries(bench_weapon_file PRIVATE writers)
