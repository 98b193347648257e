// Reloading (plain, segmented and bolt-action), weapon changes with
// alternate modes, vehicle and deployed weapons, and offhand grenades with
// cooking, throw-backs and the bouncing mine's plant check.
#include "playersim/weapons/bg_weapons_local.h"

#include "database/db_records.h"
#include "universal/com_error.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>

namespace
{
// Both ends count. The callers pass raw weapon state numbers, so their ranges hold only while the
// state enumeration keeps its numeric order: inserting or moving a state changes which states each
// range takes in.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// One bit for each weapon, 32 to a word: index 37 is bit 5 of word 1. Weap_FinishWeaponChange sets
// the same bit when a weapon comes up, which is how it tells a first raise from a later one.
bool OwnsWeaponOld(const PlayerNetState *ps, int weaponIndex)
{
    return (ps->weaponold[weaponIndex >> 5] >> (weaponIndex & 31)) & 1;
}

bool Mantling(const PlayerNetState *ps) { return (ps->pm_flags & PMF_MANTLING) != 0; }

// The end of a reload: the end phase when the weapon has one, else ready.
void EndReload(PlayerNetState *ps, const WeaponDef *weapDef)
{
    // Callers get here only once weaponTime has run down to zero, so the ready branch has no timer
    // to clear, while the end phase starts its own.
    if (weapDef->reloadEndTime)
    {
        BG_SetWeaponAnim(ps, 16);
        ps->weaponTime = weapDef->reloadEndTime;
        ps->weaponstate = WEAPSTATE_RELOAD_END;
        BG_QueuePlayerEventWithParm(EV_RELOAD_END, 0, ps);
    }
    else
    {
        ps->weaponstate = WEAPSTATE_READY;
        BG_SetWeaponAnim(ps, 0);
    }
}

// Whether a segmented reload goes on with another segment.
bool NextSegmentWanted(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    // The clip is measured against the scaled size, not the raw clipSize of the definition, so
    // that this test and BG_WeaponReloadClip agree on when the clip is full.
    const int clipSize = BG_ScaledClipSize(weapDef);
    const int clip = Weap_Clip(ps, weapDef);
    if (Weap_Reserve(ps, weapDef) <= 0 || clip >= clipSize)
        return false;
    // A weapon without partial reloads takes another segment only when a whole one fits or the
    // clip is empty. With a clip size of 8 and segments of 5, a clip of 3 goes on (room 5), a clip
    // of 4 stops (room 4) and a clip of 0 goes on.
    return !weapDef->noPartialReload ||
           (weapDef->reloadAmmoAdd < clipSize && clipSize - clip >= weapDef->reloadAmmoAdd) || clip == 0;
}

// Decides what follows a finished segment. An interrupted reload ends here even when more rounds
// would fit; otherwise BG_WeaponStartReload runs again and restarts the timers for the next
// segment.
void SegmentOrEnd(PlayerMoveRecord *pm, const WeaponDef *weapDef)
{
    PlayerNetState *ps = pm->playerState;
    if (weapDef->segmentedReload && ps->weaponstate != WEAPSTATE_RELOADING_INTERRUPT && NextSegmentWanted(ps, weapDef))
        BG_WeaponStartReload(pm);
    else
        EndReload(ps, weapDef);
}

// The add point of the current phase: when the ammunition goes in.
int AddPoint(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    // States 9 and 10 are the start phase. The result depends on weaponstate and, for the main
    // phase, on weapAnim, so callers must set both before asking.
    if (InRange(ps->weaponstate, 9, 10))
    {
        // Zero means that the start phase has no add point of its own, and BG_WeaponBeginReload
        // then leaves weaponDelay alone.
        if (!weapDef->reloadStartAddTime)
            return 0;
        return weapDef->reloadStartTime < weapDef->reloadStartAddTime ? weapDef->reloadStartTime
                                                                      : weapDef->reloadStartAddTime;
    }
    // The animation chosen by BG_WeaponStartReload, 14 for a reload from empty, tells which pair
    // of times applies. Bit 0x200 is masked off because it may be set beside the animation number.
    const bool empty = (ps->weapAnim & ~0x200) == 14;
    const int full = empty ? weapDef->reloadEmptyTime : weapDef->reloadTime;
    // An empty reload without its own add time borrows the plain one. The result never passes the
    // end of the phase: with reloadEmptyTime 3000 and reloadAddTime 1800 it is 1800, but with an
    // add time of 0 or 3200 it is 3000, so the rounds go in as the phase ends.
    const int add = empty && weapDef->reloadEmptyAddTime ? weapDef->reloadEmptyAddTime : weapDef->reloadAddTime;
    return add && add < full ? add : full;
}

// Sets the first of two delays of a bolt-action reload: the bolt is worked first, and
// BG_WeaponReloadAddAmmo then waits out the rest up to the add point. A bolt time of 500 with an
// add point of 1200 gives 500, an add point of 300 gives 300. The floor of 1 keeps a delay pending
// even when the bolt time is 0.
void BoltDelay(PlayerNetState *ps, const WeaponDef *weapDef, int addPoint)
{
    const int limit = addPoint ? addPoint : ps->weaponTime;
    int delay = weapDef->rechamberBoltTime < limit ? weapDef->rechamberBoltTime : limit;
    ps->weaponDelay = delay < 1 ? 1 : delay;
}

// Starts the pull-back of an offhand throw. Bit 0x2 of weapFlags is raised here, kept through hold
// and throw, and dropped again by FinishOffhand or by the underwater drop.
void PrepareOffhand(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const bool throwBack = ps->throwBackGrenadeOwner != ENTITYNUM_NONE;
    // A grenade being thrown back is handled as the frag grenade whatever the player has selected.
    // Weap_OffhandSequence makes the same choice, and the two must stay alike or the times would
    // come from different weapons.
    const int offhand = throwBack ? BG_RegisterWeaponNoCallback("frag_grenade_mp") : ps->offHandIndex;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(offhand);
    ps->weaponstate = WEAPSTATE_OFFHAND_PREPARE;
    ps->weaponTime = weapDef->holdFireTime;
    ps->weaponDelay = 0;
    ps->weapFlags |= 0x2;
    if (!throwBack)
    {
        BG_QueuePlayerEventWithParm(EV_PREP_OFFHAND, ps->offHandIndex, ps);
        BG_SetWeaponAnim(ps, 26);
    }
    else
        BG_SetWeaponAnim(ps, 18);
    Weap_ProneAction(ps);
}

// 20 -> 21: the thrown weapon is done, the held weapon comes back.
void FinishOffhand(PlayerNetState *ps)
{
    const WeaponDef *held = Weap_Held(ps);
    // The held weapon returns with the quick raise, shown as animation 20, or 22 when its clip is
    // empty. With empty hands there is nothing to raise, so only a delay of 1 is left.
    if (ps->weapon)
    {
        ps->weaponTime = held->quickRaiseTime;
        ps->weaponDelay = 0;
        BG_SetWeaponAnim(ps, Weap_Clip(ps, held) != 0 || held->unlimitedAmmo ? 20 : 22);
    }
    else
    {
        ps->weaponTime = 0;
        ps->weaponDelay = 1;
    }
    ps->weaponstate = WEAPSTATE_OFFHAND_END;
    ps->throwBackGrenadeTimeLeft = 0;
    // The owner marks a throw-back for PrepareOffhand and Weap_OffhandSequence. Left set, the
    // player's next own grenade would be taken for a thrown-back one and cost no ammunition.
    ps->throwBackGrenadeOwner = ENTITYNUM_NONE;
    ps->weapFlags &= ~0x2;
    ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
}
}  // namespace

// A box trace with zero extents on both sides is a plain line. The mine check below relies on it
// for its aim and depth traces.
void Weap_WorldLineTrace(PlayerMoveRecord *pm, TraceResult *trace, const float start[3], const float end[3],
                         int contentMask)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    PM_TraceBox(pm, trace, start, zero, zero, end, ENTITYNUM_NONE, contentMask);
}

// The seat callback is optional and is asked only under eFlags bit 0x4000, the same bit under
// which weapon changes accept only vehicle weapons. An invalid index from it falls back to the
// held weapon.
const WeaponDef *Weap_SeatWeapon(const PlayerMoveRecord *pm)
{
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
    if (callbacks->seatWeapon && (pm->playerState->eFlags & 0x4000))
    {
        const int seat = callbacks->seatWeapon(pm->playerState);
        if (BG_IsWeaponIndexValid(seat))
            return BG_WeaponDefOrNone(seat);
    }
    return Weap_Held(pm->playerState);
}

// --- Reloading --------------------------------------------------------------------------------

void BG_WeaponCheckReload(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    // After a melee, an empty weapon without a bayonet plays its empty raise, timed under the
    // DETONATING state. Whether it does or not, no reload is considered in this call.
    if (ps->weaponstate == WEAPSTATE_MELEE_END)
    {
        if (Weap_Clip(ps, weapDef) == 0 && !weapDef->unlimitedAmmo && !weapDef->bayonet)
        {
            ps->weaponstate = WEAPSTATE_DETONATING;
            ps->weaponTime = weapDef->emptyRaiseTime;
            BG_SetWeaponAnim(ps, 22);
        }
        return;
    }
    // Leaving here, before the request bit is cleared below, keeps a flagged reload request
    // pending until these states or the deep water are over.
    if (InRange(ps->weaponstate, 13, 21) || ps->waterLevel >= 3)
        return;
    bool requested = (ps->weapFlags & 0x1) || (pm->command.buttons & 0x10);
    // A flagged request is used up by one pass, whether or not a reload comes of it. The button,
    // by contrast, is read afresh from each command.
    ps->weapFlags &= ~0x1;

    const int state = ps->weaponstate;
    // Only a fresh press counts: a fire button held since the previous command does not interrupt
    // here, though Weap_ContinueReload does look at a held button when a phase ends.
    const bool attackPressed = (pm->command.buttons & BUTTON_ATTACK) && !(pm->previousCommand.buttons & BUTTON_ATTACK);
    if (weapDef->segmentedReload && (state == 7 || state == 9) && attackPressed)
    {
        if (state == 9)
        {
            // The start phase can be interrupted only after more than 40 percent of it. With
            // reloadStartTime 1000, a weaponTime of 500 gives 0.5 and interrupts, while 700 gives
            // 0.3 and the press is ignored. The test for a nonzero start time also guards the
            // division.
            if (weapDef->reloadStartTime && static_cast<float>(weapDef->reloadStartTime - ps->weaponTime) /
                                                    static_cast<float>(weapDef->reloadStartTime) >
                                                0.4f)
                ps->weaponstate = WEAPSTATE_RELOAD_START_INTERRUPT;
        }
        else
            ps->weaponstate = WEAPSTATE_RELOADING_INTERRUPT;
    }
    else if (InRange(state, 1, 4) || state == WEAPSTATE_SWIM_IN)
        return;
    else if (!InRange(state, 7, 11))
    {
        const int clipSize = BG_ScaledClipSize(weapDef);
        const int clip = Weap_Clip(ps, weapDef);
        const int reserve = Weap_Reserve(ps, weapDef);
        const int add = weapDef->reloadAmmoAdd;
        // Without partial reloads a request needs room for a whole load. When reloadAmmoAdd is as
        // large as the clip, say 8 and 8, only an empty clip qualifies.
        const bool partialOk = !weapDef->noPartialReload || (add == 0 && clip == 0) ||
                               (add < clipSize && clipSize - clip >= add) || (add >= clipSize && clip == 0);
        const bool wanted = requested && reserve > 0 && clip < clipSize && partialOk;
        // An empty clip reloads without being asked, but not while firing, in states 23 to 28 or
        // under eFlags bits 0x300. A weapon with noADSAutoReload also waits while fWeaponPosFrac
        // is exactly 1.0. A player's own request skips these tests, though BG_WeaponBeginReload
        // still checks the state.
        const bool automatic = clip == 0 && reserve > 0 && state != WEAPSTATE_FIRING && !InRange(state, 23, 28) &&
                               !(ps->eFlags & 0x300) && (!weapDef->noADSAutoReload || ps->fWeaponPosFrac != 1.0f);
        if (wanted || automatic)
            BG_WeaponBeginReload(pm);
    }
    // States 7 to 11 skip the block above but still reach this point, so a change of prone during
    // a running reload fires the body animation again.
    if (pm->proneChanged && !weapDef->clipOnly)
        Weap_FireAnimEvent(ps, "RELOAD", false);
}

void BG_WeaponBeginReload(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const int state = ps->weaponstate;
    // A reload starts only from these states. The reload states 7 to 11 are not among them, so a
    // second call cannot restart a reload that is already running.
    if (!(state == 0 || state == 5 || state == 6 || InRange(state, 23, 25)))
        return;
    if (!ps->weapon || !BG_IsWeaponIndexValid(ps->weapon))
        return;
    const WeaponDef *weapDef = Weap_Held(ps);
    if (!weapDef->clipOnly)
        Weap_FireAnimEvent(ps, "RELOAD", true);
    ps->weaponShotCount = 0;
    BG_QueuePlayerEventWithParm(EV_RESET_ADS, 0, ps);
    BG_QueuePlayerEventWithParm(EV_RELOAD_START_NOTIFY, 0, ps);
    // Only a segmented weapon with a start time has a start phase; every other weapon goes
    // straight to the main phase.
    if (!weapDef->segmentedReload || !weapDef->reloadStartTime)
    {
        BG_WeaponStartReload(pm);
        return;
    }
    BG_SetWeaponAnim(ps, 15);
    ps->weaponTime = weapDef->reloadStartTime;
    ps->weaponstate = WEAPSTATE_RELOAD_START;
    BG_QueuePlayerEventWithParm(EV_RELOAD_START, 0, ps);
    // Must come after weaponstate is set, because AddPoint uses the state to choose the start
    // phase times over the main ones.
    const int addPoint = AddPoint(ps, weapDef);
    if (addPoint)
        ps->weaponDelay = addPoint;
    // With a round still to be rechambered, the bolt delay replaces the add delay just set; the
    // rounds follow in a second step.
    if (weapDef->boltAction && Weap_RechamberBit(ps, ps->weapon))
        BoltDelay(ps, weapDef, addPoint);
}

// Starts the main phase, or one segment of it. It is entered from BG_WeaponBeginReload for weapons
// without a start phase and from Weap_ContinueReload for the segments that follow.
void BG_WeaponStartReload(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    if (weapDef->unlimitedAmmo)
        return;
    // Only a bullet weapon with an empty clip uses the separate empty reload. Other weapon types
    // use the plain animation and time even at zero.
    if (Weap_Clip(ps, weapDef) != 0 || weapDef->weaponType != WEAPTYPE_BULLET)
    {
        BG_SetWeaponAnim(ps, 13);
        ps->weaponTime = weapDef->reloadTime;
        BG_QueuePlayerEventWithParm(EV_RELOAD, 0, ps);
    }
    else
    {
        BG_SetWeaponAnim(ps, 14);
        ps->weaponTime = weapDef->reloadEmptyTime;
        BG_QueuePlayerEventWithParm(EV_RELOAD_FROM_EMPTY, 0, ps);
    }
    // An interrupt during the start phase is carried over, so this one segment still loads and
    // SegmentOrEnd then ends the reload instead of asking for more.
    ps->weaponstate =
        ps->weaponstate == WEAPSTATE_RELOAD_START_INTERRUPT ? WEAPSTATE_RELOADING_INTERRUPT : WEAPSTATE_RELOADING;
    const int addPoint = AddPoint(ps, weapDef);
    if (weapDef->boltAction && Weap_RechamberBit(ps, ps->weapon))
        BoltDelay(ps, weapDef, addPoint);
    else if (addPoint)
        ps->weaponDelay = addPoint;
}

// Moves rounds from the reserve to the clip: the least of the room, the reserve and the phase's
// own limit. With a clip size of 8, 2 rounds in the clip and 4 in reserve, the room of 6 falls to
// 4, and a reloadAmmoAdd of 1 brings it to 1.
void BG_WeaponReloadClip(PlayerNetState *ps)
{
    const WeaponDef *weapDef = Weap_Held(ps);
    const bool startPhase = InRange(ps->weaponstate, 9, 10);
    if (startPhase && !weapDef->reloadStartAdd)
        return;
    // A negative clip index means that the weapon has no clip, and indexing ammoclip with it would
    // read before the array.
    if (weapDef->clipIndex < 0)
        return;
    const int clipSize = BG_ScaledClipSize(weapDef);
    int amount = clipSize - ps->ammoclip[weapDef->clipIndex];
    const int reserve = Weap_Reserve(ps, weapDef);
    if (reserve < amount)
        amount = reserve;
    if (startPhase)
    {
        // A limit as large as the clip does not restrict anything, so the amount from room and
        // reserve stands.
        if (weapDef->reloadStartAdd < clipSize && amount > weapDef->reloadStartAdd)
            amount = weapDef->reloadStartAdd;
    }
    else if (weapDef->reloadAmmoAdd && weapDef->reloadAmmoAdd < clipSize && amount > weapDef->reloadAmmoAdd)
        amount = weapDef->reloadAmmoAdd;
    // A full clip or an empty reserve gives zero or less. Nothing moves then, and no event is
    // sent.
    if (amount > 0)
    {
        ps->ammo[weapDef->ammoIndex] -= amount;
        ps->ammoclip[weapDef->clipIndex] += amount;
        BG_QueuePlayerEventWithParm(EV_RELOAD_ADDAMMO, 0, ps);
    }
}

void BG_WeaponReloadAddAmmo(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    // First step of a bolt-action reload: the case is ejected and the rechamber bit cleared, so
    // the next expired delay skips this block and puts the rounds in.
    if (weapDef->boltAction && Weap_RechamberBit(ps, ps->weapon))
    {
        Weap_ClearRechamberBit(ps, ps->weapon);
        BG_QueuePlayerEventWithParm(EV_EJECT_BRASS, 0, ps);
        // The start phase of this weapon adds no rounds, so working the bolt was all there was to
        // do.
        if (InRange(ps->weaponstate, 9, 10) && !weapDef->reloadStartAddTime)
            return;
        if (ps->weaponTime)
        {
            const int addPoint = AddPoint(ps, weapDef);
            // Time left from the bolt to the add point: an add point of 1200 and a bolt time of
            // 500 leave 700. When nothing is left, the rounds go in at once.
            const int next =
                weapDef->rechamberBoltTime < addPoint ? addPoint - weapDef->rechamberBoltTime : addPoint - 1;
            if (next > 0)
            {
                ps->weaponDelay = next;
                return;
            }
        }
    }
    BG_WeaponReloadClip(ps);
}

// Drives a running reload. The expired delay is handled before the phase end, so when both fall
// together the new rounds already count in the decision about another segment.
void Weap_ContinueReload(PlayerMoveRecord *pm, int delayExpired)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    if (delayExpired)
        BG_WeaponReloadAddAmmo(pm);
    if (ps->weaponTime)
        return;
    const bool attack = (pm->command.buttons & BUTTON_ATTACK) != 0;
    if (ps->weaponstate == WEAPSTATE_RELOADING || ps->weaponstate == WEAPSTATE_RELOADING_INTERRUPT)
    {
        // Here a held fire button is enough; no fresh press is needed. The segment that has just
        // finished becomes the last one.
        if (weapDef->segmentedReload && attack)
            ps->weaponstate = WEAPSTATE_RELOADING_INTERRUPT;
        // A finished main phase leaves the weapon chambered, so no separate rechamber is owed
        // afterwards.
        Weap_ClearRechamberBit(ps, ps->weapon);
        SegmentOrEnd(pm, weapDef);
        return;
    }
    if (weapDef->segmentedReload && attack)
        ps->weaponstate = WEAPSTATE_RELOAD_START_INTERRUPT;
    // An interrupted start phase ends at once only if the clip holds something. With an empty clip
    // the code below still loads one segment, so that the weapon has a round to fire.
    if (ps->weaponstate == WEAPSTATE_RELOAD_START_INTERRUPT && Weap_Clip(ps, weapDef) != 0)
    {
        Weap_ClearRechamberBit(ps, ps->weapon);
        EndReload(ps, weapDef);
        return;
    }
    // From the start phase the first segment always follows when ammunition fits.
    if (NextSegmentWanted(ps, weapDef))
        BG_WeaponStartReload(pm);
    else
        EndReload(ps, weapDef);
}

// --- Weapon changes ----------------------------------------------------------------------------

void BG_WeaponBeginChange(PlayerMoveRecord *pm, int newWeapon, bool quick)
{
    // Only puts the current weapon away: ps->weapon stays as it is until Weap_FinishWeaponChange,
    // which reads the wanted weapon from the command again. A newWeapon of 0 stands for empty
    // hands and needs no ownership.
    PlayerNetState *ps = pm->playerState;
    if ((newWeapon && !BG_PlayerOwnsWeapon(ps, newWeapon)) || InRange(ps->weaponstate, 3, 4))
        return;
    const WeaponDef *oldDef = Weap_Held(ps);
    const WeaponDef *newDef = BG_WeaponDefOrNone(newWeapon);
    if (oldDef->weaponClass == WEAPCLASS_PISTOL)
        quick = true;
    // Has to run while weaponstate still names the reload phase, since the state is the event's
    // parameter and is overwritten below.
    if (InRange(ps->weaponstate, 7, 11))
        BG_QueuePlayerEventWithParm(EV_STOP_WEAPON_SOUND, ps->weaponstate, ps);
    // Drops a pending reload or bolt step, which would otherwise expire during the change.
    ps->weaponDelay = 0;
    if (oldDef->canUseInVehicle && newDef->canUseInVehicle)
        return;
    // With nothing to put away, a weapon no longer owned, or a grenade whose fuse is running, the
    // drop state is entered with no time and no animation.
    if (!ps->weapon || !BG_PlayerOwnsWeapon(ps, ps->weapon) || ps->grenadeTimeLeft >= 1)
    {
        ps->weaponTime = 0;
        ps->weaponstate = quick ? WEAPSTATE_DROPPING_QUICK : WEAPSTATE_DROPPING;
        ps->grenadeTimeLeft = 0;
        Weap_ProneAction(ps);
        return;
    }
    if (newDef->canUseInVehicle)
        quick = true;

    const bool clipEmpty = Weap_Clip(ps, oldDef) == 0 && !oldDef->unlimitedAmmo;
    bool alternate = newWeapon && oldDef->altWeaponIndex == newWeapon;
    if (alternate)
    {
        ps->grenadeTimeLeft = 0;
        const bool projectile = oldDef->weaponType == WEAPTYPE_PROJECTILE;
        // An empty launcher with rounds in reserve gets one loaded as the player switches away
        // from it: clip 0 and reserve 3 become 1 and 2. Only when the clip is still empty is the
        // switch treated as an ordinary put-away.
        if (projectile && oldDef->clipIndex >= 0 && ps->ammoclip[oldDef->clipIndex] == 0 &&
            Weap_Reserve(ps, oldDef) > 0)
        {
            ps->ammo[oldDef->ammoIndex]--;
            ps->ammoclip[oldDef->clipIndex]++;
        }
        const bool emptyLauncher = projectile && Weap_Clip(ps, oldDef) == 0;
        if (!emptyLauncher)
        {
            BG_QueuePlayerEventWithParm(EV_WEAPON_ALT, 0, ps);
            BG_SetWeaponAnim(ps, 17);
        }
        else
        {
            BG_SetWeaponAnim(ps, 21);
            alternate = false;
        }
    }
    if (!alternate)
    {
        ps->grenadeTimeLeft = 0;
        BG_QueuePlayerEventWithParm(EV_PUTAWAY_WEAPON, 0, ps);
        if (oldDef->weaponType == WEAPTYPE_PROJECTILE && oldDef->altWeaponIndex)
            quick = true;
        // Sprinting players and weapons without drops keep their current view animation. Otherwise
        // an empty clip takes precedence over the quick drop, and the quick drop over the plain
        // one.
        if (!(ps->pm_flags & PMF_SPRINTING) && !oldDef->noDropsOrRaises)
            BG_SetWeaponAnim(ps, clipEmpty ? 21 : (quick ? 19 : 10));
        if (!Mantling(ps) && !(newDef->weaponType == WEAPTYPE_GRENADE) && std::strcmp(newDef->name, "syrette_mp"))
            Weap_FireAnimEvent(ps, "DROPWEAPON", false);
    }
    ps->weaponstate = quick ? WEAPSTATE_DROPPING_QUICK : WEAPSTATE_DROPPING;
    Weap_ProneAction(ps);
    // The first rule that fits sets the time. Empty comes before quick, so with emptyDropTime 600
    // and quickDropTime 250 an empty weapon takes 600 even in the quick dropping state.
    if (oldDef->noDropsOrRaises)
        ps->weaponTime = 0;
    else if (alternate)
        ps->weaponTime = oldDef->altDropTime;
    else if (clipEmpty)
        ps->weaponTime = oldDef->emptyDropTime;
    else if (quick)
        ps->weaponTime = oldDef->quickDropTime;
    else
        ps->weaponTime = oldDef->dropTime;
}

void BG_WeaponCheckChange(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const int state = ps->weaponstate;
    if (ps->waterLevel >= 3 || InRange(state, 13, 21))
        return;
    // A shot must run out its time first. States 6 to 11, which include reloading, may be broken
    // off at any moment; the others wait while both a time and a delay are running.
    if (state == WEAPSTATE_FIRING)
    {
        if (ps->weaponTime)
            return;
    }
    else if (!InRange(state, 6, 11) && ps->weaponTime && ps->weaponDelay)
        return;

    // Mantling and ladders force empty hands, and so does weapFlags bit 0x80 below.
    // Weap_FinishWeaponChange repeats these tests, so the weapon does not come straight back up.
    if (Mantling(ps) || (ps->pm_flags & PMF_ON_LADDER))
    {
        if (ps->weapon)
            BG_WeaponBeginChange(pm, 0, true);
        return;
    }
    if (ps->weapFlags & 0x80)
    {
        if (ps->weapon)
            BG_WeaponBeginChange(pm, 0, false);
        return;
    }
    const int requested = pm->command.weapon;
    const bool quickFlag = (ps->mantleState.flags & 0x80) != 0;
    // The hold applies only to a player with a weapon in hand; one with empty hands may still
    // raise a weapon.
    const bool blocked = (ps->pm_flags & (PMF_RESPAWN_HOLD | PMF_FROZEN)) && ps->weapon;
    // Under this flag only weapons usable in a vehicle count. Any other request puts the held
    // weapon away, and the ordinary rules below are not reached.
    if (ps->eFlags & 0x4000)
    {
        const bool usable = BG_IsWeaponIndexValid(requested) && BG_WeaponDefOrNone(requested)->canUseInVehicle;
        if (usable)
        {
            if (requested != ps->weapon && state != WEAPSTATE_DEPLOYING && !blocked &&
                BG_PlayerOwnsWeapon(ps, requested))
                BG_WeaponBeginChange(pm, requested, quickFlag);
        }
        else if (ps->weapon)
            BG_WeaponBeginChange(pm, 0, quickFlag);
        return;
    }
    if (requested != ps->weapon)
    {
        if (state == WEAPSTATE_DEPLOYING || blocked || (requested && !BG_PlayerOwnsWeapon(ps, requested)))
            return;
        if (InRange(state, 3, 4))
            return;
        if (ps->eFlags & 0x300)
        {
            // The weapon has to be broken down before it can be changed. Bit 0x1000 remembers that
            // the event was sent, so repeated commands do not queue it again.
            if (!(ps->weapFlags & 0x1000))
            {
                ps->weapFlags |= 0x1000;
                BG_QueuePlayerEventWithParm(EV_WEAPON_BREAKING_DOWN, 0, ps);
            }
            return;
        }
        if (InRange(state, 26, 28))
        {
            if (state == WEAPSTATE_DEPLOYED && !(ps->weapFlags & 0x1000))
                ps->eFlags &= ~0x300;
            return;
        }
        BG_WeaponBeginChange(pm, requested, quickFlag);
        return;
    }
    if (InRange(state, 3, 4))
    {
        // The weapon being put away was asked for again: the drop is cancelled.
        Weap_ReturnToReady(ps);
        Weap_SetAnimKeepRestart(ps, 1);
        return;
    }
    // The held weapon was taken from the player while still being asked for, so it is put away.
    if (ps->weapon && !BG_PlayerOwnsWeapon(ps, ps->weapon))
        BG_WeaponBeginChange(pm, 0, quickFlag);
}

void Weap_FinishWeaponChange(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const int oldWeapon = ps->weapon;
    const WeaponDef *oldDef = Weap_Held(ps);
    // The command of this moment decides, not the one that began the drop, so a choice changed
    // during the drop is honoured. The tests below turn a choice that is no longer allowed into
    // empty hands.
    int newWeapon = pm->command.weapon;
    if (Mantling(ps) || (ps->pm_flags & PMF_ON_LADDER) || !BG_PlayerOwnsWeapon(ps, newWeapon) ||
        (ps->weapFlags & 0x80) || ((ps->eFlags & 0x4000) && !BG_WeaponDefOrNone(newWeapon)->canUseInVehicle))
        newWeapon = 0;
    // Read now, because weaponstate is overwritten further down and the kind of drop also selects
    // the kind of raise.
    const bool quickDrop = ps->weaponstate == WEAPSTATE_DROPPING_QUICK;
    ps->weapon = newWeapon;
    const WeaponDef *newDef = BG_WeaponDefOrNone(newWeapon);

    // The detour does not apply when going to the base weapon itself, to a weapon of the briefcase
    // animation type, to a vehicle weapon, or to a grenade while com_rifleGrenadeSwitchFix is on.
    if (oldWeapon && oldDef->inventoryType == WEAPINVENTORY_ALTMODE && newWeapon != oldDef->altWeaponIndex &&
        newDef->playerAnimType != BG_SpecialPlayerAnimType(2) && !newDef->canUseInVehicle &&
        !(newDef->weaponType == WEAPTYPE_GRENADE && Dvar_GetBool(com_rifleGrenadeSwitchFix)))
    {
        // Leaving an alternate mode for another weapon goes back to the base
        // weapon first, then puts that away.
        ps->weapon = oldDef->altWeaponIndex;
        // BG_WeaponBeginChange refuses to act in the dropping states, so the state has to leave
        // them before the second drop can start.
        ps->weaponstate = WEAPSTATE_READY;
        BG_WeaponBeginChange(pm, newWeapon, false);
        return;
    }
    if (newWeapon == oldWeapon)
    {
        ps->weaponstate = WEAPSTATE_READY;
        BG_SetWeaponAnim(ps, 0);
        return;
    }

    // Has to be read before the next line sets the bit, or no raise would ever count as the first.
    const bool first = newWeapon && !OwnsWeaponOld(ps, newWeapon);
    ps->weaponold[newWeapon >> 5] |= 1 << (newWeapon & 31);
    const bool quick = quickDrop || (!oldWeapon && newDef->weaponType == WEAPTYPE_PROJECTILE) ||
                       oldDef->canUseInVehicle || newDef->canUseInVehicle;
    const bool alternate = oldWeapon && oldDef->altWeaponIndex == newWeapon && newWeapon;
    int time;
    int anim;
    if (alternate)
    {
        time = newDef->altRaiseTime;
        anim = 18;
        // Switching modes only lifts the aim spread to at least 128, while bringing up another
        // weapon sets it to the full 255.
        if (ps->aimSpreadScale < 128.0f)
            ps->aimSpreadScale = 128.0f;
    }
    else
    {
        // Empty comes before first and first before quick, so a new weapon with an empty clip
        // shows its empty raise and not its first raise.
        if (newDef->noDropsOrRaises)
        {
            time = 0;
            anim = 0;
        }
        else if (Weap_Clip(ps, newDef) == 0 && !newDef->unlimitedAmmo)
        {
            time = newDef->emptyRaiseTime;
            anim = 22;
        }
        else if (first)
        {
            time = newDef->firstRaiseTime;
            anim = 12;
        }
        else if (quick)
        {
            time = newDef->quickRaiseTime;
            anim = 20;
        }
        else
        {
            time = newDef->raiseTime;
            anim = 11;
        }
        // Raising a weapon from empty hands sends no raise event and no body animation.
        if (oldWeapon)
        {
            BG_QueuePlayerEventWithParm(first ? EV_FIRST_RAISE_WEAPON : EV_RAISE_WEAPON, 0, ps);
            Weap_FireAnimEvent(ps, "RAISEWEAPON", false);
        }
        ps->aimSpreadScale = 255.0f;
    }
    // Such a weapon is ready at once, even when it is an alternate mode whose raise time was
    // chosen above.
    if (newDef->noDropsOrRaises)
    {
        ps->weaponstate = WEAPSTATE_READY;
        ps->weaponTime = 0;
        Weap_ProneAction(ps);
        BG_SetWeaponAnim(ps, 0);
    }
    else
    {
        ps->weaponstate = alternate ? WEAPSTATE_RAISING_ALT : WEAPSTATE_RAISING;
        ps->weaponTime = time;
        Weap_ProneAction(ps);
        BG_SetWeaponAnim(ps, anim);
    }
    BG_SetClientAnimConditionBit(ps->clientNum, ANIM_COND_PLAYERANIMTYPE, newDef->playerAnimType);
    BG_SetClientAnimConditionBit(ps->clientNum, ANIM_COND_WEAPONCLASS, newDef->weaponClass);

    // A clip-only weapon with neither clip nor reserve left is taken from the player on leaving
    // it, unless it has a detonator that may still be needed.
    if (oldWeapon && oldDef->clipOnly && Weap_Clip(ps, oldDef) == 0 && Weap_Reserve(ps, oldDef) == 0 &&
        !oldDef->hasDetonator)
        BG_RemovePlayerWeapon(ps, oldWeapon, false);
}

// --- Offhand weapons ---------------------------------------------------------------------------

void Weap_OffhandStart(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    // No throw starts while a weapon is deployed, in a vehicle, under weapFlags bits 0x180 or
    // during a sprint. Nor does one start while a thrown weapon in hand has its fire button down.
    if ((ps->eFlags & 0x300) || (ps->weapFlags & 0x180) || (ps->eFlags & 0x4000) || (ps->pm_flags & PMF_SPRINTING))
        return;
    const WeaponDef *held = Weap_Held(ps);
    if (Weap_IsThrown(held) && !held->holdButtonToThrow && (pm->command.buttons & BG_WeaponFireButtonMask(held)))
        return;
    // State 21 is left out on purpose of the range: the held weapon is only coming back up then,
    // and another throw may begin.
    if (InRange(ps->weaponstate, 16, 20))
        return;
    const int offhandByte = pm->command.offHandIndex;
    if (offhandByte && BG_PlayerOwnsWeapon(ps, offhandByte))
        ps->offHandIndex = offhandByte;

    // The classes are positions in offhandClassNames: 1 is the frag grenade, 2 smoke and 3 flash.
    // The second button picks between the last two by offhandSecondary.
    int offhandClass;
    if (pm->command.buttons & 0x4000)
        offhandClass = 1;
    else if (pm->command.buttons & 0x8000)
        offhandClass = ps->offhandSecondary ? 3 : 2;
    else
        return;

    // Weapon 0 stands for no weapon, so the search starts at 1. The first owned weapon of the
    // class that can be used wins, in index order.
    int found = 0;
    for (uint32_t i = 1; i <= bg_weaponDefCount && !found; i++)
    {
        if (!BG_PlayerOwnsWeapon(ps, i) || bg_weaponDefs[i]->offhandClass != offhandClass)
            continue;
        // A throw-back uses someone else's grenade, so for class 1 zero ammunition is accepted
        // while the throw-back time is running.
        if (BG_WeaponTotalAmmo(ps, i) >= 1 || (offhandClass == 1 && ps->throwBackGrenadeTimeLeft >= 1))
            found = static_cast<int>(i);
    }
    if (!found)
    {
        BG_QueuePlayerEventWithParm(EV_EMPTY_OFFHAND, 0, ps);
        // The hint is only for a player who owns a weapon of the class but has run out of it.
        if (BG_FindOwnedOffhandOfClass(ps, offhandClass))
            BG_QueuePlayerEventWithParm(offhandClass == 1 ? EV_NO_FRAG_GRENADE_HINT : EV_NO_SPECIAL_GRENADE_HINT, 0,
                                        ps);
        return;
    }
    BG_QueuePlayerEventWithParm(EV_SWITCH_OFFHAND, found, ps);
    ps->offHandIndex = found;
    const WeaponDef *offhand = bg_weaponDefs[found];
    if (!Weap_IsThrown(offhand))
        Com_RaiseError(ERR_DROP, "[%s] Only grenades and mines are currently supported for off hand use\n",
                       offhand->name);
    if (!offhand->offhandClass)
        Com_RaiseError(ERR_DROP, "[%s] No offhand class set\n", offhand->name);

    // With empty hands, or with the held weapon still on its way up, there is nothing to lower and
    // the pull-back starts directly. An entity under the cursor hint sends the player the longer
    // way through the init state.
    if (ps->cursorHintEntIndex == ENTITYNUM_NONE && (!ps->weapon || ps->weaponstate == WEAPSTATE_OFFHAND_END))
    {
        PrepareOffhand(pm);
        return;
    }
    ps->weaponstate = WEAPSTATE_OFFHAND_INIT;
    ps->weaponDelay = 0;
    ps->weapFlags &= ~0x2;
    // Clearing the owner makes this path a throw of the player's own grenade.
    ps->throwBackGrenadeOwner = ENTITYNUM_NONE;
    BG_CancelAimDownSight(ps);
    if (ps->weapon)
    {
        ps->weaponTime = held->quickDropTime;
        BG_SetWeaponAnim(ps, Weap_Clip(ps, held) != 0 || held->unlimitedAmmo ? 19 : 21);
    }
    else
        ps->weaponTime = 100;
}

// Each call moves the throw one state on: init, prepare, hold, throw, offhand, and then the end
// state in which the held weapon comes back.
void Weap_OffhandSequence(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const bool throwBack = ps->throwBackGrenadeOwner != ENTITYNUM_NONE;
    const int thrown = throwBack ? BG_RegisterWeaponNoCallback("frag_grenade_mp") : ps->offHandIndex;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(thrown);
    switch (ps->weaponstate)
    {
    case WEAPSTATE_OFFHAND_INIT:
        if (ps->waterLevel < 3)
            PrepareOffhand(pm);
        return;
    case WEAPSTATE_OFFHAND_PREPARE:
        ps->weaponstate = WEAPSTATE_OFFHAND_HOLD;
        ps->weaponTime = 0;
        ps->weaponDelay = 0;
        ps->weapFlags |= 0x2;
        // The fuse starts as the hold begins, so holding on cooks the grenade. One that is thrown
        // back keeps the time it has left.
        if (!throwBack)
            ps->grenadeTimeLeft = weapDef->fuseTime;
        return;
    case WEAPSTATE_OFFHAND_HOLD:
        // Mask 0xC000 covers both offhand buttons. While one stays down, a delay of 1 brings the
        // code back to ask again. A holdButtonToThrow weapon goes straight on to the throw.
        if (!weapDef->holdButtonToThrow && (pm->command.buttons & 0xC000) && (pm->previousCommand.buttons & 0xC000))
        {
            ps->weaponDelay = 1;
            return;
        }
        ps->weaponstate = WEAPSTATE_OFFHAND_THROW;
        ps->weaponTime = weapDef->fireTime;
        ps->weaponDelay = weapDef->fireDelay;
        ps->weapFlags |= 0x2;
        BG_SetWeaponAnim(ps, 2);
        Weap_FireAnimEvent(ps, "FIREWEAPON", false);
        return;
    case WEAPSTATE_OFFHAND_THROW:
        // In deep water the grenade is dropped instead of thrown, the player goes over to
        // swimming, and no round is deducted here.
        if (ps->waterLevel >= 3)
        {
            BG_QueuePlayerEventWithParm(EV_GRENADE_DROP, ps->offHandIndex, ps);
            ps->weaponstate = WEAPSTATE_SWIM_IN;
            ps->weapFlags = (ps->weapFlags & ~0x2) | 0x2000;
            ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
            return;
        }
        BG_QueuePlayerEventWithParm(EV_USE_OFFHAND, thrown, ps);
        if (!throwBack)
        {
            // A thrown-back grenade costs nothing. The player's own is taken from its clip, unless
            // player_sustainAmmo is on, and the count is held at zero.
            if (BG_WeaponTotalAmmo(ps, thrown) != 0)
            {
                if (!player_sustainAmmo->current.enabled && weapDef->clipIndex >= 0 &&
                    --ps->ammoclip[weapDef->clipIndex] < 0)
                    ps->ammoclip[weapDef->clipIndex] = 0;
            }
            else
                BG_QueuePlayerEventWithParm(EV_EMPTY_OFFHAND, 0, ps);
        }
        ps->weaponstate = WEAPSTATE_OFFHAND;
        ps->weapFlags |= 0x2;
        return;
    case WEAPSTATE_OFFHAND:
        FinishOffhand(ps);
        return;
    default:
        return;
    }
}

void Weap_OffhandCancelTest(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    // Letting go during the pull-back cancels a holdButtonToThrow weapon. No round is lost,
    // because ammunition is taken only in the throw state.
    if (ps->weaponstate != WEAPSTATE_OFFHAND_PREPARE)
        return;
    const WeaponDef *offhand = BG_WeaponDefOrNone(ps->offHandIndex);
    if (offhand->holdButtonToThrow && !(pm->command.buttons & 0xC000))
        FinishOffhand(ps);
}

bool BG_MineCanBePlanted(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    // Only the leaping mine is tested, and only while the dvar is on; every other weapon may be
    // planted.
    if (!bg_disableWeaponPlantingInWater->current.enabled || weapDef->weaponType != WEAPTYPE_GRENADE ||
        std::strcmp(weapDef->name, "mine_leaping_mine_mp"))
        return true;
    float forward[3];
    float right[3];
    float up[3];
    Math_AnglesToVectors(ps->viewangles, forward, right, up);
    float direction[3];
    // Builds the launch direction from the three projectile speeds. For a level view along x with
    // speeds 300, up 100 and forward 50 it is (350, 0, 100), or about (0.96, 0, 0.27) once
    // normalized. The forward part uses the flattened view, so it adds no height.
    for (int i = 0; i < 3; i++)
        direction[i] = forward[i] * static_cast<float>(weapDef->projectileSpeed);
    direction[2] += static_cast<float>(weapDef->projectileSpeedUp);
    float flat[3] = {forward[0], forward[1], 0.0f};
    Math_NormalizeVec3(flat, flat);
    for (int i = 0; i < 2; i++)
        direction[i] += flat[i] * static_cast<float>(weapDef->projectileSpeedForward);
    Math_NormalizeVec3(direction, direction);

    // The trace starts at the eye, shifted sideways by the lean unless the player is under the
    // vehicle flag.
    float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewHeightCurrent};
    if (!(ps->eFlags & 0x4000))
        Math_OffsetAlongRight(start, ps->viewangles[1], ps->leanf, 16.0f, 20.0f);
    float end[3];
    for (int i = 0; i < 3; i++)
        end[i] = start[i] + direction[i] * 1000.0f;
    TraceResult trace;
    Weap_WorldLineTrace(pm, &trace, start, end, 0x831);
    // The surface type is a five-bit field starting at bit 20. Type 20 is the index that the
    // bounce keys in bg_weapon_defs.cpp give to water; any other surface allows planting.
    if (((trace.surfaceFlags >> 20) & 0x1F) != 20)
        return true;
    float hit[3];
    for (int i = 0; i < 3; i++)
        hit[i] = start[i] + (end[i] - start[i]) * trace.fraction;
    // Looks straight down from the hit point for ground within bg_plantInWaterDepth. Bit 0x20 of
    // the first mask is left out here.
    const float below[3] = {hit[0], hit[1], hit[2] - bg_plantInWaterDepth->current.value};
    TraceResult depth;
    Weap_WorldLineTrace(pm, &depth, hit, below, 0x811);
    // Something was hit before the full depth, so the water is shallow enough. Otherwise the
    // surface flags of the trace decide, and zero refuses.
    if (depth.fraction < 1.0f)
        return true;
    return depth.surfaceFlags != 0;
}
