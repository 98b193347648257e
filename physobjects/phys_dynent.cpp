// The map's dynamic entities: the spawn pass that builds their records and
// the map's constraints from the entity string, the game-start reset of
// their server view, and the small accessors.
#include "animation/animation.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "effects/effects.h"
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_parse.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int CON_CHANNEL_PHYSICS = 20;
// Cap for each of the four reference lists separately, not for their sum.
constexpr int MAX_ENTITY_REFS = 8192;
constexpr int MAX_CONSTRAINT_SPAWNS = 255;
// Most slots MapConstraint_BindEntity writes through slotsOut, so an array passed there must have
// room for at least this many bytes.
constexpr int MAX_CONSTRAINT_SLOTS = 4;
constexpr int MAX_GENERATED_PRESETS = 256;

// A definition's type is the row number here: BuildDef stores 1 for "clutter" and 2 for "destruct"
// and then indexes this table with it. Row 0 is what DynEnt_GetTypeRow hands back for a number out
// of range.
const DynEntityType dynEntTypes[3] = {
    {"invalid", 0, 0, 0, 0},
    {"clutter", 0, 0, 1, 0},
    {"destruct", 0, 0, 1, 1},
};

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The keys of an entity that constraints may refer to. Keys the entity lacks stay as empty strings
// or zeros, because ReadEntityRefs starts from a zeroed record.
struct MapEntityRef
{
    char targetName[64];
    // Interned form of targetName, 0 when the key is absent. EndInWorld compares this with the
    // name kept in a constraint, while the other lookups compare the text.
    uint16_t targetNameString;
    char target[64];
    char target2[64];
    float origin[3];
    float angles[3];
};

// The raw keys of one constraint entity. Its position in SpawnPass::constraints is also the index
// of the finished record in cm.constraints, and that index is what the definitions keep in their
// slots, so this list must not be reordered or filtered once parsed.
struct MapConstraintSpawn
{
    char classname[64];
    char targetname[64];
    char target[64];
    char target2[64];
    float origin[3];
    float angles[3];
    int32_t health;
    float minAngle, maxAngle, damp, length, lengthScale, forceScale, width;
    int32_t spawnflags;
    char material[64];
};

// Working data of one spawn pass, discarded when DynEnt_SpawnFromMapEntities returns. Whatever
// must outlive it is copied into hunk memory or interned.
struct SpawnPass
{
    std::vector<KeyValues> entities;
    std::vector<MapEntityRef> ropes, infoNulls, scriptModels, dynEnts;
    std::vector<MapConstraintSpawn> constraints;
};

// Presets made by DynEnt_GeneratePhysPreset in the current pass. The vector holds pointers only;
// the presets themselves are in hunk memory.
std::vector<PhysPreset *> generatedPresets;

bool Same(const std::string &a, const char *b) { return I_CompareCaseless(a.c_str(), b) == 0; }
bool Same(const char *a, const char *b) { return I_CompareCaseless(a, b) == 0; }

// Callers rely on the zero fill: unset fields of definitions, constraints and presets read as 0 or
// null, and copied strings find their terminator already in place.
void *DynEnt_HunkAlloc(int size)
{
    void *p = Hunk_Alloc(size);
    std::memset(p, 0, size_t(size));
    return p;
}

// The destination must be a 64-byte array: 63 characters and the terminator.
void Copy63(char *out, const std::string &value) { I_CopyBounded(out, value.c_str(), 64); }

// A constraint's float key; a value of no finite number ends the map.
float ConstraintFloat(const std::string &key, const std::string &value)
{
    return Com_ParseMapEntityFloat("constraint", key.c_str(), value.c_str());
}

// "x y z" of an entity's key; a component of no finite value ends the map.
void ReadVec3(const char *what, const std::string &key, const std::string &value, float out[3])
{
    Com_ParseMapEntityVec3(what, key.c_str(), value.c_str(), out);
}

// Interning in lower case lets two names that differ only in case compare equal as numbers,
// matching the caseless text comparison of Same.
uint16_t Intern(const char *text) { return static_cast<uint16_t>(Scr_InternLowercaseString(text, 0, 0)); }

// Reads the entity text into its entities' key and value lists.  The text
// need not end with a terminator: it is read from a copy.
std::vector<KeyValues> ReadEntities(const char *text, int length)
{
    std::vector<KeyValues> entities;
    if (!text)
        return entities;
    // A negative length gives an empty copy and so an empty list. Parsing then goes through c_str,
    // so it ends at the first terminator inside the text or at the one the copy adds, whichever
    // comes first.
    const std::string source(text, size_t(std::max(length, 0)));
    const char *cursor = source.c_str();
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        // Between entities, the end of the text is the normal way out. Inside the braces below,
        // the same condition is an error.
        if (!cursor || !token[0])
            break;
        if (std::strcmp(token, "{") != 0)
            Com_RaiseError(ERR_DROP, "\025DynEnt_SpawnFromMapEntities: found %s when expecting {", token);
        KeyValues entity;
        for (;;)
        {
            // The token is copied into a string before the next one is read, so the key does not
            // depend on the reader's storage.
            std::string key = Com_ReadToken(&cursor);
            if (!cursor || key.empty())
                Com_RaiseError(ERR_DROP, "\025DynEnt_SpawnFromMapEntities: EOF without closing brace");
            if (key == "}")
                break;
            // An empty value is accepted as long as text remains, unlike an empty key. A closing
            // brace here means the last key had no value.
            std::string value = Com_ReadToken(&cursor);
            if (!cursor || value == "}")
                Com_RaiseError(ERR_DROP, "\025DynEnt_SpawnFromMapEntities: EOF without closing brace");
            // Cutting both to 63 characters is what lets later code copy any value into a 64-byte
            // buffer, such as the one BuildDef uses for names without their extension.
            entity.emplace_back(key.substr(0, 63), value.substr(0, 63));
        }
        entities.push_back(std::move(entity));
    }
    return entities;
}

// Past the cap the list keeps growing, so its size tells whether the warning was given: the entry
// arriving at size 8192 warns, the next finds 8193 and is silent. ReadEntityRefs cuts the surplus
// off before the lists are used.
void AddRef(std::vector<MapEntityRef> &list, const MapEntityRef &ref, const char *listName)
{
    if (list.size() >= size_t(MAX_ENTITY_REFS))
    {
        if (list.size() == size_t(MAX_ENTITY_REFS))
            Com_PrintWarningToChannel(CON_CHANNEL_PHYSICS,
                                      "WARNING: more than %i %s entities in the map; the rest are ignored\n",
                                      MAX_ENTITY_REFS, listName);
        list.push_back(ref);  // counted only, so the warning is given once
        return;
    }
    list.push_back(ref);
}

void ReadEntityRefs(SpawnPass &pass)
{
    for (const KeyValues &entity : pass.entities)
    {
        // Built before the entity's class is known, since keys come in any order, and dropped if
        // no list claims it. If a key is repeated, the later value replaces the earlier one.
        MapEntityRef ref{};
        std::vector<MapEntityRef> *list = nullptr;
        const char *listName = "";
        // The position is read once the entity is known to be one of the
        // kinds kept here: another entity's keys are the game spawn's to judge.
        const std::string *originText = nullptr;
        // Both pointers refer to strings owned by pass.entities, which does not change during this
        // loop.
        const std::string *anglesText = nullptr;
        for (const auto &[key, value] : entity)
        {
            if (Same(key, "targetname"))
            {
                Copy63(ref.targetName, value);
                ref.targetNameString = Intern(ref.targetName);
            }
            else if (Same(key, "target"))
                Copy63(ref.target, value);
            else if (Same(key, "target2"))
                Copy63(ref.target2, value);
            else if (Same(key, "origin"))
                originText = &value;
            else if (Same(key, "angles"))
                anglesText = &value;
            else if (Same(key, "classname"))
            {
                if (Same(value, "rope"))
                    list = &pass.ropes, listName = "rope";
                else if (Same(value, "info_null"))
                    list = &pass.infoNulls, listName = "info_null";
                else if (Same(value, "script_model") || Same(value, "script_brushmodel"))
                    list = &pass.scriptModels, listName = "script model";
                else if (Same(value, "dyn_model") || Same(value, "dyn_brushmodel"))
                    list = &pass.dynEnts, listName = "dynamic";
            }
        }
        if (!list)
            continue;
        if (originText)
            ReadVec3(listName, "origin", *originText, ref.origin);
        if (anglesText)
            ReadVec3(listName, "angles", *anglesText, ref.angles);
        AddRef(*list, ref, listName);
    }
    // Removes the surplus entries AddRef kept for counting, so later searches see the first 8192
    // of each kind.
    for (auto *list : {&pass.ropes, &pass.infoNulls, &pass.scriptModels, &pass.dynEnts})
        if (list->size() > size_t(MAX_ENTITY_REFS))
            list->resize(MAX_ENTITY_REFS);
}

bool IsConstraintClass(const std::string &value)
{
    return Same(value, "dyn_pointconstraint") || Same(value, "dyn_hingeconstraint") || Same(value, "rope");
}

bool IsDynEntClass(const std::string &value) { return Same(value, "dyn_model") || Same(value, "dyn_brushmodel"); }

// Goes over each entity twice: first to find a constraint class, then to read its keys. The number
// parsers can end the map on a bad value, so they must not run on the keys of unrelated entities.
void MapConstraint_ParseEntities(SpawnPass &pass)
{
    for (const KeyValues &entity : pass.entities)
    {
        MapConstraintSpawn spawn{};
        bool marked = false;
        for (const auto &[key, value] : entity)
            marked = marked || (Same(key, "classname") && IsConstraintClass(value));
        if (!marked)
            continue;
        for (const auto &[key, value] : entity)
        {
            if (Same(key, "classname"))
                Copy63(spawn.classname, value);
            else if (Same(key, "origin"))
                ReadVec3("constraint", key, value, spawn.origin);
            else if (Same(key, "angles"))
                ReadVec3("constraint", key, value, spawn.angles);
            else if (Same(key, "health"))
                spawn.health = std::atoi(value.c_str());
            else if (Same(key, "spawnflags"))
                spawn.spawnflags = std::atoi(value.c_str());
            else if (Same(key, "targetname"))
                Copy63(spawn.targetname, value);
            else if (Same(key, "target"))
                Copy63(spawn.target, value);
            else if (Same(key, "target2"))
                Copy63(spawn.target2, value);
            else if (Same(key, "material"))
                Copy63(spawn.material, value);
            else if (Same(key, "min_angle"))
                spawn.minAngle = ConstraintFloat(key, value);
            else if (Same(key, "max_angle"))
                spawn.maxAngle = ConstraintFloat(key, value);
            else if (Same(key, "length") || Same(key, "distance"))
                spawn.length = ConstraintFloat(key, value);
            else if (Same(key, "length_scale"))
                spawn.lengthScale = ConstraintFloat(key, value);
            else if (Same(key, "width"))
                spawn.width = ConstraintFloat(key, value);
            else if (Same(key, "force_scale"))
                spawn.forceScale = ConstraintFloat(key, value);
            else if (Same(key, "damp"))
                spawn.damp = ConstraintFloat(key, value);
        }
        // A slot holds a constraint's index in a byte, 255 marking it empty.
        if (pass.constraints.size() >= size_t(MAX_CONSTRAINT_SPAWNS))
            Com_RaiseError(ERR_DROP, "\025Found more than [%d] Dyn Entity constraints\n", MAX_CONSTRAINT_SPAWNS);
        // The size test comes before the push, so the highest index handed out is 254 and the byte
        // value 255 stays free to mean an empty slot.
        pass.constraints.push_back(spawn);
    }
}

// Sets up a constraint as if both ends were fixed in the world. It must run before
// MapConstraint_BindEntity, which overwrites the ends that turn out to belong to an entity; run
// afterwards, it would undo those bindings.
void MapConstraint_InitFromSpawn(const SpawnPass &pass, PhysConstraint *constraint, const MapConstraintSpawn &spawn)
{
    MapConstraintExtra *extra = MapConstraint_Extra(constraint);
    constraint->attach1Type = MAP_ATTACH_WORLD;
    constraint->attach2Type = MAP_ATTACH_WORLD;
    // -1 stands until the spawn pass knows the final order of the definitions and can write the id
    // of the attached one.
    constraint->attach1Index = -1;
    constraint->attach2Index = -1;
    if (Same(spawn.classname, "dyn_hingeconstraint"))
    {
        constraint->type = MAP_CONSTRAINT_HINGE;
        constraint->min_angle = spawn.minAngle;
        constraint->max_angle = spawn.maxAngle;
    }
    else if (Same(spawn.classname, "dyn_pointconstraint"))
        constraint->type = MAP_CONSTRAINT_POINT;
    else
    {
        constraint->type = MAP_CONSTRAINT_ROPE;
        // A rope has no angle limits, so its width is kept in the min_angle field. Code reading
        // min_angle must look at the type first.
        constraint->min_angle = spawn.width;
        if (spawn.spawnflags & 1)
            extra->flags |= 1;
    }
    constraint->label = Intern(spawn.targetname);
    // End 1 lives in the offset fields and end 2 in the extra record's pos2. Both start at the
    // constraint's own origin, in world coordinates.
    constraint->offsetX = spawn.origin[0];
    constraint->offsetY = spawn.origin[1];
    constraint->offsetZ = spawn.origin[2];
    std::memcpy(extra->pos2, spawn.origin, sizeof(extra->pos2));
    std::memcpy(extra->angles, spawn.angles, sizeof(extra->angles));
    constraint->max_health = spawn.health;
    extra->length = spawn.length;
    constraint->damp = spawn.damp;
    extra->forceScale = spawn.forceScale;
    extra->lengthScale = spawn.lengthScale;
    // The search below moves the ends of ropes only; hinge and point constraints keep both ends at
    // their origin until an entity is bound.
    if (constraint->type != MAP_CONSTRAINT_ROPE)
        return;
    // An info_null named by "target" places end 1 and one named by "target2" places end 2. A rope
    // at the origin with target "a" and target2 "b" thus runs from the position of a to that of b.
    // If both keys give the same name, only end 1 moves.
    for (const MapEntityRef &ref : pass.infoNulls)
    {
        // Without this test, an unnamed info_null would match a rope whose target is empty.
        if (!ref.targetName[0])
            continue;
        if (Same(ref.targetName, spawn.target))
        {
            constraint->offsetX = ref.origin[0];
            constraint->offsetY = ref.origin[1];
            constraint->offsetZ = ref.origin[2];
        }
        else if (Same(ref.targetName, spawn.target2))
            std::memcpy(extra->pos2, ref.origin, sizeof(extra->pos2));
    }
}

// Any end other than 1 is treated as end 2. The position must be local to the entity being
// attached. The attach index is left alone, because the definitions are not yet in their final
// order when this runs.
void SetEnd(PhysConstraint *constraint, int end, int attachKind, uint16_t name, const float local[3])
{
    if (end == 1)
    {
        constraint->attach1Type = attachKind;
        constraint->attach1Name = name;
        constraint->offsetX = local[0];
        constraint->offsetY = local[1];
        constraint->offsetZ = local[2];
    }
    else
    {
        constraint->attach2Type = attachKind;
        constraint->attach2Name = name;
        std::memcpy(MapConstraint_Extra(constraint)->pos2, local, sizeof(float) * 3);
    }
}

// Builds the 4x3 transform the point functions take: the three axes in rows 0 to 2 and the origin
// in row 3.
void FrameOf(const float origin[3], const float angles[3], float frame[4][3])
{
    float axis[3][3];
    Math_AnglesToAxisMatrix(angles, axis);
    std::memcpy(frame, axis, sizeof(axis));
    std::memcpy(frame[3], origin, sizeof(float) * 3);
}

// Binds the constraints that name the entity (directly or through an
// info_null that targets it) to it; the indices bound, in order, go to the
// slots when they are given.
bool MapConstraint_BindEntity(const SpawnPass &pass, const char *name, const float origin[3], const float angles[3],
                              int attachKind, uint8_t *slotsOut)
{
    // Unnamed entities leave here; an empty name would otherwise equal the empty target of every
    // constraint that lacks one.
    if (!name[0])
        return false;
    float frame[4][3];
    FrameOf(origin, angles, frame);
    int slotCount = 0;
    bool bound = false;
    auto bind = [&](int j, int end, const float world[3]) {
        float local[3];
        // An attached end is stored relative to its entity so that it can follow it. With zero
        // angles and the entity at (100,0,0), a constraint at (110,0,0) gets the local point
        // (10,0,0).
        Math_InverseTransformPoint43(world, frame, local);
        // A later bind to the same end replaces this one, so when several entities share a name
        // the last one bound holds the end.
        SetEnd(&cm.constraints[j], end, attachKind, Intern(name), local);
        bound = true;
        if (!slotsOut)
            return;
        // The slot records the constraint but not which end matched, so a constraint with both
        // ends on this entity takes two slots. The fifth bind finds slotCount at 4 and warns; the
        // count goes on rising, so the sixth and later ones are silent.
        if (slotCount < MAX_CONSTRAINT_SLOTS)
            slotsOut[slotCount++] = static_cast<uint8_t>(j);
        else if (slotCount++ == MAX_CONSTRAINT_SLOTS)
            Com_PrintWarningToChannel(CON_CHANNEL_PHYSICS,
                                      "WARNING: dynamic entity '%s' is named by more than %i constraints; the rest "
                                      "are not bound to it\n",
                                      name, MAX_CONSTRAINT_SLOTS);
    };
    // End 2 is tried before end 1 for each constraint, which fixes the order in which slots fill.
    // A direct match uses the constraint's origin, and an info_null that targets the entity
    // supplies its own position instead.
    for (int j = 0; j < static_cast<int>(pass.constraints.size()); j++)
    {
        const MapConstraintSpawn &spawn = pass.constraints[j];
        if (Same(name, spawn.target2))
            bind(j, 2, spawn.origin);
        if (Same(name, spawn.target))
            bind(j, 1, spawn.origin);
        for (const MapEntityRef &ref : pass.infoNulls)
        {
            if (!Same(ref.target, name))
                continue;
            if (Same(ref.targetName, spawn.target2))
                bind(j, 2, ref.origin);
            if (Same(ref.targetName, spawn.target))
                bind(j, 1, ref.origin);
        }
    }
    return bound;
}

// Undoes the local conversion of MapConstraint_BindEntity by looking the entity up by interned
// name and applying its frame. When several entries share the name the last one decides; when none
// has it, out is left untouched, so callers must initialise it.
bool EndInWorld(const SpawnPass &pass, int kind, uint16_t name, const float local[3], float out[3])
{
    if (kind == MAP_ATTACH_WORLD)
    {
        std::memcpy(out, local, sizeof(float) * 3);
        return true;
    }
    const std::vector<MapEntityRef> *refs = kind == MAP_ATTACH_DYNENT         ? &pass.dynEnts
                                            : kind == MAP_ATTACH_SCRIPT_MODEL ? &pass.scriptModels
                                                                              : nullptr;
    if (!refs)
        return false;
    for (const MapEntityRef &ref : *refs)
    {
        if (ref.targetNameString != name)
            continue;
        float frame[4][3];
        FrameOf(ref.origin, ref.angles, frame);
        Math_TransformPoint43(local, frame, out);
    }
    return true;
}

void MapConstraint_GetWorldEnds(const SpawnPass &pass, PhysConstraint *constraint, float end1[3], float end2[3])
{
    const float pos1[3] = {constraint->offsetX, constraint->offsetY, constraint->offsetZ};
    EndInWorld(pass, constraint->attach1Type, constraint->attach1Name, pos1, end1);
    EndInWorld(pass, constraint->attach2Type, constraint->attach2Name, MapConstraint_Extra(constraint)->pos2, end2);
}

// A model gets one generated preset, shared by the definitions that use it and found by the
// model's name. A brush model has no name to search by, so each request makes a new preset.
PhysPreset *DynEnt_GeneratePhysPreset(const DynEntDef *def)
{
    if (def->model)
    {
        for (PhysPreset *preset : generatedPresets)
            if (preset->name && std::strcmp(preset->name, def->model->name) == 0)
                return preset;
    }
    // This test follows the search, so a model that already has a generated preset still gets it
    // after the cap is reached.
    if (generatedPresets.size() >= size_t(MAX_GENERATED_PRESETS))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PHYSICS,
                                  "WARNING: more than %i generated physics presets; the default preset is used\n",
                                  MAX_GENERATED_PRESETS);
        return PhysPreset_FindOrLoad("default", DynEnt_AllocPhysPreset);
    }
    auto *preset = static_cast<PhysPreset *>(DynEnt_HunkAlloc(sizeof(PhysPreset)));
    // The number for a brush definition is one more than the presets made so far: with two in the
    // list, the new one is named "3".
    const std::string name = def->model ? std::string(def->model->name) : std::to_string(generatedPresets.size() + 1);
    char *copy = static_cast<char *>(DynEnt_HunkAlloc(static_cast<int>(name.size()) + 1));
    // Copies the characters without a terminator; the extra zeroed byte of the allocation serves
    // as one.
    std::memcpy(copy, name.c_str(), name.size());
    preset->name = copy;
    // One zeroed byte is an empty string, so the prefix is never null.
    preset->sndAliasPrefix = static_cast<const char *>(DynEnt_HunkAlloc(1));
    generatedPresets.push_back(preset);
    return preset;
}

// Builds one definition from a marked entity's keys.
void BuildDef(const SpawnPass &pass, const KeyValues &entity, DynEntDef *def)
{
    // Keys are first gathered into locals because they come in any order, while the steps below
    // depend on each other: contents and preset need the model, and binding needs the name, origin
    // and angles.
    std::string type, model, physicsModel, destroyEfx, destroyPieces, physPreset, targetName;
    float origin[3] = {}, angles[3] = {}, centerOfMass[3] = {};
    int health = 0;
    int spawnflags = 0;
    for (const auto &[key, value] : entity)
    {
        if (Same(key, "type"))
            type = value;
        else if (Same(key, "model") || Same(key, "physicsmodel"))
        {
            // Drops the seven characters of the folder prefix, so a model is looked up by the same
            // name with or without it.
            const std::string name = Com_HasModelFolderPrefix(value.c_str()) ? value.substr(7) : value;
            (Same(key, "model") ? model : physicsModel) = name;
        }
        else if (Same(key, "destroyEfx") || Same(key, "destroyPieces"))
        {
            char stripped[64];
            Com_CopyWithoutExtension(value.c_str(), stripped);
            (Same(key, "destroyEfx") ? destroyEfx : destroyPieces) = stripped;
        }
        else if (Same(key, "origin"))
            ReadVec3("dynamic entity", key, value, origin);
        else if (Same(key, "angles"))
            ReadVec3("dynamic entity", key, value, angles);
        else if (Same(key, "centerofmass"))
            ReadVec3("dynamic entity", key, value, centerOfMass);
        else if (Same(key, "health"))
            health = std::atoi(value.c_str());
        else if (Same(key, "physPreset"))
            physPreset = value;
        else if (Same(key, "targetname"))
            targetName = value;
        else if (Same(key, "spawnflags"))
            spawnflags |= std::atoi(value.c_str()) & 0x3f;
    }

    // An entity without a "type" key is clutter.
    def->type = 1;
    if (!type.empty())
    {
        if (Same(type, "clutter"))
            def->type = 1;
        else if (Same(type, "destruct"))
            def->type = 2;
        else
            Com_RaiseError(ERR_DROP, "\025Invalid Dyn Entity type [%s]\n", type.c_str());
    }

    // A leading asterisk selects one of the map's own brush models by number. The definition then
    // keeps model null, and that null is what the sort, the flags and the bounds use to tell the
    // two kinds apart.
    if (!model.empty() && model[0] == '*')
    {
        const int brush = std::atoi(model.c_str() + 1);
        // Text after the asterisk that is not a number reads as 0 and is refused here too, as is a
        // number at or past numSubModels.
        if (brush <= 0 || brush >= cm.numSubModels)
            Com_RaiseError(ERR_DROP, "\025Dyn Entity brush model [%s] is not in the map\n", model.c_str());
        def->brushModel = static_cast<uint16_t>(brush);
        const ClipLeaf &leaf = cm.subModels[brush].leaf;
        def->contents = leaf.brushContentsUnion | leaf.terrainContentsUnion;
    }
    else
    {
        def->model =
            model.empty() ? nullptr : XModel_FindOrLoad(model.c_str(), DynEnt_AllocXModel, DynEnt_AllocXModelColl);
        if (!def->model)
            Com_RaiseError(ERR_DROP, "\025Couldn't find xmodel [%s] for Dyn Entity.\n", model.c_str());
        def->contents = XModel_SurfaceContents(def->model);
        if (def->model->collisionLod < 0)
            Com_RaiseError(ERR_DROP, "\025Dyn Entity xmodel [%s] has no collision LOD set.\n", model.c_str());
    }
    // Only a brush reference with something after the asterisk is used; any other physicsmodel
    // value leaves the zeroed field as it is.
    if (physicsModel.size() > 1 && physicsModel[0] == '*')
    {
        const int brush = std::atoi(physicsModel.c_str() + 1);
        if (brush < 0 || brush >= cm.numSubModels)
            Com_RaiseError(ERR_DROP, "\025Dyn Entity physics model [%s] is not in the map\n", physicsModel.c_str());
        def->physicsBrushModel = static_cast<uint16_t>(brush);
    }

    if (!destroyEfx.empty())
    {
        def->destroyEfx = FX_FindOrLoadEffectDef(destroyEfx.c_str());
        if (!def->destroyEfx)
            Com_RaiseError(ERR_DROP, "\025Couldn't find fx [%s] for Dyn Entity.\n", destroyEfx.c_str());
    }
    if (!destroyPieces.empty())
    {
        def->destroyPieces = XModelPieces_FindOrLoad(destroyPieces.c_str(), DynEnt_AllocXModelPieces);
        if (!def->destroyPieces)
            Com_RaiseError(ERR_DROP, "\025Couldn't find pieces [%s] for Dyn Entity.\n", destroyPieces.c_str());
    }

    std::memcpy(def->origin, origin, sizeof(origin));
    if (dynEntTypes[def->type].usesPhysPreset)
    {
        // The map's physPreset key takes precedence over the model's own preset. Spawnflag 16
        // replaces either with a generated one, and "default" is used, with an error printed, when
        // neither exists and the flag is clear.
        PhysPreset *preset = def->model ? def->model->physPreset : nullptr;
        if (!physPreset.empty())
            preset = PhysPreset_FindOrLoad(physPreset.c_str(), DynEnt_AllocPhysPreset);
        if (spawnflags & 16)
        {
            if (preset)
                Com_PrintWarningToChannel(
                    CON_CHANNEL_PHYSICS,
                    "WARNING: auto generating new PhysPreset for dynent [%.1f,%.1f,%.1f] with preset [%s]\n", origin[0],
                    origin[1], origin[2], preset->name ? preset->name : "");
            preset = DynEnt_GeneratePhysPreset(def);
        }
        else if (!preset)
        {
            preset = PhysPreset_FindOrLoad("default", DynEnt_AllocPhysPreset);
            if (def->model)
                Com_PrintErrorToChannel(CON_CHANNEL_PHYSICS,
                                        "ERROR: no physics preset specified for the DynEntity at [%.1f,%.1f,%.1f] "
                                        "with xModel [%s]\n",
                                        origin[0], origin[1], origin[2], model.c_str());
            else
                Com_PrintErrorToChannel(CON_CHANNEL_PHYSICS,
                                        "ERROR: no physics preset specified for the DynEntity at [%.1f,%.1f,%.1f]\n",
                                        origin[0], origin[1], origin[2]);
        }
        def->physPreset = preset;
    }

    def->targetname = Intern(targetName.c_str());
    std::memcpy(def->centerOfMass, centerOfMass, sizeof(centerOfMass));
    def->health = health;
    Math_QuatFromAngles(angles, def->orientation);
    // Bit 0x10 only asks for a generated preset and is not kept. Spawnflags of 49, which is 0x31,
    // generate a preset and leave flags at 0x21.
    def->flags = spawnflags & (0x1 | 0x2 | 0x4 | 0x8 | 0x20);

    // Must come before the bind: the slots are still zero from the allocation, and 0 would name
    // the first constraint.
    std::memset(def->constraintIndex, DYNENT_NO_CONSTRAINT, sizeof(def->constraintIndex));
    // The slots receive constraint indices, which stay valid when the definitions are sorted. The
    // reverse link, from constraint to definition, has to wait until after the sort.
    MapConstraint_BindEntity(pass, targetName.c_str(), origin, angles, MAP_ATTACH_DYNENT, def->constraintIndex);
}

// Puts brush definitions before model ones, as the split of the array in the spawn pass requires.
// Within a kind it orders by the type's sort key, then groups equal models or orders by brush
// number. Different models follow their addresses, so their relative order carries no meaning.
bool CompareDefs(const DynEntDef &a, const DynEntDef &b)
{
    if ((a.model != nullptr) != (b.model != nullptr))
        return a.model == nullptr;
    if (dynEntTypes[a.type].sortKey != dynEntTypes[b.type].sortKey)
        return dynEntTypes[a.type].sortKey < dynEntTypes[b.type].sortKey;
    // std::less gives a consistent order for pointers to unrelated objects, which the plain
    // operator does not promise.
    if (a.model)
        return std::less<const XModel *>()(a.model, b.model);
    return a.brushModel < b.brushModel;
}

// Returns null for an empty list instead of asking the hunk for zero bytes. The result is a byte
// pointer that the accessors cast back to T, so the type given here must match the accessor's.
template <typename T>
uint8_t *AllocList(int count)
{
    return count ? static_cast<uint8_t *>(DynEnt_HunkAlloc(count * static_cast<int>(sizeof(T)))) : nullptr;
}

// Kind 0 is the model list and kind 1 the brush list. Only the low bit counts, so server list
// numbers 2 and 3 select the same definitions.
DynEntDef *DefList(int kind) { return cm.dynEntDefs[kind & 1]; }
}  // namespace

// The order of steps matters: constraints are parsed and set up, definitions are built and bind
// themselves to them, the definitions are sorted, and only then are ids written into the
// constraints. Script models are bound next, and rope lengths come after that because they need
// the final ends. The per-entity state arrays are allocated last, from the final counts.
void DynEnt_SpawnFromMapEntities()
{
    int length = 0;
    const char *text = Com_GetBspEntityString(&length);
    SpawnPass pass;
    pass.entities = ReadEntities(text, length);
    ReadEntityRefs(pass);
    // Presets from an earlier map must neither match a model name nor count toward the cap.
    generatedPresets.clear();

    cm.numMapModelDynEnts = 0;
    std::memset(cm.dynEntCount, 0, sizeof(cm.dynEntCount));
    std::memset(cm.dynEntServerCount, 0, sizeof(cm.dynEntServerCount));
    std::memset(cm.dynEntDefs, 0, sizeof(cm.dynEntDefs));
    std::memset(cm.dynEntPoses, 0, sizeof(cm.dynEntPoses));
    std::memset(cm.dynEntPhysicsStates, 0, sizeof(cm.dynEntPhysicsStates));
    std::memset(cm.dynEntServerStates, 0, sizeof(cm.dynEntServerStates));
    std::memset(cm.dynEntCollisions, 0, sizeof(cm.dynEntCollisions));
    cm.numConstraints = 0;
    cm.constraints = nullptr;

    // One definition per entity (a second "classname" key does not count it
    // twice).
    int n = 0;
    // The last classname key decides. The build loop further down applies the same rule, and the
    // two must agree, since this count sizes the array that the other loop fills.
    for (const KeyValues &entity : pass.entities)
    {
        bool dyn = false;
        for (const auto &[key, value] : entity)
            if (Same(key, "classname"))
                dyn = IsDynEntClass(value);
        n += dyn;
    }
    if (n > DYNENT_MAX_ENTITIES)
        Com_RaiseError(ERR_DROP, "\025Found [%d] Dyn Entities, Max is [%d]\n", n, DYNENT_MAX_ENTITIES);

    MapConstraint_ParseEntities(pass);
    // The records must exist before any definition is built, because binding writes straight into
    // cm.constraints.
    if (!pass.constraints.empty())
    {
        cm.numConstraints = static_cast<int32_t>(pass.constraints.size());
        cm.constraints = static_cast<PhysConstraint *>(
            DynEnt_HunkAlloc(cm.numConstraints * static_cast<int>(sizeof(PhysConstraint))));
        for (int j = 0; j < cm.numConstraints; j++)
            MapConstraint_InitFromSpawn(pass, &cm.constraints[j], pass.constraints[j]);
    }

    // One block holds both kinds and the spare models, so each list is a range inside it and not a
    // separate allocation.
    auto *defs = static_cast<DynEntDef *>(DynEnt_HunkAlloc((n + DYNENT_SPARE_MODELS) * int(sizeof(DynEntDef))));
    int built = 0;
    for (const KeyValues &entity : pass.entities)
    {
        bool dyn = false;
        for (const auto &[key, value] : entity)
            if (Same(key, "classname"))
                dyn = IsDynEntClass(value);
        if (dyn)
            BuildDef(pass, entity, &defs[built++]);
    }
    // Only the first n entries are sorted, leaving the spares at the end. Being stable, the sort
    // keeps definitions that compare equal in map order.
    std::stable_sort(defs, defs + n, CompareDefs);

    int models = 0;
    int brushes = 0;
    for (int i = 0; i < n; i++)
    {
        if (defs[i].model)
        {
            defs[i].flags |= 0x200;
            models++;
        }
        else
        {
            defs[i].flags |= 0x400;
            brushes++;
        }
    }
    // After the sort the block reads brushes, models, spares. With two brushes and three models,
    // the brush list is entries 0 and 1, the model list starts at entry 2, and the spares follow
    // from entry 5 as a continuation of the model list.
    cm.dynEntDefs[1] = brushes ? defs : nullptr;
    cm.dynEntDefs[0] = defs + brushes;
    // Must be set before the loop that calls DynEnt_MakeId, which derives brush ids from it.
    cm.numMapModelDynEnts = static_cast<uint16_t>(models);
    cm.dynEntCount[0] = static_cast<uint16_t>(models + DYNENT_SPARE_MODELS);
    cm.dynEntCount[1] = static_cast<uint16_t>(brushes);
    // The server counts leave out the spare models, so the server lists cover only entities placed
    // in the map.
    cm.dynEntServerCount[0] = static_cast<uint16_t>(models);
    cm.dynEntServerCount[1] = static_cast<uint16_t>(brushes);
    // The spares come from zeroed memory, in which every slot would refer to constraint 0.
    for (int i = 0; i < DYNENT_SPARE_MODELS; i++)
        std::memset(defs[n + i].constraintIndex, DYNENT_NO_CONSTRAINT, sizeof(defs[n + i].constraintIndex));

    // Now that indices are final, each definition writes its id into the constraints listed in its
    // slots. Both ends are checked by kind and name because a slot does not tell which end was
    // bound; a constraint joining the definition to itself gets the id at both.
    for (int kind = 0; kind < 2; kind++)
    {
        const int count = kind ? brushes : models;
        for (int i = 0; i < count; i++)
        {
            const DynEntDef &def = DefList(kind)[i];
            for (uint8_t slot : def.constraintIndex)
            {
                if (slot == DYNENT_NO_CONSTRAINT || slot >= cm.numConstraints)
                    continue;
                PhysConstraint &constraint = cm.constraints[slot];
                const int id = DynEnt_MakeId(i, kind);
                if (constraint.attach1Type == MAP_ATTACH_DYNENT && constraint.attach1Name == def.targetname)
                    constraint.attach1Index = id;
                if (constraint.attach2Type == MAP_ATTACH_DYNENT && constraint.attach2Name == def.targetname)
                    constraint.attach2Index = id;
            }
        }
    }

    // A script model has no definition here to hold slots, so it passes null and only the
    // constraint's side of the link is written.
    for (const MapEntityRef &ref : pass.scriptModels)
        MapConstraint_BindEntity(pass, ref.targetName, ref.origin, ref.angles, MAP_ATTACH_SCRIPT_MODEL, nullptr);

    for (int j = 0; j < cm.numConstraints; j++)
    {
        PhysConstraint &constraint = cm.constraints[j];
        MapConstraintExtra *extra = MapConstraint_Extra(&constraint);
        if (constraint.type != MAP_CONSTRAINT_ROPE)
            continue;
        // A length of 0 means the map gave none, so it is measured between the ends, which are
        // first brought back to world space from whatever they are attached to.
        if (extra->length == 0.0f)
        {
            float end1[3] = {}, end2[3] = {};
            MapConstraint_GetWorldEnds(pass, &constraint, end1, end2);
            float d2 = 0.0f;
            for (int k = 0; k < 3; k++)
                d2 += (end2[k] - end1[k]) * (end2[k] - end1[k]);
            // Ends at (0,0,0) and (30,40,0) give a squared distance of 2500 and a length of 50.
            // Ends no more than about 0.1 apart, such as those of a rope that names no targets,
            // give 100 instead.
            extra->length = d2 > 0.01f ? std::sqrt(d2) : 100.0f;
        }
        // Applies to given and measured lengths alike: 50 with a length_scale of 1.5 becomes 75. A
        // scale of 0 counts as not set, so it does not collapse the rope.
        if (extra->lengthScale != 0.0f)
            extra->length *= extra->lengthScale;
    }

    // The collision array has four lists: 0 and 1 for client models and brushes, 2 and 3 for the
    // server's. Only the client model list has room for the spares.
    for (int kind = 0; kind < 2; kind++)
    {
        cm.dynEntPoses[kind] = AllocList<DynEntityPose>(cm.dynEntCount[kind]);
        cm.dynEntPhysicsStates[kind] = AllocList<DynEntityClientState>(cm.dynEntCount[kind]);
        cm.dynEntCollisions[kind] = AllocList<DynEntityColl>(cm.dynEntCount[kind]);
        cm.dynEntServerStates[kind] = AllocList<DynEntityServerState>(cm.dynEntServerCount[kind]);
        cm.dynEntCollisions[2 + kind] = AllocList<DynEntityColl>(cm.dynEntServerCount[kind]);
    }
}

// Returns the server's entities to the state their definitions describe: active, full health,
// collision record cleared and linked at the spawn position. DynEnt_SpawnFromMapEntities must have
// run, since this reads its counts and lists and allocates nothing.
void DynEnt_InitEntities()
{
    for (int kind = 0; kind < 2; kind++)
    {
        // The tree is emptied before the collision records are zeroed and linked again, so it
        // holds no links from an earlier start.
        DynEnt_ClearTree(kind + 2);
        for (int j = 0; j < cm.dynEntServerCount[kind]; j++)
        {
            const DynEntDef *def = DynEnt_GetDef(j, kind);
            DynEntityServerState *state = DynEnt_GetServerState(j, kind);
            state->flags = DYNENT_SERVER_ACTIVE;
            state->health = def->health;
            std::memset(DynEnt_GetColl(kind + 2, j), 0, sizeof(DynEntityColl));

            float local[2][3];
            DynEnt_GetLocalBounds(def, local[0], local[1]);
            float axis[3][3];
            Math_UnitQuatToMatrix33(def->orientation, axis);
            float mins[3], maxs[3];
            for (int i = 0; i < 3; i++)
            {
                // Finds the upright box around the rotated local box without visiting its eight
                // corners. Both bounds start at the origin, and each local axis adds its smallest
                // and largest contribution.
                mins[i] = maxs[i] = def->origin[i];
                for (int k = 0; k < 3; k++)
                {
                    // World axis i takes local axis k's image component.
                    const float m = axis[k][i];
                    // A negative factor swaps the roles of the local bounds. With local x from -2
                    // to 10 and a half turn about z, m is -1 for world x, so the box reaches from
                    // 10 below the origin to 2 above it.
                    mins[i] += m * (m >= 0.0f ? local[0][k] : local[1][k]);
                    maxs[i] += m * (m >= 0.0f ? local[1][k] : local[0][k]);
                }
            }
            DynEnt_LinkEntity(kind + 2, j, mins, maxs);
        }
    }
}

const DynEntityType *DynEnt_GetTypeRow(int type) { return &dynEntTypes[type >= 0 && type < 3 ? type : 0]; }

// Lists 0 and 1 are the client's models, spares included, and brushes; 2 and 3 are the server's.
// Any other number counts as an empty list, which makes DynEnt_IsValidIndex refuse every index in
// it.
int DynEnt_GetCount(int list)
{
    if (list < 0 || list > 3)
        return 0;
    return list < 2 ? cm.dynEntCount[list] : cm.dynEntServerCount[list - 2];
}

// Like the other accessors by index, this does no range check; DynEnt_IsValidIndex is the test to
// make beforehand.
DynEntDef *DynEnt_GetDef(int index, int kind) { return &DefList(kind)[index]; }

DynEntityPose *DynEnt_GetPose(int index, int kind)
{
    return &reinterpret_cast<DynEntityPose *>(cm.dynEntPoses[kind & 1])[index];
}

DynEntityPose *DynEnt_GetPoseById(uint16_t id)
{
    int index = 0;
    int kind = 0;
    DynEnt_SplitId(id, &index, &kind);
    return DynEnt_GetPose(index, kind);
}

DynEntityClientState *DynEnt_GetClientState(int index, int kind)
{
    return &reinterpret_cast<DynEntityClientState *>(cm.dynEntPhysicsStates[kind & 1])[index];
}

DynEntityServerState *DynEnt_GetServerState(int index, int kind)
{
    return &reinterpret_cast<DynEntityServerState *>(cm.dynEntServerStates[kind & 1])[index];
}

// Takes the list first and the index second, the reverse of the other accessors, and its list runs
// from 0 to 3 because client and server have separate collision records.
DynEntityColl *DynEnt_GetColl(int list, int index)
{
    return &reinterpret_cast<DynEntityColl *>(cm.dynEntCollisions[list & 3])[index];
}

// Ids number the models first, then the spares, then the brushes. With 10 map models, brush 2 has
// id 12 + DYNENT_SPARE_MODELS. The ids hold only until the next spawn pass changes the model
// count.
uint16_t DynEnt_MakeId(int index, int kind)
{
    return static_cast<uint16_t>(kind ? index + cm.numMapModelDynEnts + DYNENT_SPARE_MODELS : index);
}

// Inverse of DynEnt_MakeId; the two must keep the same boundary. The ids of spare models fall
// below it and come back as models.
void DynEnt_SplitId(uint16_t id, int *index, int *kind)
{
    const int firstBrush = cm.numMapModelDynEnts + DYNENT_SPARE_MODELS;
    *kind = id >= firstBrush ? 1 : 0;
    *index = *kind ? id - firstBrush : id;
}

// The bounds are in the entity's own space, before its origin and orientation are applied.
void DynEnt_GetLocalBounds(const DynEntDef *def, float mins[3], float maxs[3])
{
    if (def->model)
        XModel_LocalBounds(def->model, mins, maxs);
    else
        CM_GetClipModelBounds(def->brushModel, mins, maxs);
}

DynEntityClientState *DynEnt_GetClientStateById(uint16_t id)
{
    int index = 0;
    int kind = 0;
    DynEnt_SplitId(id, &index, &kind);
    return DynEnt_GetClientState(index, kind);
}

DynEntDef *DynEnt_GetDefById(uint16_t id)
{
    int index = 0;
    int kind = 0;
    DynEnt_SplitId(id, &index, &kind);
    return DynEnt_GetDef(index, kind);
}

int DynEnt_GetContents(const DynEntDef *def) { return def->contents; }

DynEntityPose *DynEnt_GetPoseList() { return reinterpret_cast<DynEntityPose *>(cm.dynEntPoses[0]); }

bool DynEnt_IsValidIndex(int index, int list) { return index >= 0 && index < DynEnt_GetCount(list); }

// Includes the spare models, so it exceeds the number of model entities in the map by
// DYNENT_SPARE_MODELS.
int DynEnt_GetClientModelCount() { return cm.dynEntCount[0]; }

bool DynEnt_IsIdInRange(uint16_t id)
{
    return id >= cm.numMapModelDynEnts + DYNENT_SPARE_MODELS || id < cm.dynEntCount[0];
}

// Sums the area under straight segments from the first point up to x. For the points (0,0) and
// (10,20) and x of 5, the height there is 10 and the result is 5 * (0 + 10) * 0.5 = 25. Points
// must be in ascending x. An x before the first point gives 0, and one past the last gives the
// area of the whole curve.
float DynEnt_CurveIntegral(const float *curve, float x)
{
    // A count n of values per point and the number of points, then points of
    // n + 1 floats: x and n values, of which the first is integrated.
    int32_t n = 0;
    int32_t pointCount = 0;
    // The two counts are stored as integers in the float array, so their bytes are copied instead
    // of converting the values.
    std::memcpy(&n, curve, sizeof(n));
    std::memcpy(&pointCount, curve + 1, sizeof(pointCount));
    if (n < 1)
        return 0.0f;
    const float *points = curve + 2;
    const int stride = n + 1;
    float area = 0.0f;
    for (int i = 0; i + 1 < pointCount; i++)
    {
        const float *p = points + i * stride;
        const float *q = p + stride;
        if (x <= p[0])
            break;
        // The curve's last point ends at its x: the caller gives the range.
        const float x1 = std::min(x, q[0]);
        // Two points at the same x form a vertical step: t stays 0 to avoid dividing by zero, and
        // the zero width adds no area.
        const float t = q[0] > p[0] ? (x1 - p[0]) / (q[0] - p[0]) : 0.0f;
        const float y1 = p[1] + (q[1] - p[1]) * t;
        area += (x1 - p[0]) * (p[1] + y1) * 0.5f;
        if (x <= q[0])
            break;
    }
    return area;
}
