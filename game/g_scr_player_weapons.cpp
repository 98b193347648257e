// The player methods that arm and disarm a player: giving and taking
// weapons, switching, the ammunition of the clip and the stock, the view
// model, the secondary offhand class, the spread override and the action
// slots.  Every method first checks that it was called on a player.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_string.h"

#include <algorithm>

namespace
{
// Passed as the second argument of SV_SendGameCommand by giveweapon.
constexpr int GAME_COMMAND_DROPPABLE = 0;
constexpr int SPREAD_OVERRIDE_MAX = 64;  // spreads run from 1 below this
constexpr int SPREAD_OVERRIDE_NONE = 1;
constexpr int SPREAD_OVERRIDE_ACTIVE = 2;
constexpr float AIM_SPREAD_SCALE_RESET = 255.0f;
// Scripts number the slots from 1 to this count, while the player state arrays are indexed from 0.
constexpr int ACTION_SLOT_COUNT = 4;
constexpr int ACTION_SLOT_NONE = 0;
constexpr int ACTION_SLOT_WEAPON = 1;
constexpr int ACTION_SLOT_ALTMODE = 2;
constexpr int ACTION_SLOT_NIGHTVISION = 3;
constexpr int OFFHAND_SECONDARY_SMOKE = 0;
constexpr int OFFHAND_SECONDARY_FLASH = 1;

// Index 0 stands for no weapon, and the limit itself is already out of range.
bool IsWeaponIndex(int weapon) { return weapon > 0 && weapon < BG_WeaponIndexLimit(); }

// The range test comes first and short-circuits, so the ownership test never sees index 0 or an
// index past the registry.
bool Owns(const gentity *player, int weapon)
{
    return IsWeaponIndex(weapon) && BG_PlayerOwnsWeapon(&player->client->ps, weapon);
}

// The clip of a weapon's clip pool; null for a weapon without a clip pool.
int32_t *ClipOf(PlayerNetState *ps, int weapon)
{
    // The counter belongs to the pool, not to the weapon: weapons with the same clip index read
    // and write the same number through this pointer.
    const int pool = BG_WeaponClipIndex(weapon);
    return pool > 0 && pool < MAX_WEAPONS ? &ps->ammoclip[pool] : nullptr;
}

// The reserve of a weapon's ammunition pool; null for pool 0.
int32_t *ReserveOf(PlayerNetState *ps, int weapon)
{
    // As with clips, weapons that name the same ammunition pool share one reserve, so a write here
    // changes the stock of each of them.
    const int pool = BG_WeaponAmmoIndex(weapon);
    return pool > 0 && pool < MAX_WEAPONS ? &ps->ammo[pool] : nullptr;
}

// Returns the count by value for use in sums, so a pool index outside the array simply adds 0 and
// the caller needs no null test.
int ClipAmmo(const PlayerNetState *ps, int weapon)
{
    const int pool = BG_WeaponClipIndex(weapon);
    return pool >= 0 && pool < MAX_WEAPONS ? ps->ammoclip[pool] : 0;
}

// The name is given only while the session state is playing. In any other state the script gets
// "none", even if the player state still holds a valid index.
void PushWeaponNameOrNone(const GameClient *client, int weapon)
{
    if (client->sessionState == SESS_STATE_PLAYING && IsWeaponIndex(weapon))
        Scr_PushString(BG_GetWeaponDef(weapon)->name, 0);
    else
        Scr_PushString("none", 0);
}

// Switches the player to an owned weapon by the command with the letter;
// an unknown name is an error of the argument.
void SwitchTo(uint32_t entref, void (*send)(int clientNum, int weapon))
{
    gentity *ent = G_MethodPlayer(entref);
    const char *name = Scr_ArgString(0, 0);
    const int weapon = G_FindOrRegisterWeapon(name);
    // Index 0 is the failed look-up. It also fails the Owns test below, so the command is never
    // sent with it.
    if (!weapon)
        Scr_RaiseArgError(0, Com_FormatTemp("unknown weapon '%s'", name), 0);
    // A known weapon the player lacks is not an error: the script gets false and no command goes
    // out. True means that the command was sent, not that the client has finished switching.
    if (!Owns(ent, weapon))
    {
        Scr_PushBool(0, 0);
        return;
    }
    send(ent->client->ps.clientNum, weapon);
    Scr_PushBool(1, 0);
}

// The owned fraction of the start or maximum ammunition of a weapon.
void PushFractionOf(uint32_t entref, int WeaponDef::*full)
{
    // The member pointer selects the field to divide by, so the start and maximum variants share
    // this body. Only the reserve counts, not the rounds in the clip.
    gentity *ent = G_MethodPlayer(entref);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    if (Owns(ent, weapon))
    {
        const int amount = BG_GetWeaponDef(weapon)->*full;
        const int32_t *reserve = ReserveOf(&ent->client->ps, weapon);
        if (amount > 0 && reserve)
        {
            // With 45 rounds in reserve and a full amount of 90 the result is 0.5. There is no
            // upper clamp, so 120 rounds against 90 give about 1.33. The cast to float keeps the
            // division from truncating.
            Scr_PushFloat(*reserve < 1 ? 0.0f : static_cast<float>(*reserve) / static_cast<float>(amount), 0);
            return;
        }
    }
    // Reached when the player does not own the weapon, when its full amount is not positive, or
    // when it has no reserve pool. Scripts therefore read 1.0 for "nothing to refill" as well as
    // for a full stock.
    Scr_PushFloat(1.0f, 0);
}

// A new array of the names of the owned weapons, in index order; only
// primary weapons when asked.
void PushWeaponsList(uint32_t entref, bool primariesOnly)
{
    gentity *ent = G_MethodPlayer(entref);
    // The array has to be on the script stack before the loop, because each name is pushed and
    // then appended to it. A player without matching weapons gets an empty array, not undefined.
    Scr_PushNewArray(0);
    for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
    {
        if (!BG_PlayerOwnsWeapon(&ent->client->ps, weapon))
            continue;
        const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
        if (primariesOnly && weapDef->inventoryType != WEAPINVENTORY_PRIMARY)
            continue;
        Scr_PushString(weapDef->name, 0);
        Scr_AppendArrayValue(0);
    }
}
}  // namespace

// Tops up a weapon, then its chain of alternate modes, to their start ammunition. Rounds in a
// shared pool that are reckoned to other owned weapons do not count towards the weapon being
// filled. Passing 0 for alreadyOwned also makes sure that a weapon needing no extra rounds has its
// clip filled from the stock.
void G_GivePlayerStartAmmo(gentity *ent, int weapon, int modelVariant, int alreadyOwned)
{
    PlayerNetState *ps = &ent->client->ps;
    const int limit = BG_WeaponIndexLimit();
    int current = weapon;
    // The step bound ends the walk even if the alternate links form a loop that never comes back
    // to the starting weapon.
    for (int step = 0; step < limit && IsWeaponIndex(current); step++)
    {
        const WeaponDef *weapDef = BG_GetWeaponDef(current);
        const int pool = weapDef->ammoIndex;
        int reserve = pool >= 0 && pool < MAX_WEAPONS ? ps->ammo[pool] : 0;
        // What the other owned weapons of the pool would hold of their own
        // start ammunition counts as theirs.
        for (int other = 0; other <= static_cast<int>(bg_weaponDefCount); other++)
        {
            if (other == current || !BG_PlayerOwnsWeapon(ps, other))
                continue;
            const WeaponDef *otherDef = BG_GetWeaponDef(other);
            // Each other weapon claims its start ammunition less what is already in its clip.
            // Example: the pool holds 100 and another owned weapon starts with 90 and has 30 in
            // its clip, so it claims 60 and 40 remain for the current weapon.
            if (otherDef->ammoIndex == pool)
                reserve -= otherDef->startAmmo - ClipAmmo(ps, other);
        }
        // A negative remainder counts as nothing rather than raising the gift above the start
        // amount. Continuing the example, a start amount of 120 with 40 remaining gives 80.
        const int give = weapDef->startAmmo - std::max(reserve, 0);
        if (give > 0)
            G_GivePlayerAmmo(ent, current, modelVariant, give, !alreadyOwned);
        else if (!alreadyOwned)
            G_FillClipFromStock(ps, current);

        const int next = weapDef->altWeaponIndex;
        // The chain ends at a weapon without an alternate, on return to the first weapon, or at an
        // alternate the player does not own. A rifle and launcher that point at each other are
        // thus each handled once.
        if (!next || next == weapon || !Owns(ent, next))
            break;
        current = next;
    }
}

void PlayerCmd_giveweapon(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    PlayerNetState *ps = &ent->client->ps;
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    // Must be read before the weapon is given, since afterwards a new weapon could not be told
    // from one the player already had.
    const bool alreadyOwned = Owns(ent, weapon);
    int modelVariant = 0;
    if (Scr_ArgCount(0) == 2)
    {
        const int asked = Scr_ArgInt(1, 0);
        // An unusable variant raises no error: a number out of range, or one for which the weapon
        // has no gun model, falls back to variant 0. The index test precedes the definition
        // look-up it protects.
        if (asked >= 0 && asked < WEAPON_MODEL_COUNT && IsWeaponIndex(weapon) &&
            BG_GetWeaponDef(weapon)->gunModel[asked])
            modelVariant = asked;
    }
    // When the weapon is not given, neither the command nor the start ammunition follows.
    if (!G_GivePlayerWeapon(ps, weapon, modelVariant))
        return;
    SV_SendGameCommand(ps->clientNum, GAME_COMMAND_DROPPABLE, Com_FormatTemp("%c \"%i\"", 'J', 1));
    G_GivePlayerStartAmmo(ent, weapon, modelVariant, alreadyOwned);
}

void PlayerCmd_takeweapon(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    if (IsWeaponIndex(weapon))
        BG_RemovePlayerWeapon(&ent->client->ps, weapon, true);
}

void PlayerCmd_isthrowinggrenade(uint32_t entref, int)
{
    const int state = G_MethodPlayer(entref)->client->ps.weaponstate;
    // Relies on the offhand states being consecutive in the enumeration. A state inserted between
    // the two bounds also counts as throwing.
    Scr_PushBool(state >= WEAPSTATE_OFFHAND_INIT && state <= WEAPSTATE_OFFHAND_END, 0);
}

void PlayerCmd_hasagrenadepulledback(uint32_t entref, int)
{
    const int state = G_MethodPlayer(entref)->client->ps.weaponstate;
    // Has the same lower bound as isthrowinggrenade but stops at WEAPSTATE_OFFHAND, so states
    // after it no longer count as pulled back.
    Scr_PushBool(state >= WEAPSTATE_OFFHAND_INIT && state <= WEAPSTATE_OFFHAND, 0);
}

void PlayerCmd_takeallweapons(uint32_t entref, int)
{
    PlayerNetState *ps = &G_MethodPlayer(entref)->client->ps;
    // The current weapon is cleared before the removals, so none of them runs while the player
    // still holds the weapon being removed.
    ps->weapon = 0;
    for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
        BG_RemovePlayerWeapon(ps, weapon, true);
}

void PlayerCmd_getcurrentweapon(uint32_t entref, int)
{
    const GameClient *client = G_MethodPlayer(entref)->client;
    PushWeaponNameOrNone(client, client->ps.weapon);
}

void PlayerCmd_getcurrentoffhand(uint32_t entref, int)
{
    const GameClient *client = G_MethodPlayer(entref)->client;
    PushWeaponNameOrNone(client, client->ps.offHandIndex);
}

void PlayerCmd_hasweapon(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    // Uses the plain look-up instead of G_FindOrRegisterWeapon, and an unknown name yields false
    // rather than an error.
    Scr_PushBool(Owns(ent, BG_LookupWeaponIndex(Scr_ArgString(0, 0))), 0);
}

void PlayerCmd_switchtoweapon(uint32_t entref, int) { SwitchTo(entref, G_SendSelectWeaponCommand); }

void PlayerCmd_switchtooffhand(uint32_t entref, int) { SwitchTo(entref, G_SendOffhandWeaponCommand); }

void PlayerCmd_givestartammo(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    // The weapon is owned here, yet 0 is passed as alreadyOwned, so the clip is also filled when
    // the reserve already covers the start amount. The stored model variant is handed on.
    if (Owns(ent, weapon))
        G_GivePlayerStartAmmo(ent, weapon, ent->client->ps.weaponModels[weapon], 0);
}

void PlayerCmd_givemaxammo(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    PlayerNetState *ps = &ent->client->ps;
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    if (!Owns(ent, weapon))
        return;
    const int32_t *reserve = ReserveOf(ps, weapon);
    // Only the shortfall is given: a maximum of 180 with 50 in reserve asks for 130. A missing
    // reserve counts as 0, and a reserve at or above the maximum is left alone.
    const int need = BG_MaxAmmoForWeapon(ps, weapon, 0) - (reserve ? *reserve : 0);
    if (need > 0)
        G_GivePlayerAmmo(ent, weapon, ps->weaponModels[weapon], need, 0);
}

void PlayerCmd_getfractionstartammo(uint32_t entref, int) { PushFractionOf(entref, &WeaponDef::startAmmo); }

void PlayerCmd_getfractionmaxammo(uint32_t entref, int) { PushFractionOf(entref, &WeaponDef::maxAmmo); }

void PlayerCmd_setviewmodel(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    // A missing argument is treated like an empty name, so both end in the same usage error.
    const char *name = Scr_ArgCount(0) ? Scr_ArgString(0, 0) : "";
    if (!name[0])
        Scr_RaiseArgError(0, "usage: setviewmodel(<model name>)", 0);
    ent->client->viewModelIndex = G_ModelIndex(name);
}

void PlayerCmd_getviewmodel(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const uint32_t name = G_ModelNameForIndex(ent->client->viewModelIndex);
    // A name id of 0 means that the index has no model name, and the script then gets an empty
    // string.
    if (name)
        Scr_PushStringId(name, 0);
    else
        Scr_PushString("", 0);
}

void PlayerCmd_setoffhandsecondaryclass(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    if (Scr_ArgCount(0) != 1)
        Scr_RaiseError("Incorrect number of parameters.\n", 0);
    const uint32_t name = Scr_ArgStringId(0, 0);
    // The argument is an interned string id, so comparing ids is enough and no text is compared.
    if (name == scr_const.flash)
        ent->client->ps.offhandSecondary = OFFHAND_SECONDARY_FLASH;
    else if (name == scr_const.smoke)
        ent->client->ps.offhandSecondary = OFFHAND_SECONDARY_SMOKE;
    else
        Scr_RaiseError("Must specify either 'smoke' or 'flash' class to set secondary offhand to.\n", 0);
}

void PlayerCmd_getoffhandsecondaryclass(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    // Every value other than the flash class reads as "smoke".
    Scr_PushString(ent->client->ps.offhandSecondary == OFFHAND_SECONDARY_FLASH ? "flash" : "smoke", 0);
}

void PlayerCmd_setspawnweapon(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    PlayerNetState *ps = &ent->client->ps;
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    if (!Owns(ent, weapon))
        return;
    // Sets the weapon directly in the player state and marks it ready, so it is usable at once
    // without a raise. The command at the end tells the client to select the same weapon.
    ps->weapon = weapon;
    ps->weaponstate = WEAPSTATE_READY;
    // One bit per weapon, packed 32 to a word: weapon 37 is bit 5 of word 1. The OR leaves the
    // bits of the other weapons as they are.
    ps->weaponold[weapon >> 5] |= 1 << (weapon & 31);
    G_SendSelectWeaponCommand(ps->clientNum, weapon);
}

void PlayerCmd_dropitem(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const char *name = Scr_ArgString(0, 0);
    const int weapon = G_FindOrRegisterWeapon(name);
    if (weapon)
    {
        // Without a second argument the weapon leaves from the right-hand weapon tag.
        const uint32_t tag = Scr_ArgCount(0) > 1 ? Scr_ArgLowercaseStringId(1, 0) : scr_const.tag_weapon_right;
        G_PushEntityOrUndefined(Drop_Weapon(ent, weapon, ent->client->ps.weaponModels[weapon], tag, 0.0f, 0.0f));
        return;
    }
    // Not a weapon of the registry: an item of the item table, thrown from
    // the player without a tag.
    const int item = BG_WeaponItemEntryByName(name, 0);
    gentity *dropped = nullptr;
    // The item entry packs two values: the low byte is the weapon index, and the byte from
    // MODEL_VARIANT_SHIFT upwards is the model variant. Entry 0 means the name is unknown, so
    // nothing is dropped and the script gets undefined.
    if (item)
        dropped = Drop_Weapon(ent, item & 0xFF, (item >> MODEL_VARIANT_SHIFT) & 0xFF, 0, 0.0f, 0.0f);
    G_PushEntityOrUndefined(dropped);
}

void PlayerCmd_setweaponammoclip(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    const int count = Scr_ArgInt(1, 0);
    if (!IsWeaponIndex(weapon))
    {
        Scr_PushInt(0, 0);
        return;
    }
    int32_t *clip = ClipOf(&ent->client->ps, weapon);
    // Clamped between 0 and the scaled clip size: with a clip of 30, a count of 50 stores 30 and
    // -5 stores 0. A weapon without a clip pool is left unchanged. The reserve is not charged for
    // the rounds.
    if (clip)
        *clip = count < 0 ? 0 : std::min(count, BG_ScaledClipSize(BG_GetWeaponDef(weapon)));
}

void PlayerCmd_setweaponammostock(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    PlayerNetState *ps = &ent->client->ps;
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    const int count = Scr_ArgInt(1, 0);
    if (!IsWeaponIndex(weapon))
        return;
    // A clip-only weapon keeps its stock in the clip, so the count goes there and is limited by
    // the clip size instead of the reserve maximum.
    if (BG_WeaponIsClipOnly(weapon))
    {
        if (int32_t *clip = ClipOf(ps, weapon))
            *clip = std::max(std::min(count, BG_ScaledClipSize(BG_GetWeaponDef(weapon))), 0);
        return;
    }
    // The upper limit is applied first and the floor last, so the result is never negative. With a
    // maximum of 120, a count of 500 stores 120.
    if (int32_t *reserve = ReserveOf(ps, weapon))
        *reserve = std::max(std::min(count, BG_MaxAmmoForWeapon(ps, weapon, 0)), 0);
}

void PlayerCmd_getweaponammoclip(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    const int32_t *clip = IsWeaponIndex(weapon) ? ClipOf(&ent->client->ps, weapon) : nullptr;
    Scr_PushInt(clip ? *clip : 0, 0);
}

void PlayerCmd_getweaponammostock(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    PlayerNetState *ps = &ent->client->ps;
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, 0));
    const int32_t *held = nullptr;
    // Makes the same choice of counter as setweaponammostock, so a script reads back what it set.
    // The two must change together.
    if (IsWeaponIndex(weapon))
        held = BG_WeaponIsClipOnly(weapon) ? ClipOf(ps, weapon) : ReserveOf(ps, weapon);
    Scr_PushInt(held ? *held : 0, 0);
}

void PlayerCmd_anyammoforweaponmodes(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const PlayerNetState *ps = &ent->client->ps;
    const char *name = Scr_ArgString(0, 0);
    const int weapon = G_FindOrRegisterWeapon(name);
    // Raises an argument error for index 0, with a separate message for the name "none". The test
    // below then keeps an invalid index away from the definition look-up.
    G_ScriptWeaponIndex(weapon, name);
    if (!IsWeaponIndex(weapon))
        return;
    int total = BG_WeaponTotalAmmo(ps, weapon);
    const int alt = BG_GetWeaponDef(weapon)->altWeaponIndex;
    // A weapon without an alternate has index 0 here and adds nothing. The sum is only compared
    // with zero, so it does not matter if both modes draw on the same pool.
    if (IsWeaponIndex(alt))
        total += BG_WeaponTotalAmmo(ps, alt);
    Scr_PushBool(total != 0, 0);
}

void PlayerCmd_setspreadoverride(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    if (Scr_ArgCount(0) != 1)
        Scr_RaiseError("USAGE: <player> setspreadoverride( <spread> )\n", 0);
    const int spread = Scr_ArgInt(0, 0);
    // Together with the next test this admits spreads from 1 to 63; both 0 and 64 raise an error.
    if (spread < 1)
        Scr_RaiseArgError(0, "setspreadoverride: spread must be > 0", 0);
    if (spread >= SPREAD_OVERRIDE_MAX)
        Scr_RaiseArgError(0, Com_FormatTemp("setspreadoverride: spread must be < %d", SPREAD_OVERRIDE_MAX), 0);
    ent->client->ps.spreadOverride = spread;
    ent->client->ps.spreadOverrideState = SPREAD_OVERRIDE_ACTIVE;
}

void PlayerCmd_resetspreadoverride(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    // The stored spread value stays as it was; the state field alone marks the override as off.
    ent->client->ps.spreadOverrideState = SPREAD_OVERRIDE_NONE;
    ent->client->ps.aimSpreadScale = AIM_SPREAD_SCALE_RESET;
    if (Scr_ArgCount(0))
        Scr_RaiseError("USAGE: <player> resetspreadoverride()\n", 0);
}

void PlayerCmd_setactionslot(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    PlayerNetState *ps = &ent->client->ps;
    const int slot = Scr_ArgInt(0, 0);
    if (slot < 1 || slot > ACTION_SLOT_COUNT)
        Scr_RaiseError(Com_FormatTemp("Invalid slot (%i) given, expecting 1 - %i\n", slot, ACTION_SLOT_COUNT), 0);
    // Script slot 1 is element 0 of the arrays and slot 4 is element 3.
    const int index = slot - 1;
    const char *option = Scr_ArgString(1, 0);
    // The comparison returns 0 on a match, hence the negation. Only this option reads a third
    // argument.
    if (!I_CompareCaseless(option, "weapon"))
    {
        const char *name = Scr_ArgString(2, 0);
        const int weapon = BG_LookupWeaponIndex(name);
        if (!weapon)
            Scr_RaiseArgError(2, Com_FormatTemp("Unknown weapon name \"%s\".\n", name), 0);
        // The type says whether the parameter has a meaning. The other options change only the
        // type and leave an earlier weapon index in the parameter, so the type must be tested
        // before the parameter is used. An empty option clears the slot in the same way.
        ps->actionSlotType[index] = ACTION_SLOT_WEAPON;
        ps->actionSlotParam[index] = weapon;
    }
    else if (!I_CompareCaseless(option, "altmode"))
        ps->actionSlotType[index] = ACTION_SLOT_ALTMODE;
    else if (!I_CompareCaseless(option, "nightvision"))
        ps->actionSlotType[index] = ACTION_SLOT_NIGHTVISION;
    else if (!option[0])
        ps->actionSlotType[index] = ACTION_SLOT_NONE;
    else
        Scr_RaiseError("Invalid option: expected \"weapon\", \"altweapon\", or \"nightvision\".\n", 0);
}

void PlayerCmd_getweaponslist(uint32_t entref, int) { PushWeaponsList(entref, false); }

void PlayerCmd_getweaponslistprimaries(uint32_t entref, int) { PushWeaponsList(entref, true); }
