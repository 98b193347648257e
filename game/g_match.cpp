// The rank order of the clients, the resolution of the running vote and
// the end of the level.
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"

#include "server/server.h"
#include "universal/cmd.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cmath>
#include <cstdlib>

namespace
{
// What the rank order reads of one client, gathered into one small record
// before the sort: the comparisons then read these records instead of the
// clients' large ones, which lie far apart in memory.
struct RankKey
{
    bool connecting;
    bool spectator;
    int32_t score;
    int32_t deaths;
};
RankKey rankKeys[MAX_GAME_CLIENTS];

// Connecting clients last, then spectators by number; the others by score
// (higher first), then deaths (fewer first).
int CompareClientRanks(const void *a, const void *b)
{
    const int na = *static_cast<const int32_t *>(a);
    const int nb = *static_cast<const int32_t *>(b);
    const RankKey &ka = rankKeys[na];
    const RankKey &kb = rankKeys[nb];
    if (ka.connecting)
        return 1;
    if (kb.connecting)
        return -1;
    if (ka.spectator && kb.spectator)
        return na < nb ? -1 : (na > nb ? 1 : 0);
    if (ka.spectator)
        return 1;
    if (kb.spectator)
        return -1;
    if (ka.score != kb.score)
        return ka.score > kb.score ? -1 : 1;
    if (ka.deaths != kb.deaths)
        return ka.deaths < kb.deaths ? -1 : 1;
    return 0;
}

void SendToAll(const char *key) { SV_SendGameCommand(-1, 1, Com_FormatTemp("%c \"%s\"", 'e', key)); }
}  // namespace

void G_RecomputeClientRanks()
{
    level.numConnectedClients = 0;
    level.numVotingClients = 0;
    for (int i = 0; i < level.maxclients && i < MAX_GAME_CLIENTS; i++)
    {
        const GameClient &client = g_clients[i];
        if (client.connected == CON_DISCONNECTED)
            continue;
        level.sortedClients[level.numConnectedClients++] = i;
        const bool spectator = client.clientState.team == TEAM_SPECTATOR;
        rankKeys[i] = {client.connected == CON_CONNECTING, spectator, client.score, client.deaths};
        if (!spectator && client.connected == CON_CONNECTED)
            level.numVotingClients++;
    }
    std::qsort(level.sortedClients, level.numConnectedClients, sizeof(level.sortedClients[0]), CompareClientRanks);
    level.ranksChanged = 1;
}

int G_VoteOutcome(int voters, int yes, int no, bool timeUp, float abstainWeight)
{
    if (!timeUp)
    {
        const int need = voters / 2 + 1;
        if (yes >= need)
            return 1;
        if (no > voters - need)
            return -1;
        return 0;
    }
    const int abstainers = voters - yes - no;
    return yes > no + static_cast<int>(std::ceil(abstainers * abstainWeight)) ? 1 : -1;
}

void G_ResolveVote()
{
    if (level.voteExecuteTime && level.voteExecuteTime < level.time)
    {
        level.voteExecuteTime = 0;
        // The vote string holds a fixed command and checked names only.
        Cbuf_AddText(0, Com_FormatTemp("%s\n", level.voteString));
    }
    if (!level.voteTime)
        return;
    const int outcome = G_VoteOutcome(level.numVotingClients, level.voteYes, level.voteNo, level.time >= level.voteTime,
                                      Dvar_GetFloat(g_voteAbstainWeight));
    if (!outcome)
        return;
    if (outcome > 0)
    {
        SendToAll("GAME_VOTEPASSED");
        level.voteExecuteTime = level.time + VOTE_EXECUTE_DELAY_MS;
    }
    else
        SendToAll("GAME_VOTEFAILED");
    level.voteTime = 0;
    SV_SetConfigstring(CS_VOTE_TIME, "");
}

void ExitLevel()
{
    Cbuf_AddText(0, "map_rotate\n");
    level.teamScores[0] = 0;
    level.teamScores[1] = 0;
    const int slots = Dvar_GetInt(g_maxclients);
    for (int i = 0; i < slots && i < MAX_GAME_CLIENTS; i++)
    {
        if (g_clients[i].connected == CON_CONNECTED)
            g_clients[i].score = 0;
    }
    for (int i = 0; i < slots && i < MAX_GAME_CLIENTS; i++)
    {
        if (g_clients[i].connected == CON_CONNECTED)
            g_clients[i].connected = CON_CONNECTING;
    }
    G_WriteGameLog("ExitLevel: executed\n");
}
