// Config-string indices of the game's named objects (models, sounds,
// effects, shell shocks, materials, localized strings, tag names), the
// registered model handles, the small entity utilities the game shares, and
// the skeleton and tag geometry of entities with model instances.
#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "filesystem/loc.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_constcs.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <cstring>

namespace
{
// This size counts the terminator, so 63 characters is the longest material name accepted.
constexpr int MATERIAL_NAME_SIZE = 64;

// The model loaded for each model slot when it was registered.
XModel *g_cachedModels[MAX_MODELS];

// Indexed directly by an entity's eType, so the order here must follow the entity type constants.
// A type added before ET_EVENTS without a name here would leave a null entry at the end.
const char *const g_entityTypeNames[ET_EVENTS] = {
    "ET_GENERAL",
    "ET_PLAYER",
    "ET_PLAYER_CORPSE",
    "ET_ITEM",
    "ET_MISSILE",
    "ET_INVISIBLE",
    "ET_SCRIPTMOVER",
    "ET_SOUND_BLEND",
    "ET_FX",
    "ET_LOOP_FX",
    "ET_PRIMARY_LIGHT",
    "ET_MOUNTED_MG",
    "ET_HELICOPTER",
    "ET_PLANE",
    "ET_VEHICLE",
    "ET_VEHICLE_COLLMAP",
    "ET_VEHICLE_CORPSE",
    "ET_ACTOR",
    "ET_ACTOR_SPAWNER",
    "ET_ACTOR_CORPSE",
};

// The existing script string of a name as its range compares it: ranges
// above the case-sensitive part of the table hold lower-case texts.
uint32_t G_FindRangeString(const char *name, int first)
{
    return first > COM_CONSTANT_CASE_SENSITIVE_LAST ? Scr_FindLowercaseString(name, 0) : Scr_FindString(name, 0);
}

// A slot counts as free when its text is the empty string.
bool G_ConfigSlotIsEmpty(int index) { return !SV_ConfigstringText(index)[0]; }

// The config-string index reserved for the name as a constant, when it lies
// in slots 1 to slots - 1 of the range; else -1.
int G_ConstantSlotInRange(const char *name, int first, int slots)
{
    // The lower bound is strict because index 0 means "no name". With first 100 and slots 10,
    // constants 101 to 109 are accepted, while 100 and 110 give -1.
    const int index = Com_ConstantConfigStringIndex(Com_FindConstantConfigString(name));
    return index > first && index < first + slots ? index : -1;
}

// Fills the model handle and the config string together, so that a model index found by name also
// has its model in g_cachedModels.
void G_RegisterModelSlot(int slot, const char *name)
{
    g_cachedModels[slot] = SV_RegisterXModel(name);
    SV_SetConfigstring(CS_MODELS + slot, name);
}

// The instance of an entity, bound by the server to the entity's number.
DObj *G_EntityDObj(const gentity *ent) { return DObj_FindForServerEntity(SV_NumForGentity(ent)); }

// Lets the controller of the entity's handler row turn bones of the set.
void G_RunBoneController(gentity *ent, const uint32_t *bones)
{
    const EntityHandler &row = G_EntityHandler(ent);
    if (!row.controller)
        return;
    // The controller receives its own writable copy, so the caller's const set is still unchanged
    // when it goes on to DObj_CalcBoneMatrices.
    int partBits[4];
    std::memcpy(partBits, bones, sizeof(partBits));
    row.controller(ent, partBits);
}

void G_SetStationary(Trajectory *tr, float *current, const float *value)
{
    // The input is copied before anything is written, so value may point into the trajectory or at
    // current itself.
    float copy[3];
    Math_CopyVec3(value, copy);
    // With type, time, duration and delta all zero, the trajectory stays at its base, which is the
    // same point as current.
    tr->trType = 0;
    tr->trTime = 0;
    tr->trDuration = 0;
    Math_CopyVec3(copy, tr->trBase);
    tr->trDelta[0] = tr->trDelta[1] = tr->trDelta[2] = 0.0f;
    Math_CopyVec3(copy, current);
}

// Checks that the whole field lies inside the record, not just its first byte: a two-byte field at
// offset sizeof(gentity) - 1 is refused. The find functions call this before they read raw memory
// at the offset.
void G_CheckFieldOffset(int fieldOffset, int width, const char *caller)
{
    if (fieldOffset < 0 || fieldOffset + width > static_cast<int>(sizeof(gentity)))
        Com_RaiseError(ERR_DROP, "\x15%s: field offset %i is outside the entity record", caller, fieldOffset);
}

// The first entity number after from (0 for null); from must be a record of the array.
int G_FirstNumberAfter(const gentity *from, const char *caller)
{
    // Null starts a new search at entity 0. Passing the previous match resumes behind it: a match
    // at number 7 continues at 8, and the last record of the array gives MAX_GENTITIES, which ends
    // the caller's loop.
    if (!from)
        return 0;
    if (from < g_entities || from >= g_entities + MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "\x15%s: the start is not a game entity", caller);
    return static_cast<int>(from - g_entities) + 1;
}

// Capped at the array size so that loops over g_entities cannot run past its end.
int G_EntityCountBound() { return level.num_entities < MAX_GENTITIES ? level.num_entities : MAX_GENTITIES; }
}  // namespace

// --- Config-string indices ----------------------------------------------------------

int G_FindConfigstringIndex(const char *name, int first, int slots, int create, const char *kind)
{
    // Returned indices are relative to first, and 0 stands for no name. That is why the loops
    // below start at 1 and leave slot 0 alone.
    if (!name || !name[0])
        return 0;
    // An id of 0 means the text is not in the string table yet, so no slot can be holding it and
    // the search below is skipped.
    const uint32_t id = G_FindRangeString(name, first);
    if (create)
    {
        // A name with a reserved slot goes there before the general search is tried. With first
        // 100 and a constant at 103, the result is 3.
        const int constant = G_ConstantSlotInRange(name, first, slots);
        if (constant >= 0)
        {
            // The string is set again only when the slot does not hold it yet, so repeated
            // requests for a constant leave the config string untouched.
            if (!id || SV_ConfigstringId(constant) != id)
                SV_SetConfigstring(constant, name);
            return constant - first;
        }
    }
    if (id)
    {
        // The whole range is scanned rather than stopping at the first empty slot, since reserved
        // slots not yet filled can leave gaps between used ones.
        for (int i = 1; i < slots; i++)
        {
            if (SV_ConfigstringId(first + i) == id)
                return i;
        }
    }
    // Lookup mode adds nothing. A caller that passes a null kind gets a quiet 0, while one that
    // passes a kind raises a script error naming it.
    if (!create)
    {
        if (kind)
            Scr_RaiseServerError(Com_FormatTemp("%s \"%s\" not precached", kind, name), false);
        return 0;
    }
    // The first pass steps over empty slots that are reserved for constants, so ordinary names do
    // not take them while other room is left.
    for (int i = 1; i < slots; i++)
    {
        if (G_ConfigSlotIsEmpty(first + i) && !Com_IsConstantConfigString(first + i))
        {
            SV_SetConfigstring(first + i, name);
            return i;
        }
    }
    // With no ordinary slot free, an empty reserved slot is given up, with a warning, rather than
    // failing at once.
    for (int i = 1; i < slots; i++)
    {
        if (G_ConfigSlotIsEmpty(first + i))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_CLIENT,
                                      "Warning: abandoning const config string CS_%s slot for string %s\n",
                                      BG_ConfigStringCategoryName(first + i), name);
            SV_SetConfigstring(first + i, name);
            return i;
        }
    }
    // The range is printed before the error is raised, so the log shows which names filled it.
    Com_PrintToChannel(CON_CHANNEL_SERVER, "G_FindConfigstringIndex: overflow...\n");
    Com_PrintToChannel(CON_CHANNEL_SERVER, "Dumping these %i Config Strings:\n", slots);
    for (int i = 1; i < slots; i++)
        Com_PrintToChannel(CON_CHANNEL_SERVER, "%i: %s\n", i, SV_ConfigstringText(first + i));
    Com_RaiseError(ERR_DROP, "\025G_FindConfigstringIndex: overflow (%d): '%s'", first, name);
    return 0;
}

// Creation is always on, so an alias can take a slot after level start too. The kind is null
// because it is read only in lookup mode.
uint16_t G_SoundConfigIndex(const char *aliasName)
{
    return static_cast<uint16_t>(G_FindConfigstringIndex(aliasName, CS_SOUND_ALIASES, MAX_SOUND_ALIASES, 1, nullptr));
}

int G_ShellshockConfigIndex(const char *name)
{
    return G_FindConfigstringIndex(name, CS_SHELLSHOCKS, MAX_SHELLSHOCKS, 1, nullptr);
}

// Effects can be added only while the level is initializing. Afterwards this is a lookup, and an
// unknown effect raises a "not precached" script error and gives 0.
int G_EffectConfigIndex(const char *name)
{
    return G_FindConfigstringIndex(name, CS_EFFECTS, MAX_EFFECTS, level.initializing, "effect");
}

int G_MaterialConfigIndex(const char *name)
{
    if (!name)
        return 0;
    // A longer name would be cut to another material's name: the script that
    // asked for it gets the error (the name shown cut to the limit).
    if (std::strlen(name) >= static_cast<size_t>(MATERIAL_NAME_SIZE))
    {
        Scr_RaiseServerError(Com_FormatTemp("material name '%.*s...' is longer than %i characters",
                                            MATERIAL_NAME_SIZE - 1, name, MATERIAL_NAME_SIZE - 1),
                             false);
        return 0;
    }
    // Lowering a local copy leaves the caller's text alone and gives names that differ only in
    // case the same index: "Metal" and "metal" share one slot.
    char lowered[MATERIAL_NAME_SIZE];
    I_CopyBounded(lowered, name, sizeof(lowered));
    I_LowerCase(lowered);
    return G_FindConfigstringIndex(lowered, CS_MATERIALS, MAX_MATERIALS, level.initializing, "material");
}

int G_TagNameConfigIndex(const char *tagName)
{
    return G_FindConfigstringIndex(tagName, CS_TAG_NAMES, MAX_TAG_NAMES, 1, nullptr);
}

// Unlike effects and materials, a string missing after initialization can still be added. The two
// loc dvars decide whether that happens silently, with a warning, or not at all with a script
// error.
int G_LocalizedStringConfigIndex(const char *text)
{
    static const char *const kind = "localized string";
    if (!text || !text[0])
        return 0;
    // While the level initializes, or with warnings switched off, a missing string is simply
    // created.
    if (level.initializing || !Dvar_GetBool(loc_warnings))
        return G_FindConfigstringIndex(text, CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, 1, kind);
    const bool asErrors = Dvar_GetBool(loc_warningsAsErrors);
    // The first call only looks the string up. The kind is passed only when warnings count as
    // errors, so that otherwise a miss stays quiet and can be handled below.
    const int found =
        G_FindConfigstringIndex(text, CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, 0, asErrors ? kind : nullptr);
    // In error mode a miss has already raised the script error, so 0 is returned and no slot is
    // filled.
    if (found || asErrors)
        return found;
    // The string was missing but is tolerated: it gets a slot now, and the warning follows once
    // that has worked.
    const int made = G_FindConfigstringIndex(text, CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, 1, kind);
    if (made)
        Com_PrintWarningToChannel(CON_CHANNEL_SCRIPT, "WARNING: %s \"%s\" not precached\n", kind, text);
    return made;
}

// --- Models -------------------------------------------------------------------------------

int G_ModelIndex(const char *modelName)
{
    if (!modelName || !modelName[0])
        return 0;
    // Model names are looked up in lower case whatever their range, so the result does not depend
    // on how the caller spells the case.
    const uint32_t id = Scr_FindLowercaseString(modelName, 0);
    if (level.initializing)
    {
        // Reserved model slots are considered only during initialization, because filling one
        // registers the model. After that, a constant's model is found by the search below like
        // any other.
        const int constant = G_ConstantSlotInRange(modelName, CS_MODELS, MAX_MODELS);
        if (constant >= 0)
        {
            const int slot = constant - CS_MODELS;
            if (!id || SV_ConfigstringId(constant) != id)
                G_RegisterModelSlot(slot, modelName);
            return slot;
        }
    }
    if (id)
    {
        for (int i = 1; i < MAX_MODELS; i++)
        {
            if (SV_ConfigstringId(CS_MODELS + i) == id)
                return i;
        }
    }
    // No model is registered from here once the level is running. A name that was not registered
    // in time raises a script error and yields 0, the index for no model.
    if (!level.initializing)
    {
        Scr_RaiseServerError(Com_FormatTemp("model '%s' not precached", modelName), false);
        return 0;
    }
    // Slots are chosen as in G_FindConfigstringIndex: unreserved empty ones first, then reserved
    // ones with a warning. G_RegisterModelSlot must do the filling, as setting the string alone
    // would leave the cached handle behind.
    for (int i = 1; i < MAX_MODELS; i++)
    {
        if (G_ConfigSlotIsEmpty(CS_MODELS + i) && !Com_IsConstantConfigString(CS_MODELS + i))
        {
            G_RegisterModelSlot(i, modelName);
            return i;
        }
    }
    for (int i = 1; i < MAX_MODELS; i++)
    {
        if (G_ConfigSlotIsEmpty(CS_MODELS + i))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_CLIENT,
                                      "Warning: abandoning const config string model slot for string %s\n", modelName);
            G_RegisterModelSlot(i, modelName);
            return i;
        }
    }
    Com_RaiseError(ERR_DROP, "\025G_ModelIndex: overflow");
    return 0;
}

// A null or empty name clears the model to 0. After initialization the name must already be
// registered; otherwise G_ModelIndex raises a script error and its 0 is what gets stored.
void G_SetEntityModel(gentity *ent, const char *modelName)
{
    ent->model = modelName && modelName[0] ? static_cast<uint16_t>(G_ModelIndex(modelName)) : 0;
}

// Gives the script string id of the slot's name, not its text; an index out of range gives 0.
uint32_t G_ModelNameForIndex(int modelIndex)
{
    if (modelIndex < 0 || modelIndex >= MAX_MODELS)
        return 0;
    return SV_ConfigstringId(CS_MODELS + modelIndex);
}

// The result can be null even for an index in range, when no model was stored in that slot, so
// callers must test it.
XModel *G_CachedModelForIndex(int modelIndex)
{
    if (modelIndex < 0 || modelIndex >= MAX_MODELS)
        return nullptr;
    return g_cachedModels[modelIndex];
}

// Stores a model under a slot without the config string (the model
// override of a non-zone level).
void G_SetCachedModel(int modelIndex, XModel *model)
{
    // Slot 0 is refused here although the readers accept it, because index 0 has to go on meaning
    // "no model".
    if (modelIndex <= 0 || modelIndex >= MAX_MODELS)
        Com_RaiseError(ERR_DROP, "\x15G_SetCachedModel: bad model index %i", modelIndex);
    g_cachedModels[modelIndex] = model;
}

// Drops the handles only; the model config strings stay as they are.
void G_ClearCachedModels() { std::memset(g_cachedModels, 0, sizeof(g_cachedModels)); }

// Returns 0 both for a slot without a model and for a model whose collision bounds are not given,
// so test the result before using mins and maxs.
int G_ModelBoundsForIndex(int modelIndex, float *mins, float *maxs)
{
    const XModel *model = G_CachedModelForIndex(modelIndex);
    return model && XModel_GetCollBounds(model, mins, maxs) ? 1 : 0;
}

// --- Entity utilities -------------------------------------------------------------------

void G_SetEntityOrigin(gentity *ent, const float *origin)
{
    // The networked trajectory and the current origin are written together, so neither keeps an
    // old position. G_SetEntityAngles does the same for the angles.
    G_SetStationary(&ent->s.lerp.pos, ent->r.currentOrigin, origin);
}

void G_SetEntityAngles(gentity *ent, const float *angles)
{
    G_SetStationary(&ent->s.lerp.apos, ent->r.currentAngles, angles);
}

// Alias index 0 means no sound, so it queues no event.
void G_PlaySoundAliasEvent(gentity *ent, uint16_t aliasIndex)
{
    if (aliasIndex)
        G_QueueEntityEvent(ent, EV_SOUND_ALIAS, aliasIndex);
}

// An entity without a client has no player state to hold the event; 0 tells the caller that
// nothing was queued.
int G_QueueClientEventWithParm(gentity *ent, int event, int eventParm)
{
    if (!ent->client)
        return 0;
    BG_QueuePlayerEventWithParm(event, eventParm, &ent->client->ps);
    return 1;
}

// This assigns the whole flag field rather than adding a bit, so flags set earlier are cleared and
// others must be set after this call.
void G_SetEntityBroadcast(gentity *ent) { ent->r.svFlags = 8; }

void G_SetFreeAfterEvent(gentity *ent) { ent->releaseAfterEvent = 1; }

// Returns the next entity in use after from whose 16-bit script string field equals stringId.
// Callers walk through the matches by passing each result back in until they get null. The offset
// must be that of a uint16_t field, as the type itself cannot be checked.
gentity *G_FindEntityByStringField(gentity *from, int fieldOffset, uint32_t stringId)
{
    G_CheckFieldOffset(fieldOffset, sizeof(uint16_t), "G_FindEntityByStringField");
    for (int n = G_FirstNumberAfter(from, "G_FindEntityByStringField"); n < G_EntityCountBound(); n++)
    {
        gentity *ent = &g_entities[n];
        if (!ent->r.inUse)
            continue;
        uint16_t field;
        // memcpy reads the field without relying on the alignment or type of the computed address.
        std::memcpy(&field, reinterpret_cast<const uint8_t *>(ent) + fieldOffset, sizeof(field));
        // A zero field is unset, so searching for string id 0 finds nothing rather than each
        // entity that lacks the field.
        if (field && field == stringId)
            return ent;
    }
    return nullptr;
}

// Works like G_FindEntityByStringField, but the offset must be that of a const char pointer, and
// texts are compared without regard to case. Entities whose pointer is null are skipped.
gentity *G_FindEntityByTextField(gentity *from, int fieldOffset, const char *text)
{
    G_CheckFieldOffset(fieldOffset, sizeof(const char *), "G_FindEntityByTextField");
    for (int n = G_FirstNumberAfter(from, "G_FindEntityByTextField"); n < G_EntityCountBound(); n++)
    {
        gentity *ent = &g_entities[n];
        if (!ent->r.inUse)
            continue;
        const char *field;
        std::memcpy(&field, reinterpret_cast<const uint8_t *>(ent) + fieldOffset, sizeof(field));
        if (field && !I_CompareCaseless(field, text))
            return ent;
    }
    return nullptr;
}

const char *G_EntityTypeName(const gentity *ent) { return G_EntityTypeNameForIndex(ent->s.eType); }

const char *G_EntityTypeNameForIndex(int eType)
{
    // Event entities (ET_EVENTS and above) and damaged records have no name of the table.
    if (eType < 0 || eType >= ET_EVENTS)
        return "UNKNOWN";
    return g_entityTypeNames[eType];
}

void G_SetScriptStringText(uint16_t *slot, const char *text)
{
    // The slot owns a reference to its string, which has to be given back before the slot is
    // overwritten. Zero means it holds none.
    if (*slot)
        Scr_StringRelease(0, *slot);
    *slot = Scr_InternString(text, 0, 0);
}

void G_StartDeleteThread(gentity *ent)
{
    // An offset of 0 means there is no delete script to run, so no thread is started.
    const int codeOffset = G_DeleteScriptEntryPoint();
    if (!codeOffset)
        return;
    // The handle is released at once because nothing here waits for the thread or refers to it
    // again.
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, SV_NumForGentity(ent), SCRIPT_CLASS_ENTITY, codeOffset, 0, 0), 0);
}

// --- Skeletons and tags ------------------------------------------------------------------

void G_CalcEntityBonePose(gentity *entity, const DObjPartBits *bones)
{
    // A true result from SV_BuildEntitySkeleton leaves nothing to do here. Otherwise the
    // controller must run before the matrices are calculated, so that the bones it turns are taken
    // into account.
    DObj *instance = G_EntityDObj(entity);
    if (!instance || SV_BuildEntitySkeleton(instance, bones))
        return;
    G_RunBoneController(entity, bones->words);
    DObj_CalcBoneMatrices(instance, bones->words);
}

// Does for one bone what G_CalcEntityBonePose does for a set. An entity without an instance is
// ignored, but a bone number outside the instance raises an error.
void G_CalcEntityBone(gentity *ent, int boneIndex)
{
    DObj *instance = G_EntityDObj(ent);
    if (!instance)
        return;
    if (boneIndex < 0 || boneIndex >= DObj_GetNumBones(instance))
        Com_RaiseError(ERR_DROP, "\x15G_CalcEntityBone: entity %i has no bone %i", SV_NumForGentity(ent), boneIndex);
    if (SV_BuildEntitySkeletonForParts(instance, boneIndex))
        return;
    // Only the set that DObj_GetBoneChain gives for this bone is posed, not the whole skeleton.
    // Its four words are the size that G_RunBoneController copies.
    uint32_t bones[4];
    DObj_GetBoneChain(instance, boneIndex, bones);
    G_RunBoneController(ent, bones);
    DObj_CalcBoneMatrices(instance, bones);
}

// Poses the bone first and then returns its matrix. Unlike in G_CalcEntityBone, a missing instance
// is an error here, because callers use the result without a null test. The pointer leads into the
// instance's skeleton memory, so it is not the caller's to free.
const BoneMatrix *G_EntityBoneMatrix(gentity *ent, int boneIndex)
{
    DObj *instance = G_EntityDObj(ent);
    if (!instance || boneIndex < 0 || boneIndex >= DObj_GetNumBones(instance))
        Com_RaiseError(ERR_DROP, "\x15G_EntityBoneMatrix: entity %i has no bone %i", SV_NumForGentity(ent), boneIndex);
    G_CalcEntityBone(ent, boneIndex);
    const BoneMatrix *matrices = DObj_GetSkeletonMatrices(instance);
    if (!matrices)
        Com_RaiseError(ERR_DROP, "\x15G_EntityBoneMatrix: no skeleton memory for entity %i", SV_NumForGentity(ent));
    return &matrices[boneIndex];
}

// A tag the entity does not have gives null rather than an error, so callers must test the result.
const BoneMatrix *G_EntityTagMatrix(gentity *ent, uint32_t tagName)
{
    const int boneIndex = SV_GetEntityBoneIndex(ent, tagName);
    if (boneIndex < 0)
        return nullptr;
    return G_EntityBoneMatrix(ent, boneIndex);
}

// Writes four rows to out: the three world axes of the bone, then its world position. The result
// depends on the entity's current origin and angles, so those must be up to date.
void G_BoneMatrixToWorld(const gentity *ent, const BoneMatrix *bone, float (*out)[3])
{
    float entityAxis[3][3];
    Math_AnglesToAxisMatrix(ent->r.currentAngles, entityAxis);
    float boneAxis[3][3];
    XModel_QuatAxes(bone->quat, bone->transScale, boneAxis);
    // The bone's axes come first and the entity's second, which carries the bone from entity space
    // into world space. Swapping them would give a different rotation.
    Math_MultiplyMatrix33(boneAxis, entityAxis, out);
    float offset[3];
    // The bone's position is relative to the entity, so it is rotated before the origin is added.
    // For an unrotated entity at (100, 0, 0) and a bone at (10, 0, 0), the result is (110, 0, 0).
    Math_MultiplyVecByMatrix33(entityAxis, bone->trans, offset);
    Math_AddVec3(ent->r.currentOrigin, offset, out[3]);
}

void G_CalcTagParentAxis(gentity *ent, float (*out)[3])
{
    const TagLink *link = ent->tagLink;
    if (!link)
        Com_RaiseError(ERR_DROP, "\x15G_CalcTagParentAxis: entity %i is not attached", SV_NumForGentity(ent));
    gentity *parent = link->parent;
    // A negative tag index means the entity is attached to the parent itself rather than to one of
    // its bones, so the parent's own angles and origin serve as the frame.
    if (link->tagIndex < 0)
    {
        Math_AnglesToAxisMatrix(parent->r.currentAngles, out);
        Math_CopyVec3(parent->r.currentOrigin, out[3]);
        return;
    }
    G_BoneMatrixToWorld(parent, G_EntityBoneMatrix(parent, link->tagIndex), out);
}

// The stored offset is relative to the parent frame, so multiplying it by that frame gives the
// world placement. The entity must be attached, or G_CalcTagParentAxis raises an error.
void G_CalcAttachedEntityMatrix(gentity *ent, float (*out)[3])
{
    float parent[4][3];
    G_CalcTagParentAxis(ent, parent);
    Math_MultiplyMatrix43(ent->tagLink->offset, parent, out);
}

// Moves an attached entity to where its parent or tag now is. Mode 0 sets position and all angles,
// mode 1 position and yaw, mode 2 position alone; other modes, and entities that are not attached,
// change nothing.
void G_ApplyTagTransform(gentity *ent, int mode)
{
    if (!ent->tagLink)
        return;
    float m[4][3];
    switch (mode)
    {
    case 0:
        G_CalcAttachedEntityMatrix(ent, m);
        Math_CopyVec3(m[3], ent->r.currentOrigin);
        Math_AnglesFromAxis(m, ent->r.currentAngles);
        break;
    case 1:
        G_CalcAttachedEntityMatrix(ent, m);
        Math_CopyVec3(m[3], ent->r.currentOrigin);
        // Only the yaw is taken, from the first axis row; pitch and roll keep the values they had.
        ent->r.currentAngles[1] = Math_YawOfVec2(m[0]);
        break;
    case 2:
        G_CalcTagParentAxis(ent, m);
        // Transforming just the offset's position row gives the same origin as the full product in
        // the other modes, without working out a rotation that mode 2 does not use.
        Math_TransformPoint43(ent->tagLink->offset[3], m, ent->r.currentOrigin);
        break;
    default:
        break;
    }
}

// The reverse of G_CalcAttachedEntityMatrix: it stores the offset that reproduces the entity's
// present placement. With an unrotated parent at (100, 0, 0) and the entity at (110, 0, 0), the
// position row becomes (10, 0, 0); once the parent is at (200, 0, 0), applying it gives (210, 0,
// 0).
void G_CaptureTagOffset(gentity *ent, int rotationOnly)
{
    TagLink *link = ent->tagLink;
    if (!link)
        return;
    float parent[4][3];
    G_CalcTagParentAxis(ent, parent);
    float placement[4][3];
    Math_AnglesToAxisMatrix(ent->r.currentAngles, placement);
    if (rotationOnly)
    {
        // For a pure rotation the transpose is the inverse. Only the three axis rows of the offset
        // are rewritten, so the stored position row stays as it was.
        float parentTranspose[3][3];
        Math_TransposeMatrix33(parent, parentTranspose);
        Math_MultiplyMatrix33(placement, parentTranspose, link->offset);
        return;
    }
    // The position row is filled only here, as the rotation-only path above never reads it.
    Math_CopyVec3(ent->r.currentOrigin, placement[3]);
    float inverse[4][3];
    Math_InvertMatrix43(parent, inverse);
    Math_MultiplyMatrix43(placement, inverse, link->offset);
}

int G_AdvanceEntityAnimation(gentity *ent, int flag)
{
    if (!SV_EntityHasDObj(ent))
        return 0;
    // The frame time is scaled from milliseconds to seconds: 50 becomes 0.05.
    return SV_UpdateEntityAnimTree(ent, static_cast<float>(level.frameTime) * 0.001f, flag);
}

// Turns the lower and upper limits into a centre and a half-width for pitch and yaw. With limits
// -30 and 50 around a base angle of 90, the range is 40 and the centre 90 + 50 - 40 = 100, which
// allows 60 to 140.
void G_SetClientViewClamp(GameClient *client, const float *baseAngles)
{
    for (int axis = 0; axis < 2; axis++)
    {
        const float range = (client->viewClampUpper[axis] - client->viewClampLower[axis]) * 0.5f;
        client->ps.viewAngleClampRange[axis] = range;
        // The centre is wrapped because the sum can leave the circle: a base of 350 with the same
        // limits gives 360, which becomes 0.
        client->ps.viewAngleClampBase[axis] =
            Math_WrapAngle360(baseAngles[axis] + client->viewClampUpper[axis] - range);
    }
}
