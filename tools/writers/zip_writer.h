// Builds zip archives in memory, for the tests and the sample installation:
// stored and deflated members, an archive comment, bytes before the archive,
// and deliberately damaged variants (a bad local header, sizes that
// disagree, a truncated file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipTestMember
{
    std::string name;  // a name ending in '/' is a directory entry
    std::string data;
    bool deflated = false;
    bool badLocalHeader = false;  // the local header's signature is wrong
    bool methodMismatch = false;  // the local header names another method
    // Added to the compressed size written in both headers (a negative value
    // makes a stored member claim fewer bytes than it holds).
    int32_t compressedSizeDelta = 0;
    uint32_t crcOverride = 0;  // when non-zero, written in place of the CRC-32
};

struct ZipTestOptions
{
    std::string comment;
    std::string prefix;               // bytes written before the archive
    int32_t endRecordCountDelta = 0;  // makes the two end-record counts differ
};

// The archive's bytes.
std::string ZipTest_Build(const std::vector<ZipTestMember> &members, const ZipTestOptions &options = {});
// Writes the archive, creating parent folders; false on failure.
bool ZipTest_WriteFile(const std::string &path, const std::vector<ZipTestMember> &members,
                       const ZipTestOptions &options = {});
// Writes raw bytes to a path, creating parent folders.
bool ZipTest_WriteRaw(const std::string &path, const std::string &bytes);
// The raw deflate (no zlib header) of data.
std::string ZipTest_Deflate(const std::string &data);
