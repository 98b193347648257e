// The game frame: the level clock, the players' per-frame work, deferred
// touch notifications, the script threads, the entity loop with the entity
// handler table, the players' end of frame and the level's housekeeping;
// also the timed damage zones.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_hud_local.h"

#include "ai/ai.h"
#include "animation/animation.h"
#include "effects/effects.h"
#include "physobjects/physobjects.h"
#include "playersim/bg_anim.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cstring>

// Drives one server frame by handing a FrameContext to a table of named steps, with the clock step
// first because the later ones read level.time and level.frameTime. What an entity does on a
// think, touch, use or death is found through its handler byte, which indexes entityHandlers.
// Touches are queued with the use counts of both entities and delivered to scripts in passes, and
// each entity runs at most once per frame, after the parent it is attached to. The bgs pointer is
// set by the clock step and cleared by the last one, so code that needs it has to run in between.
TimedDamageZone g_damageZones[MAX_TIMED_DAMAGE_ZONES];

// --- Handlers of this module ----------------------------------------------------------

void G_CorpseThink(gentity *ent)
{
    // G_RunEntityThink zeroes thinkTime before it calls a think handler and this one sets no new
    // time, so it runs once for each time it is scheduled.
    ent->s.lerp.eFlags &= ~0x10;
    ent->r.contents = 0x4000000;
    ent->r.svFlags = 0;
}

// Unlike G_CorpseThink it leaves the entity's contents and server flags as they are.
void G_ClearEntityFlag0x10Think(gentity *ent) { ent->s.lerp.eFlags &= ~0x10; }

// A hurt trigger that is used switches between on (row 6) and off (row 5).
void G_ToggleHurtTrigger(gentity *ent, gentity *, gentity *)
{
    // Both rows carry this function as their use handler, so a second use switches back. Only row
    // 6 has a touch handler, which is what makes the trigger hurt. Any handler other than row 6
    // becomes row 6.
    ent->handler =
        ent->handler == ENT_HANDLER_TRIGGER_HURT_TOUCH ? ENT_HANDLER_TRIGGER_HURT : ENT_HANDLER_TRIGGER_HURT_TOUCH;
}

// Fills the use slot of a row that has no other handler, so the slot is not null although using
// the entity has no effect.
void G_UseNothing(gentity *, gentity *, gentity *) {}

// The entity-information displays draw on a developer's screen; a headless
// server has nothing to draw them on.
void G_EntInfoGeneric(gentity *, float *) {}
void G_EntInfoItem(gentity *, float *) {}

// --- The handler table ----------------------------------------------------------------------

// Rows by the handler byte of an entity: think, reached, blocked, touch, use,
// pain, die, entity information, bone controller, and the means of death of
// a missile's impact and of its splash.
const EntityHandler entityHandlers[ENT_HANDLER_COUNT] = {
    {},
    {nullptr, nullptr, nullptr, Actor_Touch, nullptr, Actor_Pain, Actor_Die, Actor_EntInfo, Actor_BoneController,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {Actor_Think, nullptr, nullptr, Actor_Touch, nullptr, Actor_Pain, Actor_Die, Actor_EntInfo, Actor_BoneController,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {G_CorpseThink, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoGeneric, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, G_TriggerTouch, nullptr, nullptr, nullptr, G_EntInfoGeneric, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, nullptr, G_ToggleHurtTrigger, nullptr, nullptr, nullptr, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, G_HurtTriggerTouch, G_ToggleHurtTrigger, nullptr, nullptr, nullptr, nullptr,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, nullptr, G_DamageTriggerUse, G_DamageTriggerPain, G_DamageTriggerDie, nullptr, nullptr,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {nullptr, ScriptMover_Reached, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {nullptr, ScriptMover_Reached, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoGeneric, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {G_MissileExplode, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_EntInfoGeneric, nullptr, MOD_GRENADE,
     MOD_GRENADE_SPLASH},
    {G_ClearEntityFlag0x10Think, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoGeneric, nullptr,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {G_MissileExplode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_EntInfoGeneric, nullptr, MOD_PROJECTILE,
     MOD_PROJECTILE_SPLASH},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, player_die, G_EntInfoGeneric, G_PlayerBoneControllers,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, player_die, nullptr, nullptr, MOD_UNKNOWN, MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, G_PlayerBoneControllers, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {G_CorpseThink, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, MOD_UNKNOWN, MOD_UNKNOWN},
    {G_TurretInitThink, nullptr, nullptr, nullptr, G_TurretUse, nullptr, nullptr, nullptr, G_TurretController,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {G_TurretIdleThink, nullptr, nullptr, nullptr, G_TurretUse, nullptr, nullptr, G_EntInfoGeneric, G_TurretController,
     MOD_UNKNOWN, MOD_UNKNOWN},
    {G_DroppedItemThink, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_EntInfoItem, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {FinishSpawningItem, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_EntInfoItem, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, G_ItemTouch, nullptr, nullptr, nullptr, G_EntInfoItem, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {nullptr, nullptr, nullptr, nullptr, G_UseNothing, nullptr, nullptr, nullptr, nullptr, MOD_UNKNOWN, MOD_UNKNOWN},
    {nullptr, ScriptMover_Reached, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, MOD_UNKNOWN,
     MOD_UNKNOWN},
    {G_FreeEntity, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, MOD_UNKNOWN, MOD_UNKNOWN},
    {Vehicle_FirstThink, nullptr, nullptr, VEH_Touch, Vehicle_Use, Vehicle_Pain, Scr_Vehicle_Die, G_EntInfoGeneric,
     VEH_BoneController, MOD_UNKNOWN, MOD_UNKNOWN},
    {Scr_Vehicle_think, nullptr, nullptr, VEH_Touch, Vehicle_Use, Vehicle_Pain, Scr_Vehicle_Die, G_EntInfoGeneric,
     VEH_BoneController, MOD_UNKNOWN, MOD_UNKNOWN},
    {},
    {VEH_HelicopterThink, nullptr, nullptr, nullptr, nullptr, VEH_HelicopterPain, VEH_HelicopterDie, G_EntInfoGeneric,
     VEH_HelicopterBoneController, MOD_UNKNOWN, MOD_UNKNOWN},
};

const EntityHandler &G_EntityHandler(const gentity *ent)
{
    // The byte is checked before it indexes the table, since a value past the last row would read
    // foreign memory as function pointers. The entity's number for the message comes from its
    // position in g_entities, so ent must point into that array.
    if (ent->handler >= ENT_HANDLER_COUNT)
        Com_RaiseError(ERR_DROP, "\025entity %i has handler %i outside the handler table",
                       static_cast<int>(ent - g_entities), ent->handler);
    // A valid row can still hold null handlers, and two rows are wholly empty, so the caller has
    // to test a member before calling it.
    return entityHandlers[ent->handler];
}

// --- Timed damage zones -----------------------------------------------------------------

void G_AddTimedDamageZone(const float *origin, float radius, int damage, float interval, float duration,
                          int meansOfDeath, int weapon, int attacker)
{
    if (!SV_IsRunning())
        return;
    for (int i = 0; i < MAX_TIMED_DAMAGE_ZONES; i++)
    {
        TimedDamageZone &zone = g_damageZones[i];
        // A slot is free once its end time is reached, so expired zones need no clean-up and a
        // zeroed slot counts as free. If every slot is still running, the loop ends and the new
        // zone is not recorded.
        if (zone.endTime > level.time)
            continue;
        zone.origin[0] = origin[0];
        zone.origin[1] = origin[1];
        zone.origin[2] = origin[2];
        // Seconds become whole milliseconds: a duration of 2.5 at level time 10000 ends the zone
        // at 12500. A negative duration is clamped to 0, which gives a zone that has already
        // ended.
        zone.endTime = level.time + std::clamp(Math_TruncateToInt(duration * 1000.0f), 0, G_TIME_SPAN_LIMIT_MS);
        // Kept squared so that the per-player test can compare squared distances without a square
        // root.
        zone.radiusSq = radius * radius;
        zone.damage = damage;
        zone.interval = std::clamp(Math_TruncateToInt(interval * 1000.0f), 0, G_TIME_SPAN_LIMIT_MS);
        zone.meansOfDeath = meansOfDeath;
        zone.weapon = weapon;
        zone.attacker = attacker;
        // The count is one past the highest slot in use, not the number of running zones. Filling
        // a gap leaves it alone: with a count of 4, reusing slot 1 keeps 4.
        if (level.numDamageZones < i + 1)
            level.numDamageZones = i + 1;
        return;
    }
}

namespace
{
void RunTimedDamageZones(gentity *player)
{
    // One time per player gates all zones together. It is tested only here, before the loop, so
    // overlapping zones can each hurt the player in the same pass.
    if (level.time < player->nextDamageZoneTime)
        return;
    // Starts at -1 so that a pass which finds no running zone sets the count to 0 at the end.
    int lastRunning = -1;
    for (int i = 0; i < level.numDamageZones; i++)
    {
        const TimedDamageZone &zone = g_damageZones[i];
        if (zone.endTime <= level.time)
            continue;
        lastRunning = i;
        float distSq = 0.0f;
        for (int axis = 0; axis < 3; axis++)
        {
            const float d = player->r.currentOrigin[axis] - zone.origin[axis];
            distSq += d * d;
        }
        if (zone.radiusSq < distSq)
            continue;
        // Each zone in reach overwrites the time, so the last one in slot order decides the wait.
        // With intervals of 500 and then 200 the player is next tested 200 ms later.
        player->nextDamageZoneTime = level.time + zone.interval;
        // The attacker must be a client slot, as the number is used directly as an index into
        // g_entities.
        if (zone.attacker >= 0 && zone.attacker < MAX_GAME_CLIENTS)
        {
            gentity *attacker = &g_entities[zone.attacker];
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            G_InflictDamage(player, attacker, attacker, zero, zero, zone.damage, 1, zone.meansOfDeath, zone.weapon, 0,
                            0, 0, 0);
        }
    }
    // Trims ended zones off the tail only. If slots 0 and 2 run and slot 2 ends, the count falls
    // from 3 to 1; if slot 0 ends instead, it stays 3 and the loop skips the gap.
    level.numDamageZones = lastRunning + 1;
}
}  // namespace

// --- Deferred touch notifications ---------------------------------------------------------

void G_QueueTouchNotify(gentity *ent, gentity *other)
{
    // Without an active script instance nobody could receive the notification, so nothing is
    // queued.
    if (!Scr_IsInstanceActive(0))
        return;
    if (level.numPendingTouches >= MAX_TOUCH_NOTIFIES)
    {
        // With the queue full the touch is notified at once instead of being lost. The argument is
        // pushed before the notify, and the final 1 tells how many were pushed.
        Scr_PushEntity(G_EntityNumber(other), 0, 0, 0);
        Scr_NotifyEntity(0, G_EntityNumber(ent), 0, scr_const.trigger, 1);
        return;
    }
    TouchNotify &notify = level.pendingTouches[level.numPendingTouches++];
    notify.entityNum = static_cast<uint16_t>(G_EntityNumber(ent));
    notify.otherNum = static_cast<uint16_t>(G_EntityNumber(other));
    // The use counts are stored beside the numbers because an entity number alone cannot tell
    // whether its slot has changed hands before delivery.
    notify.entityUseCount = ent->useCount;
    notify.otherUseCount = other->useCount;
}

namespace
{
// The pass marks of the touch delivery.  The pass number runs on from frame
// to frame, so that every mark left in the array is of an earlier pass and
// the array is cleared only when the byte wraps, not every frame.
struct TouchPassMarks
{
    uint8_t notifiedInPass[MAX_GENTITIES];
    uint8_t pass;
};
TouchPassMarks s_touchPassMarks;

// Delivers last frame's touches: one notification per entity and pass, with
// the waiting script threads run between passes.
void DeliverTouchNotifies()
{
    // The queue is copied and emptied before any script runs, so touches queued by those scripts
    // collect in pendingTouches for the next delivery and cannot lengthen the list being worked
    // through.
    std::memcpy(level.touchWork, level.pendingTouches, sizeof(TouchNotify) * level.numPendingTouches);
    level.numTouchWork = level.numPendingTouches;
    level.numPendingTouches = 0;
    uint8_t *const notifiedInPass = s_touchPassMarks.notifiedInPass;
    uint8_t &pass = s_touchPassMarks.pass;
    bool heldBack = level.numTouchWork > 0;
    while (heldBack)
    {
        heldBack = false;
        // Static storage starts the marks and the pass at 0, so the first pass is number 1 and
        // matches no mark. After 255 the byte wraps to 0, which is skipped because it is the value
        // of a cleared mark.
        pass++;
        if (!pass)
        {
            // The byte marks wrapped: start the marks again.
            std::memset(notifiedInPass, 0, sizeof(s_touchPassMarks.notifiedInPass));
            pass = 1;
        }
        for (int i = 0; i < level.numTouchWork;)
        {
            TouchNotify &notify = level.touchWork[i];
            if (notify.entityNum >= MAX_GENTITIES || notify.otherNum >= MAX_GENTITIES)
                Com_RaiseError(ERR_DROP, "\025touch notification for entity %i and %i is out of range",
                               notify.entityNum, notify.otherNum);
            const gentity &ent = g_entities[notify.entityNum];
            const gentity &other = g_entities[notify.otherNum];
            // Checked again in every pass, because the threads run after the previous pass may
            // have freed or replaced either entity.
            if (ent.useCount != notify.entityUseCount || other.useCount != notify.otherUseCount)
            {
                // Removal moves the last entry into this slot, and i stays put so that the moved
                // entry is examined next. Order is therefore not kept.
                notify = level.touchWork[--level.numTouchWork];
                continue;
            }
            // A second touch of the same entity waits for the next pass. With A/X, A/Y and B/X
            // queued, the first pass delivers A/X and B/X, and A/Y follows after the threads have
            // run. An entry is held back only when another of its entity was delivered in this
            // pass, so the list shrinks and the loop ends.
            if (notifiedInPass[notify.entityNum] == pass)
            {
                heldBack = true;
                i++;
                continue;
            }
            notifiedInPass[notify.entityNum] = pass;
            // The numbers are copied out first because notify refers to the slot that the removal
            // overwrites.
            const int entityNum = notify.entityNum;
            const int otherNum = notify.otherNum;
            notify = level.touchWork[--level.numTouchWork];
            Scr_PushEntity(otherNum, 0, 0, 0);
            Scr_NotifyEntity(0, entityNum, 0, scr_const.trigger, 1);
        }
        // Lets threads woken by this pass run, so that a script waiting for the trigger in a loop
        // can be waiting again when the next touch of that entity arrives.
        Scr_RunWaitingThreads(0);
    }
}

bool PlayerIsFiring(const PlayerNetState &ps)
{
    return ps.weaponstate == WEAPSTATE_FIRING && (ps.eFlags & 0x40) && ps.pm_type <= MOVE_LAST_STAND_LINKED;
}

void NotifyPlayer(gentity *player, uint16_t name, int argCount)
{
    Scr_NotifyEntity(0, G_EntityNumber(player), 0, name, argCount);
}

// Tells the player's scripts what changed since the last frame: its weapon,
// firing, night vision and sprinting.
void ReportPlayerChanges(gentity *player)
{
    GameClient &client = *player->client;
    const PlayerNetState &ps = client.ps;
    // Each check compares with the value last reported and stores the new one before notifying.
    // States are sampled once a frame, so one that switches on and off again between two samples
    // is not reported.
    if (ps.weapon != client.lastReportedWeapon)
    {
        client.lastReportedWeapon = ps.weapon;
        const WeaponDef *weapDef = BG_GetWeaponDef(ps.weapon);
        // A name is pushed even when the weapon has no definition or no name, because the
        // notification announces one argument.
        Scr_PushString(weapDef && weapDef->name ? weapDef->name : "", 0);
        NotifyPlayer(player, scr_const.weapon_change, 1);
    }
    const int firing = PlayerIsFiring(ps);
    if (firing != client.lastReportedFiring)
    {
        client.lastReportedFiring = firing;
        NotifyPlayer(player, firing ? scr_const.begin_firing : scr_const.end_firing, 0);
    }
    const int nightVision = (ps.weapFlags & 0x40) != 0;
    if (nightVision != client.lastReportedNightVision)
    {
        client.lastReportedNightVision = nightVision;
        NotifyPlayer(player, nightVision ? scr_const.night_vision_on : scr_const.night_vision_off, 0);
    }
    const int sprinting = BG_PlayerIsSprinting(&ps);
    if (sprinting != client.lastReportedSprinting)
    {
        client.lastReportedSprinting = sprinting;
        NotifyPlayer(player, sprinting ? scr_const.sprint_begin : scr_const.sprint_end, 0);
    }
}

bool IsGasWeapon(int weapon)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    return weapDef && (weapDef->weaponClass == WEAPCLASS_GAS || weapDef->weaponType == WEAPTYPE_GAS);
}

// A vehicle holding a gas weapon fires along its own axes from its origin.
void UpdateVehicleFlameEmitter(gentity *ent)
{
    WeaponFireParams params = {};
    params.weaponDef = BG_GetWeaponDef(ent->s.weapon);
    Math_AnglesToVectors(ent->r.currentAngles, params.forward, params.right, params.up);
    for (int axis = 0; axis < 3; axis++)
        params.muzzle[axis] = ent->r.currentOrigin[axis];
    G_UpdateFlameEmitter(ent, &params);
}

void RunPlayersFrameStart()
{
    for (int i = 0; i < level.maxclients; i++)
    {
        gentity *ent = &g_entities[i];
        if (!ent->r.inUse)
            continue;
        GameClient *client = ent->client;
        if (!client)
        {
            // A player slot may be in use without a client. Such an entity gets only the flame
            // update, and only if it is a vehicle with a gas weapon; the steps below need the
            // client.
            if (ent->vehicle && IsGasWeapon(ent->s.weapon))
                UpdateVehicleFlameEmitter(ent);
            continue;
        }
        if (!client->noclip)
            G_TouchEntityTriggers(ent);
        if (client->sessionState != SESS_STATE_SPECTATOR)
        {
            // The emitter is updated only for gas weapons, while the heat update below runs for
            // every player who is not a spectator.
            if (IsGasWeapon(client->ps.weapon))
            {
                WeaponFireParams params = {};
                params.weaponDef = BG_GetWeaponDef(client->ps.weapon);
                G_SetPlayerFireParams(ent, &params);
                G_UpdateFlameEmitter(ent, &params);
            }
            G_UpdateWeaponHeat(ent);
        }
        RunTimedDamageZones(ent);
        if (Dvar_GetInt(g_dedicated) && DObj_FindForServerEntity(i))
            IK_SetEntityTime(i, level.time);
        // Any one of the four bits in 0x10800c sets the entity flag. It is worked out anew each
        // frame, so it goes away once the last of those bits is cleared.
        if (client->ps.pm_flags & 0x10800c)
            client->ps.eFlags |= 0x20000;
        else
            client->ps.eFlags &= ~0x20000;
    }
}

void CopyObjectivesToPlayers()
{
    // Whether any objective is shown at all, and whether one is kept to a
    // squad, is the same for every player: with none shown each player's
    // objectives are only switched off, and the squad word (read only for
    // an objective of a squad) is looked up only when one asks for it.
    bool anyShown = false;
    for (const ObjectiveState &objective : level.objectives)
        anyShown |= objective.state != 0;
    for (int i = 0; i < level.maxclients; i++)
    {
        gentity *ent = &g_entities[i];
        if (!ent->r.inUse || !ent->client)
            continue;
        GameClient &client = *ent->client;
        if (!anyShown)
        {
            // Sixteen plain stores: the loop's own counting cost more than them.
#pragma GCC unroll 16
            for (ObjectiveState &objective : client.ps.objectives)
                objective.state = 0;
            continue;
        }
        int squad = 0;
        bool squadRead = false;
        for (int n = 0; n < MAX_OBJECTIVES; n++)
        {
            const ObjectiveState &objective = level.objectives[n];
            // An objective with team 0 is meant for all teams; any other number must equal the
            // player's team.
            bool shown = objective.state && (!objective.teamNum || objective.teamNum == client.clientState.team);
            if (shown && objective.squadId)
            {
                // The lookup is made at most once per player, however many squad objectives there
                // are. The separate flag is needed because 0 may itself be the result.
                if (!squadRead)
                {
                    squad = Squad_GetClientSquadState(i);
                    squadRead = true;
                }
                shown = objective.squadId == squad;
            }
            // Only the state is cleared for a hidden objective and its other fields keep old
            // values, so a reader must look at the state first.
            if (!shown)
                client.ps.objectives[n].state = 0;
            else
                client.ps.objectives[n] = objective;
        }
    }
}
}  // namespace

// --- The entity loop ---------------------------------------------------------------------

void G_RunEntityThink(gentity *ent)
{
    // A think time of 0 or less means that nothing is scheduled. A time equal to the current one
    // is due.
    if (ent->thinkTime <= 0 || ent->thinkTime > level.time)
        return;
    // Cleared before the call so that the handler can schedule its next think. Clearing it
    // afterwards would wipe out the new time.
    ent->thinkTime = 0;
    const EntityHandler &handler = G_EntityHandler(ent);
    if (!handler.think)
        Com_RaiseError(ERR_DROP, "\025NULL ent->think");
    handler.think(ent);
}

void G_RunEntityNotetracks(gentity *ent)
{
    // The conditions are tested again in each round because the threads run in between can free
    // the entity or set the flag that stops its notetracks.
    while (ent->r.inUse && !(ent->flags & FL_NO_NOTETRACKS) && G_AdvanceEntityAnimation(ent, 1))
    {
        Scr_RunWaitingThreads(0);
    }
}

void G_RunEntityFrame(gentity *ent)
{
    // Stops a second run when the entity loop reaches an entity that was already run as someone's
    // parent. The mark is set before the recursion, so a ring of links would end as well.
    if (ent->lastRunFrame == level.framenum)
        return;
    ent->lastRunFrame = level.framenum;
    // The parent goes first so that the child is placed from this frame's position. If entity 70
    // hangs on entity 90, 90 runs inside the call for 70 and is skipped when the loop gets there.
    if (ent->tagLink && ent->tagLink->parent)
        G_RunEntityFrame(ent->tagLink->parent);

    // The low 16 bits hold the sound's index and the high 16 a signed timer. A negative timer
    // counts up by the frame's milliseconds and the sound is removed when it reaches 0: from -100,
    // frames of 50 give -50 and then no sound. A timer of 0 or more leaves the sound playing.
    const int soundIndex = ent->s.loopSound & 0xFFFF;
    const int16_t soundTimer = static_cast<int16_t>(ent->s.loopSound >> 16);
    if (soundIndex && soundTimer < 0)
    {
        const int16_t grown = static_cast<int16_t>(soundTimer + (level.time - level.previousTime));
        ent->s.loopSound = grown >= 0 ? 0 : (static_cast<uint16_t>(grown) << 16) | soundIndex;
    }

    // Entities with this flag do nothing but wait: they are freed in the first frame whose time is
    // past time2, and no think or physics is run for them.
    if (!ent->client && ent->s.eType != ET_VEHICLE && ent->s.eType != ET_PLAYER_CORPSE && (ent->s.lerp.eFlags & 0x4000))
    {
        if (level.time > ent->s.time2)
            G_FreeEntity(ent);
        return;
    }

    // An entity stays for a while after its last event before it is released or unlinked. One
    // marked for release does nothing else during that wait.
    if (level.time - ent->lastEventTime > ENTITY_EVENT_LINGER_MS)
    {
        if (ent->releaseAfterEvent)
        {
            G_FreeEntity(ent);
            return;
        }
        if (ent->unlinkAfterEvent)
        {
            // The request is cleared so that the entity is taken out of the world once and not
            // again every frame.
            ent->unlinkAfterEvent = 0;
            SV_RemoveEntityFromWorld(ent);
        }
    }
    else if (ent->releaseAfterEvent)
        return;

    switch (ent->s.eType)
    {
    case ET_MISSILE:
        G_MissileRunFrame(ent);
        // The missile's own frame may have freed it, so it must still be in use before it is moved
        // along with its parent.
        if (ent->r.inUse && ent->tagLink)
            G_UpdateAttachedEntityPosition(ent);
        return;
    case ET_ITEM:
        // An attached item follows its parent and thinks here directly, while a loose one is
        // handed to the item physics.
        if (ent->tagLink)
        {
            G_UpdateAttachedEntityPosition(ent);
            G_RunEntityThink(ent);
        }
        else
            G_UpdateItemPhysics(ent);
        return;
    case ET_PLAYER_CORPSE:
        G_PlayerCorpseFrame(ent);
        return;
    case ET_ACTOR_CORPSE:
        G_RunEntityThink(ent);
        return;
    default:
        break;
    }
    // Comes after the first switch, so missiles, items and corpses keep their own handling even
    // with a physics item.
    if (ent->physicsItem)
    {
        G_UpdateItemPhysics(ent);
        return;
    }
    switch (ent->s.eType)
    {
    case ET_SCRIPTMOVER:
    case ET_PLANE:
    case ET_PRIMARY_LIGHT:
        Flame_ApplyEntityDamage(ent);
        G_MoverRunFrame(ent);
        return;
    default:
        break;
    }
    // Clients leave here, so the flame damage and think calls at the end of the function are not
    // made for them.
    if (ent->client)
    {
        G_RunClientFrame(ent);
        return;
    }
    if (ent->s.eType == ET_GENERAL && ent->tagLink)
        G_UpdateAttachedEntityPosition(ent);
    Flame_ApplyEntityDamage(ent);
    G_RunEntityThink(ent);
}

// --- The frame --------------------------------------------------------------------------------

namespace
{
struct FrameContext
{
    int levelTime;
};

void AdvanceLevelClock(FrameContext &frame)
{
    // The old time must be saved before the new one is stored, as the frame's length is their
    // difference: from 1000 to 1050 it is 50. Raising the frame number is what lets every entity
    // run again, because G_RunEntityFrame compares against it.
    Scr_ResetWaitingThreadsTime(0);
    level.framenum++;
    level.previousTime = level.time;
    level.time = frame.levelTime;
    level.frameTime = level.time - level.previousTime;
    bgs = &level_bgs;
    level_bgs.time = level.time;
    level_bgs.animRateTime = level.time;
    level_bgs.frameTime = level.frameTime;
}

// The players' entities in use, for the passes over them.
template <typename Pass>
void ForEachPlayer(Pass pass)
{
    for (int i = 0; i < level.maxclients; i++)
    {
        // Tested just before each call, so a player removed while an earlier one was handled is
        // skipped.
        if (g_entities[i].r.inUse && g_entities[i].client)
            pass(&g_entities[i]);
    }
}

void RunEntityLoop(FrameContext &)
{
    // The bound is read anew each round, so entities that raise the count during the loop are
    // still run in this frame.
    for (int i = 0; i < level.num_entities; i++)
    {
        if (!g_entities[i].r.inUse)
            continue;
        // Names the entity the loop has reached; a parent run early from inside that call does not
        // change it. The value -1 after the loop means that none is running.
        level.currentEntityThink = i;
        G_RunEntityFrame(&g_entities[i]);
    }
    level.currentEntityThink = -1;
}

void SendIntermissionScoreboards(FrameContext &)
{
    for (int i = 0; i < level.maxclients; i++)
    {
        const GameClient &client = g_clients[i];
        if (client.connected == CON_CONNECTED && client.ps.pm_type == MOVE_INTERMISSION)
            G_SendScoreboard(&g_entities[i]);
    }
    // Cleared only after all scoreboards are sent. The step's condition reads it, so the boards go
    // out once per change of rank.
    level.ranksChanged = 0;
}

void ListEntities(FrameContext &)
{
    // Covers every slot, including those not in use, and prints an empty name where no class name
    // is set.
    for (int i = 0; i < MAX_GENTITIES; i++)
    {
        const char *classname = g_entities[i].classname ? Scr_StringText(g_entities[i].classname, 0) : nullptr;
        Com_PrintToChannel(CON_CHANNEL_SERVER, "%4i: %s\n", i, classname ? classname : "");
    }
    // Switches the request off again, otherwise the whole list would be printed every frame.
    Dvar_AssignBool(g_listEntity, false);
}

bool DumpAnimsWanted(const FrameContext &)
{
    // This range test also protects the step itself, which uses the same value as an index into
    // g_entities.
    const int dumpAnims = Dvar_GetInt(g_dumpAnims);
    return dumpAnims >= 0 && dumpAnims < MAX_GENTITIES;
}

// The frame's steps in their order.
const GameStep<FrameContext> kFrameSteps[] = {
    {"AdvanceLevelClock", nullptr, AdvanceLevelClock},
    {"Phys_RunFrame", [](const FrameContext &) { return Dvar_GetInt(g_dedicated) != 0; },
     [](FrameContext &) { Phys_RunFrame(SV_ServerTime()); }},
    {"RunPlayersFrameStart", nullptr, [](FrameContext &) { RunPlayersFrameStart(); }},
    {"Flame_RunFrame", nullptr, [](FrameContext &) { Flame_RunFrame(level.time); }},
    {"SV_AdvanceEntityAnimTime", nullptr,
     [](FrameContext &) {
         for (int i = 0; i < level.num_entities; i++)
         {
             if (g_entities[i].r.inUse)
                 SV_AdvanceEntityAnimTime(&g_entities[i], level.frameTime * 0.001f);
         }
     }},
    {"DeliverTouchNotifies", nullptr, [](FrameContext &) { DeliverTouchNotifies(); }},
    {"ReportPlayerChanges", nullptr, [](FrameContext &) { ForEachPlayer(ReportPlayerChanges); }},
    {"G_RunEntityNotetracks", nullptr,
     [](FrameContext &) {
         for (int i = 0; i < level.num_entities; i++)
         {
             gentity *ent = &g_entities[i];
             if (ent->r.inUse && !(ent->flags & FL_NO_NOTETRACKS))
                 G_RunEntityNotetracks(ent);
         }
     }},
    {"Scr_RunFrame", nullptr, [](FrameContext &) { Scr_RunFrame(0); }},
    {"SV_ResetSkeletonArena", nullptr, [](FrameContext &) { SV_ResetSkeletonArena(); }},
    {"G_RunEntityFrame", nullptr, RunEntityLoop},
    {"CopyObjectivesToPlayers", nullptr, [](FrameContext &) { CopyObjectivesToPlayers(); }},
    {"G_CopyHudElemsToClient", nullptr,
     [](FrameContext &) { G_CopyHudElemsToPlayers(HUD_COPY_ARCHIVED | HUD_COPY_CURRENT); }},
    {"G_FinishClientFrame", nullptr, [](FrameContext &) { ForEachPlayer(G_FinishClientFrame); }},
    {"G_ResetPlayerTriggerMarkers", nullptr, [](FrameContext &) { G_ResetPlayerTriggerMarkers(); }},
    {"G_ResolveVote", [](const FrameContext &) { return Dvar_GetBool(g_oldVoting); },
     [](FrameContext &) { G_ResolveVote(); }},
    {"G_SendScoreboard", [](const FrameContext &) { return level.ranksChanged != 0; }, SendIntermissionScoreboards},
    {"ListEntities", [](const FrameContext &) { return Dvar_GetBool(g_listEntity); }, ListEntities},
    {"G_RebuildWeaponNamesConfigString", [](const FrameContext &) { return level.weaponListDirty != 0; },
     [](FrameContext &) { G_RebuildWeaponNamesConfigString(); }},
    {"G_RebuildRegisteredWeaponsConfigString", [](const FrameContext &) { return level.weaponBitsDirty != 0; },
     [](FrameContext &) { G_RebuildRegisteredWeaponsConfigString(); }},
    {"G_UpdateSpawnPointScores", nullptr, [](FrameContext &) { G_UpdateSpawnPointScores(); }},
    {"AI_ApplyCorpseLimit", nullptr, [](FrameContext &) { AI_ApplyCorpseLimit(); }},
    {"AI_BadPlacesFrame", nullptr, [](FrameContext &) { AI_BadPlacesFrame(); }},
    {"SV_PrintEntityAnimTree", DumpAnimsWanted,
     [](FrameContext &) { SV_PrintEntityAnimTree(&g_entities[Dvar_GetInt(g_dumpAnims)], "server:\n"); }},
    {"ReleasePlayerAnimData", nullptr, [](FrameContext &) { bgs = nullptr; }},
};
}  // namespace

void G_RunFrame(int levelTime)
{
    // levelTime is the absolute time of the new frame, not its length; the clock step works out
    // the length from the previous time.
    FrameContext frame{levelTime};
    G_RunSteps(kFrameSteps, frame);
}
