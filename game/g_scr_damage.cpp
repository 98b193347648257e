// The damage and kill callbacks of the game type, whose value orders the
// game-type scripts rely on, and the player method "launchbomb".
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"

namespace
{
// A null vector still pushes one value. Skipping it would shift the later parameters of the script
// and break the fixed argument counts.
void PushVectorOrUndefined(const float *vector)
{
    if (vector)
        Scr_PushVector(vector, 0);
    else
        Scr_PushUndefined(0);
}

// The weapon's internal name; an index outside the table gives slot 0's.
void PushWeaponName(int weapon)
{
    // The sign is tested first, so the cast to unsigned sees only values from 0 up.
    if (weapon < 0 || !BG_IsWeaponIndexValid(static_cast<uint32_t>(weapon)))
        weapon = 0;
    // A missing definition or name becomes an empty string, which keeps the number of pushed
    // values constant.
    const WeaponDef *def = BG_GetWeaponDef(weapon);
    Scr_PushString(def && def->name ? def->name : "", 0);
}

// The location goes to the script as an interned string id, so scripts compare it as a name and
// not as a number.
void PushHitLocation(int hitLoc) { Scr_PushStringId(G_HitLocationNameString(hitLoc), 0); }

// Starts the callback on the entity with the values pushed; the engine never
// waits for the script.
void StartCallback(gentity *self, int32_t codeOffset, int argCount)
{
    // The argument count must equal the number of values pushed just before. The thread handle is
    // released at once because nothing here keeps it to follow the thread.
    Scr_ReleaseThreadHandle(G_StartEntityThread(self, codeOffset, argCount), 0);
}

// Values 1 to 8 of the kill and last-stand callbacks, pushed from the last.
void PushKillValues(gentity *inflictor, gentity *attacker, int damage, int mod, int weapon, const float *dir,
                    int hitLoc, int timeOffset)
{
    // The first push becomes the last parameter, so the script receives inflictor, attacker,
    // damage, means of death, weapon, direction, hit location and time offset. A caller with
    // further trailing values must push them before calling this.
    Scr_PushInt(timeOffset, 0);
    PushHitLocation(hitLoc);
    PushVectorOrUndefined(dir);
    PushWeaponName(weapon);
    G_PushMeansOfDeath(mod);
    Scr_PushInt(damage, 0);
    G_PushEntityOrUndefined(attacker);
    G_PushEntityOrUndefined(inflictor);
}

// The ten values of the damage callbacks, pushed from the last.
void PushDamageValues(gentity *inflictor, gentity *attacker, int damage, int dflags, int mod, int weapon,
                      const float *point, const float *dir, int hitLoc, int timeOffset)
{
    // Compared with the kill values, this adds the damage flags after the damage and the point
    // before the direction. Changing the order here changes the parameters of the player, actor
    // and vehicle damage scripts together.
    Scr_PushInt(timeOffset, 0);
    PushHitLocation(hitLoc);
    PushVectorOrUndefined(dir);
    PushVectorOrUndefined(point);
    PushWeaponName(weapon);
    G_PushMeansOfDeath(mod);
    Scr_PushInt(dflags, 0);
    Scr_PushInt(damage, 0);
    G_PushEntityOrUndefined(attacker);
    G_PushEntityOrUndefined(inflictor);
}

// These counts must change together with the pushes: PushDamageValues makes exactly ten.
constexpr int DAMAGE_CALLBACK_VALUES = 10;
// One value pushed by the caller plus the eight of PushKillValues.
constexpr int KILLED_CALLBACK_VALUES = 9;
// The eight of PushKillValues alone, as actors get no ninth value.
constexpr int ACTOR_KILLED_CALLBACK_VALUES = 8;
// Serves two different lists of 13: the damage callback pushes three values and then the common
// ten, while the radius callback pushes all 13 itself.
constexpr int VEHICLE_CALLBACK_VALUES = 13;
}  // namespace

// Applies no damage itself; the values are handed to the script, which decides what follows.
void G_PlayerDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                            int weapon, const float *point, const float *dir, int hitLoc, int timeOffset)
{
    PushDamageValues(inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset);
    StartCallback(self, g_scriptEntryPoints.playerDamage, DAMAGE_CALLBACK_VALUES);
}

// Differs from the player version only in the entry point, so both scripts share one parameter
// order.
void G_ActorDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                           int weapon, const float *point, const float *dir, int hitLoc, int timeOffset)
{
    PushDamageValues(inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset);
    StartCallback(self, g_scriptEntryPoints.actorDamage, DAMAGE_CALLBACK_VALUES);
}

void G_PlayerKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                            const float *dir, int hitLoc, int timeOffset, int deathAnimDuration)
{
    // Pushed before the shared values so that it arrives as the ninth parameter.
    Scr_PushInt(deathAnimDuration, 0);
    PushKillValues(inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
    StartCallback(self, g_scriptEntryPoints.playerKilled, KILLED_CALLBACK_VALUES);
}

void G_PlayerLastStandCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                               const float *dir, int hitLoc, int timeOffset)
{
    // Fills the ninth parameter, where the killed callback has the death animation's duration, so
    // both callbacks take nine values.
    Scr_PushInt(0, 0);
    PushKillValues(inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
    StartCallback(self, g_scriptEntryPoints.playerLastStand, KILLED_CALLBACK_VALUES);
}

// Pushes nothing ahead of the shared values, so the time offset is the last parameter.
void G_ActorKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                           const float *dir, int hitLoc, int timeOffset)
{
    PushKillValues(inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
    StartCallback(self, g_scriptEntryPoints.actorKilled, ACTOR_KILLED_CALLBACK_VALUES);
}

void G_VehicleDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                             int weapon, const float *point, const float *dir, int hitLoc, int timeOffset,
                             bool fromUnderneath, int attachIndex, uint32_t partName)
{
    // These three go first and so follow the common ten: parameter 11 is fromUnderneath, 12 is
    // attachIndex and 13 is partName. The part name is passed as a plain integer, not as a string.
    Scr_PushInt(static_cast<int>(partName), 0);
    Scr_PushInt(attachIndex, 0);
    Scr_PushInt(fromUnderneath ? 1 : 0, 0);
    PushDamageValues(inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset);
    StartCallback(self, g_scriptEntryPoints.vehicleDamage, VEHICLE_CALLBACK_VALUES);
}

// Builds its own list because a blast has a range of damage, a radius and a cone in place of a hit
// location and direction. The script receives damage, maximum and minimum in that order after the
// two entities.
void G_VehicleRadiusDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, float maxDamage,
                                   float minDamage, int dflags, int mod, int weapon, const float *origin, float radius,
                                   float coneCos, const float *coneDir, int timeOffset)
{
    Scr_PushInt(timeOffset, 0);
    // A blast without a cone direction gives undefined here, while the cosine beside it is pushed
    // in either case.
    PushVectorOrUndefined(coneDir);
    Scr_PushFloat(coneCos, 0);
    Scr_PushFloat(radius, 0);
    PushVectorOrUndefined(origin);
    PushWeaponName(weapon);
    G_PushMeansOfDeath(mod);
    Scr_PushInt(dflags, 0);
    Scr_PushFloat(minDamage, 0);
    Scr_PushFloat(maxDamage, 0);
    Scr_PushInt(damage, 0);
    G_PushEntityOrUndefined(attacker);
    G_PushEntityOrUndefined(inflictor);
    StartCallback(self, g_scriptEntryPoints.vehicleRadiusDamage, VEHICLE_CALLBACK_VALUES);
}

// Checks the caller, the argument count, the weapon and its type before it reads the vectors, so
// the bomb is launched only after the last check.
void ScriptEntCmd_launchbomb(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
        Scr_RaiseError("LaunchBomb: entity must be a player entity", 0);
    if (Scr_ArgCount(0) != 3)
        Scr_RaiseError("illegal call to LaunchBomb(<weapon>, <position>, <velocity>)", 0);
    const char *name = Scr_ArgString(0, 0);
    const int weapon = G_FindOrRegisterWeapon(name);
    // Index 0 counts as no weapon, though PushWeaponName accepts it as a fallback.
    if (!weapon)
    {
        // An empty name gets the shorter message, as there is nothing to quote.
        Scr_RaiseArgError(0, *name ? Com_FormatTemp("Invalid weapon name %s", name) : "Invalid weapon name", 0);
    }
    const int type = BG_GetWeaponDef(weapon)->weaponType;
    if (type != WEAPTYPE_BULLET && type != WEAPTYPE_PROJECTILE && type != WEAPTYPE_GAS && type != WEAPTYPE_BOMB)
        Scr_RaiseError("LaunchBomb only support bullet, bomb, gas and projectile weapons\n", 0);
    float position[3];
    float velocity[3];
    Scr_ArgFiniteVector(1, position, 0);
    Scr_ArgFiniteVector(2, velocity, 0);
    float dir[3];
    // The direction goes to its own array so that velocity keeps its speed: (0, 300, 400) gives
    // (0, 0.6, 0.8), and both are passed on.
    Math_NormalizeVec3(velocity, dir);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // The launched entity is the method's return value to the script.
    G_PushEntityOrUndefined(G_LaunchBomb(ent, weapon, position, dir, velocity, zero));
}
