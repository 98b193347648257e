// Zone readers of the text assets: localized strings, raw files, string
// tables, pack indices and map entities.
#include "database/db_local.h"

#include <cstddef>
#include <cstring>

namespace
{
// Pushes the virtual block before loading what the record points to and pops it at the end. The
// two calls must stay paired, as in the other readers that push a block.
void DB_LoadLocalizeRecord(void *record)
{
    auto *localize = static_cast<LocalizedString *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    // value, then name: adjacent fields, read in that order.
    static_assert(offsetof(LocalizedString, name) == offsetof(LocalizedString, value) + sizeof(const char *));
    // The two pointers are treated as an array of two starting at value, which the assert above
    // makes valid.
    DB_StreamLoadStrings(&localize->value, 2);
    DB_StreamPopBlock();
}

// A raw file's len does not count the terminator, so one byte more than len is loaded and then
// tested. With a null buffer only the name is read.
void DB_LoadRawFileRecord(void *record)
{
    auto *rawfile = static_cast<RawFile *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&rawfile->name);
    if (rawfile->buffer)
    {
        // Must come first: len is used below both as a size and as an index.
        if (rawfile->len < 0)
            DB_ZoneCorrupt();
        // Widened before the addition, so the largest len cannot overflow. A len of 10 loads 11
        // bytes, and text[10] must be zero.
        auto *text = static_cast<char *>(
            DB_StreamLoadArray(DB_PointerField(&rawfile->buffer), 0, static_cast<int64_t>(rawfile->len) + 1, 1));
        // Readers take the text as one zero-terminated string.
        if (text[rawfile->len])
            DB_ZoneCorrupt();
    }
    DB_StreamPopBlock();
}

void DB_LoadStringTableRecord(StringTable *table)
{
    DB_StreamLoadString(&table->name);
    if (!table->values)
        return;
    // Each count is tested by itself, since two negative counts would give a positive product.
    if (table->columnCount < 0 || table->rowCount < 0)
        DB_ZoneCorrupt();
    // 70000 columns by 70000 rows are 4,900,000,000 cells, which only the 64-bit product can hold.
    const int64_t cellCount = static_cast<int64_t>(table->columnCount) * table->rowCount;
    auto *cells = static_cast<const char **>(
        DB_StreamLoadArray(DB_PointerField(&table->values), 3, cellCount, sizeof(const char *)));
    DB_StreamLoadStrings(cells, cellCount);
}

void DB_LoadPackIndexRecord(void *record)
{
    auto *pack = static_cast<PackIndex *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&pack->name);
    DB_StreamLoadArray(DB_PointerField(&pack->entries), 3, pack->entryCount, sizeof(PackIndexEntry));
    DB_StreamPopBlock();
}

void DB_LoadMapEntsRecord(void *record)
{
    auto *ents = static_cast<MapEnts *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&ents->name);
    // Here the stored length includes the terminator, unlike a raw file's len: with a length of 6
    // the zero must be text[5]. Text with a length of 0 is refused, because it has no room for a
    // terminator.
    const auto *text =
        static_cast<const char *>(DB_StreamLoadArray(DB_PointerField(&ents->entityText), 0, ents->entityTextLength, 1));
    // The spawn code parses the text as one zero-terminated string.
    if (text && (ents->entityTextLength <= 0 || text[ents->entityTextLength - 1]))
        DB_ZoneCorrupt();
    DB_StreamPopBlock();
}
}  // namespace

void DB_ReadLocalizeRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_LOCALIZE_ENTRY, atStart, field, DB_LoadLocalizeRecord);
}

void DB_ReadRawFileRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_RAWFILE, atStart, field, DB_LoadRawFileRecord);
}

void DB_ReadPackIndexRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_PACKINDEX, atStart, field, DB_LoadPackIndexRecord);
}

void DB_ReadMapEntsRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_MAP_ENTS, atStart, field, DB_LoadMapEntsRecord);
}

// String tables are read where their reference lies, without the temp
// block, and a stored offset names the table itself rather than a slot.
void DB_ReadStringTableRoot(bool atStart, XAssetHeader *field)
{
    // The reference is a 32-bit value with three meanings: zero for no table, DB_STREAM_FOLLOWS
    // for a table stored right here, and otherwise the offset of a table.
    DB_StreamRead(atStart, field, 4);
    uint32_t stored;
    static_assert(sizeof(stored) == sizeof(field->data));
    std::memcpy(&stored, field, sizeof(stored));
    if (!stored)
        return;
    if (stored != DB_STREAM_FOLLOWS)
    {
        DB_StreamResolveAlignedOffset(&field->data, sizeof(StringTable), 3);
        return;
    }
    auto *table = reinterpret_cast<StringTable *>(DB_StreamAlign(3));
    field->data = table;
    // The table lies in the stream behind its reference, so this read passes true whatever atStart
    // the caller gave.
    DB_StreamRead(true, table, sizeof(StringTable));
    // The contents must be complete before registration, whose result then replaces the table
    // pointer in the field.
    DB_LoadStringTableRecord(table);
    *field = DB_RegisterLoadedXAsset(ASSET_TYPE_STRINGTABLE, table);
}
