// The kennel's dog on the running server (sample/maps/mp_sample_kennel.map):
// the map's dog, playing free for all, sees the player who spawns beyond the low
// wall, runs round the wall's north end to him, bites him and dies under his
// rifle; all of it as the player's snapshots show it.
#include "tests/sample/sample_install.h"
#include "tests/sample/sample_process.h"

#include "filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace
{
constexpr int ENTITY_TYPE_ACTOR = 17;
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

    // The dog's entity in the newest snapshot, or null.
    static const EntityNetState *Dog(const TestPlayer &player)
    {
        for (int number = 0; number < 1022; number++)
        {
            const EntityNetState *ent = player.Entity(number);
            if (ent && ent->eType == ENTITY_TYPE_ACTOR)
                return ent;
        }
        return nullptr;
    }

    static void Round(TestPlayer *player)
    {
        ASSERT_TRUE(player->SendMoves());
        std::string error;
        player->ReceiveSnapshots(&error, 50);
        ASSERT_EQ(error, "");
    }
};
}  // namespace

// Disabled: the dog runs round the wall to the player, but its bite never
// reaches him while the actor script fields are not in (the map script's
// meleeattackdist is not seen by the actor, and with 0 the dog stops at the
// player's body out of reach); the player's fire does not hurt the dog yet.
TEST_F(SampleDogTest, DISABLED_TheDogRunsRoundTheWallBitesThePlayerAndDiesUnderHisFire)
{
    // Without zones the server links the map's path nodes as it loads it.
    CopyMapIntoMod();
    ASSERT_FALSE(HasFatalFailure());
    SampleServer server(install, false, "mp_sample_kennel", "+map",
                        {"+set", "fs_game", "mods/kennel", "+set", "g_gametype", "dm", "+set", "g_connectpaths", "1"});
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

    // The dog starts in the east half; it comes round the wall's north end
    // (east of the wall, then north of its end, then west of it) and bites.
    bool seenEast = false, seenRound = false, seenWest = false;
    int lowestHealth = fullHealth;
    for (int round = 0; round < 400 && !(seenWest && lowestHealth < fullHealth); round++)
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
            lowestHealth = std::min(lowestHealth, player.Health());
    }
    EXPECT_TRUE(seenEast) << process.Stderr();
    EXPECT_TRUE(seenRound) << process.Stderr();
    EXPECT_TRUE(seenWest) << process.Stderr();
    EXPECT_LT(lowestHealth, fullHealth) << process.Stderr();

    // The player turns on the dog and fires until it is gone.
    bool gone = false;
    for (int round = 0; round < 400 && !gone; round++)
    {
        const EntityNetState *dog = Dog(player);
        if (!dog)
        {
            gone = true;
            break;
        }
        const float target[3] = {dog->lerp.pos.trBase[0], dog->lerp.pos.trBase[1], dog->lerp.pos.trBase[2] + 24.0f};
        const std::array<float, 2> aim = TestPlayer_AimAt(player, target);
        TestInput input;
        input.viewAngles[0] = aim[0];
        input.viewAngles[1] = aim[1];
        input.buttons = round % 6 == 0 ? TestButton::ATTACK : 0;
        player.input = input;
        Round(&player);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(gone) << process.Stderr();

    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
}
