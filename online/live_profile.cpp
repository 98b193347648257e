// The user's online profile: whether it exists, its creation and update, and
// the public profiles of friends.
#include "online/live_local.h"

#include "universal/com_error.h"
#include "universal/com_print.h"

#include <cstring>

namespace
{
// Changed only by the existence check and Live_SetProfileState. Starting the check sets
// LIVE_PROFILE_CHECKING, and its poll then sets LIVE_PROFILE_EXISTS or LIVE_PROFILE_MISSING.
// Live_ProfileStartCreate reads it to decide whether to go ahead.
int32_t live_profileState = LIVE_PROFILE_UNCHECKED;
LiveFriendProfiles live_friendProfiles;

constexpr const char *LIVE_NO_PROFILES = "Couldn't get profiles instance, are we logged on?\n";

// For slots on which no task was started, so only the in-use mark is cleared. Once a task has run,
// the polls use Live_FreeTaskSlot instead.
void Live_GiveUpSlot(LiveTaskSlot *slot) { slot->inUse = 0; }

void Live_ProfilePrint(const char *text) { Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", text); }

// Returns a single shared record that is valid until the next call. A null profile gives an
// all-zero record.
qbBitBuffer *Live_ProfileRecord(const LivePublicProfile *profile)
{
    static qbBitBuffer record;
    std::memset(&record, 0, sizeof(record));
    if (profile)
        profile->Serialize(&record);
    return &record;
}

// Starts a profile task with start(kit, profiles); true when it started.
// Without the profiles interface, or when the task did not start (failed
// printed), the slot is given up.
template <class Start>
bool Live_ProfileStartTask(LiveTaskSlot *slot, const char *failed, Start start)
{
    qbLobbyInterface *profiles = Live_GetProfiles();
    if (!profiles)
    {
        Live_ProfilePrint(LIVE_NO_PROFILES);
        Live_GiveUpSlot(slot);
        return false;
    }
    // start runs right here and is not kept, so the lambdas may capture the caller's pointers. It
    // is called only with a profiles interface that is not null.
    slot->task = start(Live_Kit(), profiles);
    if (slot->task)
        return true;
    Live_ProfilePrint(failed);
    Live_GiveUpSlot(slot);
    return false;
}

// The poll shared by creation, update and the friends' profiles.
int Live_ProfilePoll(int index, void *result, const char *errorFormat, const char *success)
{
    // The answer is 0 while the task is pending, 1 when it is done and 2 when there is no slot or
    // the task failed. The slot is kept only while pending, so callers must stop polling this
    // index after 1 or 2.
    LiveTaskSlot *slot = Live_GetTaskSlot(index);
    if (!slot)
        return 2;
    LiveKit *kit = Live_Kit();
    const int status = Live_SlotTaskStatus(slot);
    if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    if (status != LIVE_TASK_STATUS_DONE)
    {
        Live_FreeTaskSlot(slot);
        return 2;
    }
    // The interface is looked up again because it may have gone since the task started. In that
    // case result is not filled, although the answer is still 1.
    if (qbLobbyInterface *profiles = Live_GetProfiles())
    {
        kit->GetTaskResult(profiles, slot->task, result);
        const int code = kit->ErrorCode(profiles);
        if (code != QB_NO_ERROR)
        {
            Live_RaiseTaskError(slot, errorFormat, code);
        }
    }
    Live_ProfilePrint(success);
    Live_FreeTaskSlot(slot);
    return 1;
}
}  // namespace

// The user id is left out here, while Deserialize reads one first. The remaining fields must keep
// the same order and size limits in both.
void LivePublicProfile::Serialize(qbBitBuffer *buffer) const
{
    qbBitBuffer_WriteInt32(buffer, value);
    qbBitBuffer_WriteString(buffer, shortText, LIVE_PROFILE_SHORT_TEXT);
    qbBitBuffer_WriteString(buffer, longText, LIVE_PROFILE_LONG_TEXT);
    qbBitBuffer_WriteBlob(buffer, block, LIVE_PROFILE_BLOCK);
}

bool LivePublicProfile::Deserialize(qbBitReader *reader)
{
    // The chain stops at the first field that fails, and the fields before it have already been
    // overwritten.
    return qbBitReader_ReadUInt64(reader, &userId) && qbBitReader_ReadInt32(reader, &value) &&
           qbBitReader_ReadString(reader, shortText, LIVE_PROFILE_SHORT_TEXT) &&
           qbBitReader_ReadString(reader, longText, LIVE_PROFILE_LONG_TEXT) &&
           qbBitReader_ReadBlob(reader, block, LIVE_PROFILE_BLOCK);
}

bool LiveFriendProfiles::Deserialize(qbBitReader *reader, uint32_t total)
{
    count = 0;
    // A surplus is cut off rather than refused, so the first LIVE_MAX_FRIEND_PROFILES entries are
    // still read.
    if (total > LIVE_MAX_FRIEND_PROFILES)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Received %u results but can only store %u.\n", total,
                                  static_cast<unsigned>(LIVE_MAX_FRIEND_PROFILES));
        total = LIVE_MAX_FRIEND_PROFILES;
    }
    for (uint32_t i = 0; i < total; i++)
    {
        if (!entries[i].Deserialize(reader))
            return false;
        // Raised only after a complete entry, so the entries below count are whole even on
        // failure. If the third of five cannot be read, count is 2 and the result is false.
        count++;
    }
    return true;
}

int Live_GetProfileState() { return live_profileState; }

void Live_SetProfileState(int state) { live_profileState = state; }

// Points at the list owned here, which the next successful friends poll overwrites in place.
LiveFriendProfiles *Live_GetFriendProfiles() { return &live_friendProfiles; }

void Live_ProfileStartExistsCheck(LiveTaskSlot *slot)
{
    qbLobbyInterface *profiles = Live_GetProfiles();
    if (!profiles)
    {
        Live_ProfilePrint(LIVE_NO_PROFILES);
        Live_GiveUpSlot(slot);
        return;
    }
    const uint64_t userId = Live_GetUserId();
    // A user id of 0 means there is nobody to look up, so the kit is not called.
    if (userId)
        slot->task = Live_Kit()->ProfileExists(profiles, userId);
    // The id is tested again because slot->task was not assigned when it is 0 and could hold an
    // older value.
    if (userId && slot->task)
    {
        Live_ProfilePrint("Checking if profile exists..\n");
        // Set only once a task is running, so a failed start leaves the previous state in place.
        live_profileState = LIVE_PROFILE_CHECKING;
        return;
    }
    Live_ProfilePrint("Profiles failure.\n");
    Live_GiveUpSlot(slot);
}

int Live_ProfilePollExists(int index)
{
    return Live_PollSlotTask(index, Live_GetProfiles, "VX get profile exists error %i - '%s'\n",
                             [](LiveKit *kit, qbLobbyInterface *profiles, qbRemoteTask *task) {
                                 qbProfileExistsResult exists{};
                                 // Without a result the state is not touched, so a failed fetch is
                                 // not taken for a missing profile.
                                 if (!kit->GetTaskResult(profiles, task, &exists))
                                     return;
                                 Live_ProfilePrint(exists.exists ? "Profile exists!\n" : "Profile doesn't exist!\n");
                                 live_profileState = exists.exists ? LIVE_PROFILE_EXISTS : LIVE_PROFILE_MISSING;
                             });
}

void Live_ProfileStartCreate(LiveTaskSlot *slot, const LivePublicProfile *profile)
{
    qbLobbyInterface *profiles = Live_GetProfiles();
    if (!profiles)
    {
        Live_ProfilePrint(LIVE_NO_PROFILES);
        Live_GiveUpSlot(slot);
        return;
    }
    // Creation goes ahead only in the states not listed here, such as LIVE_PROFILE_MISSING, so an
    // existence check has to finish first or Live_SetProfileState has to set such a state.
    switch (live_profileState)
    {
    case LIVE_PROFILE_EXISTS:
        Live_ProfilePrint("Not creating profile, it apparently already exists\n");
        Live_GiveUpSlot(slot);
        return;
    case LIVE_PROFILE_CHECKING:
        return;
    case LIVE_PROFILE_UNCHECKED:
        Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER,
                                  "Not creating profile, we haven't checked for existence yet!\n");
        return;
    default:
        break;
    }
    slot->task = Live_Kit()->CreateProfile(profiles, *Live_ProfileRecord(profile));
    if (slot->task)
    {
        Live_ProfilePrint("starting to create profile..\n");
        return;
    }
    Live_ProfilePrint("Profiles failure\n");
    Live_GiveUpSlot(slot);
}

int Live_ProfilePollCreate(int index)
{
    return Live_ProfilePoll(index, nullptr, "VX profile create error %i - '%s'\n", "Profile created successfully!\n");
}

// Unlike creation, this does not look at live_profileState, so the caller decides whether there is
// a profile to update.
void Live_ProfileStartUpdate(LiveTaskSlot *slot, const LivePublicProfile *profile)
{
    if (Live_ProfileStartTask(slot, "Couldn't create profile\n", [profile](LiveKit *kit, qbLobbyInterface *profiles) {
            return kit->UpdateProfile(profiles, *Live_ProfileRecord(profile));
        }))
        Live_ProfilePrint("starting to set profile info..\n");
}

int Live_ProfilePollUpdate(int index)
{
    return Live_ProfilePoll(index, nullptr, "VX profile update error %i - '%s'\n", "Profile updated successfully!\n");
}

// count is passed on as given. The limit is applied to the reply, in
// LiveFriendProfiles::Deserialize.
void Live_ProfileStartGetFriendProfiles(LiveTaskSlot *slot, const uint64_t *userIds, int count)
{
    if (Live_ProfileStartTask(slot, "Couldn't get friend profiles\n",
                              [userIds, count](LiveKit *kit, qbLobbyInterface *profiles) {
                                  return kit->GetPublicProfiles(profiles, userIds, count);
                              }))
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "starting to get public profiles for %i friends..\n", count);
}

int Live_ProfilePollFriendProfiles(int index)
{
    static qbRecordsResult result;
    // Zeroed on every poll, so a result that was never filled has a count of 0.
    std::memset(&result, 0, sizeof(result));
    const int answer =
        Live_ProfilePoll(index, &result, "VX profile create error %i - '%s'\n", "Got friend profiles OK!\n");
    // An answer of 1 alone does not prove that result was filled, since Live_ProfilePoll also
    // gives it when the interface is gone. Without the second check the empty result would reset
    // the stored list to no friends.
    if (answer == 1 && Live_GetProfiles())
    {
        qbBitReader reader;
        qbBitReader_Init(&reader, &result.records);
        live_friendProfiles.Deserialize(&reader, result.count);
    }
    return answer;
}
