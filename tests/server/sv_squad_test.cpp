// Squads through the client commands as the server reads them: creating,
// inviting, joining with the challenge, leaving with the leadership moving
// on, locks, follow-me markers, and commands that name other players, free
// slots or numbers out of range.
#include "tests/server/sv_test_support.h"

#include "game/game.h"
#include "network/msg.h"
#include "network/net_records.h"

#include <cstdlib>
#include <string>

namespace
{
constexpr int IN_SQUAD = 0x1000;
constexpr int LOCKED = 0x2000;

int Word(int owner, int uid) { return (owner << 6) | IN_SQUAD | uid; }

class SquadTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        SetDvar("sv_floodprotect", "0");  // commands here come in bursts
        Squad_Init();
        for (int i = 0; i < 64; i++)
        {
            if (ClientNetInfo *cs = G_ClientStateRecord(i))
            {
                cs->squadID = 0;
                cs->team = 2;
            }
        }
    }

    void TearDown() override
    {
        for (int i = 0; i < 64; i++)
            svs.clients[i].state = CS_FREE;
        SetDvar("sv_floodprotect", "4");
        ServerTest::TearDown();
    }

    // A player in the game in the slot, on a team.
    void Player(int slot, int team = 2)
    {
        OccupySlot(slot, CS_ACTIVE);
        G_ClientStateRecord(slot)->team = team;
    }

    // The slot sends a client command, read as the server reads every one.
    void Send(int slot, const std::string &text)
    {
        ServerClient *client = &svs.clients[slot];
        const NetBytes bytes = TestClient::BuildClientCommands({{client->lastClientCommand + 1, text}});
        std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
        buffer.resize(buffer.size() + 8, 0);
        MsgBuffer msg{};
        MSG_InitForReading(&msg, buffer.data(), static_cast<int>(bytes.size()));
        ASSERT_EQ(MSG_GetBits(&msg, 3), 2);
        ASSERT_TRUE(SV_HandleClientCommand(client, &msg, false));
    }

    // The newest server command queued for the slot ("" none since `since`).
    std::string LastServerCommand(int slot, int since)
    {
        const ServerClient &client = svs.clients[slot];
        if (client.reliableSequence <= since)
            return "";
        return client.reliableCommands[client.reliableSequence & 127].text;
    }

    // The challenge an invitation carried: "6 invitesquad <inviter> <challenge>".
    static int ChallengeOf(const std::string &invitation)
    {
        return std::atoi(invitation.c_str() + invitation.rfind(' ') + 1);
    }

    int Invite(int owner, int invitee)
    {
        const int before = svs.clients[invitee].reliableSequence;
        Send(owner, "invitetosquad " + std::to_string(invitee) + " " + std::to_string(owner));
        const std::string invitation = LastServerCommand(invitee, before);
        EXPECT_EQ(invitation.rfind("6 invitesquad " + std::to_string(owner) + " ", 0), 0u) << invitation;
        return ChallengeOf(invitation);
    }
};
}  // namespace

TEST_F(SquadTest, AnInvitationsChallengeAdmitsAPlayerAndAGuessDoesNot)
{
    Player(3);
    Player(5);
    Send(3, "createsquad 3");
    EXPECT_EQ(Squad_GetClientSquadState(3), Word(3, 0));
    EXPECT_EQ(Squad_GetClientSquadOwner(3), 3);
    EXPECT_EQ(Squad_GetClientSquadOwner(5), -1);

    // Without the invitation, no challenge value gets in.
    for (int guess : {0, 1, 12345})
        Send(5, "joinsquad 5 3 " + std::to_string(guess));
    EXPECT_EQ(Squad_GetClientSquadState(5), 0);
    Send(5, "recjoinsquad 3 5");
    EXPECT_EQ(Squad_GetClientSquadState(5), 0);

    const int challenge = Invite(3, 5);
    Send(5, "joinsquad 5 3 " + std::to_string(challenge));
    EXPECT_EQ(Squad_GetClientSquadState(5), Word(3, 0));
    EXPECT_EQ(Squad_GetClientSquadOwner(5), 3);

    // The second squad of this team range takes the next uid; an invitation
    // also admits through recjoinsquad.
    Player(7);
    Player(9);
    Send(7, "createsquad 7");
    EXPECT_EQ(Squad_GetClientSquadState(7), Word(7, 1));
    Invite(7, 9);
    Send(9, "recjoinsquad 7 9");
    EXPECT_EQ(Squad_GetClientSquadState(9), Word(7, 1));
}

TEST_F(SquadTest, HostileNumbersChangeNothing)
{
    Player(1);
    Player(2);
    Player(4, 1);  // another team
    Send(1, "createsquad 1");
    const int challenge = Invite(1, 2);
    svs.clients[6].state = CS_FREE;
    Squad_CreateForClient(6, 0);  // a stale squad record of a slot nobody uses

    const char *commands[] = {
        "createsquad 1",  // speaks for another player
        "createsquad 64",     "createsquad -1",     "createsquad 2x",    "createsquad",
        "joinsquad 1 1 0",    // other sender named
        "leavesquad 1",       // another player's leave
        "invitetosquad 2 1",  // inviter is not the sender
        "invitetosquad 70 2", "invitetosquad -3 2", "followme 64 1 2 3", "followme -1 1 2 3",
    };
    for (const char *command : commands)
    {
        const int before = svs.clients[2].reliableSequence;
        Send(2, command);
        EXPECT_EQ(Squad_GetClientSquadState(1), Word(1, 0)) << command;
        EXPECT_EQ(Squad_GetClientSquadState(2), 0) << command;
        EXPECT_EQ(LastServerCommand(2, before), "") << command;
    }

    // Squad owners that are free slots, out of range or own nothing.
    for (const std::string owner : {"6", "64", "99", "-1", "3", "2"})
    {
        Send(2, "joinsquad 2 " + owner + " " + std::to_string(challenge));
        Send(2, "recjoinsquad " + owner + " 2");
        EXPECT_EQ(Squad_GetClientSquadState(2), 0) << owner;
    }
    // Another team cannot be invited or join.
    const int before = svs.clients[4].reliableSequence;
    Send(1, "invitetosquad 4 1");
    EXPECT_EQ(LastServerCommand(4, before), "");
    Send(4, "joinsquad 4 1 " + std::to_string(challenge));
    EXPECT_EQ(Squad_GetClientSquadState(4), 0);
    // The script service refuses numbers outside the slots.
    EXPECT_EQ(Squad_GetClientSquadState(-1), 0);
    EXPECT_EQ(Squad_GetClientSquadState(64), 0);
    EXPECT_EQ(Squad_GetClientSquadOwner(64), -1);
    Squad_CreateForClient(64, 0);
    Squad_Join(70, 1);
    Squad_Lock(-5);
    EXPECT_EQ(Squad_GetClientSquadState(1), Word(1, 0));

    // The invitation still holds for the right player.
    Send(2, "joinsquad 2 1 " + std::to_string(challenge));
    EXPECT_EQ(Squad_GetClientSquadState(2), Word(1, 0));
}

TEST_F(SquadTest, ALockedSquadTakesNobodyAndOnlyItsOwnerUnlocksIt)
{
    Player(0);
    Player(8);
    Player(9);
    Send(0, "createsquad 0");
    const int challenge = Invite(0, 8);
    Send(8, "joinsquad 8 0 " + std::to_string(challenge));
    ASSERT_EQ(Squad_GetClientSquadOwner(8), 0);

    Squad_Lock(0);
    EXPECT_EQ(Squad_GetClientSquadState(0), Word(0, 0) | LOCKED);
    EXPECT_EQ(Squad_GetClientSquadState(8), Word(0, 0) | LOCKED);
    const int before = svs.clients[9].reliableSequence;
    Send(0, "invitetosquad 9 0");
    EXPECT_EQ(LastServerCommand(9, before), "");
    Send(9, "joinsquad 9 0 " + std::to_string(challenge));
    EXPECT_EQ(Squad_GetClientSquadState(9), 0);

    Squad_Unlock(8);  // not the owner
    EXPECT_EQ(Squad_GetClientSquadState(0), Word(0, 0) | LOCKED);
    Squad_Unlock(0);
    EXPECT_EQ(Squad_GetClientSquadState(0), Word(0, 0));
    EXPECT_EQ(Squad_GetClientSquadState(8), Word(0, 0));
}

TEST_F(SquadTest, TheLeadershipMovesToTheLowestMemberOfAllSlots)
{
    // The game may place players of any of the 64 slots in squads.
    Player(10);
    Squad_CreateForClient(10, 0);
    Squad_Join(50, 10);
    Squad_Join(40, 10);
    Squad_Lock(10);

    // Members only in slots above 31 still keep the squad.
    PrintCapture capture;
    Send(10, "leavesquad 10");
    const int promoted = Word(40, 0) | LOCKED;
    EXPECT_NE(capture.Text().find("applying new squadid " + std::to_string(promoted)), std::string::npos);
    EXPECT_EQ(Squad_GetClientSquadState(10), 0);
    EXPECT_EQ(Squad_GetClientSquadState(40), promoted);
    EXPECT_EQ(Squad_GetClientSquadState(50), promoted);
    EXPECT_EQ(Squad_GetClientSquadOwner(50), 40);

    // The new owner leads: it can unlock; the old one cannot invite.
    Squad_Unlock(40);
    EXPECT_EQ(Squad_GetClientSquadState(50), Word(40, 0));
    Player(11);
    const int before = svs.clients[11].reliableSequence;
    Send(10, "invitetosquad 11 10");
    EXPECT_EQ(LastServerCommand(11, before), "");

    // The last two leave: the squad dissolves and its uid is free again.
    EXPECT_EQ(Squad_LeaveCurrent(50), 1);
    EXPECT_EQ(Squad_LeaveCurrent(40), 0);
    EXPECT_EQ(Squad_GetClientSquadState(40), 0);
    Send(11, "createsquad 11");
    EXPECT_EQ(Squad_GetClientSquadState(11), Word(11, 0));
}

TEST_F(SquadTest, FollowMeReachesEveryMemberTheOwnerIncluded)
{
    Player(2);
    Player(3);
    Player(4);
    Send(2, "createsquad 2");
    Send(3, "joinsquad 3 2 " + std::to_string(Invite(2, 3)));
    int before[5];
    for (int i = 2; i <= 4; i++)
        before[i] = svs.clients[i].reliableSequence;
    Send(3, "followme 2 100.5 -20 8");
    EXPECT_EQ(LastServerCommand(2, before[2]), "6 followme 100.500000 -20.000000 8.000000");
    EXPECT_EQ(LastServerCommand(3, before[3]), "6 followme 100.500000 -20.000000 8.000000");
    EXPECT_EQ(LastServerCommand(4, before[4]), "");
    // A player outside the squad cannot mark for it.
    const int again = svs.clients[2].reliableSequence;
    Send(4, "followme 2 1 1 1");
    EXPECT_EQ(LastServerCommand(2, again), "");
}

TEST_F(SquadTest, UidRangesRunOutAfterTwelveSquadsOfATeam)
{
    for (int slot = 0; slot < 13; slot++)
        Player(slot, 1);
    for (int slot = 13; slot < 26; slot++)
        Player(slot, 3);
    for (int slot = 0; slot < 26; slot++)
        Send(slot, "createsquad " + std::to_string(slot));
    for (int i = 0; i < 12; i++)
    {
        // Team 1 takes uids 32 to 43 and its squads exist.
        EXPECT_EQ(Squad_GetClientSquadState(i), Word(i, 32 + i));
        EXPECT_EQ(Squad_GetClientSquadState(13 + i), Word(13 + i, i));
    }
    EXPECT_EQ(Squad_GetClientSquadState(12), 0);
    EXPECT_EQ(Squad_GetClientSquadState(25), 0);
    // A squad dissolving frees its uid for the next one.
    Send(0, "leavesquad 0");
    Send(12, "createsquad 12");
    EXPECT_EQ(Squad_GetClientSquadState(12), Word(12, 32));
}

TEST_F(SquadTest, ANewSquadLeavesTheOldOneFirst)
{
    Player(0);
    Player(1);
    Send(0, "createsquad 0");  // owner 0, uid 0: the word is only the in-squad bit
    ASSERT_EQ(Squad_GetClientSquadState(0), IN_SQUAD);
    Send(1, "joinsquad 1 0 " + std::to_string(Invite(0, 1)));
    Send(0, "createsquad 0");
    // The old squad went to its member; the owner leads a new one.
    EXPECT_EQ(Squad_GetClientSquadState(1), Word(1, 0));
    EXPECT_EQ(Squad_GetClientSquadState(0), Word(0, 1));
}

TEST_F(SquadTest, AStaleChallengeDoesNotAdmitToARecreatedSquad)
{
    Player(5);
    Player(6);
    Send(5, "createsquad 5");
    const int old = Invite(5, 6);
    Send(5, "leavesquad 5");
    Send(5, "createsquad 5");
    Send(6, "joinsquad 6 5 " + std::to_string(old));
    Send(6, "recjoinsquad 5 6");
    EXPECT_EQ(Squad_GetClientSquadState(6), 0);
}

TEST_F(SquadTest, AReconnectingPlayerRejoinsItsSquad)
{
    Player(2);
    Player(3);
    Send(2, "createsquad 2");
    Send(3, "joinsquad 3 2 " + std::to_string(Invite(2, 3)));
    const int word = Squad_GetClientSquadState(3);
    // A restart builds the players' records anew; the table is kept.
    G_ClientStateRecord(3)->squadID = 0;
    Squad_RejoinOnConnect(3, 0);  // no team kept: nothing
    EXPECT_EQ(Squad_GetClientSquadState(3), 0);
    Squad_RejoinOnConnect(3, 2);
    EXPECT_EQ(Squad_GetClientSquadState(3), word);
    // After Squad_Init nothing is remembered.
    Squad_Init();
    G_ClientStateRecord(3)->squadID = 0;
    Squad_RejoinOnConnect(3, 2);
    EXPECT_EQ(Squad_GetClientSquadState(3), 0);
}
