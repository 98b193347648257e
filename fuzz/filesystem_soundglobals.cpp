// The sound globals tables a mod brings ("soundaliases/globals/*.csv"): an
// input is the five tables reverb, bus, curves, speakermap and effects, in
// that order, separated by "\n##\n" (a missing one is an empty file).  They
// are loaded as a map start loads them, and every curve read is evaluated
// across its range and beyond.
#include "fuzz/fuzz.h"
#include "filesystem/snd_alias.h"
#include "tests/filesystem/snd_test_fixture.h"
#include "universal/com_memory.h"

#include <string>
#include <vector>

namespace
{
const char *const TABLES[] = {"reverb", "bus", "curves", "speakermap", "effects"};

std::string fuzz_mod;

void Run(const uint8_t *data, size_t size)
{
    if (fuzz_mod.empty())
        fuzz_mod = Fuzz_StartModFileSystem("fuzzsndglobals").mod;
    std::vector<std::string> parts = Fuzz_SplitParts(data, size);
    parts.resize(std::size(TABLES));
    for (size_t i = 0; i < parts.size(); i++)
    {
        const std::string path = fuzz_mod + "/soundaliases/globals/" + TABLES[i] + ".csv";
        Fuzz_WriteFile(path, parts[i].data(), parts[i].size());
    }
    const int held = FS_LoadStack();
    Fuzz_RunTrapped([] {
        Snd_LoadGlobals(&snd_globals);
        for (const SndCurve &curve : snd_globals.curves)
        {
            if (!curve.name[0])
                continue;
            for (float x : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f})
                Snd_EvaluateCurve(&curve, x);
            Snd_EvaluateCurveNormalized(&curve, 50.0f, 0.0f, 100.0f);
        }
        for (SndSpeakerMap &map : snd_globals.speakerMaps)
        {
            if (!map.name[0])
                continue;
            for (int sources : {1, 2})
            {
                for (int destinations : {2, 6})
                {
                    if (SndChannelMatrix *matrix = Snd_FindChannelMatrix(&map, sources, destinations))
                        Snd_MatrixGet(matrix, sources - 1, destinations - 1);
                }
            }
        }
    });
    if (FS_LoadStack() != held)
        Fuzz_Finding("a file buffer was not given back (load stack %d, was %d)", FS_LoadStack(), held);
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    // The standard tables the alias tests rely on, in this target's order.
    std::vector<std::string> standard;
    for (const char *table : TABLES)
    {
        for (const ZipTestMember &member : SndTest_StandardGlobals())
        {
            if (member.name == std::string("soundaliases/globals/") + table + ".csv")
                standard.push_back(member.data);
        }
    }
    std::vector<std::string> noDefaults = standard;
    noDefaults[2] = "linear,0,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n";
    noDefaults[0] = "name,room\nsmall,-1000\n";
    std::vector<std::string> shortRows = standard;
    shortRows[2] = "default,0,1\n";
    shortRows[3] = "name,src_count,dst_count,src_channel,left,right\ndefault,2,6,1,0.5,0.5\n";
    shortRows[1] = "name,volumeMod,maxVoices\nworld,1\n,,\n";
    return {
        Fuzz_JoinParts(standard),
        Fuzz_JoinParts(noDefaults),
        Fuzz_JoinParts(shortRows),
    };
}
}  // namespace

FUZZ_TARGET(filesystem_soundglobals, Run, Seeds);
