// The README's recipes, as written: each is a run.sh command line that the
// README holds word for word.  run.sh, asked to print instead of building
// (IRONMARCH_RUN_PRINT=1), gives the folder and the command line it would
// start the server with; the test starts the server program with that
// command line inside a sample installation of its own (the only word it
// changes is the folder, the fs_basepath value) and plays: the map and the
// game type the recipe promises run, with its settings.  The kennel's two
// recipes link and save the dog's paths at a first start, and at a second
// start without linking the dog runs round the low wall on the links read
// back.
#include "tests/sample/sample_process.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kRoot = std::filesystem::path(IRONMARCH_SAMPLE_SOURCE).parent_path().string();

// The text with every run of blanks and line breaks made one blank.
std::string Flattened(const std::string &text)
{
    std::string flat;
    for (char c : text)
    {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (flat.empty() || flat.back() == ' '))
            continue;
        flat += blank ? ' ' : c;
    }
    return flat;
}

// What run.sh prints for the arguments: the folder, then the command line.
std::vector<std::string> RunScriptPrinted(const std::string &arguments)
{
    const std::string command = "IRONMARCH_RUN_PRINT=1 bash '" + kRoot + "/run.sh' " + arguments + " 2>&1";
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        text.append(chunk, got);
    if (pclose(pipe) != 0)
        return {};
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SampleReadme : public SampleTest
{
protected:
    static void SetUpTestSuite()
    {
        SampleTest::SetUpTestSuite();
        readme_ = Flattened(ReadWholeFile(kRoot + "/README.md"));
    }

    // The server's arguments for the recipe "./run.sh <arguments>", which the
    // README must hold (unless inReadme is false), on this test's
    // installation: run.sh's command line with the installation's folder
    // for build/sample, after a free port.
    std::vector<std::string> RecipeArguments(const std::string &arguments, bool inReadme = true)
    {
        const std::string recipe = arguments.empty() ? "./run.sh" : "./run.sh " + arguments;
        if (inReadme)
        {
            EXPECT_NE(readme_.find("`" + recipe + "`"), std::string::npos) << "the README lacks " << recipe;
        }
        const std::vector<std::string> printed = RunScriptPrinted(arguments);
        if (printed.size() < 2)
        {
            ADD_FAILURE() << "run.sh printed no command line";
            return {};
        }
        EXPECT_EQ(printed[0], kRoot + "/build/sample");
        EXPECT_EQ(printed[1], kRoot + "/build/ironmarch_mp");
        std::vector<std::string> server = {"+set", "net_port", TestProcess_FreeUdpPort()};
        for (size_t i = 2; i < printed.size(); i++)
            server.push_back(printed[i] == printed[0] ? install_ : printed[i]);
        return server;
    }

    static inline std::string readme_;
};

// The server information a player gets with the game state.
std::string ServerInfo(const TestPlayer &player, const char *key)
{
    return player.configstrings.empty() ? std::string() : Info_ValueForKey(player.configstrings[0].c_str(), key);
}

struct Recipe
{
    const char *arguments;  // after ./run.sh
    const char *map;
    const char *gametype;
    const char *maxClients;  // sv_maxclients (default_mp.cfg's 16, or the recipe's)
    bool inReadme = true;
};

TEST_F(SampleReadme, EachRecipeOfRunShPlaysTheMapAndGameTypeItNames)
{
    const Recipe recipes[] = {
        {"", "mp_sample", "dm", "16"},
        {"+set sv_maxclients 16 +map mp_sample_yard", "mp_sample_yard", "dm", "16"},
        // Not the README's: the given line wins over the configuration's 16.
        {"+set sv_maxclients 8 +map mp_sample_yard", "mp_sample_yard", "dm", "8", false},
        {"+set g_gametype tdm +map mp_sample_yard", "mp_sample_yard", "tdm", "16"},
        {"+map_rotate", "mp_sample", "tdm", "16"},
    };
    for (const Recipe &recipe : recipes)
    {
        SCOPED_TRACE(std::string("./run.sh ") + recipe.arguments);
        const std::vector<std::string> arguments = RecipeArguments(recipe.arguments, recipe.inReadme);
        ASSERT_FALSE(arguments.empty());
        ServerProcess process(arguments, install_);
        const uint16_t port = SampleProcess_WaitForGame(process);
        ASSERT_NE(port, 0) << process.Stderr();
        TestPlayer player(port, 4700);
        std::string reply;
        JoinAndPlay(&player, &reply);
        ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
        EXPECT_EQ(ServerInfo(player, "mapname"), recipe.map);
        EXPECT_EQ(ServerInfo(player, "g_gametype"), recipe.gametype);
        EXPECT_EQ(ServerInfo(player, "sv_maxclients"), recipe.maxClients);
        process.Send("quit\n");
        EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
    }
}

constexpr int ENTITY_TYPE_ACTOR = 17;
constexpr float WALL_NORTH_END = 256.0f;  // the low wall runs from the south wall to y = 256

TEST_F(SampleReadme, TheKennelsPathsSavedAtTheFirstStartLeadTheDogRoundTheWallAtTheNext)
{
    {
        ServerProcess linking(
            RecipeArguments("+set fs_game mods/paths +set useFastFile 0 +set g_connectpaths 1 +map mp_sample_kennel"),
            install_);
        ASSERT_TRUE(linking.WaitForStderr("Saving paths done.\n", 30000)) << linking.Stderr() << linking.Stdout();
        ASSERT_NE(SampleProcess_WaitForGame(linking), 0) << linking.Stderr();
        linking.Send("quit\n");
        EXPECT_EQ(linking.Wait(20000), 0) << linking.Stderr();
    }
    // The saved map lies in the home folder's mod folder (HOME is the
    // installation's folder here).
    EXPECT_TRUE(std::filesystem::is_regular_file(install_ + "/.zerura/mods/paths/maps/mp/mp_sample_kennel.mapbsp"));

    ServerProcess process(RecipeArguments("+set fs_game mods/paths +set useFastFile 0 +map mp_sample_kennel"),
                          install_);
    const uint16_t port = SampleProcess_WaitForGame(process);
    ASSERT_NE(port, 0) << process.Stderr();
    const std::string started = process.Stdout() + process.Stderr();
    EXPECT_EQ(started.find("Connecting paths"), std::string::npos) << "the second start links the paths again";
    TestPlayer player(port, 4711);
    player.standStill = true;
    std::string reply;
    JoinAndPlay(&player, &reply);
    ASSERT_FALSE(HasFatalFailure()) << process.Stderr();
    // The dog starts in the east half and comes round the wall's north end
    // (east of the wall, then north of its end, then west of it) to the
    // player in the west half.
    bool seenEast = false, seenRound = false, seenWest = false;
    for (int round = 0; round < 600 && !seenWest; round++)
    {
        ASSERT_TRUE(player.SendMoves());
        std::string error;
        player.ReceiveSnapshots(&error, 50);
        ASSERT_EQ(error, "");
        for (int number = 0; number < 1022; number++)
        {
            const EntityNetState *dog = player.Entity(number);
            if (!dog || dog->eType != ENTITY_TYPE_ACTOR)
                continue;
            const float x = dog->lerp.pos.trBase[0], y = dog->lerp.pos.trBase[1];
            seenEast = seenEast || x > 16.0f;
            seenRound = seenRound || (seenEast && y > WALL_NORTH_END && std::fabs(x) < 200.0f);
            seenWest = seenWest || (seenRound && x < -16.0f);
            break;
        }
    }
    EXPECT_TRUE(seenEast) << process.Stderr();
    EXPECT_TRUE(seenRound) << process.Stderr();
    EXPECT_TRUE(seenWest) << process.Stderr();
    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
}
}  // namespace
