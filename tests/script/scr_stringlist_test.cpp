#include "tests/script/scr_test_support.h"

#include "tests/support/error_capture.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// The home slot rule, written out: 31-fold sum of the signed bytes with the
// terminator for short texts, the length alone for long ones.
uint32_t HomeSlot(const std::string &text)
{
    const int n = static_cast<int>(text.size()) + 1;
    if (n > 255)
        return static_cast<uint32_t>(n / 4) % 24999 + 1;
    uint32_t h = 0;
    for (int i = 0; i < n; i++)
        h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text.c_str()[i])));
    return h % 24999 + 1;
}

uint16_t RefCount(ScriptString s) { return SL_Record(TEST_INSTANCE, s)->refCount; }
uint8_t Users(ScriptString s) { return SL_Record(TEST_INSTANCE, s)->users; }

// Two different texts "<prefix><n>" with the same home slot.
std::pair<std::string, std::string> CollidingPair(const std::string &prefix)
{
    std::map<uint32_t, std::string> seen;
    for (int i = 0;; i++)
    {
        const std::string text = prefix + std::to_string(i);
        auto [it, added] = seen.emplace(HomeSlot(text), text);
        if (!added)
            return {it->second, text};
    }
}

using StringListTest = ScriptTest;

TEST_F(StringListTest, HashRuleAndStoredLengths)
{
    for (const char *text : {"", "a", "origin", "Mixed Case \xe9\xff", "tag_weapon_right"})
        EXPECT_EQ(SL_HashSlot(text, static_cast<int>(std::strlen(text)) + 1), HomeSlot(text)) << text;
    // Every length the sum covers, in bytes of both signs, against the
    // byte-at-a-time rule.
    std::string mixed;
    for (int length = 0; length < 255; length++)
    {
        EXPECT_EQ(SL_HashSlot(mixed.c_str(), length + 1), HomeSlot(mixed)) << length;
        mixed.push_back(static_cast<char>(length % 3 == 0 ? 0x80 + length % 128 : 'A' + length % 58));
    }
    const std::string longText(300, 'q');
    EXPECT_EQ(SL_HashSlot(longText.c_str(), 301), 301u / 4 + 1);

    for (int length : {0, 7, 255, 256, 300, 511, 512})
    {
        const std::string text(static_cast<size_t>(length), 'z');
        const ScriptString s = Scr_InternString(text.c_str(), 0, inst);
        EXPECT_EQ(Scr_StringLength(inst, s), length);
        EXPECT_EQ(std::string(Scr_StringText(s, inst)), text);
        EXPECT_EQ(Scr_StringFromText(inst, Scr_StringText(s, inst)), s);
        Scr_StringRelease(inst, s);
    }
}

TEST_F(StringListTest, InternsCountReferencesAndFreeOnTheLastRelease)
{
    const ScriptString a = Scr_InternString("hello", 0, inst);
    EXPECT_EQ(Scr_InternString("hello", 0, inst), a);
    EXPECT_EQ(RefCount(a), 2);
    EXPECT_EQ(Scr_FindString("hello", inst), a);
    Scr_StringRelease(inst, a);
    EXPECT_EQ(Scr_FindString("hello", inst), a);
    Scr_StringRelease(inst, a);
    EXPECT_EQ(Scr_FindString("hello", inst), 0);
    // The number (a one-node block) is handed out again.
    EXPECT_EQ(Scr_InternString("other", 0, inst), a);
    // A release past zero never borrows from the user bits.
    const ScriptString held = Scr_InternString("held", 1, inst);
    Scr_StringRelease(inst, held);
    Scr_StringRelease(inst, held);
    EXPECT_EQ(Scr_FindString("held", inst), 0);

    // Each instance keeps its own list.
    const ScriptString clientOnly = Scr_InternString("only-on-the-client-list", 0, inst);
    EXPECT_NE(clientOnly, 0);
    EXPECT_EQ(Scr_FindString("only-on-the-client-list", 0), 0);
}

TEST_F(StringListTest, UserBitsHoldOneReferencePerUser)
{
    const ScriptString s = Scr_InternString("users", 2, inst);
    EXPECT_EQ(RefCount(s), 1);
    EXPECT_EQ(Users(s), 2);
    EXPECT_EQ(Scr_InternString("users", 2, inst), s);
    EXPECT_EQ(RefCount(s), 1) << "a user that holds the string adds nothing";
    Scr_InternString("users", 1, inst);
    EXPECT_EQ(RefCount(s), 2);
    EXPECT_EQ(Users(s), 3);
    Scr_StringAddUser(s, 1, inst);
    EXPECT_EQ(RefCount(s), 2);
    Scr_StringAddUser(s, 4, inst);
    EXPECT_EQ(RefCount(s), 3);

    Scr_StringListReleaseUser(inst, 2);
    EXPECT_EQ(RefCount(s), 2);
    EXPECT_EQ(Users(s), 5);

    // Moving user 4 to 8 changes no reference; releasing 8 and 1 frees it.
    Scr_StringListTransferUser(4, 8, inst);
    EXPECT_EQ(Users(s), 9);
    EXPECT_EQ(RefCount(s), 2);
    Scr_StringListReleaseUser(inst, 8);
    Scr_StringListReleaseUser(inst, 1);
    EXPECT_EQ(Scr_FindString("users", inst), 0);

    // Giving the caller's reference to a user that already holds the string
    // drops it; otherwise the reference becomes the user's.
    const ScriptString g = Scr_InternString("given", 0, inst);
    Scr_StringGiveToUser(inst, g, 2);
    EXPECT_EQ(RefCount(g), 1);
    EXPECT_EQ(Users(g), 2);
    Scr_InternString("given", 0, inst);
    Scr_StringGiveToUser(inst, g, 2);
    EXPECT_EQ(RefCount(g), 1);
}

TEST_F(StringListTest, ChainsOfOneHomeSlot)
{
    const auto [first, second] = CollidingPair("chain");
    const ScriptString a = Scr_InternString(first.c_str(), 0, inst);
    const ScriptString b = Scr_InternString(second.c_str(), 0, inst);
    const uint32_t home = HomeSlot(first);
    EXPECT_EQ(scr_stringTable[inst].entries[home].value, b) << "the newest sits in the home slot";
    EXPECT_EQ(Scr_FindString(first.c_str(), inst), a);
    EXPECT_EQ(scr_stringTable[inst].entries[home].value, a) << "a find moves its string to the front";

    // Releasing the head's string moves the member into the home slot.
    Scr_StringRelease(inst, a);
    EXPECT_EQ(scr_stringTable[inst].entries[home].value, b);
    EXPECT_EQ(Scr_FindString(second.c_str(), inst), b);
    EXPECT_EQ(Scr_FindString(first.c_str(), inst), 0);

    // Releasing a user sweeps both strings of a chain, the refilled head too.
    Scr_InternString(first.c_str(), 1, inst);
    Scr_StringGiveToUser(inst, b, 1);
    Scr_StringListReleaseUser(inst, 1);
    EXPECT_EQ(Scr_FindString(first.c_str(), inst), 0);
    EXPECT_EQ(Scr_FindString(second.c_str(), inst), 0);
}

// Strings released right after they were made (the way a concatenation
// releases its parts), in every order, two of them sharing a home slot, and
// a record used again by the next string: every release leaves the others
// findable, and the table ends as it began.
TEST_F(StringListTest, StringsReleasedInAnyOrderRightAfterTheyWereMadeLeaveTheTableWhole)
{
    const auto [first, second] = CollidingPair("fresh");
    const std::string texts[3] = {first, second, "fresh-other"};
    const int before = SL_UsedStringCount(inst);
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &order : orders)
    {
        ScriptString made[3];
        for (int i = 0; i < 3; i++)
            made[i] = Scr_InternString(texts[i].c_str(), 0, inst);
        for (int n = 0; n < 3; n++)
        {
            Scr_StringRelease(inst, made[order[n]]);
            EXPECT_EQ(Scr_FindString(texts[order[n]].c_str(), inst), 0) << order[0] << order[1] << order[2];
            for (int later = n + 1; later < 3; later++)
                EXPECT_EQ(Scr_FindString(texts[order[later]].c_str(), inst), made[order[later]]);
        }
        EXPECT_EQ(SL_UsedStringCount(inst), before);
    }
    // One string's record taken by the next one made.
    for (int i = 0; i < 4; i++)
    {
        const ScriptString s = Scr_InternString(texts[i % 3].c_str(), 0, inst);
        Scr_StringRelease(inst, s);
        EXPECT_EQ(SL_UsedStringCount(inst), before) << i;
    }
    const ScriptString kept = Scr_InternString(first.c_str(), 0, inst);
    const ScriptString temporary = Scr_InternString(second.c_str(), 0, inst);
    Scr_StringRelease(inst, temporary);
    EXPECT_EQ(Scr_FindString(first.c_str(), inst), kept);
    Scr_StringRelease(inst, kept);
    EXPECT_EQ(SL_UsedStringCount(inst), before);
}

// A join made the way a concatenation makes it (the whole text in one
// buffer, the left string's bytes first) is the string the plain intern of
// that text gives, in the chain of the text's home slot, whichever string
// its left part is: one of the last joins, a string made between them, a
// string that took over the record of a freed join, and texts on both sides
// of 255 bytes.
TEST_F(StringListTest, JoinsAreTheStringsOfTheirWholeTexts)
{
    const int before = SL_UsedStringCount(inst);
    const auto join = [this](ScriptString left, const std::string &right) {
        const std::string text = std::string(Scr_StringText(left, inst)) + right;
        const int leftLength = Scr_StringLength(inst, left);
        const ScriptString joined =
            SL_InternJoinedString(inst, left, text.c_str(), leftLength, static_cast<int>(text.size()) + 1);
        EXPECT_EQ(std::string(Scr_StringText(joined, inst)), text);
        EXPECT_EQ(Scr_FindString(text.c_str(), inst), joined) << text.size();
        const ScriptString plain = Scr_InternString(text.c_str(), 0, inst);
        EXPECT_EQ(plain, joined) << text.size();
        Scr_StringRelease(inst, plain);
        Scr_StringRelease(inst, left);
        return joined;
    };
    // A line built piece by piece, with a number made between two joins.
    ScriptString line = Scr_InternString("D;", 0, inst);
    const std::string pieces[] = {"7", ";", "Name\xe9\xff", ";", "rifle_mp", ";", "100", ";", "MOD_RIFLE_BULLET"};
    for (int round = 0; round < 12; round++)
    {
        for (const std::string &piece : pieces)
        {
            const ScriptString between = Scr_InternIntText(inst, round * 1000 + 17);
            line = join(line, piece);
            Scr_StringRelease(inst, between);
        }
        EXPECT_EQ(Scr_StringLength(inst, line) > 255, round >= 6) << round;
    }
    Scr_StringRelease(inst, line);

    // The left part made by the join before the last one.
    const ScriptString a = join(Scr_InternString("left-a", 0, inst), "+1");
    const ScriptString b = join(Scr_InternString("left-b", 0, inst), "+2");
    Scr_StringRelease(inst, join(a, "+3"));
    Scr_StringRelease(inst, b);

    // A freed join's record taken by a text of the same length, which then
    // is the left part of a join.
    const ScriptString gone = join(Scr_InternString("abc", 0, inst), "def");
    Scr_StringRelease(inst, gone);
    std::vector<ScriptString> held;
    while (held.size() < 64 && (held.empty() || held.back() != gone))
        held.push_back(Scr_InternString(("x" + std::to_string(10000 + held.size())).c_str(), 0, inst));
    ASSERT_EQ(held.back(), gone) << "the freed record was not handed out again";
    held.back() = join(held.back(), "!");
    for (const ScriptString s : held)
        Scr_StringRelease(inst, s);

    // A join that finds its text already there.
    const ScriptString kept = Scr_InternString("kept;1", 0, inst);
    const ScriptString again = join(Scr_InternString("kept;", 0, inst), "1");
    EXPECT_EQ(again, kept);
    Scr_StringRelease(inst, join(again, "2"));
    Scr_StringRelease(inst, kept);
    EXPECT_EQ(SL_UsedStringCount(inst), before);
}

TEST_F(StringListTest, AHomeSlotBorrowedByAnotherChainIsTakenBack)
{
    const auto [first, second] = CollidingPair("borrow");
    Scr_InternString(first.c_str(), 0, inst);
    // The first free entry becomes the chain member of the second text.
    const uint32_t member = scr_stringTable[inst].entries[0].link & 0xFFFF;
    Scr_InternString(second.c_str(), 0, inst);
    ASSERT_EQ((scr_stringTable[inst].entries[member].link >> 16) & 3, 1u);
    // A text whose home slot is that member's entry.
    std::string third;
    for (int i = 0; third.empty(); i++)
    {
        const std::string candidate = "home" + std::to_string(i);
        if (HomeSlot(candidate) == member)
            third = candidate;
    }
    const ScriptString c = Scr_InternString(third.c_str(), 0, inst);
    EXPECT_EQ(scr_stringTable[inst].entries[member].value, c);
    EXPECT_EQ((scr_stringTable[inst].entries[member].link >> 16) & 3, 2u);
    EXPECT_NE(Scr_FindString(first.c_str(), inst), 0);
    EXPECT_NE(Scr_FindString(second.c_str(), inst), 0);
    EXPECT_EQ(Scr_FindString(third.c_str(), inst), c);
}

TEST_F(StringListTest, LongTextsOfOneLengthShareASlotAndStayApart)
{
    const std::string x(299, 'x');
    const std::string y = std::string(298, 'x') + "y";
    const ScriptString sx = Scr_InternString(x.c_str(), 0, inst);
    const ScriptString sy = Scr_InternString(y.c_str(), 0, inst);
    EXPECT_NE(sx, sy);
    EXPECT_EQ(Scr_FindString(x.c_str(), inst), sx);
    EXPECT_EQ(Scr_FindString(y.c_str(), inst), sy);
}

TEST_F(StringListTest, TheTableHolds24999Strings)
{
    for (int i = 0; i < 24999; i++)
        ASSERT_NE(Scr_InternString(std::to_string(i).c_str(), 0, inst), 0) << i;
    EXPECT_EQ(SL_UsedStringCount(inst), 24999);
    const CapturedError error = Test_CaptureError([] { Scr_InternString("one too many", 0, inst); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, 1);
    EXPECT_EQ(error.message, "\025exceeded maximum number of script strings\n");
    EXPECT_EQ(Scr_FindString("one too many", inst), 0);
    // Existing strings are still found and shared.
    EXPECT_NE(Scr_InternString("123", 0, inst), 0);
}

TEST_F(StringListTest, LowerCaseForms)
{
    const ScriptString lower = Scr_InternLowercaseString("MiXeD", 0, inst);
    EXPECT_STREQ(Scr_StringText(lower, inst), "mixed");
    EXPECT_EQ(Scr_FindLowercaseString("MIXED", inst), lower);
    const ScriptString upper = Scr_InternString("UPPER", 0, inst);
    const ScriptString converted = Scr_StringToLowercase(inst, upper, 0);
    EXPECT_STREQ(Scr_StringText(converted, inst), "upper");
    EXPECT_EQ(Scr_FindString("UPPER", inst), 0) << "the given reference was released";

    const std::string huge(8192, 'A');
    EXPECT_EQ(Scr_FindLowercaseString(huge.c_str(), inst), 0);
    const CapturedError error = Test_CaptureError([&] { Scr_InternLowercaseString(huge.c_str(), 0, inst); });
    EXPECT_EQ(error.level, 1);
    EXPECT_EQ(error.message.rfind("max string length exceeded: \"AAAA", 0), 0u);
    const ScriptString hugeString = Scr_InternString(huge.c_str(), 0, inst);
    EXPECT_EQ(Scr_StringToLowercase(inst, hugeString, 0), hugeString);
    EXPECT_EQ(RefCount(hugeString), 1);
    const std::string longest(8191, 'B');
    EXPECT_NE(Scr_InternLowercaseString(longest.c_str(), 0, inst), 0);
}

TEST_F(StringListTest, CanonicalFileNames)
{
    const struct
    {
        const char *name;
        const char *canonical;
    } good[] = {
        {"A\\b", "a/b"},
        {"Maps/MP/mp_Crash", "maps/mp/mp_crash"},
        {"maps\\mp\\gametypes\\_globallogic", "maps/mp/gametypes/_globallogic"},
        {"a..b/c.gsc", "a..b/c.gsc"},
    };
    for (const auto &c : good)
    {
        const ScriptString s = Scr_CanonicalFileName(inst, c.name);
        EXPECT_STREQ(Scr_StringText(s, inst), c.canonical) << c.name;
    }
    // Names that would leave the game folders, or name no file, are refused.
    for (const char *bad : {"/A\\\\b/", "\\maps\\x", "/etc/passwd", "a//b", "a/../b", "..", "../x", "a/", "", "c:/x"})
    {
        const CapturedError error = Test_CaptureError([&] { Scr_CanonicalFileName(inst, bad); });
        EXPECT_TRUE(error.raised) << bad;
        EXPECT_EQ(error.level, 1);
        EXPECT_EQ(error.message,
                  std::string("\025Filename '") + bad + "' is not a relative path inside the game folders");
    }
    const std::string longest(1023, 'f');
    EXPECT_EQ(Scr_StringLength(inst, Scr_CanonicalFileName(inst, longest.c_str())), 1023);
    const std::string tooLong(1024, 'f');
    const CapturedError error = Test_CaptureError([&] { Scr_CanonicalFileName(inst, tooLong.c_str()); });
    EXPECT_EQ(error.message, "\025Filename '" + tooLong + "' exceeds maximum length of 1024");
}

TEST_F(StringListTest, NumberTexts)
{
    const float v[3] = {1.0f, -2.5f, 3.25f};
    EXPECT_STREQ(Scr_StringText(Scr_InternVectorText(inst, v), inst), "(1, -2.5, 3.25)");
    const struct
    {
        int value;
        const char *text;
    } ints[] = {{-42, "-42"},
                {0, "0"},
                {7, "7"},
                {-1, "-1"},
                {10, "10"},
                {-10, "-10"},
                {999, "999"},
                {1000000000, "1000000000"},
                {2147483647, "2147483647"},
                {-2147483647 - 1, "-2147483648"}};
    for (const auto &c : ints)
    {
        const ScriptString text = Scr_InternIntText(inst, c.value);
        EXPECT_STREQ(Scr_StringText(text, inst), c.text) << c.value;
        // The same record as the text interned from its characters.
        EXPECT_EQ(text, Scr_InternString(c.text, 0, inst)) << c.value;
        EXPECT_EQ(Scr_StringLength(inst, text), static_cast<int>(std::strlen(c.text))) << c.value;
        Scr_StringRelease(inst, text);
        Scr_StringRelease(inst, text);
    }
    EXPECT_STREQ(Scr_StringText(Scr_InternFloatText(0.1f, inst), inst), "0.1");
    uint16_t slot = 0;
    Scr_StringSlotAssign(&slot, Scr_InternIntText(inst, 7), inst);
    EXPECT_EQ(RefCount(slot), 2);
}
}  // namespace

namespace
{
TEST_F(StringListTest, BinaryRecordsWithInnerZerosAreReleasedByTheirGivenLength)
{
    // 300 bytes with the terminator; a zero where the stored length byte
    // would point a measuring release (offset 43) and elsewhere.
    std::string record(299, 'r');
    record[43] = 0;
    record[7] = 0;
    const ScriptString s = Scr_InternStringOfSize(inst, record.c_str(), 0, 300);
    const ScriptString other = Scr_InternString("neighbour", 0, inst);
    EXPECT_EQ(Scr_InternStringOfSize(inst, record.c_str(), 0, 300), s);
    Scr_StringReleaseSized(inst, s, 300);
    Scr_StringReleaseSized(inst, s, 300);
    EXPECT_EQ(SL_UsedStringCount(inst), 1);
    EXPECT_EQ(Scr_FindString("neighbour", inst), other);
    // Its memory went back whole: the tree holds the fresh layout but for
    // the neighbour's one node.
    Scr_StringRelease(inst, other);
    EXPECT_EQ(SL_UsedStringCount(inst), 0);
}
}  // namespace
