// Memory files: the run encoding's exact bytes, round trips in the raw,
// run-encoded and compressed forms, and capacity and damage checks.
#include "universal/com_memfile.h"

#include "tests/support/error_capture.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The form is not detected when a file is opened: a reader has to be told the one the writer used.
// Run encoding is what a file does unless it is stopped.
enum class Form
{
    Raw,
    RunEncoded,
    Compressed,
};

const char *FormName(Form form)
{
    return form == Form::Raw ? "raw" : form == Form::RunEncoded ? "run-encoded" : "compressed";
}

// Bytes that neither run-encode nor compress well, the same for a seed.
std::vector<uint8_t> Noise(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t &byte : bytes)
    {
        // The unsigned product wraps by definition, so the sequence is the same on every platform.
        // The byte is taken from bit 16 up because the low bits of such a generator repeat after
        // short periods.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

std::unique_ptr<MemFile> NewFile() { return std::make_unique<MemFile>(); }

// The file writes straight into the vector's storage, and the vector's size is the capacity. The
// vector must outlive the file and must not be resized meanwhile.
void OpenForWriting(MemFile *file, std::vector<uint8_t> &buffer, Form form, bool errorIsFatal = false)
{
    MemFile_InitForWriting(file, static_cast<int>(buffer.size()), buffer.data(), errorIsFatal,
                           form == Form::Compressed);
    // Run encoding is stopped right after the init, before any data, so the whole payload is raw.
    if (form == Form::Raw)
        MemFile_StopRunEncoding(file);
}

// The size is passed apart from the buffer because a written file usually fills only the front of
// its buffer.
void OpenForReading(MemFile *file, const std::vector<uint8_t> &buffer, int size, Form form)
{
    MemFile_InitForReading(file, size, buffer.data(), form == Form::Compressed);
    if (form == Form::Raw)
        MemFile_StopRunEncoding(file);
}

// The payload of segment 0 of a closed single-segment file.
std::vector<uint8_t> EncodeRunEncoded(const std::vector<uint8_t> &data)
{
    // The doubled size leaves ample room: a literal unit costs at most one count byte on top of
    // its 8 bytes, and the 64 covers the length word and the tail.
    std::vector<uint8_t> buffer(data.size() * 2 + 64);
    auto file = NewFile();
    OpenForWriting(file.get(), buffer, Form::RunEncoded);
    MemFile_WriteData(file.get(), static_cast<int>(data.size()), data.data());
    // Segment number -1 ends the open segment without starting another. The length word and the
    // final size are read only after this.
    MemFile_BeginSegment(file.get(), -1);
    EXPECT_FALSE(file->failed);
    // The length word is stored low byte first and counts its own 4 bytes, so with a single
    // segment it equals the file size.
    const int32_t length = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24;
    EXPECT_EQ(length, file->size);
    return std::vector<uint8_t>(buffer.begin() + 4, buffer.begin() + file->size);
}

// The run encoding works in units of 8 bytes, so the count here is in units, not bytes.
std::vector<uint8_t> Units(int count, uint8_t fill)
{
    return std::vector<uint8_t>(static_cast<size_t>(count) * 8, fill);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
}  // namespace

TEST(MemFile, RunEncodingBytes)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> data;
        std::vector<uint8_t> encoded;
    };
    std::vector<uint8_t> eleven = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<uint8_t> unitWithZeroWord = {0, 0, 0, 0, 0, 0, 0, 1};
    // A byte from 0x01 to 0x7F is followed by that many literal units. 0x80 plus n stands for n
    // zero units, at most 126, because 0xFF is taken: it marks a tail of fewer than 8 bytes and is
    // followed by the tail's length and bytes. So 127 zero units become 0xFE, 0x81. A tail of
    // zeros is still stored in full.
    const Case cases[] = {
        {"16 zero bytes", Units(2, 0), {0x82}},
        {"unit and a 3-byte tail", eleven, {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0x03, 9, 10, 11}},
        {"one word zero is not a zero unit", unitWithZeroWord, Concat({{0x01}, unitWithZeroWord})},
        {"127 literal units", Units(127, 7), Concat({{0x7F}, Units(127, 7)})},
        {"128 literal units", Units(128, 7), Concat({{0x7F}, Units(127, 7), {0x01}, Units(1, 7)})},
        {"126 zero units", Units(126, 0), {0xFE}},
        {"127 zero units", Units(127, 0), {0xFE, 0x81}},
        {"zeros between literals", Concat({Units(1, 5), Units(3, 0), Units(2, 6)}),
         Concat({{0x01}, Units(1, 5), {0x83, 0x02}, Units(2, 6)})},
        {"only a tail", {0, 0, 0}, {0xFF, 0x03, 0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(EncodeRunEncoded(c.data), c.encoded) << c.what;

        // And it reads back.
        std::vector<uint8_t> buffer(4 + c.encoded.size());
        // Two bytes are enough for the length: the largest case takes 4 + 1026 = 1030 bytes. The
        // upper two stay 0 from the vector's construction.
        buffer[0] = static_cast<uint8_t>(buffer.size());
        buffer[1] = static_cast<uint8_t>(buffer.size() >> 8);
        std::copy(c.encoded.begin(), c.encoded.end(), buffer.begin() + 4);
        auto file = NewFile();
        OpenForReading(file.get(), buffer, static_cast<int>(buffer.size()), Form::RunEncoded);
        // The fill of 0xAA makes sure that decoded zero units are really written and not just
        // skipped.
        std::vector<uint8_t> out(c.data.size(), 0xAA);
        MemFile_ReadData(file.get(), static_cast<int>(out.size()), out.data());
        EXPECT_FALSE(file->failed) << c.what;
        EXPECT_EQ(out, c.data) << c.what;
    }
}

TEST(MemFile, SegmentLengthWords)
{
    std::vector<uint8_t> buffer(64, 0xEE);
    auto file = NewFile();
    OpenForWriting(file.get(), buffer, Form::Raw);
    // Starting segment 1 closes segment 0 while it is empty, so its length word is 4, counting
    // only itself. Segment 1 then has 4 + 5 = 9 bytes, and the file 13.
    MemFile_BeginSegment(file.get(), 1);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    MemFile_WriteData(file.get(), 5, data);
    MemFile_BeginSegment(file.get(), -1);
    EXPECT_EQ(file->size, 4 + 9);
    const std::vector<uint8_t> expected = {4, 0, 0, 0, 9, 0, 0, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 13), expected);
}

TEST(MemFile, RoundTripInEveryForm)
{
    const std::vector<uint8_t> noise = Noise(5000, 12345);
    const std::vector<uint8_t> zeros(40000, 0);
    const std::string text = "a saved string";
    int rawSize = 0;

    // Raw has to come first, because the other two forms are measured against the size it leaves
    // in rawSize. That size is 45,023 + 40,008 = 85,031 bytes, which fits the buffer.
    for (Form form : {Form::Raw, Form::RunEncoded, Form::Compressed})
    {
        std::vector<uint8_t> buffer(120000);
        auto writer = NewFile();
        OpenForWriting(writer.get(), buffer, form);
        MemFile_AppendInt(writer.get(), 0x12345678);
        // The extra byte stores the terminating zero, which MemFile_ReadString needs to find the
        // end of the text.
        MemFile_AppendSmall(writer.get(), static_cast<int>(text.size() + 1), text.c_str());
        // These are 5,000 zero units, or about 40 bytes when run-encoded. The saving is close to
        // 40,000 bytes, so the margin of 35,000 leaves room for the count bytes of everything
        // else.
        MemFile_WriteData(writer.get(), static_cast<int>(zeros.size()), zeros.data());
        MemFile_WriteData(writer.get(), static_cast<int>(noise.size()), noise.data());
        MemFile_BeginSegment(writer.get(), 1);
        MemFile_AppendInt(writer.get(), -7);
        for (int i = 0; i < 10000; i++)
            MemFile_AppendInt(writer.get(), i);
        MemFile_BeginSegment(writer.get(), -1);
        ASSERT_FALSE(writer->failed) << FormName(form);
        // The 40,000 zero bytes shrink in both encoded forms.
        if (form == Form::Raw)
            rawSize = writer->size;
        else
            EXPECT_LT(writer->size, rawSize - 35000) << FormName(form);
        // The stream starts at byte 4, behind the length word. The 6 in 0x68 stands for a window
        // of 2^(6 + 8) = 16,384 bytes, and 0x6805 is a multiple of 31, as a zlib header must be.
        if (form == Form::Compressed)
        {
            // A zlib stream with a 16 KB window at the fastest level.
            EXPECT_EQ(buffer[4], 0x68);
            EXPECT_EQ(buffer[5], 0x05);
        }

        auto reader = NewFile();
        OpenForReading(reader.get(), buffer, writer->size, form);
        EXPECT_EQ(MemFile_ReadInt(reader.get()), 0x12345678) << FormName(form);
        EXPECT_EQ(std::string(MemFile_ReadString(reader.get())), text) << FormName(form);
        // Filled with ones, so that the zeros compared below must come from the file.
        std::vector<uint8_t> zerosBack(zeros.size(), 1);
        MemFile_ReadData(reader.get(), static_cast<int>(zerosBack.size()), zerosBack.data());
        EXPECT_EQ(zerosBack, zeros) << FormName(form);
        std::vector<uint8_t> noiseBack(noise.size());
        MemFile_ReadData(reader.get(), static_cast<int>(noiseBack.size()), noiseBack.data());
        EXPECT_EQ(noiseBack, noise) << FormName(form);

        // The next value must be the -7 that was written first after segment 1 began.
        MemFile_SeekSegment(reader.get(), 1);
        EXPECT_EQ(MemFile_ReadInt(reader.get()), -7) << FormName(form);
        // One flag stands for 10,000 checks. The &= does not short-circuit, so every value is
        // still read after a mismatch.
        bool allMatch = true;
        for (int i = 0; i < 10000; i++)
            allMatch &= MemFile_ReadInt(reader.get()) == i;
        EXPECT_TRUE(allMatch) << FormName(form);
        EXPECT_FALSE(reader->failed) << FormName(form);
    }
}

TEST(MemFile, WritesPastTheCapacityFailWithoutOverrun)
{
    // 200 bytes of noise cannot be brought down to 64 in any form, so each pass of the loop has to
    // run out of room.
    const std::vector<uint8_t> data = Noise(200, 99);
    for (Form form : {Form::Raw, Form::RunEncoded, Form::Compressed})
    {
        // 64 usable bytes, followed by guard bytes that must stay untouched.
        std::vector<uint8_t> buffer(64 + 32, 0xC3);
        auto file = NewFile();
        // The init is called directly because OpenForWriting would pass all 96 bytes as the
        // capacity and leave no guard bytes.
        MemFile_InitForWriting(file.get(), 64, buffer.data(), false, form == Form::Compressed);
        if (form == Form::Raw)
            MemFile_StopRunEncoding(file.get());
        MemFile_WriteData(file.get(), static_cast<int>(data.size()), data.data());
        // The failure is checked only after the segment is closed, so a form that finds the lack
        // of room while finishing its output is covered too.
        MemFile_BeginSegment(file.get(), -1);
        EXPECT_TRUE(file->failed) << FormName(form);
        EXPECT_LE(file->position, 64) << FormName(form);
        for (size_t i = 64; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], 0xC3) << FormName(form) << " byte " << i;

        // A failed file stays failed: nothing more is written.
        const int32_t position = file->position;
        // Even a single byte must be refused, and the position must not move.
        MemFile_WriteData(file.get(), 1, data.data());
        EXPECT_EQ(file->position, position) << FormName(form);
    }
}

TEST(MemFile, OverflowWithFatalErrorsIsADropError)
{
    // The length word takes 4 of the 16 bytes, which leaves 12 for the 32 bytes of data.
    std::vector<uint8_t> buffer(16);
    const uint8_t data[32] = {1};
    auto file = NewFile();
    // Test_CaptureError runs the lambda and hands back the error raised in it. The file lives
    // outside the lambda, so its state can be looked at afterwards.
    CapturedError error = Test_CaptureError([&] {
        OpenForWriting(file.get(), buffer, Form::Raw, true);
        MemFile_WriteData(file.get(), sizeof(data), data);
    });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, 1);
    EXPECT_EQ(error.message, "Trying to write corrupted file");
    // The failed mark must be set even though the error cut the write short.
    EXPECT_TRUE(file->failed);

    // Uncompressible data that cannot be finished in the room left.
    std::vector<uint8_t> small(40);
    std::vector<uint8_t> noise(2000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<uint8_t>(i * 151 + (i >> 3) * 17);
    error = Test_CaptureError([&] {
        // The same file object is opened again after its failure, so the init has to put it back
        // into a usable state.
        OpenForWriting(file.get(), small, Form::Compressed, true);
        MemFile_AppendSmall(file.get(), static_cast<int>(noise.size()), noise.data());
        MemFile_EndSegment(file.get());
    });
    // The message names MemFile_EndSegment: the shortage shows when the compressed stream is
    // finished, not when the data is appended.
    EXPECT_EQ(error.message, "MemFile_EndSegment: Out of memory");
    EXPECT_TRUE(file->failed);
}

TEST(MemFile, ShortReadsFail)
{
    // Raw: 8 bytes wanted with 4 left.
    std::vector<uint8_t> buffer = {12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto file = NewFile();
    // The nines show which bytes a read has touched. The first read fills out[0] to out[3]; the
    // second must fail without copying the 4 bytes that are left.
    uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    CapturedError error = Test_CaptureError([&] {
        OpenForReading(file.get(), buffer, static_cast<int>(buffer.size()), Form::Raw);
        MemFile_ReadData(file.get(), 4, out);
        MemFile_ReadData(file.get(), 8, out);
    });
    EXPECT_EQ(error.message, "Trying to read corrupted file");
    EXPECT_TRUE(file->failed);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[4], 9);
    // Reading a string from a failed file gives an empty string, not null, and raises no new
    // error.
    EXPECT_STREQ(MemFile_ReadString(file.get()), "");

    // Run-encoded: a literal group that claims more bytes than the file has.
    std::vector<uint8_t> truncated = {9, 0, 0, 0, 0x02, 1, 2, 3, 4};
    // The count byte 0x02 promises 16 literal bytes but only 4 follow. The length word 9 matches
    // the file, so the fault can be found only while decoding.
    error = Test_CaptureError([&] {
        OpenForReading(file.get(), truncated, static_cast<int>(truncated.size()), Form::RunEncoded);
        uint8_t units[16];
        MemFile_ReadData(file.get(), 16, units);
    });
    EXPECT_EQ(error.message, "Trying to read corrupted file");
    EXPECT_TRUE(file->failed);

    // Compressed: damaged stream.
    std::vector<uint8_t> damaged = {12, 0, 0, 0, 0x68, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The zlib header is valid here. The 0xFF after it selects block type 3, which deflate
    // reserves, so decoding fails at the first block.
    error = Test_CaptureError([&] {
        OpenForReading(file.get(), damaged, static_cast<int>(damaged.size()), Form::Compressed);
        uint8_t bytes[4];
        MemFile_ReadData(file.get(), 4, bytes);
    });
    EXPECT_EQ(error.message, "Trying to read corrupted file");

    // A length word that points past the end.
    std::vector<uint8_t> badLength = {200, 0, 0, 0, 1};
    // The word claims 200 bytes in a file of 5. The error comes from opening the file, with no
    // read needed.
    error = Test_CaptureError(
        [&] { OpenForReading(file.get(), badLength, static_cast<int>(badLength.size()), Form::Raw); });
    EXPECT_EQ(error.message, "Trying to read corrupted file");
}

TEST(MemFile, StringLongerThanTheGatherBufferIsADropError)
{
    // The file holds MEMFILE_GATHER_SIZE + 9 characters and then a zero. The string is properly
    // ended inside the file, so only its length can cause the error.
    std::vector<uint8_t> buffer(4 + MEMFILE_GATHER_SIZE + 10, 'x');
    // Only the low 16 bits of the length are stored, which is right as long as MEMFILE_GATHER_SIZE
    // is at most 65,521.
    buffer[0] = static_cast<uint8_t>(buffer.size());
    buffer[1] = static_cast<uint8_t>(buffer.size() >> 8);
    buffer[2] = 0;
    buffer[3] = 0;
    buffer.back() = 0;
    auto file = NewFile();
    CapturedError error = Test_CaptureError([&] {
        OpenForReading(file.get(), buffer, static_cast<int>(buffer.size()), Form::Raw);
        MemFile_ReadString(file.get());
    });
    EXPECT_EQ(error.message, "Trying to read corrupted file");
    EXPECT_TRUE(file->failed);
}

// --- The save-game streams of the dvars and the console channels -------------------

namespace
{
// A file of bytes laid out by hand: one raw segment holding the payload.
std::vector<uint8_t> RawSegment(const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> buffer(4 + payload.size());
    // The length word counts its own 4 bytes: a payload of 4 bytes gives 8.
    const uint32_t length = static_cast<uint32_t>(buffer.size());
    for (int i = 0; i < 4; i++)
        buffer[i] = static_cast<uint8_t>(length >> (8 * i));
    std::copy(payload.begin(), payload.end(), buffer.begin() + 4);
    return buffer;
}

void PutInt(std::vector<uint8_t> &out, int32_t value)
{
    // The cast to unsigned comes before the shift so that a negative value gives its plain bit
    // pattern; -1 becomes four 0xFF bytes, low byte first.
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

void PutText(std::vector<uint8_t> &out, const std::string &text)
{
    // Texts in these streams carry a length in front and no zero at the end, unlike those read by
    // MemFile_ReadString.
    PutInt(out, static_cast<int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
}  // namespace

TEST(SaveStream, DvarsRoundTripAndRestore)
{
    TestCore_DeclarePrintDvars();
    const DvarRecord *number = Dvar_DeclareInt("ss_number", 3, 0, 100, DVAR_FLAG_USER_INFO, "test");
    const DvarRecord *text = Dvar_DeclareString("ss_text", "before", DVAR_FLAG_USER_INFO, "test");
    // This dvar lacks the flag that the write below selects by, so it must stay out of the stream.
    const DvarRecord *other = Dvar_DeclareString("ss_other", "unsaved", 0, "test");
    Dvar_AssignInt(number, 42);
    Dvar_AssignText(text, "saved text");

    std::vector<uint8_t> buffer(1 << 16);
    auto writer = NewFile();
    OpenForWriting(writer.get(), buffer, Form::RunEncoded);
    Dvar_WriteToSaveStream(writer.get(), DVAR_FLAG_USER_INFO);
    MemFile_BeginSegment(writer.get(), -1);
    ASSERT_FALSE(writer->failed);

    // All three values are changed after saving. The two flagged ones must return to their saved
    // values, while the third must keep its change.
    Dvar_AssignInt(number, 7);
    Dvar_AssignText(text, "changed");
    Dvar_AssignText(other, "changed too");
    const DvarRecord *restore = Dvar_Lookup("sv_restoreDvars");
    ASSERT_NE(restore, nullptr);
    Dvar_AssignBool(restore, true);

    auto reader = NewFile();
    OpenForReading(reader.get(), buffer, writer->size, Form::RunEncoded);
    Dvar_ReadFromSaveStream(reader.get());
    EXPECT_FALSE(reader->failed);
    EXPECT_EQ(number->current.integer, 42);
    EXPECT_STREQ(text->current.string, "saved text");
    EXPECT_STREQ(other->current.string, "changed too");
    // The read keeps the value it replaced, and this mark says that there is one to give back.
    EXPECT_TRUE(number->hasSavedValue);

    // restoreDvars gives back the values the stream replaced.
    Dvar_RestoreDvars_f();
    // The value given back is 7, the one held just before the read, not the declared default of 3.
    // Restoring also clears the mark.
    EXPECT_EQ(number->current.integer, 7);
    EXPECT_STREQ(text->current.string, "changed");
    EXPECT_FALSE(number->hasSavedValue);
    // The setting is global and would otherwise stay on for tests that run later.
    Dvar_AssignBool(restore, false);
}

TEST(SaveStream, DvarStreamCreatesUnknownNamesAndRejectsOversizeTexts)
{
    TestCore_DeclarePrintDvars();
    std::vector<uint8_t> payload;
    PutText(payload, "ss_unknown_name");
    PutText(payload, "from the save");
    // A length of -1 where the next name would start ends the list.
    PutInt(payload, -1);
    std::vector<uint8_t> buffer = RawSegment(payload);
    auto file = NewFile();
    OpenForReading(file.get(), buffer, static_cast<int>(buffer.size()), Form::Raw);
    Dvar_ReadFromSaveStream(file.get());
    const DvarRecord *created = Dvar_Lookup("ss_unknown_name");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->type, DVAR_TYPE_STRING);
    // A name nobody has declared becomes a string dvar marked as external, whatever its value
    // looks like.
    EXPECT_TRUE(created->flags & DVAR_FLAG_EXTERNAL);
    EXPECT_STREQ(created->current.string, "from the save");

    std::vector<uint8_t> oversize;
    // The length stands alone with no text behind it. The message must be about the size, so the
    // limit is checked before any text is read.
    PutInt(oversize, 32768);
    buffer = RawSegment(oversize);
    CapturedError error = Test_CaptureError([&] {
        OpenForReading(file.get(), buffer, static_cast<int>(buffer.size()), Form::Raw);
        Dvar_ReadFromSaveStream(file.get());
    });
    EXPECT_EQ(error.level, 1);
    EXPECT_EQ(error.message, "SAVE_STRING_MAX_SIZE exceeded in save game");
}

TEST(SaveStream, ConsoleChannelsRoundTripAndRejectBadRecords)
{
    TestCore_DeclarePrintDvars();
    ::testing::internal::CaptureStderr();
    // Starting the channels prints to stderr, and the capture keeps that out of the test output.
    Con_StartChannels();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(Con_OpenChannel("ss_saved_channel", false));
    int savedIndex = -1;
    ASSERT_TRUE(Con_FindChannel("ss_saved_channel", &savedIndex));

    std::vector<uint8_t> buffer(4096);
    auto writer = NewFile();
    OpenForWriting(writer.get(), buffer, Form::Raw);
    Con_WriteChannelsToSave(writer.get());
    MemFile_BeginSegment(writer.get(), -1);
    ASSERT_FALSE(writer->failed);
    // count, then index, length and name per open channel.
    EXPECT_EQ(buffer[4], CON_BUILTIN_CHANNEL_COUNT + 1);

    ::testing::internal::CaptureStderr();
    Con_StartChannels();
    ::testing::internal::GetCapturedStderr();
    // Starting again closes the extra channel. Without this check the lookup after the read could
    // succeed without the stream having done anything.
    ASSERT_FALSE(Con_IsChannelOpen(savedIndex));
    auto reader = NewFile();
    OpenForReading(reader.get(), buffer, writer->size, Form::Raw);
    Con_ReadChannelsFromSave(reader.get());
    EXPECT_FALSE(reader->failed);
    int index = -1;
    ASSERT_TRUE(Con_FindChannel("ss_saved_channel", &index));
    // The channel must return under its old index, not just the next free one, and the built-in
    // channels must keep theirs.
    EXPECT_EQ(index, savedIndex);
    EXPECT_TRUE(Con_FindChannel("script", &index));
    EXPECT_EQ(index, CON_CHANNEL_SCRIPT);

    struct Bad
    {
        int32_t index;
        std::string name;
    };
    // The cases are an index past the end, a negative index, an empty name and a name of 31
    // characters, which is already too long. The last two use index 40, so that only the name can
    // be at fault.
    for (const Bad &bad : {Bad{256, "x"}, Bad{-1, "x"}, Bad{40, ""}, Bad{40, std::string(31, 'n')}})
    {
        std::vector<uint8_t> payload;
        // The count of 1 makes the reader expect exactly one record, the bad one.
        PutInt(payload, 1);
        PutInt(payload, bad.index);
        PutText(payload, bad.name);
        std::vector<uint8_t> badBuffer = RawSegment(payload);
        CapturedError error = Test_CaptureError([&] {
            OpenForReading(reader.get(), badBuffer, static_cast<int>(badBuffer.size()), Form::Raw);
            Con_ReadChannelsFromSave(reader.get());
        });
        EXPECT_EQ(error.message, "GAME_ERR_SAVEGAME_BAD") << bad.index << " '" << bad.name << "'";
    }

    ::testing::internal::CaptureStderr();
    // Puts the global channel table back to its starting state, so that ss_saved_channel does not
    // reach later tests.
    Con_StartChannels();
    ::testing::internal::GetCapturedStderr();
}
