// Stored path data: lump 40 of a map's BSP file holds the links and the
// run-coded node visibility that a path-building run computed.
#include <cstring>
#include <memory>

#include "ai/ai_local.h"
#include "collision/collision.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

namespace
{
// Writes the low byte first whatever the host's byte order, and moves the caller's pointer on:
// 0x1234 becomes 34 12. The caller provides the room.
void PutU16(uint8_t *&out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out += 2;
}

void PutU32(uint8_t *&out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    out += 4;
}

// A little-endian reader over the lump that refuses to run past its end.
struct LumpReader
{
    const uint8_t *data;
    uint32_t length;
    uint32_t pos;

    // As pos never passes length, the subtraction cannot wrap, whereas pos + bytes could. U16 and
    // U32 do no check themselves, so each read needs a Has before it.
    bool Has(uint32_t bytes) const { return length - pos >= bytes; }
    uint16_t U16()
    {
        const uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t U32()
    {
        // The top byte is widened to unsigned first, since shifting it as an int could reach the
        // sign bit.
        const uint32_t v = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) | (uint32_t(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }
};

[[noreturn]] void BadLump(const char *what)
{
    Com_RaiseError(ERR_DROP, "\025Path data in bsp file is corrupt (%s). Recompile the map to fix.", what);
    // Keeps the noreturn promise even if the raise call is not declared as never returning.
    for (;;)
    {}
}
}  // namespace

// Writes two kinds of run. A header below 128 means that many zeros and then one byte; a header
// from 128 to 254 means 255 - header literal bytes. For example, 5 0 7 0 0 9 becomes 252 5 0 7,
// then 2 9.
uint32_t Path_EncodeVis(const uint8_t *vis, uint32_t size, uint8_t *out)
{
    uint8_t *start = out;
    const uint32_t last = size ? size - 1 : 0;
    uint32_t b = 0;
    while (b < size)
    {
        // A zero run needs a byte after it, which the final byte lacks, so it goes out as a
        // literal of one.
        if (b == last)
        {
            *out++ = 254;
            *out++ = vis[b];
            b++;
        }
        else if (!vis[b])
        {
            uint32_t c = b + 1;
            // Stopping at last guarantees that vis[c] exists to close the run, and 127 is the
            // largest zero header.
            while (c < last && !vis[c] && c - b < 127)
                c++;
            *out++ = static_cast<uint8_t>(c - b);
            *out++ = vis[c];
            b = c + 1;
        }
        else
        {
            uint32_t c = b + 1;
            while (c < size && c < b + 127)
            {
                // A lone zero stays in the literal, as a new run would cost a header. The literal
                // ends at a pair of zeros, at a zero in the last byte, or at a zero that would be
                // its 127th byte. Testing c == last first keeps vis[c + 1] in range.
                if (!vis[c] && (c == last || c - b == 126 || !vis[c + 1]))
                    break;
                c++;
            }
            *out++ = static_cast<uint8_t>(255 - (c - b));
            std::memcpy(out, vis + b, c - b);
            out += c - b;
            b = c;
        }
    }
    return static_cast<uint32_t>(out - start);
}

// Succeeds once exactly size bytes are produced; input left over is ignored. On failure, out may
// be partly filled.
bool Path_DecodeVis(const uint8_t *in, uint32_t inLength, uint8_t *out, uint32_t size)
{
    uint32_t pos = 0;
    uint32_t produced = 0;
    while (produced < size)
    {
        if (pos >= inLength)
            return false;
        const uint8_t header = in[pos++];
        // Would mean a literal of no bytes, which Path_EncodeVis does not write.
        if (header == 255)
            return false;
        if (header < 128)
        {
            // The run produces header zeros plus one byte, hence the + 1.
            if (pos >= inLength || size - produced < uint32_t(header) + 1)
                return false;
            std::memset(out + produced, 0, header);
            produced += header;
            out[produced++] = in[pos++];
        }
        else
        {
            const uint32_t count = 255u - header;
            if (inLength - pos < count || size - produced < count)
                return false;
            std::memcpy(out + produced, in + pos, count);
            produced += count;
            pos += count;
        }
    }
    return true;
}

// The caller owns the returned array and frees it with delete[].
uint8_t *Path_BuildLump(uint32_t *length)
{
    uint32_t totalLinks = 0;
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
        totalLinks += g_pathData.nodes[i].totalLinkCount;
    const uint32_t visBytes = g_pathData.visBits ? g_pathData.visBytes : 0;
    // Covers the worst case: 6 bytes of version and node count, 2 per node, 6 per link and 2 per
    // visibility byte. Two nodes, 2 links and 1 visibility byte give (2 + 6 + 1) * 2 + 6 = 24.
    const uint32_t capacity = (g_pathData.nodeCount + 3 * totalLinks + visBytes) * 2 + 6;
    auto *buffer = new uint8_t[capacity]();
    uint8_t *out = buffer;
    PutU32(out, PATH_STORED_VERSION);
    PutU16(out, static_cast<uint16_t>(g_pathData.nodeCount));
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
    {
        const pathnode &node = g_pathData.nodes[i];
        PutU16(out, node.totalLinkCount);
        for (int k = 0; k < node.totalLinkCount; k++)
        {
            PutU16(out, node.links[k].nodeNum);
            uint32_t bits;
            // Copies the float's bit pattern, so the distance is stored without rounding.
            std::memcpy(&bits, &node.links[k].dist, 4);
            PutU32(out, bits);
        }
    }
    if (visBytes)
        out += Path_EncodeVis(g_pathData.visBits, visBytes, out);
    *length = static_cast<uint32_t>(out - buffer);
    return buffer;
}

void Path_SavePaths()
{
    if (!g_pathData.nodeCount)
        return;
    Com_PrintToChannel(CON_CHANNEL_AI, "Saving paths...\n");
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> buffer(Path_BuildLump(&length));
    // The map start has let the BSP file go; the lump writer rewrites the
    // file it holds.
    const char *mapName = Path_GameMapName();
    // The name becomes part of a file path, so separators and ".." are refused to keep the write
    // inside the maps folder.
    if (!mapName[0] || std::strchr(mapName, '/') || std::strchr(mapName, '\\') || std::strstr(mapName, ".."))
        Com_RaiseError(ERR_DROP, "\025Path_SavePaths: refusing to write paths for map '%s'", mapName);
    const bool wasLoaded = Com_IsBspLoaded();
    if (!wasLoaded)
    {
        char path[96];
        Com_FormatBuffer(path, sizeof(path), "maps/mp/%s.mapbsp", mapName);
        Com_ReadBspFile(path);
    }
    SV_SaveMapLump(buffer.get(), static_cast<int>(length));
    // Frees the BSP file only if this function read it; one that was already loaded stays with its
    // owner.
    if (!wasLoaded)
        Com_FreeBspFile();
    Com_PrintToChannel(CON_CHANNEL_AI, "Saving paths done.\n");
}

// Sets link counts to zero and chain and overlap indices to -1, their empty mark. The nodes
// themselves stay.
void Path_ClearNetwork()
{
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
    {
        pathnode &node = g_pathData.nodes[i];
        node.totalLinkCount = 0;
        node.usableLinkCount = 0;
        node.overlapNodes[0] = node.overlapNodes[1] = -1;
        node.chainParent = -1;
        node.chainId = 0;
        node.chainDepth = 0;
    }
}

// Returns false when the lump holds no paths (missing or of another version).
bool Path_ReadLumpChecked(const uint8_t *data, uint32_t length)
{
    LumpReader in{data, length, 0};
    if (!data || !in.Has(4))
    {
        Path_ClearNetwork();
        return false;
    }
    const int32_t version = static_cast<int32_t>(in.U32());
    // A missing lump or another version is an ordinary case and returns false with an empty
    // network. Past this point, bad data raises an error instead.
    if (version != PATH_STORED_VERSION)
    {
        Path_ClearNetwork();
        return false;
    }
    if (!in.Has(2))
        BadLump("no node count");
    if (in.U16() != g_pathData.nodeCount)
        Com_RaiseError(ERR_DROP, "\025Path node count mismatch in bsp file. Recompile the map to fix.");

    // Links are gathered in a temporary array, which is released if an error leaves by exception.
    std::unique_ptr<PathLink[]> links(new PathLink[PATH_MAX_TOTAL_LINKS]());
    uint32_t total = 0;
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
    {
        pathnode &node = g_pathData.nodes[i];
        if (!in.Has(2))
            BadLump("node block cut short");
        const uint16_t count = in.U16();
        // total never exceeds the maximum, so the subtraction cannot wrap.
        if (count > PATH_MAX_TOTAL_LINKS - total)
            BadLump("too many links");
        // Each stored link takes 6 bytes: 2 for the node number and 4 for the distance.
        if (!in.Has(6u * count))
            BadLump("link cut short");
        node.totalLinkCount = count;
        for (uint16_t k = 0; k < count; k++)
        {
            PathLink &link = links[total + k];
            link.nodeNum = in.U16();
            const uint32_t bits = in.U32();
            std::memcpy(&link.dist, &bits, 4);
            // Has to come before nodes is indexed with the number read from the lump.
            if (const char *fault = PathLink_Fault(link, i, g_pathData.nodeCount))
                BadLump(fault);
            const pathnode &target = g_pathData.nodes[link.nodeNum];
            // This flag is not stored in the lump, so it is worked out again from the two nodes.
            link.negotiationLink = node.type == NODE_NEGOTIATION_BEGIN && target.type == NODE_NEGOTIATION_END &&
                                   node.target && node.target == target.targetname;
        }
        total += count;
    }
    const uint32_t visBytes = Path_VisBytes(g_pathData.nodeCount);
    std::unique_ptr<uint8_t[]> vis(new uint8_t[visBytes ? visBytes : 1]());
    if (!Path_DecodeVis(data + in.pos, length - in.pos, vis.get(), visBytes))
        BadLump("visibility runs");
    // Runs only after the whole lump has been read and checked. Both buffers are freed when this
    // function returns.
    Path_InstallNetwork(links.get(), total, vis.get(), visBytes);
    return true;
}

void Path_ReadLump(const uint8_t *data, uint32_t length) { Path_ReadLumpChecked(data, length); }

bool Path_LoadPathsChecked()
{
    // A map without nodes has nothing to load and counts as loaded.
    if (!g_pathData.nodeCount)
        return true;
    int count = 0;
    const void *data = Com_LoadBspLump(Path_GameMapName(), PATH_LUMP, 1, &count);
    bool loaded = false;
    try
    {
        // A missing lump is passed on with length 0, which clears the network and gives false.
        loaded = Path_ReadLumpChecked(static_cast<const uint8_t *>(data), data ? static_cast<uint32_t>(count) : 0);
    }
    catch (...)
    {
        // A corrupt lump can leave by exception, so the lump is freed here before the error
        // travels on.
        Com_FreeBspLump();
        throw;
    }
    Com_FreeBspLump();
    return loaded;
}

void Path_LoadPaths() { Path_LoadPathsChecked(); }
