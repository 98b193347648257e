// The actor methods that set the script goal and its volumes, the enemy, the
// entity target, the potential threat, flashbangs, the species the actor
// listens to and its owner; and what the AI forgets when an entity is freed
// or a player dies.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int SCR = 0;
// How long a sighting stays good. An age of exactly 10000 ms still counts; one millisecond more
// does not.
constexpr int KNOWN_SENTIENT_MS = 10000;
// Allowed difference in height, up or down, for the radius search in Actor_FindKnownSentientNear.
// It makes the searched space a flat cylinder instead of a sphere.
constexpr float KNOWN_SENTIENT_HEIGHT = 80.0f;
constexpr int FL_NO_KNOCKBACK = 0x8;
// The species mask has one bit for each AI type, at the position of the type's number.
constexpr uint32_t TALK_TO_DOGS = 1u << AI_TYPE_DOG;

// The point is passed as both corners of the box, so the test is made with a box of no size.
bool PointInVolume(const float *point, gentity *volume) { return SV_BoxTouchesEntity(point, point, volume); }

float HorizontalDistSq(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

void PushEntity(const gentity *ent) { Scr_PushEntity(ent->s.number, SCRIPT_CLASS_ENTITY, SCR, 0); }

// Sets the script goal at the point; a goal volume that does not hold the
// point is dropped.  Pushes whether the point lies in the volume kept.
void SetScriptGoal(Actor *actor, const float *point, const float *angles, pathnode *node)
{
    // A goal at a point replaces a goal entity, so that handle goes first. ActorCmd_setgoalvolume
    // also refuses to work while it is set.
    EntHandle_Set(&actor->goalEntity, nullptr);
    Actor_GoalChangeReset(actor);
    AIGoal &goal = actor->scriptGoal;
    // The new position must be stored before the volume test below, which checks goal.pos. Tested
    // earlier, the volume would be judged by the old goal.
    Math_CopyVec3(point, goal.pos);
    Math_CopyVec3(angles, goal.angles);
    goal.node = node;
    if (goal.volume && !PointInVolume(goal.pos, goal.volume))
        goal.volume = nullptr;
    // This is the script method's return value, so setgoalnode and setgoalpos answer 0 both when
    // the volume was dropped and when there was none.
    Scr_PushInt(goal.volume ? 1 : 0, SCR);
}

// The node's standing box holds the point.
bool StandsAtNode(const pathnode *node, const float *point)
{
    // All edges are exclusive. For a node at height 100 the point must lie above 99 and below 173,
    // and less than 16 units away along x and along y.
    return std::fabs(point[0] - node->origin[0]) < 16.0f && std::fabs(point[1] - node->origin[1]) < 16.0f &&
           node->origin[2] - 1.0f < point[2] && point[2] < node->origin[2] + 73.0f;
}

// True for a sentient of another team that this actor has known of within the last ten seconds and
// that is still alive. Players and other non-actors pass without the checks on dying and on being
// ignored.
bool IsKnownSentient(Actor *actor, Sentient *other)
{
    if (!other->inUse || other->aiteam == actor->sentient->aiteam)
        return false;
    const SentientInfo *info = Actor_SentientInfo(actor, other);
    // A lastKnownTime of 0 means not known at all. ActorCmd_clearenemy and Sentient_PlayerDied use
    // that to make an actor forget someone.
    if (!info || !info->lastKnownTime || level.time - info->lastKnownTime > KNOWN_SENTIENT_MS)
        return false;
    const gentity *ent = other->ent;
    if (!ent || !ent->health)
        return false;
    return !ent->actor || (!ent->actor->ignoreforfixednodesafecheck && !Actor_IsInDeathState(ent->actor));
}
}  // namespace

// --- Goals -----------------------------------------------------------------------------

void ActorCmd_setgoalnode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    pathnode *node = Path_ScriptArgNode(0);
    if (!node)
        return;
    // A node without links is only reported to developers, and not even that if it is marked as
    // unlinked on purpose. It becomes the goal all the same.
    if (!node->totalLinkCount && !(node->spawnflags & PNF_DONTLINK))
        Com_PrintDeveloperToChannel(CON_CHANNEL_AI,
                                    "AI %d's goal node at (%0.f, %0.f, %0.f) does not have any path links\n",
                                    actor->ent->s.number, node->origin[0], node->origin[1], node->origin[2]);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    SetScriptGoal(actor, node->origin, zero, node);
}

void ActorCmd_setgoalpos(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float point[3];
    float angles[3] = {0.0f, 0.0f, 0.0f};
    Scr_ArgFiniteVector(0, point, SCR);
    // The angles are optional and stay zero when the script gives just a point.
    if (Scr_ArgCount(SCR) > 1)
        Scr_ArgFiniteVector(1, angles, SCR);
    SetScriptGoal(actor, point, angles, nullptr);
}

void ActorCmd_setgoalentity(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *target = G_ScriptArgEntity(0);
    Actor_GoalChangeReset(actor);
    EntHandle_Set(&actor->goalEntity, target);
    // The node and the volume belonged to the old goal position, so they are dropped together. The
    // stored position stays, but the entity handle now marks the goal as an entity.
    actor->scriptGoal.node = nullptr;
    actor->scriptGoal.volume = nullptr;
}

void ActorCmd_setgoalvolume(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *volume = G_ScriptArgEntity(0);
    // A volume is tied to a fixed goal position, and a goal entity has none to test against.
    if (EntHandle_Target(actor->goalEntity))
    {
        Scr_RaiseError("cannot set goal volume when a goal entity is set", SCR);
        return;
    }
    // The volume kept must hold the goal position. Here a volume that does not is refused with an
    // error, while SetScriptGoal keeps the same rule by dropping the volume.
    const float *pos = actor->scriptGoal.pos;
    if (!PointInVolume(pos, volume))
    {
        Scr_RaiseError(
            Com_FormatTemp("cannot set goal volume which does not contain goal position (goal pt %f, %f, %f)", pos[0],
                           pos[1], pos[2]),
            SCR);
        return;
    }
    Actor_GoalChangeReset(actor);
    actor->scriptGoal.volume = volume;
}

void ActorCmd_getgoalvolume(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    // With no volume nothing is pushed, so the script gets no value instead of an entity.
    if (actor && actor->scriptGoal.volume)
        PushEntity(actor->scriptGoal.volume);
}

void ActorCmd_cleargoalvolume(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        actor->scriptGoal.volume = nullptr;
}

void ActorCmd_setfixednodesafevolume(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *volume = G_ScriptArgEntity(0);
    EntHandle_Set(&actor->fixedNodeSafeVolume, volume);
    // The larger reach on each axis gives a circle about the volume's origin that encloses its
    // box. With mins (-30, -40) and maxs (10, 20) the reaches are 30 and 40, so the square is 2500
    // and the radius 50.
    const float x = std::max(std::fabs(volume->r.mins[0]), std::fabs(volume->r.maxs[0]));
    const float y = std::max(std::fabs(volume->r.mins[1]), std::fabs(volume->r.maxs[1]));
    actor->fixedNodeSafeRadiusSq = x * x + y * y;
}

void ActorCmd_getfixednodesafevolume(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (const gentity *volume = EntHandle_Target(actor->fixedNodeSafeVolume))
        PushEntity(volume);
}

void ActorCmd_clearfixednodesafevolume(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // The handle and the radius belong together and are cleared together, as they were set.
    EntHandle_Set(&actor->fixedNodeSafeVolume, nullptr);
    actor->fixedNodeSafeRadiusSq = 0.0f;
}

void ActorCmd_isingoal(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (Scr_ArgCount(SCR) != 1)
    {
        Scr_RaiseError("illegal call to isingoal()\n", SCR);
        return;
    }
    float point[3];
    Scr_ArgFiniteVector(0, point, SCR);
    // Tests against actor->goal, the goal in force, and not against the scriptGoal that the
    // setgoal methods write.
    Scr_PushInt(Actor_PointInGoal(point, &actor->goal) ? 1 : 0, SCR);
}

void ActorCmd_setruntopos(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float point[3];
    Scr_ArgFiniteVector(0, point, SCR);
    // An exact comparison is enough, since it only filters out a script asking for the same point
    // again. Without a valid earlier position any point counts as new.
    const bool same = actor->runToPosValid && point[0] == actor->runToPos[0] && point[1] == actor->runToPos[1] &&
                      point[2] == actor->runToPos[2];
    if (!same)
    {
        // Sent before the new position is stored, so a script that runs on this notify still finds
        // the old one in runToPos.
        g_aiSenses.notify(actor->ent, "goal_changed", nullptr, nullptr);
        // The notified script may have freed the actor.
        if (!Actor_StillOwns(actor->ent, actor))
            return;
        actor->runToPosValid = 1;
    }
    Math_CopyVec3(point, actor->runToPos);
}

void ActorCmd_nearnode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const pathnode *node = Path_ScriptArgNode(0);
    // If the argument gives no node nothing is pushed; a 0 means that the actor stands outside the
    // node's box.
    if (node)
        Scr_PushInt(StandsAtNode(node, actor->ent->r.currentOrigin) ? 1 : 0, SCR);
}

// --- Enemy and entity target ------------------------------------------------------------

void ActorCmd_clearenemy(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    Sentient *self = actor->sentient;
    gentity *enemy = EntHandle_Target(self->enemy);
    if (enemy && enemy->sentient)
    {
        // Zeroing the time alone makes IsKnownSentient turn the enemy down. The rest of the
        // record, such as the last known position, is left.
        if (SentientInfo *info = Actor_SentientInfo(actor, enemy->sentient))
            info->lastKnownTime = 0;
    }
    actor->lastOnGridTime = 0;
    // If the entity target is that same enemy it has to go too, or it would still name the one
    // just cleared.
    if (enemy && EntHandle_Target(self->entityTarget) == enemy)
        EntHandle_Set(&self->entityTarget, nullptr);
    Sentient_SetEnemy(self, nullptr, 1);
}

void ActorCmd_setentitytarget(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *target = G_ScriptArgEntity(0);
    // This method is for plain entities. One with a sentient is refused before anything on the
    // actor has changed.
    if (target->sentient)
    {
        Scr_RaiseError("Do not use setentitytarget to set an AI or player as a target", SCR);
        return;
    }
    float scale = Scr_ArgCount(SCR) > 1 ? Scr_ArgFiniteFloat(1, SCR) : 1.0f;
    // The weight is kept between 0 and 1: a script passing 3 gets 1 and one passing -2 gets 0.
    scale = std::clamp(scale, 0.0f, 1.0f);
    Sentient *self = actor->sentient;
    EntHandle_Set(&self->entityTarget, target);
    self->entityTargetThreat = scale;
    // Full weight makes the target the enemy at once. A lower weight such as 0.5 is only stored,
    // and the current enemy stays.
    if (scale == 1.0f)
        Sentient_SetEnemy(self, target, 1);
}

void ActorCmd_clearentitytarget(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    Sentient *self = actor->sentient;
    // The target is read before its handle is cleared, because it decides whether the enemy goes
    // as well. An enemy other than the target is kept.
    gentity *target = EntHandle_Target(self->entityTarget);
    if (target && EntHandle_Target(self->enemy) == target)
        Sentient_SetEnemy(self, nullptr, 1);
    EntHandle_Set(&self->entityTarget, nullptr);
}

// --- Potential threat, flashbangs and known enemies -------------------------------------

void ActorCmd_setpotentialthreat(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (Scr_ArgCount(SCR) != 1)
    {
        Scr_RaiseError("illegal call to setpotentialthreat()\n", SCR);
        return;
    }
    Actor_SetPotentialThreat(actor, Scr_ArgFiniteFloat(0, SCR));
}

void ActorCmd_clearpotentialthreat(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (Scr_ArgCount(SCR) != 0)
    {
        Scr_RaiseError("illegal call to clearpotentialthreat()\n", SCR);
        return;
    }
    Actor_ClearPotentialThreat(actor);
}

void Actor_SetFlashbanged(Actor *actor, int flag, float strength)
{
    // An immune actor takes the same way out as a cleared flag, so a flash on it also ends one
    // already in effect. The strength is not touched here.
    if (!flag || actor->flashbangimmunity)
    {
        actor->flashbanged = 0;
        return;
    }
    // The strongest flash counts: 0.3 arriving on top of 0.8 leaves 0.8.
    actor->flashbangStrength = std::max(actor->flashbangStrength, strength);
    actor->flashbanged = 1;
}

void ActorCmd_setflashbangimmunity(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (Scr_ArgCount(SCR) != 1)
    {
        Scr_RaiseError("Invalid call to setFlashbangImmunity().", SCR);
        return;
    }
    // Only stored here and checked by Actor_SetFlashbanged, so this call does not itself end a
    // flash that is already in effect.
    actor->flashbangimmunity = Scr_ArgInt(0, SCR);
}

void ActorCmd_setflashbanged(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const int count = Scr_ArgCount(SCR);
    if (count != 1 && count != 2)
    {
        Scr_RaiseError("Invalid call to setFlashBanged().", SCR);
        return;
    }
    const int flag = Scr_ArgInt(0, SCR);
    // A call without a strength means a flash of full strength, 1.0.
    const float strength = count == 2 ? Scr_ArgFiniteFloat(1, SCR) : 1.0f;
    Actor_SetFlashbanged(actor, flag, strength);
}

void ActorCmd_getflashbangedstrength(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Scr_PushFloat(actor->flashbangStrength, SCR);
}

// Looks for a known enemy in a volume or, when volume is null, within radius of point. It goes by
// where the actor last knew each one to be, not by where they are now, and returns the first in
// array order, which need not be the nearest.
gentity *Actor_FindKnownSentientNear(Actor *actor, gentity *volume, const float *point, float radius)
{
    // With neither a volume nor a radius there is no place to search, so the answer is nobody.
    if (!volume && radius == 0.0f)
        return nullptr;
    Sentient *sentients = AI_SentientArray();
    for (int i = 0; i < MAX_SENTIENTS; i++)
    {
        Sentient *other = &sentients[i];
        if (!IsKnownSentient(actor, other))
            continue;
        // The record cannot be null here, because IsKnownSentient has just found and checked it.
        const float *pos = Actor_SentientInfo(actor, other)->lastKnownPos;
        if (volume)
        {
            if (HorizontalDistSq(pos, volume->r.currentOrigin) <= actor->fixedNodeSafeRadiusSq &&
                PointInVolume(pos, volume))
                return other->ent;
            // With a volume given, point and radius play no part, so the test below is skipped.
            continue;
        }
        const float dz = pos[2] - point[2];
        // Both parts compare squares: a height difference of exactly 80 still counts, since 6400
        // <= 6400.
        if (dz * dz <= KNOWN_SENTIENT_HEIGHT * KNOWN_SENTIENT_HEIGHT && HorizontalDistSq(pos, point) <= radius * radius)
            return other->ent;
    }
    return nullptr;
}

// Both answer 0 when a known enemy is there and 1 when the place is clear.
void ActorCmd_isknownenemyinradius(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float point[3];
    Scr_ArgFiniteVector(0, point, SCR);
    const float radius = Scr_ArgFiniteFloat(1, SCR);
    // A radius of 0 finds nobody, so the script is told that the place is clear.
    Scr_PushInt(Actor_FindKnownSentientNear(actor, nullptr, point, radius) ? 0 : 1, SCR);
}

void ActorCmd_isknownenemyinvolume(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *volume = G_ScriptArgEntity(0);
    Scr_PushInt(Actor_FindKnownSentientNear(actor, volume, volume->r.currentOrigin, 0.0f) ? 0 : 1, SCR);
}

// --- Species, knockback, owner and aim weights ------------------------------------------

void ActorCmd_settalktospecies(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // The mask is built anew and replaces the old one, so a call without arguments leaves the
    // actor listening to no species.
    uint32_t mask = 0;
    const int count = Scr_ArgCount(SCR);
    for (int i = 0; i < count; i++)
    {
        const uint32_t word = Scr_ArgStringId(i, SCR);
        if (word == scr_const.all)
        {
            // Sets the bits of all species, so the remaining arguments cannot add anything and are
            // not read.
            mask = 0xffffffffu;
            break;
        }
        // A word other than these two is passed over without an error.
        if (word == scr_const.dog)
            mask |= TALK_TO_DOGS;
    }
    actor->talkToSpecies = mask;
}

void ActorCmd_knockback(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // Exactly 1 allows knockback; any other number, even 2, turns it off. The flag has the
    // opposite sense, so allowing means clearing it.
    if (Scr_ArgInt(0, SCR) == 1)
        actor->ent->flags &= ~FL_NO_KNOCKBACK;
    else
        actor->ent->flags |= FL_NO_KNOCKBACK;
}

void ActorCmd_setentityowner(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    EntHandle_Set(&actor->sentient->script_owner, G_ScriptArgEntity(0));
}

void ActorCmd_clearentityowner(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        EntHandle_Set(&actor->sentient->script_owner, nullptr);
}

void ActorCmd_setaimanimweights(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // Both arguments are read before either weight is written, so the pair is stored together.
    const float upDown = Scr_ArgFiniteFloat(0, SCR);
    const float leftRight = Scr_ArgFiniteFloat(1, SCR);
    actor->ent->s.un2.animState.fAimUpDown = upDown;
    actor->ent->s.un2.animState.fAimLeftRight = leftRight;
}

// --- Forgetting freed entities and dead players -----------------------------------------

void AI_ForgetEntityNumber(int entityNum) { AI_RemoveAllListenersOf(entityNum); }

void Sentient_PlayerDied(gentity *player)
{
    // A null player and one without a sentient end the same way: there is nothing to forget.
    Sentient *dead = player ? player->sentient : nullptr;
    if (!dead)
        return;
    Sentient *sentients = AI_SentientArray();
    for (int i = 0; i < MAX_SENTIENTS; i++)
    {
        Sentient *other = &sentients[i];
        // Unused slots hold no one who could remember the player, and the dead player's own entry
        // is left alone.
        if (!other->inUse || other == dead)
            continue;
        if (other->ent && other->ent->actor)
        {
            // Wipes the whole record, not just the time as ActorCmd_clearenemy does, so the last
            // known position goes too. With lastKnownTime back at 0, IsKnownSentient rejects the
            // player until the actor learns of them again.
            if (SentientInfo *info = Actor_SentientInfo(other->ent->actor, dead))
                *info = SentientInfo{};
        }
        // Runs for each other sentient in use, including those that are not actors and so have no
        // record to wipe above.
        Sentient_RemoveReferences(dead, other);
    }
}
