// A physics vehicle in the running server: the sample's "physicsvehicle_mp"
// (isNitrous) spawned by the map script in the open south of the arena,
// with the joining player put in its driver seat, settles on the ground
// through the physics world and drives east (+x, its heading) while the
// player holds the throttle button, as the player's snapshots show.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;

constexpr int ENTITY_TYPE_VEHICLE = 14;
constexpr int32_t THROTTLE_BUTTON = 0x80000;
constexpr float START_X = -450.0f;
constexpr float START_Y = -470.0f;

// The vehicle the player sees near the spawn point of the physics vehicle.
const EntityNetState *PhysicsVehicle(const TestPlayer &player)
{
    for (int number = 0; number < 1022; number++)
    {
        const EntityNetState *ent = player.Entity(number);
        if (ent && ent->eType == ENTITY_TYPE_VEHICLE && std::fabs(ent->lerp.pos.trBase[1] - START_Y) < 40.0f)
            return ent;
    }
    return nullptr;
}

TEST(SamplePhysicsVehicle, APhysicsVehicleDrivesForwardOnTheGroundOnItsDriversThrottle)
{
    const std::string source = MakeTempFolder("samplephysvehsrc");
    const std::string install = MakeTempFolder("samplephysveh");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string script = ReadWholeFile(source + "/raw/maps/mp/mp_sample.gsc");
    const std::string mainStart = "main()\n{\n";
    const size_t at = script.find(mainStart);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + mainStart.size(), "    thread driveThePhysicsVehicle();\n");
    script += "\ndriveThePhysicsVehicle()\n{\n"
              "    vehicle = spawnvehicle(\"defaultvehicle\", \"sample_physics_vehicle\", \"physicsvehicle_mp\", "
              "(-450, -470, 0), (0, 0, 0));\n"
              "    for (;;)\n    {\n        players = getentarray(\"player\", \"classname\");\n"
              "        if (players.size > 0 && isalive(players[0]))\n            break;\n        wait 0.1;\n    }\n"
              "    vehicle usevehicle(players[0], 0);\n"
              "    println(\"mp_sample: the driver is in the physics vehicle\");\n}\n";
    WriteWholeFile(source + "/raw/maps/mp/mp_sample.gsc", script);
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    for (const bool zones : {false, true})
    {
        SampleServer server(install, zones);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        TestPlayer player(port, zones ? 4612 : 4611);
        player.standStill = true;
        std::string reply;
        JoinAndPlay(&player, &reply);
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << process.Stderr();
        ASSERT_TRUE(process.WaitForStderr("the driver is in the physics vehicle", 20000)) << process.Stderr();

        // Two seconds without throttle: the vehicle settles on its springs.
        auto play = [&](int rounds, int32_t buttons) {
            for (int round = 0; round < rounds; round++)
            {
                if (buttons)
                    player.Press(buttons);
                ASSERT_TRUE(player.SendMoves());
                std::string error;
                player.ReceiveSnapshots(&error, 50);
            }
        };
        play(40, 0);
        const EntityNetState *vehicle = PhysicsVehicle(player);
        ASSERT_NE(vehicle, nullptr) << process.Stderr();
        const float rest[3] = {vehicle->lerp.pos.trBase[0], vehicle->lerp.pos.trBase[1], vehicle->lerp.pos.trBase[2]};
        EXPECT_NEAR(rest[0], START_X, 5.0f);
        // The wheel tags lie on the ground plane of the model: their springs,
        // each holding a quarter of the weight, leave the origin at the
        // ground's top (z 0).
        EXPECT_NEAR(rest[2], 0.0f, 3.0f);

        play(40, THROTTLE_BUTTON);
        vehicle = PhysicsVehicle(player);
        ASSERT_NE(vehicle, nullptr) << process.Stderr();
        EXPECT_GT(vehicle->lerp.pos.trBase[0] - rest[0], 50.0f) << "x " << vehicle->lerp.pos.trBase[0];
        EXPECT_NEAR(vehicle->lerp.pos.trBase[1], rest[1], 15.0f);
        EXPECT_NEAR(vehicle->lerp.pos.trBase[2], 0.0f, 5.0f);

        server.Quit(true);
    }
    RemoveTree(source);
    RemoveTree(install);
}
}  // namespace
