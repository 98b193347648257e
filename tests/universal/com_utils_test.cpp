// Common utilities: quit-on-error, half floats and packers, the string hash,
// wildcard filters, the comment stripper and free lists.
#include "universal/com_utils.h"

#include "tests/support/error_capture.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Checks the common utilities, mostly through tables of inputs with exact expected results. The
// quit-on-error test works on two dvars that outlive it, so its fixture declares what it needs
// first and clears both dvars afterwards. The packers are checked by bit pattern and, for half
// floats and unit vectors, by unpacking again. The hash, filter, comment and free-list tests pin
// down edge cases such as empty input, cut text and an exhausted list, using data local to each
// test.
class QuitOnErrorTest : public ::testing::Test
{
protected:
    void SetUp() override { TestCore_DeclarePrintDvars(); }

    void TearDown() override
    {
        // Error recovery elsewhere in this process must not quit.
        Dvar_AssignFromConsole("QuitOnError", "0");
        Dvar_AssignFromConsole("r_vc_compile", "0");
        // This comes last, once both dvars are 0; called earlier, it would run while one of them
        // could still be set.
        Com_UpdateQuitOnError();
    }
};

TEST_F(QuitOnErrorTest, FollowsDvarsCreatedBySetCommands)
{
    Dvar_AssignFromConsole("QuitOnError", "0");
    Dvar_AssignFromConsole("r_vc_compile", "0");
    EXPECT_FALSE(Com_QuitOnErrorSet());
    Dvar_AssignFromConsole("QuitOnError", "1");
    EXPECT_TRUE(Com_QuitOnErrorSet());
    Dvar_AssignFromConsole("QuitOnError", "0");
    // QuitOnError is back at 0, so the next results depend on r_vc_compile alone: 1 does not turn
    // quitting on, 2 does.
    Dvar_AssignFromConsole("r_vc_compile", "1");
    EXPECT_FALSE(Com_QuitOnErrorSet());
    Dvar_AssignFromConsole("r_vc_compile", "2");
    EXPECT_TRUE(Com_QuitOnErrorSet());
    EXPECT_FALSE(Com_IsLoopCheckForced());
    EXPECT_EQ(Com_NoAssetHandle(), 0);
    EXPECT_EQ(Com_NoAssetHandle("fireSound"), 0);
}

// Gives the raw bits of a float, which tells 0.0 from -0.0 where == cannot. Copying the bytes
// avoids reading a float through an integer pointer, which the language leaves undefined.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

TEST(ComUtils, HalfPairs)
{
    float out[2];
    // The first float is in the high 16 bits: 0x3C00 is 1.0 and 0xC000 is -2.0.
    Com_HalfPairToFloats(0x3C00C000u, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    const float in[2] = {1.0f, -2.0f};
    EXPECT_EQ(Com_FloatsToHalfPair(in), 0x3C00C000u);

    struct Case
    {
        float value;
        uint32_t half;
    };
    // A half has a sign bit, five exponent bits biased by 15 and ten fraction bits. 1.5 has
    // exponent 15 and fraction 0x200, so (15 << 10) | 0x200 = 0x3E00. Exponent 31 is not kept for
    // infinity: 0x7C00 is 2^(31 - 15) = 65536.
    const Case cases[] = {
        {1.0e6f, 0x7FFF},                                              // clamped to the largest half
        {-1.0e6f, 0xFFFF},   {1.0e-6f, 0x0000},                        // too small: zero
        {-1.0e-6f, 0x8000},                                            // keeps its sign
        {0.5f, 0x3800},      {131008.0f, 0x7FFF}, {65536.0f, 0x7C00},  // 2^16 is the top exponent
        {131072.0f, 0x7FFF},                                           // 2^17 and above: the largest half
        {0x1p-15f, 0x0000},                                            // 2^-15 and below: zero
        {0x1p-14f, 0x0400},  {0.0f, 0x0000},      {1.5f, 0x3E00},
    };
    for (const Case &c : cases)
    {
        const float pair[2] = {c.value, 0.0f};
        EXPECT_EQ(Com_FloatsToHalfPair(pair) >> 16, c.half) << c.value;
    }
    // Every exponent is an ordinary number: 0x7FFF is 131,008 and a lone sign
    // bit decodes to -2^-15, not -0.
    Com_HalfPairToFloats(0x7FFF8000u, out);
    EXPECT_EQ(out[0], 131008.0f);
    EXPECT_EQ(out[1], -std::ldexp(1.0f, -15));
    Com_HalfPairToFloats(0x00000000u, out);
    // All zero bits are a special case: by the rule that turns 0x8000 into -2^-15, they would
    // decode to 2^-15. Looking at the bits also rules out -0.
    EXPECT_EQ(Bits(out[0]), 0u);
    // Round trips of representable values.
    for (float v : {0.25f, -3.0f, 1024.0f, 0.099975586f})
    {
        const float pair[2] = {v, -v};
        Com_HalfPairToFloats(Com_FloatsToHalfPair(pair), out);
        EXPECT_EQ(out[0], v);
        EXPECT_EQ(out[1], -v);
    }
}

TEST(ComUtils, PackedUnitVectors)
{
    const float directions[][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {1, 2, 3}, {-0.3f, 0.2f, -0.9f}};
    for (const auto &d : directions)
    {
        float n[3];
        Math_NormalizeVec3(d, n);
        // The packer gets the raw direction, such as {1, 2, 3}, so it must cope with lengths other
        // than 1; the result is compared with the normalised copy.
        const uint32_t packed = Com_PackUnitVec(d);
        float out[3];
        Com_UnpackUnitVec(packed, out);
        EXPECT_NEAR(Math_LengthVec3(out), 1, 0.001f);
        // A dot product above 0.9999 between near-unit vectors keeps the packing error below about
        // one degree.
        EXPECT_GT(Math_DotVec3(out, n), 0.9999f);
    }
    // Unpacking: ((byte - 127) * (s + 192) / 32385).
    float out[3];
    // The x component is in the lowest byte: 0xFF gives 255 - 127 = 128, while 0x7F gives 0 for y
    // and z. The top byte 0x3F is s = 63, so the scale is 63 + 192 = 255 and x comes to about
    // 1.008.
    Com_UnpackUnitVec(0x3F7F7FFFu, out);
    EXPECT_FLOAT_EQ(out[0], 128.0f * 255.0f / 32385.0f);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    // No candidate of a zero vector has unit length.
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(Com_PackUnitVec(zero), 0u);
}

TEST(ComUtils, DirectionAndRotationPackers)
{
    struct Dir2
    {
        float v[2];
        uint16_t packed;
    };
    // The vectors need not have unit length. The values fit a base for the larger axis plus the
    // ratio of the smaller to the larger component times 8192: {3, 1} gives 8192 / 3, rounded to
    // 0xAAB, on top of 0x4000.
    const Dir2 dirs[] = {{{1, 0}, 0x4000}, {{0, -1}, 0x8000}, {{3, 1}, 0x4AAB}, {{-1, -2}, 0x9000}};
    for (const Dir2 &c : dirs)
        EXPECT_EQ(Com_PackDir2(c.v), c.packed) << c.v[0] << " " << c.v[1];

    struct Quat
    {
        float q[4];
        uint32_t packed32;
        uint16_t packed48[3];
    };
    const Quat quats[] = {
        {{0, 0, 0, 1}, 0x00000000u, {0x0000, 0x0000, 0x0000}},
        {{0, 0, -1, 0}, 0xA0000000u, {0xA000, 0x0000, 0x0000}},
        {{0.1f, 0.2f, 0.3f, 0.9f}, 0x0558E41Cu, {0x0555, 0x471C, 0x871C}},
        // Not normalised on entry: the packer normalises first.
        {{0, 0, 0, 3}, 0x00000000u, {0x0000, 0x0000, 0x0000}},
    };
    for (const Quat &c : quats)
    {
        EXPECT_EQ(Com_PackQuat32(c.q), c.packed32);
        uint16_t words[3] = {};
        const uint32_t head = Com_PackQuat48(c.q, words);
        EXPECT_EQ(words[0], c.packed48[0]);
        EXPECT_EQ(words[1], c.packed48[1]);
        EXPECT_EQ(words[2], c.packed48[2]);
        // The return value repeats the first two words, the first one in the high half; the third
        // word is found only in the array.
        EXPECT_EQ(head, (static_cast<uint32_t>(c.packed48[0]) << 16) | c.packed48[1]);
    }
}

TEST(ComUtils, HashStringN)
{
    EXPECT_EQ(Com_HashStringN("abc", 2), 23313);
    EXPECT_EQ(Com_HashStringN("abc", 0), 0);
    // A negative count acts like zero and reads nothing.
    EXPECT_EQ(Com_HashStringN("abc", -3), 0);
    EXPECT_EQ(Com_HashStringN("", 10), 0);
    EXPECT_EQ(Com_HashStringN("a", 100), (97 * 119) ^ ((97 * 119) >> 10));  // stops at the terminator
    EXPECT_NE(Com_HashStringN("ABC", 3), Com_HashStringN("abc", 3));        // no case folding
    // Bytes above 127 count as negative.
    const char high[] = {static_cast<char>(0xFF), 0};
    // The sum is -1 * 119 = -119. Both right shifts keep the sign and give -1, and the two cancel
    // out under XOR, so the hash is -119.
    EXPECT_EQ(Com_HashStringN(high, 1), -119 ^ (-119 >> 10) ^ (-119 >> 20));
}

TEST(ComUtils, FilterMatch)
{
    struct Case
    {
        const char *filter;
        const char *name;
        bool caseSensitive;
        bool match;
    };
    // Matching ends when the filter is used up, whatever is left of the name. In "[a]]]" the class
    // takes 'a', then "]]" as a literal ']', and the last ']' closes it, so "]" matches and "b"
    // does not.
    const Case cases[] = {
        {"sv_*", "SV_FPS", false, true},
        {"sv_*", "SV_FPS", true, false},
        {"map", "map_restart", false, true},  // a prefix matches
        {"map_restart", "map", false, false},
        {"[a-c]x", "Bx", false, true},
        {"[a-c]x", "Bx", true, false},
        {"[a-c]x", "dx", false, false},
        {"*X", "abx", false, true},
        {"*x*z", "axyz", false, true},
        {"*x*z", "axy", false, false},
        {"a?c", "abc", false, true},
        {"a?c", "ac", false, false},
        {"abc?", "abc", false, false},  // '?' needs a character
        {"*", "anything", false, true},
        {"**a", "xa", false, true},
        {"", "", false, true},
        {"[xyz]1", "y1", false, true},
        {"[]]]x", "]x", false, true},  // "]]" stands for ']'
        {"[a]]]", "]", false, true},
        {"[a]]]", "b", false, false},
        {"[[ab", "ab", false, true},   // "[[" is skipped
        {"[a-]x", "-x", false, true},  // no range to a single ']': the class is 'a' and '-'
        {"[a-]x", "ax", false, true},
        {"[abc", "b", false, true},  // an unclosed class ends with the filter
        {"x[ab]", "x", false, false},
        {"*.cfg", "config_mp.cfg", false, true},
        {"*.cfg", "config_mp.cfgx", false, true},  // the filter ends after ".cfg"
        {"*.CFG", "config_mp.cfg", true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Com_FilterMatch(c.filter, c.name, c.caseSensitive), c.match)
            << "'" << c.filter << "' on '" << c.name << "'";
}

TEST(ComUtils, FilterPathUnifiesSeparatorsAndCuts)
{
    EXPECT_TRUE(Com_FilterPath("maps\\mp/*.mapbsp", "maps/mp/mp_airfield.mapbsp", false));
    // A colon counts as a separator just like the slash and the backslash, so "main:" matches
    // "main/".
    EXPECT_TRUE(Com_FilterPath("main:*", "main/iw_00.zqd", false));
    EXPECT_TRUE(Com_FilterPath("/players/*", "\\players\\profile", false));
    EXPECT_FALSE(Com_FilterPath("/players/*", "/maps/x", false));
    // Both are cut to 63 characters: what lies beyond never takes part.
    const std::string longName = std::string(63, 'a') + "tail";
    EXPECT_FALSE(Com_FilterPath("*tail", longName.c_str(), false));
    EXPECT_TRUE(Com_FilterPath("*aa", longName.c_str(), false));
    // The cut drops "zzz" from the filter, leaving 63 characters that equal the name; uncut, the
    // filter would ask for more than the name has.
    const std::string longFilter = std::string(63, 'a') + "zzz";
    EXPECT_TRUE(Com_FilterPath(longFilter.c_str(), std::string(63, 'a').c_str(), false));
}

TEST(ComUtils, StripComments)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    // Line breaks inside a block comment survive even when the comment is never closed, so later
    // text stays on its line.
    const Case cases[] = {
        {"a // b\nc /* d\ne */ f", "a \nc \n f"},
        {"x/*/y", "xy"},  // "/*/" is a whole comment
        {"x/* y */z", "xz"},
        {"x/*/ y */z", "x y */z"},
        {"/**/a", "a"},
        {"a// only", "a"},
        {"a/*\n\n\n*/b", "a\n\n\nb"},  // line numbers kept
        {"a / b * c", "a / b * c"},
        {"/* unterminated\nx", "\n"},
        {"", ""},
    };
    for (const Case &c : cases)
    {
        // The stripper edits the text in place, so each literal is first copied into a writable
        // array.
        char text[64];
        std::strcpy(text, c.in);
        const int length = Com_StripComments(text);
        EXPECT_STREQ(text, c.out) << c.in;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.out)));
    }
    char text[] = "a // b\nc /* d\ne */ f";
    EXPECT_EQ(Com_StripComments(text), 8);
}

TEST(ComUtils, FreeLists)
{
    struct Item
    {
        // The link is stored in the item itself, at its start, so a free item needs no extra
        // memory.
        void *next;
        int value;
    };
    Item items[4] = {};
    ComFreeList list;
    Com_InitFreeList(items, &list, sizeof(Item), 4);
    EXPECT_EQ(list.head, &items[0]);
    EXPECT_EQ(list.inUse, 0);
    EXPECT_EQ(Com_ListLength(&list), 4);
    EXPECT_EQ(items[3].next, nullptr);

    void *a = Com_FreeListPop(&list);
    void *b = Com_FreeListPop(&list);
    EXPECT_EQ(a, &items[0]);
    EXPECT_EQ(b, &items[1]);
    EXPECT_EQ(list.inUse, 2);
    EXPECT_EQ(Com_ListLength(&list), 2);
    // The list is last in, first out: the returned item becomes the head and is the next to be
    // handed out.
    Com_FreeListPush(&list, a);
    EXPECT_EQ(list.head, a);
    EXPECT_EQ(list.inUse, 1);
    EXPECT_EQ(Com_ListLength(&list), 3);
    // Item b is still out, so three pops empty the list. The pop after that gives null and leaves
    // inUse at 4.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(Com_FreeListPop(&list), nullptr);
    EXPECT_EQ(Com_FreeListPop(&list), nullptr);
    EXPECT_EQ(list.inUse, 4);

    // Setting the list up again forgets the items still handed out. With a count of 0 the head is
    // null even though an array is passed.
    Com_InitFreeList(items, &list, sizeof(Item), 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(Com_FreeListPop(&list), nullptr);
}

TEST(ComUtils, TimeAndMemory)
{
    ComTime now;
    // Filling with 0xFF turns an untouched signed field into -1, so the lower bounds below also
    // prove that the fields were written.
    std::memset(&now, 0xFF, sizeof(now));
    const int32_t seconds = Com_RealTime(&now);
    EXPECT_GT(seconds, 1600000000);
    EXPECT_GE(now.month, 0);
    EXPECT_LE(now.month, 11);
    EXPECT_GE(now.dayOfMonth, 1);
    // Months run from 0 to 11 and years count from 1900, as in the C library's struct tm, so 120
    // is 2020.
    EXPECT_GT(now.year, 120);
    EXPECT_GE(Com_RealTime(nullptr), seconds);
    ComTime copy;
    Com_CopyTime(&now, &copy);
    EXPECT_EQ(std::memcmp(&copy, &now, sizeof(now)), 0);

    char bytes[8] = "abcdefg";
    Com_FillBytes(bytes, 'x', 3);
    EXPECT_STREQ(bytes, "xxxdefg");
    // The ranges overlap, so the copy must act as if the source were read first: "xxxd" lands on
    // bytes 1 to 4. A plain forward byte loop would spread the first 'x' and lose the 'd'.
    Com_CopyBytes(bytes + 1, bytes, 4);  // overlapping copy
    EXPECT_STREQ(bytes, "xxxxdfg");

    EXPECT_EQ(Com_FindSoundAlias("no_such_alias"), nullptr);
}

}  // namespace
