// Ropes: chains of point particles with distance constraints and pins,
// moved by Verlet steps under wind and gravity, kept out of the world, pushed
// and traced; and the game-state section that ties rope ends to entities.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "game/g_world.h"
#include "network/msg.h"
#include "physics/physics.h"
#include "playersim/playersim.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/math_matrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// The index given to Rope_Alloc is the rope's identity for its whole life. Rope_ResetAll and the
// two message functions show that it is also the index of the matching rope entry in
// cm.constraints.
Rope ropes[ROPE_MAX];
// One past the highest index handed to Rope_Alloc. Rope_Reset does not lower it, so loops up to it
// must also test active.
int32_t ropeCount;
int32_t ropeLastUpdateTime;
// Indices of ropes that have a kind 3 pin, in no fixed order, so Rope_DetachFromEntity can look
// through these instead of every rope.
int32_t entityTied[ROPE_MAX_ENTITY_TIED];
int32_t entityTiedCount;
RopeSlots ropeSlots;

// A plane that one particle must not be behind: a point on it, its outward normal, and the
// particle's index within the rope.
struct RopeContact
{
    float point[3];
    float normal[3];
    int32_t particle;
};
// One list shared by all ropes: Rope_CollideWithWorld appends to it and Rope_Simulate empties it.
RopeContact contacts[ROPE_MAX_CONTACTS];
int32_t contactCount;

// Set by Rope_Simulate after a long enough run of still steps and cleared by Wake. A sleeping rope
// no longer raises wantsUpdate.
constexpr uint32_t ROPE_ASLEEP = 2;
// Permission to fall asleep. Without this bit a rope goes on asking for updates however still it
// hangs.
constexpr uint32_t ROPE_MAY_SLEEP = 4;

// Fills the gap with the last entry, so the order changes: with {4, 7, 9}, taking out 4 leaves {9,
// 7}. An index that is not listed changes nothing.
void LeaveEntityTiedList(int32_t index)
{
    for (int32_t i = 0; i < entityTiedCount; i++)
    {
        if (entityTied[i] == index)
        {
            entityTied[i] = entityTied[--entityTiedCount];
            return;
        }
    }
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Moves a particle by Verlet with an extra push.
void PushParticle(RopeParticle *p, const float push[3])
{
    for (int32_t k = 0; k < 3; k++)
    {
        // The old position must be kept before pos is overwritten, because it becomes prevPos.
        // Velocity is stored only as pos minus prevPos, so the push stays in the motion of later
        // steps. With pos 10, prevPos 9 and push 0.5, the particle goes to 11.5 and its step grows
        // from 1 to 1.5.
        const float old = p->pos[k];
        p->pos[k] = 2.0f * p->pos[k] - p->prevPos[k] + push[k];
        p->prevPos[k] = old;
    }
}

// The still count has to restart along with the flag. Left above 30, it would put the rope back to
// sleep on its next still step.
void Wake(Rope *rope)
{
    rope->flags &= ~ROPE_ASLEEP;
    rope->stillSteps = 0;
}

// Moves particles so that one constraint holds exactly, ignoring all others. Rope_Simulate repeats
// this over the whole list so that neighbouring constraints settle together. Kind 0 links two
// particles, kind 1 pins one to a world point and kind 2 pins one to a dynamic entity. Kind 3
// reaches the default case and moves nothing.
void SatisfyConstraint(Rope *rope, const RopeConstraint &c)
{
    RopeParticle *a = &rope->particles[c.particleA];
    switch (c.kind)
    {
    case 0: {
        RopeParticle *b = &rope->particles[c.particleB];
        float d[3];
        for (int32_t k = 0; k < 3; k++)
            d[k] = b->pos[k] - a->pos[k];
        const float delta = Length(d);
        // Two particles at the same spot give no direction to part them along, and dividing by
        // delta would fail.
        if (delta <= 0.0f)
            return;
        // Each particle is placed h away from where the other one was, which shares the correction
        // equally. With a at 0, b at 30 and a segment of 20, h is 25: b goes to 25 and a to 5, now
        // 20 apart around the same middle, 15.
        const float h = (delta + rope->segmentLength) * 0.5f;
        // b is written first, yet a needs b's position from before the change.
        float oldB[3];
        std::memcpy(oldB, b->pos, sizeof(oldB));
        for (int32_t k = 0; k < 3; k++)
        {
            const float u = d[k] / delta;
            b->pos[k] = a->pos[k] + u * h;
            a->pos[k] = oldB[k] - u * h;
        }
        return;
    }
    case 1:
        std::memcpy(a->pos, c.point, sizeof(a->pos));
        // Setting prevPos as well leaves the pinned particle without velocity, so it does not
        // drift off on the next step.
        std::memcpy(a->prevPos, c.point, sizeof(a->prevPos));
        return;
    case 2: {
        int32_t index = 0;
        int32_t kind = 0;
        // For this kind, value holds a packed 16-bit id that yields both the index and the kind of
        // the dynamic entity.
        DynEnt_SplitId(static_cast<uint16_t>(c.value), &index, &kind);
        const DynEntityPose *pose = DynEnt_GetPose(index, kind);
        if (!pose)
            return;
        float axis[3][3];
        Math_QuatToMatrix33(pose->quat, axis);
        for (int32_t k = 0; k < 3; k++)
        {
            // The stored point is an offset in the entity's own axes, so it is rotated by the pose
            // and then moved to the origin. The pin therefore follows both turning and moving.
            a->pos[k] = pose->origin[k] + c.point[0] * axis[0][k] + c.point[1] * axis[1][k] + c.point[2] * axis[2][k];
            a->prevPos[k] = a->pos[k];
        }
        // The entity may move at any time, so the still count is held down and the rope stays
        // awake as long as the pose can be found.
        rope->stillSteps = 0;
        return;
    }
    default:
        return;
    }
}

// Corrects both the current and the previous position. Moving pos alone would turn the correction
// into outward velocity.
void ApplyContact(Rope *rope, const RopeContact &contact)
{
    RopeParticle *p = &rope->particles[contact.particle];
    for (float *v : {p->pos, p->prevPos})
    {
        float rel[3];
        for (int32_t k = 0; k < 3; k++)
            rel[k] = v[k] - contact.point[k];
        // Signed distance from the plane, negative behind it. With an upward normal, a plane at
        // height 5 and a particle at 3, d is -2 and subtracting d times the normal lifts the
        // particle to 5.
        const float d = Math_DotVec3(contact.normal, rel);
        if (d <= 0.0f)
        {
            for (int32_t k = 0; k < 3; k++)
                v[k] -= d * contact.normal[k];
        }
    }
}

// Advances every particle by one damped Verlet step, without regard to links, pins or the world.
// Those are enforced afterwards.
void Integrate(int32_t index, Rope *rope, float t)
{
    float wind[3];
    // Ropes whose indices differ by a multiple of 16 share a wind sample. The random factors
    // below, from 0 to 1 in steps of 0.01, still make them sway differently. The vertical wind
    // component is not used.
    BG_WindSampleVector(index % 16, wind);
    wind[0] *= static_cast<float>(std::rand() % 101) / 100.0f * rope->forceScale;
    wind[1] *= static_cast<float>(std::rand() % 101) / 100.0f * rope->forceScale;
    const float t2 = t * t;
    for (int32_t i = 0; i < rope->particleCount; i++)
    {
        RopeParticle *p = &rope->particles[i];
        const bool touching = p->flags & 1;
        // Since a is 1 + b, the step equals pos + b * (pos - prevPos), and b is the share of
        // velocity kept: 99% in free motion, 20% while touching the world. Changing one without
        // the other would scale the position itself.
        const float a = touching ? 1.2f : 1.99f;
        const float b = touching ? 0.2f : 0.99f;
        // Gravity is 800 units per second squared. At the usual step of 0.017 s it adds about 0.23
        // units downwards. The result goes into a temporary because each component needs both old
        // positions.
        const float next[3] = {a * p->pos[0] + wind[0] * t2 - b * p->prevPos[0],
                               a * p->pos[1] + wind[1] * t2 - b * p->prevPos[1],
                               a * p->pos[2] - 800.0f * t2 - b * p->prevPos[2]};
        std::memcpy(p->prevPos, p->pos, sizeof(p->pos));
        std::memcpy(p->pos, next, sizeof(next));
    }
}

// Removes constraint slot i: the last constraint takes its place.
void RemoveConstraintAt(Rope *rope, int32_t i)
{
    // Needs at least one constraint. Links fill the first slots and pins follow, so replacing a
    // pin with the last entry keeps pins behind links.
    rope->constraints[i] = rope->constraints[rope->constraintCount - 1];
    rope->constraintCount--;
}
}  // namespace

RopeSlots *Rope_GetSlots() { return &ropeSlots; }

// Checks the range only. A valid index gives a record even when that rope is not active.
Rope *Rope_Get(int32_t index) { return Rope_IsValidIndex(index) ? &ropes[index] : nullptr; }
int32_t Rope_Count() { return ropeCount; }
int32_t Rope_EntityTiedCount() { return entityTiedCount; }

// The unsigned cast covers both ends with one comparison, as -1 becomes a huge value and fails.
bool Rope_IsValidIndex(int32_t index) { return static_cast<uint32_t>(index) < static_cast<uint32_t>(ROPE_MAX); }

// Builds a straight chain at rest in the given slot, overwriting any rope already there. It makes
// no pins, so callers add them afterwards with Rope_AddPin.
void Rope_Alloc(int32_t index, const float start[3], const float end[3], float length, float lengthScale,
                int32_t userValue, float forceScale, int32_t keepEntityPin)
{
    if (!Rope_IsValidIndex(index))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: Ran out of ropes. Max is %d\n", ROPE_MAX);
        return;
    }
    Rope *rope = &ropes[index];
    if (index + 1 > ropeCount)
        ropeCount = index + 1;
    // About one particle per 25 units, at least four: a length of 200 gives 8 and a length of 60
    // is raised from 2 to 4. The lower limit also keeps the divisor of segmentLength above zero.
    int32_t particles = Math_TruncateToInt(length / 25.0f);
    particles = particles < 4 ? 4 : (particles > ROPE_MAX_PARTICLES ? ROPE_MAX_PARTICLES : particles);
    rope->particleCount = particles;
    rope->constraintCount = 0;
    rope->entityPinIndex = -1;
    // A reused slot may still be listed from its previous rope, whose entity pin is gone now.
    LeaveEntityTiedList(index);
    std::memcpy(rope->start, start, sizeof(rope->start));
    std::memcpy(rope->end, end, sizeof(rope->end));
    rope->length = length;
    rope->lengthScale = lengthScale;
    rope->userValue = userValue;
    rope->forceScale = forceScale;
    rope->keepEntityPin = keepEntityPin;
    rope->active = 1;
    rope->userValue2 = 0;
    rope->wantsUpdate = 0;
    rope->flags = 0;
    rope->hitsToBreak = 0;
    rope->stepCount = 0;
    rope->stillSteps = 0;
    rope->userFlag = 0;
    rope->segmentLength = length * lengthScale / static_cast<float>(particles - 1);
    float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float distance = Length(d);
    // When start and end coincide there is no direction to normalise, so the chain is laid
    // straight down.
    if (distance < 0.001f)
    {
        d[0] = d[1] = 0.0f;
        d[2] = -1.0f;
    }
    else
    {
        for (float &c : d)
            c /= distance;
    }
    for (int32_t i = 0; i < particles; i++)
    {
        RopeParticle *p = &rope->particles[i];
        // Spacing follows the segment length, not the distance to end. A rope with slack therefore
        // reaches beyond end at first: 120 units of rope over a gap of 100 overshoot by 20.
        for (int32_t k = 0; k < 3; k++)
            p->pos[k] = start[k] + static_cast<float>(i) * rope->segmentLength * d[k];
        // Equal positions mean zero velocity, and sweepTarget is where the first world sweep will
        // start.
        std::memcpy(p->prevPos, p->pos, sizeof(p->pos));
        std::memcpy(p->sweepTarget, p->pos, sizeof(p->pos));
        p->flags = 0;
    }
    // The links take slots 0 to particles - 2, so the first pin added lands in slot particles - 1.
    // Rope_ReleaseEnd and Rope_Trace depend on this layout.
    for (int32_t j = 1; j < particles; j++)
    {
        RopeConstraint &c = rope->constraints[rope->constraintCount++];
        std::memset(&c, 0, sizeof(c));
        c.kind = 0;
        c.particleA = static_cast<uint8_t>(j - 1);
        c.particleB = static_cast<uint8_t>(j);
    }
}

void Rope_Reset(int32_t index)
{
    Rope *rope = Rope_Get(index);
    if (!rope)
        return;
    rope->particleCount = 0;
    rope->constraintCount = 0;
    rope->active = 0;
    rope->entityPinIndex = -1;
    LeaveEntityTiedList(index);
}

// Resets the ropes the loaded map defines, then clears the shared counters. With no constraint
// table the loop is skipped and the counters are still cleared.
void Rope_ResetAll()
{
    for (int32_t i = 0; cm.constraints && i < cm.numConstraints; i++)
    {
        if (cm.constraints[i].type == PHYS_CONSTRAINT_ROPE)
            Rope_Reset(i);
    }
    entityTiedCount = 0;
    ropeCount = 0;
    ropeLastUpdateTime = 0;
}

// Appends a constraint whose two particle numbers are equal, which is how Rope_RemovePinAtParticle
// tells a pin from a link. Returns false for a bad index or a full record.
bool Rope_AddPin(int32_t index, int32_t particle, const float point[3], int32_t value, int32_t extra, int32_t kind)
{
    Rope *rope = Rope_Get(index);
    if (!rope)
        return false;
    // A rope's record has room for 30 constraints: one more is refused
    // rather than written past the record.
    if (rope->constraintCount >= ROPE_MAX_CONSTRAINTS)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: Rope %d has too many constraints. Max is %d\n", index,
                                  ROPE_MAX_CONSTRAINTS);
        return false;
    }
    const int32_t slot = rope->constraintCount++;
    RopeConstraint &c = rope->constraints[slot];
    std::memcpy(c.point, point, sizeof(c.point));
    c.kind = kind;
    c.value = value;
    c.extra = extra;
    c.particleA = static_cast<uint8_t>(particle);
    c.particleB = static_cast<uint8_t>(particle);
    if (kind == 3)
    {
        // Remembers the slot so that Rope_DetachFromEntity can read the entity number from value.
        // Code that moves constraints must keep this index right.
        rope->entityPinIndex = slot;
        if (entityTiedCount < ROPE_MAX_ENTITY_TIED)
            entityTied[entityTiedCount++] = index;
    }
    return true;
}

bool Rope_AddEntityPin(int32_t index, int32_t particle, const float point[3], int32_t entityNum, int32_t extra)
{
    return Rope_AddPin(index, particle, point, entityNum, extra, 3);
}

bool Rope_AddDynEntPin(int32_t index, int32_t particle, const float point[3], int32_t dynEntId)
{
    return Rope_AddPin(index, particle, point, dynEntId, 0, 2);
}

// Removes the first pin found on the particle. Links are passed over because their two particle
// numbers differ.
void Rope_RemovePinAtParticle(int32_t index, int32_t particle)
{
    Rope *rope = Rope_Get(index);
    if (!rope)
        return;
    for (int32_t i = 0; i < rope->constraintCount; i++)
    {
        const RopeConstraint &c = rope->constraints[i];
        if (c.particleA != particle || c.particleB != particle)
            continue;
        // c refers to the slot itself, which holds a different constraint after the removal, so
        // the kind must be read first.
        const int32_t removedKind = c.kind;
        RemoveConstraintAt(rope, i);
        // The former last constraint now sits in slot i. If that is the entity pin, its stored
        // slot has to follow it.
        if (i < rope->constraintCount && rope->constraints[i].kind == 3)
        {
            rope->entityPinIndex = i;
        }
        else
        {
            rope->entityPinIndex = -1;
            if (removedKind == 3)
                LeaveEntityTiedList(index);
        }
        return;
    }
}

// fraction is the place along the rope: below 0.01 frees the first particle, above 0.99 the last,
// and anything between does nothing.
void Rope_ReleaseEnd(int32_t index, float fraction)
{
    Rope *rope = Rope_Get(index);
    if (!rope)
        return;
    // The slot of the first pin, right after the links. With 8 particles the links fill slots 0 to
    // 6, the start pin is expected in slot 7 and the end pin in slot 8, so the start must be
    // pinned first.
    const int32_t first = rope->particleCount - 1;
    if (fraction < 0.01f)
    {
        if (first >= 0 && first < rope->constraintCount && rope->constraints[first].kind)
            Rope_RemovePinAtParticle(index, 0);
    }
    else if (fraction > 0.99f)
    {
        if (first + 1 < rope->constraintCount && rope->constraints[first + 1].kind)
            Rope_RemovePinAtParticle(index, rope->particleCount - 1);
    }
}

// Acts on the first listed rope tied to this entity and then stops, even when that rope is
// inactive or set to keep its pin.
void Rope_DetachFromEntity(int32_t entityNum)
{
    for (int32_t i = 0; i < entityTiedCount; i++)
    {
        const int32_t index = entityTied[i];
        Rope *rope = &ropes[index];
        if (rope->entityPinIndex < 0 || rope->constraints[rope->entityPinIndex].value != entityNum)
            continue;
        if (!rope->active || rope->keepEntityPin)
            return;
        for (int32_t c = 0; c < rope->constraintCount; c++)
        {
            if (rope->constraints[c].kind == 3)
            {
                RemoveConstraintAt(rope, c);
                break;
            }
        }
        rope->entityPinIndex = -1;
        // This reorders the list being walked, so the function must return straight after it.
        LeaveEntityTiedList(index);
        return;
    }
}

Rope *Rope_SetFlags(int32_t index, uint32_t bits, bool set)
{
    Rope *rope = Rope_Get(index);
    if (rope)
        rope->flags = set ? (rope->flags | bits) : (rope->flags & ~bits);
    return rope;
}

// Number of trace hits after which Rope_Trace lets go of a pin. Zero or less means hits do not
// count.
void Rope_SetBreakHits(int32_t index, int32_t value)
{
    if (Rope *rope = Rope_Get(index))
        rope->hitsToBreak = value;
}

void Rope_SetUserValue(int32_t index, int32_t value)
{
    if (Rope *rope = Rope_Get(index))
        rope->userValue = value;
}

void Rope_SetUserValue2(int32_t index, int32_t value)
{
    if (Rope *rope = Rope_Get(index))
        rope->userValue2 = value;
}

void Rope_SetUserFlag(int32_t index, int32_t)
{
    if (Rope *rope = Rope_Get(index))
        rope->userFlag = 1;
}

int32_t Rope_GetParticleCount(int32_t index)
{
    const Rope *rope = Rope_Get(index);
    return rope ? rope->particleCount : 0;
}

// With simulate false this just marks the rope as wanting an update, unless it sleeps. With
// simulate true it runs one step: move freely, measure bounds and stillness, then pull the
// particles back onto the constraints. Ropes without constraints are ignored.
void Rope_Simulate(int32_t index, bool simulate, float t)
{
    Rope *rope = Rope_Get(index);
    if (!rope || !rope->constraintCount)
        return;
    if (!simulate)
    {
        if (!(rope->flags & ROPE_ASLEEP))
            rope->wantsUpdate = 1;
        return;
    }
    rope->wantsUpdate = 0;
    contactCount = 0;
    Integrate(index, rope, t);
    for (int32_t k = 0; k < 3; k++)
    {
        // Starts the box inside out, so the first particle sets every side.
        rope->mins[k] = 3.4028235e38f;
        rope->maxs[k] = -3.4028235e38f;
    }
    bool still = true;
    for (int32_t i = 0; i < rope->particleCount; i++)
    {
        const RopeParticle &p = rope->particles[i];
        for (int32_t k = 0; k < 3; k++)
        {
            // The box takes in sweepTarget too, because Rope_CollideWithWorld traces from there to
            // pos. It is measured before the constraints move the particles.
            rope->mins[k] = std::fmin(rope->mins[k], std::fmin(p.pos[k], p.sweepTarget[k]));
            rope->maxs[k] = std::fmax(rope->maxs[k], std::fmax(p.pos[k], p.sweepTarget[k]));
        }
        const float d[3] = {p.pos[0] - p.prevPos[0], p.pos[1] - p.prevPos[1], p.pos[2] - p.prevPos[2]};
        // A particle counts as still when it moved at most 0.25 units in this step, and one moving
        // particle keeps the whole rope awake.
        still = still && Math_DotVec3(d, d) <= 0.0625f;
    }
    if (still)
    {
        rope->stillSteps++;
        if (rope->stillSteps > 30 && (rope->flags & ROPE_MAY_SLEEP))
            rope->flags |= ROPE_ASLEEP;
    }
    else
    {
        rope->stillSteps = 0;
    }
    // Alternating direction stops corrections from always running towards the same end. Pass 5,
    // the last, goes forwards, so pins come after the links and hold exactly against them.
    for (int32_t pass = 0; pass < 6; pass++)
    {
        if (pass % 2 == 0)
        {
            for (int32_t c = rope->constraintCount - 1; c >= 0; c--)
                SatisfyConstraint(rope, rope->constraints[c]);
            for (int32_t c = contactCount - 1; c >= 0; c--)
                ApplyContact(rope, contacts[c]);
        }
        else
        {
            for (int32_t c = 0; c < rope->constraintCount; c++)
                SatisfyConstraint(rope, rope->constraints[c]);
            for (int32_t c = 0; c < contactCount; c++)
                ApplyContact(rope, contacts[c]);
        }
    }
    rope->stepCount++;
}

// Runs 200 steps of 0.017 s, or 3.4 seconds of motion, so a new rope has sagged into shape before
// it is seen.
void Rope_Settle(int32_t index)
{
    for (int32_t i = 0; i < 200; i++)
        Rope_Simulate(index, true, 0.017f);
}

// Does no stepping itself: it asks each active rope to raise wantsUpdate, at most once per
// millisecond value.
void Rope_UpdateAll(int32_t timeMs)
{
    if (timeMs - ropeLastUpdateTime < 1)
        return;
    for (int32_t i = 0; i < ropeCount; i++)
    {
        if (ropes[i].active)
            Rope_Simulate(i, false, 0.017f);
    }
    ropeLastUpdateTime = timeMs;
}

// Sweeps each particle from its last free place to its current position. A hit is recorded as a
// contact and flagged as touching, and pos itself stays unchanged here. The bounds must come from
// an earlier Rope_Simulate.
void Rope_CollideWithWorld(int32_t index)
{
    Rope *rope = Rope_Get(index);
    if (!rope || !rope->active)
        return;
    for (int32_t k = 0; k < 3; k++)
    {
        rope->mins[k] -= 50.0f;
        rope->maxs[k] += 50.0f;
    }
    // Being static, the list keeps its hits between calls, hence the clear before the query.
    static colgeom_visitor_inlined_t<200> visitor;
    visitor.clear();
    const float extents[3] = {1.0f, 1.0f, 1.0f};
    visitor.query_box(rope->mins, rope->maxs, 0x811, extents);
    for (int32_t i = 0; i < rope->particleCount; i++)
    {
        RopeParticle *p = &rope->particles[i];
        // Cleared even when the contact list is full, so a particle does not keep the strong
        // damping from an old contact.
        p->flags &= ~1u;
        if (contactCount >= ROPE_MAX_CONTACTS)
            continue;
        const float move[3] = {p->pos[0] - p->sweepTarget[0], p->pos[1] - p->sweepTarget[1],
                               p->pos[2] - p->sweepTarget[2]};
        if (Length(move) < 0.001f)
            continue;
        TraceResult trace{};
        trace.fraction = 1.0f;
        int32_t hitIndex = -1;
        CM_TraceLineAgainstList(&trace, p->sweepTarget, p->pos, visitor.hits, visitor.count, &hitIndex);
        if (trace.fraction >= 1.0f)
        {
            std::memcpy(p->sweepTarget, p->pos, sizeof(p->pos));
            continue;
        }
        float h[3];
        // Stops at 99% of the way to the hit, so the second trace starts in front of the surface.
        for (int32_t k = 0; k < 3; k++)
            h[k] = p->sweepTarget[k] + 0.99f * trace.fraction * move[k];
        const float *a = trace.normal;
        const float rest[3] = {p->pos[0] - h[0], p->pos[1] - h[1], p->pos[2] - h[2]};
        const float along = Math_DotVec3(rest, a);
        // Makes the slide lift off slightly. If the rest of the move goes 2 units into the
        // surface, along is -2 and s is -2.02, which leaves 0.02 outwards.
        const float s = along - 0.01f * std::fabs(along);
        float slideEnd[3];
        for (int32_t k = 0; k < 3; k++)
            slideEnd[k] = h[k] + rest[k] - a[k] * s;
        float normal[3] = {a[0], a[1], a[2]};
        TraceResult second{};
        second.fraction = 1.0f;
        CM_TraceLineAgainstList(&second, h, slideEnd, visitor.hits, visitor.count, &hitIndex);
        // The slide met a second surface, as in a corner. The normals are added so that the
        // contact pushes away from both.
        if (second.fraction < 1.0f)
        {
            for (int32_t k = 0; k < 3; k++)
            {
                h[k] = h[k] + second.fraction * (slideEnd[k] - h[k]);
                normal[k] += second.normal[k];
            }
        }
        RopeContact &contact = contacts[contactCount++];
        for (int32_t k = 0; k < 3; k++)
        {
            contact.point[k] = h[k] + 0.01f * normal[k];
            contact.normal[k] = normal[k];
            // The next sweep starts one normal length off the surface, not on it.
            p->sweepTarget[k] = h[k] + normal[k];
        }
        contact.particle = i;
        p->flags |= 1u;
    }
}

// Pushes particles away from centre, fully within r1 and fading out to r2. A rope already waiting
// for an update is left alone.
void Rope_ApplyRadialPush(int32_t index, const float centre[3], float r1, float r2, int32_t innerForce,
                          int32_t outerForce)
{
    Rope *rope = Rope_Get(index);
    if (!rope || rope->wantsUpdate)
        return;
    Wake(rope);
    const float fInner = static_cast<float>(innerForce) * 0.1f;
    const float fOuter = static_cast<float>(outerForce) * 0.1f;
    for (int32_t i = 0; i < rope->particleCount; i++)
    {
        RopeParticle *p = &rope->particles[i];
        const float d[3] = {p->pos[0] - centre[0], p->pos[1] - centre[1], p->pos[2] - centre[2]};
        const float delta = Length(d);
        if (delta >= r2 || delta <= 0.0f)
            continue;
        float w = 0.0f;
        if (delta * delta <= r1 * r1)
            w = rope->forceScale;
        else if (r2 > r1)
            w = (delta - r2) / (r1 - r2) * rope->forceScale;
        // Forces arrive in tenths. With inner 50, outer 10 and w 0.5, strength is 1 + (5 - 1) *
        // 0.5 = 3 units.
        const float strength = fOuter + (fInner - fOuter) * w;
        const float push[3] = {d[0] / delta * strength, d[1] / delta * strength, d[2] / delta * strength};
        PushParticle(p, push);
    }
}

void Rope_ApplyRadialPushAll(const float centre[3], float r1, float r2, int32_t innerForce, int32_t outerForce)
{
    for (int32_t i = 0; i < ropeCount; i++)
    {
        if (ropes[i].active)
            Rope_ApplyRadialPush(i, centre, r1, r2, innerForce, outerForce);
    }
}

// Brushes aside particles 10 to 60 units above point and less than 20 from its vertical axis. The
// push is horizontal and fades with distance: 2.5 units at a distance of 10.
void Rope_PushFromColumn(int32_t index, const float point[3])
{
    Rope *rope = Rope_Get(index);
    if (!rope)
        return;
    for (int32_t i = 0; i < rope->particleCount; i++)
    {
        RopeParticle *p = &rope->particles[i];
        if (!(p->pos[2] > point[2] + 10.0f && p->pos[2] < point[2] + 60.0f))
            continue;
        const float d[2] = {p->pos[0] - point[0], p->pos[1] - point[1]};
        const float delta = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        if (delta >= 20.0f || delta <= 0.0f)
            continue;
        const float strength = (1.0f - delta / 20.0f) * 5.0f;
        const float push[3] = {d[0] / delta * strength, d[1] / delta * strength, 0.0f};
        PushParticle(p, push);
    }
}

// dir must have unit length. On a hit it gives the entry distance and point, and on a miss both
// outputs stay untouched. From the origin along x towards a sphere at 10 with radius 5, b is -10,
// c is 75 and the distance is 5.
bool Rope_RaySphere(const float start[3], const float dir[3], const float centre[3], float radius, float *distance,
                    float point[3])
{
    const float m[3] = {start[0] - centre[0], start[1] - centre[1], start[2] - centre[2]};
    const float b = Math_DotVec3(m, dir);
    const float c = Math_DotVec3(m, m) - radius * radius;
    // The start is outside and the ray points away from the centre.
    if (c > 0.0f && b > 0.0f)
        return false;
    const float disc = b * b - c;
    if (disc < 0.0f)
        return false;
    float t = -b - std::sqrt(disc);
    // A negative value means the start is inside the sphere, so the hit is at the start.
    if (t < 0.0f)
        t = 0.0f;
    *distance = t;
    for (int32_t k = 0; k < 3; k++)
        point[k] = start[k] + t * dir[k];
    return true;
}

// Pushes every rope the segment passes within 5 units of, and breaks those whose hit count runs
// out.
void Rope_Trace(const float start[3], const float end[3])
{
    float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = Length(dir);
    if (length < 0.01f)
        return;
    for (float &c : dir)
        c /= length;
    float mins[3];
    float maxs[3];
    for (int32_t k = 0; k < 3; k++)
    {
        mins[k] = std::fmin(start[k], end[k]);
        maxs[k] = std::fmax(start[k], end[k]);
    }
    for (int32_t index = 0; index < ropeCount; index++)
    {
        Rope *rope = &ropes[index];
        if (!rope->active)
            continue;
        bool overlap = true;
        for (int32_t k = 0; k < 3; k++)
            overlap = overlap && rope->mins[k] <= maxs[k] && rope->maxs[k] >= mins[k];
        if (!overlap)
            continue;
        // There are three curve points per particle, hence i / 3 below. Every point touched pushes
        // and counts as a hit, so one trace can use up several. Testing active each turn ends the
        // loop once the rope is switched off.
        for (int32_t i = 0; i < 3 * rope->particleCount && rope->active; i++)
        {
            float distance = 0.0f;
            float point[3];
            if (!Rope_RaySphere(start, dir, rope->curvePoints[i], 5.0f, &distance, point) || distance >= length)
                continue;
            Wake(rope);
            const float strength = rope->forceScale * 20.0f;
            const float push[3] = {dir[0] * strength, dir[1] * strength, dir[2] * strength};
            PushParticle(&rope->particles[i / 3], push);
            if (rope->hitsToBreak > 0 && --rope->hitsToBreak == 0)
            {
                G_ReleaseRopeAttachConstraints(index);
                const int32_t first = rope->particleCount - 1;
                // Drops one world pin, the first if present and otherwise the second, so a rope
                // pinned at both ends still hangs from the other.
                if (first >= 0 && first < rope->constraintCount && rope->constraints[first].kind == 1)
                    Rope_RemovePinAtParticle(index, 0);
                else if (first + 1 < rope->constraintCount && rope->constraints[first + 1].kind == 1)
                    Rope_RemovePinAtParticle(index, rope->particleCount - 1);
            }
        }
    }
}

int32_t Rope_FindEntityByTargetName(uint32_t name)
{
    // A zero name would match every entity whose targetname is zero.
    if (!name)
        return -1;
    for (int32_t i = 0; i < level.num_entities; i++)
    {
        if (g_entities[i].targetname == name)
            return i;
    }
    return -1;
}

// Writes bare numbers without count or tags, -1 where no entity matches. Rope_ReadEntityNumbers
// must walk the same constraints with the same tests, or every later read is shifted.
void Rope_WriteEntityNumbers(MsgBuffer *msg)
{
    for (int32_t i = 0; cm.constraints && i < cm.numConstraints; i++)
    {
        const PhysConstraint &rope = cm.constraints[i];
        if (rope.type != PHYS_CONSTRAINT_ROPE)
            continue;
        if (rope.attach1Type == PHYS_ATTACH_ENTITY)
            MSG_WriteInt32(msg, Rope_FindEntityByTargetName(rope.attach1Name));
        if (rope.attach2Type == PHYS_ATTACH_ENTITY)
            MSG_WriteInt32(msg, Rope_FindEntityByTargetName(rope.attach2Name));
    }
}

void Rope_ReadEntityNumbers(MsgBuffer *msg)
{
    for (int32_t i = 0; cm.constraints && i < cm.numConstraints; i++)
    {
        PhysConstraint &rope = cm.constraints[i];
        if (rope.type != PHYS_CONSTRAINT_ROPE)
            continue;
        if (rope.attach1Type == PHYS_ATTACH_ENTITY)
            rope.attach1Index = MSG_ReadInt32(msg);
        if (rope.attach2Type == PHYS_ATTACH_ENTITY)
            rope.attach2Index = MSG_ReadInt32(msg);
    }
}
