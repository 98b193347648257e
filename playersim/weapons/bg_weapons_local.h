// Inside the weapon code of the shared player simulation: the helpers that
// the state machine, the reload, change and offhand sequences and the aim
// computations share.
#pragma once

#include "playersim/bg_local.h"

struct WeaponDef;

// The ranges the weapon code works in.  A weapon file's numbers beyond them
// are held to them when the file is read.
// Every time of a weapon: the player state's weapon timers are 16-bit.
constexpr int WEAPON_TIME_MAX_MSEC = 32767;
// Clip sizes and the bullet counts of reduced kick: the most rounds a
// player's ammunition counters carry to the clients.
constexpr int WEAPON_ROUNDS_MAX = 1023;
// The move speed scales: ten times the speed is far past any weapon.
constexpr float WEAPON_MOVE_SPEED_SCALE_MAX = 10.0f;
// Every damage of a weapon: a million points is past any health, and times
// the largest hit-location factor it stays well inside int.
constexpr int WEAPON_DAMAGE_MAX = 1000000;
// The hit-location factors of a weapon.
constexpr float WEAPON_DAMAGE_SCALE_MAX = 100.0f;
// Every other number of a weapon file, either sign: past every distance,
// speed, count and angle a weapon has, and a time of that many seconds made
// milliseconds still fits an int.
constexpr int WEAPON_NUMBER_MAX = 1000000;

// The bob's sines of the player's bob cycle come from a table made at load
// (true) or are worked out on each call (false); the results are the same.
extern bool bg_bobSinesTabled;

// A number held to [minimum, maximum] (NaN to minimum), as a 32-bit integer.
int Weap_ClampToInt(double value, int minimum, int maximum);

// A weapon asset's texts that its zone left out (null) become the empty
// text, as absent keys of a weapon file are: the weapon code never meets a
// null text.  Its numbers are held to the ranges of a weapon file's, and a
// float that is not a finite number ends the map.  Returns the asset (null
// stays null).
WeaponDef *Weap_PrepareZoneWeapon(WeaponDef *weapDef);
// The definition of a weapon index; slot 0 (or the built-in default before
// any level) for an index out of range.
const WeaponDef *BG_WeaponDefOrNone(int weaponIndex);
// The held weapon's definition (slot 0 for none or an index out of range).
const WeaponDef *Weap_Held(const PlayerNetState *ps);
// The weapon that aim-down-sight follows: the seat weapon of a vehicle
// position when the game reports one, else the held weapon.
const WeaponDef *Weap_SeatWeapon(const PlayerMoveRecord *pm);
bool Weap_IsThrown(const WeaponDef *weapDef);  // grenade or mine
int Weap_Clip(const PlayerNetState *ps, const WeaponDef *weapDef);
int Weap_Reserve(const PlayerNetState *ps, const WeaponDef *weapDef);
bool Weap_BurstInProgress(const PlayerNetState *ps, const WeaponDef *weapDef);
bool Weap_RechamberBit(const PlayerNetState *ps, int weaponIndex);
void Weap_SetRechamberBit(PlayerNetState *ps, int weaponIndex);
void Weap_ClearRechamberBit(PlayerNetState *ps, int weaponIndex);
// Every weapon action taken while prone holds the prone aim.
void Weap_ProneAction(PlayerNetState *ps);
// The idle animation unless it already plays.
void Weap_SetIdleAnim(PlayerNetState *ps);
// Sets an animation with the restart bit left as it was.
void Weap_SetAnimKeepRestart(PlayerNetState *ps, int anim);
// Offhand bit and prone aim hold cleared, timers 0, state ready.
void Weap_ReturnToReady(PlayerNetState *ps);
void Weap_FireAnimEvent(PlayerNetState *ps, const char *event, bool forced);
// A line trace through the world as movement reaches it.
void Weap_WorldLineTrace(PlayerMoveRecord *pm, TraceResult *trace, const float start[3], const float end[3],
                         int contentMask);

// Steps of the state machine that the reload, change and offhand code runs.
void Weap_FinishWeaponChange(PlayerMoveRecord *pm);
void Weap_ContinueReload(PlayerMoveRecord *pm, int delayExpired);
void Weap_OffhandStart(PlayerMoveRecord *pm);
void Weap_OffhandSequence(PlayerMoveRecord *pm);
void Weap_OffhandCancelTest(PlayerMoveRecord *pm);
