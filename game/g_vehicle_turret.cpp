// Vehicle turrets each 50 ms tick: the main gun's reload countdown and the
// driver's aim, the main turret turning at its rate, the gunner turrets
// following their gunners or targets, and the gunner weapons' heat and
// triggers.
#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "database/db_records.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int SERVER_INSTANCE = 0;
// Subtracted from each fire time once per call, so the think functions must run once per tick for
// reload and fire delays to last their stated time.
constexpr int TICK_MS = 50;
constexpr int EF_VEHICLE_ANIMATING = 0x10000;
constexpr int BUTTON_BOOST = 0x4000;
constexpr int PMF_MOVEMENT_LOCKED = 0xc00;
constexpr int PERK_WATER_COOLED = 23;
constexpr int PERK_BOOST = 28;
constexpr int AIM_TRACE_MASK = 0x280E893;
constexpr int SIGHT_TRACE_MASK = 0x801;
// Units ahead of the driver's eye where the aim trace begins, before the weapon's own offset is
// taken off.
constexpr float AIM_START = 300.0f;
constexpr float AIM_RANGE = 10240.0f;
constexpr float GAS_AIM_RANGE = 5000.0f;
// Degrees. Both pitch and yaw error must be under this for the main turret to report itself on
// target.
constexpr float ON_TARGET = 1.0f;
// Degrees. An error of at least this counts as turning; anything smaller lets StepRotateState wind
// the turret down to rest.
constexpr float TURNING = 0.05f;

const VehicleTypeDef *DefOf(const gentity *vehicle) { return G_VehicleDefByIndex(vehicle->vehicle->defIndex); }

// Null means either an empty seat or an occupant that is not a client, so a caller that cares
// about the difference has to look at seatOccupant itself. Gunner g sits in seat g + 1; seat 0 is
// the driver.
gentity *SeatPlayer(const VehicleState *veh, int seat)
{
    if (veh->seatOccupant[seat] == VEH_FREE_RECORD)
        return nullptr;
    gentity *ent = G_EntityForNumber(veh->seatOccupant[seat]);
    return ent->client ? ent : nullptr;
}

// Steps the rotate state of a turret that did not turn this tick; true when it comes to rest.
bool StepRotateState(int32_t *rotateState)
{
    // Callers set 2 on every turning tick. The first still tick gives 1 and the second gives 0 and
    // true, so a pause of a single tick sends no stop, and a turret already at 0 does not report
    // again.
    if (*rotateState == 2)
        *rotateState = 1;
    else if (*rotateState == 1)
    {
        *rotateState = 0;
        return true;
    }
    return false;
}

// Wrapping before taking the size gives the short way round: 359 against 1 is 2 degrees, not 358.
float AngleDiff(float a, float b) { return std::fabs(Math_WrapAngle180(a - b)); }

// The angles of (axis of angles) in the frame of the base axis.
void AnglesInFrame(const float angles[3], const float base[3][3], float out[3])
{
    float axis[3][3], local[3][3];
    Math_AnglesToAxisMatrix(angles, axis);
    // Each entry is the dot product of one turned axis with one base axis, which multiplies by the
    // transpose of base. That equals the inverse only while base is a pure rotation. With a base
    // yaw of 90, a world yaw of 120 comes out as a local yaw of 30.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            local[r][c] = axis[r][0] * base[c][0] + axis[r][1] * base[c][1] + axis[r][2] * base[c][2];
    Math_AnglesFromAxis(local, out);
}

// With a target entity the point is its current origin plus the offset, so it moves with the
// entity and pos is ignored. Without one, pos is used as it stands and the offset is ignored.
void TargetPoint(const float *pos, const float *offset, int targetEnt, float out[3])
{
    if (targetEnt != VEH_FREE_RECORD)
        Math_AddVec3(G_EntityForNumber(targetEnt)->r.currentOrigin, offset, out);
    else
        Math_CopyVec3(pos, out);
}
}  // namespace

void VEH_ThinkMainGunAndDriverAim(gentity *vehicle)
{
    if (!vehicle->s.weapon)
        return;
    VehicleState *veh = vehicle->vehicle;
    const WeaponDef *weapDef = BG_GetWeaponDef(vehicle->s.weapon);
    VehicleFireRecord &fire = veh->turretFire;
    if (fire.fireTime > 0)
    {
        // The old value is kept so that the start event goes out only on the tick that crosses
        // reloadTime. With a reloadTime of 1000, going from 1050 to 1000 sends it; the next tick
        // starts at 1000, which is no longer above the limit.
        const int before = fire.fireTime;
        fire.fireTime -= TICK_MS;
        if (before > weapDef->reloadTime && fire.fireTime <= weapDef->reloadTime)
            G_QueueEntityEvent(vehicle, EV_RELOAD_START, 0);
        // The countdown may end below zero, such as 30 going to -20. The outer test for a positive
        // time keeps the end event from being sent again on later ticks.
        if (fire.fireTime <= 0)
            G_QueueEntityEvent(vehicle, EV_RELOAD_END, 0);
    }
    // The countdown above runs with or without a driver, so a reload carries on in an abandoned
    // vehicle. Everything below needs an owner who is a client and sits in position 0.
    gentity *owner = EntHandle_Target(vehicle->r.ownerNum);
    if (!owner || !owner->client)
        return;
    const PlayerNetState &ps = owner->client->ps;
    if ((ps.eFlags & EF_VEHICLE_ANIMATING) || ps.vehiclePos != 0)
        return;
    // Attack only notifies script, with the driver as the parameter. No new fireTime is set in
    // this function, so the notify repeats each tick the button is held until the time is raised
    // again.
    if (fire.fireTime <= 0 && (owner->client->cmd.buttons & BUTTON_ATTACK) && !(ps.pm_flags & PMF_MOVEMENT_LOCKED))
    {
        G_PushEntityToScript(owner);
        G_NotifyEntity(vehicle, scr_const.turret_fire, 1);
    }
    // VEH_UpdateMainTurret does not aim at all until this is set.
    veh->turretTargetActive = 1;
    const VehicleTypeDef *def = DefOf(vehicle);
    // The tags are checked before use because their indices go straight to
    // G_GetEntityTagOrientation below. A plane may lack tag_barrel, since it skips the barrel
    // check at the end.
    if (veh->tagFlash[0] < 0)
        Com_RaiseError(ERR_DROP, "\025Player vehicle has no %s\n", "tag_flash");
    if (def->type != VEH_TYPE_PLANE && veh->tagBarrel < 0)
        Com_RaiseError(ERR_DROP, "\025Player vehicle has no tag_barrel\n");
    float eye[3], forward[3], offset[3] = {0.0f, 0.0f, 0.0f};
    G_PlayerEyePosition(&ps, eye);
    Math_AnglesToVectors(ps.viewangles, forward, nullptr, nullptr);
    BG_LerpProneToDuckedOffset(ps.fWeaponPosFrac, weapDef, offset);
    float start[3], end[3];
    // The trace begins well ahead of the eye, so whatever stands nearer than that cannot catch the
    // aim. A weapon offset of 20 forward makes the distance 280 units.
    Math_MultiplyAddVec3(eye, AIM_START - offset[0], forward, start);
    Math_MultiplyAddVec3(start, AIM_RANGE, forward, end);
    // The far end is the aim point unless the trace hits something. A fraction of 0.25 then pulls
    // it back to 2560 units from start.
    Math_CopyVec3(end, veh->turretTargetPos);
    TraceResult trace;
    G_TracePointHitModels(&trace, start, end, owner->s.number, AIM_TRACE_MASK, 0);
    if (trace.fraction < 1.0f)
    {
        for (int k = 0; k < 3; k++)
            veh->turretTargetPos[k] = start[k] + (end[k] - start[k]) * trace.fraction;
    }
    // A position outside the gunner range means the driver has no extra gun to aim.
    const int g = def->driverControlledGunPos;
    if (g >= 0 && g < VEH_MAX_GUNNERS)
    {
        VehicleGunnerTarget &target = veh->gunnerTarget[g];
        const int weapon = def->gunnerWeaponIndex[g];
        if (weapon && BG_GetWeaponDef(weapon)->weaponType == WEAPTYPE_GAS)
        {
            // Smaller pitch looks higher, as the topArc limit in VEH_ThinkGunnerTurrets shows, so
            // this aims six degrees above the view. The gas weapon takes a fixed point along that
            // line and ignores what the trace hit.
            const float lowered[3] = {ps.viewangles[0] - 6.0f, ps.viewangles[1], ps.viewangles[2]};
            float gasForward[3];
            Math_AnglesToVectors(lowered, gasForward, nullptr, nullptr);
            Math_MultiplyAddVec3(start, GAS_AIM_RANGE, gasForward, target.targetPos);
        }
        else
            Math_CopyVec3(veh->turretTargetPos, target.targetPos);
        // The driver's aim replaces any entity target on this gun every tick. With targetEnt free,
        // TargetPoint reads targetPos alone, and the cleared offset cannot leak into a later
        // entity target.
        Math_ScaleVec3(target.targetOffset, 0.0f, target.targetOffset);
        target.targetEnt = VEH_FREE_RECORD;
        target.active = 1;
    }
    if (def->type != VEH_TYPE_PLANE)
    {
        float barrel[4][3], flash[4][3];
        G_GetEntityTagOrientation(vehicle, veh->tagBarrel, barrel);
        G_GetEntityTagOrientation(vehicle, veh->tagFlash[0], flash);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        // Something solid between the barrel joint and the muzzle raises the flag, as when the gun
        // is pushed through a wall. A clear trace leaves the flag as it was.
        if (!G_TraceIsUnobstructed(barrel[3], zero, zero, flash[3], vehicle->s.number, VEH_CLIP_MASK))
            fire.flags |= VEH_FIRE_BARREL_BLOCKED;
    }
}

// For each gun this picks the wanted angles, turns or snaps towards them, applies the arc limits
// to the driver's gun, and then updates the rotate state from how far the gun had to go.
void VEH_ThinkGunnerTurrets(gentity *vehicle)
{
    if (Dvar_GetInt(g_connectpaths) != 0)
        return;
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = DefOf(vehicle);
    for (int g = 0; g < VEH_MAX_GUNNERS; g++)
    {
        // The driver's gun may lie beyond numberOfGunners, so it is let through by its own index.
        if (g >= def->numberOfGunners && g != def->driverControlledGunPos)
            continue;
        VehicleFireRecord &fire = veh->gunnerFire[g];
        if (vehicle->health <= 0)
        {
            // On a dead vehicle the state still winds down, but the result is dropped and no stop
            // notify is sent.
            StepRotateState(&fire.rotateState);
            continue;
        }
        // A reference into the entity state, so the angles written at the end of the loop are the
        // ones VEH_BoneController poses the bones with.
        auto &current = vehicle->s.lerp.u.vehicle.gunnerAngles[g];
        const VehicleGunnerTarget &target = veh->gunnerTarget[g];
        const int barrelTag = veh->gunnerTags[g].barrel;
        if (barrelTag < 0)
            continue;
        float point[3];
        TargetPoint(target.targetPos, target.targetOffset, target.targetEnt, point);
        gentity *controller = SeatPlayer(veh, g + 1);
        // Starting from the present angles means a gun with neither player nor target sees no
        // error, stays where it is and comes to rest.
        float desired[3] = {current.pitch, current.yaw, 0.0f};
        if (controller && controller->client->ps.leanf == 0.0f &&
            (!target.active || target.targetEnt == VEH_FREE_RECORD))
        {
            if (controller->client->ps.eFlags & EF_VEHICLE_ANIMATING)
            {
                desired[0] = def->gunnerBarrelAngles[g][0];
                desired[1] = def->gunnerBarrelAngles[g][1];
            }
            else
            {
                desired[0] = controller->client->ps.viewangles[0];
                desired[1] = controller->client->ps.viewangles[1];
            }
        }
        else if (target.active)
        {
            float barrel[4][3], dir[3], world[3];
            // The direction runs from the barrel's world position to the target point. It is then
            // turned into the vehicle's frame, because the stored gun angles are not world angles.
            G_GetEntityTagOrientation(vehicle, barrelTag, barrel);
            Math_SubtractVec3(point, barrel[3], dir);
            Math_DirectionToAngles(dir, world);
            world[2] = 0.0f;
            float base[3][3];
            Math_AnglesToAxisMatrix(vehicle->r.currentAngles, base);
            AnglesInFrame(world, base, desired);
        }
        if (controller)
        {
            const PlayerNetState &ps = controller->client->ps;
            // A seated player's view decides, whatever target is set. Pitch is taken as it is,
            // while yaw is made relative to the main turret's world yaw: a view of 120 with the
            // hull at 30 and gunYaw at 40 gives 50.
            desired[0] = ps.viewangles[0];
            desired[1] =
                Math_WrapAngle180(ps.viewangles[1] - (vehicle->s.lerp.u.vehicle.gunYaw + vehicle->r.currentAngles[1]));
        }
        // Measured before the gun moves, so these are the errors at the start of the tick.
        const float dp = AngleDiff(desired[0], current.pitch);
        const float dy = AngleDiff(desired[1], current.yaw);
        float pitch, yaw;
        if (controller)
        {
            // A manned gun snaps to the view with no rate limit. An unmanned one turns at
            // gunnerRotRate.
            pitch = Math_WrapAngle180(desired[0]);
            yaw = Math_WrapAngle180(desired[1]);
        }
        else
        {
            pitch = Math_BlendAngleTowards(desired[0], current.pitch, def->gunnerRotRate, VEH_TICK_SECONDS);
            yaw = Math_BlendAngleTowards(desired[1], current.yaw, def->gunnerRotRate, VEH_TICK_SECONDS);
        }
        // The angles before the arc limits, kept so that a gun pressed against its stop is not
        // counted as turning on that axis.
        const float newPitch = pitch, newYaw = yaw;
        if (g == def->driverControlledGunPos && def->gunnerWeaponIndex[g])
        {
            const WeaponDef *weapDef = BG_GetWeaponDef(def->gunnerWeaponIndex[g]);
            const float *rest = def->gunnerBarrelAngles[g];
            // The limits are applied to the wrapped difference from the rest angle, so an arc may
            // span the 180 degree seam. With a rest yaw of 170 and a leftArc of 30, a wanted yaw
            // of -165 is 25 away and is kept. A direct comparison of the angles would refuse it.
            pitch = Math_WrapAngle180(
                rest[0] + std::clamp(Math_WrapAngle180(pitch - rest[0]), -weapDef->topArc, weapDef->bottomArc));
            yaw = Math_WrapAngle180(rest[1] +
                                    std::clamp(Math_WrapAngle180(yaw - rest[1]), -weapDef->rightArc, weapDef->leftArc));
        }
        current.pitch = pitch;
        current.yaw = yaw;
        if ((dp >= TURNING && pitch == newPitch) || (dy >= TURNING && yaw == newYaw))
            fire.rotateState = 2;
        else if (StepRotateState(&fire.rotateState))
        {
            // The gun index goes along as a parameter. The main turret sends the same notify with
            // none, which is how script can tell them apart.
            Scr_PushInt(g, SERVER_INSTANCE);
            G_NotifyEntity(vehicle, scr_const.turret_rotate_stopped, 1);
        }
    }
}

void VEH_ThinkGunnerFiring(gentity *vehicle)
{
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = DefOf(vehicle);
    if (vehicle->health <= 0)
        return;
    for (int g = 0; g < VEH_MAX_GUNNERS; g++)
    {
        VehicleFireRecord &fire = veh->gunnerFire[g];
        // Held at zero, not allowed below it, because the firing test further down asks for
        // exactly 0.
        fire.fireTime = std::max(0, fire.fireTime - TICK_MS);
        gentity *shooter = SeatPlayer(veh, g + 1);
        int trigger = BUTTON_ATTACK;
        // SeatPlayer also gives null for an occupant who is not a client, so the seat itself is
        // tested. The driver gets this gun only when nobody at all sits at it, and then fires it
        // with the boost button, not attack.
        if (!shooter && veh->seatOccupant[g + 1] == VEH_FREE_RECORD && g == def->driverControlledGunPos)
        {
            gentity *driver = SeatPlayer(veh, 0);
            if (driver && (driver->client->ps.perks & (1 << PERK_BOOST)))
            {
                shooter = driver;
                trigger = BUTTON_BOOST;
            }
        }
        const int weapon = def->gunnerWeaponIndex[g];
        const WeaponDef *weapDef = weapon ? BG_GetWeaponDef(weapon) : nullptr;
        const bool held = shooter && (shooter->client->buttons & trigger);
        if (weapDef && weapDef->overheatWeapon)
        {
            const float dt = static_cast<float>(level.frameTime);
            const float lean = shooter ? shooter->client->ps.leanf : 0.0f;
            // A gun that is not heating cools, manned or not. With coolWhileFiring both steps run
            // in the same tick, and the heat changes by the difference of the two rates.
            const bool heating = held && !weapDef->coolWhileFiring && !fire.overheated && !(lean > 0.0f);
            if (!heating)
            {
                // The frame time is in milliseconds and the rates are per second. A cooldownRate
                // of 40 takes off 2 in a 50 ms frame.
                fire.heat = std::max(0.0f, fire.heat - weapDef->cooldownRate * dt / 1000.0f);
                // An overheated gun stays locked until its heat has fallen to overheatEndVal, not
                // merely under 100, so it cannot flicker between locked and firing.
                if (fire.heat <= weapDef->overheatEndVal)
                    fire.overheated = 0;
            }
            // Leaving only after the cooling step is what lets an empty gun cool down.
            if (!shooter)
                continue;
            if (held && !fire.overheated && lean == 0.0f)
            {
                float rate = weapDef->overheatRate;
                if (shooter->client->ps.perks & (1 << PERK_WATER_COOLED))
                    rate *= Dvar_GetFloat(perk_overheatReduction);
                fire.heat += rate * dt / 1000.0f;
                // The lock set here already blocks the shot further down in this same tick.
                if (fire.heat >= 100.0f)
                {
                    fire.heat = 100.0f;
                    fire.overheated = 1;
                }
            }
        }
        else if (!shooter)
            continue;
        // From here on shooter is not null: both paths above skip the gun without one.
        if (shooter->client->ps.eFlags & EF_VEHICLE_ANIMATING)
            continue;
        if (!weapon)
        {
            // The weapon name is looked up the first time somebody mans the gun, and the index is
            // stored in the type definition, so vehicles sharing it need no lookup of their own.
            // An empty or unknown name drops with an error. weapDef stays null for this tick, so
            // heat starts counting on the next.
            VehicleTypeDef *mutableDef = G_VehicleDefByIndex(veh->defIndex);
            const int found = def->gunnerWeapon[g][0] ? BG_LookupWeaponIndex(def->gunnerWeapon[g]) : 0;
            if (!found)
                Com_RaiseError(ERR_DROP, "\025Invalid gunner weapon specified for [%s] gunner [%d][%s]\n", def->name, g,
                               def->gunnerWeapon[g]);
            mutableDef->gunnerWeaponIndex[g] = static_cast<uint8_t>(found);
        }
        if (held && fire.fireTime == 0 && !fire.overheated)
        {
            VEH_FireGunnerWeapon(vehicle, g, shooter);
            // The flags are read after the first shot, so a change made by firing decides whether
            // the second one follows in the same tick.
            if ((fire.flags & VEH_FIRE_ALTERNATE) && !(fire.flags & VEH_FIRE_NO_SECOND_SHOT))
                VEH_FireGunnerWeapon(vehicle, g, shooter);
        }
    }
}

bool VEH_MainTurretOverheated(const VehicleState *veh) { return veh->turretFire.overheated != 0; }

bool VEH_GunnerOverheated(const VehicleState *veh, int gunner) { return veh->gunnerFire[gunner].overheated != 0; }

void VEH_UpdateMainTurret(gentity *vehicle)
{
    VehicleState *veh = vehicle->vehicle;
    VehicleFireRecord &fire = veh->turretFire;
    // Without an active target, or once dead, the turret keeps its angles and its state winds down
    // with no stop notify.
    if (!veh->turretTargetActive || vehicle->health < 1)
    {
        StepRotateState(&fire.rotateState);
        return;
    }
    float point[3];
    TargetPoint(veh->turretTargetPos, veh->turretTargetOffset, veh->turretTargetEnt, point);
    if (veh->tagBarrel < 0)
        return;
    float barrel[4][3];
    G_GetEntityTagOrientation(vehicle, veh->tagBarrel, barrel);
    float baseAngles[3];
    // The wanted angles are measured from the turret base tag where the model has one, and
    // otherwise from the vehicle's own angles.
    if (veh->tagTurretBase >= 0)
    {
        float base[4][3];
        G_GetEntityTagOrientation(vehicle, veh->tagTurretBase, base);
        Math_AnglesFromAxis(base, baseAngles);
    }
    else
        Math_CopyVec3(veh->angles, baseAngles);
    gentity *owner = EntHandle_Target(vehicle->r.ownerNum);
    const bool driven = owner && owner->client && owner->client->ps.vehiclePos == 0;
    float dir[3], world[3];
    if (driven && veh->turretTargetEnt == VEH_FREE_RECORD)
    {
        Math_SubtractVec3(veh->turretTargetPos, barrel[3], dir);
        Math_DirectionToAngles(dir, world);
        // Pitch comes from the line between barrel and aim point, but yaw is the driver's view yaw
        // itself. The sideways gap between eye and barrel therefore does not swing the turret when
        // the aim point is close.
        world[1] = owner->client->ps.viewangles[1];
    }
    else
    {
        Math_SubtractVec3(point, barrel[3], dir);
        Math_DirectionToAngles(dir, world);
    }
    world[2] = 0.0f;
    float baseAxis[3][3], desired[3];
    Math_AnglesToAxisMatrix(baseAngles, baseAxis);
    AnglesInFrame(world, baseAxis, desired);
    auto &net = vehicle->s.lerp.u.vehicle;
    // gunYaw is relative to the hull, so taking off the hull's own turn keeps the gun on its world
    // heading. When the hull goes from 10 to 14, a gunYaw of 30 becomes 26 and still points at 40.
    // This must come before the errors are measured.
    net.gunYaw -= veh->angles[1] - veh->prevAngles[1];
    const float dp = AngleDiff(desired[0], net.gunPitch);
    const float dy = AngleDiff(desired[1], net.gunYaw);
    const VehicleTypeDef *def = DefOf(vehicle);
    const float rate = def->turretRotRate * veh->turretRotRateScale;
    net.gunPitch = Math_BlendAngleTowards(desired[0], net.gunPitch, rate, VEH_TICK_SECONDS);
    net.gunYaw = Math_BlendAngleTowards(desired[1], net.gunYaw, rate, VEH_TICK_SECONDS);
    // Replaces the rate-limited yaw just computed; pitch still moves at its rate.
    if (driven && Dvar_GetBool(vehLockTurretToPlayerView))
        net.gunYaw = Math_WrapAngle180(desired[1]);
    if (dp >= TURNING || dy >= TURNING)
        fire.rotateState = 2;
    else if (StepRotateState(&fire.rotateState))
        G_NotifyEntity(vehicle, scr_const.turret_rotate_stopped, 0);
    // Judged by the errors from before this tick's turn. The notifies below are sent every tick,
    // not only when the answer changes.
    if (dp < ON_TARGET && dy < ON_TARGET)
    {
        G_NotifyEntity(vehicle, scr_const.turret_on_target, 0);
        if (veh->turretTargetEnt != VEH_FREE_RECORD)
        {
            int hint = 0;
            // A non-zero result means the line from barrel to target is blocked. Only an entity
            // target gets this trace; a plain point reports turret_no_vis even when the turret is
            // on it.
            const int hit = SV_SightTracePoint(&hint, barrel[3], point, vehicle->s.number, veh->turretTargetEnt,
                                               SIGHT_TRACE_MASK, 0, 0);
            veh->turretSightBlocked = hit;
            G_NotifyEntity(vehicle, hit ? scr_const.turret_no_vis : scr_const.turret_on_vistarget, 0);
        }
        else
            G_NotifyEntity(vehicle, scr_const.turret_no_vis, 0);
    }
    else
    {
        G_NotifyEntity(vehicle, scr_const.turret_not_on_target, 0);
        G_NotifyEntity(vehicle, scr_const.turret_no_vis, 0);
    }
}

// Poses the model's bones from the angles the think functions stored. Yaw goes on the turret bone
// and pitch on the barrel bone, for the main gun and for each gunner.
void VEH_BoneController(const gentity *ent, int *partBits)
{
    const VehicleState *veh = ent->vehicle;
    DObj *dobj = DObj_FindForServerEntity(ent->s.number);
    if (!veh || !dobj)
        return;
    const auto *bones = reinterpret_cast<const uint32_t *>(partBits);
    const auto &net = ent->s.lerp.u.vehicle;
    auto bone = [ent](const char *tag) {
        // A name that is not in the script string table cannot be looked up as a bone, so it
        // counts as missing.
        const uint32_t name = Scr_FindString(tag, SERVER_INSTANCE);
        return name ? SV_GetEntityBoneIndex(ent, name) : -1;
    };
    const int body = bone("tag_body");
    if (body >= 0)
    {
        // A physVehicle gets zero body angles here; only the others take their pitch and roll from
        // the entity state.
        const float angles[3] = {veh->physVehicle ? 0.0f : net.bodyPitch, 0.0f, veh->physVehicle ? 0.0f : net.bodyRoll};
        DObj_OverrideBoneRotation(dobj, bones, body, angles);
    }
    const int turret = bone("tag_turret");
    if (turret >= 0)
    {
        const float angles[3] = {0.0f, net.gunYaw, 0.0f};
        DObj_OverrideBoneRotation(dobj, bones, turret, angles);
    }
    if (veh->tagBarrel >= 0)
    {
        const float angles[3] = {net.gunPitch, 0.0f, 0.0f};
        DObj_OverrideBoneRotation(dobj, bones, veh->tagBarrel, angles);
    }
    for (int g = 0; g < VEH_MAX_GUNNERS; g++)
    {
        const VehicleGunnerTags &tags = veh->gunnerTags[g];
        // A negative tag means the model lacks that part. Turret and barrel are tested apart
        // because a gun may have just one of them.
        if (tags.turret >= 0)
        {
            const float angles[3] = {0.0f, net.gunnerAngles[g].yaw, 0.0f};
            DObj_OverrideBoneRotation(dobj, bones, tags.turret, angles);
        }
        if (tags.barrel >= 0)
        {
            const float angles[3] = {net.gunnerAngles[g].pitch, 0.0f, 0.0f};
            DObj_OverrideBoneRotation(dobj, bones, tags.barrel, angles);
        }
    }
}
