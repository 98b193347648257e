// The game module's start and end in the server program on the sample
// installation: a map start, a map_restart, a map change and the quit each
// run the game's start and shutdown, whose prints and game-log lines come in
// their order, and each start runs the sample's level scripts in theirs.
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The lines of the text that the pattern matches, in order.
std::vector<std::string> MatchingLines(const std::string &text, const std::regex &pattern)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (std::regex_search(line, pattern))
            lines.push_back(line);
    }
    return lines;
}

size_t Count(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        count++;
    return count;
}

// Waits until standard error holds the text at least count times.
bool WaitForCount(ServerProcess *server, const std::string &text, size_t count)
{
    for (int attempt = 0; attempt < 200; attempt++)
    {
        if (Count(server->Stderr(), text) >= count)
            return true;
        server->WaitForStderr(std::string(1, '\x01'), 100);
    }
    return false;
}

std::string FindGameLog(const std::string &folder)
{
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
    {
        if (entry.is_regular_file() && entry.path().filename() == "games_mp.log")
        {
            std::ifstream in(entry.path());
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return std::string();
}
}  // namespace

TEST(GameProcessTest, MapStartRestartAndChangeRunTheGamesStartAndShutdownInOrder)
{
    const std::string install = MakeTempFolder("gamesample");
    const std::string command = std::string(IRONMARCH_SAMPLE_BINARY) + " " + install + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (bool zones : {false, true})
    {
        SCOPED_TRACE(zones ? "useFastFile 1" : "useFastFile 0");
        const std::string port = TestProcess_FreeUdpPort();
        std::string output;
        {
            ServerProcess server({"+set", "fs_basepath", install, "+set", "useFastFile", zones ? "1" : "0", "+set",
                                  "net_port", port, "+set", "developer_script", "1", "+map", "mp_sample"},
                                 install);
            ASSERT_TRUE(server.WaitForStderr("Game Initialization", 20000)) << server.Stderr();
            ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();
            // The in-place restart keeps the scripts; map_restart starts the
            // map afresh, as a map change does.
            server.Send("fast_restart\n");
            ASSERT_TRUE(server.WaitForStderr("==== ShutdownGame (0) ====\n", 20000)) << server.Stderr();
            ASSERT_TRUE(WaitForCount(&server, "------- Game Initialization -------\n", 2)) << server.Stderr();
            server.Send("map_restart\n");
            ASSERT_TRUE(WaitForCount(&server, "------- Game Initialization -------\n", 3)) << server.Stderr();
            server.Send("map mp_sample\n");
            ASSERT_TRUE(WaitForCount(&server, "------- Game Initialization -------\n", 4)) << server.Stderr();
            // The map script greets each start.
            ASSERT_TRUE(WaitForCount(&server, "mp_sample: the map script is running\n", 4)) << server.Stderr();
            server.Send("quit\n");
            EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
            output = server.Stderr();
        }

        // The game's own lines of the whole run: each start prints its
        // heading, the game's name and build date and its closing rule; each
        // end its heading with the flag that says whether the scripts go.
        const std::regex gameLine(
            "^(------- Game Initialization -------|gamename: |gamedate: |==== ShutdownGame \\(|Not logging|WARNING: "
            "Couldn't open logfile)");
        const std::vector<std::string> lines = MatchingLines(output, gameLine);
        const std::regex date("gamedate: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}");
        const std::vector<std::string> start = {"------- Game Initialization -------", "gamename: Ironmarch: Ashfall",
                                                "gamedate:"};
        std::vector<std::string> expected;
        for (const char *end : {"==== ShutdownGame (0) ====", "==== ShutdownGame (1) ====",
                                "==== ShutdownGame (1) ====", "==== ShutdownGame (1) ===="})
        {
            expected.insert(expected.end(), start.begin(), start.end());
            expected.push_back(end);
        }
        ASSERT_EQ(lines.size(), expected.size()) << output;
        for (size_t i = 0; i < lines.size(); i++)
        {
            if (expected[i] == "gamedate:")
                EXPECT_TRUE(std::regex_match(lines[i], date)) << lines[i];
            else
                EXPECT_EQ(lines[i], expected[i]);
        }
        EXPECT_EQ(output.find("ERROR: Hunk"), std::string::npos) << output;

        // Each start runs the game type's main, the map's main and the start
        // callback of the sample's scripts, in that order.
        const std::regex scriptLine("^(tdm: the game type is running|mp_sample: the map script is running|"
                                    "callbacks: the game has started)$");
        std::vector<std::string> expectedScripts;
        for (int run = 0; run < 4; run++)
        {
            expectedScripts.insert(expectedScripts.end(),
                                   {"tdm: the game type is running", "mp_sample: the map script is running",
                                    "callbacks: the game has started"});
        }
        EXPECT_EQ(MatchingLines(output, scriptLine), expectedScripts) << output;

        // The game log: each start writes the rule and its InitGame line with
        // the server information, each end its ShutdownGame line and the rule.
        const std::string log = FindGameLog(install);
        ASSERT_FALSE(log.empty()) << "no games_mp.log below " << install;
        const std::regex logLine("^ *[0-9:]+ (-{60}|InitGame: |ShutdownGame:)");
        std::vector<std::string> logged;
        for (const std::string &line : MatchingLines(log, logLine))
        {
            const std::string body = line.substr(line.find(' ', line.find_first_not_of(' ')) + 1);
            logged.push_back(body.rfind("InitGame: ", 0) == 0 ? "InitGame:" : body);
        }
        const std::string rule(60, '-');
        std::vector<std::string> expectedLog;
        for (int run = 0; run < 4; run++)
        {
            expectedLog.insert(expectedLog.end(), {rule, "InitGame:", "ShutdownGame:", rule});
        }
        // The log is appended to: the run with zones follows the one without.
        ASSERT_GE(logged.size(), expectedLog.size()) << log;
        const std::vector<std::string> tail(logged.end() - static_cast<long>(expectedLog.size()), logged.end());
        EXPECT_EQ(tail, expectedLog) << log;
        EXPECT_NE(log.find("InitGame: \\"), std::string::npos) << log;
        EXPECT_NE(log.find("\\g_logTimeStampInSeconds\\1"), std::string::npos) << log;
    }
    RemoveTree(install);
}
