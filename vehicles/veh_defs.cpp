// Vehicle definitions: the vehicle files, their conversions while reading,
// the derived values, the lookup with its fallback to the default vehicle,
// re-reading after zones load and the level-start reset.
#include "vehicles/veh_local.h"

#include "filesystem/fs_text.h"
#include "game/game.h"
#include "playersim/bg_weapons.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/info_string.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace
{
// Field kinds of the vehicle file beyond the shared ones (read by
// VEH_ParseCustomField).
enum VehicleFieldKind : int32_t
{
    VFT_TYPE = 12,       // "4 wheel", "tank", ...
    VFT_TRACTION = 13,   // "TRACTION_TYPE_FRONT", ...
    VFT_MPH = 14,        // miles per hour, stored in units per second
    VFT_KILOGRAMS = 15,  // stored in thousands
    VFT_TAG = 16,        // a tag name as its script string
    // Passed to the shared field reader with the table, so a new kind must be added above it.
    VFT_COUNT = 17,
};

// Stores the field's byte offset, through which the reader and CheckFloatFields reach the value.
// The key and the field name are separate arguments and may differ.
#define VF(key, field, kind)                                                                                           \
    {                                                                                                                  \
        key, static_cast<int32_t>(offsetof(VehicleTypeDef, field)), kind                                               \
    }

// The key texts must match the vehicle files letter for letter, unusual spellings included. The
// keys maxSpeed and accel each appear twice, so that one value in the file fills both the ordinary
// field and its nitrous counterpart.
const InfoFieldDef vehicleFields[] = {
    VF("type", type, VFT_TYPE),
    VF("steerWheels", steerWheels, IFT_BOOL),
    VF("texureScroll", texureScroll, IFT_BOOL),
    VF("quadBarrel", quadBarrel, IFT_BOOL),
    VF("bulletDamage", bulletDamage, IFT_BOOL),
    VF("armorPiercingDamage", armorPiercingDamage, IFT_BOOL),
    VF("grenadeDamage", grenadeDamage, IFT_BOOL),
    VF("projectileDamage", projectileDamage, IFT_BOOL),
    VF("projectileSplashDamage", projectileSplashDamage, IFT_BOOL),
    VF("heavyExplosiveDamage", heavyExplosiveDamage, IFT_BOOL),
    VF("isDrivable", isDrivable, IFT_BOOL),
    VF("numberOfSeats", numberOfSeats, IFT_INT),
    VF("numberOfGunners", numberOfGunners, IFT_INT),
    VF("noSwitchToDriver", noSwitchToDriver, IFT_BOOL),
    VF("driverControlledGunPos", driverControlledGunPos, IFT_INT),
    VF("texureScrollScale", texureScrollScale, IFT_FLOAT),
    VF("wheelRotRate", wheelRotRate, IFT_FLOAT),
    VF("extraWheelRotScale", extraWheelRotScale, IFT_FLOAT),
    VF("maxSpeed", maxSpeed, VFT_MPH),
    VF("accel", accel, VFT_MPH),
    VF("rotRate", rotRate, IFT_FLOAT),
    VF("rotAccel", rotAccel, IFT_FLOAT),
    VF("maxBodyPitch", maxBodyPitch, IFT_FLOAT),
    VF("maxBodyRoll", maxBodyRoll, IFT_FLOAT),
    VF("collisionDamage", collisionDamage, IFT_FLOAT),
    VF("collisionSpeed", collisionSpeed, VFT_MPH),
    VF("suspensionTravel", suspensionTravel, IFT_FLOAT),
    VF("turretWeapon", turretWeapon, IFT_STRING_64),
    VF("turretHorizSpanLeft", turretHorizSpanLeft, IFT_FLOAT),
    VF("turretHorizSpanRight", turretHorizSpanRight, IFT_FLOAT),
    VF("turretVertSpanUp", turretVertSpanUp, IFT_FLOAT),
    VF("turretVertSpanDown", turretVertSpanDown, IFT_FLOAT),
    VF("turretRotRate", turretRotRate, IFT_FLOAT),
    VF("turretClampPlayerView", turretClampPlayerView, IFT_BOOL),
    VF("gunnerWeapon", gunnerWeapon[0], IFT_STRING_64),
    VF("gunnerWeapon1", gunnerWeapon[1], IFT_STRING_64),
    VF("gunnerWeapon2", gunnerWeapon[2], IFT_STRING_64),
    VF("gunnerWeapon3", gunnerWeapon[3], IFT_STRING_64),
    VF("gunnerRotRate", gunnerRotRate, IFT_FLOAT),
    VF("lowIdleSnd", sounds[0], IFT_STRING_64),
    VF("highIdleSnd", sounds[1], IFT_STRING_64),
    VF("lowEngineSnd", sounds[2], IFT_STRING_64),
    VF("highEngineSnd", sounds[3], IFT_STRING_64),
    VF("turretSpinSnd", sounds[4], IFT_STRING_64),
    VF("turretStopSnd", sounds[5], IFT_STRING_64),
    VF("engineModLoopSnd", sounds[6], IFT_STRING_64),
    VF("engineModLoopSndPlyr", sounds[7], IFT_STRING_64),
    VF("engineModLoopLoadSnd", sounds[8], IFT_STRING_64),
    VF("engineModLoopLoadSndPlyr", sounds[9], IFT_STRING_64),
    VF("tankBodyDmgLeftSnd", sounds[10], IFT_STRING_64),
    VF("tankBodyDmgRightSnd", sounds[11], IFT_STRING_64),
    VF("tankGrindLeftSnd", sounds[12], IFT_STRING_64),
    VF("tankGrindRightSnd", sounds[13], IFT_STRING_64),
    VF("tankGrindLeftDmgSnd", sounds[14], IFT_STRING_64),
    VF("tankGrindRightDmgSnd", sounds[15], IFT_STRING_64),
    VF("wheelMtrlSndSoft", sounds[16], IFT_STRING_64),
    VF("wheelMtrlSndHard", sounds[17], IFT_STRING_64),
    VF("tankBoostPerkSnd", sounds[18], IFT_STRING_64),
    VF("tankBoostPerkSndPlyr", sounds[19], IFT_STRING_64),
    VF("engineSndSpeed", engineSndSpeed, VFT_MPH),
    VF("numWheelMtrlSndSoft", numWheelMtrlSndSoft, IFT_INT),
    VF("numWheelMtrlSndHard", numWheelMtrlSndHard, IFT_INT),
    VF("engineModLoopNaturalRPMs", engineModLoopNaturalRPMs, IFT_FLOAT),
    VF("idleRPMs", idleRPMs, IFT_FLOAT),
    VF("gear1MinRPMs", gear1MinRPMs, IFT_FLOAT),
    VF("gear1MaxRPMs", gear1MaxRPMs, IFT_FLOAT),
    VF("gearChangeMPH", gearChangeMPH, IFT_FLOAT),
    VF("gear2MinRPMs", gear2MinRPMs, IFT_FLOAT),
    VF("gear2MaxRPMs", gear2MaxRPMs, IFT_FLOAT),
    VF("engineModLoopModRate", engineModLoopModRate, IFT_FLOAT),
    VF("engineModLoopAttenuation", engineModLoopAttenuation, IFT_FLOAT),
    VF("engineModLoopCrossfadeLoadScale", engineModLoopCrossfadeLoadScale, IFT_FLOAT),
    VF("engineModLoopCrossfadeDamageScale", engineModLoopCrossfadeDamageScale, IFT_FLOAT),
    VF("trackLengthInches", trackLengthInches, IFT_INT),
    VF("clacksCurveDamageStart", clacksCurveDamageStart, IFT_FLOAT),
    VF("clacksCurveDamageEnd", clacksCurveDamageEnd, IFT_FLOAT),
    VF("clacksCurveMaxOmitted", clacksCurveMaxOmitted, IFT_FLOAT),
    VF("treadGrindAttenuation", treadGrindAttenuation, IFT_FLOAT),
    VF("treadDamageLoopHealthRatio", treadDamageLoopHealthRatio, IFT_FLOAT),
    VF("animType", animType, IFT_INT),
    VF("animSet", animSet, IFT_STRING_64),
    VF("mantleAngleFront", mantleAngleFront, IFT_FLOAT),
    VF("mantleAngleBack", mantleAngleBack, IFT_FLOAT),
    VF("mantleAngleLeft", mantleAngleLeft, IFT_FLOAT),
    VF("mantleAngleRight", mantleAngleRight, IFT_FLOAT),
    VF("extraWheelLeft1", extraWheelLeft1, VFT_TAG),
    VF("extraWheelRight1", extraWheelRight1, VFT_TAG),
    VF("extraWheelLeft2", extraWheelLeft2, VFT_TAG),
    VF("extraWheelRight2", extraWheelRight2, VFT_TAG),
    VF("isNitrous", isNitrous, IFT_BOOL),
    VF("maxSpeed", nitrousMaxSpeed, VFT_MPH),
    VF("accel", nitrousAccel, VFT_MPH),
    VF("nitrous_reverse_scale", nitrousReverseScale, IFT_FLOAT),
    VF("nitrous_steer_angle_max", nitrousSteerAngleMax, IFT_FLOAT),
    VF("nitrous_steer_speed", nitrousSteerSpeed, IFT_FLOAT),
    VF("nitrous_wheel_radius", nitrousWheelRadius, IFT_FLOAT),
    VF("nitrous_susp_spring_k", nitrousSuspSpringK, IFT_FLOAT),
    VF("nitrous_susp_damp_k", nitrousSuspDampK, IFT_FLOAT),
    VF("nitrous_susp_adj", nitrousSuspAdj, IFT_FLOAT),
    VF("nitrous_susp_hard_limit", nitrousSuspHardLimit, IFT_FLOAT),
    VF("nitrous_tire_fric_fwd", nitrousTireFricFwd, IFT_FLOAT),
    VF("nitrous_tire_fric_side", nitrousTireFricSide, IFT_FLOAT),
    VF("nitrous_tire_fric_brake", nitrousTireFricBrake, IFT_FLOAT),
    VF("nitrous_tire_fric_hand_brake", nitrousTireFricHandBrake, IFT_FLOAT),
    VF("nitrous_body_mass", nitrousBodyMass, VFT_KILOGRAMS),
    VF("nitrous_roll_stability", nitrousRollStability, IFT_FLOAT),
    VF("nitrous_roll_resistance", nitrousRollResistance, IFT_FLOAT),
    VF("nitrous_upright_strength", nitrousUprightStrength, IFT_FLOAT),
    VF("nitrous_tilt_fakey", nitrousTiltFakey, IFT_FLOAT),
    VF("nitrous_peel_out_max_speed", nitrousPeelOutMaxSpeed, IFT_FLOAT),
    VF("nitrous_inertia_scale_x", nitrousInertiaScaleX, IFT_FLOAT),
    VF("nitrous_tire_damp_coast", nitrousTireDampCoast, IFT_FLOAT),
    VF("nitrous_tire_damp_brake", nitrousTireDampBrake, IFT_FLOAT),
    VF("nitrous_tire_damp_hand", nitrousTireDampHand, IFT_FLOAT),
    VF("nitrous_traction_type", nitrousTractionType, VFT_TRACTION),
    VF("nitrous_bbox_min_x", nitrousBboxMin[0], IFT_FLOAT),
    VF("nitrous_bbox_min_y", nitrousBboxMin[1], IFT_FLOAT),
    VF("nitrous_bbox_min_z", nitrousBboxMin[2], IFT_FLOAT),
    VF("nitrous_bbox_max_x", nitrousBboxMax[0], IFT_FLOAT),
    VF("nitrous_bbox_max_y", nitrousBboxMax[1], IFT_FLOAT),
    VF("nitrous_bbox_max_z", nitrousBboxMax[2], IFT_FLOAT),
    VF("nitrous_mass_center_offset_x", nitrousMassCenterOffset[0], IFT_FLOAT),
    VF("nitrous_mass_center_offset_y", nitrousMassCenterOffset[1], IFT_FLOAT),
    VF("nitrous_mass_center_offset_z", nitrousMassCenterOffset[2], IFT_FLOAT),
    VF("nitrous_buoyancybox_min_x", nitrousBuoyancyboxMin[0], IFT_FLOAT),
    VF("nitrous_buoyancybox_min_y", nitrousBuoyancyboxMin[1], IFT_FLOAT),
    VF("nitrous_buoyancybox_min_z", nitrousBuoyancyboxMin[2], IFT_FLOAT),
    VF("nitrous_buoyancybox_max_x", nitrousBuoyancyboxMax[0], IFT_FLOAT),
    VF("nitrous_buoyancybox_max_y", nitrousBuoyancyboxMax[1], IFT_FLOAT),
    VF("nitrous_buoyancybox_max_z", nitrousBuoyancyboxMax[2], IFT_FLOAT),
    VF("nitrous_water_speed_max", nitrousWaterSpeedMax, IFT_FLOAT),
    VF("nitrous_water_accel_max", nitrousWaterAccelMax, IFT_FLOAT),
    VF("nitrous_water_turn_accel", nitrousWaterTurnAccel, IFT_FLOAT),
    VF("nitrous_water_turn_speed_max", nitrousWaterTurnSpeedMax, IFT_FLOAT),
};
// Adding or removing an entry means changing this number as well.
static_assert(std::size(vehicleFields) == 134);
#undef VF

// Fixed storage, so a pointer to a record stays valid as an address for the whole run. Only the
// first veh_definitionCount entries are in use; a record's position is its definition index and
// also sets its configstring.
VehicleTypeDef veh_definitions[VEH_MAX_DEFINITIONS];
int veh_definitionCount;

// Takes the full width of an angle in degrees and gives the cosine of half of it: 0 gives 1, 90
// gives about 0.707 and 180 gives 0.
float MantleCosine(float degrees) { return std::cos(degrees * 0.5f * static_cast<float>(M_PI) / 180.0f); }

// Works in place and expects degrees, so it must run once on values as read; a cosine passed in
// again would be treated as an angle.
void ConvertMantleAngles(VehicleTypeDef &def)
{
    def.mantleAngleFront = MantleCosine(def.mantleAngleFront);
    def.mantleAngleBack = MantleCosine(def.mantleAngleBack);
    def.mantleAngleLeft = MantleCosine(def.mantleAngleLeft);
    def.mantleAngleRight = MantleCosine(def.mantleAngleRight);
}

// The seat counts index the nine seats, the four gunner weapons and the
// turret aim: a file that gives a vehicle more than it can have ends the level.
void CheckSeatCounts(const VehicleTypeDef &def)
{
    // isDrivable counts as one seat for the driver. Six seats with two gunners and a driver leave
    // 3 passengers; two seats with two gunners and a driver give -1, which the check below
    // refuses.
    const int passengers = def.numberOfSeats - def.numberOfGunners - def.isDrivable;
    if (def.numberOfGunners < 0 || def.numberOfGunners > VEH_MAX_GUNNERS)
        Com_RaiseError(ERR_DROP, "\025Vehicle file [%s] has numberOfGunners %d: a vehicle has 0 to %d gunners\n",
                       def.name, def.numberOfGunners, VEH_MAX_GUNNERS);
    if (passengers < 0 || passengers > VEH_MAX_PASSENGERS)
        Com_RaiseError(ERR_DROP, "\025Vehicle file [%s] has %d passenger seats: a vehicle has 0 to %d passengers\n",
                       def.name, passengers, VEH_MAX_PASSENGERS);
    // Accepts -1 besides the indexes of the gunner weapons.
    if (def.driverControlledGunPos < -1 || def.driverControlledGunPos > VEH_MAX_GUNNERS - 1)
        Com_RaiseError(ERR_DROP, "\025Vehicle file [%s] has driverControlledGunPos %d: it is -1 to %d\n", def.name,
                       def.driverControlledGunPos, VEH_MAX_GUNNERS - 1);
}

bool IsFloatField(const InfoFieldDef &field)
{
    // Speeds and masses are converted on reading but are still stored as floats, so they need the
    // same check.
    return field.type == IFT_FLOAT || field.type == VFT_MPH || field.type == VFT_KILOGRAMS;
}

// What is wrong with a float field as read (after its conversion), or null
// when the vehicle can use it: every float is a number, and the suspension
// travel and the body mass are not negative.
const char *FloatFieldFault(const InfoFieldDef &field, float value)
{
    if (!std::isfinite(value))
        return "it is not a finite number";
    // The two fields are recognised by their offset in the record, which is what a table entry
    // carries besides its key and kind.
    const bool notNegative = field.offset == static_cast<int32_t>(offsetof(VehicleTypeDef, suspensionTravel)) ||
                             field.offset == static_cast<int32_t>(offsetof(VehicleTypeDef, nitrousBodyMass));
    if (notNegative && value < 0.0f)
        return "it is negative";
    return nullptr;
}

// False, with a warning naming the file and the key, when a float field of
// the record cannot be used: that field failed to read.
bool CheckFloatFields(const VehicleTypeDef &def, const char *path, const char *text)
{
    for (const InfoFieldDef &field : vehicleFields)
    {
        if (!IsFloatField(field))
            continue;
        float value;
        // Copying the bytes is the well-defined way to read a float found at a byte offset.
        std::memcpy(&value, reinterpret_cast<const uint8_t *>(&def) + field.offset, sizeof(value));
        if (const char *fault = FloatFieldFault(field, value))
        {
            // Prints the text as it stands in the file rather than the converted number, so that
            // it can be searched for there.
            Com_PrintToChannel(CON_CHANNEL_GAMENOTIFY, "WARNING: vehicle file [%s] key '%s' value '%s': %s.\n", path,
                               field.name, Info_ValueForKey(text, field.name), fault);
            // Stops at the first bad field, so a file with several gets one warning per read.
            return false;
        }
    }
    return true;
}

// Reads the file's fields over the record; false, leaving the record as it
// was, when they could not be read.
bool ReadDefinitionFile(VehicleTypeDef &def, const char *name)
{
    // The 16 extra bytes hold the 9 characters of the folder prefix; the name's own size already
    // includes the terminator.
    char path[VEH_NAME_SIZE + 16];
    Com_FormatBuffer(path, sizeof(path), "vehicles/%s", name);
    char buffer[COM_VERSIONED_TEXT_SIZE];
    const char *text = Com_LoadVersionedTextFile(path, "vehicle file", "VEHICLEFILE", buffer);
    // The header is the file's first line: the pairs start after its line break.
    while (*text == '\r' || *text == '\n')
        ++text;
    // All reading and checking is done on a copy that starts from the present record, name
    // included. The record itself is assigned last, so a failed read or a raised error leaves it
    // untouched.
    VehicleTypeDef read = def;
    // The float check runs only after a successful read, as it looks at the values that the read
    // stored.
    if (!Info_ReadFieldsIntoRecord(&read, vehicleFields, static_cast<int>(std::size(vehicleFields)), text, VFT_COUNT,
                                   VEH_ParseCustomField, nullptr) ||
        !CheckFloatFields(read, path, text))
        return false;
    CheckSeatCounts(read);
    // Must follow the float check: that check should see the angles as the file gives them, not
    // their cosines.
    ConvertMantleAngles(read);
    def = read;
    return true;
}

void RegisterSounds(VehicleTypeDef &def)
{
    // An empty sound name gets index 0 without asking for a configstring index.
    for (int i = 0; i < VEH_SOUND_COUNT; i++)
        def.soundIndex[i] = def.sounds[i][0] ? static_cast<int16_t>(G_SoundConfigIndex(def.sounds[i])) : 0;
}

int FindLoaded(const char *name)
{
    // Letter case is ignored, so two spellings of a name that differ only in case share one
    // record. Records past the count are left over from before a reset or from a failed load and
    // are not searched.
    for (int i = 0; i < veh_definitionCount; i++)
        if (!I_CompareCaseless(veh_definitions[i].name, name))
            return i;
    return -1;
}

int FindOrLoad(const char *name)
{
    const int found = FindLoaded(name);
    // A name not yet loaded is read from its file and added, so a lookup can use up one of the
    // VEH_MAX_DEFINITIONS places.
    return found >= 0 ? found : VEH_LoadDefinitionFile(name);
}
}  // namespace

// Keeps the path built from the name inside the vehicles folder and the name within VEH_NAME_SIZE,
// terminator included. A name such as "cars/jeep" passes, since a slash is refused only at the
// start, while "/jeep", "c:jeep" and "../jeep" do not.
bool VEH_IsDefinitionNameSafe(const char *name)
{
    if (!name || !name[0] || std::strlen(name) > VEH_NAME_SIZE - 1)
        return false;
    if (name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return false;
    // Refuses two dots in a row anywhere, so "a..b" fails as well.
    return !std::strstr(name, "..");
}

int VEH_LoadDefinitionFile(const char *name)
{
    if (!VEH_IsDefinitionNameSafe(name))
        Com_RaiseError(ERR_DROP, "\025Vehicle type name [%s] is not a valid vehicle file name\n", name);
    // Checked before the slot is touched, because the next index would lie past the end of the
    // array.
    if (veh_definitionCount >= VEH_MAX_DEFINITIONS)
        Com_RaiseError(ERR_DROP, "\025Cannot load vehicle info for [%s]: a level has at most %d vehicle types\n", name,
                       VEH_MAX_DEFINITIONS);
    const int index = veh_definitionCount;
    VehicleTypeDef &def = veh_definitions[index];
    // The slot may still hold a record from before a reset or from a failed load, and the read
    // starts from what is in it.
    std::memset(&def, 0, sizeof(def));
    // The name goes in before the read, because the read works on a copy of this record and the
    // seat errors print the name from it.
    I_CopyBounded(def.name, name, sizeof(def.name));
    // The count has not moved yet, so after a failure the next load uses this slot again.
    if (!ReadDefinitionFile(def, name))
        return -1;
    RegisterSounds(def);
    // The configstring follows the index: definition 3 is written to VEH_CONFIGSTRING_FIRST + 3.
    SV_SetConfigstring(VEH_CONFIGSTRING_FIRST + index, def.name);
    // Raised last, so that FindLoaded and G_VehicleDefByIndex do not offer a record before it is
    // complete.
    veh_definitionCount++;
    return index;
}

int VEH_FindOrLoadDefinition(const char *name)
{
    // An empty name means no vehicle and gives -1 quietly; the default vehicle stands in only for
    // a name that could not be loaded.
    if (!name || !name[0])
        return -1;
    const int index = FindOrLoad(name);
    if (index >= 0)
        return index;
    // The failed name is not remembered, so each later lookup of it tries the file and prints the
    // warning again.
    Com_PrintToChannel(CON_CHANNEL_GAMENOTIFY,
                       "WARNING: couldn't find vehicle info for '%s', attempting to use 'defaultvehicle'.\n", name);
    // Every name that fails shares the default vehicle's one record, and the caller gets that
    // record's index.
    const int fallback = FindOrLoad(VEH_DEFAULT_DEFINITION);
    if (fallback < 0)
        Com_RaiseError(
            ERR_DROP,
            "\025Cannot find vehicle info for 'defaultvehicle'. This is a default vehicle info that you should have.\n");
    return fallback;
}

void VEH_ReloadDefinitions()
{
    // Records keep their index, name and configstring, so indexes held by vehicles remain valid. A
    // file that fails to read leaves its old record in use, which is why the result is not needed
    // here.
    for (int i = 0; i < veh_definitionCount; i++)
        ReadDefinitionFile(veh_definitions[i], veh_definitions[i].name);
    // Runs once after the loop, when all records have their new values.
    PhysVehicle_ApplyAllTuning();
}

// Looks up the sound indexes again from the names in the loaded records. Re-reading the files does
// not do this, so sound names changed by VEH_ReloadDefinitions take effect only through this call.
void VEH_RegisterDefinitionSounds()
{
    for (int i = 0; i < veh_definitionCount; i++)
        RegisterSounds(veh_definitions[i]);
}

// Only the count is cleared. The old records stay in memory but can no longer be found by name or
// index, and the next load starts again at index 0.
void VEH_ResetDefinitions() { veh_definitionCount = 0; }

int VEH_DefinitionCount() { return veh_definitionCount; }

VehicleTypeDef *G_VehicleDefByIndex(int index)
{
    // The -1 from a failed lookup, or an index from before a reset that is not loaded again, gives
    // null instead of a stale record.
    return index >= 0 && index < veh_definitionCount ? &veh_definitions[index] : nullptr;
}
