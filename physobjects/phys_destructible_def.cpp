// Destructible definitions and their piece files: from the zones when they
// are in use, else from their text files, kept in the hunk's file-data
// registry for the rest of the process.
#include "physobjects/phys_obj_local.h"

#include "database/database.h"
#include "database/db_records.h"
#include "effects/effects.h"
#include "filesystem/filesystem.h"
#include "script/script.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/info_string.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Sizes both the static buffer in DestructibleDef_LoadFile and the limit in defFiles, so the two
// stay equal when it changes; PIECE_TEXT_LIMIT ties the piece file's pair together in the same
// way.
constexpr int32_t DEF_TEXT_LIMIT = 16384;
constexpr int32_t PIECE_TEXT_LIMIT = 8192;
constexpr int32_t DEF_PATH_LIMIT = 64;
constexpr int32_t PIECE_PATH_LIMIT = 128;
constexpr int32_t SCRIPT_INSTANCE = 0;

// Field types of the definition: 12 + 32 × group + piece.
constexpr int32_t DEF_TYPE_FIRST = 12;
// The order is part of the type numbers and must match groupKeys entry for entry. For example
// parentDamage5 is group 4, so its type is 12 + 4 × 32 + 5 = 145, and DestructiblePiece_Resolve
// turns it back: 145 - 12 = 133, 133 / 32 = 4, 133 % 32 = 5.
enum PieceGroup : int32_t
{
    GROUP_PIECE,
    GROUP_HEALTH,
    GROUP_ATTACH_BONE,
    GROUP_PARENT_PIECE,
    GROUP_PARENT_DAMAGE,
    GROUP_BULLET_SCALE,
    GROUP_EXPLOSIVE_SCALE,
    GROUP_PHYS_CONSTRAINT,
    GROUP_DAMAGE_SOUND,
    GROUP_BURN_EFFECT,
    GROUP_BURN_SOUND,
    GROUP_DAMAGE_ENTITY,
    GROUP_LABEL,
    GROUP_COUNT
};
constexpr int32_t DEF_TYPE_LIMIT = DEF_TYPE_FIRST + GROUP_COUNT * DESTRUCTIBLE_MAX_PIECES;
// 12 + 13 × 32 = 428. A new group or another piece limit stops the build here until the number is
// looked at again.
static_assert(DEF_TYPE_LIMIT == 428);

// Field types of the piece file: the explosive-only flag of stage 0..4, a
// text, a sound.
constexpr int32_t PIECE_TYPE_FLAG = 12;
// Follows directly on the five flag types 12..16, so a sixth stage would run into it.
constexpr int32_t PIECE_TYPE_TEXT = 17;
constexpr int32_t PIECE_TYPE_SOUND = 18;
constexpr int32_t PIECE_TYPE_LIMIT = 19;

const char *const groupKeys[GROUP_COUNT] = {
    "piece%d",
    "piece%dHealth",
    "piece%dAttachBone",
    "parentPiece%d",
    "parentDamage%d",
    "bulletDamageScale%d",
    "explosiveDamageScale%d",
    "physConstraint%d",
    "damageSound%d",
    "burnEffect%d",
    "burnSound%d",
    "damageEntity%d",
    "pieceLabel%d",
};

// The rows hold bare pointers into the strings of names, so the two vectors must live together.
// Moving a table keeps the pointers good, but a copy's rows would still point into the original's
// strings.
struct FieldTable
{
    std::vector<InfoFieldDef> rows;
    std::vector<std::string> names;
};

// Builds 2 + 13 × 32 = 418 rows: two plain fields, then three groups interleaved piece by piece,
// then the other ten groups one after another.
FieldTable BuildDefFields()
{
    FieldTable table;
    table.names.reserve(430);
    auto add = [&table](const std::string &name, int32_t offset, int32_t type) {
        table.names.push_back(name);
        // The name stays null until all strings are in place, because growth of the names vector
        // could move them.
        table.rows.push_back({nullptr, offset, type});
    };
    add("clientOnly", offsetof(DestructibleDef, clientOnly), IFT_BOOL);
    add("pristineModel", offsetof(DestructibleDef, pristineModel), IFT_MODEL);
    char key[64];
    for (int n = 0; n < DESTRUCTIBLE_MAX_PIECES; n++)
    {
        // The piece key comes ahead of its own health and attach bone: loading a piece file clears
        // the whole record, which would wipe values set before it, and the attach bone's error
        // text reads the stage 0 model that file supplies.
        for (int group = GROUP_PIECE; group <= GROUP_ATTACH_BONE; group++)
        {
            std::snprintf(key, sizeof(key), groupKeys[group], n);
            // The offset is 0 because ParseDefField ignores it; the type alone tells the group and
            // the piece.
            add(key, 0, DEF_TYPE_FIRST + group * DESTRUCTIBLE_MAX_PIECES + n);
        }
    }
    for (int group = GROUP_PARENT_PIECE; group < GROUP_COUNT; group++)
    {
        for (int n = 0; n < DESTRUCTIBLE_MAX_PIECES; n++)
        {
            std::snprintf(key, sizeof(key), groupKeys[group], n);
            add(key, 0, DEF_TYPE_FIRST + group * DESTRUCTIBLE_MAX_PIECES + n);
        }
    }
    for (size_t i = 0; i < table.rows.size(); i++)
        table.rows[i].name = table.names[i].c_str();
    return table;
}

// Nine keys for each of the five stages, 45 rows in all. Stage 0 has the bare key and later ones a
// suffix, so the model of stage 2 is read from modelD2.
FieldTable BuildPieceFields()
{
    FieldTable table;
    table.names.reserve(45);
    const char *const suffixes[DESTRUCTIBLE_STAGE_COUNT] = {"", "D1", "D2", "D3", "D4"};
    for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; s++)
    {
        // Byte offset of stage s within the piece; adding a member's offset in the stage gives the
        // place that a row writes to.
        const int32_t base = static_cast<int32_t>(offsetof(DestructiblePiece, stages) + s * sizeof(DestructibleStage));
        const struct
        {
            const char *key;
            int32_t offset;
            int32_t type;
        } rows[] = {
            {"model", offsetof(DestructibleStage, model), IFT_MODEL},
            {"breakHealth", offsetof(DestructibleStage, breakHealth), IFT_FLOAT},
            {"explosiveDamageOnly", offsetof(DestructibleStage, explosiveDamageOnly), PIECE_TYPE_FLAG + s},
            {"breakEffect", offsetof(DestructibleStage, breakEffect), IFT_EFFECT},
            {"breakSound", offsetof(DestructibleStage, breakSound), PIECE_TYPE_SOUND},
            {"loopSound", offsetof(DestructibleStage, loopSound), PIECE_TYPE_TEXT},
            {"breakNotify", offsetof(DestructibleStage, breakNotify), PIECE_TYPE_TEXT},
            {"spawnModel1", offsetof(DestructibleStage, spawnModel1), IFT_MODEL},
            {"spawnModel2", offsetof(DestructibleStage, spawnModel2), IFT_MODEL},
        };
        for (const auto &row : rows)
        {
            table.names.push_back(std::string(row.key) + suffixes[s]);
            table.rows.push_back({nullptr, base + row.offset, row.type});
        }
    }
    for (size_t i = 0; i < table.rows.size(); i++)
        table.rows[i].name = table.names[i].c_str();
    return table;
}

// Built on first use and kept for the process. It is handed out by reference since the rows point
// into this table's own strings.
const FieldTable &DefFields()
{
    static const FieldTable table = BuildDefFields();
    return table;
}

const FieldTable &PieceFields()
{
    static const FieldTable table = BuildPieceFields();
    return table;
}

// Allocator of the definition being loaded. The field callbacks take no allocator, so
// DestructibleDef_LoadFile sets it here for CopyText and the constraint lookup. While it is null,
// as when a piece file is loaded on its own, CopyText takes its memory from the hunk.
PhysAlloc currentAlloc;

// An empty text is the shared empty text; others are copied.
const char *CopyText(const char *text)
{
    if (!text || !text[0])
        return "";
    // Counts the terminating zero, so the copy below brings it along.
    const int32_t length = static_cast<int32_t>(std::strlen(text)) + 1;
    auto *copy = static_cast<char *>(currentAlloc ? currentAlloc(length) : Hunk_Alloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

const PhysTextFileKind defFiles = {
    "destructibledef/%s",
    DEF_PATH_LIMIT,
    "DESTRUCTIBLEDEF",
    DEF_TEXT_LIMIT,
    "ERROR: destructible '%s' not found\n",
    "ERROR: file [%s] is not a destructible file\n",
    "ERROR: destructible file [%s] is too big\n",
    "ERROR: destructible file [%s] is not valid\n",
};

const PhysTextFileKind pieceFiles = {
    "destructiblepiece/%s",
    PIECE_PATH_LIMIT,
    "DESTRUCTIBLEPIECE",
    PIECE_TEXT_LIMIT,
    "ERROR: destructible piece '%s' not found\n",
    "ERROR: file [%s] is not a destructible piece file\n",
    "ERROR: destructible piece file [%s] is to big\n",
    "ERROR: destructible piece file [%s] is not valid\n",
};

// The most a destructible's damage scale, share of damage passed on,
// parent's share or break threshold may be: a hundred times the hit or the
// health.  The damage code clamps every product before it counts it.
constexpr double NUMBER_SCALE_MAX = 100.0;

// A decimal integer of a definition, held to the int range (a value past it
// is taken as the nearest end, not wrapped).
int32_t ReadWholeNumber(const char *value)
{
    // Reading stops at the first character that is not a digit: "12.7" gives 12, and a text with
    // no leading number gives 0.
    const long long number = std::strtoll(value, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

// Scales, shares and thresholds of a definition's pieces must be finite
// numbers; each is then held to 0..NUMBER_SCALE_MAX.  False (with an error
// naming the definition, the piece and the field) for one that is not.
bool HoldPieceNumbers(DestructibleDef *def, const char *name)
{
    const char *const stageSuffixes[DESTRUCTIBLE_STAGE_COUNT] = {"", "D1", "D2", "D3", "D4"};
    for (int i = 0; i < def->numPieces; i++)
    {
        DestructiblePiece &piece = def->pieces[i];
        // Four numbers of the piece itself followed by one break threshold per stage, each with
        // its key so that an error can name the field as it is spelled in the files.
        struct
        {
            float *value;
            const char *key;
            const char *suffix;
        } numbers[4 + DESTRUCTIBLE_STAGE_COUNT] = {
            {&piece.bulletDamageScale, "bulletDamageScale", ""},
            {&piece.explosiveDamageScale, "explosiveDamageScale", ""},
            {&piece.damageEntity, "damageEntity", ""},
            {&piece.parentDamage, "parentDamage", ""},
        };
        for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; s++)
            numbers[4 + s] = {&piece.stages[s].breakHealth, "breakHealth", stageSuffixes[s]};
        for (const auto &number : numbers)
        {
            // Must come before the clamp: a NaN compares false with both ends and would pass
            // through it unchanged. The scales are read with atof, which accepts "nan" and "inf".
            if (!std::isfinite(*number.value))
            {
                Com_PrintErrorToChannel(CON_CHANNEL_PHYS,
                                        "ERROR: destructible '%s': %s%s of piece %d is not a finite number\n", name,
                                        number.key, number.suffix, i);
                return false;
            }
            const float held = std::clamp(*number.value, 0.0f, static_cast<float>(NUMBER_SCALE_MAX));
            // Writes only what changes, so a zone's definition, which is checked again on each
            // lookup, is left untouched once its values are in range.
            if (held != *number.value)
                *number.value = held;
        }
    }
    return true;
}

// Handles the piece file's own types, 12 and up. A type it does not know is accepted without a
// write.
bool ParsePieceField(void *record, const char *value, int type, int offset)
{
    auto *piece = static_cast<DestructiblePiece *>(record);
    // The flag rows carry the stage in their type, so the offset is not used for them.
    if (type >= PIECE_TYPE_FLAG && type < PIECE_TYPE_FLAG + DESTRUCTIBLE_STAGE_COUNT)
        return Destructible_ReadStageFlag(piece, value, type);
    auto *destination = reinterpret_cast<char *>(record) + offset;
    if (type == PIECE_TYPE_TEXT)
    {
        const char *copy = CopyText(value);
        // Stores the pointer itself, not the characters, at the byte offset given by the row.
        std::memcpy(destination, &copy, sizeof(copy));
    }
    else if (type == PIECE_TYPE_SOUND)
    {
        // The key is accepted but its sound name is dropped, leaving the stage with a null sound
        // list.
        SoundAliasList *none = nullptr;
        std::memcpy(destination, &none, sizeof(none));
    }
    return true;
}

bool ParseDefField(void *record, const char *value, int type, int)
{
    return DestructiblePiece_Resolve(static_cast<DestructibleDef *>(record), value, type);
}

}  // namespace

bool Destructible_ReadStageFlag(DestructiblePiece *piece, const char *value, int fieldType)
{
    // Type 14, for example, is stage 2.
    const int stage = fieldType - PIECE_TYPE_FLAG;
    if (stage < 0 || stage >= DESTRUCTIBLE_STAGE_COUNT)
        return true;
    // Sets the bit for a nonzero value and does not clear it for zero, so the caller has to start
    // from a zeroed record. Other bits in the field are kept.
    if (ReadWholeNumber(value) != 0)
        piece->stages[stage].explosiveDamageOnly |= DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY;
    return true;
}

// Fills the caller's record and returns it, or null on failure. If the name is null or the text
// cannot be read, the record is left as it was; once reading has succeeded it is cleared first, so
// anything set in it earlier is lost.
DestructiblePiece *DestructiblePiece_LoadFile(const char *name, DestructiblePiece *piece)
{
    // Separate from the definition's buffer, because this runs while DestructibleDef_LoadFile is
    // still parsing its own text.
    static char text[PIECE_TEXT_LIMIT];
    if (!name || !Phys_ReadTextFile(name, pieceFiles, text))
        return nullptr;
    std::memset(piece, 0, sizeof(*piece));
    const FieldTable &table = PieceFields();
    if (!Info_ReadFieldsIntoRecord(piece, table.rows.data(), static_cast<int>(table.rows.size()), text,
                                   PIECE_TYPE_LIMIT, ParsePieceField, nullptr))
        return nullptr;
    return piece;
}

// Serves both passes over a definition's text, told apart by def->pieces. While it is null, only
// the piece keys matter and they raise numPieces; once the array exists, each key fills in its
// piece. It returns true in all cases, so no single field makes the definition fail here.
bool DestructiblePiece_Resolve(DestructibleDef *def, const char *value, int fieldType)
{
    const int index = fieldType - DEF_TYPE_FIRST;
    if (index < 0 || index >= GROUP_COUNT * DESTRUCTIBLE_MAX_PIECES)
        return true;
    const int group = index / DESTRUCTIBLE_MAX_PIECES;
    const int n = index % DESTRUCTIBLE_MAX_PIECES;
    if (group == GROUP_PIECE)
    {
        if (!def->pieces)
        {
            // The count is the highest index plus one, not the number of keys: piece0 and piece2
            // alone give 3, and record 1 stays zeroed.
            if (n + 1 > def->numPieces)
                def->numPieces = n + 1;
        }
        else if (n < def->numPieces)
        {
            // The result is not checked: a piece whose file cannot be read stays zeroed and the
            // rest of the definition still loads. Piece 0 is the exception, as
            // DestructibleDef_LoadFile requires its stage 0 model.
            DestructiblePiece_LoadFile(value, &def->pieces[n]);
        }
        return true;
    }
    if (!def->pieces || n >= def->numPieces)
        return true;
    DestructiblePiece &piece = def->pieces[n];
    switch (group)
    {
    case GROUP_HEALTH:
        piece.health = ReadWholeNumber(value);
        break;
    case GROUP_ATTACH_BONE: {
        piece.attachBone = CopyText(value);
        piece.attachBoneName = Scr_FindLowercaseString(piece.attachBone, SCRIPT_INSTANCE);
        // A missing bone name is reported only; the text stays in the piece and loading goes on.
        if (!piece.attachBoneName)
        {
            const XModel *model = piece.stages[0].model;
            Com_PrintErrorToChannel(CON_CHANNEL_DONTFILTER,
                                    "ERROR: attach bone '%s' not found for destructiblePiece w/ model '%s'\n",
                                    piece.attachBone, model && model->name ? model->name : "");
        }
        break;
    }
    case GROUP_PARENT_PIECE:
        // Keeps the low eight bits and widens them without sign, so -1 is stored as 255.
        piece.parentPiece = static_cast<int16_t>(static_cast<uint8_t>(ReadWholeNumber(value)));
        break;
    case GROUP_PARENT_DAMAGE:
        // A whole percentage becomes a fraction: "50" gives 0.5, while "12.7" is cut to 12 and
        // gives 0.12.
        piece.parentDamage = static_cast<float>(ReadWholeNumber(value)) / 100.0f;
        break;
    case GROUP_BULLET_SCALE:
        piece.bulletDamageScale = static_cast<float>(std::atof(value));
        break;
    case GROUP_EXPLOSIVE_SCALE:
        piece.explosiveDamageScale = static_cast<float>(std::atof(value));
        break;
    case GROUP_PHYS_CONSTRAINT:
        // An empty value leaves the pointer null. Otherwise the constraints are asked for with the
        // definition's own allocator.
        if (value[0])
            piece.physConstraint = PhysConstraints_FindOrLoad(value, currentAlloc);
        break;
    case GROUP_DAMAGE_SOUND:
    case GROUP_BURN_SOUND:
        // No sound is loaded on the server.
        break;
    case GROUP_BURN_EFFECT:
        piece.burnEffect = FX_FindOrLoadEffectDef(value);
        break;
    case GROUP_DAMAGE_ENTITY:
        piece.damageEntity = static_cast<float>(ReadWholeNumber(value)) * 0.01f;
        break;
    case GROUP_LABEL:
        piece.pieceLabel = Scr_InternLowercaseString(value, 0, SCRIPT_INSTANCE);
        break;
    default:
        break;
    }
    return true;
}

// Parses the same text twice: first to count the pieces, then, with the array allocated, to fill
// them. It gives null unless there is at least one piece, piece 0 has a stage 0 model and all
// scales are finite. It neither looks in the registry nor sets the name; both are left to the
// callers.
DestructibleDef *DestructibleDef_LoadFile(const char *name, PhysAlloc alloc)
{
    static char text[DEF_TEXT_LIMIT];
    if (!name || !name[0] || !alloc || !Phys_ReadTextFile(name, defFiles, text))
        return nullptr;
    const PhysAlloc previous = currentAlloc;
    currentAlloc = alloc;
    auto *def = static_cast<DestructibleDef *>(alloc(sizeof(DestructibleDef)));
    // The null pieces pointer left by this is what makes the first pass a counting one.
    std::memset(def, 0, sizeof(*def));
    const FieldTable &table = DefFields();
    const int rows = static_cast<int>(table.rows.size());
    DestructibleDef *result = nullptr;
    if (Info_ReadFieldsIntoRecord(def, table.rows.data(), rows, text, DEF_TYPE_LIMIT, ParseDefField, nullptr) &&
        def->numPieces > 0)
    {
        def->pieces = static_cast<DestructiblePiece *>(alloc(def->numPieces * sizeof(DestructiblePiece)));
        // Pieces without a file of their own, and the stage flags that are only ever set, depend
        // on starting from zero.
        std::memset(def->pieces, 0, def->numPieces * sizeof(DestructiblePiece));
        if (Info_ReadFieldsIntoRecord(def, table.rows.data(), rows, text, DEF_TYPE_LIMIT, ParseDefField, nullptr) &&
            def->pieces[0].stages[0].model)
        {
            for (int i = 0; i < def->numPieces; i++)
                for (DestructibleStage &stage : def->pieces[i].stages)
                    stage.breakHealth /= 100.0f;
            if (HoldPieceNumbers(def, name))
                result = def;
        }
    }
    // Reached on success and failure alike, so the allocator does not outlast the load it belongs
    // to.
    currentAlloc = previous;
    return result;
}

// Works from the registry and the text files only, without asking the zones, and takes new memory
// from the caller's allocator. A failed load is not registered, so the next call for that name
// tries the file again.
DestructibleDef *DestructibleDef_FindOrLoadFile(const char *name, PhysAlloc alloc)
{
    if (!name || !name[0])
        return nullptr;
    if (auto *def = static_cast<DestructibleDef *>(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, name)))
        return def;
    DestructibleDef *def = DestructibleDef_LoadFile(name, alloc);
    if (!def)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, "ERROR: Cannot find destructible '%s'.\n", name);
        return nullptr;
    }
    // The name is taken from the registry's result, not from the caller's pointer.
    def->name = Hunk_StoreFileData(FILEDATA_DESTRUCTIBLE_DEF, name, def, alloc);
    return def;
}

DestructibleDef *DestructibleDef_FindOrLoad(const char *name)
{
    if (!name || !name[0])
        return nullptr;
    if (Com_UsingFastFiles())
    {
        // A zone's definition is held as a file's is; one that cannot be is
        // not used.
        DestructibleDef *def = DB_LookupXAssetHeader(ASSET_TYPE_DESTRUCTIBLEDEF, name, true).destructibleDef;
        // A definition without pieces has no numbers to check and is returned as it is; a null
        // lookup result is passed on as null.
        return def && def->pieces && !HoldPieceNumbers(def, name) ? nullptr : def;
    }
    // Registered definitions were already scaled and held when they were loaded, so they are
    // returned without a second check.
    if (auto *def = static_cast<DestructibleDef *>(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, name)))
        return def;
    const PhysAlloc alloc = [](int size) { return Hunk_Alloc(size); };
    DestructibleDef *def = DestructibleDef_LoadFile(name, alloc);
    // Unlike DestructibleDef_FindOrLoadFile, a failure adds no message of its own here; the caller
    // just gets null.
    if (def)
        def->name = Hunk_StoreFileData(FILEDATA_DESTRUCTIBLE_DEF, name, def, alloc);
    return def;
}
