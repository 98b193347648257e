// The feature weights of inverse kinematics: each adjustment's gate from
// the entity's flags, the ik_ variables and the player's motion, and its
// weight blended toward the gate over the feature's blend time.
#include "animation/xanim_local.h"

#include "playersim/bg_weapons.h"
#include "universal/dvar.h"

namespace
{
// Blend times in seconds, indexed by feature. The zeros at 7 and 12 make those features switch at
// once.
const float ik_blendTimes[IK_FEATURE_COUNT] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                                               0.0f, 0.1f, 0.2f, 0.3f, 0.3f, 0.0f, 0.3f};
}

// Advances one weight by at most one step per value of state->time; a repeated call in the same
// frame returns the stored weight, so callers cannot speed up the blend.
float IK_UpdateFeatureWeight(IKState *state, int k, float blendTime)
{
    IKFeatureWeight &record = state->features[k];
    if (record.time == state->time)
        return record.weight;
    float dt = static_cast<float>(state->time - record.time) * 0.001f;
    record.time = state->time;
    if (dt < 0.0f)
        dt = 0.0f;
    else if (dt > 1.0f)
        record.weight = 0.0f;

    IKEntityInfo info;
    IK_GetEntity(state->entityNumber, &info);
    const int e = info.lerpEFlags;
    const bool mounted = (e & 0x300) != 0;
    bool gate;
    if (k == 7)
        gate = (e & 0x14000) == 0x4000;
    else if (k == 9)
        gate = mounted;
    else
        gate = !(e & 0x20000) && !(e & (0x4000 | 0x10000)) && !(mounted && k != 1 && k != 8) &&
               !((e & 0x8) && k != 12) && !(e & 0x8000);

    const int entityNumber = IK_EntityNumberOf(state->dobj);
    switch (k)
    {
    case 0:
        gate = gate && Dvar_GetBool(ik_pelvis_test);
        break;
    case 1:
        gate = gate && entityNumber >= 0 && entityNumber <= 1023 &&
               (entityNumber < 64 ? Dvar_GetBool(ik_enable_player_terrain) : Dvar_GetBool(ik_enable_ai_terrain));
        break;
    case 2:
        gate = gate && Dvar_GetBool(ik_hand_test);
        break;
    case 3:
    // Features 3, 4, 10, 11 and 13 replace the shared gate, so the flags tested above do not hold
    // them back.
    case 4:
        gate = Dvar_GetBool(ik_hand_test);
        break;
    case 5: {
        const WeaponDef *weapon = IKImport_GetWeaponDef(state);
        // Having no weapon leaves the gate as it was.
        gate = gate && !(weapon && weapon->weaponClass == 5);
        break;
    }
    case 8:
        gate = gate && mounted && IKImport_MountIsFiring(state);
        break;
    case 10:
        gate = (e & 0x4) != 0;
        break;
    case 11:
        gate = (e & 0x8) != 0;
        break;
    case 12:
        gate = gate && state->entityNumber <= 63;
        break;
    case 13:
        // Open once the last motion is more than 200 ms old and a still moment has been recorded
        // after it.
        gate = state->lastMovingTime < state->time - 200 && state->lastMovingTime < state->lastStillTime;
        break;
    default:
        break;
    }
    if (info.trType >= 10 && info.trType <= 12)
    {
        // These trajectory types close every feature within a tenth of a second, including the two
        // that otherwise switch at once.
        blendTime = 0.1f;
        gate = false;
    }
    // Disabling IK closes the gate but does not clear the weight, so blended features fade out.
    if (!IK_IsEnabled())
        gate = false;

    // A separate branch, as the step below would divide by zero.
    if (blendTime == 0.0f)
    {
        record.weight = gate ? 1.0f : 0.0f;
    }
    else
    {
        // With a blend time of 0.3, a 60 ms frame moves the weight by 0.2.
        record.weight += gate ? dt / blendTime : -dt / blendTime;
        if (record.weight < 0.0f)
            record.weight = 0.0f;
        else if (record.weight > 1.0f)
            record.weight = 1.0f;
    }
    // Records the gate and not the weight: a feature that is fading out is inactive while its
    // weight is still above zero.
    record.active = gate ? 1 : 0;
    return record.weight;
}

void IK_UpdateFeatureWeights(IKState *state)
{
    state->poseChanged = 0;
    for (int k = 0; k < IK_FEATURE_COUNT; k++)
    {
        // The update is called for each feature even after one has set the flag, since every
        // weight has to advance.
        if (IK_UpdateFeatureWeight(state, k, ik_blendTimes[k]) > 0.0f)
            state->poseChanged = 1;
    }
}
