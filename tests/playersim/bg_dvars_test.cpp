// The shared dvar table: every variable in its order with its type, default,
// range, flags and description; the perks and their lookup.
#include "tests/playersim/pm_test_support.h"

#include <cfloat>
#include <string>
#include <vector>

namespace
{
// Holds one expected row per registered variable and compares the live registry against it. Small
// builder functions fill the rows by type, ExpectedTable keeps them in registration order, and the
// first test walks that table, looks each variable up by name and checks its position, type,
// flags, description, default and range. Which value members count depends on the row's type; the
// others stay zero or null and are not compared. Two shorter tests then check some live values
// directly, and the perk names with their indices.
struct ExpectedDvar
{
    // Address of the global pointer, not the pointer's value. The table can therefore be built
    // without caring whether registration has filled the global yet; the test dereferences it
    // after PmTest_RegisterDvars. The inner const keeps the table from changing the global.
    const DvarRecord *const *record;
    const char *name;
    int type;
    // Default of a float, vec2 or vec3 row. A float uses element 0 and a vec2 the first two; the
    // remaining elements are zero and the test does not read them.
    float vector[3];
    // Range for the float and vector types. A vector has a single pair for all its components, so
    // a vec3 of 0.5, 0.2, -0.6 is bounded as a whole by -1 and 1.
    float minimum;
    float maximum;
    // Serves three types: the default of an int, the default of a bool as zero or nonzero, and for
    // an enum the index of the default name.
    int32_t integer;
    int32_t intMinimum;
    int32_t intMaximum;
    // Default of a string row and null for the other types. Just the pointer is kept, which is
    // enough for the string literals used in the table because they last as long as the program.
    const char *text;
    // Written without bit 0x8000, since the comparison masks the registered flags with 0x7FFF. A
    // row that included that bit could not match.
    uint16_t flags;
    // Compared character for character with the registered text. Spelling, double spaces and line
    // breaks in a row must therefore follow the registration exactly, and a change to one needs
    // the same change to the other.
    const char *description;
};

// The range arguments are left out because the test compares nothing but the default for a bool.
// The value arrives as an int and is reduced to true or false at the comparison, so 1 stands for
// enabled.
ExpectedDvar Bool(const DvarRecord **record, const char *name, int value, uint16_t flags, const char *description)
{
    // The initialisers are positional in this and the other builders, so the order of the fields
    // in ExpectedDvar is part of their contract. Swapping minimum and maximum there would still
    // compile and quietly exchange the bounds. An int variable landing in a float field would be
    // rejected, because braces do not allow that narrowing.
    return {record, name, DVAR_TYPE_BOOL, {}, 0, 0, value, 0, 0, nullptr, flags, description};
}
// Fills the integer triple and leaves the float range at zero. Rows with no practical upper limit
// pass 2147483647, the largest int32_t, so the bound fits the field exactly.
ExpectedDvar Int(const DvarRecord **record, const char *name, int32_t value, int32_t minimum, int32_t maximum,
                 uint16_t flags, const char *description)
{
    return {record, name, DVAR_TYPE_INT, {}, 0, 0, value, minimum, maximum, nullptr, flags, description};
}
// Takes the default and range as floats. Rows with no practical upper limit pass FLT_MAX, which
// the range check compares like any other number.
ExpectedDvar Float(const DvarRecord **record, const char *name, float value, float minimum, float maximum,
                   uint16_t flags, const char *description)
{
    // The braces around value set element 0 of the array and zero the other two.
    return {record, name, DVAR_TYPE_FLOAT, {value}, minimum, maximum, 0, 0, 0, nullptr, flags, description};
}
// x and y are the default, and the minimum and maximum that follow apply to both. The four floats
// sit side by side, so a swapped pair compiles: 0.02, 0.014, 0, 1 means a default of (0.02, 0.014)
// within 0 to 1.
ExpectedDvar Vec2(const DvarRecord **record, const char *name, float x, float y, float minimum, float maximum,
                  uint16_t flags, const char *description)
{
    return {record, name, DVAR_TYPE_VEC2, {x, y}, minimum, maximum, 0, 0, 0, nullptr, flags, description};
}
// Five floats in a row: three components, then the range they share. For wind_global_vector, 1, 0,
// 0, -1000, 1000 reads as the default (1, 0, 0) with each component between -1000 and 1000.
ExpectedDvar Vec3(const DvarRecord **record, const char *name, float x, float y, float z, float minimum, float maximum,
                  uint16_t flags, const char *description)
{
    return {record, name, DVAR_TYPE_VEC3, {x, y, z}, minimum, maximum, 0, 0, 0, nullptr, flags, description};
}
// A string has no range to check, so the numeric members stay zero and the default goes to the
// text member, ahead of the flags.
ExpectedDvar String(const DvarRecord **record, const char *name, const char *value, uint16_t flags,
                    const char *description)
{
    return {record, name, DVAR_TYPE_STRING, {}, 0, 0, 0, 0, 0, value, flags, description};
}
// The closing null is a terminator and not a choice, so the variable is expected to report three
// names. An index counts from 0, which makes 0 "blurred", 1 "flashed" and 2 "none".
const char *const bg_shockScreenTypeNames[] = {"blurred", "flashed", "none", nullptr};
// The list of names is accepted but not stored, which is why the parameter has no name. The test
// compares the registered names with literals in its enum case, so a new or renamed choice has to
// be changed there as well.
ExpectedDvar Enum(const DvarRecord **record, const char *name, const char *const *, int32_t index, uint16_t flags,
                  const char *description)
{
    return {record, name, DVAR_TYPE_ENUM, {}, 0, 0, index, 0, 0, nullptr, flags, description};
}

// These aliases let the rows below use the Shared names while calling the builders above. They
// take no macro parameters, so just the name is replaced and the argument list reaches the
// function untouched, with its usual type checks. The same pattern holds for the six that follow.
// Being macros, they ignore the namespace and stay defined until the end of the translation unit.
#define SharedBool Bool
#define SharedInt Int
#define SharedFloat Float
#define SharedVec2 Vec2
#define SharedVec3 Vec3
#define SharedString String
#define SharedEnum Enum

// In registration order: the shared table, the jump, perk and wind variables.
const std::vector<ExpectedDvar> &ExpectedTable()
{
    // Built on the first call and kept for later ones. The order of the rows is itself under test:
    // a new variable belongs at the place where it is registered, not at the end. To read a row,
    // take bg_viewKickMin: default 5, range 0 to 90, flags 0x80. In an int row the same places
    // hold integers, as in player_sprintForwardMinimum with default 105, range 0 to 255 and flags
    // 0x100.
    static const std::vector<ExpectedDvar> table = {
        SharedFloat(&bg_viewKickScale, "bg_viewKickScale", 0.2f, 0.0f, 10.0f, 0x80,
                    "The scale to apply to the damage done to caluclate damage view kick"),
        SharedFloat(&bg_viewKickMax, "bg_viewKickMax", 90.0f, 0.0f, 90.0f, 0x80, "The maximum view kick"),
        SharedFloat(&bg_viewKickMin, "bg_viewKickMin", 5.0f, 0.0f, 90.0f, 0x80, "The minimum view kick"),
        SharedFloat(&bg_viewKickRandom, "bg_viewKickRandom", 0.4f, 0.0f, 1.0f, 0x80,
                    "The random direction scale view kick"),
        SharedFloat(&player_view_pitch_up, "player_view_pitch_up", 85.0f, -90.0f, 90.0f, 0x4180,
                    "Maximum angle that the player can look up"),
        SharedFloat(&player_view_pitch_down, "player_view_pitch_down", 85.0f, -90.0f, 90.0f, 0x4180,
                    "Maximum angle that the player can look down"),
        SharedFloat(&player_lean_shift_left, "player_lean_shift_left", 5.0f, 0.0f, 20.0f, 0x180,
                    "Amount to shift the player 3rd person model when leaning left"),
        SharedFloat(&player_lean_shift_right, "player_lean_shift_right", 2.5f, 0.0f, 20.0f, 0x180,
                    "Amount to shift the player 3rd person model when leaning right"),
        SharedFloat(&player_lean_shift_crouch_left, "player_lean_shift_crouch_left", 12.5f, 0.0f, 20.0f, 0x180,
                    "Amount to shift the player 3rd person model when crouch leaning left"),
        SharedFloat(&player_lean_shift_crouch_right, "player_lean_shift_crouch_right", 2.5f, 0.0f, 20.0f, 0x180,
                    "Amount to shift the player 3rd person model when crouch leaning right"),
        SharedFloat(&player_lean_rotate_left, "player_lean_rotate_left", 1.25f, 0.0f, 3.0f, 0x180,
                    "Amount to rotate the player 3rd person model when leaning left"),
        SharedFloat(&player_lean_rotate_right, "player_lean_rotate_right", 1.25f, 0.0f, 3.0f, 0x180,
                    "Amount to rotate the player 3rd person model when leaning right"),
        SharedFloat(&player_lean_rotate_crouch_left, "player_lean_rotate_crouch_left", 1.0f, 0.0f, 3.0f, 0x180,
                    "Amount to rotate the player 3rd person model when crouch leaning left"),
        SharedFloat(&player_lean_rotate_crouch_right, "player_lean_rotate_crouch_right", 1.0f, 0.0f, 3.0f, 0x180,
                    "Amount to rotate the player 3rd person model when crouch leaning right"),
        SharedFloat(&bg_ladder_yawcap, "bg_ladder_yawcap", 100.0f, 0.0f, 360.0f, 0x180,
                    "The maximum angle that a player can look around while on a ladder"),
        SharedFloat(&bg_prone_yawcap, "bg_prone_yawcap", 85.0f, 0.0f, 360.0f, 0x180,
                    "The maximum angle that a player can look around quickly while prone"),
        SharedFloat(&bg_foliagesnd_minspeed, "bg_foliagesnd_minspeed", 40.0f, 0.0f, FLT_MAX, 0x180,
                    "The speed that a player must be going to make minimum noise while moving through foliage"),
        SharedFloat(&bg_foliagesnd_maxspeed, "bg_foliagesnd_maxspeed", 180.0f, 0.0f, FLT_MAX, 0x180,
                    "The speed that a player must be going to make maximum noise while moving through foliage"),
        SharedInt(&bg_foliagesnd_slowinterval, "bg_foliagesnd_slowinterval", 1500, 0, 2147483647, 0x180,
                  "The time between each foliage sound when moving slowly"),
        SharedInt(&bg_foliagesnd_fastinterval, "bg_foliagesnd_fastinterval", 500, 0, 2147483647, 0x180,
                  "The time between each foliage sound when moving quickly"),
        SharedInt(&bg_foliagesnd_resetinterval, "bg_foliagesnd_resetinterval", 500, 0, 2147483647, 0x180,
                  "The time interval before foliage sounds are reset after the player has stopped moving"),
        SharedInt(&scr_team_fftype, "scr_team_fftype", 0, 0, 2147483647, 0x108, "Friendly fire status"),
        SharedFloat(&bg_fallDamageMinHeight, "bg_fallDamageMinHeight", 128.0f, 1.0f, FLT_MAX, 0x188,
                    "The height that a player will start to take minimum damage if they fall"),
        SharedFloat(&bg_fallDamageMaxHeight, "bg_fallDamageMaxHeight", 300.0f, 1.0f, FLT_MAX, 0x188,
                    "The height that a player will take maximum damage when falling"),
        SharedFloat(&inertiaMax, "inertiaMax", 50.0f, 0.0f, 1000.0f, 0x180, "Maximum player inertia"),
        SharedBool(&inertiaDebug, "inertiaDebug", 0, 0x180, "Show inertia debug information"),
        SharedFloat(&inertiaAngle, "inertiaAngle", 0.0f, -1.0f, 1.0f, 0x180,
                    "The cosine of the angle at which inertia occurs"),
        SharedFloat(&friction, "friction", 5.5f, 0.0f, 100.0f, 0x180, "Player friction"),
        SharedFloat(&stopspeed, "stopspeed", 100.0f, 0.0f, 1000.0f, 0x180, "The player deceleration"),
        SharedFloat(&cg_ufo_scaler, "cg_ufo_scaler", 6.0f, 0.001f, 1000.0f, 0x180,
                    "The speed at which ufo camera moves"),
        SharedFloat(&bg_swingSpeed, "bg_swingSpeed", 0.2f, 0.0f, 1.0f, 0x80,
                    "The rate at which the player's legs swing around when strafing(multi-player only)"),
        SharedFloat(&bg_legYawTolerance, "bg_legYawTolerance", 20.0f, 0.0f, 180.0f, 0x80,
                    "The amount the player's leg yaw can differ from his torso before moving ta match"),
        SharedVec2(&bg_bobAmplitudeSprinting, "bg_bobAmplitudeSprinting", 0.02f, 0.014f, 0.0f, 1.0f, 0x180,
                   "The multiplier to apply to the player's speed to get the bob amplitude while sprinting"),
        SharedVec2(&bg_bobAmplitudeStanding, "bg_bobAmplitudeStanding", 0.007f, 0.007f, 0.0f, 1.0f, 0x1180,
                   "The multiplier to apply to the player's speed to get the bob amplitude while standing"),
        SharedVec2(&bg_bobAmplitudeDucked, "bg_bobAmplitudeDucked", 0.0075f, 0.0075f, 0.0f, 1.0f, 0x180,
                   "The multiplier to apply to the player's speed to get the bob amplitude while ducking"),
        SharedVec2(&bg_bobAmplitudeProne, "bg_bobAmplitudeProne", 0.02f, 0.005f, 0.0f, 1.0f, 0x180,
                   "The multiplier to apply to the player's speed to get the bob amplitude while prone"),
        SharedFloat(&bg_bobMax, "bg_bobMax", 8.0f, 0.0f, 36.0f, 0x180, "The maximum allowed bob amplitude"),
        SharedFloat(&bg_aimSpreadMoveSpeedThreshold, "bg_aimSpreadMoveSpeedThreshold", 11.0f, 0.0f, 300.0f, 0x180,
                    "When player is moving faster than this speed, the aim spread will increase"),
        SharedFloat(&bg_maxGrenadeIndicatorSpeed, "bg_maxGrenadeIndicatorSpeed", 27.0f, 0.0f, 1000.0f, 0x180,
                    "Maximum speed of grenade that will show up in indicator and can be thrown back."),
        SharedFloat(&player_breath_hold_time, "player_breath_hold_time", 4.5f, 0.0f, 30.0f, 0x180,
                    "The maximum time a player can hold his breath"),
        SharedFloat(&player_breath_gasp_time, "player_breath_gasp_time", 1.0f, 0.0f, 30.0f, 0x180,
                    "The amount of time a player will gasp once they can breath again"),
        SharedFloat(&player_breath_fire_delay, "player_breath_fire_delay", 0.0f, 0.0f, 30.0f, 0x180,
                    "The amount of time subtracted from the player remaining breath time when a weapon is fired"),
        SharedFloat(&player_breath_gasp_scale, "player_breath_gasp_scale", 4.5f, 0.0f, 50.0f, 0x180,
                    "Scale value to apply to the target waver during a gasp"),
        SharedFloat(&player_breath_hold_lerp, "player_breath_hold_lerp", 1.0f, 0.0f, 50.0f, 0x180,
                    "The interpolation rate for the target waver amplitude when holding breath"),
        SharedFloat(&player_breath_gasp_lerp, "player_breath_gasp_lerp", 6.0f, 0.0f, 50.0f, 0x180,
                    "The interpolation rate for the target waver amplitude when gasping"),
        SharedFloat(&player_breath_snd_lerp, "player_breath_snd_lerp", 2.0f, 0.0f, 100.0f, 0x180,
                    "The interpolation rate for the player hold breath sound"),
        SharedFloat(&player_breath_snd_delay, "player_breath_snd_delay", 1.0f, 0.0f, 2.0f, 0x180,
                    "The delay before playing the breathe in sound"),
        SharedBool(&player_scopeExitOnDamage, "player_scopeExitOnDamage", 0, 0x180,
                   "Exit the scope if the player takes damage"),
        SharedInt(&player_adsExitDelay, "player_adsExitDelay", 0, 0, 1000, 0x180,
                  "Delay before exiting aim down sight"),
        SharedFloat(&player_move_factor_on_torso, "player_move_factor_on_torso", 0.0f, 0.0f, 1.0f, 0x80,
                    "The contribution movement direction has on player torso direction(multi-player only)"),
        SharedBool(&player_debugHealth, "player_debugHealth", 0, 0x180, "Turn on debugging info for player health"),
        SharedBool(&player_sustainAmmo, "player_sustainAmmo", 0, 0x80, "Firing weapon will not decrease clip ammo."),
        SharedFloat(&player_clipSizeMultiplier, "player_clipSizeMultiplier", 1.0f, 0.0f, FLT_MAX, 0x180,
                    "Changes the clip size of weapons with more than one bullet in their clip."),
        SharedFloat(&player_lastStandBleedoutTime, "player_lastStandBleedoutTime", 30.0f, 0.0f, FLT_MAX, 0x4000,
                    "The time taken by the player to completely bleedout when in last stand."),
        SharedFloat(&player_lastStandHealthOverlayTime, "player_lastStandHealthOverlayTime", 8.0f, 0.0f, FLT_MAX, 0x80,
                    "The time at the end of last stand to apply health (red) overlay"),
        SharedFloat(&player_reviveTriggerRadius, "player_reviveTriggerRadius", 64.0f, 0.0f, 256.0f, 0x80,
                    "The radius for the hint string and revive radius"),
        SharedInt(&player_reviveXP, "player_reviveXP", 2, 0, 50, 0x80,
                  "Amount of XP to award a player for reviving a team mate."),
        SharedFloat(&player_revivePlayerListCycleTime, "player_revivePlayerListCycleTime", 2.0f, 0.0f, FLT_MAX, 0x80,
                    "The time for cycling through the list of players who are in last stand."),
        SharedFloat(&player_runbkThreshhold, "player_runbkThreshhold", 60.0f, 0.0f, 50000.0f, 0x180,
                    "The speed threshold before a player is considered to be running backwards"),
        SharedFloat(&player_runThreshhold, "player_runThreshhold", 110.0f, 0.0f, 50000.0f, 0x180,
                    "The speed threshold before a player is considered to be running forwards"),
        SharedFloat(&player_sprintThreshhold, "player_sprintThreshhold", 185.0f, 0.0f, 50000.0f, 0x180,
                    "The speed threshhold before a player is considered to be sprinting"),
        SharedFloat(
            &player_moveThreshhold, "player_moveThreshhold", 1.0f, 1e-08f, 20.0f, 0x180,
            "The speed at which the player is considered to be moving for the purposes of \nview model bob and multiplayer model movement"),
        SharedFloat(&player_footstepsThreshhold, "player_footstepsThreshhold", 60.0f, 0.0f, 50000.0f, 0x180,
                    "The minimum speed at which the player makes loud footstep noises"),
        SharedFloat(&player_waterSpeedScale, "player_waterSpeedScale", 1.3f, 0.0f, 20.0f, 0x180,
                    "Water movement speed scalar.  The larger the value, the faster the movement."),
        SharedFloat(&player_strafeSpeedScale, "player_strafeSpeedScale", 0.8f, 0.0f, 20.0f, 0x180,
                    "The scale applied to the player speed when strafing"),
        SharedFloat(&player_backSpeedScale, "player_backSpeedScale", 0.7f, 0.0f, 20.0f, 0x180,
                    "The scale applied to the player speed when moving backwards"),
        SharedFloat(&player_strafeAnimCosAngle, "player_strafeAnimCosAngle", 0.5f, 0.0f, 1.0f, 0x180,
                    "Cosine of the angle which player starts using strafe animations"),
        SharedFloat(&player_spectateSpeedScale, "player_spectateSpeedScale", 1.0f, 0.0f, 20.0f, 0x180,
                    "The scale applied to the player speed when spectating"),
        SharedInt(&player_sprintForwardMinimum, "player_sprintForwardMinimum", 105, 0, 255, 0x100,
                  "The minimum forward deflection required to maintain a sprint"),
        SharedFloat(&player_sprintSpeedScale, "player_sprintSpeedScale", 1.5f, 0.0f, 5.0f, 0x180,
                    "The scale applied to the player speed when sprinting"),
        SharedBool(&player_sprintUnlimited, "player_sprintUnlimited", 0, 0x180,
                   "Whether players can sprint forever or not"),
        SharedFloat(&player_sprintTime, "player_sprintTime", 4.0f, 0.0f, 12.8f, 0x180,
                    "The base length of time a player can sprint"),
        SharedFloat(&player_sprintMinTime, "player_sprintMinTime", 1.0f, 0.0f, 12.8f, 0x180,
                    "The minimum sprint time needed in order to start sprinting"),
        SharedFloat(&player_sprintRechargePause, "player_sprintRechargePause", 0.0f, 0.0f, 9000.0f, 0x180,
                    "The length of time the meter will pause before starting to recharge after a player sprints"),
        SharedFloat(&player_sprintStrafeSpeedScale, "player_sprintStrafeSpeedScale", 0.667f, 0.0f, 5000.0f, 0x180,
                    "The speed at which you can strafe while sprinting"),
        SharedFloat(&player_sprintCameraBob, "player_sprintCameraBob", 0.5f, 0.0f, 2.0f, 0x180,
                    "The speed the camera bobs while you sprint"),
        SharedBool(&player_turnAnims, "player_turnAnims", 0, 0x180,
                   "Use animations to turn a player's model in multiplayer"),
        SharedBool(&player_bayonetLaunchProof, "player_bayonetLaunchProof", 1, 0x80,
                   "Adds extra code to check for bayonet launching, preventing related exploits."),
        SharedBool(&player_bayonetLaunchDebugging, "player_bayonetLaunchDebugging", 0, 0x80,
                   "Simulates bayonet charge without requiring an enemy to do so."),
        SharedFloat(&player_bayonetLaunchZCap, "player_bayonetLaunchZCap", 300.0f, 0.0f, 500.0f, 0x80,
                    "Max Z velocity during bayonet charge."),
        SharedFloat(&player_dmgtimer_timePerPoint, "player_dmgtimer_timePerPoint", 100.0f, 0.0f, FLT_MAX, 0x180,
                    "The time in milliseconds that the player is slowed down per point of damage"),
        SharedFloat(&player_dmgtimer_maxTime, "player_dmgtimer_maxTime", 750.0f, 0.0f, FLT_MAX, 0x180,
                    "The maximum time that the player is slowed due to damage"),
        SharedFloat(&player_dmgtimer_minScale, "player_dmgtimer_minScale", 0.0f, 0.0f, 1.0f, 0x180,
                    "The minimum scale value to slow the player by when damaged"),
        SharedInt(&player_dmgtimer_stumbleTime, "player_dmgtimer_stumbleTime", 500, 0, 2000, 0x180,
                  "Maximum time to play stumble animations"),
        SharedInt(&player_dmgtimer_flinchTime, "player_dmgtimer_flinchTime", 500, 0, 2000, 0x180,
                  "Maximum time to play flinch animations"),
        SharedString(&bg_shock_soundLoop, "bg_shock_soundLoop", "shellshock_loop", 0x80, "Shellshock loop alias"),
        SharedString(&bg_shock_soundLoopSilent, "bg_shock_soundLoopSilent", "shellshock_loop_silent", 0x80,
                     "The sound that gets blended with the shellshock loop alias"),
        SharedString(&bg_shock_soundEnd, "bg_shock_soundEnd", "shellshock_end", 0x80, "Shellshock end sound alias"),
        SharedString(&bg_shock_soundEndAbort, "bg_shock_soundEndAbort", "shellshock_end_abort", 0x80,
                     "Shellshock aborted end sound alias"),
        SharedEnum(&bg_shock_screenType, "bg_shock_screenType", bg_shockScreenTypeNames, 0, 0x80,
                   "Shell shock screen effect type"),
        SharedFloat(&bg_shock_screenBlurBlendTime, "bg_shock_screenBlurBlendTime", 0.4f, 0.001f, 10.0f, 0x80,
                    "The amount of time in seconds for the shellshock effect to blend"),
        SharedFloat(&bg_shock_screenBlurBlendFadeTime, "bg_shock_screenBlurBlendFadeTime", 1.0f, 0.001f, 1000.0f, 0x80,
                    "The amount of time in seconds for the shellshock effect to fade"),
        SharedFloat(&bg_shock_screenFlashWhiteFadeTime, "bg_shock_screenFlashWhiteFadeTime", 1.0f, 0.0f, 1000.0f, 0x80,
                    "In seconds, how soon from the end of the effect to start blending out the whiteout layer."),
        SharedFloat(&bg_shock_screenFlashShotFadeTime, "bg_shock_screenFlashShotFadeTime", 1.0f, 0.0f, 1000.0f, 0x80,
                    "In seconds, how soon from the end of the effect to start blending out the screengrab layer."),
        SharedFloat(&bg_shock_viewKickPeriod, "bg_shock_viewKickPeriod", 0.75f, 0.001f, 1000.0f, 0x80,
                    "The period of the shellshock view kick effect"),
        SharedFloat(&bg_shock_viewKickRadius, "bg_shock_viewKickRadius", 0.05f, 0.0f, 1.0f, 0x80,
                    "Shell shock kick radius"),
        SharedFloat(&bg_shock_viewKickFadeTime, "bg_shock_viewKickFadeTime", 3.0f, 0.001f, 1000.0f, 0x80,
                    "The time for the shellshock kick effect to fade"),
        SharedBool(&bg_shock_sound, "bg_shock_sound", 1, 0x80, "Play shell shock sound"),
        SharedFloat(&bg_shock_soundFadeInTime, "bg_shock_soundFadeInTime", 0.25f, 0.001f, 1000.0f, 0x80,
                    "Shell shock sound fade in time in seconds"),
        SharedFloat(&bg_shock_soundFadeOutTime, "bg_shock_soundFadeOutTime", 2.5f, 0.001f, 1000.0f, 0x80,
                    "Shell shock sound fade out time in seconds"),
        SharedFloat(&bg_shock_soundLoopFadeTime, "bg_shock_soundLoopFadeTime", 1.5f, 0.001f, 1000.0f, 0x80,
                    "Shell shock sound loop fade time in seconds"),
        SharedFloat(&bg_shock_soundLoopEndDelay, "bg_shock_soundLoopEndDelay", -3.0f, -10.0f, 1000.0f, 0x80,
                    "Sound loop end offset time from the end of the shellshock in seconds"),
        SharedString(&bg_shock_soundRoomType, "bg_shock_soundRoomType", "default", 0x80, "sound room"),
        SharedFloat(&bg_shock_soundDryLevel, "bg_shock_soundDryLevel", 1.0f, 0.0f, 1.0f, 0x80,
                    "Shell shock sound dry level"),
        SharedFloat(&bg_shock_soundWetLevel, "bg_shock_soundWetLevel", 0.5f, 0.0f, 1.0f, 0x80,
                    "Shell shock sound wet level"),
        SharedFloat(&bg_shock_soundModEndDelay, "bg_shock_soundModEndDelay", 2.0f, -1000.0f, 1000.0f, 0x80,
                    "The delay from the end of the shell shock to the end of the sound modification"),
        SharedBool(&bg_shock_lookControl, "bg_shock_lookControl", 1, 0x80, "Alter player control during shellshock"),
        SharedFloat(&bg_shock_lookControl_maxpitchspeed, "bg_shock_lookControl_maxpitchspeed", 90.0f, 0.0f, FLT_MAX,
                    0x80, "Maximum pitch movement rate while shellshocked in degrees per second"),
        SharedFloat(&bg_shock_lookControl_maxyawspeed, "bg_shock_lookControl_maxyawspeed", 90.0f, 0.0f, FLT_MAX, 0x80,
                    "Maximum yaw movement rate while shell shocked in degrees per second"),
        SharedFloat(&bg_shock_lookControl_mousesensitivityscale, "bg_shock_lookControl_mousesensitivityscale", 0.5f,
                    0.0f, 2.0f, 0x80, "Sensitivity scale to apply to a shellshocked player"),
        SharedFloat(&bg_shock_lookControl_fadeTime, "bg_shock_lookControl_fadeTime", 2.0f, 0.001f, 1000.0f, 0x80,
                    "The time for the shellshock player control to fade in seconds"),
        SharedBool(&bg_shock_movement, "bg_shock_movement", 1, 0x80,
                   "Affect player's movement speed during shellshock"),
        SharedFloat(&player_meleeRange, "player_meleeRange", 64.0f, 0.0f, 1000.0f, 0x80,
                    "The maximum range of the player's melee attack"),
        SharedFloat(&player_meleeWidth, "player_meleeWidth", 10.0f, 0.0f, 1000.0f, 0x80,
                    "The width of the player's melee attack"),
        SharedFloat(&player_meleeHeight, "player_meleeHeight", 10.0f, 0.0f, 1000.0f, 0x80,
                    "The height of the player's melee attack"),
        SharedFloat(&player_meleeChargeFriction, "player_meleeChargeFriction", 1200.0f, 1.0f, 5000.0f, 0x80,
                    "Friction used during melee charge"),
        SharedFloat(&player_bayonetRange, "player_bayonetRange", 85.0f, 0.0f, 1000.0f, 0x80,
                    "The maximum range of the player's bayonet attack"),
        SharedInt(&player_bayonetTargetDist, "player_bayonetTargetDist", 65, 0, 1000, 0x80,
                  "The distance to the enemy the player's will stop charging"),
        SharedFloat(&player_burstFireCooldown, "player_burstFireCooldown", 0.2f, 0.0f, 60.0f, 0x80,
                    "Seconds after a burst fire before weapons can be fired again."),
        SharedFloat(&player_swimTime, "player_swimTime", 16.0f, 0.0f, 5000.0f, 0x80,
                    "Set the max time the player can swim underwater before taking damage."),
        SharedInt(&player_swimDamage, "player_swimDamage", 15, 0, 5000, 0x80,
                  "Damage the player will take each interval while out of breath in deep water."),
        SharedFloat(&player_swimDamagerInterval, "player_swimDamagerInterval", 1.0f, 0.0f, 5000.0f, 0x80,
                    "Interval in which damage will be dealt while out of breath under water."),
        SharedFloat(&bullet_penetrationMinFxDist, "bullet_penetrationMinFxDist", 30.0f, 0.0f, 1024.0f, 0x80,
                    "Min distance a penetrated bullet must travel before it'll trigger the effects"),
        SharedVec3(&player_AimBlend_Back_Low, "player_AimBlend_Back_Low", 0.2f, 0.4f, 0.5f, -1.0f, 1.0f, 0x0,
                   "3rd person player view aim blend - lower back"),
        SharedVec3(&player_AimBlend_Back_Mid, "player_AimBlend_Back_Mid", 0.3f, 0.4f, 0.5f, -1.0f, 1.0f, 0x0,
                   "3rd person player view aim blend - mid back"),
        SharedVec3(&player_AimBlend_Back_Up, "player_AimBlend_Back_Up", 0.5f, 0.2f, -0.6f, -1.0f, 1.0f, 0x0,
                   "3rd person player view aim blend - upper back"),
        SharedVec3(&player_AimBlend_Neck, "player_AimBlend_Neck", 0.3f, 0.3f, 0.0f, -1.0f, 1.0f, 0x0,
                   "3rd person player view aim blend - neck"),
        SharedVec3(&player_AimBlend_Head, "player_AimBlend_Head", 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0x0,
                   "3rd person player view aim blend - head"),
        SharedVec3(&player_AimBlend_Shoulder, "player_AimBlend_Shoulder", 1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 0x0,
                   "3rd person player view aim blend - shoulder"),
        SharedInt(&dog_MeleeDamage, "dog_MeleeDamage", 150, 1, 10000, 0x1000,
                  "Controls the damage done when dogs attack."),
        SharedInt(&vehControlMode, "vehControlMode", 1, 0, 1, 0x0, "Changes the vehicle controls and camera mode"),
        SharedBool(
            &vehLockTurretToPlayerView, "vehLockTurretToPlayerView", 1, 0x80,
            "Locks the turret angles to the player angles and sets the players rotation speed to the turrets rotRate"),
        SharedFloat(&vehicle_perk_boost_duration_seconds, "vehicle_perk_boost_duration_seconds", 0.74f, 0.0f, FLT_MAX,
                    0x0, "Vehicle perk boost duration in seconds."),
        SharedBool(&bg_disableWeaponPlantingInWater, "bg_disableWeaponPlantingInWater", 1, 0x0,
                   "Disables being able to plant mines in the water."),
        SharedFloat(&bg_plantInWaterDepth, "bg_plantInWaterDepth", 5.0f, 0.0f, 1024.0f, 0x0,
                    "Min distance a penetrated bullet must travel before it'll trigger the effects"),
        SharedInt(&bg_bugfixStandingButLooksCrouched, "bg_bugfixStandingButLooksCrouched", 2, 0, 2, 0x0,
                  "Fix for bug where the player could be standing but other players see crouched/prone"),
        SharedFloat(&jump_height, "jump_height", 39.0f, 0.0f, 1000.0f, 0x180, "The maximum height of a player's jump"),
        SharedFloat(&jump_stepSize, "jump_stepSize", 18.0f, 0.0f, 64.0f, 0x180,
                    "The maximum step up to the top of a jump arc"),
        SharedBool(&jump_slowdownEnable, "jump_slowdownEnable", 1, 0x180, "Slow player movement after jumping"),
        SharedFloat(&jump_ladderPushVel, "jump_ladderPushVel", 128.0f, 0.0f, 1024.0f, 0x180,
                    "The velocity of a jump off of a ladder"),
        SharedFloat(&jump_spreadAdd, "jump_spreadAdd", 64.0f, 0.0f, 512.0f, 0x180,
                    "The amount of spread scale to add as a side effect of jumping"),
        SharedBool(&player_push_enabled, "player_push_enabled", 1, 0x80,
                   "pushes a player 1 inch along the trace normal if startsolid flag is set"),
        SharedFloat(&perk_weapSpreadMultiplier, "perk_weapSpreadMultiplier", 0.65f, 0.0f, 1.0f, 0x80,
                    "Percentage of weapon spread to use"),
        SharedFloat(&perk_weapReloadMultiplier, "perk_weapReloadMultiplier", 0.5f, 0.0f, 1.0f, 0x80,
                    "Percentage of weapon reload time to use"),
        SharedFloat(&perk_weapRateMultiplier, "perk_weapRateMultiplier", 0.75f, 0.0f, 1.0f, 0x80,
                    "Percentage of weapon firing rate to use"),
        SharedFloat(&perk_extraBreath, "perk_extraBreath", 5.0f, 0.0f, FLT_MAX, 0x80,
                    "Number of extra seconds a player can hold his breath"),
        SharedFloat(&perk_bulletPenetrationMultiplier, "perk_bulletPenetrationMultiplier", 2.0f, 0.0f, 30.0f, 0x80,
                    "Multiplier for extra bullet penetration"),
        SharedString(&perk_grenadeDeath, "perk_grenadeDeath", "frag_grenade_short_mp", 0x80,
                     "Name of the grenade weapon to drop"),
        SharedFloat(&perk_sprintMultiplier, "perk_sprintMultiplier", 2.0f, 0.0f, FLT_MAX, 0x80,
                    "Multiplier for player_sprinttime"),
        SharedInt(
            &perk_grenadeTossBackTimer, "perk_grenadeTossBackTimer", 2500, 0, 6000, 0x80,
            "Minimum timer for a grenade.  If the time left is less than this it will be bumped up.  Tossback Perk"),
        SharedFloat(&perk_turretRotSpeedMultiplier, "perk_turretRotSpeedMultiplier", 1.25f, 0.0f, FLT_MAX, 0x80,
                    "Multipler for greased bearings perk."),
        SharedFloat(&perk_overheatReduction, "perk_overheatReduction", 0.7f, 0.0f, FLT_MAX, 0x80,
                    "Multiplier for turret overheat rates (water cooler perk)."),
        SharedFloat(&perk_vehicleReloadReduction, "perk_vehicleReloadReduction", 0.7f, 0.0f, FLT_MAX, 0x80,
                    "Multiplier for vehicle reload reduction (ordinance perk)."),
        SharedFloat(&perk_altMeleeLerpTime, "perk_altMeleeLerpTime", 40.0f, 10.0f, 100.0f, 0x4000,
                    "the amount of time to take when lerping to a stab with alt melee"),
        SharedInt(&perk_altMeleeDamage, "perk_altMeleeDamage", 200, 0, 10000, 0x4000,
                  "the amount of damage that the alt melee perk does"),
        SharedVec3(&wind_global_vector, "wind_global_vector", 1.0f, 0.0f, 0.0f, -1000.0f, 1000.0f, 0x1000,
                   "global wind force in units/sec. This is also the hi-level wind"),
        SharedFloat(&wind_global_low_altitude, "wind_global_low_altitude", 0.0f, -100000.0f, 100000.0f, 0x1000,
                    "altitude of global low-level wind"),
        SharedFloat(&wind_global_hi_altitude, "wind_global_hi_altitude", 0.0f, -100000.0f, 100000.0f, 0x1000,
                    "altitude of global hi-level wind"),
        SharedFloat(&wind_global_low_strength_percent, "wind_global_low_strength_percent", 1.0f, -20.0f, 20.0f, 0x1000,
                    "strength of global low-level wind, expressed as a percentage of wind_global_vector"),
        SharedFloat(&wind_leaf_scale, "wind_leaf_scale", 176.0f, 0.0f, 50000.0f, 0x1000,
                    "global wind grass tension (stiffness)"),
        SharedFloat(&wind_grass_gustinterval, "wind_grass_gustinterval", 250.0f, 1.0f, 50000.0f, 0x1000,
                    "global wind force gust interval"),
        SharedFloat(&wind_grass_scale, "wind_grass_scale", 10000.0f, 1.0f, 50000.0f, 0x1000,
                    "global wind force scaler"),
        SharedFloat(&wind_grass_tension, "wind_grass_tension", 0.001f, 0.0f, 1.0f, 0x1000,
                    "global wind grass tension (stiffness)"),
        SharedFloat(&wind_grass_gust_speed, "wind_grass_gust_speed", 1.0f, 0.0f, 10000.0f, 0x1000,
                    "speed multiplier for gusts"),
        SharedFloat(&wind_grass_gust_radius, "wind_grass_gust_radius", 400.0f, 0.0f, 10000.0f, 0x1000,
                    "size of global wind gust effector"),
        SharedFloat(&wind_grass_gust_strength, "wind_grass_gust_strength", 0.5f, 0.0f, 1.0f, 0x1000,
                    "percentage to bump the wind in a gust"),
        SharedFloat(&wind_grass_gust_distance, "wind_grass_gust_distance", 2000.0f, 0.0f, 100000.0f, 0x1000,
                    "max distance at which to place gusts"),
        SharedBool(&wind_debug_display, "wind_debug_display", 0, 0x1080, "shows wind debug display"),
    };
    // Returning a reference is valid here because the table is static and lives on after the call.
    return table;
}

// Works from the table towards the registry: a row without a matching variable fails, while a
// registered variable without a row goes unnoticed. Anyone adding a shared variable must therefore
// add its row by hand to have it covered.
TEST(BgDvarsTest, EverySharedDvarIsDeclaredInOrderWithItsDefinition)
{
    // Has to come first, since both the lookup by name and the global pointers depend on the
    // variables being registered.
    PmTest_RegisterDvars();
    // One below the lowest valid index, so the first row passes the order check even if its
    // variable sits at index 0.
    int previousIndex = -1;
    for (const ExpectedDvar &expected : ExpectedTable())
    {
        // Adds the variable's name to any failure reported inside this iteration. Without it, a
        // failed comparison in the loop would show two values but not which of the many rows they
        // belong to.
        SCOPED_TRACE(expected.name);
        const DvarRecord *dvar = Dvar_Lookup(expected.name);
        // Fatal because dvar is dereferenced from here on. It ends the whole test, so the rows
        // after a missing variable are not checked until that one is registered again.
        ASSERT_NE(dvar, nullptr);
        // Confirms that the global pointer used by the code and the record found by name are the
        // same object. Comparing addresses catches a variable whose record was stored in the wrong
        // global, even if the two records had equal contents.
        EXPECT_EQ(*expected.record, dvar);
        // Stays -1 if the record is not found among the indexed ones. The order check then fails,
        // since previousIndex is at least -1 and the comparison is strict.
        int index = -1;
        // A record does not give its own position here, so it is searched for by address. The scan
        // runs through the whole registry for each row, and a later match would replace an earlier
        // one.
        for (int i = 0; i < Dvar_Count(); i++)
        {
            if (Dvar_RecordAt(i) == dvar)
                index = i;
        }
        // Checks relative order, not exact positions, so other variables may be registered in
        // between. Indices 10, 12, 15 pass; 10, 15, 12 fail at the third. Because the comparison
        // is strict, listing the same variable twice in succession fails too.
        EXPECT_GT(index, previousIndex) << "declared out of order";
        // Updated even after a failure, so the next row is measured against this one. One
        // misplaced variable then does not make every later row fail: after 10, 15, 12, an index
        // of 13 passes again.
        previousIndex = index;
        EXPECT_EQ(dvar->type, expected.type);
        // Keeps the low fifteen bits and drops 0x8000 and anything above it. A registered 0x8180
        // would thus compare as 0x180, so a difference in the dropped bits is not reported.
        EXPECT_EQ(dvar->flags & 0x7FFF, expected.flags);
        EXPECT_STREQ(dvar->description, expected.description);
        // Branches on the type the row expects, not on the one found. The builders produce exactly
        // the seven types handled here; a type added to them also needs a case, or its default and
        // range would pass unchecked.
        switch (expected.type)
        {
        case DVAR_TYPE_BOOL:
            // The row stores an int, so it is turned into a truth value before being compared with
            // the bool.
            EXPECT_EQ(dvar->resetValue.enabled, expected.integer != 0);
            break;
        case DVAR_TYPE_INT:
            // The reset value is the registered default. Comparing it instead of the current value
            // keeps the check about the definition, whatever value the variable holds at the
            // moment.
            EXPECT_EQ(dvar->resetValue.integer, expected.integer);
            EXPECT_EQ(dvar->domain.integer.min, expected.intMinimum);
            // The limits are compared exactly. For the intervals this is 2147483647, so a
            // registration with a smaller cap would show up here.
            EXPECT_EQ(dvar->domain.integer.max, expected.intMaximum);
            break;
        case DVAR_TYPE_FLOAT:
        case DVAR_TYPE_VEC2:
        // The three float types share one body. Its braces are required: count is initialised
        // inside, and without a scope of its own the jump to the later case labels would pass over
        // that initialisation, which C++ rejects.
        case DVAR_TYPE_VEC3: {
            // Number of components that have meaning for the type: 1, 2 or 3. Limiting the loop to
            // it leaves the unused elements out, whose contents in the record the row says nothing
            // about.
            const int count = expected.type == DVAR_TYPE_FLOAT ? 1 : expected.type == DVAR_TYPE_VEC2 ? 2 : 3;
            // The index is added to the message so that a failure in a vector names the component,
            // for example 2 for the -0.6 in player_AimBlend_Back_Up.
            for (int i = 0; i < count; i++)
                EXPECT_FLOAT_EQ(dvar->resetValue.vector[i], expected.vector[i]) << i;
            // Checked once, outside the loop, as the components share one range. EXPECT_FLOAT_EQ
            // accepts a difference of a few units in the last place, which allows for rounding but
            // not for a different literal.
            EXPECT_FLOAT_EQ(dvar->domain.value.min, expected.minimum);
            EXPECT_FLOAT_EQ(dvar->domain.value.max, expected.maximum);
            break;
        }
        case DVAR_TYPE_STRING:
            // Compares the characters, not the pointers, since the registered default may be
            // stored elsewhere than the literal in the table.
            EXPECT_STREQ(dvar->resetValue.string, expected.text);
            break;
        case DVAR_TYPE_ENUM:
            // An enum's default is stored as an index into its names, so 0 here means "blurred".
            EXPECT_EQ(dvar->resetValue.integer, expected.integer);
            // Fatal, so that the three reads below stay within the list. The count leaves out the
            // terminating null.
            ASSERT_EQ(dvar->domain.enumeration.stringCount, 3);
            EXPECT_STREQ(dvar->domain.enumeration.strings[0], "blurred");
            EXPECT_STREQ(dvar->domain.enumeration.strings[1], "flashed");
            EXPECT_STREQ(dvar->domain.enumeration.strings[2], "none");
            break;
        }
    }
}

// Reads through the global pointers and not by name, and looks at current values where the table
// test looks at reset values. The chosen variables have flags or limits that differ from those of
// their neighbours in the table.
TEST(BgDvarsTest, SpotChecksOfFlagsAndDefaults)
{
    // Repeated in this test so that it can run alone or in any order, without relying on the table
    // test having registered the variables.
    PmTest_RegisterDvars();
    EXPECT_EQ(scr_team_fftype->current.integer, 0);
    // 0x108 is 0x100 with 0x8 added, and lacks the 0x80 that the rows around it carry.
    EXPECT_EQ(scr_team_fftype->flags & 0x7FFF, 0x108);
    // The other player_sprint rows have 0x180. This one lacks 0x80, an exception that is easy to
    // lose when rows are edited together.
    EXPECT_EQ(player_sprintForwardMinimum->flags & 0x7FFF, 0x100);
    // The default is also the upper limit: the range is 0 to 2 and the variable starts at 2.
    // Lowering the maximum without the default would leave the default out of range.
    EXPECT_EQ(bg_bugfixStandingButLooksCrouched->current.integer, 2);
    EXPECT_EQ(bg_bugfixStandingButLooksCrouched->domain.integer.max, 2);
    // This description contains a line break after "of " with the space kept before it. The text
    // has to match including both characters, so rewrapping it in one place alone breaks the
    // comparison.
    EXPECT_STREQ(
        player_moveThreshhold->description,
        "The speed at which the player is considered to be moving for the purposes of \nview model bob and multiplayer model movement");
    // With scr_team_fftype at 0, as checked above, the accessor has to give the same 0. The check
    // covers the default setting and no other friendly fire mode.
    EXPECT_EQ(BG_TeamFriendlyFireType(), 0);
}

// Covers both directions, name to index and index to name, and how each reports a miss. No
// variables are registered first, since the lookup is expected to work without them.
TEST(BgPerksTest, PerksAreLookedUpByNameIgnoringCase)
{
    const struct
    {
        const char *name;
        // Known perks in the list run from 0 to 29, and 30 is the answer for no match. An unknown
        // name, an empty one and a null pointer all have to give 30, so callers must compare with
        // it before using the result as a perk index.
        int index;
    } cases[] = {
        {"specialty_gpsjammer", 0},     {"SPECIALTY_ROF", 4},
        {"specialty_longersprint", 10}, {"specialty_flakjacket", 20},
        {"specialty_leadfoot", 29},     {"", 30},
        {"specialty_unknown", 30},      {nullptr, 30},
    };
    // The upper-case "SPECIALTY_ROF" is the row that shows case being ignored. The message
    // replaces a null name with a text, because streaming a null character pointer is undefined
    // for a standard stream.
    for (const auto &c : cases)
        EXPECT_EQ(BG_LookupPerkIndex(c.name), c.index) << (c.name ? c.name : "(null)");
    // The name has to match this spelling exactly, since it is the key that a lookup by name would
    // be given. Case is ignored in lookups, but EXPECT_STREQ compares it.
    EXPECT_STREQ(BG_PerkName(22), "specialty_greased_barrings");
    // The index for no match leads to null and not to an empty string. Passing the result of a
    // failed lookup straight on therefore yields a null pointer, which the caller has to handle
    // before printing or comparing it.
    EXPECT_EQ(BG_PerkName(30), nullptr);
}
}  // namespace
