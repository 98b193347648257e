// The zone stream: the cursors of a zone's seven memory blocks while its
// inflated image is read, the stored pointers that stand in for every
// pointer of the image, pointer slots of shared assets, and the readers of
// the asset list.
//
// A zone file is outside input (zones also come from mod and user-map
// folders), so every write, every stored offset and every count is checked
// against the block it concerns; a zone that fails a check ends with the
// corrupt-file error before anything is read or written outside its memory.
#include "database/db_local.h"

#include "filesystem/snd_alias.h"
#include "script/script.h"
#include "universal/com_print.h"

#include <emmintrin.h>

#include <cstring>

namespace
{
struct DbStreamPush
{
    uint8_t *cursor;  // the pushed block's cursor at push time
    int32_t previousBlock;
};

struct DbDeferredRead
{
    uint8_t *address;
    uint32_t count;
};

struct DbStreamState
{
    ZoneMemory *zoneMemory;
    int32_t block;
    uint8_t *cursors[XFILE_BLOCK_COUNT];
    DbStreamPush stack[DB_STREAM_MAX_DEPTH];
    int32_t depth;
    DbDeferredRead deferred[DB_STREAM_MAX_DEFERRED];
    int32_t deferredCount;
};

DbStreamState db_stream;

uint32_t DB_StoredValue(const void *field)
{
    uint32_t value;
    std::memcpy(&value, field, sizeof(value));
    return value;
}

const ZoneMemoryBlock &DB_StreamBlock(int block) { return db_stream.zoneMemory->blocks[block]; }

// True when [address, address + count) lies inside the block's memory.
bool DB_StreamInBlock(int block, const void *address, uint64_t count)
{
    const ZoneMemoryBlock &b = DB_StreamBlock(block);
    if (count == 0)
        return true;
    if (!b.data)
        return false;
    // Unsigned: an address below the block wraps to a huge offset.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(b.data);
    return offset <= b.size && count <= b.size - offset;
}

// How many bytes of the current block lie from address to its end (none
// when address is outside it).
uint32_t DB_StreamRoom(const void *address)
{
    const ZoneMemoryBlock &b = DB_StreamBlock(db_stream.block);
    // Unsigned: an address below the block wraps to a huge offset.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(b.data);
    if (!b.data || offset >= b.size)
        return 0;
    return static_cast<uint32_t>(b.size - offset);
}

void DB_StreamCheckWrite(const void *address, uint64_t count)
{
    if (!DB_StreamInBlock(db_stream.block, address, count))
        DB_ZoneCorrupt();
}

// Splits a stored offset into its block and offset; the block must exist.
const ZoneMemoryBlock &DB_StreamDecodeOffset(uint32_t stored, uint32_t *offsetOut, int *blockOut)
{
    const uint32_t location = stored - 1;
    const int block = static_cast<int>(location >> 29);
    if (block >= XFILE_BLOCK_COUNT)
        DB_ZoneCorrupt();
    *offsetOut = location & 0x1FFFFFFFu;
    *blockOut = block;
    return DB_StreamBlock(block);
}
}  // namespace

void DB_StartZoneStream(ZoneMemory *zoneMemory)
{
    db_stream.zoneMemory = zoneMemory;
    db_stream.block = XFILE_BLOCK_TEMP;
    for (int i = 0; i < XFILE_BLOCK_COUNT; i++)
        db_stream.cursors[i] = zoneMemory->blocks[i].data;
    db_stream.depth = 0;
    db_stream.deferredCount = 0;
}

int DB_StreamPushBlock(int block)
{
    if (block < 0 || block >= XFILE_BLOCK_COUNT || db_stream.depth >= DB_STREAM_MAX_DEPTH)
        DB_ZoneCorrupt();
    DbStreamPush &push = db_stream.stack[db_stream.depth++];
    push.cursor = db_stream.cursors[block];
    push.previousBlock = db_stream.block;
    db_stream.block = block;
    return db_stream.depth;
}

void DB_StreamPopBlock()
{
    if (db_stream.depth <= 0)
        DB_ZoneCorrupt();
    const DbStreamPush &push = db_stream.stack[--db_stream.depth];
    // Whatever went to the temp block since the push is given up.
    if (db_stream.block == XFILE_BLOCK_TEMP)
        db_stream.cursors[XFILE_BLOCK_TEMP] = push.cursor;
    db_stream.block = push.previousBlock;
}

int DB_StreamDepth() { return db_stream.depth; }

int DB_StreamCurrentBlock() { return db_stream.block; }

uint8_t *DB_StreamCursor() { return db_stream.cursors[db_stream.block]; }

uint8_t *DB_StreamAlign(uint32_t alignMinusOne)
{
    uint8_t *&cursor = db_stream.cursors[db_stream.block];
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(cursor) + alignMinusOne) & ~static_cast<uintptr_t>(alignMinusOne);
    cursor = reinterpret_cast<uint8_t *>(aligned);
    return cursor;
}

void DB_StreamAdvance(uint32_t count) { db_stream.cursors[db_stream.block] += count; }

void DB_StreamRead(bool atStart, void *address, uint64_t count)
{
    if (!atStart || count == 0)
        return;
    DB_StreamCheckWrite(address, count);
    const uint32_t bytes = static_cast<uint32_t>(count);
    switch (db_stream.block)
    {
    case XFILE_BLOCK_RUNTIME:
        std::memset(address, 0, bytes);
        break;
    case XFILE_BLOCK_LARGE_RUNTIME:
    case XFILE_BLOCK_PHYSICAL_RUNTIME:
        if (db_stream.deferredCount >= DB_STREAM_MAX_DEFERRED)
            DB_ZoneCorrupt();
        db_stream.deferred[db_stream.deferredCount++] = {static_cast<uint8_t *>(address), bytes};
        break;
    default:
        DB_InflateZoneBytes(address, bytes);
        break;
    }
    DB_StreamAdvance(bytes);
}

int DB_StreamDeferredCount() { return db_stream.deferredCount; }

void DB_StreamReadDeferred()
{
    for (int i = 0; i < db_stream.deferredCount; i++)
        DB_InflateZoneBytes(db_stream.deferred[i].address, db_stream.deferred[i].count);
}

void DB_StreamReadString(const char **field)
{
    auto *p = reinterpret_cast<uint8_t *>(const_cast<char *>(*field));
    const uint32_t length = DB_InflateZoneString(p, DB_StreamRoom(p));
    DB_StreamAdvance(length + 1);
}

void DB_StreamReadInternedString(uint32_t *field)
{
    if (!*field)
        return;
    const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(*field));
    DB_StreamReadString(&text);
    *field = Scr_InternString(text, 4, 0);
}

void DB_StreamRemapScriptString(uint16_t *field)
{
    const ZoneAssetList *list = DB_CurrentZoneAssetList();
    const uint32_t index = *field;
    if (!list->scriptStrings || index >= static_cast<uint32_t>(list->scriptStringCount))
    {
        // A zone without a table can only hold "no string".
        if (index == 0 && !list->scriptStrings)
            return;
        DB_ZoneCorrupt();
    }
    *field = static_cast<uint16_t>(list->scriptStrings[index] & 0xFFFF);
}

void DB_MarkScriptStringInUse(const uint16_t *field)
{
    if (*field)
        Scr_StringAddUser(*field, 4, 0);
}

uint32_t *DB_StreamReservePointerSlot()
{
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    auto *slot = reinterpret_cast<uint32_t *>(DB_StreamAlign(3));
    DB_StreamCheckWrite(slot, sizeof(uint32_t));
    *slot = 0;
    DB_StreamAdvance(sizeof(uint32_t));
    DB_StreamPopBlock();
    return slot;
}

uint8_t *DB_StreamOffsetAddress(uint32_t stored, uint64_t byteCount)
{
    uint32_t offset;
    int block;
    const ZoneMemoryBlock &b = DB_StreamDecodeOffset(stored, &offset, &block);
    if (!b.data || static_cast<uint64_t>(offset) + byteCount > b.size)
        DB_ZoneCorrupt();
    return b.data + offset;
}

void DB_StreamResolveOffset(void **field, uint64_t byteCount)
{
    *field = DB_StreamOffsetAddress(DB_StoredValue(field), byteCount);
}

void DB_StreamResolveAlignedOffset(void **field, uint64_t byteCount, uint32_t alignMinusOne)
{
    // Elements placed earlier lie at their type's alignment (blocks start
    // page-aligned), so an offset off that alignment names no such data.
    DB_StreamResolveOffset(field, byteCount);
    if (reinterpret_cast<uintptr_t>(*field) & alignMinusOne)
        DB_ZoneCorrupt();
}

void DB_StreamResolveStringOffset(const char **field)
{
    uint32_t offset;
    int block;
    const ZoneMemoryBlock &b = DB_StreamDecodeOffset(DB_StoredValue(field), &offset, &block);
    // The string must end inside its block.
    if (!b.data || offset >= b.size || !std::memchr(b.data + offset, 0, b.size - offset))
        DB_ZoneCorrupt();
    *field = reinterpret_cast<const char *>(b.data + offset);
}

void DB_StreamResolveSlot(int type, XAssetHeader *field)
{
    uint32_t offset;
    int block;
    const ZoneMemoryBlock &b = DB_StreamDecodeOffset(DB_StoredValue(field), &offset, &block);
    // Slots are 4-byte cells of the virtual block, holding a registered
    // header of the referring type (or null while that asset is unread).
    if (block != XFILE_BLOCK_VIRTUAL || (offset & 3) || !b.data || static_cast<uint64_t>(offset) + 4 > b.size)
        DB_ZoneCorrupt();
    void *header;
    std::memcpy(&header, b.data + offset, sizeof(header));
    if (header && !DB_IsPoolRecord(type, header))
        DB_ZoneCorrupt();
    field->data = header;
}

void DB_StreamLoadString(const char **field)
{
    const uint32_t stored = DB_StoredValue(field);
    if (!stored)
        return;
    if (stored == DB_STREAM_FOLLOWS)
    {
        *field = reinterpret_cast<const char *>(DB_StreamAlign(0));
        DB_StreamReadString(field);
        return;
    }
    DB_StreamResolveStringOffset(field);
}

namespace
{
// The first field from `from` on (or total) that does not hold the code of a
// string that follows; tables have rows of thousands, looked at four at a time.
uint32_t DB_EndOfFollowingRow(const char *const *fields, uint32_t from, uint32_t total)
{
    const __m128i follows = _mm_set1_epi32(static_cast<int>(DB_STREAM_FOLLOWS));
    uint32_t end = from;
    while (end + 4 <= total)
    {
        const int same = _mm_movemask_ps(_mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(fields + end)), follows)));
        if (same != 0xF)
            return end + static_cast<uint32_t>(__builtin_ctz(~same));
        end += 4;
    }
    while (end < total && DB_StoredValue(&fields[end]) == DB_STREAM_FOLLOWS)
        end++;
    return end;
}
}  // namespace

void DB_StreamLoadStrings(const char **fields, int64_t count)
{
    // The fields lie in a block, so their number fits 32 bits.
    if (count < 0 || count > 0x3FFFFFFF)
        DB_ZoneCorrupt();
    const uint32_t total = static_cast<uint32_t>(count);
    uint32_t i = 0;
    while (i < total)
    {
        if (DB_StoredValue(&fields[i]) != DB_STREAM_FOLLOWS)
        {
            DB_StreamLoadString(&fields[i]);
            i++;
            continue;
        }
        // A row of strings that follow lies byte for byte in the stream as
        // in the block (a string's alignment is one byte).
        uint32_t end = DB_EndOfFollowingRow(fields, i + 1, total);
        uint8_t *p = DB_StreamAlign(0);
        DB_StreamAdvance(DB_InflateZoneStrings(p, DB_StreamRoom(p), &fields[i], end - i));
        i = end;
    }
}

void *DB_StreamLoadArray(void **field, uint32_t alignMinusOne, int64_t count, uint32_t elementSize)
{
    if (!DB_StoredValue(field))
        return nullptr;
    if (count < 0)
        DB_ZoneCorrupt();
    uint8_t *elements = DB_StreamAlign(alignMinusOne);
    *field = elements;
    DB_StreamRead(true, elements, static_cast<uint64_t>(count) * elementSize);
    return elements;
}

void *DB_StreamLoadArrayOrOffset(void **field, uint32_t alignMinusOne, int64_t count, uint32_t elementSize)
{
    const uint32_t stored = DB_StoredValue(field);
    if (!stored)
        return nullptr;
    if (count < 0)
        DB_ZoneCorrupt();
    if (stored == DB_STREAM_FOLLOWS)
        return DB_StreamLoadArray(field, alignMinusOne, count, elementSize);
    DB_StreamResolveAlignedOffset(field, static_cast<uint64_t>(count) * elementSize, alignMinusOne);
    return nullptr;
}

void *DB_StreamLoadRuntime(void **field, uint32_t alignMinusOne, int64_t count, uint32_t elementSize)
{
    if (!DB_StoredValue(field))
        return nullptr;
    if (count < 0)
        DB_ZoneCorrupt();
    DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
    uint8_t *elements = DB_StreamAlign(alignMinusOne);
    *field = elements;
    DB_StreamRead(true, elements, static_cast<uint64_t>(count) * elementSize);
    DB_StreamPopBlock();
    return elements;
}

void DB_StreamReadScriptStringList(bool atStart, ZoneAssetList *list)
{
    DB_StreamRead(atStart, list, 8);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    void **strings = reinterpret_cast<void **>(&list->scriptStrings);
    if (DB_StoredValue(strings))
    {
        if (list->scriptStringCount < 0)
            DB_ZoneCorrupt();
        auto *entries = reinterpret_cast<uint32_t *>(DB_StreamAlign(3));
        *strings = entries;
        DB_StreamRead(true, entries, static_cast<uint64_t>(list->scriptStringCount) * 4);
        for (int32_t i = 0; i < list->scriptStringCount; i++)
        {
            if (!entries[i])
                continue;
            if (entries[i] == DB_STREAM_FOLLOWS)
            {
                entries[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(DB_StreamAlign(0)));
                DB_StreamReadInternedString(&entries[i]);
                continue;
            }
            // A string placed earlier in the zone: the entry takes its script
            // string, so that fields using the entry get a real one.
            const char *text = nullptr;
            std::memcpy(&text, &entries[i], sizeof(text));
            DB_StreamResolveStringOffset(&text);
            entries[i] = Scr_InternString(text, 4, 0);
        }
    }
    DB_StreamPopBlock();
}

void DB_LoadSoundAliasRef(int mode)
{
    SoundAliasList **reference = Com_CurrentSoundAliasRef();
    if (!reference)
        return;
    void **field = DB_PointerField(reference);
    DB_StreamRead(mode != 0, field, 4);
    const uint32_t stored = DB_StoredValue(field);
    if (!stored)
        return;
    if (stored != DB_STREAM_FOLLOWS)
    {
        // A name record read earlier: the name it holds is looked up next,
        // so it must be a string of this zone.
        DB_StreamResolveAlignedOffset(field, sizeof(const char *), 3);
        const char *name;
        std::memcpy(&name, *field, sizeof(name));
        if (name && !DB_StreamHoldsString(name))
            DB_ZoneCorrupt();
        return;
    }
    // The alias name record: one stored string.
    auto *record = reinterpret_cast<const char **>(DB_StreamAlign(3));
    *field = record;
    DB_StreamRead(true, record, sizeof(const char *));
    DB_StreamLoadString(record);
}

// --- Asset readers ------------------------------------------------------------------------

XAssetHeader DB_RegisterLoadedXAsset(int type, void *header)
{
    // The registry keys assets by name: a nameless record cannot be entered.
    if (!DB_HeaderName(type, header))
        DB_ZoneCorrupt();
    XAsset asset;
    asset.type = static_cast<XAssetType>(type);
    asset.header.data = header;
    return DB_RegisterXAsset(&asset, false)->asset.header;
}

void DB_StreamReadAssetRoot(int type, bool atStart, XAssetHeader *field, void (*recordReader)(void *record))
{
    DB_StreamReadAssetRootAs(type, type, atStart, field, recordReader, nullptr);
}

void DB_StreamReadAssetRootAs(int type, int registerType, bool atStart, XAssetHeader *field,
                              void (*recordReader)(void *record), void (*afterRegister)(void *header))
{
    DB_StreamRead(atStart, field, 4);
    DB_StreamPushBlock(XFILE_BLOCK_TEMP);
    const uint32_t stored = DB_StoredValue(field);
    if (stored == DB_STREAM_FOLLOWS || stored == DB_STREAM_INSERT)
    {
        uint8_t *record = DB_StreamAlign(3);
        field->data = record;
        uint32_t *slot = stored == DB_STREAM_INSERT ? DB_StreamReservePointerSlot() : nullptr;
        DB_StreamRead(true, record, static_cast<uint64_t>(DB_XAssetHeaderSize(type)));
        recordReader(record);
        *field = DB_RegisterLoadedXAsset(registerType, record);
        if (afterRegister)
            afterRegister(field->data);
        if (slot)
            *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(field->data));
    }
    else if (stored)
    {
        DB_StreamResolveSlot(registerType, field);
    }
    DB_StreamPopBlock();
}

void DB_StreamLoadSound(SoundAliasList **field) { Com_ResolveSoundAlias(field); }

void DB_StreamLoadFxName(FxDef **field)
{
    DB_StreamLoadString(static_cast<const char **>(static_cast<void *>(field)));
    DB_ResolveFxReference(DB_PointerField(field));
}

bool DB_StreamHoldsAddress(const void *address, uint64_t byteCount)
{
    for (int block = 0; block < XFILE_BLOCK_COUNT; block++)
    {
        if (DB_StreamInBlock(block, address, byteCount ? byteCount : 1))
            return true;
    }
    return false;
}

bool DB_StreamHoldsString(const char *text)
{
    for (int block = 0; block < XFILE_BLOCK_COUNT; block++)
    {
        if (!DB_StreamInBlock(block, text, 1))
            continue;
        const ZoneMemoryBlock &b = DB_StreamBlock(block);
        const size_t left = b.size - static_cast<size_t>(reinterpret_cast<const uint8_t *>(text) - b.data);
        return std::memchr(text, 0, left) != nullptr;
    }
    return false;
}

void DB_StreamCheckSharedAssets(int type, void *const *pointers, int64_t count)
{
    for (int64_t i = 0; i < count; i++)
    {
        if (pointers[i] && !DB_IsPoolRecord(type, pointers[i]))
            DB_ZoneCorrupt();
    }
}

namespace
{
DbRootReader DB_RootReaderOf(int type)
{
    switch (type)
    {
    case ASSET_TYPE_XMODELPIECES:
    case ASSET_TYPE_UI_MAP:
    case ASSET_TYPE_AITYPE:
    case ASSET_TYPE_MPTYPE:
    case ASSET_TYPE_CHARACTER:
    case ASSET_TYPE_XMODELALIAS:
        return nullptr;  // no zone reader: the entry is skipped
    case ASSET_TYPE_MAP_ENTS:
        return DB_ReadMapEntsRoot;
    case ASSET_TYPE_LOCALIZE_ENTRY:
        return DB_ReadLocalizeRoot;
    case ASSET_TYPE_RAWFILE:
        return DB_ReadRawFileRoot;
    case ASSET_TYPE_STRINGTABLE:
        return DB_ReadStringTableRoot;
    case ASSET_TYPE_PACKINDEX:
        return DB_ReadPackIndexRoot;
    case ASSET_TYPE_PHYSPRESET:
        return DB_ReadPhysPresetRoot;
    case ASSET_TYPE_PHYSCONSTRAINTS:
        return DB_ReadPhysConstraintsRoot;
    case ASSET_TYPE_DESTRUCTIBLEDEF:
        return DB_ReadDestructibleDefRoot;
    case ASSET_TYPE_XANIM:
        return DB_ReadXAnimRoot;
    case ASSET_TYPE_XMODEL:
        return DB_ReadXModelRoot;
    case ASSET_TYPE_MATERIAL:
        return DB_ReadMaterialRoot;
    case ASSET_TYPE_TECHSET:
        return DB_ReadTechniqueSetRoot;
    case ASSET_TYPE_IMAGE:
        return DB_ReadImageRoot;
    case ASSET_TYPE_WEAPON:
        return DB_ReadWeaponRoot;
    case ASSET_TYPE_FX:
        return DB_ReadFxRoot;
    case ASSET_TYPE_IMPACTFX:
        return DB_ReadImpactFxRoot;
    case ASSET_TYPE_SOUND:
        return DB_ReadSoundRoot;
    case ASSET_TYPE_LOADED_SOUND:
        return DB_ReadLoadedSoundRoot;
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
        return DB_ReadClipMapRoot;
    case ASSET_TYPE_COM_MAP:
        return DB_ReadComMapRoot;
    case ASSET_TYPE_GAME_MAP_SP:
        return DB_ReadGameMapSpRoot;
    case ASSET_TYPE_GAME_MAP_MP:
        return DB_ReadGameMapMpRoot;
    case ASSET_TYPE_GFX_MAP:
        return DB_ReadGfxWorldRoot;
    case ASSET_TYPE_LIGHTDEF:
        return DB_ReadLightDefRoot;
    case ASSET_TYPE_FONT:
        return DB_ReadFontRoot;
    case ASSET_TYPE_MENUFILE:
        return DB_ReadMenuListRoot;
    case ASSET_TYPE_MENU:
        return DB_ReadMenuRoot;
    case ASSET_TYPE_SNDDRIVERGLOBALS:
        return DB_ReadSndDriverGlobalsRoot;
    default:
        return nullptr;
    }
}
}  // namespace

void DB_StreamLoadAssetField(int type, void **field)
{
    DbRootReader reader = DB_RootReaderOf(type);
    if (!reader)
        DB_ZoneCorrupt();
    reader(false, reinterpret_cast<XAssetHeader *>(field));
}

void DB_StreamReadAssetHeader(bool atStart, XAsset *asset)
{
    if (!DB_IsValidAssetType(asset->type))
        DB_ZoneCorrupt();
    if (DbRootReader reader = DB_RootReaderOf(asset->type))
        reader(atStart, &asset->header);
}

void DB_StreamReadAsset(bool atStart, XAsset *asset)
{
    DB_StreamRead(atStart, asset, sizeof(XAsset));
    DB_StreamReadAssetHeader(false, asset);
}

// --- Array forms -------------------------------------------------------------------------------------
//
// Each reads the whole array first (when atStart) and then every element
// through the element reader, which finds its bytes already read.

void DB_StreamReadAssetRootArray(int type, bool atStart, XAssetHeader *fields, int64_t count)
{
    DbRootReader reader = DB_RootReaderOf(type);
    if (!reader || count < 0)
        DB_ZoneCorrupt();
    DB_StreamRead(atStart, fields, static_cast<uint64_t>(count) * sizeof(XAssetHeader));
    for (int64_t i = 0; i < count; i++)
        reader(false, &fields[i]);
}

void DB_StreamReadAssetArray(bool atStart, XAsset *assets, int64_t count)
{
    if (count < 0)
        DB_ZoneCorrupt();
    DB_StreamRead(atStart, assets, static_cast<uint64_t>(count) * sizeof(XAsset));
    for (int64_t i = 0; i < count; i++)
        DB_StreamReadAsset(false, &assets[i]);
}

void DB_StreamReadZoneAssetList(bool atStart, ZoneAssetList *list)
{
    DB_StreamRead(atStart, list, sizeof(ZoneAssetList));
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamReadScriptStringList(false, list);
    DB_StreamPopBlock();

    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    if (auto *assets = static_cast<XAsset *>(
            DB_StreamLoadArray(DB_PointerField(&list->assets), 3, list->assetCount, sizeof(XAsset))))
        DB_StreamReadAssetArray(false, assets, list->assetCount);
    DB_StreamPopBlock();
}

void DB_StreamReadZoneAssetListArray(bool atStart, ZoneAssetList *lists, int64_t count)
{
    if (count < 0)
        DB_ZoneCorrupt();
    DB_StreamRead(atStart, lists, static_cast<uint64_t>(count) * sizeof(ZoneAssetList));
    for (int64_t i = 0; i < count; i++)
        DB_StreamReadZoneAssetList(false, &lists[i]);
}
