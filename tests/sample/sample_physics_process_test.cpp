// A physics-driven entity in the running server: a script model of the
// sample map, launched by its script, falls through the physics world onto
// the arena's ground and comes to rest on it.
#include "tests/sample/sample_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;

TEST(SamplePhysics, ALaunchedScriptModelFallsAndRestsOnTheGround)
{
    const std::string source = MakeTempFolder("samplephysicssrc");
    const std::string install = MakeTempFolder("samplephysics");
    fs::copy(IRONMARCH_SAMPLE_SOURCE, source, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A weapon model 100 above the ground (top at z 0), in the open west of
    // the arena, and a map script that launches it and reports where it lies.
    std::string map = ReadWholeFile(source + "/maps/mp_sample.map");
    const size_t entities = map.rfind('}');
    ASSERT_NE(entities, std::string::npos);
    map.insert(entities + 1, "\n{\n\"classname\" \"script_model\"\n\"model\" \"weapon_sample\"\n"
                             "\"origin\" \"-250 -400 100\"\n\"targetname\" \"sample_dropped\"\n}\n");
    WriteWholeFile(source + "/maps/mp_sample.map", map);
    std::string script = ReadWholeFile(source + "/raw/maps/mp/mp_sample.gsc");
    const std::string mainStart = "main()\n{\n";
    const size_t at = script.find(mainStart);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + mainStart.size(), "    thread dropTheModel();\n");
    script += "\ndropTheModel()\n{\n    model = getent(\"sample_dropped\", \"targetname\");\n"
              "    model physicslaunch(model.origin, (0, 0, -1));\n    wait 6;\n"
              "    println(\"mp_sample: the model lies at \" + model.origin[2]);\n}\n";
    WriteWholeFile(source + "/raw/maps/mp/mp_sample.gsc", script);
    std::string printed;
    ASSERT_EQ(RunSample(install + " " + source, &printed), 0) << printed;
    {
        SampleServer server(install, true);
        ServerProcess &process = server.process;
        ASSERT_NE(server.WaitForGame(), 0) << process.Stderr();
        const std::string lies = "mp_sample: the model lies at ";
        ASSERT_TRUE(process.WaitForStderr(lies, 20000)) << process.Stderr();
        server.Quit(false);
        const std::string err = process.Stderr();
        const float height = std::strtof(err.c_str() + err.find(lies) + lies.size(), nullptr);
        // Its origin is the bottom of its bounds, or their middle for a model
        // without them: on the ground, not far above it.
        EXPECT_GT(height, -1.0f) << err;
        EXPECT_LT(height, 20.0f) << err;
        EXPECT_EQ(process.Stderr().find("Failed to create physics object"), std::string::npos) << process.Stderr();
    }
    RemoveTree(source);
    RemoveTree(install);
}
}  // namespace
