// Read-only questions scripts ask about the game's data: weapon definitions,
// model parts, animation lengths, deltas and notetracks, line and box
// traces, string-table values, and the position of a tag on an entity's
// model.  Nothing here changes the world; the tag lookup keeps the last
// answer in the level so that repeated questions in one frame cost one
// skeleton calculation.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_client_local.h"

#include "animation/animation.h"
#include "filesystem/fs_text.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"

#include <cstring>

namespace
{

constexpr int SERVER_INSTANCE = 0;
// Both CHARACTERS masks are their plain partner plus the same two bits, 0x2008000, so the flag in
// argument 2 of the bullet and sight traces switches the same contents on. A change to one pair
// probably belongs in the other as well.
constexpr int BULLET_TRACE_MASK_CHARACTERS = 0x280e833;
constexpr int BULLET_TRACE_MASK = 0x806833;
constexpr int SIGHT_TRACE_MASK_CHARACTERS = 0x2809803;
constexpr int SIGHT_TRACE_MASK = 0x801803;
constexpr int PHYSICS_TRACE_MASK = 0x820011;
// Zero bounds shrink a box trace to a line; they serve as both mins and maxs.
constexpr float POINT_BOUNDS[3] = {0.0f, 0.0f, 0.0f};
constexpr float MILLISECONDS_TO_SECONDS = 0.001f;
// The animation findanimbyname answers with when the tree lacks the name.
constexpr uint32_t FIRST_ANIMATION_OF_FIRST_TREE = (1u << 16) | 1u;

// The text of a script string; "" for none.
const char *StringOrEmpty(uint32_t stringIndex)
{
    // The result goes straight into %s formats, so a missing string must become "" and not a null
    // pointer.
    const char *text = Scr_StringText(stringIndex, SERVER_INSTANCE);
    return text ? text : "";
}

// --- Weapons ---------------------------------------------------------------------------------

// The weapon of the name in argument 0, found (or registered while the level
// initialises); 0 when unknown.
int ArgWeapon(const char **name)
{
    *name = Scr_ArgString(0, SERVER_INSTANCE);
    // The name is handed back even when the answer is 0, because callers put it in their messages.
    // Callers of this function must handle 0 themselves; ArgCheckedWeapon is the variant that
    // raises an error instead.
    return G_FindOrRegisterWeapon(*name);
}

// The definition of the weapon named by argument 0; an unknown name is the
// argument error of the weapon look-up.
const WeaponDef *ArgCheckedWeapon()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    // Called for its check alone, and before the definition is fetched: the callers dereference
    // the returned definition at once without testing it.
    G_ScriptWeaponIndex(weapon, name);
    return BG_GetWeaponDef(weapon);
}

// --- Animations -------------------------------------------------------------------------------

struct AnimArg
{
    // The pair is what the XAnim calls take; it is meaningful only after ArgAnimation has returned
    // true.
    const XAnimSet *set;
    int index;
};

// The animation of an argument: its tree's set and its entry; false (after
// the error) for a value whose tree is not loaded any more or that lies past
// the tree's entries, which is refused rather than read.
bool ArgAnimation(int argIndex, AnimArg *anim)
{
    // A script animation value packs two numbers: the tree in the upper 16 bits and the entry in
    // the lower 16. 0x30007 is entry 7 of tree 3. GScr_FindAnimByName builds values in the same
    // layout, so the two must change together.
    const uint32_t animation = Scr_ArgAnim(argIndex, nullptr, SERVER_INSTANCE);
    anim->set = Scr_AnimTreeByIndex(static_cast<int>(animation >> 16), SERVER_INSTANCE);
    anim->index = static_cast<int>(animation & 0xFFFF);
    // The set is tested first because the entry count is read from it. The comparison is strict: a
    // set of 8 entries accepts 0 to 7.
    if (anim->set && anim->index < XAnim_SetEntryCount(anim->set))
        return true;
    Scr_RaiseArgError(argIndex, "animation is not in a loaded anim tree", SERVER_INSTANCE);
    return false;
}

// The optional fraction of the animation in an argument (fallback when it is
// absent), which must lie in 0 to 1.
float ArgAnimTime(int argIndex, float fallback, const char *message)
{
    // Arguments count from 0, so argument 2 exists only when the count is at least 3. With just an
    // animation and a start time given, the end time takes its fallback of 1.
    if (Scr_ArgCount(SERVER_INSTANCE) <= argIndex)
        return fallback;
    const float t = Scr_ArgFloat(argIndex, SERVER_INSTANCE);
    if (t < 0.0f || t > 1.0f)
        Scr_RaiseArgError(argIndex, message, SERVER_INSTANCE);
    return t;
}

// The root rotation (z, w) and translation of an animation between the
// times of arguments 1 and 2; false when the animation is refused.
bool ArgAnimDelta(float *rotation, float *translation)
{
    AnimArg anim{};
    if (!ArgAnimation(0, &anim))
        return false;
    // Both times are fractions of the animation, not seconds. Only their range is checked, not
    // their order, so a start later than the end is passed on as given.
    const float start = ArgAnimTime(1, 0.0f, "start time must be between 0 and 1");
    const float end = ArgAnimTime(2, 1.0f, "end time must be between 0 and 1");
    XAnim_CalcDeltaBetweenTimes(anim.set, anim.index, rotation, translation, start, end);
    return true;
}

// --- Traces -----------------------------------------------------------------------------------

// The entity argument 3 names for a trace to ignore, 1023 (none) without one.
int ArgTraceIgnoredEntity()
{
    // The count is tested before the type, so the type of an absent argument is not asked for. An
    // explicit undefined counts as no entity, which lets a script pass a variable that may be
    // unset.
    if (Scr_ArgCount(SERVER_INSTANCE) > 3 && Scr_ArgType(3, SERVER_INSTANCE) != VAR_UNDEFINED)
        return G_ScriptArgEntity(3)->s.number;
    return ENTITYNUM_NONE;
}

// Shared by the point and player-box physics traces, which differ only in the bounds. No entity is
// ignored, and the script gets a position, not the fraction or what was hit.
void PushTraceEnd(const float *mins, const float *maxs)
{
    float start[3], end[3];
    Scr_ArgFiniteVector(0, start, SERVER_INSTANCE);
    Scr_ArgFiniteVector(1, end, SERVER_INSTANCE);
    TraceResult trace;
    G_TraceBox(&trace, start, mins, maxs, end, ENTITYNUM_NONE, PHYSICS_TRACE_MASK, 0, 0);
    float hit[3], delta[3];
    Math_SubtractVec3(end, start, delta);
    // The end position is start + fraction * (end - start). From (0, 0, 0) to (100, 0, 0) with a
    // fraction of 0.25 it is (25, 0, 0); a fraction of 1 gives the requested end. For a box this
    // is where its origin stops, not the point of contact.
    Math_MultiplyAddVec3(start, trace.fraction, delta, hit);
    Scr_PushVector(hit, SERVER_INSTANCE);
}

// --- String tables ----------------------------------------------------------------------------

// The value tableLookup and tableLookupIString find; null when the server
// reads no fast files or no table of the name exists (nothing is found then).
const char *TableLookupValue(const char *usage)
{
    // Tested before the arguments, so without fast files even a call with too few arguments prints
    // this line and raises no usage error.
    if (!Com_UsingFastFiles())
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "You cannot do table lookups without fastfiles.\n");
        return nullptr;
    }
    if (Scr_ArgCount(SERVER_INSTANCE) < 3)
    {
        Scr_RaiseError(usage, SERVER_INSTANCE);
        return nullptr;
    }
    const char *fileName = Scr_ArgString(0, SERVER_INSTANCE);
    const int searchColumn = Scr_ArgInt(1, SERVER_INSTANCE);
    const char *searchValue = Scr_ArgString(2, SERVER_INSTANCE);
    const int resultColumn = Scr_ArgInt(3, SERVER_INSTANCE);
    // Preset to null, since the test after the load is how a missing table is recognised.
    StringTable *table = nullptr;
    StringTable_LoadByName(fileName, &table);
    if (!table)
        return nullptr;
    // Both callers turn a null value into "", so a script can't tell a missing table from a
    // missing row or an empty cell.
    return StringTable_LookupValue(table, searchColumn, searchValue, resultColumn);
}

}  // namespace

void GScr_GetWeaponModel()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    if (!weapon)
    {
        // I_CompareCaseless gives 0 for equal names. An empty name and "none" in any letter case
        // are legitimate ways to say no weapon, so they get the empty model name without a console
        // message.
        if (name[0] && I_CompareCaseless(name, "none"))
            Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP, "unknown weapon '%s' in getWeaponModel\n", name);
        Scr_PushString("", SERVER_INSTANCE);
        return;
    }
    const WeaponDef *def = BG_GetWeaponDef(weapon);
    // Slot 0 is the default model. It stays chosen when the second argument is absent, out of
    // range, or names a slot that holds no model, so a bad slot number is no script error.
    int slot = 0;
    if (Scr_ArgCount(SERVER_INSTANCE) > 1)
    {
        const int asked = Scr_ArgInt(1, SERVER_INSTANCE);
        if (asked >= 0 && asked < WEAPON_MODEL_COUNT && def->worldModel[asked])
            slot = asked;
    }
    // Slot 0 was not tested above and may be empty, hence the null check before the name is read.
    const XModel *model = def->worldModel[slot];
    Scr_PushString(model ? XModel_NameOf(model) : "", SERVER_INSTANCE);
}

void GScr_IsWeaponDetonationTimed()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    // The && keeps the definition from being read for an unknown weapon, which answers false and
    // raises no error.
    Scr_PushBool(weapon && BG_GetWeaponDef(weapon)->timedDetonation, SERVER_INSTANCE);
}

void GScr_WeaponFireTime()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    // fireTime is held in milliseconds and scripts work in seconds: 750 becomes 0.75. An unknown
    // weapon answers 0.
    Scr_PushFloat(weapon ? static_cast<float>(BG_GetWeaponDef(weapon)->fireTime) * MILLISECONDS_TO_SECONDS : 0.0f,
                  SERVER_INSTANCE);
}

void GScr_IsWeaponClipOnly()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    Scr_PushBool(weapon && BG_WeaponIsClipOnly(weapon), SERVER_INSTANCE);
}

// From here on, the getters that use ArgCheckedWeapon treat an unknown name as a script error,
// while those that use ArgWeapon answer with a neutral value.
void GScr_WeaponClipSize() { Scr_PushInt(BG_ScaledClipSize(ArgCheckedWeapon()), SERVER_INSTANCE); }

// The comparison yields 1 or 0, and it is pushed as an integer, not as a bool.
void GScr_WeaponIsSemiAuto() { Scr_PushInt(ArgCheckedWeapon()->fireType == 1, SERVER_INSTANCE); }

void GScr_WeaponIsBoltAction() { Scr_PushInt(ArgCheckedWeapon()->boltAction, SERVER_INSTANCE); }

void GScr_WeaponType() { Scr_PushString(BG_WeaponTypeName(ArgCheckedWeapon()->weaponType), SERVER_INSTANCE); }

void GScr_WeaponClass()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    // An unknown weapon has the class "none", the same word GScr_WeaponAltWeaponName uses for no
    // alternate.
    Scr_PushString(weapon ? BG_WeaponClassName(BG_GetWeaponDef(weapon)->weaponClass) : "none", SERVER_INSTANCE);
}

void GScr_WeaponMountable()
{
    const char *name = nullptr;
    const int weapon = ArgWeapon(&name);
    Scr_PushInt(BG_GetWeaponDef(weapon)->mountableWeapon, SERVER_INSTANCE);
}

void GScr_WeaponInventoryType()
{
    Scr_PushString(BG_WeaponInventoryTypeName(ArgCheckedWeapon()->inventoryType), SERVER_INSTANCE);
}

void GScr_WeaponStartAmmo() { Scr_PushInt(ArgCheckedWeapon()->startAmmo, SERVER_INSTANCE); }

void GScr_WeaponMaxAmmo() { Scr_PushInt(ArgCheckedWeapon()->maxAmmo, SERVER_INSTANCE); }

void GScr_WeaponAltWeaponName()
{
    // Index 0 means there is no alternate weapon, so it must not be used to fetch a definition.
    const int alternate = ArgCheckedWeapon()->altWeaponIndex;
    Scr_PushString(alternate ? BG_GetWeaponDef(alternate)->name : "none", SERVER_INSTANCE);
}

// --- Models and animations ------------------------------------------------------------------------

void GScr_GetNumParts()
{
    const XModel *model = SV_RegisterXModel(Scr_ArgString(0, SERVER_INSTANCE));
    Scr_PushInt(XModel_BoneCount(model), SERVER_INSTANCE);
}

void GScr_GetPartName()
{
    const XModel *model = SV_RegisterXModel(Scr_ArgString(0, SERVER_INSTANCE));
    const int index = Scr_ArgInt(1, SERVER_INSTANCE);
    const int count = XModel_BoneCount(model);
    // A model of 5 bones accepts 0 to 4. The check must come before the name table is indexed, as
    // nothing later bounds the index.
    if (index < 0 || index >= count)
    {
        Scr_RaiseArgError(1, Com_FormatTemp("index out of range (0 - %d)", count - 1), SERVER_INSTANCE);
        return;
    }
    const uint16_t boneName = XModel_BoneNames(model)[index];
    if (!boneName)
    {
        Scr_RaiseArgError(0, "bad model", SERVER_INSTANCE);
        return;
    }
    // Bone names are already script string ids, so the id is pushed directly and no text is looked
    // up.
    Scr_PushStringId(boneName, SERVER_INSTANCE);
}

// The midpoint comes from the entity's absolute bounds, so the answer is in world space and
// follows the entity. Bounds of -16 and 48 on one axis give 16. The entity is not checked for
// being a brush model.
void GScr_GetBrushModelCenter()
{
    const gentity *ent = G_ScriptArgEntity(0);
    float centre[3];
    for (int k = 0; k < 3; k++)
        centre[k] = (ent->r.absmin[k] + ent->r.absmax[k]) * 0.5f;
    Scr_PushVector(centre, SERVER_INSTANCE);
}

void GScr_GetAnimLength()
{
    AnimArg anim{};
    if (!ArgAnimation(0, &anim))
        return;
    // Only a leaf entry has a duration of its own, so other entries are refused before it is read.
    if (!XAnim_IsLeafAnim(anim.set, anim.index))
    {
        Scr_RaiseArgError(0, "non-primitive animation has no concept of length", SERVER_INSTANCE);
        return;
    }
    Scr_PushFloat(XAnim_LeafDurationSec(anim.set, anim.index), SERVER_INSTANCE);
}

void GScr_AnimHasNotetrack()
{
    AnimArg anim{};
    if (!ArgAnimation(0, &anim))
        return;
    const uint32_t note = Scr_ArgStringId(1, SERVER_INSTANCE);
    Scr_PushBool(XAnim_FindNote(anim.set, anim.index, note, nullptr), SERVER_INSTANCE);
}

void GScr_GetNotetrackTimes()
{
    AnimArg anim{};
    if (!ArgAnimation(0, &anim))
        return;
    const uint32_t note = Scr_ArgStringId(1, SERVER_INSTANCE);
    // The array goes on the stack before the times, so a script receives an array and not
    // undefined even when no note matches.
    Scr_PushNewArray(SERVER_INSTANCE);
    XAnim_PushNoteTimes(anim.set, anim.index, note);
}

void GScr_GetMoveDelta()
{
    // The delta call fills rotation and translation together. This function pushes the translation
    // and GScr_GetAngleDelta the rotation, so both take the same arguments and raise the same
    // errors.
    float rotation[2], translation[3];
    if (!ArgAnimDelta(rotation, translation))
        return;
    Scr_PushVector(translation, SERVER_INSTANCE);
}

void GScr_GetAngleDelta()
{
    float rotation[2], translation[3];
    if (!ArgAnimDelta(rotation, translation))
        return;
    // The two floats are the z and w of a turn about the vertical axis, which hold the sine and
    // cosine of half the angle. About (0.707, 0.707) is a half angle of 45 degrees and gives 90.
    Scr_PushFloat(Math_HalfAngleToDegrees(rotation), SERVER_INSTANCE);
}

void GScr_FindAnimByName()
{
    const char *treeName = Scr_ArgString(0, SERVER_INSTANCE);
    const char *animName = Scr_ArgString(1, SERVER_INSTANCE);
    // With an empty tree or animation name nothing is pushed and no error is raised.
    if (!treeName[0] || !animName[0])
        return;
    // Trees are numbered from 1 without a fixed count; the first number that has no set ends the
    // search.
    for (int tree = 1;; tree++)
    {
        const XAnimSet *set = Scr_AnimTreeByIndex(tree, SERVER_INSTANCE);
        if (!set)
            break;
        const char *setName = XAnim_SetName(set);
        if (!setName || I_CompareCaseless(setName, treeName))
            continue;
        const int count = XAnim_SetEntryCount(set);
        // Entry 0 is passed over, so it can't be found by name.
        for (int index = 1; index < count; index++)
        {
            if (!I_CompareCaseless(XAnim_EntryName(set, index), animName))
            {
                // Tree 2 and entry 5 give 0x20005, which ArgAnimation takes apart again.
                Scr_PushAnim((static_cast<uint32_t>(tree) << 16) | static_cast<uint32_t>(index), SERVER_INSTANCE);
                return;
            }
        }
        // The first tree with a matching name settles the search: if the animation is not in it,
        // later trees are not tried. The fallback value is pushed before the error is raised.
        Scr_PushAnim(FIRST_ANIMATION_OF_FIRST_TREE, SERVER_INSTANCE);
        Scr_RaiseError(Com_FormatTemp("Couldn't find anim %s in animtree %s\n", animName, treeName), SERVER_INSTANCE);
        return;
    }
    Scr_RaiseError(Com_FormatTemp("Couldn't find animtree %s\n", treeName), SERVER_INSTANCE);
}

void GScr_GetAtrLoaded()
{
    Scr_PushNewArray(SERVER_INSTANCE);
    for (int tree = 1;; tree++)
    {
        const XAnimSet *set = Scr_AnimTreeByIndex(tree, SERVER_INSTANCE);
        if (!set)
            break;
        // Sets without a name, or with no entry besides entry 0, are left out of the list.
        const char *name = XAnim_SetName(set);
        if (!name || !name[0] || XAnim_SetEntryCount(set) <= 1)
            continue;
        Scr_PushString(name, SERVER_INSTANCE);
        // Each name is pushed first and then moved into the array beneath it, so the two calls
        // must stay paired and in this order.
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}

// --- Traces and tables ------------------------------------------------------------------------------

void GScr_BulletTracePassed()
{
    float start[3], end[3];
    Scr_ArgFiniteVector(0, start, SERVER_INSTANCE);
    Scr_ArgFiniteVector(1, end, SERVER_INSTANCE);
    const int mask = Scr_ArgInt(2, SERVER_INSTANCE) ? BULLET_TRACE_MASK_CHARACTERS : BULLET_TRACE_MASK;
    const int ignored = ArgTraceIgnoredEntity();
    Scr_PushBool(G_TraceIsUnobstructed(start, POINT_BOUNDS, POINT_BOUNDS, end, ignored, mask), SERVER_INSTANCE);
}

void GScr_SightTracePassed()
{
    float start[3], end[3];
    Scr_ArgFiniteVector(0, start, SERVER_INSTANCE);
    Scr_ArgFiniteVector(1, end, SERVER_INSTANCE);
    const int mask = Scr_ArgInt(2, SERVER_INSTANCE) ? SIGHT_TRACE_MASK_CHARACTERS : SIGHT_TRACE_MASK;
    const int ignored = ArgTraceIgnoredEntity();
    // The trace call wants somewhere to report a hit; the script is told only whether the way is
    // clear.
    int hit = 0;
    Scr_PushBool(G_SightTracePassed(&hit, start, end, ignored, mask), SERVER_INSTANCE);
}

void GScr_PhysicsTrace() { PushTraceEnd(POINT_BOUNDS, POINT_BOUNDS); }

void GScr_PlayerPhysicsTrace() { PushTraceEnd(PLAYER_BOX_MINS, PLAYER_BOX_MAXS); }

void GScr_TableLookup()
{
    const char *value =
        TableLookupValue("USAGE: tableLookup( filename, searchColumnNum, searchValue, returnValueColumnNum )\n");
    Scr_PushString(value ? value : "", SERVER_INSTANCE);
}

void GScr_TableLookupIString()
{
    const char *value =
        TableLookupValue("USAGE: tableLookupIString( filename, searchColumnNum, searchValue, returnValueColumnNum )\n");
    // The same lookup as GScr_TableLookup, but the value is pushed as a localized string and not
    // as plain text.
    Scr_PushLocString(value ? value : "", SERVER_INSTANCE);
}

// --- The tag cache ------------------------------------------------------------------------------------

int G_GetEntityTagMatrix(gentity *ent, uint32_t tagName, EntityTagCache *cache, int raiseErrors)
{
    const int entnum = ent->s.number;
    // A hit needs the same tag, entity and level time. The matrix then stays as first calculated
    // for that frame, until another tag or entity is asked for and takes over the single slot.
    if (cache->name == tagName && cache->entnum == entnum && cache->time == level.time)
        return 1;
    if (SV_EntityHasDObj(ent))
    {
        if (G_GetEntityTagOrientationByName(ent, tagName, cache->axisAndOrigin))
        {
            // The key is written only after the tag was found, so a failed lookup is not recorded
            // as an answer.
            cache->entnum = entnum;
            cache->time = level.time;
            // The slot keeps its own hold on the string, which G_ReleaseLevelString gives back; a
            // plain assignment would leave the counts wrong.
            Scr_StringSlotAssign(&cache->name, tagName, SERVER_INSTANCE);
            return 1;
        }
        // Callers that pass 0 for raiseErrors treat a missing tag or model as an ordinary result
        // and must check the returned 0 before using the matrix.
        if (!raiseErrors)
            return 0;
        SV_PrintEntityModelInfo(ent);
        Scr_RaiseArgError(0,
                          Com_FormatTemp("tag '%s' does not exist in model '%s' (or any attached submodels)",
                                         StringOrEmpty(tagName), StringOrEmpty(G_ModelNameForIndex(ent->model))),
                          SERVER_INSTANCE);
        return 0;
    }
    if (!raiseErrors)
        return 0;
    Scr_RaiseError(Com_FormatTemp("entity has no model defined (classname '%s')", StringOrEmpty(ent->classname)),
                   SERVER_INSTANCE);
    return 0;
}

void G_ReleaseLevelString()
{
    if (!level.tagCache.name)
        return;
    Scr_StringRelease(SERVER_INSTANCE, level.tagCache.name);
    // Zero marks the slot as empty, so a second call releases nothing.
    level.tagCache.name = 0;
}
