// Friends, proposals, the message store and game invites through the
// scripted kit.
#include "tests/online/live_test_support.h"

#include "universal/com_startup.h"

#include <vector>

namespace
{
// Drives friend, proposal, message and invite code against a fake kit whose answers a test scripts
// beforehand. The usual path is to take a slot from the shared task table, start an operation on
// it, then either call its poll by slot index or let Live_ShowTaskError pump the table. The tests
// then compare the printed text, the raised error and the tables left behind. Friend tables, task
// slots, the join block and the selection are globals that outlive a test, which is why set-up
// resets them. A scripted outcome must be set before the start or poll that is meant to see it.
class LiveFriendsTest : public LiveTest
{
protected:
    // After the base set-up, the globals are put into a known state: no tasks, no friends, nobody
    // selected (-1), and a zeroed join block, which the invite code takes as no session.
    void SetUp() override
    {
        LiveTest::SetUp();
        Live_ClearTaskSlots();
        Live_ClearFriendTables();
        Live_SelectedFriend() = -1;
        std::memset(Live_GetJoinBlock(), 0, LIVE_JOIN_BLOCK_SIZE);
        // The pointer is a global that may already be set, so the dvar is declared only when it is
        // null.
        if (!com_svRunning)
            com_svRunning = Dvar_DeclareBool("sv_running", false, DVAR_FLAG_READ_ONLY, "Server is running");
        Dvar_AssignBool(com_svRunning, false);
        password_ = Dvar_DeclareString("g_password", "", 0, "Password");
        // A password that is not empty gives the invite tests a text to search for in the output
        // and in the friend table.
        Dvar_AssignText(password_, "hunter2");
    }

    // Clears what a test left in the globals before the base tear-down runs, so the next test does
    // not inherit tasks, friends or a running server.
    void TearDown() override
    {
        Dvar_AssignText(password_, "");
        Dvar_AssignBool(com_svRunning, false);
        Live_ClearTaskSlots();
        Live_ClearFriendTables();
        std::memset(Live_GetJoinBlock(), 0, LIVE_JOIN_BLOCK_SIZE);
        LiveTest::TearDown();
    }

    // A friend in use, its name in the name table at the same index.
    int AddFriend(const char *name, uint64_t id, bool online = false)
    {
        // The count comes back by reference, so this takes the next index and grows the table in
        // one step. Callers must stay below LIVE_MAX_FRIENDS and keep the name short enough for
        // its table entry.
        const int index = Live_FriendCount()++;
        LiveFriend *entry = Live_GetFriend(index);
        entry->nameIndex = static_cast<uint8_t>(index);
        entry->userId = id;
        entry->online = online;
        std::strcpy(Live_GetFriendName(index), name);
        // Operations that start from a name get the id from the kit's own map, so the friend has
        // to be known there too.
        kit().userIds[name] = id;
        return index;
    }

    // Takes the lowest free slot of the shared table with tag 0. A slot left in use by an earlier
    // step shifts the index of the next one.
    LiveTaskSlot *Slot(int kind) { return Live_AllocTaskSlot(Live_GetTaskSlot(0), 0, kind); }
    // The polls take a slot number, not a pointer, and the distance from slot 0 gives it.
    static int Index(const LiveTaskSlot *slot) { return static_cast<int>(slot - Live_GetTaskSlot(0)); }

    // Builds the payload of a received invite: tag, invite text, 8-byte inviter id, 49-byte join
    // block and password. With the default tag and no password that is 9 + 20 + 8 + 49 + 1 = 87
    // bytes, string terminators included.
    static std::vector<uint8_t> Invite(uint64_t inviterId, const char *tag = "invitemp", const char *password = "")
    {
        uint8_t bytes[256];
        MsgBuffer message{};
        MSG_InitBuffer(&message, bytes, sizeof(bytes));
        MSG_WriteString(&message, tag);
        MSG_WriteString(&message, "PLATFORM_GAMEINVITE");
        MSG_WriteBlock(&message, &inviterId, 8);
        // The block holds 1 to 49, so a receiver that drops or shifts a byte shows up at either
        // end.
        uint8_t block[49];
        for (int i = 0; i < 49; i++)
            block[i] = static_cast<uint8_t>(i + 1);
        MSG_WriteBlock(&message, block, 49);
        MSG_WriteString(&message, password);
        return std::vector<uint8_t>(bytes, bytes + message.cursize);
    }

    const DvarRecord *password_ = nullptr;
};

TEST_F(LiveFriendsTest, LookupsOverTheFriendTable)
{
    AddFriend("Alpha", 11);
    AddFriend("bravo", 12, true);
    AddFriend("Charlie", 13);
    AddFriend("delta", 14, true);
    // Shares id 12 with bravo under another name, to show which of two matching records a search
    // returns.
    AddFriend("twin", 12);
    EXPECT_EQ(Live_GetOnlineFriendCount(), 2);
    EXPECT_STREQ(Live_GetOnlineFriendName(0), "bravo");
    EXPECT_STREQ(Live_GetOnlineFriendName(1), "delta");
    // Only two friends are online, so ordinal 2 is past the end and answers an empty string, not
    // null.
    EXPECT_STREQ(Live_GetOnlineFriendName(2), "");
    // Both index 1 and index 4 hold id 12, and the lower index wins.
    EXPECT_EQ(Live_FindFriendByUserId(12), 1);
    EXPECT_EQ(Live_FindFriendByUserId(99), -1);
    // Names match without regard to case: "CHARLIE" finds the stored "Charlie".
    EXPECT_EQ(Live_FindFriendByName("CHARLIE"), 2);
    EXPECT_EQ(Live_FindFriendByName("echo"), -1);
    Live_GetFriend(3)->marked = 1;
    Live_GetFriend(70)->marked = 1;  // counted over all 100 records
    EXPECT_EQ(Live_GetMarkedFriendCount(), 2);
    // Column 0 is the friend's name. The later columns are empty for offline Charlie but filled
    // for online bravo.
    EXPECT_STREQ(Live_GetFriendStatusText(2, 0), "Charlie");
    EXPECT_STREQ(Live_GetFriendStatusText(2, 1), "");
    EXPECT_STRNE(Live_GetFriendStatusText(1, 2), "");
    // Index 100 is one past the last record and also answers an empty string.
    EXPECT_STREQ(Live_GetFriendStatusText(100, 0), "");
    Live_SelectedFriend() = 3;
    Live_ClearFriendOnlineFlags();
    EXPECT_EQ(Live_GetOnlineFriendCount(), 0);
    // Clearing the online flags also drops the selection, here from 3 to -1.
    EXPECT_EQ(Live_SelectedFriend(), -1);
}

TEST_F(LiveFriendsTest, RemovingAFriendMovesTheLaterOnesDownAndOnlyForgetsTheSelectedOne)
{
    struct Case
    {
        const char *removed;
        int selectedBefore;
        int selectedAfter;
    };
    // Removing an earlier friend leaves the selected index as it was.
    const Case cases[] = {{"Bravo", 1, -1}, {"alpha", 2, 2}, {"charlie", 0, 0}};
    for (const Case &c : cases)
    {
        Live_ClearFriendTables();
        AddFriend("alpha", 11);
        AddFriend("bravo", 12);
        AddFriend("charlie", 13);
        // The removal is started with this spelling, which AddFriend did not register, so the kit
        // needs an entry for it as well.
        kit().userIds["Bravo"] = 12;
        Live_SelectedFriend() = c.selectedBefore;
        LiveTaskSlot *slot = Slot(LIVE_TASK_REMOVE_FRIEND);
        PrintCapture capture;
        Live_StartRemoveFriend(slot, c.removed);
        // The pump polls the started task. Start and pump run under one capture, so both printed
        // lines must appear together and in this order.
        Live_ShowTaskError();
        const std::string printed = capture.Text();
        EXPECT_NE(printed.find("starting to remove friend..\nFriend removal complete\n"), std::string::npos) << printed;
        EXPECT_EQ(Live_FriendCount(), 2) << c.removed;
        EXPECT_EQ(Live_SelectedFriend(), c.selectedAfter) << c.removed;
        EXPECT_EQ(Live_FindFriendByName(c.removed), -1) << c.removed;
        // Three records became two, so the vacated last one must be zeroed rather than keep a copy
        // of its neighbour.
        EXPECT_EQ(Live_GetFriend(2)->userId, 0u);
        EXPECT_FALSE(slot->inUse);
    }
    // The records keep their name index; the name table is not moved.
    EXPECT_EQ(Live_GetFriend(0)->nameIndex, 0);
    EXPECT_EQ(Live_GetFriend(1)->nameIndex, 1);
    // The last case removed charlie at index 2, so that name entry is now empty.
    EXPECT_STREQ(Live_GetFriendName(2), "");

    // The start still succeeds with this outcome. The error code only comes out when the task is
    // polled.
    kit().outcome[FakeKit::OP_FRIENDS].errorCode = 901;
    LiveTaskSlot *slot = Slot(LIVE_TASK_REMOVE_FRIEND);
    Live_StartRemoveFriend(slot, "alpha");
    const CapturedError error = Test_CaptureError([&] { Live_PollRemoveFriend(Index(slot)); });
    // The message carries both the number and the name looked up for it.
    EXPECT_EQ(error.message, "VX friend removal error 901 - 'QB_NOT_A_FRIEND'\n");
    // The slot is given back even though the poll ended in an error.
    EXPECT_FALSE(slot->inUse);
}

// Feeds 120 proposals with ids 500 to 619 into a list that holds 100. The last one kept is user99
// with id 599, and the 20 after it are neither stored nor printed.
TEST_F(LiveFriendsTest, AProposalListKeepsTheFirst100AsOutgoingProposals)
{
    for (int i = 0; i < 120; i++)
    {
        qbProposalEntry entry{};
        entry.userId = 500 + i;
        std::snprintf(entry.name, sizeof(entry.name), "user%d", i);
        kit().proposals.push_back(entry);
    }
    LiveTaskSlot *slot = Slot(LIVE_TASK_GET_PROPOSALS);
    Live_StartGetProposals(slot);
    PrintCapture capture;
    // An answer of 1 means the task is done.
    EXPECT_EQ(Live_PollGetProposals(Index(slot)), 1);
    const std::string printed = capture.Text();
    EXPECT_EQ(printed.find("We have 100 outgoing proposals\n"), 0u);
    // The newlines on both sides make this match a whole line, not the start of a longer name.
    EXPECT_NE(printed.find("\nProposed to: user99\n"), std::string::npos);
    EXPECT_EQ(printed.find("user100"), std::string::npos);
    EXPECT_EQ(Live_OutgoingProposalCount(), 100);
    EXPECT_EQ(Live_GetOutgoingProposal(99)->userId, 599u);
    EXPECT_STREQ(Live_GetProposalStatusText(3, 0), "user3");
    EXPECT_FALSE(slot->inUse);

    kit().outcome[FakeKit::OP_FRIENDS].errorCode = 300;
    slot = Slot(LIVE_TASK_GET_PROPOSALS);
    Live_StartGetProposals(slot);
    const CapturedError error = Test_CaptureError([&] { Live_PollGetProposals(Index(slot)); });
    EXPECT_EQ(error.message, "VX friend accept error 300 - 'QB_MEMBER_NO_PROPOSAL'\n");

    // Without a friends connection the start itself gives the slot back and prints a warning. No
    // error is raised and no poll is needed.
    kit().friendsConnected = false;
    slot = Slot(LIVE_TASK_GET_PROPOSALS);
    PrintCapture warned;
    Live_StartGetProposals(slot);
    EXPECT_NE(warned.Text().find("Couldn't get Volantis friends\n"), std::string::npos);
    EXPECT_FALSE(slot->inUse);
}

// Uses the same three users, ids 700 to 702, in both lists, so a removal from one list can be told
// apart from a removal from the other.
TEST_F(LiveFriendsTest, RejectingAndWithdrawingRemoveTheProposal)
{
    const char *names[3] = {"ann", "ben", "cat"};
    for (int i = 0; i < 3; i++)
    {
        LiveProposal *in = Live_GetIncomingProposal(i);
        in->userId = 700 + i;
        std::strcpy(in->name, names[i]);
        // The message ids 9000 to 9002 tie a proposal to its message in the store, which a
        // rejection has to delete.
        in->messageId = 9000 + i;
        *Live_GetOutgoingProposal(i) = *in;
        kit().userIds[names[i]] = 700 + i;
    }
    Live_IncomingProposalCount() = 3;
    Live_OutgoingProposalCount() = 3;

    LiveTaskSlot *slot = Slot(LIVE_TASK_REJECT);
    PrintCapture capture;
    Live_StartRejectProposal(slot, "ben");
    Live_ShowTaskError();
    EXPECT_EQ(capture.Text(), "rejecting proposal\ng_numIncomingProposals is now 2\n");
    // ben is entry 1, so his message 9001 is the one deleted.
    EXPECT_EQ(kit().deletedMessages, (std::vector<uint64_t>{9001}));
    // cat moves down from index 2 to 1 and the vacated entry is cleared.
    EXPECT_STREQ(Live_GetIncomingProposalName(1), "cat");
    EXPECT_STREQ(Live_GetIncomingProposalName(2), "");

    slot = Slot(LIVE_TASK_WITHDRAW);
    Live_StartWithdrawProposal(slot, "ann");
    EXPECT_EQ(Live_PollWithdrawProposal(Index(slot)), 1);
    EXPECT_EQ(Live_OutgoingProposalCount(), 2);
    // With ann gone from the outgoing list, ben (701) is first. His rejection above did not touch
    // this list.
    EXPECT_EQ(Live_GetOutgoingProposal(0)->userId, 701u);
    // Still just the one deletion from the rejection: withdrawing deletes no message from the
    // store.
    EXPECT_EQ(kit().deletedMessages.size(), 1u);

    // Unknown users: a rejection keeps its slot, the others give it up.
    PrintCapture unknown;
    slot = Slot(LIVE_TASK_REJECT);
    Live_StartRejectProposal(slot, "zed");
    EXPECT_TRUE(slot->inUse);
    // The rejection left this slot taken, so the test frees it by hand.
    Live_FreeTaskSlot(slot);
    slot = Slot(LIVE_TASK_WITHDRAW);
    Live_StartWithdrawProposal(slot, "zed");
    EXPECT_FALSE(slot->inUse);
    slot = Slot(LIVE_TASK_ACCEPT);
    Live_StartAcceptProposal(slot, "zed");
    EXPECT_FALSE(slot->inUse);
    // Exact text: the withdrawal names the outgoing list, the acceptance the incoming one, and the
    // rejection prints nothing.
    EXPECT_EQ(unknown.Text(), "Couldn't find proposer in g_OutgoingProposals, bogus username zed supplied?\n"
                              "Couldn't find proposer in g_IncomingProposals, bogus username zed supplied?\n");

    kit().outcome[FakeKit::OP_FRIENDS].errorCode = 900;
    slot = Slot(LIVE_TASK_REJECT);
    Live_StartRejectProposal(slot, "ann");
    const CapturedError error = Test_CaptureError([&] { Live_PollRejectProposal(Index(slot)); });
    EXPECT_EQ(error.message, "VX friend reject error 900 - 'QB_FRIENDSHIP_NOT_REQUSTED'\n");
    // A rejection that ends in an error leaves the incoming list at two entries.
    EXPECT_EQ(Live_IncomingProposalCount(), 2);
}

// These kinds report failure each time the pump visits them, yet their slots are not freed. Two
// rounds show that the errors repeat.
TEST_F(LiveFriendsTest, TasksWhosePollHasNoBodyFailAtEveryPumpAndStay)
{
    // The acceptance looks its user up in the incoming list, so eve must be there for the start to
    // go through.
    Live_IncomingProposalCount() = 1;
    Live_GetIncomingProposal(0)->userId = 5;
    kit().userIds["eve"] = 5;
    Live_StartProposeFriendship(Slot(LIVE_TASK_PROPOSE), "eve");
    Live_StartAcceptProposal(Slot(LIVE_TASK_ACCEPT), "eve");
    Live_StartGetFriends(Slot(LIVE_TASK_GET_FRIENDS));
    // Taken but never started. It only has to stay in use through both pumps.
    Slot(LIVE_TASK_KIND_24);
    for (int pump = 0; pump < 2; pump++)
    {
        PrintCapture capture;
        Live_ShowTaskError();
        const std::string printed = capture.Text();
        const size_t propose = printed.find("Error proposing friendship\n");
        const size_t accept = printed.find("Error accepting proposal\n");
        const size_t list = printed.find("Error getting friends list\n");
        // The pump goes through the slots in order, so the lines follow the order of allocation.
        // As npos is the largest value, this chain also proves that all three were found.
        EXPECT_TRUE(propose < accept && accept < list && list != std::string::npos) << printed;
    }
    // Slots 0 to 3 are the four taken above, in order.
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(Live_GetTaskSlot(i)->inUse) << i;
}

// Twelve friends with ids 100 to 111 need two pushes, one of ten receivers and one of two.
TEST_F(LiveFriendsTest, InvitesGoToPendingFriendsInPushesOfTenEveryPeriodWithoutThePassword)
{
    for (int i = 0; i < 12; i++)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "f%02d", i);
        AddFriend(name, 100 + i);
    }
    // The bytes must not be zero, because a zero session id stops invites from being sent.
    uint8_t *block = Live_GetJoinBlock();
    for (int i = 0; i < LIVE_JOIN_BLOCK_SIZE; i++)
        block[i] = static_cast<uint8_t>(0x40 + i);

    // Period 3,000 ms and steps of 1,000 ms: the first call and every third after it.
    std::vector<int> sentAt;
    for (int call = 0; call < 7; call++)
    {
        // A sent invite clears the flag, so it is set again before each call. That leaves the
        // period as the one thing that can hold an invite back.
        for (int i = 0; i < 12; i++)
            Live_GetFriend(i)->invitePending = 1;
        const size_t before = kit().pushes.size();
        PrintCapture capture;
        Live_SendInvites(0, 1000, LIVE_INVITE_PERIOD_MS);
        const std::string printed = capture.Text();
        EXPECT_EQ(printed.find("hunter2"), std::string::npos);
        if (kit().pushes.size() != before)
        {
            sentAt.push_back(call);
            // Ten receivers fit in a push, so twelve friends give 10 + 2.
            EXPECT_EQ(kit().pushes.size() - before, 2u);
            EXPECT_NE(printed.find("Sending invite to f00.\n"), std::string::npos);
            EXPECT_NE(printed.find("Sending invite to f11.\n"), std::string::npos);
            EXPECT_EQ(Live_GetFriend(11)->invitePending, 0);
        }
        // Each push holds a task slot. Freeing them here keeps the rounds independent and the
        // table from filling up.
        Live_FreeAllTaskSlots(Live_GetTaskSlot(0));
    }
    EXPECT_EQ(sentAt, (std::vector<int>{0, 3, 6}));
    ASSERT_GE(kit().pushes.size(), 2u);
    EXPECT_EQ(kit().pushes[0].to.size(), 10u);
    // The second push starts where the first stopped, at friends 10 and 11.
    EXPECT_EQ(kit().pushes[1].to, (std::vector<uint64_t>{110, 111}));

    // The message: two strings, the 8-byte inviter id, the 49-byte join
    // block, and an empty last string where a join password once went.
    std::vector<uint8_t> bytes = kit().pushes[0].bytes;
    EXPECT_EQ(bytes.size(), 9u + 20u + 8u + 49u + 1u);
    MsgBuffer message{};
    MSG_InitForReading(&message, bytes.data(), static_cast<int>(bytes.size()));
    char text[1024];
    MSG_ReadStringToBuffer(&message, text, sizeof(text));
    EXPECT_STREQ(text, "invitemp");
    MSG_ReadStringToBuffer(&message, text, sizeof(text));
    EXPECT_STREQ(text, "PLATFORM_GAMEINVITE");
    uint8_t id[8];
    MSG_ReadBlock(&message, id, 8);
    EXPECT_EQ(std::memcmp(id, "\0\0\0\0\0\0\0\0", 8), 0);  // a dedicated server's user id
    uint8_t sent[49];
    MSG_ReadBlock(&message, sent, 49);
    EXPECT_EQ(std::memcmp(sent, block, 49), 0);
    MSG_ReadStringToBuffer(&message, text, sizeof(text));
    EXPECT_STREQ(text, "");
    // Every field was read within the message, so the layout has no missing bytes.
    EXPECT_FALSE(message.overflowed);
}

TEST_F(LiveFriendsTest, ARunningServerInvitesWithItsPublicAddressAndNothingGoesWithoutASession)
{
    AddFriend("solo", 77);
    Live_GetFriend(0)->invitePending = 1;
    // No session: the join block's id is zero.
    Live_SendInvites(0, 0, LIVE_INVITE_PERIOD_MS);
    EXPECT_TRUE(kit().pushes.empty());
    // The invite stays pending, so it can still go out once there is a session.
    EXPECT_EQ(Live_GetFriend(0)->invitePending, 1);

    StartOnline();
    Dvar_AssignBool(com_svRunning, true);
    // Gives a session id that is not zero, and a filler that shows which bytes the server address
    // replaces.
    std::memset(Live_GetJoinBlock(), 0xAB, LIVE_JOIN_BLOCK_SIZE);
    // Makes the next call due at once, although it passes 0 ms.
    Live_InviteCountdown() = 0;
    Live_SendInvites(3, 0, LIVE_INVITE_PERIOD_MS);
    ASSERT_EQ(kit().pushes.size(), 1u);
    const std::vector<uint8_t> &bytes = kit().pushes[0].bytes;
    // Skips the two strings (9 + 20), the inviter id (8) and the session id at the head of the
    // join block (8), which lands on byte 45.
    const uint8_t *address = bytes.data() + 9 + 20 + 8 + 8;
    // Type 4, the fake kit's public address 203.0.113.7, port 28960 high byte first.
    const uint8_t expected[10] = {4, 0, 0, 0, 203, 0, 113, 7, 0x71, 0x20};
    EXPECT_EQ(std::memcmp(address, expected, 10), 0);
    // The address covers exactly ten bytes, and the byte after it still holds the filler.
    EXPECT_EQ(address[10], 0xAB);
    // The first argument of Live_SendInvites ends up as the tag of the task slot.
    EXPECT_EQ(Live_GetTaskSlot(0)->tag, 3);
    EXPECT_EQ(Live_GetTaskSlot(0)->kind, LIVE_TASK_INVITE);

    // The pump follows the push: sent, then an error.
    PrintCapture capture;
    Live_ShowTaskError();
    EXPECT_EQ(capture.Text(), "Friend invite sent to server.\n");
    kit().outcome[FakeKit::OP_PUSH].errorCode = 1301;
    LiveTaskSlot *slot = Slot(LIVE_TASK_INVITE);
    const uint64_t to = 77;
    uint8_t raw[4] = {1, 2, 3, 4};
    MsgBuffer message{};
    MSG_InitBuffer(&message, raw, sizeof(raw));
    // The four bytes are already in the buffer, so the length is set directly instead of by
    // writing.
    message.cursize = 4;
    Live_StartSendPushMessage(slot, &to, 1, &message);
    const CapturedError error = Test_CaptureError([&] { Live_ShowTaskError(); });
    EXPECT_EQ(error.message, "VX send push message error 1301 - 'QB_MESSAGING_SEND_QUOTA_EXCEEDED'\n");
    EXPECT_FALSE(slot->inUse);
    // Replaces the whole outcome, so the error code from the step above is gone and only the
    // failed status remains.
    kit().outcome[FakeKit::OP_PUSH] = {LIVE_TASK_STATUS_FAILED};
    slot = Slot(LIVE_TASK_INVITE);
    Live_StartSendPushMessage(slot, &to, 1, &message);
    PrintCapture failed;
    Live_ShowTaskError();
    const std::string printed = failed.Text();
    // The poll's own line comes before the pump's general one. A missing second line would give
    // npos and pass this comparison, so the next check looks for it separately.
    EXPECT_LT(printed.find("Unable to send invite to server\n"), printed.find("Error inviting friend\n")) << printed;
    EXPECT_NE(printed.find("Error inviting friend\n"), std::string::npos);
    // Here the kit refuses to start the task, so the error comes from the start call and not from
    // a poll.
    kit().outcome[FakeKit::OP_PUSH].startFails = true;
    slot = Slot(LIVE_TASK_INVITE);
    EXPECT_EQ(Test_CaptureError([&] { Live_StartSendPushMessage(slot, &to, 1, &message); }).message,
              "vx connection error 1");
}

// An invite counts only when the sender in the message header equals the inviter id in the payload
// and that id is a friend. The three messages are one good invite, one with differing ids and one
// from a stranger.
TEST_F(LiveFriendsTest, AnInviteIsTakenFromAFriendWhoseStoreHeaderMatchesItsId)
{
    AddFriend("alpha", 11);
    AddFriend("bravo", 12);
    // The first message also has its tag in capitals, which is still accepted, and carries a
    // password that must not be kept.
    kit().store = {
        {40, 1, 12, "bravo", Invite(12, "INVITEMP", "hunter2")},
        {40, 2, 12, "bravo", Invite(11)},  // claims to come from alpha
        {40, 3, 13, "mallory", Invite(13)},
    };
    PrintCapture capture;
    Live_PollMessages();
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("3 messages in store!\n"), std::string::npos);
    // This is the size of the second and third messages. The first is 94 bytes, seven more for its
    // password.
    EXPECT_NE(printed.find("Received message in VX message store (87 bytes).\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Received invite from bravo.\n"), std::string::npos);
    const char *hax =
        "Huh, got an invite, but couldn't find a friend index. Hax?\nInvitestring was: PLATFORM_GAMEINVITE\n";
    EXPECT_NE(printed.find(hax), std::string::npos);
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_EQ(printed.find("Received invite from alpha"), std::string::npos);
    // Refused invites are deleted like the accepted one.
    EXPECT_TRUE(kit().store.empty());

    const LiveFriend *bravo = Live_GetFriend(1);
    EXPECT_EQ(bravo->inviteReceived, 1);
    // bravo was added offline. Receiving his invite marks him online.
    EXPECT_EQ(bravo->online, 1);
    EXPECT_STREQ(bravo->inviteText, "PLATFORM_GAMEINVITE");
    EXPECT_EQ(bravo->joinBlock[0], 1);
    EXPECT_EQ(bravo->joinBlock[48], 49);
    // Accepting an invite also selects the friend who sent it.
    EXPECT_EQ(Live_SelectedFriend(), 1);
    EXPECT_EQ(Live_GetFriend(0)->inviteReceived, 0);
    // No byte of the friend table holds the password.
    const uint8_t *table = reinterpret_cast<const uint8_t *>(Live_GetFriend(0));
    // The length is passed explicitly, so zero bytes in the records do not end the search early.
    const std::string bytes(reinterpret_cast<const char *>(table), sizeof(LiveFriend) * LIVE_MAX_FRIENDS);
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);

    // A running server ignores invites.
    Live_GetFriend(1)->inviteReceived = 0;
    Dvar_AssignBool(com_svRunning, true);
    kit().store = {{40, 4, 12, "bravo", Invite(12)}};
    Live_PollMessages();
    EXPECT_EQ(Live_GetFriend(1)->inviteReceived, 0);
}

// Checks for each type what is printed and whether the message is deleted or left in the store.
TEST_F(LiveFriendsTest, EachMessageTypeIsPrintedAndTheSettledOnesLeaveTheStore)
{
    LivePublicProfile profile{};
    qbBitBuffer record{};
    qbBitBuffer_WriteUInt64(&record, 3);
    profile.Serialize(&record);
    // Rounds the bit count up to whole bytes: 9 bits would give (9 + 7) / 8 = 2.
    const std::vector<uint8_t> profileBytes(record.data, record.data + (record.bitCount + 7) / 8);
    std::vector<uint8_t> coop = Invite(1, "invitecoop");
    std::vector<uint8_t> other = Invite(1, "hello");
    struct Case
    {
        int type;
        std::vector<uint8_t> payload;
        const char *printed;
        bool deleted;
    };
    // The profile row expects no text of its own. An empty string is found in any output, so for
    // it the count line and the deletion are what is checked.
    const Case cases[] = {
        {1, {}, "User kim wants to be your friend\n", false},
        {2, {}, "User kim accepted our proposal :)\n", true},
        {3, {}, "User kim rejected our proposal ;_;\n", true},
        {4, {}, "User kim doesn't want to be our friend anymore ;_;\n", true},
        {9, {}, "****Friend kim is online****\n", false},
        {35, {}, "****Friend kim is online****\n", false},
        {10, {}, "****Friend kim is offline****\n", false},
        {34, {}, "User kim canceled friend request ?!;\n", true},
        {36, profileBytes, "", false},
        {40, coop, "Ignoring game invite from other exe\n", false},
        {40, other, "Unknown custom message in VX message store (84 bytes) - read a string and got: hello\n", true},
        {77, {}, "Don't have a handler for messagetype 77\n", false},
    };
    for (const Case &c : cases)
    {
        kit().store = {{c.type, 50, 8, "kim", c.payload}};
        // The list of deletions grows across polls, so it is emptied to count this case alone.
        kit().deletedMessages.clear();
        PrintCapture capture;
        Live_PollMessages();
        const std::string printed = capture.Text();
        EXPECT_EQ(printed.find("1 messages in store!\n"), 0u) << c.type;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.type << ": " << printed;
        EXPECT_EQ(kit().deletedMessages.size(), c.deleted ? 1u : 0u) << c.type;
    }
}

// Covers the three ends of the read task: done, done with an error code, and failed.
TEST_F(LiveFriendsTest, TheStoreIsReadByATaskThatReportsItsErrors)
{
    LiveTaskSlot *slot = Slot(LIVE_TASK_GET_MESSAGES);
    // The start gets only the address of the slot's task, so the poll or the pump is what frees
    // the slot.
    Live_StartGetMessages(&slot->task);
    EXPECT_EQ(kit().lastList.start, 0);
    // The request asks for up to 255 messages, beginning at the first.
    EXPECT_EQ(kit().lastList.count, 255);
    PrintCapture capture;
    Live_ShowTaskError();
    EXPECT_EQ(capture.Text(), "Messages retrieved ok\n");
    EXPECT_FALSE(slot->inUse);

    kit().outcome[FakeKit::OP_MESSAGES].errorCode = 2;
    slot = Slot(LIVE_TASK_GET_MESSAGES);
    Live_StartGetMessages(&slot->task);
    EXPECT_EQ(Test_CaptureError([&] { Live_PollGetMessages(Index(slot)); }).message,
              "VX get messages error 2 - 'QB_NOT_CONNECTED'\n");
    EXPECT_FALSE(slot->inUse);

    // A failed status raises nothing here. The pump prints a line instead.
    kit().outcome[FakeKit::OP_MESSAGES] = {LIVE_TASK_STATUS_FAILED};
    slot = Slot(LIVE_TASK_GET_MESSAGES);
    Live_StartGetMessages(&slot->task);
    PrintCapture failed;
    Live_ShowTaskError();
    EXPECT_NE(failed.Text().find("Error getting messages\n"), std::string::npos);
}
}  // namespace
