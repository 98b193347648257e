// Trajectories, the player event ring, the names of entity types and events,
// and the entity state of players.
#include "playersim/bg_local.h"

#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_string.h"

#include <cmath>

namespace
{
// Computes positions and velocities along a Trajectory at a given time, and turns a player's
// simulation state into the entity state that represents that player. Events queued by
// BG_QueuePlayerEventWithParm wait in a four-slot ring until BG_EntityStateFromPlayerState copies
// the public ones into the entity's own ring. That conversion also fills flags and prone angles
// through two helpers, and it advances two cursors kept in the player state, so a repeat call with
// nothing newly queued copies no events. If more than four events are queued between conversions,
// the oldest are lost. The two name tables are indexed directly by enum value, so their order must
// follow the enums.
const char *const bg_entityTypeNames[ET_EVENTS] = {
    "General",
    "Player",
    "Corpse",
    "Item",
    "Missle",
    "Invisible entity",
    "Scriptmover",
    "Sound blend",
    "FX",
    "Loop FX",
    "Primary Light",
    "Mounted MG",
    "Helicopter",
    "Plane",
    "Vehicle",
    "Vehicle collmap",
    "Vehicle corpse",
    "Actor",
    "Actor spawner",
    "Actor corpse",
};

// Indexed by event number, so a new event needs its string at the same position as its enum value.
// A missing entry at the end would compile as a null pointer and reach the format call in
// BG_EventName.
const char *const bg_eventNames[EV_MAX_EVENTS] = {
    "EV_NONE",
    "EV_FOLIAGE_SOUND",
    "EV_STOP_WEAPON_SOUND",
    "EV_STOP_SOUND_ALIAS",
    "EV_SOUND_ALIAS",
    "EV_SOUND_ALIAS_AS_MASTER",
    "EV_SOUND_BATTLECHAT_ALIAS",
    "EV_STOPSOUNDS",
    "EV_STANCE_FORCE_STAND",
    "EV_STANCE_FORCE_CROUCH",
    "EV_STANCE_FORCE_PRONE",
    "EV_ITEM_PICKUP",
    "EV_AMMO_PICKUP",
    "EV_NOAMMO",
    "EV_EMPTYCLIP",
    "EV_EMPTY_OFFHAND",
    "EV_RESET_ADS",
    "EV_RELOAD",
    "EV_RELOAD_FROM_EMPTY",
    "EV_RELOAD_START",
    "EV_RELOAD_END",
    "EV_RELOAD_START_NOTIFY",
    "EV_RELOAD_ADDAMMO",
    "EV_RAISE_WEAPON",
    "EV_FIRST_RAISE_WEAPON",
    "EV_PUTAWAY_WEAPON",
    "EV_WEAPON_ALT",
    "EV_PULLBACK_WEAPON",
    "EV_FIRE_WEAPON",
    "EV_FIRE_WEAPON_LASTSHOT",
    "EV_RECHAMBER_WEAPON",
    "EV_EJECT_BRASS",
    "EV_MELEE_SWIPE",
    "EV_FIRE_MELEE",
    "EV_WEAPON_DEPLOYING",
    "EV_WEAPON_FINISH_DEPLOYING",
    "EV_WEAPON_BREAKING_DOWN",
    "EV_WEAPON_FINISH_BREAKING_DOWN",
    "EV_PREP_OFFHAND",
    "EV_USE_OFFHAND",
    "EV_SWITCH_OFFHAND",
    "EV_MELEE_HIT",
    "EV_MELEE_MISS",
    "EV_MELEE_BLOOD",
    "EV_FIRE_WEAPON_MOUNTED_MG",
    "EV_FIRE_QUADBARREL_1",
    "EV_FIRE_QUADBARREL_2",
    "EV_BULLET_HIT",
    "EV_BULLET_HIT_CLIENT_SMALL",
    "EV_BULLET_HIT_CLIENT_LARGE",
    "EV_DESTRUCTIBLE_BULLET_HIT",
    "EV_DESTRUCTIBLE_EXPLOSION_HIT",
    "EV_GRENADE_BOUNCE",
    "EV_GRENADE_EXPLODE",
    "EV_ROCKET_EXPLODE",
    "EV_ROCKET_EXPLODE_NOMARKS",
    "EV_FLASHBANG_EXPLODE",
    "EV_CUSTOM_EXPLODE",
    "EV_CUSTOM_EXPLODE_NOMARKS",
    "EV_CHANGE_TO_DUD",
    "EV_DUD_EXPLODE",
    "EV_DUD_IMPACT",
    "EV_FIRE_EXPLODE",
    "EV_FIREBOTTLE_FLOAT",
    "EV_BULLET",
    "EV_PLAY_FX",
    "EV_PLAY_FX_ON_TAG",
    "EV_PHYS_EXPLOSION_SPHERE",
    "EV_PHYS_EXPLOSION_CYLINDER",
    "EV_PHYS_EXPLOSION_JOLT",
    "EV_PHYS_LAUNCH",
    "EV_CREATE_DYNENT",
    "EV_CREATE_ROPE",
    "EV_BLOOD_IMPACTS",
    "EV_DETACH_ENTITY",
    "EV_BREAK_ROPE",
    "EV_DELETE_ROPE",
    "EV_TANNING",
    "EV_SETWETNESS",
    "EV_STOP_BURNING",
    "EV_EARTHQUAKE",
    "EV_GRENADE_DROP",
    "EV_GRENADE_SUICIDE",
    "EV_DETONATE",
    "EV_NIGHTVISION_WEAR",
    "EV_NIGHTVISION_REMOVE",
    "EV_OBITUARY",
    "EV_SQUAD_OBITUARY",
    "EV_REVIVE_OBITUARY",
    "EV_NO_FRAG_GRENADE_HINT",
    "EV_NO_SPECIAL_GRENADE_HINT",
    "EV_TARGET_TOO_CLOSE_HINT",
    "EV_TARGET_NOT_ENOUGH_CLEARANCE",
    "EV_LOCKON_REQUIRED_HINT",
    "EV_FOOTSTEP_SPRINT",
    "EV_FOOTSTEP_RUN",
    "EV_FOOTSTEP_WALK",
    "EV_FOOTSTEP_PRONE",
    "EV_JUMP",
    "EV_LANDING_DEFAULT",
    "EV_LANDING_BARK",
    "EV_LANDING_BRICK",
    "EV_LANDING_CARPET",
    "EV_LANDING_CLOTH",
    "EV_LANDING_CONCRETE",
    "EV_LANDING_DIRT",
    "EV_LANDING_FLESH",
    "EV_LANDING_FOLIAGE",
    "EV_LANDING_GLASS",
    "EV_LANDING_GRASS",
    "EV_LANDING_GRAVEL",
    "EV_LANDING_ICE",
    "EV_LANDING_METAL",
    "EV_LANDING_MUD",
    "EV_LANDING_PAPER",
    "EV_LANDING_PLASTER",
    "EV_LANDING_ROCK",
    "EV_LANDING_SAND",
    "EV_LANDING_SNOW",
    "EV_LANDING_WATER",
    "EV_LANDING_WOOD",
    "EV_LANDING_ASPHALT",
    "EV_LANDING_CERAMIC",
    "EV_LANDING_PLASTIC",
    "EV_LANDING_RUBBER",
    "EV_LANDING_CUSHION",
    "EV_LANDING_FRUIT",
    "EV_LANDING_PAINTEDMETAL",
    "EV_LANDING_PLAYER",
    "EV_LANDING_TALLGRASS",
    "EV_LANDING_PAIN_DEFAULT",
    "EV_LANDING_PAIN_BARK",
    "EV_LANDING_PAIN_BRICK",
    "EV_LANDING_PAIN_CARPET",
    "EV_LANDING_PAIN_CLOTH",
    "EV_LANDING_PAIN_CONCRETE",
    "EV_LANDING_PAIN_DIRT",
    "EV_LANDING_PAIN_FLESH",
    "EV_LANDING_PAIN_FOLIAGE",
    "EV_LANDING_PAIN_GLASS",
    "EV_LANDING_PAIN_GRASS",
    "EV_LANDING_PAIN_GRAVEL",
    "EV_LANDING_PAIN_ICE",
    "EV_LANDING_PAIN_METAL",
    "EV_LANDING_PAIN_MUD",
    "EV_LANDING_PAIN_PAPER",
    "EV_LANDING_PAIN_PLASTER",
    "EV_LANDING_PAIN_ROCK",
    "EV_LANDING_PAIN_SAND",
    "EV_LANDING_PAIN_SNOW",
    "EV_LANDING_PAIN_WATER",
    "EV_LANDING_PAIN_WOOD",
    "EV_LANDING_PAIN_ASPHALT",
    "EV_LANDING_PAIN_CERAMIC",
    "EV_LANDING_PAIN_PLASTIC",
    "EV_LANDING_PAIN_RUBBER",
    "EV_LANDING_PAIN_CUSHION",
    "EV_LANDING_PAIN_FRUIT",
    "EV_LANDING_PAIN_PAINTEDMETAL",
    "EV_LANDING_PAIN_PLAYER",
    "EV_LANDING_PAIN_TALLGRASS",
    "EV_FIRE_VEHICLE_TURRET",
    "EV_FIRE_GUNNER_1",
    "EV_FIRE_GUNNER_2",
    "EV_FIRE_GUNNER_3",
    "EV_FIRE_GUNNER_4",
    "EV_FIRE_GUNNER_1A",
    "EV_FIRE_GUNNER_2A",
    "EV_FIRE_GUNNER_3A",
    "EV_FIRE_GUNNER_4A",
    "EV_START_CAMERA_TWEEN",
    "EV_DESTRUCTIBLE_DISABLE_PIECES",
    "EV_FOOTPRINT",
    "EV_MANTLE",
    "EV_CANNOTPLANT",
};

// Events that stay with the player's own client.
bool BG_IsPrivateEvent(int event)
{
    // An event not listed here counts as public and is copied to the entity, so a new private
    // event must be added to this list.
    switch (event)
    {
    case EV_FIRE_MELEE:
    case EV_RELOAD_ADDAMMO:
    case EV_RELOAD_START_NOTIFY:
    case EV_STANCE_FORCE_STAND:
    case EV_STANCE_FORCE_CROUCH:
    case EV_STANCE_FORCE_PRONE:
    case EV_SWITCH_OFFHAND:
    case EV_EMPTY_OFFHAND:
    case EV_RESET_ADS:
    case EV_PREP_OFFHAND:
    case EV_USE_OFFHAND:
    case EV_MELEE_BLOOD:
    case EV_BULLET_HIT_CLIENT_SMALL:
    case EV_BULLET_HIT_CLIENT_LARGE:
        return true;
    default:
        return false;
    }
}

// Component-wise linear stop and acceleration times, seconds.
float BG_ClampedElapsed(const Trajectory *tr, int time)
{
    // Elapsed time stops growing at the end of the duration. With trTime 1000 and trDuration 500,
    // a time of 2000 is cut to 1500 and gives 0.5 seconds. Only the upper end is limited: a time
    // before trTime gives a negative result.
    const int stop = tr->trTime + tr->trDuration;
    return static_cast<float>((time < stop ? time : stop) - tr->trTime) * 0.001f;
}
}  // namespace

// Writes the position at the given time into result. Times are in milliseconds and are scaled by
// 0.001, so trDelta acts as a velocity per second, except in type 4, where it is the amplitude of
// the swing. An unknown type raises an error without writing result.
void BG_EvaluateTrajectory(const Trajectory *tr, int time, float result[3])
{
    switch (tr->trType)
    {
    // These types ignore both time and trDelta.
    case 0:
    case 1:
    case 8:
    case 12:
        Math_CopyVec3(tr->trBase, result);
        break;
    // Linear motion with no end: trDuration is not consulted, and a time before trTime
    // extrapolates backwards from the base.
    case 2:
    case 9:
    case 10: {
        const float s = static_cast<float>(time - tr->trTime) * 0.001f;
        Math_MultiplyAddVec3(tr->trBase, s, tr->trDelta, result);
        break;
    }
    case 3: {
        float s = BG_ClampedElapsed(tr, time);
        // Holds the object at its base until trTime is reached; together with the upper limit in
        // BG_ClampedElapsed this confines the motion to its duration.
        if (s < 0.0f)
            s = 0.0f;
        Math_MultiplyAddVec3(tr->trBase, s, tr->trDelta, result);
        break;
    }
    case 4: {
        // A zero period has no phase: the base position stands.
        float f = 0.0f;
        // One full sine wave per trDuration. With a duration of 4000 and 1000 elapsed, the sine is
        // 1 and the result is the base plus the whole of trDelta.
        if (tr->trDuration != 0)
            f = static_cast<float>(
                std::sin(2.0 * M_PI * static_cast<double>(time - tr->trTime) / static_cast<double>(tr->trDuration)));
        Math_MultiplyAddVec3(tr->trBase, f, tr->trDelta, result);
        break;
    }
    case 5:
    case 11: {
        const float s = static_cast<float>(time - tr->trTime) * 0.001f;
        Math_MultiplyAddVec3(tr->trBase, s, tr->trDelta, result);
        // Half of 800 times the time squared, taken off the vertical axis. After 0.5 seconds the
        // drop is 100 units. The constant must stay half of the one in BG_EvaluateTrajectoryDelta,
        // or position and velocity would disagree.
        result[2] -= 400.0f * s * s;
        break;
    }
    case 6:
    case 7: {
        const float s = BG_ClampedElapsed(tr, time);
        float direction[3];
        // Splits trDelta into a speed and a unit direction, because the acceleration below is a
        // scalar applied along that direction.
        const float length = Math_NormalizeVec3(tr->trDelta, direction);
        // Over no duration there is no acceleration to apply.
        const float a = tr->trDuration != 0 ? length / (static_cast<float>(tr->trDuration) * 0.001f) : 0.0f;
        const float distance = 0.5f * a * s * s;
        // Type 6 speeds up from rest to the speed in trDelta, while type 7 starts at that speed
        // and slows to rest. With speed 100 over 2 seconds, a is 50 and the final distance term is
        // 100: type 6 ends 100 units along, and type 7 ends at 200 minus 100, the same place.
        if (tr->trType == 6)
        {
            Math_MultiplyAddVec3(tr->trBase, distance, direction, result);
        }
        else
        {
            Math_MultiplyAddVec3(tr->trBase, s, tr->trDelta, result);
            Math_MultiplyAddVec3(result, -distance, direction, result);
        }
        break;
    }
    default:
        Com_RaiseError(ERR_DROP, "\025BG_EvaluateTrajectory: unknown trType: %i", tr->trType);
    }
}

// Writes the rate of change into result, using the same type numbers as BG_EvaluateTrajectory but
// accepting only 0 to 7. A trajectory of type 8 to 12 can be evaluated for position, yet ends in
// the error branch here.
void BG_EvaluateTrajectoryDelta(const Trajectory *tr, int time, float result[3])
{
    // The final millisecond still counts as moving: with trTime 1000 and trDuration 500, time 1500
    // is running and 1501 is not.
    const bool running = time <= tr->trTime + tr->trDuration;
    const float s = static_cast<float>(time - tr->trTime) * 0.001f;
    switch (tr->trType)
    {
    case 0:
    case 1:
        result[0] = result[1] = result[2] = 0.0f;
        break;
    case 2:
        Math_CopyVec3(tr->trDelta, result);
        break;
    case 3:
        if (running)
            Math_CopyVec3(tr->trDelta, result);
        else
            result[0] = result[1] = result[2] = 0.0f;
        break;
    case 4: {
        float f = 0.0f;
        if (tr->trDuration != 0)
            f = 0.5f *
                std::cos(2.0f * MATH_PI * static_cast<float>(time - tr->trTime) / static_cast<float>(tr->trDuration));
        Math_ScaleVec3(tr->trDelta, f, result);
        break;
    }
    case 5:
        Math_CopyVec3(tr->trDelta, result);
        // The derivative of the 400 s squared drop used for the position, so after 0.5 seconds the
        // vertical velocity has fallen by 400.
        result[2] -= 800.0f * s;
        break;
    case 6:
        if (running)
            Math_ScaleVec3(tr->trDelta, s * s, result);
        else
            result[0] = result[1] = result[2] = 0.0f;
        break;
    case 7:
        if (running)
            Math_ScaleVec3(tr->trDelta, s, result);
        else
            result[0] = result[1] = result[2] = 0.0f;
        break;
    default:
        Com_RaiseError(ERR_DROP, "\025BG_EvaluateTrajectoryDelta: unknown trType: %i", tr->trType);
    }
}

void BG_QueuePlayerEventWithParm(int event, int parm, PlayerNetState *ps)
{
    // Event 0 is EV_NONE, so it takes no slot and leaves the sequence alone.
    if (!event)
        return;
    // The low two bits of the sequence pick the slot, so a fifth event overwrites the first. Since
    // 256 is a multiple of four, slot order carries on unbroken when the counter wraps: 255 uses
    // slot 3, then 0 uses slot 0.
    const int slot = ps->eventSequence & 3;
    ps->events[slot] = event & 0xFF;
    // Only the low eight bits survive, so a parm of 300 is stored as 44.
    ps->eventParms[slot] = parm & 0xFF;
    ps->eventSequence = (ps->eventSequence + 1) & 0xFF;
}

const char *BG_EventName(int eType)
{
    if (eType >= 0 && eType < ET_EVENTS)
        return bg_entityTypeNames[eType];
    // Entity types from ET_EVENTS upwards encode an event, with the event number added to
    // ET_EVENTS. This text is built by Com_FormatTemp, so its lifetime is whatever that function
    // gives, unlike the static strings returned for plain types.
    if (eType >= ET_EVENTS && eType < static_cast<int>(ET_EVENTS) + static_cast<int>(EV_MAX_EVENTS))
        return Com_FormatTemp("Event %s (%i)", bg_eventNames[eType - ET_EVENTS], eType - ET_EVENTS);
    return "unknown";
}

void BG_PlayerStateToEntityFlags(const PlayerNetState *ps, EntityNetState *es)
{
    // The copy must come first, because the two bits handled below are derived afresh and override
    // whatever the player's flags held in those positions.
    es->lerp.eFlags = ps->eFlags;
    // This is an ordering test on the enum, so a movement type added after MOVE_LAST_STAND_LINKED
    // will set the bit as well.
    if (ps->pm_type > MOVE_LAST_STAND_LINKED)
        es->lerp.eFlags |= 0x40000;
    else
        es->lerp.eFlags &= ~0x40000;
    if (ps->pm_flags & PMF_AIMING)
        es->lerp.eFlags |= 0x80000;
    else
        es->lerp.eFlags &= ~0x80000;
}

void BG_PlayerStateToProneAngles(const PlayerNetState *ps, EntityNetState *es)
{
    // Outside the prone stance both pitches are cleared, so no tilt is left over in a reused
    // entity state.
    if (BG_GetPlayerStance(ps) != STANCE_PRONE)
    {
        es->un2.anim.fTorsoPitch = 0.0f;
        es->un2.anim.fWaistPitch = 0.0f;
        return;
    }
    float frac = 1.0f;
    // A nonzero lerp time means the view height is still changing, and the tilt is blended to
    // match. The division needs a nonzero duration from BG_GetViewHeightLerpTime.
    if (ps->viewHeightLerpTime != 0)
    {
        const int duration = BG_GetViewHeightLerpTime(ps, ps->viewHeightLerpTarget, ps->viewHeightLerpDown);
        frac = static_cast<float>(ps->commandTime - ps->viewHeightLerpTime) / static_cast<float>(duration);
        if (frac < 0.0f)
            frac = 0.0f;
        else if (frac > 1.0f)
            frac = 1.0f;
        // When rising, the tilt fades out instead of in. With 100 of 400 milliseconds elapsed,
        // going down gives 0.25 and rising gives 0.75.
        if (ps->viewHeightLerpDown == 0)
            frac = 1.0f - frac;
    }
    // The angle is wrapped before scaling, since a pitch of 350 means a tilt of -10: half of that
    // is -5, not 175.
    es->un2.anim.fTorsoPitch = frac * Math_WrapAngle180(ps->fTorsoPitch);
    es->un2.anim.fWaistPitch = frac * Math_WrapAngle180(ps->fWaistPitch);
}

// Takes a writable player state because the event cursors in it are moved. The entity's number
// must already be set, since the event hook below receives it and nothing here assigns it.
void BG_EntityStateFromPlayerState(PlayerNetState *ps, EntityNetState *es, int snap, uint8_t callbackRow)
{
    es->lerp.pos.trType = TR_INTERPOLATE;
    es->lerp.pos.trTime = 0;
    es->lerp.pos.trDuration = 0;
    Math_CopyVec3(ps->origin, es->lerp.pos.trBase);
    es->lerp.pos.trDelta[0] = es->lerp.pos.trDelta[1] = es->lerp.pos.trDelta[2] = 0.0f;
    es->lerp.apos.trType = TR_INTERPOLATE;
    es->lerp.apos.trTime = 0;
    es->lerp.apos.trDuration = 0;
    Math_CopyVec3(ps->viewangles, es->lerp.apos.trBase);
    es->lerp.apos.trDelta[0] = es->lerp.apos.trDelta[1] = es->lerp.apos.trDelta[2] = 0.0f;

    es->lerp.u.player.movementDir = static_cast<int16_t>(ps->movementDir);

    if (snap)
    {
        for (int i = 0; i < 3; i++)
        {
            // Truncation goes toward zero, so 10.7 becomes 10 and -10.7 becomes -10. Only the
            // entity's copy is rounded; the player's origin and view angles keep their fractions.
            es->lerp.pos.trBase[i] = std::trunc(es->lerp.pos.trBase[i]);
            es->lerp.apos.trBase[i] = std::trunc(es->lerp.apos.trBase[i]);
        }
    }

    BG_PlayerStateToEntityFlags(ps, es);
    es->un2.anim.legsAnim = ps->legsAnim;
    es->un2.anim.torsoAnim = ps->torsoAnim;
    es->lerp.u.player.leanf = ps->leanf;
    // otherEntityNum is written only under these flags or the 0x4000 flag further down; otherwise
    // it keeps its earlier value.
    if (ps->eFlags & 0x300)
        es->otherEntityNum = ps->viewlocked_entNum;
    // Either of the two bits is enough to make the entity a visible player type.
    es->eType = (ps->otherFlags & 0x6) ? ET_PLAYER : ET_INVISIBLE;
    es->clientNum = ps->clientNum;
    es->weapon = ps->weapon & 0xFF;
    es->weaponModel = ps->weaponModels[ps->weapon & 0xFF];
    es->groundEntityNum = ps->groundEntityNum & 0xFFFF;

    BG_PlayerStateToProneAngles(ps, es);

    // The event parameter: at most one is published per call.
    if (ps->entityEventParmSequence - ps->eventSequence > 64)
        ps->entityEventParmSequence -= 256;
    // After the wrap adjustment a smaller cursor means parameters are pending. If the cursor is
    // 255 and the sequence has wrapped to 0, the cursor becomes -1, which is one behind, and -1 &
    // 3 still selects slot 3.
    if (ps->entityEventParmSequence < ps->eventSequence)
    {
        // The ring holds four entries, so a cursor further behind skips to the oldest one still
        // present.
        if (ps->eventSequence - ps->entityEventParmSequence > 4)
            ps->entityEventParmSequence = ps->eventSequence - 4;
        es->eventParm = ps->eventParms[ps->entityEventParmSequence & 3];
        ps->entityEventParmSequence = (ps->entityEventParmSequence + 1) & 0xFF;
    }
    else
    {
        es->eventParm = 0;
    }

    // The events: the entity gets every public one that is new since the
    // last call, at most the ring's four.  The cursor is brought into the
    // window of the 8-bit counter first, as for the parameter, so that the
    // counter wrapping past 255 loses nothing.
    if (ps->entityEventSequence - ps->eventSequence > 64)
        ps->entityEventSequence -= 256;
    if (ps->eventSequence - ps->entityEventSequence > 4)
        ps->entityEventSequence = ps->eventSequence - 4;
    // A cursor still ahead by up to 64 after the wrap step is pulled back, so that nothing is
    // replayed.
    if (ps->entityEventSequence > ps->eventSequence)
        ps->entityEventSequence = ps->eventSequence;
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(callbackRow);
    for (int sequence = ps->entityEventSequence; sequence < ps->eventSequence; sequence++)
    {
        const int event = ps->events[sequence & 3];
        const int parm = ps->eventParms[sequence & 3];
        // The hook runs before the private test, so it sees every event the loop visits, including
        // those the entity never receives.
        if (callbacks->eventHook)
            callbacks->eventHook(es->number, event);
        if (BG_IsPrivateEvent(event))
            continue;
        // The entity ring has its own sequence, separate from the player's, so skipped private
        // events use up none of its slots.
        const int slot = es->eventSequence & 3;
        es->events[slot] = event;
        es->eventParms[slot] = parm;
        es->eventSequence = (es->eventSequence + 1) & 0xFF;
    }
    // Marks everything up to here as handled, private events included, and brings a cursor that
    // went negative back into the counter's range.
    ps->entityEventSequence = ps->eventSequence;

    es->loopSound = ps->loopSound;
    // Runs last so that its otherEntityNum replaces the one written earlier when both sets of
    // flags are present.
    if (ps->eFlags & 0x4000)
    {
        es->otherEntityNum = ps->viewlocked_entNum & 0xFFFF;
        es->lerp.u.player.vehicleAnimBoneIndex = ps->vehicleAnimBoneIndex;
        es->lerp.u.player.vehicleSeat = ps->vehiclePos;
        es->lerp.u.player.vehicleType = ps->vehicleType;
    }
}
