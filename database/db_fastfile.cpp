// The fastfile reader: checks a zone file's header, inflates its zlib stream
// through a fixed ring of two 256 KiB halves, allocates the zone's memory
// blocks and reads the script strings, the asset list and the deferred data
// in the order of the file.
#include "database/db_local.h"

#include "filesystem/fs_os.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/physicalmemory.h"

#include <emmintrin.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace
{
struct ZoneReadState
{
    FILE *file;
    const char *name;
    ZoneMemory *zoneMemory;
    uint32_t readPosition;
    z_stream stream;
    bool inflaterStarted;
    bool fileEnded;  // a read came back short: nothing more will come
    uint8_t *ringStart;
    uint8_t *ringEnd;
    void (*beforeRead)();
    int32_t allocType;
    // Inflated bytes not yet taken: [stagedStart, stagedEnd) of db_staging.
    uint32_t stagedStart;
    uint32_t stagedEnd;
    bool streamEnded;    // the zlib stream reached its end (checksum included)
    int32_t fileLength;  // taken once per read (-2 until then): each look costs the stream a seek and a re-read
    uint32_t adler;      // Adler-32 of every byte inflated so far
};

ZoneReadState db_zoneRead;

// Small reads (records, strings a byte at a time) are served from bytes
// inflated ahead in one piece, which keeps zlib on its fast path; reads of
// at least DB_DIRECT_READ_SIZE bytes inflate straight into place.
constexpr uint32_t DB_STAGING_SIZE = 0x40000;
constexpr uint32_t DB_DIRECT_READ_SIZE = 0x10000;
alignas(16) uint8_t db_staging[DB_STAGING_SIZE];
ZoneAssetList db_zoneAssetList;
int32_t db_zonesToRead;
bool db_imageReadSinceSettling;
bool db_localizedCodeZoneLoaded;

const char *const db_blockNames[XFILE_BLOCK_COUNT] = {
    "temp", "runtime", "large_runtime", "physical_runtime", "virtual", "large", "physical",
};
const int db_blockKinds[XFILE_BLOCK_COUNT] = {0, 1, 1, 2, 1, 1, 2};

const char *DB_ZoneLabel() { return db_zoneRead.name ? db_zoneRead.name : ""; }

void DB_CloseZoneFile()
{
    if (db_zoneRead.file)
    {
        Sys_FileClose(db_zoneRead.file);
        db_zoneRead.file = nullptr;
    }
}

void DB_EndInflater()
{
    if (db_zoneRead.inflaterStarted)
    {
        inflateEnd(&db_zoneRead.stream);
        db_zoneRead.inflaterStarted = false;
    }
}

int DB_ZoneFileLength()
{
    if (db_zoneRead.fileLength == -2)
        db_zoneRead.fileLength = Sys_FileLength(db_zoneRead.file);
    return db_zoneRead.fileLength;
}

// Reads the next 256 KiB chunk of the file into the ring half it belongs to;
// false when nothing more came.
bool DB_RefillZoneRing()
{
    if (db_zoneRead.beforeRead)
        db_zoneRead.beforeRead();
    if (!db_zoneRead.file || db_zoneRead.fileEnded)
        return false;
    int want = DB_ZoneFileLength();
    if (want < 0 || want > DB_ZONE_CHUNK_SIZE)
        want = DB_ZONE_CHUNK_SIZE;
    uint8_t *target = db_zoneRead.ringStart + db_zoneRead.readPosition % DB_ZONE_RING_SIZE;
    const int got = want > 0 ? Sys_FileRead(target, want, db_zoneRead.file) : 0;
    // A short read is the end of the file; reading on would leave a gap in
    // the ring between what was read and what comes next.
    if (got < DB_ZONE_CHUNK_SIZE)
        db_zoneRead.fileEnded = true;
    if (got <= 0)
        return false;
    db_loadProgress.chunksRead++;
    db_zoneRead.stream.avail_in += static_cast<uInt>(got);
    db_zoneRead.readPosition += DB_ZONE_CHUNK_SIZE;
    return true;
}

ATTR_NORETURN void DB_RaiseZoneError(const char *text)
{
    DB_AbortZoneRead();
    Com_RaiseError(ERR_DROP, "%s", text);
    std::abort();  // a drop error never returns
}

ATTR_NORETURN void DB_InflateFailed(int result)
{
    DB_RaiseZoneError(Com_FormatTemp("Fastfile for zone '%s' appears corrupt or unreadable (code %i.)", DB_ZoneLabel(),
                                     result + 110));
}

// The inflater took all it had: the input pointer wraps at the ring's end and
// the next chunk is read, or the zone ends too early.
void DB_NeedZoneInput()
{
    if (db_zoneRead.file && db_zoneRead.stream.next_in == db_zoneRead.ringEnd)
        db_zoneRead.stream.next_in = db_zoneRead.ringStart;
    if (!DB_RefillZoneRing())
        DB_ZoneCorrupt();
}

// The stream has just ended: its last four bytes, the big-endian Adler-32 of
// everything it inflated to, were the inflater's last input.  They lie in
// the ring just before the input pointer, possibly across the ring's end.
// A mismatch fails as the inflater's own check would.
void DB_CheckZoneStreamEnd()
{
    const z_stream &stream = db_zoneRead.stream;
    const uint32_t after = static_cast<uint32_t>(stream.next_in - db_zoneRead.ringStart);
    uint32_t stored = 0;
    for (uint32_t back = 4; back >= 1; back--)
        stored = stored << 8 | db_zoneRead.ringStart[(after + DB_ZONE_RING_SIZE - back) % DB_ZONE_RING_SIZE];
    if (stored != db_zoneRead.adler)
        DB_InflateFailed(Z_DATA_ERROR);
}

// Inflates into [buffer, buffer + count) and adds what came out to the
// stream's checksum; the stream's end is checked at once.
int DB_InflateAndSum(uint8_t *buffer, uint32_t count, uint32_t *produced)
{
    z_stream &stream = db_zoneRead.stream;
    stream.next_out = buffer;
    stream.avail_out = count;
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    *produced = count - stream.avail_out;
    db_zoneRead.adler = DB_Adler32(db_zoneRead.adler, buffer, *produced);
    if (result == Z_STREAM_END)
        DB_CheckZoneStreamEnd();
    return result;
}

// A zone's image is followed by the end of its zlib stream, whose checksum
// covers the whole image: a damaged file is refused instead of trusted.
void DB_FinishZoneStream()
{
    // Bytes inflated ahead past the image are not part of it.
    db_zoneRead.stagedStart = db_zoneRead.stagedEnd = 0;
    if (db_zoneRead.streamEnded)
        return;
    uint8_t scratch[256];
    z_stream &stream = db_zoneRead.stream;
    for (;;)
    {
        uint32_t produced;
        const int result = DB_InflateAndSum(scratch, sizeof(scratch), &produced);
        if (result == Z_STREAM_END)
            return;
        if (result == Z_BUF_ERROR && !stream.avail_in)
        {
            DB_NeedZoneInput();
            continue;
        }
        if (result != Z_OK)
            DB_InflateFailed(result);
        if (!stream.avail_in && stream.avail_out)
            DB_NeedZoneInput();
    }
}
}  // namespace

DbLoadProgress db_loadProgress;

uint32_t DB_Adler32(uint32_t adler, const uint8_t *data, uint32_t length)
{
    // Both sums are taken modulo 65521.  Whole runs of 32 bytes go sixteen
    // bytes to a register: the plain sum through the byte-difference sum
    // against zero, and each of the 32 byte positions summed in a 16-bit
    // column, weighed (the first byte of a run 32, the last 1) once per
    // block of runs; the plain sum before each run is gathered so that it
    // counts 32 times per run.  DB_ADLER_RUNS runs keep a column under 32768
    // (the weighing multiplies signed 16-bit lanes) and every total in range.
    constexpr uint32_t BASE = 65521;
    constexpr uint32_t DB_ADLER_RUNS = 128;
    uint32_t sum1 = adler & 0xFFFF;
    uint32_t sum2 = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
    const __m128i weights1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weights2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (length >= 32)
    {
        uint32_t runs = length / 32;
        if (runs > DB_ADLER_RUNS)
            runs = DB_ADLER_RUNS;
        length -= runs * 32;
        __m128i plain = zero;   // bytes summed so far
        __m128i before = zero;  // plain summed before each run
        __m128i column0 = zero;
        __m128i column1 = zero;
        __m128i column2 = zero;
        __m128i column3 = zero;
        for (uint32_t r = 0; r < runs; r++, data += 32)
        {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16));
            before = _mm_add_epi32(before, plain);
            plain = _mm_add_epi32(plain, _mm_add_epi32(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero)));
            column0 = _mm_add_epi16(column0, _mm_unpacklo_epi8(low, zero));
            column1 = _mm_add_epi16(column1, _mm_unpackhi_epi8(low, zero));
            column2 = _mm_add_epi16(column2, _mm_unpacklo_epi8(high, zero));
            column3 = _mm_add_epi16(column3, _mm_unpackhi_epi8(high, zero));
        }
        const __m128i weighted =
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(column0, weights0), _mm_madd_epi16(column1, weights1)),
                          _mm_add_epi32(_mm_madd_epi16(column2, weights2), _mm_madd_epi16(column3, weights3)));
        alignas(16) uint32_t lanes[3][4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), plain);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), before);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[2]), weighted);
        const uint32_t runSum = lanes[0][0] + lanes[0][2];
        const uint64_t total2 = sum2 + static_cast<uint64_t>(sum1) * 32 * runs +
                                32 * static_cast<uint64_t>(lanes[1][0] + lanes[1][2]) + lanes[2][0] + lanes[2][1] +
                                lanes[2][2] + lanes[2][3];
        sum1 = (sum1 + runSum) % BASE;
        sum2 = static_cast<uint32_t>(total2 % BASE);
    }
    while (length--)
    {
        sum1 += *data++;
        sum2 += sum1;
    }
    return (sum2 % BASE) << 16 | (sum1 % BASE);
}

void DB_BeginZoneRead(const char *, FILE *file, const char *name, ZoneMemory *zoneMemory, void (*beforeRead)(),
                      uint8_t *ring, int allocType)
{
    db_zoneRead = ZoneReadState{};
    db_zoneRead.file = file;
    db_zoneRead.name = name;
    db_zoneRead.zoneMemory = zoneMemory;
    db_zoneRead.beforeRead = beforeRead;
    db_zoneRead.allocType = allocType;
    db_zoneRead.ringStart = ring;
    db_zoneRead.ringEnd = ring + DB_ZONE_RING_SIZE;
    db_zoneRead.stream.next_in = ring;
    db_zoneRead.stream.avail_in = 0;
    db_zoneRead.fileLength = -2;
    db_zoneRead.adler = 1;
}

void DB_AbortZoneRead()
{
    DB_EndInflater();
    DB_CloseZoneFile();
}

void DB_ZoneCorrupt()
{
    DB_RaiseZoneError(Com_FormatTemp("Fastfile for zone '%s' is corrupt or unreadable.", DB_ZoneLabel()));
}

const char *DB_ReadingZoneName() { return DB_ZoneLabel(); }

ZoneAssetList *DB_CurrentZoneAssetList() { return &db_zoneAssetList; }

namespace
{
// Inflates at most count bytes into buffer and at least minimum of them;
// returns how many it produced.  The stream may end only after minimum.
uint32_t DB_InflateAtLeast(uint8_t *buffer, uint32_t count, uint32_t minimum)
{
    if (db_zoneRead.streamEnded)
        DB_ZoneCorrupt();  // the stream ended before the image did
    z_stream &stream = db_zoneRead.stream;
    uint32_t produced = 0;
    for (;;)
    {
        if (stream.avail_in)
        {
            uint32_t made;
            const int result = DB_InflateAndSum(buffer + produced, count - produced, &made);
            if (result != Z_OK && result != Z_STREAM_END)
                DB_InflateFailed(result);
            if (db_zoneRead.file && stream.next_in == db_zoneRead.ringEnd && !stream.avail_in)
                stream.next_in = db_zoneRead.ringStart;
            produced += made;
            if (result == Z_STREAM_END)
            {
                db_zoneRead.streamEnded = true;
                if (produced < minimum)
                    DB_ZoneCorrupt();
                return produced;
            }
            if (produced >= minimum && (produced == count || !stream.avail_in))
                return produced;
            if (stream.avail_in)
                continue;  // the ring's end was reached with more input after its start
        }
        DB_NeedZoneInput();
    }
}
}  // namespace

void DB_InflateZoneBytes(void *buffer, uint32_t count)
{
    auto *out = static_cast<uint8_t *>(buffer);
    const uint32_t staged = db_zoneRead.stagedEnd - db_zoneRead.stagedStart;
    const uint32_t taken = count < staged ? count : staged;
    if (taken)
    {
        DB_CopyBytes(out, db_staging + db_zoneRead.stagedStart, taken);
        db_zoneRead.stagedStart += taken;
        out += taken;
        count -= taken;
    }
    if (!count)
        return;
    if (count >= DB_DIRECT_READ_SIZE)
    {
        DB_InflateAtLeast(out, count, count);
        return;
    }
    db_zoneRead.stagedStart = count;
    db_zoneRead.stagedEnd = DB_InflateAtLeast(db_staging, DB_STAGING_SIZE, count);
    std::memcpy(out, db_staging, count);
}

uint32_t DB_InflateZoneStrings(uint8_t *buffer, uint32_t capacity, const char **starts, uint32_t count)
{
    // Strings are short and many: they are cut from the inflated read-ahead
    // a run at a time.  The NULs of a run are found sixteen bytes at a time
    // (aligned loads inside db_staging, bytes outside the run masked off),
    // every string's start is noted, and the run is copied in one piece; the
    // read-ahead is refilled only when a string crosses its end.
    if (!count)
        return 0;
    starts[0] = reinterpret_cast<const char *>(buffer);
    const char **next = starts + 1;            // the start noted at the next NUL
    const char **const last = starts + count;  // reached: the last string has ended
    uint32_t taken = 0;                        // bytes of buffer used, NULs included
    for (;;)
    {
        if (db_zoneRead.stagedStart == db_zoneRead.stagedEnd)
        {
            if (taken == capacity)
                DB_ZoneCorrupt();  // the string would run past its block
            db_zoneRead.stagedStart = 0;
            db_zoneRead.stagedEnd = DB_InflateAtLeast(db_staging, DB_STAGING_SIZE, 1);
        }
        const uint8_t *run = db_staging + db_zoneRead.stagedStart;
        const uint32_t staged = db_zoneRead.stagedEnd - db_zoneRead.stagedStart;
        const uint32_t room = capacity - taken;
        const uint32_t scan = staged < room ? staged : room;
        if (!scan)
            DB_ZoneCorrupt();  // the string would run past its block
        const uint8_t *const runEnd = run + scan;

        const uint8_t *chunk = db_staging + (db_zoneRead.stagedStart & ~15u);
        uint32_t nuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                            _mm_load_si128(reinterpret_cast<const __m128i *>(chunk)), _mm_setzero_si128()))) &
                        (~0u << (db_zoneRead.stagedStart & 15u));
        // A byte of the run at run + k lands at placed + k: the string after
        // a NUL at address a starts at a + toNext.
        const uintptr_t toNext = reinterpret_cast<uintptr_t>(buffer + taken) - reinterpret_cast<uintptr_t>(run) + 1;
        // The last piece, which may hold bytes past the run, is masked
        // before its NULs are read.
        const uint8_t *const lastChunk = db_staging + ((runEnd - db_staging - 1) & ~15);
        const uint32_t lastMask = ~0u >> (31 - ((runEnd - db_staging - 1) & 15));
        uint32_t used = scan;
        bool ended = false;
        for (;;)
        {
            if (chunk == lastChunk)
                nuls &= lastMask;
            while (nuls)
            {
                const uintptr_t at = reinterpret_cast<uintptr_t>(chunk) + __builtin_ctz(nuls);
                nuls &= nuls - 1;
                if (next == last)
                {
                    used = static_cast<uint32_t>(at + 1 - reinterpret_cast<uintptr_t>(run));
                    ended = true;
                    break;
                }
                *next++ = reinterpret_cast<const char *>(at + toNext);
            }
            if (ended || chunk == lastChunk)
                break;
            chunk += 16;
            nuls = static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i *>(chunk)), _mm_setzero_si128())));
        }
        std::memcpy(buffer + taken, run, used);
        db_zoneRead.stagedStart += used;
        taken += used;
        if (ended)
            return taken;
        if (taken == capacity)
            DB_ZoneCorrupt();  // the string would run past its block
    }
}

uint32_t DB_InflateZoneString(uint8_t *buffer, uint32_t capacity)
{
    const char *start;
    return DB_InflateZoneStrings(buffer, capacity, &start, 1) - 1;
}

void DB_AllocZoneMemory(const uint32_t blockSize[XFILE_BLOCK_COUNT], const char *name, ZoneMemory *zoneMemory,
                        int allocType)
{
    // The sizes come from the file: each block must fit in what is left
    // before it is taken, since running a stack dry stops the program.
    PMem_Startup();
    const int64_t available = PMem_FreeBytes();
    int64_t needed = 0;
    float totalMegabytes = 0.0f;
    for (int i = 0; i < XFILE_BLOCK_COUNT; i++)
    {
        const uint32_t size = blockSize[i];
        if (!size)
            continue;
        needed += static_cast<int64_t>(size) + 15 + 4095;
        if (needed > available)
        {
            DB_RaiseZoneError(
                Com_FormatTemp("Could not allocate %.2f MB of type '%s' for zone '%s' needed an additional %.2f MB",
                               static_cast<double>(size) / 1048576.0, db_blockNames[i], name,
                               static_cast<double>(needed - available) / 1048576.0));
        }
        const int bytes = static_cast<int>(db_blockKinds[i] == 2 ? size : size + 15);
        void *data = PMem_Alloc(bytes, 4096, db_blockKinds[i] == 2, allocType);
        if (!data)
        {
            DB_RaiseZoneError(
                Com_FormatTemp("Could not allocate %.2f MB of type '%s' for zone '%s' needed an additional %.2f MB",
                               static_cast<double>(size) / 1048576.0, db_blockNames[i], name,
                               static_cast<double>(PMem_LastShortfall()) / 1048576.0));
        }
        zoneMemory->blocks[i].data = static_cast<uint8_t *>(data);
        zoneMemory->blocks[i].size = size;
        totalMegabytes += static_cast<float>(size) / 1048576.0f;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "used %0.2f MB memory in DB alloc\n", static_cast<double>(totalMegabytes));
}

void DB_ClearZoneMemory(ZoneMemory *zoneMemory)
{
    for (ZoneMemoryBlock &block : zoneMemory->blocks)
        block = ZoneMemoryBlock{};
}

void DB_ReadZone()
{
    if (db_zoneRead.file)
    {
        DB_RefillZoneRing();
        DB_RefillZoneRing();
    }

    z_stream &stream = db_zoneRead.stream;
    const char *name = DB_ZoneLabel();
    char magic[8];
    uint32_t version = 0;
    if (stream.avail_in < sizeof(magic))
        DB_ZoneCorrupt();
    std::memcpy(magic, stream.next_in, sizeof(magic));
    stream.next_in += sizeof(magic);
    stream.avail_in -= sizeof(magic);
    const bool current = !std::memcmp(magic, "ZQffu100", 8);
    if (!current && std::memcmp(magic, "ZQff0100", 8))
        DB_ZoneCorrupt();

    if (stream.avail_in < sizeof(version))
        DB_ZoneCorrupt();
    std::memcpy(&version, stream.next_in, sizeof(version));
    stream.next_in += sizeof(version);
    stream.avail_in -= sizeof(version);
    if (version != DB_FASTFILE_VERSION)
    {
        if (version < DB_FASTFILE_VERSION)
            DB_RaiseZoneError(Com_FormatTemp("Fastfile for zone '%s' is out of date (version %d, expecting %d)", name,
                                             static_cast<int>(version), static_cast<int>(DB_FASTFILE_VERSION)));
        DB_RaiseZoneError(
            Com_FormatTemp("Fastfile for zone '%s' is newer than client executable (version %d, expecting %d)", name,
                           static_cast<int>(version), static_cast<int>(DB_FASTFILE_VERSION)));
    }

    // The inflater's own check of the stream is left out: the reader sums
    // the inflated bytes itself, sixteen at a time, where the inflater's sum
    // costs a good part of the inflating.
    const bool started = inflateInit(&stream) == Z_OK;
    db_zoneRead.inflaterStarted = started;
    if (started)
        inflateValidate(&stream, 0);
    if (!started || !current)
        DB_RaiseZoneError(Com_FormatTemp("Fastfile for zone '%s' could not be loaded (%s)", name,
                                         !started ? "init failed" : "file not supported"));

    ZoneStreamHeader header;
    DB_InflateZoneBytes(&header, sizeof(header));

    if (db_loadProgress.trackProgress)
    {
        const int64_t size = db_zoneRead.file ? DB_ZoneFileLength() : -1;
        if (size + static_cast<int64_t>(header.externalSize) > 0xFFFFF)
        {
            db_loadProgress.totalChunks =
                static_cast<int32_t>((size + DB_ZONE_CHUNK_SIZE - 1) / DB_ZONE_CHUNK_SIZE) - db_loadProgress.chunksRead;
            db_loadProgress.chunksRead = 0;
            db_loadProgress.totalBytes = static_cast<int32_t>(header.externalSize) - db_loadProgress.bytesLoaded;
            db_loadProgress.bytesLoaded = 0;
        }
    }

    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Loading fastfile '%s'\n", name);
    DB_AllocZoneMemory(header.blockSize, name, db_zoneRead.zoneMemory, db_zoneRead.allocType);
    DB_StartZoneStream(db_zoneRead.zoneMemory);

    DB_InflateZoneBytes(&db_zoneAssetList, sizeof(db_zoneAssetList));

    DB_StreamReadZoneAssetList(false, &db_zoneAssetList);

    db_zonesToRead--;

    DB_StreamReadDeferred();
    DB_FinishZoneStream();
    DB_SettleImageLoads();

    if (!db_localizedCodeZoneLoaded && !I_CompareCaseless(name, "localized_code_post_gfx_mp"))
        db_localizedCodeZoneLoaded = true;

    if (db_zoneRead.ringStart)
        DB_AbortZoneRead();
}

namespace
{
// An image whose pixel data was still pending counts it as loaded now.
void DB_SettleImage(void *image)
{
    auto *record = static_cast<uint8_t *>(image);
    if (!record[31])
        return;
    record[31] = 0;
    int32_t pending;
    std::memcpy(&pending, record + 16, sizeof(pending));
    const int32_t zero = 0;
    std::memcpy(record + 16, &zero, sizeof(zero));
    std::memcpy(record + 20, &zero, sizeof(zero));
    DB_CountLoadedBytes(pending);
}

void DB_SettleImageCallback(XAssetHeader header, void *) { DB_SettleImage(header.data); }
}  // namespace

void DB_NoteImageRead() { db_imageReadSinceSettling = true; }

void DB_SettleImageLoads()
{
    // Pending data comes only with images read from a zone, and every load
    // settles what it read: with no image read since the last settling, no
    // image has any, and the walk over the registry is spared.
    if (!db_imageReadSinceSettling)
        return;
    db_imageReadSinceSettling = false;
    DB_ForEachXAsset(ASSET_TYPE_IMAGE, DB_SettleImageCallback, nullptr, false);
    for (int i = 0; i < DB_CopyQueueCount(); i++)
    {
        XAssetEntry *entry = DB_CopyQueueEntry(i);
        if (entry->asset.type == ASSET_TYPE_IMAGE)
            DB_SettleImage(entry->asset.header.data);
    }
}

void DB_SetZonesToRead(int count) { db_zonesToRead = count; }

int DB_ZonesToRead() { return db_zonesToRead; }

bool DB_AllZonesRead() { return db_zonesToRead == 0; }

void DB_ResetLoadProgress(int track)
{
    db_loadProgress.totalChunks = 0;
    db_loadProgress.chunksRead = 0;
    db_loadProgress.totalBytes = 0;
    __atomic_store_n(&db_loadProgress.bytesLoaded, 0, __ATOMIC_SEQ_CST);
    db_loadProgress.trackProgress = track != 0;
}

int DB_CountLoadedBytes(int count) { return __atomic_fetch_add(&db_loadProgress.bytesLoaded, count, __ATOMIC_SEQ_CST); }

float DB_GetZoneLoadFraction()
{
    const DbLoadProgress &p = db_loadProgress;
    if (!p.totalChunks)
        return 0.0f;
    const int32_t loaded = __atomic_load_n(&p.bytesLoaded, __ATOMIC_SEQ_CST);
    const double done = static_cast<double>(p.chunksRead < p.totalChunks ? p.chunksRead : p.totalChunks) * 262144.0 +
                        (loaded < p.totalBytes ? loaded : p.totalBytes);
    const double total = static_cast<double>(p.totalChunks) * 262144.0 + p.totalBytes;
    return static_cast<float>(done / total);
}

bool DB_LocalizedCodeZoneLoaded() { return db_localizedCodeZoneLoaded; }

void DB_ClearLocalizedCodeZoneLoaded() { db_localizedCodeZoneLoaded = false; }
