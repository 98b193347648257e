// Weapon accuracy graphs read from files: the knots stored, the count, range
// and length checks with their messages, refused names and skipped weapon
// types.
#include "ai/ai.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"

#include "database/db_records.h"
#include "universal/com_memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The count follows the magic word with no separator, so Accu("2\n0.0 0.2\n1.0 0.8\n") begins
// "WEAPONACCUFILE2".
std::string Accu(const std::string &text) { return "WEAPONACCUFILE" + text; }

// count knots evenly spaced in x, ending at 1.0.
std::string Knots(int declared, int count)
{
    std::string text = std::to_string(declared) + "\n";
    // The last x is count / count = 1.0, which the range check wants. With 15 knots the first x is
    // 1/15, written "0.066667".
    for (int i = 0; i < count; i++)
        text += std::to_string((i + 1.0) / count) + " 0.5\n";
    return text;
}

// Tests write their files with StartWith, then call Load, which leaves its result in def_ for the
// checks.
class AccuracyFileTest : public FsTestBase
{
protected:
    AccuracyFileTest() : FsTestBase("aiaccu") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        Test_ClearHunkOnFileRoad();
        // A zeroed def_ has null knot pointers and zero counts, so anything found there later was
        // stored by a load.
        std::memset(&def_, 0, sizeof(def_));
    }

    void StartWith(const std::vector<ZipTestMember> &members)
    {
        // A failed ASSERT leaves only this helper: Start is skipped, but the calling test goes on.
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
    }

    bool Load(const char *vsAi, const char *vsPlayer, std::string *printed = nullptr)
    {
        // def_ keeps the bare pointers, so the name strings must outlive the call.
        def_.aiVsAiAccuracyGraph = vsAi;
        def_.aiVsPlayerAccuracyGraph = vsPlayer;
        PrintCapture capture;
        const bool loaded = AI_LoadWeaponAccuracyFile(&def_);
        if (printed)
            *printed = capture.Text();
        return loaded;
    }

    WeaponDef def_;
};

TEST_F(AccuracyFileTest, LoadsBothGraphsFromTheirFolders)
{
    // The same name in two folders with 2 and 3 knots shows a mix-up of the graphs. The second
    // file also shows that knots may share one line and end with a brace.
    StartWith({{"accuracy/aivsai/rifle", Accu("2\n0.0 0.2\n1.0 0.8\n")},
               {"accuracy/aivsplayer/rifle", Accu("3 0 0 0.5 0.25 1 1 }")}});
    ASSERT_TRUE(Load("rifle", "rifle"));
    // A fatal check, because the lines below index the knots up to this count.
    ASSERT_EQ(def_.accuracyGraphKnotCount[0], 2);
    EXPECT_EQ(def_.originalAccuracyGraphKnotCount[0], 2);
    // Compares pointers: both fields refer to the same knots, not to equal copies.
    EXPECT_EQ(def_.accuracyGraphKnots[0], def_.originalAccuracyGraphKnots[0]);
    // The indices are graph, knot, then 0 for x and 1 for the accuracy.
    EXPECT_FLOAT_EQ(def_.accuracyGraphKnots[0][0][1], 0.2f);
    EXPECT_FLOAT_EQ(def_.accuracyGraphKnots[0][1][0], 1.0f);
    EXPECT_FLOAT_EQ(def_.accuracyGraphKnots[0][1][1], 0.8f);
    ASSERT_EQ(def_.accuracyGraphKnotCount[1], 3);
    EXPECT_FLOAT_EQ(def_.accuracyGraphKnots[1][1][1], 0.25f);
}

TEST_F(AccuracyFileTest, EachFaultFailsWithItsMessage)
{
    // "count3" declares a knot more than it holds, while "cut" has a stray 0.5 after its two full
    // knots and still loads. The length limit leaves out the 14 characters of the magic word:
    // Knots(1, 1) has 15 characters, so 8176 spaces make 8191, which loads, and one more space is
    // refused.
    StartWith({
        {"accuracy/aivsai/count3", Accu("3\n0.0 0.2\n1.0 0.8\n")},
        {"accuracy/aivsai/short", Accu("2\n0.0 0.2\n0.99 0.8\n")},
        {"accuracy/aivsai/empty", Accu("0\n")},
        {"accuracy/aivsai/k15", Accu(Knots(15, 15))},
        {"accuracy/aivsai/k16", Accu(Knots(16, 16))},
        {"accuracy/aivsai/cut", Accu("2 0 0 1 1 0.5 }")},
        {"accuracy/aivsai/longest", Accu(Knots(1, 1) + std::string(8191 - Knots(1, 1).size(), ' '))},
        {"accuracy/aivsai/toolong", Accu(Knots(1, 1) + std::string(8192 - Knots(1, 1).size(), ' '))},
        {"accuracy/aivsai/magic", "WEAPONFILE 1 1.0 1.0"},
    });
    struct Case
    {
        const char *name;
        bool loads;
        const char *message;
    };
    const Case cases[] = {
        {"count3", false, "ERROR: \"accuracy/aivsai/count3\" Error in parsing an ai weapon accuracy file\n"},
        {"short", false, "ERROR: \"accuracy/aivsai/short\" Range must be 0.0 to 1.0\n"},
        {"empty", false, "ERROR: \"accuracy/aivsai/empty\" Range must be 0.0 to 1.0\n"},
        {"k15", true, nullptr},
        {"k16", false, "WARNING: \"accuracy/aivsai/k16\" has too many graph knots\n"},
        {"cut", true, nullptr},
        {"longest", true, nullptr},
        {"toolong", false, "WARNING: \"accuracy/aivsai/toolong\" Is too long of an ai weapon accuracy file to parse\n"},
        {"magic", false, "WARNING: \"accuracy/aivsai/magic\" does not appear to be an ai weapon accuracy file\n"},
        {"missing", false, "WARNING: Could not load ai weapon accuracy file 'accuracy/aivsai/missing'\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, knots stored by one case would still be there when the next one fails.
        std::memset(&def_, 0, sizeof(def_));
        std::string printed;
        EXPECT_EQ(Load(c.name, "", &printed), c.loads);
        if (c.message)
        {
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
            EXPECT_EQ(def_.accuracyGraphKnots[0], nullptr);
            EXPECT_EQ(def_.accuracyGraphKnotCount[0], 0);
        }
    }
    // The cases after "k15" have overwritten def_, so it is loaded again to look at the largest
    // allowed count.
    std::memset(&def_, 0, sizeof(def_));
    ASSERT_TRUE(Load("k15", ""));
    EXPECT_EQ(def_.accuracyGraphKnotCount[0], 15);
    EXPECT_FLOAT_EQ(def_.accuracyGraphKnots[0][14][0], 1.0f);
}

TEST_F(AccuracyFileTest, FailedFirstGraphStopsBeforeTheSecond)
{
    StartWith({{"accuracy/aivsplayer/good", Accu("1 1.0 0.5")}});
    std::string printed;
    EXPECT_FALSE(Load("missing", "good", &printed));
    // The second name is good, so a count of 0 shows that the failure of the first graph ended the
    // load early.
    EXPECT_EQ(def_.accuracyGraphKnotCount[1], 0);
    EXPECT_TRUE(Load("", "good"));
    EXPECT_EQ(def_.accuracyGraphKnotCount[1], 1);
}

TEST_F(AccuracyFileTest, OnlyBulletProjectileAndGasWeaponsReadGraphs)
{
    StartWith({{"accuracy/aivsai/good", Accu("1 1.0 0.5")}});
    // These types report success even for names with no file, so the names are not looked up.
    for (int type : {1, 3, 5})
    {
        std::memset(&def_, 0, sizeof(def_));
        def_.weaponType = type;
        EXPECT_TRUE(Load("missing", "missing"));
    }
    for (int type : {0, 2, 4})
    {
        std::memset(&def_, 0, sizeof(def_));
        def_.weaponType = type;
        EXPECT_TRUE(Load("good", ""));
        EXPECT_EQ(def_.accuracyGraphKnotCount[0], 1);
    }
}

TEST_F(AccuracyFileTest, NamesLeavingTheirFolderAreRefused)
{
    StartWith({{"accuracy/aivsai/good", Accu("1 1.0 0.5")},
               {"accuracy/aivsplayer/good", Accu("1 1.0 0.5")},
               {"accuracy/" + std::string(60, 'n'), Accu("1 1.0 0.5")}});
    const std::string tooLong(64, 'n');
    const std::string longest(63, 'n');
    // "../aivsplayer/good" would reach an existing file from accuracy/aivsai, so only the check of
    // the name itself can make it fail.
    for (const char *name : {"../aivsplayer/good", "/accuracy/aivsai/good", "\\good", "c:good", tooLong.c_str()})
    {
        SCOPED_TRACE(name);
        std::string printed;
        EXPECT_FALSE(Load(name, "", &printed));
        EXPECT_NE(printed.find("Could not load ai weapon accuracy file"), std::string::npos) << printed;
    }
    // A name of 63 characters is still looked up (and here not found).
    std::string printed;
    EXPECT_FALSE(Load(longest.c_str(), "", &printed));
    // The message holds the whole name, so 63 characters pass uncut, while 64 are refused.
    EXPECT_NE(printed.find("accuracy/aivsai/" + longest), std::string::npos);
}
}  // namespace
