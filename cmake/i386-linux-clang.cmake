# The 32-bit x86 build with Debian's clang, for the sanitizer and fuzzing
# build (libFuzzer ships with clang's 32-bit runtime, not with g++).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
include("${CMAKE_CURRENT_LIST_DIR}/i386-linux.cmake")
