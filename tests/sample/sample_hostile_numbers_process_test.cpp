// Numbers of no finite value in the sample's own files, through the running
// server: vehicle files whose body mass is NaN or whose suspension travel is
// negative fall back to the default vehicle while the match plays on, and a
// map entity at a NaN origin ends that map with an error naming it; in both
// cases the server runs on and the next map loads and answers.
#include "tests/sample/sample_process.h"

#include "tests/support/test_client.h"
#include "universal/info_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;

// A copy of the sample's sources with one text replaced in a file.
void Replace(const std::string &source, const std::string &file, const std::string &from, const std::string &to)
{
    std::string text = ReadWholeFile(source + "/" + file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file << ": " << from;
    text.replace(at, from.size(), to);
    WriteWholeFile(source + "/" + file, text);
}

// The server still runs, starts the yard on its console command and
// answers status requests there.
void ExpectTheNextMap(ServerProcess &process, uint16_t port, uint16_t clientPort)
{
    ASSERT_TRUE(process.Running()) << process.Stderr();
    TestClient client(port, clientPort);
    std::string reply;
    process.Send("map mp_sample_yard\n");
    EXPECT_TRUE(process.WaitForStderr("mp_sample_yard: the map script is running\n", 20000)) << process.Stderr();
    ASSERT_TRUE(client.Request("getstatus 1", &reply)) << process.Stderr();
    ASSERT_EQ(reply.rfind("statusResponse\n", 0), 0u) << reply;
    EXPECT_STREQ(Info_ValueForKey(reply.c_str() + 15, "mapname"), "mp_sample_yard");
    process.Send("quit\n");
    EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
}

TEST(SampleHostileNumbers, VehicleFilesOfNoUsableNumberFallBackToTheDefaultVehicle)
{
    const std::string source = MakeTempFolder("samplehostilevehsrc");
    const std::string install = MakeTempFolder("samplehostileveh");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Replace(source, "raw/vehicles/physicsvehicle_mp", "\\nitrous_body_mass\\1000", "\\nitrous_body_mass\\nan");
    fs::copy_file(source + "/raw/vehicles/defaultvehicle_mp", source + "/raw/vehicles/sunkvehicle_mp");
    Replace(source, "raw/vehicles/sunkvehicle_mp", "\\suspensionTravel\\8", "\\suspensionTravel\\-1e30");
    const std::string mainStart = "main()\n{\n";
    Replace(source, "raw/maps/mp/mp_sample.gsc", mainStart, mainStart + "    thread spawnHostileVehicles();\n");
    WriteWholeFile(
        source + "/raw/maps/mp/mp_sample.gsc",
        ReadWholeFile(source + "/raw/maps/mp/mp_sample.gsc") +
            "\nspawnHostileVehicles()\n{\n"
            "    a = spawnvehicle(\"defaultvehicle\", \"hostile_a\", \"physicsvehicle_mp\", (-450, -470, 0), "
            "(0, 0, 0));\n"
            "    b = spawnvehicle(\"defaultvehicle\", \"hostile_b\", \"sunkvehicle_mp\", (-300, -470, 0), "
            "(0, 0, 0));\n"
            "    println(\"mp_sample: the hostile vehicles are spawned\");\n}\n");
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;

    SampleServer server(install, false);
    ServerProcess &process = server.process;
    const uint16_t port = server.WaitForGame();
    ASSERT_NE(port, 0) << process.Stderr();
    ASSERT_TRUE(process.WaitForStderr("mp_sample: the hostile vehicles are spawned\n", 20000)) << process.Stderr();
    EXPECT_NE(process.Stderr().find(
                  "vehicle file [vehicles/physicsvehicle_mp] key 'nitrous_body_mass' value 'nan': it is not a finite "
                  "number.\n"),
              std::string::npos)
        << process.Stderr();
    EXPECT_NE(process.Stderr().find("vehicle file [vehicles/sunkvehicle_mp] key 'suspensionTravel' value '-1e30': "
                                    "it is negative.\n"),
              std::string::npos)
        << process.Stderr();
    for (const char *name : {"physicsvehicle_mp", "sunkvehicle_mp"})
        EXPECT_NE(process.Stderr().find(std::string("WARNING: couldn't find vehicle info for '") + name +
                                        "', attempting to use 'defaultvehicle'.\n"),
                  std::string::npos)
            << process.Stderr();

    // A player plays a second beside them (the use hints score what is near).
    TestPlayer player(port, 4631);
    std::string reply;
    JoinAndPlay(&player, &reply);
    ASSERT_FALSE(testing::Test::HasFatalFailure()) << process.Stderr();
    TestClient client(port, 4632);
    ASSERT_TRUE(client.Request("getstatus 1", &reply)) << process.Stderr();
    EXPECT_EQ(reply.rfind("statusResponse\n", 0), 0u) << reply;
    ExpectTheNextMap(process, port, 4635);
    RemoveTree(source);
    RemoveTree(install);
}

TEST(SampleHostileNumbers, AMapEntityAtANaNOriginEndsTheMapNamingIt)
{
    const std::string source = MakeTempFolder("samplehostilemapsrc");
    const std::string install = MakeTempFolder("samplehostilemap");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Replace(source, "maps/mp_sample.map", "\"classname\" \"trigger_radius\"\n\"origin\" \"224 -200 0\"",
            "\"classname\" \"trigger_radius\"\n\"origin\" \"nan inf -inf\"");
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;

    for (const bool zones : {false, true})
    {
        SCOPED_TRACE(zones ? "useFastFile 1" : "useFastFile 0");
        SampleServer server(install, zones);
        ServerProcess &process = server.process;
        ASSERT_TRUE(process.WaitForStderr(
            "Map entity 'trigger_radius': the origin 'nan inf -inf' is not a finite number", 20000))
            << process.Stderr();
        ASSERT_TRUE(process.WaitForStderr("Opening IP socket: localhost:", 20000)) << process.Stderr();
        const int port = ServerProcess_OpenedPort(process.Stderr());
        ASSERT_NE(port, 0) << process.Stderr();
        ExpectTheNextMap(process, static_cast<uint16_t>(port), zones ? 4634 : 4633);
    }
    RemoveTree(source);
    RemoveTree(install);
}
}  // namespace
