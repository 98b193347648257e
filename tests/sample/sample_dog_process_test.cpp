// The kennel's dog on the running server (sample/maps/mp_sample_kennel.map):
// the map's dog, playing free for all, sees the player who spawns beyond the
// low wall, runs round the wall's north end to him, bites him and dies under
// his rifle, leaving a corpse; all of it as the player's snapshots show it.
// With cheats, the player's "ai" command lists the dog, prints one of its
// fields and deletes it.
#include "tests/sample/sample_install.h"
#include "tests/sample/sample_process.h"

#include "filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
constexpr int ENTITY_TYPE_ACTOR = 17;
constexpr int ENTITY_TYPE_ACTOR_CORPSE = 19;
constexpr float WALL_NORTH_END = 256.0f;  // the low wall runs from the south wall to y = 256

class SampleDogTest : public SampleInstallTest
{
protected:
    SampleDogTest() : SampleInstallTest("sampledog") {}

    // The map's path nodes are linked as the server loads it, which rewrites
    // the map file: a loose copy of it in a mod folder.
    void CopyMapIntoMod()
    {
        void *buffer = nullptr;
        const int length = FS_ReadFile("maps/mp/mp_sample_kennel.mapbsp", &buffer);
        ASSERT_GT(length, 0);
        const std::string bytes(static_cast<const char *>(buffer), static_cast<size_t>(length));
        FS_FreeFileBuffer(buffer);
        std::filesystem::create_directories(install + "/mods/kennel/maps/mp");
        WriteWholeFile(install + "/mods/kennel/maps/mp/mp_sample_kennel.mapbsp", bytes);
    }

    // The kennel in free for all; mapCommand "+devmap" allows cheats.
    static std::vector<std::string> KennelSettings()
    {
        // Without zones the server links the map's path nodes as it loads it.
        return {"+set", "fs_game", "mods/kennel", "+set", "g_gametype", "dm", "+set", "g_connectpaths", "1"};
    }

    // The first entity of the type in the newest snapshot, or null.
    static const EntityNetState *FirstOfType(const TestPlayer &player, int type)
    {
        for (int number = 0; number < 1022; number++)
        {
            const EntityNetState *ent = player.Entity(number);
            if (ent && ent->eType == type)
                return ent;
        }
        return nullptr;
    }
    static const EntityNetState *Dog(const TestPlayer &player) { return FirstOfType(player, ENTITY_TYPE_ACTOR); }
    static const EntityNetState *Corpse(const TestPlayer &player)
    {
        return FirstOfType(player, ENTITY_TYPE_ACTOR_CORPSE);
    }

    static void Round(TestPlayer *player)
    {
        ASSERT_TRUE(player->SendMoves());
        std::string error;
        player->ReceiveSnapshots(&error, 50);
        ASSERT_EQ(error, "");
    }

    // Plays rounds until the server has printed the text (true) or the
    // rounds run out.
    static bool PlayUntilPrinted(TestPlayer *player, ServerProcess &process, const std::string &text, int rounds)
    {
        for (int round = 0; round < rounds; round++)
        {
            if (process.Stderr().find(text) != std::string::npos)
                return true;
            Round(player);
            if (::testing::Test::HasFatalFailure())
                return false;
        }
        return process.Stderr().find(text) != std::string::npos;
    }
};
}  // namespace

TEST_F(SampleDogTest, TheDogRunsRoundTheWallBitesThePlayerAndDiesUnderHisFireLeavingACorpse)
{
    CopyMapIntoMod();
    ASSERT_FALSE(HasFatalFailure());
    SampleServer server(install, false, "mp_sample_kennel", "+map", KennelSettings());
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();

    TestPlayer player(port, 4611);
    player.standStill = true;
    std::string reply;
    JoinAndPlay(&player, &reply);
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    ASSERT_GT(player.Health(), 0);
    const int fullHealth = player.Health();

    // Without cheats the ai command is refused.
    ASSERT_TRUE(player.SendCommand("ai all list"));

    // The dog starts in the east half; it comes round the wall's north end
    // (east of the wall, then north of its end, then west of it) and bites.
    bool seenEast = false, seenRound = false, seenWest = false;
    int lowestHealth = fullHealth;
    for (int round = 0; round < 600 && !(seenWest && lowestHealth < fullHealth); round++)
    {
        Round(&player);
        ASSERT_FALSE(HasFatalFailure());
        if (const EntityNetState *dog = Dog(player))
        {
            const float x = dog->lerp.pos.trBase[0], y = dog->lerp.pos.trBase[1];
            seenEast = seenEast || x > 16.0f;
            seenRound = seenRound || (seenEast && y > WALL_NORTH_END && std::fabs(x) < 200.0f);
            seenWest = seenWest || (seenRound && x < -16.0f);
        }
        if (player.Health() > 0)
        {
            // The first bite takes 25 (with the swing's own few points of
            // melee damage, when they fall in the same snapshot); a bite
            // counted on the head would take 75.
            if (lowestHealth == fullHealth && player.Health() < fullHealth)
            {
                EXPECT_LE(player.Health(), fullHealth - 25);
                EXPECT_GT(player.Health(), fullHealth - 50);
            }
            lowestHealth = std::min(lowestHealth, player.Health());
        }
    }
    EXPECT_TRUE(seenEast) << process.Stderr();
    EXPECT_TRUE(seenRound) << process.Stderr();
    EXPECT_TRUE(seenWest) << process.Stderr();
    EXPECT_LT(lowestHealth, fullHealth) << process.Stderr();
    EXPECT_TRUE(TestPlayer_Received(player, "e \"GAME_CHEATSNOTENABLED\""));
    EXPECT_EQ(process.Stderr().find("targetname kennel_dog"), std::string::npos);

    // The player turns on the dog and fires until it is gone (should the dog
    // win, he spawns again and goes on).
    bool gone = false;
    float lastSeen[3] = {0.0f, 0.0f, 0.0f};
    for (int round = 0; round < 800 && !gone; round++)
    {
        const EntityNetState *dog = Dog(player);
        if (!dog)
        {
            gone = true;
            break;
        }
        std::copy(dog->lerp.pos.trBase, dog->lerp.pos.trBase + 3, lastSeen);
        const float target[3] = {lastSeen[0], lastSeen[1], lastSeen[2] + 24.0f};
        const std::array<float, 2> aim = TestPlayer_AimAt(player, target);
        TestInput input;
        input.viewAngles[0] = aim[0];
        input.viewAngles[1] = aim[1];
        input.buttons = round % 2 == 0 ? TestButton::ATTACK : 0;
        player.input = input;
        Round(&player);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(gone) << process.Stderr();

    // The dead dog's body becomes a corpse where it fell.
    player.input = TestInput{};
    const EntityNetState *corpse = nullptr;
    for (int round = 0; round < 400 && !corpse; round++)
    {
        Round(&player);
        ASSERT_FALSE(HasFatalFailure());
        corpse = Corpse(player);
    }
    ASSERT_NE(corpse, nullptr) << process.Stderr();
    EXPECT_LT(std::hypot(corpse->lerp.pos.trBase[0] - lastSeen[0], corpse->lerp.pos.trBase[1] - lastSeen[1]), 48.0f);
    EXPECT_EQ(Dog(player), nullptr);

    server.Quit(false);
}

// With no player in the game the dog stands on its goal, the spot it was
// placed on, and searches there because it bites: that is no failed search,
// reported (once every 500 ms of frames) with "couldn't find path to goal".
TEST_F(SampleDogTest, AnIdleDogOnItsSpotReportsNoFailedSearch)
{
    CopyMapIntoMod();
    ASSERT_FALSE(HasFatalFailure());
    SampleServer server(install, false, "mp_sample_kennel", "+map", KennelSettings());
    ServerProcess &process = server.process;
    ASSERT_NE(server.WaitForGame(), 0) << process.Stderr();
    // The map script's line comes with the level start, before the dog thinks.
    ASSERT_TRUE(process.WaitForStderr("mp_sample_kennel: 1 dog(s) hunting\n", 20000)) << process.Stderr();
    EXPECT_FALSE(process.WaitForStderr("couldn't find path to goal", 3000)) << process.Stderr();
    server.Quit(false);
}

TEST_F(SampleDogTest, WithCheatsTheAiCommandListsTheDogPrintsItsFieldAndDeletesIt)
{
    CopyMapIntoMod();
    ASSERT_FALSE(HasFatalFailure());
    SampleServer server(install, false, "mp_sample_kennel", "+devmap", KennelSettings());
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();

    TestPlayer player(port, 4612);
    player.standStill = true;
    std::string reply;
    JoinAndPlay(&player, &reply);
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    ASSERT_GT(player.Health(), 0);
    const EntityNetState *dog = Dog(player);
    ASSERT_NE(dog, nullptr);
    const int number = dog->number;

    // "ent %i (%-7s) %-24s", the entity, its team and its classname, then its targetname.
    char listed[128];
    std::snprintf(listed, sizeof(listed), "ent %i (%-7s) %-24s targetname kennel_dog\n", number, "free", "actor_dog");
    ASSERT_TRUE(player.SendCommand("ai all list"));
    EXPECT_TRUE(PlayUntilPrinted(&player, process, listed, 200)) << process.Stderr();

    // The map script's bite reach, read back by entity number.
    char field[64];
    std::snprintf(field, sizeof(field), "ent %i: meleeattackdist = 32\n", number);
    ASSERT_TRUE(player.SendCommand("ai " + std::to_string(number) + " meleeattackdist"));
    EXPECT_TRUE(PlayUntilPrinted(&player, process, field, 200)) << process.Stderr();

    // Deleted by its targetname, the dog goes without leaving a corpse.
    ASSERT_TRUE(player.SendCommand("ai kennel_dog delete"));
    bool gone = false;
    for (int round = 0; round < 200 && !gone; round++)
    {
        Round(&player);
        ASSERT_FALSE(HasFatalFailure());
        gone = Dog(player) == nullptr;
    }
    EXPECT_TRUE(gone) << process.Stderr();
    for (int round = 0; round < 40; round++)
    {
        Round(&player);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Corpse(player), nullptr);
    }

    server.Quit(false);
}
