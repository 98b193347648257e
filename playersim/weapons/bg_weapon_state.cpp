// The weapon state machine: timers, firing with semi-automatic and burst
// rules, rechambering, melee, sprinting, deploying, lowering under water,
// detonating, aiming down the sight and holding the breath.
#include "playersim/weapons/bg_weapons_local.h"

#include "database/db_records.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>

namespace
{
// Advances the player's weapon by one command at a time. BG_UpdateWeapon runs the timers, then
// sight, breath and grenade fuse, then the tests that can start a new action, and hands over to
// StateStep once weaponTime and weaponDelay are used up or a delay has just run out. weaponTime is
// how long a state lasts, while weaponDelay marks a moment within it, such as a throw or a melee
// hit. All progress lives in PlayerNetState, so each step continues from what the last one stored.
// The order of the steps matters, because later ones read the state, timers and sight fraction
// that earlier ones changed.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// Puts the weapon in a state for time ms, with no delay, playing the anim.
void Weap_EnterState(PlayerNetState *ps, int state, int time, int anim)
{
    ps->weaponstate = state;
    ps->weaponTime = time;
    // A delay left from the previous state would otherwise run out in the new one and be taken for
    // its action.
    ps->weaponDelay = 0;
    BG_SetWeaponAnim(ps, anim);
}

// The shot of BG_WeaponFire once its delay is over.
void FireTheShot(PlayerMoveRecord *pm, const WeaponDef *weapDef)
{
    PlayerNetState *ps = pm->playerState;
    const int clipIndex = weapDef->clipIndex;
    // No round is taken from clip pool 0 or below, from a clip holding -1, while a 0x300 flag is
    // set, or when ammunition is sustained.
    if (clipIndex > 0 && ps->ammoclip[clipIndex] != -1 && !(ps->eFlags & 0x300) && !player_sustainAmmo->current.enabled)
    {
        if (--ps->ammoclip[clipIndex] < 0)
            ps->ammoclip[clipIndex] = 0;
    }
    // For thrown weapons BG_WeaponFire set weaponTime to 0 at the pullback, so the time after the
    // throw is set here.
    if (Weap_IsThrown(weapDef))
        ps->weaponTime = weapDef->fireTime;
    // Read after the round was taken, so a clip going from 1 to 0 counts as the last shot.
    const bool lastShot = !weapDef->unlimitedAmmo && Weap_Clip(ps, weapDef) == 0;
    // Above three quarters of the way into the sight the aimed fire animations 5 and 6 are used,
    // below it the hip ones 2 and 3.
    if (ps->fWeaponPosFrac > 0.75f)
        BG_SetWeaponAnim(ps, lastShot ? 6 : 5);
    else
        BG_SetWeaponAnim(ps, lastShot ? 3 : 2);
    BG_QueuePlayerEventWithParm(lastShot ? EV_FIRE_WEAPON_LASTSHOT : EV_FIRE_WEAPON, 0, ps);

    if (ps->fWeaponPosFrac == 1.0f && weapDef->adsOverlayReticle && weapDef->weaponClass != WEAPCLASS_ITEM)
    {
        // Firing through a scope costs breath instead of spread. With a hold time of 4500 ms and a
        // fire delay of 1000 ms, a timer at 4000 goes to 4500, not 5000. Clearing 0x4 then ends
        // the hold, and the timer must drain to 0 before another can begin.
        const int holdTime = static_cast<int>(player_breath_hold_time->current.value * 1000.0f);
        if (ps->holdBreathTimer < holdTime)
        {
            const int grown = ps->holdBreathTimer + static_cast<int>(player_breath_fire_delay->current.value * 1000.0f);
            ps->holdBreathTimer = grown < holdTime ? grown : holdTime;
        }
        ps->weapFlags &= ~0x4;
    }
    else
    {
        // Spread runs from 0 to 255: a hipSpreadFireAdd of 0.5 adds 127.5, and the sum stops at
        // 255.
        const float scale = ps->aimSpreadScale + weapDef->hipSpreadFireAdd * 255.0f;
        ps->aimSpreadScale = scale < 255.0f ? scale : 255.0f;
    }
    // The event waits until clip and reserve are both empty. Weapons with a detonator are left
    // out, since they still have a use without rounds.
    if (!weapDef->unlimitedAmmo && !(ps->weapFlags & 0x200) && Weap_Clip(ps, weapDef) == 0 &&
        Weap_Reserve(ps, weapDef) == 0 && !weapDef->hasDetonator)
        BG_QueuePlayerEventWithParm(EV_NOAMMO, 0, ps);
}

// Surface types on which a mine can be laid: dirt, foliage, grass, mud,
// sand and snow.
bool MineSurfaceAccepts(int surfaceType)
{
    // Expects the five-bit surface number that BG_WeaponFire takes from bits 20 to 24 of the
    // trace's surface flags.
    switch (surfaceType)
    {
    case 6:
    case 8:
    case 10:
    case 14:
    case 18:
    case 19:
        return true;
    default:
        return false;
    }
}

// Starts a melee attack on a new press of the button. Holding it does nothing more, because the
// previous command must have had it up.
void MeleeStartTest(PlayerMoveRecord *pm, int delayExpired)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    // A delay that ran out in this step still belongs to the current action, which StateStep has
    // yet to carry out; a melee started now would replace it.
    if (InRange(ps->weaponstate, 13, 21) || !weapDef->meleeDamage || delayExpired)
        return;
    // A pending delay blocks melee except in states 7 to 11, the ones the reload perk speeds up,
    // so a reload can be broken off.
    if (ps->weaponDelay && !InRange(ps->weaponstate, 7, 11))
        return;
    const bool pressed = (pm->command.buttons & BUTTON_MELEE) && !(pm->previousCommand.buttons & BUTTON_MELEE);
    const bool scoped = ps->fWeaponPosFrac > 0.0f && weapDef->adsOverlayReticle;
    // Melee is refused as soon as a scoped weapon begins to come up, and for weapons with no melee
    // animation named.
    if (pressed && !scoped && weapDef->animNames[7][0] && !InRange(ps->weaponstate, 1, 4))
    {
        // Comes first because BG_WeaponStartMelee reads the charge flag to choose between a plain
        // and a charging attack.
        PM_StartMeleeCharge(pm);
        BG_WeaponStartMelee(pm);
    }
}

void UpdateBreath(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(BG_PlayerEffectiveWeapon(ps));
    int holdTime = static_cast<int>(player_breath_hold_time->current.value * 1000.0f);
    if (ps->perks & (1 << 5))
        holdTime += static_cast<int>(perk_extraBreath->current.value * 1000.0f);
    // With no hold time the feature is off, so the sway scale returns to its neutral 1. Past this
    // point holdTime is positive.
    if (holdTime <= 0)
    {
        ps->weapFlags &= ~0x4;
        ps->holdBreathScale = 1.0f;
        ps->holdBreathTimer = 0;
        return;
    }
    const bool possible = ps->fWeaponPosFrac == 1.0f && weapDef->adsOverlayReticle &&
                          weapDef->weaponClass != WEAPCLASS_ITEM && (pm->command.buttons & BUTTON_HOLD_BREATH);
    // A new hold begins only when the timer has drained to 0. Letting go and pressing again midway
    // therefore does not renew the breath.
    if (!possible)
        ps->weapFlags &= ~0x4;
    else if (ps->holdBreathTimer == 0)
        ps->weapFlags |= 0x4;
    // The timer grows while the breath is held and drains at the same rate otherwise.
    if (ps->weapFlags & 0x4)
        ps->holdBreathTimer += step->msec;
    else
    {
        ps->holdBreathTimer -= step->msec;
        if (ps->holdBreathTimer < 0)
            ps->holdBreathTimer = 0;
    }
    const int gaspTime = static_cast<int>(player_breath_gasp_time->current.value * 1000.0f);
    float target;
    float rate;
    // While holding, the target is 0 at full aim, which steadies the sight completely.
    if ((ps->weapFlags & 0x4) && ps->holdBreathTimer <= holdTime)
    {
        target = 1.0f - ps->fWeaponPosFrac;
        rate = player_breath_hold_lerp->current.value;
    }
    else
    {
        // The breath ran out: the timer jumps to its maximum and the hold ends, so the gasp below
        // starts at full strength.
        if (ps->weapFlags & 0x4)
        {
            ps->holdBreathTimer = gaspTime + holdTime;
            ps->weapFlags &= ~0x4;
        }
        // With a gasp scale of 3 at full aim the target is 1 + 1 * (3 - 1) = 3 when the gasp
        // begins. It sinks back to 1 as the timer drains.
        target = 1.0f + ps->fWeaponPosFrac *
                            (static_cast<float>(ps->holdBreathTimer) / static_cast<float>(gaspTime + holdTime)) *
                            (player_breath_gasp_scale->current.value - 1.0f);
        rate = player_breath_gasp_lerp->current.value;
    }
    ps->holdBreathScale = Math_DecayTowards(target, ps->holdBreathScale, rate, step->msec * 0.001f);
}

// Returns true when the command ends here (the grenade went off in hand).
bool UpdateGrenadeCooking(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const int grenade = BG_PlayerEffectiveWeapon(ps);
    const WeaponDef *weapDef = BG_WeaponDefOrNone(grenade);
    // A time below 1 means no fuse is running. The value -1 set after an explosion falls under
    // this too, so it cannot go off again on the next step.
    if (!Weap_IsThrown(weapDef) || ps->grenadeTimeLeft < 1)
        return false;
    // The fuse burns in the hand only for weapons with cookOffHold; the others keep their full
    // time until thrown.
    if (weapDef->cookOffHold)
        ps->grenadeTimeLeft -= step->msec;
    // Under water a held offhand grenade is moved on to the throw before the explosion test can be
    // reached.
    if (ps->waterLevel >= 3 && (ps->weapFlags & 0x2) && ps->weaponstate == WEAPSTATE_OFFHAND_HOLD)
    {
        ps->weaponstate = WEAPSTATE_OFFHAND_THROW;
        return false;
    }
    if (ps->grenadeTimeLeft >= 1)
        return false;
    ps->grenadeTimeLeft = -1;
    BG_QueuePlayerEventWithParm(EV_GRENADE_SUICIDE, grenade, ps);
    // A grenade picked up to be thrown back was not taken from the player's own supply, so its
    // explosion costs no round.
    const bool ownGrenade = !(ps->weapFlags & 0x2) || ps->throwBackGrenadeOwner == ENTITYNUM_NONE;
    if (ownGrenade && !player_sustainAmmo->current.enabled && weapDef->clipIndex >= 0)
    {
        if (--ps->ammoclip[weapDef->clipIndex] < 0)
            ps->ammoclip[weapDef->clipIndex] = 0;
    }
    return true;
}

void UpdateSprint(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    // Sprint animations are kept from interrupting states 1 to 6 and 13 to 21, and from running
    // under water or without a selected weapon.
    if (ps->waterLevel >= 3 || !pm->command.weapon || InRange(ps->weaponstate, 1, 6) ||
        InRange(ps->weaponstate, 13, 21))
        return;
    const WeaponDef *weapDef = Weap_Held(ps);
    if (ps->pm_flags & PMF_SPRINTING)
    {
        // States 23 to 25 are left alone; otherwise the raise would start over on every step of
        // the sprint.
        if (!InRange(ps->weaponstate, 23, 25))
        {
            Weap_EnterState(ps, WEAPSTATE_SPRINT_RAISE, weapDef->sprintInTime, 23);
        }
    }
    else if (ps->weaponstate == WEAPSTATE_SPRINT_RAISE || ps->weaponstate == WEAPSTATE_SPRINT_LOOP)
    {
        // Reached only from the raise or the loop, so the lowering starts once. StateStep then
        // returns the weapon to ready when sprintOutTime has passed.
        Weap_EnterState(ps, WEAPSTATE_SPRINT_DROP, weapDef->sprintOutTime, 25);
    }
}

void UpdateDeploy(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    if (!weapDef->mountableWeapon || InRange(ps->weaponstate, 1, 4) || InRange(ps->weaponstate, 16, 21))
        return;
    // Flag 0x800 asks for deployment. It stays set through states 7 to 11 or with an empty clip
    // and is acted on once neither applies.
    if ((ps->weapFlags & 0x800) && !InRange(ps->weaponstate, 7, 11) && Weap_Clip(ps, weapDef) >= 1)
    {
        ps->weapFlags &= ~0x800;
        // The request is already used up by now, so a player who is in the air or moving down must
        // ask again.
        if (ps->groundEntityNum != ENTITYNUM_NONE && ps->velocity[2] >= 0.0f)
        {
            Weap_EnterState(ps, WEAPSTATE_DEPLOYING, weapDef->deployTime, 30);
        }
    }
    else if (ps->weapFlags & 0x1000)
    {
        ps->weapFlags &= ~0x1000;
        Weap_EnterState(ps, WEAPSTATE_BREAKING_DOWN, weapDef->breakdownTime, 31);
    }
}

void UpdateDetonation(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    const int state = ps->weaponstate;
    // For these weapons the attack button sets off the charge, while BG_WeaponFireButtonMask
    // assigns the throw to another button.
    if (Weap_IsThrown(weapDef) && weapDef->hasDetonator && state != WEAPSTATE_DETONATING && !InRange(state, 1, 21) &&
        (pm->command.buttons & BUTTON_ATTACK))
    {
        ps->weaponstate = WEAPSTATE_DETONATING;
        ps->weaponTime = weapDef->detonateTime;
        // The delay marks the moment of detonation within detonateTime: StateStep sends the event
        // when it runs out and returns to ready when the whole time is over.
        ps->weaponDelay = weapDef->detonateDelay;
        BG_SetWeaponAnim(ps, 27);
    }
    // Releasing the button ends the action for weapons that must be held to throw. The animation
    // is replaced without touching the restart bit.
    if (Weap_IsThrown(weapDef) && weapDef->holdButtonToThrow && ps->weaponstate == WEAPSTATE_FIRING &&
        !(pm->command.buttons & BUTTON_ATTACK))
    {
        Weap_ReturnToReady(ps);
        Weap_SetAnimKeepRestart(ps, 1);
    }
    Weap_OffhandCancelTest(pm);
}

void UpdateRechamber(PlayerMoveRecord *pm, int delayExpired, bool *stop)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    // BG_WeaponFire sets the bit for bolt-action weapons, and until it is cleared the weapon still
    // owes a rechamber.
    if (InRange(ps->weaponstate, 16, 21) || !weapDef->boltAction || !Weap_RechamberBit(ps, ps->weapon))
        return;
    // The brass leaves the gun partway through the motion, when the delay runs out, and the debt
    // is cleared at that point.
    if (ps->weaponstate == WEAPSTATE_RECHAMBERING && delayExpired)
    {
        Weap_ClearRechamberBit(ps, ps->weapon);
        BG_QueuePlayerEventWithParm(EV_EJECT_BRASS, 0, ps);
        // Ends the whole step. Going on would lead StateStep to FireTest with delayExpired set,
        // which would be taken for a shot that is due.
        if (ps->weaponTime)
            *stop = true;
        return;
    }
    const int state = ps->weaponstate;
    // Waits for the shot, rechamber or melee still running, and for any delay, before the bolt is
    // worked.
    if ((ps->weaponTime && (state == 5 || state == 6 || InRange(state, 13, 15))) || ps->weaponDelay)
        return;
    if (state == WEAPSTATE_RECHAMBERING)
    {
        Weap_SetIdleAnim(ps);
        ps->weaponstate = WEAPSTATE_READY;
    }
    else if (state == WEAPSTATE_READY)
    {
        BG_SetWeaponAnim(ps, ps->fWeaponPosFrac > 0.75f ? 7 : 4);
        ps->weaponstate = WEAPSTATE_RECHAMBERING;
        ps->weaponTime = weapDef->rechamberTime;
        // The bolt time counts only if it is above 0 and below the full time: 400 of 1000 gives
        // 400, but 1200 of 1000 gives 1. The delay must not be 0, because the brass is ejected
        // when a delay runs out.
        ps->weaponDelay = weapDef->rechamberBoltTime && weapDef->rechamberBoltTime < weapDef->rechamberTime
                              ? weapDef->rechamberBoltTime
                              : 1;
        BG_QueuePlayerEventWithParm(EV_RECHAMBER_WEAPON, 0, ps);
    }
}

void FireTest(PlayerMoveRecord *pm, int delayExpired)
{
    PlayerNetState *ps = pm->playerState;
    if (!ps->weapon)
        return;
    const WeaponDef *weapDef = Weap_Held(ps);
    bool pressed = (pm->command.buttons & BG_WeaponFireButtonMask(weapDef)) != 0;
    // Weapons that freeze the player while firing cannot start a shot in the air.
    if (weapDef->freezeMovementWhenFiring && ps->groundEntityNum == ENTITYNUM_NONE)
        pressed = false;
    if (weapDef->canUseInVehicle && Dvar_GetBool(com_testForDpadItem))
        pressed = false;
    // A delay that just ran out or an unfinished burst goes on firing even when the button is up.
    const bool carryOn = delayExpired || Weap_BurstInProgress(ps, weapDef);
    if (!pressed && !carryOn)
    {
        if (ps->weaponstate == WEAPSTATE_FIRING)
            Weap_SetIdleAnim(ps);
        ps->weaponstate = WEAPSTATE_READY;
        return;
    }
    // Holding the button keeps a readied grenade in the hand: the delay is set to 1 again, so it
    // runs out on each following step. On the first step with the button up this branch is skipped
    // and the throw goes ahead.
    if (delayExpired && Weap_IsThrown(weapDef) && !weapDef->holdButtonToThrow &&
        (pm->command.buttons & BG_WeaponFireButtonMask(weapDef)))
    {
        ps->weaponDelay = 1;
        return;
    }
    if (!(ps->pm_flags & PMF_FROZEN))
        BG_WeaponFire(pm, delayExpired != 0);
}

void StateStep(PlayerMoveRecord *pm, int delayExpired)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    // Runs when both timers are at 0 or a delay ran out in this step, so a case may be entered
    // twice: once at its delay and once at its end.
    switch (ps->weaponstate)
    {
    case WEAPSTATE_RAISING:
    case WEAPSTATE_RAISING_ALT:
    case WEAPSTATE_RELOAD_END:
        ps->weaponstate = WEAPSTATE_READY;
        BG_SetWeaponAnim(ps, 0);
        return;
    case WEAPSTATE_DROPPING:
    case WEAPSTATE_DROPPING_QUICK:
        Weap_FinishWeaponChange(pm);
        return;
    case WEAPSTATE_RELOADING:
    case WEAPSTATE_RELOADING_INTERRUPT:
    case WEAPSTATE_RELOAD_START:
    case WEAPSTATE_RELOAD_START_INTERRUPT:
        Weap_ContinueReload(pm, delayExpired);
        return;
    // Ends the run-up of a bayonet charge begun in BG_WeaponStartMelee and starts the strike
    // itself with the charge timings.
    case WEAPSTATE_MELEE_CHARGE:
        ps->weaponTime = weapDef->meleeChargeTime;
        ps->weaponDelay = weapDef->meleeChargeDelay;
        BG_SetWeaponAnim(ps, 9);
        ps->weaponstate = WEAPSTATE_MELEE_INIT;
        BG_QueuePlayerEventWithParm(EV_MELEE_SWIPE, 0, ps);
        Weap_ProneAction(ps);
        return;
    case WEAPSTATE_MELEE_INIT:
        ps->weaponstate = WEAPSTATE_MELEE_FIRE;
        // The hit falls at the end of meleeDelay or meleeChargeDelay. What remains of weaponTime
        // is then spent in the fire state.
        BG_QueuePlayerEventWithParm(EV_FIRE_MELEE, 0, ps);
        Weap_ProneAction(ps);
        return;
    // The way out depends on the weapon: a bayonet takes a fixed 300 ms, a knife needs
    // quickRaiseTime to bring the gun back up, and others are ready at once.
    case WEAPSTATE_MELEE_FIRE:
        if (weapDef->bayonet)
        {
            ps->weaponstate = WEAPSTATE_MELEE_END;
            ps->weaponTime = 300;
            ps->weaponDelay = 0;
            return;
        }
        if (weapDef->knifeModel)
        {
            ps->weaponstate = WEAPSTATE_MELEE_END;
            ps->weaponTime = weapDef->quickRaiseTime;
            ps->weaponDelay = 0;
            if (ps->waterLevel < 3)
                BG_SetWeaponAnim(ps, 20);
            Weap_ProneAction(ps);
            return;
        }
        Weap_ReturnToReady(ps);
        BG_SetWeaponAnim(ps, 0);
        return;
    case WEAPSTATE_MELEE_END:
    case WEAPSTATE_OFFHAND_END:
    case WEAPSTATE_SPRINT_DROP:
        Weap_ReturnToReady(ps);
        BG_SetWeaponAnim(ps, 0);
        return;
    case WEAPSTATE_OFFHAND_INIT:
    case WEAPSTATE_OFFHAND_PREPARE:
    case WEAPSTATE_OFFHAND_THROW:
    case WEAPSTATE_OFFHAND_HOLD:
    case WEAPSTATE_OFFHAND:
        Weap_OffhandSequence(pm);
        return;
    case WEAPSTATE_DETONATING:
        // On the first visit the delay has just run out and the event is sent with the state
        // unchanged. The next visit, after weaponTime ends, returns the weapon to ready.
        if (delayExpired && ps->weapon)
            BG_QueuePlayerEventWithParm(EV_DETONATE, 0, ps);
        else
        {
            Weap_ReturnToReady(ps);
            BG_SetWeaponAnim(ps, 0);
        }
        return;
    case WEAPSTATE_SPRINT_RAISE:
        // The loop has no time of its own; it lasts until UpdateSprint sees that the sprint flag
        // is gone.
        Weap_EnterState(ps, WEAPSTATE_SPRINT_LOOP, 0, 24);
        return;
    case WEAPSTATE_SPRINT_LOOP:
    case WEAPSTATE_DEPLOYED:
        return;
    case WEAPSTATE_DEPLOYING:
        // Only the event is sent; the state is not changed here.
        BG_QueuePlayerEventWithParm(EV_WEAPON_FINISH_DEPLOYING, 0, ps);
        return;
    case WEAPSTATE_BREAKING_DOWN:
        Weap_ReturnToReady(ps);
        BG_SetWeaponAnim(ps, 0);
        BG_QueuePlayerEventWithParm(EV_WEAPON_FINISH_BREAKING_DOWN, 0, ps);
        return;
    case WEAPSTATE_SWIM_IN:
        BG_QueuePlayerEventWithParm(EV_STOP_SOUND_ALIAS, 0, ps);
        // The swim animation starts on entry, marked by 0x2000, or if another one is showing. The
        // restart bit 0x200 is masked out so that it does not disturb the comparison.
        if ((ps->weapFlags & 0x2000) || (ps->weapAnim & ~0x200) != 10)
            BG_SetWeaponAnim(ps, 10);
        return;
    case WEAPSTATE_SWIM_OUT:
        BG_QueuePlayerEventWithParm(EV_FOLIAGE_SOUND, 0, ps);
        // This state lasts a single step out of the water: BG_UpdateWeapon turns it into ready on
        // the next one.
        BG_SetWeaponAnim(ps, 11);
        return;
    default:
        // Every state not listed above ends up here, firing and ready among them.
        FireTest(pm, delayExpired);
        return;
    }
}
}  // namespace

// --- Shared helpers of the weapon files ------------------------------------------------------

const WeaponDef *Weap_Held(const PlayerNetState *ps) { return BG_WeaponDefOrNone(ps->weapon); }

bool Weap_IsThrown(const WeaponDef *weapDef)
{
    // Grenades and mines share the two-stage pullback and throw in BG_WeaponFire.
    return weapDef->weaponType == WEAPTYPE_GRENADE || weapDef->weaponType == WEAPTYPE_MINE;
}

int Weap_Clip(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    // Returns 0 both for an empty clip and for no clip at all; callers that must tell them apart
    // also look at clipIndex.
    return weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : 0;
}

int Weap_Reserve(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    return weapDef->ammoIndex >= 0 ? ps->ammo[weapDef->ammoIndex] : 0;
}

bool Weap_BurstInProgress(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    // A fireType of 2 to 4 is also the number of shots in the burst. With 3, a burst is in
    // progress after shots 1 and 2, but not at 0 or 3, nor once clip and reserve are both empty.
    const int fireType = weapDef->fireType;
    return fireType >= 2 && fireType <= 4 && ps->weaponShotCount != 0 &&
           Weap_Clip(ps, weapDef) + Weap_Reserve(ps, weapDef) > 0 && ps->weaponShotCount < fireType;
}

bool Weap_RechamberBit(const PlayerNetState *ps, int weaponIndex)
{
    // There is one bit per weapon, so a gun put away before its bolt was worked still needs it
    // when it is taken up again.
    return (ps->weaponrechamber[weaponIndex >> 5] >> (weaponIndex & 31)) & 1;
}

void Weap_SetRechamberBit(PlayerNetState *ps, int weaponIndex)
{
    ps->weaponrechamber[weaponIndex >> 5] |= 1 << (weaponIndex & 31);
}

void Weap_ClearRechamberBit(PlayerNetState *ps, int weaponIndex)
{
    ps->weaponrechamber[weaponIndex >> 5] &= ~(1 << (weaponIndex & 31));
}

void Weap_ProneAction(PlayerNetState *ps)
{
    if (ps->pm_flags & PMF_PRONE)
        ps->pm_flags |= PMF_PRONE_AIM_HOLD;
}

void Weap_SetIdleAnim(PlayerNetState *ps)
{
    // Skips the call when animation 0 is already set, because BG_SetWeaponAnim would flip the
    // restart bit and start it over.
    if (ps->pm_type <= MOVE_LAST_STAND_LINKED && (ps->weapAnim & ~0x200) != 0)
        BG_SetWeaponAnim(ps, 0);
}

void Weap_SetAnimKeepRestart(PlayerNetState *ps, int anim)
{
    // Changes the animation number but keeps bit 0x200 as it is, unlike BG_SetWeaponAnim.
    if (ps->pm_type <= MOVE_LAST_STAND_LINKED)
        ps->weapAnim = (ps->weapAnim & 0x200) | anim;
}

// Clears the timers together with the offhand flag and the prone hold. The animation is not
// touched, so callers set one afterwards where they need it.
void Weap_ReturnToReady(PlayerNetState *ps)
{
    ps->weapFlags &= ~0x2;
    ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
    ps->weaponTime = 0;
    ps->weaponDelay = 0;
    ps->weaponstate = WEAPSTATE_READY;
}

void Weap_FireAnimEvent(PlayerNetState *ps, const char *event, bool forced)
{
    // Goes through a function pointer in bg_moveSeams without a null test, so it must be set
    // before any weapon fires.
    bg_moveSeams.fireAnimEvent(ps, event, forced);
}

// --- The public functions ----------------------------------------------------------------------

void BG_SetWeaponAnim(PlayerNetState *ps, int anim)
{
    // Flips bit 0x200 on each call so that playing the same animation twice still changes the
    // value: 0x202 with animation 2 becomes 0x002, then 0x202 again.
    if (ps->pm_type <= MOVE_LAST_STAND_LINKED)
        ps->weapAnim = ((ps->weapAnim & 0x200) ^ 0x200) | anim;
}

int BG_WeaponFireButtonMask(const WeaponDef *weapDef)
{
    return Weap_IsThrown(weapDef) && weapDef->hasDetonator ? 0x400000 : BUTTON_ATTACK;
}

bool BG_BurstLimitReached(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    // fireType 1 allows one shot per press and 2 to 4 allow that many; for other values there is
    // no limit.
    const int fireType = weapDef->fireType;
    if (fireType == 1)
        return ps->weaponShotCount >= 1;
    return fireType >= 2 && fireType <= 4 && ps->weaponShotCount >= fireType;
}

void BG_CancelAimDownSight(PlayerNetState *ps)
{
    BG_QueuePlayerEventWithParm(EV_RESET_ADS, 0, ps);
    // Only the wish to aim is dropped here; fWeaponPosFrac is left for BG_UpdateAimDownSightFrac
    // to lower.
    ps->pm_flags &= ~PMF_AIMING;
}

void BG_ResetWeaponState(PlayerNetState *ps)
{
    Weap_ReturnToReady(ps);
    // Sets animation 0 directly and keeps the restart bit, where BG_SetWeaponAnim would flip it.
    if (ps->pm_type <= MOVE_LAST_STAND_LINKED && (ps->weapAnim & ~0x200) != 0)
        ps->weapAnim &= 0x200;
}

bool BG_TryResetWeaponState(PlayerNetState *ps)
{
    const int state = ps->weaponstate;
    // Firing and states 13 to 21 may not be cut short, and false tells the caller so. True means
    // the weapon is free, even when nothing had to be reset.
    if (state == WEAPSTATE_FIRING || InRange(state, 13, 21))
        return false;
    if (state == WEAPSTATE_MELEE_CHARGE || state >= WEAPSTATE_DETONATING)
        BG_ResetWeaponState(ps);
    return true;
}

int BG_PlayerClipAmmo(const PlayerNetState *ps)
{
    const WeaponDef *weapDef = Weap_Held(ps);
    // -1 stands for no counted clip and covers clip pool 0 as well as a weapon without a pool.
    return weapDef->clipIndex < 1 ? -1 : ps->ammoclip[weapDef->clipIndex];
}

bool BG_PlayerWeaponBusy(const PlayerNetState *ps) { return ps->weaponTime > 0; }

bool BG_PlayerInScopeOverlay(const PlayerNetState *ps)
{
    return Weap_Held(ps)->adsOverlayReticle && ps->fWeaponPosFrac > 0.0f;
}

bool BG_CanFireHeatWeapon(const PlayerNetState *ps)
{
    const int heatIndex = Weap_Held(ps)->heatIndex;
    // Weapons without a heat pool are not held back by heat.
    if (heatIndex < 0)
        return true;
    return !ps->overheat[heatIndex] && ps->heatpercent[heatIndex] < 100.0f;
}

// Counts the timers down and returns 1 only on the step in which weaponDelay runs out. Run it once
// per command, or time would pass twice.
int BG_UpdateWeaponTimers(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    const int msec = step->msec;
    int decrement = msec;
    const DvarRecord *multiplier = nullptr;
    if (InRange(ps->weaponstate, 7, 11) && (ps->perks & (1 << 3)))
        multiplier = perk_weapReloadMultiplier;
    else if (InRange(ps->weaponstate, 5, 6) && (ps->perks & (1 << 4)))
        multiplier = perk_weapRateMultiplier;
    if (multiplier)
    {
        // The perk speeds up the countdown: at 0.5 a step of 50 ms takes off 100. A multiplier of
        // 0 would divide by zero, so the larger timer is taken off and both end at once.
        const float m = multiplier->current.value;
        if (m == 0.0f)
            decrement = ps->weaponTime > ps->weaponDelay ? ps->weaponTime : ps->weaponDelay;
        else
            decrement = static_cast<int>(std::floor(static_cast<float>(msec) / m + 0.5f));
    }

    if (ps->weaponRestrictKickTime >= 1)
    {
        // Kick restriction runs in real time, so it uses msec and not the perk's decrement.
        ps->weaponRestrictKickTime -= msec;
        if (ps->weaponRestrictKickTime < 0)
            ps->weaponRestrictKickTime = 0;
    }

    if (ps->weaponTime)
    {
        ps->weaponTime -= decrement;
        if (ps->weaponTime < 1)
        {
            const int fireType = weapDef->fireType;
            // A burst that is complete or out of rounds goes into its cooldown: 0.2 seconds gives
            // 200 ms, and 0 still gives 1 ms. The shot count is cleared later, when that time runs
            // out.
            if (ps->weaponstate == WEAPSTATE_FIRING && fireType >= 2 && fireType <= 4 &&
                (Weap_Clip(ps, weapDef) + Weap_Reserve(ps, weapDef) == 0 || ps->weaponShotCount >= fireType))
            {
                const float cooldown = player_burstFireCooldown->current.value;
                ps->weaponTime = cooldown != 0.0f ? static_cast<int>(std::floor(cooldown * 1000.0f + 0.5f)) : 1;
                Weap_SetIdleAnim(ps);
                ps->weaponstate = WEAPSTATE_READY;
                return 0;
            }
            // Fire discipline applies when the shots allowed per press are used up and no new
            // press was noted in 0x400, or for a weapon that must be held to throw.
            const bool discipline = (!(ps->weapFlags & 0x400) && BG_BurstLimitReached(ps, weapDef)) ||
                                    (Weap_IsThrown(weapDef) && weapDef->holdButtonToThrow);
            if (discipline && !InRange(ps->weaponstate, 16, 21) && (pm->command.buttons & BUTTON_ATTACK) &&
                pm->command.weapon == ps->weapon && (Weap_Clip(ps, weapDef) != 0 || weapDef->clipIndex < 1))
            {
                // One millisecond is left on the clock while the button stays down.
                // BG_UpdateWeapon does not reach StateStep with time remaining, so no further shot
                // starts until the button is released.
                ps->weaponTime = 1;
                if (InRange(ps->weaponstate, 7, 11))
                {
                    // In states 7 to 11 the time must reach 0, or holding the button would stall
                    // the reload.
                    ps->weaponTime = 0;
                    ps->weaponShotCount = 0;
                }
                else if (ps->weaponstate == 5 || ps->weaponstate == 6 || InRange(ps->weaponstate, 13, 15))
                {
                    Weap_SetIdleAnim(ps);
                    ps->weaponstate = WEAPSTATE_READY;
                }
            }
            else
            {
                // Shots are forgotten once the button is up or a new press was noted, but not in
                // the middle of a burst, which would begin again.
                if ((!(pm->command.buttons & BUTTON_ATTACK) || (ps->weapFlags & 0x400)) &&
                    !Weap_BurstInProgress(ps, weapDef))
                    ps->weaponShotCount = 0;
                ps->weaponTime = 0;
            }
        }
    }

    if (ps->weaponDelay)
    {
        ps->weaponDelay -= decrement;
        if (ps->weaponDelay < 1)
        {
            ps->weaponDelay = 0;
            return 1;
        }
    }
    return 0;
}

// Checks whether the weapon can fire, sets up timers and state, and shoots at once if no delay is
// pending. A thrown weapon passes through twice: first for the pullback, then for the throw with
// delayExpired set.
void BG_WeaponFire(PlayerMoveRecord *pm, bool delayExpired)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->waterLevel >= 3)
        return;
    const WeaponDef *weapDef = Weap_Held(ps);

    if (weapDef->weaponType == WEAPTYPE_MINE)
    {
        // The ground is looked for from 10 units above the player's origin to 50 below it.
        const float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + 10.0f};
        const float end[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 50.0f};
        TraceResult trace;
        Weap_WorldLineTrace(pm, &trace, start, end, 0x831);
        if (!MineSurfaceAccepts((trace.surfaceFlags >> 20) & 0x1F))
            return;
    }
    if (weapDef->weaponType == WEAPTYPE_GRENADE && !std::strcmp(weapDef->name, "mine_leaping_mine_mp") &&
        !BG_MineCanBePlanted(pm))
    {
        // Half a second passes before the next attempt, which keeps the event from being sent on
        // every step while the button is held.
        ps->weaponTime = 500;
        BG_QueuePlayerEventWithParm(EV_CANNOTPLANT, 0, ps);
        return;
    }
    if (weapDef->overheatWeapon && weapDef->heatIndex >= 0 &&
        (ps->heatpercent[weapDef->heatIndex] >= 100.0f || ps->overheat[weapDef->heatIndex]))
        return;

    if (!weapDef->unlimitedAmmo && (weapDef->clipIndex < 1 || ps->ammoclip[weapDef->clipIndex] < 1))
    {
        bool reloading = false;
        // A weapon with noADSAutoReload does not reload by itself at full aim, and no empty event
        // is sent in that case either.
        if (!(weapDef->noADSAutoReload && ps->fWeaponPosFrac == 1.0f))
        {
            if (Weap_Reserve(ps, weapDef) > 0)
            {
                BG_WeaponBeginReload(pm);
                return;
            }
            if (!Weap_IsThrown(weapDef))
                BG_QueuePlayerEventWithParm(EV_NOAMMO, 0, ps);
        }
        if (!reloading)
        {
            // An empty gun has nothing to rechamber; the bit left by its last shot would otherwise
            // start the bolt again.
            Weap_ClearRechamberBit(ps, ps->weapon);
            Weap_SetIdleAnim(ps);
            // Spaces out attempts with an empty weapon by half a second.
            if (!Weap_IsThrown(weapDef))
                ps->weaponTime += 500;
        }
        return;
    }

    if (Weap_IsThrown(weapDef))
    {
        if (delayExpired)
            Weap_FireAnimEvent(ps, "FIREWEAPON", false);
        else
        {
            if (Weap_Clip(ps, weapDef) != 0 || weapDef->clipIndex < 1)
            {
                // The fuse is set at the pullback, not at the throw, so cooking in
                // UpdateGrenadeCooking shortens it.
                ps->grenadeTimeLeft = weapDef->fuseTime;
                BG_SetWeaponAnim(ps, 26);
                BG_QueuePlayerEventWithParm(EV_PULLBACK_WEAPON, ps->weapon, ps);
            }
            ps->weaponDelay = weapDef->holdFireTime;
            ps->weaponTime = 0;
        }
    }
    else
    {
        ps->weaponDelay = weapDef->fireDelay;
        ps->weaponTime = weapDef->fireTime;
        if (weapDef->adsFire)
            ps->weaponDelay = static_cast<int>((1.0f - ps->fWeaponPosFrac) / weapDef->adsTransInRate);
        if (weapDef->boltAction)
            Weap_SetRechamberBit(ps, ps->weapon);
        // Set only by the first shot of a run, since later ones find the weapon already firing.
        if (ps->weaponstate != WEAPSTATE_FIRING)
        {
            const int bullets = ps->fWeaponPosFrac == 1.0f ? weapDef->adsGunKickReducedKickBullets
                                                           : weapDef->hipGunKickReducedKickBullets;
            // With a fireTime of 100, 3 bullets and no delay this gives 300 ms. The product is
            // formed in double and clamped, so large values cannot overflow an int.
            ps->weaponRestrictKickTime = Weap_ClampToInt(
                static_cast<double>(weapDef->fireTime) * bullets + weapDef->fireDelay, INT32_MIN, WEAPON_TIME_MAX_MSEC);
        }
        Weap_FireAnimEvent(ps, "FIREWEAPON", false);
    }

    ps->weaponstate = WEAPSTATE_FIRING;
    Weap_ProneAction(ps);
    if (weapDef->fireType != 0)
    {
        // The first shot uses up the noted press, so a burst weapon needs a new one for its next
        // burst.
        if (ps->weaponShotCount == 0)
            ps->weapFlags &= ~0x400;
        // Stops at 4, the longest burst, which is still enough for the limit tests to hold.
        ps->weaponShotCount = ps->weaponShotCount + 1 < 4 ? ps->weaponShotCount + 1 : 4;
    }
    if (ps->weaponDelay)
        return;
    FireTheShot(pm, weapDef);
}

void BG_WeaponStartMelee(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    const bool charge = (ps->pm_flags & PMF_MELEE_CHARGE) != 0;
    if (!charge)
    {
        ps->weaponTime = weapDef->meleeTime;
        BG_SetWeaponAnim(ps, 8);
        ps->weaponDelay = weapDef->meleeDelay;
    }
    else
    {
        int chargeTime = 0;
        float velocity[2];
        PM_ComputeMeleeCharge(ps, &chargeTime, velocity);
        // A long run-up with a bayonet gets its own state first: a charge of 500 ms waits 320 ms
        // before StateStep begins the strike. Shorter charges and other weapons strike straight
        // away.
        if (chargeTime > 200 && weapDef->bayonet == 1)
        {
            ps->weaponstate = WEAPSTATE_MELEE_CHARGE;
            ps->weaponTime = chargeTime - 180;
            ps->weaponDelay = chargeTime - 180;
            Weap_FireAnimEvent(ps, "MELEEATTACK", false);
            return;
        }
        ps->weaponTime = weapDef->meleeChargeTime;
        BG_SetWeaponAnim(ps, 9);
        ps->weaponDelay = weapDef->meleeChargeDelay;
    }
    if (weapDef->knifeModel)
        Weap_FireAnimEvent(ps, charge ? "KNIFE_MELEE_CHARGE" : "KNIFE_MELEE", false);
    else
        Weap_FireAnimEvent(ps, "MELEEATTACK", false);
    ps->weaponstate = WEAPSTATE_MELEE_INIT;
    BG_QueuePlayerEventWithParm(EV_MELEE_SWIPE, 0, ps);
    Weap_ProneAction(ps);
}

void BG_UpdateAimDownSightButton(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    // The flag is worked out afresh on each call, so aiming ends as soon as a condition fails.
    ps->pm_flags &= ~PMF_AIMING;
    const WeaponDef *weapDef = Weap_SeatWeapon(pm);
    const int type = ps->pm_type;
    bool allowed = type == MOVE_NORMAL || type == MOVE_LAST_STAND || type == MOVE_LAST_STAND_LINKED || type > 9;
    // A linked player may aim unless almost on the ground; the step record
    // is not kept between steps, so a linked player counts as off the ground.
    if (type == MOVE_LINKED)
        allowed = true;
    // Aiming is refused in states 1 to 4 and 13 to 21, under water unless the player is linked,
    // and with an empty clip for weapons marked noAdsWhenMagEmpty.
    allowed = allowed && (ps->otherFlags & 0x4) && weapDef->aimDownSight &&
              (ps->waterLevel < 3 || type == MOVE_LINKED) && !InRange(ps->weaponstate, 1, 4) &&
              !InRange(ps->weaponstate, 13, 21) && !(ps->weapFlags & 0x20) &&
              (!weapDef->noAdsWhenMagEmpty || Weap_Clip(ps, weapDef) > 0);
    if (pm->command.buttons & BUTTON_SPRINT)
    {
        // Sprint normally breaks off aiming; holding the breath in a scope that is already up
        // takes precedence over it.
        const bool keep =
            weapDef->adsOverlayReticle && ps->fWeaponPosFrac > 0.0f && (pm->command.buttons & BUTTON_HOLD_BREATH);
        if (!keep)
        {
            BG_CancelAimDownSight(ps);
            allowed = false;
        }
    }
    if ((pm->command.buttons & BUTTON_ADS) && allowed)
    {
        // A prone player can start aiming with a new press or while lying still. Crawling with the
        // button held does not bring the sight up, but a scope already in use stays.
        if (!(ps->pm_flags & PMF_PRONE) || (weapDef->adsOverlayReticle && ps->fWeaponPosFrac > 0.0f))
            ps->pm_flags |= PMF_AIMING;
        else if (!(pm->previousCommand.buttons & BUTTON_ADS) || (!pm->command.forwardMove && !pm->command.rightMove))
            ps->pm_flags |= PMF_AIMING | PMF_PRONE_AIM_HOLD;
    }
    BG_StoreClientAnimCondition(ps->clientNum, 7, (ps->pm_flags & PMF_AIMING) ? 1 : 0);
}

// Moves fWeaponPosFrac between 0 at the hip and 1 at full aim, following the aiming flag unless
// the weapon's state overrides it.
void BG_UpdateAimDownSightFrac(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_SeatWeapon(pm);
    if (player_scopeExitOnDamage->current.enabled && ps->damageCount && weapDef->adsOverlayReticle)
    {
        BG_CancelAimDownSight(ps);
        return;
    }
    if (!weapDef->aimDownSight)
    {
        ps->fWeaponPosFrac = 0.0f;
        ps->adsDelayTime = 0;
        return;
    }
    bool wanted = (ps->pm_flags & PMF_AIMING) != 0;
    const int state = ps->weaponstate;
    if (weapDef->segmentedReload)
    {
        // The sight stays down during a reload until adsReloadTransTime remains: with 300 it is
        // down at 500 ms left and may rise from 300 on. Segmented reloads apply this only to their
        // last state, 11.
        if (InRange(state, 7, 10) || (state == 11 && ps->weaponTime > weapDef->adsReloadTransTime))
            wanted = false;
    }
    else if (state == 7 && ps->weaponTime > weapDef->adsReloadTransTime)
        wanted = false;
    if (state == WEAPSTATE_RECHAMBERING && !weapDef->rechamberWhileAds)
        wanted = false;
    if (InRange(ps->vehiclePos, 1, 4) && ps->leanf > 0.0f)
        wanted = false;
    // Comes after the tests that lower the sight so that it overrides them: the shot is waiting
    // for the sight to come up.
    if (weapDef->adsFire && state == WEAPSTATE_FIRING && ps->weaponDelay)
        wanted = true;

    if (ps->fWeaponPosFrac < 1.0f)
        ps->adsDelayTime = 0;
    else if (!wanted && player_adsExitDelay->current.integer > 0)
    {
        // The deadline is stored once, on the first step that wants to leave: at server time 10000
        // with a delay of 150 the sight stays up until 10150.
        if (!ps->adsDelayTime)
            ps->adsDelayTime = pm->command.serverTime + player_adsExitDelay->current.integer;
        if (pm->command.serverTime < ps->adsDelayTime)
            return;
        ps->adsDelayTime = 0;
    }

    float upRate = weapDef->adsTransInRate;
    float downRate = weapDef->adsTransOutRate;
    // Rates are fractions per millisecond. This flag replaces the weapon's own with fixed ones,
    // 300 ms for a full move if vehiclePos is set and 500 ms if not.
    if (ps->eFlags & 0x4000)
        upRate = downRate = ps->vehiclePos ? 0.0033333334f : 0.002f;
    if (wanted)
    {
        if (ps->fWeaponPosFrac < 1.0f)
        {
            ps->fWeaponPosFrac += upRate * static_cast<float>(step->msec);
            // Clamping to exactly 1 matters, because firing, breath and spread compare the
            // fraction with 1.0f for equality.
            if (ps->fWeaponPosFrac > 1.0f)
                ps->fWeaponPosFrac = 1.0f;
        }
    }
    else if (ps->fWeaponPosFrac > 0.0f)
    {
        ps->fWeaponPosFrac -= downRate * static_cast<float>(step->msec);
        if (ps->fWeaponPosFrac < 0.0f)
            ps->fWeaponPosFrac = 0.0f;
    }
}

void BG_WeaponProcessChange(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->pm_type > MOVE_LAST_STAND_LINKED)
    {
        ps->weapon = 0;
        return;
    }
    if ((ps->pm_flags & PMF_RESPAWN_HOLD) || (ps->eFlags & 0x4000))
        return;
    // A weapon change has to wait until the burst is finished.
    if (Weap_BurstInProgress(ps, Weap_Held(ps)))
        return;
    BG_WeaponCheckChange(pm);
}

void BG_UpdateWeapon(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->pm_type > MOVE_LAST_STAND_LINKED)
    {
        ps->weapon = 0;
        return;
    }
    if ((ps->pm_flags & PMF_RESPAWN_HOLD) || (ps->eFlags & 0x300))
        return;

    int delayExpired = 0;
    bool timersRun = false;
    if (ps->waterLevel >= 3)
    {
        // The timers run early here because the melee test needs their result; timersRun keeps
        // them from running again below.
        delayExpired = BG_UpdateWeaponTimers(pm, step);
        timersRun = true;
        if (!Weap_BurstInProgress(ps, Weap_Held(ps)))
            MeleeStartTest(pm, delayExpired);
        const int state = ps->weaponstate;
        // States 13, 14 and 16 to 20 may finish under water. Other states give way to swimming,
        // and 0x2000 marks the fresh entry. The next step clears the mark, and from then on the
        // function returns here.
        if (state != WEAPSTATE_SWIM_IN && !InRange(state, 16, 20) && !InRange(state, 13, 14))
        {
            ps->weaponstate = WEAPSTATE_SWIM_IN;
            ps->weapFlags |= 0x2000;
        }
        else if (state == WEAPSTATE_SWIM_IN && (ps->weapFlags & 0x2000))
            ps->weapFlags &= ~0x2000;
        else if (state == WEAPSTATE_SWIM_IN)
            return;
    }
    else if (ps->weaponstate == WEAPSTATE_SWIM_IN)
        ps->weaponstate = WEAPSTATE_SWIM_OUT;
    else if (ps->weaponstate == WEAPSTATE_SWIM_OUT)
        ps->weaponstate = WEAPSTATE_READY;

    BG_UpdateAimDownSightFrac(pm, step);
    // Follows the sight update because breath can be held only at a fraction of exactly 1.
    UpdateBreath(pm, step);
    // A grenade that exploded in the hand ends the step, so no other action starts from it.
    if (UpdateGrenadeCooking(pm, step))
        return;

    const WeaponDef *held = Weap_Held(ps);
    if (held->fireType >= 2 && held->fireType <= 4 && (pm->command.buttons & BUTTON_ATTACK) &&
        !(pm->previousCommand.buttons & BUTTON_ATTACK))
        ps->weapFlags |= 0x400;

    if (!timersRun)
        delayExpired = BG_UpdateWeaponTimers(pm, step);

    // In the middle of a burst nothing else may start: no sprint, change, reload or melee.
    if (!Weap_BurstInProgress(ps, Weap_Held(ps)))
    {
        UpdateSprint(pm);
        UpdateDeploy(pm);
        if (ps->waterLevel < 3)
            Weap_OffhandStart(pm);
        BG_WeaponCheckChange(pm);
        BG_WeaponCheckReload(pm);
        MeleeStartTest(pm, delayExpired);
        UpdateDetonation(pm);
    }

    bool stop = false;
    UpdateRechamber(pm, delayExpired, &stop);
    if (stop)
        return;

    // Crawling without full aim, and states 13 to 15 below, put the spread at its maximum of 255.
    if ((ps->pm_flags & PMF_PRONE) && (pm->command.forwardMove || pm->command.rightMove) && ps->fWeaponPosFrac != 1.0f)
        ps->aimSpreadScale = 255.0f;
    if (InRange(ps->weaponstate, 13, 15))
        ps->aimSpreadScale = 255.0f;

    // With time left and no delay just ended, the current state simply goes on.
    if (!delayExpired && (ps->weaponTime || ps->weaponDelay))
        return;
    StateStep(pm, delayExpired);
}
