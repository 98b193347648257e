# Builds everything as a 32-bit x86 Linux program: zone files are 32-bit
# memory images, so pointers and records must have their 32-bit sizes.
# The programs are position-dependent (-fno-pie, -no-pie): a position-
# independent 32-bit x86 program gives up one of its eight registers to the
# table base and calls a helper in every function that reaches a global,
# which cost about 7 % of the server's CPU in a 64-player match.  Shared
# libraries, the stack and the heap keep their randomised addresses.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Debian's multilib packages put the 32-bit libraries (zlib among them) here.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib32 /usr/lib/i386-linux-gnu)
