// A level without a map start for the tests of the entity array, the frame
// and the accessors: the zeroed entity array and level record of GameTest,
// the handle registry, the game's constant strings and dvars, entity slots
// 0..79 handed out as a map start leaves them, the server's script
// interpreter started without level objects (no instance runs), and player entities bound to
// the game's own client records (those the accessors read).
#pragma once

#include "tests/game/g_test_fixture.h"

#include "collision/collision.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

class GameCoreTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        EntHandle_InitRegistry();
        Scr_StopInstance(0, true);
        Scr_InitInstanceVM(0);
        G_RegisterConstStrings();
        G_RegisterGameDvars();
        if (!com_svRunning)
            com_svRunning = Dvar_DeclareBool("sv_running", false, 0, "Server is running");
        Dvar_AssignBool(com_svRunning, true);
        Dvar_AssignBool(g_listEntity, false);
        Dvar_AssignInt(g_dumpAnims, -1);
        std::memset(g_clients, 0, sizeof(g_clients));
        std::memset(g_damageZones, 0, sizeof(g_damageZones));
        level.clients = g_clients;
        level.initializing = 0;
        level.maxclients = 8;
        level.currentEntityThink = -1;
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
    }

    void TearDown() override
    {
        Dvar_AssignBool(com_svRunning, false);
        GameTest::TearDown();
    }

    // A player entity on the game's client record of its number.
    static gentity *GamePlayer(int number)
    {
        gentity *ent = Entity(number);
        ent->client = &g_clients[number];
        ent->s.eType = ET_PLAYER;
        return ent;
    }

    // Hands out entities with G_Spawn until the array holds count slots.
    static void SpawnUntil(int count)
    {
        while (level.num_entities < count)
            G_Spawn();
    }

    // The clip map of a BSP file of the mounted file system, as a map start loads it.
    static void LoadClipMap(const char *bspPath)
    {
        Com_ReadBspFile(bspPath);
        int32_t checksum = 0;
        CM_LoadMap(bspPath, &checksum);
        Com_FreeBspFile();
    }

    // Runs one game frame at the level time.
    static void Frame(int levelTime) { G_RunFrame(levelTime); }
};
