// Vehicle files ("vehicles/<name>") as a mod brings them, read as a map
// start reads them: the input is the file "vehicles/fuzz_mp", "\n##\n", the
// same file as it is on disk when the level re-reads its vehicle types.
// The type is looked up (with the fall-back to "defaultvehicle_mp", which
// the base archive holds, when it does not load), beside the default type
// and again by another case, re-read, and the sounds registered again, on a game level started over now and then.
#include "fuzz/fuzz.h"
#include "fuzz/game_harness.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "vehicles/vehicles.h"

#include <string>
#include <vector>

namespace
{
constexpr const char *DEFAULT_VEHICLE = "VEHICLEFILE\n\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\2";
std::string fuzz_mod;

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    fuzz_mod = Fuzz_StartModFileSystem("fuzzveh", {{"vehicles/defaultvehicle_mp", DEFAULT_VEHICLE}}).mod;
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    std::vector<std::string> parts = Fuzz_SplitParts(data, size);
    parts.resize(2);
    const std::string path = fuzz_mod + "/vehicles/fuzz_mp";
    FuzzGameLevel_StartNowAndThen();
    VEH_ResetDefinitions();
    VEH_InitVehicleRecords();
    Fuzz_WriteFile(path, parts[0].data(), parts[0].size());
    // A map names several types, some more than once and in any case.
    const int level = Fuzz_RunTrapped([] {
        VEH_FindOrLoadDefinition("fuzz_mp");
        VEH_FindOrLoadDefinition("defaultvehicle_mp");
        VEH_FindOrLoadDefinition("FUZZ_MP");
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("a vehicle file raised an error of level %d, not a drop", level);
    Fuzz_WriteFile(path, parts[1].data(), parts[1].size());
    Fuzz_RunTrapped([] {
        VEH_ReloadDefinitions();
        VEH_RegisterDefinitionSounds();
    });
    VEH_ResetDefinitions();
    VEH_InitVehicleRecords();
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    const std::string jeep =
        "VEHICLEFILE\n\\type\\4 wheel\\maxSpeed\\30\\accel\\5\\collisionSpeed\\10\\mantleAngleFront\\90"
        "\\mantleAngleBack\\45\\nitrous_body_mass\\1500\\nitrous_traction_type\\TRACTION_TYPE_ALL_WD"
        "\\suspensionTravel\\12\\lowIdleSnd\\jeep_idle\\highIdleSnd\\jeep_high\\isDrivable\\1\\numberOfSeats\\3";
    const std::string tank = "VEHICLEFILE\n\\type\\tank\\maxSpeed\\12\\turretWeapon\\tank_turret\\turretHorizSpanLeft"
                             "\\180\\turretRotRate\\30\\isDrivable\\1\\numberOfSeats\\2\\steerGraph\\0 1 0.5 0.5";
    const std::string heli = "VEHICLEFILE\n\\type\\helicopter\\maxSpeed\\100\\isDrivable\\0\\numberOfSeats\\1";
    return {
        Fuzz_JoinParts({jeep, jeep}),
        Fuzz_JoinParts({tank, "VEHICLEFILE\n\\type\\tank\\maxSpeed\\20"}),
        Fuzz_JoinParts({heli, heli}),
        Fuzz_JoinParts({"VEHICLEFILE\n\\type\\boat", DEFAULT_VEHICLE}),
    };
}
}  // namespace

FUZZ_TARGET(vehicles_files, Run, Seeds);
