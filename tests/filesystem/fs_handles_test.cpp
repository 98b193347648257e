// File handles: the name check, opening over the search path, reading,
// seeking, whole-file reads and the slot limits.
#include "filesystem/fs_local.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Makes letters whose order shows where a read started. The step of 7 alone would repeat after 26
// bytes; i / 13 shifts it, so byte 0 is 'A' but byte 26 is 'A' + (182 + 2) % 26 = 'C'. The whole
// repeats after 169 bytes, which does not divide 1000, so a 1000-byte chunk that is lost or read
// twice changes the comparison.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++)
        data[i] = static_cast<char>('A' + (i * 7 + i / 13) % 26);
    return data;
}

const std::string kBig = Pattern(50000);

// Starts the file system on one archive with sound and damaged entries, next to loose files in
// main and players. Most tests open files by name and then look into fs_handleSlots to check which
// slot and which archive reader were taken. Handles are process-wide slots, so tests close what
// they open, except where a restart is meant to do it.
class FsHandlesTest : public FsTestBase
{
protected:
    FsHandlesTest() : FsTestBase("h") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        ZipTestMember shortStored{"short.bin", Pattern(5000), false};
        // The entry records 1000 bytes less data than it has, so reading it ends before the 5000
        // bytes it promises.
        shortStored.compressedSizeDelta = -1000;
        ZipTestMember badHeader{"badheader.cfg", "never read", false};
        badHeader.badLocalHeader = true;
        // big.bin and stored.bin hold the same bytes with the flag on and off, so the reading and
        // seeking tests can run one set of checks over both kinds of entry.
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {
                                                       {"maps/mp/x.gsc", "// x script\n"},
                                                       {"big.bin", kBig, true},
                                                       {"stored.bin", kBig, false},
                                                       {"empty.txt", ""},
                                                       shortStored,
                                                       badHeader,
                                                   }));
        WriteWholeFile(base_ + "/main/loose.gsc", "// loose script\n");
        WriteWholeFile(base_ + "/main/server.cfg", "set a 1\n");
        WriteWholeFile(base_ + "/main/ban.txt", "banned\n");
        WriteWholeFile(base_ + "/main/empty.cfg", "");
        WriteWholeFile(base_ + "/players/p.gsc", "// players may hold loose files\n");
        // A folder with the ending of a file that may be loose. Opening it must therefore fail
        // because it is a folder, not because of the rule about archives.
        mkdir((base_ + "/main/folder.cfg").c_str(), 0700);
        Start();
    }

    // Reads until FS_Read gives zero or less. An error ends the loop just like the end of the
    // file, so callers notice it by comparing the text. The handle stays open.
    static std::string ReadHandle(FileHandle handle, int chunk)
    {
        std::string out;
        std::vector<char> buffer(static_cast<size_t>(chunk));
        for (;;)
        {
            int n = FS_Read(buffer.data(), chunk, handle);
            // With a chunk of 3, the 8 bytes of server.cfg arrive as 3, 3 and 2, and the fourth
            // call ends the loop.
            if (n <= 0)
                return out;
            out.append(buffer.data(), static_cast<size_t>(n));
        }
    }
};
}  // namespace

TEST_F(FsHandlesTest, NamesAreCheckedBeforeAnyLookup)
{
    // One name with the expected verdict; clean is compared for accepted names only.
    struct Case
    {
        const char *name;
        bool accepted;
        const char *clean;
    };
    // Leading separators are dropped, backslashes become slashes and doubled separators shrink to
    // one. A dot that stands alone or ends the name is removed, but the slashes around it stay:
    // "a/./b." becomes "a//b". Two dots or two colons in a row refuse the name, while a single
    // colon passes.
    const Case cases[] = {
        {"..\\x", false, ""},     {"a..b", false, ""},
        {"a::b", false, ""},      {"/\\maps//mp\\x.gsc", true, "maps/mp/x.gsc"},
        {"a/./b.", true, "a//b"}, {"a:b", true, "a:b"},
        {"x.cfg", true, "x.cfg"},
    };
    for (const Case &c : cases)
    {
        char clean[FS_OS_PATH_SIZE];
        EXPECT_EQ(FS_CleanRelativeName(c.name, clean), c.accepted) << c.name;
        if (c.accepted)
        {
            EXPECT_STREQ(clean, c.clean) << c.name;
        }
    }
    // The limit lies between the two lengths: 256 characters are refused, and 255, after
    // substr(1), are accepted.
    std::string longName(256, 'n');
    char clean[FS_OS_PATH_SIZE];
    EXPECT_FALSE(FS_CleanRelativeName(longName.c_str(), clean));
    EXPECT_TRUE(FS_CleanRelativeName(longName.substr(1).c_str(), clean));

    for (const char *refused : {"..\\x", "a..b", "a::b", "../main/server.cfg"})
    {
        // Starts at a value other than 0, so the check below proves that a refused open overwrites
        // the handle.
        FileHandle handle = 7;
        EXPECT_EQ(FS_FOpenFileRead(refused, &handle, 0), -1) << refused;
        EXPECT_EQ(handle, 0) << refused;
        EXPECT_FALSE(FS_FileExists(refused));
    }
    FileHandle handle;
    // 12 is the length of "// x script\n". The handle then carries the cleaned name, not the one
    // passed in.
    EXPECT_EQ(FS_FOpenFileRead("/\\maps//mp\\x.gsc", &handle, 0), 12);
    EXPECT_NE(handle, 0);
    EXPECT_STREQ(FS_HandleName(handle), "maps/mp/x.gsc");
    FS_CloseHandle(handle);
    EXPECT_EQ(FS_FOpenFileRead(longName.c_str(), &handle, 0), -1);
}

TEST_F(FsHandlesTest, LooseFilesOfTheMainFolderMustComeFromArchives)
{
    FileHandle handle;
    ::testing::internal::CaptureStderr();
    // -2 means that the file was found but may not be used from there; a file that is not found
    // gives -1.
    EXPECT_EQ(FS_FOpenFileRead("loose.gsc", &handle, 0), -2);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle, 0);
    EXPECT_NE(printed.find("Error: loose.gsc must be in an ZQD or not in the main directory\n"), std::string::npos)
        << printed;
    // The existence test applies no such rule.
    EXPECT_TRUE(FS_FileExists("loose.gsc"));

    // With fs_restrict set, the message no longer mentions the main directory. The dvar is put
    // back before the loop below, which opens loose files again.
    Dvar_AssignBoolByName("fs_restrict", true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FS_FOpenFileRead("loose.gsc", &handle, 0), -2);
    printed = ::testing::internal::GetCapturedStderr();
    Dvar_AssignBoolByName("fs_restrict", false);
    EXPECT_NE(printed.find("Error: loose.gsc must be in an ZQD\n"), std::string::npos) << printed;

    // server.cfg and ban.txt may be loose in main because of their endings. p.gsc has the same
    // ending as the refused loose.gsc but lies in players.
    for (const char *name : {"server.cfg", "ban.txt", "p.gsc"})
    {
        EXPECT_GT(FS_FOpenFileRead(name, &handle, 0), 0) << name;
        EXPECT_NE(handle, 0) << name;
        FS_CloseHandle(handle);
    }
    // A folder is not a file.
    EXPECT_EQ(FS_FOpenFileRead("folder.cfg", &handle, 0), -1);
    EXPECT_FALSE(FS_FileExists("folder.cfg"));
    EXPECT_EQ(FS_FOpenFileRead("nowhere.cfg", &handle, 0), -1);
    EXPECT_EQ(handle, 0);
}

TEST_F(FsHandlesTest, ReadsArchiveEntriesAndLooseFilesWhole)
{
    for (const char *name : {"big.bin", "stored.bin"})
    {
        void *buffer = nullptr;
        ASSERT_EQ(FS_ReadFile(name, &buffer), static_cast<int>(kBig.size())) << name;
        // The load stack counts buffers that were handed out and not yet freed, so each successful
        // read into a buffer needs its FS_FreeFileBuffer.
        EXPECT_EQ(FS_LoadStack(), 1);
        EXPECT_EQ(std::memcmp(buffer, kBig.data(), kBig.size()), 0) << name;
        // The buffer is one byte longer than the file and ends in a zero, so text can be used as a
        // C string. The returned length leaves that byte out.
        EXPECT_EQ(static_cast<char *>(buffer)[kBig.size()], 0);
        FS_FreeFileBuffer(buffer);
        EXPECT_EQ(FS_LoadStack(), 0);
        // A null buffer asks for the length alone. Nothing is handed out, so nothing has to be
        // freed.
        EXPECT_EQ(FS_ReadFile(name, nullptr), static_cast<int>(kBig.size()));
    }
    for (const char *name : {"empty.txt", "empty.cfg"})
    {
        void *buffer = nullptr;
        ASSERT_EQ(FS_ReadFile(name, &buffer), 0) << name;
        // An empty file still gives a buffer, holding just the closing zero, and it must be freed.
        // Length 0 is thus different from a failed read, which gives -1 and a null buffer.
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(static_cast<char *>(buffer)[0], 0);
        FS_FreeFileBuffer(buffer);
    }
    void *buffer = reinterpret_cast<void *>(1);
    EXPECT_EQ(FS_ReadFile("missing.cfg", &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(FS_LoadStack(), 0);

    FileHandle handle;
    ASSERT_EQ(FS_FOpenFileRead("server.cfg", &handle, 0), 8);
    EXPECT_EQ(FS_HandleLength(handle), 8);
    EXPECT_EQ(ReadHandle(handle, 3), "set a 1\n");
    EXPECT_EQ(FS_HandleTell(handle), 8);
    EXPECT_NE(FS_HandleFile(handle), nullptr);
    FS_CloseHandle(handle);
    EXPECT_EQ(FS_Read(&buffer, 1, handle), 0);  // a closed handle reads nothing
    // 0 stands for no handle, the value a failed open leaves behind.
    EXPECT_EQ(FS_Read(&buffer, 1, 0), 0);
}

TEST_F(FsHandlesTest, ShortReadsAreErrorsNotFullLengths)
{
    void *buffer = reinterpret_cast<void *>(1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FS_ReadFile("short.bin", &buffer), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(FS_LoadStack(), 0);
    // Slot 1 is the first one the main thread gets, so an empty slot shows that the failed read
    // closed its handle.
    EXPECT_EQ(fs_handleSlots[1].file, nullptr);

    // An entry whose local header is damaged opens a handle that reads
    // nothing; reading it whole is an error.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FS_ReadFile("badheader.cfg", &buffer), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(buffer, nullptr);
    FileHandle handle;
    // The open still reports 10, the length of "never read". The damage shows up in the read,
    // which passes on the error of the zip library.
    EXPECT_EQ(FS_FOpenFileRead("badheader.cfg", &handle, 0), 10);
    char bytes[10];
    EXPECT_EQ(FS_Read(bytes, 10, handle), ZIP_PARAM_ERROR);
    FS_CloseHandle(handle);
}

TEST_F(FsHandlesTest, ConcurrentReadersOfOneArchive)
{
    FileHandle first, second, third;
    // The first open borrows the reader that belongs to the archive. While it is taken, further
    // opens from the same archive get a reader of their own; a shared one would have a single
    // position for all.
    ASSERT_EQ(FS_FOpenFileRead("big.bin", &first, 0), static_cast<int>(kBig.size()));
    ASSERT_EQ(FS_FOpenFileRead("big.bin", &second, 0), static_cast<int>(kBig.size()));
    ASSERT_EQ(FS_FOpenFileRead("maps/mp/x.gsc", &third, 0), 12);
    const ArchiveRecord *archive = fs_handleSlots[first].archive;
    ASSERT_NE(archive, nullptr);
    // inUse is a mark on the shared reader, not a count of handles: it is 1 with three handles
    // open and falls to 0 as soon as the first is closed, although two are left.
    EXPECT_EQ(archive->inUse, 1);
    EXPECT_EQ(fs_handleSlots[first].privateReader, 0);
    EXPECT_EQ(fs_handleSlots[first].file, archive->reader);
    EXPECT_EQ(fs_handleSlots[second].privateReader, 1);
    EXPECT_EQ(fs_handleSlots[third].privateReader, 1);

    // Interleaved reads each follow their own entry; the first slot keeps
    // reporting its own entry's size although others opened after it.
    std::string a, b;
    char chunk[1000];
    // 50 rounds of 1000 bytes cover the 50000 bytes exactly, so a short read is not expected even
    // in the last round.
    for (int i = 0; i < 50; i++)
    {
        ASSERT_EQ(FS_Read(chunk, 1000, first), 1000);
        a.append(chunk, 1000);
        ASSERT_EQ(FS_Read(chunk, 1000, second), 1000);
        b.append(chunk, 1000);
    }
    EXPECT_EQ(a, kBig);
    EXPECT_EQ(b, kBig);
    EXPECT_EQ(FS_HandleLength(first), static_cast<int>(kBig.size()));
    EXPECT_EQ(ReadHandle(third, 5), "// x script\n");

    FS_CloseHandle(first);
    EXPECT_EQ(archive->inUse, 0);
    FS_CloseHandle(second);
    FS_CloseHandle(third);
    FileHandle again;
    ASSERT_GT(FS_FOpenFileRead("stored.bin", &again, 0), 0);
    // The shared reader is free again, so a new open takes it instead of making a private one.
    EXPECT_EQ(fs_handleSlots[again].privateReader, 0);
    FS_CloseHandle(again);
}

TEST_F(FsHandlesTest, SeekingArchiveEntriesAndFiles)
{
    for (const char *name : {"big.bin", "stored.bin", "server.cfg"})
    {
        bool loose = !std::strcmp(name, "server.cfg");
        // The two branches differ in kind, so the result is a temporary string, a copy of kBig in
        // the archive case. Binding it to a const reference keeps it alive until the end of the
        // loop body.
        const std::string &data = loose ? std::string("set a 1\n") : kBig;
        int size = static_cast<int>(data.size());
        FileHandle handle;
        ASSERT_EQ(FS_FOpenFileRead(name, &handle, 0), size);
        char buffer[200];
        // The first read must stay inside the file: server.cfg has 8 bytes, so 6 are taken there.
        int first = loose ? 6 : 100;
        ASSERT_EQ(FS_Read(buffer, first, handle), first);

        EXPECT_EQ(FS_SeekHandle(handle, 0, FS_SEEK_CUR), 0) << name;
        EXPECT_EQ(FS_HandleTell(handle), first);
        EXPECT_EQ(FS_SeekHandle(handle, 3, FS_SEEK_SET), 0) << name;  // backwards: reopen and skip
        EXPECT_EQ(FS_HandleTell(handle), 3) << name;
        ASSERT_EQ(FS_Read(buffer, 2, handle), 2);
        EXPECT_EQ(std::string(buffer, 2), data.substr(3, 2)) << name;
        // Reading 2 bytes from position 3 led to 5, so going back 2 gives 3 again.
        EXPECT_EQ(FS_SeekHandle(handle, -2, FS_SEEK_CUR), 0) << name;
        EXPECT_EQ(FS_HandleTell(handle), 3) << name;
        EXPECT_EQ(FS_SeekHandle(handle, 0, FS_SEEK_END), 0) << name;
        EXPECT_EQ(FS_HandleTell(handle), size) << name;
        EXPECT_EQ(FS_SeekHandle(handle, -4, FS_SEEK_END), 0) << name;
        // Asking for 10 bytes when 4 are left gives those 4, not an error. For server.cfg they are
        // "a 1\n".
        ASSERT_EQ(FS_Read(buffer, 10, handle), loose ? 4 : 4) << name;
        EXPECT_EQ(std::string(buffer, 4), data.substr(static_cast<size_t>(size - 4))) << name;
        EXPECT_EQ(FS_SeekHandle(handle, 0, FS_SEEK_SET), 0) << name;
        EXPECT_EQ(FS_HandleTell(handle), 0) << name;
        if (!loose)
        {
            // A position before the start and an origin that is none of the three constants are
            // both refused. This is checked for archive entries only.
            EXPECT_EQ(FS_SeekHandle(handle, -5, FS_SEEK_SET), -1);
            EXPECT_EQ(FS_SeekHandle(handle, 5, 7), -1);
        }
        FS_CloseHandle(handle);
    }
}

TEST_F(FsHandlesTest, TheFiftiethOpenOnTheMainThreadStopsTheMap)
{
    std::vector<FileHandle> handles;
    // The main thread has the slots 1 to 49, handed out in rising order; slot 0 is left out
    // because handle 0 means none.
    for (int i = 0; i < 49; i++)
    {
        FileHandle handle;
        ASSERT_GT(FS_FOpenFileRead("server.cfg", &handle, 0), 0) << i;
        handles.push_back(handle);
    }
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 49);
    ::testing::internal::CaptureStderr();
    // The raised error leaves FS_FOpenFileRead without returning, so it has to be caught here for
    // the test to go on. Before it is raised, the open files are printed with their slots.
    CapturedError error = Test_CaptureError([] {
        FileHandle handle;
        FS_FOpenFileRead("server.cfg", &handle, 0);
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, 1);
    EXPECT_NE(error.message.find("FS_HandleForFile: none free"), std::string::npos);
    EXPECT_NE(printed.find("FILE  1: 'server.cfg'"), std::string::npos) << printed;

    // Other thread types have their own slots; when those are used up the
    // open fails with a warning.
    FileHandle other;
    // The third argument is the thread type. Type 3 has a single slot, 61, which is still free
    // although the main thread has none left.
    EXPECT_GT(FS_FOpenFileRead("server.cfg", &other, 3), 0);
    EXPECT_EQ(other, 61);
    FileHandle none = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FS_FOpenFileRead("server.cfg", &none, 3), -1);
    printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(none, 0);
    EXPECT_NE(printed.find("FS_HandleForFile: none free (3)"), std::string::npos) << printed;
    FS_CloseHandle(other);
    for (FileHandle handle : handles)
        FS_CloseHandle(handle);
}

TEST_F(FsHandlesTest, ReadFileWithEmptyNameIsFatal)
{
    // The call ends the process, so it runs in a child, whose exit code and stderr text are
    // checked.
    EXPECT_EXIT(FS_ReadFile("", nullptr), ::testing::ExitedWithCode(1), "FS_ReadFile with empty name");
}

TEST_F(FsHandlesTest, RestartClosesEveryHandle)
{
    FileHandle archived, loose;
    ASSERT_GT(FS_FOpenFileRead("big.bin", &archived, 0), 0);
    ASSERT_GT(FS_FOpenFileRead("server.cfg", &loose, 0), 0);
    ::testing::internal::CaptureStderr();
    // The test does not close its two handles: the restart has to empty their slots, and the old
    // numbers are used afterwards only to look at those slots.
    FS_Restart(0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs_handleSlots[archived].file, nullptr);
    EXPECT_EQ(fs_handleSlots[loose].file, nullptr);
    EXPECT_GT(FS_ReadFile("big.bin", nullptr), 0);
}

TEST_F(FsHandlesTest, HandleModes)
{
    FileHandle handle;
    // Without a place for a handle, mode 0 just tells whether the file exists, so the result is 1
    // and not the length 8.
    EXPECT_EQ(FSH_FOpenFile("server.cfg", nullptr, 0), 1);
    EXPECT_EQ(FSH_FOpenFile("server.cfg", &handle, 0), 8);
    EXPECT_EQ(fs_handleSlots[handle].fileSize, 8);
    FS_CloseHandle(handle);
    EXPECT_EQ(FSH_FOpenFile("out.txt", &handle, 1), 0);
    EXPECT_EQ(fs_handleSlots[handle].sync, 0);
    FS_CloseHandle(handle);
    // Modes 1 and 3 both open for writing and return 0; mode 3 also sets sync in the slot.
    EXPECT_EQ(FSH_FOpenFile("out.txt", &handle, 3), 0);
    EXPECT_EQ(fs_handleSlots[handle].sync, 1);
    FS_WriteBuffer("line\n", 5, handle);
    // The handle is still open here, so the text can be on disk only if the write itself flushed
    // it.
    EXPECT_EQ(ReadWholeFile(home_ + "/main/out.txt"), "line\n");  // flushed at once
    FS_CloseHandle(handle);
    EXPECT_EXIT(FSH_FOpenFile("x", &handle, 9), ::testing::ExitedWithCode(1), "FSH_FOpenFile: bad mode");
}
