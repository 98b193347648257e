// Mantling: a standing player facing a ledge marked for climbing presses
// jump, the ledge is measured, one of seven climbing animations is chosen by
// its height, and the root motion of that animation (and of an over
// animation for a climb over the obstacle) drives the player for the
// following steps.  The same checks offer weapon mounts on ledges and, for
// prone players, bipod mounts on the ground.
#include "playersim/bg_local.h"

#include "animation/animation.h"
#include "universal/com_startup.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <cmath>
#include <cstdio>

// Finds a ledge in front of the player, decides whether he can climb onto or over it, and then
// carries him along the root motion of the chosen animations. Mantle_Check probes for a marked
// surface and passes a MantleCheck through the ledge tests; if jump is pressed, Mantle_Start
// copies the result into mantleState and sets PMF_MANTLING. From then on Mantle_Move advances the
// timer and the origin until the animations run out. The dvars must be registered before these
// calls, and Mantle_BuildAnimTree must have succeeded before a climb can start.
const DvarRecord *mantle_enable;
const DvarRecord *mantle_debug;
const DvarRecord *mantle_check_range;
const DvarRecord *mantle_check_radius;
const DvarRecord *mantle_check_angle;
const DvarRecord *mantle_view_yawcap;
const DvarRecord *vehicle_push_during_mantle;
const DvarRecord *prone_bipod_enable;

namespace
{
// Surface flags of mantle brushes.
constexpr int SURF_MANTLE_ON = 0x2000000;
constexpr int SURF_MANTLE_OVER = 0x4000000;
constexpr int SURF_MOUNT = 0x8000000;
constexpr int CONTENTS_MANTLE = 0x1000000;

// mantleState.flags
constexpr int MANTLE_OVER = 0x1;
constexpr int MANTLE_ON = 0x2;
constexpr int MANTLE_FORCE_CROUCH = 0x4;
constexpr int MANTLE_FORCE_STAND = 0x8;
constexpr int MANTLE_AVAILABLE = 0x10;
constexpr int MANTLE_MOUNTABLE = 0x20;
constexpr int MANTLE_MOUNT_OFFERED = 0x40;
constexpr int MANTLE_ENDED = 0x80;
constexpr int MANTLE_NO_LEDGE_MOUNTS = 0x100;
constexpr int MANTLE_BIPOD_MOUNT = 0x200;

constexpr int MANTLE_ANIM_COUNT = 11;
constexpr int MANTLE_ROW_COUNT = 7;
constexpr int MANTLE_MOVETYPE_BASE = 21;  // movement type of set entry 0 in the animation script
constexpr float PLAYER_HALF_WIDTH = 15.0f;

const char *const bg_mantleAnimNames[MANTLE_ANIM_COUNT] = {
    "mp_mantle_root",      "mp_mantle_up_57",    "mp_mantle_up_51",        "mp_mantle_up_45",
    "mp_mantle_up_39",     "mp_mantle_up_33",    "mp_mantle_up_27",        "mp_mantle_up_21",
    "mp_mantle_over_high", "mp_mantle_over_mid", "player_mantle_over_low",
};

struct MantleRow
{
    float height;
    int climbAnim;  // entry of the animation set
    int overAnim;
};

// Heights fall in steps of 6. The first index is the climb onto a ledge of that height, the second
// the part that follows when the player goes over. Mantle_BuildAnimTree checks both against the
// animations, so a changed height needs a matching animation.
const MantleRow bg_mantleRows[MANTLE_ROW_COUNT] = {
    {57.0f, 1, 8}, {51.0f, 2, 8}, {45.0f, 3, 9}, {39.0f, 4, 9}, {33.0f, 5, 9}, {27.0f, 6, 10}, {21.0f, 7, 10},
};
constexpr int MANTLE_LOW_OVER_ANIM = 10;

// These distances serve twice: the ledge traces probe with them, and the animations must move the
// root by the same amounts. Changing one without the animations makes Mantle_BuildAnimTree raise
// an error.
const float bg_climbForward = 16.0f;
const float bg_overForward = 31.0f;
const float bg_overDrop = -18.0f;

// What one call of Mantle_Check learns about the obstacle. It lives only for that call;
// Mantle_Start takes over what the climb needs.
struct MantleCheck
{
    // Horizontal unit vector pointing into the surface, not the way the player looks.
    float direction[3];
    float start[3];
    float ledge[3];
    // Where the climb leaves the player: on the ledge, or beyond and below it when he goes over.
    float end[3];
    // Uses the bits of mantleState.flags, because Mantle_Start assigns it there as a whole.
    int flags;
};

// Null until Mantle_BuildAnimTree succeeds. While it is null the animation lengths are 0 and no
// climb starts.
XAnimSet *bg_mantleAnims;

void Mantle_DebugPrint(const char *text)
{
    if (mantle_debug->current.enabled)
        Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP, "%s\n", text);
}

// Clamps the index, so a transIndex out of range in the player state still gives a valid row.
const MantleRow &Mantle_Row(int transIndex)
{
    if (transIndex < 0)
        transIndex = 0;
    else if (transIndex >= MANTLE_ROW_COUNT)
        transIndex = MANTLE_ROW_COUNT - 1;
    return bg_mantleRows[transIndex];
}

int Mantle_AnimLengthMs(int entry) { return bg_mantleAnims ? XAnim_LeafDurationMs(bg_mantleAnims, entry) : 0; }

// The over animation counts only while MANTLE_OVER is set, so the flags must be final before this
// is asked.
int Mantle_TotalLengthMs(const MantleState *mantle)
{
    const MantleRow &row = Mantle_Row(mantle->transIndex);
    int total = Mantle_AnimLengthMs(row.climbAnim);
    if (mantle->flags & MANTLE_OVER)
        total += Mantle_AnimLengthMs(row.overAnim);
    return total;
}

// The root translation of a set entry at a fraction of it.
void Mantle_AnimTranslation(int entry, float fraction, float out[3])
{
    float rotation[2];
    float translation[4] = {};
    // The set is used without a null test: callers must have made sure that it exists.
    XAnim_CalcDeltaAtTime(bg_mantleAnims, entry, fraction, rotation, translation);
    Math_CopyVec3(translation, out);
}

void Mantle_Trace(PlayerMoveRecord *pm, TraceResult *trace, const float start[3], const float mins[3],
                  const float maxs[3], const float end[3])
{
    PM_PlayerTrace(pm, trace, start, mins, maxs, end, pm->playerState->clientNum, static_cast<int>(pm->traceMask));
}

void Mantle_ReachedPoint(const float start[3], const float end[3], float fraction, float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = start[i] + fraction * (end[i] - start[i]);
}

bool Mantle_HoldsMountableWeapon(const PlayerNetState *ps)
{
    if (ps->weapon <= 0)
        return false;
    const WeaponDef *weapon = PM_HeldWeaponDef(ps);
    return weapon && weapon->mountableWeapon;
}

// An offer holds only until the next Mantle_Check, which withdraws it first, so it must be made
// again each time.
void Mantle_OfferMount(PlayerNetState *ps, const float origin[3], float yaw)
{
    PlayerMoveSideState *side = BG_PlayerSideState(ps->clientNum);
    side->mountAvailable = 1;
    Math_CopyVec3(origin, side->mountOrigin);
    side->mountYaw = yaw;
    ps->cursorHintEntIndex = ENTITYNUM_NONE;
}

void Mantle_CheckProneBipod(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    // The body must lie nearly level, with a pitch under 8 degrees either way.
    if (!Mantle_HoldsMountableWeapon(ps) || !BG_CanStartReviveOrUse(ps) || std::fabs(ps->proneDirectionPitch) >= 8.0f)
        return;
    const float angles[3] = {ps->proneDirectionPitch, ps->proneDirection, 0.0f};
    float forward[3];
    Math_AnglesToVectors(angles, forward, nullptr, nullptr);
    const float mins[3] = {-2.0f, -2.0f, 0.0f};
    const float maxs[3] = {2.0f, 2.0f, 4.0f};
    TraceResult trace;
    float rest[3];
    // The first condition is ground for the weapon: a small box 16 units ahead must meet something
    // within 3 units below.
    Math_MultiplyAddVec3(ps->origin, 16.0f, forward, rest);
    const float restBelow[3] = {rest[0], rest[1], rest[2] - 3.0f};
    Mantle_Trace(pm, &trace, rest, mins, maxs, restBelow);
    if (trace.fraction >= 1.0f)
        return;
    // The second condition is support behind the player. The box goes back 40 units from 8 above
    // the origin; hitting something on the way is enough, otherwise the ground must lie within 24
    // units below the point reached.
    const float raised[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + 8.0f};
    float back[3];
    Math_MultiplyAddVec3(raised, -40.0f, forward, back);
    Mantle_Trace(pm, &trace, raised, mins, maxs, back);
    bool offer = trace.fraction < 1.0f;
    if (!offer)
    {
        const float below[3] = {back[0], back[1], back[2] - 24.0f};
        Mantle_Trace(pm, &trace, back, mins, maxs, below);
        offer = trace.fraction < 1.0f;
    }
    if (offer)
    {
        Mantle_OfferMount(ps, ps->origin, ps->viewangles[1]);
        ps->mantleState.flags |= MANTLE_MOUNT_OFFERED | MANTLE_BIPOD_MOUNT;
    }
}

// Offers a weapon mount on the ledge just found. The ledge must be less than 50 units above or
// below the origin and within 30 degrees of the view, and there must be floor to stand on in front
// of it.
void Mantle_CheckLedgeMount(PlayerMoveRecord *pm, MantleCheck *check)
{
    PlayerNetState *ps = pm->playerState;
    if ((ps->mantleState.flags & MANTLE_NO_LEDGE_MOUNTS) || !Mantle_HoldsMountableWeapon(ps) ||
        !(check->flags & MANTLE_MOUNTABLE) || std::fabs(check->ledge[2] - ps->origin[2]) >= 50.0f ||
        !BG_CanStartReviveOrUse(ps))
        return;
    float view[3];
    float toLedge[3] = {check->ledge[0] - ps->origin[0], check->ledge[1] - ps->origin[1], 0.0f};
    Math_YawToVectors(ps->viewangles[1], view, nullptr);
    view[2] = 0.0f;
    // Straight above or below the ledge there is no horizontal direction to compare with the view.
    if (Math_NormalizeVec3(toLedge, toLedge) == 0.0f)
        return;
    // Rounding can push the dot product of two unit vectors just past 1. acos would then give NaN,
    // and the comparison below would be false and let the angle pass.
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, Math_DotVec3(view, toLedge)));
    if (std::acos(cosine) * 57.29577951308232 >= 30.0)
        return;
    const float yaw = Math_YawOfVec2(check->direction);
    float forward[3];
    Math_YawToVectors(yaw, forward, nullptr);
    float spot[3];
    // The standing spot lies 36 units back from the ledge, and its floor must be found within 6
    // units above or below the player's origin.
    Math_MultiplyAddVec3(check->ledge, -36.0f, forward, spot);
    const float top[3] = {spot[0], spot[1], ps->origin[2] + 6.0f};
    const float bottom[3] = {spot[0], spot[1], ps->origin[2] - 6.0f};
    const float mins[3] = {-2.0f, -2.0f, 0.0f};
    const float maxs[3] = {2.0f, 2.0f, 4.0f};
    TraceResult trace;
    Mantle_Trace(pm, &trace, top, mins, maxs, bottom);
    if (trace.fraction >= 1.0f)
        return;
    Mantle_OfferMount(ps, check->ledge, yaw);
    ps->mantleState.flags = (ps->mantleState.flags & ~MANTLE_BIPOD_MOUNT) | MANTLE_MOUNT_OFFERED;
    // Repeated in check because Mantle_Start overwrites the player's flags with these.
    check->flags |= MANTLE_MOUNT_OFFERED;
}

int Mantle_NearestRow(float height)
{
    int best = 0;
    for (int row = 1; row < MANTLE_ROW_COUNT; row++)
    {
        // The strict comparison keeps the earlier, higher row on a tie: a ledge of 48 lies 3 from
        // both 51 and 45 and gets the row of 51.
        if (std::fabs(bg_mantleRows[row].height - height) < std::fabs(bg_mantleRows[best].height - height))
            best = row;
    }
    return best;
}

// Commits the player to the climb. The row and the flags must be stored before the length and the
// total movement are computed, since both depend on them.
void Mantle_Start(PlayerMoveRecord *pm, MantleCheck *check)
{
    PlayerNetState *ps = pm->playerState;
    MantleState *mantle = &ps->mantleState;
    mantle->yaw = Math_WrapAngle360(Math_YawOfVec2(check->direction));
    mantle->timer = 0;
    mantle->transIndex = Mantle_NearestRow(check->ledge[2] - check->start[2]);
    mantle->flags = check->flags;
    const int duration = Mantle_TotalLengthMs(mantle);
    float delta[3];
    Mantle_GetAnimDelta(mantle, duration, delta);
    // The origin is set back from the end point by the whole root motion, so that the animation
    // finishes exactly there. For a ledge of 43 the row of 45 is used, so the climb begins 2 units
    // below the old origin instead of ending 2 units too high.
    Math_SubtractVec3(check->end, delta, ps->origin);
    ps->pm_flags |= PMF_MANTLING;
    ps->eFlags |= 0x8000;
    Math_CopyVec3(check->end, pm->mantleEndOrigin);
    pm->mantleDuration = duration;
    pm->mantleStarted = true;
}

// Looks for a ledge reachable from one probe height. False lets the caller try a lower height;
// true ends the search, even if the climb was only offered or the surface only allows a mount.
bool Mantle_CheckLedge(PlayerMoveRecord *pm, MantleCheck *check, float height)
{
    PlayerNetState *ps = pm->playerState;
    if (mantle_debug->current.enabled)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Checking for ledge at %f units", height);
        Mantle_DebugPrint(text);
    }
    const float *s = check->start;
    const float *d = check->direction;
    const float boxMins[3] = {-PLAYER_HALF_WIDTH, -PLAYER_HALF_WIDTH, 0.0f};
    const float lowMaxs[3] = {PLAYER_HALF_WIDTH, PLAYER_HALF_WIDTH, 30.0f};
    const float crouchMaxs[3] = {PLAYER_HALF_WIDTH, PLAYER_HALF_WIDTH, 50.0f};
    const float standMaxs[3] = {PLAYER_HALF_WIDTH, PLAYER_HALF_WIDTH, 70.0f};
    TraceResult trace;

    const float raised[3] = {s[0], s[1], s[2] + height};
    float ahead[3];
    // The space above the ledge must be open: a box 30 high moves 16 units forward at the probe
    // height.
    Math_MultiplyAddVec3(raised, bg_climbForward, d, ahead);
    Mantle_Trace(pm, &trace, raised, boxMins, lowMaxs, ahead);
    if (trace.startSolid || trace.fraction < 1.0f)
    {
        Mantle_DebugPrint("Mantle Failed: Forward movement is blocked");
        return false;
    }

    // The box then drops to 18 above the player's origin, so a lower ledge is not found.
    const float floor[3] = {ahead[0], ahead[1], s[2] + 18.0f};
    Mantle_Trace(pm, &trace, ahead, boxMins, lowMaxs, floor);
    if (trace.startSolid || trace.fraction == 1.0f)
    {
        Mantle_DebugPrint("Mantle Failed: Can't find ledge");
        return false;
    }
    if (!trace.walkable)
    {
        Mantle_DebugPrint("Mantle Failed: Ledge is too steep");
        return false;
    }
    Mantle_ReachedPoint(ahead, floor, trace.fraction, check->ledge);

    // A trace from a point to itself only tells whether the box fits there; here it is 50 high.
    Mantle_Trace(pm, &trace, check->ledge, boxMins, crouchMaxs, check->ledge);
    if (trace.startSolid)
    {
        Mantle_DebugPrint("Mantle Failed: Player can't fit crouched on ledge");
        return false;
    }

    // Comes before the test of the climb flags, so that a surface marked only for mounting still
    // gets its offer.
    Mantle_CheckLedgeMount(pm, check);
    if (!(check->flags & (MANTLE_OVER | MANTLE_ON)))
        return true;

    // Set in both places: the player state shows the offer even without a climb, and check carries
    // it through the assignment in Mantle_Start.
    ps->mantleState.flags |= MANTLE_AVAILABLE;
    check->flags |= MANTLE_AVAILABLE;
    Mantle_DebugPrint("Mantle available!");

    Math_CopyVec3(check->ledge, check->end);
    if (check->flags & MANTLE_OVER)
    {
        float beyond[3];
        // Going over takes two free sweeps, 31 units forward and then 18 down. From a ledge 45
        // above the player the end point is 27 above his old level.
        Math_MultiplyAddVec3(check->ledge, bg_overForward, d, beyond);
        Mantle_Trace(pm, &trace, check->ledge, boxMins, crouchMaxs, beyond);
        bool clear = !trace.startSolid && trace.fraction == 1.0f;
        const float dropped[3] = {beyond[0], beyond[1], beyond[2] + bg_overDrop};
        if (clear)
        {
            Mantle_Trace(pm, &trace, beyond, boxMins, crouchMaxs, dropped);
            clear = !trace.startSolid && trace.fraction == 1.0f;
        }
        if (clear)
        {
            Math_CopyVec3(dropped, check->end);
        }
        else
        {
            // No room to drop down beyond the obstacle: climb onto it instead.
            check->flags = (check->flags & ~MANTLE_OVER) | MANTLE_ON;
        }
    }

    // The offer is already recorded, so without the button this is where the check stops.
    if (!(pm->command.buttons & BUTTON_JUMP))
        return true;
    // Without the animations there is no climb to play: the climb stays offered.
    if (!bg_mantleAnims)
        return true;

    if (!(ps->eFlags & 0x4))
    {
        // Standing room of 70 is tested at both points. A low ceiling over the ledge forces a
        // crouch during the climb; free height at the end point lets Mantle_Move ask for standing
        // up when the climb is done.
        Mantle_Trace(pm, &trace, check->ledge, boxMins, standMaxs, check->ledge);
        if (trace.startSolid)
            check->flags |= MANTLE_FORCE_CROUCH;
        Mantle_Trace(pm, &trace, check->end, boxMins, standMaxs, check->end);
        if (!trace.startSolid)
            check->flags |= MANTLE_FORCE_STAND;
    }
    Mantle_Start(pm, check);
    return true;
}

// Raises an error when an animation's full root motion is more than 1 unit off on an axis. The
// climb for a ledge of 45 must move 16 forward, 0 sideways and 45 up.
void Mantle_CheckTranslation(int entry, const float expected[3])
{
    float translation[3];
    Mantle_AnimTranslation(entry, 1.0f, translation);
    static const char axisNames[3] = {'X', 'Y', 'Z'};
    for (int axis = 0; axis < 3; axis++)
    {
        if (std::fabs(translation[axis] - expected[axis]) > 1.0f)
            Com_RaiseError(ERR_DROP, "Mantle anim [%s] has %c translation %f, should be %f\n",
                           bg_mantleAnimNames[entry], axisNames[axis], translation[axis], expected[axis]);
    }
}

void *Mantle_LeafAlloc(int size) { return Hunk_AllocAlign(size, 4); }
}  // namespace

// Has to run before the other mantling calls, which read these records without testing for null.
void Mantle_RegisterDvars()
{
    mantle_enable = Dvar_DeclareBool("mantle_enable", true, 0x180, "Enable player mantling");
    mantle_debug = Dvar_DeclareBool("mantle_debug", false, 0x180, "Show debug information for mantling");
    mantle_check_range = Dvar_DeclareFloat("mantle_check_range", 20.0f, 0.0f, 128.0f, 0x180,
                                           "The minimum distance from a player to a mantle surface to allow a mantle");
    mantle_check_radius = Dvar_DeclareFloat("mantle_check_radius", 0.1f, 0.0f, 15.0f, 0x180,
                                            "The player radius to test against while mantling");
    mantle_check_angle = Dvar_DeclareFloat("mantle_check_angle", 60.0f, 0.0f, 180.0f, 0x180,
                                           "The minimum angle from the player to a mantle surface to allow a mantle");
    mantle_view_yawcap = Dvar_DeclareFloat("mantle_view_yawcap", 60.0f, 0.0f, 180.0f, 0x180,
                                           "The angle at which to restrict a sideways turn while mantling");
    vehicle_push_during_mantle = Dvar_DeclareBool("vehicle_push_during_mantle", true, 0x180, "Enable player mantling");
    prone_bipod_enable = Dvar_DeclareBool("prone_bipod_enable", false, 0x180, "Enable bipods whilst prone");
}

// Without fast files the animation's parts are looked up by name first, with memory from the hunk;
// with them that step is skipped.
void BG_CreateAnimLeaf(XAnimSet *set, int index, const char *name)
{
    if (!Com_UsingFastFiles())
        XAnim_FindPartsOrDefault(name, Mantle_LeafAlloc);
    XAnimCreate(set, index, name);
}

void Mantle_BuildAnimTree(void *(*alloc)(int size))
{
    // A set that exists is kept, so calling this again does nothing until Mantle_ClearAnimTree.
    if (bg_mantleAnims)
        return;
    XAnimSet *set = XAnimCreateAnims("PLAYER_MANTLE", MANTLE_ANIM_COUNT, alloc);
    // Entry 0 is the blend node above the ten animations that follow it as entries 1 to 10.
    XAnimBlend(set, 0, bg_mantleAnimNames[0], 1, MANTLE_ANIM_COUNT - 1, 0);
    for (int entry = 1; entry < MANTLE_ANIM_COUNT; entry++)
        BG_CreateAnimLeaf(set, entry, bg_mantleAnimNames[entry]);
    // Checked before the set is kept, so that a broken set is not used and
    // the next game start builds it again.
    XAnimSet *previous = bg_mantleAnims;
    // Stored before the checks because Mantle_CheckTranslation reads the animations through this
    // pointer.
    bg_mantleAnims = set;
    try
    {
        for (const MantleRow &row : bg_mantleRows)
        {
            const float climb[3] = {bg_climbForward, 0.0f, row.height};
            const float over[3] = {bg_overForward, 0.0f, bg_overDrop};
            Mantle_CheckTranslation(row.climbAnim, climb);
            Mantle_CheckTranslation(row.overAnim, over);
        }
    }
    catch (...)
    {
        // The error goes on to the caller, but the pointer no longer refers to the rejected set.
        bg_mantleAnims = previous;
        throw;
    }
}

// Only forgets the set; its memory belongs to the allocator given to the build. Until the next
// build ledges are still offered but jump starts no climb.
void Mantle_ClearAnimTree() { bg_mantleAnims = nullptr; }

const XAnimSet *Mantle_AnimSet() { return bg_mantleAnims; }

// The two lowest rows, 27 and 21, use the low over animation and keep the weapon visible. The row
// alone decides, even for a climb that ends on the ledge.
bool Mantle_HidesWeapon(const PlayerNetState *ps)
{
    return mantle_enable->current.enabled && (ps->pm_flags & PMF_MANTLING) &&
           Mantle_Row(ps->mantleState.transIndex).overAnim != MANTLE_LOW_OVER_ANIM;
}

void Mantle_ClearHintFlags(PlayerNetState *ps) { ps->mantleState.flags &= ~(MANTLE_AVAILABLE | MANTLE_MOUNT_OFFERED); }

// Tells whether the hands are free, also for weapon mounts. The weapon must have at least one
// round in its clip, and the player must not be busy with a special movement.
bool BG_CanStartReviveOrUse(const PlayerNetState *ps)
{
    const int state = ps->weaponstate;
    // Of the states 0 to 28 only 0, 5, 6, 12 and 22 pass.
    if ((state >= 1 && state <= 4) || (state >= 7 && state <= 11) || (state >= 13 && state <= 21) ||
        (state >= 23 && state <= 28))
        return false;
    if (ps->eFlags & 0x300)
        return false;
    const WeaponDef *weapon = PM_HeldWeaponDef(ps);
    const int clip = weapon ? weapon->clipIndex : -1;
    // The range is tested before the clip index is used on ammoclip.
    if (clip < 0 || clip >= MAX_WEAPONS || ps->ammoclip[clip] < 1)
        return false;
    if (ps->pm_flags & (PMF_MANTLING | PMF_ON_LADDER | PMF_LADDER_RELEASED | PMF_SPRINTING | PMF_MELEE_CHARGE))
        return false;
    // PMF_JUMPED outlives the landing while the slowdown runs, so a standing player is refused
    // during that time too.
    if ((ps->pm_flags & PMF_JUMPED) && !(ps->pm_flags & PMF_PRONE))
        return false;
    return true;
}

// Gives the movement since the start of the climb at a time in milliseconds, turned to the climb's
// yaw. Mantle_Start uses the value at the end, Mantle_Move the difference of two times. Without
// animations the result is zero.
void Mantle_GetAnimDelta(const MantleState *mantle, int time, float result[3])
{
    result[0] = result[1] = result[2] = 0.0f;
    if (!bg_mantleAnims)
        return;
    const MantleRow &row = Mantle_Row(mantle->transIndex);
    const int climbLength = Mantle_AnimLengthMs(row.climbAnim);
    const int overLength = (mantle->flags & MANTLE_OVER) ? Mantle_AnimLengthMs(row.overAnim) : 0;
    float delta[3];
    if (time > climbLength && (mantle->flags & MANTLE_OVER))
    {
        // The over part starts where the climb ended, so the full climb is added to it and the
        // path has no jump at the change.
        Mantle_AnimTranslation(row.climbAnim, 1.0f, delta);
        float over[3];
        const float fraction =
            overLength > 0 ? std::fmin(static_cast<float>(time - climbLength) / static_cast<float>(overLength), 1.0f)
                           : 1.0f;
        Mantle_AnimTranslation(row.overAnim, fraction, over);
        Math_AddVec3(delta, over, delta);
    }
    else
    {
        // An animation of length 0 counts as finished, which also avoids a division by zero.
        const float fraction =
            climbLength > 0 ? std::fmin(static_cast<float>(time) / static_cast<float>(climbLength), 1.0f) : 1.0f;
        Mantle_AnimTranslation(row.climbAnim, fraction, delta);
    }
    float s;
    float c;
    Math_YawSinCos(mantle->yaw, &s, &c);
    // The animation moves along its own x axis. With a yaw of 90 a movement of (16, 0, 45) becomes
    // (0, 16, 45).
    result[0] = delta[0] * c - delta[1] * s;
    result[1] = delta[0] * s + delta[1] * c;
    result[2] = delta[2];
}

// Searches for a ledge in front of the player and leaves the outcome in mantleState and the side
// state. Old offers are withdrawn before the tests that can end the search, so a player who turns
// away does not keep one.
void Mantle_Check(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    Mantle_DebugPrint("====== Mantle Debug ======");
    // The mark of a finished climb lasts only until the next check.
    ps->mantleState.flags &= ~MANTLE_ENDED;
    BG_PlayerSideState(ps->clientNum)->mountAvailable = 0;
    if (!mantle_enable->current.enabled)
    {
        Mantle_DebugPrint("Mantle Failed: Not enabled");
        return;
    }
    ps->mantleState.flags &= ~(MANTLE_AVAILABLE | MANTLE_MOUNT_OFFERED);
    if (ps->pm_type > MOVE_LAST_STAND_LINKED)
    {
        Mantle_DebugPrint("Mantle Failed: Player is dead");
        return;
    }
    if (ps->pm_flags & PMF_MANTLING)
    {
        Mantle_DebugPrint("Mantle Failed: Player already mantling");
        return;
    }
    if (ps->eFlags & 0xC)
    {
        if ((ps->eFlags & 0x8) && prone_bipod_enable->current.enabled)
            Mantle_CheckProneBipod(pm);
        Mantle_DebugPrint("Mantle Failed: Player not standing");
        return;
    }

    // Looking up or down must not shorten the reach, so the view direction is flattened and
    // brought back to unit length.
    float d[3] = {step->forward[0], step->forward[1], 0.0f};
    Math_NormalizeVec3(d, d);
    const float r = mantle_check_radius->current.value;
    const float mins[3] = {-r, -r, 0.0f};
    const float maxs[3] = {r, r, 70.0f};
    float start[3];
    float end[3];
    // The probe starts behind the origin so that a surface touching the player is still ahead of
    // it. With a radius of 0.1 and a range of 20 it runs from 14.9 behind to 34.9 in front.
    Math_MultiplyAddVec3(ps->origin, -(PLAYER_HALF_WIDTH - r), d, start);
    Math_MultiplyAddVec3(ps->origin, PLAYER_HALF_WIDTH - r + mantle_check_range->current.value, d, end);
    TraceResult trace;
    // Only mantle brushes stop this trace. Ordinary obstacles are tested later, in
    // Mantle_CheckLedge, with the player's own mask.
    PM_PlayerTrace(pm, &trace, start, mins, maxs, end, ps->clientNum, CONTENTS_MANTLE);
    if (trace.startSolid || trace.allSolid)
    {
        Mantle_DebugPrint("Mantle Failed: Mantle brush is too thick");
        return;
    }
    if (trace.fraction == 1.0f)
    {
        Mantle_DebugPrint("Mantle Failed: No mantle surface found");
        return;
    }
    if (!(trace.surfaceFlags & (SURF_MANTLE_ON | SURF_MANTLE_OVER | SURF_MOUNT)))
    {
        Mantle_DebugPrint("Mantle Failed: No mantle surface with MANTLE_ON, MANTLE_OVER or MOUNT found");
        return;
    }
    // The reversed normal points from the player into the surface. The climb follows this
    // direction, so an oblique approach still goes straight over the edge.
    float n[3] = {-trace.normal[0], -trace.normal[1], 0.0f};
    // A floor or ceiling has no horizontal direction to climb in, and normalizing it would give
    // nothing useful.
    if (Math_LengthVec3(n) < 0.0001f)
    {
        Mantle_DebugPrint("Mantle Failed: Mantle surface has vertical normal");
        return;
    }
    Math_NormalizeVec3(n, n);
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, Math_DotVec3(d, n)));
    if (std::acos(cosine) * 57.29577951308232 > mantle_check_angle->current.value)
    {
        Mantle_DebugPrint("Mantle Failed: Player is not facing mantle surface");
        return;
    }

    MantleCheck check = {};
    Math_CopyVec3(n, check.direction);
    Math_CopyVec3(ps->origin, check.start);
    // Over wins when a surface carries both marks; Mantle_CheckLedge falls back to climbing on
    // when there is no room beyond.
    if (trace.surfaceFlags & SURF_MANTLE_OVER)
        check.flags = MANTLE_OVER;
    else if (trace.surfaceFlags & SURF_MANTLE_ON)
        check.flags = MANTLE_ON;
    if (trace.surfaceFlags & SURF_MOUNT)
        check.flags |= MANTLE_MOUNTABLE;

    // The highest probe comes first. A ledge under a low opening can block the box at 60, which
    // spans 60 to 90, and still be found at 40 or 20. A failed height leaves the flags in check
    // unchanged for the next one.
    const float heights[3] = {60.0f, 40.0f, 20.0f};
    for (float height : heights)
    {
        if (Mantle_CheckLedge(pm, &check, height))
            break;
    }
}

// Advances a running climb by one step. It makes no trace: the path was tested before the start,
// and the animation alone decides the movement.
void Mantle_Move(PlayerMoveRecord *pm, PlayerNetState *ps, PlayerMoveStep *step)
{
    if (!(ps->pm_flags & PMF_MANTLING) || !mantle_enable->current.enabled)
        return;
    MantleState *mantle = &ps->mantleState;
    mantle->flags &= ~MANTLE_AVAILABLE;
    if (mantle->flags & MANTLE_FORCE_CROUCH)
        BG_QueuePlayerEvent(ps, EV_STANCE_FORCE_CROUCH);

    const MantleRow &row = Mantle_Row(mantle->transIndex);
    const int climbLength = Mantle_AnimLengthMs(row.climbAnim);
    const int total = Mantle_TotalLengthMs(mantle);
    const int t0 = mantle->timer;
    int t1 = t0 + step->msec;
    // The last step is cut to what remains: at 980 of 1000, a step of 50 moves the player for 20
    // only.
    if (t1 > total)
        t1 = total;
    mantle->timer = t1;

    float a[3];
    float b[3];
    Mantle_GetAnimDelta(mantle, t0, a);
    Mantle_GetAnimDelta(mantle, t1, b);

    BG_QueuePlayerEvent(ps, EV_MANTLE);
    // Has to choose the same part as Mantle_GetAnimDelta, or the visible animation and the
    // movement would differ.
    const int entry = t1 > climbLength && (mantle->flags & MANTLE_OVER) ? row.overAnim : row.climbAnim;
    bg_moveSeams.animScriptAnimation(ps, 0, entry + MANTLE_MOVETYPE_BASE, true);

    float moved[3];
    Math_SubtractVec3(b, a, moved);
    Math_AddVec3(ps->origin, moved, ps->origin);
    // Velocity is in units per second and uses the time really advanced, not step->msec. A step
    // that advances no time would divide by zero, so the speed is cleared instead.
    if (t1 > t0)
        Math_ScaleVec3(moved, 1000.0f / static_cast<float>(t1 - t0), ps->velocity);
    else
        ps->velocity[0] = ps->velocity[1] = ps->velocity[2] = 0.0f;

    // With no animations the total is 0, so a climb whose set was cleared ends at the next step
    // instead of holding the player.
    if (t1 >= total)
    {
        ps->pm_flags &= ~PMF_MANTLING;
        pm->mantleStarted = false;
        // After going over the player is released below the ledge top, possibly still above the
        // ground, so the jump animation takes over.
        if (mantle->flags & MANTLE_OVER)
            bg_moveSeams.fireAnimEvent(ps, "JUMP", true);
        if (mantle->flags & MANTLE_FORCE_STAND)
            BG_QueuePlayerEvent(ps, EV_STANCE_FORCE_STAND);
        // The climb is over whatever posture it ends in.
        ps->eFlags &= ~0x8000;
        mantle->flags |= MANTLE_ENDED;
    }
}

// Gives Mantle_Move the parameters that the mantleMove seam expects.
void Mantle_MoveStep(PlayerMoveRecord *pm, PlayerMoveStep *step) { Mantle_Move(pm, pm->playerState, step); }

void Mantle_CapViewYaw(PlayerNetState *ps)
{
    if (!mantle_enable->current.enabled)
        return;
    float d = Math_WrappedAngleDifference(ps->mantleState.yaw, ps->viewangles[1]);
    const float cap = mantle_view_yawcap->current.value;
    // Inside the allowed range, its edges included, the view is left alone.
    if (d >= -cap && d <= cap)
        return;
    if (cap > 0.0f)
    {
        while (d < -cap)
            d += cap;
        while (d > cap)
            d -= cap;
    }
    ps->delta_angles[1] += d;
    // Puts the view on the edge it went past: with a climb yaw of 0 and a cap of 60, a view yaw of
    // 100 becomes 60. A cap of 0 holds the view at the climb's yaw.
    ps->viewangles[1] = Math_WrapAngle360(d <= 0.0f ? ps->mantleState.yaw + cap : ps->mantleState.yaw - cap);
}
