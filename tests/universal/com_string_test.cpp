// String and character helpers.
#include "universal/com_string.h"

#include "universal/com_error.h"
#include "universal/sys_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
// Checks the string, path, byte-order, surface-type and key-hash helpers against literal results,
// mostly through tables of cases run in a loop. Where a helper raises a dropped error, the call
// runs inside Com_RunTrapped, the test then reads the pending level and message, and
// Com_RecoverFromError comes last. Two kinds of shared state need care: the rotating buffers
// behind Com_FormatTemp, which belong to a thread, and the byte-order setup, which one test
// switches and then puts back. Sign cuts a wildcard result down to -1, 0 or 1, because that test
// relies on the direction and not on the size.
int Sign(int value) { return (value > 0) - (value < 0); }
}  // namespace

TEST(ComFormatTemp, RotatesThroughSixteenBuffers)
{
    char *first = Com_FormatTemp("%d", 1);
    EXPECT_STREQ(first, "1");
    // The first entry is the buffer already handed out and the rest start null; each is filled
    // before it is compared with the earlier ones, so sixteen distinct buffers are proved.
    char *seen[16] = {first};
    for (int i = 1; i < 16; ++i)
    {
        seen[i] = Com_FormatTemp("%d", i + 1);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(seen[i], seen[j]);
    }
    EXPECT_STREQ(first, "1");  // still intact after 15 further calls
    // The wrap does not depend on where the rotation stood when the test began: sixteen calls
    // later the same buffer comes up again. Text from Com_FormatTemp therefore has to be used or
    // copied before the sixteenth further call on that thread.
    char *seventeenth = Com_FormatTemp("%s", "x");
    EXPECT_EQ(seventeenth, first);
    EXPECT_STREQ(first, "x");
}

TEST(ComFormatTemp, AcceptsLongestTextAndDropsOnOverrun)
{
    // With its terminator this text fills the buffer exactly; one more character is already an
    // overrun, which raises an error and does not cut the text.
    const std::string longest(COM_FORMAT_BUFFER_SIZE - 1, 'a');
    EXPECT_EQ(std::strlen(Com_FormatTemp("%s", longest.c_str())), longest.size());

    const std::string tooLong(COM_FORMAT_BUFFER_SIZE, 'a');
    char *result = nullptr;
    // The error leaves the lambda before the assignment takes place, so the null in result shows
    // that no cut text was returned.
    const bool unwound = Com_RunTrapped([&] { result = Com_FormatTemp("%s", tooLong.c_str()); });
    EXPECT_TRUE(unwound);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Com_PendingErrorLevel(), ERR_DROP);
    EXPECT_NE(std::strstr(Com_ErrorMessage(), "Attempted to overrun string in call to va()"), nullptr);
    Com_RecoverFromError();
}

TEST(ComFormatTemp, EachThreadHasItsOwnBuffers)
{
    Sys_InitThreadInfo();
    void *mainBlock = Sys_ThreadLocalValue(THREAD_VALUE_VA);
    char *mainText = Com_FormatTemp("main");
    void *workerBlock = nullptr;
    char *workerText = nullptr;
    std::thread worker([&] {
        // The worker attaches its thread-local block before its first Com_FormatTemp, which takes
        // its buffers from that block.
        Sys_AttachThreadLocals(THREAD_INDEX_WORKER0 + 7);
        workerBlock = Sys_ThreadLocalValue(THREAD_VALUE_VA);
        workerText = Com_FormatTemp("worker");
    });
    // The join is what makes workerBlock and workerText readable here, as nothing else
    // synchronises the two threads. The worker's text is read after its thread has ended, so the
    // block has to outlive it.
    worker.join();
    ASSERT_NE(workerBlock, nullptr);
    EXPECT_NE(workerBlock, mainBlock);
    EXPECT_STREQ(mainText, "main");
    EXPECT_STREQ(workerText, "worker");
    // Format buffers and stack arrays both count as temporary, while a string literal does not.
    EXPECT_FALSE(Com_IsNonTemporaryText(mainText));
    char local[8] = "stack";
    EXPECT_FALSE(Com_IsNonTemporaryText(local));
    EXPECT_TRUE(Com_IsNonTemporaryText("literal"));
}

TEST(ComFormatBuffer, CutsTextAndReportsFullLength)
{
    char buffer[5];
    // The result is the length the whole text would have had, 7, although 4 characters and a
    // terminator were stored. A result equal to or above the buffer size thus means the text was
    // cut.
    EXPECT_EQ(Com_FormatBuffer(buffer, sizeof(buffer), "%s", "abcdefg"), 7);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(Com_FormatBuffer(buffer, sizeof(buffer), "%d", 12), 2);
    EXPECT_STREQ(buffer, "12");
}

TEST(ComAppendFormat, AdvancesAndStopsWhenFull)
{
    char buffer[8];
    int pos = 0;
    EXPECT_EQ(Com_AppendFormat(buffer, sizeof(buffer), &pos, "%s", "abc"), 3);
    EXPECT_EQ(pos, 3);
    // "defghij" needs 8 bytes but only 5 are left: cut, and the position stays
    // inside the buffer.
    EXPECT_EQ(Com_AppendFormat(buffer, sizeof(buffer), &pos, "%s", "defghij"), 7);
    // The position stops at 7, the index of the terminator, and not at 3 + 7 = 10. From there no
    // character fits, so the next append returns -1 and leaves the text alone.
    EXPECT_EQ(pos, 7);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(Com_AppendFormat(buffer, sizeof(buffer), &pos, "%s", "x"), -1);
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(IStrings, BoundedCopies)
{
    char buffer[8];
    // The filler makes the padding visible: the copy must zero the whole remainder of the buffer,
    // not just write one terminator.
    std::memset(buffer, 'z', sizeof(buffer));
    I_CopyBounded(buffer, "ab", sizeof(buffer));
    EXPECT_STREQ(buffer, "ab");
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    I_CopyBounded(buffer, "abcdefghij", sizeof(buffer));
    EXPECT_STREQ(buffer, "abcdefg");

    char tail[4];
    // The tail copy keeps the end of the text: 4 bytes hold 3 characters and a terminator, so
    // "abcdef" loses its first three.
    I_CopyBoundedTail(tail, "abcdef", sizeof(tail));
    EXPECT_STREQ(tail, "def");
    I_CopyBoundedTail(tail, "ab", sizeof(tail));
    EXPECT_STREQ(tail, "ab");
}

TEST(IStrings, StrncatKeepsResultInsideBuffer)
{
    char buffer[8] = "abc";
    I_strncat(buffer, sizeof(buffer), "def");
    EXPECT_STREQ(buffer, "abcdef");
    // Six characters and a terminator leave room for one more, so just the 'g' of "ghij" is added.
    I_strncat(buffer, sizeof(buffer), "ghij");
    EXPECT_STREQ(buffer, "abcdefg");
    I_strncat(buffer, sizeof(buffer), "k");  // full, not overflowed: unchanged
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(IStringsDeathTest, StrncatOnOverflowedBufferIsFatal)
{
    // The block runs in a child process, so its exit with code 1 does not end the test run, and
    // the message is matched against what the child wrote to stderr.
    EXPECT_EXIT(
        {
            char buffer[8];
            std::memset(buffer, 'a', sizeof(buffer));
            I_strncat(buffer, 4, "x");  // no terminator within the 4 bytes
        },
        testing::ExitedWithCode(1), "I_strncat: already overflowed");
}

TEST(IStrings, Comparisons)
{
    struct Case
    {
        const char *a;
        const char *b;
        int compare;
        int caseless;
    };
    const Case cases[] = {
        {"a", "b", -1, -1},     {"b", "a", 1, 1},
        {"\x80", "a", -1, 1},  // signed bytes sort high bytes first; caseless is unsigned
        {"ABC", "abe", -1, -1}, {"ABC", "abc", -1, 0},
        {"[", "a", -1, -1},  // 0x5B against 0x61: punctuation is not folded
        {"_", "A", 1, -1},   // 0x5F against 0x61 once A is folded
        {"abc", "ab", 1, 1},    {"", "", 0, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(I_Compare(c.a, c.b), c.compare) << c.a << " " << c.b;
        EXPECT_EQ(I_CompareCaseless(c.a, c.b), c.caseless) << c.a << " " << c.b;
    }
    // A limit of 2 stops before 'c' meets 'e'. A limit of 0 compares nothing and reports equality,
    // even for "x" and "y".
    EXPECT_EQ(I_CompareN("abc", "abe", 2), 0);
    EXPECT_EQ(I_CompareN("abc", "abe", 3), -1);
    EXPECT_EQ(I_CompareN("x", "y", 0), 0);
    EXPECT_EQ(I_CompareCaselessN("ABcx", "abCy", 3), 0);
    EXPECT_EQ(I_CompareCaselessN("ABcx", "abCy", 4), -1);
}

TEST(IStrings, CaselessComparisonDecidesAtTheFirstByteThatDiffersOnceFolded)
{
    struct Case
    {
        const char *a;
        const char *b;
        int caseless;
    };
    const Case cases[] = {
        {"maps/mp/small_12.cfg", "maps/mp/small_13.cfg", -1},  // equal bytes, then a difference
        {"maps/mp/SMALL_12.cfg", "maps/mp/small_12.CFG", 0},   // differing bytes that fold alike
        {"prefix_Z", "prefix_a", 1},                           // 'z' against 'a' once folded
        {"AbC\xE9", "aBc\xC9", 1},                             // bytes above 0x7F are not folded
        {"abc", "ABCD", -1},                                   // the shorter one ends first
        {"same", "same", 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(I_CompareCaseless(c.a, c.b), c.caseless) << c.a << " " << c.b;
        // Swapping the arguments must negate the result exactly, so callers may rely on -1 and 1
        // and not just on the sign.
        EXPECT_EQ(I_CompareCaseless(c.b, c.a), -c.caseless) << c.b << " " << c.a;
    }
    // The first six characters fold to "maps/a" on both sides; the seventh, '1' against '2',
    // decides.
    EXPECT_EQ(I_CompareCaselessN("maps/A1", "MAPS/a2", 6), 0);
    EXPECT_EQ(I_CompareCaselessN("maps/A1", "MAPS/a2", 7), -1);
}

TEST(IStrings, FindCaseless)
{
    const char *hello = "Hello";
    EXPECT_EQ(I_FindCaseless(hello, "LL"), hello + 2);
    EXPECT_EQ(I_FindCaseless(hello, ""), hello);
    // An empty text gives null even when the search string is empty too, whereas an empty search
    // string in a non-empty text gives its start.
    EXPECT_EQ(I_FindCaseless("", ""), nullptr);
    EXPECT_EQ(I_FindCaseless(hello, "lo!"), nullptr);
    // The attempt at index 0 fails on its second character, and the search resumes one character
    // further on, where "AB" matches.
    EXPECT_STREQ(I_FindCaseless("aAB", "ab"), "AB");
}

TEST(IStrings, Wildcard)
{
    struct Case
    {
        const char *pattern;
        const char *text;
        int expected;  // sign of the result
    };
    // The whole text has to be used up: "ab" against "abx" is no match and comes out negative. A
    // pattern with something left over, such as "abc" against "ab", comes out positive.
    const Case cases[] = {
        {"a*c", "abbbc", 0},   {"a?c", "ac", 1},       {"*", "", 0},          {"ABC", "abc", 0}, {"ab", "abx", -1},
        {"abc", "ab", 1},      {"*b*", "abc", 0},      {"a*", "a", 0},        {"?", "", 1},      {"*x", "abc", 1},
        {"sv_*", "sv_fps", 0}, {"*_fps", "sv_fps", 0}, {"a*b*c", "aXbYc", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sign(I_CompareWildcard(c.pattern, c.text)), c.expected) << c.pattern << " " << c.text;
}

TEST(IStrings, CaseAndClasses)
{
    // The last byte lies above 0x7F. Neither case conversion may change it, and I_IsLetter rejects
    // it, so letters here are the ASCII ones.
    char text[] = "aZ_9\xE4";
    EXPECT_STREQ(I_UpperCase(text), "AZ_9\xE4");
    EXPECT_STREQ(I_LowerCase(text), "az_9\xE4");
    EXPECT_TRUE(I_IsPrintable(' '));
    EXPECT_FALSE(I_IsPrintable(0x7F));
    EXPECT_TRUE(I_IsLowerLetter('z'));
    EXPECT_FALSE(I_IsLowerLetter('Z'));
    EXPECT_FALSE(I_IsLetter(0xE4));
    EXPECT_TRUE(I_IsIdentChar('_'));
    EXPECT_FALSE(I_IsIdentChar('-'));
    EXPECT_TRUE(I_IsIdentOrDashChar('-'));
    EXPECT_TRUE(I_IsLetterOrDigit('7'));
}

TEST(IStrings, BlankClassesOverEveryByte)
{
    for (int byte = 0; byte < 256; byte++)
    {
        // Where char is signed, bytes from 0x80 up arrive as negative values, so the loop covers
        // negative arguments as well.
        const char c = static_cast<char>(byte);
        const bool cLocaleBlank =
            byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
        EXPECT_EQ(I_IsSpaceOrTab(c), byte == ' ' || byte == '\t') << byte;
        EXPECT_EQ(I_IsWhiteSpace(c), cLocaleBlank) << byte;
        // The token parsers skip control bytes, the space and every high byte.
        EXPECT_EQ(I_IsParseBlank(c), byte <= 0x20 || byte >= 0x80) << byte;
        // Command arguments keep the localized-segment marks 0x14 to 0x16.
        EXPECT_EQ(I_IsCommandBlank(static_cast<uint8_t>(byte)), byte <= 0x20 && (byte < 0x14 || byte > 0x16)) << byte;
    }
}

TEST(IStrings, ColourCodes)
{
    EXPECT_EQ(I_ColorIndexOf('3'), 3);
    EXPECT_EQ(I_ColorIndexOf('x'), 7);
    // The "^1" counts for nothing, "red" for three, and the final '^' with no digit after it for
    // one. In "^^1" the first '^' is printable and the other two characters form a code.
    EXPECT_EQ(I_PrintableLength("^1red^"), 4);
    EXPECT_EQ(I_PrintableLength("^^1"), 1);

    char mixed[] = "a^1b\tc^x";
    EXPECT_STREQ(I_RemoveColorCodes(mixed), "abc^x");
    char nested[] = "^^11x";
    // Taking out the inner "^1" joins the outer '^' and '1' into a new code, which must go as
    // well; one pass from left to right would leave "^1x".
    EXPECT_STREQ(I_RemoveColorCodes(nested), "x");

    EXPECT_EQ(I_CleanQuoteChar(0x92), '\'');
    // As a signed char 0x92 is -110, yet it has to give the same apostrophe as the positive value.
    EXPECT_EQ(I_CleanQuoteChar(static_cast<char>(0x92)), '\'');
    EXPECT_EQ(I_CleanQuoteChar('a'), 'a');
}

TEST(ComPaths, NamesAndExtensions)
{
    EXPECT_STREQ(Com_FileNameOf("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(Com_FileNameOf("plain"), "plain");
    EXPECT_STREQ(Com_ExtensionOf("dir.x/name"), "");
    EXPECT_STREQ(Com_ExtensionOf("a/b.cfg"), ".cfg");
    EXPECT_STREQ(Com_ExtensionOf("a.tar.gz"), ".gz");

    char out[64];
    Com_CopyWithoutExtension("dir.x/name.cfg", out);
    EXPECT_STREQ(out, "dir.x/name");
    Com_CopyWithoutExtension("dir.x/name", out);
    EXPECT_STREQ(out, "dir.x/name");
    Com_CopyFolderPart("a/b/c.txt", out);
    EXPECT_STREQ(out, "a/b/");
    Com_CopyFolderPart("c.txt", out);
    EXPECT_STREQ(out, "");

    // The prefix ignores case but needs a forward slash directly after "xmodel".
    EXPECT_TRUE(Com_HasModelFolderPrefix("XModel/tree"));
    EXPECT_FALSE(Com_HasModelFolderPrefix("xmodel\\tree"));
    EXPECT_FALSE(Com_HasModelFolderPrefix("xmodels/tree"));
    EXPECT_TRUE(Com_IsSafeValueText("plain text"));
    EXPECT_FALSE(Com_IsSafeValueText("a;b"));
    EXPECT_FALSE(Com_IsSafeValueText("a\"b"));
}

TEST(ComPaths, DefaultExtension)
{
    struct Case
    {
        const char *path;
        const char *expected;
    };
    // A dot counts as the start of an extension only after the last slash and not as the first
    // character of the name, so ".cfg" gains a second one.
    const Case cases[] = {
        {"config", "config.cfg"},
        {"dir.d/config", "dir.d/config.cfg"},
        {"a.b", "a.b"},
        {".cfg", ".cfg.cfg"},
        {"", ".cfg"},
    };
    for (const Case &c : cases)
    {
        char path[128];
        I_CopyBounded(path, c.path, sizeof(path));
        Com_DefaultExtension(path, sizeof(path), ".cfg");
        EXPECT_STREQ(path, c.expected) << c.path;
    }
    // A long path keeps all of its characters.
    const std::string longName(100, 'n');
    char path[128];
    I_CopyBounded(path, longName.c_str(), sizeof(path));
    Com_DefaultExtension(path, sizeof(path), ".cfg");
    EXPECT_EQ(std::string(path), longName + ".cfg");
    // It never writes past the buffer.
    char small[8] = "abcdef";
    // Six characters and the terminator leave one free byte, so the extension is cut to its dot.
    Com_DefaultExtension(small, sizeof(small), ".cfg");
    EXPECT_STREQ(small, "abcdef.");
}

TEST(ComPaths, JoinPath3)
{
    char out[8];
    // The parts are joined without separators: 2 + 2 + 3 characters plus the terminator fill the 8
    // bytes exactly.
    Com_JoinPath3("ab", "cd", "efg", out, sizeof(out));
    EXPECT_STREQ(out, "abcdefg");

    std::memset(out, 'z', sizeof(out));
    EXPECT_TRUE(Com_RunTrapped([&] { Com_JoinPath3("ab", "cd", "efgh", out, sizeof(out)); }));
    EXPECT_EQ(Com_PendingErrorLevel(), ERR_DROP);
    EXPECT_NE(std::strstr(Com_ErrorMessage(), "filepath 'abcdefgh' is longer than 7 characters"), nullptr);
    EXPECT_EQ(out[0], 'z');  // nothing written
    Com_RecoverFromError();
}

TEST(ComByteOrder, ConvertsForLittleEndianHost)
{
    Com_InitByteOrder();
    // Swapping 0x0180 gives 0x8001, whose top bit is set, so the 32-bit result is sign-extended.
    // The little-endian call below extends its sign too, although it swaps nothing.
    EXPECT_EQ(Com_BigEndianShort(static_cast<int16_t>(0x0180)), static_cast<int32_t>(0xFFFF8001));
    EXPECT_EQ(Com_BigEndianShort(0x1234), 0x3412);
    EXPECT_EQ(Com_LittleEndianShort(static_cast<int16_t>(0x8001)), static_cast<int32_t>(0xFFFF8001));
    EXPECT_EQ(Com_BigEndianInt(0x12345678), 0x78563412);
    EXPECT_EQ(Com_LittleEndianInt(0x12345678), 0x12345678);
    EXPECT_EQ(Com_LittleEndianInt64(0x0102030405060708LL), 0x0102030405060708LL);
    EXPECT_EQ(Com_LittleEndianFloat(1.5f), 1.5f);
    EXPECT_EQ(Com_LittleEndianUInt(0xDEADBEEFu), 0xDEADBEEFu);

    // The roles are now reversed: big-endian calls pass values through and little-endian calls
    // swap them.
    Com_InitBigEndianSwaps();
    EXPECT_EQ(Com_BigEndianInt(0x12345678), 0x12345678);
    EXPECT_EQ(Com_LittleEndianInt64(0x0102030405060708LL), 0x0807060504030201LL);
    EXPECT_EQ(Com_LittleEndianUInt(0x11223344u), 0x44332211u);
    const float swapped = Com_LittleEndianFloat(1.5f);
    EXPECT_EQ(Com_LittleEndianFloat(swapped), 1.5f);
    EXPECT_NE(swapped, 1.5f);
    // The chosen conversion outlasts this test, so the setup for the host is restored before other
    // code converts anything.
    Com_InitByteOrder();
    EXPECT_EQ(Com_BigEndianInt(0x12345678), 0x78563412);
}

TEST(ComSurfaceTypes, NamesAndConstants)
{
    EXPECT_STREQ(Com_SurfaceTypeName(0), "default");
    EXPECT_STREQ(Com_SurfaceTypeName(31), "default");
    EXPECT_STREQ(Com_SurfaceTypeName(-1), "default");
    EXPECT_STREQ(Com_SurfaceTypeName(1), "bark");
    EXPECT_STREQ(Com_SurfaceTypeName(30), "tallgrass");
    EXPECT_EQ(Com_SurfaceTypeFromName("WOOD"), 21);
    EXPECT_EQ(Com_SurfaceTypeFromName("Default"), 0);
    // An unknown name gives -1, which keeps it apart from 0, the number of "default".
    EXPECT_EQ(Com_SurfaceTypeFromName("opaque"), -1);
    for (int type = 1; type < SURF_TYPE_COUNT; ++type)
    {
        EXPECT_EQ(Com_SurfaceTypeFromName(Com_SurfaceTypeName(type)), type);
        // The table has no entry for type 0, so type n sits at index n - 1, and the masked bits of
        // its flags hold n itself.
        EXPECT_EQ((com_surfaceTypes[type - 1].surfaceFlags & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT,
                  static_cast<uint32_t>(type));
    }

    EXPECT_FLOAT_EQ(Com_SurfaceTypeScale(12), 0.4f);
    EXPECT_FLOAT_EQ(Com_SurfaceTypeScale(13), 1.0f);
    EXPECT_FLOAT_EQ(Com_SurfaceTypeSecondScale(19), 0.2f);
    EXPECT_FLOAT_EQ(Com_SurfaceTypeMassScale(27), 0.15f);
    EXPECT_FLOAT_EQ(Com_SurfaceTypeMassScale(0), 1.0f);
    EXPECT_TRUE(Com_SurfaceTypePresetFlag(26));
    EXPECT_FALSE(Com_SurfaceTypePresetFlag(16));
    EXPECT_TRUE(Com_SurfaceTypeIsListed(23));
    EXPECT_FALSE(Com_SurfaceTypeIsListed(2));
}

TEST(ComHashKeyString, SumsWeightedCharactersAndFoldsTheSum)
{
    struct
    {
        const char *text;
        int n;
        // Character i is weighted with i + 119. For "ab" the sum is 11543 + 11760 = 23303; shifted
        // right by 10 it is 22, and 23303 ^ 22 gives 23313.
        int32_t hash;
    } const cases[] = {
        {"", 32, 0},
        {"ab", 32, 23303 ^ (23303 >> 10)},  // 97 * 119 + 98 * 120
        {"ab", 1, 11543 ^ (11543 >> 10)},   // 97 * 119
        {"\xff", 32, -119 ^ -1 ^ -1},       // characters are signed
    };
    for (const auto &c : cases)
        EXPECT_EQ(Com_HashKeyString(c.text, c.n), c.hash) << c.text << " " << c.n;
    // Only the first 32 characters count.
    EXPECT_EQ(Com_HashKeyString("0123456789abcdef0123456789abcdefXYZ", 32),
              Com_HashKeyString("0123456789abcdef0123456789abcdef", 32));
}
