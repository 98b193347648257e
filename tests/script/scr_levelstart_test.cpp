// The level start's load pass, run by the game module: the code scripts,
// the dog animation scripts, the game type with its callbacks and the map
// script are each read and compiled once, in that order; the player
// animation set-up that follows reads the anim tree its animations name and
// ends the pass before the level's threads start.
#include "tests/script/scr_load_fixture.h"

#include "game/game.h"
#include "server/server.h"
#include "tests/support/game_install.h"

namespace
{
std::vector<std::string> SourceBufferNames(int instance)
{
    std::vector<std::string> names;
    const char *name = nullptr;
    const char *text = nullptr;
    for (int i = 0; Scr_SourceBufferOf(instance, i, &name, &text); i++)
        names.push_back(name);
    return names;
}

std::string Defines(std::initializer_list<const char *> functions)
{
    std::string text;
    for (const char *f : functions)
        text += std::string(f) + "()\n{\n}\n";
    return text;
}

TEST_F(LoadPassTest, TheLevelStartCompilesEachOfItsScriptsOnceInOrder)
{
    std::vector<ZipTestMember> files = {
        {"corescripts/delete.gsc", Defines({"main"})},
        {"corescripts/struct.gsc", Defines({"initstructs", "createstruct"})},
        {"maps/mp/gametypes/dm.gsc", "#include maps\\mp\\gametypes\\_callbacksetup;\n\n" + Defines({"main"})},
        {"maps/mp/gametypes/_callbacksetup.gsc",
         Defines({"CodeCallback_StartGameType", "CodeCallback_PlayerConnect", "CodeCallback_PlayerDisconnect",
                  "CodeCallback_PlayerDamage", "CodeCallback_PlayerKilled", "CodeCallback_ActorDamage",
                  "CodeCallback_ActorKilled", "CodeCallback_VehicleDamage", "CodeCallback_VehicleRadiusDamage",
                  "CodeCallback_PlayerLastStand"})},
        {"maps/mp/mp_levelstart.gsc", Defines({"main"})},
    };
    const char *dogs[] = {"dog_combat", "dog_death", "dog_init", "dog_pain", "dog_move", "dog_stop", "dog_flashed"};
    for (const char *dog : dogs)
        files.push_back({std::string("maps/mp/animscripts/") + dog + ".gsc", Defines({"main"})});
    // The player animations, their anim tree and clips, and what else the
    // game's start reads, but for the sample's own scripts.
    for (const ZipTestMember &file : TestGame_MapStartFiles())
    {
        if (file.name.size() < 4 || file.name.compare(file.name.size() - 4, 4, ".gsc"))
            files.push_back(file);
    }
    StartFs(files);
    Dvar_DeclareString("g_gametype", "dm", 0, "Game Type");
    Dvar_AssignStringByName("g_gametype", "dm");
    // The server's record of the map name, which the game reads.
    sv_mapname = Dvar_DeclareString("mapname", "", 0, "The current map name");
    Dvar_AssignStringByName("mapname", "mp_levelstart");
    Scr_ApplyDeveloperSettings(true, false, false, 0);  // every read leaves a source buffer
    scr_vm[0].callDepth = 0;

    // No clip map is loaded: the game spawns a world of its own text.
    static const char world[] = "{\n\"classname\" \"worldspawn\"\n}\n";
    G_SetEntityStringCursor(world);
    ASSERT_FALSE(Test_CaptureError([] { G_InitGame(0, 0, 0, 0); }).raised);
    std::vector<std::string> expected = {"corescripts/delete.gsc", "corescripts/struct.gsc"};
    for (const char *dog : dogs)
        expected.push_back(std::string("maps/mp/animscripts/") + dog + ".gsc");
    // The callbacks come in with the game type's include and are not read
    // again; the player animation set-up reads its anim tree after the map
    // script.
    expected.insert(expected.end(), {"maps/mp/gametypes/dm.gsc", "maps/mp/gametypes/_callbacksetup.gsc",
                                     "maps/mp/mp_levelstart.gsc", "animtrees/multiplayer.atr"});
    EXPECT_EQ(SourceBufferNames(0), expected);
    EXPECT_FALSE(scr_instance[0].loadPassActive);
    EXPECT_FALSE(scr_animTree[0].animTreePassActive);
    EXPECT_NE(scr_instance[0].programEnd, nullptr);

    // A map restart keeps the scripts; the end of the map unloads them.
    ShutdownGame(0);
    G_SetEntityStringCursor(world);
    ASSERT_FALSE(Test_CaptureError([] { G_InitGame(0, 0, 1, 0); }).raised);
    EXPECT_EQ(SourceBufferNames(0).size(), expected.size());
    ShutdownGame(1);
    EXPECT_EQ(scr_instance[0].programStart, nullptr);
    EXPECT_TRUE(SourceBufferNames(0).empty());
    Scr_ApplyDeveloperSettings(false, false, false, 0);
}
}  // namespace
