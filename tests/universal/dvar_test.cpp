// Dvars: declaration and adoption, conversions and domains, the set path with
// its sources, latching, defaults and the console commands.
#include "universal/dvar.h"

#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "tools/writers/zip_writer.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/info_string.h"
#include "universal/sys_services.h"
#include "filesystem/filesystem.h"
#include "filesystem/loc.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// Declaring an enum takes no count, so the list must end with a null pointer. The capital in
// "Beta" lets the tests show that names match regardless of case.
const char *const kModeNames[] = {"off", "Beta", "gamma", nullptr};
// One name begins with digits, so a text such as "8" could be meant as an index or as the start of
// a name.
const char *const kRateNames[] = {"low", "800fps", nullptr};

// Dvars stay in one global registry from test to test, and declaring one again keeps its old
// value. That is why tests use dvar names of their own, and why the two global switches, cheats
// and loading defaults, are put back both before and after each test.
class DvarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        // The lookup result is passed on unchecked, so sv_cheats must have been declared by this
        // point.
        Dvar_AssignBool(Dvar_Lookup("sv_cheats"), false);
        Dvar_SetLoadingDefaults(false);
    }

    void TearDown() override
    {
        Dvar_AssignBool(Dvar_Lookup("sv_cheats"), false);
        Dvar_SetLoadingDefaults(false);
    }

    // Runs console lines and returns what they printed.
    static std::string Run(const char *line)
    {
        PrintCapture capture;
        Cmd_ExecuteLine(line);
        return capture.Text();
    }

    static bool Contains(const std::string &text, const std::string &part)
    {
        return text.find(part) != std::string::npos;
    }
};

// --- Registry -------------------------------------------------------------------

TEST_F(DvarTest, LookupIgnoresCaseAndRedeclarationOnlyAddsFlags)
{
    DvarRecord *dvar = Dvar_DeclareInt("dt_caseCheck", 4, 0, 10, DVAR_FLAG_ARCHIVE, "first");
    EXPECT_EQ(Dvar_Lookup("DT_CASECHECK"), dvar);
    EXPECT_EQ(Dvar_Lookup("dt_casecheck"), dvar);

    // Declares the same name with another type, default and range. The first declaration wins for
    // all of these: the record stays an int with value 4 and maximum 10. Only the flags are added
    // together and the description replaced.
    DvarRecord *again = Dvar_DeclareFloat("DT_CaseCheck", 9.0f, -5.0f, 5.0f, DVAR_FLAG_USER_INFO, "second");
    EXPECT_EQ(again, dvar);
    EXPECT_EQ(dvar->type, DVAR_TYPE_INT);
    EXPECT_EQ(dvar->current.integer, 4);
    EXPECT_EQ(dvar->resetValue.integer, 4);
    EXPECT_EQ(dvar->domain.integer.max, 10);
    EXPECT_EQ(dvar->flags, DVAR_FLAG_ARCHIVE | DVAR_FLAG_USER_INFO);
    EXPECT_STREQ(dvar->description, "second");
    EXPECT_EQ(Dvar_Lookup("dt_noSuchDvar"), nullptr);
}

TEST_F(DvarTest, RecordReadersGiveTheCurrentValueAndZeroForAnUndeclaredDvar)
{
    // A null record stands for a dvar that was never declared. Readers may be called on it and
    // give false, 0 or an empty text instead of failing.
    const DvarRecord *none = nullptr;
    EXPECT_FALSE(Dvar_GetBool(none));
    EXPECT_EQ(Dvar_GetInt(none), 0);
    EXPECT_EQ(Dvar_GetFloat(none), 0.0f);
    EXPECT_STREQ(Dvar_GetString(none), "");

    const DvarRecord *flag = Dvar_DeclareBool("dt_readBool", true, DVAR_FLAG_NONE, "");
    const DvarRecord *count = Dvar_DeclareInt("dt_readInt", -7, -10, 10, DVAR_FLAG_NONE, "");
    const DvarRecord *scale = Dvar_DeclareFloat("dt_readFloat", 2.5f, 0.0f, 10.0f, DVAR_FLAG_NONE, "");
    const DvarRecord *text = Dvar_DeclareString("dt_readString", "abc", DVAR_FLAG_NONE, "");
    EXPECT_TRUE(Dvar_GetBool(flag));
    EXPECT_EQ(Dvar_GetInt(count), -7);
    EXPECT_EQ(Dvar_GetFloat(scale), 2.5f);
    EXPECT_STREQ(Dvar_GetString(text), "abc");

    // The readers follow every change.
    Dvar_AssignBool(flag, false);
    Dvar_AssignInt(count, 9);
    Dvar_AssignFloat(scale, 0.25f);
    Dvar_AssignText(text, "");
    EXPECT_FALSE(Dvar_GetBool(flag));
    EXPECT_EQ(Dvar_GetInt(count), 9);
    EXPECT_EQ(Dvar_GetFloat(scale), 0.25f);
    EXPECT_STREQ(Dvar_GetString(text), "");
}

TEST_F(DvarTest, NullNameIsADropError)
{
    // A null name is a caller's mistake and raises a drop error, unlike an unknown name, for which
    // the lookup simply returns null.
    const CapturedError error = Test_CaptureError([] { Dvar_Lookup(nullptr); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_TRUE(Contains(error.message, "null name in generateHashValue")) << error.message;

    // The setters by name must raise an error too, and not create a dvar without a name.
    const CapturedError byName = Test_CaptureError([] { Dvar_AssignIntByName(nullptr, 1); });
    EXPECT_TRUE(byName.raised);
}

TEST_F(DvarTest, OwnerAdoptsExternalDvarAndBringsItsTextIntoTheDomain)
{
    // Each case is a text set before the owner declares the dvar with the range 0 to 10. 42 is
    // brought down to 10 and -3 up to 0, letters read as 0, and 7 fits and is kept.
    struct Case
    {
        const char *name;
        const char *text;
        int32_t expected;
    };
    const Case cases[] = {
        {"dt_adoptHigh", "42", 10},
        {"dt_adoptLetters", "abc", 0},
        {"dt_adoptInside", "7", 7},
        {"dt_adoptLow", "-3", 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The set command creates the dvar as plain text marked external, because nobody has yet
        // said what type it should be.
        Run((std::string("set ") + c.name + " " + c.text).c_str());
        DvarRecord *external = Dvar_Lookup(c.name);
        ASSERT_NE(external, nullptr);
        EXPECT_EQ(external->type, DVAR_TYPE_STRING);
        EXPECT_TRUE(external->flags & DVAR_FLAG_EXTERNAL);
        EXPECT_STREQ(external->description, "External Dvar");

        // The declared name is the owner's own text, not the shared copy.
        static std::string names[4];
        // The subtraction gives the index of the case. The strings are static because the record
        // keeps the pointer to the declared name, which must therefore outlive this test.
        std::string &ownName = names[&c - cases];
        ownName = c.name;
        DvarRecord *owned = Dvar_DeclareInt(ownName.c_str(), 3, 0, 10, DVAR_FLAG_ARCHIVE, "adopted");
        EXPECT_EQ(owned, external);
        EXPECT_EQ(owned->type, DVAR_TYPE_INT);
        EXPECT_EQ(owned->current.integer, c.expected);
        // The latched value has to follow the current one, or the dvar would seem to have a change
        // pending.
        EXPECT_EQ(owned->latched.integer, c.expected);
        // The default comes from the declaration and not from the adopted text, so a later reset
        // gives 3.
        EXPECT_EQ(owned->resetValue.integer, 3);
        // Compares pointers, not characters: the record must now point to the owner's own text.
        EXPECT_EQ(owned->name, ownName.c_str());
        EXPECT_FALSE(owned->flags & DVAR_FLAG_EXTERNAL);
        EXPECT_TRUE(owned->flags & DVAR_FLAG_ARCHIVE);
    }
}

TEST_F(DvarTest, AdoptionOfReadOnlyOrCheatDvarTakesTheDefault)
{
    Run("set dt_adoptReadOnly 9");
    // The text 9 would fit the range, but it came from a set command, which may not change a
    // read-only dvar. Setting the value before the declaration must not get round that, so the
    // default 2 is used.
    EXPECT_EQ(Dvar_DeclareInt("dt_adoptReadOnly", 2, 0, 10, DVAR_FLAG_READ_ONLY, "")->current.integer, 2);

    Run("set dt_adoptCheat 9");
    EXPECT_EQ(Dvar_DeclareInt("dt_adoptCheat", 2, 0, 10, DVAR_FLAG_CHEAT, "")->current.integer, 2);

    Dvar_AssignBool(Dvar_Lookup("sv_cheats"), true);
    Run("set dt_adoptCheatOn 9");
    // With cheats on, the console may change a cheat dvar, so here the earlier 9 is kept.
    EXPECT_EQ(Dvar_DeclareInt("dt_adoptCheatOn", 2, 0, 10, DVAR_FLAG_CHEAT, "")->current.integer, 9);
}

TEST_F(DvarTest, EnumTextsSelectIndexes)
{
    // The count leaves out the closing null, so the valid indexes are 0 to 2.
    DvarDomain modes{};
    modes.enumeration.stringCount = 3;
    modes.enumeration.strings = kModeNames;
    DvarDomain rates{};
    rates.enumeration.stringCount = 2;
    rates.enumeration.strings = kRateNames;
    struct Case
    {
        const DvarDomain *domain;
        const char *text;
        int32_t index;
    };
    // A whole name matches in any case, a number is an index if it is in range, and an empty text
    // means 0. A number that is no valid index may still match the start of a name: "800" and "8"
    // both find "800fps". Letters get no such help, so "gam" doesn't find "gamma".
    const Case cases[] = {
        {&modes, "BETA", 1},
        {&modes, "1", 1},
        {&modes, "", 0},
        {&modes, "7", DVAR_INVALID_ENUM_INDEX},
        {&modes, "a1", DVAR_INVALID_ENUM_INDEX},
        {&modes, "gam", DVAR_INVALID_ENUM_INDEX},
        {&rates, "800", 1},
        {&rates, "8", 1},
        {&rates, "9", DVAR_INVALID_ENUM_INDEX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Dvar_ParseValue(DVAR_TYPE_ENUM, *c.domain, c.text).integer, c.index) << "'" << c.text << "'";
}

TEST_F(DvarTest, ColorsRoundToBytes)
{
    // Components are clamped to 0 to 1 and rounded to a byte. 0.5 * 255 = 127.5 becomes 128, while
    // -1 gives 0 and 2 gives 255.
    DvarRecord *color = Dvar_DeclareColor("dt_color", 0.5f, 1.0f, -1.0f, 2.0f, 0, "");
    EXPECT_EQ(color->current.color[0], 128);
    EXPECT_EQ(color->current.color[1], 255);
    EXPECT_EQ(color->current.color[2], 0);
    EXPECT_EQ(color->current.color[3], 255);

    uint8_t bytes[4];
    Dvar_ParseColor("0.5 1 0 2", bytes);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 255);
    // 0.2 * 255 = 51. Components missing from the text are 0, and that includes alpha.
    Dvar_ParseColor("0.2", bytes);
    EXPECT_EQ(bytes[0], 51);
    EXPECT_EQ(bytes[3], 0);

    float floats[4];
    Dvar_LookupColor("dt_color", floats);
    // Reading converts back from the byte, so the declared 0.5 returns as 128 / 255, about 0.502.
    EXPECT_FLOAT_EQ(floats[0], 128 / 255.0f);
    Dvar_LookupColor("dt_noSuchColor", floats);
    EXPECT_EQ(floats[2], 1.0f);
}

TEST_F(DvarTest, ValuesConvertToText)
{
    Dvar_DeclareBool("dt_textBool", true, 0, "");
    Dvar_DeclareFloat("dt_textFloat", 0.25f, 0.0f, 1.0f, 0, "");
    Dvar_DeclareVec2("dt_textVec2", 1.5f, -2.0f, -10.0f, 10.0f, 0, "");
    Dvar_DeclareVec3("dt_textVec3", 1.0f, 2.0f, 3.0f, -10.0f, 10.0f, 0, "");
    Dvar_DeclareVec4("dt_textVec4", 1.0f, 2.0f, 3.0f, 4.0f, -10.0f, 10.0f, 0, "");
    Dvar_DeclareInt("dt_textInt", -12, -100, 100, 0, "");
    Dvar_DeclareEnum("dt_textEnum", kModeNames, 2, 0, "");
    Dvar_DeclareString("dt_textString", "hello world", 0, "");
    Dvar_DeclareColor("dt_textColor", 1.0f, 0.0f, 0.0f, 1.0f, 0, "");
    struct Case
    {
        const char *name;
        const char *text;
    };
    // These are the texts that a set command would have to read back. Numbers drop trailing zeros,
    // vectors are separated by spaces, an enum shows its name and a colour shows components from 0
    // to 1, not bytes.
    const Case cases[] = {
        {"dt_textBool", "1"},     {"dt_textFloat", "0.25"},         {"dt_textVec2", "1.5 -2"},
        {"dt_textVec3", "1 2 3"}, {"dt_textVec4", "1 2 3 4"},       {"dt_textInt", "-12"},
        {"dt_textEnum", "gamma"}, {"dt_textString", "hello world"}, {"dt_textColor", "1 0 0 1"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(Dvar_LookupAsText(c.name), c.text) << c.name;

    // An enum reads as its index through the int reader and as its name through the string reader.
    EXPECT_EQ(Dvar_LookupInt("dt_textEnum"), 2);
    EXPECT_STREQ(Dvar_LookupString("dt_textEnum"), "gamma");
    EXPECT_FLOAT_EQ(Dvar_LookupFloat("dt_textFloat"), 0.25f);
    EXPECT_TRUE(Dvar_LookupBool("dt_textBool"));
    EXPECT_STREQ(Dvar_LookupString("dt_missing"), "");
    EXPECT_EQ(Dvar_LookupInt("dt_missing"), 0);

    float vector[3];
    // Reading three components from a four-component dvar is allowed and takes the first three.
    Dvar_LookupVec3("dt_textVec4", vector);
    EXPECT_EQ(vector[2], 3.0f);
    DvarDomain any{};
    any.value.min = -FLT_MAX;
    any.value.max = FLT_MAX;
    // The vector parser must accept brackets and commas as well as plain spaces.
    const DvarValueSlot parsed = Dvar_ParseValue(DVAR_TYPE_VEC3, any, "( 1, 2.5, -3 )");
    EXPECT_EQ(parsed.vector[1], 2.5f);
    EXPECT_EQ(parsed.vector[2], -3.0f);
}

TEST_F(DvarTest, DomainTexts)
{
    struct Case
    {
        int type;
        float fmin, fmax;
        int32_t imin, imax;
        const char *text;
    };
    // An extreme limit of the type means no limit on that side, and so picks the wording:
    // INT32_MIN to 100 reads "100 or smaller", 0 to 10 reads "from 0 to 10", and both extremes
    // leave no range in the text at all.
    const Case cases[] = {
        {DVAR_TYPE_INT, 0, 0, INT32_MIN, 100, "Domain is any integer 100 or smaller"},
        {DVAR_TYPE_INT, 0, 0, 0, 10, "Domain is any integer from 0 to 10"},
        {DVAR_TYPE_INT, 0, 0, 5, INT32_MAX, "Domain is any integer 5 or bigger"},
        {DVAR_TYPE_INT, 0, 0, INT32_MIN, INT32_MAX, "Domain is any integer"},
        {DVAR_TYPE_FLOAT, 0.5f, 2.0f, 0, 0, "Domain is any number from 0.5 to 2"},
        {DVAR_TYPE_FLOAT, -FLT_MAX, FLT_MAX, 0, 0, "Domain is any number"},
        {DVAR_TYPE_VEC3, 0.0f, FLT_MAX, 0, 0, "Domain is any 3D vector with components 0 or bigger"},
        {DVAR_TYPE_VEC2, -FLT_MAX, 1.0f, 0, 0, "Domain is any 2D vector with components 1 or smaller"},
        {DVAR_TYPE_BOOL, 0, 0, 0, 0, "Domain is 0 or 1"},
        {DVAR_TYPE_STRING, 0, 0, 0, 0, "Domain is any text"},
        {DVAR_TYPE_COLOR, 0, 0, 0, 0, "Domain is any 4-component color, in RGBA format"},
    };
    for (const Case &c : cases)
    {
        DvarDomain domain{};
        // Fills only the pair of limits that belongs to the type. Types without a numeric range
        // take the second branch with zeros, which their texts don't show.
        if (c.type == DVAR_TYPE_INT)
        {
            domain.integer.min = c.imin;
            domain.integer.max = c.imax;
        }
        else
        {
            domain.value.min = c.fmin;
            domain.value.max = c.fmax;
        }
        char text[256];
        EXPECT_STREQ(Dvar_DescribeDomain(c.type, domain, text, sizeof(text)), c.text);
    }

    DvarDomain modes{};
    modes.enumeration.stringCount = 3;
    modes.enumeration.strings = kModeNames;
    char text[256];
    // Starts at a value that no count can have, so the check proves that the function set it.
    int lines = -1;
    // The line count covers the values only, not the heading, so three names give 3.
    EXPECT_STREQ(Dvar_DescribeDomain(DVAR_TYPE_ENUM, modes, text, sizeof(text), &lines),
                 "Domain is one of the following:\n   0: off\n   1: Beta\n   2: gamma");
    EXPECT_EQ(lines, 3);
    // A value line that does not fit ends the list.
    char small[48];
    EXPECT_STREQ(Dvar_DescribeDomain(DVAR_TYPE_ENUM, modes, small, sizeof(small), &lines),
                 "Domain is one of the following:\n   0: off");
    EXPECT_EQ(lines, 1);
    // Not even the heading fits. It is cut to seven characters, which leaves room for the closing
    // null.
    char tiny[8];
    EXPECT_STREQ(Dvar_DescribeDomain(DVAR_TYPE_ENUM, modes, tiny, sizeof(tiny)), "Domain ");
}

// The fill happens in a child process, so the full pool is gone again for the other tests. The
// number in the message is matched by a pattern because dvars declared earlier already use part of
// the pool, and so the name that fails isn't fixed. The names are static since the records keep
// pointers to them.
TEST_F(DvarTest, PoolExhaustionIsFatal)
{
    EXPECT_EXIT(
        {
            static char names[DVAR_MAX_COUNT + 1][24];
            for (int i = 0; i <= DVAR_MAX_COUNT; ++i)
            {
                std::snprintf(names[i], sizeof(names[i]), "dt_fill_%d", i);
                Dvar_DeclareBool(names[i], false, 0, "");
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Can't create dvar 'dt_fill_[0-9]+': 4096 dvars already exist");
}

// Covers each way a text can be held: a default shared by two dvars, a pending latched value, and
// both the value and the name of a dvar made by a set command. One reference too many on any of
// them would leave the text findable after shutdown.
TEST_F(DvarTest, ShutdownReleasesEveryStringCopy)
{
    // Runs in a child process because it takes the dvar system down. The exit code is 0 only if
    // all four texts are gone, the system is down and the count is 0.
    EXPECT_EXIT(
        {
            Dvar_DeclareString("dt_freeA", "dt-shared-text", 0, "");
            Dvar_DeclareString("dt_freeB", "dt-shared-text", DVAR_FLAG_LATCHED, "");
            Run("set dt_freeB dt-pending-text");
            Run("set dt_freeExternal dt-external-text");
            Dvar_FreeStringValues();
            const bool released = !Scr_FindString("dt-shared-text", 0) && !Scr_FindString("dt-pending-text", 0) &&
                                  !Scr_FindString("dt-external-text", 0) && !Scr_FindString("dt_freeExternal", 0);
            std::exit(released && !Dvar_IsSystemUp() && Dvar_Count() == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- The set path ---------------------------------------------------------------------

TEST_F(DvarTest, ProtectionFlagsBySource)
{
    struct Case
    {
        const char *name;
        uint16_t flags;
        int source;
        bool cheats;
        const char *message;  // null: the change is taken
    };
    // Who asks matters as much as the flag. Code may change read-only and write-protected dvars,
    // while the console may not, and for read-only ones the server may not either. The cheat flag
    // stops only the console, and only while cheats are off.
    const Case cases[] = {
        {"dt_protReadOnlyConsole", DVAR_FLAG_READ_ONLY, DVAR_SOURCE_CONSOLE, false,
         "dt_protReadOnlyConsole is read only.\n"},
        {"dt_protReadOnlyServer", DVAR_FLAG_READ_ONLY, DVAR_SOURCE_SERVER, false,
         "dt_protReadOnlyServer is read only.\n"},
        {"dt_protReadOnlyCode", DVAR_FLAG_READ_ONLY, DVAR_SOURCE_INTERNAL, false, nullptr},
        {"dt_protWriteConsole", DVAR_FLAG_WRITE_PROTECTED, DVAR_SOURCE_CONSOLE, false,
         "dt_protWriteConsole is write protected.\n"},
        {"dt_protWriteCode", DVAR_FLAG_WRITE_PROTECTED, DVAR_SOURCE_INTERNAL, false, nullptr},
        {"dt_protCheatConsole", DVAR_FLAG_CHEAT, DVAR_SOURCE_CONSOLE, false,
         "dt_protCheatConsole is cheat protected.\n"},
        {"dt_protCheatServer", DVAR_FLAG_CHEAT, DVAR_SOURCE_SERVER, false, nullptr},
        {"dt_protCheatAllowed", DVAR_FLAG_CHEAT, DVAR_SOURCE_CONSOLE, true, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Has to be set before the change is tried, since the cheat rule looks at it at that
        // moment.
        Dvar_AssignBool(Dvar_Lookup("sv_cheats"), c.cheats);
        // Each case has a dvar name of its own, because flags from earlier declarations would
        // otherwise add up on one record.
        DvarRecord *dvar = Dvar_DeclareInt(c.name, 1, 0, 10, c.flags, "");
        PrintCapture capture;
        Dvar_AssignTextWithSource(dvar, "5", c.source);
        const std::string printed = capture.Text();
        if (c.message)
        {
            // A refused change must both say why and leave the value at 1. Printing the message
            // alone isn't enough.
            EXPECT_EQ(printed, c.message);
            EXPECT_EQ(dvar->current.integer, 1);
        }
        else
        {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(dvar->current.integer, 5);
        }
    }
}

TEST_F(DvarTest, LatchedChangeWaitsForTheNextDeclaration)
{
    DvarRecord *dvar = Dvar_DeclareInt("dt_latched", 1, 0, 10, DVAR_FLAG_LATCHED, "");
    // The new value is stored beside the current one. Readers keep seeing 1 until the dvar is
    // declared again.
    EXPECT_EQ(Run("set dt_latched 4"), "dt_latched will be changed upon restarting.\n");
    EXPECT_EQ(dvar->current.integer, 1);
    EXPECT_EQ(dvar->latched.integer, 4);
    EXPECT_TRUE(Dvar_HasLatchedValue(dvar));

    // Back to the current value: the pending change goes, silently.
    EXPECT_EQ(Run("set dt_latched 1"), "");
    EXPECT_FALSE(Dvar_HasLatchedValue(dvar));

    // Declaring the dvar again stands for the restart: the pending 6 becomes current, taking
    // precedence over the declared default of 1, and nothing stays latched.
    Run("set dt_latched 6");
    Dvar_DeclareInt("dt_latched", 1, 0, 10, DVAR_FLAG_LATCHED, "");
    EXPECT_EQ(dvar->current.integer, 6);
    EXPECT_FALSE(Dvar_HasLatchedValue(dvar));
}

TEST_F(DvarTest, CheatDvarFallsBackToDefaultWhenDeclaredWithoutCheats)
{
    DvarRecord *dvar = Dvar_DeclareFloat("dt_cheatRedeclare", 1.0f, 0.0f, 10.0f, DVAR_FLAG_CHEAT, "");
    // Code can change a cheat dvar even with cheats off, so the 3 is taken. The next declaration
    // then notices that cheats are off and puts the default back.
    Dvar_AssignFloat(dvar, 3.0f);
    Dvar_DeclareFloat("dt_cheatRedeclare", 1.0f, 0.0f, 10.0f, DVAR_FLAG_CHEAT, "");
    EXPECT_EQ(dvar->current.value, 1.0f);

    Dvar_AssignFloat(dvar, 3.0f);
    // The same fallback without a new declaration, as one call that isn't tied to a particular
    // dvar.
    Dvar_ResetCheatDvars();
    EXPECT_EQ(dvar->current.value, 1.0f);
}

TEST_F(DvarTest, ValuesOutsideTheDomainAreRefused)
{
    DvarRecord *number = Dvar_DeclareInt("dt_domainInt", 5, 0, 10, 0, "");
    // A number outside the range is refused and not clamped, unlike the text taken over when a
    // dvar is adopted. The message is followed by the allowed range.
    EXPECT_EQ(Run("set dt_domainInt 11"),
              "'11' is not a valid value for dvar 'dt_domainInt'\n  Domain is any integer from 0 to 10\n");
    EXPECT_EQ(number->current.integer, 5);

    DvarRecord *mode = Dvar_DeclareEnum("dt_domainEnum", kModeNames, 1, 0, "");
    // Moves the enum off its default of 1 first. An unknown name doesn't leave the old value in
    // place as it does for an int, but resets the enum to its default, and only from 2 can the two
    // be told apart.
    Dvar_AssignInt(mode, 2);
    const std::string printed = Run("set dt_domainEnum delta");
    EXPECT_TRUE(Contains(printed, "'delta' is not a valid value for dvar 'dt_domainEnum'\n")) << printed;
    EXPECT_TRUE(Contains(printed, "  Domain is one of the following:")) << printed;
    EXPECT_EQ(mode->current.integer, 1);

    Dvar_AssignInt(mode, 7);  // out of range by code: back to the default
    EXPECT_EQ(mode->current.integer, 1);
}

TEST_F(DvarTest, EnumDeclaredWithADefaultOutsideItsListIsAnError)
{
    // 3 is the first index past the three names, so it catches a limit that is off by one.
    const int cases[] = {3, 9, -1};
    for (const int index : cases)
    {
        SCOPED_TRACE(index);
        const CapturedError error =
            Test_CaptureError([index] { Dvar_DeclareEnum("dt_badDefault", kModeNames, index, 0, ""); });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);  // and fatal at start-up, whose trap takes every error so
        EXPECT_NE(error.message.find("dt_badDefault"), std::string::npos) << error.message;
    }
    // The error comes before any record is made. That is also why one name can be used for all
    // three cases: each attempt finds it undeclared.
    EXPECT_EQ(Dvar_Lookup("dt_badDefault"), nullptr);
}

TEST_F(DvarTest, PasswordValuesAreMaskedWhereverTheyAreEchoed)
{
    // A name counts as secret if it ends in "password" in any case. A plural, or the word in the
    // middle of a name, doesn't count.
    for (const char *name : {"dt_rconPassword", "DT_GAMEPASSWORD", "password"})
        EXPECT_TRUE(Dvar_IsSecretName(name)) << name;
    for (const char *name : {"dt_passwords", "dt_passwordHint", ""})
        EXPECT_FALSE(Dvar_IsSecretName(name)) << name;

    // Made by a set command before anyone declares it, and declared later.
    Run("set dt_joinPassword Zq9secret");
    DvarRecord *dvar = Dvar_Lookup("dt_joinPassword");
    ASSERT_NE(dvar, nullptr);
    EXPECT_TRUE(dvar->flags & DVAR_FLAG_SECRET);
    Dvar_DeclareString("dt_joinPassword", "Zq9default", DVAR_FLAG_LATCHED, "");
    // The dvar is latched by now, so this value stays pending. That gives three different texts to
    // hide: current, default and latched.
    Run("set dt_joinPassword Zq9later");
    std::string printed;
    // These are commands that echo values. All the texts set above begin with the same three
    // characters, so one search over everything printed finds any of them that slipped through.
    for (const char *line :
         {"dt_joinPassword", "dvarlist dt_join*", "dvardump dt_join*", "togglep dt_joinPassword a b"})
        printed += Run(line);
    EXPECT_EQ(printed.find("Zq9"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"dt_joinPassword\" is: \"********^7\" default: \"********^7\""), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("latched: \"********\""), std::string::npos) << printed;
    // The value itself is what was set.
    EXPECT_STREQ(dvar->latched.string, "a");
    EXPECT_STREQ(Dvar_DisplayText(dvar, dvar->resetValue), DVAR_SECRET_MASK);
    // An empty value is shown as empty and not masked, so that a user can see that no password is
    // set.
    DvarValueSlot empty{};
    empty.string = "";
    EXPECT_STREQ(Dvar_DisplayText(dvar, empty), "");  // nothing set shows as nothing
}

TEST_F(DvarTest, EqualValueIsNotAChange)
{
    DvarRecord *dvar = Dvar_DeclareString("dt_equal", "same", DVAR_FLAG_CONFIG_STRING, "");
    // Declaring the dvar may have marked it as changed, so both marks are cleared first and what
    // follows is due to the assignments alone.
    Dvar_ResetModifiedFlag(dvar);
    dvar_modifiedFlags = 0;
    // Setting the same text again must leave both marks clear. Otherwise code that reacts to the
    // marks would act on changes that never took place.
    Dvar_AssignText(dvar, "same");
    EXPECT_EQ(dvar->modified, 0);
    EXPECT_EQ(dvar_modifiedFlags, 0u);

    Dvar_AssignText(dvar, "other");
    EXPECT_EQ(dvar->modified, 1);
    // A real change adds the dvar's own flags to the global set, so code can tell which kinds of
    // dvar changed without looking at each one.
    EXPECT_EQ(dvar_modifiedFlags & DVAR_FLAG_CONFIG_STRING, DVAR_FLAG_CONFIG_STRING);
    EXPECT_STREQ(dvar->current.string, "other");
}

TEST_F(DvarTest, StringCopiesAreSharedAndReleased)
{
    DvarRecord *dvar = Dvar_DeclareString("dt_copies", "dt-copy-default", 0, "");
    Dvar_AssignText(dvar, "dt-copy-one");
    Dvar_AssignText(dvar, "dt-copy-two");
    // A result of 0 means that no copy of the text is held any more. Replacing the value must
    // release the old text, while the default stays held by the dvar.
    EXPECT_EQ(Scr_FindString("dt-copy-one", 0), 0u);
    EXPECT_NE(Scr_FindString("dt-copy-default", 0), 0u);
    // Without a pending change, current and latched point to the same copy, so code that releases
    // one must check for the other.
    EXPECT_EQ(dvar->current.string, dvar->latched.string);

    Dvar_ResetToDefault(dvar, DVAR_SOURCE_INTERNAL);
    // After a reset the current value points to the default's copy instead of a new one.
    EXPECT_EQ(dvar->current.string, dvar->resetValue.string);
    EXPECT_EQ(Scr_FindString("dt-copy-two", 0), 0u);
    EXPECT_STREQ(Dvar_LookupString("dt_copies"), "dt-copy-default");

    DvarRecord *latched = Dvar_DeclareString("dt_copiesLatched", "dt-copy-now", DVAR_FLAG_LATCHED, "");
    Run("set dt_copiesLatched dt-copy-later");
    EXPECT_STREQ(latched->latched.string, "dt-copy-later");
    // Going back to the current value drops the pending change, and its text must be released
    // along with it.
    Run("set dt_copiesLatched dt-copy-now");
    EXPECT_EQ(Scr_FindString("dt-copy-later", 0), 0u);
}

TEST_F(DvarTest, SettersByNameCreateExternalStringDvars)
{
    // No dvar of this name exists, so one is made. It holds text, whatever the type of the value,
    // because only a declaration can give it a type and a range.
    DvarRecord *number = Dvar_AssignIntByName("dt_byNameInt", 42);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->type, DVAR_TYPE_STRING);
    EXPECT_STREQ(number->current.string, "42");
    EXPECT_EQ(number->flags, DVAR_FLAG_EXTERNAL);
    EXPECT_STREQ(Dvar_AssignFloatByName("dt_byNameFloat", 0.5f)->current.string, "0.5");
    EXPECT_STREQ(Dvar_AssignBoolByName("dt_byNameBool", true)->current.string, "1");

    // The caller's flags are added to the external mark and don't replace it.
    DvarRecord *withFlags =
        Dvar_AssignTextByNameWithSource("dt_byNameFlags", "x", DVAR_SOURCE_SERVER, DVAR_FLAG_SERVER_INFO);
    EXPECT_EQ(withFlags->flags, DVAR_FLAG_SERVER_INFO | DVAR_FLAG_EXTERNAL);

    // A known dvar takes the typed value.
    DvarRecord *known = Dvar_DeclareInt("dt_byNameKnown", 1, 0, 100, 0, "");
    // An existing dvar is found in any case and keeps its type, so the 30 is stored as an integer.
    EXPECT_EQ(Dvar_AssignIntByName("dt_BYNAMEKNOWN", 30), known);
    EXPECT_EQ(known->current.integer, 30);
    DvarRecord *mode = Dvar_DeclareEnum("dt_byNameEnum", kModeNames, 0, 0, "");
    // For an enum the text is looked up among the names, so "gamma" gives 2.
    Dvar_AssignStringByName("dt_byNameEnum", "gamma");
    EXPECT_EQ(mode->current.integer, 2);
}

TEST_F(DvarTest, LoadingDefaultsMakesConsoleValuesTheDefault)
{
    DvarRecord *dvar = Dvar_DeclareInt("dt_loadDefault", 1, 0, 10, 0, "");
    // While this switch is on, a value set from the console also becomes the default and the dvar
    // is marked with DVAR_FLAG_DEFAULT_SET.
    Dvar_SetLoadingDefaults(true);
    Run("set dt_loadDefault 7");
    Dvar_SetLoadingDefaults(false);
    EXPECT_EQ(dvar->resetValue.integer, 7);
    EXPECT_TRUE(dvar->flags & DVAR_FLAG_DEFAULT_SET);

    // With the switch off again, only the current value changes. The reset then returns to 7, the
    // loaded default, and not to the declared 1.
    Run("set dt_loadDefault 3");
    EXPECT_EQ(dvar->current.integer, 3);
    Run("reset dt_loadDefault");
    EXPECT_EQ(dvar->current.integer, 7);
}

TEST_F(DvarTest, RestoreGivesBackSavedValues)
{
    DvarRecord *dvar = Dvar_DeclareString("dt_saved", "now", 0, "");
    // The saved text needs a copy of its own, because restoring hands that copy over and releases
    // what was held before.
    dvar->savedValue.string = Com_DuplicateString("before", 0);
    dvar->hasSavedValue = 1;
    Run("restoreDvars");
    EXPECT_STREQ(dvar->current.string, "before");
    EXPECT_EQ(dvar->hasSavedValue, 0);
    // The saved copy has moved to the current value. A pointer left here could lead to the text
    // being released twice.
    EXPECT_EQ(dvar->savedValue.string, nullptr);
    EXPECT_NE(Scr_FindString("before", 0), 0u);  // still held by current
}

// --- Console commands ---------------------------------------------------------------

TEST_F(DvarTest, SetJoinsWordsAndChecksItsArguments)
{
    // Words without quotes are joined with one space each, however many were typed. Quotes keep
    // the spacing as it is.
    Run("set dt_words one two   three");
    EXPECT_STREQ(Dvar_LookupString("dt_words"), "one two three");
    Run("set dt_quoted \"a  b\"");
    EXPECT_STREQ(Dvar_LookupString("dt_quoted"), "a  b");

    EXPECT_EQ(Run("set dt_onlyName"), "USAGE: set <variable> <value>\n");
    // A hyphen isn't allowed in a name. The command must stop there, so no dvar may exist
    // afterwards.
    EXPECT_EQ(Run("set dt-bad 1"), "invalid variable name: dt-bad\n");
    EXPECT_EQ(Dvar_Lookup("dt-bad"), nullptr);
    // The usage text names the command that was typed, although the whole set family works alike.
    EXPECT_EQ(Run("seta dt_x"), "USAGE: seta <variable> <value>\n");
    EXPECT_EQ(Run("reset"), "USAGE: reset <variable>\n");
}

TEST_F(DvarTest, SetFamilyAddsFlags)
{
    Run("seta dt_archived 5");
    Run("sets dt_serverInfo 5");
    Run("setu dt_userInfo 5");
    // Compares the whole flag word, so the command may add the archive flag and nothing besides
    // the external mark.
    EXPECT_EQ(Dvar_Lookup("dt_archived")->flags, DVAR_FLAG_EXTERNAL | DVAR_FLAG_ARCHIVE);
    EXPECT_TRUE(Dvar_Lookup("dt_serverInfo")->flags & DVAR_FLAG_SERVER_INFO);
    EXPECT_TRUE(Dvar_Lookup("dt_userInfo")->flags & DVAR_FLAG_USER_INFO);
}

TEST_F(DvarTest, BareNameShowsOrSetsTheDvar)
{
    Dvar_DeclareInt("dt_bare", 2, 0, 10, DVAR_FLAG_LATCHED, "");
    // A name typed alone prints the value, the default and the allowed range.
    EXPECT_EQ(Run("dt_bare"), "\"dt_bare\" is: \"2^7\" default: \"2^7\"\n  Domain is any integer from 0 to 10\n");
    // With a value behind it, the name acts like a set command, here in another case. The dvar is
    // latched, so it still shows 2 and gains a line with the pending 8.
    Run("DT_BARE 8");
    EXPECT_EQ(Run("dt_bare"), "\"dt_bare\" is: \"2^7\" default: \"2^7\"\nlatched: \"8\"\n"
                              "  Domain is any integer from 0 to 10\n");

    Dvar_DeclareString("dt_bareText", "", 0, "");
    Run("dt_bareText hello   there");
    EXPECT_STREQ(Dvar_LookupString("dt_bareText"), "hello there");
}

TEST_F(DvarTest, ToggleWithoutValues)
{
    struct Case
    {
        const char *name;
        int type;
        float min, max, start;
        const char *expected;
    };
    // If 0 and 1 are in range, a number switches between them: 3 goes to 0, and 0 goes to 1, not
    // to the maximum. If the range starts above 0, the minimum goes to the maximum and anything
    // else to the minimum, so in 2 to 5 a 2 gives 5 and a 4 gives 2. An enum moves on to the next
    // name and wraps from the last to the first.
    const Case cases[] = {
        {"dt_toggleBool", DVAR_TYPE_BOOL, 0, 0, 0, "1"},
        {"dt_toggleIntAt3", DVAR_TYPE_INT, 0, 5, 3, "0"},
        {"dt_toggleIntAt0", DVAR_TYPE_INT, 0, 5, 0, "1"},
        {"dt_toggleIntRange", DVAR_TYPE_INT, 2, 5, 2, "5"},
        {"dt_toggleIntRangeUp", DVAR_TYPE_INT, 2, 5, 4, "2"},
        {"dt_toggleFloatMin", DVAR_TYPE_FLOAT, 0.5f, 2, 0.5f, "2"},
        {"dt_toggleFloatOne", DVAR_TYPE_FLOAT, 0, 2, 0.25f, "0"},
        {"dt_toggleEnum", DVAR_TYPE_ENUM, 0, 0, 2, "off"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.type == DVAR_TYPE_BOOL)
            Dvar_DeclareBool(c.name, false, 0, "");
        else if (c.type == DVAR_TYPE_INT)
            Dvar_DeclareInt(c.name, static_cast<int>(c.start), static_cast<int>(c.min), static_cast<int>(c.max), 0, "");
        else if (c.type == DVAR_TYPE_FLOAT)
            Dvar_DeclareFloat(c.name, c.start, c.min, c.max, 0, "");
        else
            Dvar_DeclareEnum(c.name, kModeNames, static_cast<int>(c.start), 0, "");
        // A plain toggle prints nothing when it works. Only the togglep form used below reports
        // the new value.
        EXPECT_EQ(Run((std::string("toggle ") + c.name).c_str()), "");
        EXPECT_STREQ(Dvar_LookupAsText(c.name), c.expected);
    }

    Dvar_DeclareVec2("dt_toggleVec", 0, 0, 0, 1, 0, "");
    // A vector has no obvious other value, so it is refused with a message.
    EXPECT_EQ(Run("toggle dt_toggleVec"), "'toggle' with no arguments makes no sense for dvar 'dt_toggleVec'\n");
    EXPECT_EQ(Run("toggle dt_toggleMissing"), "toggle failed: dvar 'dt_toggleMissing' not found.\n");
    EXPECT_EQ(Run("toggle"), "USAGE: toggle <variable> <optional value sequence>\n");
    Dvar_DeclareBool("dt_togglePrint", true, 0, "");
    EXPECT_EQ(Run("togglep dt_togglePrint"), "dt_togglePrint toggled to 0\n");
}

TEST_F(DvarTest, ToggleCyclesThroughAValueSequence)
{
    Dvar_DeclareString("dt_cycle", "red", 0, "");
    // The dvar starts at "red", so the first toggle gives "green". After "blue" the sequence wraps
    // to "red" and goes round again.
    const char *expected[] = {"green", "blue", "red", "green"};
    for (const char *value : expected)
    {
        Run("toggle dt_cycle red green blue");
        EXPECT_STREQ(Dvar_LookupString("dt_cycle"), value);
    }
    // A value that isn't in the list has no successor, so the sequence starts at its first entry.
    Run("set dt_cycle purple");
    Run("toggle dt_cycle red green blue");
    EXPECT_STREQ(Dvar_LookupString("dt_cycle"), "red");

    // For an enum a listed index stands for its name.
    DvarRecord *mode = Dvar_DeclareEnum("dt_cycleEnum", kModeNames, 0, 0, "");
    // The current name "off" must be recognised as the listed 0, or the toggle would start over at
    // 0 each time and never reach 2.
    Run("toggle dt_cycleEnum 0 2");
    EXPECT_EQ(mode->current.integer, 2);
    Run("toggle dt_cycleEnum 0 2");
    EXPECT_EQ(mode->current.integer, 0);
}

TEST_F(DvarTest, CreationCommands)
{
    // The limits are checked before anything is created, so a bad range leaves no dvar behind.
    EXPECT_EQ(Run("dvar_int dt_createBad 1 5 2"), "dvar dt_createBad: min 5 should not be greater than max 2\n");
    EXPECT_EQ(Dvar_Lookup("dt_createBad"), nullptr);
    EXPECT_EQ(Run("dvar_int dt_createBad 1"), "USAGE: dvar_int <name> <default> <min> <max>\n");

    DvarRecord *existing = Dvar_DeclareInt("dt_createExisting", 4, 0, 9, 0, "");
    // The dvar has already been declared with this type, so the command succeeds silently but
    // changes neither its value nor its range.
    EXPECT_EQ(Run("dvar_int dt_createExisting 1 0 100"), "");
    EXPECT_EQ(existing->current.integer, 4);
    EXPECT_EQ(existing->domain.integer.max, 9);
    EXPECT_EQ(Run("dvar_bool dt_createExisting 1"), "dvar 'dt_createExisting' is not a boolean dvar\n");
    EXPECT_EQ(Run("dvar_float dt_createExisting 1 0 2"), "dvar 'dt_createExisting' is not an integer dvar\n");

    // An external string becomes the command's type, keeping its text.
    Run("set dt_createTyped 7");
    // The text 7 is above the maximum of 5, so it is brought down to 5. The dvar now has a type
    // but still counts as external, since a console command isn't an owner.
    Run("dvar_int dt_createTyped 1 0 5");
    DvarRecord *typed = Dvar_Lookup("dt_createTyped");
    EXPECT_EQ(typed->type, DVAR_TYPE_INT);
    EXPECT_EQ(typed->current.integer, 5);
    EXPECT_TRUE(typed->flags & DVAR_FLAG_EXTERNAL);
    // The owner's declaration adopts it.
    Dvar_DeclareInt("dt_createTyped", 2, 0, 50, 0, "owned");
    // The value 5 lies within the owner's range of 0 to 50 and is kept. Only the default and the
    // external mark change.
    EXPECT_EQ(typed->current.integer, 5);
    EXPECT_EQ(typed->resetValue.integer, 2);
    EXPECT_FALSE(typed->flags & DVAR_FLAG_EXTERNAL);

    Run("dvar_float dt_createFloat 0.5 0 1");
    EXPECT_EQ(Dvar_Lookup("dt_createFloat")->type, DVAR_TYPE_FLOAT);
    Run("dvar_bool dt_createBool 1");
    EXPECT_TRUE(Dvar_LookupBool("dt_createBool"));
}

TEST_F(DvarTest, OtherSetCommands)
{
    Dvar_DeclareString("dt_fromSource", "copied text", 0, "");
    // The destination doesn't exist yet, so the command creates it and copies the text, space
    // included.
    Run("setfromdvar dt_fromDest dt_fromSource");
    EXPECT_STREQ(Dvar_LookupString("dt_fromDest"), "copied text");
    // If the source is missing, the command reports it instead of setting an empty value.
    EXPECT_EQ(Run("setfromdvar dt_fromDest dt_fromMissing"), "dvar 'dt_fromMissing' doesn't exist\n");

    // No translation: the text stays as given, "@" included.
    Loc_RegisterDvars();  // translation on, as the file system's start-up leaves it
    Run("setfromlocString dt_loc @MENU_NOTHING");
    EXPECT_STREQ(Dvar_LookupString("dt_loc"), "@MENU_NOTHING");
    EXPECT_EQ(Run("setfromlocString dt_loc"), "USAGE: setFromLocalizedString <variable> <string>\n");

    Run("setdvartotime dt_time");
    // The value depends on the clock, so the test checks only that the dvar has been created.
    EXPECT_NE(Dvar_Lookup("dt_time"), nullptr);
    EXPECT_EQ(Run("setdvartotime"), "USAGE: set <variable>\n");
}

TEST_F(DvarTest, ListAndDump)
{
    DvarRecord *scripted = Dvar_DeclareInt("dt_listScripted", 3, 0, 9, DVAR_FLAG_ARCHIVE | DVAR_FLAG_CHEAT, "");
    Dvar_SetFlagBits(scripted, DVAR_FLAG_SCRIPT_SERVER_INFO);
    const std::string total = "\n" + std::to_string(Dvar_Count()) + " total dvars\n";
    // Each of the three flags set above shows as a letter in a column of its own, with blanks for
    // the flags that aren't set. The total counts all dvars and not only those that match.
    EXPECT_EQ(Run("dvarlist dt_listScr*"), "S   A C dt_listScripted \"3\"\n" + total);

    DvarRecord *latched = Dvar_DeclareInt("dt_listLatched", 1, 0, 9, DVAR_FLAG_LATCHED, "");
    // Sets the pending value directly, so no message about a restart gets into the output.
    Dvar_SetLatchedValue(latched, DvarValueSlot{.integer = 2});
    // There is no star here, yet the dump still finds dt_listLatched, so its filter matches the
    // start of a name.
    const std::string dump = Run("dvardump dt_listLatch");
    EXPECT_TRUE(Contains(dump, "DVAR DUMP")) << dump;
    EXPECT_TRUE(Contains(dump, "      dt_listLatched \"1\" -- latched \"2\"\n")) << dump;
    EXPECT_FALSE(Contains(dump, "dt_listScripted")) << dump;
    // Counted again because dt_listLatched was added after the first total was taken.
    const std::string count = std::to_string(Dvar_Count());
    EXPECT_TRUE(Contains(dump, "\n" + count + " total dvars\n" + count + " dvar indexes\n")) << dump;

    Dvar_ClearFlag400All();
    EXPECT_FALSE(scripted->flags & DVAR_FLAG_SCRIPT_SERVER_INFO);
}

TEST_F(DvarTest, InfoStringsHoldFlaggedDvarsInNameOrder)
{
    // Declared in reverse order, so finding A directly before B shows that the string is sorted by
    // name and not by declaration.
    Dvar_DeclareString("dt_infoB", "two", DVAR_FLAG_SYSTEM_INFO, "");
    Dvar_DeclareString("dt_infoA", "one", DVAR_FLAG_SYSTEM_INFO, "");
    const std::string info = Dvar_BuildLargeInfoString(DVAR_FLAG_SYSTEM_INFO);
    EXPECT_TRUE(Contains(info, "\\dt_infoA\\one\\dt_infoB\\two")) << info;
    // Both builders must give the same text as long as it fits the smaller one.
    EXPECT_EQ(std::string(Dvar_BuildInfoString(DVAR_FLAG_SYSTEM_INFO)), info);
    EXPECT_FALSE(Contains(Dvar_BuildInfoString(DVAR_FLAG_SERVER_INFO), "dt_infoA"));
}

TEST_F(DvarTest, ConfigurationLines)
{
    // A game folder with the one archive and file that the file system's
    // start-up asks for.
    char dir[] = "/tmp/dvartestXXXXXX";
    // mkdtemp writes the final name over the X characters, so dir has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_TRUE(ZipTest_WriteFile(std::string(dir) + "/main/dvartest.zqd", {{"fileSysCheck.cfg", "// present\n"}}));
    ASSERT_TRUE(ZipTest_WriteRaw(std::string(dir) + "/main/fileSysCheck.cfg", "// present\n"));
    // The paths must point to the new folder before the file system starts, since it looks for its
    // files there during start-up.
    Sys_SetHomePathOverride(dir);
    Dvar_AssignTextByName("fs_basepath", dir);
    Dvar_AssignTextByName("fs_homepath", dir);
    {
        PrintCapture quiet;
        FS_InitFilesystem();
    }

    DvarRecord *latched = Dvar_DeclareString("dt_cfgLatched", "old", DVAR_FLAG_ARCHIVE | DVAR_FLAG_LATCHED, "");
    Run("set dt_cfgLatched new");
    Dvar_DeclareString("dt_cfgQuote", "", DVAR_FLAG_ARCHIVE, "");
    // The quote would end the quoted value, the semicolon would start a new command and the line
    // break would end the line. No single configuration line could give this text back.
    Dvar_AssignText(Dvar_Lookup("dt_cfgQuote"), "a\"; quit\nb");
    Dvar_DeclareInt("dt_cfgCheat", 1, 0, 2, DVAR_FLAG_CHEAT, "");
    Dvar_DeclareInt("dt_cfgDefault", 1, 0, 2, 0, "");
    EXPECT_STREQ(latched->current.string, "old");
    // A value too long for one command line, then one whose ';' must stay
    // inside its quotes.
    Run(("seta dt_cfgLong " + std::string(4085, 'x')).c_str());
    Run("seta dt_cfgSemi \"x;set dt_cfgInjected 1;y\"");

    const FileHandle archived = FS_FOpenFileWrite("dt_archived.cfg");
    ASSERT_NE(archived, 0);
    std::string warnings;
    {
        // The capture ends with this block, so it holds only the warnings from writing the
        // archive.
        PrintCapture capture;
        Dvar_WriteArchived(archived);
        warnings = capture.Text();
    }
    // The files are closed before they are read below, because buffered text might not have
    // reached the disk yet.
    FS_CloseHandle(archived);
    const FileHandle defaults = FS_FOpenFileWrite("dt_defaults.cfg");
    Dvar_WriteDefaults(defaults);
    FS_CloseHandle(defaults);

    // Reads through the standard library and not the game's file system, so the test sees what is
    // really on disk.
    auto read = [&](const char *name) {
        std::ifstream in(std::string(dir) + "/main/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string archivedText = read("dt_archived.cfg");
    // The archive stores the pending value, so a latched change survives the restart it is waiting
    // for. The defaults file checked below holds the default "old" for the same dvar.
    EXPECT_TRUE(Contains(archivedText, "seta dt_cfgLatched \"new\"\n")) << archivedText;
    // Values that could not be read back exactly are left out, with a warning.
    EXPECT_FALSE(Contains(archivedText, "dt_cfgQuote")) << archivedText;
    EXPECT_FALSE(Contains(archivedText, "dt_cfgLong"));
    EXPECT_TRUE(Contains(warnings, "dvar 'dt_cfgQuote' not written to the configuration")) << warnings;
    EXPECT_TRUE(Contains(warnings, "dvar 'dt_cfgLong' not written to the configuration")) << warnings;
    EXPECT_TRUE(Contains(archivedText, "seta dt_cfgSemi \"x;set dt_cfgInjected 1;y\"\n")) << archivedText;
    // This dvar lacks the archive flag, so it appears only in the defaults file.
    EXPECT_FALSE(Contains(archivedText, "dt_cfgDefault"));
    // Run again, the file sets what it stored and nothing else.
    Dvar_AssignText(Dvar_Lookup("dt_cfgSemi"), "");
    // The value was emptied just before, so it can only come back from the file. If the quotes
    // failed to protect the semicolons, the middle part would run as a command and create
    // dt_cfgInjected.
    Cmd_ExecuteText(archivedText.c_str());
    EXPECT_STREQ(Dvar_LookupString("dt_cfgSemi"), "x;set dt_cfgInjected 1;y");
    EXPECT_EQ(Dvar_Lookup("dt_cfgInjected"), nullptr);
    const std::string defaultsText = read("dt_defaults.cfg");
    EXPECT_TRUE(Contains(defaultsText, "set dt_cfgDefault \"1\"\n")) << defaultsText;
    EXPECT_TRUE(Contains(defaultsText, "set dt_cfgLatched \"old\"\n")) << defaultsText;
    // Cheat dvars are left out of the defaults file.
    EXPECT_FALSE(Contains(defaultsText, "dt_cfgCheat"));

    // The override must change before the folder is deleted, so that later tests don't keep using
    // a path that is gone.
    Sys_SetHomePathOverride("");
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(DvarTest, DumpValuesToBuffer)
{
    Dvar_DeclareInt("dt_bufA", 1, 0, 9, 0, "");
    Dvar_DeclareString("dt_bufB", "x y", 0, "");
    const char *names[] = {"dt_bufA", "dt_bufB"};
    char buffer[64];
    // A result of 1 means that every listed dvar was found and fitted. The two lines take 12 and
    // 14 characters, well within 64.
    EXPECT_EQ(Dvar_DumpValuesToBuffer(names, 2, buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "dt_bufA \"1\"\ndt_bufB \"x y\"\n");
    char small[16];
    // The first line would fit into 16 bytes but both together need 26, so the call fails as a
    // whole.
    EXPECT_EQ(Dvar_DumpValuesToBuffer(names, 2, small, sizeof(small)), 0);
    const char *missing[] = {"dt_bufMissing"};
    EXPECT_EQ(Dvar_DumpValuesToBuffer(missing, 1, buffer, sizeof(buffer)), 0);
}

TEST_F(DvarTest, CompareWithFileSetsListedDvarsFromTheLines)
{
    DvarRecord *a = Dvar_DeclareInt("dt_cmpA", 1, 0, 99, 0, "");
    DvarRecord *b = Dvar_DeclareString("dt_cmpB", "none", 0, "");
    DvarRecord *c = Dvar_DeclareFloat("dt_cmpC", 0.5f, 0.0f, 1.0f, 0, "");
    // Moves the dvar off its default, so that the reset caused by its absence from the text can be
    // seen.
    Dvar_AssignFloat(c, 0.75f);
    const char *names[] = {"dt_cmpA", "dt_cmpB", "dt_cmpC"};
    // One line for each dvar: the name in any case, then one value, with quotes if it holds
    // spaces. Anything after the value is skipped, so the first line sets 42.
    const char text[] = "DT_CMPA 42 ignored words\n"
                        "dt_cmpUnknown 3\n"
                        "dt_cmpB \"two words\"\n";

    PrintCapture capture;
    // Without a list of optional dvars, a dvar missing from the text doesn't make the call fail.
    // An unknown name in the text only gives a warning.
    EXPECT_EQ(Dvar_CompareWithFile(names, nullptr, 3, text, "dt_cmp.txt"), 1);
    const std::string printed = capture.Text();
    EXPECT_TRUE(Contains(printed, "WARNING: unknown dvar 'dt_cmpUnknown' in file 'dt_cmp.txt'\n")) << printed;
    EXPECT_EQ(a->current.integer, 42);
    EXPECT_STREQ(b->current.string, "two words");
    EXPECT_EQ(c->current.value, 0.5f);  // not in the file: back to its default

    // With a list, each dvar not marked optional must appear in the text. dt_cmpC doesn't, so the
    // call returns 0 and names it.
    const bool optional[] = {false, false, false};
    PrintCapture missing;
    EXPECT_EQ(Dvar_CompareWithFile(names, optional, 3, text, "dt_cmp.txt"), 0);
    const std::string listed = missing.Text();
    EXPECT_TRUE(Contains(listed, "the following dvars were not specified in file 'dt_cmp.txt'\n")) << listed;
    EXPECT_TRUE(Contains(listed, "  dt_cmpC\n")) << listed;
    EXPECT_FALSE(Contains(listed, "dt_cmpA")) << listed;

    // Marking just the missing dvar as optional is enough for the same text to pass.
    const bool cOptional[] = {false, false, true};
    EXPECT_EQ(Dvar_CompareWithFile(names, cOptional, 3, text, "dt_cmp.txt"), 1);
}
}  // namespace
