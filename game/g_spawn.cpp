// Map entity spawning: the map's entity text becomes the level's entities.
// The text is a sequence of "{ key value ... }" blocks; the first describes
// the world, each further one becomes an entity (or a path node, an actor,
// a weapon item, a script struct), its keys set through the entity field
// table or as script fields the key-type files name.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "vehicles/vehicles.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The entity-string cursor (null once the text is exhausted) and the last
// position at which it was not null.
const char *g_entityCursor;
const char *g_entityLastPosition;

// The token copy keeps the first MAX_SPAWN_TOKEN_CHARS characters of a key or value.
static_assert(PARSE_TOKEN_SIZE == MAX_SPAWN_TOKEN_CHARS + 1);

constexpr int ENTITY_FLAG_DESTRUCTIBLE = 0x20000;
constexpr int SPAWNFLAG_CLIENT_ONLY = 2;
constexpr char MODEL_FOLDER_PREFIX[] = "xmodel/";
constexpr char WEAPON_CLASSNAME_PREFIX[] = "weapon_";
constexpr int WEAPON_PREFIX_LENGTH = sizeof(WEAPON_CLASSNAME_PREFIX) - 1;

using SpawnFunction = void (*)(gentity *ent);

struct SpawnFunctionRow
{
    const char *classname;
    SpawnFunction spawn;
};

// Classnames that scripts may spawn too; searched first.
const SpawnFunctionRow scriptSpawnFuncs[] = {
    {"info_notnull", SP_info_notnull},     {"info_notnull_big", SP_info_notnull},
    {"trigger_radius", SP_trigger_radius}, {"script_model", SP_script_model},
    {"script_origin", SP_script_origin},   {"script_vehicle_collmap", SP_script_vehicle_collmap},
};

// Classnames only the map spawns.  A row holding G_FreeEntity marks blocks
// that never become entities.
const SpawnFunctionRow mapSpawnFuncs[] = {
    {"trigger_use", SP_trigger_use},
    {"trigger_use_touch", SP_trigger_use_touch},
    {"trigger_multiple", SP_trigger_multiple},
    {"trigger_disk", SP_trigger_disk},
    {"trigger_hurt", SP_trigger_hurt},
    {"trigger_once", SP_trigger_once},
    {"trigger_damage", SP_trigger_damage},
    {"trigger_lookat", SP_trigger_lookat},
    {"light", SP_light},
    {"misc_mountedmg", SP_turret},
    {"misc_turret", SP_turret},
    {"script_brushmodel", SP_script_brushmodel},
    {"script_struct", G_FreeEntity},
    {"script_vehicle", SP_script_vehicle},
};

template <size_t N>
const SpawnFunctionRow *FindSpawnRow(const SpawnFunctionRow (&table)[N], const char *classname)
{
    for (const SpawnFunctionRow &row : table)
    {
        if (!std::strcmp(row.classname, classname))
            return &row;
    }
    return nullptr;
}

bool HasPrefix(const char *text, const char *prefix) { return !std::strncmp(text, prefix, std::strlen(prefix)); }

// Reads the next token at the cursor into the buffer (cut to size - 1
// characters); false when the cursor is null afterwards.
bool ReadSpawnToken(char *buffer, int size)
{
    I_CopyBounded(buffer, Com_ReadToken(&g_entityCursor), size);
    if (!g_entityCursor)
        return false;
    g_entityLastPosition = g_entityCursor;
    return true;
}

// Appends a key or value with its terminator to the set's pool.
const char *AddSpawnVarToken(SpawnVarSet *set, const char *token)
{
    const int length = static_cast<int>(std::strlen(token));
    if (length + set->numSpawnVarChars > MAX_SPAWN_VAR_CHARS - 1)
        Com_RaiseError(ERR_DROP, "\025G_AddSpawnVarToken: MAX_SPAWN_VARS");
    char *dest = set->spawnVarChars + set->numSpawnVarChars;
    std::memcpy(dest, token, static_cast<size_t>(length) + 1);
    set->numSpawnVarChars += length + 1;
    return dest;
}

const char *BlockClassname()
{
    const char *classname;
    G_LevelSpawnVar("classname", "", &classname);
    return classname;
}

// Ends the map when a name of the block would not fit where it goes (a
// config string or a file path), or, for a path, could leave its folder.
void CheckSpawnName(const char *caller, const char *key, const char *name, bool isPath)
{
    const int length = static_cast<int>(std::strlen(name));
    if (length > MAX_SPAWN_NAME_CHARS)
        Com_RaiseError(ERR_DROP, "\025%s: the %s of a '%s' entity is %i characters long, more than the %i that fit",
                       caller, key, BlockClassname(), length, MAX_SPAWN_NAME_CHARS);
    if (isPath && !FS_IsSafeGameFolder(name))
        Com_RaiseError(ERR_DROP, "\025%s: the %s '%s' of a '%s' entity is not a safe file name", caller, key, name,
                       BlockClassname());
}

// The model name of a "model" value: a leading "xmodel/" (any letter case)
// names the same model.
const char *SpawnModelName(const char *value)
{
    const char *name = Com_HasModelFolderPrefix(value) ? value + sizeof(MODEL_FOLDER_PREFIX) - 1 : value;
    CheckSpawnName("G_ApplySpawnVar", "model", name, true);
    return name;
}

// "%f %f %f" with missing components 0; a number of no finite value ends the map.
void ParseVector(const char *key, const char *text, float *out)
{
    Com_ParseMapEntityVec3(BlockClassname(), key, text, out);
}

int32_t ParseInt(const char *text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

float ParseFloat(const char *key, const char *text) { return Com_ParseMapEntityFloat(BlockClassname(), key, text); }

// Pushes the key's value as the key type says; false for a type no value
// takes.
bool PushKeyValue(const char *key, uint8_t type, const char *value)
{
    switch (type)
    {
    case VAR_STRING:
        Scr_PushString(value, 0);
        return true;
    case VAR_VECTOR: {
        float vector[3];
        ParseVector(key, value, vector);
        Scr_PushVector(vector, 0);
        return true;
    }
    case VAR_FLOAT:
        Scr_PushFloat(ParseFloat(key, value), 0);
        return true;
    case VAR_INT:
        Scr_PushInt(ParseInt(value), 0);
        return true;
    default:
        return false;
    }
}

void ApplyModelKey(gentity *ent, const char *value)
{
    if (value[0] == '*')
    {
        // A brush model of the map, by its number.
        ent->s.index = static_cast<uint16_t>(std::strtol(value + 1, nullptr, 10));
        return;
    }
    G_SetEntityModel(ent, SpawnModelName(value));
}

// A new entity with every pair of the block, in block order, and its
// position made stationary at its origin and angles.
gentity *SpawnBlockEntity()
{
    gentity *ent = G_Spawn();
    const SpawnVarSet &block = level.spawnVars;
    for (int i = 0; i < block.numSpawnVars; i++)
        G_ApplySpawnVar(block.spawnVars[i][0], block.spawnVars[i][1], ent);
    G_SetEntityOrigin(ent, ent->r.currentOrigin);
    G_SetEntityAngles(ent, ent->r.currentAngles);
    return ent;
}

bool IsClientSideBlock(int spawnflags)
{
    if (spawnflags & SPAWNFLAG_CLIENT_ONLY)
        return true;
    float clientside = 0.0f;
    return G_LevelSpawnVarFloat("clientside", "", &clientside) && clientside == 1.0f;
}

// The destructibledef of the block, or null when it has none (an empty value
// names none: it would share a slot with every other empty name).
const char *BlockDestructibleDef()
{
    const char *name;
    if (!G_LevelSpawnVar("destructibledef", "", &name) || !name[0])
        return nullptr;
    CheckSpawnName("G_CallSpawn", "destructibledef", name, true);
    return name;
}

// True when a "script_model" block never becomes a server entity.
bool IsClientOnlyScriptModel(int spawnflags)
{
    if (const char *defName = BlockDestructibleDef())
    {
        const DestructibleDef *def = DestructibleDef_FindOrLoad(defName);
        return def && def->clientOnly;
    }
    if (!IsClientSideBlock(spawnflags))
        return false;
    // Clients make the model themselves; the server still registers it.
    const char *model;
    if (G_LevelSpawnVar("model", "", &model) && model[0])
        G_ModelIndex(SpawnModelName(model));
    return true;
}

// The weapon item of a "weapon_" classname, registering the weapon while the
// level initialises; 0 when there is none.
int WeaponItemOfClassname(const char *classname)
{
    const int weapon = G_FindOrRegisterWeapon(classname + WEAPON_PREFIX_LENGTH);
    return weapon ? BG_WeaponItemEntry(weapon, 0) : 0;
}

// Spawns the block in level.spawnVars.
void G_CallSpawn()
{
    const char *classname = BlockClassname();
    if (HasPrefix(classname, "dyn_"))
        return;  // the physics objects make dynamic entities from the entity string
    if (HasPrefix(classname, "node_"))
    {
        if (!Com_UsingFastFiles())
            SP_PathNode(&level.spawnVars, classname);
        G_SetPathnodeScriptVariable(&level.spawnVars);
        return;
    }
    if (HasPrefix(classname, "actor_"))
    {
        G_SpawnActorEntity(SpawnBlockEntity());
        return;
    }
    if (!Dvar_GetInt(g_connectpaths) && HasPrefix(classname, WEAPON_CLASSNAME_PREFIX))
    {
        CheckSpawnName("G_CallSpawn", "weapon name", classname + WEAPON_PREFIX_LENGTH, true);
        if (const int item = WeaponItemOfClassname(classname))
        {
            G_SpawnWeaponItem(SpawnBlockEntity(), item);
            return;
        }
    }
    int spawnflags = 0;
    G_LevelSpawnVarInt("spawnflags", "", &spawnflags);
    if (!std::strcmp(classname, "script_model") && IsClientOnlyScriptModel(spawnflags))
        return;
    if (!std::strcmp(classname, "script_origin") && IsClientSideBlock(spawnflags))
        return;
    if (!std::strcmp(classname, "occlusion_override") || !std::strcmp(classname, "undertow_volume") ||
        !std::strcmp(classname, "rope"))
        return;
    const SpawnFunctionRow *row = FindSpawnRow(scriptSpawnFuncs, classname);
    if (!row)
        row = FindSpawnRow(mapSpawnFuncs, classname);
    if (row && row->spawn == G_FreeEntity)
        return;
    // A classname of neither table still becomes an entity: spawn points and
    // other markers that scripts find by their fields.
    gentity *ent = SpawnBlockEntity();
    if (const char *defName = BlockDestructibleDef())
    {
        const int slot = G_AssignDestructibleIndex(ent, defName);
        if (slot < 0)
            Com_RaiseError(ERR_DROP, "\025G_CallSpawn: the destructibledef '%s' of a '%s' entity gets no slot: %s",
                           defName, classname, G_DestructibleSlotFailureText(slot));
    }
    if (row)
        row->spawn(ent);
}

// The world's block.
void SP_worldspawn()
{
    const char *text;
    G_LevelSpawnVar("classname", "", &text);
    if (I_CompareCaseless(text, "worldspawn"))
        Com_RaiseError(ERR_DROP, "\025SP_worldspawn: The first entity isn't 'worldspawn'");
    SV_SetConfigstring(CS_GAME_NAME, "qel");

    G_LevelSpawnVar("ambienttrack", "", &text);
    if (text[0])
    {
        CheckSpawnName("SP_worldspawn", "ambienttrack", text, true);
        SV_SetConfigstring(CS_AMBIENT_TRACK, Com_FormatTemp("n\\%s", text));
    }
    else
    {
        SV_SetConfigstring(CS_AMBIENT_TRACK, "");
    }

    G_LevelSpawnVar("message", "", &text);
    SV_SetConfigstring(CS_MAP_MESSAGE, text);
    SV_SetConfigstring(CS_MOTD, Dvar_GetString(g_motd));

    float gravity = 0.0f;
    G_LevelSpawnVarFloat("gravity", "800", &gravity);
    Dvar_AssignFloat(g_gravity, gravity);

    G_LevelSpawnVar("northyaw", "", &text);
    if (text[0])
    {
        CheckSpawnName("SP_worldspawn", "northyaw", text, false);
        SV_SetConfigstring(CS_NORTH_YAW, text);
        const float radians = ParseFloat("northyaw", text) * static_cast<float>(0.017453292519943295);
        level.northYawCos = std::cos(radians);
        level.northYawSin = std::sin(radians);
    }
    else
    {
        SV_SetConfigstring(CS_NORTH_YAW, "0");
        level.northYawCos = 1.0f;
        level.northYawSin = 0.0f;
    }

    int spawnflags = 0;
    G_LevelSpawnVarInt("spawnflags", "0", &spawnflags);
    gentity *world = &g_entities[ENTITYNUM_WORLD];
    world->spawnflags = spawnflags;
    world->s.number = ENTITYNUM_WORLD;
    Scr_StringSlotAssign(&world->classname, scr_const.worldspawn, 0);
    world->r.inUse = 1;
}

// A toward-zero integer of a float, held to the integer range (NaN is 0).
int TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

bool IsStructOfGenerator(const char *label)
{
    return !I_CompareCaseless(label, "random") || !I_CompareCaseless(label, "looper") ||
           !I_CompareCaseless(label, "line_emitter");
}

// Makes one struct of the block in level.spawnVars, holding the keys the
// key-type files know.
void SpawnScriptStruct()
{
    // A typed number of no finite value ends the map before the struct is made.
    const SpawnVarSet &block = level.spawnVars;
    for (int i = 0; i < block.numSpawnVars; i++)
    {
        uint8_t type = 0;
        float numbers[3];
        if (!Scr_FindKeyField(block.spawnVars[i][0], &type, 0))
            continue;
        if (type == VAR_VECTOR)
            ParseVector(block.spawnVars[i][0], block.spawnVars[i][1], numbers);
        else if (type == VAR_FLOAT)
            ParseFloat(block.spawnVars[i][0], block.spawnVars[i][1]);
    }
    Scr_CallLevelFunction(0, g_scriptEntryPoints.createStruct, 0);
    if (Scr_ArgType(0, 0) != VAR_OBJECT)
    {
        Scr_ClearArgs(0);
        return;
    }
    const uint32_t structId = Scr_ArgObject(0, 0);
    // Our reference keeps the struct while the pushes below drop the result.
    Scr_AddObjectRef(0, structId);
    Scr_ClearArgs(0);
    for (int i = 0; i < block.numSpawnVars; i++)
    {
        uint8_t type = 0;
        const uint32_t field = Scr_FindKeyField(block.spawnVars[i][0], &type, 0);
        if (field && PushKeyValue(block.spawnVars[i][0], type, block.spawnVars[i][1]))
            Scr_SetObjectFieldFromStack(structId, field, 0);
    }
    Scr_ReleaseObject(0, structId);
}
}  // namespace

// --- Spawn variables ---------------------------------------------------------------------

void G_SetEntityStringCursor(const char *text)
{
    g_entityCursor = text;
    g_entityLastPosition = text;
}

void G_ResetEntityStringCursor() { G_SetEntityStringCursor(CM_EntityString()); }

const char *G_EntityStringLastPosition() { return g_entityLastPosition; }

int G_NextEntityToken(char *buffer, int size)
{
    if (!g_entityCursor || size < 1)
        return 0;
    ReadSpawnToken(buffer, size);
    return 1;
}

int G_ParseSpawnVars(SpawnVarSet *set)
{
    set->spawnVarsValid = 0;
    set->numSpawnVars = 0;
    set->numSpawnVarChars = 0;
    char token[PARSE_TOKEN_SIZE];
    if (!ReadSpawnToken(token, sizeof(token)))
        return 0;
    if (token[0] != '{')
        Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: found %s when expecting {", token);
    for (;;)
    {
        char key[PARSE_TOKEN_SIZE];
        if (!ReadSpawnToken(key, sizeof(key)))
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: EOF without closing brace");
        if (key[0] == '}')
            break;
        char value[PARSE_TOKEN_SIZE];
        if (!ReadSpawnToken(value, sizeof(value)))
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: EOF without closing brace");
        if (value[0] == '}')
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: closing brace without data");
        if (set->numSpawnVars == MAX_SPAWN_VARS)
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: MAX_SPAWN_VARS");
        const char *storedKey = AddSpawnVarToken(set, key);
        const char *storedValue = AddSpawnVarToken(set, value);
        set->spawnVars[set->numSpawnVars][0] = storedKey;
        set->spawnVars[set->numSpawnVars][1] = storedValue;
        set->numSpawnVars++;
    }
    set->spawnVarsValid = 1;
    return 1;
}

int G_LookupSpawnVar(const SpawnVarSet *set, const char *key, const char *defaultValue, const char **out)
{
    for (int i = 0; i < set->numSpawnVars; i++)
    {
        if (!I_CompareCaseless(set->spawnVars[i][0], key))
        {
            *out = set->spawnVars[i][1];
            return 1;
        }
    }
    *out = defaultValue;
    return 0;
}

int G_LevelSpawnVar(const char *key, const char *defaultValue, const char **out)
{
    return G_LookupSpawnVar(&level.spawnVars, key, defaultValue, out);
}

int G_LevelSpawnVarInt(const char *key, const char *defaultValue, int *out)
{
    const char *text;
    const int present = G_LevelSpawnVar(key, defaultValue ? defaultValue : "", &text);
    *out = ParseInt(text);
    return present;
}

int G_LevelSpawnVarFloat(const char *key, const char *defaultValue, float *out)
{
    const char *text;
    const int present = G_LevelSpawnVar(key, defaultValue ? defaultValue : "", &text);
    *out = ParseFloat(key, text);
    return present;
}

int G_LevelSpawnVarVector(const char *key, const char *defaultValue, float *out)
{
    const char *text;
    const int present = G_LevelSpawnVar(key, defaultValue ? defaultValue : "", &text);
    ParseVector(key, text, out);
    return present;
}

uint32_t G_NewString(const char *text)
{
    const int length = static_cast<int>(std::strlen(text)) + 1;
    if (length > MAX_SPAWN_STRING_CHARS)
        Com_RaiseError(ERR_DROP, "\025G_NewString: len = %i > %i", length, MAX_SPAWN_STRING_CHARS);
    char buffer[MAX_SPAWN_STRING_CHARS];
    char *out = buffer;
    for (int i = 0; i < length - 1; i++)
    {
        if (text[i] == '\\' && i < length - 2)
        {
            i++;
            *out++ = text[i] == 'n' ? '\n' : '\\';
        }
        else
        {
            *out++ = text[i];
        }
    }
    *out = 0;
    return Scr_InternString(buffer, 0, 0);
}

const char *G_FormatIntVector(const float *vector)
{
    static char buffers[8][32];
    static int next;
    char *out = buffers[next];
    next = (next + 1) & 7;
    Com_FormatBuffer(out, sizeof(buffers[0]), "(%i %i %i)", TruncateToInt(vector[0]), TruncateToInt(vector[1]),
                     TruncateToInt(vector[2]));
    return out;
}

// --- Entities of the map ---------------------------------------------------------------

void G_ApplySpawnVar(const char *key, const char *value, gentity *ent)
{
    for (const EntityFieldDef &field : entityFields)
    {
        if (I_CompareCaseless(field.name, key))
            continue;
        uint8_t *at = reinterpret_cast<uint8_t *>(ent) + field.offset;
        switch (field.type)
        {
        case F_INT: {
            const int32_t number = ParseInt(value);
            std::memcpy(at, &number, sizeof(number));
            break;
        }
        case F_FLOAT: {
            const float number = ParseFloat(key, value);
            std::memcpy(at, &number, sizeof(number));
            break;
        }
        case F_STRING: {
            uint16_t slot;
            std::memcpy(&slot, at, sizeof(slot));
            if (slot)
                Scr_StringRelease(0, slot);
            slot = static_cast<uint16_t>(G_NewString(value));
            std::memcpy(at, &slot, sizeof(slot));
            break;
        }
        case F_VECTOR: {
            float vector[3];
            ParseVector(key, value, vector);
            std::memcpy(at, vector, sizeof(vector));
            break;
        }
        case F_MODEL:
            ApplyModelKey(ent, value);
            break;
        default:
            break;
        }
        return;
    }
    uint8_t type = 0;
    const uint32_t field = Scr_FindKeyField(key, &type, 0);
    if (field && PushKeyValue(key, type, value))
        Scr_SetEntityFieldFromStack(G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, field, 0);
}

int G_AssignDestructibleIndex(gentity *ent, const char *name)
{
    if (std::strlen(name) > static_cast<size_t>(MAX_SPAWN_NAME_CHARS))
        return DESTRUCTIBLE_NAME_TOO_LONG;
    int slot = 0;
    for (; slot < MAX_DESTRUCTIBLE_DEFS; slot++)
    {
        const char *held = SV_ConfigstringText(CS_DESTRUCTIBLES + slot);
        if (!held[0])
        {
            SV_SetConfigstring(CS_DESTRUCTIBLES + slot, name);
            break;
        }
        if (!I_CompareCaseless(held, name))
            break;
    }
    if (slot == MAX_DESTRUCTIBLE_DEFS)
        return DESTRUCTIBLE_SLOTS_FULL;
    ent->s.un1.destructibleIndex = slot;
    ent->s.lerp.eFlags |= ENTITY_FLAG_DESTRUCTIBLE;
    return slot;
}

const char *G_DestructibleSlotFailureText(int result)
{
    switch (result)
    {
    case DESTRUCTIBLE_SLOTS_FULL:
        return Com_FormatTemp("all %i destructible definition slots hold other names", MAX_DESTRUCTIBLE_DEFS);
    case DESTRUCTIBLE_NAME_TOO_LONG:
        return Com_FormatTemp("the name is longer than %i characters", MAX_SPAWN_NAME_CHARS);
    default:
        return "";
    }
}

void SpawnEntities()
{
    if (!G_ParseSpawnVars(&level.spawnVars))
        Com_RaiseError(ERR_DROP, "\025SpawnEntities: no entities");
    SP_worldspawn();
    while (G_ParseSpawnVars(&level.spawnVars))
        G_CallSpawn();
    G_ResetEntityStringCursor();
}

int G_CallSpawnEntity(gentity *ent)
{
    const char *classname = ent->classname ? Scr_StringText(ent->classname, 0) : nullptr;
    if (!classname)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "G_CallSpawnEntity: NULL classname\n");
        return 0;
    }
    if (!Dvar_GetInt(g_connectpaths) && HasPrefix(classname, WEAPON_CLASSNAME_PREFIX))
    {
        // A name that does not fit a weapon file's path is no weapon.
        const size_t nameLength = std::strlen(classname + WEAPON_PREFIX_LENGTH);
        if (nameLength <= static_cast<size_t>(MAX_SPAWN_NAME_CHARS) &&
            FS_IsSafeGameFolder(classname + WEAPON_PREFIX_LENGTH))
        {
            if (const int item = WeaponItemOfClassname(classname))
            {
                G_SpawnWeaponItem(ent, item);
                return 1;
            }
        }
    }
    const SpawnFunctionRow *row = FindSpawnRow(scriptSpawnFuncs, classname);
    if (row && row->spawn)
    {
        row->spawn(ent);
        return 1;
    }
    Com_PrintToChannel(CON_CHANNEL_SERVER, "%s cannot be spawned dynamically\n", classname);
    return 0;
}

void G_SpawnScriptStructs()
{
    if (g_scriptEntryPoints.initStructs)
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(0, g_scriptEntryPoints.initStructs, 0), 0);
    if (g_scriptEntryPoints.createStruct)
    {
        while (G_ParseSpawnVars(&level.spawnVars))
        {
            const char *label;
            G_LevelSpawnVar("script_label", "", &label);
            if (!std::strcmp(BlockClassname(), "script_struct") && !IsStructOfGenerator(label))
                SpawnScriptStruct();
        }
    }
    G_ResetEntityStringCursor();
}

void G_LoadSpawnKeyTypes() { Scr_LoadKeysFiles("mapeditor", "txt", 0); }
