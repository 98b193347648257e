// Squads: players form squads inside their team.  A squad is owned by one
// player (its leader) and named by a small uid; every player carries a squad
// word in its network-visible client state:
//   bits 0-5   the squad uid
//   bits 6-11  the squad owner's client number
//   bit 12     set while the player is in a squad
//   bit 13     set while the squad is locked
// The server keeps the squad table (one record per client slot, as owner and
// as member), hands out uids, moves the leadership when the leader leaves,
// relays invitations and follow-me markers, and remembers memberships so that
// a reconnecting player can rejoin its squad.
//
// The client commands speak only for the client that sent them and name only
// slots in use; joining a squad through them needs an invitation from it or
// its challenge (which only an invitation carries), the same team as its
// owner, and an unlocked squad.
#include "server/sv_local.h"

#include "game/game.h"
#include "online/online.h"
#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// Bit 12 is what tells a real squad word from no squad: client 0 owning uid 0 would otherwise give
// the word 0, the value that stands for no squad.
constexpr int SQUAD_IN_SQUAD = 0x1000;
constexpr int SQUAD_LOCKED = 0x2000;
constexpr int SQUAD_UID_MASK = 0x3F;
constexpr int SQUAD_UIDS_PER_TEAM = 12;
constexpr int SQUAD_UPPER_TEAM = 1;    // this team's squads take the upper uid range
constexpr int SQUAD_UPPER_FIRST = 32;  // uids 32 to 43
constexpr int SQUAD_LOWER_FIRST = 0;   // uids 0 to 11
constexpr int SCRIPT_INSTANCE_SERVER = 0;
// Taking the random number modulo this gives 0 to 2147483646, so the cast to int32_t stays
// non-negative and the number survives being sent as "%i" and parsed back.
constexpr uint32_t CHALLENGE_MODULUS = 2147483647u;

enum SquadObituaryKind
{
    OBITUARY_NEW_LEADER = 5,
    OBITUARY_JOINED = 7,
    OBITUARY_REMOVED = 8,
    OBITUARY_MEMBER_LEFT = 9,
    OBITUARY_INVITED = 10,
    OBITUARY_LEADER_LEFT = 13,
};

// One record serves two roles. memberOf and ownerUserId describe the slot's player as a member;
// the other fields describe the squad the slot owns and count only while inUse is set.
struct SquadRecord
{
    uint8_t inUse;
    int32_t word;
    int32_t challenge;
    int32_t uid;
    int32_t memberOf;  // the owner of the squad this slot's player is in; -1 none
    float objective[3];
    uint8_t objectiveActive;
    uint64_t ownerUserId;
};

// An entry's index is not a client number: entries are found by clientNum, and only when used or
// spare is set, since a zeroed entry would otherwise match client 0.
struct SquadMembership
{
    int32_t clientNum;
    int32_t owner;
    uint8_t value;
    int32_t used;
    int32_t spare;
};

SquadRecord squad_records[MAX_CLIENTS];
SquadMembership squad_memberships[MAX_CLIENTS];
// Set by the first squad or membership written and cleared only by Squad_Init; while it is 0,
// Squad_RejoinOnConnect has nothing to look up.
uint8_t squad_active;
// A set bit means the uid is free. Uid n is bit n % 32 of entry n / 32, so uid 33 is bit 1 of
// entry 1.
uint32_t squad_freeUids[2];
// Bit o of entry n: client n was invited to the squad client o owns.
uint64_t squad_invitations[MAX_CLIENTS];
const DvarRecord *squads_debug;

bool Squad_Debug() { return squads_debug && Dvar_GetBool(squads_debug); }

// The arguments are evaluated only while the dvar is on, so they must have no side effects. The
// do/while wrapper makes the macro one statement, usable in an unbraced if.
#define SQUAD_DEBUG(...)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (Squad_Debug())                                                                                             \
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, __VA_ARGS__);                                                   \
    } while (0)

bool Squad_ValidNumber(int clientNum) { return clientNum >= 0 && clientNum < MAX_CLIENTS; }

// An invalid number or a slot without a client state reads as 0, the same as a player in no squad,
// so loops over the slots need no check of their own.
int Squad_Word(int clientNum)
{
    const ClientNetInfo *cs = Squad_ValidNumber(clientNum) ? G_ClientStateRecord(clientNum) : nullptr;
    return cs ? cs->squadID : 0;
}

void Squad_SetWord(int clientNum, int word)
{
    if (ClientNetInfo *cs = Squad_ValidNumber(clientNum) ? G_ClientStateRecord(clientNum) : nullptr)
        cs->squadID = word;
}

// Gives -1 for no squad, because 0 is a valid owner. For owner 5 and uid 33 the word is 0x1161:
// shifted right by 6 it is 69, and the mask with 63 drops the flag bits and leaves 5.
int Squad_OwnerOfWord(int word) { return (word & SQUAD_IN_SQUAD) ? (word >> 6) & 63 : -1; }

// Does no range check, unlike Squad_Word: the number must already be known to be valid. A slot
// without a client state gives team 0.
int Squad_TeamOf(int clientNum)
{
    const ClientNetInfo *cs = G_ClientStateRecord(clientNum);
    return cs ? cs->team : 0;
}

uint64_t Squad_UserIdOf(int clientNum) { return Live_GetClientUserId(Live_GetSessionClients(), clientNum); }

// Takes the lowest free uid of the team's range and marks it used; -1 when all 12 are taken. Team
// 1 searches 32 to 43, and every other team value searches 0 to 11. The caller owns the uid until
// it goes back through Squad_FreeUid.
int Squad_AllocUid(int team)
{
    const int first = team == SQUAD_UPPER_TEAM ? SQUAD_UPPER_FIRST : SQUAD_LOWER_FIRST;
    for (int uid = first; uid < first + SQUAD_UIDS_PER_TEAM; uid++)
    {
        uint32_t &mask = squad_freeUids[uid / 32];
        const uint32_t bit = 1u << (uid % 32);
        if (!(mask & bit))
            continue;
        mask &= ~bit;
        SQUAD_DEBUG("assigning squad uid %i\n", uid);
        return uid;
    }
    return -1;
}

// Freeing a uid twice changes nothing, as the bit is just set again. The range test keeps the
// index within the two mask entries and lets a -1 from a failed allocation pass harmlessly.
void Squad_FreeUid(int uid)
{
    if (uid < 0 || uid > 63)
        return;
    squad_freeUids[uid / 32] |= 1u << (uid % 32);
    SQUAD_DEBUG("Freeing squad uid %i\n", uid);
}

// Reuses the client's entry if it has one and takes a free one otherwise, so a client has at most
// one entry, naming its latest squad.
void Squad_WriteMembership(int clientNum, int owner)
{
    squad_active = 1;
    SquadMembership *entry = nullptr;
    for (SquadMembership &candidate : squad_memberships)
    {
        if ((candidate.used || candidate.spare) && candidate.clientNum == clientNum)
        {
            entry = &candidate;
            break;
        }
    }
    for (int i = 0; !entry && i < MAX_CLIENTS; i++)
    {
        if (!squad_memberships[i].used && !squad_memberships[i].spare)
            entry = &squad_memberships[i];
    }
    if (!entry)
        return;  // the list is full
    entry->clientNum = clientNum;
    entry->owner = owner;
    entry->value = 0;
    entry->used = 1;
    entry->spare = 0;
}

// "squadleader_changed" with (leader flag, uid) to the player's entity, when
// it is in use with a client and the scripts run.
void Squad_NotifyLeaderChanged(int clientNum, int isLeader, int uid)
{
    const GameEntityHead *ent = SV_EntityHead(clientNum);
    if (!ent || !ent->r.inUse || !ent->client)
        return;
    // These tests come before the pushes, so that no values are pushed without the notify that
    // takes them. The count of 2 passed below must match the number of pushes.
    if (!scr_const.squadleader_changed || !Scr_IsInstanceActive(SCRIPT_INSTANCE_SERVER))
        return;
    Scr_PushInt(isLeader, SCRIPT_INSTANCE_SERVER);
    Scr_PushInt(uid, SCRIPT_INSTANCE_SERVER);
    G_NotifyEntity(SV_GentityNum(clientNum), scr_const.squadleader_changed, 2);
}

// Overwrites whatever the owner's record held, so the owner must have left its earlier squad
// first; otherwise that squad's members would keep words naming a record that no longer describes
// it. The uid must come from Squad_AllocUid.
void Squad_Create(int owner, int uid)
{
    squad_active = 1;
    SquadRecord &record = squad_records[owner];
    // Also drops the objective and lock of an earlier squad. It leaves memberOf at 0, which would
    // name client 0, so that field is set again below.
    std::memset(&record, 0, sizeof(record));
    record.inUse = 1;
    const int word = (owner << 6) | SQUAD_IN_SQUAD | uid;
    Squad_SetWord(owner, word);
    record.memberOf = owner;
    record.ownerUserId = Squad_UserIdOf(owner);
    Squad_WriteMembership(owner, owner);
    record.word = word;
    // The challenge proves an invitation: it must not be guessable.
    record.challenge = static_cast<int32_t>(SV_RandomUInt32() % CHALLENGE_MODULUS);
    record.uid = uid;
    // Invitations to an earlier squad of this owner do not admit to this one.
    for (uint64_t &invitations : squad_invitations)
        invitations &= ~(1ull << owner);
    Squad_NotifyLeaderChanged(owner, 1, uid);
}

// Expects the new owner's record to hold the squad already, and the members, the old owner
// included, to still carry words naming the old owner: that is how the loop finds them. It
// replaces whole words, so newWord must include the lock bit.
void Squad_ChangeOwner(int newWord, int oldOwner)
{
    const int newOwner = (newWord >> 6) & 63;
    const int uid = newWord & SQUAD_UID_MASK;
    squad_records[newOwner].memberOf = newOwner;
    squad_records[newOwner].ownerUserId = Squad_UserIdOf(newOwner);
    Squad_NotifyLeaderChanged(newOwner, 1, uid);
    for (int i = 0; i < MAX_CLIENTS; i++)
    {
        if (Squad_OwnerOfWord(Squad_Word(i)) != oldOwner)
            continue;
        Squad_SetWord(i, newWord);
        squad_records[i].memberOf = newOwner;
        SQUAD_DEBUG("client %i is in squad owned by client %i, changing state\n", i, newOwner);
        Squad_WriteMembership(i, newOwner);
        Squad_NotifyLeaderChanged(oldOwner, 0, uid);
    }
}

// Takes a client out of the squad that owner leads. A leader's squad passes to another member or,
// if there is none, ends and gives its uid back. Returns 1 while the squad lives on and 0 when it
// has ended.
int Squad_RemoveClient(int clientNum, int owner)
{
    SQUAD_DEBUG("Removing client %i from squad %i\n", clientNum, owner);
    bool exists = true;
    if (clientNum != owner)
    {
        // Read before it is cleared, as the obituary to the remaining squad is addressed by this
        // word.
        const int oldWord = Squad_Word(clientNum);
        Squad_SetWord(clientNum, 0);
        G_SquadObituaryToSquad(oldWord, OBITUARY_REMOVED, clientNum);
        squad_records[clientNum].memberOf = -1;
        squad_records[clientNum].ownerUserId = 0;
    }
    else
    {
        SquadRecord &record = squad_records[owner];
        int heir = -1;
        // The heir is the member with the lowest client number, not the one who joined first.
        for (int i = 0; i < MAX_CLIENTS && heir < 0; i++)
        {
            if (i != owner && Squad_OwnerOfWord(Squad_Word(i)) == owner)
                heir = i;
        }
        if (heir >= 0)
        {
            // Only the owner bits change; uid and lock carry over. A locked squad 0x3161 (owner 5,
            // uid 33) passed to client 9 becomes 0x3261.
            const int newWord = (heir << 6) | SQUAD_IN_SQUAD | (record.word & (SQUAD_LOCKED | SQUAD_UID_MASK));
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "applying new squadid %i\n", newWord);
            // The copy hands over the uid, challenge and objective, so the uid is not freed here.
            // It must come before inUse is cleared, or the heir's record would be marked unused as
            // well.
            squad_records[heir] = record;
            record.inUse = 0;
            squad_records[heir].word = newWord;
            Squad_ChangeOwner(newWord, owner);
            // Squad_ChangeOwner has just given the leaver the new word too, since its old word
            // named itself as owner. Clearing it here takes the leaver out before the new leader
            // is announced.
            Squad_SetWord(owner, 0);
            G_SquadObituaryToSquad(newWord, OBITUARY_NEW_LEADER, heir);
        }
        else
        {
            SQUAD_DEBUG("Nobody left in squad to promote..\n");
            record.inUse = 0;
            Squad_FreeUid(record.uid);
            record.memberOf = -1;
            record.ownerUserId = 0;
            Squad_NotifyLeaderChanged(owner, 0, record.uid);
            exists = false;
        }
    }
    // Forgetting the membership keeps a player who left from being put back by
    // Squad_RejoinOnConnect. For a departing leader this also erases the entry Squad_ChangeOwner
    // has just written.
    for (SquadMembership &entry : squad_memberships)
    {
        if ((entry.used || entry.spare) && entry.clientNum == clientNum)
            std::memset(&entry, 0, sizeof(entry));
    }
    Squad_SetWord(clientNum, 0);
    const float nowhere[3] = {0.0f, 0.0f, 0.0f};
    G_SetSquadMapMarker(nowhere, 0, 0);
    return exists ? 1 : 0;
}

// Leaves the current squad first: a player is in one squad at a time.
void Squad_LeaveBeforeChange(int clientNum)
{
    const int owner = Squad_GetClientSquadOwner(clientNum);
    if (owner < 0)
        return;
    SQUAD_DEBUG("Client %i is in squad %i, removing!\n", clientNum, owner);
    Squad_RemoveClient(clientNum, owner);
}

void Squad_CreateWithUid(int clientNum, int team)
{
    // The uid is claimed before the old squad is left, so when none is free the player simply
    // stays where it is.
    const int uid = Squad_AllocUid(team);
    if (uid < 0)
        return;
    Squad_LeaveBeforeChange(clientNum);
    Squad_Create(clientNum, uid);
}

// Ignored unless the client leads a squad. Both the record's word, which later joiners copy, and
// the words of the present members have to change, or members would disagree about the lock.
void Squad_SetLocked(int clientNum, bool locked)
{
    if (!Squad_ValidNumber(clientNum) || Squad_GetClientSquadOwner(clientNum) != clientNum)
        return;
    SquadRecord &record = squad_records[clientNum];
    if (!record.inUse)
        return;
    record.word = locked ? (record.word | SQUAD_LOCKED) : (record.word & ~SQUAD_LOCKED);
    for (int i = 0; i < MAX_CLIENTS; i++)
    {
        const int word = Squad_Word(i);
        // Members are matched by uid, which is unique among living squads. The test for a non-zero
        // word matters for uid 0: a player in no squad has the word 0, whose uid bits are 0 too.
        if (word && (word & SQUAD_UID_MASK) == record.uid)
            Squad_SetWord(i, locked ? (word | SQUAD_LOCKED) : (word & ~SQUAD_LOCKED));
    }
}

// --- Arguments of the client commands --------------------------------------------

bool Squad_ParseInt(const char *text, long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 10);
    // The whole text must be a decimal number that fits a long: "12" passes, while "", "12abc" and
    // an out-of-range value, which sets errno, are refused.
    return text[0] && !*end && errno == 0;
}

// Argument index as a client slot in use (0 to sv_maxclients - 1).
bool Squad_SlotArgument(int index, int *clientNum)
{
    long value = 0;
    // The range is tested on the long, before it is used as an index or narrowed to int.
    if (!Squad_ParseInt(Cmd_ServerArgument(index), &value) || value < 0 || value >= SV_MaxClients())
        return false;
    if (svs.clients[value].state < CS_CONNECTED)
        return false;
    *clientNum = static_cast<int>(value);
    return true;
}

// Argument index must name the sender itself.
bool Squad_SenderArgument(int index, const ServerClient *sender)
{
    int clientNum = -1;
    return Squad_SlotArgument(index, &clientNum) && clientNum == SV_ClientNum(sender);
}

// Argument index as the owner of an existing squad.
bool Squad_OwnerArgument(int index, int *owner)
{
    // The order matters: the slot must be proved valid before *owner indexes the records.
    return Squad_SlotArgument(index, owner) && squad_records[*owner].inUse &&
           Squad_OwnerOfWord(squad_records[*owner].word) == *owner;
}

// Whether the player may join the squad through a client command.
bool Squad_MayJoin(int clientNum, int owner)
{
    if (Squad_GetClientSquadOwner(clientNum) == owner)
        return false;  // already in it
    // The lock is read from the owner's record, which Squad_SetLocked keeps in step with the
    // members' words.
    if (squad_records[owner].word & SQUAD_LOCKED)
        return false;
    return Squad_TeamOf(clientNum) == Squad_TeamOf(owner);
}

// The old squad is left first because the client's word is the only guide to it, and Squad_Join
// overwrites that word. Squad_MayJoin has ruled out that it is the same squad, so leaving cannot
// end the one about to be joined. The invitation is used up here.
void Squad_JoinByCommand(int clientNum, int owner)
{
    Squad_LeaveBeforeChange(clientNum);
    squad_invitations[clientNum] &= ~(1ull << owner);
    Squad_Join(clientNum, owner);
}
}  // namespace

// --- Services ----------------------------------------------------------------------

void Squad_Init()
{
    squads_debug = Dvar_DeclareBool("squads_debug", false, DVAR_FLAG_NONE, "Squads debug output");
    squad_freeUids[0] = squad_freeUids[1] = 0xFFFFFFFFu;
    squad_active = 0;
    std::memset(squad_records, 0, sizeof(squad_records));
    std::memset(squad_memberships, 0, sizeof(squad_memberships));
    std::memset(squad_invitations, 0, sizeof(squad_invitations));
    for (SquadRecord &record : squad_records)
    {
        // Zero would mean membership of client 0's squad, so the cleared records need -1.
        record.memberOf = -1;
        record.ownerUserId = 0;
    }
}

int Squad_GetClientSquadState(int clientNum) { return Squad_Word(clientNum); }

int Squad_GetClientSquadOwner(int clientNum) { return Squad_OwnerOfWord(Squad_Word(clientNum)); }

void Squad_CreateForClient(int clientNum, int team)
{
    if (!Squad_ValidNumber(clientNum))
        return;
    // A team of 0 means the client's own team; the team only selects the uid range.
    Squad_CreateWithUid(clientNum, team ? team : Squad_TeamOf(clientNum));
}

// Checks only that both numbers are valid and that the squad exists. Lock, team and invitation are
// the caller's business, and a client in another squad must have left it before.
void Squad_Join(int clientNum, int owner)
{
    if (!Squad_ValidNumber(clientNum) || !Squad_ValidNumber(owner) || !squad_records[owner].inUse)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Denied request from clientnum %i to join inactive squad %i\n",
                           clientNum, owner);
        return;
    }
    const SquadRecord &squad = squad_records[owner];
    // The record's word is copied whole, so the new member gets the same owner, uid and lock bits
    // as the others.
    Squad_SetWord(clientNum, squad.word);
    squad_records[clientNum].memberOf = owner;
    squad_records[clientNum].ownerUserId = Squad_UserIdOf(owner);
    G_SetSquadMapMarker(squad.objective, squad.word, squad.objectiveActive);
    Squad_WriteMembership(clientNum, owner);
    G_SquadObituaryToSquad(squad.word, OBITUARY_JOINED, clientNum);
    SQUAD_DEBUG("setting clientnum %i's squadid to be %i\n", clientNum, squad.word);
}

// Returns 0 both when the client was in no squad and when its leaving ended the squad; 1 means the
// squad goes on without it.
int Squad_LeaveCurrent(int clientNum)
{
    const int owner = Squad_GetClientSquadOwner(clientNum);
    if (owner < 0)
        return 0;
    return Squad_RemoveClient(clientNum, owner);
}

void Squad_Lock(int clientNum) { Squad_SetLocked(clientNum, true); }

void Squad_Unlock(int clientNum) { Squad_SetLocked(clientNum, false); }

void Squad_SetObjective(int squadWord, const float *position, int active)
{
    for (SquadRecord &record : squad_records)
    {
        // The whole word must match, lock bit included, so the caller has to pass the squad's
        // current word: 0x1161 no longer finds a squad that has since been locked as 0x3161.
        if (!record.inUse || record.word != squadWord)
            continue;
        // The position is read only when the marker is active, so it may be null otherwise. The
        // height is not taken from it and stays at the 0 set by Squad_Create.
        if (active)
        {
            record.objective[0] = position[0];
            record.objective[1] = position[1];
        }
        record.objectiveActive = active ? 1 : 0;
        return;
    }
}

void Squad_RejoinOnConnect(int clientNum, int team)
{
    if (!team || !squad_active || !Squad_ValidNumber(clientNum))
        return;
    const SquadMembership *entry = nullptr;
    for (const SquadMembership &candidate : squad_memberships)
    {
        if ((candidate.used || candidate.spare) && candidate.clientNum == clientNum)
        {
            entry = &candidate;
            break;
        }
    }
    if (!entry || !Squad_ValidNumber(entry->owner))
        return;
    // Copied out because Squad_Create may rewrite the membership entry it comes from.
    const int owner = entry->owner;
    const SquadRecord &record = squad_records[owner];
    // If the remembered owner no longer has a squad, one is made anew under that same owner. If no
    // uid is free the record stays unused, and Squad_Join below refuses and logs the request.
    if (record.word <= 0 || !record.inUse)
    {
        const int uid = Squad_AllocUid(team);
        if (uid >= 0)
            Squad_Create(owner, uid);
    }
    Squad_Join(clientNum, owner);
}

// Clears the invitations this slot has received, so they do not pass to the next player in it.
// Those it has sent as an owner are cleared when it next creates a squad.
void Squad_ForgetInvitations(int clientNum)
{
    if (Squad_ValidNumber(clientNum))
        squad_invitations[clientNum] = 0;
}

// --- Client commands -------------------------------------------------------------

void SV_ClientCreateSquad_f(ServerClient *client)
{
    if (!Squad_SenderArgument(1, client))
        return;
    const int clientNum = SV_ClientNum(client);
    Squad_CreateWithUid(clientNum, Squad_TeamOf(clientNum));
}

void SV_ClientJoinSquad_f(ServerClient *client)
{
    int owner = -1;
    long challenge = 0;
    if (!Squad_SenderArgument(1, client) || !Squad_OwnerArgument(2, &owner) ||
        !Squad_ParseInt(Cmd_ServerArgument(3), &challenge))
        return;
    const int clientNum = SV_ClientNum(client);
    SQUAD_DEBUG("Received request from client %i to join squad %i with challenge %i\n", clientNum, owner,
                static_cast<int>(challenge));
    // The right challenge alone is not enough: a locked squad, another team's squad or the
    // client's present one is still refused.
    if (challenge != squad_records[owner].challenge || !Squad_MayJoin(clientNum, owner))
        return;
    SQUAD_DEBUG("join squad challenge checks out, adding client %i to squad %i\n", clientNum, owner);
    Squad_JoinByCommand(clientNum, owner);
}

void SV_ClientLeaveSquad_f(ServerClient *client)
{
    if (!Squad_SenderArgument(1, client))
        return;
    const int clientNum = SV_ClientNum(client);
    const int owner = Squad_GetClientSquadOwner(clientNum);
    if (owner < 0)
        return;
    // Sent before the removal, while the client still carries its squad word and the owner found
    // above still leads the squad.
    G_SquadObituaryToClient(owner, owner == clientNum ? OBITUARY_LEADER_LEFT : OBITUARY_MEMBER_LEFT, clientNum);
    SQUAD_DEBUG("Leavesquad: Decided client %i belongs to squad %i\n", clientNum, owner);
    Squad_RemoveClient(clientNum, owner);
}

void SV_ClientInviteToSquad_f(ServerClient *client)
{
    int invitee = -1;
    if (!Squad_SlotArgument(1, &invitee) || !Squad_SenderArgument(2, client))
        return;
    const int inviter = SV_ClientNum(client);
    // Only an owner invites, into its own unlocked squad, players of its team
    // that are not in it yet.
    if (invitee == inviter || !squad_records[inviter].inUse || Squad_GetClientSquadOwner(inviter) != inviter ||
        !Squad_MayJoin(invitee, inviter))
        return;
    G_SquadObituaryToClient(inviter, OBITUARY_INVITED, invitee);
    SQUAD_DEBUG("relaying squad invite from client %i to client %i\n", inviter, invitee);
    // The bit admits the invitee through SV_ClientRecJoinSquad_f, while the challenge sent below
    // serves SV_ClientJoinSquad_f.
    squad_invitations[invitee] |= 1ull << inviter;
    SV_SendServerCommand(&svs.clients[invitee], 0, "%c %s %i %i", '6', "invitesquad", inviter,
                         squad_records[inviter].challenge);
}

void SV_ClientRecJoinSquad_f(ServerClient *client)
{
    int owner = -1;
    if (!Squad_OwnerArgument(1, &owner) || !Squad_SenderArgument(2, client))
        return;
    const int clientNum = SV_ClientNum(client);
    SQUAD_DEBUG("squad join request from client %i to squad %i\n", clientNum, owner);
    if (!(squad_invitations[clientNum] & (1ull << owner)) || !Squad_MayJoin(clientNum, owner))
        return;
    Squad_JoinByCommand(clientNum, owner);
}

void SV_ClientFollowMe_f(ServerClient *client)
{
    int owner = -1;
    if (!Squad_OwnerArgument(1, &owner) || Squad_GetClientSquadOwner(SV_ClientNum(client)) != owner)
        return;  // only a member marks a place for its own squad
    // Text that is not a number gives 0 here, as atof reports no error.
    const float x = static_cast<float>(std::atof(Cmd_ServerArgument(2)));
    const float y = static_cast<float>(std::atof(Cmd_ServerArgument(3)));
    const float z = static_cast<float>(std::atof(Cmd_ServerArgument(4)));
    for (int i = 0; i < MAX_CLIENTS; i++)
    {
        // The sender is a member too, so it receives its own marker. The state test skips slots
        // whose squad word remains although nobody is connected.
        if (Squad_GetClientSquadOwner(i) != owner || svs.clients[i].state < CS_CONNECTED)
            continue;
        SQUAD_DEBUG("server: relaying followme with coords (%f, %f, %f) to client %i\n", x, y, z, i);
        SV_SendServerCommand(&svs.clients[i], 0, "%c %s %f %f %f", '6', "followme", x, y, z);
    }
}
