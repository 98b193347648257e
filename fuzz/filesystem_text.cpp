// The text files a mod brings: the first byte of an input says which file the
// rest is.
//   0  a localized string file (".str") of the english folder;
//   1  a CSV table, read from disk and parsed;
//   2  a sound-alias file ("soundaliases/<name>.csv"), parsed and built into
//      alias lists;
//   3  a graph file's text.
// Every file buffer goes back to the file system's load stack, and the hunk
// is emptied after each input.
#include "fuzz/fuzz.h"
#include "filesystem/filesystem.h"
#include "filesystem/fs_text.h"
#include "filesystem/loc.h"
#include "filesystem/snd_alias.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <string>
#include <vector>

namespace
{
FuzzFolders fuzz_folders;

void Prepare()
{
    if (!fuzz_folders.base.empty())
        return;
    // The localized folder must exist when the file system starts.
    fuzz_folders = Fuzz_StartModFileSystem("fuzztext", {}, {"main/english/fuzz/x.str"});
    Dvar_AssignStringByName("loc_translate", "1");
    Dvar_AssignStringByName("loc_warnings", "1");
    Dvar_AssignStringByName("loc_warningsAsErrors", "0");
}

void WriteGameFile(const std::string &name, const std::string &bytes)
{
    Fuzz_WriteFile(fuzz_folders.mod + "/" + name, bytes.data(), bytes.size());
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const int held = FS_LoadStack();
    switch (data[0] & 3)
    {
    case 0:
        Fuzz_WriteFile(fuzz_folders.base + "/main/english/fuzz/x.str", rest.data(), rest.size());
        Fuzz_RunTrapped([&] {
            Loc_ResetStrings();
            Loc_LoadStringFile("fuzz/x.str", data[0] & 4);
            Loc_FindString("FUZZ_A");
        });
        Loc_ResetStrings();
        break;
    case 1:
        WriteGameFile("tables/fuzz.csv", rest);
        Fuzz_RunTrapped([] {
            int columns = 0;
            int rows = 0;
            char **cells = nullptr;
            if (Csv_LoadFile("tables/fuzz.csv", &columns, &rows, &cells))
                Csv_CheckComplete("tables/fuzz.csv", columns, rows, cells);
        });
        break;
    case 2:
        WriteGameFile("soundaliases/fuzz.csv", rest);
        // As a map start reads them: every alias file, parsed into one
        // build list and built into the slot's alias lists.
        Fuzz_RunTrapped([] { Com_ReadSoundAliasFiles("maps/mp/mp_test.mapbsp", "all_mp", 2); });
        if (!Com_SoundAliasSlotLoaded(2))
            Fuzz_Finding("the alias files were not read");
        Com_UnloadSoundAliases(2);
        Com_ClearBuildSoundAliases();
        break;
    case 3: {
        std::string text = rest.c_str();
        Fuzz_RunTrapped([&] {
            GraphFloat graph{};
            GraphFloat_ParseBuffer(&graph, text.c_str(), "fuzz/graph");
            for (float x : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f})
                GraphFloat_Evaluate(&graph, x);
        });
        break;
    }
    }
    if (FS_LoadStack() != held)
        Fuzz_Finding("a file buffer was not given back (load stack %d, was %d)", FS_LoadStack(), held);
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    return {
        '\0' + std::string("VERSION 1\nCONFIG \"C:\\\\a.cfg\"\nFILENOTES \"notes\"\n\nREFERENCE A\n"
                           "LANG_ENGLISH \"Hello &&1, welcome\"\n\nREFERENCE B\nLANG_ENGLISH \"Line\\none\"\n"
                           "ENDMARKER\n"),
        '\4' + std::string("\xef\xbb\xbfREFERENCE A\nLANG_ENGLISH \"a\" LANG_FRENCH \"b\"\nENDMARKER"),
        '\1' + std::string("name,value,other\n# comment\nfirst,1,\"quoted, text\"\n\n\nsecond,2\r\nthird,,3\n"),
        '\2' + std::string("name,file,vol_min,vol_max,pitch_min,pitch_max,dist_min,dist_max,channel,type,probability,"
                           "loop,masterslave,loadspec,subtitle,compression,secondaryaliasname,volumefalloffcurve,"
                           "startdelay,speakermap,reverb,lfe percentage,center percentage,platform,envelop_min,"
                           "envelop_max,envelop percentage\n"
                           "weap_fire,weapons/fire.wav,0.8,1,0.9,1.1,120,5000,weapon,streamed,1,nonlooping,,"
                           "all_mp,,,,default,0,,,0,0,,0,0,0\n"
                           "weap_fire,weapons/fire2.wav,0.8,1,0.9,1.1,120,5000,weapon,loaded,0.5,looping,master,"
                           "mp_test,SUB_TEXT,,weap_echo,linear,10,default,fulldrylevel,0.1,0.2,pc,10,20,0.5\n"),
        '\3' + std::string("WEAPONGRAPHFILE\n\n3\n0.0000 0.0000\n0.5000 0.7500\n1.0000 1.0000\n"),
        '\3' + std::string("{\n0.0 1.0\n1.0 0.0\n}\n"),
    };
}
}  // namespace

FUZZ_TARGET(filesystem_text, Run, Seeds);
