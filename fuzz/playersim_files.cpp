// The player simulation's files as a mod brings them: the first byte of an
// input says which the rest is.
//   0  a weapon file "weapons/mp/fuzz_mp", read through the weapon key table
//      (the animation types are the seeds' list);
//   1  the player animation script "mp/playeranim.script", "\n##\n", its
//      type list "mp/playeranimtypes.txt": the list is read, then the script
//      in both passes of a level start around the load of the "multiplayer"
//      anim tree (which the base archive holds, with a clip for each of its
//      leaves).
// Whatever loads is released again with the hunk and the script unload.
#include "fuzz/fuzz.h"
#include "playersim/bg_local.h"
#include "script/script.h"
#include "tests/playersim/anim_script_sample.h"
#include "tools/writers/anim_file_writer.h"
#include "universal/com_memory.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char *const ANIM_TYPES = "none\nrifle\npistol\nrevivee\nsniper\nbriefcase\n";

std::string fuzz_mod;
std::unique_ptr<BgAnimData> fuzz_animData;

void Write(const std::string &name, const std::string &bytes)
{
    Fuzz_WriteFile(fuzz_mod + "/" + name, bytes.data(), bytes.size());
}

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    std::string tree = "torso\n{\n";
    std::vector<ZipTestMember> members;
    const TestAnimFile clip = TestAnim_TwoBonesThreeFrames();
    // The animation tests' leaves: the torso's are named "pt_", the legs' "pb_".
    const std::vector<TestLeaf> leaves = AnimTest_DefaultLeaves();
    for (const bool torso : {true, false})
    {
        if (!torso)
            tree += "}\nlegs\n{\n";
        for (const TestLeaf &leaf : leaves)
        {
            if ((leaf.name.rfind("pt_", 0) == 0) != torso)
                continue;
            tree += "\t" + leaf.name + "\n";
            members.push_back({"xanim/" + leaf.name, clip.Build().bytes});
        }
    }
    tree += "}\nturning\n{\n\tpb_turn\n}\n";
    members.push_back({"xanim/void", clip.Build().bytes});
    members.push_back({"animtrees/multiplayer.atr", tree});
    members.push_back({"mp/playeranimtypes.txt", ANIM_TYPES});
    fuzz_mod = Fuzz_StartModFileSystem("fuzzbg", members).mod;
    BG_RegisterSharedDvars();
    if (Fuzz_RunTrapped([] { BG_ResetWeaponDefinitions(); }) >= 0)
        Fuzz_Finding("the weapon definitions could not be reset");
    fuzz_animData = std::make_unique<BgAnimData>();
}

// The record as the game world clears and sets it at level start.
void ClearAnimData()
{
    std::memset(fuzz_animData.get(), 0, sizeof(BgAnimData));
    bgs = fuzz_animData.get();
    bgs->animUser = 1;
    bgs->soundAliasFromName = [](const char *name) { return static_cast<int>(std::strlen(name)); };
    bgs->treeAllocator = XAnim_HunkAlloc;
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    std::vector<std::string> parts = Fuzz_SplitParts(data + 1, size - 1);
    parts.resize(2);
    if (data[0] & 1)
    {
        Write("mp/playeranim.script", parts[0]);
        Write("mp/playeranimtypes.txt", parts[1]);
        ClearAnimData();
        Fuzz_RunTrapped([] {
            BG_LoadPlayerAnimTypes();
            Scr_BeginLoadScripts(0, 1);
            Scr_EndScriptLoadPass(0);
            BG_InitPlayerAnimations("mp/mp_test");
        });
        Fuzz_RunTrapped([] { Scr_UnloadAllScripts(0); });
        bgs = nullptr;
    }
    else
    {
        Write("mp/playeranimtypes.txt", ANIM_TYPES);
        Write("weapons/mp/fuzz_mp", std::string(reinterpret_cast<const char *>(data + 1), size - 1));
        Fuzz_RunTrapped([] {
            BG_LoadPlayerAnimTypes();
            BG_LoadWeaponFile("mp", "fuzz_mp");
        });
        BG_ClearBounceSoundCache();
    }
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    return {
        '\0' + std::string("WEAPONFILE\\displayName\\Rifle\\clipSize\\30\\weaponType\\bullet\\weaponClass\\rifle"
                           "\\playerAnimType\\rifle\\fireTime\\0.1\\hideTags\\tag_clip tag_scope\\notetrackSoundMap"
                           "\\shell_eject weap_shell reload_start weap_reload\\bounceSound\\grenade_bounce"),
        '\0' + std::string("WEAPONFILE\\displayName\\Frag\\weaponType\\grenade\\offhandClass\\Frag Grenade"
                           "\\inventoryType\\offhand\\fireType\\Full Auto\\stance\\duck\\projExplosionType"
                           "\\grenade\\stickiness\\Stick to all"),
        '\1' + Fuzz_JoinParts({ANIM_TEST_SCRIPT, ANIM_TYPES}),
        '\1' + Fuzz_JoinParts({"animations\nstate COMBAT\n{\n\trun\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pb_run torso "
                               "pt_run_aim\n\t\t}\n\t}\n}\n",
                               "none\n"}),
    };
}
}  // namespace

FUZZ_TARGET(playersim_files, Run, Seeds);
