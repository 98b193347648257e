// Anim-tree files ("animtrees/<name>.atr") as a mod brings them, parsed in a
// load pass as a level start parses them: an input is the tree's text, then
// "\n##\n" and the names of the animations the scripts use, one a line (at
// most 64).  The tree is pruned to what is used, its clips are read from the
// base archive (every clip name the seeds use has one there) and the waiting
// slots are patched; then the pass ends and the scripts are unloaded.
#include "fuzz/fuzz.h"
#include "fuzz/script_instance.h"
#include "script/script.h"
#include "tools/writers/anim_file_writer.h"
#include "universal/com_memory.h"

#include <string>
#include <vector>

namespace
{
constexpr int INSTANCE = FUZZ_SCRIPT_INSTANCE;
const char *const CLIPS[] = {"void", "walk", "run", "idle", "a", "b", "x", "y", "z", "other", "jump"};

std::string fuzz_mod;

void *AllocFromHunk(int size) { return Hunk_AllocAlign(size, 4); }

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    std::vector<ZipTestMember> members;
    const std::string bytes = TestAnim_TwoBonesThreeFrames().Build().bytes;
    for (const char *clip : CLIPS)
        members.push_back({std::string("xanim/") + clip, bytes});
    fuzz_mod = Fuzz_StartModFileSystem("fuzzatr", members).mod;
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    std::vector<std::string> parts = Fuzz_SplitParts(data, size);
    parts.resize(2);
    Fuzz_WriteFile(fuzz_mod + "/animtrees/fuzz.atr", parts[0].data(), parts[0].size());
    std::vector<std::string> names;
    for (size_t start = 0; start < parts[1].size() && names.size() < 64;)
    {
        size_t end = parts[1].find('\n', start);
        if (end == std::string::npos)
            end = parts[1].size();
        // A name ends at its first NUL, as the script's string does.
        names.push_back(parts[1].substr(start, end - start).c_str());
        start = end + 1;
    }
    FuzzScript_ResetNowAndThen();
    // With the first name's first letter odd, every animation is kept (the
    // developer's anim check).
    const bool animCheck = !names.empty() && !names[0].empty() && (names[0][0] & 1);
    std::vector<uint32_t> slots(names.size());
    Fuzz_RunTrapped([&] {
        Scr_BeginLoadScripts(INSTANCE, 1);
        Com_SetAnimCheck(animCheck ? 1 : 0, INSTANCE);
        for (size_t i = 0; i < names.size(); i++)
            Scr_AddAnimReference(INSTANCE, "fuzz", names[i].c_str(), &slots[i], 1);
        Scr_EndScriptLoadPass(INSTANCE);
        Scr_LoadAnimTrees(INSTANCE, AllocFromHunk, 1, true);
    });
    Fuzz_RunTrapped([] { Scr_EndAnimTreeLoadPass(INSTANCE); });
    Fuzz_RunTrapped([] { Scr_UnloadAllScripts(INSTANCE); });
    Com_SetAnimCheck(0, INSTANCE);
    Scr_ClearErrorState(INSTANCE);
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    return {
        Fuzz_JoinParts({"walk\nrun\nidle\n", "run\nidle"}),
        Fuzz_JoinParts({"other\nbody : forceload\n{\n  a\n  b\n}\n", "other"}),
        Fuzz_JoinParts({"other\nbody : complete\n{\n  a\n  b\n}\n", "body\na"}),
        Fuzz_JoinParts({"first\n{\n  x\n  y\n}\nsecond : additive\n{\n  z\n}\n", "x\ny\nz"}),
        Fuzz_JoinParts({"body : loopsync\n{\n  a\n}\n// a comment\nWALK\nJump\n", "body\nwalk\njump"}),
        Fuzz_JoinParts({"walk\nrun\n", "root"}),
        Fuzz_JoinParts({"walk\nrun\n", "walk"}),  // an odd first letter: every animation kept
    };
}
}  // namespace

FUZZ_TARGET(script_animtree, Run, Seeds);
