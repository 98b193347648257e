// The IK body solve: the bone-controller twist of the spine, neck and head,
// the hand and foot targets, the mounted, aim-pitch, vehicle and shake
// adjustments, the hand-test and hand-grip adjustments that no operation
// runs, and the bend of the four limbs to their targets.
#include "animation/xanim_local.h"

#include "universal/com_math.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Moves a matrix's position by offset x scale.
void AddToPosition(IKMatrix &m, const float *offset, float scale)
{
    Math_MultiplyAddVec3(m.m[3], scale, offset, m.m[3]);
}

// Adds to the pelvis's local translation in the work pose.
void MovePelvis(IKState *state, const float *offset, float scale)
{
    // workPose holds each bone relative to its parent, so this offset runs along the parent's
    // axes. Everything hanging from bone 1 moves too, but wrist and foot targets already captured
    // stay where they are.
    AddToPosition(state->workPose[1], offset, scale);
    IK_MarkWorkPoseChanged(state, 1);
}
}  // namespace

// Turns a bone in place: the three axis rows are multiplied by the rotation and the position row
// is left alone. With local false the turn is made on the bone's composed matrix, so the angles
// refer to the model's axes and not to those of the parent. A bone that was not requested is
// skipped.
void IK_RotateBone(IKState *state, int bone, const float *angles, bool local)
{
    if (!IK_IsRequested(state, bone))
        return;
    // Bones 10 and 14 write to the wrist targets and not to the work pose, because the limb solve
    // later rebuilds those two bones from the targets.
    IKMatrix *t = bone == 10 ? &state->wristTargets[0] : bone == 14 ? &state->wristTargets[1] : &state->workPose[bone];
    float r[3][3];
    Math_AnglesToAxisMatrix(angles, r);
    auto turnRows = [&](IKMatrix &m) {
        for (int i = 0; i < 3; i++)
        {
            // The new row is finished before it is stored, since each column needs all three old
            // values.
            float row[3];
            for (int c = 0; c < 3; c++)
                row[c] = m.m[i][0] * r[0][c] + m.m[i][1] * r[1][c] + m.m[i][2] * r[2][c];
            for (int c = 0; c < 3; c++)
                m.m[i][c] = row[c];
            m.m[i][3] = 0.0f;
        }
    };
    if (local)
    {
        turnRows(*t);
    }
    else
    {
        IKMatrix n = IK_WorkWorld(state, bone);
        turnRows(n);
        // The turned matrix goes back to parent-relative form; a negative parent marks a root,
        // which keeps the composed matrix as it is.
        const int parent = ik_boneParents[bone];
        *t = parent < 0 ? n : IK_RelativeTo(n, IK_WorkWorld(state, parent));
    }
    IK_MarkWorkPoseChanged(state, bone);
}

namespace
{
void IK_ApplyMountedOffset(IKState *state)
{
    // Written as a negated comparison so that a NaN weight also returns.
    const float w9 = state->features[9].weight;
    if (!(w9 > 0.0f) || !IK_IsRequested(state, 1))
        return;
    const float feet[3] = {-10.0f, -4.0f, 0.0f};
    const float pelvis[3] = {-4.0f, -4.0f, 0.0f};
    AddToPosition(state->footTargets[0], feet, w9);
    AddToPosition(state->footTargets[1], feet, w9);
    MovePelvis(state, pelvis, w9);
}

void IK_ApplyAimPitch(IKState *state)
{
    const float w5 = state->features[5].weight;
    if (!(w5 > 0.0f) || !IK_IsRequested(state, 1))
        return;
    const float pitch = state->viewAngles[0];
    const float wc = state->features[10].weight;
    // The 1.5 power keeps small pitches subtle: at full weight, 45 degrees gives 0.5^1.5 = 0.35 of
    // the offset, and 90 degrees gives all of it.
    const float a = std::pow(std::fabs(pitch) / 90.0f, 1.5f) * w5;
    const float standing[2][3] = {{-5.5f, 0.0f, -1.7f}, {5.1f, 0.0f, -3.5f}};
    const float crouched[2][3] = {{-3.1f, 0.0f, 2.5f}, {2.1f, 0.0f, 4.5f}};
    const int sign = pitch >= 0.0f ? 0 : 1;
    float offset[3];
    // wc slides between the standing and crouched rows. Standing at pitch 45 and full weight, x is
    // 0.35 * -5.5, about -1.9 units.
    for (int c = 0; c < 3; c++)
        offset[c] = a * (standing[sign][c] + (crouched[sign][c] - standing[sign][c]) * wc);
    MovePelvis(state, offset, 1.0f);
    const float pelvisTurn[3] = {pitch * w5 * 0.3f, 0.0f, 0.0f};
    IK_RotateBone(state, 1, pelvisTurn, false);
    const float handUp[3] = {10.0f, -5.0f, 0.0f};
    const float handDown[3] = {-8.0f, 0.0f, 0.0f};
    const float *hand = pitch > 0.0f ? handUp : handDown;
    AddToPosition(state->wristTargets[0], hand, a);
    AddToPosition(state->wristTargets[1], hand, a);
    // The right wrist is recorded relative to the head after the pelvis turn but before the neck
    // and head turns. Taking it later would lose the motion that the hand has to share with the
    // head.
    const IKMatrix rel = IK_RelativeTo(state->wristTargets[1], IK_WorkWorld(state, 6));
    const float neckTurn[3] = {pitch * w5 * 0.3f, 0.0f, 0.0f};
    const float headTurn[3] = {pitch * w5 * 0.2f, 0.0f, 0.0f};
    IK_RotateBone(state, 5, neckTurn, false);
    IK_RotateBone(state, 6, headTurn, false);
    // The wrist target is put back at the same place relative to the turned head, so the hands
    // follow the aim.
    IK_MatMul(rel, IK_WorkWorld(state, 6), state->wristTargets[1]);
    IKMatrix keep;
    // The left wrist is rebuilt from the right one through the relation saved in IK_SolveBody,
    // which keeps the spacing of a two-handed hold.
    IK_MatMul(state->leftWristFromRight, state->wristTargets[1], keep);
    IK_BlendMatrix(&state->wristTargets[0], &keep, 1.0f, &state->wristTargets[0]);
    // The targets do not hang from the pelvis, so its translation is given to them separately.
    AddToPosition(state->wristTargets[0], offset, 1.0f);
    AddToPosition(state->wristTargets[1], offset, 1.0f);
    state->leftWristFromRight = IK_RelativeTo(state->wristTargets[0], state->wristTargets[1]);
}

void IK_ApplyVehiclePose(IKState *state)
{
    // The weight acts as a switch here and scales nothing below; feature 7 has a blend time of
    // zero, so outside a forced fade it is 0 or 1.
    if (!(state->features[7].weight > 0.0f) || !IK_IsRequested(state, 1))
        return;
    const float lean = IKImport_GetLean(state);
    const float origin[3] = {0.0f, -1.0f, 0.0f};
    AddToPosition(state->workPose[0], origin, 1.0f);
    IK_MarkWorkPoseChanged(state, 0);
    if (lean > 0.0f)
    {
        // The lean works in two stages: s2 is complete at 0.5, and s1 starts only there. At 0.5
        // the hands drop 8 units and the pelvis none; at 0.75, c is 0.5 and s1 is 0.25, so the
        // hands drop 12.5 and the pelvis 4.5.
        const float c = std::clamp(2.0f * lean - 1.0f, 0.0f, 1.0f);
        const float s1 = c * c;
        const float s2 = std::min(2.0f * lean, 1.0f);
        const float hand[3] = {-8.5f * s2, -3.0f * s2, -8.0f * s2 * s2 * s2 * s2 - 18.0f * s1};
        AddToPosition(state->wristTargets[0], hand, 1.0f);
        AddToPosition(state->wristTargets[1], hand, 1.0f);
        const float drop[3] = {0.0f, 0.0f, -18.0f * s1};
        MovePelvis(state, drop, 1.0f);
    }
    // Read after the drop above, so the feet stay 28 units below the lowered pelvis. This replaces
    // the height that foot planting gave them.
    const float pelvisZ = IK_WorkWorld(state, 1).m[3][2];
    state->footTargets[0].m[3][2] = pelvisZ - 28.0f;
    state->footTargets[1].m[3][2] = pelvisZ - 28.0f;
}

void IK_ApplyMountedShake(IKState *state)
{
    if (!(state->features[8].weight > 0.0f) || !IK_IsRequested(state, 1))
        return;
    // One cycle lasts 200 ms. The -180 start makes f zero at time 0, and it reaches -0.8 at 100
    // ms, so the pelvis is pushed back along the first axis of bone 21 and returns.
    const float degrees = static_cast<float>(state->time) * 0.001f * 360.0f / 0.2f - 180.0f;
    const float f = -0.8f * (std::cos(degrees * MATH_PI / 180.0f) + 1.0f) * 0.5f;
    const IKMatrix weapon = IK_WorkWorld(state, 21);
    MovePelvis(state, weapon.m[0], f);
}
}  // namespace

// Runs the adjustments in a fixed order: twist the bones, capture the limb ends as targets, move
// the pelvis and targets, then bend the limbs. It needs the limb lengths from IK_MeasureLimbs and
// the weights from IK_UpdateFeatureWeights.
void IK_SolveBody(IKState *state)
{
    if (!state->limbsMeasured)
        return;
    float controllers[6][3];
    if (state->features[12].weight > 0.0f && IKImport_GetControllerAngles(state, controllers))
    {
        const float w11 = state->features[11].weight;
        // The twist has 60 percent strength while feature 11 is off and full strength when it is
        // on; a weight of 0.5 gives 0.8.
        const float f = w11 + (1.0f - w11) * 0.6f;
        // Controller rows 0 to 4 drive bones 2 to 6, and the last row drives the pelvis, bone 1.
        const int bones[6] = {2, 3, 4, 5, 6, 1};
        for (int i = 0; i < 6; i++)
        {
            const float angles[3] = {f * controllers[i][0], f * controllers[i][1], f * controllers[i][2]};
            IK_RotateBone(state, bones[i], angles, false);
        }
    }
    // Targets are captured after the twist, so hands and feet keep their twisted places. Pelvis
    // moves below no longer carry them, and the limb solve makes up the difference.
    state->footTargets[0] = IK_WorkWorld(state, 17);
    state->footTargets[1] = IK_WorkWorld(state, 20);
    state->wristTargets[0] = IK_WorkWorld(state, 10);
    state->wristTargets[1] = IK_WorkWorld(state, 14);
    state->leftWristFromRight = IK_RelativeTo(state->wristTargets[0], state->wristTargets[1]);
    const float w0 = state->features[0].weight;
    if (w0 > 0.0f && IK_IsRequested(state, 1))
    {
        // The pelvis sinks by 0 to 12 units over a 4 second cycle: 6 at time 0, 12 at 1000 ms and
        // 0 at 3000 ms.
        state->workPose[1].m[3][2] -=
            (6.0f + 6.0f * std::sin(static_cast<float>(state->time) / 2000.0f * MATH_PI)) * w0;
        IK_MarkWorkPoseChanged(state, 1);
    }
    // This must come before foot planting, which reads both the foot targets and the pelvis
    // height.
    IK_ApplyMountedOffset(state);
    IK_PlantFeet(state);
    if (IKImport_IsPlayerEntity(state))
    {
        IK_ApplyAimPitch(state);
        IK_ApplyVehiclePose(state);
        IK_ApplyMountedShake(state);
    }
    // With every weight at zero the limbs are left as the animation posed them.
    if (state->poseChanged)
    {
        IK_SolveLimb(state, ik_limbChains[2], 2, &state->footTargets[0]);
        IK_SolveLimb(state, ik_limbChains[3], 3, &state->footTargets[1]);
        IK_SolveLimb(state, ik_limbChains[0], 0, &state->wristTargets[0]);
        IK_SolveLimb(state, ik_limbChains[1], 1, &state->wristTargets[1]);
    }
}

// --- Hand adjustments that no operation runs -----------------------------------------------------

void IK_ApplyHandTest(IKState *state)
{
    const float w2 = state->features[2].weight;
    state->handTestTime = state->time;
    // The sine repeats about every 3.1 seconds, and 1 + s keeps the offset from going negative: x
    // runs from 0 to 4 and z from 0 to 6 at full weight.
    const float s = std::sin(static_cast<float>(state->time) / 500.0f);
    const float offset[3] = {(1.0f + s) * 2.0f * w2, 0.0f, (1.0f + s) * 3.0f * w2};
    if (IK_IsRequested(state, 10))
        AddToPosition(state->wristTargets[0], offset, 1.0f);
    if (IK_IsRequested(state, 14))
        AddToPosition(state->wristTargets[1], offset, 1.0f);
}

void IK_ApplyLeftHandGrip(IKState *state)
{
    if (!state->limbsMeasured || !IK_IsRequested(state, 10))
        return;
    state->leftGripTime = state->time;
    if (!IKImport_GetGripTag(state, 0, &state->handGripTags[0]))
        return;
    // The grip's place in the world: the tag on the weapon held at bone 21.
    IKMatrix grip;
    IK_MatMul(state->handGripTags[0], IK_WorkWorld(state, 21), grip);
    const float w3 = state->features[3].weight;
    // Weights below 1 ease the wrist toward the grip; at 1 the grip is taken exactly, without a
    // blend.
    if (w3 < 1.0f)
        IK_BlendMatrix(&state->wristTargets[0], &grip, w3, &state->wristTargets[0]);
    else
        state->wristTargets[0] = grip;
}

void IK_ApplyRightHandGrip(IKState *state)
{
    if (!state->limbsMeasured || !IK_IsRequested(state, 14))
        return;
    // A clock that runs backward counts as no time passed, so the factor cannot jump the wrong
    // way.
    const float dt = static_cast<float>(std::max(0, state->time - state->rightGripTime)) * 0.001f;
    state->rightGripTime = state->time;
    // The grip factor rises by 4 a second while the grip is allowed and
    // falls by 4 a second otherwise.
    float &factor = state->gripAccumulators[1];
    factor = std::clamp(factor + (IKImport_RightHandGripEnabled(state) ? 4.0f : -4.0f) * dt, 0.0f, 1.0f);
    if (factor <= 0.0f)
        return;
    if (!IKImport_GetGripTag(state, 1, &state->handGripTags[1]))
        return;
    IKMatrix grip;
    // The grip is taken from the weapon's place before the weapon itself is moved below; swapping
    // the two steps would change the hand's goal.
    IK_MatMul(state->handGripTags[1], IK_WorkWorld(state, 21), grip);
    IK_BlendMatrix(&state->wristTargets[1], &grip, factor, &state->wristTargets[1]);
    if (!IK_IsRequested(state, 21))
        return;
    // The weapon follows the hand: at the full factor its grip tag sits in
    // the hand (bone 21 relative to the wrist is the tag's inverse).
    IKMatrix held;
    IK_MatInverse(state->handGripTags[1], held);
    IK_BlendMatrix(&state->workPose[21], &held, factor, &state->workPose[21]);
    IK_MarkWorkPoseChanged(state, 21);
}
