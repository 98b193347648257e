// The physics object layer: its dvars, the start-up that makes the one
// rigid-body world in the layer's memory block, and the per-frame step with
// its time keeping.
#include "physobjects/phys_obj_local.h"

#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/sys_services.h"
#include "vehicles/vehicles.h"

#include <cfloat>
#include <climits>

namespace
{
// Sets up the single physics world and advances it once per server frame. The start-up registers
// the dvars, sizes and carves one memory block, creates the broadphase and the world in it and
// installs the callbacks; later calls only reset the clock and rebuild the sound table. Each frame
// turns server time into a step length, and the step runs bodies, vehicles and the world under one
// lock, with the collision pass installed as a callback. All of this shares physGlob, whose step
// scratch doubles as the sign that the start-up has run.
constexpr float PHYS_MAX_SUBSTEP = 1.0f;
constexpr int32_t PHYS_VELOCITY_ITERATIONS = 8;
// The body materials: bodies register their shapes with the first.
constexpr int32_t PHYS_BODY_MATERIAL = 31;
constexpr int32_t PHYS_BODY_MATERIAL_2 = 32;
// Surface types run from 0 to 30, ending just below the two body materials at 31 and 32, so the
// table's indices do not overlap.
constexpr int32_t PHYS_WORLD_SURFACE_TYPES = 31;

void SetMaterial(int32_t a, int32_t b, float friction, float bounce, uint32_t value, uint8_t flag)
{
    bp_material_pair *pair = bp_env_material_pair(a, b);
    // A pair the broadphase does not provide is skipped, leaving the other entries unaffected.
    if (!pair)
        return;
    pair->friction = friction;
    pair->bounce = bounce;
    pair->value = value;
    pair->flag = flag;
}
}  // namespace

bool Phys_HeavyTankSwitch() { return Dvar_GetBool(physGlob.dvars.heavyTankSwitch); }
bool Phys_DrawNitrousVehicle() { return Dvar_GetBool(physGlob.dvars.drawNitrousVehicle); }

// Stores each dvar pointer in physGlob, where the rest of the layer reads it. It therefore has to
// run before the first frame, joint damping change or switch query.
void Phys_RegisterDvars()
{
    PhysDvars &d = physGlob.dvars;
    // Negative values pull downwards along the vertical axis.
    d.gravity = Dvar_DeclareFloat("phys_gravity", -800.0f, -FLT_MAX, FLT_MAX, 0, "Physics gravity in units/sec^2.");
    d.bulletUpBias =
        Dvar_DeclareFloat("phys_bulletUpBias", 0.5f, 0.0f, 2.0f, 0, "Up Bias for the direction of the bullet impact.");
    d.bulletSpinScale =
        Dvar_DeclareFloat("phys_bulletSpinScale", 3.0f, 0.01f, 100.0f, 0,
                          "Scale of the effective offset from the center of mass for the bullet impacts.");
    // Zero, the default, makes Phys_RunFrame take one step up to the server time; a positive value
    // makes it advance in whole multiples of that many milliseconds.
    d.msecStep = Dvar_DeclareInt("phys_msecstep", 0, 0, 1000, 0, "Physics simulation update increment in milliseconds");
    d.drawContacts = Dvar_DeclareBool("phys_drawcontacts", false, 0, "Debug draw contact points");
    d.drawCollisionWorld =
        Dvar_DeclareBool("phys_drawCollisionWorld", false, 0, "Debug draw collision brushes and terrain triangles");
    d.drawCollisionObj =
        Dvar_DeclareBool("phys_drawCollisionObj", false, 0, "Debug draw collision geometry for each physics object");
    d.drawAwake = Dvar_DeclareBool("phys_drawAwake", false, 0, "Debug draw a box indicating which bodies are disabled");
    d.drawDebugInfo = Dvar_DeclareBool("phys_drawDebugInfo", false, 0, "Print info about the physics objects");
    d.drawNitrousVehicle =
        Dvar_DeclareBool("phys_drawNitrousVehicle", false, 0, "Print info about the nitrous vehicles");
    d.terrainCollision =
        Dvar_DeclareBool("phys_terrain_collision", true, 0, "Disable to turn off all collision with the world");
    d.interBodyCollision =
        Dvar_DeclareBool("phys_interBodyCollision", true, 0, "Disable to turn off all inter-body collisions");
    d.entityCollision = Dvar_DeclareBool("phys_entityCollision", true, 0, "Enable to turn on entity collision.");
    d.vehicleFriction = Dvar_DeclareFloat("phys_vehicleFriction", 0.1f, 0.0f, 2.0f, 0,
                                          "Default vehicle friction with the world and other ents.");
    d.ragdollSelfCollision =
        Dvar_DeclareBool("phys_ragdoll_self_collision", true, 0, "Enables self collision for ragdolls.");
    // Multiplies the damping in both joint damping setters, so a damping of 25 reaches the engine
    // as 1 at the default value.
    d.ragdollJointDampScale = Dvar_DeclareFloat("phys_ragdoll_joint_damp_scale", 0.04f, 0.0f, FLT_MAX, 0,
                                                "Sets the phys joint damp for ragdolls.");
    d.frictionScale = Dvar_DeclareFloat("phys_frictionScale", 1.0f, 0.0f, FLT_MAX, 0,
                                        "Scales the amount of physics friction globally.");
    d.dragLinear =
        Dvar_DeclareFloat("phys_dragLinear", 0.03f, 0.0f, FLT_MAX, 0, "The amount of linear drag, applied globally");
    d.dragAngular =
        Dvar_DeclareFloat("phys_dragAngular", 0.5f, 0.0f, FLT_MAX, 0, "The amount of angular drag, applied globally");
    d.userRigidBodies = Dvar_DeclareBool("phys_userRigidBodies", true, 0, "Enables user rigid bodies.");
    d.waterDragLinear = Dvar_DeclareFloat("phys_waterDragLinear", -1.0f, -FLT_MAX, 0.0f, 0,
                                          "The amount of linear drag for buoyant objects");
    d.waterDragAngular = Dvar_DeclareFloat("phys_waterDragAngular", -2.0f, -FLT_MAX, 0.0f, 0,
                                           "The amount of angular drag for buoyant objects");
    d.maxFloatTime =
        Dvar_DeclareInt("phys_maxFloatTime", 180000, 0, INT_MAX, 0, "Maximum time objects can float (in ms)");
    d.floatTimeVariance = Dvar_DeclareInt("phys_floatTimeVariance", 30000, 0, INT_MAX, 0,
                                          "Variance in time (in ms) objects will float for");
    d.buoyancyRippleFrequency = Dvar_DeclareInt("phys_buoyancyRippleFrequency", 3000, 0, INT_MAX, 0,
                                                "How often (in ms) floating objects will play the ripple fx");
    d.buoyancyRippleVariance = Dvar_DeclareInt("phys_buoyancyRippleVariance", 2000, 0, INT_MAX, 0,
                                               "How late (in ms) the ripple fx can be played");
    d.buoyancyFastComputation =
        Dvar_DeclareBool("phys_buoyancyFastComputation", false, 0, "Simplify the buoyancy calculations");
    d.debugTrace = Dvar_DeclareInt("debug_trace", 0, 0, INT_MAX, 0, "Does a trace and draws the hit point");
    d.heavyTankSwitch =
        Dvar_DeclareBool("phys_heavyTankSwitch", false, 0, "Enable 'heavier' tank physics in multiplayer");
}

void Phys_RegisterImpactDvars()
{
    PhysDvars &d = physGlob.dvars;
    d.impactIntensityLimit =
        Dvar_DeclareFloat("phys_impact_intensity_limit", 50.0f, 0.0f, FLT_MAX, 0,
                          "Lower limit for the intensity of the impact sounds that the engine triggers.");
    d.impactSilenceWindow = Dvar_DeclareFloat(
        "phys_impact_silence_window", 0.3f, 0.0f, 10.0f, 0,
        "The length of the silence window. When a body triggers an impact sound it will not trigger new sounds for the duration of this silence window.");
    d.impactDistanceCutoff = Dvar_DeclareFloat(
        "phys_impact_distance_cutoff", 3000.0f, 0.0f, FLT_MAX, 0,
        "Disable effects that are further than distance_cutoff value. Uses the distance /in inches/ to the closes active player.");
    d.impactRender = Dvar_DeclareBool("phys_impact_render", false, 0, "Render a star at the impact origin.");
    d.impactFx = Dvar_DeclareBool("phys_impact_fx", true, 0, "Enable/Disable the physics impact effects.");
    // Works as an interval rather than a rate: Phys_TickImpactReeval acts once a body's reevalTime
    // has exceeded it, so a larger value means rarer re-evaluation.
    d.reevalFrequency = Dvar_DeclareFloat(
        "phys_reeval_frequency", 5.0f, 0.0f, FLT_MAX, 0,
        "Controls how often the engine reevalutes the piority of the physics object. If the object has low priority /its too far or smth/ we dont play effect.");
    d.impactMaxPfxPerFrame =
        Dvar_DeclareInt("phys_impact_max_pfx_per_frame", 10, 0, 50, 0,
                        "Maximum number of particle effects spawned on physics object impact. The value is per frame.");
    d.impactMaxSfxPerFrame =
        Dvar_DeclareInt("phys_impact_max_sfx_per_frame", 10, 0, 50, 0,
                        "Maximum number of sound effects spawned on physics objects impact. The value is per frame.");
}

// The same counts must go to the layout and to the world's creation, since the block is sized from
// them. Raising one makes the block larger.
phys_world_params Phys_WorldParams()
{
    phys_world_params params;
    // Runs first so that fields not set below still hold defined values.
    phys_world_params_init(&params);
    params.max_bodies = 468;
    params.max_framed_bodies = 20;
    params.contact_memory = 811008;
    params.max_points = 36;
    params.max_hinge_constraints = 32;
    params.max_attach_points = 32;
    params.max_hinge_joints = 176;
    params.max_actuators = 176;
    params.max_vehicle_a = 120;
    params.max_vehicle_b = 20;
    params.max_vehicle_c = 20;
    params.max_body_pairs = 2304;
    params.max_spare = 0;
    return params;
}

bp_env_params Phys_BroadphaseParams()
{
    bp_env_params params;
    bp_env_params_clear(&params);
    params.max_gjk_cache = 2048;
    // The geoms and the sap boxes equal the 468 bodies of Phys_WorldParams, so a change to one of
    // these numbers calls for a look at the others.
    params.max_geoms = 468;
    params.max_objects = 36;
    params.max_links = 528;
    params.max_sap_boxes = 468;
    params.max_sap_pairs = 2048;
    return params;
}

// Needs the broadphase to exist, because it writes into that environment's pairs. It covers 3
// pairs among the body materials and 2 for each of the 31 surface types, 65 in all.
void Phys_WriteMaterialTable()
{
    SetMaterial(PHYS_BODY_MATERIAL, PHYS_BODY_MATERIAL, 0.4f, 0.1f, 0, 1);
    SetMaterial(PHYS_BODY_MATERIAL, PHYS_BODY_MATERIAL_2, 0.5f, 0.1f, 0, 1);
    SetMaterial(PHYS_BODY_MATERIAL_2, PHYS_BODY_MATERIAL_2, 0.5f, 0.1f, 0, 1);
    for (int32_t surface = 0; surface < PHYS_WORLD_SURFACE_TYPES; surface++)
    {
        // Friction and bounce against the world come from the surface alone; both body materials
        // get the same values.
        const float friction = Com_SurfaceTypeScale(surface);
        const float bounce = Com_SurfaceTypeSecondScale(surface);
        SetMaterial(surface, PHYS_BODY_MATERIAL, friction, bounce, 1, 0);
        SetMaterial(surface, PHYS_BODY_MATERIAL_2, friction, bounce, 1, 0);
    }
}

// The profiling hooks count the timed scopes but leave the clock alone:
// nothing in the program reads the timers' times, and a clock read on each
// side of every scope of every physics step is the hooks' whole cost.
void Phys_ProfileBegin(int32_t id)
{
    // An id outside the timer array is ignored rather than written out of bounds.
    if (id < 0 || id >= PHYS_PROFILE_TIMERS)
        return;
    physGlob.profileTimers[id].count++;
}

void Phys_ProfileEnd(int32_t) {}

// May be called repeatedly. What precedes the initDone test runs on each call, and the rest runs
// once.
void Phys_Init()
{
    // With fixed increments, a server clock that restarted at zero would otherwise get no step
    // until it had passed the old time.
    physGlob.prevStepTime = 0;
    physGlob.lastStepTime = 0;
    // Placed before the early return so that the sound aliases are looked up again on each call.
    Phys_BuildImpactSoundTable();
    if (physGlob.initDone)
        return;
    physGlob.initDone = true;
    Phys_RegisterDvars();
    Phys_RegisterImpactDvars();

    const phys_world_params world = Phys_WorldParams();
    const bp_env_params broadphase = Phys_BroadphaseParams();
    phys_memory_layout layout;
    // The layout is measured before anything is allocated, so that the pools, the library and the
    // scratch can share one block.
    Phys_BuildLayout(&layout, &world, &broadphase);
    if (!physGlob.block.start)
        Phys_AllocMemoryBlock(&physGlob.block, &layout);
    // Each pool gets its payload size and alignment from the layout table, so a new pool kind
    // needs an entry there.
    for (int32_t kind = 0; kind < PHYS_POOL_COUNT; kind++)
    {
        const PhysPoolLayout &pool = Phys_PoolLayout(static_cast<PhysPoolKind>(kind));
        PhysPool_Init(&physGlob.pools[kind], &physGlob.block, pool.payloadSize, pool.alignment);
    }
    // The broadphase is created first, and the world is not attempted if that fails. Either
    // failure is fatal, since later calls assume both exist.
    if (!bp_env_create(&broadphase, &physGlob.block.library) || !phys_world_create(&world, &physGlob.block.library))
        Com_RaiseError(ERR_FATAL, "Phys_Init: the physics memory block has no room for the physics world");
    // Phys_StepWorld takes a non-null scratch as proof that the world exists, so it is set only
    // after both creations have succeeded.
    physGlob.stepScratch = Phys_TakeStepScratch(&physGlob.block);

    phys_world_set_collision_callback(Phys_CollideCallback);
    phys_world_set_max_substep(PHYS_MAX_SUBSTEP);
    phys_world_set_velocity_iterations(PHYS_VELOCITY_ITERATIONS);
    // Static storage keeps the hooks alive after this function returns, whether or not the library
    // copies them.
    static const phys_profile_hooks hooks = {Phys_ProfileBegin, Phys_ProfileEnd, nullptr};
    phys_set_profile_hooks(&hooks);
    Phys_InstallTerrainQuery();
    bp_env_set_material_callback(Phys_ContactMaterial);
    Phys_WriteMaterialTable();
}

// The time the world has been advanced to, which can lie ahead of the server time when fixed
// increments are used.
int Phys_GetTime() { return physGlob.lastStepTime; }

// The order matters: terrain answers cached by an earlier pass are dropped before the collision
// asks for new ones, and the body probes run once the collision is done.
void Phys_CollideCallback()
{
    Phys_ClearTerrainQueryCaches();
    bp_env_collide(physGlob.stepScratch, PHYS_STEP_SCRATCH_SIZE);
    Phys_RunBodyProbes();
    Phys_ImpactHook();
}

void Phys_StepWorld(float seconds)
{
    // Before the start-up (programs that run the game without it) there is
    // no world to step.
    if (!physGlob.stepScratch)
        return;
    // Taken after the early return and released at the single exit below, so no path leaves it
    // held.
    Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
    physGlob.lastStepRequested = seconds;
    Phys_ProfileBegin(0);
    // Receives the length as requested; the cap comes afterwards and applies to the vehicles and
    // the world. Moving this call below the cap would change what the bodies see in long frames.
    Phys_UpdateActiveBodies(seconds);
    Phys_ProfileEnd(0);
    if (seconds > PHYS_MAX_STEP)
        seconds = PHYS_MAX_STEP;
    // Kept beside lastStepRequested, so the two differ exactly when the cap took effect.
    physGlob.lastStepTaken = seconds;
    physGlob.worldSteps++;
    // The physics vehicles drive their wheels before the step.
    PhysVehicle_UpdateAll(seconds);
    // Lent for this step only; Phys_EndWorldStep takes it back.
    phys_world_set_step_scratch(physGlob.stepScratch, PHYS_STEP_SCRATCH_SIZE);
    phys_world_step(seconds);
    PhysVehicle_DebugDrawAll();
    Phys_EndWorldStep();
    Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
}

// Must follow phys_world_step, while Phys_StepWorld still holds the lock.
void Phys_EndWorldStep()
{
    // The world's own end of a step: the scratch was lent for the step
    // alone, and the cache nodes no query of this step used are released
    // so that the cache never fills.  Then the layer's: the destructible
    // activations of the step are dropped.
    phys_world_clear_step_scratch();
    bp_env_purge_gjk_cache();
    Phys_ResetActivationQueue();
}

// Chooses between two clocks. Without an increment the world steps exactly to the server time;
// with one it runs ahead in whole increments, and lerpFraction tells where the server time falls
// between the last two step times.
void Phys_RunFrame(int serverTime)
{
    // The frame count is kept; the time spent, read by nothing, is not.
    physGlob.framesStepped++;
    // Comes before both branches, so the proxies are updated even in frames that take no step.
    Phys_UpdateEntityProxies();
    const int32_t increment = Dvar_GetInt(physGlob.dvars.msecStep);
    if (increment <= 0)
    {
        physGlob.prevStepTime = physGlob.lastStepTime;
        const int32_t due = serverTime - physGlob.lastStepTime;
        // Any difference leads to a step, including a negative one after the clock went back; an
        // unchanged time leads to none.
        if (due != 0)
        {
            // The floor of one millisecond serves differences of 1 and below, negative ones
            // included. A difference of 50 gives 0.05 seconds, and 100 or more gives the maximum
            // step.
            float seconds = 0.001f;
            if (due >= 100)
                seconds = PHYS_MAX_STEP;
            else if (due >= 2)
                seconds = static_cast<float>(due) * 0.001f;
            Phys_StepWorld(seconds);
            // Set to the full server time even when the step was shortened, so time beyond the
            // maximum is dropped rather than caught up later.
            physGlob.lastStepTime = serverTime;
        }
        // The world stands at the server time, so there is nothing to interpolate.
        physGlob.lerpFraction = 1.0f;
    }
    else
    {
        if (serverTime > physGlob.lastStepTime)
        {
            physGlob.prevStepTime = physGlob.lastStepTime;
            // The added 1 carries the world past the server time. From 1000 with an increment of
            // 20, server times 1040 and 1050 both give 3 steps and end at 1060.
            const int32_t steps = (serverTime - physGlob.lastStepTime) / increment + 1;
            // The increments are joined into a single step: 3 of 20 ms become one step of 0.06
            // seconds, subject to the cap in Phys_StepWorld.
            Phys_StepWorld(static_cast<float>(steps * increment) * 0.001f);
            // Grows by whole increments instead of copying the server time, which keeps the step
            // times on a regular grid.
            physGlob.lastStepTime += steps * increment;
        }
        float fraction = 1.0f;
        // Equal times, as right after the start-up, would divide by zero; the fraction then stays
        // at 1.
        if (physGlob.lastStepTime > physGlob.prevStepTime)
        {
            // With step times 1000 and 1060, server time 1050 gives 50 / 60, about 0.83.
            fraction = static_cast<float>(serverTime - physGlob.prevStepTime) /
                       static_cast<float>(physGlob.lastStepTime - physGlob.prevStepTime);
            // A server time before the previous step gives 0 and one beyond the last step gives 1,
            // so readers do not extrapolate.
            fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
        }
        physGlob.lerpFraction = fraction;
    }
}
