// The entity methods that hurt an entity, read and set its health as a
// share of its maximum, remove it and change its models.  Damage goes the
// one road every hit takes, so players, actors and vehicles reach their
// script callbacks as with any other damage.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "physobjects/physobjects.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
constexpr int SERVER_INSTANCE = 0;
// Upper limit of the argument count in dodamage; the health and the source position are the two
// required ones.
constexpr int MAX_DODAMAGE_ARGS = 7;
constexpr int HITLOC_NONE = 0;
constexpr int HITLOC_HEAD = 2;
// The radii over which a destructible's pieces share a script's damage.
constexpr float DESTRUCTIBLE_DAMAGE_INNER_RADIUS = 10.0f;
constexpr float DESTRUCTIBLE_DAMAGE_OUTER_RADIUS = 400.0f;
// The client command that tells the client its health was set ("J" with 0).
constexpr char CMD_HEALTH_SET = 'J';
}  // namespace

// Clients are refused, and so is the entity whose think is running, since the think code would go
// on using an entity that had just been freed.
void ScriptEntCmd_delete(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->client)
    {
        Scr_RaiseError("Cannot delete a client entity", SERVER_INSTANCE);
        return;
    }
    if (level.currentEntityThink == G_EntityNumber(ent))
    {
        Scr_RaiseError("Cannot delete entity during its think", SERVER_INSTANCE);
        return;
    }
    // The death notify has to come before the free, while the entity still exists for scripts
    // waiting on it.
    G_NotifyEntity(ent, scr_const.death, 0);
    G_FreeEntity(ent);
}

// The order matters: the model is set first, the model instance is rebuilt from it, and the entity
// is then put into the world again with the new model in place.
void ScriptEntCmd_setmodel(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    G_SetEntityModel(ent, Scr_ArgString(0, SERVER_INSTANCE));
    G_RebuildEntityDObj(ent);
    SV_AddEntityToWorld(ent);
}

void ScriptEntCmd_setenemymodel(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    // An empty name stores 0 and skips the model lookup. Other names are stored as a model index
    // cut to 16 bits.
    ent->s.un3 = name[0] ? static_cast<uint16_t>(G_ModelIndex(name)) : 0;
}

// Reads the arguments, works out a direction from the source to the entity, lets a destructible
// turn the damage into its own figure, and hands the result to G_InflictDamage. Attacker and
// inflictor stay null when they are not given.
void ScriptEntCmd_dodamage(uint32_t entref, int)
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count < 2 || count > MAX_DODAMAGE_ARGS)
    {
        Scr_RaiseError("Usage: doDamage( <health>, <source position>, <attacker>, <inflictor>, <mod> )\n",
                       SERVER_INSTANCE);
        return;
    }
    gentity *attacker = count >= 3 ? G_ScriptArgEntity(2) : nullptr;
    gentity *inflictor = count >= 4 ? G_ScriptArgEntity(3) : nullptr;
    int hitLoc = HITLOC_HEAD;
    // The fifth argument is a switch, not a location number: nonzero selects the head and 0
    // selects no location. Without it the head is used.
    if (count >= 5)
        hitLoc = Scr_ArgInt(4, SERVER_INSTANCE) ? HITLOC_HEAD : HITLOC_NONE;
    int mod = count >= 6 ? G_ScriptArgMeansOfDeath(5) : MOD_UNKNOWN;
    const int dflags = count >= 7 ? Scr_ArgInt(6, SERVER_INSTANCE) : 0;
    float source[3];
    Scr_ArgVector(1, source, SERVER_INSTANCE);
    float damage = Scr_ArgFiniteFloat(0, SERVER_INSTANCE);
    gentity *ent = G_MethodEntity(entref);
    // A NaN or infinite source would spread into the direction and the radius damage, so it is
    // refused before any arithmetic, with its values in the message.
    if (!std::isfinite(source[0]) || !std::isfinite(source[1]) || !std::isfinite(source[2]))
    {
        Scr_RaiseError(Com_FormatTemp("Source Damage vector is invalid : %f %f %f", source[0], source[1], source[2]),
                       SERVER_INSTANCE);
        return;
    }
    float dir[3];
    // For a player the position comes from the player state, for others from the entity's current
    // origin.
    Math_SubtractVec3(ent->client ? ent->client->ps.origin : ent->r.currentOrigin, source, dir);
    // The length is 0 when the source lies exactly on the entity's origin. There is no direction
    // then, and null is passed on instead of a zero vector.
    const bool hasDir = Math_NormalizeVec3(dir, dir) != 0.0f;
    if (ent->destructible && !ent->vehicle)
    {
        // Damage of unknown kind counts as explosive for a destructible. The changed value also
        // goes to G_InflictDamage below.
        if (mod == MOD_UNKNOWN)
            mod = MOD_EXPLOSIVE;
        damage = Destructible_RadiusDamage(ent, source, damage, DESTRUCTIBLE_DAMAGE_INNER_RADIUS,
                                           DESTRUCTIBLE_DAMAGE_OUTER_RADIUS, mod, attacker);
    }
    G_InflictDamage(ent, inflictor, attacker, hasDir ? dir : nullptr, source, Math_DamageToInt(damage), dflags, mod, -1,
                    hitLoc, 0, 0, 0);
}

void ScriptEntCmd_getnormalhealth(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    float fraction = static_cast<float>(ent->health);
    // A client's health is given as a share of its maximum: 50 of 200 gives 0.25. Health 0 gives 0
    // without a division.
    if (ent->client)
        fraction = ent->health ? static_cast<float>(ent->health) / static_cast<float>(ent->client->maxhealth) : 0.0f;
    Scr_PushFloat(fraction, SERVER_INSTANCE);
}

void ScriptEntCmd_setnormalhealth(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    float fraction = Scr_ArgFloat(0, SERVER_INSTANCE);
    // Only the upper end is clamped here; values that are too low are caught by the health test
    // further down.
    if (fraction > 1.0f)
        fraction = 1.0f;
    int health;
    if (ent->client)
    {
        SV_SendGameCommand(G_EntityNumber(ent), 0, Com_FormatTemp("%c \"%i\"", CMD_HEALTH_SET, 0));
        // Adding 0.5 before the floor rounds to the nearest whole number: 0.456 of 100 is 45.6,
        // then 46.1, then 46.
        health = Math_DamageToInt(std::floor(fraction * static_cast<float>(ent->client->maxhealth) + 0.5f));
    }
    else
    {
        health = ent->maxhealth ? Math_DamageToInt(fraction * static_cast<float>(ent->maxhealth))
                                : Math_DamageToInt(fraction);
    }
    // A share that rounds to nothing is refused as well: 0.004 of 100 gives floor(0.9) = 0. The
    // message is printed, not raised as a script error, and the entity keeps its old health.
    if (health < 1)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PARSERSCRIPT, "ERROR: Cannot setnormalhealth to 0 or below.\n");
        return;
    }
    ent->health = health;
}

void ScriptEntCmd_radiusdamage(uint32_t entref, int) { G_ScriptRadiusDamage(G_MethodEntity(entref)); }
