// The animation scripts that drive an actor's body, and its melee attack.
#include "ai/ai_local.h"

#include <cmath>

#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

// The level's load pass points this at the game's table of the dog's scripts.
const AnimScriptList *g_dogAnimScriptTable;

namespace
{
// Share of a player's current view height at which a melee aims: with a view height of 60 the
// target is 42 above the origin. Because the current height is used, the point drops when the view
// does.
constexpr float PLAYER_MELEE_TARGET_HEIGHT = 0.7f;
constexpr int DEFAULT_ANIM_MODE = 4;
}  // namespace

// Gives null for an actor that is not a dog, for a table not yet set and for a slot out of range.
// Actor_SetAnimScript accepts that null and then runs no script thread.
const AnimScriptFunction *Actor_AnimScriptEntry(const Actor *actor, int slot)
{
    if (actor->type != AI_TYPE_DOG || !g_dogAnimScriptTable || slot < 0 || slot >= ANIMSCRIPT_SLOT_COUNT)
        return nullptr;
    return &g_dogAnimScriptTable->slots[slot];
}

void Actor_StopAnimScript(Actor *actor)
{
    // Cleared even when no thread is held, so that a later Actor_SetAnimScript with the same entry
    // starts it afresh instead of taking its early exit.
    actor->animScript = nullptr;
    if (!actor->animScriptThread)
        return;
    // The notify goes out while the thread is still held, so the script can react to it before the
    // handle is released and zeroed.
    g_aiSenses.notify(actor->ent, "killanimscript", nullptr, nullptr);
    g_aiSenses.releaseThread(actor->animScriptThread);
    actor->animScriptThread = 0;
    actor->runToPosValid = 0;
}

int Actor_IsAnimScriptRunning(const Actor *actor)
{
    // A handle can outlast its thread, because a script that ends by itself does not clear the
    // field here, so the thread itself is asked too.
    return actor->animScriptThread && g_aiSenses.threadAlive(actor->animScriptThread) ? 1 : 0;
}

// Switches the actor to another script: the old thread is stopped, the state it left is reset, the
// new entry is stored and its thread started, and pending notifies are then delivered. Scripts run
// inside this call, so a caller should not count on actor state it read earlier.
void Actor_SetAnimScript(Actor *actor, const AnimScriptFunction *entry, int movemode, int defaultMoveMode)
{
    gentity *ent = actor->ent;
    // The script already set is not restarted; only its modes are refreshed. A null entry does not
    // match here, so it goes through the full stop and reset each time.
    if (entry && entry == actor->animScript)
    {
        actor->moveMode = actor->animMode ? actor->animMode : defaultMoveMode;
        // Scripts waiting on the notify are woken only by a real change of mode, not by the
        // repeated calls of each think.
        if (actor->movemode != movemode)
        {
            actor->movemode = static_cast<uint8_t>(movemode);
            g_aiSenses.notify(ent, "movemode", nullptr, nullptr);
        }
        return;
    }
    // The extra script pass below keeps the frame's script time.
    g_aiSenses.rewindTime();
    Actor_StopAnimScript(actor);
    // Threads made ready by the kill notify run now, before the fields below are reset, so what
    // they leave in those fields does not leak into the new script.
    g_aiSenses.runWaitingThreads();

    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    actor->safetochangescript = 1;
    actor->animMode = 0;
    // This must be clear before the notify loop below, which stops as soon as a script sets the
    // flag again.
    ent->flags &= ~EF_ANIM_SCRIPTED;
    // The actor holds a reference on each of these strings; it is given back before the field is
    // zeroed, or the reference would leak.
    if (actor->scriptstate)
        Scr_StringRelease(0, actor->scriptstate);
    if (actor->statechangereason)
        Scr_StringRelease(0, actor->statechangereason);
    actor->scriptstate = 0;
    actor->statechangereason = 0;

    // The entry and modes are stored before the thread starts, so the new script does not run its
    // first lines against the old ones.
    actor->animScript = entry;
    actor->moveMode = defaultMoveMode;
    actor->movemode = static_cast<uint8_t>(movemode);
    actor->pushable = 1;
    // A new script means a new goal: claims kept for the old one and a
    // pending arrival no longer hold.
    Actor_GoalChangeReset(actor);
    // With no entry or no function the thread handle stays 0, as Actor_StopAnimScript left it or
    // found it.
    if (entry && entry->func)
        actor->animScriptThread = g_aiSenses.startThread(ent, entry->func);
    // The new script sees the animation notifies still pending at once.
    while (ent->r.inUse && !(ent->flags & EF_ANIM_SCRIPTED) && g_aiSenses.processAnimNotify(ent))
        g_aiSenses.runWaitingThreads();
    g_aiSenses.runFrame();
}

void Actor_AnimSpecific(Actor *actor, const AnimScriptFunction *entry, int defaultMoveMode, int deltaFlag)
{
    // The mode argument is worked out before the call, which zeroes animMode. A mode chosen by the
    // outgoing script therefore carries over as the new script's moveMode.
    Actor_SetAnimScript(actor, entry, AI_MOVEMODE_STOP, actor->animMode ? actor->animMode : defaultMoveMode);
    actor->animDeltaFlag = static_cast<uint8_t>(deltaFlag);
}

void Actor_AnimScripted(Actor *actor)
{
    Actor_SetAnimScript(actor, Actor_AnimScriptEntry(actor, ANIMSCRIPT_DOG_SCRIPTED), AI_MOVEMODE_STOP,
                        DEFAULT_ANIM_MODE);
    actor->animDeltaFlag = 1;
}

void Actor_AnimDeath(Actor *actor)
{
    // As in Actor_AnimSpecific, the old animMode is read before the switch clears it. Pain and
    // scripted animations do not do this and start from the default mode.
    Actor_SetAnimScript(actor, Actor_AnimScriptEntry(actor, ANIMSCRIPT_DOG_DEATH), AI_MOVEMODE_STOP,
                        actor->animMode ? actor->animMode : DEFAULT_ANIM_MODE);
    actor->animDeltaFlag = 0;
}

void Actor_AnimPain(Actor *actor)
{
    Actor_SetAnimScript(actor, Actor_AnimScriptEntry(actor, ANIMSCRIPT_DOG_PAIN), AI_MOVEMODE_STOP, DEFAULT_ANIM_MODE);
    actor->animDeltaFlag = 0;
}

// --- Movement and combat -------------------------------------------------------------

namespace
{
// Kept squared so that distances compare without a root. At 37.5 units or more a push ends
// outright; from 30 up to that it can end early if the actor is already moving away.
constexpr float PUSH_RELEASE_DIST_SQ = 37.5f * 37.5f;
constexpr float PUSH_GIVE_UP_DIST_SQ = 30.0f * 30.0f;
constexpr int FIXED_NODE_CHECK_INTERVAL = 2000;
constexpr int STOP_SOON_MS = 200;
constexpr int CODE_MOVE_MODE = 1;

bool Pushed(const Actor *actor) { return EntHandle_Target(actor->pushEnt) != nullptr; }

bool Standing(const Actor *actor)
{
    // Only horizontal movement counts, so an actor that is just rising or falling still stands.
    // The limit is a length of one unit, compared squared.
    const float *move = actor->physics.delta;
    return move[0] * move[0] + move[1] * move[1] < 1.0f;
}

// The final approach to the path's end is about to end.
bool ArrivingWithin(const Actor *actor, int ms)
{
    // A timer of 0 means no arrival is pending. One already in the past gives a negative
    // difference and so still counts as arriving.
    const int timer = actor->path.arrivalTimer;
    return timer && timer - level.time < ms;
}

const AnimScriptFunction *Entry(const Actor *actor, int slot) { return Actor_AnimScriptEntry(actor, slot); }

void Move(Actor *actor, int movemode, int stopWithinMs)
{
    // A push outranks an arrival: a pushed actor that is moving walks on even if its path is about
    // to end, and it walks whatever movemode was asked for.
    if (Pushed(actor))
    {
        if (Standing(actor))
            Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_STOP), AI_MOVEMODE_STOP_SOON, CODE_MOVE_MODE);
        else
            Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_MOVE), AI_MOVEMODE_WALK, CODE_MOVE_MODE);
    }
    else if (ArrivingWithin(actor, stopWithinMs))
    {
        Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_STOP), AI_MOVEMODE_STOP_SOON, CODE_MOVE_MODE);
    }
    else
    {
        Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_MOVE), movemode, CODE_MOVE_MODE);
    }
    actor->animDeltaFlag = 0;
}

void StopOr(Actor *actor, const AnimScriptFunction *entry, int movemode)
{
    if (ArrivingWithin(actor, STOP_SOON_MS))
        Actor_SetAnimScript(actor, entry, AI_MOVEMODE_STOP_SOON, CODE_MOVE_MODE);
    else
        Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_MOVE), movemode, CODE_MOVE_MODE);
    actor->animDeltaFlag = 0;
}
}  // namespace

// Drops the actor's push claim once it no longer matters. The callers that choose a script by
// Pushed run this first, so they do not act on a stale claim.
void Actor_CheckPushAside(Actor *actor)
{
    gentity *other = EntHandle_Target(actor->pushEnt);
    if (!other)
        return;
    const float *self = actor->ent->r.currentOrigin;
    const float away[2] = {self[0] - other->r.currentOrigin[0], self[1] - other->r.currentOrigin[1]};
    const float distSq = away[0] * away[0] + away[1] * away[1];
    // Null when the pushing entity is not an actor, which is why each use of it below is guarded.
    Actor *pusher = other->actor;
    if (distSq >= PUSH_RELEASE_DIST_SQ)
    {
        // If the two push each other, both claims go at the same time; otherwise the other actor
        // would keep reacting to this one.
        if (pusher && EntHandle_Target(pusher->pushEnt) == actor->ent)
            EntHandle_Set(&pusher->pushEnt, nullptr);
        EntHandle_Set(&actor->pushEnt, nullptr);
        return;
    }
    if (pusher && pusher->followEnt == actor->ent)
    {
        EntHandle_Set(&actor->pushEnt, nullptr);
        return;
    }
    // Already stepping away from it along the path.
    const float *ahead = actor->path.lookaheadDir;
    // A positive dot product means the path leads away from the other entity. With away (32, 0)
    // and a lookahead of (0.6, 0.8) it is 19.2, so the claim is dropped.
    if (distSq >= PUSH_GIVE_UP_DIST_SQ && !actor->followActor && actor->moveMode == CODE_MOVE_MODE &&
        Path_Exists(&actor->path) && away[0] * ahead[0] + away[1] * ahead[1] > 0.0f)
        EntHandle_Set(&actor->pushEnt, nullptr);
}

void Actor_AnimCombat(Actor *actor)
{
    Actor_CheckPushAside(actor);
    Actor_ClearFollow(actor);
    const AnimScriptFunction *combat = Entry(actor, ANIMSCRIPT_DOG_COMBAT);
    // Stamps the check time when combat is about to begin and the last stamp is over two seconds
    // old. It has to come before the switch below, after which animScript already equals combat.
    if (actor->fixednode && level.time - actor->fixedNodeCheckTime > FIXED_NODE_CHECK_INTERVAL &&
        actor->animScript != combat)
        actor->fixedNodeCheckTime = level.time;
    Actor_SetAnimScript(actor, combat, AI_MOVEMODE_STOP, Pushed(actor) ? CODE_MOVE_MODE : DEFAULT_ANIM_MODE);
    actor->animDeltaFlag = 0;
}

void Actor_AnimStopOrRun(Actor *actor, const AnimScriptFunction *entry) { StopOr(actor, entry, AI_MOVEMODE_RUN); }

void Actor_AnimStopOrWalk(Actor *actor, const AnimScriptFunction *entry) { StopOr(actor, entry, AI_MOVEMODE_WALK); }

void Actor_AnimMoveWalk(Actor *actor) { Move(actor, AI_MOVEMODE_WALK, STOP_SOON_MS); }

// The extra millisecond shifts the edge: with exactly 200 ms left a running actor already gets the
// stop script, while a walking one gets it a millisecond later.
void Actor_AnimMoveRun(Actor *actor) { Move(actor, AI_MOVEMODE_RUN, STOP_SOON_MS + 1); }

// The given entry plays unless the actor is being pushed and is in motion; then the move script
// takes over at a walk until it stands or the push ends.
void Actor_AnimMoveOrStop(Actor *actor, const AnimScriptFunction *entry)
{
    Actor_CheckPushAside(actor);
    if (!Pushed(actor))
        Actor_SetAnimScript(actor, entry, AI_MOVEMODE_STOP, CODE_MOVE_MODE);
    else if (Standing(actor))
        Actor_SetAnimScript(actor, entry, AI_MOVEMODE_STOP_SOON, CODE_MOVE_MODE);
    else
        Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_MOVE), AI_MOVEMODE_WALK, CODE_MOVE_MODE);
    actor->animDeltaFlag = 0;
}

const AnimScriptFunction *Actor_GetStopAnimScript(const Actor *actor)
{
    return Actor_AnimScriptEntry(actor, ANIMSCRIPT_DOG_STOP);
}

// --- Melee -------------------------------------------------------------------------------

void Actor_GetAimRecord(Actor *actor, AIAimRecord *out)
{
    Math_CopyVec3(actor->lookforward, out->axis[0]);
    Math_CopyVec3(actor->lookright, out->axis[1]);
    Math_CopyVec3(actor->lookup, out->axis[2]);
    float flashPos[3];
    // Without a flash tag the look direction stands in, so forward is filled either way. It is
    // separate from axis[0], which Actor_Melee may turn toward the enemy.
    if (!Actor_GetFlashTag(actor, flashPos, out->forward))
        Math_CopyVec3(actor->lookforward, out->forward);
    Actor_GetEyePosition(actor, out->start);
    // No weapon, or a name that is not found, ends as index 0, so BG_GetWeaponDef is not given a
    // negative index.
    const int index = actor->aiweapon ? BG_LookupWeaponIndex(Scr_StringText(actor->aiweapon, 0)) : 0;
    out->weapon = BG_GetWeaponDef(index > 0 ? index : 0);
}

gentity *Actor_Melee(Actor *actor, const float *direction)
{
    const int index = actor->aiweapon ? BG_LookupWeaponIndex(Scr_StringText(actor->aiweapon, 0)) : 0;
    // One swing per actor and server time: a second call in the same frame returns null without
    // tracing, so a script cannot deal the damage twice.
    if (actor->lastMeleeTime == level.time)
        return nullptr;
    actor->lastMeleeTime = level.time;

    AIAimRecord aim{};
    Actor_GetAimRecord(actor, &aim);
    // The aim goes to the enemy if there is one, else along the given direction, else it stays on
    // the look direction from Actor_GetAimRecord. Only axis[0] is turned; the right and up axes
    // keep the look's.
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (enemy)
    {
        float target[3];
        if (enemy->actor)
        {
            Actor_GetEyePosition(enemy->actor, target);
        }
        else
        {
            Math_CopyVec3(enemy->r.currentOrigin, target);
            if (enemy->client)
                target[2] += PLAYER_MELEE_TARGET_HEIGHT * enemy->client->ps.viewHeightCurrent;
        }
        float aimDir[3];
        Math_SubtractVec3(target, aim.start, aimDir);
        if (direction)
        {
            // Swing along the given direction, keeping the height of the enemy.
            const float flat = std::sqrt(aimDir[0] * aimDir[0] + aimDir[1] * aimDir[1]);
            const float given = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
            // The direction is stretched to the enemy's horizontal distance so that the slope
            // stays right. An offset of (30, 40, 10) is 50 long on the flat; with direction (0, 2)
            // the scale is 25 and the aim (0, 50, 10). A direction with no horizontal part gives
            // scale 0.
            const float scale = given > 0.0f ? flat / given : 0.0f;
            aimDir[0] = direction[0] * scale;
            aimDir[1] = direction[1] * scale;
        }
        const float length = Math_LengthVec3(aimDir);
        // A zero-length aim is multiplied by 1 and stays a zero vector, which avoids a division by
        // zero.
        Math_ScaleVec3(aimDir, length > 0.0f ? 1.0f / length : 1.0f, aim.axis[0]);
    }
    else if (direction)
    {
        const float length = Math_LengthVec3(direction);
        Math_ScaleVec3(direction, length > 0.0f ? 1.0f / length : 1.0f, aim.axis[0]);
    }
    actor->ent->s.weapon = (index > 0 ? index : 0) & 0xff;
    return g_aiSenses.meleeTrace(actor->ent, aim.axis, aim.start, aim.weapon, Dvar_GetFloat(ai_meleeRange),
                                 Dvar_GetFloat(ai_meleeWidth), Dvar_GetFloat(ai_meleeHeight), level.time);
}
