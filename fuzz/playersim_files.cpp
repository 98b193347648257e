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
#include "tools/writers/anim_file_writer.h"
#include "universal/com_memory.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char *const TORSO_LEAVES[] = {"pt_run_aim", "pt_fire_ads", "pt_reload", "pt_statechange"};
const char *const LEGS_LEAVES[] = {"pb_stand_alert", "pb_stand_pistol", "pb_run",        "pb_run_left",
                                   "pb_walk",        "pb_crouch_walk",  "pb_prone_walk", "pb_climbup",
                                   "pb_death",       "pb_enter_jeep",   "pb_enter_boat"};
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
    for (const char *leaf : TORSO_LEAVES)
    {
        tree += std::string("\t") + leaf + "\n";
        members.push_back({std::string("xanim/") + leaf, clip.Build().bytes});
    }
    tree += "}\nlegs\n{\n";
    for (const char *leaf : LEGS_LEAVES)
    {
        tree += std::string("\t") + leaf + "\n";
        members.push_back({std::string("xanim/") + leaf, clip.Build().bytes});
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

const char *const ANIM_SCRIPT = R"(// Player animations
defines
set WEAPONCLASS guns = RIFLE AND SMG AND MG,
set MOVETYPE moving = all MINUS IDLE AND IDLECR
#ADD_VEHICLE jeep default drivers 1 passengers 2
#IF level_name mp_other mp_test
#ADD_VEHICLE boat default drivers 1
#END_IF

animations
state COMBAT
{
	idle
	{
		weaponclass pistol
		{
			both pb_stand_pistol
		}
		default
		{
			both pb_stand_alert
		}
	}
	run
	{
		strafing left
		{
			legs pb_run_left blendtime 200
		}
		weaponclass guns, crouching
		{
			legs pb_run duration 700 torso pt_run_aim
		}
		default
		{
			both pb_run sound run_snd
		}
	}
}

canned_animations
state COMBAT
{
	walk
	{
		movetype moving
		{
			legs pb_walk
		}
	}
}

statechanges
statechange COMBAT COMBAT
{
	default
	{
		torso pt_statechange
	}
}

events
DEATH
{
	default
	{
		both pb_death
	}
}
FIREWEAPON
{
	weapon_position ads
	{
		torso pt_fire_ads
	}
}
#FOR_ALL_VEHICLES
VEHICLE_ENTRY
{
	vehicle_name %vehicle_name, vehicle_seat_to driver
	{
		both pb_enter_ + %vehicle_name attach tag_driver
	}
}
#END_FOR_ALL_VEHICLES
)";

std::vector<std::string> Seeds()
{
    return {
        '\0' + std::string("WEAPONFILE\\displayName\\Rifle\\clipSize\\30\\weaponType\\bullet\\weaponClass\\rifle"
                           "\\playerAnimType\\rifle\\fireTime\\0.1\\hideTags\\tag_clip tag_scope\\notetrackSoundMap"
                           "\\shell_eject weap_shell reload_start weap_reload\\bounceSound\\grenade_bounce"),
        '\0' + std::string("WEAPONFILE\\displayName\\Frag\\weaponType\\grenade\\offhandClass\\Frag Grenade"
                           "\\inventoryType\\offhand\\fireType\\Full Auto\\stance\\duck\\projExplosionType"
                           "\\grenade\\stickiness\\Stick to all"),
        '\1' + Fuzz_JoinParts({ANIM_SCRIPT, ANIM_TYPES}),
        '\1' + Fuzz_JoinParts({"animations\nstate COMBAT\n{\n\trun\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pb_run torso "
                               "pt_run_aim\n\t\t}\n\t}\n}\n",
                               "none\n"}),
    };
}
}  // namespace

FUZZ_TARGET(playersim_files, Run, Seeds);
