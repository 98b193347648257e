// The hazards of the sample arena, played over UDP against the server
// program: a fall from the upper floor, an idle player warned and dropped,
// a frag grenade and a rocket that hurt the players near their blast, and a
// weapon one player leaves on the ground that another picks up.  The test
// clients walk where they must, steering by their snapshots.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
struct HazardPlayer : TestPlayer
{
    using TestPlayer::TestPlayer;
};

using Playing = std::vector<HazardPlayer *>;

constexpr float DEGREES_PER_RADIAN = 57.2957795f;

// A position for the failure messages.
std::string Where(const std::array<float, 3> &p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

class SampleHazardTest : public SampleTest
{
protected:
    // Starts the server on the installation (empty: the suite's) and joins
    // the players (named namePrefix and their number, in order), each moving
    // by his own input; then plays until every one stands at a spawn point of
    // the arena with full health.
    void Start(const char *mapCommand, int count, const std::string &namePrefix, const std::string &install = "")
    {
        server_ = std::make_unique<SampleServer>(install.empty() ? install_ : install, true, "mp_sample", mapCommand);
        ServerProcess &process = server_->process;
        port_ = SampleProcess_WaitForGame(process);
        ASSERT_NE(port_, 0) << process.Stderr();
        std::vector<std::unique_ptr<HazardPlayer>> joining;
        for (int i = 0; i < count; i++)
        {
            joining.push_back(std::make_unique<HazardPlayer>(port_, 4600 + i));
            joining.back()->input = TestInput{};
        }
        Join(joining, namePrefix);
    }

    void Join(std::vector<std::unique_ptr<HazardPlayer>> &joining, const std::string &namePrefix)
    {
        TestPlayer_JoinAll(joining, namePrefix);
        ASSERT_FALSE(HasFatalFailure()) << Stderr();
        for (auto &player : joining)
        {
            playing_.push_back(player.get());
            players_.push_back(std::move(player));
        }
        auto allSpawned = [&]() {
            for (const HazardPlayer *player : playing_)
            {
                if (!player->last || player->Health() != 100 || !AtSpawnPoint(*player))
                    return false;
            }
            return true;
        };
        for (int round = 0; round < 100 && !allSpawned(); round++)
            Play(1);
        ASSERT_TRUE(allSpawned()) << Stderr();
    }

    void TearDown() override
    {
        if (server_)
        {
            server_->process.Send("quit\n");
            EXPECT_EQ(server_->process.Wait(20000), 0) << Stderr();
            EXPECT_EQ(Stderr().find("ERROR"), std::string::npos) << Stderr();
            server_.reset();
        }
        if (!install_copy_.empty())
            RemoveTree(install_copy_);
        install_copy_.clear();
    }

    const std::string &Stderr() { return server_->process.Stderr(); }
    void Play(int rounds) { TestPlayer_PlayRounds(playing_, rounds); }

    // The team spawn points of the arena: allies at the first two, axis at
    // the others.
    static constexpr std::array<std::array<float, 2>, 4> SPAWN_POINTS = {
        {{-400, -400}, {-250, 0}, {400, 400}, {400, -150}}};

    // The spawn point the player stands at (-1: none).
    static int SpawnPointOf(const TestPlayer &player)
    {
        const std::array<float, 3> o = player.Origin();
        for (size_t i = 0; i < SPAWN_POINTS.size(); i++)
        {
            if (std::hypot(o[0] - SPAWN_POINTS[i][0], o[1] - SPAWN_POINTS[i][1]) < 1.0f)
                return static_cast<int>(i);
        }
        return -1;
    }
    static bool AtSpawnPoint(const TestPlayer &player) { return SpawnPointOf(player) >= 0; }

    // A walk through points of the floor, in turn: the player looks along
    // each leg and runs; a point on the way counts as reached within 10
    // units, the last within 4.
    struct Walk
    {
        HazardPlayer *player;
        std::vector<std::array<float, 2>> points;
        size_t next = 0;
    };

    // Steers the walks at the same time until each reached its last point,
    // then lets the players come to rest; false when the rounds run out.
    bool WalkAll(std::vector<Walk> walks, int rounds = 300)
    {
        for (int round = 0; round < rounds; round++)
        {
            bool walking = false;
            for (Walk &walk : walks)
            {
                TestInput &input = *walk.player->input;
                input.forward = 0;
                while (walk.next < walk.points.size())
                {
                    const std::array<float, 3> o = walk.player->Origin();
                    const float dx = walk.points[walk.next][0] - o[0];
                    const float dy = walk.points[walk.next][1] - o[1];
                    const float distance = std::hypot(dx, dy);
                    const bool last = walk.next + 1 == walk.points.size();
                    if (distance < (last ? 4.0f : 10.0f))
                    {
                        walk.next++;
                        continue;
                    }
                    input.viewAngles[0] = 0.0f;
                    input.viewAngles[1] = std::atan2(dy, dx) * DEGREES_PER_RADIAN;
                    // Slower near the end, so as not to run far past it.
                    input.forward = static_cast<int8_t>(last ? std::clamp(distance * 3.0f, 24.0f, 127.0f) : 127.0f);
                    walking = true;
                    break;
                }
            }
            if (!walking)
            {
                Play(10);
                return true;
            }
            Play(1);
        }
        for (const Walk &walk : walks)
        {
            if (walk.next < walk.points.size())
                ADD_FAILURE() << "player " << walk.player->clientNum << " stuck at " << Where(walk.player->Origin())
                              << " on the way to point " << walk.next;
        }
        return false;
    }

    // The way from the player's spawn point: the list of his spawn point,
    // in the order of SPAWN_POINTS (none where the player cannot be).
    static std::vector<std::array<float, 2>> FromSpawn(const TestPlayer &player,
                                                       const std::vector<std::vector<std::array<float, 2>>> &ways)
    {
        const int spawn = SpawnPointOf(player);
        EXPECT_GE(spawn, 0) << "not at a spawn point: " << Where(player.Origin());
        return spawn >= 0 && static_cast<size_t>(spawn) < ways.size() ? ways[spawn]
                                                                      : std::vector<std::array<float, 2>>{};
    }

    std::unique_ptr<SampleServer> server_;
    std::string install_copy_;  // an installation of the test's own, removed at the end
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<HazardPlayer>> players_;
    Playing playing_;
};

// The newest event of an event ring (a player state's or an entity's) in
// the range [first, last], or -1 when none is; its parameter in *parm.
template <class State>
int LastEvent(const State &state, int first, int last, int *parm)
{
    for (int i = 0; i < 4; i++)
    {
        const int slot = (state.eventSequence - 1 - i) & 3;
        if (state.events[slot] >= first && state.events[slot] <= last)
        {
            *parm = state.eventParms[slot];
            return state.events[slot];
        }
    }
    return -1;
}

// Events of the shared event list: the landings on concrete (the surface
// type of the arena's stone), the pickups and the explosions.
constexpr int EV_LANDING_CONCRETE = 104;
constexpr int EV_LANDING_PAIN_CONCRETE = 135;
constexpr int EV_ITEM_PICKUP = 11;
constexpr int EV_AMMO_PICKUP = 12;
constexpr int EV_GRENADE_EXPLODE = 53;
constexpr int EV_ROCKET_EXPLODE = 54;

// Up to the upper floor (its top at z = 64) by the stairs and along it to
// (0, 300), some way short of its south edge at y = 256: from the allies'
// spawn points, and from the ground below that edge.
std::vector<std::array<float, 2>> UpperFloorFrom(const std::vector<std::array<float, 2>> &start)
{
    std::vector<std::array<float, 2>> way = start;
    for (const std::array<float, 2> &point :
         std::vector<std::array<float, 2>>{{-420, 100}, {-420, 320}, {-420, 400}, {0, 400}, {0, 300}})
        way.push_back(point);
    return way;
}

// A player walks off the south edge of the upper floor and falls 64 units
// to the ground.  With the thresholds of the default (128 to 300) the fall
// only lands: the landing event on concrete, no harm.  With the operator's
// lower thresholds (24 to 344; cheats, so under devmap) the same fall of 64
// hurts by (64 - 24) / (344 - 24) = 12.5 %, 12 of his 100 health: the pain
// landing event carries the 12 and his health drops to 88.
TEST_F(SampleHazardTest, AFallFromTheUpperFloorHurtsOnlyPastTheThreshold)
{
    Start("+devmap", 1, "Faller");
    ASSERT_FALSE(HasFatalFailure());
    HazardPlayer &faller = *players_[0];
    std::vector<std::array<float, 2>> way = FromSpawn(faller, {UpperFloorFrom({{-420, -300}}), UpperFloorFrom({})});

    struct Fall
    {
        const char *label;
        const char *thresholds;  // console lines before the fall
        int event;
        int parm;    // the event's parameter (-1: not checked)
        int health;  // after the landing
    };
    const Fall falls[] = {
        {"default thresholds", "", EV_LANDING_CONCRETE, -1, 100},
        {"lowered thresholds", "set bg_fallDamageMinHeight 24\nset bg_fallDamageMaxHeight 344\n",
         EV_LANDING_PAIN_CONCRETE, 12, 88},
    };
    for (const Fall &fall : falls)
    {
        SCOPED_TRACE(fall.label);
        server_->process.Send(fall.thresholds);
        ASSERT_TRUE(WalkAll({{&faller, way}})) << Stderr();
        ASSERT_NEAR(faller.Origin()[2], 64.0f, 0.5f) << "not on the upper floor";
        // Off the edge: walk south until in the air, then let go of the stick.
        faller.input->viewAngles[1] = -90.0f;
        faller.input->forward = 127;
        for (int round = 0; round < 40 && faller.State().groundEntityNum != 1023; round++)
            Play(1);
        faller.input->forward = 0;
        ASSERT_EQ(faller.State().groundEntityNum, 1023) << "still on the floor";
        for (int round = 0; round < 40 && faller.Origin()[2] > 0.5f; round++)
            Play(1);
        Play(4);
        ASSERT_NEAR(faller.Origin()[2], 0.0f, 0.5f) << "not on the ground";
        int parm = -1;
        EXPECT_EQ(LastEvent(faller.State(), EV_LANDING_CONCRETE, EV_LANDING_PAIN_CONCRETE, &parm), fall.event);
        if (fall.parm >= 0)
        {
            EXPECT_EQ(parm, fall.parm);
        }
        EXPECT_EQ(faller.Health(), fall.health);
        EXPECT_EQ(faller.State().pm_type, 0) << "he lives";
        // Back up the stairs for the next fall.
        way = UpperFloorFrom({{-250, 100}});
    }
}

// With g_inactivity at 11 seconds, an idle player is warned once 10 seconds
// before his time runs out and dropped when it does; the player who keeps
// moving is neither.  The sample's strings do not translate the drop's key,
// so the dropped player is told his name and the key, and the others get
// the name and the key after their marks, without the mark of a known key.
TEST_F(SampleHazardTest, AnIdlePlayerIsWarnedAndThenDropped)
{
    Start("+map", 0, "");
    ASSERT_FALSE(HasFatalFailure());
    server_->process.Send("set g_inactivity 11\n");
    std::vector<std::unique_ptr<HazardPlayer>> idle, mover;
    idle.push_back(std::make_unique<HazardPlayer>(port_, 4610));
    idle.back()->standStill = true;
    mover.push_back(std::make_unique<HazardPlayer>(port_, 4611));
    Join(idle, "Idle");
    ASSERT_FALSE(HasFatalFailure());
    Join(mover, "Mover");
    ASSERT_FALSE(HasFatalFailure());
    HazardPlayer &sleeper = *players_[0];
    HazardPlayer &walker = *players_[1];
    // The walker runs round the arena: his stick is never at rest.
    walker.input.reset();

    const std::string warning = "c \"GAME_INACTIVEDROPWARNING\"";
    const std::string dropped = "w \"Idle0^7 GAME_DROPPEDFORINACTIVITY\"";
    ASSERT_TRUE(TestPlayer_PlayUntil(playing_, sleeper, warning, 100)) << Stderr();
    EXPECT_FALSE(TestPlayer_Received(sleeper, dropped));
    // The drop comes about ten seconds after the warning.
    const auto warned = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestPlayer_PlayUntil(playing_, sleeper, dropped, 300)) << Stderr();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - warned).count();
    EXPECT_GT(waited, 8.0);
    EXPECT_LT(waited, 12.5);
    EXPECT_EQ(std::count(sleeper.serverCommandTexts.begin(), sleeper.serverCommandTexts.end(), warning), 1);
    EXPECT_TRUE(server_->process.WaitForStderr("0:Idle0 GAME_DROPPEDFORINACTIVITY\n", 5000)) << Stderr();

    // The others hear of it; the walker stays in the game.
    playing_ = {&walker};
    EXPECT_TRUE(TestPlayer_PlayUntil(playing_, walker, "e \"\x15Idle0^7 \x14GAME_DROPPEDFORINACTIVITY\"", 40));
    EXPECT_TRUE(TestPlayer_PlayUntil(playing_, walker, "K 0", 40));
    EXPECT_FALSE(TestPlayer_Received(walker, warning));
    const int before = walker.fullSnapshots + walker.deltaSnapshots;
    Play(20);
    EXPECT_GT(walker.fullSnapshots + walker.deltaSnapshots, before + 10);
    EXPECT_EQ(Stderr().find("Mover0 GAME_DROPPEDFORINACTIVITY"), std::string::npos);
}

// Radius damage of a blast at p for a player standing in the open at o:
// inner damage at the centre falling linearly to the outer damage at the
// radius, none beyond it.
int BlastDamage(const std::array<float, 3> &p, const std::array<float, 3> &o, double inner, double outer, double radius)
{
    const double distance =
        std::sqrt((p[0] - o[0]) * (p[0] - o[0]) + (p[1] - o[1]) * (p[1] - o[1]) + (p[2] - o[2]) * (p[2] - o[2]));
    if (distance >= radius)
        return 0;
    return static_cast<int>(outer + (inner - outer) * (1.0 - distance / radius));
}

// The position of an explosion of the kind in the player's snapshot: an
// entity that carries the event (in its ring, or as an event entity).
bool FindBlast(const TestPlayer &player, int event, std::array<float, 3> *at)
{
    if (!player.last)
        return false;
    for (const auto &[number, entity] : player.last->entities)
    {
        bool carries = entity.eType == ET_EVENTS + event;
        for (int slot = 0; slot < 4; slot++)
            carries = carries || entity.events[slot] == event;
        if (carries)
        {
            *at = {entity.lerp.pos.trBase[0], entity.lerp.pos.trBase[1], entity.lerp.pos.trBase[2]};
            return true;
        }
    }
    return false;
}

// A thrown frag grenade (inner 200, outer 40, radius 256) and a fired rocket
// (inner 250, outer 50, radius 220) hurt the two enemies standing near the
// blast, the nearer more, each by the radius damage of his distance; the
// thrower, farther than the radius, is not hurt.  The three join at once:
// the game type puts the second on axis and the others on allies.
struct Blast
{
    const char *weapon;  // held when firing; null: the frag grenade is thrown
    int event;
    double inner, outer, radius;
    // Where the blast comes: the rocket is aimed at this point of the
    // floor; the grenade thrown 10 degrees down lands, bounces on along the
    // concrete floor and comes to rest about there.
    std::array<float, 2> blast;
    // Where the near and the far player stand, from the blast's point: for
    // the rocket north of it; for the grenade west of it, across its line
    // of flight, so that where along that line it comes to rest changes
    // their distances little.
    std::array<float, 2> nearOffset, farOffset;
};

class SampleBlastTest : public SampleHazardTest
{
protected:
    void Explode(const Blast &blast)
    {
        Start("+map", 3, "Blast");
        ASSERT_FALSE(HasFatalFailure());
        HazardPlayer &nearer = *players_[0];
        HazardPlayer &thrower = *players_[1];
        HazardPlayer &farther = *players_[2];
        // The thrower stands at (450, -230) in the east of the arena and
        // throws (or fires) north.
        auto spot = [&](const std::array<float, 2> &offset) {
            return std::array<float, 2>{blast.blast[0] + offset[0], blast.blast[1] + offset[1]};
        };
        // Each by a way of his own, so that players from one spawn point do
        // not crowd one another.
        ASSERT_TRUE(WalkAll({
            {&thrower, FromSpawn(thrower, {{}, {}, {{480, 300}, {480, -100}, {450, -230}}, {{450, -230}}})},
            {&nearer, FromSpawn(nearer, {{{0, -140}, {430, -60}, spot(blast.nearOffset)},
                                         {{-60, -40}, {0, -140}, {430, -60}, spot(blast.nearOffset)}})},
            {&farther, FromSpawn(farther, {{{-60, -190}, {480, -120}, spot(blast.farOffset)},
                                           {{-60, -40}, {-20, -190}, {480, -120}, spot(blast.farOffset)}})},
        })) << Stderr();
        for (const HazardPlayer *player : playing_)
            ASSERT_EQ(player->Health(), 100);

        const std::array<float, 3> o = thrower.Origin();
        thrower.input->viewAngles[1] = std::atan2(blast.blast[1] - o[1], blast.blast[0] - o[0]) * DEGREES_PER_RADIAN;
        if (blast.weapon)
        {
            // Crouched the rocket launcher does not spread: the rocket goes
            // where the thrower looks, down at the point of the floor.
            const int weapon = SampleWeaponIndex(thrower, blast.weapon);
            ASSERT_GT(weapon, 0);
            thrower.input->weapon = weapon;
            thrower.input->buttons = TestButton::CROUCH;
            for (int round = 0; round < 60 && thrower.Weapon() != weapon; round++)
                Play(1);
            ASSERT_EQ(thrower.Weapon(), weapon);
            Play(30);  // raised, and down in the crouch
            const float eye = thrower.State().viewHeightCurrent;
            thrower.input->viewAngles[0] =
                std::atan2(o[2] + eye, std::hypot(blast.blast[0] - o[0], blast.blast[1] - o[1])) * DEGREES_PER_RADIAN;
            Play(4);
            thrower.Fire(2);
        }
        else
        {
            thrower.input->viewAngles[0] = 10.0f;
            Play(4);
            thrower.Throw(2);
        }
        std::array<float, 3> at{};
        bool exploded = false;
        for (int round = 0; round < 120 && !exploded; round++)
        {
            Play(1);
            exploded = FindBlast(nearer, blast.event, &at);
        }
        ASSERT_TRUE(exploded) << Stderr();
        Play(4);
        const int nearDamage = BlastDamage(at, nearer.Origin(), blast.inner, blast.outer, blast.radius);
        const int farDamage = BlastDamage(at, farther.Origin(), blast.inner, blast.outer, blast.radius);
        const std::string where = "blast at " + Where(at) + ", near player at " + Where(nearer.Origin()) +
                                  ", far player at " + Where(farther.Origin());
        ASSERT_GT(nearDamage, farDamage) << where;
        ASSERT_GT(farDamage, 0) << where;
        ASSERT_LT(nearDamage, 100) << where;
        // The snapshot's positions are those the server measured from, to
        // within a unit: a point of damage either way.
        EXPECT_NEAR(nearer.Health(), 100 - nearDamage, 1);
        EXPECT_NEAR(farther.Health(), 100 - farDamage, 1);
        EXPECT_EQ(BlastDamage(at, thrower.Origin(), blast.inner, blast.outer, blast.radius), 0);
        EXPECT_EQ(thrower.Health(), 100);
    }
};

TEST_F(SampleBlastTest, AFragGrenadeHurtsThePlayersNearItsBlast)
{
    Explode({nullptr, EV_GRENADE_EXPLODE, 200, 40, 256, {450, 200}, {-180, 0}, {-230, 0}});
}

TEST_F(SampleBlastTest, ARocketHurtsThePlayersNearItsBlast)
{
    Explode({"rocket_mp", EV_ROCKET_EXPLODE, 250, 50, 220, {450, 30}, {-40, 180}, {30, 200}});
}

// A player takes the weapon lying on the ground by using it (the map's
// default weapon at (300, -100)): he holds it and lets go of his rifle,
// which now lies where the item was, with his rounds in it.  Another player
// who has fired three rounds and reloaded walks over the rifle: he owns one,
// so it fills his stock back to the rifle's maxAmmo of 120 and is gone.
TEST_F(SampleHazardTest, AWeaponLeftOnTheGroundIsPickedUpByAnother)
{
    Start("+map", 2, "Pick");
    ASSERT_FALSE(HasFatalFailure());
    HazardPlayer &taker = *players_[0];
    HazardPlayer &finder = *players_[1];
    // Each sample weapon has its own ammunition and clip, numbered as the
    // weapons are.
    const int defaultWeapon = SampleWeaponIndex(taker, "defaultweapon_mp");
    const int rifle = SampleWeaponIndex(taker, "rifle_mp");
    ASSERT_GT(defaultWeapon, 0);
    ASSERT_GT(rifle, 0);
    auto owns = [](const TestPlayer &player, int weapon) {
        return (player.State().weapons[weapon >> 5] & (1 << (weapon & 31))) != 0;
    };
    EXPECT_EQ(finder.State().ammo[rifle], 120);
    EXPECT_EQ(finder.State().ammoclip[rifle], 10);
    EXPECT_FALSE(owns(taker, defaultWeapon));

    // The finder fires three rounds at the roof and reloads.
    finder.input->viewAngles[0] = -80.0f;
    Play(20);
    for (int shot = 0; shot < 3; shot++)
    {
        finder.Fire(1);
        Play(8);
    }
    EXPECT_EQ(finder.State().ammoclip[rifle], 7);
    finder.Press(TestButton::RELOAD, 2);
    for (int round = 0; round < 100 && finder.State().ammoclip[rifle] != 10; round++)
        Play(1);
    ASSERT_EQ(finder.State().ammoclip[rifle], 10);
    ASSERT_EQ(finder.State().ammo[rifle], 117);

    const std::array<float, 2> item = {300.0f, -100.0f};
    ASSERT_TRUE(WalkAll({{&taker, FromSpawn(taker, {{{0, -200}, item}, {{-60, -40}, {0, -140}, item}})}})) << Stderr();
    // He looks down at the item until it is his cursor hint (its weapon + 6),
    // then uses it.
    taker.input->viewAngles[0] = 85.0f;
    for (int round = 0; round < 40 && taker.State().cursorHint != defaultWeapon + 6; round++)
        Play(1);
    ASSERT_EQ(taker.State().cursorHint, defaultWeapon + 6) << Stderr();
    taker.Use(2);
    for (int round = 0; round < 40 && !owns(taker, defaultWeapon); round++)
        Play(1);
    ASSERT_TRUE(owns(taker, defaultWeapon));
    EXPECT_FALSE(owns(taker, rifle));
    // The pickup events go with the player's entity (the clients do not
    // predict items), which the other player sees.
    int parm = -1;
    ASSERT_NE(finder.Entity(taker.clientNum), nullptr);
    EXPECT_EQ(LastEvent(*finder.Entity(taker.clientNum), EV_ITEM_PICKUP, EV_ITEM_PICKUP, &parm), EV_ITEM_PICKUP);
    EXPECT_EQ(parm, defaultWeapon);
    // He is told to select it ('a'); his client asks for it and holds it.
    EXPECT_TRUE(TestPlayer_Received(taker, "a " + std::to_string(defaultWeapon)));
    taker.input->weapon = defaultWeapon;
    for (int round = 0; round < 60 && taker.Weapon() != defaultWeapon; round++)
        Play(1);
    EXPECT_EQ(taker.Weapon(), defaultWeapon);
    // The rifle lies at the item's place: an item entity of the rifle's item
    // number (its weapon, model variant 0).
    auto rifleOnGround = [&](const TestPlayer &seer) {
        if (!seer.last)
            return false;
        for (const auto &[number, entity] : seer.last->entities)
        {
            if (entity.eType == ET_ITEM && entity.index == rifle &&
                std::hypot(entity.lerp.pos.trBase[0] - item[0], entity.lerp.pos.trBase[1] - item[1]) < 4.0f)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(rifleOnGround(finder));

    // The taker steps aside; the finder walks over the rifle.
    ASSERT_TRUE(WalkAll({{&taker, {{300, 60}}}})) << Stderr();
    ASSERT_TRUE(WalkAll({{&finder, FromSpawn(finder, {{}, {}, {{420, -100}, item}, {item}})}})) << Stderr();
    for (int round = 0; round < 20 && finder.State().ammo[rifle] != 120; round++)
        Play(1);
    EXPECT_EQ(finder.State().ammo[rifle], 120);
    EXPECT_EQ(finder.State().ammoclip[rifle], 10);
    ASSERT_NE(taker.Entity(finder.clientNum), nullptr);
    EXPECT_EQ(LastEvent(*taker.Entity(finder.clientNum), EV_AMMO_PICKUP, EV_AMMO_PICKUP, &parm), EV_AMMO_PICKUP);
    EXPECT_EQ(parm, rifle);
    Play(4);
    EXPECT_FALSE(rifleOnGround(finder)) << "the rifle should be gone";
}

// A frag grenade thrown level at a wall bounces off it by the factors its
// weapon file gives for the wall's surface: the bounced velocity is the
// mirrored one, scaled by parallel + (perpendicular - parallel) * cos of the
// angle of incidence (concrete 0.5 and 0.3, wood 0.4 and 0.2).  Without a
// factor for the surface the scale would be 0 and the grenade would stop
// dead on the wall.
struct Bounce
{
    const char *surface;
    std::array<float, 2> stand;   // where the thrower stands, some 300 units from the wall
    float yaw;                    // his view, straight at the wall
    std::array<float, 2> normal;  // the wall's face
    float parallel, perpendicular;
};

class SampleBounceTest : public SampleHazardTest, public ::testing::WithParamInterface<Bounce>
{};

TEST_P(SampleBounceTest, AFragGrenadeBouncesOffTheWallByItsSurfacesFactors)
{
    const Bounce &bounce = GetParam();
    Start("+map", 1, "Bouncer");
    ASSERT_FALSE(HasFatalFailure());
    HazardPlayer &thrower = *players_[0];
    const int frag = SampleWeaponIndex(thrower, "frag_grenade_mp");
    ASSERT_GT(frag, 0);
    ASSERT_TRUE(WalkAll({{&thrower, FromSpawn(thrower, {{{0, -100}, bounce.stand}, {{0, -100}, bounce.stand}})}}))
        << Stderr();
    thrower.input->viewAngles[0] = 0.0f;
    thrower.input->viewAngles[1] = bounce.yaw;
    Play(4);
    thrower.Throw(2);

    // The grenade's trajectory before and after its first change of start
    // time (the bounce).
    std::optional<Trajectory> before, after;
    for (int round = 0; round < 60 && !after; round++)
    {
        Play(1);
        for (const auto &[number, entity] : thrower.last->entities)
        {
            if (entity.eType != ET_MISSILE || entity.weapon != frag)
                continue;
            if (before && entity.lerp.pos.trTime != before->trTime)
                after = entity.lerp.pos;
            else
                before = entity.lerp.pos;
        }
    }
    ASSERT_TRUE(before) << "no grenade in the snapshots";
    ASSERT_TRUE(after) << "the grenade did not bounce";
    // Its velocity as it struck: the earlier flight's at the bounce (gravity
    // 800).
    const float seconds = (after->trTime - before->trTime) * 0.001f;
    const float in[3] = {before->trDelta[0], before->trDelta[1], before->trDelta[2] - 800.0f * seconds};
    const float speedIn = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    const float speedOut = std::sqrt(after->trDelta[0] * after->trDelta[0] + after->trDelta[1] * after->trDelta[1] +
                                     after->trDelta[2] * after->trDelta[2]);
    const float dot = in[0] * bounce.normal[0] + in[1] * bounce.normal[1];
    ASSERT_LT(dot, 0.0f) << "it did not fly at the wall";
    const float scale = bounce.parallel + (bounce.perpendicular - bounce.parallel) * (-dot / speedIn);
    // Away from the wall, at the scaled speed (the bounce takes the velocity
    // at the moment of the hit, within a frame of the new start time).
    EXPECT_GT(after->trDelta[0] * bounce.normal[0] + after->trDelta[1] * bounce.normal[1], 0.0f);
    EXPECT_NEAR(speedOut / speedIn, scale, 0.04f) << "in " << speedIn << ", out " << speedOut;
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SampleBounceTest,
                         ::testing::Values(Bounce{"concrete", {200, 80}, 0.0f, {-1, 0}, 0.5f, 0.3f},
                                           Bounce{"wood", {144, -170}, 90.0f, {0, -1}, 0.4f, 0.2f}),
                         [](const ::testing::TestParamInfo<Bounce> &info) { return info.param.surface; });

// The box under the roof above the bigger crate (144, 176, 200) hangs until
// a player comes within 160 units of the crate; then the physics engine lets
// it fall, and it comes to rest on the crate's top (z = 96).
TEST_F(SampleHazardTest, TheHangingBoxFallsOntoTheCrateWhenAPlayerComesNear)
{
    Start("+map", 1, "Visitor");
    ASSERT_FALSE(HasFatalFailure());
    HazardPlayer &visitor = *players_[0];
    auto box = [&]() -> const EntityNetState * {
        for (const auto &[number, entity] : visitor.last->entities)
        {
            if (std::hypot(entity.lerp.pos.trBase[0] - 144.0f, entity.lerp.pos.trBase[1] - 176.0f) < 24.0f &&
                entity.eType != ET_MISSILE && number >= 64)
                return &entity;
        }
        return nullptr;
    };
    ASSERT_TRUE(WalkAll({{&visitor, FromSpawn(visitor, {{{0, -100}}, {{0, -100}}})}})) << Stderr();
    ASSERT_NE(box(), nullptr) << "the box is not in the snapshot";
    EXPECT_EQ(box()->lerp.pos.trBase[2], 200.0f) << "it hangs until a player comes near";
    EXPECT_EQ(Stderr().find("mp_sample: the box falls"), std::string::npos);

    ASSERT_TRUE(WalkAll({{&visitor, {{144, 30}}}})) << Stderr();
    EXPECT_TRUE(server_->process.WaitForStderr("mp_sample: the box falls", 5000)) << Stderr();
    float lowest = 200.0f;
    bool moving = false;
    for (int round = 0; round < 100; round++)
    {
        Play(1);
        if (const EntityNetState *fallen = box())
        {
            lowest = std::min(lowest, fallen->lerp.pos.trBase[2]);
            moving = moving || fallen->lerp.pos.trType == 8;  // moved by the physics engine
        }
    }
    EXPECT_TRUE(moving);
    ASSERT_NE(box(), nullptr);
    // The physics shape of a model without physics pieces or bounds is a
    // box 10 units wide about its origin: the origin rests 5 units above
    // the crate's top.
    EXPECT_NEAR(box()->lerp.pos.trBase[2], 101.0f, 2.0f) << "lowest " << lowest;
    EXPECT_GT(lowest, 98.0f) << "it went through the crate";
}
}  // namespace
