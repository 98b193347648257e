// Missiles in flight: the common set-up of a missile entity, the launch of
// rockets and bombs, and the frame run that moves a missile, keeps bouncing
// missiles on the surface they roll on and hands impacts to the impact code.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
// The box reaches this far to both sides of the origin, so a missile set up here is 3 units wide
// on each axis.
constexpr float MISSILE_HALF_BOUNDS = 1.5f;
constexpr uint8_t SVF_GRENADE = 4;
constexpr uint8_t SVF_ROCKET = 8;
// A player's owner entity flag: the player drives or rides a vehicle.
constexpr int PS_EF_IN_VEHICLE = 0x4000;
// Launch lead of a player's missile: 85 - 35 x speed / 600 ms within 20..50.
constexpr float LAUNCH_LEAD_BASE_MS = 85.0f;
constexpr float LAUNCH_LEAD_PER_SPEED = 35.0f / 600.0f;
constexpr int LAUNCH_LEAD_MIN_MS = 20;
constexpr int LAUNCH_LEAD_MAX_MS = 50;
// Added to the height of a direction of length 1, which is then normalised again. A level shot (1,
// 0, 0) becomes about (0.96, 0, 0.29), a climb of nearly 17 degrees.
constexpr float LOFT_LAUNCH_RISE = 0.3f;
constexpr float LOFT_LAUNCH_FORWARD = 10.0f;
constexpr float BALLISTIC_ROLL_SPEED = 75.0f;
// Compared with "greater than", so a ping is due once 250 ms have passed: every fifth frame at 50
// ms a frame.
constexpr int GRENADE_PING_INTERVAL_MS = 249;
constexpr int AI_EVENT_GRENADE_PING = 8;
constexpr int AI_EVENT_PROJECTILE_PING = 9;
// A resting missile falls again when nothing lies this far along its stuck normal.
constexpr float REST_SUPPORT_DISTANCE = 1.635f;
// Moves shorter than this trace without water contents.
constexpr float SHORT_MOVE_DISTANCE = 20.0f;
// A missile that moves less than this in a frame counts as not moving and is not traced.
constexpr float MIN_MOVE_DISTANCE = 0.001f;
// Settling of bouncing missiles on the surface below them.
constexpr float SETTLE_LIFT = 0.135f;
constexpr float SETTLE_DROP = 1.5f;
// The upward part of a unit normal: above 0.7 the surface leans less than about 45.6 degrees from
// level.
constexpr float WALKABLE_NORMAL_Z = 0.7f;

// The entity holds one reference to its class name, so the old name's reference is given back and
// one is taken for the new name.
void SetClassname(gentity *ent, uint16_t name)
{
    Scr_StringRelease(0, ent->classname);
    Scr_StringAddRef(name, 0);
    ent->classname = name;
}

bool IsPointInWater(const float *point)
{
    return (SV_ContentsAtPoint(point, ENTITYNUM_NONE, CONTENTS_WATER) & CONTENTS_WATER) != 0;
}

// Turns a trace's fraction into a position: 0 gives the start, 0.25 a quarter of the way and 1 the
// end.
void PointAlong(const float *start, const float *end, float fraction, float *out)
{
    for (int k = 0; k < 3; k++)
        out[k] = start[k] + (end[k] - start[k]) * fraction;
}

bool IsVectorZero(const float *v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// Finds the entity the missile's traces must ignore, so that it does not hit what fired it. For a
// player in a vehicle that is the vehicle he is linked to; if the flag or the link is absent, it
// is the player himself.
int PassEntityForMissile(const gentity *ent)
{
    const gentity *owner = EntHandle_Target(ent->r.ownerNum);
    if (!owner)
        return ENTITYNUM_NONE;
    if (owner->client && (owner->client->ps.eFlags & PS_EF_IN_VEHICLE) && owner->tagLink && owner->tagLink->parent)
        return owner->tagLink->parent->s.number;
    return owner->s.number;
}

// The rocket and bomb launch; a bomb's velocity replaces the speed along dir.
gentity *LaunchProjectile(gentity *owner, int weapon, const float *start, const float *dirIn, const float *velocity,
                          gentity *target, const float *targetOffset, bool bomb)
{
    const WeaponDef *def = BG_GetWeaponDef(weapon);
    float dir[3];
    Math_NormalizeVec3(dirIn, dir);
    float origin[3];
    Math_CopyVec3(start, origin);
    // A lofted missile leaves above the aim and starts a little ahead of the given point. The
    // forward step follows the owner's own angles and not the raised direction.
    if (def->guidedMissileType == MISSILE_GUIDANCE_LOFT)
    {
        dir[2] += LOFT_LAUNCH_RISE;
        Math_NormalizeVec3(dir, dir);
        float forward[3];
        Math_AnglesToVectors(owner->s.lerp.apos.trBase, forward, nullptr, nullptr);
        Math_MultiplyAddVec3(origin, LOFT_LAUNCH_FORWARD, forward, origin);
    }

    gentity *ent = G_Spawn();
    SetClassname(ent, scr_const.rocket);
    ent->s.eType = ET_MISSILE;
    ent->s.lerp.eFlags |= EF_MISSILE_ROCKET;
    ent->s.weapon = weapon & 0xFF;
    if (!bomb)
        ent->s.weaponModel = 0;
    // For a player the launch time lies 20 to 50 ms in the future, and until it has passed
    // G_MissileAdvance only evaluates the plain trajectory. Missiles of other owners get no such
    // lead.
    ent->s.lerp.u.missile.launchTime = level.time;
    if (owner->client)
        ent->s.lerp.u.missile.launchTime += G_MissileLaunchLead(static_cast<float>(def->projectileSpeed));

    // Both handles start with the same entity but serve different ends: ownerNum decides what the
    // traces pass through, missileParent is named as the attacker when glass is damaged.
    EntHandle_Set(&ent->r.ownerNum, owner);
    EntHandle_Set(&ent->missileParent, owner);
    ent->handler = ENT_HANDLER_ROCKET;
    // The lifetime is given in seconds and capped in milliseconds. It becomes the think time, so
    // the missile's think comes due then even if it has hit nothing.
    int lifetime = static_cast<int>(def->projectileLifetime * 1000.0f);
    if (lifetime > MISSILE_MAX_LIFETIME_MS)
        lifetime = MISSILE_MAX_LIFETIME_MS;
    ent->thinkTime = level.time + lifetime;
    if (!bomb)
    {
        ent->missileTravelled = 0.0f;
        EntHandle_Set(&ent->missileTarget, target);
    }
    if (targetOffset)
        Math_CopyVec3(targetOffset, ent->missileTargetOffset);
    else
        ent->missileTargetOffset[0] = ent->missileTargetOffset[1] = ent->missileTargetOffset[2] = 0.0f;
    ent->missileTeam = owner->client ? owner->client->clientState.team : 0;
    ent->r.svFlags = SVF_ROCKET;

    Trajectory &pos = ent->s.lerp.pos;
    pos.trType = bomb ? TR_GRAVITY : TR_LINEAR;
    // An accelerating missile starts without speed of its own, and G_MissileAdvance builds it up
    // frame by frame. Otherwise it has its full speed along dir from the start.
    if (def->timeToAccelerate > 0.0f)
    {
        pos.trType = TR_INTERPOLATE;
        pos.trDelta[0] = pos.trDelta[1] = pos.trDelta[2] = 0.0f;
    }
    else
        Math_ScaleVec3(dir, static_cast<float>(def->projectileSpeed), pos.trDelta);
    pos.trTime = level.time;
    Math_CopyVec3(origin, pos.trBase);
    // A bomb takes the given velocity as it is, in place of what was set above. A rocket adds the
    // launcher's: speed 1000 along x with a launcher moving at (0, 200.7, 0) gives (1000, 200.7,
    // 0), which the loop below cuts to (1000, 200, 0).
    if (bomb)
        Math_CopyVec3(velocity, pos.trDelta);
    else
        Math_AddVec3(pos.trDelta, velocity, pos.trDelta);
    for (float &component : pos.trDelta)
        component = std::trunc(component);

    Math_CopyVec3(origin, ent->r.currentOrigin);
    float angles[3];
    // The angles come from the aim and not from the velocity, so the launcher's own movement does
    // not turn the nose.
    Math_DirectionToAngles(dir, angles);
    G_SetEntityAngles(ent, angles);

    if (def->projectileCurvature > 0.0f)
    {
        pos.trType = TR_INTERPOLATE;
        float right[3];
        float up[3];
        Math_AnglesToVectors(angles, nullptr, right, up);
        // Picks a random drift at right angles to the flight: a chooses the direction around the
        // axis, b the strength. With a = 0.25, b = 0.5 and a curvature of 40 the angle is 90
        // degrees and the drift 20 units per second, each second, along up.
        const float a = G_RandomFloat();
        const float b = G_RandomFloat();
        const float magnitude = b * def->projectileCurvature;
        const float turn = static_cast<float>(a * 360.0f * MATH_DEG2RAD);
        const float c = std::cos(turn) * magnitude;
        const float s = std::sin(turn) * magnitude;
        for (int k = 0; k < 3; k++)
            ent->missileCurve[k] = right[k] * c + up[k] * s;
    }

    const int guidance = def->guidedMissileType;
    // A bomb with ballistic guidance is left out here, so it keeps its falling trajectory; the
    // last branch only gives it a spin.
    if (guidance != MISSILE_GUIDANCE_NONE && !(bomb && guidance == MISSILE_GUIDANCE_BALLISTIC))
    {
        pos.trType = TR_INTERPOLATE;
        ent->s.lerp.apos.trType = TR_INTERPOLATE;
        pos.trDuration = 0;
        // The loft's first stage flies as a plain gravity trajectory, so the type set just above
        // is replaced. G_MissileAdvance evaluates that trajectory for as long as loftStage stays
        // 0.
        if (guidance == MISSILE_GUIDANCE_LOFT)
        {
            pos.trType = TR_GRAVITY;
            pos.trTime = level.time;
            ent->loftStage = 0;
            ent->loftDirect = 1;
        }
    }
    else if (bomb && guidance == MISSILE_GUIDANCE_BALLISTIC)
    {
        ent->s.lerp.apos.trType = TR_LINEAR;
        ent->s.lerp.apos.trTime = level.time;
        ent->s.lerp.apos.trDelta[2] = BALLISTIC_ROLL_SPEED;
    }
    ent->missileIsDud = 0;
    // Linked last, when origin, angles and trajectory are in place.
    SV_AddEntityToWorld(ent);
    return ent;
}

// Keeps a bouncing missile on the surface it slides on: a short trace along
// the surface normal (stickers) or straight down replaces the frame's trace
// when it finds the surface, and the missile is placed just off it.
void SettleBouncingMissile(gentity *ent, const WeaponDef *def, TraceResult *trace, int passEntityNum, int mask)
{
    float *origin = ent->r.currentOrigin;
    float *base = ent->s.lerp.pos.trBase;
    const int stickiness = def->stickiness;
    // Missiles that stick to everything probe along the normal of what they hit; ground stickers
    // do so only where the surface is walkable. The rest, and ground stickers elsewhere, use the
    // straight probe further down.
    const bool groundSticker = stickiness == STICKINESS_GROUND || stickiness == STICKINESS_GROUND_KEEP_YAW;
    if (stickiness == STICKINESS_ALL || (groundSticker && trace->normal[2] > WALKABLE_NORMAL_Z))
    {
        // Without a hit there is no surface normal to probe along.
        if (!(trace->fraction < 1.0f))
            return;
        float start[3];
        float end[3];
        const float normal[3] = {trace->normal[0], trace->normal[1], trace->normal[2]};
        Math_MultiplyAddVec3(origin, SETTLE_LIFT, normal, start);
        Math_MultiplyAddVec3(origin, -SETTLE_DROP, normal, end);
        TraceResult settle;
        G_MissileTrace(&settle, start, end, passEntityNum, mask);
        // When the probe finds nothing, neither the missile nor the frame's trace is touched, and
        // the caller goes on with its first result.
        if (settle.fraction == 1.0f)
            return;
        *trace = settle;
        float p[3];
        PointAlong(start, end, settle.fraction, p);
        for (int k = 0; k < 3; k++)
        {
            base[k] += p[k] - end[k];
            origin[k] = p[k] + (p[k] - end[k]);
        }
        return;
    }
    // A hit on a steep surface is left as it is, so that the impact code sees the wall. A frame
    // without a hit still goes on to look for ground just below.
    if (trace->fraction < 1.0f && !(trace->normal[2] > WALKABLE_NORMAL_Z))
        return;
    const float start[3] = {origin[0], origin[1], origin[2] + SETTLE_LIFT};
    const float end[3] = {origin[0], origin[1], origin[2] - SETTLE_DROP};
    TraceResult settle;
    G_MissileTrace(&settle, start, end, passEntityNum, mask);
    if (settle.fraction == 1.0f)
        return;
    *trace = settle;
    float p[3];
    PointAlong(start, end, settle.fraction, p);
    // Puts the missile 1.5 units above the point found and shifts the trajectory's base by the
    // same amount, so later frames go on from the new height. With the origin at 10 and the probe
    // stopping at 9, the origin becomes 10.5 and the base rises by 0.5.
    base[2] += (p[2] + SETTLE_DROP) - origin[2];
    origin[0] = p[0];
    origin[1] = p[1];
    origin[2] = p[2] + SETTLE_DROP;
}
}  // namespace

int G_TraceSurfaceType(const TraceResult *trace)
{
    // The flags are made unsigned before the shift, so a set top bit is not dragged down into the
    // type.
    return static_cast<int>((static_cast<uint32_t>(trace->surfaceFlags) & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT);
}

int G_TraceHitLocation(const TraceResult *trace) { return trace->partIndex < HITLOC_COUNT ? trace->partIndex : 0; }

int G_MissileLaunchLead(float speed)
{
    // At speed 900 this is 85 - 52.5, cut to 32 ms. Speeds of 600 and less give the upper limit of
    // 50, and from about 1115 upwards the lower limit of 20 holds.
    const int lead = static_cast<int>(LAUNCH_LEAD_BASE_MS - speed * LAUNCH_LEAD_PER_SPEED);
    if (lead < LAUNCH_LEAD_MIN_MS)
        return LAUNCH_LEAD_MIN_MS;
    if (lead > LAUNCH_LEAD_MAX_MS)
        return LAUNCH_LEAD_MAX_MS;
    return lead;
}

// The server may run 10 to 1000 frames a second: per-frame steps scale with
// the frame's real length (0.05 s at the default 20).
float G_MissileFrameSeconds() { return static_cast<float>(level.frameTime) * 0.001f; }

// The missile must already carry its weapon number, since the definition is looked up from it.
// thinkTime is not set here: the fuse written below goes into the entity state only.
void G_SetupMissileEntity(gentity *owner, gentity *missile)
{
    const WeaponDef *def = BG_GetWeaponDef(missile->s.weapon);
    missile->s.eType = ET_MISSILE;
    // Assigned and not added, so flags set earlier are lost. The bounce flag is what makes
    // G_MissileRunFrame call SettleBouncingMissile.
    missile->s.lerp.eFlags = EF_MISSILE_BOUNCE;
    missile->s.lerp.u.missile.launchTime = level.time;
    missile->s.lerp.u.missile.fuseTime = owner->client ? def->fuseTime : def->aifuseTime;
    missile->r.contents = MISSILE_CONTENTS;
    for (int k = 0; k < 3; k++)
    {
        missile->r.mins[k] = -MISSILE_HALF_BOUNDS;
        missile->r.maxs[k] = MISSILE_HALF_BOUNDS;
    }
    // A grenade caught and thrown back stays its first thrower's (his kill),
    // for as long as the catcher's throw-back owner is set: from the catch to
    // the end of the throw.  A first thrower who has left gives it no owner
    // but the catcher.
    const PlayerNetState *ps = owner->client ? &owner->client->ps : nullptr;
    gentity *thrower =
        ps && ps->throwBackGrenadeOwner != ENTITYNUM_NONE ? G_EntityForNumber(ps->throwBackGrenadeOwner) : nullptr;
    // The slot number alone is not enough: an entity that is no longer in use must not become the
    // owner.
    if (thrower && thrower->r.inUse)
    {
        EntHandle_Set(&missile->r.ownerNum, thrower);
        EntHandle_Set(&missile->missileParent, thrower);
    }
    else
    {
        EntHandle_Set(&missile->r.ownerNum, owner);
        EntHandle_Set(&missile->missileParent, owner);
        missile->s.lerp.u.missile.parentClientNum = owner->s.clientNum;
    }
    missile->handler = ENT_HANDLER_GRENADE;
    missile->r.svFlags = SVF_GRENADE;
    if (def->offhandClass == OFFHAND_CLASS_FRAG_GRENADE)
        G_MakeGrenadeTouchable(missile);
    // The team is that of the entity throwing now, even when the ownership above went to the first
    // thrower.
    missile->missileTeam = owner->client ? owner->client->clientState.team : 0;
}

// The launcher's velocity is added to the missile's own speed along dir.
gentity *G_LaunchRocket(gentity *owner, int weapon, const float *start, const float *dir, const float *launcherVelocity,
                        gentity *target, const float *targetOffset)
{
    return LaunchProjectile(owner, weapon, start, dir, launcherVelocity, target, targetOffset, false);
}

// The velocity given is the bomb's whole starting velocity; dir sets its angles, and no target is
// recorded.
gentity *G_LaunchBomb(gentity *owner, int weapon, const float *start, const float *dir, const float *velocity,
                      const float *targetOffset)
{
    return LaunchProjectile(owner, weapon, start, dir, velocity, nullptr, targetOffset, true);
}

void G_MissileTrace(TraceResult *result, const float *start, const float *end, int passEntityNum, int contentMask)
{
    G_TracePointHitModels(result, start, end, passEntityNum, contentMask, 0);
    // A trace that starts inside something has no useful surface to report. It is turned into a
    // hit at the start whose normal points back along the move, so a missile flying along +x gets
    // (-1, 0, 0) and the impact code has a direction to work with.
    if (result->startSolid || result->allSolid)
    {
        result->fraction = 0.0f;
        float back[3];
        Math_SubtractVec3(start, end, back);
        Math_NormalizeVec3(back, result->normal);
    }
}

// Works out the frame's new position but leaves currentOrigin alone. A missile outside the map is
// freed and newOrigin is then not written, so the caller has to check the entity before using
// either.
void G_MissileAdvance(gentity *ent, float *newOrigin)
{
    const float *origin = ent->r.currentOrigin;
    const float *centre = SV_GetMapCenter();
    for (int k = 0; k < 3; k++)
    {
        const float half = k < 2 ? MISSILE_MAP_HALF_XY : MISSILE_MAP_HALF_Z;
        const float coordinate = std::trunc(origin[k]);
        // Written so that a coordinate that is not a number is outside too.
        if (!(std::trunc(centre[k] - half) <= coordinate && coordinate <= std::trunc(centre[k] + half)))
        {
            Com_PrintToChannel(CON_CHANNEL_SERVER, "Removing missile at position  ( %f, %f, %f )\n", origin[0],
                               origin[1], origin[2]);
            // Notified before the entity is freed, while it can still be named in the
            // notification.
            G_NotifyEntity(ent, scr_const.death, 0);
            G_FreeEntity(ent);
            return;
        }
    }

    const WeaponDef *def = BG_GetWeaponDef(ent->s.weapon);
    Trajectory &pos = ent->s.lerp.pos;
    // These missiles follow their trajectory from its base and start time and need no steering:
    // those still within the launch lead, linear ones, those without the rocket handler, and
    // bombs.
    if (level.time <= ent->s.lerp.u.missile.launchTime || pos.trType == TR_LINEAR ||
        ent->handler != ENT_HANDLER_ROCKET || def->weaponType == WEAPTYPE_BOMB)
    {
        BG_EvaluateTrajectory(&pos, level.time, newOrigin);
        return;
    }

    const float frameSeconds = G_MissileFrameSeconds();
    const float speed = static_cast<float>(def->projectileSpeed);
    if (def->timeToAccelerate > 0.0f)
    {
        float forward[3];
        Math_AnglesToVectors(ent->r.currentAngles, forward, nullptr, nullptr);
        // Only the speed along the nose is driven. At speed 1000 with 0.5 s to accelerate, a 50 ms
        // frame adds 100, so a missile starting from rest gets there in ten frames. Once there,
        // the excess is taken off and the sideways part stays.
        const float along = Math_DotVec3(pos.trDelta, forward);
        if (along < speed)
            Math_MultiplyAddVec3(pos.trDelta, speed / def->timeToAccelerate * frameSeconds, forward, pos.trDelta);
        else
            Math_MultiplyAddVec3(pos.trDelta, speed - along, forward, pos.trDelta);
    }
    if (def->projectileCurvature > 0.0f)
        Math_MultiplyAddVec3(pos.trDelta, frameSeconds, ent->missileCurve, pos.trDelta);

    // Measured from trTime, which therefore must not be moved while the missile flies by steps.
    // With no time to accelerate this holds at once.
    const bool accelerated = static_cast<float>(level.time - pos.trTime) * 0.001f >= def->timeToAccelerate;
    if (def->guidedMissileType != MISSILE_GUIDANCE_NONE && EntHandle_Target(ent->missileTarget) && accelerated)
        G_MissileGuidanceStep(ent);

    if (def->guidedMissileType == MISSILE_GUIDANCE_LOFT && ent->loftStage == 0)
        BG_EvaluateTrajectory(&pos, level.time, newOrigin);
    else
    {
        // Here trBase is the current position and moves on with each frame, while trTime stays
        // where it was. Evaluating this trajectory from its start time would count the distance
        // already flown a second time.
        Math_MultiplyAddVec3(pos.trBase, frameSeconds, pos.trDelta, pos.trBase);
        Math_CopyVec3(pos.trBase, newOrigin);
    }

    // The nose follows the velocity only once acceleration is over; until then the angles stay,
    // and they also set the direction of the push.
    if (ent->s.lerp.apos.trType == TR_INTERPOLATE && accelerated)
    {
        float angles[3];
        Math_DirectionToAngles(pos.trDelta, angles);
        G_SetEntityAngles(ent, angles);
        // Written again after G_SetEntityAngles, so that the test above holds in the next frame
        // whatever that call does to the type.
        ent->s.lerp.apos.trType = TR_INTERPOLATE;
    }
}

void G_MissileRunFrame(gentity *ent)
{
    const WeaponDef *def = BG_GetWeaponDef(ent->s.weapon);
    const EntityHandler &handler = G_EntityHandler(ent);
    const int passEntityNum = PassEntityForMissile(ent);
    // Kept so that the checks after calls that may free the missile can tell whether the entity is
    // still the same one.
    const int number = ent->s.number;

    if (handler.methodOfDeath == MOD_GRENADE)
    {
        if (def->offhandClass && level.time - ent->grenadeLastPingTime > GRENADE_PING_INTERVAL_MS)
        {
            AI_BroadcastEventAtPoint(ent, AI_EVENT_GRENADE_PING, -1, ent->r.currentOrigin, 0.0f);
            ent->grenadeLastPingTime = level.time;
        }
    }
    else
        AI_BroadcastEventAtPoint(ent, AI_EVENT_PROJECTILE_PING, -1, ent->r.currentOrigin, 0.0f);

    Trajectory &pos = ent->s.lerp.pos;
    // What a resting missile lies on may move or vanish, unless it is the world. It is therefore
    // probed each frame; missiles that stick to everything are left out.
    if (def->stickiness != STICKINESS_ALL && pos.trType == TR_STATIONARY && ent->s.groundEntityNum != ENTITYNUM_WORLD)
    {
        float below[3];
        Math_MultiplyAddVec3(ent->r.currentOrigin, -REST_SUPPORT_DISTANCE, ent->missileStuckNormal, below);
        TraceResult support;
        G_MissileTrace(&support, ent->r.currentOrigin, below, passEntityNum, MISSILE_CLIP_MASK);
        if (support.fraction == 1.0f)
        {
            // Starts a new fall from the present place and time with no speed, so that gravity
            // alone moves it.
            pos.trType = TR_GRAVITY;
            pos.trTime = level.time;
            pos.trDuration = 0;
            Math_CopyVec3(ent->r.currentOrigin, pos.trBase);
            pos.trDelta[0] = pos.trDelta[1] = pos.trDelta[2] = 0.0f;
        }
    }

    float oldOrigin[3];
    // Copied before the advance because the frame's traces run from here, and currentOrigin is
    // overwritten further down.
    Math_CopyVec3(ent->r.currentOrigin, oldOrigin);
    float end[3];
    G_MissileAdvance(ent, end);
    if (!ent->r.inUse || ent->s.number != number || ent->s.eType != ET_MISSILE)
        return;

    float move[3];
    Math_SubtractVec3(end, oldOrigin, move);
    float dir[3];
    const float distance = Math_NormalizeVec3(move, dir);
    // The think still has to run for a missile at rest, or its fuse would not go off. The traces
    // and the relinking are skipped.
    if (distance < MIN_MOVE_DISTANCE)
    {
        G_RunEntityThink(ent);
        return;
    }

    int mask = MISSILE_CLIP_MASK;
    // Water is traced only on a long enough move that begins outside it, so a missile already
    // under water does not splash again.
    if (distance > SHORT_MOVE_DISTANCE && !IsPointInWater(oldOrigin))
        mask |= CONTENTS_WATER;
    TraceResult trace;
    G_MissileTrace(&trace, oldOrigin, end, passEntityNum, mask);

    // The water stops the first trace but not the missile. With a 40 unit move and water at
    // fraction 0.25 the splash appears 10 units along, and the second trace, without water, finds
    // what lies beneath. The changed mask also holds for the traces after it.
    if (G_TraceSurfaceType(&trace) == SURF_TYPE_WATER)
    {
        float entry[3];
        PointAlong(oldOrigin, end, trace.fraction, entry);
        gentity *splash = G_SpawnEventEntity(entry, EV_GRENADE_BOUNCE);
        splash->s.eventParm = Math_DirectionToByteIndex(trace.normal);
        splash->s.un1.helicopterStage = 0;
        splash->s.surfType = SURF_TYPE_WATER;
        splash->s.otherEntityNum = number;
        splash->s.weapon = ent->s.weapon;
        mask = MISSILE_CLIP_MASK;
        G_MissileTrace(&trace, oldOrigin, end, passEntityNum, mask);
    }

    // A grenade under the surface gets a new trajectory from the frame's end with half of trDelta
    // and half the spin. This repeats in each frame it moves there, so a sideways speed of 400
    // goes to 200 and then 100.
    if (def->weaponType == WEAPTYPE_GRENADE && SV_WaterLevelAtPoint(end) >= end[2])
    {
        pos.trType = TR_GRAVITY;
        Math_CopyVec3(end, pos.trBase);
        pos.trTime = level.time;
        pos.trDuration = 0;
        Math_ScaleVec3(pos.trDelta, 0.5f, pos.trDelta);
        Math_ScaleVec3(ent->s.lerp.apos.trDelta, 0.5f, ent->s.lerp.apos.trDelta);
        // A fire weapon does not sink: it impacts at once where this frame's trace ended, even if
        // it touched nothing solid.
        if (def->projExplosionType == PROJEXP_FIRE)
        {
            PointAlong(oldOrigin, end, trace.fraction, ent->r.currentOrigin);
            const float hit[3] = {ent->r.currentOrigin[0], ent->r.currentOrigin[1], ent->r.currentOrigin[2]};
            G_MissileHandleImpact(ent, &trace, dir, hit);
            return;
        }
    }

    // Ids below the world's number belong to ordinary entities, so the pane can be looked up and
    // damaged.
    if (G_TraceSurfaceType(&trace) == SURF_TYPE_GLASS && def->damage && trace.hitType == 1 &&
        trace.hitId < ENTITYNUM_WORLD)
    {
        gentity *glass = G_EntityForNumber(trace.hitId);
        float velocity[3];
        BG_EvaluateTrajectoryDelta(&pos, level.time, velocity);
        if (glass->takedamage && Math_LengthSquaredVec3(velocity) >= 1.0f)
        {
            G_InflictDamage(glass, ent, EntHandle_Target(ent->missileParent), velocity, ent->r.currentOrigin,
                            def->damage, 0, MOD_IMPACT, ent->s.weapon, G_TraceHitLocation(&trace), trace.modelIndex,
                            trace.partName, 0);
            // The damage may also have removed the missile, and then nothing more may be done with
            // it.
            if (!ent->r.inUse || ent->s.number != number)
                return;
            // The pane may have been destroyed by the damage; only a pane
            // still in the world is stepped through.
            if (glass->r.inUse)
            {
                // The pane's contents are taken away for one trace, so that the missile sees what
                // is behind it, and must be put back straight after, or the pane would stay open
                // to other traces.
                const int contents = glass->r.contents;
                glass->r.contents = 0;
                const gentity *owner = EntHandle_Target(ent->r.ownerNum);
                G_MissileTrace(&trace, oldOrigin, end, owner ? owner->s.number : ENTITYNUM_NONE, mask);
                glass->r.contents = contents;
            }
            else
                G_MissileTrace(&trace, oldOrigin, end, passEntityNum, mask);
        }
    }

    PointAlong(oldOrigin, end, trace.fraction, ent->r.currentOrigin);
    // Comes after currentOrigin is set, since the probe starts there. It may replace the trace, so
    // a frame without a hit can still reach the impact code below.
    if (ent->s.lerp.eFlags & EF_MISSILE_BOUNCE)
        SettleBouncingMissile(ent, def, &trace, passEntityNum, mask);

    SV_AddEntityToWorld(ent);
    // Adds the distance really covered, up to the hit, and not the length of the planned move.
    if (def->projectileActivateDist > 0)
        ent->missileTravelled += Math_DistanceVec3(oldOrigin, ent->r.currentOrigin);
    if (handler.methodOfDeath == MOD_GRENADE)
        G_GrenadeTouchDamageTriggers(ent, oldOrigin, ent->r.currentOrigin, def->explosionInnerDamage, MOD_GRENADE);
    if (!ent->r.inUse || ent->s.number != number)
        return;

    if (trace.fraction == 1.0f)
    {
        // A missile with velocity has left its ground. One with zero velocity keeps the entity it
        // rests on, which the support test at the start of the next frame reads.
        if (!IsVectorZero(pos.trDelta))
            ent->s.groundEntityNum = ENTITYNUM_NONE;
    }
    else
    {
        // The sky does not stop a missile: it is put at the end of its move, without an impact,
        // and its think is not run in this frame.
        if ((trace.surfaceFlags & SURF_FLAG_SKY) || (trace.contents & CONTENTS_SKY))
        {
            Math_CopyVec3(end, ent->r.currentOrigin);
            return;
        }
        // A copy, because the impact code also gets the entity and may move its origin while it
        // still reads the hit point.
        const float hit[3] = {ent->r.currentOrigin[0], ent->r.currentOrigin[1], ent->r.currentOrigin[2]};
        G_MissileHandleImpact(ent, &trace, dir, hit);
        if (!ent->r.inUse || ent->s.number != number || ent->s.eType != ET_MISSILE)
            return;
    }
    G_RunEntityThink(ent);
}
