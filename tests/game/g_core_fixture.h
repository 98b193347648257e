// A level without a map start for the tests of the entity array, the frame
// and the accessors: the zeroed entity array and level record of GameTest,
// the handle registry, the game's constant strings and dvars, entity slots
// 0..79 handed out as a map start leaves them, the server's script
// interpreter started without level objects (no instance runs), and player entities bound to
// the game's own client records (those the accessors read).
#pragma once

#include "game/g_level_local.h"
#include "game/g_dvars_local.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_test_fixture.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <cstring>
#include <filesystem>
#include <string>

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

    // A connected player entity that takes damage, with 100 health.
    static gentity *DamageablePlayer(int number)
    {
        gentity *ent = GamePlayer(number);
        ent->takedamage = 1;
        ent->health = 100;
        ent->client->connected = CON_CONNECTED;
        ent->client->ps.clientNum = number;
        return ent;
    }

    // The entity in use with the targetname, or null.
    static gentity *Named(const char *name)
    {
        for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
        {
            const gentity &ent = g_entities[n];
            if (ent.r.inUse && ent.targetname && !std::strcmp(Scr_StringText(ent.targetname, 0), name))
                return &g_entities[n];
        }
        return nullptr;
    }

    // Unlinks every entity still linked into the world; the server is told
    // the game's arrays first (a drop error's recovery forgets them while the
    // links stay).
    static void UnlinkAllEntities()
    {
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        for (int n = 0; n < MAX_GENTITIES; n++)
        {
            if (g_entities[n].r.linked)
                SV_RemoveEntityFromWorld(&g_entities[n]);
        }
    }

    // A player state standing on the world's floor at (x, y) with the view
    // angles: view heights of a standing player, no grenade caught back.
    static void StandOnFloor(PlayerNetState &ps, float x, float y, float yaw, float pitch)
    {
        ps.otherFlags |= 0x4;
        ps.origin[0] = x;
        ps.origin[1] = y;
        ps.origin[2] = 0.125f;
        ps.viewangles[0] = pitch;
        ps.viewangles[1] = yaw;
        ps.viewHeightTarget = 60;
        ps.viewHeightCurrent = 60.0f;
        ps.groundEntityNum = ENTITYNUM_WORLD;
        ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
    }

    // A connected, playing player that takes damage, with a standing
    // player's box (30 across, 70 high); not placed or linked yet.
    static gentity *PlayingPlayer(int number)
    {
        gentity *ent = GamePlayer(number);
        G_InitEntityRecord(ent);
        ent->client = &g_clients[number];
        ent->s.eType = ET_PLAYER;
        ent->takedamage = 1;
        ent->health = 100;
        GameClient &client = g_clients[number];
        client.connected = CON_CONNECTED;
        client.sessionState = SESS_STATE_PLAYING;
        client.ps.clientNum = number;
        const float mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 70};
        for (int k = 0; k < 3; k++)
        {
            ent->r.mins[k] = mins[k];
            ent->r.maxs[k] = maxs[k];
        }
        return ent;
    }

    // Links a player entity standing at its player state's origin, with a
    // standing player's box (30 across, 70 high) that bodies and shots meet.
    static void LinkStandingPlayer(gentity *ent)
    {
        const float mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 70};
        for (int k = 0; k < 3; k++)
        {
            ent->r.mins[k] = mins[k];
            ent->r.maxs[k] = maxs[k];
            ent->r.currentOrigin[k] = ent->client->ps.origin[k];
        }
        ent->r.contents = 0x2000000;
        SV_AddEntityToWorld(ent);
    }

    // Links the entity with the contents and a 16-unit box around the point
    // (a player's state is moved there too); the server is told the entity
    // count first, as G_Spawn tells it.
    static void LinkCube(gentity *ent, float x, float y, float z, int contents)
    {
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
        ent->r.contents = contents;
        for (int k = 0; k < 3; k++)
        {
            ent->r.mins[k] = -8.0f;
            ent->r.maxs[k] = 8.0f;
        }
        const float origin[3] = {x, y, z};
        G_SetEntityOrigin(ent, origin);
        if (ent->client)
        {
            for (int k = 0; k < 3; k++)
                ent->client->ps.origin[k] = origin[k];
        }
        SV_AddEntityToWorld(ent);
    }

    // Hands out entities with G_Spawn until the array holds count slots.
    static void SpawnUntil(int count)
    {
        while (level.num_entities < count)
            G_Spawn();
    }

    // The clip map of a BSP file of the mounted file system, as a map start loads it.
    // The world starts empty, as at a map start: no server entity is still
    // linked into a sector tree of an earlier test (one that ended the map
    // with a drop error cannot unlink its entities), and the map's sector
    // tree is new.
    static void LoadClipMap(const char *bspPath)
    {
        Com_ReadBspFile(bspPath);
        int32_t checksum = 0;
        CM_LoadMap(bspPath, &checksum);
        Com_FreeBspFile();
        for (int number = 0; number < MAX_GENTITIES; number++)
        {
            SvEntity *svEntity = SV_SvEntityForNum(number);
            svEntity->sector = 0;
            *SV_SvEntitySectorLink(svEntity).nextEntityInSector = 0;
        }
        CM_BuildSectorTree();
    }

    // Runs one game frame at the level time.
    static void Frame(int levelTime) { G_RunFrame(levelTime); }

    // A base a map start accepts holding one BSP map, "maps/mp/<map>.mapbsp",
    // in a new folder "<tag>base" beside a home "<tag>home", with the file
    // system started on both and the map's clip map loaded.  Unmount drops
    // the clip map, stops the file system and removes both folders.
    class MapMount
    {
    public:
        // False when the base cannot be written (nothing is started then).
        bool Mount(const std::string &tag, const std::string &map, const Bytes &bsp)
        {
            base_ = MakeTempFolder((tag + "base").c_str());
            home_ = MakeTempFolder((tag + "home").c_str());
            const std::string path = "maps/mp/" + map + ".mapbsp";
            if (!TestGame_WriteMapBase(base_, {{path, std::string(bsp.begin(), bsp.end())}}))
                return false;
            {
                PrintCapture quiet;
                TestFs_Start(base_, home_);
            }
            LoadClipMap(path.c_str());
            return true;
        }

        void Unmount()
        {
            CM_ResetClipMap();
            GameTest_RemoveFolders(base_, home_);
        }

        const std::string &Home() const { return home_; }

    private:
        std::string base_;
        std::string home_;
    };

    // Opens the game log "games_mp.log" of the home folder for appending as
    // the level's log file.
    static void OpenGameLog()
    {
        FileHandle handle = 0;
        FSH_FOpenFile("games_mp.log", &handle, 2);
        ASSERT_NE(handle, 0);
        level.logFile = handle;
    }

    // Closes the level's log file and returns what the game log below the
    // home folder holds ("<no log>" when there is none).
    static std::string CloseGameLog(const std::string &home)
    {
        FS_CloseHandle(level.logFile);
        level.logFile = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(home))
        {
            if (entry.path().filename() == "games_mp.log")
                return ReadWholeFile(entry.path().string());
        }
        return "<no log>";
    }
};
