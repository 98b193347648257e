// Info strings: reading, removing and setting pairs, stepping through them,
// and reading records through field tables.
#include "universal/info_string.h"

#include "animation/animation.h"
#include "game/game.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace
{
// Writable storage of the large capacity, since the functions under test edit in place. The copy
// is unchecked: the initial text may have at most BIG_INFO_STRING - 1 characters.
struct InfoBuffer
{
    char text[BIG_INFO_STRING];
    explicit InfoBuffer(const std::string &initial) { std::strcpy(text, initial.c_str()); }
};

// A string of exactly length characters made of pairs "\kNNN\v...".
std::string InfoOfLength(size_t length)
{
    std::string info = "\\k\\";
    // The length must be at least 3, or the unsigned subtraction wraps round. A length of 1,023
    // gives one key "k" with a value of 1,020 characters.
    info += std::string(length - info.size(), 'v');
    return info;
}

// Runs the work while a capture is alive and returns the text it gathered. The text is fetched
// before the capture goes out of scope.
template <class F>
std::string Printed(F &&work)
{
    PrintCapture capture;
    work();
    return capture.Text();
}
}  // namespace

TEST(InfoValueForKey, FindsTheFirstKeyIgnoringCase)
{
    struct Case
    {
        const char *info;
        const char *key;
        const char *value;
    };
    // A key has to match as a whole, so "nam" does not find "name". Of two keys that differ only
    // in case the earlier one wins. An empty value and an absent key both read as "", so a caller
    // cannot tell them apart.
    const Case cases[] = {
        {"\\name\\Bob\\team\\axis", "NAME", "Bob"},
        {"\\name\\Bob\\team\\axis", "team", "axis"},
        {"name\\Bob\\team\\axis", "name", "Bob"},  // no leading backslash
        {"\\a\\1\\A\\2", "a", "1"},
        {"\\a\\\\b\\2", "a", ""},
        {"\\a\\\\b\\2", "b", "2"},
        {"\\name\\Bob", "nam", ""},
        {"\\name\\Bob\\dangling", "dangling", ""},  // the string ends inside the key
        {"", "name", ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.value) << c.info << " / " << c.key;
    // Null for either argument is accepted and reads as an absent key.
    EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
    EXPECT_STREQ(Info_ValueForKey("\\a\\1", nullptr), "");
}

// Results live in two buffers used in turn, so the third call reuses the first one's storage and
// overwrites its text. A caller that needs more than two values at once has to copy them.
TEST(InfoValueForKey, AResultSurvivesExactlyOneFurtherCall)
{
    const char *info = "\\a\\first\\b\\second\\c\\third";
    const char *first = Info_ValueForKey(info, "a");
    const char *second = Info_ValueForKey(info, "b");
    EXPECT_STREQ(first, "first");
    const char *third = Info_ValueForKey(info, "c");
    EXPECT_EQ(third, first);
    EXPECT_STREQ(second, "second");
    EXPECT_STREQ(third, "third");
}

TEST(InfoValueForKey, OversizeKeysAndValuesAreDropErrors)
{
    // The key looked for, "x", is in neither string. The limits therefore apply to each key and
    // value passed on the way, not just to a match, and both report the same message.
    const std::string longKey = "\\" + std::string(MAX_INFO_KEY, 'k') + "\\v";
    const std::string longValue = "\\k\\" + std::string(MAX_INFO_VALUE, 'v');
    for (const std::string &info : {longKey, longValue})
    {
        const CapturedError error = Test_CaptureError([&] { Info_ValueForKey(info.c_str(), "x"); });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, "\025Info_ValueForKey: oversize key 8192");
    }
    // One character less is still read.
    const std::string fits = "\\k\\" + std::string(MAX_INFO_VALUE - 1, 'v');
    // The limit counts the terminator, so MAX_INFO_VALUE - 1 characters are the most that fit.
    EXPECT_EQ(std::strlen(Info_ValueForKey(fits.c_str(), "k")), static_cast<size_t>(MAX_INFO_VALUE - 1));
}

TEST(InfoRemoveKey, RemovesTheExactKeyInPlace)
{
    struct Case
    {
        const char *info;
        const char *key;
        const char *after;
    };
    // Unlike the lookup, removal respects case: "NAME" leaves "name" in place. Only the first of
    // two equal keys goes, so "\a\1\a\2" keeps its second pair. A key containing a backslash
    // removes nothing, and neither does a last key without a value.
    const Case cases[] = {
        {"\\name\\Bob\\x\\1", "NAME", "\\name\\Bob\\x\\1"},
        {"\\name\\Bob\\x\\1", "name", "\\x\\1"},
        {"\\name\\Bob\\x\\1", "x", "\\name\\Bob"},
        {"\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3"},
        {"\\a\\1\\a\\2", "a", "\\a\\2"},
        {"\\a\\1\\b\\2", "a\\1", "\\a\\1\\b\\2"},
        {"\\a\\1\\b\\2", "zz", "\\a\\1\\b\\2"},
        {"\\a\\1\\dangling", "dangling", "\\a\\1\\dangling"},
    };
    for (const Case &c : cases)
    {
        // Each form gets its own buffer, because removal rewrites the string it is given.
        InfoBuffer normal(c.info);
        Info_RemoveKey(normal.text, c.key);
        EXPECT_STREQ(normal.text, c.after) << c.info << " / " << c.key;
        InfoBuffer big(c.info);
        Info_RemoveKey_Big(big.text, c.key);
        EXPECT_STREQ(big.text, c.after) << c.info << " / " << c.key;
    }
}

TEST(InfoRemoveKey, StringsBeyondTheCapacityAreDropErrors)
{
    // The longest string the normal form accepts, 1,023 characters. Removing its only pair leaves
    // an empty string.
    InfoBuffer full(InfoOfLength(MAX_INFO_STRING - 1));
    EXPECT_EQ(std::strlen(Info_ValueForKey(full.text, "k")), static_cast<size_t>(MAX_INFO_STRING - 4));
    Info_RemoveKey(full.text, "k");
    EXPECT_STREQ(full.text, "");

    // One character more is an error for the normal form, although the buffer itself has room for
    // it.
    InfoBuffer over(InfoOfLength(MAX_INFO_STRING));
    CapturedError error = Test_CaptureError([&] { Info_RemoveKey(over.text, "k"); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Info_RemoveKey: oversize infostring");

    // The largest length the big form accepts. The key is absent, so the call only walks the
    // string and must raise nothing.
    InfoBuffer bigOver(InfoOfLength(BIG_INFO_STRING - 1));
    Info_RemoveKey_Big(bigOver.text, "zz");
    // BIG_INFO_STRING characters and a terminator would overrun an InfoBuffer, so this string
    // lives in a std::string that the function gets as writable data.
    std::string tooBig = InfoOfLength(BIG_INFO_STRING);
    error = Test_CaptureError([&] { Info_RemoveKey_Big(tooBig.data(), "k"); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Info_RemoveKey_Big: oversize infostring");
}

TEST(InfoSetValueForKey, ReplacesAddsAndCleansValues)
{
    InfoBuffer info("\\a\\1\\b\\2");
    // Setting first removes the old pair and then appends the new one, which is why the order of
    // pairs changes.
    Info_SetValueForKey(info.text, "a", "3");
    EXPECT_STREQ(info.text, "\\b\\2\\a\\3");  // moved to the end
    // Backslashes, semicolons and quotes are dropped from a value, since a backslash inside it
    // would split the pair: x;y"z\w is stored as xyzw.
    Info_SetValueForKey(info.text, "c", "x;y\"z\\w");
    EXPECT_STREQ(info.text, "\\b\\2\\a\\3\\c\\xyzw");
    // Cleaning leaves nothing of this value, and an empty value means removal, so the pair for "b"
    // disappears.
    Info_SetValueForKey(info.text, "b", "\\;\"");
    EXPECT_STREQ(info.text, "\\a\\3\\c\\xyzw");
    Info_SetValueForKey(info.text, "a", "");
    EXPECT_STREQ(info.text, "\\c\\xyzw");
    // A null value also stores nothing, and here there is no old pair to remove.
    Info_SetValueForKey(info.text, "new", nullptr);
    EXPECT_STREQ(info.text, "\\c\\xyzw");
}

TEST(InfoSetValueForKey, RefusesBadKeysWithAMessage)
{
    struct Case
    {
        const char *key;
        const char *message;
    };
    const Case cases[] = {
        {"a\\b", "\025Can't use keys with a \\\nkey: 'a\\b'\nvalue: 'v;1'"},
        {"a;b", "\025Can't use keys with a semicolon\nkey: 'a;b'\nvalue: 'v;1'"},
        {"a\"b", "\025Can't use keys with a \"\nkey: 'a\"b'\nvalue: 'v;1'"},
    };
    for (const Case &c : cases)
    {
        // The string already holds a pair under "a;b". It has to survive, which shows that the key
        // is checked before the old pair is removed. The message quotes the value as passed,
        // "v;1", not its cleaned form.
        InfoBuffer info("\\a;b\\1\\x\\2");
        const std::string printed = Printed([&] { Info_SetValueForKey(info.text, c.key, "v;1"); });
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_STREQ(info.text, "\\a;b\\1\\x\\2");
    }
}

TEST(InfoSetValueForKey, LengthLimitsOfBothForms)
{
    // 1,019 characters and a 4-character pair make exactly 1,023: accepted.
    InfoBuffer fits(InfoOfLength(MAX_INFO_STRING - 5));
    Info_SetValueForKey(fits.text, "z", "1");
    EXPECT_EQ(std::strlen(fits.text), static_cast<size_t>(MAX_INFO_STRING - 1));
    EXPECT_STREQ(Info_ValueForKey(fits.text, "z"), "1");

    // One more character is refused, and the key is then absent.
    InfoBuffer over(InfoOfLength(MAX_INFO_STRING - 5) + "\\z\\0");
    const std::string before = InfoOfLength(MAX_INFO_STRING - 5);
    std::string printed = Printed([&] { Info_SetValueForKey(over.text, "z", "12"); });
    EXPECT_NE(printed.find("Info string length exceeded\nkey: 'z'\nvalue: '12'\nInfo string:\n"), std::string::npos);
    EXPECT_EQ(std::string(over.text), before);

    // An info string already beyond the capacity is left alone.
    InfoBuffer oversize(InfoOfLength(MAX_INFO_STRING));
    printed = Printed([&] { Info_SetValueForKey(oversize.text, "z", "1"); });
    EXPECT_NE(printed.find("Info_SetValueForKey: oversize infostring"), std::string::npos);
    EXPECT_EQ(std::strlen(oversize.text), static_cast<size_t>(MAX_INFO_STRING));

    // A pair that cannot be formatted whole is never stored cut short.
    InfoBuffer empty("");
    // The value has 1,021 characters and "\key\" adds five. The pair of 1,026 is too long by
    // itself, whatever the info string holds, and gets a message of its own.
    const std::string longValue(MAX_INFO_STRING - 3, 'v');
    printed = Printed([&] { Info_SetValueForKey(empty.text, "key", longValue.c_str()); });
    EXPECT_NE(printed.find("Info buffer length exceeded, not including key/value pair in response\n"),
              std::string::npos);
    EXPECT_STREQ(empty.text, "");

    // The large form holds what the normal form cannot.
    InfoBuffer large(InfoOfLength(MAX_INFO_STRING + 100));
    Info_SetValueForKeyLarge(large.text, "z", longValue.c_str());
    EXPECT_EQ(Info_ValueForKey(large.text, "z"), longValue);
    // A four-character pair would bring this to BIG_INFO_STRING exactly, one more than fits beside
    // the terminator.
    InfoBuffer largeOver(InfoOfLength(BIG_INFO_STRING - 4));
    printed = Printed([&] { Info_SetValueForKeyLarge(largeOver.text, "z", "1"); });
    EXPECT_NE(printed.find("Big info string length exceeded\nkey: 'z'\nvalue: '1'\n"), std::string::npos);
    EXPECT_EQ(std::strlen(largeOver.text), static_cast<size_t>(BIG_INFO_STRING - 4));
}

TEST(InfoNextPair, StepsThroughPairs)
{
    const char *cursor = "\\a\\1\\bb\\22\\dangling";
    // The function is told no buffer sizes, so the caller has to provide room for the longest key
    // and value in its string.
    char key[64];
    char value[64];
    Info_NextPair(&cursor, key, value);
    EXPECT_STREQ(key, "a");
    EXPECT_STREQ(value, "1");
    // The cursor stops on the backslash of the next pair, ready for the next call.
    EXPECT_STREQ(cursor, "\\bb\\22\\dangling");
    Info_NextPair(&cursor, key, value);
    EXPECT_STREQ(key, "bb");
    EXPECT_STREQ(value, "22");
    Info_NextPair(&cursor, key, value);
    EXPECT_STREQ(key, "dangling");
    EXPECT_STREQ(value, "");
    EXPECT_STREQ(cursor, "");
    // At the end of the string the call yields an empty key and does not move. A loop over the
    // pairs can stop on the empty key.
    Info_NextPair(&cursor, key, value);
    EXPECT_STREQ(key, "");
    EXPECT_STREQ(cursor, "");
}

// --- Field tables -------------------------------------------------------------

namespace
{
// One member for each kind of storage the field types write. The rows reach them by byte offset,
// so a member's type has to agree with the field type in its row.
struct TestRecord
{
    char displayName[16];
    char longText[1024];
    char shortText[64];
    char midText[256];
    int32_t count;
    int32_t enabled;
    float scale;
    int32_t fireTime;
    int32_t effect;
    int32_t sound;
    int32_t custom;
    int32_t untouched;
    XModel *model;
};

// Counts handler calls so that a test can prove the handler ran once. A test that uses the count
// resets it first.
int typeZeroCalls;
void CopyDisplayName(void *destination, const char *value)
{
    ++typeZeroCalls;
    // With a short value such as "Tank", strncpy fills the rest of the 15 bytes with zeros, which
    // ends the string. The terminator depends on the value being shorter than 15 characters.
    std::strncpy(static_cast<char *>(destination), value, 15);
}

// Custom parser for the tests. It stores the type and the value's length in one number, so the
// result proves that both arrived: type 12 with "abc" gives 12 * 100 + 3 = 1203. The value
// "refuse" makes it fail without writing.
bool ParseCustom(void *record, const char *value, int type, int offset)
{
    if (!std::strcmp(value, "refuse"))
        return false;
    auto *field = reinterpret_cast<int32_t *>(static_cast<uint8_t *>(record) + offset);
    *field = type * 100 + static_cast<int32_t>(std::strlen(value));
    return true;
}

// The effect and material rows share one member, as neither may write to it. The last two rows
// share "untouched": one has no key in the text, the other has a key but type -1, and both must
// leave the member alone.
const InfoFieldDef testFields[] = {
    {"displayName", offsetof(TestRecord, displayName), IFT_HANDLER},
    {"longText", offsetof(TestRecord, longText), IFT_STRING_1024},
    {"shortText", offsetof(TestRecord, shortText), IFT_STRING_64},
    {"midText", offsetof(TestRecord, midText), IFT_STRING_256},
    {"count", offsetof(TestRecord, count), IFT_INT},
    {"enabled", offsetof(TestRecord, enabled), IFT_BOOL},
    {"scale", offsetof(TestRecord, scale), IFT_FLOAT},
    {"fireTime", offsetof(TestRecord, fireTime), IFT_MILLISECONDS},
    {"viewFlashEffect", offsetof(TestRecord, effect), IFT_EFFECT},
    {"hudIcon", offsetof(TestRecord, effect), IFT_MATERIAL},
    {"fireSound", offsetof(TestRecord, sound), IFT_SOUND},
    {"custom", offsetof(TestRecord, custom), IFT_CUSTOM_FIRST},
    {"untouched", offsetof(TestRecord, untouched), IFT_INT},
    {"skipped", offsetof(TestRecord, untouched), -1},
};

TestRecord FreshRecord()
{
    TestRecord record;
    // The fill makes stray writes and missing zero-fills visible: an integer nobody wrote reads
    // 0x11111111. The three members set below carry values of their own for checks that a field
    // was left alone.
    std::memset(&record, 0x11, sizeof(record));
    record.untouched = 77;
    record.sound = 99;
    record.effect = 55;
    return record;
}

// The two long values exceed their fields on purpose, to show that they are cut to 1,023 and 63
// characters. The whole text is longer than MAX_INFO_STRING, so reading fields is not bound by
// that limit.
const std::string fieldInfo = "\\displayName\\Tank\\longText\\" + std::string(1500, 'L') + "\\shortText\\" +
                              std::string(100, 'S') +
                              "\\midText\\mid\\count\\-42\\enabled\\7\\scale\\0.25"
                              "\\fireTime\\1.5\\viewFlashEffect\\fx\\hudIcon\\icon\\fireSound\\boom\\custom\\abc"
                              "\\skipped\\5";
}  // namespace

TEST(InfoReadFields, StoresEveryBuiltInTypeAndLeavesMissingFieldsAlone)
{
    TestRecord record = FreshRecord();
    typeZeroCalls = 0;
    // The limit is exclusive: IFT_CUSTOM_FIRST + 1 admits exactly one custom type.
    ASSERT_TRUE(Info_ReadFieldsIntoRecord(&record, testFields, ARRAY_COUNT(testFields), fieldInfo.c_str(),
                                          IFT_CUSTOM_FIRST + 1, ParseCustom, CopyDisplayName));
    EXPECT_EQ(typeZeroCalls, 1);
    EXPECT_STREQ(record.displayName, "Tank");
    EXPECT_EQ(std::string(record.longText), std::string(1023, 'L'));
    EXPECT_EQ(std::string(record.shortText), std::string(63, 'S'));
    EXPECT_STREQ(record.midText, "mid");
    EXPECT_EQ(record.midText[255], 0);  // the rest of the field is zero-filled
    EXPECT_EQ(record.count, -42);
    // Any non-zero number is meant to become 1, so the 7 in the text is not stored as it is.
    EXPECT_EQ(record.enabled, 1);
    EXPECT_FLOAT_EQ(record.scale, 0.25f);
    // The text gives seconds and the record holds milliseconds: 1.5 * 1000.
    EXPECT_EQ(record.fireTime, 1500);
    EXPECT_EQ(record.effect, 55);  // effects and materials are not loaded
    EXPECT_EQ(record.sound, 99);   // no g_connectpaths yet: left alone
    EXPECT_EQ(record.custom, 1203);
    EXPECT_EQ(record.untouched, 77);
}

TEST(InfoReadFields, SoundFieldsAreFilledOnlyWhileConnectPathsIsZero)
{
    // The global is pointed at a local record, so it has to be put back before the test returns.
    // Otherwise later readers would follow a pointer to a dead object.
    const DvarRecord *saved = g_connectpaths;
    DvarRecord connectPaths{};
    connectPaths.type = DVAR_TYPE_INT;
    g_connectpaths = &connectPaths;
    const InfoFieldDef sound[] = {{"fireSound", offsetof(TestRecord, sound), IFT_SOUND}};

    TestRecord record = FreshRecord();
    // The record is zero-initialised, so the setting reads 0 and the field is written. The missing
    // callbacks do no harm, as the table has no row that needs them.
    EXPECT_TRUE(Info_ReadFields(&record, sound, 1, "\\fireSound\\boom", 0, nullptr, nullptr));
    EXPECT_EQ(record.sound, 0);

    connectPaths.current.integer = 2;
    record = FreshRecord();
    EXPECT_TRUE(Info_ReadFields(&record, sound, 1, "\\fireSound\\boom", 0, nullptr, nullptr));
    EXPECT_EQ(record.sound, 99);
    g_connectpaths = saved;
}

TEST(InfoReadFields, CountsCustomRefusalsBadTypesAndModels)
{
    TestRecord record = FreshRecord();
    // No rows is a successful read of nothing, while a negative count is refused.
    EXPECT_TRUE(Info_ReadFieldsIntoRecord(&record, testFields, 0, "", 0, nullptr, nullptr));
    EXPECT_FALSE(Info_ReadFieldsIntoRecord(&record, testFields, -1, "", 0, nullptr, nullptr));

    // A refusing custom parser ends the read at once.
    const InfoFieldDef refused[] = {
        {"custom", offsetof(TestRecord, custom), IFT_CUSTOM_FIRST},
        {"count", offsetof(TestRecord, count), IFT_INT},
    };
    record = FreshRecord();
    // The count row comes after the refused one and has a value in the text. Its untouched fill
    // pattern shows that the read really stopped.
    EXPECT_FALSE(Info_ReadFieldsIntoRecord(&record, refused, 2, "\\custom\\refuse\\count\\5", IFT_CUSTOM_FIRST + 1,
                                           ParseCustom, nullptr));
    EXPECT_EQ(record.count, 0x11111111);

    // A type at or beyond the custom limit is a drop error.
    const CapturedError error = Test_CaptureError([&] {
        // The same row with the limit lowered to its own type, so it now counts as unknown, even
        // though a parser is supplied.
        Info_ReadFieldsIntoRecord(&record, refused, 1, "\\custom\\abc", IFT_CUSTOM_FIRST, ParseCustom, nullptr);
    });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Bad field type 12\n");

    // A model that cannot be found fails the read, but later rows are read.
    // Models are registered in the hunk and read from loose files: an
    // earlier test in this binary may have left zones switched on.
    if (!com_hunk.base)
        Hunk_CreateMain();
    // The switch is shared by all tests in the binary, so its old state is restored at the end.
    const bool fastFileWas = Com_UsingFastFiles();
    Test_UseFastFile(false);
    const InfoFieldDef withModel[] = {
        {"model", offsetof(TestRecord, model), IFT_MODEL},
        {"count", offsetof(TestRecord, count), IFT_INT},
    };
    record = FreshRecord();
    const bool read = Info_ReadFields(&record, withModel, 2, "\\model\\info_test_model\\count\\3", 0, nullptr, nullptr);
    // Registering the same name gives the pointer the field should hold. Comparing against it
    // keeps the test independent of whether the model exists: null then goes with a failed read.
    XModel *expected = Model_RegisterWithHunk("info_test_model");
    EXPECT_EQ(record.model, expected);
    EXPECT_EQ(read, expected != nullptr);
    // The count row is read whether or not the model row before it succeeded.
    EXPECT_EQ(record.count, 3);
    Test_UseFastFile(fastFileWas);
}
