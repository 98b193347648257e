// Shotgun fire of a full server in one frame: 64 players on a level of a
// few hundred brushes (crates of stone, wood and metal in a walled yard)
// each fire one shotgun shot of 8 pellets with penetration on at another
// player, through G_FireBulletWeapon, the damage callbacks of the game type
// included.  The figure is the CPU time of those 64 shots against the 50 ms
// server tick: the target is absolute (the shots must leave the tick to the
// rest of the frame), so no peer runs beside it.
//
// Two runs: with the server's default "sv_clientSideBullets" 1 (clients
// draw the impacts; no event entities), and with it 0 (every impact an
// event entity; they are freed after each measured frame, outside the
// measure).
//
//   cmake --build build --target bench_game_bullet_shotgun && build/bench/bench_game_bullet_shotgun
#include "bench/bench_util.h"
#include "bench/game_bench.h"
#include "bench/server_bench.h"
#include "bench/world_bench.h"
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"

#include "animation/animation.h"

#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/math_vector.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int PLAYERS = 64;
constexpr int PELLETS = 8;
constexpr float SPREAD_DEGREES = 6.0f;
constexpr float FRAME_MS = 50.0f;
constexpr int WARMUP_FRAMES = 5;
constexpr int MEASURED_FRAMES = 41;
constexpr int YARD_HALF = 1024;
constexpr int CRATES = 320;

// The yard: floor, ceiling and walls of stone around (-1024, -1024, 0) to
// (1024, 1024, 512), and crates 40 x 40 x 64 on a jittered grid, their
// materials in turn stone, wood and metal.
std::string YardFileText(int *brushCount)
{
    TestBspMap map;
    map.materials = {{"stone", 0x00500000, 1}, {"wood", 0x01500000, 1}, {"metal", 0x00d00000, 1}};
    auto add = [&map](float x0, float y0, float z0, float x1, float y1, float z1, int material) {
        map.brushes.push_back({{x0, y0, z0}, {x1, y1, z1}, material, {}, 0});
    };
    const float h = YARD_HALF;
    add(-h - 16, -h - 16, -16, h + 16, h + 16, 0, 0);
    add(-h - 16, -h - 16, 512, h + 16, h + 16, 528, 0);
    add(-h - 16, -h - 16, 0, -h, h + 16, 512, 0);
    add(h, -h - 16, 0, h + 16, h + 16, 512, 0);
    add(-h, -h - 16, 0, h, -h, 512, 0);
    add(-h, h, 0, h, h + 16, 512, 0);
    uint32_t random = 2024;
    auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return static_cast<int>((random >> 8) % 1000);
    };
    // 18 x 18 cells of 112 units; the crate sits at a random place in its
    // cell, leaving lanes between them where the players stand.
    int made = 0;
    for (int cy = 0; cy < 18 && made < CRATES; cy++)
    {
        for (int cx = 0; cx < 18 && made < CRATES; cx++)
        {
            const float x = -h + 16 + cx * 112.0f + static_cast<float>(next() % 40);
            const float y = -h + 16 + cy * 112.0f + static_cast<float>(next() % 40);
            add(x, y, 0, x + 40, y + 40, 64, made % 3);
            made++;
        }
    }
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    map.lights.push_back({0, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    map.lights.push_back({1, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    *brushCount = static_cast<int>(map.brushes.size());
    const Bytes bytes = TestBsp_BuildFile(map);
    return std::string(bytes.begin(), bytes.end());
}

// A shotgun built in code: 8 pellets over 1,000 units, damage 60 to 20
// between 200 and 1,000 units, small penetration.
WeaponDef shotgun;

int AddShotgun()
{
    shotgun = *BG_BuildDefaultWeaponDef();
    shotgun.name = "bench_shotgun_mp";
    shotgun.weaponType = WEAPTYPE_BULLET;
    shotgun.weaponClass = 3;
    shotgun.shotCount = PELLETS;
    shotgun.damage = 60;
    shotgun.minDamage = 20;
    shotgun.maxDamageRange = 200.0f;
    shotgun.minDamageRange = 1000.0f;
    shotgun.penetrateType = 1;
    for (float &multiplier : shotgun.locationDamageMultipliers)
        multiplier = 1.0f;
    const int index = static_cast<int>(++bg_weaponDefCount);
    bg_weaponDefs[index] = &shotgun;
    return index;
}

// Players stand in the lanes between the crates (8 x 8, 224 units apart),
// connected, alive and damageable, each with a body box.
std::vector<gentity *> PlacePlayers()
{
    std::vector<gentity *> players;
    for (int n = 0; n < PLAYERS; n++)
    {
        gentity *ent = &g_entities[n];
        if (!ent->r.inUse)
            G_InitEntityRecord(ent);
        ent->client = &g_clients[n];
        ent->s.eType = ET_PLAYER;
        ent->takedamage = 1;
        ent->health = 100;
        ent->client->connected = CON_CONNECTED;
        ent->client->ps.clientNum = n;
        ent->client->ps.pm_type = 0;
        ent->client->clientState.team = n % 2 ? TEAM_ALLIES : TEAM_AXIS;
        ent->r.contents = 0x2000000;
        ent->r.mins[0] = ent->r.mins[1] = -15.0f;
        ent->r.maxs[0] = ent->r.maxs[1] = 15.0f;
        ent->r.mins[2] = 0.0f;
        ent->r.maxs[2] = 70.0f;
        const float origin[3] = {-YARD_HALF + 72.0f + (n % 8) * 224.0f, -YARD_HALF + 72.0f + (n / 8) * 224.0f, 0.0f};
        G_SetEntityOrigin(ent, origin);
        Math_CopyVec3(origin, ent->client->ps.origin);
        SV_AddEntityToWorld(ent);
        players.push_back(ent);
    }
    return players;
}

// Each player aims at the chest of another, three places along the list.
std::vector<WeaponFireParams> AimShots(const std::vector<gentity *> &players)
{
    std::vector<WeaponFireParams> shots(players.size());
    for (size_t i = 0; i < players.size(); i++)
    {
        const gentity *target = players[(i * 5 + 3) % players.size()];
        WeaponFireParams &wp = shots[i];
        Math_CopyVec3(players[i]->r.currentOrigin, wp.muzzle);
        wp.muzzle[2] += 60.0f;
        float aim[3];
        Math_CopyVec3(target->r.currentOrigin, aim);
        aim[2] += 48.0f;
        float delta[3];
        Math_SubtractVec3(aim, wp.muzzle, delta);
        Math_NormalizeVec3(delta, wp.forward);
        const float worldUp[3] = {0.0f, 0.0f, 1.0f};
        float right[3];
        Math_CrossVec3(wp.forward, worldUp, right);
        Math_NormalizeVec3(right, wp.right);
        Math_CrossVec3(wp.right, wp.forward, wp.up);
        Math_CopyVec3(wp.forward, wp.gunForward);
        wp.weaponDef = &shotgun;
    }
    return shots;
}

// The impact events of the frame (those on players in *onPlayers), freed.
int ReleaseImpactEvents(int *onPlayers)
{
    int count = 0;
    *onPlayers = 0;
    for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
    {
        gentity *ent = &g_entities[n];
        if (ent->r.inUse && ent->s.eType == static_cast<int>(ET_EVENTS) + EV_BULLET_HIT)
        {
            count++;
            *onPlayers += ent->s.groundEntityNum < PLAYERS;
            G_FreeEntity(ent);
        }
    }
    return count;
}

// Median CPU milliseconds of the 64 shots of one frame.
double MeasureFrames(const std::vector<gentity *> &players, const std::vector<WeaponFireParams> &shots,
                     int *eventsPerFrame, int *playerHitsPerFrame)
{
    std::vector<double> times;
    for (int frame = 0; frame < WARMUP_FRAMES + MEASURED_FRAMES; frame++)
    {
        level.time += static_cast<int>(FRAME_MS);
        const double start = Bench_CpuSeconds();
        for (size_t i = 0; i < players.size(); i++)
            G_FireBulletWeapon(players[i], SPREAD_DEGREES, &shots[i], players[i], level.time);
        const double seconds = Bench_CpuSeconds() - start;
        if (frame >= WARMUP_FRAMES)
            times.push_back(seconds);
        *eventsPerFrame = ReleaseImpactEvents(playerHitsPerFrame);
    }
    return Bench_Median(times) * 1e3;
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    const std::string base = MakeTempFolder("gbulletbenchbase");
    const std::string home = MakeTempFolder("gbulletbenchhome");
    int brushes = 0;
    const bool started =
        GameBench_StartLevel("game_bullet_shotgun", base, home, "mp_yard", YardFileText(&brushes), PLAYERS);
    if (started)
    {
        AddShotgun();
        Dvar_AssignBool(bullet_penetrationEnabled, true);
        const std::vector<gentity *> players = PlacePlayers();
        const std::vector<WeaponFireParams> shots = AimShots(players);

        int events = 0;
        int playerHits = 0;
        Dvar_AssignBool(sv_clientSideBullets, true);
        const double quietMs = MeasureFrames(players, shots, &events, &playerHits);
        Dvar_AssignBool(sv_clientSideBullets, false);
        const double eventMs = MeasureFrames(players, shots, &events, &playerHits);

        std::printf("shotgun fire: %d players x %d pellets (%d pellets a frame), penetration on, "
                    "%d brushes, %d frames\n",
                    PLAYERS, PELLETS, PLAYERS * PELLETS, brushes, MEASURED_FRAMES);
        std::printf("  clients draw impacts (sv_clientSideBullets 1): frame cost %.3f ms of the %.0f ms tick"
                    " (%.2f%%)\n",
                    quietMs, FRAME_MS, quietMs * 100.0 / FRAME_MS);
        std::printf("  impact events sent (sv_clientSideBullets 0):   frame cost %.3f ms of the %.0f ms tick"
                    " (%.2f%%), %d events a frame, %d on players\n",
                    eventMs, FRAME_MS, eventMs * 100.0 / FRAME_MS, events, playerHits);
        PrintCapture quiet;
        SV_ShutdownServer("EXE_SERVERQUIT");
    }
    RemoveTree(base);
    RemoveTree(home);
    return started ? 0 : 1;
}
