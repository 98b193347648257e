// Basic types and helpers shared by every engine folder.
#pragma once

#include <cstddef>
#include <cstdint>

#define ARRAY_COUNT(array) (static_cast<int>(sizeof(array) / sizeof((array)[0])))

#if defined(__GNUC__)
#define ATTR_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#define ATTR_NORETURN [[noreturn]]
#else
#define ATTR_PRINTF(fmtIndex, argIndex)
#define ATTR_NORETURN [[noreturn]]
#endif

// An open file of the file system: a signed index of one of its handle slots
// (0 means no file).  Here so that headers can pass handles on without
// including the file system.
typedef int32_t FileHandle;

static_assert(sizeof(void *) == 4, "the engine is a 32-bit program: zone files are 32-bit memory images");
