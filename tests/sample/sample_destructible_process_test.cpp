// A destructible in the running server: a crate of two stages placed on the
// sample map breaks stage by stage under a script's damage, its script hears
// "broken" with each stage's notify text, and a client joining afterwards
// finds its piece health in the game state.
#include "tests/sample/sample_process.h"
#include "tests/support/test_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;

TEST(SampleDestructible, ACrateBreaksStageByStageAndTheGameStateShowsIt)
{
    const std::string source = MakeTempFolder("sampledestsrc");
    const std::string install = MakeTempFolder("sampledest");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(source + "/raw/destructibledef");
    fs::create_directories(source + "/raw/destructiblepiece");
    WriteWholeFile(source + "/raw/destructibledef/sample_crate",
                   "DESTRUCTIBLEDEF\\piece0\\sample_crate_body\\piece0Health\\100"
                   "\\bulletDamageScale0\\1\\explosiveDamageScale0\\1");
    WriteWholeFile(source + "/raw/destructiblepiece/sample_crate_body",
                   "DESTRUCTIBLEPIECE\\model\\weapon_sample\\breakHealth\\100\\breakNotify\\crate_cracked"
                   "\\modelD1\\weapon_sample\\breakHealthD1\\50\\breakNotifyD1\\crate_broken"
                   "\\modelD2\\weapon_sample\\breakHealthD2\\0");
    std::string map = ReadWholeFile(source + "/maps/mp_sample.map");
    const size_t entities = map.rfind('}');
    ASSERT_NE(entities, std::string::npos);
    map.insert(entities + 1, "\n{\n\"classname\" \"script_model\"\n\"model\" \"weapon_sample\"\n"
                             "\"destructibledef\" \"sample_crate\"\n"
                             "\"origin\" \"-250 -400 0\"\n\"targetname\" \"sample_crate\"\n}\n");
    WriteWholeFile(source + "/maps/mp_sample.map", map);
    std::string script = ReadWholeFile(source + "/raw/maps/mp/mp_sample.gsc");
    const std::string mainStart = "main()\n{\n";
    const size_t at = script.find(mainStart);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + mainStart.size(), "    thread hitTheCrate();\n");
    script +=
        "\nhitTheCrate()\n{\n    crate = getent(\"sample_crate\", \"targetname\");\n"
        "    crate thread listenToTheCrate();\n    wait 1;\n"
        "    for (i = 0; i < 3; i++)\n    {\n        crate dodamage(30, crate.origin);\n        wait 0.5;\n    }\n"
        "    println(\"mp_sample: the crate was hit\");\n}\n"
        "\nlistenToTheCrate()\n{\n    for (;;)\n    {\n        self waittill(\"broken\", text);\n"
        "        println(\"mp_sample: the crate broke: \" + text);\n    }\n}\n";
    WriteWholeFile(source + "/raw/maps/mp/mp_sample.gsc", script);
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    {
        SampleServer server(install, false);
        ServerProcess &process = server.process;
        const uint16_t port = server.WaitForGame();
        ASSERT_NE(port, 0) << process.Stderr();
        ASSERT_TRUE(process.WaitForStderr("mp_sample: the crate was hit", 20000)) << process.Stderr();
        const std::string err = process.Stderr();
        const size_t cracked = err.find("mp_sample: the crate broke: crate_cracked");
        const size_t broken = err.find("mp_sample: the crate broke: crate_broken");
        EXPECT_NE(cracked, std::string::npos) << err;
        EXPECT_NE(broken, std::string::npos) << err;
        EXPECT_LT(cracked, broken) << err;

        TestPlayer player(port, 4321);
        std::string reply;
        JoinAndPlay(&player, &reply);
        ASSERT_EQ(player.destructibles.size(), 1u);
        ASSERT_EQ(player.destructibles[0].health.size(), 1u);
        EXPECT_LT(player.destructibles[0].health[0], 50);
        const EntityNetState *crate = player.Entity(player.destructibles[0].entity);
        ASSERT_NE(crate, nullptr);
        EXPECT_NE(crate->lerp.eFlags & 0x20000, 0);
        process.Send("quit\n");
        EXPECT_EQ(process.Wait(20000), 0) << process.Stderr();
    }
    RemoveTree(source);
    RemoveTree(install);
}
}  // namespace
