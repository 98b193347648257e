/*
 * Builds ZIP archives in memory and writes them to disk, with options that make chosen header
 * fields disagree with the data. One pass over the members appends each local header and body to
 * the output while the central directory grows in a second string. That string and the end record
 * follow the last member, when their offset and size are known. Offsets count from the end of the
 * prefix, not from the start of the output.
 */
#include "tools/writers/zip_writer.h"

#include <zlib.h>

#include <cstdio>
#include <sys/stat.h>

namespace
{
// Low byte first, as ZIP fields are stored; bits above the 16th are dropped.
void Put16(std::string &out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void Put32(std::string &out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Creates each folder above the last name: "a/b/c.zip" makes "a", then "a/b". The scan starts at 1
// to pass over a leading slash. Results of mkdir are ignored, since a folder may exist already; a
// real failure shows when the file is opened.
void MakeParents(const std::string &path)
{
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0700);
}
}  // namespace

// Negative window bits make zlib write a raw deflate stream, without its own header and checksum,
// which is the form ZIP members hold.
std::string ZipTest_Deflate(const std::string &data)
{
    z_stream stream = {};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that a single deflate call can finish the stream; the string is
    // cut to the real length afterwards.
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string ZipTest_Build(const std::vector<ZipTestMember> &members, const ZipTestOptions &options)
{
    std::string out = options.prefix;
    std::string central;
    // Seconds are kept in steps of two, so 4 means 8. The fixed time and date make equal input
    // give equal bytes.
    const uint32_t dosTime = (10u << 11) | (30u << 5) | 4u;             // 10:30:08
    const uint32_t dosDate = ((2009u - 1980u) << 9) | (2u << 5) | 11u;  // 2009-02-11
    for (const ZipTestMember &member : members)
    {
        std::string body = member.deflated ? ZipTest_Deflate(member.data) : member.data;
        // Taken over the uncompressed data, as ZIP requires, even for a deflated member.
        uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef *>(member.data.data()), static_cast<uInt>(member.data.size()));
        // Zero means no override, so a checksum of 0 cannot be forced this way.
        if (member.crcOverride)
            crc = member.crcOverride;
        uint32_t method = member.deflated ? 8 : 0;
        // The delta changes only the size stated in both headers; the body is written whole.
        uint32_t compressed = static_cast<uint32_t>(static_cast<int32_t>(body.size()) + member.compressedSizeDelta);
        // Must be read before the local header is appended. With a 100-byte prefix the first
        // member still gets offset 0.
        uint32_t localOffset = static_cast<uint32_t>(out.size() - options.prefix.size());

        Put32(out, member.badLocalHeader ? 0x04034b51u : 0x04034b50u);
        Put16(out, 20);
        Put16(out, 0);
        // Swaps stored and deflated in the local header only; the central entry keeps the true
        // method.
        Put16(out, member.methodMismatch ? (method ? 0 : 8) : method);
        Put16(out, dosTime);
        Put16(out, dosDate);
        Put32(out, crc);
        Put32(out, compressed);
        Put32(out, static_cast<uint32_t>(member.data.size()));
        Put16(out, static_cast<uint32_t>(member.name.size()));
        Put16(out, 0);
        out += member.name;
        out += body;

        Put32(central, 0x02014b50u);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, method);
        Put16(central, dosTime);
        Put16(central, dosDate);
        Put32(central, crc);
        Put32(central, compressed);
        Put32(central, static_cast<uint32_t>(member.data.size()));
        Put16(central, static_cast<uint32_t>(member.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        // A name ending in a slash gets the DOS directory attribute. The size test comes first
        // because back() needs a non-empty name.
        Put32(central, member.name.size() && member.name.back() == '/' ? 0x10u : 0u);
        Put32(central, localOffset);
        central += member.name;
    }
    uint32_t centralOffset = static_cast<uint32_t>(out.size() - options.prefix.size());
    out += central;
    Put32(out, 0x06054b50u);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(members.size()));
    // The delta alters the total count only; the count for this disk, just before it, stays true.
    Put16(out, static_cast<uint32_t>(static_cast<int32_t>(members.size()) + options.endRecordCountDelta));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, static_cast<uint32_t>(options.comment.size()));
    out += options.comment;
    return out;
}

bool ZipTest_WriteRaw(const std::string &path, const std::string &bytes)
{
    MakeParents(path);
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it can also report a
    // failure that appears only when buffered bytes are flushed.
    return std::fclose(file) == 0 && ok;
}

bool ZipTest_WriteFile(const std::string &path, const std::vector<ZipTestMember> &members,
                       const ZipTestOptions &options)
{
    return ZipTest_WriteRaw(path, ZipTest_Build(members, options));
}
