# The weapon-file benchmark writes its files into an archive with the tests' zip writer.
target_sources(bench_weapon_file PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/zip_writer.cpp")
