// The vehicles' wheel probes, traced through the server's world once per
// collision pass, and the contact material the engine asks for every new
// contact.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "server/server.h"
#include "universal/com_string.h"

namespace
{
constexpr int32_t WHEELS_GROUNDED_FOR_GRIP = 3;
constexpr float WHEEL_WEAKENING = 0.1f;
constexpr float VEHICLE_CONTACT_BOUNCE = 0.5f;

// The tuning value that lets a floating vehicle's wheels lose their drive:
// a vehicle with a water drive of its own is driven by it while it floats.
float WheelWeakening(const PhysVehicle *vehicle) { return vehicle->tuning ? vehicle->tuning->waterSpeedMax : 0.0f; }

int32_t SurfaceTypeOf(int32_t surfaceFlags) { return (surfaceFlags >> 20) & 0x1f; }

void BodyFrame(const phys_body *body, phys_frame *frame)
{
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            frame->axes[row][column] = body->axes[row][column];
    for (int axis = 0; axis < 3; axis++)
        frame->position[axis] = body->position[axis];
}

const PhysBody *RecordOf(const bp_geom_inst *instance)
{
    return instance ? Phys_BodyOfEngineBody(instance->owner) : nullptr;
}

// Every manifold of the body-pair tree.
template <class F>
void ForEachContact(const phys_body_pair *pair, F visit)
{
    if (!pair)
        return;
    ForEachContact(pair->left, visit);
    for (const phys_contact_manifold *manifold = pair->manifolds; manifold; manifold = manifold->next)
        visit(manifold);
    ForEachContact(pair->right, visit);
}
}  // namespace

void Phys_ProbeVehicleWheels(PhysBody *record)
{
    phys_body *body = record->body;
    if (!body || (body->flags & PHYS_ENGINE_NO_PROBES) || !record->vehicle)
        return;
    PhysVehicle *vehicle = record->vehicle;
    phys_frame pose;
    BodyFrame(body, &pose);
    TraceSkipInfo skip;
    SV_SetupTraceSkip(&skip, vehicle->entityNum);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    int32_t grounded = 0;
    for (int32_t wheel = 0; wheel < VEH_WHEEL_COUNT; wheel++)
    {
        phys_ray *ray = vehicle->wheels[wheel];
        if (!ray)
            continue;
        float start[3];
        float end[3];
        phys_ray_world_segment(ray, &pose, start, end);
        TraceResult trace;
        SV_Trace(&trace, start, zero, zero, end, &skip, PHYS_WHEEL_MASK, 0, 0, 0, 0, 0);
        // A hit strictly inside the segment grounds the wheel; a start in
        // solid counts as no ground.
        if (trace.fraction == 1.0f || trace.fraction == 0.0f)
        {
            phys_ray_clear_hit(ray);
            vehicle->wheelSurfaces[wheel] = 0;
            continue;
        }
        grounded++;
        float point[3];
        for (int axis = 0; axis < 3; axis++)
            point[axis] = start[axis] + (end[axis] - start[axis]) * trace.fraction;
        const int32_t surface = SurfaceTypeOf(trace.surfaceFlags);
        phys_ray_set_hit(ray, phys_world_fixed_body(), point, trace.normal);
        vehicle->wheelSurfaces[wheel] = surface;
        const float scale = Com_SurfaceTypeScale(surface);
        ray->settings[PHYS_WHEEL_ROLLING_GRIP] = scale * vehicle->frictionRear;
        ray->settings[PHYS_WHEEL_SIDE_GRIP] = scale * vehicle->frictionFront;
    }
    // A floating vehicle with too few wheels on the ground drives weakly.
    if (grounded >= WHEELS_GROUNDED_FOR_GRIP || record->floatCounter <= 0 || WheelWeakening(vehicle) == 0.0f)
        return;
    for (phys_ray *ray : vehicle->wheels)
    {
        if (!ray || ray->braking)
            continue;
        float speed = 0.0f;
        float strength = 0.0f;
        phys_ray_get_drive(ray, &speed, &strength);
        phys_ray_set_drive(ray, speed, strength * WHEEL_WEAKENING);
    }
}

void Phys_DrawContactHook(const phys_contact_manifold *) {}

void Phys_RunBodyProbes()
{
    for (PhysBody *record = physBodies.worlds[PHYS_WORLD_LIST_MAIN].head; record; record = record->nextInList)
        Phys_ProbeVehicleWheels(record);
    if (Dvar_GetBool(physGlob.dvars.drawContacts) && phys_world_singleton)
        ForEachContact(phys_world_singleton->pair_tree,
                       [](const phys_contact_manifold *manifold) { Phys_DrawContactHook(manifold); });
}

void Phys_ContactMaterial(phys_contact_manifold *manifold, const bp_candidate_pair *pair)
{
    const bp_geom_inst *first = pair->first;
    const bp_geom_inst *second = pair->second;
    const PhysBody *a = RecordOf(first);
    const PhysBody *b = RecordOf(second);
    manifold->max_bounce_speed = PHYS_CONTACT_IMPULSE_LIMIT;
    manifold->second_entry = pair->second;
    manifold->flags = PHYS_CONTACT_FLAGS;
    if (a && a->vehicle)
    {
        manifold->friction = Dvar_GetFloat(physGlob.dvars.vehicleFriction);
        manifold->bounce = VEHICLE_CONTACT_BOUNCE;
        manifold->flags = PHYS_CONTACT_FLAGS_VEHICLE;
        return;
    }
    if (a && b)
    {
        manifold->friction = (a->friction + b->friction) * 0.5f;
        manifold->bounce = (a->bounce + b->bounce) * 0.5f;
        return;
    }
    // A body against the world or another piece without a body: the
    // surface pair scales the body's own values.  A pair whose first piece
    // has no body takes the second's.
    const PhysBody *body = a ? a : b;
    const bp_material_pair *surfaces = bp_env_material_pair(first ? first->material : 0, second ? second->material : 0);
    const float friction = body ? body->friction : 1.0f;
    const float bounce = body ? body->bounce : 1.0f;
    manifold->friction = surfaces ? friction * surfaces->friction : friction;
    manifold->bounce = surfaces ? bounce * surfaces->bounce : bounce;
}
