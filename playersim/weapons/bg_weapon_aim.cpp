// How a weapon's aim wanders: the spread cone and the per-command spread
// scale, the kick of each shot, the sway behind fast turns, and the view and
// weapon bob with idle drift, damage flinch and the gun-kick springs.
#include "playersim/weapons/bg_weapons_local.h"

#include "database/db_records.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
constexpr float PI = 3.14159265358979f;

// Any progress into aim counts, not just full aim, so callers that must fade still scale by
// fWeaponPosFrac themselves.
bool Scoped(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    return weapDef->adsOverlayReticle && ps->fWeaponPosFrac > 0.0f;
}

// The fraction is not clamped, so a value outside 0 to 1 extrapolates past the end points.
float Lerp(float from, float to, float fraction) { return from + (to - from) * fraction; }

// A random number is drawn even when low equals high, so a weapon with no range still advances the
// generator.
float Uniform(float low, float high) { return low + (high - low) * Math_RandomUnit(); }

// The bob amplitude (x horizontal, y vertical) of the player's stance.
const float *BobAmplitude(const PlayerNetState *ps, bool vertical, float *sprintScaled, float sprintScale)
{
    // Prone is tested first and wins over sprinting and crouching on both axes.
    const bool prone = ps->viewHeightTarget == 11;
    const bool crouched = ps->viewHeightTarget == 40;
    const bool sprinting = (ps->pm_flags & PMF_SPRINTING) != 0;
    const int axis = vertical ? 1 : 0;
    if (prone)
        return bg_bobAmplitudeProne->current.vector;
    // The two axes rank the stances differently. A player who is crouched and sprinting at once
    // gets the ducked amplitude horizontally but the sprinting one vertically.
    if (!vertical)
    {
        if (crouched)
            return bg_bobAmplitudeDucked->current.vector;
        if (sprinting)
        {
            // Only the requested axis is written and the caller's own buffer is returned, so the
            // caller must read that same axis and keep the buffer alive while it uses the result.
            sprintScaled[axis] = bg_bobAmplitudeSprinting->current.vector[axis] * sprintScale;
            return sprintScaled;
        }
    }
    else
    {
        if (sprinting)
        {
            sprintScaled[axis] = bg_bobAmplitudeSprinting->current.vector[axis] * sprintScale;
            return sprintScaled;
        }
        if (crouched)
            return bg_bobAmplitudeDucked->current.vector;
    }
    return bg_bobAmplitudeStanding->current.vector;
}

float Ease(float x) { return Math_EaseSigned(x); }

// Rises from 0 to its peak over duration, then eases back to 0 over tail. With 100 and 400, dt =
// 50 gives Ease(0.5), dt = 300 gives g = 0.5 and so 1 - Ease(0.5), and from dt = 500 on the result
// is 0.
float FlinchFactor(int dt, float duration, float tail)
{
    if (dt < duration)
        return Ease(static_cast<float>(dt) / duration);
    const float g = 1.0f - (static_cast<float>(dt) - duration) / tail;
    if (g <= 0.0f)
        return 0.0f;
    return 1.0f - Ease(1.0f - g);
}

// Idle amount and speed of a weapon at the player's aim.
void IdleSettings(const PlayerNetState *ps, const WeaponDef *weapDef, float *amount, float *speed)
{
    // The fallback of 80 and 1 is reached only by weapons that cannot aim down the sight. An
    // aimable weapon with a zero hip amount keeps that zero in the blend.
    if (weapDef->aimDownSight)
    {
        *amount = Lerp(weapDef->hipIdleAmount, weapDef->adsIdleAmount, ps->fWeaponPosFrac);
        *speed = Lerp(weapDef->hipIdleSpeed, weapDef->adsIdleSpeed, ps->fWeaponPosFrac);
    }
    else if (weapDef->hipIdleAmount == 0.0f)
    {
        *amount = 80.0f;
        *speed = 1.0f;
    }
    else
    {
        *amount = weapDef->hipIdleAmount;
        *speed = weapDef->hipIdleSpeed;
    }
}

// The prone bit is tested before the crouch bit, so prone wins when both are set.
float StanceIdleFactor(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    if (ps->eFlags & 0x8)
        return weapDef->idleProneFactor;
    if (ps->eFlags & 0x4)
        return weapDef->idleCrouchFactor;
    return 1.0f;
}

float MoveTowards(float current, float target, float step)
{
    if (current < target)
        return current + step < target ? current + step : target;
    return current - step > target ? current - step : target;
}

// The bob angle of a cycle byte.
float BobCycleAngleOf(int cycle) { return static_cast<float>(cycle & 0xFF) / 255.0f * (2.0f * PI) + 2.0f * PI; }

// The bob angle moved on by an eighth of a turn (and a whole one), as the
// weapon and scoped view bob use it.
float ShiftedBobAngle(float angle) { return angle + PI / 4.0f + 2.0f * PI; }

// The sine factors of one bob angle, each up to the amplitude it scales.
struct BobSines
{
    float vertical;           // (0.2 sin(4a + pi/2) + sin(2a)) * 0.75
    float horizontal;         // sin(a)
    float shiftedVertical;    // -(0.2 sin(4s + pi/2) + sin(2s)) * 0.75, s the shifted angle
    float shiftedHorizontal;  // -sin(s)
    float shiftedRoll;        // sin(s - 0.4712389)
};

// The sin(2a) term makes two vertical swings for each horizontal one, and the smaller term makes
// them uneven: the value peaks at 0.6 for a = pi/4 and bottoms out at -0.9 for a = 3pi/4.
float VerticalBobSine(float angle)
{
    return (0.2f * std::sin(4.0f * angle + PI / 2.0f) + std::sin(2.0f * angle)) * 0.75f;
}

// The factors of a bob angle as the plain form computes them.
BobSines BobSinesOf(float angle)
{
    BobSines sines;
    const float shifted = ShiftedBobAngle(angle);
    sines.vertical = VerticalBobSine(angle);
    sines.horizontal = std::sin(angle);
    sines.shiftedVertical = -(0.2f * std::sin(4.0f * shifted + PI / 2.0f) + std::sin(2.0f * shifted)) * 0.75f;
    sines.shiftedHorizontal = -std::sin(shifted);
    sines.shiftedRoll = std::sin(shifted - 0.4712389f);
    return sines;
}

// The bob angle takes only the 256 values of the cycle byte, so the factors
// of each are worked out once, at load, by the same float expressions (the
// empty asm keeps the compiler from folding any of them at build time, where
// its sine could round differently from the library's).
struct BobSineTable
{
    BobSines cycle[256];
    BobSineTable()
    {
        for (int i = 0; i < 256; i++)
        {
            int index = i;
            asm("" : "+r"(index));
            cycle[i] = BobSinesOf(BobCycleAngleOf(index));
        }
    }
};
// Filled during static initialisation, so a static initialiser in another source file that asks
// for a bob must not rely on it: it may run first and still read zeros.
const BobSineTable g_bobSineTable;

// The factors of the player's bob angle.
BobSines PlayerBobSines(const PlayerNetState *ps)
{
    // Both paths mask the cycle to one byte and use the same expressions, so the flag changes the
    // cost and not the result. A change to BobSinesOf reaches both.
    if (bg_bobSinesTabled)
        return g_bobSineTable.cycle[ps->bobCycle & 0xFF];
    return BobSinesOf(BG_BobCycleAngle(ps));
}

// The three bob terms of a shifted bob angle.
void BobTerms(const BobSines &sines, float verticalCap, float horizontalArg, float rollArg, float *vertical,
              float *horizontal, float *roll)
{
    *vertical = sines.shiftedVertical * (verticalCap < 10.0f ? verticalCap : 10.0f);
    *horizontal = sines.shiftedHorizontal * (horizontalArg < 10.0f ? horizontalArg : 10.0f);
    // Like the other two amplitudes, the roll's is capped at 10. Positive roll is then dropped, so
    // the tilt goes to one side only and stays level for the rest of the cycle.
    const float r = sines.shiftedRoll * (rollArg < 10.0f ? rollArg : 10.0f);
    *roll = r < 0.0f ? r : 0.0f;
}
}  // namespace

bool bg_bobSinesTabled = true;

// --- Spread ------------------------------------------------------------------------------------

void BG_PlayerWeaponSpread(const PlayerNetState *ps, const WeaponDef *weapDef, float *minSpread, float *maxSpread)
{
    // State 2 makes minimum and maximum equal, which fixes the cone whatever the spread scale is.
    // State 1, handled below, replaces only the maximum.
    if (ps->spreadOverrideState == 2)
    {
        *minSpread = *maxSpread = static_cast<float>(ps->spreadOverride);
    }
    else
    {
        // The cone follows the current view height, so it changes smoothly while the stance does.
        // Height 60 gives the standing values, 50 lies halfway to ducked, and 11 gives prone. At
        // exactly 40 the lower branch yields f = 1, so the two ranges meet without a jump.
        const float h = ps->viewHeightCurrent;
        if (h > 40.0f)
        {
            const float f = (h - 40.0f) / 20.0f;
            *minSpread = Lerp(weapDef->hipSpreadDuckedMin, weapDef->hipSpreadStandMin, f);
            *maxSpread = Lerp(weapDef->hipSpreadDuckedMax, weapDef->hipSpreadMax, f);
        }
        else
        {
            const float f = (h - 11.0f) / 29.0f;
            *minSpread = Lerp(weapDef->hipSpreadProneMin, weapDef->hipSpreadDuckedMin, f);
            *maxSpread = Lerp(weapDef->hipSpreadProneMax, weapDef->hipSpreadDuckedMax, f);
        }
        if (ps->spreadOverrideState == 1)
            *maxSpread = static_cast<float>(ps->spreadOverride);
    }
    // Applied last, so the perk also scales an overridden spread.
    if (ps->perks & (1 << 2))
    {
        *minSpread *= perk_weapSpreadMultiplier->current.value;
        *maxSpread *= perk_weapSpreadMultiplier->current.value;
    }
}

// Keeps aimSpreadScale between 0 and 255 by either growing it or letting it decay in each command.
// Turning, moving and being airborne add to it, except at full aim, while a spread override in
// state 1 only shrinks until it falls back inside the weapon's normal range.
void BG_UpdateAimSpreadScale(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapDef = Weap_Held(ps);
    const float t = step->frametime;
    float r = weapDef->hipSpreadDecayRate;
    // The scale is at most 255, so this subtraction empties it at once. The early return also
    // skips all growth, so such a weapon gathers no spread here.
    if (r == 0.0f)
    {
        ps->aimSpreadScale -= 255.0f;
        if (ps->aimSpreadScale < 0.0f)
            ps->aimSpreadScale = 0.0f;
        return;
    }
    float rangeMin;
    float rangeMax;
    // In the air the spread recovers at half the rate and the standing range applies whatever the
    // stance bits say. Linked players are left to the stance tests below.
    if (ps->groundEntityNum == ENTITYNUM_NONE && ps->pm_type != MOVE_LINKED)
    {
        r *= 0.5f;
        rangeMin = weapDef->hipSpreadStandMin;
        rangeMax = weapDef->hipSpreadMax;
    }
    else if (ps->eFlags & 0x8)
    {
        r *= weapDef->hipSpreadProneDecay;
        rangeMin = weapDef->hipSpreadProneMin;
        rangeMax = weapDef->hipSpreadProneMax;
    }
    else if (ps->eFlags & 0x4)
    {
        r *= weapDef->hipSpreadDuckedDecay;
        rangeMin = weapDef->hipSpreadDuckedMin;
        rangeMax = weapDef->hipSpreadDuckedMax;
    }
    else
    {
        rangeMin = weapDef->hipSpreadStandMin;
        rangeMax = weapDef->hipSpreadMax;
    }
    const float range = rangeMax - rangeMin;
    // A weapon whose spread range is empty has no override fraction.
    const float f = range != 0.0f ? (static_cast<float>(ps->spreadOverride) - rangeMin) / range : 1.0f;

    bool grew = false;
    // Here f is the override's range measured in normal ranges: with min 2, max 6 and an override
    // of 8 it is 1.5. Dividing the decay by f makes the wider cone shrink at the same absolute
    // speed as a normal one.
    if (ps->spreadOverrideState == 1)
    {
        if (f != 0.0f)
            ps->aimSpreadScale -= r * t / f * 255.0f;
        // Set although the scale shrank, so that the ordinary decay below is not subtracted a
        // second time.
        grew = true;
    }
    else if (ps->fWeaponPosFrac != 1.0f)
    {
        // All growth is gathered here as a rate per second. At full aim this branch is skipped and
        // the scale can only decay.
        float add = 0.0f;
        if (weapDef->hipSpreadTurnAdd != 0.0f && t > 0.0f)
        {
            // Command angles count 65536 units to a turn. The cast to unsigned gives 0 to 360
            // degrees, and the wrapped difference makes a step from 359 to 1 count as 2 degrees.
            const float dPitch = Math_WrappedAngleDifference(
                static_cast<float>(static_cast<uint16_t>(pm->command.angles[0])) * (360.0f / 65536.0f),
                static_cast<float>(static_cast<uint16_t>(pm->previousCommand.angles[0])) * (360.0f / 65536.0f));
            const float dYaw = Math_WrappedAngleDifference(
                static_cast<float>(static_cast<uint16_t>(pm->command.angles[1])) * (360.0f / 65536.0f),
                static_cast<float>(static_cast<uint16_t>(pm->previousCommand.angles[1])) * (360.0f / 65536.0f));
            // The division by t cancels the multiplication by t further down, so the growth
            // depends on the degrees turned and not on the command's length. Turning 10 degrees
            // with an add of 1 gives 0.1, or 25.5 units of scale.
            add += (std::fabs(dPitch) + std::fabs(dYaw)) * 0.01f * weapDef->hipSpreadTurnAdd / t;
        }
        if (weapDef->hipSpreadMoveAdd != 0.0f && (pm->command.forwardMove || pm->command.rightMove))
        {
            const float speed = std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
            // The ratio to the player's own speed makes slowed and hastened players gain alike,
            // and the test of ps->speed prevents a division by zero.
            if (speed > bg_aimSpreadMoveSpeedThreshold->current.value && ps->speed)
                add += speed * weapDef->hipSpreadMoveAdd / static_cast<float>(ps->speed);
        }
        // On its own this fills the scale from 0 to 255 in about 0.39 seconds. It also applies to
        // linked players, who were excluded from the airborne decay above.
        if (ps->groundEntityNum == ENTITYNUM_NONE)
            add += 2.56f;
        if (add * t > 0.0f)
        {
            ps->aimSpreadScale += add * t * 255.0f;
            grew = true;
        }
    }
    // Decay runs only in commands that added nothing, so even a small turn holds it off
    // completely.
    if (!grew)
        ps->aimSpreadScale -= r * t * 255.0f;
    // Once the override's cone fits the normal range, the scale is converted so the cone does not
    // jump. With f = 1.5 (min 2, max 6, override 8) a scale of 169 becomes 253.5, and min plus
    // scale/255 of the range is about 5.98 before and after.
    if (ps->spreadOverrideState == 1 && f * ps->aimSpreadScale < 255.0f)
    {
        ps->spreadOverrideState = 0;
        ps->aimSpreadScale = f * ps->aimSpreadScale;
    }
    if (ps->aimSpreadScale < 0.0f)
        ps->aimSpreadScale = 0.0f;
    if (ps->aimSpreadScale > 255.0f)
        ps->aimSpreadScale = 255.0f;
}

// --- Kick --------------------------------------------------------------------------------------

void BG_ApplyWeaponFireKick(PlayerNetState *ps, float gunKickVelocity[2], float viewKick[3])
{
    const WeaponDef *weapDef = BG_WeaponDefOrNone(BG_PlayerEffectiveWeapon(ps));
    const bool fullAim = ps->fWeaponPosFrac == 1.0f;
    // k stays 1 outside the restricted time. Within it the percentage scales view and gun kick
    // alike, so 40 percent gives k = 0.4.
    float k = 1.0f;
    if (ps->weaponRestrictKickTime > 0)
        k = 0.01f * (fullAim ? weapDef->adsGunKickReducedKickPercent : weapDef->hipGunKickReducedKickPercent);
    float pitch;
    float yaw;
    // The view kick takes its aimed ranges only at full aim, whereas the gun kick below switches
    // to them as soon as aiming has begun. Either way four random numbers are drawn in the same
    // order: view pitch, view yaw, gun pitch, gun yaw.
    if (fullAim)
    {
        pitch = Uniform(weapDef->adsViewKickPitchMin, weapDef->adsViewKickPitchMax);
        yaw = Uniform(weapDef->adsViewKickYawMin, weapDef->adsViewKickYawMax);
    }
    else
    {
        pitch = Uniform(weapDef->hipViewKickPitchMin, weapDef->hipViewKickPitchMax);
        yaw = Uniform(weapDef->hipViewKickYawMin, weapDef->hipViewKickYawMax);
    }
    // This reads the caller's previous viewKick[0], so the test must come before the value is
    // overwritten. The pitch drawn above is discarded in this case.
    if (weapDef->weaponType == WEAPTYPE_GAS && viewKick[0] == 0.0f)
        viewKick[0] = -0.001f;
    else
        viewKick[0] = -pitch * k;
    viewKick[1] = yaw * k;
    // Roll is derived from yaw, at half its size and in the opposite direction, and so needs no
    // draw of its own.
    viewKick[2] = -0.5f * yaw * k;

    float gunPitch;
    float gunYaw;
    if (ps->fWeaponPosFrac > 0.0f)
    {
        gunPitch = Uniform(weapDef->adsGunKickPitchMin, weapDef->adsGunKickPitchMax);
        gunYaw = Uniform(weapDef->adsGunKickYawMin, weapDef->adsGunKickYawMax);
    }
    else
    {
        gunPitch = Uniform(weapDef->hipGunKickPitchMin, weapDef->hipGunKickPitchMax);
        gunYaw = Uniform(weapDef->hipGunKickYawMin, weapDef->hipGunKickYawMax);
    }
    // The gun kick is added to the velocity, so quick shots build on each other, while the view
    // kick above is replaced by every shot.
    gunKickVelocity[0] += gunPitch * k;
    gunKickVelocity[1] += gunYaw * k;
}

// --- Sway --------------------------------------------------------------------------------------

void BG_ComputeWeaponSway(PlayerNetState *ps, float lastViewAngles[3], float swayOffset[3], float swayAngles[3],
                          float scale, int msec)
{
    // Returning here avoids dividing by zero below. Since lastViewAngles is left alone, a turn
    // made meanwhile is counted in full by the next call.
    if (msec == 0)
        return;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(BG_PlayerEffectiveWeapon(ps));
    float maxAngle = weapDef->swayMaxAngle;
    float lerpSpeed = weapDef->swayLerpSpeed;
    float pitchScale = weapDef->swayPitchScale;
    float yawScale = weapDef->swayYawScale;
    float horizScale = weapDef->swayHorizScale;
    float vertScale = weapDef->swayVertScale;
    if (weapDef->aimDownSight)
    {
        if (Scoped(ps, weapDef))
        {
            // With every scale and the clamp at zero, turning asks for no sway at all behind a
            // scope.
            maxAngle = lerpSpeed = pitchScale = yawScale = horizScale = vertScale = 0.0f;
        }
        else
        {
            const float f = ps->fWeaponPosFrac;
            maxAngle = Lerp(maxAngle, weapDef->adsSwayMaxAngle, f);
            lerpSpeed = Lerp(lerpSpeed, weapDef->adsSwayLerpSpeed, f);
            pitchScale = Lerp(pitchScale, weapDef->adsSwayPitchScale, f);
            yawScale = Lerp(yawScale, weapDef->adsSwayYawScale, f);
            horizScale = Lerp(horizScale, weapDef->adsSwayHorizScale, f);
            vertScale = Lerp(vertScale, weapDef->adsSwayVertScale, f);
        }
    }
    const float t = static_cast<float>(msec) * 0.001f;
    float delta[3];
    Math_WrappedAnglesDifference(ps->viewangles, lastViewAngles, delta);
    // The rates are in degrees per sixtieth of a second, which makes them independent of frame
    // length: 3 degrees in 50 ms gives 3 / (0.05 * 60) = 1.
    float pitchRate = delta[0] / (t * 60.0f);
    float yawRate = delta[1] / (t * 60.0f);
    // Clamping the rate before scaling bounds the sway however fast the player spins.
    pitchRate = pitchRate > maxAngle ? maxAngle : (pitchRate < -maxAngle ? -maxAngle : pitchRate);
    yawRate = yawRate > maxAngle ? maxAngle : (yawRate < -maxAngle ? -maxAngle : yawRate);
    // Yaw drives the sideways offset and pitch the vertical one. The forward component
    // swayOffset[0] is left as the caller had it.
    swayOffset[1] = Math_DecayTowards(yawRate * scale * horizScale, swayOffset[1], lerpSpeed, t);
    swayOffset[2] = Math_DecayTowards(pitchRate * scale * vertScale, swayOffset[2], lerpSpeed, t);
    swayAngles[0] = Math_DecayAngleTowards(pitchRate * scale * pitchScale, swayAngles[0], lerpSpeed, t);
    swayAngles[1] = Math_DecayAngleTowards(yawRate * scale * yawScale, swayAngles[1], lerpSpeed, t);
    // Stored last, because the difference above needs the angles of the previous call.
    for (int i = 0; i < 3; i++)
        lastViewAngles[i] = ps->viewangles[i];
}

// --- Bob ---------------------------------------------------------------------------------------

float BG_BobCycleAngle(const PlayerNetState *ps) { return BobCycleAngleOf(ps->bobCycle); }

// The cap limits the amplitude before the sine is applied, so a fast player's bob keeps its shape
// and only stops growing.
float BG_HorizontalBobAmount(const PlayerNetState *ps, float angle, float speed, float cap, float sprintScale)
{
    float scaled[2];
    const float *amplitude = BobAmplitude(ps, false, scaled, sprintScale);
    const float amount = speed * amplitude[0];
    return std::sin(angle) * (amount < cap ? amount : cap);
}

float BG_VerticalBobAmount(const PlayerNetState *ps, float angle, float speed, float cap, float sprintScale)
{
    float scaled[2];
    const float *amplitude = BobAmplitude(ps, true, scaled, sprintScale);
    const float amount = speed * amplitude[1];
    return VerticalBobSine(angle) * (amount < cap ? amount : cap);
}

void BG_EyeBobOffsets(const PlayerNetState *ps, float speed, float *vertical, float *horizontal)
{
    const float cap = bg_bobMax->current.value;
    if (!bg_bobSinesTabled)
    {
        const float angle = BG_BobCycleAngle(ps);
        *vertical = BG_VerticalBobAmount(ps, angle, speed, cap, 1.0f);
        *horizontal = BG_HorizontalBobAmount(ps, angle, speed, cap, 1.0f);
        return;
    }
    // The amounts of BG_VerticalBobAmount and BG_HorizontalBobAmount, with
    // the sines of the player's bob angle from the table.
    const BobSines sines = g_bobSineTable.cycle[ps->bobCycle & 0xFF];
    float scaled[2];
    // One buffer serves both calls because each amplitude is read out of it at once.
    const float vAmount = speed * BobAmplitude(ps, true, scaled, 1.0f)[1];
    *vertical = sines.vertical * (vAmount < cap ? vAmount : cap);
    const float hAmount = speed * BobAmplitude(ps, false, scaled, 1.0f)[0];
    *horizontal = sines.horizontal * (hAmount < cap ? hAmount : cap);
}

// Sums the damage flinch, the scope's idle drift and two kinds of bob into angles, which are
// cleared first. Only idleClock is changed in the player's lasting state, so calling this twice
// for one frame would advance the drift twice for an overlay weapon.
void BG_ComputeViewBobAngles(const ViewBobInput *input, float angles[3])
{
    PlayerNetState *ps = input->ps;
    const WeaponDef *weapDef = BG_WeaponDefOrNone(BG_PlayerEffectiveWeapon(ps));
    const float frac = ps->fWeaponPosFrac;
    const bool scoped = Scoped(ps, weapDef);
    angles[0] = angles[1] = angles[2] = 0.0f;

    if (input->damageTime)
    {
        // Aiming halves the flinch. An overlay weapon gets part of it back: at full aim e is 0.5 *
        // 1.5 = 0.75 instead of 0.5.
        float e = 1.0f - 0.5f * frac;
        if (weapDef->adsOverlayReticle)
            e *= 1.0f + 0.5f * frac;
        const float k = FlinchFactor(input->time - input->damageTime, 100.0f, 400.0f);
        angles[0] += input->damagePitch * k * e;
        angles[2] += input->damageRoll * k * e;
    }

    if (weapDef->adsOverlayReticle)
    {
        float amount;
        float speed;
        IdleSettings(ps, weapDef, &amount, &speed);
        float factor = input->idleStanceFactor;
        // The stepped factor stays local and is not written back. BG_ComputeWeaponBobAngles is the
        // one that stores its stepped value.
        if (frac != 0.0f)
            factor = MoveTowards(factor, StanceIdleFactor(ps, weapDef), 0.5f * input->frametime);
        *input->idleClock += static_cast<int>(speed * ps->holdBreathScale * input->frametime * 1000.0f);
        // holdBreathScale slows the clock and also shrinks the amplitude, so at 0 the drift both
        // stops and vanishes. The factor frac removes it at the hip.
        const float m = amount * factor * frac * ps->holdBreathScale;
        const float clock = static_cast<float>(*input->idleClock);
        // The two axes run at different rates, with periods of about 9.0 and 6.3 seconds at speed
        // 1, so the aim wanders instead of tracing one line.
        angles[1] += std::sin(clock * 0.0007f) * m * 0.01f;
        angles[0] += std::sin(clock * 0.001f) * m * 0.01f;
    }

    float scaled[2];
    const float *vAmp = BobAmplitude(ps, true, scaled, 1.0f);
    // The value is copied out because vAmp may point into scaled, which the next call can write
    // to.
    const float vAmplitude = vAmp[1];
    const float *hAmp = BobAmplitude(ps, false, scaled, 1.0f);
    const float hAmplitude = hAmp[0];
    if (scoped || weapDef->adsOverlayReticle)
    {
        const BobSines sines = PlayerBobSines(ps);
        const float s = 0.16f * input->horizontalSpeed;
        float vertical;
        float horizontal;
        float roll;
        BobTerms(sines, s * vAmplitude, s * hAmplitude, 1.5f * s * hAmplitude, &vertical, &horizontal, &roll);
        if (frac != 0.0f)
        {
            // Goes from 1 at the hip to adsBobFactor at full aim.
            const float m = 1.0f - (1.0f - weapDef->adsBobFactor) * frac;
            vertical *= m;
            horizontal *= m;
            roll *= m;
        }
        // Weighting by frac lets the view take on this bob as the weapon's own bob fades out in
        // BG_ComputeWeaponBobAngles.
        angles[0] += vertical * frac;
        angles[1] += horizontal * frac;
        angles[2] += roll * frac;
    }

    if (!(ps->eFlags & 0x300) && frac != 0.0f && weapDef->adsViewBobMult != 0.0f)
    {
        const float v = input->horizontalSpeed;
        // This bob uses the full speed, not 0.16 of it, and is capped at 45. It also takes the
        // unshifted sines and is subtracted, so it is a separate motion from the one above.
        const float vCap = v * vAmplitude < 45.0f ? v * vAmplitude : 45.0f;
        const float hCap = v * hAmplitude < 45.0f ? v * hAmplitude : 45.0f;
        const BobSines sines = PlayerBobSines(ps);
        angles[0] -= sines.vertical * vCap * frac * weapDef->adsViewBobMult;
        angles[1] -= sines.horizontal * hCap * frac * weapDef->adsViewBobMult;
    }
}

// Adds up lean, aim pitch, movement rotation, idle drift, bob, flinch and gun kick, then takes the
// sway off pitch and yaw. The rotation, idle clock, stance factor and kick springs live behind
// pointers in input and advance by frametime, so this must run once per frame for each set of
// state.
void BG_ComputeWeaponBobAngles(const WeaponAnglesInput *input, float angles[3])
{
    PlayerNetState *ps = input->ps;
    const WeaponDef *w = BG_WeaponDefOrNone(BG_PlayerEffectiveWeapon(ps));
    // Sprint timing and the sprint bob come from the held weapon, while everything else uses the
    // effective one. The two definitions may differ.
    const WeaponDef *h = Weap_Held(ps);
    const float frac = ps->fWeaponPosFrac;
    const float t = input->frametime;
    const bool scoped = Scoped(ps, w);
    angles[0] = angles[1] = angles[2] = 0.0f;

    if (ps->leanf != 0.0f)
        angles[2] += -2.0f * Ease(ps->leanf);
    if (w->aimDownSight)
        angles[0] += frac * w->adsAimPitch;

    // Movement rotation.
    const bool prone = ps->eFlags & 0x8;
    const bool crouched = ps->eFlags & 0x4;
    const float minSpeed = prone ? w->proneRotMinSpeed : (crouched ? w->duckedRotMinSpeed : w->standRotMinSpeed);
    float target[3] = {0.0f, 0.0f, 0.0f};
    // At or below the minimum speed, and during a reload, the target stays zero, so the stored
    // rotation eases back instead of snapping.
    if (input->horizontalSpeed > minSpeed && ps->weaponstate != WEAPSTATE_RELOADING)
    {
        const float range = static_cast<float>(ps->speed) - minSpeed;
        // With a minimum of 100 and a player speed of 200, moving at 150 gives c = 0.5. The range
        // test prevents a division by zero when both speeds are equal.
        float c = range != 0.0f ? (input->horizontalSpeed - minSpeed) / range : 1.0f;
        c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
        const float rot[3][3] = {{w->proneRotP, w->proneRotY, w->proneRotR},
                                 {w->duckedRotP, w->duckedRotY, w->duckedRotR},
                                 {w->standRotP, w->standRotY, w->standRotR}};
        const int row = prone ? 0 : (crouched ? 1 : 2);
        for (int i = 0; i < 3; i++)
            target[i] = c * rot[row][i];
    }
    if (frac < 1.0f)
        for (float &value : target)
            value *= 1.0f - frac;
    float *rotation = input->movementRotation;
    // The prone rate applies only once the view has settled at exactly 11. On the way down the
    // ordinary rate is used.
    const float rate = ps->viewHeightCurrent == 11.0f ? w->posProneRotRate : w->posRotRate;
    for (int i = 0; i < 3; i++)
    {
        // The step shrinks with the distance left, so alone it would creep towards the target
        // without arriving. The floor of 0.1 per second makes it finish.
        float move = (target[i] - rotation[i]) * t * rate;
        const float least = 0.1f * t;
        if (std::fabs(move) < least)
            move = target[i] > rotation[i] ? least : -least;
        // Each step is cut off at the target. When the rotation is already there, move becomes
        // -least and this clamp puts it straight back.
        rotation[i] = (move > 0.0f) ? (rotation[i] + move > target[i] ? target[i] : rotation[i] + move)
                                    : (rotation[i] + move < target[i] ? target[i] : rotation[i] + move);
    }
    // A copy is blended with the sprint pose, so sprinting does not disturb the rotation carried
    // to the next frame.
    float applied[3] = {rotation[0], rotation[1], rotation[2]};
    // This range test relies on the sprint states being consecutive in the enum, from raise to
    // drop.
    if (ps->weaponstate >= WEAPSTATE_SPRINT_RAISE && ps->weaponstate <= WEAPSTATE_SPRINT_DROP)
    {
        float l = 1.0f;
        // l rises to 1 as weaponTime runs down: with 100 of 400 ms left it is 0.75. The drop below
        // uses the plain ratio and so falls to 0. A zero duration counts as fully in the sprint
        // pose.
        if (ps->weaponstate == WEAPSTATE_SPRINT_RAISE)
            l = h->sprintInTime ? 1.0f - static_cast<float>(ps->weaponTime) / static_cast<float>(h->sprintInTime)
                                : 1.0f;
        else if (ps->weaponstate == WEAPSTATE_SPRINT_DROP)
            l = h->sprintOutTime ? static_cast<float>(ps->weaponTime) / static_cast<float>(h->sprintOutTime) : 1.0f;
        const float sprint[3] = {w->sprintRotP, w->sprintRotY, w->sprintRotR};
        // The sprint pose is weighted by l twice, so it comes in late: at l = 0.5 the result is
        // half the movement rotation plus a quarter of the sprint rotation.
        for (int i = 0; i < 3; i++)
            applied[i] += l * (l * sprint[i] - applied[i]);
    }
    // The rotation is gone by half aim: a fraction of 0.25 leaves 0.5, and from 0.5 on nothing is
    // applied.
    float rotationScale = 0.0f;
    if (frac == 0.0f)
        rotationScale = 1.0f;
    else if (frac < 0.5f)
        rotationScale = 1.0f - 2.0f * frac;
    for (int i = 0; i < 3; i++)
        angles[i] += applied[i] * rotationScale;

    // Idle drift.
    float amount;
    float speed;
    IdleSettings(ps, w, &amount, &speed);
    // Behind a scope the weapon's drift fades out while the view's drift, weighted by frac, fades
    // in. The stored stance factor rests meanwhile.
    if (scoped)
        amount *= 1.0f - frac;
    else
        *input->idleStanceFactor = MoveTowards(*input->idleStanceFactor, StanceIdleFactor(ps, w), 0.5f * t);
    const float m = amount * *input->idleStanceFactor;
    *input->idleClock += static_cast<int>(speed * t * 1000.0f);
    const float clock = static_cast<float>(*input->idleClock);
    // Roll, yaw and pitch share one clock but run at three different rates, so the drift does not
    // repeat quickly.
    angles[2] += std::sin(clock * 0.0005f) * m * 0.01f;
    angles[1] += std::sin(clock * 0.0007f) * m * 0.01f;
    angles[0] += std::sin(clock * 0.001f) * m * 0.01f;

    // Bob.
    const BobSines sines = PlayerBobSines(ps);
    const float s = 0.16f * input->horizontalSpeed;
    const bool sprinting = (ps->pm_flags & PMF_SPRINTING) != 0;
    float vAmp;
    float hAmp;
    // Unlike BobAmplitude, this takes the stance from eFlags and lets sprinting win over crouching
    // on both axes.
    if (prone)
    {
        vAmp = bg_bobAmplitudeProne->current.vector[1];
        hAmp = bg_bobAmplitudeProne->current.vector[0];
    }
    else if (!sprinting)
    {
        const float *amp = crouched ? bg_bobAmplitudeDucked->current.vector : bg_bobAmplitudeStanding->current.vector;
        vAmp = amp[1];
        hAmp = amp[0];
    }
    else
    {
        vAmp = h->sprintBobV * bg_bobAmplitudeSprinting->current.vector[1];
        hAmp = h->sprintBobH * bg_bobAmplitudeSprinting->current.vector[0];
    }
    float vertical;
    float horizontal;
    float roll;
    BobTerms(sines, s * vAmp, s * hAmp, 1.5f * s * hAmp, &vertical, &horizontal, &roll);
    if (frac != 0.0f)
    {
        // With adsBobFactor 0.25, a half-aimed weapon keeps 1 - 0.5 * 0.75 = 0.625 of its bob.
        const float mult = 1.0f - frac * (1.0f - w->adsBobFactor);
        vertical *= mult;
        horizontal *= mult;
        roll *= mult;
        // An overlay weapon's own bob dies out completely at full aim, where
        // BG_ComputeViewBobAngles moves the view instead.
        if (w->adsOverlayReticle)
        {
            vertical *= 1.0f - frac;
            horizontal *= 1.0f - frac;
            roll *= 1.0f - frac;
        }
    }
    angles[0] += vertical;
    angles[1] += horizontal;
    angles[2] += roll;

    // Flinch.
    if (input->damageTime)
    {
        // q sets both the strength and the timing: from the hip the flinch rises in 50 ms and
        // fades over 200, and at full aim it takes 100 and 400.
        const float q = 0.5f + 0.5f * frac;
        float e = q;
        // For an overlay weapon at full aim this leaves a quarter of the flinch on the gun.
        if (w->adsOverlayReticle && frac != 0.0f)
            e = q * (1.0f - 0.75f * frac);
        const float k = FlinchFactor(input->time - input->damageTime, 100.0f * q, 400.0f * q);
        angles[0] += 0.5f * k * e * input->damagePitch;
        angles[1] -= k * e * input->damageRoll;
        angles[2] += 0.5f * k * e * input->damageRoll;
    }

    // Gun-kick springs.
    float accel = w->hipGunKickAccel;
    float speedMax = w->hipGunKickSpeedMax;
    float speedDecay = w->hipGunKickSpeedDecay;
    float staticDecay = w->hipGunKickStaticDecay;
    if (w->aimDownSight)
    {
        accel = Lerp(accel, w->adsGunKickAccel, frac);
        speedMax = Lerp(speedMax, w->adsGunKickSpeedMax, frac);
        speedDecay = Lerp(speedDecay, w->adsGunKickSpeedDecay, frac);
        staticDecay = Lerp(staticDecay, w->adsGunKickStaticDecay, frac);
    }
    float *kick = input->gunKickAngles;
    float *velocity = input->gunKickVelocity;
    const float limits[2] = {w->gunMaxPitch, w->gunMaxYaw};
    // The two axes' springs do not act on each other: each axis runs the
    // frame's steps of at most 5 ms on its own.  A spring found at rest is
    // set to zero, and stays at rest through every later step, so its steps
    // end there.
    for (int i = 0; i < 2; i++)
    {
        float remaining = t;
        while (remaining > 0.0f)
        {
            // Short fixed steps keep the motion nearly the same at different frame rates: a 16 ms
            // frame runs as 5, 5, 5 and 1 ms.
            const float dt = remaining > 0.005f ? 0.005f : remaining;
            remaining -= dt;
            // Both conditions are needed. A spring crossing zero at speed has a small angle too,
            // and must not be stopped there.
            if (std::fabs(kick[i]) < 0.25f && std::fabs(velocity[i]) < 1.0f)
            {
                kick[i] = 0.0f;
                velocity[i] = 0.0f;
                break;
            }
            kick[i] += dt * velocity[i];
            if (kick[i] > limits[i])
            {
                // At the limit only the outward velocity is cancelled, so a gun already on its way
                // back is not held up.
                kick[i] = limits[i];
                if (velocity[i] > 0.0f)
                    velocity[i] = 0.0f;
            }
            else if (kick[i] < -limits[i])
            {
                kick[i] = -limits[i];
                if (velocity[i] < 0.0f)
                    velocity[i] = 0.0f;
            }
            // The pull towards zero has the same strength at every distance, unlike an ideal
            // spring, whose force grows with the angle.
            if (kick[i] > 0.0f)
                velocity[i] -= dt * accel;
            else if (kick[i] < 0.0f)
                velocity[i] += dt * accel;
            // Two brakes act in turn. This one is proportional and bites at high speed, and the
            // next takes off a constant amount and brings the velocity to exactly zero without
            // reversing it.
            velocity[i] -= dt * velocity[i] * speedDecay;
            velocity[i] = MoveTowards(velocity[i], 0.0f, dt * staticDecay);
            if (velocity[i] > speedMax)
                velocity[i] = speedMax;
            else if (velocity[i] < -speedMax)
                velocity[i] = -speedMax;
        }
    }
    // The springs above move only pitch and yaw, so the third component is added just as the
    // caller stored it.
    for (int i = 0; i < 3; i++)
        angles[i] += kick[i];

    for (int i = 0; i < 2; i++)
    {
        const float v = (angles[i] - input->swayAngles[i]) / 360.0f;
        // Wraps the result into -180 to 180 degrees: for 190, v is about 0.528, the floor is 1,
        // and the angle becomes -170. Roll gets neither sway nor wrapping.
        angles[i] = (v - std::floor(0.5f + v)) * 360.0f;
    }
}

void BG_LerpProneToDuckedOffset(float fraction, const WeaponDef *weapDef, float out[3])
{
    // Turns the fraction into a smooth S-curve: 0, 0.5 and 1 map to themselves, with a gentle
    // start and end.
    const float b = (std::sin(fraction * PI - PI / 2.0f) + 1.0f) / 2.0f;
    out[0] = weapDef->proneOfsF + b * (weapDef->duckedOfsF - weapDef->proneOfsF);
    out[1] = weapDef->proneOfsR + b * (weapDef->duckedOfsR - weapDef->proneOfsR);
    const float d = weapDef->duckedOfsU - weapDef->proneOfsU;
    // The height does not move in step with the other two offsets. When it rises, the power 0.2
    // makes it lead, reaching 0.87 of the way at b = 0.5. When it falls, the power 5 holds it back
    // to 0.03.
    out[2] = weapDef->proneOfsU + d * std::pow(b, d < 0.0f ? 5.0f : 0.2f);
}
