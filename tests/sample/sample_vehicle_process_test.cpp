// The sample arena's vehicle: the map's "script_vehicle" of type
// "defaultvehicle_mp" spawns at the map start, with and without zones, and
// every player's snapshots carry it as a vehicle standing where the map puts
// it, (-150, 170, 0) (sample/maps/mp_sample.map).  A player walks up to it,
// takes the wheel with the use button, drives it, fires its turret (the map
// script fires it when he pulls the trigger), leaves it and takes it again;
// another player's rockets, bursting behind it, hurt it through the game
// type's vehicle callbacks (the map script gives it 350 health and tells
// everyone what each hit took) stage by stage until it dies, kills its driver
// and is left a wreck.
#include "tests/sample/sample_process.h"

#include "playersim/bg_events.h"

#include <gtest/gtest.h>

#include <algorithm>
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

bool StandsNear(const VehiclePlayer &player, float x, float y)
{
    const std::array<float, 3> origin = player.Origin();
    return player.last && std::hypot(origin[0] - x, origin[1] - y) < 4.0f;
}

// The driver walks west along the vehicle's north side, from 120 east of
// its left enter tag (at (-150, 210)) until he is within 80 of it, and turns
// to it.
void WalkUpToTheVehicle(VehiclePlayer *driver, const std::vector<VehiclePlayer *> &playing)
{
    ASSERT_TRUE(driver->SendCommand("setviewpos -30 230 60 180"));
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40, [&] { return StandsNear(*driver, -30, 230); }))
        << driver->Origin()[0] << " " << driver->Origin()[1];
    TestInput walk;
    walk.viewAngles[0] = 20.0f;
    walk.viewAngles[1] = 180.0f;
    walk.forward = 127;
    driver->input = walk;
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 60, [&] { return driver->Origin()[0] < -120.0f; }))
        << driver->Origin()[0];
    driver->input->forward = 0;
    driver->input->viewAngles[1] = 240.0f;
    TestPlayer_PlayRounds(playing, 6);
}

// In the driver's seat, his view locked to the vehicle.
bool AtTheWheel(const VehiclePlayer &driver, int vehicle)
{
    const PlayerNetState ps = driver.State();
    return (ps.eFlags & IN_VEHICLE) && ps.vehiclePos == 0 && ps.viewlocked_entNum == vehicle;
}

// How often the text occurs in the server's output.
int Occurrences(const std::string &text, const std::string &what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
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

        server.Quit(true);
    }
}

TEST_F(SampleVehicleTest,
       APlayerDrivesTheVehicleFiresItsTurretAndLeavesAndAnothersRocketsDestroyItStageByStageWithItsDriver)
{
    SampleServer server(install_, true, "mp_sample", "+devmap", {"+set", "g_gametype", "dm"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    SampleStandingPair<VehiclePlayer> pair(port, 4621, 4622);
    ASSERT_NO_FATAL_FAILURE(pair.JoinAndSpawn(process, "Driver", "Shooter"));
    VehiclePlayer &driver = *pair.first[0];
    VehiclePlayer &shooter = *pair.second[0];
    const std::vector<VehiclePlayer *> &playing = pair.playing;
    const int vehicle = SampleProcess_EntityOfType(driver, ENTITY_TYPE_VEHICLE);
    ASSERT_GE(vehicle, 0) << "no vehicle in the snapshots";

    ASSERT_TRUE(shooter.SendCommand("setviewpos -460 170 60 0"));
    WalkUpToTheVehicle(&driver, playing);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(StandsNear(shooter, -460, 170) ||
                SampleProcess_PlayUntil(playing, 40, [&] { return StandsNear(shooter, -460, 170); }));

    // Use: at the wheel, his view locked to the vehicle.
    const auto atTheWheel = [&] { return AtTheWheel(driver, vehicle); };
    driver.Use(4);
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40, atTheWheel)) << VehicleLines(process.Stderr());

    // He drives it forward (east): its origin moves in his snapshots.
    const auto vehicleState = [&]() -> const EntityNetState * { return driver.Entity(vehicle); };
    ASSERT_NE(vehicleState(), nullptr);
    const float startX = vehicleState()->lerp.pos.trBase[0];
    driver.input->viewAngles[0] = 10.0f;
    driver.input->viewAngles[1] = 0.0f;
    driver.input->forward = 127;
    EXPECT_TRUE(
        SampleProcess_PlayUntil(playing, 100, [&] { return vehicleState()->lerp.pos.trBase[0] > startX + 30.0f; }))
        << vehicleState()->lerp.pos.trBase[0] << " " << VehicleLines(process.Stderr());
    driver.input->forward = 0;
    TestPlayer_PlayRounds(playing, 30);
    EXPECT_NEAR(vehicleState()->lerp.pos.trBase[1], 170.0f, 20.0f);

    // He looks north and pulls the trigger: the turret turns toward his aim
    // and fires, the shot's event on the vehicle.
    driver.input->viewAngles[1] = 90.0f;
    TestPlayer_PlayRounds(playing, 10);
    EXPECT_GT(vehicleState()->lerp.u.vehicle.gunYaw, 20.0f) << vehicleState()->lerp.u.vehicle.gunYaw;
    const auto turretFired = [&] {
        for (const int event : vehicleState()->events)
            if (event == EV_FIRE_VEHICLE_TURRET)
                return true;
        return false;
    };
    for (int shot = 0; shot < 5 && !turretFired(); shot++)
    {
        driver.Fire(3);
        SampleProcess_PlayUntil(playing, 10, turretFired);
    }
    EXPECT_TRUE(turretFired()) << VehicleLines(process.Stderr());
    driver.input->viewAngles[1] = 240.0f;

    // Use again: out of it, beside it.
    TestPlayer_PlayRounds(playing, 4);
    driver.Use(4);
    const auto outOfIt = [&] { return !(driver.State().eFlags & IN_VEHICLE); };
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40, outOfIt)) << process.Stderr();
    EXPECT_NE(process.Stderr().find("VEH_UnlinkPlayer: Player " + std::to_string(driver.clientNum) + " Driver0"),
              std::string::npos);
    // And back in for the rest.
    TestPlayer_PlayRounds(playing, 10);
    driver.Use(4);
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40, atTheWheel)) << process.Stderr();
    TestPlayer_PlayRounds(playing, 10);
    ASSERT_TRUE(atTheWheel());

    // The shooter, far behind the vehicle (beyond his blasts' reach), takes his rockets and fires them at
    // the ground just behind its rear, where a blast counts 1.4 times (the
    // rear zone's 2 with the splash's 0.7): 350 health lasts more than one rocket.
    const int rocket = SampleWeaponIndex(shooter, "rocket_mp");
    ASSERT_GT(rocket, 0);
    const float rear[3] = {vehicleState()->lerp.pos.trBase[0] - 50.0f, vehicleState()->lerp.pos.trBase[1], 0.0f};
    TestInput aim;
    const std::array<float, 2> view = TestPlayer_AimAt(shooter, rear);
    aim.viewAngles[0] = view[0];
    aim.viewAngles[1] = view[1];
    aim.weapon = rocket;
    shooter.input = aim;
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 60, [&] { return shooter.Weapon() == rocket; })) << shooter.Weapon();
    TestPlayer_PlayRounds(playing, 20);
    // The health fraction in bits 0-5 of the vehicle's time2, as the shooter
    // sees it, falls hit by hit.
    std::vector<int> healthSeen;
    bool driverDied = false;
    const auto destroyed = [&] {
        driverDied = driverDied || (driver.last && driver.Health() <= 0);
        const EntityNetState *seen = shooter.Entity(vehicle);
        if (seen && seen->eType == ENTITY_TYPE_VEHICLE)
        {
            const int bits = seen->time2 & 0x3f;
            if (healthSeen.empty() || healthSeen.back() != bits)
                healthSeen.push_back(bits);
        }
        return Told(driver, "vehicle_destroyed") &&
               SampleProcess_EntityOfType(driver, ENTITY_TYPE_VEHICLE_CORPSE) == vehicle;
    };
    // A rocket a clip: he reloads when the clip is empty and holds the
    // trigger until the rocket has left, going by the clip the server sends
    // him rather than by a count of moves (on a loaded machine a reload or a
    // weapon change takes more of his moves).
    const auto clip = [&] { return shooter.State().ammoclip[rocket]; };
    int fired = 0;
    for (int shot = 0; shot < 12 && !destroyed(); shot++)
    {
        // On a loaded machine the turret's earlier fire or a stray blast may
        // have killed or moved him: he takes his place and his rockets again.
        if (!StandsNear(shooter, -460, 170) || shooter.Health() <= 0)
        {
            SampleProcess_PlayUntil(playing, 200, [&] { return SampleProcess_Spawned(shooter) || destroyed(); });
            ASSERT_TRUE(shooter.SendCommand("setviewpos -460 170 60 0"));
            SampleProcess_PlayUntil(playing, 40, [&] { return StandsNear(shooter, -460, 170) || destroyed(); });
            SampleProcess_PlayUntil(playing, 60, [&] { return shooter.Weapon() == rocket || destroyed(); });
        }
        if (clip() <= 0 && shooter.State().ammo[rocket] <= 0)
        {
            ASSERT_TRUE(shooter.SendCommand("give ammo"));
            TestPlayer_PlayRounds(playing, 4);
        }
        if (clip() <= 0)
        {
            shooter.Press(TestButton::RELOAD, 2);
            SampleProcess_PlayUntil(playing, 300, [&] {
                if (clip() <= 0 && shooter.pressMoves == 0)
                    shooter.Press(TestButton::RELOAD, 2);
                return clip() > 0 || destroyed();
            });
        }
        // Aimed afresh at the rear each time: a blast may jolt the vehicle.
        const float rearNow[3] = {vehicleState()->lerp.pos.trBase[0] - 50.0f, vehicleState()->lerp.pos.trBase[1], 0.0f};
        const std::array<float, 2> viewNow = TestPlayer_AimAt(shooter, rearNow);
        aim.viewAngles[0] = viewNow[0];
        aim.viewAngles[1] = viewNow[1];
        shooter.input = aim;
        const int before = clip();
        shooter.Fire(2);
        SampleProcess_PlayUntil(playing, 200, [&] {
            if (clip() == before && shooter.pressMoves == 0)
                shooter.Fire(2);
            return clip() != before || destroyed();
        });
        if (clip() != before)
            fired++;
        if (SampleProcess_PlayUntil(playing, 40, destroyed))
            break;
    }
    std::string told;
    for (const std::string &command : driver.serverCommandTexts)
        told += command + "\n";
    ASSERT_TRUE(destroyed()) << "rockets fired " << fired << ", clip " << clip() << ", stock "
                             << shooter.State().ammo[rocket] << ", vehicle at " << vehicleState()->lerp.pos.trBase[0]
                             << " " << vehicleState()->lerp.pos.trBase[1] << ", shooter at " << shooter.Origin()[0]
                             << " " << shooter.Origin()[1] << "\n"
                             << told << VehicleLines(process.Stderr());
    EXPECT_TRUE(Told(driver, "vehicle_damage ")) << told;
    std::string stages;
    for (const int bits : healthSeen)
        stages += std::to_string(bits) + " ";
    ASSERT_GE(healthSeen.size(), 2u) << stages;
    EXPECT_EQ(healthSeen.front(), 63) << stages;
    for (size_t i = 1; i < healthSeen.size(); i++)
        EXPECT_LT(healthSeen[i], healthSeen[i - 1]) << stages;
    // At least one hit left it hurt but alive before the last.
    EXPECT_TRUE(std::any_of(healthSeen.begin(), healthSeen.end(), [](int bits) { return bits > 0 && bits < 63; }))
        << stages;
    // The driver died with it and is out of his seat.
    EXPECT_TRUE(driverDied || SampleProcess_PlayUntil(playing, 20, [&] { return driver.Health() <= 0; }))
        << driver.Health();
    EXPECT_FALSE(driver.State().eFlags & IN_VEHICLE);

    server.Quit(true);
}

// A use press held for 150 ms or 500 ms takes the driver out once: the
// press is spent on leaving and does not take the vehicle again.
TEST_F(SampleVehicleTest, AHeldUsePressTakesTheDriverOutOnce)
{
    SampleServer server(install_, true, "mp_sample", "+devmap", {"+set", "g_gametype", "dm"});
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    Players drivers;
    drivers.push_back(std::make_unique<VehiclePlayer>(port, 4631));
    VehiclePlayer &driver = *drivers[0];
    driver.standStill = true;
    TestPlayer_JoinAll(drivers, "Driver");
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    const std::vector<VehiclePlayer *> playing = {&driver};
    ASSERT_TRUE(SampleProcess_PlayUntil(playing, 80, [&] { return SampleProcess_Spawned(driver); }))
        << process.Stderr();
    const int vehicle = SampleProcess_EntityOfType(driver, ENTITY_TYPE_VEHICLE);
    ASSERT_GE(vehicle, 0) << "no vehicle in the snapshots";
    WalkUpToTheVehicle(&driver, playing);
    ASSERT_FALSE(HasFatalFailure());

    const std::string who = "Player " + std::to_string(driver.clientNum) + " Driver0";
    const std::string unlink = "VEH_UnlinkPlayer: " + who + " is unlinking";
    const std::string link = "VEH_LinkPlayer: " + who + " is linking";
    for (const int moves : {3, 10})  // 50 ms a move
    {
        driver.Use(4);
        ASSERT_TRUE(SampleProcess_PlayUntil(playing, 40, [&] { return AtTheWheel(driver, vehicle); }))
            << moves << VehicleLines(process.Stderr());
        TestPlayer_PlayRounds(playing, 6);
        const int unlinks = Occurrences(process.Stderr(), unlink);
        const int links = Occurrences(process.Stderr(), link);
        driver.Use(moves);
        TestPlayer_PlayRounds(playing, moves + 20);
        EXPECT_FALSE(driver.State().eFlags & IN_VEHICLE) << moves;
        EXPECT_EQ(Occurrences(process.Stderr(), unlink), unlinks + 1) << moves << VehicleLines(process.Stderr());
        EXPECT_EQ(Occurrences(process.Stderr(), link), links) << moves << VehicleLines(process.Stderr());
        TestPlayer_PlayRounds(playing, 6);
    }

    server.Quit(false);
}
