// Physics presets and constraint sets: from the zones when they are in use,
// else from their text files, kept in the hunk's file-data registry for the
// rest of the process.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/info_string.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
// Counts the terminator, so the text after the magic word can be 8191 bytes long. The text buffers
// and the text store below are sized by it too.
constexpr int32_t PHYS_FILE_TEXT_LIMIT = 8192;
// The largest number of seconds that can be multiplied by 1000 within an int32_t: 2147483 gives
// 2147483000, while one second more would overflow.
constexpr int32_t PHYS_CONSTRAINT_MAX_TIMEOUT = INT32_MAX / 1000;
// Covers folder, name and terminator: "physic/" takes 7 characters and leaves 56 for a preset's
// name, "physconstraints/" takes 16 and leaves 47.
constexpr int32_t PHYS_PATH_LIMIT = 64;

// The field types of the two files beyond the common ones.
constexpr int32_t PHYS_FIELD_CONSTRAINT_TYPE = 12;
// Handled in ParseField itself; any other type code that reaches it goes on to
// PhysConstraints_ParseType.
constexpr int32_t PHYS_FIELD_TEXT = 13;
// One past the highest type code. It is handed to the info string reader with each table, so a new
// field type must be numbered below it and this raised.
constexpr int32_t PHYS_FIELD_LIMIT = 14;

// The values are positional and must follow the member order of PhysTextFileKind. The path format
// and the four messages each take the asset's name as their one %s.
const PhysTextFileKind presetFiles = {
    "physic/%s",
    PHYS_PATH_LIMIT,
    "PHYSIC",
    PHYS_FILE_TEXT_LIMIT,
    "ERROR: physics preset '%s' not found\n",
    "ERROR: file [%s] is not a physics preset file\n",
    "ERROR: physics preset file [%s] is to big\n",
    "ERROR: physics preset file [%s] is not valid\n",
};

const PhysTextFileKind constraintFiles = {
    "physconstraints/%s",
    PHYS_PATH_LIMIT,
    "PHYSCONSTRAINTS",
    PHYS_FILE_TEXT_LIMIT,
    "ERROR: physics constraints '%s' not found\n",
    "ERROR: file [%s] is not a physics constraints file\n",
    "ERROR: physics constraints file [%s] is to big\n",
    "ERROR: physics constraints file [%s] is not valid\n",
};

// A preset or constraint file's info string (of PHYS_FILE_TEXT_LIMIT bytes);
// false for an empty name.
bool ReadInfoFile(const char *name, const PhysTextFileKind &kind, char *text)
{
    if (!name || !name[0])
        return false;
    return Phys_ReadTextFile(name, kind, text);
}

// The texts of a file are first kept here, then copied through the caller's
// allocator once the whole file has been accepted, so that a refused file
// allocates nothing.
struct PhysTextStore
{
    char bytes[PHYS_FILE_TEXT_LIMIT];
    // Bytes taken so far, terminators included. Each load sets it back to 0, which gives up the
    // texts of the load before.
    int32_t used;
};
// The loaders and ParseField share these two, because the field callback gets no argument for
// them. A loader must set parseTexts before it reads fields, and the store must stay untouched
// until the texts have been copied out.
PhysTextStore *parseTexts;
// Byte offset of the constraints array within PhysConstraints. The preset loader leaves it alone,
// since its one special field type is text and ParseField returns before using it.
int32_t parseConstraintBase;

const char *KeepText(const char *value)
{
    // Appends the value with its terminator and returns where it now lies. A value that no longer
    // fits becomes the empty text and takes no room; the load goes on without an error.
    PhysTextStore &store = *parseTexts;
    const int32_t length = static_cast<int32_t>(std::strlen(value)) + 1;
    if (store.used + length > PHYS_FILE_TEXT_LIMIT)
        return "";
    char *copy = store.bytes + store.used;
    std::memcpy(copy, value, length);
    store.used += length;
    return copy;
}

// An empty text is the shared empty text; others are copied.
const char *CopyText(const char *text, PhysAlloc alloc)
{
    // The result may be a string literal instead of memory from the allocator, so callers must
    // neither write to it nor release it.
    if (!text || !text[0])
        return "";
    const int32_t length = static_cast<int32_t>(std::strlen(text)) + 1;
    auto *copy = static_cast<char *>(alloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

// Callback for the field types the common reader doesn't know. The offset counts bytes from the
// start of the record, whichever record that is.
bool ParseField(void *record, const char *value, int type, int offset)
{
    if (type == PHYS_FIELD_TEXT)
    {
        const char *text = KeepText(value);
        // The field is a const char * at a raw byte offset, so the pointer itself is copied in,
        // not the characters. It points into the text store and holds good only until the next
        // load.
        std::memcpy(static_cast<uint8_t *>(record) + offset, &text, sizeof(text));
        return true;
    }
    // Undoes the offset sum made in ConstraintFields. For c3_type the offset is base + 2 *
    // sizeof(PhysConstraint) + the offset of type; with the base taken off, the integer division
    // drops the inner offset and leaves index 2.
    const int32_t index = (offset - parseConstraintBase) / static_cast<int32_t>(sizeof(PhysConstraint));
    return PhysConstraints_ParseType(static_cast<PhysConstraints *>(record), index, value, type) != 0;
}

// The preset file's values before they are turned into the record.
struct PresetFileValues
{
    // In the file's unit; the record holds a thousandth of it.
    float mass;
    float bounce;
    float friction;
    // When set, it overrides the friction value the file gives.
    int32_t isFrictionInfinity;
    float bulletForceScale;
    float explosiveForceScale;
    // Points to a literal or into the text store, so it has to go through CopyText before it
    // enters the lasting record.
    const char *sndAliasPrefix;
    float piecesSpreadFraction;
    float piecesUpwardVelocity;
    int32_t canFloat;
    float gravityScale;
};

#define PRESET_FIELD(key, field, type)                                                                                 \
    {                                                                                                                  \
        key, static_cast<int32_t>(offsetof(PresetFileValues, field)), type                                             \
    }
// Offsets here are into PresetFileValues, not PhysPreset. A new key needs a member there, a line
// here and a line in PhysPreset_LoadFile that carries it over.
const InfoFieldDef presetFields[] = {
    PRESET_FIELD("mass", mass, IFT_FLOAT),
    PRESET_FIELD("bounce", bounce, IFT_FLOAT),
    PRESET_FIELD("friction", friction, IFT_FLOAT),
    PRESET_FIELD("isFrictionInfinity", isFrictionInfinity, IFT_BOOL),
    PRESET_FIELD("bulletForceScale", bulletForceScale, IFT_FLOAT),
    PRESET_FIELD("explosiveForceScale", explosiveForceScale, IFT_FLOAT),
    PRESET_FIELD("sndAliasPrefix", sndAliasPrefix, PHYS_FIELD_TEXT),
    PRESET_FIELD("piecesSpreadFraction", piecesSpreadFraction, IFT_FLOAT),
    PRESET_FIELD("piecesUpwardVelocity", piecesUpwardVelocity, IFT_FLOAT),
    PRESET_FIELD("canFloat", canFloat, IFT_INT),
    PRESET_FIELD("gravityScale", gravityScale, IFT_FLOAT),
};
#undef PRESET_FIELD

// The keys of one constraint: c1 has all of them, c2 to c4 all but the
// spin and shake scales and the yaw and pitch.
struct ConstraintKey
{
    const char *suffix;
    int32_t offset;
    int32_t type;
    // True for keys that exist with the c1_ prefix alone.
    bool firstOnly;
};
#define CONSTRAINT_KEY(suffix, field, type, firstOnly)                                                                 \
    {                                                                                                                  \
        suffix, static_cast<int32_t>(offsetof(PhysConstraint, field)), type, firstOnly                                 \
    }
// The keys yaw and pitch write the same members as shakescaley and shakescalex, so a constraint
// holds one value for each pair, not two.
const ConstraintKey constraintKeys[] = {
    CONSTRAINT_KEY("type", type, PHYS_FIELD_CONSTRAINT_TYPE, false),
    CONSTRAINT_KEY("bone1_name", bone1_name, PHYS_FIELD_TEXT, false),
    CONSTRAINT_KEY("bone2_name", bone2_name, PHYS_FIELD_TEXT, false),
    CONSTRAINT_KEY("offsetX", offsetX, IFT_FLOAT, false),
    CONSTRAINT_KEY("offsetY", offsetY, IFT_FLOAT, false),
    CONSTRAINT_KEY("offsetZ", offsetZ, IFT_FLOAT, false),
    CONSTRAINT_KEY("timeout", timeout, IFT_INT, false),
    CONSTRAINT_KEY("min_health", min_health, IFT_INT, false),
    CONSTRAINT_KEY("max_health", max_health, IFT_INT, false),
    CONSTRAINT_KEY("damp", damp, IFT_FLOAT, false),
    CONSTRAINT_KEY("power", power, IFT_FLOAT, false),
    CONSTRAINT_KEY("spin_scale", spin_scale, IFT_FLOAT, true),
    CONSTRAINT_KEY("shakescalex", shakescalex, IFT_FLOAT, true),
    CONSTRAINT_KEY("shakescaley", shakescaley, IFT_FLOAT, true),
    CONSTRAINT_KEY("shakescalez", shakescalez, IFT_FLOAT, true),
    CONSTRAINT_KEY("min_angle", min_angle, IFT_FLOAT, false),
    CONSTRAINT_KEY("max_angle", max_angle, IFT_FLOAT, false),
    CONSTRAINT_KEY("yaw", shakescaley, IFT_FLOAT, true),
    CONSTRAINT_KEY("pitch", shakescalex, IFT_FLOAT, true),
};
#undef CONSTRAINT_KEY

constexpr int32_t CONSTRAINT_FILE_SLOTS = 4;
// Must match the key table exactly: 19 keys for c1, and 13 for each of c2 to c4 once the 6
// first-only ones are left out, so 19 + 3 * 13 = 58. The arrays below have this size and the
// filling loop doesn't check it, so adding a key means raising it.
constexpr int32_t CONSTRAINT_FIELD_COUNT = 58;

struct ConstraintFieldTable
{
    // 24 bytes hold the longest key, "c1_shakescalex", which needs 15 with its terminator.
    char names[CONSTRAINT_FIELD_COUNT][24];
    InfoFieldDef fields[CONSTRAINT_FIELD_COUNT];
    int32_t count;
};

const ConstraintFieldTable &ConstraintFields()
{
    // Built once, on the first call, by crossing the slots with the key table; later calls return
    // the same table.
    static const ConstraintFieldTable table = [] {
        ConstraintFieldTable built{};
        for (int32_t slot = 0; slot < CONSTRAINT_FILE_SLOTS; slot++)
        {
            for (const ConstraintKey &key : constraintKeys)
            {
                if (key.firstOnly && slot > 0)
                    continue;
                char *name = built.names[built.count];
                // Slots count from 0 and the file's keys from 1, so slot 0 gives "c1_type" and
                // slot 3 gives "c4_type".
                Com_FormatBuffer(name, sizeof(built.names[0]), "c%d_%s", slot + 1, key.suffix);
                // The offset is taken from the start of PhysConstraints: array start, plus whole
                // constraints before this slot, plus the member's own offset. ParseField relies on
                // this layout to find the slot again.
                built.fields[built.count] = {
                    name,
                    static_cast<int32_t>(offsetof(PhysConstraints, constraints) + slot * sizeof(PhysConstraint)) +
                        key.offset,
                    key.type};
                built.count++;
            }
        }
        return built;
    }();
    return table;
}

// False, with an error naming the file and the key, when a float the file
// gives is NaN or infinite (or beyond a float): a body made from it would
// have no position.
bool CheckFloatFields(const InfoFieldDef *fields, int count, const char *text, const char *fileKind, const char *name)
{
    // Works on the file's text rather than the parsed record, so the message can quote the value
    // as written. Fields of other types are passed over.
    for (int i = 0; i < count; i++)
    {
        if (fields[i].type != IFT_FLOAT)
            continue;
        const char *value = Info_ValueForKey(text, fields[i].name);
        // An empty value is skipped and the field keeps what the record has. The cast to float
        // matters: "1e39" is finite as a double but too large for a float, so it is refused.
        if (value[0] && !std::isfinite(static_cast<float>(std::strtod(value, nullptr))))
        {
            Com_PrintErrorToChannel(CON_CHANNEL_PHYS,
                                    "ERROR: %s file [%s] key '%s' value '%s' is not a finite number\n", fileKind, name,
                                    fields[i].name, value);
            return false;
        }
    }
    return true;
}

struct ConstraintTypeName
{
    const char *name;
    int32_t type;
};
// "none" is left out because PhysConstraints_ParseType deals with it before it searches this
// table.
const ConstraintTypeName constraintTypeNames[] = {
    {"point", PHYS_CONSTRAINT_POINT},       {"distance", PHYS_CONSTRAINT_DISTANCE},
    {"hinge", PHYS_CONSTRAINT_HINGE},       {"joint", PHYS_CONSTRAINT_JOINT},
    {"actuator", PHYS_CONSTRAINT_ACTUATOR}, {"fake_shake", PHYS_CONSTRAINT_FAKE_SHAKE},
    {"launch", PHYS_CONSTRAINT_LAUNCH},     {"rope", PHYS_CONSTRAINT_ROPE},
};
}  // namespace

// Expects the magic word at the very start of the file and the info string right behind it. The
// caller's buffer must hold kind.textLimit bytes. A false result is reported here already, and the
// buffer may have been written to even then.
bool Phys_ReadTextFile(const char *name, const PhysTextFileKind &kind, char *text)
{
    char path[PHYS_TEXT_FILE_PATH_MAX];
    // The kind's own limit applies, but never beyond the local buffer.
    const int pathLimit = std::min<int>(kind.pathLimit, static_cast<int>(sizeof(path)));
    if (Com_FormatBuffer(path, pathLimit, kind.pathFormat, name) >= pathLimit)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, "ERROR: filename '%s' too long\n", path);
        return false;
    }
    FileHandle handle = 0;
    const int length = FSH_FOpenFile(path, &handle, 0);
    if (length < 0 || !handle)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, kind.notFound, name);
        return false;
    }
    const int magicLength = static_cast<int>(std::strlen(kind.magic));
    char magic[32] = {};
    // The order counts: the size test keeps the read within the 32-byte buffer, and the comparison
    // runs only on a complete read. The magic is compared by length, so it needs no terminator or
    // separator after it.
    if (magicLength > static_cast<int>(sizeof(magic)) || FS_Read(magic, magicLength, handle) != magicLength ||
        std::memcmp(magic, kind.magic, magicLength) != 0)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, kind.wrongMagic, name);
        FS_CloseHandle(handle);
        return false;
    }
    const int rest = length - magicLength;
    // One byte is kept for the terminator. With a limit of 8192, a rest of 8191 bytes passes and
    // 8192 is refused.
    if (rest > kind.textLimit - 1)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, kind.tooBig, name);
        FS_CloseHandle(handle);
        return false;
    }
    const int read = FS_Read(text, rest, handle);
    // Terminates at the bytes really read: a short read gives a shorter text, a failed one an
    // empty text.
    text[read > 0 ? read : 0] = '\0';
    FS_CloseHandle(handle);
    // Needs the terminated text, and runs after the file is closed so that neither outcome has a
    // handle left to release.
    if (!Com_IsSafeValueText(text))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, kind.notValid, name);
        return false;
    }
    return true;
}

// --- Presets --------------------------------------------------------------------------------

PhysPreset *PhysPreset_LoadFile(const char *name, PhysAlloc alloc)
{
    // Builds a preset without looking it up or registering it: its name stays null until
    // PhysPreset_FindOrLoad sets it.
    if (!alloc)
        return nullptr;
    // Static, like the text store below, so 16 KB stay off the stack. Each call reuses both.
    static char text[PHYS_FILE_TEXT_LIMIT];
    if (!ReadInfoFile(name, presetFiles, text))
        return nullptr;

    static PhysTextStore texts;
    texts.used = 0;
    parseTexts = &texts;
    PresetFileValues values{};
    values.sndAliasPrefix = "";
    // Set before the read so that a file without the key gets normal gravity; the other numbers
    // start from 0.
    values.gravityScale = 1.0f;
    Info_ReadFieldsIntoRecord(&values, presetFields, static_cast<int>(std::size(presetFields)), text, PHYS_FIELD_LIMIT,
                              ParseField, nullptr);
    // Comes before the first allocation, and before the clamps below, which would let a NaN
    // through because its comparisons are false.
    if (!CheckFloatFields(presetFields, static_cast<int>(std::size(presetFields)), text, "physics preset", name))
        return nullptr;

    auto *preset = static_cast<PhysPreset *>(alloc(sizeof(PhysPreset)));
    // Clears what this function doesn't fill in, the name among others.
    std::memset(preset, 0, sizeof(*preset));
    // A mass of 50 becomes 0.05. Anything up to 1, including a missing or negative mass, becomes
    // 0.001, so a body never gets a zero mass; the cap applies before the scaling.
    preset->mass = values.mass <= 1.0f ? 0.001f : std::min(values.mass, PHYS_PRESET_MAX_MASS) * 0.001f;
    preset->bounce = values.bounce;
    preset->friction = values.isFrictionInfinity ? PHYS_INFINITE_FRICTION : values.friction;
    preset->bulletForceScale = values.bulletForceScale;
    preset->explosiveForceScale = values.explosiveForceScale;
    // The store is overwritten by the next load, so the record needs its own copy.
    preset->sndAliasPrefix = CopyText(values.sndAliasPrefix, alloc);
    preset->piecesSpreadFraction = values.piecesSpreadFraction;
    preset->piecesUpwardVelocity = values.piecesUpwardVelocity;
    preset->canFloat = values.canFloat;
    // Held to 0.01 through 10: a file's 0 becomes 0.01 and 25 becomes 10.
    preset->gravityScale = values.gravityScale <= 0.01f ? 0.01f : std::min(values.gravityScale, 10.0f);
    return preset;
}

// Returns null for an empty name, and for a failed load after printing an error.
PhysPreset *PhysPreset_FindOrLoad(const char *name, PhysAlloc alloc)
{
    if (!name || !name[0])
        return nullptr;
    // With zones in use neither the registry nor the text files are consulted, and the allocator
    // isn't used.
    if (Com_UsingFastFiles())
        return DB_LookupXAssetHeader(ASSET_TYPE_PHYSPRESET, name, true).physPreset;
    // Looked up before the allocator is tested, so a caller without one can still get a preset
    // that has been loaded earlier.
    if (auto *preset = static_cast<PhysPreset *>(Hunk_LookupFileData(FILEDATA_PHYS_PRESET, name)))
        return preset;
    if (!alloc)
        return nullptr;
    PhysPreset *preset = PhysPreset_LoadFile(name, alloc);
    if (!preset)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, "ERROR: Cannot find physics preset '%s'.\n", name);
        return nullptr;
    }
    // Registered only after a successful load, so a name that failed is tried again on the next
    // call. The record's name is the pointer the registry returns, not the caller's string.
    preset->name = Hunk_StoreFileData(FILEDATA_PHYS_PRESET, name, preset, alloc);
    return preset;
}

// Fills a preset the caller owns, with no file involved. The name, sound prefix and pieces fields
// are not written, so they keep whatever the caller had there.
void Phys_PresetFromSurfaceType(PhysPreset *out, const float size[3], int surfaceType)
{
    out->bodyTag = 0;
    out->bounce = 0.25f;
    out->friction = 1.0f;
    out->bulletForceScale = 1.0f;
    out->explosiveForceScale = 1.0f;
    out->canFloat = Com_SurfaceTypePresetFlag(surfaceType) ? 1 : 0;
    out->gravityScale = surfaceType == PHYS_SURFACE_FOLIAGE ? 0.3f : 1.0f;
    // Grows with the sum of the three extents, not with the volume. Sizes 10, 20 and 30 at a scale
    // of 2 give 120, which the next line turns into 0.12 if the cap isn't lower.
    const float mass = Com_SurfaceTypeMassScale(surfaceType) * (size[0] + size[1] + size[2]);
    out->mass = mass <= 1.0f ? 0.001f : std::min(mass, PHYS_SURFACE_PRESET_MAX_MASS) * 0.001f;
}

// A model takes precedence: when one is given the brush model is ignored, even if the model has no
// collision surfaces and the answer is 0.
int Phys_GetObjectSurfaceType(const XModel *model, uint32_t brushModel)
{
    if (model)
    {
        if (model->numCollSurfs <= 0 || !model->collSurfs)
            return 0;
        // The first collision surface stands for the whole model.
        return Phys_SurfaceTypeOfFlags(model->collSurfs[0].surfFlags);
    }
    // The comparison is unsigned, so a -1 passed as the index becomes a huge number and falls
    // through to 0.
    if (brushModel < static_cast<uint32_t>(cm.numSubModels))
        return Phys_SurfaceTypeOfFlags(CM_GetSubmodelSurfaceFlags(brushModel));
    return 0;
}

int32_t Phys_SurfaceTypeOfFlags(int32_t surfaceFlags)
{
    // Shifted as unsigned, so a set top bit can't be smeared into the result.
    return static_cast<int>((static_cast<uint32_t>(surfaceFlags) & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT);
}

// --- Constraint sets ------------------------------------------------------------------------

int PhysConstraints_ParseType(PhysConstraints *record, int index, const char *text, int typeCode)
{
    // ParseField sends every type code but text here, so a table entry with a code nobody handles
    // ends in this error.
    if (typeCode != PHYS_FIELD_CONSTRAINT_TYPE)
        Com_RaiseError(ERR_DROP, "\025Bad constraint field type %i\n", typeCode);
    // The comparison returns 0 on a match. "none" counts as read but changes neither the type nor
    // the count, so the slot stays as the loader cleared it.
    if (!I_CompareCaseless(text, "none"))
        return 1;
    for (const ConstraintTypeName &entry : constraintTypeNames)
    {
        if (I_CompareCaseless(text, entry.name))
            continue;
        // The type stays with the record of its key; the constraints in use
        // run up to the last record that has one.
        if (index < 0 || index >= PHYS_CONSTRAINT_SLOTS)
            Com_RaiseError(ERR_DROP, "\025Cosntraints array overflow");
        record->constraints[index].type = entry.type;
        // The count is the highest typed slot plus one, not the number of typed slots. With types
        // for c1 and c3 alone it is 3, and slot 1 lies in between with its type still 0.
        record->count = std::max(record->count, index + 1);
        return 1;
    }
    Com_RaiseError(ERR_DROP, "\025Unknown constraint type '%s'\n", text);
    return 0;
}

// Reads up to four constraints, adjusts them in the scratch record and then copies the whole set
// out. As with presets, the name is left for PhysConstraints_FindOrLoad.
PhysConstraints *PhysConstraints_LoadFile(const char *name, PhysAlloc alloc)
{
    if (!alloc)
        return nullptr;
    static char text[PHYS_FILE_TEXT_LIMIT];
    if (!ReadInfoFile(name, constraintFiles, text))
        return nullptr;

    // The whole set is made in a scratch record first: a file refused on
    // the way leaves nothing behind.
    static PhysTextStore texts;
    static PhysConstraints scratch;
    // This and the next two assignments must come before the fields are read, because ParseField
    // works from them.
    texts.used = 0;
    parseTexts = &texts;
    parseConstraintBase = static_cast<int32_t>(offsetof(PhysConstraints, constraints));
    // The scratch record still holds the previous set. Without the clearing, its types and count
    // would leak into this one, as the count is only ever raised during the read.
    std::memset(&scratch, 0, sizeof(scratch));
    for (PhysConstraint &constraint : scratch.constraints)
    {
        constraint.attach1Type = PHYS_CONSTRAINT_FILE_ATTACHMENT;
        constraint.attach2Type = PHYS_CONSTRAINT_FILE_ATTACHMENT;
        constraint.bone1_name = "";
        constraint.bone2_name = "";
    }
    const ConstraintFieldTable &table = ConstraintFields();
    Info_ReadFieldsIntoRecord(&scratch, table.fields, table.count, text, PHYS_FIELD_LIMIT, ParseField, nullptr);
    if (!CheckFloatFields(table.fields, table.count, text, "physics constraints", name))
        return nullptr;

    // The timeout counts seconds that become milliseconds: it is held to
    // what an int holds a thousand times.
    for (PhysConstraint &constraint : scratch.constraints)
        constraint.timeout = std::clamp(constraint.timeout, -PHYS_CONSTRAINT_MAX_TIMEOUT, PHYS_CONSTRAINT_MAX_TIMEOUT);
    // Taken before the loop because actuators append to the set; the loop is to visit the file's
    // own constraints, not the copies.
    const int32_t fileCount = scratch.count;
    for (int32_t i = 0; i < fileCount; i++)
    {
        PhysConstraint &constraint = scratch.constraints[i];
        if (constraint.type == PHYS_CONSTRAINT_ACTUATOR)
        {
            // Each actuator needs one more slot, so a set can overflow here although its file was
            // read without trouble.
            if (scratch.count >= PHYS_CONSTRAINT_SLOTS)
                Com_RaiseError(ERR_DROP, "\025Cosntraints array overflow");
            // An actuator is paired with a point constraint that has the same values. With c1 an
            // actuator and c2 a rope, the count goes from 2 to 3 and slot 2 becomes a point copy
            // of c1.
            PhysConstraint &copy = scratch.constraints[scratch.count++];
            copy = constraint;
            copy.type = PHYS_CONSTRAINT_POINT;
        }
        else if (constraint.type == PHYS_CONSTRAINT_LAUNCH)
        {
            // Overrides whatever c1_shakescalez said for a launch constraint.
            constraint.shakescalez = 0.0f;
        }
    }

    auto *set = static_cast<PhysConstraints *>(alloc(sizeof(PhysConstraints)));
    std::memcpy(set, &scratch, sizeof(*set));
    // After the memcpy the bone names still point into the text store, so each is replaced by a
    // lasting copy. All slots are walked, not just those in use; empty names cost no allocation.
    // An actuator and its point copy end up with separate strings.
    for (PhysConstraint &constraint : set->constraints)
    {
        constraint.bone1_name = CopyText(constraint.bone1_name, alloc);
        constraint.bone2_name = CopyText(constraint.bone2_name, alloc);
    }
    return set;
}

// Follows the same order as PhysPreset_FindOrLoad: zones, then the registry, then the text file,
// which needs an allocator.
PhysConstraints *PhysConstraints_FindOrLoad(const char *name, PhysAlloc alloc)
{
    if (!name || !name[0])
        return nullptr;
    if (Com_UsingFastFiles())
        return DB_LookupXAssetHeader(ASSET_TYPE_PHYSCONSTRAINTS, name, true).physConstraints;
    if (auto *set = static_cast<PhysConstraints *>(Hunk_LookupFileData(FILEDATA_PHYS_CONSTRAINTS, name)))
        return set;
    if (!alloc)
        return nullptr;
    PhysConstraints *set = PhysConstraints_LoadFile(name, alloc);
    if (!set)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, "ERROR: Cannot find physics constraints '%s'.\n", name);
        return nullptr;
    }
    // Done last, so that a set becomes visible to later lookups only when it is complete.
    set->name = Hunk_StoreFileData(FILEDATA_PHYS_CONSTRAINTS, name, set, alloc);
    return set;
}
