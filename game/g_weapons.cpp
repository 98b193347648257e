// The level's weapons: setting up the weapon tables at game start, finding or
// registering weapons by name, what registration precaches, the two config
// strings that tell clients which weapons exist, giving weapons to players,
// the weapon-selection commands, weapon heat and the weapon a player really
// uses.
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Registration and publishing are split by flags: registering a weapon marks this table and raises
// two dirty flags in level, and the two rebuild functions lower those flags and turn the current
// state into config strings. G_SetupWeaponDef has to run its reset before weapons are registered,
// since it wipes the table. The player side works on the bit arrays in PlayerNetState: giving a
// weapon sets its ownership bit, and the heat update walks those same bits.
int32_t itemRegistered[ITEM_TABLE_SIZE];

namespace
{
// Weapon commands are queued even when the client's reliable queue is full.
constexpr int GAME_COMMAND_ALWAYS_QUEUED = 1;
constexpr int WEAPON_NAMES_BUFFER_SIZE = 8192;
// One hex digit carries the registered bits of four weapons.
constexpr int REGISTERED_WEAPON_DIGITS = MAX_WEAPON_DEFS / 4;
// Covers two bits; the test below accepts either one.
constexpr int EFLAG_USING_TURRET = 0x300;
constexpr int EFLAG_IN_VEHICLE = 0x4000;
constexpr int HEAT_FULL = 100;
constexpr int WATER_LEVEL_FIRING_LIMIT = 2;

void SetBit(int32_t *bits, int index) { bits[index >> 5] |= 1 << (index & 31); }

void ClearBit(int32_t *bits, int index) { bits[index >> 5] &= ~(1 << (index & 31)); }

// The table holds one block of MAX_WEAPON_DEFS entries per model variant, so weapon 5 in variant 2
// sits at 5 + 2 * MAX_WEAPON_DEFS. A mark in any block counts.
bool WeaponItemRegistered(int weapon)
{
    for (int variant = 0; variant < WEAPON_MODEL_COUNT; variant++)
        if (itemRegistered[weapon + MAX_WEAPON_DEFS * variant])
            return true;
    return false;
}

// A null or empty text leaves the slot untouched; a text that gets no index ends in a drop-level
// error.
void RegisterWeaponHintString(const char *text, int32_t *slot)
{
    if (!text || !text[0])
        return;
    if (!G_HintStringIndex(slot, text))
        Com_RaiseError(ERR_DROP,
                       "\025Too many different hintstring values on weapons. Max allowed is %i different strings",
                       MAX_HINT_STRINGS);
}

void SendWeaponCommand(int clientNum, char letter, int weapon)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%c %i", letter, weapon);
    SV_SendGameCommand(clientNum, GAME_COMMAND_ALWAYS_QUEUED, text);
}

// Null when the entity number is outside the array, so callers must test the result before reading
// the weapon.
const gentity *ViewLockedEntity(const PlayerNetState *ps)
{
    if (ps->viewlocked_entNum < 0 || ps->viewlocked_entNum >= MAX_GENTITIES)
        return nullptr;
    return &g_entities[ps->viewlocked_entNum];
}
}  // namespace

void G_SetupWeaponDef()
{
    Com_PrintDeveloperToChannel(CON_CHANNEL_PLAYERWEAP, "----------------------\n");
    Com_PrintDeveloperToChannel(CON_CHANNEL_PLAYERWEAP, "Game: G_SetupWeaponDef\n");
    // Existing definitions are kept together with their registration marks; only an empty weapon
    // list triggers the reset.
    if (!bg_weaponDefCount)
    {
        Com_SetWeaponDefsOwner(WEAPON_DEFS_OWNER_GAME);
        std::memset(itemRegistered, 0, sizeof(itemRegistered));
        itemRegistered[0] = 1;
        BG_ResetWeaponDefinitions();
        // Comes after the clearing, which would otherwise erase the mark its callback sets. It
        // registers only while level.initializing is set; at other times the call is a mere
        // look-up.
        G_FindOrRegisterWeapon("defaultweapon_mp");
    }
    Com_PrintDeveloperToChannel(CON_CHANNEL_PLAYERWEAP, "----------------------\n");
}

int G_FindOrRegisterWeapon(const char *name)
{
    // Once initialization is over no weapon can be added by this route, only found.
    if (level.initializing)
        return BG_RegisterWeaponByName(name, G_RegisterWeaponCallback);
    return BG_LookupWeaponIndex(name);
}

// Runs through BG_RegisterWeaponByName. It marks the entry of variant 0, which is enough for
// WeaponItemRegistered.
void G_RegisterWeaponCallback(int weaponIndex)
{
    WeaponDef *weapDef = BG_GetWeaponDef(weaponIndex);
    itemRegistered[weaponIndex] = 1;
    level.weaponListDirty = 1;
    level.weaponBitsDirty = 1;

    RegisterWeaponHintString(weapDef->useHintString, &weapDef->useHintStringIndex);
    RegisterWeaponHintString(weapDef->dropHintString, &weapDef->dropHintStringIndex);

    for (const XModel *model : weapDef->worldModel)
    {
        if (!model)
            continue;
        const int modelIndex = G_ModelIndex(model->name);
        if (G_IsModelIndexDefault(modelIndex))
            G_OverrideModel(modelIndex, "defaultweapon");
    }
    // The index is dropped, as the call is made for its effect. Unlike the world models, a
    // projectile model gets no replacement here.
    if (weapDef->projectileModel)
        G_ModelIndex(weapDef->projectileModel->name);
}

void G_RebuildWeaponNamesConfigString()
{
    level.weaponListDirty = 0;
    char names[WEAPON_NAMES_BUFFER_SIZE];
    size_t length = 0;
    names[0] = 0;
    const int limit = BG_WeaponIndexLimit();
    // Names go out in index order from weapon 1. Stopping at the first misfit, instead of skipping
    // it, keeps a later name from moving into its place.
    for (int weapon = 1; weapon < limit; weapon++)
    {
        const char *name = BG_GetWeaponDef(weapon)->name;
        const size_t nameLength = std::strlen(name);
        const size_t separator = length ? 1 : 0;
        // A name that does not fit is left out whole rather than cut.
        if (length + separator + nameLength >= sizeof(names))
            break;
        if (separator)
            names[length++] = ' ';
        // Copies the terminator too, so the text is complete after each pass; the next separator
        // overwrites it. After "ab" the length is 2, the space goes to 2 and the next name starts
        // at 3.
        std::memcpy(names + length, name, nameLength + 1);
        length += nameLength;
    }
    SV_SetConfigstring(CS_WEAPON_NAMES, names);
}

void G_RebuildRegisteredWeaponsConfigString()
{
    level.weaponBitsDirty = 0;
    char digits[REGISTERED_WEAPON_DIGITS + 1];
    for (int digit = 0; digit < REGISTERED_WEAPON_DIGITS; digit++)
    {
        int value = 0;
        // The lowest weapon takes the lowest bit: with weapons 0, 1 and 3 registered, the first
        // digit is 1 + 2 + 8 = 11, written "b".
        for (int bit = 0; bit < 4; bit++)
            if (WeaponItemRegistered(digit * 4 + bit))
                value |= 1 << bit;
        digits[digit] = "0123456789abcdef"[value];
    }
    digits[REGISTERED_WEAPON_DIGITS] = 0;
    SV_SetConfigstring(CS_REGISTERED_WEAPONS, digits);
}

bool G_PlayerCanBeGivenWeapon(const PlayerNetState *ps, int weapon, int modelVariant)
{
    // The range test comes first because the ownership and definition look-ups use the index.
    if (weapon <= 0 || weapon >= BG_WeaponIndexLimit() || BG_PlayerOwnsWeapon(ps, weapon))
        return false;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    if (weapDef->weaponClass == WEAPCLASS_TURRET || weapDef->weaponClass == WEAPCLASS_NON_PLAYER)
        return false;
    return modelVariant >= 0 && modelVariant < WEAPON_MODEL_COUNT && weapDef->gunModel[modelVariant];
}

// Returns 0 with the player unchanged when the weapon is refused, otherwise 1. No ammunition is
// given here.
int G_GivePlayerWeapon(PlayerNetState *ps, int weapon, int modelVariant)
{
    if (!G_PlayerCanBeGivenWeapon(ps, weapon, modelVariant))
        return 0;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);

    SetBit(ps->weapons, weapon);
    ClearBit(ps->weaponrechamber, weapon);
    ClearBit(ps->weaponold, weapon);
    ps->weaponModels[weapon] = static_cast<uint8_t>(modelVariant);
    if (weapDef->weaponClass == WEAPCLASS_ITEM)
        return 1;

    if (weapDef->offhandClass)
    {
        if (ps->offHandIndex <= 0 || ps->offHandIndex >= BG_WeaponIndexLimit())
            ps->offHandIndex = weapon;
        else
        {
            // A selected offhand weapon that still has ammunition stays selected, and no command
            // is sent. An empty one gives way to an owned weapon of its own class, not the new
            // weapon's, and failing that to the new weapon.
            if (BG_WeaponTotalAmmo(ps, ps->offHandIndex) > 0)
                return 1;
            const int sameClass = BG_FindOffhandWeaponOfClass(ps, BG_GetWeaponDef(ps->offHandIndex)->offhandClass);
            ps->offHandIndex = sameClass ? sameClass : weapon;
        }
        G_SendOffhandWeaponCommand(ps->clientNum, ps->offHandIndex);
        return 1;
    }

    // The alternate modes come with the weapon, up to the first one owned.
    for (int alt = weapDef->altWeaponIndex; alt > 0 && alt < BG_WeaponIndexLimit();
         alt = BG_GetWeaponDef(alt)->altWeaponIndex)
    {
        // Also ends circular chains: if A leads to B and B back to A, A already has its bit from
        // above and the loop stops there.
        if (BG_PlayerOwnsWeapon(ps, alt))
            break;
        SetBit(ps->weapons, alt);
        ClearBit(ps->weaponrechamber, alt);
        ps->weaponModels[alt] = static_cast<uint8_t>(modelVariant);
    }
    return 1;
}

void G_SendSelectWeaponCommand(int clientNum, int weapon) { SendWeaponCommand(clientNum, 'a', weapon); }

void G_SendOffhandWeaponCommand(int clientNum, int weapon) { SendWeaponCommand(clientNum, 'C', weapon); }

namespace
{
// Calls visit for every weapon the player owns with from <= index < to, in
// rising order, reading the ownership bits a word at a time.
template <typename Visit>
[[gnu::always_inline]] inline void VisitOwnedWeapons(const PlayerNetState *ps, int from, int to, const Visit &visit)
{
    for (int base = from & ~31; base < to; base += 32)
    {
        uint32_t bits = static_cast<uint32_t>(ps->weapons[base >> 5]);
        // Drops the bits below from in the first word. With from 37 and to 70, the word at 32
        // loses bits 0 to 4 and the word at 64 keeps bits 0 to 5.
        if (from > base)
            bits &= ~0u << (from - base);
        // The guard keeps the shift below 32, where it would be undefined.
        if (to - base < 32)
            bits &= (1u << (to - base)) - 1;
        // Each step clears the lowest set bit of a local copy, so a visitor that changes ownership
        // does not disturb the current word.
        for (; bits; bits &= bits - 1)
            visit(base + __builtin_ctz(bits));
    }
}
}  // namespace

void G_UpdateWeaponHeat(gentity *ent)
{
    if (!ent->client)
        return;
    PlayerNetState *ps = &ent->client->ps;
    // Clamped below, so a clock that stands still or steps back changes no heat.
    const int elapsed = level.time - level.previousTime;
    const float dt = static_cast<float>(elapsed > 0 ? elapsed : 0);
    // The owned weapons from the held one up, then from 1 up to it (weapons
    // may share a heat slot, so the order counts).
    const int limit = std::min(BG_WeaponIndexLimit(), MAX_WEAPONS);
    const int first = ps->weapon > 0 && ps->weapon < limit ? ps->weapon : 1;
    const auto update = [&](int weapon) {
        const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
        if (!weapDef->overheatWeapon || weapDef->heatIndex < 0 || weapDef->heatIndex >= MAX_WEAPONS)
            return;
        float &heat = ps->heatpercent[weapDef->heatIndex];
        uint8_t &overheated = ps->overheat[weapDef->heatIndex];
        bool cools = true;
        // Only the held weapon heats up, and only while firing with the water level at 2 or lower;
        // otherwise it cools like the rest.
        if (weapon == ps->weapon && ps->weaponstate == WEAPSTATE_FIRING && ps->waterLevel <= WATER_LEVEL_FIRING_LIMIT)
        {
            // Rates are per second and dt is in milliseconds: a rate of 20 over 50 ms adds 1.
            heat += dt * weapDef->overheatRate / 1000.0f;
            if (heat >= HEAT_FULL)
            {
                heat = HEAT_FULL;
                overheated = 1;
            }
            cools = weapDef->coolWhileFiring != 0;
        }
        if (cools)
        {
            heat -= dt * weapDef->cooldownRate / 1000.0f;
            if (heat < 0.0f)
                heat = 0.0f;
            // The mark set at 100 outlasts the first cooling: with an end value of 80 it stays
            // until heat has fallen to 80.
            if (heat <= weapDef->overheatEndVal)
                overheated = 0;
        }
    };
    // The two ranges meet at first, so each owned weapon is updated once, though a shared slot is
    // updated once per weapon. Limits apply after every step: from 99, heating by 2 and then
    // cooling by 2 touches 100 and ends at 98, while the reverse order ends at 99 without
    // overheating.
    VisitOwnedWeapons(ps, first, limit, update);
    VisitOwnedWeapons(ps, 1, first, update);
    G_UpdateTurretHeat(ent, elapsed > 0 ? elapsed : 0);
}

int G_PlayerCurrentWeapon(const PlayerNetState *ps)
{
    int weapon = 0;
    const gentity *locked = ViewLockedEntity(ps);
    // The vehicle test wins over the turret test. Only position 0 takes the weapon of the
    // view-locked entity; other positions fall through to the player's own.
    if (ps->eFlags & EFLAG_IN_VEHICLE)
    {
        if (ps->vehiclePos == 0 && locked)
            weapon = locked->s.weapon;
    }
    else if ((ps->eFlags & EFLAG_USING_TURRET) && ps->viewlocked && locked)
        weapon = locked->s.weapon;
    // Weapon 0 or an index beyond the limit, as from a locked entity without a weapon, falls back
    // to the player's effective weapon.
    if (weapon > 0 && weapon < BG_WeaponIndexLimit())
        return weapon;
    return BG_PlayerEffectiveWeapon(ps);
}
