// Actor lifecycle: spawning from map entities and spawners, forcing a slot
// free, releasing an actor, the spawners' solid check, and the handlers of
// the actor rows of the entity handler table (touch, pain, die, entinfo).
#include "ai/ai_local.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "animation/animation.h"
#include "collision/collision.h"
#include "game/game.h"
#include "playersim/bg_anim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

namespace
{
constexpr int ACTOR_CLIP_MASK = 0x2820011;
constexpr int ACTOR_CONTENTS = 0x8000;
constexpr int ACTOR_ENT_FLAG = 0x1000;
// Marks an entity as a template: Actor_Spawn turns it into a spawner and takes no actor slot for
// it.
constexpr int SPAWNFLAG_SPAWNER = 0x1;
// With a full actor array, lets the spawn push out an existing actor instead of failing.
constexpr int SPAWNFLAG_FORCE = 0x2;
// Keeps an actor from being chosen by Actor_ForceFreeSlot.
constexpr int SPAWNFLAG_UNDELETABLE = 0x4;
// Read from the spawner, not the new actor: the actor is told of every sentient in use as it
// spawns.
constexpr int SPAWNFLAG_NOTE_ALL = 0x8;
constexpr int FILEDATA_AI_CLASS_SCRIPT = 0;

// Replaces a string field with the text of a constant string (0: none).
void SetStringField(uint16_t *field, uint32_t constant)
{
    if (*field)
        Scr_StringRelease(0, *field);
    *field = constant ? static_cast<uint16_t>(Scr_InternString(Scr_StringText(constant, 0), 0, 0)) : 0;
}

// The same replacement from plain text; a null or empty text leaves the field at 0. The field
// holds a reference of its own, which the next replacement or Actor_ReleaseStrings gives back.
void SetStringFieldText(uint16_t *field, const char *text)
{
    if (*field)
        Scr_StringRelease(0, *field);
    *field = text && *text ? static_cast<uint16_t>(Scr_InternString(text, 0, 0)) : 0;
}

void ReleaseStringField(uint16_t *field)
{
    if (*field)
        Scr_StringRelease(0, *field);
    *field = 0;
}

// Sends the notify with the argument entity, or with no arguments at all when it is null. The name
// is interned just for the call and released afterwards.
void NotifyWithEntity(gentity *ent, const char *name, gentity *argument)
{
    int argCount = 0;
    if (argument)
    {
        Scr_PushEntity(argument->s.number, SCRIPT_CLASS_ENTITY, 0, 0);
        argCount = 1;
    }
    const ScriptString text = Scr_InternString(name, 0, 0);
    Scr_NotifyEntity(0, ent->s.number, SCRIPT_CLASS_ENTITY, text, argCount);
    Scr_StringRelease(0, text);
}

// The damage record both handlers write.
void RecordDamage(Actor *actor, int damage, const float *dir, int hitLoc, int meansOfDeath, gentity *weaponOwner,
                  int weapon)
{
    gentity *ent = actor->ent;
    actor->damagetaken = damage;
    // A null or purely vertical direction has no heading, so the yaw stays 0 before the entity's
    // own yaw is taken off.
    float yaw = 0.0f;
    if (dir && (dir[0] != 0.0f || dir[1] != 0.0f))
        yaw = std::atan2(dir[1], dir[0]) * (180.0f / 3.14159265f);
    // The yaw is relative to where the entity faces: a hit direction of (0, 1, 0) is 90 degrees,
    // which for an entity facing 30 gives about 60. The cast drops the fraction.
    actor->damageyaw = static_cast<int32_t>(AI_FoldAngle180(yaw - ent->r.currentAngles[1]));
    if (dir)
        Math_CopyVec3(dir, actor->damagedir);
    else
        actor->damagedir[0] = actor->damagedir[1] = actor->damagedir[2] = 0.0f;
    SetStringField(&actor->damagelocation, G_HitLocationNameString(hitLoc));
    // A death without a cause (the delayed death) is an unknown one.
    if (meansOfDeath < 0 || meansOfDeath >= MOD_COUNT)
        meansOfDeath = MOD_UNKNOWN;
    SetStringField(&actor->damagemod, G_MeansOfDeathNameString(meansOfDeath));
    // Without an owner the previous damageweapon text is kept; with an owner but no weapon it
    // becomes "none".
    if (weaponOwner)
    {
        const WeaponDef *def = weapon > 0 ? BG_GetWeaponDef(weapon) : nullptr;
        SetStringFieldText(&actor->damageweapon, def && def->name ? def->name : "none");
    }
}

// Returns true when the box starts in solid, not when the drop succeeds. The trace starts 1 unit
// above the origin and runs 128 down, so an entity can sink at most 127 units.
bool DropBox(gentity *ent, bool move)
{
    static const float mins[3] = {-15.0f, -15.0f, 0.0f};
    static const float maxs[3] = {15.0f, 15.0f, 30.0f};
    float start[3];
    Math_CopyVec3(ent->r.currentOrigin, start);
    start[2] += 1.0f;
    float end[3] = {start[0], start[1], start[2] - 128.0f};
    TraceResult trace;
    ai_traceBox(&trace, start, mins, maxs, end, ENTITYNUM_NONE, ACTOR_CLIP_MASK);
    if (trace.startSolid)
    {
        // The entity is left at the raised start, 1 unit above where it was.
        G_SetEntityOrigin(ent, start);
        return true;
    }
    if (move)
    {
        float at[3];
        // From an origin height of 100 the start is 101; a fraction of 0.25 lowers it by 32 to 69.
        // If nothing is hit, the entity ends at the bottom of the trace.
        for (int k = 0; k < 3; k++)
            at[k] = start[k] + trace.fraction * (end[k] - start[k]);
        G_SetEntityOrigin(ent, at);
    }
    return false;
}

bool IsPlayer(const gentity *ent) { return ent && ent->client; }

// Finds the lowest free slot but does not mark it: the caller must set inUse before anything else
// can search. Null when all slots are taken.
Actor *TakeSlot()
{
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        if (!actors[i].inUse)
            return &actors[i];
    }
    return nullptr;
}
}  // namespace

// Actor_Die calls the game's kill callback through this pointer, and checks afterwards that the
// entity and its actor are still there.
AI_ActorKilledFn ai_actorKilled = G_ActorKilledCallback;

// --- Spawning ---------------------------------------------------------------------------

void Actor_ClearLookAt(Actor *actor)
{
    actor->lookAtPos[0] = actor->lookAtPos[1] = actor->lookAtPos[2] = 0.0f;
    actor->lookAtYaw = 0.0f;
    actor->lookAtYawSpeed = 0.0f;
    // These defaults are not zero, so clearing the record alone is no substitute for this call:
    // turning is capped at 120 and limited to 90 on either side.
    actor->lookAtMaxSpeed = 120.0f;
    actor->lookAtLeftLimit = 90.0f;
    actor->lookAtRightLimit = 90.0f;
    actor->lookAtHasTarget = 0;
    actor->lookAtActive = 0;
}

// True means the entity stands in solid, as DropBox reports it.
bool Actor_DropToFloor(gentity *ent) { return DropBox(ent, true); }

void Actor_InitMoveState(Actor *actor)
{
    // Copies the box and origin from the entity, so actor->ent, the entity's mins and maxs and its
    // dropped position must be set first, as Actor_Spawn does.
    ActorPhysicsState *state = &actor->physics;
    ActorPhysics_Init(state);
    state->visitor.clear();
    gentity *ent = actor->ent;
    state->entityNum = ent->s.number;
    // The same 50 ms that Actor_Spawn puts between now and the first think.
    state->msec = 50;
    state->alive = 1;
    state->clipMask = ACTOR_CLIP_MASK;
    // Starts as if standing on the world and touching nothing.
    state->bumpEntityNum = ENTITYNUM_NONE_GROUND;
    state->groundEntityNum = ENTITYNUM_WORLD_GROUND;
    Math_CopyVec3(ent->r.mins, state->mins);
    Math_CopyVec3(ent->r.maxs, state->maxs);
    Math_CopyVec3(ent->r.currentOrigin, state->origin);
}

// When this returns false the entity has already been freed and must not be used again. True does
// not promise an actor: a spawner also returns true, with ent->actor left unset by this call.
bool Actor_Spawn(gentity *ent)
{
    if (!Dvar_GetBool(g_spawnai))
    {
        G_FreeEntity(ent);
        return false;
    }
    // Tested before a slot is taken, so spawners use up neither actors nor sentients.
    if (ent->spawnflags & SPAWNFLAG_SPAWNER)
        return Actor_SetupSpawner(ent);
    // The result is ignored: an actor that starts in solid is still spawned, 1 unit higher. The
    // drop comes first because the goal, physics origin and last position below are copied from
    // the final origin.
    DropBox(ent, true);

    Actor *actor = TakeSlot();
    if (!actor)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Actor allocation failed\n");
        if (!(ent->spawnflags & SPAWNFLAG_FORCE))
        {
            G_FreeEntity(ent);
            return false;
        }
        // Frees another actor's entity to gain a slot, so the array has to be searched again.
        Actor_ForceFreeSlot();
        actor = TakeSlot();
        if (!actor)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Actor allocation failed\n");
            G_FreeEntity(ent);
            return false;
        }
    }
    *actor = Actor{};
    // The slot counts as taken from here on, which is why the sentient failure below must clear
    // the mark again.
    actor->inUse = 1;
    Actor_InitStateStack(actor);
    Actor_SetDefaults(actor);
    actor->codeOrient.mode = AI_ORIENT_DONT_CHANGE;
    actor->scriptOrient.mode = AI_ORIENT_INVALID;

    Sentient *sentient = Sentient_Alloc();
    if (!sentient)
    {
        actor->inUse = 0;
        G_FreeEntity(ent);
        return false;
    }

    ent->actor = actor;
    ent->sentient = sentient;
    ent->thinkTime = level.time + 50;
    ent->handler = ENT_HANDLER_ACTOR;
    ent->r.svFlags |= 0x2;
    ent->takedamage = 1;
    ent->health = ent->maxhealth = 100;
    ent->flags |= ACTOR_ENT_FLAG;
    // The box must be in place before Actor_InitMoveState copies it into the physics state. The
    // drop above used a lower box, 30 units high instead of 72.
    const float mins[3] = {-15.0f, -15.0f, 0.0f}, maxs[3] = {15.0f, 15.0f, 72.0f};
    Math_CopyVec3(mins, ent->r.mins);
    Math_CopyVec3(maxs, ent->r.maxs);
    ent->r.contents = ACTOR_CONTENTS;
    ent->s.eType = ET_ACTOR;
    ent->s.otherEntityNum = ENTITYNUM_NONE;
    G_SetEntityOrigin(ent, ent->r.currentOrigin);

    // Completes the links between entity, actor and sentient in both directions;
    // Actor_InitMoveState reads this one.
    actor->ent = ent;
    actor->sentient = sentient;
    Actor_InitMoveState(actor);
    actor->animScript = nullptr;
    actor->animScriptThread = 0;
    Actor_ResetPath(actor);

    actor->accuracy = 0.2f;
    actor->accuracyScale = 1.0f;
    actor->finalaccuracy = ACTOR_FINAL_ACCURACY_UNSET;
    actor->pathSideOffset = 0.0f;
    actor->accuracyShots = 5;
    actor->safetochangescript = 1;
    actor->ignoretriggers = 0;
    actor->pushable = 1;
    actor->allowpain = 1;
    actor->allowdeath = 0;

    const float *angles = ent->r.currentAngles;
    AIOrient_SetAngles(&actor->codeOrient, angles[0], angles[1]);
    G_SetEntityAngles(ent, ent->r.currentAngles);
    Actor_SetLookAngles(actor, angles[0], angles[1]);
    Actor_ClearVelocityRing(actor);

    // The first goal is the spawn point itself, with a radius of 4, so a new actor has nowhere to
    // go until its goal is changed.
    Math_CopyVec3(ent->r.currentOrigin, actor->scriptGoal.pos);
    actor->scriptGoal.radius = 4.0f;
    actor->scriptGoal.height = 80.0f;
    actor->scriptGoal.node = nullptr;
    actor->scriptGoal.volume = nullptr;
    // A copy by value: later changes to scriptGoal do not reach goal by themselves.
    actor->goal = actor->scriptGoal;
    actor->keepclaimednode = actor->keepclaimednodeingoal = actor->nododgemove = actor->fixednode = 0;
    actor->goalIsEnemy = 0;
    actor->fixednodesaferadius = 64.0f;
    actor->arrivalNotifyPending = actor->requestarrivalnotify = 0;
    // The lowest integer lies before any level time, so no reacquire counts as having happened
    // yet.
    actor->reacquireTime = INT32_MIN;
    actor->exposedduration = 5000;
    Actor_InitThreatUpdateTime(actor);

    sentient->ent = ent;
    // A new sentient starts on the spectator team, not on a fighting side.
    Sentient_SetTeam(sentient, AI_TEAM_SPECTATOR);
    sentient->threatbias = 0;
    sentient->threatbiasgroup = 0;
    sentient->prevnode = nullptr;
    sentient->maxvisibledist = 8192.0f;
    sentient->attackeraccuracy = 1.0f;
    Math_CopyVec3(ent->r.currentOrigin, sentient->lastPos);

    actor->bodyBlend = FadeState{};
    Actor_ClearLookAt(actor);

    // Ties the networked entity state to the actor's slot; Actor_Free puts AI_NO_ACTOR_INDEX back.
    ent->s.lerp.u.actor.index.actorNum = Actor_PoolIndex(actor);
    XAnimSet *dogAnims = Dog_GetAnimTree();
    // A tree the entity already holds is kept. The tree has to be there before the DObj is
    // rebuilt, and Actor_Free gives it back.
    if (dogAnims && !ent->animTree)
        ent->animTree = Com_AllocAnimTree(dogAnims);
    G_RebuildEntityDObj(ent);
    // Linked into the world after the box, contents and origin are set, as those decide where it
    // is found.
    SV_AddEntityToWorld(ent);
    Sentient_NearestNode(sentient);
    return true;
}

// Drops the result, so the entity may already be freed when this returns.
void G_SpawnActorEntity(gentity *ent) { Actor_Spawn(ent); }

void Actor_RunClassScript(gentity *ent)
{
    // The class scripts are kept as file data under the classname without
    // its "actor_" prefix; the stored value is the function's code offset.
    const char *classname = ent->classname ? Scr_StringText(ent->classname, 0) : "";
    // The prefix has six characters: "actor_dog" looks up "dog". The length test keeps the pointer
    // within the string; the prefix itself is not compared.
    if (std::strlen(classname) < 6)
        return;
    void *stored = Hunk_LookupFileData(FILEDATA_AI_CLASS_SCRIPT, classname + 6);
    if (!stored)
        return;
    // The stored pointer is not an address but the code offset itself, carried in a pointer's
    // bits, so it is converted and never dereferenced.
    const uint32_t thread = g_aiSenses.startThread(ent, static_cast<int>(reinterpret_cast<intptr_t>(stored)));
    g_aiSenses.releaseThread(thread);
}

bool Actor_SetupSpawner(gentity *ent)
{
    ent->s.eType = ET_ACTOR_SPAWNER;
    // With no contents a spawner blocks nothing. The next line replaces all server flags, and
    // Actor_CheckSpawnersInSolid later clears that bit for a spawner stuck in solid.
    ent->r.contents = 0;
    ent->r.svFlags = 1;
    return true;
}

// Tests a box 30 units wide and 70 high standing on the spawner's origin. Dead actors do not count
// as occupants, nor do players whose pm_type is 8 or above.
bool Actor_IsSpawnPointOccupied(const gentity *spawner)
{
    const float *origin = spawner->r.currentOrigin;
    const float mins[3] = {origin[0] - 15.0f, origin[1] - 15.0f, origin[2]};
    const float maxs[3] = {origin[0] + 15.0f, origin[1] + 15.0f, origin[2] + 70.0f};
    // Room for every entity there is, so the query cannot run out of space.
    int list[MAX_GENTITIES];
    const int count = CM_AreaEntities(mins, maxs, list, MAX_GENTITIES, 0x2008000);
    for (int i = 0; i < count; i++)
    {
        const gentity *other = &g_entities[list[i]];
        if (IsPlayer(other) && other->client->ps.pm_type < 8)
            return true;
        if (other->actor && other->health > 0)
            return true;
    }
    return false;
}

// Tries sight lines from the eye to points in the box an actor would fill; a single clear line
// makes the spot visible.
bool Actor_IsSpawnPointVisible(const float *point, const float *eye, int ignore, int ignore2)
{
    float toPoint[3];
    Math_SubtractVec3(point, eye, toPoint);
    const float fog = G_FogOpaqueDistanceSq();
    // Both sides are squared distances. A fog value of 0 or less means no limit, and a point
    // beyond the fog needs no traces.
    if (fog > 0.0f && Math_LengthSquaredVec3(toPoint) > fog)
        return false;
    // Fractions of the box, three up the middle first and then the eight corners. The first, (0.5,
    // 0.5, 0.8), lies 0.8 * 72 = 57.6 units above the point; (0, 0, 1) is a top corner at -15,
    // -15, 72.
    static const float fractions[11][3] = {{0.5f, 0.5f, 0.8f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.2f}, {0, 0, 1},
                                           {0, 1, 1},          {1, 1, 1},          {1, 0, 1},          {1, 0, 0},
                                           {1, 1, 0},          {0, 1, 0},          {0, 0, 0}};
    const float mins[3] = {-15.0f, -15.0f, 0.0f}, size[3] = {30.0f, 30.0f, 72.0f};
    for (const auto &f : fractions)
    {
        float target[3];
        for (int k = 0; k < 3; k++)
            target[k] = point[k] + mins[k] + f[k] * size[k];
        if (g_aiSenses.sightTrace(eye, target, ignore, ignore2, 0x1801))
            return true;
    }
    return false;
}

gentity *Actor_SpawnFromSpawner(gentity *spawner, uint32_t targetName, int force, int shareKnowledge)
{
    if (Dvar_GetBool(ai_disableSpawn))
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Attempted spawn prevented by ai_disableSpawn.\n");
        return nullptr;
    }
    const char *name = spawner->targetname ? Scr_StringText(spawner->targetname, 0) : "<unnamed>";
    // Force skips both the occupancy and the visibility test, but not the ai_disableSpawn check
    // above.
    if (!force)
    {
        if (Actor_IsSpawnPointOccupied(spawner))
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "^3couldn't spawn from %s because spawnpoint would telefrag\n",
                                        name);
            return nullptr;
        }
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        {
            if (!level.gentities)
            {
                Scr_RaiseError("Attempt to spawn actor before player setup.", 0);
                return nullptr;
            }
            gentity *player = &level.gentities[i];
            // Slots without a sentient have no eyes to be seen by.
            if (!player->sentient)
                continue;
            float eye[3];
            Sentient_GetEyePosition(player->sentient, eye);
            // The player and the spawner are passed as the entities to ignore, so that neither
            // blocks the line between them.
            if (Actor_IsSpawnPointVisible(spawner->r.currentOrigin, eye, player->s.number, spawner->s.number))
            {
                Com_PrintDeveloperToChannel(CON_CHANNEL_AI,
                                            "^3couldn't spawn from %s because player can see spawnpoint\n", name);
                return nullptr;
            }
        }
    }
    gentity *ent = G_Spawn();
    G_CopyEntityFieldValues(ent, spawner);
    G_CopyEntityScriptFields(ent, spawner);
    G_SetEntityOrigin(ent, spawner->r.currentOrigin);
    G_SetEntityAngles(ent, spawner->r.currentAngles);
    // The field copy carried over the spawner's target name; the new entity gives that up and
    // takes the requested one.
    if (ent->targetname)
        Scr_StringRelease(0, ent->targetname);
    ent->targetname = targetName ? static_cast<uint16_t>(targetName) : 0;
    // Interned for the reference alone: the id is already stored, and the entity needs its own
    // count because it releases the name when it dies.
    if (ent->targetname)
        Scr_InternString(Scr_StringText(ent->targetname, 0), 0, 0);
    // Without this Actor_Spawn would turn the copy into a second spawner. Other spawn flags, such
    // as the force and undeletable ones, pass on to the actor.
    ent->spawnflags &= ~SPAWNFLAG_SPAWNER;
    // On failure Actor_Spawn has already freed the entity, so nothing is cleaned up here.
    if (!Actor_Spawn(ent))
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "^3couldn't spawn from %s because there are no free actors\n",
                                    name);
        return nullptr;
    }
    Actor *actor = ent->actor;
    if (spawner->spawnflags & SPAWNFLAG_NOTE_ALL)
    {
        Sentient *sentients = AI_SentientArray();
        for (int i = 0; i < MAX_SENTIENTS; i++)
        {
            if (sentients[i].inUse && &sentients[i] != actor->sentient)
                Actor_NoteSentient(actor, &sentients[i]);
        }
    }
    if (shareKnowledge)
    {
        Actor *actors = AI_ActorArray();
        for (int a = 0; a < MAX_ACTORS; a++)
        {
            Actor *other = &actors[a];
            if (!other->inUse || other == actor || !other->sentient ||
                other->sentient->aiteam != actor->sentient->aiteam)
                continue;
            for (int s = 0; s < MAX_SENTIENTS; s++)
            {
                SentientInfo &mine = actor->sentientInfo[s];
                const SentientInfo &theirs = other->sentientInfo[s];
                // The later sighting wins, so after all teammates are visited each entry holds the
                // newest one: own time 1000 with teammates at 4000 and 2500 ends at 4000. Equal
                // times keep the actor's own entry.
                if (theirs.lastKnownTime > mine.lastKnownTime)
                {
                    mine.lastKnownTime = theirs.lastKnownTime;
                    Math_CopyVec3(theirs.lastKnownPos, mine.lastKnownPos);
                    mine.lastKnownNode = theirs.lastKnownNode;
                }
            }
        }
    }
    // Runs after the shared knowledge is merged, so that the threat choice and the first state can
    // already build on it.
    Actor_UpdateSight(actor);
    Actor_UpdateThreat(actor);
    Actor_StartBaseState(actor);
    NotifyWithEntity(spawner, "spawned", ent);
    // Counts down to 0 and stays there. The count is not tested before spawning, so reaching 0
    // does not stop this function.
    if (spawner->count > 0)
        spawner->count--;
    return ent;
}

// Picks an actor by its distance from the player, notifies its death and frees its entity. It
// returns nothing, so the caller has to look for the open slot.
void Actor_ForceFreeSlot()
{
    Actor *actors = AI_ActorArray();
    // The reference is the first "player" entity's eye and view; map actors
    // spawned before any client exists measure from the world's origin
    // looking along +y, as the corpse slot choice does.
    gentity *reference = nullptr;
    for (int i = 0; i < level.num_entities; i++)
    {
        gentity *candidate = &g_entities[i];
        // The sentient is required because the eye position is taken from it.
        if (candidate->r.inUse && candidate->classname && candidate->sentient &&
            !std::strcmp(Scr_StringText(candidate->classname, 0), "player"))
        {
            reference = candidate;
            break;
        }
    }
    float eye[3] = {0.0f, 0.0f, 0.0f};
    float view[3] = {0.0f, 1.0f, 0.0f};
    if (reference)
    {
        Sentient_GetEyePosition(reference->sentient, eye);
        // A client's view angles give the exact look direction; an entity without a client uses
        // its sentient's forward direction.
        if (reference->client)
            Math_AnglesToVectors(reference->client->ps.viewangles, view, nullptr, nullptr);
        else
            Sentient_GetForward(reference->sentient, view);
    }
    Actor *victim = nullptr;
    for (int pass = 1; pass <= 4 && !victim; pass++)
    {
        // Below any squared distance, so even an actor standing right at the reference point can
        // be chosen.
        float best = -1.0f;
        for (int i = 0; i < MAX_ACTORS; i++)
        {
            Actor *actor = &actors[i];
            // Besides undeletable actors, the entity now thinking is left out: freeing it would
            // pull the record from under the code that is running on it.
            if (!actor->inUse || !actor->ent || (actor->ent->spawnflags & SPAWNFLAG_UNDELETABLE) ||
                actor->ent->s.number == level.currentEntityThink)
                continue;
            float delta[3];
            Math_SubtractVec3(actor->ent->r.currentOrigin, eye, delta);
            const float distSq = Math_LengthSquaredVec3(delta);
            const float dot = Math_DotVec3(delta, view);
            if (pass == 2 && !(dot < 0.0f))
                continue;
            if (pass == 3 && !(dot * dot < 0.5f * distSq))
                continue;
            if (distSq > best || (pass == 4 && distSq >= best))
            {
                best = distSq;
                victim = actor;
            }
        }
    }
    if (!victim)
    {
        Com_RaiseError(ERR_DROP, "\x15Tried to force spawning of an AI when all AI slots are used by undeletable AI\n");
        return;
    }
    if (Actor_HasPath(victim))
        Actor_ClearPath(victim);
    gentity *ent = victim->ent;
    // Sent while the entity still exists, so scripts waiting on it hear of the death before it is
    // freed.
    g_aiSenses.notify(ent, "death", nullptr, nullptr);
    G_FreeEntity(ent);
}

// Releases the script strings at the given offsets of any record and skips other kinds. Such a
// field must be a 16-bit string id; it is zeroed, so a second call does nothing.
void Actor_ReleaseStringFields(void *record, const RecordFieldKind *fields, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (fields[i].kind == RECORD_FIELD_SCRIPT_STRING)
            ReleaseStringField(reinterpret_cast<uint16_t *>(static_cast<char *>(record) + fields[i].offset));
    }
}

void Actor_ReleaseStrings(Actor *actor)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define ASTR(field)                                                                                                    \
    {                                                                                                                  \
        static_cast<int32_t>(offsetof(Actor, field)), RECORD_FIELD_SCRIPT_STRING                                       \
    }
    // Lists the actor's string fields that hold references. A new one must be added here, since
    // Actor_Spawn overwrites the record without releasing what is in it.
    static const RecordFieldKind strings[] = {ASTR(damagelocation),   ASTR(damageweapon), ASTR(damagemod),
                                              ASTR(aiweapon),         ASTR(scriptstate),  ASTR(lastscriptstate),
                                              ASTR(statechangereason)};
#undef ASTR
#pragma GCC diagnostic pop
    Actor_ReleaseStringFields(actor, strings, static_cast<int>(std::size(strings)));
}

// Undoes Actor_Spawn for one actor, but leaves the entity itself to the caller. A null actor or a
// free slot is ignored, so a repeated call is harmless.
void Actor_Free(Actor *actor)
{
    if (!actor || !actor->inUse)
        return;
    gentity *ent = actor->ent;
    if (ent && ent->animTree)
    {
        XAnim_ResetTree(ent->animTree);
        Com_FreeAnimTree(ent->animTree);
        ent->animTree = nullptr;
        // The DObj may still point at the tree just freed, so it is detached before the rebuild.
        if (DObj *dobj = DObj_FindForServerEntity(ent->s.number))
            DObj_SetTree(dobj, nullptr);
        G_RebuildEntityDObj(ent);
    }
    if (Actor_HasPath(actor))
        Actor_ClearPath(actor);
    if (actor->animScriptThread)
        Actor_StopAnimScript(actor);
    if (actor->sentient)
        Sentient_Dissociate(actor->sentient);
    Actor *actors = AI_ActorArray();
    // With no entity the number is ENTITYNUM_NONE, and the loop then just rewrites that value
    // where it already stands.
    const int number = ent ? ent->s.number : ENTITYNUM_NONE;
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor *other = &actors[i];
        if (!other->inUse || other == actor)
            continue;
        if (other->path.sideStepEntNum == number)
            other->path.sideStepEntNum = ENTITYNUM_NONE;
        if (other->physics.bumpEntityNum == number)
            other->physics.bumpEntityNum = ENTITYNUM_NONE;
        // Both follow fields are cleared together so that neither outlives the actor they refer
        // to.
        if (other->followActor == actor)
        {
            other->followActor = nullptr;
            other->followEnt = nullptr;
        }
    }
    // The next actor in this slot starts from a cleared record: the handles
    // this one holds must leave the registry now, or they would stay live
    // nodes pointing into the reused record.
    EntHandle_Set(&actor->goalEntity, nullptr);
    EntHandle_Set(&actor->fixedNodeSafeVolume, nullptr);
    EntHandle_Set(&actor->favoriteenemy, nullptr);
    EntHandle_Set(&actor->grenade, nullptr);
    EntHandle_Set(&actor->pushEnt, nullptr);
    if (ent)
        ent->actor = nullptr;
    Sentient_Free(actor->sentient);
    actor->sentient = nullptr;
    // Strings go before the slot is marked free, because the next spawn wipes the record and the
    // ids with it.
    Actor_ReleaseStrings(actor);
    if (ent)
        ent->s.lerp.u.actor.index.actorNum = AI_NO_ACTOR_INDEX;
    // Cleared last: until here TakeSlot cannot hand out the slot while it is being taken apart.
    actor->inUse = 0;
}

// Clears just the in-use marks; none of the per-actor steps of Actor_Free run, so it suits a
// moment when the whole game state is dropped.
void Actor_FreeAllRecords()
{
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
        actors[i].inUse = 0;
}

void Actor_CheckSpawnersInSolid()
{
    // Saved for all entities and put back at the end. Static storage keeps the large array off the
    // stack.
    static int32_t contents[MAX_GENTITIES];
    for (int i = 0; i < level.num_entities; i++)
    {
        gentity *ent = &g_entities[i];
        contents[i] = ent->r.contents;
        // Entities that have disconnected paths are made non-solid for the test, so a spawner
        // inside or above one drops as if it were not there.
        if (ent->r.inUse && (ent->flags & FL_PATHS_DISCONNECTED))
            ent->r.contents = 0;
    }
    for (int i = 0; i < level.num_entities; i++)
    {
        gentity *ent = &g_entities[i];
        if (!ent->r.inUse || ent->s.eType != ET_ACTOR_SPAWNER)
            continue;
        float before[3];
        // The drop moves the entity, so the position for the message is kept beforehand.
        Math_CopyVec3(ent->r.currentOrigin, before);
        if (Actor_DropToFloor(ent))
        {
            Com_PrintToChannel(CON_CHANNEL_AI, "^3Spawner at (%g %g %g) is in solid\n", before[0], before[1],
                               before[2]);
            ent->r.svFlags &= ~0x1;
        }
    }
    // Must cover the same entities as the saving loop, or some would stay non-solid.
    for (int i = 0; i < level.num_entities; i++)
        g_entities[i].r.contents = contents[i];
}

void AI_InitSpawners() { Actor_CheckSpawnersInSolid(); }

void Actor_StartFirstThinks() { Actor_StartAllBaseStates(); }

bool Actor_IsAlive(const Actor *actor) { return actor && actor->inUse && actor->physics.alive; }

// --- Entity handlers ------------------------------------------------------------------------

void Actor_Touch(gentity *ent, gentity *other, int)
{
    Actor *actor = ent->actor;
    if (!actor)
        return;
    const AIStateHandlers *table = g_aiStateTables[0];
    // The current state selects the handler. A state outside the table, or one without a touch
    // handler, ignores the touch.
    const int state = Actor_CurrentState(actor);
    if (table && state >= 0 && state < AIS_COUNT && table[state].touch)
        table[state].touch(actor, other);
}

void Actor_Pain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                int hitLoc, int weapon)
{
    Actor *actor = ent->actor;
    if (!actor)
        return;
    // Recorded first, so that the state's pain handler and scripts find the details of this hit
    // and not of the last one.
    RecordDamage(actor, damage, dir, hitLoc, meansOfDeath, attacker, weapon);
    const AIStateHandlers *table = g_aiStateTables[0];
    const int state = Actor_CurrentState(actor);
    if (table && state >= 0 && state < AIS_COUNT && table[state].pain)
        table[state].pain(actor, attacker, damage, point, meansOfDeath, dir, hitLoc);
    Sentient *sentient = actor->sentient;
    sentient->attacker = attacker;
    if (attacker && attacker->sentient)
        Actor_NoteAttacker(actor, attacker->sentient);
    // The tests run left to right: the pain state is pushed only outside a synced melee and with
    // pain allowed. The running animation script is stopped only if the push succeeds; otherwise
    // it carries on.
    if (!EntHandle_Target(sentient->syncedmeleetarget) && actor->allowpain && Actor_PushState(actor, AIS_PAIN))
        Actor_StopAnimScript(actor);
}

void Actor_Die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
               const float *dir, int hitLoc, int timeOffset)
{
    Actor *actor = self->actor;
    // An actor already in the death state is not killed twice.
    if (!actor || Actor_CurrentState(actor) == AIS_DEATH)
        return;
    // Done before the callback so that it too gets a valid cause.
    if (meansOfDeath < 0 || meansOfDeath >= MOD_COUNT)
        meansOfDeath = MOD_UNKNOWN;
    ai_actorKilled(self, inflictor, attacker, damage, meansOfDeath, weapon, dir, hitLoc, timeOffset);
    // The callback may have freed the entity or given it another actor; going on would then write
    // to a record that is no longer this one's.
    if (!self->r.inUse || self->actor != actor)
        return;
    // The inflictor is passed as the weapon's owner here, where Actor_Pain passes the attacker; a
    // null inflictor leaves damageweapon as it was.
    RecordDamage(actor, damage, dir, hitLoc, meansOfDeath, inflictor, weapon);
    Actor_ForceState(actor, AIS_DEATH);
    // From here on Actor_IsAlive is false and finishactordamage refuses the actor, although its
    // record stays in use until Actor_Free.
    actor->physics.alive = 0;
    actor->sentient->attacker = attacker;
    if (self->targetname)
        Scr_StringRelease(0, self->targetname);
    // A dead actor gives up its target name, so it can no longer be found by it.
    self->targetname = 0;
    Actor_StopAnimScript(actor);
}

namespace
{
// One blink state for all actors, flipped at most once per second of level time however many
// actors are displayed.
int s_entInfoBlinkTime;
bool s_entInfoBlink;
}  // namespace

void Actor_EntInfo(gentity *ent, float *offset)
{
    // The display goes to the debug-drawing hooks, which draw nothing on a
    // dedicated server; what lasts is the shared blink flag.
    if (!ent || !ent->actor || !SV_EntityHasDObj(ent))
        return;
    const float maxDist = Dvar_GetFloat(g_entinfo_maxdist);
    if (offset && maxDist > 0.0f)
    {
        float delta[3];
        Math_SubtractVec3(ent->r.currentOrigin, offset, delta);
        // Compares squares to spare a square root; a maximum of 0 or less switches the distance
        // limit off.
        if (Math_LengthSquaredVec3(delta) > maxDist * maxDist)
            return;
    }
    if (level.time - s_entInfoBlinkTime >= 1000)
    {
        s_entInfoBlinkTime = level.time;
        s_entInfoBlink = !s_entInfoBlink;
    }
}

// --- finishactordamage ------------------------------------------------------------------------

namespace
{
gentity *ArgEntityOrWorld(int index)
{
    // An argument that is not an object, undefined included, stands for the world.
    if (Scr_ArgType(index, 0) != VAR_OBJECT)
        return &g_entities[ENTITYNUM_WORLD];
    return G_ScriptArgEntity(index);
}

int MeansOfDeathByName(const char *name)
{
    for (int mod = 0; mod < MOD_COUNT; mod++)
    {
        const uint32_t text = G_MeansOfDeathNameString(mod);
        if (text && !std::strcmp(Scr_StringText(text, 0), name))
            return mod;
    }
    // An unknown cause is a script error, unlike an unknown hit location, which HitLocationByName
    // quietly turns into 0.
    Scr_RaiseError(Com_FormatTemp("Unknown means of death \"%s\"\n", name), 0);
    return MOD_UNKNOWN;
}

int HitLocationByName(const char *name)
{
    for (int hitLoc = 0; hitLoc < HITLOC_COUNT; hitLoc++)
    {
        const uint32_t text = G_HitLocationNameString(hitLoc);
        if (text && !std::strcmp(Scr_StringText(text, 0), name))
            return hitLoc;
    }
    return 0;
}
}  // namespace

// Takes off the health, notifies the scripts and then runs the pain or death handler. Returns the
// damage dealt after any reduction, or 0 when the hit is ignored.
int Actor_FinishDamage(gentity *ent, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                       const float *point, const float *dir, int hitLoc, int timeOffset)
{
    if (damage < 1 || !ent->actor)
        return 0;
    if (ent->flags & FL_GODMODE)
        return 0;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const WeaponDef *def = weapon > 0 ? BG_GetWeaponDef(weapon) : nullptr;
    if (def && def->weaponType == 0 && point &&
        (mod == MOD_PISTOL_BULLET || mod == MOD_RIFLE_BULLET || mod == MOD_HEAD_SHOT))
    {
        gentity *event = G_SpawnEventEntity(point, 47);
        event->s.weapon = weapon;
        event->s.eventParm = 0;
        const uint32_t head = G_HitLocationNameString(hitLoc);
        event->s.un1.bulletHitFlags = head && !std::strcmp(Scr_StringText(head, 0), "head") ? 1 : 0;
        event->s.surfType = 7;
        event->s.otherEntityNum = attacker ? attacker->s.number : ENTITYNUM_WORLD;
    }
    if ((ent->flags & FL_DEMI_GODMODE) && damage >= ent->health)
        damage = ent->health - 1;
    if (Dvar_GetBool(g_debugDamage))
        Com_PrintToChannel(CON_CHANNEL_SERVER, "target:%i health:%i damage:%i\n", ent->s.number, ent->health, damage);
    ent->health -= damage;
    Actor *actor = ent->actor;
    // Pushes two values to match the count in the notify below; a missing attacker is pushed as
    // undefined to keep that count.
    if (attacker)
        Scr_PushEntity(attacker->s.number, SCRIPT_CLASS_ENTITY, 0, 0);
    else
        Scr_PushUndefined(0);
    Scr_PushInt(damage, 0);
    {
        const ScriptString text = Scr_InternString("damage", 0, 0);
        Scr_NotifyEntity(0, ent->s.number, SCRIPT_CLASS_ENTITY, text, 2);
        Scr_StringRelease(0, text);
    }
    // Scripts react to the notify and may remove the actor, so ownership is checked before its
    // record is used again.
    if (!Actor_StillOwns(ent, actor))
        return damage;
    if (ent->health < 1)
    {
        // Limits how far below zero health can go: 20 health less 2000 damage is -1980 and is
        // stored as -999.
        if (ent->health < -999)
            ent->health = -999;
        NotifyWithEntity(ent, "death", attacker);
        // Checked once more, since the death notify can also lead to the actor's removal.
        if (Actor_StillOwns(ent, actor))
            Actor_Die(ent, inflictor, attacker, damage, mod, weapon, dir ? dir : zero, hitLoc, timeOffset);
    }
    else
    {
        Actor_Pain(ent, attacker, damage, point ? point : ent->r.currentOrigin, mod, dir ? dir : zero, hitLoc, weapon);
    }
    return damage;
}

// The low 16 bits are the entity number and the rest the object class. Null comes back after the
// script error, so callers test for it.
Actor *Actor_MethodActor(uint32_t entref)
{
    const int number = static_cast<int>(entref & 0xFFFF);
    gentity *ent = (entref >> 16) == SCRIPT_CLASS_ENTITY && number < MAX_GENTITIES ? &g_entities[number] : nullptr;
    if (!ent || !ent->actor)
    {
        Scr_RaiseError("not an actor", 0);
        return nullptr;
    }
    return ent->actor;
}

void ActorCmd_melee(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float direction[3];
    const bool given = Scr_ArgCount(0) > 0;
    if (given)
        Scr_ArgFiniteVector(0, direction, 0);
    // Without an argument the direction is null, which leaves the choice to Actor_Melee. When
    // nothing is hit, no value is pushed and the script gets undefined.
    gentity *hit = Actor_Melee(actor, given ? direction : nullptr);
    if (hit)
        Scr_PushEntity(hit->s.number, SCRIPT_CLASS_ENTITY, 0, 0);
}

void ActorCmd_setanimstate(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    Dog_SetAnimState(&actor->ent->s, Dog_AnimStateForString(Scr_ArgStringId(0, 0)));
}

void ActorCmd_finishactordamage(uint32_t entref, int)
{
    const int number = static_cast<int>(entref & 0xFFFF);
    gentity *ent = (entref >> 16) == SCRIPT_CLASS_ENTITY && number < MAX_GENTITIES ? &g_entities[number] : nullptr;
    if (!ent || !ent->actor)
    {
        Scr_RaiseError("not an actor", 0);
        return;
    }
    const int argCount = Scr_ArgCount(0);
    if (argCount < 10)
    {
        Scr_RaiseError("finishactordamage needs 10 arguments", 0);
        return;
    }
    int damage = Scr_ArgInt(2, 0);
    // Returns before the dead-actor check, so a hit without damage on a dead actor raises no
    // error.
    if (damage < 1)
        return;
    gentity *inflictor = ArgEntityOrWorld(0);
    gentity *attacker = ArgEntityOrWorld(1);
    if (!Actor_IsAlive(ent->actor) || ent->health <= 0)
    {
        Scr_RaiseError("Trying to do damage to a actor that is already dead", 0);
        return;
    }
    Scr_ArgInt(3, 0);
    const int mod = MeansOfDeathByName(Scr_ArgString(4, 0));
    const char *weaponName = Scr_ArgString(5, 0);
    float point[3] = {0.0f, 0.0f, 0.0f};
    float dir[3] = {0.0f, 0.0f, 0.0f};
    bool hasPoint = false;
    // An undefined point is passed on as null: Actor_FinishDamage then makes no hit event and
    // gives the pain handler the entity's origin.
    if (Scr_ArgType(6, 0) != VAR_UNDEFINED)
    {
        Scr_ArgFiniteVector(6, point, 0);
        hasPoint = true;
    }
    if (Scr_ArgType(7, 0) != VAR_UNDEFINED)
    {
        Scr_ArgFiniteVector(7, dir, 0);
        const float length = std::sqrt(Math_LengthSquaredVec3(dir));
        // Scaled to length 1, so (3, 4, 0) becomes (0.6, 0.8, 0). A zero vector stays zero, which
        // avoids a division by 0.
        if (length > 0.0f)
            Math_ScaleVec3(dir, 1.0f / length, dir);
    }
    const char *hitLocName = Scr_ArgString(8, 0);
    const int hitLoc = HitLocationByName(hitLocName);
    const int timeOffset = Scr_ArgInt(9, 0);
    // A missing or empty name and "none" all mean weapon 0, for which no definition is looked up
    // later.
    const int weapon =
        weaponName && *weaponName && std::strcmp(weaponName, "none") ? G_FindOrRegisterWeapon(weaponName) : 0;
    Actor_FinishDamage(ent, inflictor, attacker, damage, mod, weapon, hasPoint ? point : nullptr, dir, hitLoc,
                       timeOffset);
}
