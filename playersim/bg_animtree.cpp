// The player animation tree on the server: the skeletal object of a player
// (body, weapon and attachments), the legs and torso numbers of the entity
// state turned into tree weights with blends and playback rates, the swing
// of the legs and torso angles, and the smoothed bone-controller angles of
// the spine, neck and head.
#include "playersim/bg_local.h"
#include "playersim/weapons/bg_weapons_local.h"

#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// Bit numbers, not masks: AnyMovetype shifts a 64-bit one by each of them, which 40 and 41 need.
constexpr int LEGS_CROUCH_BITS[] = {2, 6, 7, 40, 41};
constexpr int LEGS_PRONE_BITS[] = {3, 8, 9};

// A null animation has no move types and gives false, so going from no animation to a crouching
// one counts as a stance change in BG_RunLerpFrame.
template <size_t N>
bool AnyMovetype(const PlayerAnim *anim, const int (&bits)[N])
{
    if (!anim)
        return false;
    for (int bit : bits)
        if (anim->movetypes & (uint64_t{1} << bit))
            return true;
    return false;
}

bool Moves(const PlayerAnim *anim) { return anim && anim->moveSpeed != 0.0f; }
bool Loops(const PlayerAnim *anim) { return anim && (anim->flags & ANIMFL_LOOPING); }
// The pointer must be an entry of bgs->anims. Null is not handled, so callers test the animation
// first.
int IndexOf(const PlayerAnim *anim) { return static_cast<int>(anim - bgs->anims); }

bool ClientMoveTypeIs(const ClientAnimInfo *ci, int moveType) { return BG_GetClientMoveType(ci) == moveType; }
bool Climbing(const ClientAnimInfo *ci)
{
    return ClientMoveTypeIs(ci, ANIM_MT_CLIMBUP) || ClientMoveTypeIs(ci, ANIM_MT_CLIMBDOWN);
}

// The fast reciprocal square root with one Newton step.
float FastInverseSqrt(float value)
{
    // The float's bits are copied with memcpy because reading them through a cast pointer would
    // break the aliasing rules. The value must be above zero; Vec3StepToward returns early on a
    // zero length for that reason.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    // One Newton step brings the estimate from the bit trick to within about 0.2 percent of the
    // true value.
    return y * (1.5f - 0.5f * value * y * y);
}

// The default blend of a new animation (ms), -1 when the script gave one.
int DefaultBlend(const PlayerAnim *old, const PlayerAnim *anim, int index)
{
    const int still = Moves(old) ? 250 : 170;
    // Index 0 comes with a null anim, so this return must stay ahead of the tests that read anim.
    if (index == 0)
        return still;
    // The -1 loses to any script time in BG_RunLerpFrame, so a scripted 80 ms stays 80 unless a
    // stance change still asks for more.
    if (anim->blendTime >= 1)
        return -1;
    if (anim->flags & ANIMFL_TURRET)
        return 0;
    if (Moves(anim))
        return 120;
    return still;
}

void UpdatePlaybackRate(const EntityNetState *es, AnimLerpFrame *lf, bool climbing, bool scripted)
{
    // The rate is the speed measured between two calls divided by the speed the animation was made
    // for. Covering 10 units in 50 ms is 200 units a second, which with a moveSpeed of 160 gives
    // 1.25.
    const PlayerAnim *anim = lf->animation;
    const float *position = es->lerp.pos.trBase;
    // Without a moveSpeed there is nothing to divide by, and on the first call no earlier
    // position. Both play at normal rate and store the position and time that the next call
    // measures from.
    if (anim->moveSpeed == 0.0f || lf->lastRateTime == 0)
    {
        lf->animSpeedScale = 1.0f;
        lf->lastRateTime = bgs->animRateTime;
        Math_CopyVec3(position, lf->lastPosition);
        return;
    }
    // A second call at the same time would divide by zero seconds, so the rate already found is
    // kept.
    if (lf->lastRateTime == bgs->animRateTime)
        return;
    float distance;
    if (climbing)
    {
        // On a ladder only the height counts; elsewhere only the horizontal distance does.
        distance = std::fabs(position[2] - lf->lastPosition[2]);
    }
    else
    {
        const float dx = position[0] - lf->lastPosition[0];
        const float dy = position[1] - lf->lastPosition[1];
        distance = std::sqrt(dx * dx + dy * dy);
    }
    const float seconds = static_cast<float>(bgs->animRateTime - lf->lastRateTime) / 1000.0f;
    float scale = distance / seconds / anim->moveSpeed;
    // The time and position move on together, also for a scripted animation whose measured rate is
    // then replaced by 1.
    lf->lastRateTime = bgs->animRateTime;
    Math_CopyVec3(position, lf->lastPosition);
    if (scripted)
        scale = 1.0f;
    // Slow movement still plays at a tenth of the normal rate. Only a climber who has practically
    // stopped, below 0.01, freezes at 0.
    if (scale < 0.1f)
        scale = climbing && scale < 0.01f ? 0.0f : 0.1f;
    else if (scale > 2.0f)
    {
        // The cap falls in a straight line from 3 at a moveSpeed of 20 to 2 at 150: a moveSpeed of
        // 85 gives 3 - 65 / 130 = 2.5. Climbing animations may go up to 4.
        float cap;
        if (anim->flags & ANIMFL_CLIMBING)
            cap = 4.0f;
        else if (anim->moveSpeed > 150.0f)
            cap = 2.0f;
        else if (anim->moveSpeed >= 20.0f)
            cap = 3.0f - (anim->moveSpeed - 20.0f) / 130.0f;
        else
            cap = 3.0f;
        if (scale > cap)
            scale = cap;
    }
    lf->animSpeedScale = scale;
}

void StepAngleToward(float target, float step, float *value)
{
    // The difference is not wrapped: from 170 to -170 the value goes back through zero. Within one
    // step it lands exactly on the target, so it cannot oscillate around it.
    const float delta = target - *value;
    if (std::fabs(delta) <= step)
        *value = target;
    else
        *value += delta > 0.0f ? step : -step;
}

// BG_StoreClientAnimCondition and BG_SetClientAnimConditionBit on a record
// looked up once.
void StoreCondition(ClientAnimInfo *record, int condition, uint64_t value)
{
    // A null record is ignored, which lets BG_UpdatePlayerAnimState store its conditions without a
    // test at each one.
    if (record)
        record->conditions[condition] = value;
}

void StoreConditionBit(ClientAnimInfo *record, int condition, int bit)
{
    // This replaces the whole condition value, so a bit stored earlier does not remain beside the
    // new one.
    StoreCondition(record, condition, BG_AnimConditionBit(bit));
}

// The body of BG_SwingAngles, kept here so that the player's angles inline it.
[[gnu::always_inline]] inline void SwingAngles(float destination, float swingTolerance, float clampTolerance,
                                               float speed, float *angle, int32_t *swinging)
{
    // The swinging flag gives hysteresis: a resting angle stays put until the difference exceeds
    // swingTolerance, and once started it turns all the way to the destination. A rest inside the
    // tolerance returns before the clamp below.
    if (!*swinging)
    {
        const float difference = Math_WrapAngle180(*angle - destination);
        if (difference >= -swingTolerance && difference <= swingTolerance)
            return;
        *swinging = 1;
    }
    // Wrapping to 180 degrees picks the shorter way round: from 350 to 10 is +20, not -340.
    const float swing = Math_WrapAngle180(destination - *angle);
    // The turn is faster the further it has to go, with a floor of 0.5 so that the end is not
    // approached ever more slowly. With 40 degrees left the scale is 2; at a speed of 0.2 and a 50
    // ms frame that moves 20 degrees.
    float scale = std::fabs(swing) * 0.05f;
    if (scale < 0.5f)
        scale = 0.5f;
    float move = scale * static_cast<float>(bgs->frameTime) * speed;
    if (swing < 0.0f)
        move = -move;
    // A move that would reach or pass the destination is cut to end on it, and the swing is over.
    if (std::fabs(move) >= std::fabs(swing))
    {
        move = swing;
        *swinging = 0;
    }
    *angle = Math_WrapAngle360(*angle + move);
    // After the move the angle may lag by at most clampTolerance. With destination 200, angle 80
    // and a tolerance of 90, the remaining 120 is too much and the angle is pulled to 110. A
    // tolerance of 0 snaps to the destination.
    const float remaining = Math_WrapAngle180(destination - *angle);
    if (remaining > clampTolerance)
        *angle = Math_WrapAngle360(destination - clampTolerance);
    else if (remaining < -clampTolerance)
        *angle = Math_WrapAngle360(destination + clampTolerance);
}
}  // namespace

// --- The model -----------------------------------------------------------------------------

void BG_RefreshPlayerModel(int localClient, bool replace, const EntityNetState *es, ClientAnimInfo *ci,
                           uint32_t attachFlagMask)
{
    // Under any of these flags the player is handled as carrying no weapon, both in the comparison
    // below and in the models attached.
    const int weapon = (es->lerp.eFlags & 0x4300) ? 0 : es->weapon;
    // A record with a tree but no usable model loses its animation state and its object, and
    // nothing is built.
    if (ci->tree && (!ci->infoValid || !ci->modelName[0]))
    {
        XAnim_ResetTree(ci->tree);
        if (bgs->freeDObj)
            bgs->freeDObj(es->number, localClient);
        return;
    }
    if (replace)
    {
        // An unchanged weapon and weapon model need no new object unless something marked the
        // record dirty. Without this test each call with replace set would rebuild it.
        if (weapon == ci->weapon && es->weaponModel == ci->weaponModel && !ci->dobjDirty)
            return;
        if (bgs->freeDObj)
            bgs->freeDObj(es->number, localClient);
    }
    DObjModelEntry models[DOBJ_MAX_MODELS];
    int count = 0;
    // The body is the first entry, and weapon and attachments are appended after it.
    models[count++] = {bgs->getXModel ? bgs->getXModel(ci->modelName) : nullptr, 0, 0};
    // These two are what the next call compares with, and they are set before attachWeapon
    // receives the record.
    ci->weapon = weapon;
    ci->weaponModel = static_cast<uint8_t>(es->weaponModel);
    if (bgs->attachWeapon)
        bgs->attachWeapon(models, &count, ci);
    // The slots must be filled from the front, since the first empty name ends the list. Under
    // flag 0x4000 so does the first name without "head" in it.
    for (int k = 0; k < 6 && count < DOBJ_MAX_MODELS; k++)
    {
        const char *name = ci->attachModelNames[k];
        if (!name[0])
            break;
        if ((es->lerp.eFlags & 0x4000) && !I_FindCaseless(name, "head"))
            break;
        // Bit k of attachFlagMask belongs to slot k: a mask of 5 sets the flag on slots 0 and 2.
        const uint16_t bone = static_cast<uint16_t>(Scr_FindString(ci->attachTagNames[k], 0));
        models[count++] = {bgs->getXModel ? bgs->getXModel(name) : nullptr, bone,
                           static_cast<uint8_t>((attachFlagMask >> k) & 1)};
    }
    // The dirty mark is cleared only when an object was really built, so without a tree or a
    // createDObj hook the request stays pending.
    if (ci->tree && bgs->createDObj)
    {
        bgs->createDObj(models, count, ci->tree, es->number, localClient, ci);
        ci->dobjDirty = 0;
    }
}

// --- Legs and torso ---------------------------------------------------------------------------

void BG_RunLerpFrame(int localClient, const EntityNetState *es, ClientAnimInfo *ci, AnimLerpFrame *lf, int newAnim,
                     bool torso)
{
    const PlayerAnim *held = lf->animation;
    // Both are read before the switch below, so on the call that changes the animation they
    // describe the outgoing one.
    const bool climbing = held && (held->flags & ANIMFL_CLIMBING);
    const bool scripted = held && (held->flags & ANIMFL_SCRIPTED);
    // The numbers are compared with the toggle bit included, so flipping that bit restarts the
    // same animation. The second test catches a matching number for which no animation is held.
    const bool changed = newAnim != lf->animationNumber || (!lf->animation && (newAnim & ~ANIM_TOGGLEBIT));
    // Without an object nothing of the change is recorded, not even the number, so the next call
    // sees the same change and tries again.
    DObj *dobj = changed && bgs->getDObj ? bgs->getDObj(es->number, localClient) : nullptr;
    if (dobj)
    {
        XAnimTree *tree = DObj_TreeOf(dobj);
        PlayerAnim *old = lf->animation;
        lf->animationNumber = newAnim;
        const int index = newAnim & ~ANIM_TOGGLEBIT;
        if (index >= bgs->animCount)
            Com_RaiseError(ERR_DROP, "\025Player animation index out of range (%i): %i", bgs->animCount, index);
        PlayerAnim *anim = index ? &bgs->anims[index] : nullptr;
        if (anim)
        {
            lf->animation = anim;
            lf->animationTime = anim->blendTime;
            // Going into or out of a crouch or prone stance opens a 400 ms window in which blends
            // are stretched to its end. Only the legs open it, but it applies to the torso too: a
            // torso change 100 ms later blends for at least 300 ms.
            if (!torso && (AnyMovetype(anim, LEGS_CROUCH_BITS) != AnyMovetype(old, LEGS_CROUCH_BITS) ||
                           AnyMovetype(anim, LEGS_PRONE_BITS) != AnyMovetype(old, LEGS_PRONE_BITS)))
                ci->stanceChangeTime = bgs->time + 400;
        }
        else
        {
            lf->animation = nullptr;
            lf->animationTime = 200;
        }
        if (!torso && !old)
        {
            // Legs that had no animation have no pose to blend from, so the new one takes effect
            // at once.
            lf->animationTime = 0;
        }
        else
        {
            const int blend = DefaultBlend(old, anim, index);
            // The blend is the longest of three times: the one set above, the default, and what is
            // left of the stance window. An expired window is negative and drops out.
            int least = ci->stanceChangeTime - bgs->time;
            if (blend > least)
                least = blend;
            if (lf->animationTime < least)
                lf->animationTime = least;
        }
        const float blendSeconds = static_cast<float>(lf->animationTime) / 1000.0f;

        float phase = 0.0f;
        if (Moves(anim) && Loops(anim))
        {
            // From one moving loop to another the position in the cycle is carried over: a walk
            // that is 0.4 through hands over to a run at 0.4, so the stride is not broken.
            if (Moves(old) && Loops(old))
            {
                phase = XAnim_TimeOfAnim(tree, IndexOf(old));
            }
            else
            {
                // Otherwise the start is spread by entity number and time, so that players who set
                // off together do not step in unison. Entity 2 at time 2500 with no old animation
                // gives 0.72 + 0.5 = 1.22, and the phase is 0.22.
                const float period =
                    old && !(old->flags & ANIMFL_BLEND) ? static_cast<float>(old->duration + 200) : 1000.0f;
                const float value = static_cast<float>(es->number) * 0.36f +
                                    static_cast<float>(bgs->time % static_cast<int>(period)) / period;
                phase = value - std::floor(value);
            }
        }
        // After a toggle the old and new animation can be the same entry, so the fade has to come
        // before the new goal weight of 1.
        if (old)
            XAnim_FadeOutAnim(tree, IndexOf(old), blendSeconds);

        const int notifyType = (anim ? anim->usedByReload : 0) + (localClient >= 0 ? 2 : 0);
        if (!anim)
        {
            // With no torso animation the legs branch takes over the whole body; the else branch
            // below shifts the weight the other way.
            if (torso)
            {
                XAnim_SetGoalWeightRaiseParents(dobj, bgs->torsoAnimIndex, 0.0f, blendSeconds, 1.0f, 0, 0, false);
                XAnim_SetGoalWeightRaiseParents(dobj, bgs->legsAnimIndex, 1.0f, blendSeconds, 1.0f, 0, 0, false);
            }
        }
        else
        {
            // A rebuild that waited for the torso animation to change is released here as a dirty
            // mark, which BG_RefreshPlayerModel acts on.
            if (torso && ci->rebuildOnTorsoChange)
            {
                ci->rebuildOnTorsoChange = 0;
                ci->dobjDirty = 1;
            }
            if (anim->flags & ANIMFL_DEATH)
            {
                if (Loops(anim))
                    Com_RaiseError(ERR_DROP, "\025death animation '%s' is looping", anim->name);
                if (es->lerp.eFlags & 0x10)
                {
                    XAnim_SetGoalWeightRaiseParents(dobj, index, 1.0f, blendSeconds, 1.0f, 0, 0, false);
                }
                else
                {
                    // At once the only weighted branch, at its last frame.
                    XAnim_SetGoalWeightKnob(dobj, index, 0, 1.0f, 0.0f, 1.0f, 0, 0, false);
                    XAnim_ForceAnimTime(tree, index, 1.0f);
                }
            }
            else
            {
                // The weight must be read before the goal is set. Only an animation that was fully
                // off gets the phase; one still fading out keeps its own time, so the pose does
                // not jump.
                const bool wasOff = XAnim_WeightOfAnim(tree, index) == 0.0f;
                XAnim_SetGoalWeightRaiseParents(dobj, index, 1.0f, blendSeconds, 1.0f, 0, notifyType, torso);
                if (Moves(anim) && wasOff)
                    XAnim_ForceAnimTime(tree, index, phase);
            }
            if (torso)
            {
                XAnim_SetGoalWeightRaiseParents(dobj, bgs->torsoAnimIndex, 1.0f, blendSeconds, 1.0f, 0, notifyType,
                                                false);
                // The legs branch goes down to 0.01, not to zero, while a torso animation plays.
                XAnim_SetGoalWeightRaiseParents(dobj, bgs->legsAnimIndex, 0.01f, blendSeconds, 1.0f, 0, notifyType,
                                                false);
            }
        }
    }

    // This runs on calls without a change as well, so the playback rate follows the player's
    // current speed.
    if (lf->animation)
        UpdatePlaybackRate(es, lf, climbing, scripted);
    const int index = lf->animationNumber & ~ANIM_TOGGLEBIT;
    if (index && ci->tree && index < bgs->animCount)
        XAnim_SetAnimRate(ci->tree, index, lf->animSpeedScale);
}

void BG_UpdatePlayerAnimState(int localClient, const EntityNetState *es, ClientAnimInfo *ci)
{
    // The angles come first, so where ci is the client's own record they use the firing and move
    // type conditions left by the previous update; the new ones are stored further down.
    BG_PlayerAngles(es, ci);

    const int client = es->clientNum;
    // The conditions go to the client's own record, which may differ from ci
    // (a corpse keeps a copy of its player's).
    ClientAnimInfo *const conditions = BG_ClientAnimRecord(client);
    const int eFlags = es->lerp.eFlags;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(es->weapon);
    if (weapDef)
    {
        StoreConditionBit(conditions, ANIM_COND_PLAYERANIMTYPE, weapDef->playerAnimType);
        StoreConditionBit(conditions, ANIM_COND_WEAPONCLASS, weapDef->weaponClass);
    }
    StoreCondition(conditions, ANIM_COND_WEAPON_POSITION, (eFlags & 0x80000) ? 1 : 0);
    const int seat = es->lerp.u.player.vehicleSeat;
    // Flag 0x4000 counts as mounted only in seats 1 to 4, the other two flags in any seat.
    const bool mounted = (eFlags & 0x300) || ((eFlags & 0x4000) && seat >= 1 && seat <= 4);
    StoreCondition(conditions, ANIM_COND_MOUNTED, mounted ? 1 : 0);
    StoreCondition(conditions, ANIM_COND_UNDERHAND, ci->playerAngles[0] > 0.0f ? 1 : 0);
    StoreCondition(conditions, ANIM_COND_CROUCHING, (eFlags & 0x4) ? 1 : 0);
    StoreCondition(conditions, ANIM_COND_FIRING, (eFlags & 0x40) ? 1 : 0);
    const int legsIndex = es->un2.anim.legsAnim & ~ANIM_TOGGLEBIT;
    if (legsIndex < bgs->animCount)
    {
        const PlayerAnim *legs = &bgs->anims[legsIndex];
        // An animation without move types leaves the last stored value standing instead of
        // clearing it.
        if (legs->movetypes && legs->movetypes != (conditions ? conditions->conditions[ANIM_COND_MOVETYPE] : 0))
            StoreCondition(conditions, ANIM_COND_MOVETYPE, legs->movetypes);
        const int strafe = (legs->flags & ANIMFL_STRAFE_LEFT) ? 1 : (legs->flags & ANIMFL_STRAFE_RIGHT) ? 2 : 0;
        StoreCondition(conditions, ANIM_COND_STRAFING, static_cast<uint64_t>(strafe));
    }
    if ((eFlags & 0x4000) && !(eFlags & 0x10000))
        StoreConditionBit(conditions, ANIM_COND_VEHICLE_SEAT_TO, seat);

    // An animation that faded out completely starts again.
    for (AnimLerpFrame *lf : {&ci->legs, &ci->torso})
    {
        // Clearing the number makes BG_RunLerpFrame see a change if the entity state still names
        // an animation, so this loop has to run before the two calls below.
        if (lf->animationNumber && ci->tree &&
            XAnim_WeightOfAnim(ci->tree, lf->animationNumber & ~ANIM_TOGGLEBIT) == 0.0f)
        {
            lf->animationNumber = 0;
            lf->animation = nullptr;
            lf->animationTime = 150;
        }
    }
    // With no torso animation held there is no change to wait for. The test follows the loop
    // because the loop may just have dropped the animation.
    if (ci->rebuildOnTorsoChange && !ci->torso.animation)
    {
        ci->rebuildOnTorsoChange = 0;
        ci->dobjDirty = 1;
    }
    // The legs go first because their call may open the stance window that the torso's blend then
    // respects.
    BG_RunLerpFrame(localClient, es, ci, &ci->legs, es->un2.anim.legsAnim, false);
    BG_RunLerpFrame(localClient, es, ci, &ci->torso, es->un2.anim.torsoAnim, true);
}

// --- Angles -------------------------------------------------------------------------------------

void BG_SwingAngles(float destination, float swingTolerance, float clampTolerance, float speed, float *angle,
                    int32_t *swinging)
{
    SwingAngles(destination, swingTolerance, clampTolerance, speed, angle, swinging);
}

void BG_PlayerAngles(const EntityNetState *es, ClientAnimInfo *ci)
{
    const int eFlags = es->lerp.eFlags;
    const float yaw = Math_WrapAngle360(ci->playerAngles[1]);
    // This sum can leave the range 0 to 360; SwingAngles wraps its differences, and the climbing
    // case wraps the value before storing it.
    float legsTarget = yaw + ci->movementDir;
    const bool climbing = Climbing(ci);
    const uint64_t moveTypes = ci->conditions[ANIM_COND_MOVETYPE];
    const bool idle = moveTypes & ((uint64_t{1} << ANIM_MT_IDLE) | (uint64_t{1} << ANIM_MT_IDLECR));
    const float speed = Dvar_GetFloat(bg_swingSpeed);

    if (eFlags & 0x300)
    {
        ci->torso.yawing = 1;
        ci->torso.pitching = 1;
        ci->legs.yawing = 1;
    }
    else if (!climbing && !(eFlags & 0x8000) && idle)
    {
        // For an idle player the legs are not set turning here, so they stay planted until the yaw
        // is off by more than bg_legYawTolerance.
        if (ci->conditions[ANIM_COND_FIRING])
        {
            ci->torso.yawing = 1;
            ci->torso.pitching = 1;
        }
    }
    else
    {
        ci->torso.yawing = 1;
        ci->torso.pitching = 1;
        ci->legs.yawing = 1;
    }

    float torsoTarget;
    // The clamp is how far the torso may trail its target. In the chain below the first matching
    // flag decides, so the order of the tests is their priority.
    float clamp = 90.0f;
    if (eFlags & 0x40000)
    {
        torsoTarget = yaw;
        legsTarget = yaw;
    }
    else if (climbing)
    {
        torsoTarget = legsTarget;
        clamp = 0.0f;
    }
    else if (eFlags & 0x8000)
    {
        torsoTarget = yaw;
        legsTarget = yaw;
    }
    else if (eFlags & 0x8)
    {
        torsoTarget = yaw;
    }
    else if (eFlags & 0x40)
    {
        torsoTarget = yaw;
        clamp = 45.0f;
    }
    else if (eFlags & 0x80000)
    {
        torsoTarget = yaw;
    }
    else
    {
        // The torso follows only part of the movement direction: with yaw 90, a direction of 40
        // and a factor of 0.5 it aims for 110, while the legs aim for 130.
        torsoTarget = yaw + ci->movementDir * Dvar_GetFloat(player_move_factor_on_torso);
    }
    SwingAngles(torsoTarget, 0.0f, clamp, speed, &ci->torso.yawAngle, &ci->torso.yawing);

    const PlayerAnim *legsAnim = ci->legs.animation;
    if (eFlags & 0x40000)
    {
        SwingAngles(legsTarget, 0.0f, 150.0f, speed, &ci->legs.yawAngle, &ci->legs.yawing);
    }
    else if (eFlags & 0x8)
    {
        ci->legs.yawing = 0;
        ci->legs.yawAngle = yaw;
    }
    else if (legsAnim && (legsAnim->flags & (ANIMFL_STRAFE_LEFT | ANIMFL_STRAFE_RIGHT)))
    {
        ci->legs.yawing = 0;
        // During a strafe animation the legs turn to the view yaw itself, without movementDir.
        SwingAngles(yaw, 0.0f, 150.0f, speed, &ci->legs.yawAngle, &ci->legs.yawing);
    }
    else
    {
        // The tolerance only holds back the start of a turn; legs already turning go all the way.
        const float tolerance = ci->legs.yawing ? 0.0f : Dvar_GetFloat(bg_legYawTolerance);
        SwingAngles(legsTarget, tolerance, 150.0f, speed, &ci->legs.yawAngle, &ci->legs.yawing);
    }

    if (eFlags & 0x300)
    {
        // These assignments overrule the swings above, so mounted and climbing players have no lag
        // in yaw.
        ci->torso.yawAngle = yaw;
        ci->legs.yawAngle = yaw;
    }
    if (climbing)
    {
        ci->torso.yawAngle = Math_WrapAngle360(legsTarget);
        ci->legs.yawAngle = Math_WrapAngle360(legsTarget);
    }

    float pitch = 0.0f;
    if (!(eFlags & 0x40000) && !(eFlags & 0x300) && !climbing && eFlags != 0x8000)
    {
        pitch = ci->playerAngles[0];
        // A pitch of 350 becomes -10, and without IK it is doubled to -20. In the excluded states
        // the target stays 0 and the torso swings back upright.
        if (pitch > 180.0f)
            pitch -= 360.0f;
        pitch *= IK_IsEnabled() ? 1.0f : 2.0f;
    }
    SwingAngles(pitch, 0.0f, 45.0f, 0.15f, &ci->torso.pitchAngle, &ci->torso.pitching);
}

// --- Bone controllers -----------------------------------------------------------------------------

void Vec3StepToward(const float *target, float maxStep, float *current)
{
    float delta[3];
    Math_SubtractVec3(target, current, delta);
    const float lengthSquared = Math_DotVec3(delta, delta);
    if (lengthSquared == 0.0f)
        return;
    const float inverse = FastInverseSqrt(lengthSquared);
    // The squared length times the inverse length is the length. Within one step the target is
    // copied, so no rounding error of the fast root remains.
    if (lengthSquared * inverse <= maxStep)
    {
        Math_CopyVec3(target, current);
        return;
    }
    // The step follows the straight line to the target: a difference of (30, 40, 0) and a step of
    // 5 move by about (3, 4, 0).
    Math_MultiplyAddVec3(current, maxStep * inverse, delta, current);
}

void BG_ComputePlayerBoneControllers(const EntityNetState *es, ClientAnimInfo *ci, int frameTime)
{
    // The targets start at zero, and the flags and move types excluded below leave them so. The
    // stored angles then ease back to neutral instead of jumping.
    float controllers[6][3] = {};
    float legs[3] = {};
    float offset[3] = {};
    const int eFlags = es->lerp.eFlags;
    const int moveType = BG_GetClientMoveType(ci);
    if (!(eFlags & 0x300) && !(eFlags & 0x4000) && moveType != ANIM_MT_SWIM && moveType != ANIM_MT_SWIMBK)
    {
        const bool crouched = (eFlags & 0x4) != 0;
        const float fTorsoPitch = es->un2.anim.fTorsoPitch;
        const float fWaistPitch = es->un2.anim.fWaistPitch;
        const bool pitched = fTorsoPitch != 0.0f || fWaistPitch != 0.0f;
        float head[3] = {ci->playerAngles[0], ci->playerAngles[1], ci->playerAngles[2]};
        float torso[3] = {Climbing(ci) ? 0.0f : ci->torso.pitchAngle, ci->torso.yawAngle, 0.0f};
        if (eFlags & 0x8)
        {
            // Under flag 0x8 the torso takes half of a positive pitch and a quarter of a negative
            // one: 40 gives 20, -40 gives -10. The head is made relative afterwards and so takes
            // up the rest.
            const float p = Math_WrapAngle180(torso[0]);
            torso[0] = p > 0.0f ? p * 0.5f : p * 0.25f;
        }
        // The head is taken relative to the torso while the torso yaw is still absolute. Making
        // the torso relative to the legs first would spoil this difference.
        for (int i = 0; i < 3; i++)
            head[i] = Math_WrapAngle180(head[i] - torso[i]);
        torso[0] = Math_WrapAngle180(torso[0]);
        torso[1] = Math_WrapAngle180(torso[1] - ci->legs.yawAngle);
        torso[2] = Math_WrapAngle180(torso[2]);
        // The lean rises quickly and flattens towards full, keeping its sign: 0.5 gives 0.75, 1
        // gives 1.
        const float lean = ci->leanf * (2.0f - std::fabs(ci->leanf));
        // Of the 50 degrees of a full lean, 92.5 percent goes to torso and head; in the upright
        // case the legs take the other 7.5 percent.
        torso[2] = head[2] = lean * 50.0f * 0.925f;
        float side = 0.0f;
        if (lean != 0.0f)
        {
            const DvarRecord *shift = lean > 0.0f
                                          ? (crouched ? player_lean_shift_crouch_right : player_lean_shift_right)
                                          : (crouched ? player_lean_shift_crouch_left : player_lean_shift_left);
            side = -lean * Dvar_GetFloat(shift);
        }
        const float legsYaw = (eFlags & 0x40000) ? 0.0f : Math_WrapAngle180(ci->legs.yawAngle - ci->playerAngles[1]);

        if (!(eFlags & 0x8))
        {
            if (lean != 0.0f)
            {
                const DvarRecord *rotate = lean > 0.0f
                                               ? (crouched ? player_lean_rotate_crouch_right : player_lean_rotate_right)
                                               : (crouched ? player_lean_rotate_crouch_left : player_lean_rotate_left);
                torso[2] *= Dvar_GetFloat(rotate);
                head[2] *= Dvar_GetFloat(rotate);
            }
            const float blends[3] = {Dvar_GetFloat(player_AimBlend_Back_Low), Dvar_GetFloat(player_AimBlend_Back_Mid),
                                     Dvar_GetFloat(player_AimBlend_Back_Up)};
            // Each of the three back controllers takes its own share of the same torso angles.
            for (int c = 0; c < 3; c++)
                for (int i = 0; i < 3; i++)
                    controllers[c][i] = torso[i] * blends[c];
            // This is added after the loop, which assigns, and so it is not scaled by a blend.
            if (pitched)
                controllers[0][0] += Math_WrapAngle180(fTorsoPitch - fWaistPitch);
            legs[1] = legsYaw;
            legs[2] = lean * 50.0f * 0.075f;
            offset[1] = side;
        }
        else
        {
            if (lean != 0.0f)
                head[2] *= 0.5f;
            // The body is shifted as the torso turns against the legs. At 90 degrees the sine is 1
            // and the cosine 0, which gives -12 sideways and -24 along the first axis.
            const float radians = torso[1] * static_cast<float>(M_PI / 180.0);
            const float s = std::sin(radians);
            const float c = std::cos(radians);
            side += -12.0f * s;
            // Leaning to the side the torso is already turned to shifts it further: a full lean at
            // 90 degrees adds 16 units.
            if (s * lean > 0.0f)
                side += -lean * (1.0f - c) * 16.0f;
            controllers[0][0] = pitched ? Math_WrapAngle180(fTorsoPitch - fWaistPitch) : 0.0f;
            controllers[0][1] = torso[2] * -1.2f;
            controllers[0][2] = torso[2] * 0.3f;
            controllers[1][0] = 0.0f;
            controllers[1][1] = torso[1] * 0.1f - torso[2] * 0.2f;
            controllers[1][2] = torso[2] * 0.2f;
            controllers[2][0] = torso[0];
            controllers[2][1] = torso[1] * 0.8f + torso[2];
            controllers[2][2] = -torso[2] * 0.2f;
            legs[0] = fTorsoPitch;
            legs[1] = legsYaw;
            offset[0] = (1.0f - c) * -24.0f;
            offset[1] = side;
        }
        for (int i = 0; i < 3; i++)
        {
            controllers[3][i] = head[i] * Dvar_GetFloat(player_AimBlend_Neck);
            controllers[4][i] = head[i] * Dvar_GetFloat(player_AimBlend_Head);
        }
        // This is the negative of the pitch difference given to the first controller.
        controllers[5][0] = pitched ? Math_WrapAngle180(fWaistPitch - fTorsoPitch) : 0.0f;
    }

    // The controllers turn at most 0.36 degrees per millisecond, 18 degrees in a 50 ms frame, each
    // axis on its own.
    const float step = static_cast<float>(frameTime) * 0.36f;
    for (int c = 0; c < 6; c++)
        for (int i = 0; i < 3; i++)
            StepAngleToward(controllers[c][i], step, &ci->controllerAngles[c][i]);
    for (int i = 0; i < 3; i++)
        StepAngleToward(legs[i], step, &ci->legsControllerAngles[i]);
    // The offset moves as one vector, by at most 0.1 units per millisecond or 5 units in 50 ms.
    Vec3StepToward(offset, static_cast<float>(frameTime) * 0.1f, ci->modelOffset);
}
