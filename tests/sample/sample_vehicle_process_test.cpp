// The sample arena's vehicle: the map's "script_vehicle" of type
// "defaultvehicle_mp" spawns at the map start, with and without zones, and
// every player's snapshots carry it as a vehicle standing where the map puts
// it, (-150, 170, 0) (sample/maps/mp_sample.map).  A player walks up to it,
// takes the wheel with the use button, leaves it and takes it again; another
// player's rockets, bursting behind it, hurt it through the game type's
// vehicle callbacks (the map script gives it 250 health and tells everyone
// what each hit took) until it dies, kills its driver and is left a wreck.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
class SampleVehicleTest : public SampleTest
{};

constexpr int ENTITY_TYPE_VEHICLE = 14;
constexpr int ENTITY_TYPE_VEHICLE_CORPSE = 16;
constexpr int IN_VEHICLE = 0x4000;

struct VehiclePlayer : TestPlayer
{
    using TestPlayer::TestPlayer;
};
using Players = std::vector<std::unique_ptr<VehiclePlayer>>;

bool PlayUntil(const std::vector<VehiclePlayer *> &players, int rounds, const std::function<bool()> &condition)
{
    for (int round = 0; round < rounds && !condition(); round++)
        TestPlayer_PlayRounds(players, 1);
    return condition();
}

bool Spawned(const VehiclePlayer &player) { return player.last && player.Health() == 100 && player.Weapon() != 0; }

bool StandsNear(const VehiclePlayer &player, float x, float y)
{
    const std::array<float, 3> origin = player.Origin();
    return player.last && std::hypot(origin[0] - x, origin[1] - y) < 4.0f;
}

int EntityOfType(const VehiclePlayer &player, int type)
{
    if (!player.last)
        return -1;
    for (const auto &[number, entity] : player.last->entities)
    {
        if (entity.eType == type)
            return number;
    }
    return -1;
}

// The server's lines about vehicles and errors.
std::string VehicleLines(const std::string &text)
{
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line))
        if (line.find("ehicle") != std::string::npos || line.find("rror") != std::string::npos)
            out += line + "\n";
    return out;
}

// Whether a server command the player took holds the text.
bool Told(const VehiclePlayer &player, const std::string &text)
{
    for (const std::string &command : player.serverCommandTexts)
    {
        if (command.find(text) != std::string::npos)
            return true;
    }
    return false;
}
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

TEST_F(SampleVehicleTest, APlayerTakesTheWheelAndLeavesAndAnothersRocketDestroysTheVehicleWithItsDriver)
{
    SampleServer server(install_, true, "mp_sample", "+devmap", {"+set", "g_gametype", "dm"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    Players drivers, shooters;
    drivers.push_back(std::make_unique<VehiclePlayer>(port, 4621));
    shooters.push_back(std::make_unique<VehiclePlayer>(port, 4622));
    VehiclePlayer &driver = *drivers[0];
    VehiclePlayer &shooter = *shooters[0];
    driver.standStill = true;
    shooter.standStill = true;
    TestPlayer_JoinAll(drivers, "Driver");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    TestPlayer_JoinAll(shooters, "Shooter");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    const std::vector<VehiclePlayer *> playing = {&driver, &shooter};
    ASSERT_TRUE(PlayUntil(playing, 80, [&] { return Spawned(driver) && Spawned(shooter); })) << process.Stderr();
    const int vehicle = EntityOfType(driver, ENTITY_TYPE_VEHICLE);
    ASSERT_GE(vehicle, 0) << "no vehicle in the snapshots";

    // The driver walks west along the vehicle's north side, from 120 east of
    // its left enter tag (at (-150, 210)) until he is within 80 of it.
    ASSERT_TRUE(driver.SendCommand("setviewpos -30 230 60 180"));
    ASSERT_TRUE(shooter.SendCommand("setviewpos -280 170 60 0"));
    ASSERT_TRUE(PlayUntil(playing, 40, [&] { return StandsNear(driver, -30, 230) && StandsNear(shooter, -280, 170); }))
        << driver.Origin()[0] << " " << driver.Origin()[1];
    TestInput walk;
    walk.viewAngles[0] = 20.0f;
    walk.viewAngles[1] = 180.0f;
    walk.forward = 127;
    driver.input = walk;
    ASSERT_TRUE(PlayUntil(playing, 60, [&] { return driver.Origin()[0] < -120.0f; })) << driver.Origin()[0];
    driver.input->forward = 0;
    driver.input->viewAngles[1] = 240.0f;
    TestPlayer_PlayRounds(playing, 6);

    // Use: at the wheel, his view locked to the vehicle.
    const auto atTheWheel = [&] {
        const PlayerNetState ps = driver.State();
        return (ps.eFlags & IN_VEHICLE) && ps.vehiclePos == 0 && ps.viewlocked_entNum == vehicle;
    };
    driver.Use(4);
    ASSERT_TRUE(PlayUntil(playing, 40, atTheWheel)) << VehicleLines(process.Stderr());
    // Use again: out of it, beside it.
    TestPlayer_PlayRounds(playing, 4);
    driver.Use(4);
    const auto outOfIt = [&] { return !(driver.State().eFlags & IN_VEHICLE); };
    ASSERT_TRUE(PlayUntil(playing, 40, outOfIt)) << process.Stderr();
    EXPECT_NE(process.Stderr().find("VEH_UnlinkPlayer: Player " + std::to_string(driver.clientNum) + " Driver0"),
              std::string::npos);
    // And back in for the rest.
    TestPlayer_PlayRounds(playing, 10);
    driver.Use(4);
    ASSERT_TRUE(PlayUntil(playing, 40, atTheWheel)) << process.Stderr();
    TestPlayer_PlayRounds(playing, 10);
    ASSERT_TRUE(atTheWheel());

    // The shooter, behind the vehicle, takes his rockets and fires them at
    // the ground just behind its rear, where a blast counts 1.4 times (the
    // rear zone's 2 with the splash's 0.7): 250 health does not last long.
    const int rocket = SampleWeaponIndex(shooter, "rocket_mp");
    ASSERT_GT(rocket, 0);
    const float rear[3] = {-200.0f, 170.0f, 0.0f};
    TestInput aim;
    const std::array<float, 2> view = TestPlayer_AimAt(shooter, rear);
    aim.viewAngles[0] = view[0];
    aim.viewAngles[1] = view[1];
    aim.weapon = rocket;
    shooter.input = aim;
    ASSERT_TRUE(PlayUntil(playing, 60, [&] { return shooter.Weapon() == rocket; })) << shooter.Weapon();
    TestPlayer_PlayRounds(playing, 20);
    const auto destroyed = [&] {
        return Told(driver, "vehicle_destroyed") && EntityOfType(driver, ENTITY_TYPE_VEHICLE_CORPSE) == vehicle;
    };
    for (int shot = 0; shot < 12 && !destroyed(); shot++)
    {
        shooter.Fire(3);
        PlayUntil(playing, 40, destroyed);
    }
    std::string told;
    for (const std::string &command : driver.serverCommandTexts)
        told += command + "\n";
    ASSERT_TRUE(destroyed()) << told << VehicleLines(process.Stderr());
    EXPECT_TRUE(Told(driver, "vehicle_damage ")) << told;
    // The driver died with it and is out of his seat.
    EXPECT_TRUE(PlayUntil(playing, 20, [&] { return driver.Health() <= 0; })) << driver.Health();
    EXPECT_FALSE(driver.State().eFlags & IN_VEHICLE);

    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
    EXPECT_EQ(process.Stderr().find("ERROR"), std::string::npos) << process.Stderr();
}
