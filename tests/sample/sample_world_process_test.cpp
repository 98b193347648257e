// The arena's world played over UDP against the real server program: the
// door comes down on a player standing in its way and is held up by him, a
// player takes the mounted gun with the use button and fires it at another,
// and the server refuses connects without the password it asks for and from
// players the operator banned.
#include "tests/sample/sample_process.h"
#include "playersim/bg_events.h"
#include "playersim/playersim.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Entity types as snapshots carry them.
constexpr int ENTITY_SCRIPT_MOVER = 6;
constexpr int ENTITY_MOUNTED_GUN = 11;
// The player state's turret bits: both while on a gun used standing.
constexpr int USING_TURRET = 0x300;
constexpr int NO_ENTITY = 1023;

class SampleWorldProcess : public SampleTest
{};

struct WorldPlayer : TestPlayer
{
    using TestPlayer::TestPlayer;
};
using Players = std::vector<std::unique_ptr<WorldPlayer>>;

// Near the point: a player put somewhere may still slide a little on what
// speed he had, and stands an eighth of a unit above the ground.
bool StandsAt(const WorldPlayer &player, float x, float y, float z)
{
    const std::array<float, 3> origin = player.Origin();
    return player.last && std::hypot(origin[0] - x, origin[1] - y) < 4.0f && std::fabs(origin[2] - z) < 1.0f;
}

// Where the entity's trajectory puts it at the time of the last snapshot.
std::array<float, 3> EntityOrigin(const WorldPlayer &player, int number)
{
    std::array<float, 3> origin = {0.0f, 0.0f, 0.0f};
    if (const EntityNetState *entity = player.Entity(number))
        BG_EvaluateTrajectory(&entity->lerp.pos, player.last->serverTime, origin.data());
    return origin;
}
}  // namespace

// The door (brush model *1, 96 high, rising 88 in a second when a player
// comes near, closing again 3 s after) comes down on a player standing in its
// gap.  It cannot push him away: moved down by its move (4.4 a frame) he is
// in the floor, and none of the nearby places it tries (at most 4 units off)
// gets him out.  Without the crush flag it does not hurt him either: it
// stops where it would first cut into him (the top of a standing player's
// box is 70 up), stays there while he stands, and closes once he has gone.
TEST_F(SampleWorldProcess, TheDoorComingDownOnAPlayerStopsOverHimUntilHeLeaves)
{
    SampleServer server(install_, true, "mp_sample", "+devmap");
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    Players players;
    players.push_back(std::make_unique<WorldPlayer>(port, 4601));
    WorldPlayer &holder = *players[0];
    holder.standStill = true;
    TestPlayer_JoinAll(players, "Holder");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    ASSERT_TRUE(SampleProcess_PlayUntil(players, 80, [&] { return SampleProcess_Spawned(holder); }))
        << process.Stderr();
    const int door = SampleProcess_EntityOfType(holder, ENTITY_SCRIPT_MOVER);
    ASSERT_GE(door, 0) << "no door in the snapshots";
    const auto doorHeight = [&] { return EntityOrigin(holder, door)[2]; };
    EXPECT_FLOAT_EQ(doorHeight(), 0.0f);

    // Into the door's trigger: the door opens all the way.
    ASSERT_TRUE(holder.SendCommand("setviewpos 224 -200 60 270"));
    ASSERT_TRUE(SampleProcess_PlayUntil(players, 80, [&] { return doorHeight() >= 88.0f; })) << doorHeight();
    EXPECT_TRUE(process.Stderr().find("mp_sample: the door opens\n") != std::string::npos);
    // Into the gap under it, before it closes again.
    ASSERT_TRUE(holder.SendCommand("setviewpos 224 -256 60 270"));
    ASSERT_TRUE(SampleProcess_PlayUntil(players, 20, [&] { return StandsAt(holder, 224, -256, 0); }))
        << process.Stderr();

    // It starts down, and a second later (when it would have closed) it still
    // hangs over his head, the last move it made before touching him short of
    // it by less than one frame's move (88 units a second: 4.4 a frame).
    ASSERT_TRUE(SampleProcess_PlayUntil(players, 100, [&] { return doorHeight() < 88.0f; })) << doorHeight();
    TestPlayer_PlayRounds(players, 30);
    EXPECT_GE(doorHeight(), 70.0f);
    EXPECT_LT(doorHeight(), 74.5f);
    const float held = doorHeight();
    TestPlayer_PlayRounds(players, 10);
    EXPECT_FLOAT_EQ(doorHeight(), held);
    EXPECT_TRUE(StandsAt(holder, 224, -256, 0));
    EXPECT_EQ(holder.Health(), 100);

    // Out of its way and of the trigger: it closes.
    ASSERT_TRUE(holder.SendCommand("setviewpos 224 -100 60 90"));
    EXPECT_TRUE(SampleProcess_PlayUntil(players, 60, [&] { return doorHeight() <= 0.0f; })) << doorHeight();

    server.Quit(true);
}

// The gunner stands behind the turret (at (200, 0), facing east, 45 degrees
// of arc either way) and presses use: he is on the gun, his view locked to
// it.  Holding attack, the gun fires (10 damage a shot, one shot every
// 100 ms) along his view at the target standing east of it; the turret
// carries the mounted-gun fire event with the gunner's number.  Use again
// takes him off the gun.  The game type's damage line names the turret's
// weapon.  Free-for-all, so that the two are enemies whatever teams would
// make of them.
TEST_F(SampleWorldProcess, APlayerTakesTheTurretWithUseAndFiresItAtAnother)
{
    SampleServer server(install_, true, "mp_sample", "+devmap", {"+set", "g_gametype", "dm"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    SampleStandingPair<WorldPlayer> pair(port, 4611, 4612);
    ASSERT_NO_FATAL_FAILURE(pair.JoinAndSpawn(process, "Gunner", "Target"));
    WorldPlayer &gunner = *pair.first[0];
    WorldPlayer &target = *pair.second[0];
    const std::vector<WorldPlayer *> &playing = pair.playing;

    const int turret = SampleProcess_EntityOfType(gunner, ENTITY_MOUNTED_GUN);
    ASSERT_GE(turret, 0) << "no turret in the snapshots";
    const std::array<float, 3> turretOrigin = EntityOrigin(gunner, turret);
    EXPECT_FLOAT_EQ(turretOrigin[0], 200.0f);
    EXPECT_FLOAT_EQ(turretOrigin[1], 0.0f);

    // The gunner 50 behind the gun, looking along it and a little down at the
    // target's chest 200 beyond it.
    ASSERT_TRUE(gunner.SendCommand("setviewpos 150 0 60 0"));
    ASSERT_TRUE(target.SendCommand("setviewpos 400 0 60 180"));
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40,
                                        [&] { return StandsAt(gunner, 150, 0, 0) && StandsAt(target, 400, 0, 0); }))
        << gunner.Origin()[0] << " " << gunner.Origin()[1] << " " << gunner.Origin()[2] << " / " << target.Origin()[0]
        << " " << target.Origin()[1] << " " << target.Origin()[2];
    TestInput aim;
    aim.viewAngles[0] = 2.0f;
    gunner.input = aim;
    TestPlayer_PlayRounds(playing, 10);
    EXPECT_EQ(gunner.State().viewlocked, 0);

    gunner.Use(4);
    const auto onTheGun = [&] {
        const PlayerNetState ps = gunner.State();
        return (ps.eFlags & USING_TURRET) == USING_TURRET && ps.viewlocked != 0 && ps.viewlocked_entNum == turret;
    };
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40, onTheGun)) << process.Stderr();
    EXPECT_EQ(gunner.State().viewlocked, 1);

    // Fire until the target is hurt.
    gunner.input->buttons = TestButton::ATTACK;
    bool fireEvent = false;
    const auto hurt = [&] {
        if (const EntityNetState *gun = gunner.Entity(turret))
        {
            for (int slot = 0; slot < 4; slot++)
                fireEvent = fireEvent || (gun->events[slot] == EV_FIRE_WEAPON_MOUNTED_MG &&
                                          gun->eventParms[slot] == gunner.clientNum);
        }
        return target.Health() < 100;
    };
    EXPECT_TRUE(SampleProcess_PlayUntil(playing, 40, hurt)) << process.Stderr();
    gunner.input->buttons = 0;
    TestPlayer_PlayRounds(playing, 4);
    hurt();
    EXPECT_TRUE(fireEvent);
    EXPECT_TRUE(onTheGun());
    // Whole shots of 10.
    EXPECT_GT(target.Health(), 0);
    EXPECT_EQ(target.Health() % 10, 0) << target.Health();

    // Use again: off the gun, where he stood.
    TestPlayer_PlayRounds(playing, 4);
    gunner.Use(4);
    const auto offTheGun = [&] {
        const PlayerNetState ps = gunner.State();
        return (ps.eFlags & USING_TURRET) == 0 && ps.viewlocked == 0 && ps.viewlocked_entNum == NO_ENTITY;
    };
    EXPECT_TRUE(SampleProcess_PlayUntil(playing, 40, offTheGun)) << process.Stderr();
    EXPECT_TRUE(StandsAt(gunner, 150, 0, 1)) << gunner.Origin()[0] << " " << gunner.Origin()[2];
    EXPECT_NE(process.Stderr().find("G_ClientStopUsingTurret: Player " + std::to_string(gunner.clientNum) +
                                    " Gunner0 is unlinking from turret.\n"),
              std::string::npos)
        << process.Stderr();

    server.Quit(true);
    const std::string damage = "D;" + std::to_string(target.clientNum) + ";Target0;" +
                               std::to_string(gunner.clientNum) + ";Gunner0;turret_sample_mp;10;";
    EXPECT_NE(TestGame_ReadLog(install_).find(damage), std::string::npos) << TestGame_ReadLog(install_);
}

// With g_password set the server says so in its info, refuses a connect
// without the password or with a wrong one (the comparison is exact) with
// the game's reason, and lets the right one in.
TEST_F(SampleWorldProcess, APasswordRefusesConnectsWithoutItOrWithAWrongOne)
{
    SampleServer server(install_, true, "mp_sample", "+map", {"+set", "g_password", "sesame"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    {
        TestClient asker(port, 4620);
        std::string reply;
        ASSERT_TRUE(asker.Request("getinfo 1", &reply));
        ASSERT_EQ(reply.rfind("infoResponse\n", 0), 0u) << reply;
        EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 13, "pswrd"), "1");
    }
    struct Case
    {
        const char *label;
        UserinfoPairs userinfo;
        bool admitted;
    };
    const Case cases[] = {
        {"no password", {{"name", "Stranger"}}, false},
        {"a wrong password", {{"name", "Stranger"}, {"password", "Sesame"}}, false},
        {"the password", {{"name", "Friend"}, {"password", "sesame"}}, true},
    };
    int qport = 4621;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        TestClient client(port, qport++);
        std::string reply;
        ASSERT_TRUE(client.GetChallenge());
        ASSERT_TRUE(client.Connect(c.userinfo, &reply));
        if (c.admitted)
        {
            EXPECT_EQ(reply.rfind("connectResponse", 0), 0u) << reply;
        }
        else
        {
            EXPECT_EQ(reply, "error\nGAME_INVALIDPASSWORD");
        }
    }
    EXPECT_TRUE(process.WaitForStderr("Game rejected a connection: GAME_INVALIDPASSWORD.\n", 5000)) << process.Stderr();
    EXPECT_TRUE(process.WaitForStderr("Going from CS_FREE to CS_CONNECTED for Friend", 5000)) << process.Stderr();
    server.Quit(false);
}

// The operator bans a player in the game by his client number, for good
// ("banClient", written to ban.txt) or for a while ("tempBanClient"): he is
// kicked, and his connect afterwards (the same name, so the same LAN GUID:
// its first four bytes) is refused with the server's text; another player
// still gets in.
TEST_F(SampleWorldProcess, ABanRefusesTheBannedPlayersConnect)
{
    SampleServer server(install_, true);
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    struct Case
    {
        const char *command;
        const char *name;  // the join adds the player's number, 0
        const char *refusal;
        const char *printed;
    };
    const Case cases[] = {
        {"banClient", "Outcast", "error\n\025You are permanently banned from this server",
         "rejected connection from permanently banned GUID "},
        {"tempBanClient", "Rover", "error\n\025You are temporarily banned from this server",
         "rejected connection from temporarily banned GUID "},
    };
    int qport = 4631;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.command);
        Players players;
        players.push_back(std::make_unique<WorldPlayer>(port, qport++));
        WorldPlayer &banned = *players[0];
        banned.standStill = true;
        TestPlayer_JoinAll(players, c.name);
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        ASSERT_TRUE(SampleProcess_PlayUntil(players, 80, [&] { return SampleProcess_Spawned(banned); }))
            << process.Stderr();
        const std::string name = std::string(c.name) + "0";
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(name.data());
        const int32_t guid = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                                  (static_cast<uint32_t>(bytes[3]) << 24));

        process.Send(std::string(c.command) + " " + std::to_string(banned.clientNum) + "\n");
        // Kicked: the slot goes, which the status query shows.
        TestClient asker(port, qport++);
        const auto listed = [&] {
            std::string reply;
            return asker.Request("getstatus 1", &reply) && reply.find("\"" + name + "\"") != std::string::npos;
        };
        bool gone = false;
        for (int round = 0; round < 100 && !gone; round++)
        {
            TestPlayer_PlayRounds(players, 1);
            gone = !listed();
        }
        ASSERT_TRUE(gone) << process.Stderr();

        TestClient again(port, qport++);
        std::string reply;
        ASSERT_TRUE(again.GetChallenge());
        ASSERT_TRUE(again.Connect({{"name", name}}, &reply));
        EXPECT_EQ(reply, c.refusal);
        EXPECT_TRUE(process.WaitForStderr(c.printed + std::to_string(guid) + "\n", 5000)) << process.Stderr();

        TestClient other(port, qport++);
        ASSERT_TRUE(other.GetChallenge());
        ASSERT_TRUE(other.Connect({{"name", std::string("Welcome") + c.name}}, &reply));
        EXPECT_EQ(reply.rfind("connectResponse", 0), 0u) << reply;
    }
    // The permanent ban is the line "<GUID> <name>" in ban.txt.
    bool written = false;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(install_))
        written = written || (entry.path().filename() == "ban.txt" &&
                              ReadWholeFile(entry.path().string()).find(" Outcast0\r\n") != std::string::npos);
    EXPECT_TRUE(written);
    server.Quit(false);
}

// The yard's three boxes are dynamic entities on both roads.  Nothing on the
// server moves them, so the game state a player joins with carries the
// dynamic-entity section as its terminator alone (the reader checks the
// sections after it), and the server reports its two bytes.
TEST_F(SampleWorldProcess, TheYardsDynamicEntitiesLeaveOnlyTheTerminatorInTheGameState)
{
    for (bool zones : {true, false})
    {
        SCOPED_TRACE(zones ? "useFastFile 1" : "useFastFile 0");
        SampleServer server(install_, zones, "mp_sample_yard");
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        Players players;
        players.push_back(std::make_unique<WorldPlayer>(port, 4611));
        TestPlayer_JoinAll(players, "Visitor");
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        EXPECT_TRUE(process.WaitForStderr("--\nDynEnt_WriteGameState wrote 2 bytes\n--\n", 20000)) << process.Stderr();
        server.Quit(true);
    }
}
