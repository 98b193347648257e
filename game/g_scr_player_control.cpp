// The player methods that poll a player's buttons, take controls away and
// give them back, place and turn the player and ask about its situation.
// They only read or flip fields of the player's record; the movement and the
// client think act on them in the next commands.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"

#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

namespace
{
// Bits of the client's button words. They are single bits, so a caller can OR several into one
// mask: use and use-reload together make 0x28, and either key then answers.
constexpr uint32_t BUTTON_USE = 0x8;
constexpr uint32_t BUTTON_USE_RELOAD = 0x20;
constexpr uint32_t BUTTON_FRAG = 0x4000;
constexpr uint32_t BUTTON_SECONDARY_OFFHAND = 0x8000;

// Bits of ps.weapFlags in the negative sense: a set bit takes something away, so a word with none
// of them set leaves the player free.
constexpr int WEAPFLAG_NO_ADS = 0x20;
constexpr int WEAPFLAG_WEAPONS_DISABLED = 0x80;
constexpr int WEAPFLAG_OFFHANDS_DISABLED = 0x100;
constexpr int WEAPFLAG_CYCLING_DISABLED = 0x200;

// Bits of ps.eFlags. The first is flipped to mark a jump in position, while the others are tested
// or set as plain states.
constexpr int EF_TELEPORT_BIT = 0x2;
constexpr int EF_TURRET_STAND = 0x100;
constexpr int EF_TURRET_PRONE = 0x200;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int EF_PINGED = 0x400000;

// In milliseconds, as it is added to level.time.
constexpr int COMPASS_PING_MS = 3000;
// The movement callbacks' row the client frame refreshes the entity with.
constexpr uint8_t GAME_CALLBACK_ROW = 1;

// Bits of noSpectateMask, where a set bit forbids a choice. "None" and "freelook" have bits of
// their own, so changing them leaves the two team bits alone.
constexpr uint32_t NO_SPECTATE_NONE = 0x1;
constexpr uint32_t NO_SPECTATE_AXIS = 0x2;
constexpr uint32_t NO_SPECTATE_ALLIES = 0x4;
constexpr uint32_t NO_SPECTATE_FREE_LOOK = 0x10;

GameClient *PlayerClient(uint32_t entref) { return G_MethodPlayer(entref)->client; }

// True when the button went down since the last client frame or is held in
// the newest command.
void PushButtonPressed(uint32_t entref, uint32_t mask)
{
    const GameClient *client = PlayerClient(entref);
    // One bit of the mask is enough: with mask 0x28 and buttons 0x20 the result is true. Testing
    // the latched word too means a short tap is not lost when the newest command no longer holds
    // it.
    Scr_PushBool(((client->buttons | client->latchedButtons) & mask) != 0, 0);
}

// The flags forbid, so the disable methods pass true and the enable methods false. Nothing is
// counted: one enable undoes any number of disables.
void SetWeapFlag(uint32_t entref, int flag, bool set)
{
    GameClient *client = PlayerClient(entref);
    if (set)
        client->ps.weapFlags |= flag;
    else
        client->ps.weapFlags &= ~flag;
}

// A nonzero argument 0 allows: the movement flag is cleared; 0 sets it.
void AllowByMoveFlag(uint32_t entref, int flag)
{
    GameClient *client = PlayerClient(entref);
    // The argument's sense is the reverse of the flag's: allowjump(1) clears PMF_NO_JUMP and
    // allowjump(0) sets it.
    if (Scr_ArgInt(0, 0))
        client->ps.pm_flags &= ~flag;
    else
        client->ps.pm_flags |= flag;
}
}  // namespace

void PlayerCmd_setorigin(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    float origin[3];
    // The argument is read before the entity leaves the world, so nothing has been changed yet
    // while it is checked.
    Scr_ArgFiniteVector(0, origin, 0);
    PlayerNetState *ps = &ent->client->ps;
    // The entity is taken out of the world while its position changes and added back at the end,
    // so that it is linked by its new place and not by the old one.
    SV_RemoveEntityFromWorld(ent);
    for (int k = 0; k < 3; k++)
        ps->origin[k] = origin[k];
    // The player is set one unit above the requested point: a height of 64 becomes 65. The
    // entity's current origin is copied from the player state below, so both hold the raised
    // height.
    ps->origin[2] += 1.0f;
    // Flipped rather than set: two moves in a row give 0, 2, 0, so both show as a change of the
    // bit. Setting it would hide the second.
    ps->eFlags ^= EF_TELEPORT_BIT;
    // This has to follow the changes of origin and eFlags, so that the entity state is built from
    // the new values.
    BG_EntityStateFromPlayerState(ps, &ent->s, 1, GAME_CALLBACK_ROW);
    for (int k = 0; k < 3; k++)
        ent->r.currentOrigin[k] = ps->origin[k];
    SV_AddEntityToWorld(ent);
}

void PlayerCmd_setplayerangles(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    float angles[3];
    Scr_ArgFiniteVector(0, angles, 0);
    G_SetPlayerViewAngles(ent, angles);
    // Element 0 is the pitch. A player not linked to a tag keeps a level body while the view may
    // look up or down; a linked one keeps its angles.
    if (!ent->tagLink)
        ent->r.currentAngles[0] = 0.0f;
}

void PlayerCmd_getplayerangles(uint32_t entref, int) { Scr_PushVector(PlayerClient(entref)->ps.viewangles, 0); }

void PlayerCmd_usebuttonpressed(uint32_t entref, int) { PushButtonPressed(entref, BUTTON_USE | BUTTON_USE_RELOAD); }

void PlayerCmd_attackbuttonpressed(uint32_t entref, int) { PushButtonPressed(entref, BUTTON_ATTACK); }

void PlayerCmd_adsbuttonpressed(uint32_t entref, int) { PushButtonPressed(entref, BUTTON_ADS); }

void PlayerCmd_meleebuttonpressed(uint32_t entref, int) { PushButtonPressed(entref, BUTTON_MELEE); }

void PlayerCmd_fragbuttonpressed(uint32_t entref, int) { PushButtonPressed(entref, BUTTON_FRAG); }

void PlayerCmd_secondaryoffhandbuttonpressed(uint32_t entref, int)
{
    PushButtonPressed(entref, BUTTON_SECONDARY_OFFHAND);
}

// The result is the weapon position fraction itself, not a yes or no, so a script can see an aim
// that is part of the way up.
void PlayerCmd_playerads(uint32_t entref, int) { Scr_PushFloat(PlayerClient(entref)->ps.fWeaponPosFrac, 0); }

void PlayerCmd_isonground(uint32_t entref, int)
{
    const PlayerNetState &ps = PlayerClient(entref)->ps;
    // A player on a turret or in a vehicle counts as grounded even when groundEntityNum names
    // nothing.
    const bool mounted = (ps.eFlags & (EF_TURRET_STAND | EF_TURRET_PRONE | EF_IN_VEHICLE)) != 0;
    Scr_PushBool(mounted || ps.groundEntityNum != ENTITYNUM_NONE, 0);
}

void PlayerCmd_pingplayer(uint32_t entref, int)
{
    GameClient *client = PlayerClient(entref);
    client->ps.eFlags |= EF_PINGED;
    // An end time, not a length: a ping at 10000 ends at 13000, and another at 11000 moves the end
    // to 14000 instead of adding to it.
    client->compassPingEndTime = level.time + COMPASS_PING_MS;
}

// Always 0: no button is told apart and the object is not checked.
void PlayerCmd_buttonpressed(uint32_t, int) { Scr_PushInt(0, 0); }

void PlayerCmd_isinvehicle(uint32_t entref, int)
{
    Scr_PushBool((PlayerClient(entref)->ps.eFlags & EF_IN_VEHICLE) != 0, 0);
}

void PlayerCmd_getvehicleoccupied(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    // The owner is read as a vehicle only under this flag; without it the script gets undefined.
    if (!(ent->client->ps.eFlags & EF_IN_VEHICLE))
    {
        Scr_PushUndefined(0);
        return;
    }
    // While the player rides, the owner handle names the vehicle. A set flag with an empty handle
    // is a broken state, reported as a script error with the player's name.
    gentity *vehicle = EntHandle_Target(ent->r.ownerNum);
    if (!vehicle)
        Scr_RaiseError(
            Com_FormatTemp("Player %s is attached to a vehicle but has no owner", ent->client->clientState.name), 0);
    G_PushEntityToScript(vehicle);
}

void PlayerCmd_freezecontrols(uint32_t entref, int)
{
    GameClient *client = PlayerClient(entref);
    client->freezeControls = Scr_ArgInt(0, 0);
}

void PlayerCmd_disableweapons(uint32_t entref, int) { SetWeapFlag(entref, WEAPFLAG_WEAPONS_DISABLED, true); }

void PlayerCmd_enableweapons(uint32_t entref, int) { SetWeapFlag(entref, WEAPFLAG_WEAPONS_DISABLED, false); }

void PlayerCmd_disableoffhandweapons(uint32_t entref, int) { SetWeapFlag(entref, WEAPFLAG_OFFHANDS_DISABLED, true); }

void PlayerCmd_enableoffhandweapons(uint32_t entref, int) { SetWeapFlag(entref, WEAPFLAG_OFFHANDS_DISABLED, false); }

void PlayerCmd_disableweaponcycling(uint32_t entref, int) { SetWeapFlag(entref, WEAPFLAG_CYCLING_DISABLED, true); }

void PlayerCmd_enableweaponcycling(uint32_t entref, int) { SetWeapFlag(entref, WEAPFLAG_CYCLING_DISABLED, false); }

void PlayerCmd_setentertime(uint32_t entref, int)
{
    GameClient *client = PlayerClient(entref);
    client->enterTime = Scr_ArgInt(0, 0);
}

void PlayerCmd_istalking(uint32_t entref, int)
{
    const GameClient *client = PlayerClient(entref);
    // A voice time later than the level time gives a negative difference and counts as not
    // talking. With a duration of 500, a difference of 499 is still talking and 500 is not.
    const int since = level.time - client->lastVoiceTime;
    Scr_PushBool(since >= 0 && since < Dvar_GetInt(g_voiceChatTalkingDuration), 0);
}

void PlayerCmd_allowspectateteam(uint32_t entref, int)
{
    GameClient *client = PlayerClient(entref);
    const uint32_t team = Scr_ArgStringId(0, 0);
    uint32_t bit;
    // The team arrives as a string id and is compared with the ids in scr_const, so no text is
    // compared here.
    if (team == scr_const.axis)
        bit = NO_SPECTATE_AXIS;
    else if (team == scr_const.allies)
        bit = NO_SPECTATE_ALLIES;
    else if (team == scr_const.none)
        bit = NO_SPECTATE_NONE;
    else if (team == scr_const.freelook)
        bit = NO_SPECTATE_FREE_LOOK;
    else
    {
        Scr_RaiseArgError(0, "team must be \"axis\", \"allies\", \"none\", or \"freelook\"", 0);
        return;
    }
    // A nonzero second argument allows, so it clears the bit. With mask 0x7, allowing axis leaves
    // 0x5, and the other choices keep their state.
    if (Scr_ArgInt(1, 0))
        client->noSpectateMask &= ~bit;
    else
        client->noSpectateMask |= bit;
}

void PlayerCmd_allowads(uint32_t entref, int)
{
    GameClient *client = PlayerClient(entref);
    if (Scr_ArgCount(0) != 1)
        Scr_RaiseError("USAGE: <player> allowads( <boolean> )\n", 0);
    if (Scr_ArgInt(0, 0))
        client->ps.weapFlags &= ~WEAPFLAG_NO_ADS;
    else
    {
        client->ps.weapFlags |= WEAPFLAG_NO_ADS;
        // The flag alone says nothing about an aim already under way, so forbidding also cancels
        // that one. Allowing needs no such step.
        BG_CancelAimDownSight(&client->ps);
    }
}

void PlayerCmd_allowjump(uint32_t entref, int) { AllowByMoveFlag(entref, PMF_NO_JUMP); }

void PlayerCmd_allowsprint(uint32_t entref, int) { AllowByMoveFlag(entref, PMF_NO_SPRINT); }
