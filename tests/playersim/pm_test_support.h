// A player standing in a box world, and the command runner that the movement
// tests share.
#pragma once

#include "database/db_records.h"
#include "playersim/bg_local.h"
#include "tests/support/box_world.h"
#include "tests/support/print_capture.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Registers the shared dvars once per process.
inline void PmTest_RegisterDvars()
{
    static bool registered = false;
    if (!registered)
    {
        BG_RegisterSharedDvars();
        registered = true;
    }
}

struct PmTestEvent
{
    int event;
    int parm;
};

class PmTest : public ::testing::Test
{
protected:
    static inline float waterHeight = -32768.0f;
    static inline std::vector<std::string> animEvents;
    static inline float entityOrigins[64][3];

    void SetUp() override
    {
        PmTest_RegisterDvars();
        bg_moveSeams = bg_defaultMoveSeams;
        // No weapon is held: slot 0 with the plain sprint duration, so that
        // movement does not depend on the default weapon's settings.
        static WeaponDef noWeapon = *BG_BuildDefaultWeaponDef();
        noWeapon.sprintDurationScale = 1.0f;
        bg_weaponDefs[0] = &noWeapon;
        bg_weaponDefCount = 0;
        bg_moveSeams.fireAnimEvent = [](PlayerNetState *, const char *name, bool) { animEvents.emplace_back(name); };
        animEvents.clear();
        waterHeight = -32768.0f;
        std::memset(entityOrigins, 0, sizeof(entityOrigins));
        bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
        bg_playerMoveCallbacks[1].trace = BoxWorld_TraceCallback;
        bg_playerMoveCallbacks[1].waterHeight = [](const float *) { return waterHeight; };
        bg_playerMoveCallbacks[1].entityOrigin = [](int, int entityNum, float origin[3]) {
            if (entityNum < 0 || entityNum >= 64)
                return false;
            std::memcpy(origin, entityOrigins[entityNum], sizeof(float) * 3);
            return true;
        };
        world.Clear();
        world.SetFloor(0.0f);
        boxWorld_active = &world;

        ps = std::make_unique<PlayerNetState>();
        std::memset(ps.get(), 0, sizeof(PlayerNetState));
        ps->commandTime = 10000;
        ps->gravity = 800;
        ps->speed = 190;
        ps->viewHeightTarget = 60;
        ps->viewHeightCurrent = 60.0f;
        ps->groundEntityNum = ENTITYNUM_WORLD;
        ps->moveSpeedScaleMultiplier = 1.0f;
        ps->clientNum = 0;
        ps->jumpTime = 0;
        pm = std::make_unique<PlayerMoveRecord>();
        pm->playerState = ps.get();
        std::memset(&pm->previousCommand, 0, sizeof(pm->previousCommand));
    }

    void TearDown() override
    {
        for (const std::string &name : changedDvars)
        {
            if (DvarRecord *dvar = Dvar_Lookup(name.c_str()))
                Dvar_ResetToDefault(dvar, DVAR_SOURCE_INTERNAL);
        }
        changedDvars.clear();
        bg_moveSeams = bg_defaultMoveSeams;
        bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
        boxWorld_active = nullptr;
    }

    void SetDvar(const char *name, const char *value)
    {
        DvarRecord *dvar = Dvar_Lookup(name);
        ASSERT_NE(dvar, nullptr) << name;
        Dvar_AssignText(dvar, value);
        changedDvars.emplace_back(name);
    }

    // Runs one command as the game does: the record is cleared up to the
    // collision list and set up for the player's move type.
    void RunCommand(int msec, int forward = 0, int right = 0, int buttons = 0, float yaw = 0.0f)
    {
        pm->touchCount = 0;
        std::memset(pm->touchEntities, 0, sizeof(pm->touchEntities));
        std::memset(pm->mins, 0, sizeof(pm->mins));
        std::memset(pm->maxs, 0, sizeof(pm->maxs));
        pm->horizontalSpeed = 0.0f;
        pm->proneChanged = 0;
        pm->mantleStarted = false;
        std::memset(pm->mantleEndOrigin, 0, sizeof(pm->mantleEndOrigin));
        pm->mantleDuration = 0;
        pm->stepChangeTime = 0;
        pm->stepChange = 0.0f;
        pm->vehicleAnimRequest = 0;
        pm->playerState = ps.get();
        std::memset(&pm->command, 0, sizeof(pm->command));
        pm->command.serverTime = ps->commandTime + msec;
        pm->command.forwardMove = static_cast<int8_t>(forward);
        pm->command.rightMove = static_cast<int8_t>(right);
        pm->command.buttons = buttons;
        pm->command.angles[1] = static_cast<int32_t>(yaw * 65536.0f / 360.0f) & 0xFFFF;
        pm->traceMask = ps->pm_type == MOVE_SPECTATOR ? 0x800811u : ps->pm_type < MOVE_DEAD ? 0x2818011u : 0x810011u;
        pm->callbackRow = 1;
        pm->vehicleInputContext = -1;
        BG_RunPlayerMove(pm.get());
    }

    // Runs commands of 50 ms for the given time.
    void RunFor(int totalMsec, int forward = 0, int right = 0, int buttons = 0, float yaw = 0.0f)
    {
        for (int t = 0; t < totalMsec; t += 50)
            RunCommand(50, forward, right, buttons, yaw);
    }

    // Puts the player in the stance of a view height (60, 40 or 11) with his
    // eye already there; returns the stance buttons that keep him in it.
    int SetStance(int viewHeight)
    {
        ps->viewHeightTarget = viewHeight;
        ps->viewHeightCurrent = static_cast<float>(viewHeight);
        ps->viewHeightLerpTime = 0;
        ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
        ps->eFlags &= ~0xC;
        if (viewHeight == 11)
        {
            ps->pm_flags |= PMF_PRONE;
            ps->eFlags |= 0x8;
            return BUTTON_PRONE;
        }
        if (viewHeight == 40)
        {
            ps->pm_flags |= PMF_CROUCHED;
            ps->eFlags |= 0x4;
            return BUTTON_CROUCH;
        }
        return 0;
    }

    float HorizontalSpeed() const
    {
        return std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
    }

    // The events of the ring, oldest first, since the sequence number given.
    std::vector<PmTestEvent> EventsSince(int sequence) const
    {
        std::vector<PmTestEvent> events;
        for (int s = sequence; s != ps->eventSequence; s = (s + 1) & 0xFF)
            events.push_back({ps->events[s & 3], ps->eventParms[s & 3]});
        return events;
    }

    BoxWorld world;
    std::unique_ptr<PlayerNetState> ps;
    std::unique_ptr<PlayerMoveRecord> pm;
    std::vector<std::string> changedDvars;
};
