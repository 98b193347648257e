// The zip reader behind ".zqd" archives on a damaged archive file: the end
// record and central directory, every entry's record, local header, comment
// and extra fields, lookups by name, and reading every entry to its end
// (stored and deflated), as the file system indexes and reads an archive
// that a mod or a download brought.
#include "fuzz/fuzz.h"
#include "filesystem/fs_zip.h"
#include "tools/writers/zip_writer.h"

#include <string>
#include <vector>

namespace
{
void ReadCurrentEntry(ZipReader *reader)
{
    static char buffer[4096];
    if (Zip_OpenEntry(reader) != ZIP_OK)
        return;
    Zip_GetLocalExtra(reader, buffer, sizeof(buffer));
    // At most a few megabytes per entry: a bomb is read in part only.
    for (int chunk = 0; chunk < 1024; chunk++)
    {
        const int got = Zip_ReadEntry(reader, chunk & 1 ? nullptr : buffer, sizeof(buffer));
        Zip_Tell(reader);
        if (got <= 0 || Zip_AtEnd(reader))
            break;
    }
    Zip_CloseEntry(reader);
}

void Run(const uint8_t *data, size_t size)
{
    Fuzz_InitCore();
    const std::string path = Fuzz_TempFolder() + "/archive.zqd";
    Fuzz_WriteFile(path, data, size);
    Fuzz_RunTrapped([&] {
        ZipReader *reader = Zip_Open(path.c_str());
        if (!reader)
            return;
        ZipGlobalInfo global;
        if (Zip_GetGlobalInfo(reader, &global) == ZIP_OK)
        {
            static char comment[70000];
            Zip_GetComment(reader, comment, sizeof(comment));
            std::vector<std::string> names;
            std::vector<uint32_t> positions;
            int result = Zip_GoToFirstEntry(reader);
            for (uint32_t i = 0; result == ZIP_OK && i < global.entryCount && i < 4096; i++)
            {
                ZipEntryInfo info;
                char name[ZIP_MAX_NAME];
                static char extra[70000];
                static char entryComment[70000];
                if (Zip_GetEntryInfo(reader, &info, name, sizeof(name), extra, sizeof(extra), entryComment,
                                     sizeof(entryComment)) == ZIP_OK)
                {
                    names.push_back(name);
                    uint32_t position = 0;
                    if (Zip_GetEntryPosition(reader, &position) == ZIP_OK)
                        positions.push_back(position);
                    ReadCurrentEntry(reader);
                }
                result = Zip_GoToNextEntry(reader);
            }
            // Lookups by name and by remembered position, as the file
            // system's index uses them.
            for (size_t i = 0; i < names.size() && i < 64; i++)
            {
                if (Zip_LocateEntry(reader, names[i].c_str(), i & 1 ? 1 : 2) == ZIP_OK)
                    ReadCurrentEntry(reader);
            }
            for (size_t i = 0; i < positions.size() && i < 64; i++)
            {
                if (Zip_SetEntryPosition(reader, positions[i]) == ZIP_OK)
                    ReadCurrentEntry(reader);
            }
            // A second reader of the same archive.
            if (ZipReader *copy = Zip_Reopen(path.c_str(), reader))
            {
                if (Zip_GoToFirstEntry(copy) == ZIP_OK)
                    ReadCurrentEntry(copy);
                Zip_Close(copy);
            }
        }
        Zip_Close(reader);
    });
}

std::vector<std::string> Seeds()
{
    const std::string text = "set sv_hostname test\nexec other.cfg\n";
    std::string long_text;
    for (int i = 0; i < 200; i++)
        long_text += "line " + std::to_string(i) + " of a deflated member\n";
    ZipTestMember deflated{"maps/mp/mp_test.mapbsp", long_text};
    deflated.deflated = true;
    ZipTestMember folder{"sound/", ""};
    ZipTestMember badHeader{"bad.cfg", text};
    badHeader.badLocalHeader = true;
    ZipTestMember mismatch{"mismatch.cfg", long_text};
    mismatch.methodMismatch = true;
    mismatch.deflated = true;
    ZipTestMember shortSize{"short.cfg", text};
    shortSize.compressedSizeDelta = -5;
    ZipTestMember badCrc{"crc.cfg", text};
    badCrc.crcOverride = 0x12345678;
    ZipTestOptions withComment;
    withComment.comment = "archive comment";
    withComment.prefix = "leading bytes before the archive";
    ZipTestOptions countsDiffer;
    countsDiffer.endRecordCountDelta = 1;
    return {
        ZipTest_Build({{"fileSysCheck.cfg", "1"}, {"default_mp.cfg", text}}),
        ZipTest_Build({deflated, folder, {"Mixed/Case.TXT", "x"}}, withComment),
        ZipTest_Build({badHeader, mismatch}),
        ZipTest_Build({shortSize, badCrc}, countsDiffer),
    };
}
}  // namespace

FUZZ_TARGET(filesystem_zip, Run, Seeds);
