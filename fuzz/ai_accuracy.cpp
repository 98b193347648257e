// Weapon accuracy graph files as a mod brings them, read as a weapon's load
// reads them: the input is the graph "accuracy/aivsai/fuzz", "\n##\n", the
// graph "accuracy/aivsplayer/fuzz", both named by a bullet weapon.
#include "ai/ai.h"
#include "database/db_records.h"
#include "fuzz/fuzz.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string fuzz_mod;

void Run(const uint8_t *data, size_t size)
{
    if (fuzz_mod.empty())
        fuzz_mod = Fuzz_StartModFileSystem("fuzzaccu").mod;
    std::vector<std::string> parts = Fuzz_SplitParts(data, size);
    parts.resize(2);
    Fuzz_WriteFile(fuzz_mod + "/accuracy/aivsai/fuzz", parts[0].data(), parts[0].size());
    Fuzz_WriteFile(fuzz_mod + "/accuracy/aivsplayer/fuzz", parts[1].data(), parts[1].size());
    static WeaponDef def;
    std::memset(&def, 0, sizeof(def));
    def.aiVsAiAccuracyGraph = "fuzz";
    def.aiVsPlayerAccuracyGraph = "fuzz";
    const int level = Fuzz_RunTrapped([] { AI_LoadWeaponAccuracyFile(&def); });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("an accuracy graph raised an error of level %d, not a drop", level);
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    return {
        Fuzz_JoinParts({"WEAPONACCUFILE2\n0.0 0.2\n1.0 0.8\n", "WEAPONACCUFILE3 0 0 0.5 0.25 1 1 }"}),
        Fuzz_JoinParts(
            {"WEAPONACCUFILE5\n0.1 0.1\n0.2 0.3\n0.4 0.5\n0.8 0.9\n1.0 1.0\n", "WEAPONACCUFILE1\n1.0 1.0\n"}),
    };
}
}  // namespace

FUZZ_TARGET(ai_accuracy, Run, Seeds);
