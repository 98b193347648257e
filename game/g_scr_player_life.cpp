// The player methods of perks, rank and identity, and those that drive a
// player's life: spawning, suicide, revival from last stand, and the moving
// copy of the player's body that cloneplayer leaves behind.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "animation/animation.h"
#include "playersim/bg_anim.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

namespace
{
// An exclusive limit for both rank and prestige: 0 to 255 are accepted.
constexpr int MAX_RANK_VALUE = 256;
constexpr int SUICIDE_DAMAGE = 100000;

// The entity-state bits of a clone: it keeps its own 0x2 bit and shows as a
// dead body.
constexpr int EF_CLONE_TOGGLE = 0x2;
// Added together these are 0x40010, set on the clone whatever the player's own flags were.
constexpr int EF_CLONE_BODY = 0x10 | 0x40000;
constexpr uint8_t SVF_CLONE = 0x2;
constexpr int CLONE_CONTENTS = 0x4004000;

// The perk bit of argument 0; a script error for a name the perk table lacks.
uint32_t PerkBit()
{
    const char *name = Scr_ArgString(0, 0);
    const int perk = BG_LookupPerkIndex(name);
    // After the error the result is 0, a mask with no perk in it: setting or removing it changes
    // nothing, and testing it gives false. A known perk with index 8 gives 0x100.
    if (perk == PERK_NONE)
    {
        Scr_RaiseError(Com_FormatTemp("Unknown perk: %s\n", name), 0);
        return 0;
    }
    return 1u << perk;
}

// The perks are kept in two places, the player state and the client state. Changes go through here
// so that the two stay equal.
void SetPerks(GameClient *client, uint32_t perks)
{
    client->ps.perks = static_cast<int32_t>(perks);
    client->clientState.perks = static_cast<int32_t>(perks);
}
}  // namespace

void PlayerCmd_suicide(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    // The protections are dropped first, so the player does not go into death still flagged as
    // invulnerable.
    ent->flags &= ~(FL_GODMODE | FL_DEMI_GODMODE);
    ent->health = 0;
    ent->client->ps.stats[STAT_HEALTH] = 0;
    // The death handler is called directly, so finishplayerdamage and its last stand branch are
    // bypassed. The player is both inflictor and attacker, with no weapon and no direction.
    player_die(ent, ent, ent, SUICIDE_DAMAGE, MOD_SUICIDE, 0, nullptr, 0, 0);
}

void PlayerCmd_revive(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    GameClient *client = ent->client;
    // Besides ending last stand, this lets the player fall into it again: finishplayerdamage
    // treats a fatal hit as death while the flag is set.
    client->lastStand = 0;
    client->ps.pm_type = MOVE_NORMAL;
    ent->health = client->maxhealth;
    // Damage feedback still waiting and the flinch timer are dropped, so that hits from before the
    // revival do not show after it.
    client->damageTaken = 0;
    client->ps.damageTimer = 0;
    client->ps.damageDuration = 0;
    client->damageNoDir = 0;
}

void PlayerCmd_spawn(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    float origin[3];
    float angles[3];
    Scr_ArgFiniteVector(0, origin, 0);
    Scr_ArgFiniteVector(1, angles, 0);
    G_SpawnClient(ent, origin, angles);
}

void PlayerCmd_cloneplayer(uint32_t entref, int)
{
    gentity *player = G_MethodPlayer(entref);
    const int lifetime = Scr_ArgInt(0, 0);
    PlayerNetState &ps = player->client->ps;
    gentity *clone = G_SpawnCloneRingEntity();
    // If the ring has no entity to give, the script receives undefined and the player is left
    // untouched.
    if (!clone)
    {
        G_PushEntityOrUndefined(nullptr);
        return;
    }

    clone->s.clientNum = ps.clientNum;
    // The player's flags are taken over except for bit 0x2, which stays as the clone's entity had
    // it. Player flags 0x102 on a clone without the bit give 0x40110. Copying the player's bit
    // could look like a toggle that never happened.
    clone->s.lerp.eFlags = (ps.eFlags & ~EF_CLONE_TOGGLE) | EF_CLONE_BODY | (clone->s.lerp.eFlags & EF_CLONE_TOGGLE);
    G_SetEntityOrigin(clone, ps.origin);
    G_SetEntityAngles(clone, player->r.currentAngles);

    Trajectory &tr = clone->s.lerp.pos;
    // The body starts to fall now with the player's velocity, so it carries on the movement the
    // player was in.
    tr.trType = TR_GRAVITY;
    tr.trTime = level.time;
    Math_CopyVec3(ps.velocity, tr.trDelta);
    const float maxVelocity = Dvar_GetFloat(g_clonePlayerMaxVelocity);
    for (int k = 0; k < 2; k++)
    {
        if (tr.trDelta[k] > maxVelocity)
            tr.trDelta[k] = maxVelocity;
    }

    clone->s.eType = ET_PLAYER_CORPSE;
    clone->physicsItem = 1;
    clone->model = player->model;
    Com_PrintToChannel(CON_CHANNEL_CLIENT, "Cloning Player entnum %i %i\n", clone->s.clientNum, level.time);
    clone->birthtime = level.time;

    // The clone's body keeps the pose the player had: the slot's own tree
    // takes the nodes of the player's tree.
    const int slotIndex = G_TakePlayerCorpseSlot();
    CorpseSlot &slot = g_playerCorpseSlots[slotIndex];
    slot.entityNum = G_EntityNumber(clone);
    slot.cloneTime = level.time;
    // The range is checked because the number indexes the animation table; outside it the slot
    // keeps the information it had.
    if (ps.clientNum >= 0 && ps.clientNum < BG_MAX_CLIENTS)
        slot.animInfo = level_bgs.clientAnimInfo[ps.clientNum];
    // The copy above also brought the player's tree pointer. It is replaced by the slot's own
    // tree; otherwise the corpse would animate with the living player's.
    slot.animInfo.tree = slot.animTree;
    slot.falling = 1;
    // Leaves the player's state pointing to the slot of the body just made.
    ps.corpseIndex = slotIndex;
    // Without a tree the pose cannot be kept, but the clone is still finished and returned.
    if (slot.animTree)
    {
        const DObj *playerObj = DObj_FindForServerEntity(ps.clientNum);
        const XAnimTree *playerTree = playerObj ? DObj_TreeOf(playerObj) : nullptr;
        if (playerTree)
            XAnim_CopyTreeNodes(playerTree, slot.animTree);
        // The shared animation code works through the global bgs, so it is pointed at the level's
        // data for this call and then put back for whoever was using it.
        BgAnimData *const savedBgs = bgs;
        bgs = &level_bgs;
        BG_RefreshPlayerModel(-1, true, &clone->s, &slot.animInfo, 0);
        bgs = savedBgs;
    }

    clone->s.groundEntityNum = ENTITYNUM_NONE;
    clone->r.svFlags = SVF_CLONE;
    // The bounds come from the player, and they and the contents must be set before the clone is
    // added to the world, which links it by them.
    Math_CopyVec3(player->r.mins, clone->r.mins);
    Math_CopyVec3(player->r.maxs, clone->r.maxs);
    Math_CopyVec3(player->r.absmin, clone->r.absmin);
    Math_CopyVec3(player->r.absmax, clone->r.absmax);
    clone->s.un2.anim.legsAnim = ps.legsAnim;
    clone->s.un2.anim.torsoAnim = ps.torsoAnim;
    // Its moves trace with PLAYER_CORPSE_CLIP_MASK (the corpse code's own).
    clone->r.contents = CLONE_CONTENTS;
    SV_AddEntityToWorld(clone);
    // The lifetime counts from the current level time; when it is over, the handler set below
    // decides what happens to the clone.
    clone->thinkTime = G_LevelTimeAfter(lifetime);
    clone->handler = ENT_HANDLER_PLAYER_CLONE;
    G_PushEntityToScript(clone);
}

void PlayerCmd_getguid(uint32_t entref, int)
{
    const int clientNum = G_EntityNumber(G_MethodPlayer(entref));
    if (Scr_ArgCount(0))
    {
        Scr_RaiseError("USAGE: self getGuid()\n", 0);
        return;
    }
    Scr_PushInt(SV_GetClientGuid(clientNum), 0);
}

void PlayerCmd_getpuid(uint32_t entref, int)
{
    // Called for its check of the entity alone; the result is not needed.
    G_MethodPlayer(entref);
    if (Scr_ArgCount(0) > 1)
    {
        Scr_RaiseError("USAGE: self getpuid()\n", 0);
        return;
    }
    Scr_PushString("0", 0);
}

void PlayerCmd_setperk(uint32_t entref, int)
{
    GameClient *client = G_MethodPlayer(entref)->client;
    SetPerks(client, static_cast<uint32_t>(client->ps.perks) | PerkBit());
}

void PlayerCmd_hasperk(uint32_t entref, int)
{
    GameClient *client = G_MethodPlayer(entref)->client;
    Scr_PushBool((static_cast<uint32_t>(client->ps.perks) & PerkBit()) != 0, 0);
}

void PlayerCmd_clearperks(uint32_t entref, int) { SetPerks(G_MethodPlayer(entref)->client, 0); }

void PlayerCmd_unsetperk(uint32_t entref, int)
{
    GameClient *client = G_MethodPlayer(entref)->client;
    // Inverting the mask clears one bit and keeps the rest. For an unknown name the mask is 0, its
    // inverse is all ones, and the perks stay as they were.
    SetPerks(client, static_cast<uint32_t>(client->ps.perks) & ~PerkBit());
}

void PlayerCmd_setrank(uint32_t entref, int)
{
    GameClient *client = G_MethodPlayer(entref)->client;
    const int rank = Scr_ArgInt(0, 0);
    // As an unsigned number -1 becomes 4294967295, so one comparison refuses negative values as
    // well as those from 256 up.
    if (static_cast<uint32_t>(rank) >= MAX_RANK_VALUE)
    {
        Scr_RaiseError(Com_FormatTemp("'%i' is an illegal rank value.  Must be less than %i.\n", rank, MAX_RANK_VALUE),
                       0);
        return;
    }
    client->clientState.rank = rank;
    // The prestige is optional: with one argument the stored value stays. The rank has already
    // been stored when the second argument is looked at.
    if (Scr_ArgCount(0) < 2)
        return;
    const int prestige = Scr_ArgInt(1, 0);
    if (static_cast<uint32_t>(prestige) >= MAX_RANK_VALUE)
    {
        Scr_RaiseError(
            Com_FormatTemp("'%i' is an illegal prestige value.  Must be less than %i.\n", prestige, MAX_RANK_VALUE), 0);
        return;
    }
    client->clientState.prestige = prestige;
}
