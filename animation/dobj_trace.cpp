// Hit traces: a segment against the per-bone hit boxes of a posed instance
// (ranked by the hit-location priority of each bone's part class), against
// the collision triangles of an instance's models in the current pose, and
// against a model's collision triangles unposed; with the bone sets those
// traces read.  Positions are in the instance's or model's own space.
#include "animation/xanim_local.h"

#include "collision/collision.h"
#include "script/script.h"
#include "universal/com_compiledout.h"
#include "universal/math_matrix.h"

#include <cmath>
#include <cstring>

namespace
{
// Squared radius, so boxes whose bounding sphere has a radius below 2 units are left out of hit
// traces.
constexpr float DOBJ_MIN_HIT_RADIUS_SQ = 4.0f;
// Distance along a triangle's normal, in model units, by which an accepted hit is reported short
// of the triangle's plane.
constexpr float XMODEL_TRACE_SURFACE_GAP = 0.125f;
// Tolerance in the triangle's own edge coordinates, which run from 0 to 1, not in units of length.
// It lets a segment through the shared edge of two triangles hit at least one of them despite
// rounding.
constexpr float XMODEL_TRACE_EDGE_SLACK = 0.001f;

inline float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Both the hit trace and DObj_AddHitBoxBones ask this, so the bones requested for a trace and the
// boxes it tests follow one rule.
bool DObj_HasHitBox(const XModelBoneBounds &bounds)
{
    return bounds.radiusSquared != 0.0f && bounds.radiusSquared >= DOBJ_MIN_HIT_RADIUS_SQ;
}

bool DObj_ModelIgnored(const DObj *dobj, int modelIndex) { return (dobj->ignoreCollisionBits >> modelIndex) & 1; }

// Leaves hit->fraction alone: the caller sets it before the trace, and it bounds how far along the
// segment a hit may lie.
void DObj_ClearHit(DObjTrace *hit)
{
    hit->surfaceFlags = 0;
    hit->modelIndex = 0;
    hit->boneName = 0;
    hit->partClass = 0;
    hit->hitBone = DOBJ_TRACE_NO_BONE;
    hit->normal[0] = hit->normal[1] = hit->normal[2] = 0.0f;
}

// The rigid transform of a bone matrix as a 4 x 3 matrix (axis rows, then
// the translation).
void DObj_MatrixOf(const float *quat, const float *trans, float out[4][3])
{
    const float lengthSq = Dot3(quat, quat) + quat[3] * quat[3];
    // The factor 2 / lengthSq makes up for a quaternion that is not of unit length: (0, 0, 0, 2)
    // has lengthSq 4 and gets 0.5. A zero quaternion gets plain 2, which avoids dividing by zero.
    XModel_QuatAxes(quat, lengthSq != 0.0f ? 2.0f / lengthSq : 2.0f, out);
    for (int c = 0; c < 3; c++)
        out[3][c] = trans[c];
}

// The triangle test of one collision surface; true when a nearer hit was
// accepted into result.
bool XModel_TraceSurface(const XModelCollisionSurface &surf, TraceResult *result, const float *start, const float *end)
{
    TraceRay ray;
    std::memcpy(ray.start, start, sizeof(ray.start));
    std::memcpy(ray.end, end, sizeof(ray.end));
    CM_ComputeRayInverseDelta(&ray);
    // A true result drops the whole surface before any triangle is unpacked. The current fraction
    // goes in too, so the test knows how near the best hit already is.
    if (CM_RayHitsBounds(&ray, surf.mins, surf.maxs, result->fraction))
        return false;
    bool accepted = false;
    for (int j = 0; j < surf.numTris; j++)
    {
        const XModelCollTriangle tri = XModel_CollTriangle(&surf.tris[j]);
        // Signed distances of both ends from the triangle's plane. Only a segment that starts
        // strictly in front and ends strictly behind goes on, so triangles are one-sided, and ds -
        // de below is positive and can be divided by.
        const float de = Dot3(tri.normal, end) - tri.dist;
        if (de >= 0.0f)
            continue;
        const float ds = Dot3(tri.normal, start) - tri.dist;
        if (ds <= 0.0f)
            continue;
        // The reported fraction stops short of the plane: ds = 1 and de = -1 give (1 - 0.125) / 2
        // = 0.4375, while the true crossing is at 0.5. A start closer than the gap would give a
        // negative value and is held at 0.
        float f = (ds - XMODEL_TRACE_SURFACE_GAP) / (ds - de);
        if (f < 0.0f)
            f = 0.0f;
        // On equal fractions the triangle accepted earlier stays.
        if (result->fraction <= f)
            continue;
        // The inside test needs the point on the plane itself, so it uses the true crossing and
        // not the shortened fraction.
        const float cross = ds / (ds - de);
        float p[3];
        for (int c = 0; c < 3; c++)
            p[c] = start[c] + cross * (end[c] - start[c]);
        // s and u are the crossing point's coordinates along the triangle's two edge axes. The
        // point is inside when neither is negative and their sum is at most 1, give or take the
        // slack.
        const float s = Dot3(p, tri.axis1) - tri.offset1;
        if (s < -XMODEL_TRACE_EDGE_SLACK || s > 1.0f + XMODEL_TRACE_EDGE_SLACK)
            continue;
        const float u = Dot3(p, tri.axis2) - tri.offset2;
        if (u < -XMODEL_TRACE_EDGE_SLACK || s + u > 1.0f + XMODEL_TRACE_EDGE_SLACK)
            continue;
        // Lowering the fraction here makes each later triangle, and each later surface traced into
        // the same result, beat this hit to replace it.
        result->fraction = f;
        result->surfaceFlags = surf.surfFlags;
        result->contents = surf.contents;
        result->allSolid = 0;
        result->startSolid = 0;
        std::memcpy(result->normal, tri.normal, sizeof(result->normal));
        accepted = true;
    }
    return accepted;
}
}  // namespace

// Read once at the start of each DObj_TraceLine; both settings give the same classes and so the
// same hit.
bool dobj_traceReadsWrittenClasses = true;

// Finds the box of highest rank the segment enters and, among boxes of equal rank, the nearest.
// The rank is priorityTable's byte for the bone's class; rank 1 means that the bone takes over the
// class of another bone. The caller must set hit->fraction first.
void DObj_TraceLine(const DObj *dobj, const float *start, const float *end, const uint8_t *priorityTable,
                    DObjTrace *hit)
{
    Com_ProfileMark(0, "dobjtraceline");
    DObj_ClearHit(hit);
    const float delta[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float lengthSq = Dot3(delta, delta);
    // A segment of no length would divide by zero below. On this return the hit is cleared and the
    // caller's fraction is unchanged.
    if (lengthSq == 0.0f || !dobj->boneMatrices || !dobj->numModels)
        return;
    // Models after the last one that is not ignored can be left out. Ignored models before it must
    // still be walked, since they advance the bone number and later bones may inherit their
    // classes.
    int lastModel = -1;
    for (int i = 0; i < dobj->numModels; i++)
    {
        if (!DObj_ModelIgnored(dobj, i))
            lastModel = i;
    }
    if (lastModel < 0)
        return;

    const float invLengthSq = 1.0f / lengthSq;
    // Kept apart from hit->fraction, which shrinks as hits are found, because a box of higher rank
    // may replace a nearer hit of lower rank.
    const float callerFraction = hit->fraction;
    // Starting at 2 keeps out boxes whose final rank is 0 or 1.
    int best = 2;
    const BoneMatrix *kept = nullptr;
    int keptAxis = 0;
    float keptSign = 0.0f;
    // The class each bone takes, written in bone order: bone g's is written
    // before g moves on, so the bones below g hold theirs.  The plain form
    // clears the table first, and a read of a bone at or past g (not written
    // yet) gives 0; the fast form leaves the 256 bytes alone and gives 0 for
    // such reads itself.  An index outside the table (a hostile model's
    // parent) gives 0 in both forms instead of a read past its end.
    uint16_t effective[DOBJ_MAX_BONES];
    const bool cleared = !dobj_traceReadsWrittenClasses;
    if (cleared)
        std::memset(effective, 0, sizeof(effective));
    // Bone number across the whole instance, counted through all models; it indexes the matrices,
    // the hidden bits and the class table.
    int g = 0;
    auto classOf = [&](int bone) -> int {
        if (cleared)
            return static_cast<unsigned>(bone) < DOBJ_MAX_BONES ? effective[bone] : 0;
        // The unsigned comparison also turns away negative numbers, such as the -1 that a source
        // byte of 0 gives.
        return static_cast<unsigned>(bone) < static_cast<unsigned>(g) ? effective[bone] : 0;
    };
    const auto *record = reinterpret_cast<const uint8_t *>(Scr_StringText(dobj->duplicatePartsString, 0));
    // After 16 bytes the record holds byte pairs, a bone and its source, both stored plus one; a 0
    // in the first byte ends the list.
    const uint8_t *pair = record ? record + 16 : nullptr;
    const uint8_t *parents = DObj_ParentBytes(dobj);

    for (int m = 0; m <= lastModel; m++)
    {
        const XModel *model = dobj->models[m];
        const bool ignored = DObj_ModelIgnored(dobj, m);
        for (int i = 0; i < model->numBones; i++, g++)
        {
            int partClass = model->boneClasses ? model->boneClasses[i] : 0;
            int pri = priorityTable[partClass];
            // The bytes 6, 3 say that bone 5 duplicates bone 2. Only the current pair is looked
            // at, so the pairs must be in rising bone order, and a pair is passed over on its
            // match even when the rank is not 1; otherwise the later pairs would not be reached.
            if (pair && pair[0] && pair[0] - 1 == g)
            {
                const int source = pair[1] - 1;
                pair += 2;
                if (pri == 1)
                {
                    partClass = classOf(source);
                    pri = priorityTable[partClass];
                }
            }
            else if (pri == 1)
            {
                // A root bone inherits from the instance bone its model is attached to, or takes
                // class 0 when there is none.
                if (i < model->numRootBones)
                    partClass = parents[m] == DOBJ_NO_PARENT ? 0 : classOf(parents[m]);
                else
                    partClass = classOf(g - model->parentList[i - model->numRootBones]);
                pri = priorityTable[partClass];
            }
            // Must come before the tests that skip the bone: an ignored, hidden or boxless bone
            // can still pass its class on.
            effective[g] = static_cast<uint16_t>(partClass);

            if (ignored || !model->boneBounds || !DObj_HasHitBox(model->boneBounds[i]) ||
                Bones_Test(dobj->hiddenBones, g) || pri < best)
                continue;
            const XModelBoneBounds &bounds = model->boneBounds[i];
            const BoneMatrix &mat = dobj->boneMatrices[g];
            float axes[3][3];
            // transScale stands here in the place of the 2 / lengthSq factor that DObj_MatrixOf
            // works out itself.
            XModel_QuatAxes(mat.quat, mat.transScale, axes);

            float centre[3];
            for (int c = 0; c < 3; c++)
                centre[c] = mat.trans[c] + bounds.center[0] * axes[0][c] + bounds.center[1] * axes[1][c] +
                            bounds.center[2] * axes[2][c];
            const float toStart[3] = {start[0] - centre[0], start[1] - centre[1], start[2] - centre[2]};
            // Parameter of the point on the endless line nearest the sphere's centre. It is
            // clamped to 0 to 1 so that the distance is measured to the segment, and spheres
            // beyond either end are rejected.
            const float t = -Dot3(toStart, delta) * invLengthSq;
            const float tc = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            float off[3];
            for (int c = 0; c < 3; c++)
                off[c] = toStart[c] + tc * delta[c];
            const float margin = bounds.radiusSquared - Dot3(off, off);
            if (margin <= 0.0f)
                continue;
            // Applied at equal rank only, as a box of higher rank may win even when it lies
            // farther along.
            if (pri == best && t - std::sqrt(margin * invLengthSq) >= hit->fraction)
                continue;

            float ls[3];
            float le[3];
            // The box is aligned to the bone's axes, so both ends are moved into bone space; the
            // dot products with the axes undo the rotation.
            const float relStart[3] = {start[0] - mat.trans[0], start[1] - mat.trans[1], start[2] - mat.trans[2]};
            const float relEnd[3] = {end[0] - mat.trans[0], end[1] - mat.trans[1], end[2] - mat.trans[2]};
            for (int k = 0; k < 3; k++)
            {
                ls[k] = Dot3(relStart, axes[k]);
                le[k] = Dot3(relEnd, axes[k]);
            }
            // The part of the segment still inside all planes tested so far. With a rank 2 hit
            // kept at 0.3 and a caller's fraction of 1, another rank 2 box must be entered before
            // 0.3, but a rank 3 box may be entered at 0.6 and then replaces it.
            float enter = 0.0f;
            float exit = pri == best ? hit->fraction : callerFraction;
            bool startInside = true;
            bool endInside = true;
            bool missed = false;
            int enterAxis = 0;
            float enterSign = 0.0f;
            // Planes 0 to 2 are the minimum faces and 3 to 5 the maximum ones. The sign makes a
            // positive distance mean outside for both.
            for (int plane = 0; plane < 6 && !missed; plane++)
            {
                const int k = plane % 3;
                const float sign = plane < 3 ? -1.0f : 1.0f;
                const float v = plane < 3 ? bounds.mins[k] : bounds.maxs[k];
                const float s = sign * (ls[k] - v);
                const float e = sign * (le[k] - v);
                // Both ends outside the same face: the segment cannot touch the box.
                if (s > 0.0f && e > 0.0f)
                {
                    missed = true;
                }
                else if (s > 0.0f)
                {
                    startInside = false;
                    // Crossing inward, for example s = 3 and e = -1 give 0.75. The latest such
                    // crossing is where the box is entered, and its face gives the normal.
                    const float f = s / (s - e);
                    if (f > enter)
                    {
                        if (exit <= f)
                            missed = true;
                        else
                        {
                            enter = f;
                            enterAxis = k;
                            enterSign = sign;
                        }
                    }
                }
                else if (e > 0.0f)
                {
                    endInside = false;
                    // Crossing outward: s = -1 and e = 3 give 0.25. The earliest one ends the part
                    // inside, and leaving no later than entering is a miss.
                    const float f = s / (s - e);
                    if (f < exit)
                    {
                        if (enter >= f)
                            missed = true;
                        else
                            exit = f;
                    }
                }
            }
            if (missed)
                continue;
            if (!startInside)
            {
                if (pri > best || enter < hit->fraction)
                {
                    // Overwrites the fraction even when it grows, which happens when a higher rank
                    // wins farther along.
                    hit->fraction = enter;
                    hit->modelIndex = static_cast<uint16_t>(m);
                    hit->boneName = model->boneNames[i];
                    hit->partClass = static_cast<uint16_t>(partClass);
                    hit->hitBone = i;
                    kept = &mat;
                    keptAxis = enterAxis;
                    keptSign = enterSign;
                    best = pri;
                }
                continue;
            }
            // Only x and y count for the heading. A segment that starts inside a box but leaves
            // it, or heads outward, gets no hit from that box. A hit here ends the whole trace at
            // once, whatever boxes of higher rank remain.
            if (endInside && delta[0] * start[0] + delta[1] * start[1] < 0.0f)
            {
                // Wholly inside a box and heading for the instance's axis.
                hit->fraction = 0.0f;
                hit->modelIndex = static_cast<uint16_t>(m);
                hit->boneName = model->boneNames[i];
                hit->partClass = static_cast<uint16_t>(partClass);
                hit->hitBone = i;
                // The normal points from the vertical axis to the start: x = 3 and y = 4 give
                // (0.6, 0.8, 0). A start on the axis keeps its zeros and is not divided by 0.
                const float horizontal = std::sqrt(start[0] * start[0] + start[1] * start[1]);
                hit->normal[0] = horizontal != 0.0f ? start[0] / horizontal : start[0];
                hit->normal[1] = horizontal != 0.0f ? start[1] / horizontal : start[1];
                hit->normal[2] = 0.0f;
                return;
            }
        }
    }
    // Worked out once, for the box that won. The sign turns the axis outward: negative for a
    // minimum face, positive for a maximum one.
    if (kept)
    {
        float axes[3][3];
        XModel_QuatAxes(kept->quat, kept->transScale, axes);
        for (int c = 0; c < 3; c++)
            hit->normal[c] = keptSign * axes[keptAxis][c];
    }
}

// Unlike DObj_TraceLine, this does not consult the ignore bits or the part classes, and partClass
// stays 0. The caller sets hit->fraction as the limit.
void DObj_GeomTraceLine(const DObj *dobj, const float *start, const float *end, int contentsMask, DObjTrace *hit)
{
    Com_ProfileMark(0, "geomtraceline");
    hit->modelIndex = 0;
    hit->boneName = 0;
    hit->partClass = 0;
    hit->hitBone = DOBJ_TRACE_NO_BONE;
    // Zeroed, so a miss hands back no surface flags and a zero normal. One result serves all
    // models, so a later model reports a bone only when its hit is nearer.
    TraceResult result = {};
    result.fraction = hit->fraction;
    if (dobj->boneMatrices && dobj->numModels)
    {
        int first = 0;
        for (int j = 0; j < dobj->numModels; j++)
        {
            const XModel *model = dobj->models[j];
            // The matrix pointer is already moved to the model's first bone, while first itself is
            // passed for the hidden bits, which are numbered across the instance. The two must
            // stay in step.
            const int k =
                XModel_TraceLineAnimated(dobj, j, first, &result, dobj->boneMatrices + first, start, end, contentsMask);
            if (k >= 0)
            {
                hit->modelIndex = static_cast<uint16_t>(j);
                hit->boneName = model->boneNames[k];
                hit->hitBone = k;
            }
            // Counts every model, hit or not, or the bones of the next one would be misnumbered.
            first += model->numBones;
        }
    }
    hit->fraction = result.fraction;
    hit->surfaceFlags = result.surfaceFlags;
    std::memcpy(hit->normal, result.normal, sizeof(hit->normal));
}

int XModel_TraceLine(const XModel *model, TraceResult *result, const float *start, const float *end, int contentsMask)
{
    Com_ProfileMark(0, "xmodeltraceline");
    if (model->collisionLod < 0)
        return -1;
    int bone = -1;
    for (int i = 0; i < model->numCollSurfs; i++)
    {
        const XModelCollisionSurface &surf = model->collSurfs[i];
        if (!(surf.contents & contentsMask))
            continue;
        // Surfaces share the result and accept only nearer hits, so the last one to accept is the
        // nearest and its bone is returned.
        if (XModel_TraceSurface(surf, result, start, end))
            bone = surf.boneIdx;
    }
    return bone;
}

int XModel_TraceLineAnimated(const DObj *dobj, int modelIndex, int firstBone, TraceResult *result,
                             const BoneMatrix *boneMatrices, const float *start, const float *end, int contentsMask)
{
    Com_ProfileMark(0, "xmodeltracelineanimated");
    const XModel *model = dobj->models[modelIndex];
    if (model->collisionLod < 0)
        return -1;
    int bone = -1;
    for (int i = 0; i < model->numCollSurfs; i++)
    {
        const XModelCollisionSurface &surf = model->collSurfs[i];
        if (!(surf.contents & contentsMask))
            continue;
        // The range check must come before the matrix and base pose are indexed with the surface's
        // bone.
        if (surf.boneIdx < 0 || surf.boneIdx >= model->numBones ||
            Bones_Test(dobj->hiddenBones, firstBone + surf.boneIdx))
            continue;
        const BoneMatrix &current = boneMatrices[surf.boneIdx];
        // Read as floats: the quaternion in 0 to 3, the translation from 4 on. Without base
        // matrices the identity serves, with its 1 at index 3.
        const float *base = model->baseMats ? reinterpret_cast<const float *>(&model->baseMats[surf.boneIdx]) : nullptr;
        const float identity[8] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (!base)
            base = identity;
        // An exact comparison, so the slightest movement takes the full path. Equal poses would
        // cancel to the identity, and the segment can be used as it is.
        bool atRest = true;
        for (int c = 0; c < 4 && atRest; c++)
            atRest = current.quat[c] == base[c];
        for (int c = 0; c < 3 && atRest; c++)
            atRest = current.trans[c] == base[4 + c];
        bool accepted;
        if (atRest)
        {
            accepted = XModel_TraceSurface(surf, result, start, end);
        }
        else
        {
            // Carry the segment into the model's rest pose for this bone.
            float baseMatrix[4][3];
            float currentMatrix[4][3];
            float inverseBase[4][3];
            float restToPose[4][3];
            float poseToRest[4][3];
            DObj_MatrixOf(base, base + 4, baseMatrix);
            DObj_MatrixOf(current.quat, current.trans, currentMatrix);
            Math_InvertMatrix43(baseMatrix, inverseBase);
            // Undoing the base pose and then applying the current one takes a rest point to its
            // posed place; the inverse brings the segment back. Both poses are rigid, so lengths
            // hold, and fractions found for different bones can be compared.
            Math_MultiplyMatrix43(inverseBase, currentMatrix, restToPose);
            Math_InvertMatrix43(restToPose, poseToRest);
            float localStart[3];
            float localEnd[3];
            Math_TransformPoint43(start, poseToRest, localStart);
            Math_TransformPoint43(end, poseToRest, localEnd);
            accepted = XModel_TraceSurface(surf, result, localStart, localEnd);
        }
        if (accepted)
            bone = surf.boneIdx;
    }
    return bone;
}

namespace
{
// The last traceable set made for an instance, with everything it was made
// from that may change without a change of the model list: the ignore bits,
// the hidden bones and the bones the IK state adds.  The models' bone
// bounds, parents and the duplicate record are fixed for as long as the
// model list is, which the change count stands for.
struct TraceableBonesKept
{
    const DObj *dobj;
    XModel **models;
    // One count serves all instances, so a change to it makes every kept set stale.
    uint32_t changes;
    uint32_t ignoreCollisionBits;
    uint8_t numModels;
    uint32_t hiddenBones[4];
    uint32_t ikBones[4];
    // The finished answer; the fields above are the key it is valid for.
    uint32_t set[4];
};
constexpr int TRACEABLE_BONES_KEPT_COUNT = 256;
TraceableBonesKept dobj_traceableKept[TRACEABLE_BONES_KEPT_COUNT];

int DObj_TraceableKeptSlot(const DObj *dobj)
{
    // The top 8 bits of the 32-bit product give a slot from 0 to 255, which ties the shift to the
    // table's size of 256. Instances that share a slot overwrite each other's entry, and the
    // comparison of dobj tells them apart.
    return static_cast<int>((static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dobj)) * 2654435761u) >> 24);
}

// The bones with a hit box in a model taking part in traces, less the
// hidden ones.
void DObj_AddHitBoxBones(const DObj *dobj, uint32_t *set)
{
    int g = 0;
    for (int m = 0; m < dobj->numModels; m++)
    {
        const XModel *model = dobj->models[m];
        const bool ignored = DObj_ModelIgnored(dobj, m);
        // g must advance over the bones of ignored models too, or the bits of later models would
        // be shifted.
        for (int i = 0; i < model->numBones; i++, g++)
        {
            if (!ignored && model->boneBounds && DObj_HasHitBox(model->boneBounds[i]) &&
                !Bones_Test(dobj->hiddenBones, g))
                Bones_Set(set, g);
        }
    }
}
}  // namespace

bool dobj_traceableBonesKept = true;
// Starts at 1, so a slot that was not filled yet, with its count of 0, does not match.
uint32_t dobj_modelListChanges = 1;

void DObj_GetTraceableBones(const DObj *dobj, uint32_t *set)
{
    if (!dobj_traceableBonesKept)
    {
        std::memset(set, 0, 16);
        DObj_AddHitBoxBones(dobj, set);
        DObj_AddDependentBones(dobj, set);
        return;
    }
    // The walk over the dependent bones gets the same set as in the plain
    // form: the IK bones, the hit-box bones and bone 0.  The IK bones are
    // asked for every time, as the plain form does, and are part of the key.
    uint32_t ik[4] = {};
    if (IK_DObjUsesIK(dobj))
        IK_AddIKBones(dobj, ik);
    TraceableBonesKept &kept = dobj_traceableKept[DObj_TraceableKeptSlot(dobj)];
    // All of the key must match. The pointer alone is not enough, since the hidden bones, ignore
    // bits and IK bones can change on the same instance.
    if (kept.dobj == dobj && kept.changes == dobj_modelListChanges && kept.models == dobj->models &&
        kept.numModels == dobj->numModels && kept.ignoreCollisionBits == dobj->ignoreCollisionBits &&
        std::memcmp(kept.hiddenBones, dobj->hiddenBones, 16) == 0 && std::memcmp(kept.ikBones, ik, 16) == 0)
    {
        std::memcpy(set, kept.set, 16);
        return;
    }
    // Overwrites whatever the caller left in set, so no clearing is needed on this path.
    std::memcpy(set, ik, 16);
    DObj_AddHitBoxBones(dobj, set);
    DObj_AddDependentBonesWithoutIK(dobj, set);
    kept.dobj = dobj;
    kept.models = dobj->models;
    kept.changes = dobj_modelListChanges;
    kept.numModels = dobj->numModels;
    kept.ignoreCollisionBits = dobj->ignoreCollisionBits;
    std::memcpy(kept.hiddenBones, dobj->hiddenBones, 16);
    std::memcpy(kept.ikBones, ik, 16);
    std::memcpy(kept.set, set, 16);
}

// Adds to set without clearing it. The contents, range and hidden-bone tests match those of
// XModel_TraceLineAnimated, so a change to one belongs in the other, or a trace could read a bone
// that was not asked for.
void DObj_AddModelContentsBones(const DObj *dobj, int modelIndex, int firstBone, int contentsMask, uint32_t *set)
{
    const XModel *model = dobj->models[modelIndex];
    if (model->collisionLod < 0)
        return;
    for (int i = 0; i < model->numCollSurfs; i++)
    {
        const XModelCollisionSurface &surf = model->collSurfs[i];
        if (!(surf.contents & contentsMask) || surf.boneIdx < 0 || surf.boneIdx >= model->numBones)
            continue;
        // Surfaces number bones within their model: bone 3 of a model that starts at 20 is bit 23.
        const int bone = firstBone + surf.boneIdx;
        if (!Bones_Test(dobj->hiddenBones, bone))
            Bones_Set(set, bone);
    }
}

// Replaces the caller's set with the bones needed by DObj_GeomTraceLine for the same mask; like
// that trace, it takes in models whatever their ignore bits say.
void DObj_GetBonesForContents(const DObj *dobj, int contentsMask, uint32_t *set)
{
    std::memset(set, 0, 16);
    int first = 0;
    for (int m = 0; m < dobj->numModels; m++)
    {
        DObj_AddModelContentsBones(dobj, m, first, contentsMask, set);
        first += dobj->models[m]->numBones;
    }
    // Runs after the loop, so that it works on the bones of all models together.
    DObj_AddDependentBones(dobj, set);
}
