// Weapon items on the ground: spawning map and script items, dropping weapons
// from players and other entities within the level's dropped-weapon slots,
// letting items fall and settle, the ammunition each item carries, and a
// player walking into an item or using it (ammunition merge, pickup, swapping
// a primary weapon, the messages, events and the game-log line).
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cfloat>

namespace
{
// A two-unit cube, whatever the weapon model's real size. SetItemShape stores it as the entity's
// bounds, and FinishSpawningItem traces with it directly.
constexpr float ITEM_MINS[3] = {-1.0f, -1.0f, -1.0f};
constexpr float ITEM_MAXS[3] = {1.0f, 1.0f, 1.0f};
constexpr int CONTENTS_NODROP = static_cast<int>(0x80000000u);
// Used on both halves of an item value: directly for the weapon, and after the shift for the model
// variant, so each half is read as 0 to 255.
constexpr int ITEM_WEAPON_MASK = 0xFF;
constexpr int ITEM_FINISH_SPAWN_DELAY_MS = 100;
constexpr int ITEM_DROP_RELEASE_MS = 1000;
// A map item waits this long before its think, which leaves FinishSpawningItem to find the floor.
constexpr int ITEM_STEP_MS = 50;
// Steps per second, 1000 / 50 = 20. Multiplying the distance moved in one step by it gives a
// velocity in units per second.
constexpr float ITEM_STEP_RATE = 1000.0f / ITEM_STEP_MS;
constexpr float ITEM_FLOOR_SEARCH = 4096.0f;
constexpr float ITEM_START_SOLID_RETRY = 15.0f;
// Compared with a squared distance, so a step shorter than about 0.32 units counts as not moving.
constexpr float ITEM_RESTING_DISTANCE_SQ = 0.1f;
// An item has landed when its trace is stopped within the first hundredth of the step.
constexpr float ITEM_LANDED_FRACTION = 0.01f;
// The z of a unit normal is the cosine of the slope, so below 0.5 means steeper than 60 degrees
// from level.
constexpr float ITEM_STEEP_NORMAL_Z = 0.5f;
constexpr float ITEM_ROLL_ON_GROUND = 90.0f;
constexpr float ITEM_SWAP_LIFT = 2.0f;
// Trajectory types an item step leaves alone: 8 is driven elsewhere and
// stops the whole step, 11 keeps moving as it is.
constexpr int TR_ITEM_FROZEN = 8;
constexpr int TR_ITEM_KEEPS_MOVING = 11;
constexpr int GAME_COMMAND_RELIABLE = 1;
constexpr size_t LOG_NAME_SIZE = 64;

int ItemWeapon(int item) { return item & ITEM_WEAPON_MASK; }

int ItemVariant(int item) { return (item >> MODEL_VARIANT_SHIFT) & ITEM_WEAPON_MASK; }

// Index 0 stands for no weapon and the limit itself is excluded. Ammunition records with weapon 0
// are skipped by this test.
bool IsWeaponIndex(int weapon) { return weapon > 0 && weapon < BG_WeaponIndexLimit(); }

// The entity an item's own traces ignore: its owner when it has one, otherwise the item itself, so
// that it does not collide with itself.
int PassEntityOf(const gentity *ent)
{
    const gentity *owner = EntHandle_Target(ent->r.ownerNum);
    return owner ? G_EntityNumber(owner) : G_EntityNumber(ent);
}

// Turns a trace fraction into a point: from 0 to 8 with fraction 0.25 gives 2 on that axis.
void TraceEnd(const float *start, const float *end, float fraction, float *out)
{
    for (int axis = 0; axis < 3; axis++)
        out[axis] = start[axis] + fraction * (end[axis] - start[axis]);
}

// A variant beyond the model table, or one without a model, ends in a null model name rather than
// a read past the array.
void SetItemModel(gentity *ent, const WeaponDef *weapDef, int variant)
{
    const XModel *model = variant < WEAPON_MODEL_COUNT ? weapDef->worldModel[variant] : nullptr;
    G_SetEntityModel(ent, model ? model->name : nullptr);
}

void SetItemShape(gentity *ent)
{
    Math_CopyVec3(ITEM_MINS, ent->r.mins);
    Math_CopyVec3(ITEM_MAXS, ent->r.maxs);
    ent->r.contents = ITEM_CONTENTS;
}

// Angles whose up axis is the surface normal, keeping the yaw, plus the roll.
void TurnToSurface(gentity *ent, const float *normal, float roll)
{
    float axis[3][3];
    float yawForward[3];
    Math_YawToVectors(ent->r.currentAngles[1], yawForward, nullptr);
    Math_CopyVec3(normal, axis[2]);
    // Flattens the yaw direction onto the surface plane, so the item keeps its heading while its
    // up axis follows the normal.
    Math_RemoveNormalComponent(yawForward, normal, axis[0]);
    // Nothing is left of the yaw direction when it runs straight along the normal, as with a
    // vertical wall faced head on. Any perpendicular then serves, since the cross product below
    // needs a valid forward axis.
    if (Math_NormalizeVec3(axis[0], axis[0]) == 0.0f)
        Math_PerpendicularVector(normal, axis[0]);
    Math_CrossVec3(axis[2], axis[0], axis[1]);
    float angles[3];
    Math_AnglesFromAxis(axis, angles);
    angles[2] += roll;
    G_SetEntityAngles(ent, angles);
}

// Records what the item rests on and marks that entity as a support. The number is stored as the
// trace gives it; only the flag write indexes g_entities and so needs the range test.
void SetGroundEntity(gentity *ent, const TraceResult &trace)
{
    const int ground = CM_TraceHitEntityNum(&trace);
    ent->s.groundEntityNum = ground;
    if (ground >= 0 && ground < MAX_GENTITIES)
        g_entities[ground].flags |= FL_GROUND_SUPPORT;
}

// Splits an amount between clip and stock: a random clip within the scaled
// clip size, the rest in the stock.
void SplitItemAmmo(WeaponItemAmmo &record, const WeaponDef *weapDef, int amount)
{
    const int scaled = BG_ScaledClipSize(weapDef);
    // A clip of one round is filled without a random draw: amount 5 gives clip 1 and stock 4,
    // amount 0 gives both 0.
    if (scaled == 1)
    {
        record.clip = amount < 2 ? amount : 1;
        record.stock = amount < 2 ? 0 : amount - 1;
        return;
    }
    // The + 1 lets the draw reach a full clip: with a scaled size of 30 the range is 31 and the
    // clip 0 to 30. Amount 50 with a draw of 12 becomes clip 12 and stock 38; amount 10 with the
    // same draw becomes clip 10 and stock 0. The two parts add up to the amount.
    const int range = weapDef->clipSize < 2 ? weapDef->clipSize + 1 : scaled + 1;
    const int clip = range > 0 ? G_RandomInt() % range : 0;
    if (clip >= amount)
    {
        record.clip = amount;
        record.stock = 0;
    }
    else
    {
        record.clip = clip;
        record.stock = amount - clip;
    }
}

void RandomAmmoOfWeapon(WeaponItemAmmo &record, const WeaponDef *weapDef)
{
    int low = weapDef->dropAmmoMin;
    int high = weapDef->dropAmmoMax;
    // The weapon's two limits may come in either order.
    if (low > high)
        std::swap(low, high);
    // Two negative limits mean no random ammunition, and the record is left as it was. Callers
    // that need zeros must write them first, as G_SpawnWeaponItem does.
    if (high < 0)
        return;
    // With only the lower limit negative, a negative draw becomes 0, so -5 and 10 make an empty
    // item more likely than limits of 0 and 10.
    SplitItemAmmo(record, weapDef, std::max(G_RandomIntInRange(low, high + 1), 0));
}

// The alternate weapon if it may get ammunition of its own here. One whose ammunition falls under
// a shared cap (index 0 or more) yields null, so its record gets no amount from the callers.
const WeaponDef *UncappedAltWeapon(const WeaponDef *weapDef)
{
    if (!IsWeaponIndex(weapDef->altWeaponIndex))
        return nullptr;
    const WeaponDef *alt = BG_GetWeaponDef(weapDef->altWeaponIndex);
    return alt->sharedAmmoCapIndex < 0 ? alt : nullptr;
}

// Sets only the weapon half of both records and leaves the amounts alone. An alternate record of 0
// fails IsWeaponIndex, which is how the pickup loops know there is none.
void SetItemRecordWeapons(gentity *ent, int weapon, int variant)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    ent->itemAmmo.weapon = weapon | variant << MODEL_VARIANT_SHIFT;
    ent->itemAltAmmo.weapon =
        IsWeaponIndex(weapDef->altWeaponIndex) ? weapDef->altWeaponIndex | variant << MODEL_VARIANT_SHIFT : 0;
}

void RandomItemAmmo(gentity *ent, const WeaponDef *weapDef)
{
    RandomAmmoOfWeapon(ent->itemAmmo, weapDef);
    if (const WeaponDef *alt = UncappedAltWeapon(weapDef))
        RandomAmmoOfWeapon(ent->itemAltAmmo, alt);
}

// The player's ammunition of a weapon that goes with it into a dropped item:
// its clip, and the stock its other weapons of that ammunition cannot hold.
void StoreHeldAmmo(WeaponItemAmmo &record, const PlayerNetState *ps, int weapon, int variant)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    record.weapon = weapon | variant << MODEL_VARIANT_SHIFT;
    // With 100 rounds in stock and room for 60 in the player's other weapons, 40 go into the item.
    // The player state is only read here; Drop_Weapon removes the weapon afterwards.
    record.stock = std::max(ps->ammo[weapDef->ammoIndex] - BG_MaxAmmoForWeapon(ps, weapon, weapon), 0);
    record.clip = weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : 0;
}

// Stays at FLT_MAX when nobody is playing. All dropped weapons then tie, and the strict comparison
// in TakeDroppedWeaponSlot picks the first one eligible.
float NearestPlayingClientDistanceSq(const float *point)
{
    float nearest = FLT_MAX;
    for (int i = 0; i < level.maxclients && i < MAX_GAME_CLIENTS; i++)
    {
        const GameClient &client = g_clients[i];
        if (client.connected != CON_CONNECTED || client.sessionState != SESS_STATE_PLAYING)
            continue;
        nearest = std::min(nearest, Math_DistanceSquaredVec3(client.ps.origin, point));
    }
    return nearest;
}

// The dropped-weapon slot a new drop takes: the first empty one, else the
// one of the dropped weapon farthest from every playing client (its weapon
// not kept from clean-up, not being picked up), which is freed.  With no such
// weapon slot 0 is reused and its weapon freed too, so that dropped weapons
// never outnumber the slots.
int TakeDroppedWeaponSlot()
{
    // The setting may ask for more slots than the array has, so it is cut to the array size. At 0
    // or below both loops are skipped and slot 0 is used.
    const int slots = std::min(Dvar_GetInt(g_maxDroppedWeapons), MAX_DROPPED_WEAPONS);
    int best = -1;
    // Below any squared distance, so a weapon lying exactly at a player's origin can still be
    // chosen.
    float bestDistance = -1.0f;
    for (int i = 0; i < slots; i++)
    {
        if (!EntHandle_Target(level.droppedWeapons[i]))
            return i;
    }
    for (int i = 0; i < slots; i++)
    {
        // Not null here: the loop above has already returned if any of these slots was empty.
        const gentity *dropped = EntHandle_Target(level.droppedWeapons[i]);
        if (dropped->flags & FL_ITEM_PICKUP_PENDING || BG_GetWeaponDef(ItemWeapon(dropped->s.index))->avoidDropCleanup)
            continue;
        const float distance = NearestPlayingClientDistanceSq(dropped->r.currentOrigin);
        if (distance > bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                           "Could not find a suitable weapon entity to free out of %i possible.  Using index zero.\n",
                           slots);
        best = 0;
    }
    // An item being picked up is freed by its own pickup.
    gentity *old = EntHandle_Target(level.droppedWeapons[best]);
    // An item in the middle of its pickup loses its slot but stays alive, because G_ItemTouch
    // still reads it and frees it later.
    if (old && !(old->flags & FL_ITEM_PICKUP_PENDING))
        G_FreeEntity(old);
    return best;
}

void SendClientMessage(const gentity *player, const char *text)
{
    SV_SendGameCommand(G_EntityNumber(player), GAME_COMMAND_RELIABLE, text);
}

void SendPickupMessage(const gentity *player, const char *key, const WeaponDef *weapDef)
{
    SendClientMessage(player, Com_FormatTemp("%c \"%s\x14%s\"", 'f', key, weapDef->displayName));
}

void SendCantGetPrimaryMessage(const gentity *player)
{
    SendClientMessage(player, Com_FormatTemp("%c \"GAME_CANT_GET_PRIMARY_WEAP_MESSAGE\"", 'f'));
}

// The number 2 must match the two values pushed before it. The swapped weapon is pushed first and
// becomes undefined when nothing was swapped out.
void NotifyTrigger(gentity *item, gentity *player, gentity *swapped)
{
    if (!Scr_IsInstanceActive(0))
        return;
    G_PushEntityOrUndefined(swapped);
    G_PushEntityToScript(player);
    G_NotifyEntity(item, scr_const.trigger, 2);
}

// Takes what the player's weapons accept of the item's ammunition; true when
// the item is used up.
bool PickupAmmoFromItem(gentity *item, gentity *player, bool ownsWeapon, int *event, bool silent)
{
    bool taken = false;
    for (WeaponItemAmmo *record : {&item->itemAmmo, &item->itemAltAmmo})
    {
        const int weapon = ItemWeapon(record->weapon);
        if (!IsWeaponIndex(weapon))
            continue;
        // Rounds in the item's clip count only for a player who owns the weapon; otherwise just
        // the stock is on offer. A clip of -1 counts as 0 here.
        const int amount = record->stock + (ownsWeapon ? std::max(record->clip, 0) : 0);
        const int given = G_GivePlayerAmmo(player, weapon, ItemVariant(record->weapon), amount, 0);
        if (given <= 0)
            continue;
        taken = true;
        const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
        if (!silent && Dvar_GetBool(g_pickupPrints))
            SendPickupMessage(player, weapDef->clipOnly ? "GAME_PICKUP_CLIPONLY_AMMO" : "GAME_PICKUP_AMMO", weapDef);
        // What was given comes off the stock first and then off the clip. With stock 20 and clip
        // 10, giving 25 takes the stock to -5, so the clip becomes 5 and the stock 0.
        record->stock -= given;
        if (record->stock < 0)
        {
            record->clip = std::max(record->clip + record->stock, 0);
            record->stock = 0;
        }
    }
    if (taken && !silent)
        *event = EV_AMMO_PICKUP;
    const WeaponDef *itemDef = BG_GetWeaponDef(ItemWeapon(item->s.index));
    const bool empty = item->itemAmmo.stock + std::max(item->itemAmmo.clip, 0) <= 0 &&
                       item->itemAltAmmo.stock + std::max(item->itemAltAmmo.clip, 0) <= 0;
    // For an owned weapon any ammunition taken uses up the item, including what is left in it. A
    // player who only shares the ammunition type leaves the item lying with the remainder, unless
    // it is a grenade item that is now empty.
    return (itemDef->weaponType == WEAPTYPE_GRENADE && empty) || (ownsWeapon && taken);
}

// Places a weapon swapped out by a pickup where the item lies.
void PlaceSwappedWeapon(gentity *swapped, const gentity *item)
{
    // Without the suspended flag the swapped weapon can start to fall in G_UpdateItemPhysics even
    // if the item it replaces was hanging in place.
    swapped->spawnflags = item->spawnflags & ~ITEM_SPAWNFLAG_SUSPENDED;
    // Takes over the item's ground, so the support test in G_UpdateItemPhysics gives the same
    // answer for both.
    swapped->s.groundEntityNum = item->s.groundEntityNum;
    float raised[3];
    Math_CopyVec3(item->r.currentOrigin, raised);
    raised[2] += ITEM_SWAP_LIFT;
    TraceResult up;
    // Lifts the weapon's box up to two units and then lowers it towards the item's origin, to rest
    // on whatever is between. From z 10 with a ceiling hit at fraction 0.75, the downward trace
    // starts at 11.5 and ends no lower than 10.
    G_TraceBox(&up, item->r.currentOrigin, swapped->r.mins, swapped->r.maxs, raised, PassEntityOf(swapped),
               ITEM_CLIP_MASK, 0, 0);
    float rest[3];
    // Boxed in for the whole trace, there is no room to lift, so the item's own origin is used.
    if (up.allSolid)
        Math_CopyVec3(item->r.currentOrigin, rest);
    else
    {
        float top[3];
        TraceEnd(item->r.currentOrigin, raised, up.fraction, top);
        TraceResult down;
        G_TraceBox(&down, top, swapped->r.mins, swapped->r.maxs, item->r.currentOrigin, PassEntityOf(swapped),
                   ITEM_CLIP_MASK, 0, 0);
        TraceEnd(top, item->r.currentOrigin, down.fraction, rest);
    }
    G_SetEntityOrigin(swapped, rest);
    G_SetEntityAngles(swapped, item->r.currentAngles);
    SV_AddEntityToWorld(swapped);
}

// The use pickup of a weapon item: gives the weapon (swapping out the held
// primary when the player carries several), then the item's ammunition.
// False when nothing was taken.
bool PickupWeaponItem(gentity *item, gentity *player, int weapon, int *event)
{
    PlayerNetState *ps = &player->client->ps;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    const int variant = ItemVariant(item->s.index);
    // A weapon the player cannot be given stays where it lies, and he keeps
    // what he holds: the swap below would otherwise drop his weapon for
    // nothing.
    if (!G_PlayerCanBeGivenWeapon(ps, weapon, variant))
        return false;
    gentity *swapped = nullptr;
    if (weapDef->inventoryType == WEAPINVENTORY_PRIMARY)
    {
        const int held = ps->weapon;
        // A held weapon the player does not own cannot be exchanged, so the pickup is refused
        // before anything changes.
        if (held && !BG_PlayerOwnsWeapon(ps, held))
            return false;
        if (BG_HasSeveralPrimaryWeapons(ps))
        {
            // When the held weapon is an alternate mode, the weapon it belongs to is the one given
            // up.
            int swapOut = held;
            if (IsWeaponIndex(held) && BG_GetWeaponDef(held)->inventoryType == WEAPINVENTORY_ALTMODE)
                swapOut = BG_GetWeaponDef(held)->altWeaponIndex;
            // The swap needs an owned primary in hand. A player holding some other kind of weapon
            // gets the message and keeps everything.
            if (!BG_PlayerOwnsWeapon(ps, swapOut) || BG_GetWeaponDef(swapOut)->inventoryType != WEAPINVENTORY_PRIMARY)
            {
                SendCantGetPrimaryMessage(player);
                return false;
            }
            // Null is a normal result here: Drop_Weapon drops nothing for a weapon without
            // ammunition to carry away, but still removes it from the player. The pickup goes on
            // without a swapped weapon.
            swapped = Drop_Weapon(player, swapOut, ps->weaponModels[swapOut], 0, 0.0f, 0.0f);
            if (swapped)
                PlaceSwappedWeapon(swapped, item);
        }
    }
    // Comes after the swap, so the outgoing primary has already left the player and its ammunition
    // has been stored in the dropped item.
    G_GivePlayerWeapon(ps, weapon, variant);

    *event = EV_ITEM_PICKUP;
    for (const WeaponItemAmmo *record : {&item->itemAmmo, &item->itemAltAmmo})
    {
        const int recordWeapon = ItemWeapon(record->weapon);
        if (!IsWeaponIndex(recordWeapon))
            continue;
        const int clipIndex = BG_GetWeaponDef(recordWeapon)->clipIndex;
        // Replaces the player's clip with the item's before the stock is added, so
        // G_GivePlayerAmmo sees the new clip and can limit it.
        if (record->clip >= 0 && clipIndex >= 0)
            ps->ammoclip[clipIndex] = record->clip;
        // A clip of -1 asks for the clip to be filled from the stock. With an empty player, stock
        // 40 and a clip size of 30, he ends with 30 in the clip and 10 in stock.
        G_GivePlayerAmmo(player, recordWeapon, ItemVariant(record->weapon), record->stock, record->clip == -1);
    }
    if (swapped)
    {
        int ignored = 0;
        // Lets the player's remaining weapons take what they can use from the stock of the weapon
        // just given up. Passing false keeps its clip in the item, silent suppresses message and
        // event, and the ignored result means the swapped weapon stays on the ground.
        PickupAmmoFromItem(swapped, player, false, &ignored, true);
    }
    NotifyTrigger(item, player, swapped);
    // Grenades and mines with an offhand class are not selected after the pickup; other weapons
    // are brought up at once.
    const bool placedOffhand =
        (weapDef->weaponType == WEAPTYPE_GRENADE || weapDef->weaponType == WEAPTYPE_MINE) && weapDef->offhandClass;
    if (!placedOffhand)
        G_SendSelectWeaponCommand(G_EntityNumber(player), weapon);
    return true;
}

void LogWeaponPickup(const gentity *player, const WeaponDef *weapDef)
{
    const int number = G_EntityNumber(player);
    char name[LOG_NAME_SIZE];
    // Colour codes are stripped in place, so the work is done on a bounded copy and the player's
    // own name stays unchanged.
    I_CopyBounded(name, player->client->clientState.name, sizeof(name));
    I_RemoveColorCodes(name);
    char safeName[LOG_NAME_SIZE];
    G_MakeLogSafeText(name, safeName, sizeof(safeName));
    char safeWeapon[LOG_NAME_SIZE];
    G_MakeLogSafeText(weapDef->name, safeWeapon, sizeof(safeWeapon));
    G_WriteGameLog("Weapon;%d;%d;%s;%s\n", SV_GetClientGuid(number), number, safeName, safeWeapon);
}
}  // namespace

void G_SetWeaponItemClassname(int item, gentity *ent)
{
    G_SetScriptStringText(&ent->classname, Com_FormatTemp("weapon_%s", BG_GetWeaponDef(ItemWeapon(item))->name));
}

// Turns an entity into a weapon item, for map spawning and script alike. The two differ at the
// end: during map spawning, placement is left to FinishSpawningItem; otherwise the item enters the
// world here.
void G_SpawnWeaponItem(gentity *ent, int item)
{
    const int weapon = ItemWeapon(item);
    const int variant = ItemVariant(item);
    if (!IsWeaponIndex(weapon))
        Com_RaiseError(ERR_DROP, "\025G_SpawnWeaponItem: item %i names no weapon", item);
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    ent->s.index = item;
    SetItemModel(ent, weapDef, variant);
    SetItemShape(ent);
    ent->s.eType = ET_ITEM;

    SetItemRecordWeapons(ent, weapon, variant);
    // Needed before the fill below, which can leave a record untouched when the weapon has no
    // usable drop limits or the amount is below 1.
    ent->itemAmmo.stock = ent->itemAmmo.clip = 0;
    ent->itemAltAmmo.stock = ent->itemAltAmmo.clip = 0;
    if (!ent->count)
        RandomItemAmmo(ent, weapDef);
    else
    {
        // A count set on the entity replaces the random amount, up to the weapon's maximum: 200
        // with a maximum of 120 gives 120. A negative count leaves the item empty.
        const int amount = std::min(ent->count, weapDef->maxAmmo);
        if (amount >= 1)
            SplitItemAmmo(ent->itemAmmo, weapDef, amount);
        if (const WeaponDef *alt = UncappedAltWeapon(weapDef))
        {
            // The alternate weapon gets the full count again under its own maximum; the count is
            // not divided between the two.
            const int altAmount = std::min(ent->count, alt->maxAmmo);
            if (altAmount >= 1)
                SplitItemAmmo(ent->itemAltAmmo, alt, altAmount);
        }
    }

    G_RebuildEntityDObj(ent);
    ent->s.clientNum = ITEM_CLIENT_ANYONE;
    ent->flags |= FL_PLACED_ITEM;
    if (level.spawnVars.spawnVarsValid)
    {
        // The item is not yet added to the world on this path. FinishSpawningItem does that once
        // it has a resting place.
        G_SetEntityAngles(ent, ent->r.currentAngles);
        ent->thinkTime = level.time + ITEM_FINISH_SPAWN_DELAY_MS;
        ent->handler = ENT_HANDLER_ITEM_INIT;
        return;
    }
    ent->handler = ENT_HANDLER_ITEM;
    if (!(ent->spawnflags & ITEM_SPAWNFLAG_SUSPENDED))
    {
        // With no ground, G_UpdateItemPhysics treats the item as unsupported and starts its fall.
        // A suspended item skips this and the roll that lays the weapon on its side.
        ent->s.groundEntityNum = ENTITYNUM_NONE;
        ent->r.currentAngles[2] += ITEM_ROLL_ON_GROUND;
    }
    G_SetEntityAngles(ent, ent->r.currentAngles);
    G_SetEntityOrigin(ent, ent->r.currentOrigin);
    SV_AddEntityToWorld(ent);
}

// Second half of a map item's spawn: looks for the floor below, rests the item on it and adds it
// to the world. A suspended item is added where it is.
void FinishSpawningItem(gentity *ent)
{
    ent->handler = ENT_HANDLER_ITEM;
    if (ent->spawnflags & ITEM_SPAWNFLAG_SUSPENDED)
    {
        SV_AddEntityToWorld(ent);
        return;
    }
    float start[3];
    float end[3];
    Math_CopyVec3(ent->r.currentOrigin, start);
    Math_CopyVec3(start, end);
    end[2] -= ITEM_FLOOR_SEARCH;
    TraceResult trace;
    G_TraceBox(&trace, start, ITEM_MINS, ITEM_MAXS, end, G_EntityNumber(ent), ITEM_CLIP_MASK, 0, 0);
    if (trace.startSolid)
    {
        // An origin placed slightly inside something solid gets one more try 15 units lower with
        // the same end point: a start at z 100 becomes 85. If that is solid too, the item is
        // reported and freed.
        start[2] -= ITEM_START_SOLID_RETRY;
        G_TraceBox(&trace, start, ITEM_MINS, ITEM_MAXS, end, G_EntityNumber(ent), ITEM_CLIP_MASK, 0, 0);
        if (trace.startSolid)
        {
            Com_PrintToChannel(CON_CHANNEL_SERVER, "FinishSpawningItem: %s startsolid at %s\n",
                               ent->classname ? Scr_StringText(ent->classname, 0) : "",
                               G_FormatIntVector(ent->r.currentOrigin));
            G_FreeEntity(ent);
            return;
        }
    }
    SetGroundEntity(ent, trace);
    float rest[3];
    TraceEnd(start, end, trace.fraction, rest);
    G_SetEntityOrigin(ent, rest);
    // A fraction of 1 means no floor within the search distance. The item then sits at the end of
    // the search and keeps its angles, as there is no normal to turn to.
    if (trace.fraction < 1.0f)
        TurnToSurface(ent, trace.normal, ITEM_ROLL_ON_GROUND);
    SV_AddEntityToWorld(ent);
}

// Moves an item one step: starts a fall if its support is gone, traces towards the next position,
// slides or stops on a hit, runs its think and finally settles or frees it.
void G_UpdateItemPhysics(gentity *ent)
{
    Trajectory &pos = ent->s.lerp.pos;
    const int ground = ent->s.groundEntityNum;
    // The range tests must precede the array access. Ground that is itself moving does not count
    // as support, so an item lying on it starts to fall.
    const bool unsupported = ground < 0 || ground >= MAX_GENTITIES || ground == ENTITYNUM_NONE ||
                             g_entities[ground].s.lerp.pos.trType != TR_STATIONARY;
    if (unsupported && pos.trType != TR_GRAVITY)
    {
        if (pos.trType == TR_ITEM_FROZEN)
            return;
        if (pos.trType != TR_ITEM_KEEPS_MOVING && !(ent->spawnflags & ITEM_SPAWNFLAG_SUSPENDED))
        {
            // The fall begins from rest at the present position. An item already under gravity is
            // kept out of this block, since restarting it each step would keep it from gaining
            // speed.
            pos.trType = TR_GRAVITY;
            pos.trTime = level.time;
            Math_CopyVec3(ent->r.currentOrigin, pos.trBase);
            pos.trDelta[0] = pos.trDelta[1] = pos.trDelta[2] = 0.0f;
        }
    }
    // A resting or tag-linked item needs no movement here, only its think.
    if (pos.trType == TR_STATIONARY || ent->tagLink)
    {
        G_RunEntityThink(ent);
        return;
    }

    float origin[3];
    Math_CopyVec3(ent->r.currentOrigin, origin);
    float next[3];
    BG_EvaluateTrajectory(&pos, level.time + ITEM_STEP_MS, next);
    // A step with almost no length could not find a floor, so the trace is stretched one unit
    // downward. This happens at the start of a fall from rest.
    if (Math_DistanceSquaredVec3(next, origin) <= ITEM_RESTING_DISTANCE_SQ)
        next[2] -= 1.0f;
    TraceResult trace;
    G_TraceBox(&trace, origin, ent->r.mins, ent->r.maxs, next, PassEntityOf(ent), ITEM_CLIP_MASK, 0, 0);

    float stop[3];
    if (trace.fraction < 1.0f)
    {
        TraceEnd(origin, next, trace.fraction, stop);
        if (!trace.startSolid && trace.fraction < ITEM_LANDED_FRACTION && trace.normal[2] < ITEM_STEEP_NORMAL_Z)
        {
            // Slides along a steep surface instead of sticking to it.
            float toEnd[3];
            Math_SubtractVec3(next, origin, toEnd);
            float slid[3];
            // Pushes the target out along the normal until it is one unit off the surface through
            // the origin, and keeps the motion along it. For a wall with normal (1,0,0) and a step
            // of (-10,0,-4), the factor is 1 + 10 = 11 and the new target is origin + (1,0,-4).
            Math_MultiplyAddVec3(next, 1.0f - Math_DotVec3(trace.normal, toEnd), trace.normal, slid);
            float from[3];
            Math_CopyVec3(stop, from);
            // Overwrites the first trace on purpose: the landing test further down then judges the
            // slide, so an item that slid freely is not taken for landed.
            G_TraceBox(&trace, from, ent->r.mins, ent->r.maxs, slid, PassEntityOf(ent), ITEM_CLIP_MASK, 0, 0);
            TraceEnd(from, slid, trace.fraction, stop);
        }
        pos.trType = TR_LINEAR_STOP;
        pos.trTime = level.time;
        pos.trDuration = ITEM_STEP_MS;
        Math_CopyVec3(origin, pos.trBase);
        // Describes the shortened step as a linear move that reaches the stop point exactly when
        // the 50 ms are over: 3 units become 60 units per second.
        for (int axis = 0; axis < 3; axis++)
            pos.trDelta[axis] = (stop[axis] - origin[axis]) * ITEM_STEP_RATE;
        Math_CopyVec3(stop, ent->r.currentOrigin);
    }
    else
        Math_CopyVec3(next, ent->r.currentOrigin);

    SV_AddEntityToWorld(ent);
    G_RunEntityThink(ent);
    // The think may have freed the item, so that is checked before it is touched again. A trace
    // that got past the first hundredth has not landed, and the next step carries on.
    if (!ent->r.inUse || trace.fraction >= ITEM_LANDED_FRACTION)
        return;
    // Stopped against a wall or a ceiling, or inside a no-drop volume, the item has nowhere to lie
    // and is removed.
    if (trace.normal[2] <= 0.0f ||
        (SV_ContentsAtPoint(ent->r.currentOrigin, ENTITYNUM_NONE, CONTENTS_NODROP) & CONTENTS_NODROP))
    {
        G_FreeEntity(ent);
        return;
    }
    // Items with index 0 name no weapon and are not rolled onto their side.
    TurnToSurface(ent, trace.normal, ent->s.index ? ITEM_ROLL_ON_GROUND : 0.0f);
    float rest[3];
    Math_CopyVec3(ent->r.currentOrigin, rest);
    G_SetEntityOrigin(ent, rest);
    // From now on the item counts as supported while this ground stays stationary, so the next
    // step does not start another fall.
    SetGroundEntity(ent, trace);
    SV_AddEntityToWorld(ent);
}

// Ends the one-second period in which G_DropItemEntity keeps the dropper's number on the item.
void G_DroppedItemThink(gentity *ent) { ent->s.clientNum = ITEM_CLIENT_ANYONE; }

// Creates the falling item entity and enters it in a dropped-weapon slot, which may free an older
// drop. The item must name a valid weapon, because its definition is read unchecked; Drop_Weapon
// tests that beforehand.
gentity *G_DropItemEntity(int item, const float *origin, const float *angles, const float *velocity, int dropper)
{
    gentity *ent = G_Spawn();
    EntHandle_Set(&level.droppedWeapons[TakeDroppedWeaponSlot()], ent);
    const int weapon = ItemWeapon(item);
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    ent->s.eType = ET_ITEM;
    ent->s.index = item;
    G_SetWeaponItemClassname(item, ent);
    // Only the main record's weapon is filled in. The amounts and the alternate record are up to
    // the caller, as in Drop_Weapon.
    ent->itemAmmo.weapon = item;
    SetItemShape(ent);
    // A player's number marks the item as his until the think releases it. G_ItemTouch uses it to
    // keep quiet when he tries to use his own fresh drop.
    ent->s.clientNum = dropper >= 0 && dropper < MAX_GAME_CLIENTS ? dropper : ITEM_CLIENT_ANYONE;
    SetItemModel(ent, weapDef, ItemVariant(item));
    G_RebuildEntityDObj(ent);

    ent->handler = ENT_HANDLER_DROPPED_ITEM;
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);
    ent->s.lerp.pos.trType = TR_GRAVITY;
    ent->s.lerp.pos.trTime = level.time;
    Math_CopyVec3(velocity, ent->s.lerp.pos.trDelta);
    // A plain assignment, so it also clears any other flag the entity had.
    ent->flags = FL_DROPPED_ITEM;
    ent->thinkTime = level.time + ITEM_DROP_RELEASE_MS;
    SV_AddEntityToWorld(ent);
    return ent;
}

// Takes the weapon from its holder and throws it as an item with its ammunition. Null means no
// item was made, but a player may still have lost the weapon, so callers cannot read null as
// nothing changed.
gentity *Drop_Weapon(gentity *ent, int weapon, int modelVariant, uint32_t tagName, float upSpeed, float forwardSpeed)
{
    if (!IsWeaponIndex(weapon))
        return nullptr;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    if (weapDef->inventoryType == WEAPINVENTORY_ALTMODE)
    {
        if (!IsWeaponIndex(weapDef->altWeaponIndex))
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_SERVER,
                "Drop_Weapon(): Trying to drop alt-type weapon, \"%s\", but it has no corresponding altWeapon set.\n",
                weapDef->name);
            return nullptr;
        }
        // An alternate mode is never dropped by itself; the weapon it belongs to goes instead, and
        // the ownership and ammunition tests below apply to that one.
        weapon = weapDef->altWeaponIndex;
        weapDef = BG_GetWeaponDef(weapon);
    }
    GameClient *client = ent->client;
    if (client)
    {
        PlayerNetState *ps = &client->ps;
        if (!BG_PlayerOwnsWeapon(ps, weapon))
        {
            BG_RemovePlayerWeapon(ps, weapon, true);
            return nullptr;
        }
        const int clip = weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : 0;
        // A weapon with nothing to carry is removed without an item. With an empty clip, 50 in
        // stock and room for 60 in the player's other weapons, the whole stock stays with him and
        // the item would be empty.
        if (!clip && (weapDef->clipOnly || ps->ammo[weapDef->ammoIndex] <= BG_MaxAmmoForWeapon(ps, weapon, weapon)))
        {
            BG_RemovePlayerWeapon(ps, weapon, true);
            return nullptr;
        }
    }

    float angles[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    // Any non-zero speed selects the caller's throw along the player's view yaw. With both at zero
    // the toss comes from the settings, with random variation.
    if (upSpeed != 0.0f || forwardSpeed != 0.0f)
    {
        const float yaw = client ? client->viewBobYaw : 0.0f;
        angles[1] = yaw;
        if (client)
        {
            float forward[3];
            Math_YawToVectors(yaw, forward, nullptr);
            Math_MultiplyAddVec3(forward, forwardSpeed, forward, velocity);
            velocity[2] += upSpeed;
        }
    }
    else
    {
        angles[1] = ent->r.currentAngles[1];
        float forward[3];
        Math_YawToVectors(angles[1], forward, nullptr);
        Math_ScaleVec3(forward, Dvar_GetFloat(g_dropForwardSpeed), velocity);
        velocity[2] += Dvar_GetFloat(g_dropUpSpeedBase) + G_RandomSignedUnit() * Dvar_GetFloat(g_dropUpSpeedRand);
        velocity[0] += G_RandomSignedUnit() * Dvar_GetFloat(g_dropHorzSpeedRand);
        velocity[1] += G_RandomSignedUnit() * Dvar_GetFloat(g_dropHorzSpeedRand);
    }
    float start[3];
    Math_CopyVec3(ent->r.currentOrigin, start);
    // Starts half the holder's height above his origin: bounds from 0 to 70 put it 35 up.
    start[2] += (ent->r.maxs[2] - ent->r.mins[2]) * 0.5f;
    gentity *dropped =
        G_DropItemEntity(BG_WeaponItemEntry(weapon, modelVariant), start, angles, velocity, G_EntityNumber(ent));

    if (client)
    {
        PlayerNetState *ps = &client->ps;
        // Must come before the removal below: the amounts are worked out from the player state
        // while he still has the weapon.
        StoreHeldAmmo(dropped->itemAmmo, ps, weapon, modelVariant);
        if (IsWeaponIndex(weapDef->altWeaponIndex))
            StoreHeldAmmo(dropped->itemAltAmmo, ps, weapDef->altWeaponIndex, modelVariant);
        BG_RemovePlayerWeapon(ps, weapon, true);
    }
    else
    {
        // A holder without a client has no ammunition to hand over, so the item gets a random
        // amount like a placed one.
        SetItemRecordWeapons(dropped, weapon, modelVariant);
        RandomItemAmmo(dropped, weapDef);
    }

    float tag[4][3];
    if (tagName && G_GetEntityTagOrientationByName(ent, tagName, tag))
    {
        float centre[3];
        G_EntityBoundsCenter(ent, centre);
        TraceResult trace;
        // Starts the weapon at the named tag, but traces there from the middle of the holder's
        // bounds with the item's box. If something solid lies between, the weapon begins in front
        // of it instead of on the far side.
        G_TraceBox(&trace, centre, dropped->r.mins, dropped->r.maxs, tag[3], G_EntityNumber(ent), ITEM_CLIP_MASK, 0, 0);
        TraceEnd(centre, tag[3], trace.fraction, dropped->s.lerp.pos.trBase);
        Math_CopyVec3(dropped->s.lerp.pos.trBase, dropped->r.currentOrigin);
        dropped->s.lerp.pos.trTime = level.time;
        // The position changed after G_DropItemEntity added the item to the world, so it is added
        // again at the new place.
        SV_AddEntityToWorld(dropped);
    }
    // The holder's full angles replace the yaw-only angles set at the drop, unless the angular
    // trajectory is of the frozen type.
    if (dropped->s.lerp.apos.trType != TR_ITEM_FROZEN)
        G_SetEntityAngles(dropped, ent->r.currentAngles);
    return dropped;
}

int G_FillClipFromStock(PlayerNetState *ps, int weapon)
{
    if (!IsWeaponIndex(weapon))
        return 0;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    if (weapDef->clipIndex < 0)
        return 0;
    int32_t &stock = ps->ammo[weapDef->ammoIndex];
    int32_t &clip = ps->ammoclip[weapDef->clipIndex];
    // Limited by both the stock and the space in the clip: clip 10 of 30 with 12 in stock moves
    // 12. A clip already over its size would give a negative number, which becomes 0, so nothing
    // flows back.
    const int moved = std::max(std::min(stock, BG_ScaledClipSize(weapDef) - clip), 0);
    stock -= moved;
    clip += moved;
    return moved;
}

// Adds ammunition within the player's limits and returns how much stock and clip grew together.
// PickupAmmoFromItem subtracts that from the item, so each cut made here must show in the result.
int G_GivePlayerAmmo(gentity *ent, int weapon, int modelVariant, int amount, int fillClip)
{
    if (!ent->client || !IsWeaponIndex(weapon))
        return 0;
    PlayerNetState *ps = &ent->client->ps;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    // Ammunition is accepted only for an owned weapon or one sharing its ammunition type. Frag
    // grenades are exempt, so a player without any can still pick them up.
    if (!BG_PlayerOwnsWeapon(ps, weapon) && !BG_OwnsWeaponUsingSameAmmo(ps, weapon) &&
        weapDef->offhandClass != OFFHAND_CLASS_FRAG_GRENADE)
        return 0;
    int32_t &stock = ps->ammo[weapDef->ammoIndex];
    // Stands in for the clip of a weapon that has none, so the arithmetic below works for both and
    // the value is dropped at the end.
    int32_t noClip = 0;
    int32_t &clip = weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : noClip;
    const int oldStock = stock;
    const int oldClip = clip;

    stock += amount;
    // For a clip-only weapon the ammunition is the weapon, so the player is given it first.
    if (weapDef->clipOnly)
        G_GivePlayerWeapon(ps, weapon, modelVariant);
    if (fillClip || weapDef->clipOnly)
    {
        G_FillClipFromStock(ps, weapon);
        // A clip-only weapon keeps no stock, so what did not fit is discarded. With clip 1 of 4
        // and an amount of 2, the clip becomes 3 and 2 is returned.
        if (weapDef->clipOnly)
            stock = 0;
    }
    else
        stock = std::min(stock, BG_MaxAmmoForWeapon(ps, weapon, -1));
    clip = std::min(clip, BG_ScaledClipSize(weapDef));

    if (weapDef->sharedAmmoCapIndex >= 0)
    {
        // Measured after the ammunition was added, so a negative room is the excess over the
        // shared cap. A room of -20 cuts a stock of 50 to 30; a clip-only weapon loses it from the
        // clip and is removed when nothing remains.
        const int room = BG_AmmoRoomForWeapon(ps, weapon);
        if (room < 0 && weapDef->clipOnly)
        {
            clip += room;
            if (clip <= 0)
            {
                BG_RemovePlayerWeapon(ps, weapon, true);
                return 0;
            }
        }
        else if (room < 0)
            stock = std::max(stock + room, 0);
    }
    return stock - oldStock + clip - oldClip;
}

// Entry point for both ways of taking an item. Non-zero touched means the player walked into it
// and can take ammunition; zero means he used it and can take the weapon itself.
void G_ItemTouch(gentity *ent, gentity *other, int touched)
{
    // Whoever calls the touch marks the item touched this frame; the mark
    // is spent here.
    ent->active = 0;
    if (!other->client || other->health <= 0 || level.clientSpawning)
        return;
    PlayerNetState *ps = &other->client->ps;
    const int weapon = ItemWeapon(ent->s.index);
    if (!BG_CanItemBeGrabbed(&ent->s, ps, touched != 0))
    {
        // Only a deliberate use gets an explanation; walking over an item he cannot take stays
        // silent. So does using an item that still carries his own number.
        if (!touched && ent->s.clientNum != G_EntityNumber(other))
        {
            if (IsWeaponIndex(weapon) && BG_PlayerOwnsWeapon(ps, weapon))
                SendPickupMessage(other, "GAME_PICKUP_CANTCARRYMOREAMMO", BG_GetWeaponDef(weapon));
            else
                SendCantGetPrimaryMessage(other);
        }
        return;
    }
    if (!IsWeaponIndex(weapon))
        return;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    if (!BG_ItemTeamAllowsPickup(weapDef, ps))
        return;

    int event = 0;
    bool consumed = false;
    if (touched)
    {
        const bool owns = BG_PlayerOwnsWeapon(ps, weapon);
        // Repeats the condition G_GivePlayerAmmo applies to the main weapon, so a player with no
        // use for that ammunition leaves before anything is tried.
        if (!owns && !BG_OwnsWeaponUsingSameAmmo(ps, weapon) && weapDef->offhandClass != OFFHAND_CLASS_FRAG_GRENADE)
            return;
        consumed = PickupAmmoFromItem(ent, other, owns, &event, false);
        if (event)
            NotifyTrigger(ent, other, nullptr);
    }
    else if (ent->s.eType == ET_MISSILE)
    {
        // A missile is collected whole: it raises the event, notifies script and is consumed, with
        // no ammunition added here.
        event = EV_AMMO_PICKUP;
        NotifyTrigger(ent, other, nullptr);
        consumed = true;
    }
    else
    {
        // The swap inside the pickup can call for a dropped-weapon slot, and without this flag
        // TakeDroppedWeaponSlot could free the very item being picked up. It is cleared afterwards
        // because a refused item stays in the world.
        ent->flags |= FL_ITEM_PICKUP_PENDING;
        consumed = PickupWeaponItem(ent, other, weapon, &event);
        ent->flags &= ~FL_ITEM_PICKUP_PENDING;
    }
    // Only a pickup that took something reaches the log.
    if (!event && !consumed)
        return;
    LogWeaponPickup(other, weapDef);

    if (event)
    {
        // With item prediction on, the event goes through the player state; otherwise it is queued
        // on the player entity. Both carry the weapon index.
        if (other->client->predictItems)
            BG_QueuePlayerEventWithParm(event, weapon, ps);
        else
            G_QueueEntityEvent(other, event, weapon);
    }
    if (!consumed)
        return;
    // Script hears of the missile's end before the entity is freed, while it can still be
    // notified.
    if (ent->s.eType == ET_MISSILE && Scr_IsInstanceActive(0))
        G_NotifyEntity(ent, scr_const.death, 0);
    G_FreeEntity(ent);
}
