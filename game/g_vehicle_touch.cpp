// What a moving vehicle does to what it meets: scripts hear of scripted
// vehicles running into the world, touched entities and the vehicle trade
// "touch" notifications and touch handlers, riders standing on the vehicle
// are carried, people are shoved out of the hull, and people run over take
// crush damage.
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sweeps the vehicle's path of this tick, finds what it met and tells scripts and touch handlers
// about it. VEH_ThinkTouchEntities gathers the candidates and passes riders and touched people to
// VEH_MoveTouchedEntity, which either carries them rigidly or has VEH_PushEntityOut shove them
// clear. VEH_Touch works out crush damage from speed and direction. The movement is taken as
// origin and angles against prevOrigin and prevAngles, so both poses must be up to date before
// these methods run.
constexpr int SERVER_INSTANCE = 0;
constexpr int COLLISION_MASK = 0x2081;
constexpr int TOUCH_MASK = 0x280E081;
constexpr int MAX_TOUCHED = 1024;
constexpr float PUSH_RANGE = 20.0f;
constexpr float PUSH_LIFT = 30.0f;
constexpr float PUSHED_MIN_HEIGHT = 40.0f;
constexpr int PUSH_MASK = 0x818011;
constexpr int PUSH_DOWN_MASK = 0x831;
constexpr int PMF_MANTLE = 0x4;
constexpr int PMF_LYING = 0x1;
constexpr float CRUSH_MIN_SPEED = 88.0f;  // 5 miles per hour
// Cosine of the angle between travel and victim, about 37 degrees; beyond that the vehicle only
// brushes past.
constexpr float CRUSH_MIN_FACING = 0.8f;
constexpr int CRUSH_PRONE_DAMAGE = 999999;

bool Moved(const float move[3], const float turn[3])
{
    return Math_LengthSquaredVec3(move) >= 0.001f || Math_LengthSquaredVec3(turn) >= 0.001f;
}
}  // namespace

// Deals crush damage to a player or actor in the vehicle's way. Linked entities and those that
// take no damage are left out, and the driver, if there is one, is named as the attacker.
void VEH_Touch(gentity *vehicle, gentity *other, int)
{
    VehicleState *veh = vehicle->vehicle;
    if (!veh || !other->takedamage || other->tagLink)
        return;
    const int type = other->s.eType;
    if (type != ET_PLAYER && type != ET_SCRIPTMOVER && type != ET_ACTOR)
        return;
    gentity *driver = veh->seatOccupant[0] != VEH_FREE_RECORD ? G_EntityForNumber(veh->seatOccupant[0]) : nullptr;
    gentity *attacker = driver ? driver : vehicle;
    // Team 0 does not count as a shared team, so two clients on it can still hurt each other.
    if (driver && driver->client && other->client && driver->client->clientState.team != 0 &&
        driver->client->clientState.team == other->client->clientState.team)
        return;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    const float speed = std::sqrt(Math_LengthSquaredVec3(veh->velocity));
    // The speed floor also ensures that the velocity normalised below has a direction.
    if (def->collisionDamage <= 0.0f || speed < 0.001f || type == ET_SCRIPTMOVER)
        return;
    float toOther[2] = {other->r.currentOrigin[0] - vehicle->r.currentOrigin[0],
                        other->r.currentOrigin[1] - vehicle->r.currentOrigin[1]};
    Math_NormalizeVec2(toOther);
    float dir[3];
    Math_NormalizeVec3(veh->velocity, dir);
    // The victim's direction is flat but dir is three-dimensional, so steep climbing or falling
    // lowers facing.
    const float facing = dir[0] * toOther[0] + dir[1] * toOther[1];
    int damage;
    // A lying player takes the fixed damage whatever the facing, and even below CRUSH_MIN_SPEED.
    if (other->client && (other->client->ps.pm_flags & PMF_LYING))
        damage = CRUSH_PRONE_DAMAGE;
    else
    {
        if (facing < CRUSH_MIN_FACING || std::fabs(veh->speed) < CRUSH_MIN_SPEED)
            return;
        const float speedShare = std::min((std::fabs(veh->speed) - CRUSH_MIN_SPEED) / def->collisionSpeed, 1.0f);
        // Both shares run from 0 to 1. With collisionSpeed 352, speed 264 gives 176 / 352 = 0.5,
        // facing 0.9 gives 0.5, and a collisionDamage of 200 yields about 50. Full damage needs
        // speed 88 + collisionSpeed and a head-on hit.
        damage = Math_DamageToInt(speedShare * ((facing - CRUSH_MIN_FACING) / 0.2f) * def->collisionDamage);
        if (damage < 1)
            return;
    }
    g_vehicleDamageRoads.inflictDamage(other, vehicle, attacker, dir, other->r.currentOrigin, damage, 0, MOD_CRUSH, -1,
                                       0, 0, 0, 0);
}

// Moves an entity sideways out of the hull. The work is done in the vehicle's own axes, where the
// hull is a plain box, and the push is then turned back to world space and traced so that it stops
// at obstacles.
void VEH_PushEntityOut(gentity *vehicle, gentity *other, bool stationary)
{
    if (Dvar_GetBool(vehicle_push_during_mantle) && other->client && (other->client->ps.pm_flags & PMF_MANTLE))
        return;
    float mins[3], maxs[3];
    VEH_ModelPhysicsBounds(vehicle, mins, maxs);
    // At rest the box grows by half the other's size, so testing its origin amounts to testing its
    // whole box.
    if (stationary)
    {
        for (int k = 0; k < 3; k++)
        {
            const float half = 0.5f * (other->r.maxs[k] - other->r.mins[k]);
            mins[k] -= half;
            maxs[k] += half;
        }
    }
    float axis[3][3], delta[3], local[3];
    Math_AnglesToAxisMatrix(vehicle->r.currentAngles, axis);
    Math_SubtractVec3(other->r.currentOrigin, vehicle->r.currentOrigin, delta);
    for (int k = 0; k < 3; k++)
        local[k] = Math_DotVec3(delta, axis[k]);
    // Only the horizontal axes are clamped, which leaves the push without a vertical part in
    // vehicle space.
    float clamped[3] = {std::clamp(local[0], mins[0], maxs[0]), std::clamp(local[1], mins[1], maxs[1]), local[2]};
    float pushLocal[3];
    float distance;
    if (clamped[0] != local[0] || clamped[1] != local[1])
    {
        Math_SubtractVec3(local, clamped, pushLocal);
        const float outside = std::sqrt(Math_LengthSquaredVec3(pushLocal));
        // Outside the box a resting vehicle pushes nothing, while a moving one keeps a margin of
        // 20 units around itself.
        if (stationary || outside > PUSH_RANGE)
            return;
        // The nearer, the stronger: 15 units outside gives a push of 5.
        distance = PUSH_RANGE - outside;
    }
    else
    {
        // An entity higher than half the hull's height counts as on top and is not pushed off the
        // side.
        if (local[2] > (maxs[2] - mins[2]) * 0.5f)
            return;
        // Distances to the four side faces; the smallest marks the shortest way out.
        const float faces[4] = {local[0] - mins[0], maxs[0] - local[0], local[1] - mins[1], maxs[1] - local[1]};
        int nearest = 0;
        for (int f = 1; f < 4; f++)
            if (faces[f] < faces[nearest])
                nearest = f;
        if (nearest == 0)
            clamped[0] = mins[0];
        else if (nearest == 1)
            clamped[0] = maxs[0];
        else if (nearest == 2)
            clamped[1] = mins[1];
        else
            clamped[1] = maxs[1];
        Math_SubtractVec3(clamped, local, pushLocal);
        // One unit per call, so an entity inside the hull is eased out over several ticks.
        distance = 1.0f;
    }
    float n[3];
    for (int k = 0; k < 3; k++)
        n[k] = pushLocal[0] * axis[0][k] + pushLocal[1] * axis[1][k] + pushLocal[2] * axis[2][k];
    Math_NormalizeVec3(n, n);
    if (!stationary)
    {
        // Turns the push 45 degrees sideways and lengthens it by the square root of 2: (1, 0)
        // becomes (1, -1). It is not normalised again, so a distance of 5 moves about 7.
        const float turned[3] = {n[0] + n[1], n[1] - n[0], n[2]};
        Math_CopyVec3(turned, n);
    }
    float position[3];
    Math_CopyVec3(other->r.currentOrigin, position);
    // An origin exactly on a face gives no direction; the traces are then skipped and the position
    // stays as it was.
    if (Math_LengthSquaredVec3(n) > 0.001f)
    {
        float target[3];
        Math_MultiplyAddVec3(other->r.currentOrigin, distance, n, target);
        target[2] += PUSH_LIFT;
        float boxMax[3];
        Math_CopyVec3(other->r.maxs, boxMax);
        boxMax[2] = std::max(boxMax[2], PUSHED_MIN_HEIGHT);
        TraceResult trace;
        // First out and up by 30 units, with the vehicle passed as the entity to ignore because
        // the other may already overlap it.
        G_TraceBox(&trace, other->r.currentOrigin, other->r.mins, boxMax, target, vehicle->s.number, PUSH_MASK, 0, 0);
        for (int k = 0; k < 3; k++)
            position[k] = other->r.currentOrigin[k] + (target[k] - other->r.currentOrigin[k]) * trace.fraction;
        float down[3] = {position[0], position[1], position[2] - PUSH_LIFT};
        // Then down by the same 30 units, so the lift clears small steps without leaving the
        // entity in the air over level ground.
        G_TraceBox(&trace, position, other->r.mins, other->r.maxs, down, other->s.number, PUSH_DOWN_MASK, 0, 0);
        for (int k = 0; k < 3; k++)
            position[k] += (down[k] - position[k]) * trace.fraction;
    }
    Math_CopyVec3(position, other->r.currentOrigin);
    // The player state holds its own origin; both must agree or the push would be lost to the
    // player's next move.
    if (other->client)
        Math_CopyVec3(position, other->client->ps.origin);
}

// Chooses between three outcomes: a resting vehicle eases the other out of its hull, a sticky
// missile resting on the vehicle is carried with it, and anything else with health left is pushed.
void VEH_MoveTouchedEntity(gentity *vehicle, gentity *other, const float move[3], const float turn[3])
{
    if (other->tagLink)
        return;
    if (!Moved(move, turn))
    {
        VEH_PushEntityOut(vehicle, other, true);
        return;
    }
    VehicleState *veh = vehicle->vehicle;
    const WeaponDef *weapDef =
        other->s.eType == ET_MISSILE && other->s.weapon ? BG_GetWeaponDef(other->s.weapon) : nullptr;
    // Only a missile whose weapon sticks to everything is carried rigidly; a weapon number of 0
    // has no definition and does not qualify.
    if (other->s.groundEntityNum == vehicle->s.number && weapDef && weapDef->stickiness == STICKINESS_ALL)
    {
        float now[3][3], before[3][3], delta[3], local[3], moved[3];
        Math_AnglesToAxisMatrix(veh->angles, now);
        Math_AnglesToAxisMatrix(veh->prevAngles, before);
        Math_SubtractVec3(other->r.currentOrigin, veh->prevOrigin, delta);
        // Takes the offset in the old pose and rebuilds it in the new one. With both origins at
        // zero, a missile 10 units ahead at yaw 0 lands at (0, 10, 0) after a turn to yaw 90.
        for (int k = 0; k < 3; k++)
            local[k] = Math_DotVec3(delta, before[k]);
        for (int k = 0; k < 3; k++)
            moved[k] = veh->origin[k] + local[0] * now[0][k] + local[1] * now[1][k] + local[2] * now[2][k];
        Math_CopyVec3(moved, other->r.currentOrigin);
        // The trajectory base moves too, so the networked position agrees with currentOrigin.
        Math_CopyVec3(moved, other->s.lerp.pos.trBase);
        float own[3][3], rel[3][3], result[3][3];
        Math_AnglesToAxisMatrix(other->r.currentAngles, own);
        // rel = transpose(before) * now: the vehicle's turn this tick.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                rel[r][c] = before[0][r] * now[0][c] + before[1][r] * now[1][c] + before[2][r] * now[2][c];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                result[r][c] = own[r][0] * rel[0][c] + own[r][1] * rel[1][c] + own[r][2] * rel[2][c];
        Math_AnglesFromAxis(result, other->r.currentAngles);
        Math_CopyVec3(other->r.currentAngles, other->s.lerp.apos.trBase);
        return;
    }
    if (other->health > 0)
        VEH_PushEntityOut(vehicle, other, false);
}

// Traces the hull from the old to the new origin and notifies scripts when it hits the world. It
// does not stop or move the vehicle.
void VEH_ThinkWorldCollision(gentity *vehicle)
{
    VehicleState *veh = vehicle->vehicle;
    float move[3];
    Math_SubtractVec3(veh->origin, veh->prevOrigin, move);
    if (Math_LengthSquaredVec3(move) > 0.0f && Scr_IsInstanceActive(SERVER_INSTANCE))
    {
        float maxs[3];
        Math_CopyVec3(vehicle->r.maxs, maxs);
        const float width = std::max(maxs[0] - vehicle->r.mins[0], maxs[1] - vehicle->r.mins[1]);
        // Makes the box at least as tall as it is wide: a hull 200 wide and 80 high is traced 200
        // high.
        maxs[2] = std::max(maxs[2], vehicle->r.mins[2] + width);
        TraceResult trace;
        G_TraceBox(&trace, veh->prevOrigin, vehicle->r.mins, maxs, veh->origin, vehicle->s.number, COLLISION_MASK, 0,
                   0);
        // Hits on other entities are ignored here; VEH_ThinkTouchEntities deals with those.
        if (trace.fraction < 1.0f && trace.hitId == ENTITYNUM_WORLD)
        {
            // Pushed before the notification, whose count of 1 refers to this argument.
            Scr_PushVector(trace.normal, SERVER_INSTANCE);
            G_NotifyEntity(vehicle, scr_const.script_vehicle_collision, 1);
        }
    }
}

// Finds candidates in a rough box around the whole movement, then narrows them by type and by an
// exact box test before notifying, calling handlers and moving them.
void VEH_ThinkTouchEntities(gentity *vehicle)
{
    VehicleState *veh = vehicle->vehicle;
    float move[3], turn[3];
    Math_SubtractVec3(veh->origin, veh->prevOrigin, move);
    Math_WrappedAnglesDifference(veh->angles, veh->prevAngles, turn);
    float radius = 0.0f;
    for (int k = 0; k < 3; k++)
        radius = std::max({radius, std::fabs(vehicle->r.mins[k]), std::fabs(vehicle->r.maxs[k])});
    // The corner distance of a cube with that half size, so the search box covers the hull at any
    // rotation: 100 becomes about 173.
    radius *= std::sqrt(3.0f);
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
    {
        // Stretched only towards the movement, so the box covers both the old and the new
        // position.
        mins[k] = veh->prevOrigin[k] - radius + std::min(move[k], 0.0f);
        maxs[k] = veh->prevOrigin[k] + radius + std::max(move[k], 0.0f);
    }
    // Static storage, overwritten on each call: a touch handler called from the loop must not
    // start this method again.
    static int touched[MAX_TOUCHED];
    const int count = CM_AreaEntities(mins, maxs, touched, MAX_TOUCHED, TOUCH_MASK);
    for (int i = 0; i < count; i++)
    {
        gentity *other = G_EntityForNumber(touched[i]);
        if (other == vehicle)
            continue;
        const int type = other->s.eType;
        if (type != ET_PLAYER && type != ET_SCRIPTMOVER && type != ET_MISSILE && type != ET_ACTOR && type != ET_VEHICLE)
            continue;
        // Riders are moved without any touch notification or handler call. Those on a physics
        // vehicle go through the touch path below.
        if (other->s.groundEntityNum == vehicle->s.number && !veh->physVehicle)
        {
            VEH_MoveTouchedEntity(vehicle, other, move, turn);
            continue;
        }
        // Without a brush model the vehicle touches only clients and actors; missiles, movers and
        // other vehicles are passed over.
        if (!vehicle->r.bmodel && !other->client && !other->actor)
            continue;
        float boxMin[3], boxMax[3];
        Math_CopyVec3(other->r.absmin, boxMin);
        Math_CopyVec3(other->r.absmax, boxMax);
        const float width = std::max(boxMax[0] - boxMin[0], boxMax[1] - boxMin[1]);
        const float height = boxMax[2] - boxMin[2];
        if (height < width)
        {
            // Grows the box evenly up and down until it is as tall as it is wide: 60 wide and 20
            // high gains 20 on either side.
            boxMin[2] -= 0.5f * (width - height);
            boxMax[2] += 0.5f * (width - height);
        }
        if (!SV_BoxTouchesEntity(boxMin, boxMax, vehicle))
            continue;
        if (Scr_IsInstanceActive(SERVER_INSTANCE))
        {
            // Each side is notified with the other as its one argument, so the push must come
            // directly before its own notification.
            G_PushEntityToScript(vehicle);
            G_NotifyEntity(other, scr_const.touch, 1);
            G_PushEntityToScript(other);
            G_NotifyEntity(vehicle, scr_const.touch, 1);
        }
        // Both handlers run, the other's first; an entity type without a touch handler is skipped.
        if (entityHandlers[other->handler].touch)
            entityHandlers[other->handler].touch(other, vehicle, 1);
        if (entityHandlers[vehicle->handler].touch)
            entityHandlers[vehicle->handler].touch(vehicle, other, 1);
        // Movement comes last, so scripts and handlers still see the entity where it was touched.
        // Dead actors are not moved.
        if (other->client || (other->actor && other->health > 0))
            VEH_MoveTouchedEntity(vehicle, other, move, turn);
    }
}
