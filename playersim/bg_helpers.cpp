// Small shared helpers of the player simulation: stance queries, the touch
// list and velocity clip, the prone-space test, footstep and sprint queries,
// the melee-charge set-up, eye position, the item rules, grid cells, hud
// element fades and the constant config-string categories.
#include "playersim/bg_local.h"

#include "database/db_records.h"
#include "game/game.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <cmath>

// Answers questions about a player from state the caller passes in, and changes that state in only
// a few places: the touch list, the melee charge and the prone aim flag. Weapon and ammo rules
// come mostly through the bg_moveSeams function table, and collision comes through the trace
// callback chosen by callback row. Item indices pack a weapon number and a model variant into one
// integer, which the pickup tests unpack again. The config-string queries all walk one table that
// ends in an empty row.
int32_t bg_itemTable[ITEM_TABLE_SIZE];

namespace
{
struct ConfigStringCategory
{
    const char *name;
    int first;
    int count;
};

// Each row covers first up to but not including first + count, so USE_TRIG_STRINGS is 277 to 308.
// The ranges leave gaps, such as 1862 to 2585, whose indices belong to no category. The last row's
// count of zero stops the search loops, so a real row needs a count above zero.
const ConfigStringCategory bg_configStringCategories[] = {
    {"QELINFO", 21, 128},
    {"USE_TRIG_STRINGS", 277, 32},
    {"LOCALIZED_STRINGS", 309, 1023},
    {"MODELS", 1350, 512},
    {"SCRIPT_MENUS", 2586, 32},
    {"SERVER_MATERIALS", 2618, 256},
    {"STATUS_ICONS", 2875, 8},
    {nullptr, 0, 0},
};
// Must equal the number of rows before the empty one, because it is both the bound for direct
// indexing and the "not found" result of BG_ConfigStringCategoryIndex.
constexpr int CONFIG_STRING_CATEGORY_COUNT = 7;

// The result is reset to a full fraction first, so a callback row without a trace function reports
// a clear path rather than a stale hit from the previous trace.
void BG_ProneTrace(const PlayerMoveCallbacks *callbacks, TraceResult *result, const float start[3], const float mins[3],
                   const float maxs[3], const float end[3], int passEntityNum, int mask)
{
    *result = TraceResult{};
    result->fraction = 1.0f;
    if (callbacks->trace)
        callbacks->trace(result, start, mins, maxs, end, passEntityNum, mask, nullptr, 0);
}

// Ownership is a bit array of 32-bit words: weapon 37 is bit 5 of word 1. Weapon 0 counts as not
// owned, and the range test comes first so that the array is not indexed out of bounds.
bool BG_OwnsWeapon(const PlayerNetState *ps, int weapon)
{
    return weapon > 0 && weapon < MAX_WEAPONS && (ps->weapons[weapon >> 5] & (1u << (weapon & 31)));
}

void BG_CheckItemIndex(const EntityNetState *item, const char *function)
{
    if (item->index < 1 || item->index >= ITEM_TABLE_SIZE)
        Com_RaiseError(ERR_DROP, "\025%s: index out of range (index is %i, eType is %i)", function, item->index,
                       item->eType);
}

// Smoke-class offhands go only to a player whose secondary offhand is smoke
// (0), flash-class ones only to one whose secondary offhand is flash (1).
bool OffhandClassAllowsPickup(int offhandClass, const PlayerNetState *ps)
{
    if (offhandClass == 3)
        return ps->offhandSecondary == 1;
    if (offhandClass == 2)
        return ps->offhandSecondary == 0;
    return true;
}

// Decides pickup for one weapon number. Without a touch the question is only whether the player
// lacks the weapon; with a touch the player must have ammo room and own the weapon or one sharing
// its ammo, apart from the offhand class 1 cases below.
bool BG_WeaponTestForItem(const PlayerNetState *ps, const EntityNetState *item, bool touched, int weapon)
{
    WeaponItemInfo info;
    if (!bg_moveSeams.weaponItemInfo(weapon, &info))
        return false;
    if (!OffhandClassAllowsPickup(info.offhandClass, ps))
        return false;
    // Comes before the ownership and ammo tests, so a missile of this class is accepted even by a
    // player who has no room for it.
    if (item->eType == ET_MISSILE && info.offhandClass == 1)
        return true;
    if (!touched)
        return !BG_OwnsWeapon(ps, weapon);
    bool room = true;
    // A weapon without an ammo name skips the search and counts as having room.
    if (info.hasAmmoName)
    {
        // Room is judged for the ammo type, not just this weapon: one weapon with the same
        // ammoIndex and space left is enough. Weapon numbers start at 1 and the count itself is
        // included.
        room = false;
        const int count = bg_moveSeams.weaponCount();
        for (int i = 1; i <= count && !room; i++)
        {
            WeaponItemInfo other;
            if (bg_moveSeams.weaponItemInfo(i, &other) && other.ammoIndex == info.ammoIndex &&
                bg_moveSeams.ammoRoomForWeapon(ps, i) > 0)
                room = true;
        }
    }
    // With room, class 1 needs no ownership, so a touch can give the player the first one.
    if (info.offhandClass == 1 && room)
        return true;
    if (!room)
        return false;
    return BG_OwnsWeapon(ps, weapon) || bg_moveSeams.ownsWeaponUsingSameAmmo(ps, weapon);
}
}  // namespace

// --- Stance and view height -------------------------------------------------------------

int BG_GetPlayerStance(const PlayerNetState *ps)
{
    // Reads the target height, not the current one, so the stance changes as soon as the move
    // between heights begins.
    switch (ps->viewHeightTarget)
    {
    case VIEWHEIGHT_PRONE:
        return STANCE_PRONE;
    case VIEWHEIGHT_CROUCH:
        return STANCE_CROUCH;
    case VIEWHEIGHT_LAST_STAND:
        // In last stand the water depth decides: level 0 gives prone, level 1 crouch and anything
        // else stand.
        return ps->waterLevel == 0 ? STANCE_PRONE : ps->waterLevel == 1 ? STANCE_CROUCH : STANCE_STAND;
    default:
        return STANCE_STAND;
    }
}

int BG_GetViewHeightLerpTime(const PlayerNetState *, int lerpTarget, int lerpDown)
{
    // Going to prone, or rising to crouch, takes 400; lowering to crouch and reaching any other
    // height take 200.
    if (lerpTarget == VIEWHEIGHT_PRONE || (lerpTarget == VIEWHEIGHT_CROUCH && !lerpDown))
        return 400;
    return 200;
}

// --- Touch list and velocity clip --------------------------------------------------------------

void PM_AddTouchEntity(PlayerMoveRecord *pm, int entityNum)
{
    // The world is not recorded, and once the list is full further entities are dropped without a
    // message.
    if (entityNum == ENTITYNUM_WORLD || pm->touchCount >= MAX_TOUCH_ENTITIES)
        return;
    for (int i = 0; i < pm->touchCount; i++)
    {
        if (pm->touchEntities[i] == entityNum)
            return;
    }
    pm->touchEntities[pm->touchCount++] = entityNum;
}

// Removes the part of the velocity along the normal, whichever way it points, and leaves a tiny
// remainder away from the surface. With a unit normal and d = -100, push is -100.1 and the result
// moves at +0.1 along the normal; with d = 100, push is 99.9 and again 0.1 remains.
void PM_ClipVelocity(const float velocity[3], const float normal[3], float out[3])
{
    const float d = Math_DotVec3(velocity, normal);
    const float push = d - 0.001f * std::fabs(d);
    for (int i = 0; i < 3; i++)
        out[i] = velocity[i] - normal[i] * push;
}

// --- Prone space ----------------------------------------------------------------------------

bool BG_TestProneSpace(int passEntityNum, const float origin[3], float halfWidth, float height, float yaw,
                       float *torsoPitch, float *waistPitch, bool alreadyProne, bool onGround, bool groundWalkable,
                       uint8_t callbackRow, int checkKind, float feetDistance)
{
    // The test lays the body out behind the origin in steps: room for the box, a line back at body
    // height, ground under the feet, ground under the knees, then the bend between the two slopes.
    // Small boxes 12 units wide do the probing, which is why 6 is added or subtracted throughout.
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(callbackRow);
    const int mask = checkKind == 0 ? 0x810011 : 0x820011;
    const float r = halfWidth;
    const float h = height;
    const float f = feetDistance;
    TraceResult trace;
    // Handles the cases where the body finds no fitting support. On the ground that is a refusal,
    // but in the air it is accepted with level pitches, since there is no surface to lie along.
    // Either pitch pointer may be null.
    auto inAir = [&]() {
        if (onGround)
            return false;
        if (torsoPitch)
            *torsoPitch = 0.0f;
        if (waistPitch)
            *waistPitch = 0.0f;
        return true;
    };

    // A player not yet prone needs the full box to fit. Only a sweep that is solid all the way
    // refuses; merely touching something on the way up does not.
    if (!alreadyProne)
    {
        const float mins[3] = {-r, -r, 0.0f};
        const float maxs[3] = {r, r, h};
        const float end[3] = {origin[0], origin[1], origin[2] + 10.0f};
        BG_ProneTrace(callbacks, &trace, origin, mins, maxs, end, passEntityNum, mask);
        if (trace.allSolid)
            return false;
    }
    if (onGround && !groundWalkable)
        return false;

    // Turning the yaw by 180 degrees gives the direction the legs extend, and the zero pitch keeps
    // it level.
    const float backAngles[3] = {0.0f, yaw - 180.0f, 0.0f};
    float back[3];
    Math_AnglesToVectors(backAngles, back, nullptr, nullptr);
    const float smallMins[3] = {-6.0f, -6.0f, -6.0f};
    const float smallMaxs[3] = {6.0f, 6.0f, 6.0f};
    // The centre sits 6 below the given height so that the box top just reaches it; likewise the
    // far end stops 6 short of feetDistance so that the box face just reaches that.
    const float bodyStart[3] = {origin[0], origin[1], origin[2] + h - 6.0f};
    float bodyEnd[3];
    Math_MultiplyAddVec3(bodyStart, f - 6.0f, back, bodyEnd);
    BG_ProneTrace(callbacks, &trace, bodyStart, smallMins, smallMaxs, bodyEnd, passEntityNum, mask);
    float reach = f;
    bool bodyBlocked = false;
    float bodyPoint[3];
    Math_CopyVec3(bodyEnd, bodyPoint);
    if (trace.fraction < 1.0f)
    {
        if (!onGround)
            return false;
        bodyBlocked = true;
        // Turns the trace fraction into length from the origin to the front of the box. With a
        // feet distance of 48 stopped halfway, reach is 42 * 0.5 + 6 = 27.
        reach = (f - 6.0f) * trace.fraction + 6.0f;
        for (int i = 0; i < 3; i++)
            bodyPoint[i] = bodyStart[i] + (bodyEnd[i] - bodyStart[i]) * trace.fraction;
        // Less than 2 units beyond the player's own box leaves no space for legs.
        if (reach < r + 2.0f)
            return false;
        // Below this length a second line, rising 22 units towards its end, is tried, which lets
        // the body lie up a slope. For a height of 30 the limit is 24 * 0.7 + 18 = 34.8, so a
        // reach of 27 takes the second try.
        const float threshold = (h - 6.0f) * 0.7f + 18.0f;
        if (reach < threshold)
        {
            float raisedEnd[3] = {bodyEnd[0], bodyEnd[1], bodyEnd[2] + 22.0f};
            BG_ProneTrace(callbacks, &trace, bodyStart, smallMins, smallMaxs, raisedEnd, passEntityNum, mask);
            if (trace.fraction == 1.0f)
            {
                reach = f;
                Math_CopyVec3(raisedEnd, bodyPoint);
            }
            else
            {
                float delta[3];
                Math_SubtractVec3(raisedEnd, bodyStart, delta);
                // Measured along the rising line, which is longer than the level one, and held to
                // the same limit.
                reach = Math_LengthVec3(delta) * trace.fraction + 6.0f;
                for (int i = 0; i < 3; i++)
                    bodyPoint[i] = bodyStart[i] + delta[i] * trace.fraction;
                if (reach < threshold)
                    return false;
            }
        }
    }

    float feetStart[3];
    Math_MultiplyAddVec3(origin, 18.0f, back, feetStart);
    feetStart[2] += h - 6.0f;
    // The height cancels out against the starting height: the bottom of the box ends 2.5
    // half-widths below the origin, whatever height was passed.
    const float feetDrop = 2.5f * r + h - 12.0f;
    const float feetEnd[3] = {feetStart[0], feetStart[1], feetStart[2] - feetDrop};
    BG_ProneTrace(callbacks, &trace, feetStart, smallMins, smallMaxs, feetEnd, passEntityNum, mask);
    if (trace.fraction == 1.0f)
        return inAir();
    // Ground that is too steep refuses outright, even in the air, unlike ground that is not found
    // at all.
    if (!trace.walkable)
        return false;
    float feet[3];
    for (int i = 0; i < 3; i++)
        feet[i] = feetStart[i] + (feetEnd[i] - feetStart[i]) * trace.fraction;
    // The trace gives the centre of the box, so 6 is taken off to reach the surface it rests on.
    feet[2] -= 6.0f;
    const float feetFraction = trace.fraction;

    // A blocked level line means the ground or an obstacle rises behind the player, so the body
    // point is worked out again along the slope from the feet contact.
    if (bodyBlocked)
    {
        // Drop is the distance from the start of the feet trace to the ground. The comparison
        // amounts to reach being under a quarter of drop: with a drop of 80, a reach below 20
        // fails.
        const float drop = feetDrop * feetFraction + 6.0f;
        if (reach - drop < -0.75f * drop)
            return inAir();
        // Direction from the feet contact to where the body line stopped, pushed 6 further back
        // and 6 up to allow for the size of the probing box.
        float v[3];
        for (int i = 0; i < 3; i++)
            v[i] = bodyPoint[i] - feet[i] + back[i] * 6.0f;
        v[2] += 6.0f;
        Math_NormalizeVec3(v, v);
        float farEnd[3];
        Math_MultiplyAddVec3(origin, f, back, farEnd);
        float alongEnd[3];
        Math_MultiplyAddVec3(feetStart, f - 18.0f, v, alongEnd);
        // Horizontally this is the midpoint between a body laid flat and one laid along the slope;
        // the height follows the slope alone. The length is f - 18 because feetStart already lies
        // 18 behind the origin.
        float target[3] = {(farEnd[0] + alongEnd[0]) * 0.5f, (farEnd[1] + alongEnd[1]) * 0.5f,
                           feetStart[2] + v[2] * (f - 18.0f)};
        BG_ProneTrace(callbacks, &trace, feetStart, smallMins, smallMaxs, target, passEntityNum, mask);
        if (trace.fraction < 1.0f)
        {
            // A first hit is not final: the trace goes on from 18 units above the hit towards a
            // target raised by the same amount, so a low obstacle can be passed over.
            float hitPoint[3];
            for (int i = 0; i < 3; i++)
                hitPoint[i] = feetStart[i] + (target[i] - feetStart[i]) * trace.fraction;
            hitPoint[2] += 18.0f;
            float raisedTarget[3] = {target[0], target[1], target[2] + 18.0f};
            BG_ProneTrace(callbacks, &trace, hitPoint, smallMins, smallMaxs, raisedTarget, passEntityNum, mask);
            if (trace.fraction < 1.0f)
                return inAir();
            Math_CopyVec3(raisedTarget, bodyPoint);
        }
        else
        {
            Math_CopyVec3(target, bodyPoint);
        }
    }

    // Searches down as far below the feet as the body point is above them, plus a half-width. A
    // body point 24 above the feet with a half-width of 15 traces 63 down, ending 39 below the
    // feet.
    const float kneeEnd[3] = {bodyPoint[0], bodyPoint[1], bodyPoint[2] - (2.0f * (bodyPoint[2] - feet[2]) + r)};
    BG_ProneTrace(callbacks, &trace, bodyPoint, smallMins, smallMaxs, kneeEnd, passEntityNum, mask);
    if (trace.fraction == 1.0f)
        return inAir();
    if (!trace.walkable)
        return false;
    float knee[3];
    for (int i = 0; i < 3; i++)
        knee[i] = bodyPoint[i] + (kneeEnd[i] - bodyPoint[i]) * trace.fraction;
    knee[2] -= 6.0f;

    float toTorso[3];
    Math_SubtractVec3(origin, feet, toTorso);
    float toWaist[3];
    Math_SubtractVec3(feet, knee, toWaist);
    const float torso = Math_WrapAngle180(Math_PitchOfVector(toTorso));
    const float waist = Math_WrapAngle180(Math_PitchOfVector(toWaist));
    // Wrapping keeps the difference comparable across the 360 degree seam: a torso of -10 and a
    // waist of 20 give a bend of -30, which lies inside the allowed -50 to 70.
    const float bend = Math_WrapAngle180(torso - waist);
    bool fits = bend >= -50.0f && bend <= 70.0f;
    // The lines from the torso to the feet and on to the knees must be
    // clear too; a body already bent too far needs no look at them.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // Raised 5 units so that the lines do not run along the very surface the body rests on.
    const float lineStart[3] = {origin[0], origin[1], origin[2] + 5.0f};
    const float feetLine[3] = {feet[0], feet[1], feet[2] + 5.0f};
    const float kneeLine[3] = {knee[0], knee[1], knee[2] + 5.0f};
    if (fits)
    {
        BG_ProneTrace(callbacks, &trace, lineStart, zero, zero, feetLine, passEntityNum, mask);
        fits = trace.fraction == 1.0f;
    }
    if (fits)
    {
        BG_ProneTrace(callbacks, &trace, feetLine, zero, zero, kneeLine, passEntityNum, mask);
        fits = trace.fraction == 1.0f;
    }
    // Written before the verdict, so a refusal on the ground here still reports the measured
    // pitches, while inAir replaces them with zeros. The earlier plain refusals leave the outputs
    // untouched.
    if (torsoPitch)
        *torsoPitch = torso;
    if (waistPitch)
        *waistPitch = waist;
    if (fits)
        return true;
    return inAir();
}

bool BG_TestProneSpaceChecked(int passEntityNum, const float origin[3], float halfWidth, float height, float yaw,
                              float *torsoPitch, float *waistPitch, uint8_t alreadyProne, uint8_t onGround,
                              uint8_t groundWalkable, uint8_t callbackRow, uint8_t checkKind, float feetDistance)
{
    return BG_TestProneSpace(passEntityNum, origin, halfWidth, height, yaw, torsoPitch, waistPitch, alreadyProne != 0,
                             onGround != 0, groundWalkable != 0, callbackRow, checkKind, feetDistance);
}

// --- Footsteps, sprint and melee charge ----------------------------------------------------------

int PM_GroundSurfaceType(const PlayerNetState *ps, int surfaceFlags)
{
    // Order matters: a surface without steps stays silent even under water, and water overrides
    // the surface's own type. A null player state counts as dry.
    if (surfaceFlags & SURF_NOSTEPS)
        return 0;
    if (ps && ps->waterLevel != 0)
        return 20;
    return (surfaceFlags & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT;
}

bool PM_FootstepsAudible(const PlayerMoveRecord *pm)
{
    const PlayerNetState *ps = pm->playerState;
    if (BG_GetPlayerStance(ps) != STANCE_STAND || (ps->pm_flags & PMF_AIM_WALK))
        return false;
    return pm->horizontalSpeed >= player_footstepsThreshhold->current.value;
}

int BG_GetMaxSprintTime(const PlayerNetState *ps)
{
    float time;
    // With this flag set the duration comes from the vehicle setting and the held weapon's scale
    // is not applied; the perk below multiplies either one.
    if (ps->eFlags & 0x4000)
    {
        time = vehicle_perk_boost_duration_seconds->current.value * 1000.0f;
    }
    else
    {
        WeaponMoveParams params;
        bg_moveSeams.weaponMoveParams(ps->weapon, &params);
        time = player_sprintTime->current.value * 1000.0f * params.sprintDurationScale;
    }
    if (ps->perks & (1 << PERK_LONGERSPRINT))
        time *= perk_sprintMultiplier->current.value;
    // Written as a negated comparison so that a value that is not a number also takes the cap,
    // instead of reaching the integer conversion. A 4 second sprint at scale 1 gives 4000 and
    // passes unchanged.
    if (!(time < 16383.0f))
        return 16383;
    return static_cast<int>(time);
}

bool G_ClientHasPendingTimer(const PlayerNetState *ps)
{
    // The same condition as BG_PlayerIsSprinting, so the two answer alike and a change to one
    // makes them disagree.
    return ps->sprintState.lastSprintStart != 0 && ps->sprintState.lastSprintStart > ps->sprintState.lastSprintEnd;
}

void PM_StartMeleeCharge(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    PM_VerifyMeleeChargeTarget(pm);
    // Applied after the target check, so the debug distance and yaw win over whatever that check
    // left in the command.
    if (player_bayonetLaunchDebugging->current.enabled)
    {
        pm->command.meleeChargeDist = 250;
        pm->command.meleeChargeYaw = ps->viewangles[1];
    }
    // A distance of zero means there is no charge. It goes through PM_EndMeleeCharge, so old
    // charge state is cleared and the upward speed cap applies there too.
    if (pm->command.meleeChargeDist != 0)
    {
        ps->pm_flags |= PMF_MELEE_CHARGE;
        ps->meleeChargeYaw = pm->command.meleeChargeYaw;
        ps->meleeChargeDist = pm->command.meleeChargeDist;
        ps->meleeChargeTime = 0;
        return;
    }
    PM_EndMeleeCharge(ps);
}

void PM_EndMeleeCharge(PlayerNetState *ps)
{
    ps->pm_flags &= ~PMF_MELEE_CHARGE;
    ps->meleeChargeYaw = 0.0f;
    ps->meleeChargeDist = 0;
    ps->meleeChargeTime = 0;
    // Only upward speed above the cap is cut; falling and horizontal speed are kept.
    if (player_bayonetLaunchProof->current.enabled && ps->velocity[2] > player_bayonetLaunchZCap->current.value)
        ps->velocity[2] = player_bayonetLaunchZCap->current.value;
}

void PM_SetProneAimHold(PlayerNetState *ps)
{
    if (ps->pm_flags & PMF_PRONE)
        ps->pm_flags |= PMF_PRONE_AIM_HOLD;
}

// --- Eye position and view vectors -----------------------------------------------------------

bool bg_eyeRightFromYaw = true;

namespace
{
// Moves the eye by amount along the right vector of unrolled view angles
// without the pitch's sine and cosine.  With a roll of zero the right vector
// of Math_AnglesToVectors is (-0*sp*cy + sy, -0*sp*sy - cy, -0*cp): its first
// two parts are sy and -cy exactly while those are not zero, and the third
// is a zero, which leaves a height that is not zero as it is.  Returns false
// (having changed nothing) where that does not hold to the bit: a roll,
// angles or an amount that are not finite, a zero sine or cosine of the
// yaw, a height of zero.
bool EyeSwayAlongLevelRight(const float viewangles[3], float amount, float eye[3])
{
    if (viewangles[2] != 0.0f || !std::isfinite(viewangles[0]) || !std::isfinite(viewangles[1]) ||
        !std::isfinite(amount) || eye[2] == 0.0f)
        return false;
    const float yaw = static_cast<float>(viewangles[1] * MATH_DEG2RAD);
    if (yaw == 0.0f)
        return false;
    const float sy = sinf(yaw);
    const float cy = cosf(yaw);
    if (sy == 0.0f || cy == 0.0f)
        return false;
    eye[0] = eye[0] + sy * amount;
    eye[1] = eye[1] + -cy * amount;
    return true;
}
}  // namespace

void BG_PlayerEyePosition(const PlayerNetState *ps, float result[3], int time)
{
    // The steps build on each other in result: origin, view height, bob, sideways sway, lean, then
    // the lower limit. The limit comes last so that no earlier offset can undo it.
    Math_CopyVec3(ps->origin, result);
    result[2] += ps->viewHeightCurrent;
    float vertical = 0.0f;
    float horizontal = 0.0f;
    bg_moveSeams.eyeBobOffsets(ps, BG_PlayerHorizontalSpeed(ps, time), &vertical, &horizontal);
    result[2] += vertical;
    // The short path changes nothing when it returns false, so the full vector calculation can
    // start from the same point without applying the sway twice.
    if (!bg_eyeRightFromYaw || !EyeSwayAlongLevelRight(ps->viewangles, horizontal, result))
    {
        float right[3];
        Math_AnglesToVectors(ps->viewangles, nullptr, right, nullptr);
        Math_MultiplyAddVec3(result, horizontal, right, result);
    }
    if (!(ps->eFlags & 0x4000))
        Math_OffsetAlongRight(result, ps->viewangles[1], ps->leanf, 16.0f, 20.0f);
    // Keeps the eye at least 8 units above the origin, however far bob or lean lower it.
    if (result[2] < ps->origin[2] + 8.0f)
        result[2] = ps->origin[2] + 8.0f;
}

void BG_PlayerViewAngleVectors(const PlayerNetState *ps, float forward[3], float right[3], float up[3])
{
    Math_AnglesToVectors(ps->viewangles, forward, right, up);
}

// --- Items ------------------------------------------------------------------------------------

int BG_WeaponItemEntry(int weaponIndex, int modelVariant) { return weaponIndex + 256 * (modelVariant & 0xFFFFFF); }

int BG_WeaponItemEntryByName(const char *weaponName, int modelVariant)
{
    const int weapon = G_FindOrRegisterWeapon(weaponName);
    // A weapon number of 0 means failure and gives entry 0 whatever the variant, an index that
    // BG_CheckItemIndex rejects.
    return weapon ? BG_WeaponItemEntry(weapon, modelVariant) : 0;
}

bool BG_PlayerWithinItemReach(const PlayerNetState *ps, const EntityNetState *item, int time)
{
    float position[3];
    // The item may still be moving, so its place is worked out for the given time rather than read
    // from a stored origin.
    BG_EvaluateTrajectory(&item->lerp.pos, time, position);
    if (std::fabs(position[0] - ps->origin[0]) > 36.0f || std::fabs(position[1] - ps->origin[1]) > 36.0f)
        return false;
    const float dz = position[2] - ps->origin[2];
    // The vertical range is uneven because it is measured from the player's origin: 18 below to 88
    // above, both ends included.
    return dz >= -18.0f && dz <= 88.0f;
}

bool BG_CanItemBeGrabbed(const EntityNetState *item, const PlayerNetState *ps, bool touched)
{
    if (ps->weapFlags & 0x80)
        return false;
    BG_CheckItemIndex(item, "BG_CanItemBeGrabbed");
    // A player cannot take an item that carries their own client number.
    if (item->clientNum == ps->clientNum)
        return false;
    // The low part of the index is the weapon and the rest the model variant:
    // BG_WeaponItemEntry(5, 2) gives 517, and 517 % 256 is 5 again.
    const int weapon = item->index % 256;
    if (BG_WeaponTestForItem(ps, item, touched, weapon))
        return true;
    WeaponItemInfo info;
    // Passing for either the weapon or its alternate is enough here, whereas
    // BG_PlayerHasRoomForAllAmmoTypesOfEnt needs room for both. An alternate index of 0 means
    // there is none.
    if (bg_moveSeams.weaponItemInfo(weapon, &info) && info.altWeaponIndex)
        return BG_WeaponTestForItem(ps, item, touched, info.altWeaponIndex);
    return false;
}

bool BG_ItemTeamAllowsPickup(const WeaponDef *weapDef, const PlayerNetState *ps)
{
    return OffhandClassAllowsPickup(weapDef->offhandClass, ps);
}

bool BG_PlayerHasRoomForAllAmmoTypesOfEnt(const EntityNetState *item, const PlayerNetState *ps)
{
    BG_CheckItemIndex(item, "BG_PlayerHasRoomForAllAmmoTypesOfEnt");
    const int weapon = item->index % 256;
    if (weapon == 0 || bg_moveSeams.ammoRoomForWeapon(ps, weapon) == 0)
        return false;
    WeaponItemInfo info;
    if (!bg_moveSeams.weaponItemInfo(weapon, &info) || !info.altWeaponIndex)
        return true;
    return bg_moveSeams.ammoRoomForWeapon(ps, info.altWeaponIndex) > 0;
}

// --- Grid cells, entities, teams and hud elements ----------------------------------------------

bool BG_PointInGridCell(const float point[3], int shiftXY, int shiftZ, const float centre[3])
{
    for (int axis = 0; axis < 3; axis++)
    {
        const int shift = axis < 2 ? shiftXY : shiftZ;
        // Half of a cell of 2 to the power shift: a shift of 5 gives a cell 32 wide and a half of
        // 16.
        const float half = std::ldexp(1.0f, shift - 1);
        // Both the value and the edges are cut towards zero before comparing, and both edges count
        // as inside. With centre 16 and shift 5 the cell is 0 to 32, and -0.9 still lies in it
        // because it becomes 0.
        const int value = static_cast<int>(point[axis]);
        if (value < static_cast<int>(centre[axis] - half) || value > static_cast<int>(centre[axis] + half))
            return false;
    }
    return true;
}

bool BG_ValueInGridSpan(float value, int shift, float centre)
{
    const float half = std::ldexp(1.0f, shift - 1);
    const int v = static_cast<int>(value);
    return v >= static_cast<int>(centre - half) && v <= static_cast<int>(centre + half);
}

bool BG_PointSumInGridCell(const float a[3], const float b[3], int shiftXY, int shiftZ, const float centre[3])
{
    const float sum[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    return BG_PointInGridCell(sum, shiftXY, shiftZ, centre);
}

void BG_ClampPointToGridCell(const float point[3], int shiftXY, int shiftZ, const float centre[3], float out[3])
{
    for (int axis = 0; axis < 3; axis++)
    {
        const float half = std::ldexp(1.0f, (axis < 2 ? shiftXY : shiftZ) - 1);
        // Clamps in floating point without the cut to integers, so the result may lie exactly on
        // an edge. A coordinate that is not a number ends up on the lower edge, because fmax
        // returns its other argument.
        out[axis] = std::fmin(std::fmax(point[axis], centre[axis] - half), centre[axis] + half);
    }
}

bool BG_EntityTracesAgainstModel(const EntityNetState *es)
{
    // Vehicles are decided first, so they trace against their model whatever their solid value is.
    if (es->eType == ET_VEHICLE || es->eType == ET_VEHICLE_CORPSE)
        return true;
    return es->solid != 0xffffff && es->eType != ET_ACTOR && es->eType != ET_PLAYER;
}

int BG_TeamFriendlyFireType() { return scr_team_fftype->current.integer; }

void BG_HudElemFadeColor(const hudelem *elem, int time, HudElemColor *result)
{
    const int elapsed = time - elem->fadeStartTime;
    // A fade time of zero falls through to the final colour, which also keeps the division below
    // from dividing by zero.
    if (elem->fadeTime > 0 && elapsed < elem->fadeTime)
    {
        // A fade that starts in the future has negative elapsed time and is held at the starting
        // colour.
        const float f = static_cast<float>(elapsed > 0 ? elapsed : 0) / static_cast<float>(elem->fadeTime);
        // The difference is taken as an int, so fading downwards works: from 200 to 100 at a
        // quarter gives 175. Fractions are dropped, not rounded.
        auto channel = [f](uint8_t from, uint8_t to) {
            return static_cast<uint8_t>(static_cast<int>(from + (to - from) * f));
        };
        result->r = channel(elem->fromColor.r, elem->color.r);
        result->g = channel(elem->fromColor.g, elem->color.g);
        result->b = channel(elem->fromColor.b, elem->color.b);
        result->a = channel(elem->fromColor.a, elem->color.a);
        return;
    }
    *result = elem->color;
}

// --- Config-string categories -------------------------------------------------------------

int BG_ConfigStringCategoryIndex(int index)
{
    for (int i = 0; bg_configStringCategories[i].count; i++)
    {
        const ConfigStringCategory &category = bg_configStringCategories[i];
        // Index 300 gives 1, while 1340 lies in a gap and gives the category count.
        if (index >= category.first && index < category.first + category.count)
            return i;
    }
    return CONFIG_STRING_CATEGORY_COUNT;
}

const char *BG_ConfigStringCategoryName(int index)
{
    const int category = BG_ConfigStringCategoryIndex(index);
    // The comparison keeps the empty row's null name from being returned.
    return category < CONFIG_STRING_CATEGORY_COUNT ? bg_configStringCategories[category].name : "UNKNOWN";
}

bool BG_IsConfigStringCategoryStart(int index)
{
    for (int i = 0; bg_configStringCategories[i].count; i++)
    {
        if (bg_configStringCategories[i].first == index)
            return true;
    }
    return false;
}

void BG_ValidateCategorySize(int category, int size)
{
    if (category < 0 || category >= CONFIG_STRING_CATEGORY_COUNT)
        return;
    const ConfigStringCategory &row = bg_configStringCategories[category];
    // A size equal to the count already raises the error, so 32 entries in SCRIPT_MENUS fail and
    // 31 is the most allowed.
    if (size >= row.count)
        Com_RaiseError(ERR_DROP, "\025BG_ValidateCategorySize: constConfigString category CS_%s has overflowed at %i.",
                       row.name, size);
    // For a category of 32 the limit is 28.8, so the warning starts at 29 entries.
    if (static_cast<float>(size) >= 0.9f * static_cast<float>(row.count))
        Com_PrintToChannel(
            CON_CHANNEL_SYSTEM,
            "WARNING: constConfigString category CS_%s is occupying more then 90 percent of the available space.\n",
            row.name);
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "BG_ValidateCategorySize: constConfigString category CS_%s size: %i of %i\n",
                       row.name, size, row.count);
}

// --- Helpers of the client side --------------------------------------------------------------

float BG_DamageTimerSpeedScale(int damageTimer)
{
    // A maximum of zero gives full speed, and testing it here keeps it out of the division.
    if (damageTimer == 0 || player_dmgtimer_maxTime->current.value == 0.0f)
        return 1.0f;
    // The reduction grows with the timer: with a scale of 0.5, a timer of 50 and a maximum of 100,
    // the result is 0.75.
    return 1.0f - player_dmgtimer_minScale->current.value * static_cast<float>(damageTimer) /
                      player_dmgtimer_maxTime->current.value;
}

int BG_StanceMoveTableLookup(int row, int kind)
{
    static const int table[3][3] = {{1, 14, 15}, {3, 3, 3}, {2, 16, 17}};
    if (row < 0 || row > 2)
        row = 0;
    // Kind 0 picks the first column, 14 the second and every other value the third. Row 1 holds 3
    // throughout, so there the kind makes no difference.
    const int column = kind == 0 ? 0 : kind == 14 ? 1 : 2;
    return table[row][column];
}

float BG_ViewBobRate(int stanceRow, float speed, float divisor, int column, bool sprinting)
{
    static const float rates[12] = {0.335f, 0.305f, 0.25f, 0.24f, 0.34f, 0.315f,
                                    0.36f,  0.325f, 0.25f, 0.24f, 0.34f, 0.315f};
    // A zero divisor has no rate to give.
    if (divisor == 0.0f)
        return 0.0f;
    // Sprinting in row 0 uses its own setting and ignores the column; in other rows the sprint
    // flag has no effect.
    if (stanceRow == 0 && sprinting)
        return speed / divisor * player_sprintCameraBob->current.value;
    // Two columns per row: row 1, column 1 is entry 3, a rate of 0.24. The bounds test applies to
    // the combined index, not to row and column separately.
    const int index = stanceRow * 2 + column;
    if (index < 0 || index >= 12)
        return 0.0f;
    return speed / divisor * rates[index];
}

void BG_BendDirectionTowards(const float normal[3], const float preferred[3], float result[3])
{
    float p[3] = {preferred[0], preferred[1], preferred[2]};
    // A preferred direction shorter than one unit is replaced by straight up; longer ones are used
    // without normalizing.
    if (Math_LengthVec3(p) < 1.0f)
        p[0] = p[1] = 0.0f, p[2] = 1.0f;
    float d[3] = {-normal[0], -normal[1], -normal[2]};
    Math_NormalizeVec3(d, d);
    // A mostly upward preference demands closer agreement before the bending stops.
    const float threshold = p[2] > 0.8f ? 0.7f : 0.3f;
    // A direction exactly opposite the preferred one never bends toward it
    // by halves: the loop is bounded and then settles on the preferred one.
    int bends = 0;
    // Each pass adds half the preferred direction and normalizes again. Starting level with
    // straight up preferred, the dot product goes from 0 to about 0.45 and then 0.73, so the 0.7
    // limit is met after two passes.
    while (Math_DotVec3(d, p) < threshold)
    {
        if (++bends > 64)
        {
            Math_NormalizeVec3(p, d);
            break;
        }
        Math_MultiplyAddVec3(d, 0.5f, p, d);
        Math_NormalizeVec3(d, d);
    }
    Math_CopyVec3(d, result);
}

bool BG_PlayerIsSprinting(const PlayerNetState *ps)
{
    // A start of zero means no sprint; otherwise the player sprints while the latest start is
    // newer than the latest end.
    return ps->sprintState.lastSprintStart && ps->sprintState.lastSprintStart > ps->sprintState.lastSprintEnd;
}
