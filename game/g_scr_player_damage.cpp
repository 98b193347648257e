// finishplayerdamage: where a player's health drops once the game type's
// damage callback has settled the numbers.  The blood events, the damage
// feedback, the flinch and damage timer, the push, the "damage" notify and
// then the pain handler, death, or the fall into last stand.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
// A bit position in ps.perks, not a mask: it is tested as 1 << 8, which is 0x100.
constexpr int PERK_PISTOL_DEATH = 8;
// Two bits, 0x100 and 0x200. A test against this mask succeeds when either is set.
constexpr int EF_ON_TURRET = 0x300;
constexpr int EF_IN_VEHICLE = 0x4000;
// The gunner seats run from 1 to 4, both ends included. Position 0 is outside the range, so its
// occupant takes splash damage in full.
constexpr int FIRST_GUNNER_SEAT = 1;
constexpr int LAST_GUNNER_SEAT = 4;
// Weapon states 26 to 28: the player is mounting, using or leaving a turret.
constexpr int FIRST_TURRET_WEAPON_STATE = 26;
constexpr int LAST_TURRET_WEAPON_STATE = 28;
constexpr int BLOOD_SURFACE_TYPE = 7;
constexpr int HITLOC_HEAD = 2;
// This bit and the next share bulletHitFlags, so a hit in the head that also kills carries 3.
constexpr int BLOOD_HEAD_HIT = 1;
constexpr int BLOOD_KILLING_HIT = 0x2;
constexpr int MAX_KNOCKBACK = 60;
constexpr float KNOCKBACK_DIVISOR = 250.0f;
// Limits in milliseconds for the timer, which is twice the knockback: 10 would give 20 and is
// raised to 50, while 60 gives 120.
constexpr int KNOCKBACK_MIN_TIME = 50;
constexpr int KNOCKBACK_MAX_TIME = 200;

// An entity argument, or the world for one that is undefined or no entity.
gentity *ArgEntityOrWorld(int index)
{
    // The order matters: the object kind is asked for only once the argument is known to be an
    // object, and the entity reference only once that object is an entity. Falling back to the
    // world gives the callers an entity to read, not null.
    if (Scr_ArgType(index, 0) == VAR_OBJECT && Scr_ArgObjectKind(index, 0) == VAR_ENTITY &&
        Scr_ArgEntityRef(index, 0).classnum == SCRIPT_CLASS_ENTITY)
        return G_ScriptArgEntity(index);
    return G_EntityForNumber(ENTITYNUM_WORLD);
}

bool IsBulletDeath(int mod) { return mod == MOD_PISTOL_BULLET || mod == MOD_RIFLE_BULLET || mod == MOD_HEAD_SHOT; }

// Each word holds 32 clients: client 37 is bit 5 of word 1.
void SetClientBit(uint32_t *mask, int clientNum) { mask[clientNum >> 5] |= 1u << (clientNum & 31); }

// The two impact events of a bullet in flesh: the one every other client
// sees, returned, and the one only the victim sees.
gentity *SpawnBloodEvents(gentity *victim, gentity *attacker, int weapon, const float *point, const float *dir,
                          int hitLoc)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    const int victimNum = G_EntityNumber(victim);
    const int clientNum = victim->client->ps.clientNum;
    gentity *hit = G_SpawnEventEntity(point, EV_BULLET_HIT);
    hit->s.weapon = weapon;
    hit->s.eventParm = Math_DirectionToByteIndex(dir);
    hit->s.un1.bulletHitFlags = hitLoc == HITLOC_HEAD ? BLOOD_HEAD_HIT : 0;
    hit->s.surfType = BLOOD_SURFACE_TYPE;
    hit->s.otherEntityNum = G_EntityNumber(attacker);
    // The event has no fields of its own for these, so the entity state's are borrowed: index
    // carries the body part hit and groundEntityNum the victim.
    hit->s.index = g_bulletHitPart;
    hit->s.groundEntityNum = victimNum;
    // A set bit in clientMask hides the entity from that client. The victim is left out here
    // because the second event is meant for them.
    SetClientBit(hit->r.clientMask, victimNum);

    gentity *own =
        G_SpawnEventEntity(point, weapDef->rifleBullet ? EV_BULLET_HIT_CLIENT_LARGE : EV_BULLET_HIT_CLIENT_SMALL);
    own->s.weapon = weapon;
    own->s.surfType = BLOOD_SURFACE_TYPE;
    own->s.otherEntityNum = G_EntityNumber(attacker);
    own->s.clientNum = clientNum;
    // Hidden from everybody first, then the victim's bit is cleared, so the victim is the one
    // client that receives this event.
    own->r.clientMask[0] = ~0u;
    own->r.clientMask[1] = ~0u;
    own->r.clientMask[victimNum >> 5] &= ~(1u << (victimNum & 31));
    return hit;
}

// Leaves the turret the player was using, when the view lock names one.
void LeaveTurret(PlayerNetState &ps)
{
    const int turretNum = ps.viewlocked_entNum;
    // The view lock may hold no entity number at all, so the range is checked before the lookup.
    // The entity must then be in use and a mounted gun, as the number alone doesn't prove it is a
    // turret.
    if (turretNum >= 0 && turretNum < MAX_GENTITIES)
    {
        gentity *turret = G_EntityForNumber(turretNum);
        if (turret->r.inUse && turret->s.eType == ET_MOUNTED_MG)
            G_ClientStopUsingTurret(turret);
    }
    // Reset even when no turret was found, so that a turret weapon state does not outlast the
    // turret.
    ps.weaponstate = 0;
}
// The push of a hit of damage along the unit direction: the velocity and the
// knockback timer of the player state.
void Knockback(gentity *player, int dflags, float damage, const float *dir)
{
    if ((player->flags & FL_NO_KNOCKBACK) || (dflags & DAMAGE_FLAG_NO_KNOCKBACK))
        return;
    PlayerNetState &ps = player->client->ps;
    // The lower the stance, the weaker the push: 100 damage gives about 30 standing, 15 crouched
    // and 2 prone. Prone is tested first and wins if both flags are set.
    float scale = 0.3f;
    if (ps.pm_flags & PMF_PRONE)
        scale = 0.02f;
    else if (ps.pm_flags & PMF_CROUCHED)
        scale = 0.15f;
    int knockback = Math_DamageToInt(damage * scale);
    if (knockback > MAX_KNOCKBACK)
        knockback = MAX_KNOCKBACK;
    // A hit too small to push, or a player on a turret, changes neither the velocity nor the
    // timer.
    if (knockback == 0 || (ps.eFlags & EF_ON_TURRET))
        return;
    // With g_knockback at 1000, a knockback of 30 adds 30 * 1000 / 250 = 120 units per second
    // along the direction. A zero direction adds nothing to the velocity, though the timer below
    // can still start.
    const float push = static_cast<float>(knockback) * Dvar_GetFloat(g_knockback) / KNOCKBACK_DIVISOR;
    Math_MultiplyAddVec3(ps.velocity, push, dir, ps.velocity);
    // A timer already running is neither restarted nor lengthened by another hit, but that hit's
    // velocity has been added above.
    if (!ps.pm_time)
    {
        int time = knockback * 2;
        if (time < KNOCKBACK_MIN_TIME)
            time = KNOCKBACK_MIN_TIME;
        if (time > KNOCKBACK_MAX_TIME)
            time = KNOCKBACK_MAX_TIME;
        ps.pm_time = time;
        ps.pm_flags |= PMF_KNOCKBACK_TIMER;
    }
}

// The flinch animation (0..3) of a hit along the direction (none when null)
// for a view yaw in degrees.
int FlinchAnim(const float *dir, float viewYaw)
{
    if (!dir)
        return 0;
    const float yaw = Math_YawOfVec2(dir);
    // Both yaws are brought to 0..360 before they are compared. A hit yaw of 90 and a view yaw of
    // -90 give 90 - 270 = -180, then 180, which is animation 1.
    if (viewYaw < 0.0f)
        viewYaw += 360.0f;
    float delta = yaw - std::trunc(viewYaw);
    if (delta < 0.0f)
        delta += 360.0f;
    // The quarters are centred on the four directions. This one spans the wrap at 360, so its two
    // halves are joined with "or" where the others use "and".
    if (delta >= 315.0f || delta < 45.0f)
        return 0;
    if (delta >= 135.0f && delta < 225.0f)
        return 1;
    if (delta >= 45.0f && delta < 135.0f)
        return 2;
    return 3;
}

}  // namespace

void PlayerCmd_finishplayerdamage(uint32_t entref, int)
{
    gentity *self = G_MethodPlayer(entref);
    GameClient *client = self->client;
    PlayerNetState &ps = client->ps;
    const int selfNum = G_EntityNumber(self);
    ClientNetInfo *clientState = G_ClientStateRecord(selfNum);
    // Although named a start, this time lies ahead: the fall into last stand below sets it to the
    // end of a grace period. Until then a hit just holds health at 1 and its arguments are not
    // used.
    if (client->lastStand && clientState->lastStandStartTime > level.time)
    {
        self->health = 1;
        return;
    }
    // Held so that the health and the frame's damage taken cannot overflow.
    int damage = Math_DamageToInt(Scr_ArgInt(2, 0));
    if (damage < 1)
        return;
    gentity *inflictor = ArgEntityOrWorld(0);
    gentity *attacker = ArgEntityOrWorld(1);
    const int dflags = Scr_ArgInt(3, 0);
    const int mod = G_ScriptArgMeansOfDeath(4);
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(5, 0));
    float pointValue[3];
    // Null means the script passed undefined. Otherwise the pointer refers to the local array
    // above and is valid for this call only.
    const float *point = nullptr;
    if (Scr_ArgType(6, 0) != VAR_UNDEFINED)
    {
        Scr_ArgFiniteVector(6, pointValue, 0);
        point = pointValue;
    }
    float dirValue[3];
    const float *dirArg = nullptr;
    if (Scr_ArgType(7, 0) != VAR_UNDEFINED)
    {
        Scr_ArgFiniteVector(7, dirValue, 0);
        dirArg = dirValue;
    }
    const int hitLoc = G_HitLocationIndexForString(Scr_ArgStringId(8, 0));
    const int timeOffset = Scr_ArgCount(0) > 9 ? Scr_ArgInt(9, 0) : 0;

    if (ps.pm_type == MOVE_DEAD)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Trying to do damage to a client that is already dead\n");
        return;
    }
    float dir[3] = {0.0f, 0.0f, 0.0f};
    if (dirArg)
        Math_NormalizeVec3(dirArg, dir);

    // God mode keeps the push but skips the blood, the feedback, the notify and the loss of
    // health.
    if (self->flags & FL_GODMODE)
    {
        Knockback(self, dflags, static_cast<float>(damage), dir);
        return;
    }
    // Done before the feedback, the timer and the health, so all three use the reduced number: 40
    // damage at a factor of 0.5 counts as 20.
    if ((ps.eFlags & EF_IN_VEHICLE) && ps.vehiclePos >= FIRST_GUNNER_SEAT && ps.vehiclePos <= LAST_GUNNER_SEAT &&
        (mod == MOD_PROJECTILE_SPLASH || mod == MOD_GRENADE_SPLASH))
        damage = Math_DamageToInt(static_cast<float>(damage) * Dvar_GetFloat(vehGunnerSplashDamage));

    // A hit without a point bleeds where the player stands.
    gentity *bloodEvent = nullptr;
    // Weapon 0 is no weapon, so it is ruled out before its definition is looked up.
    if (weapon && BG_GetWeaponDef(weapon)->weaponType == 0 && IsBulletDeath(mod))
        bloodEvent = SpawnBloodEvents(self, attacker, weapon, point ? point : self->r.currentOrigin, dir, hitLoc);

    // Added up, not replaced, so several hits before the total is consumed count together.
    client->damageTaken = Math_DamageToInt(static_cast<double>(client->damageTaken) + damage);
    if (dirArg)
    {
        Math_CopyVec3(dir, client->damageDir);
        client->damageNoDir = 0;
    }
    else
    {
        // Without a direction the field holds the player's own position instead, and damageNoDir
        // tells the reader which of the two it is.
        Math_CopyVec3(self->r.currentOrigin, client->damageDir);
        client->damageNoDir = 1;
    }
    // Cuts the hit so that 1 health is left: 30 health and 50 damage become 29 damage. The
    // feedback total above has already taken the full 50.
    if ((self->flags & FL_DEMI_GODMODE) && self->health - damage <= 0)
        damage = self->health - 1;
    // In 64 bits: a timer near the int's end plus a long hit stays exact
    // until the maximum holds it.
    const long long timer =
        ps.damageTimer + static_cast<long long>(Math_TruncateToInt(static_cast<float>(damage) *
                                                                   Dvar_GetFloat(player_dmgtimer_timePerPoint)));
    // Tests the argument and not dir, since a missing direction is a zero vector here and its yaw
    // would mean nothing.
    ps.flinchYawAnim = FlinchAnim(dirArg ? dir : nullptr, ps.viewangles[1]);
    const int maxTimer = Math_TruncateToInt(Dvar_GetFloat(player_dmgtimer_maxTime));
    // With 400 left, 50 damage at 10 per point asks for 900; a maximum of 750 holds it there. The
    // duration then restarts from the same value.
    ps.damageTimer = timer > maxTimer ? maxTimer : static_cast<int>(timer);
    ps.damageDuration = ps.damageTimer;
    self->health -= damage;

    // The two values pushed match the count of 2 given to the notify. Health has already dropped
    // by then, and the damage is the amount really taken off.
    G_PushEntityToScript(attacker);
    Scr_PushInt(damage, 0);
    G_NotifyEntity(self, scr_const.damage, 2);

    const EntityHandler &handler = G_EntityHandler(self);
    if (!handler.die)
        Com_PrintToChannel(CON_CHANNEL_ERROR, "No die handler for player entity type %i\n", self->handler);

    if (self->health > 0)
    {
        // A survivor is pushed only when on the ground and not in a jump. The killing hit further
        // down has no such condition.
        if (!(ps.pm_flags & PMF_JUMPED) && self->s.groundEntityNum != ENTITYNUM_NONE)
            Knockback(self, dflags, static_cast<float>(damage), dir);
        if (handler.pain)
            handler.pain(self, attacker, damage, point, mod, dir, hitLoc, weapon);
        // Copied after the pain handler, so that a change it makes to the health reaches the
        // player state.
        ps.stats[STAT_HEALTH] = self->health;
        return;
    }

    // Death follows if the player is already in last stand, lacks the perk or stands in water.
    // Otherwise the hit leads to last stand.
    if (client->lastStand || !(ps.perks & (1 << PERK_PISTOL_DEATH)) || ps.waterLevel != 0)
    {
        // The event was spawned before the outcome was known, so the killing bit is added now; OR
        // keeps the head bit.
        if (bloodEvent)
            bloodEvent->s.un1.bulletHitFlags |= BLOOD_KILLING_HIT;
        if (self->health == 0 || self->health < PLAYER_DEATH_HEALTH)
            self->health = PLAYER_DEATH_HEALTH;
        Knockback(self, dflags, static_cast<float>(damage), dir);
        const gentity *vehicle = EntHandle_Target(self->r.ownerNum);
        if ((ps.eFlags & EF_IN_VEHICLE) && vehicle && vehicle->vehicle && ps.vehiclePos > 0)
        {
            Scr_PushBool(0, 0);
            G_NotifyEntity(self, scr_const.vehicle_death, 1);
        }
        if (handler.die)
            handler.die(self, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
        // The die handler may have freed the entity, so its health is read back only while it is
        // still in use.
        if (self->r.inUse)
            ps.stats[STAT_HEALTH] = self->health;
        return;
    }

    // Set before the callback runs, so that a further hit during it meets the grace check at the
    // top.
    client->lastStand = 1;
    clientState->lastStandStartTime = level.time + LAST_STAND_GRACE_MS;
    // The weapon states are tested as well as the flags, so a player still climbing on or off is
    // released too.
    if ((ps.eFlags & EF_ON_TURRET) ||
        (ps.weaponstate >= FIRST_TURRET_WEAPON_STATE && ps.weaponstate <= LAST_TURRET_WEAPON_STATE))
        LeaveTurret(ps);
    G_PlayerLastStandCallback(self, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset);
    ps.stats[STAT_HEALTH] = self->health;
}
