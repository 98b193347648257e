// Effect definition files ("fx/<name>.efx"): the text format and its parser.
// The parsed record is not turned into a runtime definition on this server;
// parsing still resolves the effects a file names and reports its errors.
#include "effects/fx_local.h"
#include "filesystem/filesystem.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <cmath>
#include <cstring>

namespace
{
// One row of the flag table. A flag first clears mask in its word, then sets value, so the flags
// that share a mask form a choice in which the last one named wins. With spawnOffsetSphere set
// (0x10), reading spawnOffsetCylinder gives (0x10 & ~0x30) | 0x20 = 0x20.
struct FxFlagDef
{
    const char *name;
    // Index into the words array of FX_ParseFlags: 0 is editorFlags, 1 is flags, 2 is
    // atlasBehavior. The words that FX_ParseField passes must keep this order.
    int word;
    uint32_t mask;
    uint32_t value;
};

// A value of 0 under a nonzero mask, as in spawnOffsetNone, runRelToWorld and startFixed, picks
// the choice by clearing its bits. Names are compared with case. The bits are stored as they stand
// in the element's words, so changing one changes what readers of those words see.
constexpr FxFlagDef s_flagDefs[] = {
    {"looping", 0, 0x1, 0x1},
    {"useRandColor", 0, 0x2, 0x2},
    {"useRandAlpha", 0, 0x4, 0x4},
    {"useRandSize0", 0, 0x8, 0x8},
    {"useRandSize1", 0, 0x10, 0x10},
    {"useRandScale", 0, 0x20, 0x20},
    {"useRandRotDelta", 0, 0x40, 0x40},
    {"modColorByAlpha", 0, 0x80, 0x80},
    {"useRandVel0", 0, 0x100, 0x100},
    {"useRandVel1", 0, 0x200, 0x200},
    {"useBackCompatVel", 0, 0x400, 0x400},
    {"absVel0", 0, 0x800, 0x800},
    {"absVel1", 0, 0x1000, 0x1000},
    {"playOnTouch", 0, 0x2000, 0x2000},
    {"playOnDeath", 0, 0x4000, 0x4000},
    {"playOnRun", 0, 0x8000, 0x8000},
    {"boundingSphere", 0, 0x10000, 0x10000},
    {"useItemClip", 0, 0x20000, 0x20000},
    {"isMatureContent", 1, 0x80000000, 0x80000000},
    {"disabled", 0, 0x80000000, 0x80000000},
    {"spawnRelative", 1, 0x2, 0x2},
    {"spawnFrustumCull", 1, 0x4, 0x4},
    {"runnerUsesRandRot", 1, 0x8, 0x8},
    {"spawnOffsetNone", 1, 0x30, 0x0},
    {"spawnOffsetSphere", 1, 0x30, 0x10},
    {"spawnOffsetCylinder", 1, 0x30, 0x20},
    {"runRelToWorld", 1, 0xc0, 0x0},
    {"runRelToSpawn", 1, 0xc0, 0x40},
    {"runRelToEffect", 1, 0xc0, 0x80},
    {"runRelToOffset", 1, 0xc0, 0xc0},
    {"useCollision", 1, 0x100, 0x100},
    {"dieOnTouch", 1, 0x200, 0x200},
    {"drawPastFog", 1, 0x400, 0x400},
    {"drawWithViewModel", 1, 0x800, 0x800},
    {"blocksSight", 1, 0x1000, 0x1000},
    {"modelUsesPhysics", 1, 0x8000000, 0x8000000},
    {"nonUniformScale", 1, 0x10000000, 0x10000000},
    {"startFixed", 2, 0x3, 0x0},
    {"startRandom", 2, 0x3, 0x1},
    {"startIndexed", 2, 0x3, 0x2},
    {"playOverLife", 2, 0x4, 0x4},
    {"loopOnlyNTimes", 2, 0x8, 0x8},
    {"flamechunk", 1, 0x20000000, 0x20000000},
    {"hasReflection", 1, 0x40000000, 0x40000000},
};
static_assert(sizeof(s_flagDefs) / sizeof(s_flagDefs[0]) == 44);

// The priority read by the last `efPriority` line; reset for every file, so
// a file without the field has priority 0 rather than a previous file's.
uint8_t s_efPriority;

// The token reader sets the cursor to null once the text has run out. Callers test for an empty
// token as well, so an empty token with text still to come does not count as the end, nor does a
// last real token that arrives with a null cursor.
bool FX_IsEnd(const char *const *cursor) { return !*cursor; }

// Reads exactly count numbers and has no failure of its own. A wrong number of values in the file
// shows up afterwards, when FX_ParseSegment looks for the ';'. The bool lets FX_ParseField return
// the call directly.
bool FX_ReadFloats(const char **cursor, float *out, int count)
{
    for (int i = 0; i < count; i++)
        out[i] = Com_ReadFloatToken(cursor);
    return true;
}

bool FX_ReadInts(const char **cursor, int32_t *out, int count)
{
    for (int i = 0; i < count; i++)
        out[i] = Com_ReadIntToken(cursor);
    return true;
}

// Applies the named flags to the words open to the field (bit w of wordMask
// for word w) up to the ';', which stays for the field loop.
bool FX_ParseFlags(const char **cursor, uint32_t *words[3], unsigned wordMask)
{
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        // Running out of text ends the flag list without an error here; the caller still demands a
        // ';' after the field.
        if (FX_IsEnd(cursor) && !*token)
            return true;
        if (!std::strcmp(token, ";"))
        {
            // FX_ParseSegment matches the ';' after every field itself, so the one read here has
            // to go back.
            UngetToken();
            return true;
        }
        const FxFlagDef *found = nullptr;
        for (const FxFlagDef &flag : s_flagDefs)
        {
            // The word test limits a field to its own flags: "looping" on an atlasBehavior line
            // (wordMask 0x4) is refused as unknown, because its word 0 has bit 0x1.
            if ((wordMask & (1u << flag.word)) && !std::strcmp(flag.name, token))
            {
                found = &flag;
                break;
            }
        }
        // Nothing is skipped on an unknown flag: the names open to this field are listed and the
        // failure ends the parse of the whole file. Flags applied earlier on the line stay in the
        // words.
        if (!found)
        {
            Com_PrintToChannel(CON_CHANNEL_FX, "Valid flags:\n");
            for (const FxFlagDef &flag : s_flagDefs)
            {
                if (wordMask & (1u << flag.word))
                    Com_PrintToChannel(CON_CHANNEL_FX, "  %s\n", flag.name);
            }
            Com_PrintParseError("Unknown flag '%s'\n", token);
            return false;
        }
        *words[found->word] = (*words[found->word] & ~found->mask) | found->value;
    }
}

// Reads a graph in the form "scale { {curve} {curve} }". Both curves have the same dimension and
// are clamped to the same range. They are stored only as each one parses, so after a failure
// curves[1] may still be null while curves[0] is set.
bool FX_ParseGraph(const char **cursor, int dimension, float minimum, float maximum, float *scale,
                   const FxCurve *curves[2])
{
    // The scale stands in the text for every graph, colorGraph and alphaGraph included, so it must
    // be read even when scale is null and the number is dropped.
    const float value = Com_ReadFloatToken(cursor);
    if (scale)
        *scale = value;
    if (!MatchToken(cursor, "{", 1))
        return false;
    if (!FX_ParseCurve(cursor, dimension, &curves[0], minimum, maximum) ||
        !FX_ParseCurve(cursor, dimension, &curves[1], minimum, maximum))
        return false;
    return MatchToken(cursor, "}", 1) != 0;
}

// An effect named inside a file: none for an empty name, else resolved at
// once (which may parse further files).
bool FX_ParseEffectRef(const char **cursor, FxDef **out)
{
    const char *token = Com_ReadToken(cursor);
    if (!*token)
    {
        *out = nullptr;
        return true;
    }
    // The name is copied out of the parser's token first, because resolving it can start the parse
    // of another file, which reads tokens of its own.
    char name[FX_MAX_NAME * 4];
    I_CopyBounded(name, token, sizeof(name));
    *out = FX_FindOrLoadEffectDef(name);
    return *out != nullptr;
}

// Claims the element for one visual type. It runs once per visuals, decal or light field, so a
// second such field fails even when it repeats the same type.
bool FX_BeginVisuals(FxEditorElemDef *elem, uint8_t type)
{
    if (elem->visualType != FX_VISUAL_NONE)
    {
        Com_PrintParseError("More than one type of visuals present in effect element\n");
        return false;
    }
    elem->visualType = type;
    return true;
}

// Resolves one visual name by the element's type; false when it yields none.
bool FX_RegisterVisual(uint8_t type, const char *name, void **out)
{
    switch (type)
    {
    case FX_ELEM_TYPE_SOUND: {
        // Starts as null because there is no earlier string for the call to replace. The element
        // then points at the engine's stored string and not at the caller's local name buffer.
        const char *interned = nullptr;
        Com_ReplaceString(&interned, name, 0);
        *out = const_cast<char *>(interned);
        return *out != nullptr;
    }
    case FX_ELEM_TYPE_RUNNER:
        *out = FX_FindOrLoadEffectDef(name);
        return *out != nullptr;
    // The false travels up through the list, the field and the segment and fails the whole file. A
    // sprite, cloud, tail, line, trail or model field therefore parses only with empty braces,
    // which leave visualCount at 0.
    default:
        // Materials and models are not loaded for effects on this server.
        *out = nullptr;
        return false;
    }
}

// Reads "{ item item ... }": every token before the closing brace goes to
// takeItem, which answers false to end the list with a failure.
template <class TakeItem>
bool FX_ParseBracedList(const char **cursor, const char *what, TakeItem takeItem)
{
    if (!MatchToken(cursor, "{", 1))
        return false;
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (!std::strcmp(token, "}"))
            return true;
        if (FX_IsEnd(cursor) && !*token)
        {
            Com_PrintParseError("Unexpected end of file in %s\n", what);
            return false;
        }
        if (!takeItem(token))
            return false;
    }
}

// Reads an element's visuals of one type: at most limit names in braces,
// each token handed to takeName.
template <class TakeName>
bool FX_ParseVisualNames(const char **cursor, FxEditorElemDef *elem, uint8_t type, int limit, TakeName takeName)
{
    if (!FX_BeginVisuals(elem, type))
        return false;
    return FX_ParseBracedList(cursor, "visuals", [&](const char *token) {
        if (elem->visualCount == limit)
        {
            Com_PrintParseError("More than %i visuals in array\n", limit);
            return false;
        }
        return takeName(token);
    });
}

bool FX_ParseVisuals(const char **cursor, FxEditorElemDef *elem, uint8_t type)
{
    return FX_ParseVisualNames(cursor, elem, type, FX_MAX_VISUALS, [&](const char *token) {
        // A copy for the same reason as in FX_ParseEffectRef: a runner's name may lead to another
        // file being parsed while the name is in use.
        char name[260];
        I_CopyBounded(name, token, sizeof(name));
        if (!FX_RegisterVisual(type, name, &elem->visuals.single[elem->visualCount]))
            return false;
        // Raised only after the name has resolved, so the first visualCount slots hold resolved
        // visuals.
        elem->visualCount++;
        return true;
    });
}

// The callback refuses every name, so a decal field parses only with empty braces, and visualCount
// stays 0.
bool FX_ParseDecals(const char **cursor, FxEditorElemDef *elem)
{
    return FX_ParseVisualNames(cursor, elem, FX_ELEM_TYPE_DECAL, FX_MAX_DECALS, [&](const char *token) {
        char name[260];
        I_CopyBounded(name, !std::strcmp(token, "$default") ? "$default3d" : token, sizeof(name));
        char materialName[2][256];
        Com_FormatBuffer(materialName[0], sizeof(materialName[0]), "%s/%s", "mc", name);
        Com_FormatBuffer(materialName[1], sizeof(materialName[1]), "%s/%s", "wc", name);
        // No materials are loaded for effects: both names yield none.
        FxElemMarkVisuals &pair = elem->visuals.decals[elem->visualCount];
        pair.materials[0] = nullptr;
        pair.materials[1] = nullptr;
        return false;
    });
}

// Reads two lists in a row, first vertices of three numbers each, then indices: "{ 0 0 0  1 0 1 }
// { 0 1 }" gives two vertices and two indices. Both counts start at zero from FX_InitElem and are
// not reset here.
bool FX_ParseTrailDef(const char **cursor, FxEditorElemDef *elem)
{
    FxEditorTrailDef &trail = elem->trailDef;
    const bool vertsRead = FX_ParseBracedList(cursor, "trailDef", [&](const char *) {
        // The list loop has consumed the vertex's first number to look for the brace; it goes back
        // so that the three reads below start at pos[0].
        UngetToken();
        if (trail.vertCount == FX_TRAIL_MAX_VERTS)
        {
            Com_PrintParseError("ran out of trail verts in edElemDef->trailDef\n");
            return false;
        }
        FxEditorTrailVertex &vertex = trail.verts[trail.vertCount++];
        vertex.pos[0] = Com_ReadFloatToken(cursor);
        vertex.pos[1] = Com_ReadFloatToken(cursor);
        vertex.texCoord = Com_ReadFloatToken(cursor);
        return true;
    });
    if (!vertsRead)
        return false;
    return FX_ParseBracedList(cursor, "trailDef", [&](const char *) {
        UngetToken();
        const int32_t index = Com_ReadIntToken(cursor);
        if (trail.indCount + 1 >= FX_TRAIL_MAX_INDS)
        {
            Com_PrintParseError("ran out of trail inds in edElemDef->trailDef\n");
            return false;
        }
        trail.inds[trail.indCount++] = static_cast<uint16_t>(index);
        return true;
    });
}

// Selects the branch of FX_ParseField that reads a field's value. The kind also fixes the type the
// branch writes through, so it has to fit the member at the row's offset.
enum FxFieldKind
{
    FIELD_NAME,
    FIELD_FLAGS01,
    FIELD_FLAGS2,
    FIELD_FLOAT,
    FIELD_INT,
    FIELD_GRAPH,
    FIELD_EFFECT,
    FIELD_PRIORITY,
    // The number is read and thrown away, so a file with such a field still parses but the value
    // is kept nowhere.
    FIELD_DROPPED_FLOAT,
    FIELD_TRAIL_DEF,
    FIELD_VISUALS,
    FIELD_DECALS,
    FIELD_LIGHT,
};

// One row of the field table: the word that opens a field and how its value is read. Since the
// value is written through a cast of base + offset, a wrong kind or count would overwrite
// neighbouring members without a compile error.
struct FxFieldDef
{
    const char *name;
    FxFieldKind kind;
    size_t offset;  // of the value inside FxEditorElemDef
    // The row for spawnOrgY has the offset of spawnOrg[1] and count 2, so it fills the two numbers
    // of that axis. For a graph, 3 means that each key is a time and three values.
    int count;      // numbers; graph: dimension
    float minimum;  // graphs
    float maximum;
    // Signed, unlike offset, because 0 is a possible member offset and so cannot stand for
    // "dropped".
    int scaleOffset;  // graphs: offset of the scale, -1 when dropped
    uint8_t visualType;
};

// Also takes a subscripted member such as spawnOrg[1], which lets one array of the element be
// filled by several separately named fields.
#define FXF(field) offsetof(FxEditorElemDef, field)
// A row for plain values: no clamp range, no scale and no visual type. The effect references use
// it too, although their kind ignores count.
#define FX_NUM(name, kind, field, count)                                                                               \
    {                                                                                                                  \
        name, kind, FXF(field), count, 0, 0, -1, 0                                                                     \
    }
// Takes scale as a ready offset, not as a member name. Graphs without a stored scale are written
// out in full in the table with -1.
#define FX_GRAPH(name, shape, scale, dimension, minimum, maximum)                                                      \
    {                                                                                                                  \
        name, FIELD_GRAPH, FXF(shape), dimension, minimum, maximum, static_cast<int>(scale), 0                         \
    }
#define FX_VIS(name, type)                                                                                             \
    {                                                                                                                  \
        name, FIELD_VISUALS, 0, 0, 0, 0, -1, type                                                                      \
    }

// FX_ParseSegment searches this table by exact name, with case. The names are distinct, so the
// order of rows affects only the list printed for an unknown field. "editorFlags" and "flags"
// behave alike: either one accepts flags of both words.
const FxFieldDef s_fieldDefs[] = {
    {"name", FIELD_NAME, FXF(name), 0, 0, 0, -1, 0},
    {"editorFlags", FIELD_FLAGS01, 0, 0, 0, 0, -1, 0},
    {"flags", FIELD_FLAGS01, 0, 0, 0, 0, -1, 0},
    FX_NUM("spawnRange", FIELD_FLOAT, spawnRange, 2),
    FX_NUM("fadeInRange", FIELD_FLOAT, fadeInRange, 2),
    FX_NUM("fadeOutRange", FIELD_FLOAT, fadeOutRange, 2),
    FX_NUM("spawnFrustumCullRadius", FIELD_FLOAT, spawnFrustumCullRadius, 1),
    FX_NUM("spawnLooping", FIELD_INT, spawnLooping, 2),
    FX_NUM("spawnOneShot", FIELD_INT, spawnOneShot, 2),
    FX_NUM("spawnDelayMsec", FIELD_INT, spawnDelayMsec, 2),
    FX_NUM("lifeSpanMsec", FIELD_INT, lifeSpanMsec, 2),
    FX_NUM("spawnOrgX", FIELD_FLOAT, spawnOrg[0], 2),
    FX_NUM("spawnOrgY", FIELD_FLOAT, spawnOrg[1], 2),
    FX_NUM("spawnOrgZ", FIELD_FLOAT, spawnOrg[2], 2),
    FX_NUM("spawnOffsetRadius", FIELD_FLOAT, spawnOffsetRadius, 2),
    FX_NUM("spawnOffsetHeight", FIELD_FLOAT, spawnOffsetHeight, 2),
    FX_NUM("spawnAnglePitch", FIELD_FLOAT, spawnAngles[0], 2),
    FX_NUM("spawnAngleYaw", FIELD_FLOAT, spawnAngles[1], 2),
    FX_NUM("spawnAngleRoll", FIELD_FLOAT, spawnAngles[2], 2),
    FX_NUM("angleVelPitch", FIELD_FLOAT, angularVelocity[0], 2),
    FX_NUM("angleVelYaw", FIELD_FLOAT, angularVelocity[1], 2),
    FX_NUM("angleVelRoll", FIELD_FLOAT, angularVelocity[2], 2),
    FX_NUM("initialRot", FIELD_FLOAT, initialRot, 2),
    FX_NUM("gravity", FIELD_FLOAT, gravity, 2),
    FX_NUM("elasticity", FIELD_FLOAT, elasticity, 2),
    FX_NUM("windinfluence", FIELD_FLOAT, windInfluence, 1),
    {"atlasBehavior", FIELD_FLAGS2, 0, 0, 0, 0, -1, 0},
    FX_NUM("atlasIndex", FIELD_INT, atlasIndex, 1),
    FX_NUM("atlasFps", FIELD_INT, atlasFps, 1),
    FX_NUM("atlasLoopCount", FIELD_INT, atlasLoopCount, 1),
    FX_NUM("atlasColIndexBits", FIELD_INT, atlasColIndexBits, 1),
    FX_NUM("atlasRowIndexBits", FIELD_INT, atlasRowIndexBits, 1),
    FX_NUM("atlasEntryCount", FIELD_INT, atlasEntryCount, 1),
    FX_GRAPH("velGraph0X", velShape[0][0], FXF(velScale[0][0]), 1, -0.5f, 0.5f),
    FX_GRAPH("velGraph0Y", velShape[0][1], FXF(velScale[0][1]), 1, -0.5f, 0.5f),
    FX_GRAPH("velGraph0Z", velShape[0][2], FXF(velScale[0][2]), 1, -0.5f, 0.5f),
    FX_GRAPH("velGraph1X", velShape[1][0], FXF(velScale[1][0]), 1, -0.5f, 0.5f),
    FX_GRAPH("velGraph1Y", velShape[1][1], FXF(velScale[1][1]), 1, -0.5f, 0.5f),
    FX_GRAPH("velGraph1Z", velShape[1][2], FXF(velScale[1][2]), 1, -0.5f, 0.5f),
    FX_GRAPH("rotGraph", rotShape, FXF(rotScale), 1, -0.5f, 0.5f),
    FX_GRAPH("sizeGraph0", sizeShape[0], FXF(sizeScale[0]), 1, 0.0f, 1.0f),
    FX_GRAPH("sizeGraph1", sizeShape[1], FXF(sizeScale[1]), 1, 0.0f, 1.0f),
    FX_GRAPH("scaleGraph", scaleShape, FXF(scaleScale), 1, 0.0f, 1.0f),
    {"colorGraph", FIELD_GRAPH, FXF(colorShape), 3, 0.0f, 1.0f, -1, 0},
    {"alphaGraph", FIELD_GRAPH, FXF(alphaShape), 1, 0.0f, 1.0f, -1, 0},
    FX_NUM("lightingFrac", FIELD_FLOAT, lightingFrac, 1),
    FX_NUM("collOffset", FIELD_FLOAT, collOffset, 3),
    FX_NUM("collRadius", FIELD_FLOAT, collRadius, 1),
    FX_NUM("fxOnImpact", FIELD_EFFECT, effectOnImpact, 1),
    FX_NUM("fxOnDeath", FIELD_EFFECT, effectOnDeath, 1),
    FX_NUM("sortOrder", FIELD_INT, sortOrder, 1),
    {"efPriority", FIELD_PRIORITY, 0, 1, 0, 0, -1, 0},
    FX_NUM("emission", FIELD_EFFECT, emission, 1),
    FX_NUM("emitDist", FIELD_FLOAT, emitDist, 2),
    FX_NUM("emitDistVariance", FIELD_FLOAT, emitDistVariance, 2),
    {"trailRepeatTime", FIELD_DROPPED_FLOAT, 0, 1, 0, 0, -1, 0},
    FX_NUM("trailSplitDist", FIELD_INT, trailSplitDist, 1),
    FX_NUM("trailScrollTime", FIELD_FLOAT, trailScrollTime, 1),
    FX_NUM("trailRepeatDist", FIELD_INT, trailRepeatDist, 1),
    {"trailDef", FIELD_TRAIL_DEF, 0, 0, 0, 0, -1, 0},
    FX_VIS("billboardSprite", FX_ELEM_TYPE_SPRITE_BILLBOARD),
    FX_VIS("orientedSprite", FX_ELEM_TYPE_SPRITE_ORIENTED),
    FX_VIS("cloud", FX_ELEM_TYPE_CLOUD),
    FX_VIS("tail", FX_ELEM_TYPE_TAIL),
    FX_VIS("line", FX_ELEM_TYPE_LINE),
    FX_VIS("trail", FX_ELEM_TYPE_TRAIL),
    {"decal", FIELD_DECALS, 0, 0, 0, 0, -1, FX_ELEM_TYPE_DECAL},
    FX_VIS("model", FX_ELEM_TYPE_MODEL),
    {"light", FIELD_LIGHT, 0, 0, 0, 0, -1, FX_ELEM_TYPE_OMNI_LIGHT},
    {"spotLight", FIELD_LIGHT, 0, 0, 0, 0, -1, FX_ELEM_TYPE_SPOT_LIGHT},
    FX_VIS("runner", FX_ELEM_TYPE_RUNNER),
    FX_VIS("sound", FX_ELEM_TYPE_SOUND),
};
static_assert(sizeof(s_fieldDefs) / sizeof(s_fieldDefs[0]) == 72);

#undef FXF
#undef FX_NUM
#undef FX_GRAPH
#undef FX_VIS

// Reads the value of a field whose name has just been consumed and stops before the ';'. False
// means that the whole file fails.
bool FX_ParseField(const char **cursor, const FxFieldDef &field, FxEditorElemDef *elem)
{
    auto *base = reinterpret_cast<uint8_t *>(elem);
    switch (field.kind)
    {
    case FIELD_NAME:
        I_CopyBounded(elem->name, Com_ReadToken(cursor), sizeof(elem->name));
        return true;
    case FIELD_FLAGS01: {
        // Fills the slot of a word that this field cannot reach: wordMask 0x3 admits words 0 and 1
        // only, so nothing is written through the third pointer.
        uint32_t unused = 0;
        uint32_t *words[3] = {&elem->editorFlags, &elem->flags, &unused};
        return FX_ParseFlags(cursor, words, 0x3);
    }
    case FIELD_FLAGS2: {
        uint32_t unused = 0;
        uint32_t *words[3] = {&unused, &unused, &elem->atlasBehavior};
        return FX_ParseFlags(cursor, words, 0x4);
    }
    case FIELD_FLOAT:
        return FX_ReadFloats(cursor, reinterpret_cast<float *>(base + field.offset), field.count);
    case FIELD_INT:
        return FX_ReadInts(cursor, reinterpret_cast<int32_t *>(base + field.offset), field.count);
    case FIELD_GRAPH:
        // For a graph, count carries the dimension, and the offset must lead to two curve pointers
        // in a row, since FX_ParseGraph fills curves[0] and curves[1].
        return FX_ParseGraph(cursor, field.count, field.minimum, field.maximum,
                             field.scaleOffset < 0 ? nullptr : reinterpret_cast<float *>(base + field.scaleOffset),
                             reinterpret_cast<const FxCurve **>(base + field.offset));
    case FIELD_EFFECT:
        return FX_ParseEffectRef(cursor, reinterpret_cast<FxDef **>(base + field.offset));
    case FIELD_PRIORITY:
        // Kept outside the element because the priority is a property of the effect;
        // FX_ParseEfxText copies it there at the end of the text. The cast keeps the low 8 bits,
        // so 300 becomes 44.
        s_efPriority = static_cast<uint8_t>(Com_ReadIntToken(cursor));
        return true;
    case FIELD_DROPPED_FLOAT:
        Com_ReadFloatToken(cursor);
        return true;
    case FIELD_TRAIL_DEF:
        return FX_ParseTrailDef(cursor, elem);
    case FIELD_VISUALS:
        return FX_ParseVisuals(cursor, elem, field.visualType);
    case FIELD_DECALS:
        return FX_ParseDecals(cursor, elem);
    case FIELD_LIGHT:
        // A light takes no names or braces. Its type is recorded and the ';' must follow at once.
        return FX_BeginVisuals(elem, field.visualType);
    }
    return false;
}

// Must run before a segment is parsed: the zeroed counts are the next free slots of the visual and
// trail arrays, and FX_BeginVisuals and the check at the segment's end rely on FX_VISUAL_NONE.
void FX_InitElem(FxEditorElemDef *elem, int version)
{
    std::memset(elem, 0, sizeof(*elem));
    elem->visualType = FX_VISUAL_NONE;
    elem->sortOrder = 5;
    elem->spare = 1.0f;
    // Set before any field is read. A later flags line keeps it, because no entry of s_flagDefs
    // for word 0 clears a bit.
    if (version < 2)
        elem->editorFlags = FX_ED_FLAG_BACKCOMPAT_VELOCITY;
}

// Reads "name value ;" groups up to the closing brace; the caller has consumed the opening one.
// Fields may come in any order and may be left out, in which case the values of FX_InitElem stand.
// A visual type is the one thing required.
bool FX_ParseSegment(const char **cursor, FxEditorElemDef *elem)
{
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (!std::strcmp(token, "}"))
            break;
        if (FX_IsEnd(cursor) && !*token)
        {
            Com_PrintParseError("Unexpected end of file inside a segment\n");
            return false;
        }
        const FxFieldDef *field = nullptr;
        for (const FxFieldDef &candidate : s_fieldDefs)
        {
            if (!std::strcmp(candidate.name, token))
            {
                field = &candidate;
                break;
            }
        }
        if (!field)
        {
            Com_PrintToChannel(CON_CHANNEL_FX, "Valid effects element fields:\n");
            for (const FxFieldDef &candidate : s_fieldDefs)
                Com_PrintToChannel(CON_CHANNEL_FX, "  %s\n", candidate.name);
            Com_PrintParseError("unkown field '%s'\n", token);
            return false;
        }
        if (!FX_ParseField(cursor, *field, elem))
            return false;
        // Also catches surplus values: "spawnRange 1 2 3;" reads two numbers and then fails here
        // on the 3.
        if (!MatchToken(cursor, ";", 1))
            return false;
    }
    // Waits for the closing brace because the flags may stand before or after the trail field;
    // clearing them earlier would let a later flags line bring the bits back.
    if (elem->visualType == FX_ELEM_TYPE_TRAIL)
        elem->flags &= ~FX_ELEM_RUN_MASK;
    if (elem->visualType == FX_VISUAL_NONE)
    {
        Com_PrintParseError("no visual type specified\n");
        return false;
    }
    return true;
}

// Reads the word "zqfx" (letter case ignored) and a version number, then segments until the text
// ends. Text with no segments is accepted and gives elemCount 0.
bool FX_ParseEfxText(const char **cursor, FxEditorEffectDef *effect)
{
    const char *token = Com_ReadToken(cursor);
    if (I_CompareCaseless(token, "zqfx"))
    {
        Com_PrintParseError("Effect needs to be updated from the legacy format.\n");
        return false;
    }
    // Versions above 2 are refused. A version below 2 is accepted and makes FX_InitElem turn on
    // the velocity compatibility flag in each element.
    const int version = Com_ReadIntToken(cursor);
    if (version > 2)
    {
        Com_PrintParseError("Version %i is too high. I can only handle up to %i.\n", version, 2);
        return false;
    }
    effect->elemCount = 0;
    effect->efPriority = 0;
    for (;;)
    {
        token = Com_ReadToken(cursor);
        if (FX_IsEnd(cursor) && !*token)
        {
            effect->efPriority = s_efPriority;
            return true;
        }
        if (std::strcmp(token, "{"))
        {
            Com_PrintParseError("Expected '{' to start a new segment, found '%s' instead.\n", token);
            return false;
        }
        // Tested before the slot is taken, so elems[elemCount] stays inside the array.
        if (effect->elemCount == FX_MAX_ELEMS)
        {
            Com_PrintParseError("Cannot have more than %i segments.\n", FX_MAX_ELEMS);
            return false;
        }
        FxEditorElemDef *elem = &effect->elems[effect->elemCount];
        FX_InitElem(elem, version);
        if (!FX_ParseSegment(cursor, elem))
            return false;
        // Counted only once the segment has parsed, so a failing segment leaves a partly filled
        // element past the end of the counted ones.
        effect->elemCount++;
    }
}
}  // namespace

// Copies the keys into one hunk block, with the header followed directly by the floats. Two keys
// of dimension 3 take 2 * (1 + 3) = 8 floats, 32 bytes after the header. The keys are not checked
// here; FX_ParseCurve does that before it calls.
const FxCurve *FX_AllocGraph(const float *keys, int dimension, int keyCount)
{
    const int floats = keyCount * (1 + dimension);
    auto *curve =
        static_cast<FxCurve *>(Hunk_AllocAlign(static_cast<int>(offsetof(FxCurve, keys) + sizeof(float) * floats), 4));
    curve->dimension = dimension;
    curve->keyCount = keyCount;
    std::memcpy(curve->keys, keys, sizeof(float) * floats);
    return curve;
}

// Collects a flat list of numbers, each key being a time followed by dimension values, and checks
// it as a whole once the brace closes. For dimension 1, "{ 0 0.5 1 0.25 }" is two keys: 0.5 at
// time 0 and 0.25 at time 1. *curve is written only on success.
bool FX_ParseCurve(const char **cursor, int dimension, const FxCurve **curve, float minimum, float maximum)
{
    if (!MatchToken(cursor, "{", 1))
        return false;
    float values[FX_CURVE_MAX_FLOATS];
    int count = 0;
    const int stride = 1 + dimension;
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (!std::strcmp(token, "}"))
            break;
        if (FX_IsEnd(cursor) && !*token)
        {
            Com_PrintParseError("Unexpected end of file in a curve\n");
            return false;
        }
        // The token just read is not the closing brace, so another number is coming; with the
        // array full, storing it would write past the end.
        if (count == FX_CURVE_MAX_FLOATS)
        {
            Com_PrintParseError("%i-dimensional values cannot have more than %i keys.\n", dimension,
                                FX_CURVE_MAX_FLOATS / stride);
            return false;
        }
        UngetToken();
        float value = Com_ReadFloatToken(cursor);
        // A remainder of 0 marks a key's time, which is left as read and checked after the loop.
        // The other numbers are clamped: with the velocity graphs' range of -0.5 to 0.5, a 0.8
        // becomes 0.5.
        if (count % stride)
        {
            // The clamp holds infinite values; a value that is no number has
            // no place in it.
            if (std::isnan(value))
            {
                Com_PrintParseError("Curve key %i has a value that is not a number.\n", count / stride);
                return false;
            }
            if (value >= maximum)
                value = maximum;
            if (value <= minimum)
                value = minimum;
        }
        values[count++] = value;
    }
    // With dimension 3 the stride is 4, so seven numbers leave a remainder of 3: one whole key and
    // a second without its last value.
    if (count % stride)
    {
        Com_PrintParseError("Curve has a partial key.\n");
        return false;
    }
    const int keyCount = count / stride;
    // Has to come before the time checks: with no keys, values[0] would be unset and the index of
    // the last key would be negative.
    if (keyCount < 2)
    {
        Com_PrintParseError("Curves must always have at least 2 keys.\n");
        return false;
    }
    // The comparison is exact, so a last time of 0.999 fails. With the increasing order checked
    // below, it keeps all the times within 0 to 1.
    if (values[0] != 0.0f || values[(keyCount - 1) * stride] != 1.0f)
    {
        Com_PrintParseError("Curves must always start at time 0 and end at time 1.\n");
        return false;
    }
    for (int key = 1; key < keyCount; key++)
    {
        const float time = values[key * stride];
        const float previous = values[(key - 1) * stride];
        // Written so that a time that is no number fails as well.
        if (!(time > previous))
        {
            Com_PrintParseError("Curves times must be monotonically increasing (key %i is at %g <= %g).\n", key,
                                static_cast<double>(time), static_cast<double>(previous));
            return false;
        }
    }
    *curve = FX_AllocGraph(values, dimension, keyCount);
    return true;
}

// Parses one file's text inside its own parse session; path names the session. The text must stay
// in memory until the call returns, since the cursor moves through it.
bool FX_ParseEfx(const char *text, const char *path, FxEditorEffectDef *effect)
{
    s_efPriority = 0;
    Com_BeginParseSession(path);
    Com_SetSpaceDelimited(0);
    Com_SetSignedNumbers(1);
    const char *cursor = text;
    const bool parsed = FX_ParseEfxText(&cursor, effect);
    // The session must be closed after a failed parse too, which is why the result is held in
    // parsed and not returned at once.
    Com_EndParseSession();
    return parsed;
}

// Reads and parses "fx/<name>.efx" into effect. It can be entered again before it returns, because
// an effect or runner named in the text is resolved during the parse. On false, effect may be
// partly filled.
bool FX_LoadEfxFile(const char *name, FxEditorEffectDef *effect)
{
    // Files that name further files are parsed inside one another; the parse
    // sessions nest only so deep, so a long chain of files is cut here.
    static int nesting;
    // The outermost file arrives here with nesting 0, so up to FX_MAX_FILE_NESTING files can be in
    // progress at once. The next one is refused before its file is read.
    if (nesting >= FX_MAX_FILE_NESTING)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_FX, "Effect files nest more than %i deep at '%s'\n", FX_MAX_FILE_NESTING,
                                name);
        return false;
    }
    // The name has at most 63 characters; the path holds it whole.
    char path[FX_MAX_NAME + 8];
    // The name "misc/missing_fx" gives "fx/misc/missing_fx.efx". The 8 extra bytes of path are the
    // three characters of "fx/", the four of ".efx" and the terminator.
    Com_FormatBuffer(path, sizeof(path), "fx/%s.efx", name);
    void *buffer = nullptr;
    if (FS_ReadFile(path, &buffer) < 0 || !buffer)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_FX, "%s not found\n", path);
        return false;
    }
    I_CopyBounded(effect->name, name, sizeof(effect->name));
    // Raised only around the parse, with no return in between, so a failed parse gives its level
    // back as well.
    nesting++;
    const bool parsed = FX_ParseEfx(static_cast<const char *>(buffer), path, effect);
    nesting--;
    // The text can go now because the element data does not point into it: names are copied, sound
    // names are stored by the engine and curves lie on the hunk.
    FS_FreeFileBuffer(buffer);
    return parsed;
}
