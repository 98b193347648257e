# Builds everything as a 32-bit x86 Linux program: zone files are 32-bit
# memory images, so pointers and records must have their 32-bit sizes.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Debian's multilib packages put the 32-bit libraries (zlib among them) here.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib32 /usr/lib/i386-linux-gnu)
