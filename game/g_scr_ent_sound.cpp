// The entity methods that play sounds at an entity: one-shot sounds as
// temporary event entities (for everyone, one player or one team's battle
// chatter) and the looping sound the entity carries in its own state.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"

#include "playersim/bg_events.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstdint>

namespace
{
constexpr int SERVER_INSTANCE = 0;
// Fade times of looping sounds, in seconds.
constexpr float MAX_LOOP_FADE_SECONDS = 32.0f;
// After a stop the entity stays sent to every client this long, so that
// each hears the sound end.
constexpr int LOOP_STOP_BROADCAST_MS = 300;
constexpr int BROADCAST_FOREVER = -1;

// A sound event at the entity for every client.
gentity *SpawnSoundEvent(const gentity *ent, int event, uint16_t aliasIndex)
{
    gentity *sound = G_SpawnEventEntity(ent->r.currentOrigin, event);
    G_SetEntityBroadcast(sound);
    sound->s.eventParm = aliasIndex;
    return sound;
}

void HideFromEveryone(gentity *ent)
{
    ent->r.clientMask[0] = UINT32_MAX;
    ent->r.clientMask[1] = UINT32_MAX;
}

void ShowToClient(gentity *ent, int clientNum) { ent->r.clientMask[clientNum >> 5] &= ~(1u << (clientNum & 31)); }

void PlaySound(uint32_t entref, int event, const char *name)
{
    const gentity *ent = G_MethodEntity(entref);
    SpawnSoundEvent(ent, event, G_SoundConfigIndex(Scr_ArgString(0, SERVER_INSTANCE)));
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count != 1)
        Scr_RaiseError(Com_FormatTemp("%s has %d parameters.  There should be exactly one.", name, count),
                       SERVER_INSTANCE);
}

// A fade time argument in whole milliseconds (seconds x scale); outside 0 to
// 32 seconds is an argument error.
int FadeArg(int argIndex, const char *method, float scale)
{
    const float seconds = Scr_ArgFloat(argIndex, SERVER_INSTANCE);
    if (!(seconds >= 0.0f && seconds <= MAX_LOOP_FADE_SECONDS))
        Scr_RaiseArgError(
            argIndex,
            Com_FormatTemp("%s: invalid fade value %f. it must be between 0 and 32 seconds.", method, seconds),
            SERVER_INSTANCE);
    return Math_TruncateToInt(seconds * scale);
}

// The looping sound word: the alias index low, the signed fade above it.
int32_t LoopSoundWord(uint32_t aliasIndex, int fadeMs)
{
    return static_cast<int32_t>((aliasIndex & 0xFFFFu) | (static_cast<uint32_t>(fadeMs) << 16));
}
}  // namespace

void ScriptEntCmd_playsound(uint32_t entref, int) { PlaySound(entref, EV_SOUND_ALIAS, "playsound"); }

void ScriptEntCmd_playsoundasmaster(uint32_t entref, int)
{
    PlaySound(entref, EV_SOUND_ALIAS_AS_MASTER, "playsoundasmaster");
}

// The team and the player are checked before the event is made, so that a
// bad call plays nothing rather than the chatter to every client.
void ScriptEntCmd_playbattlechattertoteam(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    const uint16_t first = G_SoundConfigIndex(Scr_ArgString(0, SERVER_INSTANCE));
    const uint16_t second = G_SoundConfigIndex(Scr_ArgString(1, SERVER_INSTANCE));
    const uint32_t teamName = Scr_ArgStringId(2, SERVER_INSTANCE);
    int team;
    if (teamName == scr_const.allies)
        team = TEAM_ALLIES;
    else if (teamName == scr_const.axis)
        team = TEAM_AXIS;
    else
    {
        Scr_RaiseError(
            Com_FormatTemp("Illegal team string '%s'. Must be allies, or axis.", Scr_ArgString(2, SERVER_INSTANCE)),
            SERVER_INSTANCE);
        return;
    }
    if (Scr_ArgCount(SERVER_INSTANCE) > 3 && !G_ScriptArgPlayer(3))
        return;
    gentity *sound = SpawnSoundEvent(ent, EV_SOUND_BATTLECHAT_ALIAS, first);
    sound->s.un1.secondSoundAlias = second;
    HideFromEveryone(sound);
    const int maxClients = Dvar_GetInt(g_maxclients);
    for (int i = 0; i < maxClients && i < MAX_GAME_CLIENTS; i++)
    {
        const gentity &player = g_entities[i];
        if (player.r.inUse && player.client && player.client->clientState.team == team)
            ShowToClient(sound, i);
    }
}

// The player is checked before the event is made, so that a bad call plays
// nothing rather than the sound to every client.
void ScriptEntCmd_playsoundtoplayer(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    const uint16_t alias = G_SoundConfigIndex(Scr_ArgString(0, SERVER_INSTANCE));
    const gentity *player = G_ScriptArgPlayer(1);
    if (!player)
        return;
    gentity *sound = SpawnSoundEvent(ent, EV_SOUND_ALIAS, alias);
    HideFromEveryone(sound);
    ShowToClient(sound, G_EntityNumber(player));
}

void ScriptEntCmd_playloopsound(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const uint16_t alias = G_SoundConfigIndex(Scr_ArgString(0, SERVER_INSTANCE));
    const int fade = Scr_ArgCount(SERVER_INSTANCE) == 2 ? FadeArg(1, "playloopsound", 1000.0f) : 0;
    ent->s.loopSound = LoopSoundWord(alias, fade);
    ent->r.broadcastTime = BROADCAST_FOREVER;
}

void ScriptEntCmd_stoploopsound(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    ent->r.broadcastTime = level.time + LOOP_STOP_BROADCAST_MS;
    if (!Scr_ArgCount(SERVER_INSTANCE))
    {
        ent->s.loopSound = 0;
        return;
    }
    // The alias stays, so that clients fade it out.
    const int fade = FadeArg(0, "stoploopsound", -1000.0f);
    ent->s.loopSound = LoopSoundWord(static_cast<uint32_t>(ent->s.loopSound), fade);
}
