// The physics objects' text files as a mod brings them, read through the
// lookups a model load or a dynamic entity makes (memory from the hunk, as
// on the server).  The first byte of an input says which the rest is:
//   0  a physics preset "physic/fuzz", found and loaded, then looked up again
//      (the registered record);
//   1  a constraint set "physconstraints/fuzz";
//   2  a collision map, read as the model "fuzz" reads it: the physics map
//      "phys_collmaps/fuzz.map" and the plain map "collmaps/fuzz.map" (the
//      same text);
//   3  ragdoll definitions: a configuration "ragdoll_fuzz.cfg" executed from
//      disk (the seven ragdoll commands are all it may use), then both
//      definitions bound as a ragdoll body binds its definition, and cleared.
#include "fuzz/fuzz.h"
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"

#include <string>
#include <vector>

namespace
{
std::string fuzz_mod;

void *HunkAlloc(int size) { return Hunk_Alloc(size); }

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    fuzz_mod = Fuzz_StartModFileSystem("fuzzphys").mod;
    Ragdoll_Init();
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    const int kind = data[0] & 3;
    static const char *const paths[4] = {"physic/fuzz", "physconstraints/fuzz", "phys_collmaps/fuzz.map",
                                         "ragdoll_fuzz.cfg"};
    Fuzz_WriteFile(fuzz_mod + "/" + paths[kind], data + 1, size - 1);
    if (kind == 2)
        Fuzz_WriteFile(fuzz_mod + "/collmaps/fuzz.map", data + 1, size - 1);
    const int level = Fuzz_RunTrapped([&] {
        switch (kind)
        {
        case 0:
            if (PhysPreset *preset = PhysPreset_FindOrLoad("fuzz", HunkAlloc))
            {
                if (PhysPreset_FindOrLoad("FUZZ", HunkAlloc) != preset)
                    Fuzz_Finding("a loaded physics preset was not registered");
            }
            break;
        case 1:
            PhysConstraints_FindOrLoad("fuzz", HunkAlloc);
            break;
        case 2:
            CollMap_Load("fuzz", true, HunkAlloc);
            CollMap_Load("fuzz", false, HunkAlloc);
            break;
        default:
            Cmd_ExecFromDisk("ragdoll_fuzz.cfg");
            Ragdoll_BindDefinition(0);
            Ragdoll_BindDefinition(1);
            break;
        }
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("a physics file raised an error of level %d, not a drop", level);
    if (kind == 3)
    {
        Cmd_ExecuteText("ragdoll_clear 0\nragdoll_clear 1\n");
    }
    Hunk_ClearAll();
}

std::string Cube()
{
    return " {\n"
           "  ( -8 0 0 ) ( -8 1 0 ) ( -8 0 1 ) common/caulk 0 0 0 0.5 0.5 0 0\n"
           "  ( 8 0 0 ) ( 8 0 1 ) ( 8 1 0 ) common/caulk 0 0 0 0.5 0.5 0 0\n"
           "  ( 0 -8 0 ) ( 0 -8 1 ) ( 1 -8 0 ) common/caulk 0 0 0 0.5 0.5 0 0\n"
           "  ( 0 8 0 ) ( 1 8 0 ) ( 0 8 1 ) common/caulk 0 0 0 0.5 0.5 0 0\n"
           "  ( 0 0 -8 ) ( 1 0 -8 ) ( 0 1 -8 ) common/caulk 0 0 0 0.5 0.5 0 0\n"
           "  ( 0 0 8 ) ( 0 1 8 ) ( 1 0 8 ) common/caulk 0 0 0 0.5 0.5 0 0\n"
           " }\n";
}

std::vector<std::string> Seeds()
{
    const std::string box = " {\n  physics_box\n  {\n   1 0 0\n   0 1 0\n   0 0 1 0 0 0 1 1 1\n  }\n }\n";
    const std::string cylinder = " {\n  physics_cylinder\n  {\n   0 0 1 0 0 20 10 2\n  }\n }\n";
    const std::string map = "zqmap\n4\niwmap 4\n{\n\"classname\" \"worldspawn\"\n" + Cube() + box + cylinder + "}\n";
    return {
        std::string(1, '\0') + "PHYSIC\\mass\\40\\bounce\\0.3\\friction\\0.5\\isFrictionInfinity\\0\\gravityScale\\0.5"
                               "\\bulletForceScale\\2\\explosiveForceScale\\3\\sndAliasPrefix\\phys_wood"
                               "\\piecesSpreadFraction\\0.25\\piecesUpwardVelocity\\60\\canFloat\\1",
        std::string(1, '\1') + "PHYSCONSTRAINTS\\c1_type\\hinge\\c1_bone1_name\\j_door\\c1_bone2_name\\parent"
                               "\\c1_offsetX\\1\\c1_offsetY\\2\\c1_offsetZ\\3\\c1_timeout\\4\\c1_min_health\\5"
                               "\\c1_max_health\\100\\c1_damp\\0.5\\c1_power\\6\\c1_spin_scale\\7\\c1_shakescalez\\8"
                               "\\c1_min_angle\\-45\\c1_max_angle\\90\\c1_yaw\\9\\c1_pitch\\10\\c2_type\\launch"
                               "\\c3_type\\POINT\\c3_bone1_name\\j_c3\\c3_max_health\\50\\c4_type\\ball",
        std::string(1, '\2') + map,
        std::string(1, '\3') + "ragdoll_bone 1 j_spine j_neck 3.5 7 20 0.25 -1 1 Capsule 0.75\n"
                               "ragdoll_bone 1 j_neck j_head 2 0 5 0.5 0 0 cyl 0.5\n"
                               "ragdoll_bone 1 j_head none 2 0 5 0.5 1 0 cap 0.25\n"
                               "ragdoll_joint 1 1 hinge\nragdoll_joint 1 2 swivel\n"
                               "ragdoll_limit 1 1 -Y 0.5 -30 40\nragdoll_limit 1 1 z 0 -10 270\n"
                               "ragdoll_pin_bone 1 j_head 2\nragdoll_baselerp_bone 1 j_neck 300\n"
                               "ragdoll_selfpair 1 0 2\n",
    };
}
}  // namespace

FUZZ_TARGET(physobjects_files, Run, Seeds);
