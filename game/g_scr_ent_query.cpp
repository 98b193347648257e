// The entity methods that tell scripts where an entity is, how large it is,
// where its tags, eye and shoot-at points lie, what it touches, how deep it
// stands in water, its stance and team and how much of it a cone reaches,
// with the few writers that act on the same geometry.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "collision/collision.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_bounds.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Answers script queries about one entity by resolving the entity reference, reading its linked
// state and pushing one result onto the script stack of the server instance. Bounds, tag, water
// and cone queries hand the geometry to the collision, tag, water and damage code and push what
// comes back. Queries that need a client raise a script error or push nothing when the entity has
// none. The few writers change contents, trajectory or origin in place, and the tag queries share
// the level's single tag cache.
constexpr int SERVER_INSTANCE = 0;
constexpr float EYE_HEIGHT = 40.0f;
// Server flags of entities shaped as cylinders.
constexpr int SVF_CYLINDER_MASK = 0x20 | 0x40;
constexpr int DAMAGE_CONE_CONTENTS = 0x802013;
constexpr int SIGHT_CONE_CONTENTS = 0x801;
constexpr float DEFAULT_CONE_DEGREES = 65.0f;
constexpr int SHOOTUP_DURATION_MS = 1000000;
// The spawn-point drop (a player box against the player clip mask): how far
// up the spot is first lifted and how far down the floor is looked for.
constexpr float SPAWN_LIFT = 128.0f;
constexpr float SPAWN_DROP = 262144.0f;

void PushVector(const float *v) { Scr_PushVector(v, SERVER_INSTANCE); }

// Either cylinder bit is enough; both need not be set.
bool IsBrushOrCylinder(const gentity *ent) { return ent->r.bmodel || (ent->r.svFlags & SVF_CYLINDER_MASK); }

// The pm_flags bit of an entity with a client; other entities raise the
// script error of the method.
void PushPlayerFlag(uint32_t entref, int bit, const char *message)
{
    const gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
    {
        Scr_RaiseServerError(message, false);
        return;
    }
    Scr_PushBool((ent->client->ps.pm_flags & bit) ? 1 : 0, SERVER_INSTANCE);
}

// The cone traces of damageconetrace and sightconetrace.
void ConeTrace(uint32_t entref, int contentMask)
{
    gentity *ent = G_MethodEntity(entref);
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    float origin[3];
    Scr_ArgFiniteVector(0, origin, SERVER_INSTANCE);
    gentity *ignore = count >= 2 ? G_ScriptArgEntity(1) : nullptr;
    float coneDir[3];
    const float *dir = nullptr;
    float coneCos = 1.0f;
    if (count >= 3)
    {
        Scr_ArgFiniteVector(2, coneDir, SERVER_INSTANCE);
        dir = coneDir;
        const float degrees = count >= 4 ? Scr_ArgFloat(3, SERVER_INSTANCE) : DEFAULT_CONE_DEGREES;
        // The exposure test takes the cosine of the angle, not the angle itself: 60 degrees
        // becomes 0.5, and the default of 65 about 0.42.
        coneCos = std::cos(static_cast<float>(degrees * MATH_DEG2RAD));
    }
    Scr_PushFloat(G_RadiusDamageExposure(ent, ignore, origin, coneCos, dir, contentMask), SERVER_INSTANCE);
}

// The end of a trace from start to end that stopped at the fraction.
void TraceEndPoint(const float *start, const float *end, float fraction, float *out)
{
    for (int k = 0; k < 3; k++)
        out[k] = start[k] + fraction * (end[k] - start[k]);
}
}  // namespace

void ScriptEntCmd_getorigin(uint32_t entref, int) { PushVector(G_MethodEntity(entref)->r.currentOrigin); }

void ScriptEntCmd_getangles(uint32_t entref, int) { PushVector(G_MethodEntity(entref)->r.currentAngles); }

// These bounds are relative to the entity's origin; istouching adds the origin to them to get a
// world box.
void ScriptEntCmd_getmins(uint32_t entref, int) { PushVector(G_MethodEntity(entref)->r.mins); }

void ScriptEntCmd_getmaxs(uint32_t entref, int) { PushVector(G_MethodEntity(entref)->r.maxs); }

void ScriptEntCmd_getabsmins(uint32_t entref, int) { PushVector(G_MethodEntity(entref)->r.absmin); }

void ScriptEntCmd_getabsmaxs(uint32_t entref, int) { PushVector(G_MethodEntity(entref)->r.absmax); }

void ScriptEntCmd_geteye(uint32_t entref, int)
{
    float eye[3];
    Math_CopyVec3(G_MethodEntity(entref)->r.currentOrigin, eye);
    // The height is fixed and ignores stance and view angles: an origin at height 100 gives 140
    // for a standing, crouched or prone player alike.
    eye[2] += EYE_HEIGHT;
    PushVector(eye);
}

void ScriptEntCmd_geteyeapprox(uint32_t entref, int) { ScriptEntCmd_geteye(entref, 0); }

// The box is the entity's bounds moved to its origin and takes no account of its angles. The other
// entity is tested with its own shape, which is why a brush or cylinder has to be on that side.
void ScriptEntCmd_istouching(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    gentity *other = G_ScriptArgEntity(0);
    // The box always comes from the entity that is neither brush nor cylinder.
    if (IsBrushOrCylinder(ent))
    {
        if (IsBrushOrCylinder(other))
        {
            Scr_RaiseError("istouching cannot be called on 2 brush/cylinder entities", SERVER_INSTANCE);
            return;
        }
        // Exchanging the two keeps the question the same, so scripts may call the method on either
        // of the pair.
        std::swap(ent, other);
    }
    float mins[3];
    float maxs[3];
    Math_AddVec3(ent->r.currentOrigin, ent->r.mins, mins);
    Math_AddVec3(ent->r.currentOrigin, ent->r.maxs, maxs);
    Math_ExpandBoxHeightToWidth(mins, maxs);
    Scr_PushInt(SV_BoxTouchesEntity(mins, maxs, other) ? 1 : 0, SERVER_INSTANCE);
}

void ScriptEntCmd_setcontents(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const int contents = Scr_ArgInt(0, SERVER_INSTANCE);
    // The old contents are pushed before they are overwritten, so a script can keep the result and
    // restore it later.
    Scr_PushInt(ent->r.contents, SERVER_INSTANCE);
    ent->r.contents = contents;
    // Relinking makes the world's collision data pick up the new contents.
    SV_AddEntityToWorld(ent);
}

void ScriptEntCmd_getstance(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
    {
        Scr_RaiseError("GetStance is only defined for players.", SERVER_INSTANCE);
        return;
    }
    const int flags = ent->client->ps.pm_flags;
    // Prone is tested first, so it wins if both bits are set; with neither set the player is
    // standing.
    const uint32_t stance = (flags & PMF_PRONE)      ? scr_const.prone
                            : (flags & PMF_CROUCHED) ? scr_const.crouch
                                                     : scr_const.stand;
    Scr_PushStringId(stance, SERVER_INSTANCE);
}

void ScriptEntCmd_gettagorigin(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const uint32_t tag = Scr_ArgLowercaseStringId(0, SERVER_INSTANCE);
    // The lookup fills the shared level cache, so the origin in row 3 must be used before another
    // lookup replaces it. When the tag is not found, this method pushes nothing itself.
    if (G_GetEntityTagMatrix(ent, tag, &level.tagCache, 1))
        PushVector(level.tagCache.axisAndOrigin[3]);
}

void ScriptEntCmd_gettagangles(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const uint32_t tag = Scr_ArgLowercaseStringId(0, SERVER_INSTANCE);
    if (!G_GetEntityTagMatrix(ent, tag, &level.tagCache, 1))
        return;
    float angles[3];
    // Rows 0 to 2 of the cached matrix hold the tag's axes, which are converted to angles.
    Math_AnglesFromAxis(level.tagCache.axisAndOrigin, angles);
    PushVector(angles);
}

void ScriptEntCmd_depthinwater(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    // With the surface at 120 and the origin at 100 the depth is 20. An origin above the surface
    // gives a negative difference, which the clamp turns into 0.
    const float depth = SV_WaterLevelAtPoint(ent->r.currentOrigin) - ent->r.currentOrigin[2];
    Scr_PushFloat(std::max(depth, 0.0f), SERVER_INSTANCE);
}

void ScriptEntCmd_shootup(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const float speed = Scr_ArgFloat(0, SERVER_INSTANCE);
    // The launch replaces the position trajectory: it starts now, from the current origin, and
    // goes straight up, so earlier sideways motion is lost.
    Trajectory &tr = ent->s.lerp.pos;
    tr.trType = TR_GRAVITY;
    tr.trTime = level.time;
    tr.trDuration = SHOOTUP_DURATION_MS;
    Math_CopyVec3(ent->r.currentOrigin, tr.trBase);
    tr.trDelta[0] = 0.0f;
    tr.trDelta[1] = 0.0f;
    tr.trDelta[2] = speed;
    // No time has passed since trTime, so this evaluates to the starting point and keeps the
    // current origin in step with the new trajectory.
    BG_EvaluateTrajectory(&tr, level.time, ent->r.currentOrigin);
}

// Only players have a water level: anything else is refused as the player
// methods refuse it, rather than reading a client record it lacks.
void ScriptEntCmd_depthofplayerinwater(uint32_t entref, int)
{
    const gentity *ent = G_MethodPlayer(entref);
    // The stored integer water level is pushed, not a distance as in depthinwater.
    if (ent->client)
        Scr_PushInt(ent->client->ps.waterLevel, SERVER_INSTANCE);
}

void ScriptEntCmd_localtoworldcoords(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    float local[3];
    Scr_ArgFiniteVector(0, local, SERVER_INSTANCE);
    float axis[3][3];
    // Each local component is scaled along its own axis and added to the origin. At origin (100,
    // 0, 0) with a yaw of 90, local (10, 0, 5) becomes (100, 10, 5).
    Math_AnglesToAxisMatrix(ent->r.currentAngles, axis);
    float world[3];
    Math_CopyVec3(ent->r.currentOrigin, world);
    for (int k = 0; k < 3; k++)
        Math_MultiplyAddVec3(world, local[k], axis[k], world);
    PushVector(world);
}

void ScriptEntCmd_damageconetrace(uint32_t entref, int) { ConeTrace(entref, DAMAGE_CONE_CONTENTS); }

void ScriptEntCmd_sightconetrace(uint32_t entref, int) { ConeTrace(entref, SIGHT_CONE_CONTENTS); }

void ScriptEntCmd_getentitynumber(uint32_t entref, int)
{
    Scr_PushInt(G_EntityNumber(G_MethodEntity(entref)), SERVER_INSTANCE);
}

// Works in three box traces: up to find headroom, down to find the floor, and in place to check
// the landing. All pass the entity's own number so that it does not block itself.
void ScriptEntCmd_placespawnpoint(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const int self = G_EntityNumber(ent);
    TraceResult trace;
    float up[3];
    Math_CopyVec3(ent->r.currentOrigin, up);
    up[2] += SPAWN_LIFT;
    G_TraceBox(&trace, ent->r.currentOrigin, PLAYER_BOX_MINS, PLAYER_BOX_MAXS, up, self, PLAYER_CLIP_MASK, 0, 0);
    float lifted[3];
    // A ceiling shortens the lift: blocked at half of 128 units, the drop starts 64 above the
    // spot. Lifting first lets a spot slightly sunk in the floor still land on top of it.
    TraceEndPoint(ent->r.currentOrigin, up, trace.fraction, lifted);
    float down[3];
    Math_CopyVec3(lifted, down);
    down[2] -= SPAWN_DROP;
    G_TraceBox(&trace, lifted, PLAYER_BOX_MINS, PLAYER_BOX_MAXS, down, self, PLAYER_CLIP_MASK, 0, 0);
    float landing[3];
    TraceEndPoint(lifted, down, trace.fraction, landing);
    // The hit entity must be read here, because the next trace reuses the same result.
    const int ground = CM_TraceHitEntityNum(&trace);
    ent->s.groundEntityNum = ground;
    // Nothing below the spot marks no entity as standable.
    if (ground >= 0 && ground < ENTITYNUM_NONE)
        g_entities[ground].flags |= FL_GROUND_SUPPORT;
    // Start and end are the same point, so only the start-solid result matters. A blocked landing
    // is reported with the original position, and the entity is still moved.
    G_TraceBox(&trace, landing, PLAYER_BOX_MINS, PLAYER_BOX_MAXS, landing, self, PLAYER_CLIP_MASK, 0, 0);
    if (trace.startSolid)
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "WARNING: Spawn point entity %i is in solid at (%i, %i, %i)\n",
                           self, Math_TruncateToInt(ent->r.currentOrigin[0]),
                           Math_TruncateToInt(ent->r.currentOrigin[1]), Math_TruncateToInt(ent->r.currentOrigin[2]));
    G_SetEntityOrigin(ent, landing);
}

void ScriptEntCmd_isonladder(uint32_t entref, int)
{
    PushPlayerFlag(entref, PMF_ON_LADDER, "isonladder is only defined for players");
}

void ScriptEntCmd_ismantling(uint32_t entref, int)
{
    PushPlayerFlag(entref, PMF_MANTLING, "ismantling is only defined for players");
}

void ScriptEntCmd_getteam(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    int team = TEAM_FREE;
    // The entity type decides where the team is kept. A missing client or sentient, or any other
    // type, leaves the free team, which ends as undefined below.
    switch (ent->s.eType)
    {
    case ET_PLAYER:
        if (ent->client)
            team = ent->client->clientState.team;
        break;
    case ET_MISSILE:
        team = ent->missileTeam;
        break;
    case ET_VEHICLE:
        team = G_VehicleDriverTeam(ent);
        break;
    case ET_ACTOR:
        if (ent->sentient)
            team = Sentient_GetTeam(ent->sentient);
        break;
    default:
        break;
    }
    switch (team)
    {
    case TEAM_AXIS:
        Scr_PushStringId(scr_const.axis, SERVER_INSTANCE);
        break;
    case TEAM_ALLIES:
        Scr_PushStringId(scr_const.allies, SERVER_INSTANCE);
        break;
    case TEAM_SPECTATOR:
        Scr_PushStringId(scr_const.spectator, SERVER_INSTANCE);
        break;
    default:
        Scr_PushUndefined(SERVER_INSTANCE);
        break;
    }
}

void ScriptEntCmd_getvelocity(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    // An entity without a sentient reports a zero vector, so scripts get a vector either way.
    float velocity[3] = {};
    if (ent->sentient)
        Sentient_GetVelocity(ent->sentient, velocity);
    PushVector(velocity);
}

void ScriptEntCmd_getshootatpos(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    float point[3];
    // A sentient supplies its own aim point; anything else is aimed at through the centre of its
    // bounds.
    if (ent->sentient)
        Sentient_GetShootAtPosition(ent->sentient, point);
    else
        G_EntityBoundsCenter(ent, point);
    PushVector(point);
}
