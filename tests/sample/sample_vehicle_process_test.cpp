// The sample arena's vehicle: the map's "script_vehicle" of type
// "defaultvehicle_mp" spawns at the map start, with and without zones, and
// every player's snapshots carry it as a vehicle standing where the map puts
// it, (-150, 170, 0) (sample/maps/mp_sample.map).
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
class SampleVehicleTest : public SampleTest
{};

constexpr int ENTITY_TYPE_VEHICLE = 14;
}  // namespace

TEST_F(SampleVehicleTest, TheMapsVehicleSpawnsAtTheStartAndPlayersSeeIt)
{
    for (const bool zones : {true, false})
    {
        SampleServer server(install_, zones);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        EXPECT_EQ(process.Stderr().find("missing a required tag"), std::string::npos) << process.Stderr();
        EXPECT_EQ(process.Stderr().find("couldn't find vehicle info"), std::string::npos) << process.Stderr();

        TestPlayer player(port, zones ? 4601 : 4602);
        player.standStill = true;
        std::string reply;
        JoinAndPlay(&player, &reply);
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();

        const EntityNetState *vehicle = nullptr;
        for (int round = 0; round < 100 && !vehicle; round++)
        {
            ASSERT_TRUE(player.SendMoves());
            std::string error;
            player.ReceiveSnapshots(&error, 50);
            for (int number = 0; number < 1022 && !vehicle; number++)
            {
                const EntityNetState *ent = player.Entity(number);
                if (ent && ent->eType == ENTITY_TYPE_VEHICLE)
                    vehicle = ent;
            }
        }
        ASSERT_NE(vehicle, nullptr) << process.Stderr();
        EXPECT_NEAR(vehicle->lerp.pos.trBase[0], -150.0f, 0.5f);
        EXPECT_NEAR(vehicle->lerp.pos.trBase[1], 170.0f, 0.5f);
        EXPECT_NEAR(vehicle->lerp.pos.trBase[2], 0.0f, 0.5f);

        process.Send("quit\n");
        EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
        EXPECT_EQ(process.Stderr().find("ERROR"), std::string::npos) << process.Stderr();
    }
}
