// The actor's script fields: the table of the fields scripts read and write
// on an actor's entity, their registration with the entity class and the
// read and write of one row, with the rows that are read-only, clamped,
// converted or checked.
#include "ai/ai_fields_local.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "game/game.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_string.h"

namespace
{
// Lets scripts reach an actor's record by field name. G_RegisterActorFields registers each table
// row under its row number, and Actor_GetField and Actor_SetField use such a number to pick the
// row. A row's own setter or getter then does the whole job; where it is null, generic code works
// from the row's type and offset. Setters that accept a value take it from script argument 0, and
// custom getters push their result, or push nothing when there is no value to give. A raised error
// may return, so the code after it must still leave the actor in a valid state.
constexpr int SCR = 0;

// Raises the script error of a clamped write; in the engine's record-only
// mode it returns and the caller stores the clamped value.
void RaiseClamped(int row, float from, int to)
{
    char message[256];
    // Writing -0.5 to accuracy reports "actor field accuracy clamped from -0.5 to 0". The target
    // can be an integer because both callers clamp to whole numbers, 0 or 1.
    Com_FormatBuffer(message, sizeof(message), "actor field %s clamped from %g to %i\n", g_actorFields[row].name,
                     static_cast<double>(from), to);
    Scr_RaiseError(message, SCR);
}

// Writes to the row's byte offset without looking at its type, so the row must name a float
// member. The rows that use the two clamping setters are all F_FLOAT.
void StoreFloat(Actor *actor, int row, float value)
{
    float *at = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(actor) + g_actorFields[row].offset);
    *at = value;
}

// Values below 0 are raised to 0 with an error naming the clamp.
void SetFloatAtLeastZero(Actor *actor, int row)
{
    float value = Scr_ArgFiniteFloat(0, SCR);
    if (value < 0.0f)
    {
        RaiseClamped(row, value, 0);
        // Needed for the case where the raise returns: without it the negative number would go
        // into the record. Writing exactly 0 passes without an error.
        value = 0.0f;
    }
    StoreFloat(actor, row, value);
}

// Values outside [0, 1] are moved to the nearer end with an error naming the clamp.
void SetFloatInUnitRange(Actor *actor, int row)
{
    float value = Scr_ArgFiniteFloat(0, SCR);
    // Both ends are accepted as they are: 1.0 and 0.0 are stored without an error, while 1.5
    // becomes 1 and -0.25 becomes 0 after one.
    if (value > 1.0f)
    {
        RaiseClamped(row, value, 1);
        value = 1.0f;
    }
    else if (value < 0.0f)
    {
        RaiseClamped(row, value, 0);
        value = 0.0f;
    }
    StoreFloat(actor, row, value);
}

// Answers with a fixed name and does not look at the record, so the number kept in actor->type
// does not reach scripts through this field.
void GetType(Actor *, int) { Scr_PushString("dog", SCR); }

void SetType(Actor *actor, int)
{
    const char *name = Scr_ArgString(0, SCR);
    // The comparison is exact, letter case included, so "Dog" is refused too.
    if (std::strcmp(name, "dog"))
    {
        char message[256];
        Com_FormatBuffer(message, sizeof(message), "unknown type '%s', should be human, dog\n", name);
        Scr_RaiseError(message, SCR);
        // Keeps a refused name from changing the type, the species or the entity's DObj when the
        // raise comes back.
        return;
    }
    actor->type = AI_TYPE_DOG;
    gentity *ent = actor->ent;
    // The type, the species in the entity state and the DObj change together. The rebuild comes
    // last, so it runs with the new species already in place.
    ent->s.lerp.u.actor.species = 0;
    G_RebuildEntityDObj(ent);
}

// Scripts name the weapon while the record keeps its index. Index 0 counts as not found: the error
// is raised against argument 0 and the previous grenade weapon stays.
void SetGrenadeWeapon(Actor *actor, int)
{
    const char *name = Scr_ArgString(0, SCR);
    const int weapon = G_FindOrRegisterWeapon(name);
    if (!weapon)
    {
        char message[256];
        Com_FormatBuffer(message, sizeof(message), "Can't find weapon [%s].  It probably needs to be precached.", name);
        Scr_RaiseArgError(0, message, SCR);
        return;
    }
    actor->grenadeweapon = weapon;
}

void GetGrenadeWeapon(Actor *actor, int)
{
    // Console writes can leave any number here.
    const int weapon = actor->grenadeweapon;
    // The sign is tested before the cast, because a negative number would turn into a huge
    // unsigned index. A number that fails either test pushes nothing, and neither does a weapon
    // without a definition or a name.
    if (weapon < 0 || !BG_IsWeaponIndexValid(static_cast<uint32_t>(weapon)))
        return;
    if (const WeaponDef *def = BG_GetWeaponDef(weapon); def && def->name)
        Scr_PushString(def->name, SCR);
}

// The row's offset leads to a surface number while its type says F_STRING, so the generic read
// would treat the number as a string. This getter turns it into a name first; GetMoveMode does the
// same for movemode.
void GetGroundType(Actor *actor, int)
{
    if (const char *name = ActorField_GroundTypeName(actor))
        Scr_PushString(name, SCR);
}

void GetMoveMode(Actor *actor, int)
{
    if (const char *name = ActorField_MoveModeName(actor))
        Scr_PushString(name, SCR);
}

void SetGoalRadius(Actor *actor, int)
{
    const float radius = Scr_ArgFiniteFloat(0, SCR);
    // A negative radius is refused and the old one kept, unlike the clamped rows, which store the
    // nearest allowed value. From 0 up the write succeeds, but AIGoal_SetRadius raises small
    // values: a script that writes 2 reads back 4.
    if (radius < 0.0f)
    {
        Scr_RaiseArgError(0, "radius must be >= 0", SCR);
        return;
    }
    // Changes the script's goal record. Actor_UpdateGoal later carries the radius over to
    // actor->goal, unless the goal is the enemy.
    AIGoal_SetRadius(&actor->scriptGoal, radius);
}

// Raises no error of its own for a low value: anything under the minimum in AIGoal_SetHeight,
// negative numbers included, is stored as 80.
void SetGoalHeight(Actor *actor, int) { AIGoal_SetHeight(&actor->scriptGoal, Scr_ArgFiniteFloat(0, SCR)); }

void SetFixedNode(Actor *actor, int)
{
    actor->fixednode = Scr_ArgInt(0, SCR) ? 1 : 0;
    // The check runs at the next opportunity.
    actor->fixedNodeCheckTime = INT32_MIN;
}

// The row's offset points at path.finalGoal, but this getter replaces the generic read and gives
// points[0], the goal end of the path. Without a path it pushes nothing.
void GetPathGoalPos(Actor *actor, int)
{
    if (Actor_HasPath(actor))
        Scr_PushVector(actor->path.points[0].origin, SCR);
}

void SetLastEnemySightPos(Actor *actor, int)
{
    // Writing undefined is how a script forgets the position. The old vector stays in the record,
    // so the flag has to be tested before the vector is used, as GetLastEnemySightPos does.
    if (Scr_ArgType(0, SCR) == VAR_UNDEFINED)
    {
        actor->lastenemysightposvalid = 0;
        return;
    }
    Scr_ArgFiniteVector(0, actor->lastenemysightpos, SCR);
    actor->lastenemysightposvalid = 1;
}

void GetLastEnemySightPos(Actor *actor, int)
{
    if (actor->lastenemysightposvalid)
        Scr_PushVector(actor->lastenemysightpos, SCR);
}
}  // namespace

// --- The table ---------------------------------------------------------------------------

// Offsets into the actor record: its movement state holds a collision
// visitor with virtual operations, which the compiler accepts in offsetof.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define AOFS(field) static_cast<int32_t>(offsetof(Actor, field))
// The order matters: a row's index is the number registered with the script system and passed to
// the setters and getters. A null setter means a plain generic write, so a field that scripts must
// not change has to name ActorField_ReadOnly. Where the generic code handles a row, its type has
// to match the member at the offset. A new row also needs ACTOR_FIELD_COUNT and the number in the
// assertion below raised.
const ActorFieldDef g_actorFields[ACTOR_FIELD_COUNT] = {
    {"type", AOFS(type), F_INT, SetType, GetType},
    {"accuracy", AOFS(accuracy), F_FLOAT, SetFloatAtLeastZero, nullptr},
    {"lookforward", AOFS(lookforward), F_VECTOR, ActorField_ReadOnly, nullptr},
    {"lookright", AOFS(lookright), F_VECTOR, ActorField_ReadOnly, nullptr},
    {"lookup", AOFS(lookup), F_VECTOR, ActorField_ReadOnly, nullptr},
    {"fovcosine", AOFS(fovcosine), F_FLOAT, SetFloatInUnitRange, nullptr},
    {"maxsightdistsqrd", AOFS(maxsightdistsqrd), F_FLOAT, nullptr, nullptr},
    {"ignoreclosefoliage", AOFS(ignoreclosefoliage), F_INT, nullptr, nullptr},
    {"interval", AOFS(interval), F_FLOAT, nullptr, nullptr},
    {"damagetaken", AOFS(damagetaken), F_INT, ActorField_ReadOnly, nullptr},
    {"damagedir", AOFS(damagedir), F_VECTOR, ActorField_ReadOnly, nullptr},
    {"damageyaw", AOFS(damageyaw), F_INT, ActorField_ReadOnly, nullptr},
    {"damagelocation", AOFS(damagelocation), F_STRING, ActorField_ReadOnly, nullptr},
    {"damageweapon", AOFS(damageweapon), F_STRING, ActorField_ReadOnly, nullptr},
    {"damagemod", AOFS(damagemod), F_STRING, ActorField_ReadOnly, nullptr},
    {"proneok", AOFS(proneok), F_INT, ActorField_ReadOnly, nullptr},
    {"walkdist", AOFS(walkdist), F_FLOAT, nullptr, nullptr},
    {"desiredangle", AOFS(desiredangle), F_FLOAT, ActorField_ReadOnly, nullptr},
    {"pacifist", AOFS(pacifist), F_INT, nullptr, nullptr},
    {"pacifistwait", AOFS(pacifistwait), F_INT, ActorField_SetSeconds, ActorField_GetSeconds},
    {"ignoresuppression", AOFS(ignoresuppression), F_INT, nullptr, nullptr},
    {"suppressionwait", AOFS(suppressionwait), F_INT, nullptr, nullptr},
    {"suppressionduration", AOFS(suppressionduration), F_INT, nullptr, nullptr},
    {"suppressionstarttime", AOFS(suppressionstarttime), F_INT, ActorField_ReadOnly, nullptr},
    {"suppressionmeter", AOFS(suppressionmeter), F_FLOAT, ActorField_ReadOnly, nullptr},
    {"aiweapon", AOFS(aiweapon), F_STRING, nullptr, nullptr},
    {"dontavoidplayer", AOFS(dontavoidplayer), F_INT, nullptr, nullptr},
    {"grenadeawareness", AOFS(grenadeawareness), F_FLOAT, SetFloatInUnitRange, nullptr},
    {"grenade", AOFS(grenade), F_ENTHANDLE, ActorField_ReadOnly, nullptr},
    {"grenadeweapon", AOFS(grenadeweapon), F_INT, SetGrenadeWeapon, GetGrenadeWeapon},
    {"grenadeammo", AOFS(grenadeammo), F_INT, nullptr, nullptr},
    {"grenadethrowback", AOFS(grenadethrowback), F_INT, nullptr, nullptr},
    {"favoriteenemy", AOFS(favoriteenemy), F_SENTIENTHANDLE, nullptr, nullptr},
    {"allowpain", AOFS(allowpain), F_BYTE, nullptr, nullptr},
    {"allowdeath", AOFS(allowdeath), F_BYTE, nullptr, nullptr},
    {"delayeddeath", AOFS(delayeddeath), F_BYTE, nullptr, nullptr},
    {"providecoveringfire", AOFS(providecoveringfire), F_BYTE, nullptr, nullptr},
    {"ignoretriggers", AOFS(ignoretriggers), F_BYTE, nullptr, nullptr},
    {"pushable", AOFS(pushable), F_BYTE, nullptr, nullptr},
    {"dropweapon", AOFS(dropweapon), F_INT, nullptr, nullptr},
    {"drawoncompass", AOFS(drawoncompass), F_INT, nullptr, nullptr},
    {"activatecrosshair", AOFS(activatecrosshair), F_INT, nullptr, nullptr},
    {"groundtype", AOFS(physics.groundSurfaceType), F_STRING, ActorField_ReadOnly, GetGroundType},
    {"scriptstate", AOFS(scriptstate), F_STRING, ActorField_ReadOnly, nullptr},
    {"lastscriptstate", AOFS(lastscriptstate), F_STRING, ActorField_ReadOnly, nullptr},
    {"statechangereason", AOFS(statechangereason), F_STRING, ActorField_ReadOnly, nullptr},
    {"goalradius", AOFS(scriptGoal.radius), F_FLOAT, SetGoalRadius, nullptr},
    {"goalheight", AOFS(scriptGoal.height), F_FLOAT, SetGoalHeight, nullptr},
    {"goalpos", AOFS(goal.pos), F_VECTOR, ActorField_ReadOnly, nullptr},
    {"ignoreforfixednodesafecheck", AOFS(ignoreforfixednodesafecheck), F_BYTE, nullptr, nullptr},
    {"fixednode", AOFS(fixednode), F_BYTE, SetFixedNode, nullptr},
    {"fixednodesaferadius", AOFS(fixednodesaferadius), F_FLOAT, SetFloatAtLeastZero, nullptr},
    {"pathgoalpos", AOFS(path.finalGoal), F_VECTOR, ActorField_ReadOnly, GetPathGoalPos},
    {"stopanimdistsq", AOFS(stopanimdistsq), F_FLOAT, nullptr, nullptr},
    {"lastenemysightpos", AOFS(lastenemysightpos), F_VECTOR, SetLastEnemySightPos, GetLastEnemySightPos},
    {"pathenemylookahead", AOFS(pathenemylookahead), F_FLOAT, nullptr, nullptr},
    {"pathenemyfightdist", AOFS(pathenemyfightdist), F_FLOAT, nullptr, nullptr},
    {"meleeattackdist", AOFS(meleeattackdist), F_FLOAT, nullptr, nullptr},
    {"movemode", AOFS(movemode), F_STRING, ActorField_ReadOnly, GetMoveMode},
    {"safetochangescript", AOFS(safetochangescript), F_BYTE, nullptr, nullptr},
    {"keepclaimednode", AOFS(keepclaimednode), F_BYTE, nullptr, nullptr},
    {"keepclaimednodeingoal", AOFS(keepclaimednodeingoal), F_BYTE, nullptr, nullptr},
    {"nododgemove", AOFS(nododgemove), F_BYTE, nullptr, nullptr},
    {"leanamount", AOFS(leanamount), F_FLOAT, nullptr, nullptr},
    {"badplaceawareness", AOFS(badplaceawareness), F_FLOAT, SetFloatInUnitRange, nullptr},
    {"goodshootpos", AOFS(goodshootpos), F_VECTOR, nullptr, nullptr},
    {"goodshootposvalid", AOFS(goodshootposvalid), F_INT, nullptr, nullptr},
    {"flashbangimmunity", AOFS(flashbangimmunity), F_INT, nullptr, nullptr},
    {"lookaheaddir", AOFS(path.lookaheadDir), F_VECTOR, ActorField_ReadOnly, nullptr},
    {"lookaheaddist", AOFS(path.lookaheadDist), F_FLOAT, ActorField_ReadOnly, nullptr},
    {"exposedduration", AOFS(exposedduration), F_INT, nullptr, nullptr},
    {"requestarrivalnotify", AOFS(requestarrivalnotify), F_INT, nullptr, nullptr},
    {"finalaccuracy", AOFS(finalaccuracy), F_FLOAT, ActorField_ReadOnly, nullptr},
    {"goalangle", AOFS(scriptGoal.angles), F_VECTOR, ActorField_ReadOnly, nullptr},
};
#undef AOFS
#pragma GCC diagnostic pop
static_assert(std::size(g_actorFields) == 74);

// Reads no argument and writes nothing, so the field keeps its value even if the raise returns.
// Reading such a row still works, through its getter or the generic read.
void ActorField_ReadOnly(Actor *, int row)
{
    char message[256];
    Com_FormatBuffer(message, sizeof(message), "actor field %s is read-only", g_actorFields[row].name);
    Scr_RaiseError(message, SCR);
}

int32_t ActorField_SecondsToMilliseconds(float seconds)
{
    // Rounded to the nearest millisecond, halves away from zero; beyond the
    // 32-bit range the value stops at its ends.
    const double ms = std::round(static_cast<double>(seconds) * 1000.0);
    // The limits are tested in double before the cast, since converting an out-of-range double to
    // int32_t is undefined. 1.5 seconds gives 1500, 0.0625 gives 62.5 and so 63, and 3000000 gives
    // 3000000000, which stops at 2147483647.
    if (ms >= 2147483647.0)
        return INT32_MAX;
    if (ms <= -2147483648.0)
        return INT32_MIN;
    // NaN fails both comparisons above and is the one value not equal to itself, so it ends here
    // as 0.
    return ms == ms ? static_cast<int32_t>(ms) : 0;
}

// Uses Scr_ArgFloat, not Scr_ArgFiniteFloat, and leaves infinities and NaN to the conversion. The
// row must name a 32-bit integer member.
void ActorField_SetSeconds(Actor *actor, int row)
{
    auto *at = reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(actor) + g_actorFields[row].offset);
    *at = ActorField_SecondsToMilliseconds(Scr_ArgFloat(0, SCR));
}

void ActorField_GetSeconds(Actor *actor, int row)
{
    const auto *at =
        reinterpret_cast<const int32_t *>(reinterpret_cast<const uint8_t *>(actor) + g_actorFields[row].offset);
    // Undoes the setter's conversion to float precision: a stored 1500 is pushed as about 1.5.
    Scr_PushFloat(static_cast<float>(*at) * 0.001f, SCR);
}

const char *ActorField_GroundTypeName(const Actor *actor)
{
    const int type = actor->physics.groundSurfaceType;
    return type ? Com_SurfaceTypeName(type) : nullptr;
}

const char *ActorField_MoveModeName(const Actor *actor)
{
    static const char *const names[] = {"stop", "stop_soon", "walk", "run"};
    // The value indexes the list directly, so 2 reads as "walk" and the names must stay in the
    // order of the movemode values. A value past the end gives null.
    return actor->movemode < std::size(names) ? names[actor->movemode] : nullptr;
}

int ActorField_Find(const char *name)
{
    for (int row = 0; row < ACTOR_FIELD_COUNT; row++)
    {
        // The result can go straight to Actor_GetField or Actor_SetField, which ignore the -1 of
        // an unknown name.
        if (!I_CompareCaseless(g_actorFields[row].name, name))
            return row;
    }
    return -1;
}

// --- What the game's field code calls ---------------------------------------------------

void G_RegisterActorFields()
{
    // The registered id is the row number combined with FIELD_TABLE_ACTOR. The two access
    // functions below index with the bare row, so the tag must be off by the time they are called.
    for (int row = 0; row < ACTOR_FIELD_COUNT; row++)
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, g_actorFields[row].name, static_cast<uint32_t>(row) | FIELD_TABLE_ACTOR,
                          SCR);
}

void Actor_GetField(Actor *actor, int row)
{
    // A null actor or a row outside the table ends the read with nothing pushed and no error
    // raised here.
    if (!actor || row < 0 || row >= ACTOR_FIELD_COUNT)
        return;
    const ActorFieldDef &def = g_actorFields[row];
    if (def.getter)
        def.getter(actor, row);
    else
        G_PushFieldToScript(actor, def.type, def.offset, 0);
}

void Actor_SetField(Actor *actor, int row)
{
    if (!actor || row < 0 || row >= ACTOR_FIELD_COUNT)
        return;
    const ActorFieldDef &def = g_actorFields[row];
    // A custom setter replaces the generic write completely, so it has to store the value itself.
    if (def.setter)
        def.setter(actor, row);
    else
        G_SetFieldFromScript(actor, def.type, def.offset, 0, 0);
}
