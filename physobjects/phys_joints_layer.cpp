// Links between bodies over the physics engine's constraint pools: hinge
// joints with anchors, axes, limits and damping, and the per-entity
// constraint sets whose constraints come and go with the entity's health.
#include "physobjects/phys_obj_local.h"

#include "database/db_records.h"
#include "script/script.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <algorithm>
#include <cstring>

namespace
{
// Links pairs of bodies through the physics engine's pools, turning world or bone-relative anchors
// and axes into each body's own frame before handing them over. Ragdoll-style hinge joints are
// made on request and returned to the caller. Constraint sets live in a shared array and are
// driven by health: an update frees constraints whose range has been left, resolves both ends of
// those due to start and takes an engine constraint for each. A set's bodies and definitions must
// be in place before its updates can start anything, and freeing the set drops bodies and
// constraint states together.
constexpr float PHYS_LIMITED_HINGE_MAX_ANGLE = 1.2f;
constexpr double PHYS_DEGREES_TO_RADIANS = 0.017453292519943295;

// Entry 0 is out of reach through PhysConstraintSet_Get, which lets 0 stand for no set.
PhysConstraintSet constraintSets[PHYS_CONSTRAINT_SET_COUNT];

// A world vector in a body's own axes (the transposed rotation).
void ToBodyAxes(const phys_body *body, const float v[3], float out[3])
{
    // The rows of axes are the body's axes in world space, so each output is a dot product with
    // one row. With a first row of (0, 1, 0), the world vector (0, 5, 0) gives 5 in the first
    // component. The output must not be the input array, since it is written while the input is
    // still being read.
    for (int32_t row = 0; row < 3; row++)
        out[row] = body->axes[row][0] * v[0] + body->axes[row][1] * v[1] + body->axes[row][2] * v[2];
}

}  // namespace

// The position is subtracted before rotating, because points depend on the body's origin and
// directions do not. The difference goes into its own array, so out may be the same array as p.
void Phys_WorldPointToBody(const phys_body *body, const float p[3], float out[3])
{
    const float d[3] = {p[0] - body->position[0], p[1] - body->position[1], p[2] - body->position[2]};
    ToBodyAxes(body, d, out);
}

namespace
{

// A body's own vector in world axes.
void ToWorldAxes(const phys_body *body, const float v[3], float out[3])
{
    // The inverse of ToBodyAxes as long as the axes are orthonormal: it sums the rows weighted by
    // the components. Here too the output must not be the input array.
    for (int32_t k = 0; k < 3; k++)
        out[k] = v[0] * body->axes[0][k] + v[1] * body->axes[1][k] + v[2] * body->axes[2][k];
}

// The record the engine's pool handed out; a warning when the pool had none.
template <typename Record>
Record *Taken(Record *record, const char *outOfRecords)
{
    if (!record)
        Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "%s", outOfRecords);
    return record;
}

phys_hinge_joint *TakeHingeJoint(phys_body *a, phys_body *b)
{
    phys_hinge_joint *joint = phys_world_create_hinge_joint(a, b);
    if (!joint)
        Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Physics: Out of hinge joints (%d max)\n", 256);
    return joint;
}

// One world point is expressed in both bodies' frames, so the two anchors coincide in the pose the
// bodies have at creation.
void SetJointAnchors(phys_hinge_joint *joint, phys_body *a, phys_body *b, const float anchor[3])
{
    float anchorA[3];
    float anchorB[3];
    Phys_WorldPointToBody(a, anchor, anchorA);
    Phys_WorldPointToBody(b, anchor, anchorB);
    phys_joint_set_anchors(joint, anchorA, anchorB);
}

float JointDampScale() { return Dvar_GetFloat(physGlob.dvars.ragdollJointDampScale); }

// One end of a constraint: the simulation body and the frame of its owner
// (identity for the world's fixed body).
struct ConstraintEnd
{
    // The engine's body, not the layer's PhysBody record.
    phys_body *body;
    // Held by value, so an end does not depend on the record's frame after it has been resolved.
    phys_frame localFrame;
};

// The comparison is exact and case-sensitive, unlike bone names, which are looked up in lower
// case. A null name is simply not the parent.
bool IsParentName(const char *name) { return name && !std::strcmp(name, "parent"); }

// The named body of a bone name (first match), or null.
PhysBody *FindNamedBody(const PhysConstraintSet &set, const char *name)
{
    if (!name || !name[0])
        return nullptr;
    const ScriptString wanted = Scr_FindLowercaseString(name, 0);
    // A name with no script string cannot belong to a body. Going on with zero could match a slot
    // whose name was left at zero.
    if (!wanted)
        return nullptr;
    for (int32_t i = 0; i < set.bodyCount && i < PHYS_CONSTRAINT_SET_BODIES; i++)
    {
        if (set.bodies[i].name == wanted && set.bodies[i].body)
            return set.bodies[i].body;
    }
    return nullptr;
}

// The second flag matters only for the name "parent". If both bones are "parent" in a set with a
// main body, the first end is the world's fixed body and the second is the main body; without a
// main body both are the fixed body. False means the end has no simulation body and must not be
// used.
bool ResolveEnd(const PhysConstraintSet &set, const char *name, bool second, ConstraintEnd *end)
{
    PhysBody *record = nullptr;
    if (IsParentName(name))
    {
        // The world holds the entity; a set with a body of its own hangs
        // its second ends on that body instead.
        if (second && set.mainBody)
            record = set.mainBody;
        else
        {
            end->body = Destructible_WorldFixedBody();
            end->localFrame = physIdentityFrame;
            return end->body != nullptr;
        }
    }
    else
        record = FindNamedBody(set, name);
    if (!record)
        return false;
    end->body = PhysBody_SimBody(record);
    end->localFrame = *PhysBody_LocalFrame(record);
    return end->body != nullptr;
}

// A point of the owner's frame of end 1 in both ends' centre-of-mass frames.
void AnchorsOf(const ConstraintEnd &one, const ConstraintEnd &two, const float offset[3], float anchorOne[3],
               float anchorTwo[3])
{
    const phys_frame &f = one.localFrame;
    // The offset is rotated and then moved by the owner's local frame. With identity axes, a frame
    // position of (0, 0, -4) and an offset of (0, 0, 10), the anchor is (0, 0, 6).
    for (int32_t k = 0; k < 3; k++)
        anchorOne[k] = offset[0] * f.axes[0][k] + offset[1] * f.axes[1][k] + offset[2] * f.axes[2][k] + f.position[k];
    // The second anchor goes through world space using both bodies' present poses, so the pose at
    // activation is the one in which the constraint is satisfied.
    float world[3];
    ToWorldAxes(one.body, anchorOne, world);
    for (int32_t k = 0; k < 3; k++)
        world[k] += one.body->position[k];
    Phys_WorldPointToBody(two.body, world, anchorTwo);
}

// A direction of end 1's frame in both ends' frames.
void AxesOf(const ConstraintEnd &one, const ConstraintEnd &two, const float local[3], float inOne[3], float inTwo[3])
{
    // No frame is applied here: the direction must already be in the axes of end 1's simulation
    // body, as the rows of its local frame are.
    for (int32_t k = 0; k < 3; k++)
        inOne[k] = local[k];
    float world[3];
    ToWorldAxes(one.body, inOne, world);
    ToBodyAxes(two.body, world, inTwo);
}

// Returns null for an exhausted pool or an unknown type. The caller stores that null, which leaves
// the constraint inactive and lets a later update try again.
void *Activate(const PhysConstraint &def, const ConstraintEnd &one, const ConstraintEnd &two)
{
    const float offset[3] = {def.offsetX, def.offsetY, def.offsetZ};
    float anchorOne[3];
    float anchorTwo[3];
    AnchorsOf(one, two, offset, anchorOne, anchorTwo);
    switch (def.type)
    {
    case PHYS_CONSTRAINT_HINGE: {
        phys_hinge_constraint *hinge =
            Taken(phys_world_create_hinge_constraint(one.body, two.body), "Physics: Out of hinge constraints\n");
        if (!hinge)
            return nullptr;
        float axisOne[3];
        float axisTwo[3];
        float refOne[3];
        float refTwo[3];
        // The third row of end 1's local frame is the hinge axis and the second row is the
        // reference from which the angle is measured. Both ends receive the same world directions,
        // so the angle starts at zero.
        AxesOf(one, two, one.localFrame.axes[2], axisOne, axisTwo);
        AxesOf(one, two, one.localFrame.axes[1], refOne, refTwo);
        // The definition holds degrees and the engine gets radians: 90 becomes about 1.571.
        phys_hinge_constraint_init(hinge, anchorOne, anchorTwo, axisOne, axisTwo, refOne, refTwo,
                                   static_cast<float>(def.min_angle * PHYS_DEGREES_TO_RADIANS),
                                   static_cast<float>(def.max_angle * PHYS_DEGREES_TO_RADIANS), def.damp);
        return hinge;
    }
    case PHYS_CONSTRAINT_ACTUATOR: {
        phys_actuator_constraint *actuator =
            Taken(phys_world_create_actuator_constraint(one.body, two.body), "Physics: Out of actuator constraints\n");
        if (!actuator)
            return nullptr;
        // Body 2's axes in body 1's.
        phys_frame relative{};
        // Each row of body 2 is read in body 1's axes, so two bodies with equal orientation give
        // an identity rotation. The position stays zero.
        for (int32_t row = 0; row < 3; row++)
            ToBodyAxes(one.body, two.body->axes[row], relative.axes[row]);
        // Dividing by the inverse mass multiplies the power by the mass: power 5 with inverse mass
        // 0.1 gives 50. A body with zero inverse mass uses the plain power, which avoids dividing
        // by zero.
        const float strength = one.body->inverse_mass > 0.0f ? def.power / one.body->inverse_mass : def.power;
        phys_actuator_init(actuator, strength, &relative);
        return actuator;
    }
    case PHYS_CONSTRAINT_POINT: {
        phys_point_constraint *point =
            Taken(phys_world_create_point_constraint(one.body, two.body), "Physics: Out of point constraints\n");
        if (!point)
            return nullptr;
        phys_point_set_anchors(point, anchorOne, anchorTwo);
        return point;
    }
    default:
        return nullptr;
    }
}

// The pointer is untyped, so the type recorded at activation decides both the cast and the pool it
// goes back to. Call it only for a state that holds a constraint.
void Deactivate(PhysConstraintState &state)
{
    switch (state.type)
    {
    case PHYS_CONSTRAINT_HINGE:
        phys_world_free_hinge_constraint(static_cast<phys_hinge_constraint *>(state.engineConstraint));
        break;
    case PHYS_CONSTRAINT_ACTUATOR:
        phys_world_free_actuator_constraint(static_cast<phys_actuator_constraint *>(state.engineConstraint));
        break;
    case PHYS_CONSTRAINT_POINT:
        phys_world_free_point_constraint(static_cast<phys_point_constraint *>(state.engineConstraint));
        break;
    default:
        break;
    }
    // A null pointer is what marks the state as inactive, so the next update may start it again.
    state.engineConstraint = nullptr;
}
}  // namespace

// --- Hinge joints -----------------------------------------------------------------------------

phys_hinge_joint *Phys_CreateHingeJoint(phys_body *a, phys_body *b, const float anchor[3], const float axis[3],
                                        float damping, float limit0, float limit1)
{
    if (!a || !b)
        return nullptr;
    phys_hinge_joint *joint = TakeHingeJoint(a, b);
    if (!joint)
        return nullptr;
    SetJointAnchors(joint, a, b, anchor);
    float axisA[3];
    float axisB[3];
    // The axis is a direction, so it is only rotated; the bodies' positions play no part.
    ToBodyAxes(a, axis, axisA);
    ToBodyAxes(b, axis, axisB);
    const float reference[3] = {1.0f, 0.0f, 0.0f};
    phys_joint_set_hinge(joint, axisA, axisB, reference, reference, limit0, limit1);
    // Passed on unscaled, whereas the later damping setters multiply by the ragdoll damp dvar.
    phys_joint_set_damping(joint, damping);
    return joint;
}

// The first two rows of axes are read even when axisCount is 1, so both must be filled in. lower
// and upper need axisCount entries each. The caller must handle null, for bad arguments as well as
// for an empty pool.
phys_hinge_joint *Phys_CreateLimitedHingeJoint(phys_body *a, phys_body *b, const float anchor[3], int32_t axisCount,
                                               const float axes[3][3], const float *lower, const float *upper)
{
    if (!a || !b || axisCount < 1 || axisCount > 3)
        return nullptr;
    phys_hinge_joint *joint = TakeHingeJoint(a, b);
    if (!joint)
        return nullptr;
    SetJointAnchors(joint, a, b, anchor);
    float axisA[3];
    float axisB[3];
    ToBodyAxes(a, axes[0], axisA);
    ToBodyAxes(b, axes[0], axisB);
    float refA[3];
    float refB[3];
    ToBodyAxes(a, axes[1], refA);
    ToBodyAxes(b, axes[1], refB);
    // Both references are flipped together, so the angle between them is unchanged.
    for (int32_t k = 0; k < 3; k++)
    {
        refA[k] = -refA[k];
        refB[k] = -refB[k];
    }
    // Only the first axis is clamped, to 1.2 radians either way: a range of -2 to 0.5 becomes -1.2
    // to 0.5.
    const float lowest = std::max(lower[0], -PHYS_LIMITED_HINGE_MAX_ANGLE);
    const float highest = std::min(upper[0], PHYS_LIMITED_HINGE_MAX_ANGLE);
    phys_joint_set_swing_twist(joint, axisA, axisB, refA, refB, lowest, highest);
    // Further axes become cones around the first axis with half their range as the angle. Only the
    // width counts: -0.5 to 0.5 and 0 to 1 both give 0.5.
    for (int32_t i = 1; i < axisCount; i++)
        phys_joint_add_cone(joint, axisA, (upper[i] - lower[i]) * 0.5f);
    return joint;
}

void Phys_SetJointDampingOfPair(phys_hinge_joint *joint, float first, float second)
{
    // The stiffer of the two bodies' values wins. With 10 and 25 and the default scale of 0.04,
    // the joint gets 25 * 0.04 = 1.
    phys_joint_set_damping(joint, std::max(first, second) * JointDampScale());
}

void Phys_SetJointDamping(phys_hinge_joint *joint, float damping)
{
    phys_joint_set_damping(joint, damping * JointDampScale());
}

// --- Constraint sets --------------------------------------------------------------------------

PhysConstraintSet *PhysConstraintSet_Get(int32_t set)
{
    if (set <= 0 || set >= PHYS_CONSTRAINT_SET_COUNT)
        return nullptr;
    return &constraintSets[set];
}

// Each named body receives the full impulse at the same point; it is not divided among them, and
// the main body is left out.
void PhysConstraintSet_ApplyImpulse(int32_t set, const float point[3], const float impulse[3])
{
    PhysConstraintSet *record = PhysConstraintSet_Get(set);
    if (!record)
        return;
    for (int32_t i = 0; i < record->bodyCount && i < PHYS_CONSTRAINT_SET_BODIES; i++)
    {
        if (record->bodies[i].body)
            PhysBody_ApplyImpulse(record->bodies[i].body, point, impulse);
    }
}

void PhysConstraintSet_FreeAll(int32_t set)
{
    PhysConstraintSet *record = PhysConstraintSet_Get(set);
    if (!record)
        return;
    // Runs over every slot rather than bodyCount, so a body beyond the count is released too.
    for (int32_t i = 0; i < PHYS_CONSTRAINT_SET_BODIES; i++)
    {
        if (record->bodies[i].body)
            PhysBody_Release(PHYS_WORLD_LIST_SET_BODIES, record->bodies[i].body);
        record->bodies[i] = {};
    }
    // The main body belongs to a different world list from the set's named bodies and must be
    // released from that one.
    if (record->mainBody)
        PhysBody_Release(PHYS_WORLD_LIST_MAIN, record->mainBody);
    record->mainBody = nullptr;
    // Freeing the bodies took every constraint that touched them.
    for (PhysConstraintState &state : record->states)
        state = {};
    record->inUse = 0;
}

// Each call looks at every definition once, with states matched to definitions by index. A set
// without definitions is left alone.
void PhysConstraintSet_Update(int32_t set, int32_t health)
{
    PhysConstraintSet *record = PhysConstraintSet_Get(set);
    if (!record || !record->constraints)
        return;
    const int32_t count = std::min(record->constraints->count, PHYS_CONSTRAINT_SLOTS);
    for (int32_t i = 0; i < count; i++)
    {
        const PhysConstraint &def = record->constraints->constraints[i];
        PhysConstraintState &state = record->states[i];
        if (state.engineConstraint)
        {
            if (health < def.min_health || health >= def.max_health)
                Deactivate(state);
            // Also reached just after a constraint was freed, so one call does not free and
            // restart the same constraint.
            continue;
        }
        if (!(def.min_health < health && health <= def.max_health))
            continue;
        // A timeout of 0 means no limit. Otherwise the limit is the timeout times 1000, so a
        // timeout of 3 blocks a start once elapsed has reached 3000.
        if (def.timeout != 0 && state.elapsed >= def.timeout * 1000)
            continue;
        // A constraint needs both of its bodies; one whose bone names no
        // body stays inactive.
        ConstraintEnd one{};
        ConstraintEnd two{};
        if (!ResolveEnd(*record, def.bone1_name, false, &one) || !ResolveEnd(*record, def.bone2_name, true, &two))
            continue;
        // The type is kept with the engine pointer because Deactivate goes by the state alone.
        state.type = def.type;
        state.elapsed = 0;
        state.engineConstraint = Activate(def, one, two);
    }
}
