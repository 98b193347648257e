// Searches for advertised sessions a player can join while a match runs: the
// two search records the game sends, the two result records it reads, and
// the lobby's periodic follow-up of a paged search.
#include "online/live_local.h"

#include "universal/com_print.h"

#include <cstring>

namespace
{
// Builds a search record, sends it to the lobby as a kit task held in a task slot, and reads found
// sessions back from a bit stream. Both kinds of search go through Live_StartSearch, which needs
// just a Serialize method from the query. Records carry no field names, so the order and type of
// the writes are the format. A paged search is followed by handing its slot to
// Live_SetPagedSearchSlot and then calling Live_ContinuePagedQuery periodically.
LiveTaskSlot *live_pagedSearchSlot;
// True while there is no paged search to follow; Live_SetPagedSearchSlot changes it together with
// the slot.
bool live_pagedSearchDone = true;

void Live_SerializeQueryHead(const LiveSearchQueryHead &head, qbBitBuffer *buffer)
{
    qbBitBuffer_WriteInt32(buffer, head.queryId);
    qbBitBuffer_WriteInt32(buffer, head.maxResults);
}
template <typename Query>
void Live_StartSearch(LiveTaskSlot *slot, qbLobbyInterface *matchMaking, const Query &query)
{
    static qbBitBuffer record;
    // The record is static and the writers append at its bit count, so without this the last
    // search and its overflow mark would still be in it.
    std::memset(&record, 0, sizeof(record));
    query.Serialize(&record);
    slot->task = Live_Kit()->FindSessions(matchMaking, record);
    // No task means the request did not start: the slot is given back here, and the caller must
    // not poll it. The session operations raise the same error with 2, 3 and 4.
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(5);
    }
}
}  // namespace

LiveJoinInProgressQuery::LiveJoinInProgressQuery()
{
    head = {LIVE_QUERY_JOIN_IN_PROGRESS, LIVE_JOIN_QUERY_MAX_RESULTS};
    // A value the caller leaves unset goes out as INT32_MAX, not as an undefined number.
    for (int32_t &value : values)
        value = INT32_MAX;
    performance = 0;
}

void LiveJoinInProgressQuery::Serialize(qbBitBuffer *buffer) const
{
    Live_SerializeQueryHead(head, buffer);
    for (int32_t value : values)
        qbBitBuffer_WriteInt32(buffer, value);
    // The performance value ends the record for this query id only; with another id in the head
    // the record is one value shorter.
    if (head.queryId == LIVE_QUERY_JOIN_IN_PROGRESS)
        qbBitBuffer_WriteInt32(buffer, performance);
}

LiveJoinInProgressPagedQuery::LiveJoinInProgressPagedQuery(int maxResults)
{
    head = {LIVE_QUERY_JOIN_IN_PROGRESS_PAGED, maxResults};
    offset = 0;
    netcodeVersion = 0;
}

void LiveJoinInProgressPagedQuery::Serialize(qbBitBuffer *buffer) const
{
    Live_SerializeQueryHead(head, buffer);
    // The offset carries the unsigned tag and the version the signed one; swapping the writers
    // would change the tags although the 32 bits stay alike.
    qbBitBuffer_WriteUInt32(buffer, offset);
    qbBitBuffer_WriteInt32(buffer, netcodeVersion);
}

// Reads in the order in which MatchMakingInfo_Serialize writes the kit's part: address, session
// id, key, slot values, kit values. The chain stops at the first failure, so on false the fields
// before it are already filled and the later ones keep their old content.
bool LiveSearchResultHead::Deserialize(qbBitReader *reader)
{
    return qbBitReader_ReadBlob(reader, hostAddr, sizeof(hostAddr)) &&
           qbBitReader_ReadBlob(reader, &sessionId, sizeof(sessionId)) &&
           qbBitReader_ReadBlob(reader, sessionKey, sizeof(sessionKey)) &&
           qbBitReader_ReadInt32(reader, &slotValues[0]) && qbBitReader_ReadInt32(reader, &slotValues[1]) &&
           qbBitReader_ReadInt32(reader, &slotValues[2]) && qbBitReader_ReadInt32(reader, &slotValues[3]) &&
           qbBitReader_ReadUInt32(reader, &kitValues[0]) && qbBitReader_ReadUInt32(reader, &kitValues[1]);
}

bool LiveJoinInProgressResult::Deserialize(qbBitReader *reader)
{
    if (!head.Deserialize(reader))
        return false;
    // The game's values follow the head directly; a record with too few of them fails, though the
    // head was read.
    for (int32_t &value : values)
    {
        if (!qbBitReader_ReadInt32(reader, &value))
            return false;
    }
    return true;
}

bool LiveJoinInProgressPagedResult::Deserialize(qbBitReader *reader)
{
    return head.Deserialize(reader) && qbBitReader_ReadInt32(reader, &value);
}

void Live_StartFindSessions(LiveTaskSlot *slot, int gameMode, int gametype, int netcodeVersion, int mapPacks,
                            int playlistVersion, int slotsNeededOnTeam, int performance)
{
    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    // Without a lobby or a slot nothing is sent and no error is raised; the slot's task stays as
    // it was.
    if (!matchMaking || !slot)
        return;
    LiveJoinInProgressQuery query;
    query.values[LIVE_QUERY_GAMETYPE] = gametype;
    query.values[LIVE_QUERY_GAMEMODE] = gameMode;
    query.values[LIVE_QUERY_NETCODE_VERSION] = netcodeVersion;
    query.values[LIVE_QUERY_MAPPACKS] = mapPacks;
    query.values[LIVE_QUERY_PLAYLIST_VERSION] = playlistVersion;
    query.values[LIVE_QUERY_SLOTS_NEEDED] = slotsNeededOnTeam;
    query.performance = performance;
    Com_PrintToChannel(
        CON_CHANNEL_DONTFILTER,
        "finding sessions with gameMode %i, gametype %i, netcodeversion %i, mappacks %i, playlistversion %i, slotsneededonteam %i, performance %i\n",
        gameMode, gametype, netcodeVersion, mapPacks, playlistVersion, slotsNeededOnTeam, performance);
    Live_StartSearch(slot, matchMaking, query);
}

void Live_StartFindSessionsPaged(LiveTaskSlot *slot, int netcodeVersion, uint32_t offset, int maxResults)
{
    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    if (!matchMaking || !slot)
        return;
    // The page size goes into the head through the constructor, while the offset says where in the
    // results the page starts.
    LiveJoinInProgressPagedQuery query(maxResults);
    query.offset = offset;
    query.netcodeVersion = netcodeVersion;
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "finding sessions with netcodeversion %i, offset %i\n",
                                netcodeVersion, static_cast<int>(offset));
    Live_StartSearch(slot, matchMaking, query);
}

int Live_PollSessionFind(LiveTaskSlot *slot, int *)
{
    // The search's results are not read: a search never reports done.
    if (!slot)
        return 0;
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retrieve session find status\n");
    return 2;
}

// A slot starts the follow-up again, even after an earlier search was done; null ends it.
void Live_SetPagedSearchSlot(LiveTaskSlot *slot)
{
    live_pagedSearchSlot = slot;
    live_pagedSearchDone = slot == nullptr;
}

void Live_ContinuePagedQuery(int elapsedMs)
{
    // Invites come first because the returns below leave the function when there is no search to
    // follow.
    Live_SendInvites(0, elapsedMs, LIVE_INVITE_PERIOD_MS);
    if (live_pagedSearchDone || !live_pagedSearchSlot)
        return;
    int results = 0;
    // Anything but 1 keeps the slot, to be polled again on the next call.
    if (Live_PollSessionFind(live_pagedSearchSlot, &results) != 1)
        return;
    Live_FreeTaskSlot(live_pagedSearchSlot);
    live_pagedSearchSlot = nullptr;
    if (results >= LIVE_PAGED_RESPAWN_RESULTS)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER,
                                    "Received %i results in last query, spawning another %i tasks\n", results, 1);
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Received %i results in last query, not caling any more\n", results);
    live_pagedSearchDone = true;
}
