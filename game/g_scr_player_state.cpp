// The entity methods that only make sense on players: screen and view
// effects (shell shock, view kick, depth of field, vision lerp ratio,
// burning, electrifying, transport), poisoning and revival flags, movement
// speed, ammunition count, the persistent statistics of the player's client
// slot and the animation of a player corpse.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"

#include "playersim/bg_anim.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include "animation/animation.h"

#include <cmath>

namespace
{
// The script instance handed to the script calls in these methods.
constexpr int SERVER_INSTANCE = 0;

// 60 seconds, the limit that the error text gives in seconds.
constexpr int MAX_SHELLSHOCK_MS = 60000;
// Near blur must lie from 4 to 10. Far blur has just a lower limit here, because its upper limit
// is the near blur passed in the same call.
constexpr float DOF_NEAR_BLUR_MIN = 4.0f;
constexpr float DOF_NEAR_BLUR_MAX = 10.0f;
constexpr float DOF_FAR_BLUR_MIN = 0.0f;

// The statistics of a client slot: bytes below STAT_FIRST_INT, 32-bit
// integers up to STAT_LAST_INDEX; the two indices above are accepted and
// read 0 (the server keeps nothing there).
constexpr unsigned STAT_FIRST_INT = 2000;
// Inclusive, and compared as unsigned, so a negative index is refused by the same test.
constexpr unsigned STAT_LAST_ACCEPTED_INDEX = 3499;
constexpr unsigned STAT_BYTE_MAX = 255;

// A bit of legsAnim that is not part of the animation number and has to be masked off before the
// number is used.
constexpr int LEGS_ANIM_TOGGLE = 0x200;

// The client commands of the burn, electrify and transport effects.
constexpr char CMD_SET_BURN = 'W';
constexpr char CMD_SET_ELECTRIFIED = '(';
constexpr char CMD_SET_TRANSPORTED = ')';

// The entity of a client-check method: "USAGE: Must be called on a client".
gentity *ClientEntity(uint32_t entref)
{
    gentity *ent = G_MethodEntity(entref);
    // After the error the result is null, and the callers do nothing more in that case.
    if (!ent->client)
    {
        Scr_RaiseError("USAGE: Must be called on a client\n", SERVER_INSTANCE);
        return nullptr;
    }
    return ent;
}

// setburn, setelectrified and settransported: the time in whole
// milliseconds (truncated) to the player's client.
void SendTimedEffect(uint32_t entref, char command, const char *method)
{
    gentity *ent = G_MethodEntity(entref);
    const float seconds = Scr_ArgFloat(0, SERVER_INSTANCE);
    if (seconds < 0.0f)
    {
        Scr_RaiseArgError(0, "Time must be positive", SERVER_INSTANCE);
        return;
    }
    // The command is addressed by entity number, so the entity must be in use as well as have a
    // client record; otherwise it would go to a slot with no player behind it.
    if (!ent->r.inUse || !ent->client)
    {
        Scr_RaiseError(Com_FormatTemp("%s() called on an invalid client entity.\n", method), SERVER_INSTANCE);
        return;
    }
    // 2.5 seconds become 2500, so setburn sends the text "W 2500". Zero is accepted and sent as 0.
    const int ms = Math_TruncateToInt(seconds * 1000.0f);
    SV_SendGameCommand(G_EntityNumber(ent), 1, Com_FormatTemp("%c %i", command, ms));
}

void SpawnEventOnOrigin(uint32_t entref, int event)
{
    gentity *ent = G_MethodEntity(entref);
    // The place carries no meaning: the event is tied to its entity by otherEntityNum, so the
    // world's origin will do.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    gentity *eventEnt = G_SpawnEventEntity(origin, event);
    eventEnt->s.otherEntityNum = G_EntityNumber(ent);
}
}  // namespace

// A stricter relative of ClientEntity: the error names the entity's number, position, class and
// target name, so that a script author can find it in the map. It returns null for a non-player,
// and callers must stop then.
gentity *G_GetPlayerForMethod(uint32_t entref)
{
    gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
    {
        const float *at = ent->r.currentOrigin;
        // A target name of 0 is no string, so the text "<undefined>" is printed instead of looking
        // it up.
        Scr_RaiseServerError(
            Com_FormatTemp("only valid on players; called on entity %i at %.0f %.0f %.0f classname %s targetname %s\n",
                           G_EntityNumber(ent), at[0], at[1], at[2], Scr_StringText(ent->classname, SERVER_INSTANCE),
                           ent->targetname ? Scr_StringText(ent->targetname, SERVER_INSTANCE) : "<undefined>"),
            false);
        return nullptr;
    }
    return ent;
}

void ScriptEntCmd_getammocount(uint32_t entref, int)
{
    gentity *ent = G_GetPlayerForMethod(entref);
    if (!ent)
        return;
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(0, SERVER_INSTANCE));
    // Weapon 0 means that the name gave no weapon. It counts as no ammunition, and the ammunition
    // lookup is skipped.
    Scr_PushInt(weapon ? BG_WeaponTotalAmmo(&ent->client->ps, weapon) : 0, SERVER_INSTANCE);
}

void ScriptEntCmd_shellshock(uint32_t entref, int)
{
    gentity *ent = G_GetPlayerForMethod(entref);
    if (!ent)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE) != 2)
    {
        Scr_RaiseError("USAGE: <player> shellshock(<shellshockname>, <duration>)\n", SERVER_INSTANCE);
        return;
    }
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    // The search starts at 1 because index 0 stands for no shell shock, the value stopshellshock
    // writes.
    int slot = 1;
    // The bound is tested before the config string is read. Names match whatever their case, and
    // ending at MAX_SHELLSHOCKS means that none did.
    while (slot < MAX_SHELLSHOCKS && I_CompareCaseless(SV_ConfigstringText(CS_SHELLSHOCKS + slot), name))
        slot++;
    if (slot == MAX_SHELLSHOCKS)
    {
        Scr_RaiseError(Com_FormatTemp("shellshock '%s' was not precached\n", name), SERVER_INSTANCE);
        return;
    }
    // Rounds to the nearest millisecond: 2.0006 seconds give 2001. The floor matters for small
    // negative values: -0.001 becomes -0.5, then -1, which is refused, where plain truncation
    // would give 0 and let it through.
    const int ms = Math_TruncateToInt(std::floor(Scr_ArgFloat(1, SERVER_INSTANCE) * 1000.0f + 0.5f));
    if (ms < 0 || ms > MAX_SHELLSHOCK_MS)
    {
        Scr_RaiseArgError(1, Com_FormatTemp("duration %g should be >= 0 and <= 60", ms * 0.001), SERVER_INSTANCE);
        return;
    }

    PlayerNetState &ps = ent->client->ps;
    // Index, start time and length are stored together, and together they describe the effect. A
    // new shock replaces the one running.
    ps.shellshockIndex = slot;
    ps.shellshockTime = level.time;
    ps.shellshockDuration = ms;
    // A dead player gets the three values above but neither the movement flag nor the animation
    // event.
    if (ent->health > 0)
    {
        ps.pm_flags |= PMF_SHELLSHOCKED;
        // The animation event is handled by shared code that works through bgs, so it must point
        // at the level's data first.
        bgs = &level_bgs;
        BG_FireAnimEvent(&ps, ANIM_ET_SHELLSHOCK, false, false);
    }
}

void ScriptEntCmd_stopshellshock(uint32_t entref, int)
{
    gentity *ent = G_GetPlayerForMethod(entref);
    if (!ent)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE))
    {
        Scr_RaiseError("USAGE: <player> stopshellshock()\n", SERVER_INSTANCE);
        return;
    }
    PlayerNetState &ps = ent->client->ps;
    // Undoes the four changes shellshock makes to the player state. Calling it with no shock
    // active does no harm, as it just writes zeros and clears a clear flag.
    ps.shellshockIndex = 0;
    ps.shellshockTime = 0;
    ps.shellshockDuration = 0;
    ps.pm_flags &= ~PMF_SHELLSHOCKED;
}

void ScriptEntCmd_setdepthoffield(uint32_t entref, int)
{
    gentity *ent = G_GetPlayerForMethod(entref);
    if (!ent)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE) != 6)
    {
        Scr_RaiseError("Incorrect number of parameters\n", SERVER_INSTANCE);
        return;
    }
    // All six values are read and checked before the player state is written, so a call that stops
    // at a bad value leaves the old settings whole.
    float nearStart = Scr_ArgFloat(0, SERVER_INSTANCE);
    float nearEnd = Scr_ArgFloat(1, SERVER_INSTANCE);
    float farStart = Scr_ArgFloat(2, SERVER_INSTANCE);
    float farEnd = Scr_ArgFloat(3, SERVER_INSTANCE);
    const float nearBlur = Scr_ArgFloat(4, SERVER_INSTANCE);
    const float farBlur = Scr_ArgFloat(5, SERVER_INSTANCE);
    if (nearStart < 0.0f)
    {
        Scr_RaiseArgError(0, "near start must be >= 0", SERVER_INSTANCE);
        return;
    }
    if (nearEnd < 0.0f)
    {
        Scr_RaiseArgError(1, "near end must be >= 0", SERVER_INSTANCE);
        return;
    }
    if (farStart < 0.0f)
    {
        Scr_RaiseArgError(2, "far start must be >= 0", SERVER_INSTANCE);
        return;
    }
    if (farEnd < 0.0f)
    {
        Scr_RaiseArgError(3, "far end must be >= 0", SERVER_INSTANCE);
        return;
    }
    // Checked even if the near range turns out to be switched off below, so a script that wants
    // only far blur must still pass a near blur from 4 to 10.
    if (nearBlur < DOF_NEAR_BLUR_MIN || nearBlur > DOF_NEAR_BLUR_MAX)
    {
        Scr_RaiseArgError(4,
                          Com_FormatTemp("near blur should be between %g and %g", DOF_NEAR_BLUR_MIN, DOF_NEAR_BLUR_MAX),
                          SERVER_INSTANCE);
        return;
    }
    // Far blur may not exceed near blur: with a near blur of 6, a far blur of 6 passes and 7 is
    // refused. Zero is allowed and switches the far range off.
    if (farBlur < DOF_FAR_BLUR_MIN || farBlur > nearBlur)
    {
        Scr_RaiseArgError(5, Com_FormatTemp("far blur should be >= %g and <= near blur", DOF_FAR_BLUR_MIN),
                          SERVER_INSTANCE);
        return;
    }
    // An empty or reversed range means off, stored as 0 and 0: a start of 50 with an end of 50
    // does this. Written as a negation, the test is also true if either value is not a number.
    if (!(nearStart < nearEnd))
    {
        nearStart = 0.0f;
        nearEnd = 0.0f;
    }
    // The far range is off in the same way, and also when its blur is 0 whatever the distances
    // are.
    if (farStart >= farEnd || farBlur == 0.0f)
    {
        farStart = 0.0f;
        farEnd = 0.0f;
    }
    else if (farStart < nearEnd)
    {
        Scr_RaiseArgError(
            2,
            "far start must be >= near end, or far depth of field should be disabled with far start >= far end or far blur == 0",
            SERVER_INSTANCE);
    }
    PlayerNetState &ps = ent->client->ps;
    ps.dofNearStart = nearStart;
    ps.dofNearEnd = nearEnd;
    ps.dofFarStart = farStart;
    ps.dofFarEnd = farEnd;
    ps.dofNearBlur = nearBlur;
    ps.dofFarBlur = farBlur;
}

void ScriptEntCmd_setburn(uint32_t entref, int) { SendTimedEffect(entref, CMD_SET_BURN, "setburn"); }

void ScriptEntCmd_setelectrified(uint32_t entref, int)
{
    SendTimedEffect(entref, CMD_SET_ELECTRIFIED, "setelectrified");
}

void ScriptEntCmd_settransported(uint32_t entref, int)
{
    SendTimedEffect(entref, CMD_SET_TRANSPORTED, "settransported");
}

// The revival flag lives in the client record, so both methods are for
// players only (another entity has no record to read).
void ScriptEntCmd_needsrevive(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    if (!ent->client)
        return;
    const bool on = Scr_ArgInt(0, SERVER_INSTANCE) != 0;
    GameClient *client = ent->client;
    // BG_SetClientNeedsRevive is shared code that works on bgs, so the level's data is selected
    // before the call.
    bgs = &level_bgs;
    BG_SetClientNeedsRevive(client->ps.clientNum, on);
    // The flag is kept twice, in the shared data above and in the client state. isinsecondchance
    // reads this copy, so both have to be written.
    client->clientState.needsRevive = on ? 1 : 0;
}

void ScriptEntCmd_isinsecondchance(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    if (!ent->client)
        return;
    // Second chance is the same flag that needsrevive sets; there is no separate state for it.
    Scr_PushBool(ent->client->clientState.needsRevive, SERVER_INSTANCE);
}

void ScriptEntCmd_starttanning(uint32_t entref, int) { SpawnEventOnOrigin(entref, EV_TANNING); }

void ScriptEntCmd_stopburning(uint32_t entref, int) { SpawnEventOnOrigin(entref, EV_STOP_BURNING); }

void ScriptEntCmd_setviewmodeldepthoffield(uint32_t entref, int)
{
    gentity *ent = G_GetPlayerForMethod(entref);
    if (!ent)
        return;
    const float start = Scr_ArgFloat(0, SERVER_INSTANCE);
    const float end = Scr_ArgFloat(1, SERVER_INSTANCE);
    if (start < 0.0f)
    {
        Scr_RaiseArgError(0, "start must be >= 0", SERVER_INSTANCE);
        return;
    }
    if (end < 0.0f)
    {
        Scr_RaiseArgError(1, "end must be >= 0", SERVER_INSTANCE);
        return;
    }
    PlayerNetState &ps = ent->client->ps;
    // An end at or before the start switches the effect off: 5 and 5 are stored as 0 and 0, while
    // 5 and 20 are kept as given.
    const bool range = start < end;
    ps.dofViewmodelStart = range ? start : 0.0f;
    ps.dofViewmodelEnd = range ? end : 0.0f;
}

void ScriptEntCmd_viewkick(uint32_t entref, int)
{
    gentity *ent = G_GetPlayerForMethod(entref);
    if (!ent)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE) != 2)
    {
        Scr_RaiseError("USAGE: <player> viewkick <force 0-127> <source position>\n", SERVER_INSTANCE);
        return;
    }
    const int force = Scr_ArgInt(0, SERVER_INSTANCE);
    float source[3];
    Scr_ArgFiniteVector(1, source, SERVER_INSTANCE);
    // The force is a percentage of the player's maximum health, and the 50 added before dividing
    // is half a unit for rounding. Force 25 with a maximum of 200 gives 5050 / 100, about 50.
    // Working in double keeps a large force from overflowing the product.
    const int damage = Math_DamageToInt((static_cast<double>(force) * ent->maxhealth + 50.0) / 100.0);
    if (damage < 0)
    {
        Scr_RaiseError(Com_FormatTemp("viewkick: damage %g < 0\n", static_cast<double>(force)), SERVER_INSTANCE);
        return;
    }
    GameClient *client = ent->client;
    // No health is lost: the kick borrows the damage feedback. The value replaces what has
    // gathered there, whereas finishplayerdamage adds to it.
    client->damageTaken = damage;
    // Points from the source to the player and is not shortened to unit length: a source at 0 0 0
    // and a player at 100 0 0 give 100 0 0.
    Math_SubtractVec3(client->ps.origin, source, client->damageDir);
}

void ScriptEntCmd_visionsetlerpratio(uint32_t entref, int)
{
    gentity *ent = ClientEntity(entref);
    if (!ent)
        return;
    const float ratio = Scr_ArgFloat(0, SERVER_INSTANCE);
    // Values outside the range are held at its ends without an error: 1.5 is stored as 1 and -0.2
    // as 0.
    ent->client->ps.visionSetLerpRatio = ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio);
}

void ScriptEntCmd_startpoisoning(uint32_t entref, int)
{
    if (gentity *ent = ClientEntity(entref))
        ent->client->ps.poisoned = 1;
}

void ScriptEntCmd_stoppoisoning(uint32_t entref, int)
{
    if (gentity *ent = ClientEntity(entref))
        ent->client->ps.poisoned = 0;
}

void ScriptEntCmd_isflared(uint32_t entref, int)
{
    // There is no flag for being flared. The answer comes from the ratio that visionsetlerpratio
    // stores, so any value above 0 set there makes this true.
    if (gentity *ent = ClientEntity(entref))
        Scr_PushBool(ent->client->ps.visionSetLerpRatio > 0.0f, SERVER_INSTANCE);
}

void ScriptEntCmd_ispoisoned(uint32_t entref, int)
{
    if (gentity *ent = ClientEntity(entref))
        Scr_PushBool(ent->client->ps.poisoned, SERVER_INSTANCE);
}

void ScriptEntCmd_getstat(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const int index = Scr_ArgInt(0, SERVER_INSTANCE);
    if (!ent->client)
    {
        Scr_RaiseError("getstat: entity must be a player entity", SERVER_INSTANCE);
        return;
    }
    // The cast turns a negative index into a huge number, so this one test covers both ends: 3499
    // passes, 3500 and -1 do not.
    if (static_cast<unsigned>(index) > STAT_LAST_ACCEPTED_INDEX)
    {
        Scr_RaiseError(Com_FormatTemp("getstat: invalid index %i", index), SERVER_INSTANCE);
        return;
    }
    // Having a client record does not prove that somebody is connected, so the connection state is
    // tested before the slot's statistics are read.
    if (ent->client->connected < CON_CONNECTING)
    {
        Scr_RaiseError("getstat: called on a disconnected player", SERVER_INSTANCE);
        return;
    }
    Scr_PushInt(SV_GetClientStat(G_EntityNumber(ent), index), SERVER_INSTANCE);
}

void ScriptEntCmd_setstat(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
    {
        Scr_RaiseError("setstat: entity must be a player entity", SERVER_INSTANCE);
        return;
    }
    // Statistics persist, so altered scripts may not write them. This is a script error, while the
    // developer setting below only prints a message and lets the script go on without the write.
    if (Scr_ImpureScriptsLoaded())
    {
        Scr_RaiseError("setstat: impure scripts loaded.", SERVER_INSTANCE);
        return;
    }
    if (Dvar_GetBool(com_developerScript))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "setstat: developer_script must be false.\n");
        return;
    }
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    // The count is checked before either argument is read.
    if (count != 2)
    {
        Scr_RaiseError(Com_FormatTemp("setstat: takes 2 arguments, got %i.\n", count), SERVER_INSTANCE);
        return;
    }
    const int index = Scr_ArgInt(0, SERVER_INSTANCE);
    const int value = Scr_ArgInt(1, SERVER_INSTANCE);
    if (static_cast<unsigned>(index) > STAT_LAST_ACCEPTED_INDEX)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("setstat: invalid index %i", index), SERVER_INSTANCE);
        return;
    }
    // Below index 2000 a statistic is one byte, so its value must be 0 to 255; the cast makes -1
    // fail too. Index 1999 with 256 is refused, and index 2000 with 256 is accepted as an integer.
    if (static_cast<unsigned>(index) < STAT_FIRST_INT && static_cast<unsigned>(value) > STAT_BYTE_MAX)
    {
        Scr_RaiseArgError(
            1, Com_FormatTemp("setstat: index %i is a byte value, and you're trying to set it to %i", index, value),
            SERVER_INSTANCE);
        return;
    }
    SV_SetClientStat(G_EntityNumber(ent), index, value);
}

void ScriptEntCmd_setstatlbbyname(uint32_t entref, int)
{
    if (!G_MethodEntity(entref)->client)
    {
        Scr_RaiseError("SetStatLBByName: entity must be a player entity", SERVER_INSTANCE);
        return;
    }
}

void ScriptEntCmd_removeplayerfromstatslb(uint32_t entref, int)
{
    if (!G_MethodEntity(entref)->client)
    {
        Scr_RaiseError("RemovePlayerFromStatsLB: entity must be a player entity", SERVER_INSTANCE);
        return;
    }
}

void ScriptEntCmd_setmovespeedscale(uint32_t entref, int)
{
    // The scale is kept in the client record, not in the player state, and is read from the script
    // only when the entity is a player.
    if (gentity *ent = G_GetPlayerForMethod(entref))
        ent->client->moveSpeedScale = Scr_ArgFloat(0, SERVER_INSTANCE);
}

void ScriptEntCmd_getcorpseanim(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    // The type is tested first because only a player corpse can be expected to own one of the
    // corpse slots looked up below.
    if (ent->s.eType != ET_PLAYER_CORPSE)
    {
        Scr_RaiseError("Only valid on player corpses", SERVER_INSTANCE);
        return;
    }
    const XAnimTree *tree = g_playerCorpseSlots[G_CorpseSlotForEntity(ent)].animTree;
    // A corpse slot whose tree was never built has no animation to name.
    if (!tree || !tree->anims)
        return;
    // Removes the toggle bit, so 0x205 becomes animation 5. The mask keeps the low 16 bits, so
    // that the number cannot spill into the tree index packed above it.
    const uint32_t anim = static_cast<uint32_t>(ent->s.un2.anim.legsAnim & ~LEGS_ANIM_TOGGLE) & 0xFFFF;
    const uint32_t treeIndex = static_cast<uint32_t>(Scr_AnimTreeIndex(tree->anims, SERVER_INSTANCE));
    // The tree index fills the upper 16 bits and the animation the lower: tree 3 and animation 5
    // make 0x00030005.
    Scr_PushAnim(treeIndex << 16 | anim, SERVER_INSTANCE);
}
