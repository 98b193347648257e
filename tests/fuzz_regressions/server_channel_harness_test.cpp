// The channel target's harness: its seeds reach what the target is for (a
// whole download of the mod's archive, refused names), and it joins again
// when the server went down between two inputs.
#include "fuzz/fuzz.h"
#include "server/server.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
const FuzzTarget *ChannelTarget()
{
    for (const FuzzTarget &target : Fuzz_Targets())
    {
        if (!std::strcmp(target.name, "server_channel"))
            return &target;
    }
    return nullptr;
}

// Runs one input; a finding fails the test with its text.
void RunInput(const FuzzTarget &target, const std::string &bytes)
{
    try
    {
        target.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    catch (const FuzzFinding &finding)
    {
        ADD_FAILURE() << finding.what;
    }
}
}  // namespace

TEST(ServerChannelHarness, SeedsDownloadTheModArchiveAndMeetRefusedNames)
{
    Fuzz_SetUnderTestSuite(true);
    const FuzzTarget *target = ChannelTarget();
    ASSERT_NE(target, nullptr);
    PrintCapture capture;
    for (const std::string &seed : target->seeds())
        RunInput(*target, seed);
    const std::string printed = capture.Text();
    for (const char *line : {
             "clientDownload: 0 : beginning \"mods/fuzzchan/fuzzdl.zqd\"",
             "clientDownload: 0 : file \"mods/fuzzchan/fuzzdl.zqd\" completed",
             "clientDownload: 0 : \"main/zq_00.zqd\" cannot download ZQ zqd files",
             "clientDownload: 0 : \"../x.zqd\" is not an archive this server offers",
         })
        EXPECT_NE(printed.find(line), std::string::npos) << line;
}

TEST(ServerChannelHarness, JoinsAgainAfterTheServerWentDown)
{
    Fuzz_SetUnderTestSuite(true);
    const FuzzTarget *target = ChannelTarget();
    ASSERT_NE(target, nullptr);
    const std::string input = target->seeds()[0];
    RunInput(*target, input);
    SV_ShutdownServer("EXE_SERVERQUIT");
    PrintCapture capture;
    RunInput(*target, input);
    EXPECT_NE(capture.Text().find("Going from CS_CONNECTED to CS_CLIENTLOADING for Fuzzer"), std::string::npos);
}
