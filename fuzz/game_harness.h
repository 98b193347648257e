// The game's level without a map start inside a fuzz program, as the game
// tests set it up: the entity array and level record, the config strings,
// the game's constant strings and dvars and the server's script interpreter.
// A fresh level costs far more than most inputs, so a target starts it over
// every few inputs (what inputs leave behind, config strings above all,
// stays only that long).
#pragma once

#include "fuzz/fuzz.h"
#include "collision/collision.h"
#include "tests/game/g_core_fixture.h"

class FuzzGameLevel : public GameCoreTest
{
public:
    void TestBody() override {}
    // A clip map a server target of the same program left behind lies in
    // the hunk this level empties: the level has no map.
    void Begin()
    {
        CM_ResetClipMap();
        SetUp();
    }
    void End() { TearDown(); }
    using GameCoreTest::Entity;
    using GameCoreTest::LinkCube;
    using GameCoreTest::PlayingPlayer;
};

// The one level of the process, started over before the first input and
// then before every 8th.
inline FuzzGameLevel &FuzzGameLevel_StartNowAndThen()
{
    static FuzzGameLevel *level;
    static int runs;
    if (!level)
    {
        Fuzz_InitCore();
        level = new FuzzGameLevel;
    }
    else if (runs % 8 == 0)
    {
        level->End();
    }
    if (runs++ % 8 == 0)
        level->Begin();
    return *level;
}
