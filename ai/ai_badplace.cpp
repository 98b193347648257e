// Bad places: regions that actors of chosen teams avoid.  While one lasts,
// the path links leading into it carry a per-team count that searches for
// those teams refuse, and actors inside it are warned every 250 ms.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "game/game.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_bounds.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int BADPLACE_SLOTS = 256;
// Compared against level.time minus a place's lastEventTime, both in milliseconds.
constexpr int BADPLACE_WARN_PERIOD_MS = 250;
constexpr int BADPLACE_PING_MS = 250;
// The largest int32_t, so the test endTime <= level.time does not come true for such a place
// before the clock itself reaches that value.
constexpr int32_t BADPLACE_FOREVER = 2147483647;
// Margin handed to the cylinder test when a bare point is checked; Actor_InBadPlace passes 0
// instead, so the two can disagree close to an arc's edge.
constexpr float ARC_INSIDE_MARGIN = 15.0f;
constexpr int VOLUME_NODE_CAPACITY = 512;

BadPlace s_badPlaces[BADPLACE_SLOTS];
// A set flag only asks for removal. The slot keeps its shape, name and link counts until the next
// BadPlace_Update frees it, so code that walks the table still sees the place until then.
uint8_t s_removeFlags[BADPLACE_SLOTS];
// Every slot from this one up has been free and without a removal flag since
// the table was cleared: a slot gets a kind only in FinishCreation and a flag
// on a free slot only through BadPlace_RemoveByIndex, and both raise the
// bound.  The frame's walks stop at it, so a map without bad places walks
// nothing.
int s_slotBound;

// The bound only grows here: slot 7 raises it to at least 8, and freeing slot 7 later does not
// lower it. BadPlace_Init is what sets it back to 0.
void CoverSlot(int slot) { s_slotBound = std::max(s_slotBound, slot + 1); }

// A creation request waiting for BadPlace_Update. A nonzero name holds its own string reference
// from the moment it is queued until the queue is drained or shut down.
struct PendingBadPlace
{
    BadPlaceArc arc;
    uint32_t name;
    int32_t duration;
    int32_t teamFlags;
    uint8_t type;
};
PendingBadPlace s_pending[BADPLACE_SLOTS];
int s_pendingCount;

// Teams are bits 0 to 3 of teamFlags, so a value of 5 changes the counts of teams 0 and 2. The sum
// is made in int and clamped to 0..255 before it is stored, because in a uint8_t taking 1 from 0
// would wrap to 255 and close the link.
void ApplyDelta(PathLink &link, int teamFlags, int delta)
{
    for (int team = 0; team < 4; team++)
    {
        if (!(teamFlags & (1 << team)))
            continue;
        const int count = link.badPlaceCount[team] + delta;
        link.badPlaceCount[team] = static_cast<uint8_t>(count < 0 ? 0 : (count > 255 ? 255 : count));
    }
}

float Dist2DSq(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// Degrees from angle1 up to angle2, allowing for a wrap past 360: 350 to 10 gives -340, then 20.
// Equal angles give 0, not a whole turn.
float ArcSpan(const BadPlaceArc &arc)
{
    float span = arc.angle2 - arc.angle1;
    if (span < 0.0f)
        span += 360.0f;
    return span;
}

// An exact comparison: only the pair 0 and 360 counts as a full circle. Another pair that spans
// 360 degrees, such as 90 and 450, still goes through the edge tests in ArcCountsLink.
bool IsFullCircle(const BadPlaceArc &arc) { return arc.angle1 == 0.0f && arc.angle2 == 360.0f; }

// Centre of mass of the sector in the horizontal plane, at the height of the arc's origin.
// ArcCountsLink uses it to decide which way a link leads.
void ArcCentroid(const BadPlaceArc &arc, float *out)
{
    const float span = IsFullCircle(arc) ? 360.0f : ArcSpan(arc);
    Math_CopyVec3(arc.origin, out);
    // An empty span leaves the origin as the answer and keeps the division below from dividing by
    // zero.
    if (span <= 0.0f)
        return;
    // The sector formula 2r·sin(a)/(3a), with a being half the span in radians, rewritten for
    // degrees. Radius 100 and span 180 give 100 · 1 / 180 · 240 / pi, about 42.4; a full circle
    // gives practically 0, so its centroid is its origin.
    const float distance =
        arc.radius * std::sin(span * static_cast<float>(M_PI) / 360.0f) / span * 240.0f / static_cast<float>(M_PI);
    float forward[3], right[3];
    Math_YawToVectors(arc.angle1 + span * 0.5f, forward, right);
    out[0] += distance * forward[0];
    out[1] += distance * forward[1];
}

// Signed distance of the point in front of the plane through the origin.
float PlaneSide(const float *normal, const float *origin, const float *point)
{
    return normal[0] * (point[0] - origin[0]) + normal[1] * (point[1] - origin[1]);
}

// Decides whether the link from one node to another leads into the arc. The tests run from cheap
// to costly: direction, height, circle, then the sector's edges. Marking and unmarking both rely
// on it, so it must give the same answer for the same arc and nodes.
bool ArcCountsLink(const BadPlaceArc &arc, const float *centroid, const float *from, const float *to)
{
    // A link that ends farther from the centroid than it starts leads outward and is not counted,
    // which leaves the way out open. Equal distances pass.
    if (Dist2DSq(to, centroid) > Dist2DSq(from, centroid))
        return false;
    // Heights relative to the arc's origin. The link is dropped only when both ends are above the
    // slab or both are below it; one that passes through the slab goes on to the circle test.
    const float h1 = from[2] - arc.origin[2], h2 = to[2] - arc.origin[2];
    if ((h1 > arc.halfHeight && h2 > arc.halfHeight) || (h1 < -arc.halfHeight && h2 < -arc.halfHeight))
        return false;

    const float r2 = arc.radius * arc.radius;
    // One end within the radius is enough here, measured horizontally. Only a link with both ends
    // outside needs the crossing test.
    bool inside = Dist2DSq(from, arc.origin) <= r2 || Dist2DSq(to, arc.origin) <= r2;
    if (!inside)
    {
        // Solves |n + t·d|² = r² for the fraction t along the link. With radius 100 and a link
        // from (-200, 0) to (200, 0) about the origin, dd is 160000, b is 80000 and root is 40000,
        // so it enters at t1 = 0.25 and leaves at t2 = 0.75.
        const float n[2] = {from[0] - arc.origin[0], from[1] - arc.origin[1]};
        const float d[2] = {to[0] - from[0], to[1] - from[1]};
        const float dd = d[0] * d[0] + d[1] * d[1];
        const float b = -(n[0] * d[0] + n[1] * d[1]);
        // b is positive only when the link starts out toward the origin. The dd test also rejects
        // two nodes at the same horizontal spot, which would divide by zero below.
        if (b <= 0.0f || dd <= 0.0f)
            return false;
        const float disc = b * b - (n[0] * n[0] + n[1] * n[1] - r2) * dd;
        // A zero or negative discriminant means the line misses the circle or merely touches it.
        if (disc <= 0.0f)
            return false;
        const float root = std::sqrt(disc);
        const float t1 = (b - root) / dd;
        // The line meets the circle only beyond the link's far end.
        if (t1 >= 1.0f)
            return false;
        // The link's height where it enters the circle, interpolated between its ends; at2 is the
        // same for the exit point.
        const float at1 = h1 + (h2 - h1) * t1;
        const float t2 = (b + root) / dd;
        const float at2 = h1 + (h2 - h1) * t2;
        // The link hits the cylinder if it is within the slab on entry or on exit, or if it enters
        // on one side of the origin's height and leaves on the other, having crossed the slab on
        // the way.
        inside = std::fabs(at1) <= arc.halfHeight ||
                 (t2 < 1.0f && (std::fabs(at2) <= arc.halfHeight || (at1 < 0.0f) != (at2 < 0.0f)));
        if (!inside)
            return false;
    }

    if (!IsFullCircle(arc))
    {
        float forward[3], right1[3], right2[3];
        Math_YawToVectors(arc.angle1, forward, right1);
        Math_YawToVectors(arc.angle2, forward, right2);
        // Each normal faces into the sector from its own edge, so a negative PlaneSide means the
        // point is outside that edge.
        const float plane1[2] = {-right1[0], -right1[1]};
        const float plane2[2] = {right2[0], right2[1]};
        const bool behind1 = PlaneSide(plane1, arc.origin, from) < 0.0f && PlaneSide(plane1, arc.origin, to) < 0.0f;
        const bool behind2 = PlaneSide(plane2, arc.origin, from) < 0.0f && PlaneSide(plane2, arc.origin, to) < 0.0f;
        // A sector narrower than 180 degrees is the overlap of the two half planes, so a link
        // wholly behind either edge misses it. From 180 up it is their union, and a link misses it
        // only when both ends are behind both edges.
        if (ArcSpan(arc) < 180.0f)
        {
            if (behind1 || behind2)
                return false;
        }
        else
        {
            const bool front1 =
                PlaneSide(plane1, arc.origin, from) >= 0.0f || PlaneSide(plane1, arc.origin, to) >= 0.0f;
            if (!front1 && behind2)
                return false;
        }
    }
    return true;
}

// Applies delta to the links leaving this node that lead into the arc. A -1 pass undoes an earlier
// +1 pass because the same arc selects the same links.
void MarkNodeArcLinks(pathnode &node, const BadPlaceArc &arc, const float *centroid, int teamFlags, int delta)
{
    for (int k = 0; k < node.totalLinkCount; k++)
    {
        PathLink &link = node.links[k];
        const pathnode *target = Path_NodeByIndex(link.nodeNum);
        if (target && ArcCountsLink(arc, centroid, node.origin, target->origin))
            ApplyDelta(link, teamFlags, delta);
    }
}

// Distance from the entity's origin to the farthest corner its box could have, taking the larger
// side on each axis. Bounds (-16, -16, 0) to (16, 16, 72) give the square root of 256 + 256 +
// 5184, about 75.5.
float VolumeRadius(const gentity *ent)
{
    float extent[3];
    for (int k = 0; k < 3; k++)
        extent[k] = std::fmax(std::fabs(ent->r.mins[k]), std::fabs(ent->r.maxs[k]));
    return std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
}

bool ShapeContains(const BadPlace &place, const float *point)
{
    // The point serves as both corners, which makes a box of no size.
    if (place.type == BADPLACE_VOLUME)
        return place.volume.ent && SV_BoxTouchesEntity(point, point, place.volume.ent);
    const BadPlaceArc &arc = place.arc;
    return Math_IsInsideCylinderSector(point, ARC_INSIDE_MARGIN, arc.origin, arc.radius, arc.angle1, arc.angle2,
                                       arc.halfHeight);
}

// Withdraws the flee request of actors in the flee state that no longer test as being in a bad
// place. Places that are flagged but not yet freed still count, which is why BadPlace_Update runs
// this again after freeing slots.
void ReevaluateFleeing()
{
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor *actor = &actors[i];
        if (actor->inUse && Actor_CurrentState(actor) == AIS_FLEE && !Actor_InBadPlace(actor))
            actor->fleeRequested = 0;
    }
}

void FreeSlot(int slot)
{
    BadPlace &place = s_badPlaces[slot];
    // Must come before the memset: unmarking reads the type, shape and teams from the slot, and
    // without it the counts would stay on the links with nothing left to take them off.
    if (place.type != BADPLACE_FREE)
        BadPlace_MarkNodes(slot, -1);
    if (place.name)
        Scr_StringRelease(0, place.name);
    std::memset(&place, 0, sizeof(place));
}

// Gives up the really-bad arc nearest its expiry for a new bad place, its
// link counts removed first; -1 when the full table holds none.
int EvictForNewPlace()
{
    int chosen = -1;
    for (int slot = 0; slot < BADPLACE_SLOTS; slot++)
    {
        // The strict comparison keeps the lowest slot when expiry times are equal.
        if (s_badPlaces[slot].type == BADPLACE_REALLY_BAD_ARC &&
            (chosen < 0 || s_badPlaces[slot].endTime < s_badPlaces[chosen].endTime))
            chosen = slot;
    }
    if (chosen >= 0)
    {
        FreeSlot(chosen);
        // The slot is about to be reused; a flag left over from the old place would make the next
        // BadPlace_Update delete the new one.
        s_removeFlags[chosen] = 0;
    }
    return chosen;
}

// Turns an allocated slot into a live place. The caller must have stored the arc or volume first,
// since the marking at the end reads it and picks its method by the type set here.
void FinishCreation(int slot, int type, int teamFlags)
{
    BadPlace &place = s_badPlaces[slot];
    CoverSlot(slot);
    place.type = static_cast<uint8_t>(type);
    place.teamFlags = static_cast<uint8_t>(teamFlags);
    // Starting the clock now puts the first warning a full warning period after creation, not in
    // the same frame.
    place.lastEventTime = level.time;
    // Limits how many generations of nodes the flood of a limited arc may visit; the other types
    // do not use it.
    place.depth = 10;
    BadPlace_MarkNodes(slot, 1);
}

void CreateArcOfType(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc, int type)
{
    if (!Dvar_GetBool(ai_enableBadPlaces))
        return;
    const int slot = BadPlace_Alloc(name, duration);
    if (slot >= 0)
    {
        s_badPlaces[slot].arc = arc;
        FinishCreation(slot, type, teamFlags);
    }
    // Runs after the links are marked so that paths already planned can be cut where they enter
    // the new place.
    Actor_RecheckPathsForBadPlaces();
}
}  // namespace

// A null result means the index is out of range. A free slot in range is still returned, so
// callers must look at its type.
const BadPlace *BadPlace_Slot(int slot) { return slot >= 0 && slot < BADPLACE_SLOTS ? &s_badPlaces[slot] : nullptr; }

// Clears the tables without releasing names or taking counts off links. BadPlace_Shutdown releases
// the names first and then calls this.
void BadPlace_Init()
{
    std::memset(s_badPlaces, 0, sizeof(s_badPlaces));
    std::memset(s_removeFlags, 0, sizeof(s_removeFlags));
    s_slotBound = 0;
    s_pendingCount = 0;
}

void BadPlace_Shutdown()
{
    for (BadPlace &place : s_badPlaces)
    {
        if (place.name)
            Scr_StringRelease(0, place.name);
    }
    for (int i = 0; i < s_pendingCount; i++)
    {
        if (s_pending[i].name)
            Scr_StringRelease(0, s_pending[i].name);
    }
    BadPlace_Init();
}

// Picks a slot and fills in its name and end time, returning -1 on failure. Places with the same
// name are flagged for removal before anything can fail, so they go even when no new one is made.
// Their counts overlap with the new place's until the next BadPlace_Update.
int BadPlace_Alloc(uint32_t name, int duration)
{
    if (name)
    {
        for (int slot = 0; slot < BADPLACE_SLOTS; slot++)
        {
            if (s_badPlaces[slot].type != BADPLACE_FREE && s_badPlaces[slot].name == name)
                s_removeFlags[slot] = 1;
        }
    }
    int32_t endTime;
    // A duration of 1 or more sets an end time. Zero or less means no expiry for a named place,
    // which can later be removed by name, and an error for an anonymous one.
    if (duration >= 1)
    {
        endTime = level.time + duration;
        // A place shorter than this expires before BadPlace_Think has sent a single warning for
        // it, though its link counts still apply.
        if (duration < BADPLACE_PING_MS)
            Com_PrintToChannel(CON_CHANNEL_AI,
                               "WARNING: A badplace was created with duration [%.2f second], which is less than the "
                               "ping time [%.2f second]\n",
                               duration / 1000.0, BADPLACE_PING_MS / 1000.0);
    }
    else if (name)
        endTime = BADPLACE_FOREVER;
    else
    {
        Scr_RaiseServerError("anonymous bad places must have a duration", false);
        return -1;
    }

    int chosen = -1;
    for (int slot = 0; slot < BADPLACE_SLOTS && chosen < 0; slot++)
    {
        if (s_badPlaces[slot].type == BADPLACE_FREE)
            chosen = slot;
    }
    if (chosen < 0)
        chosen = EvictForNewPlace();
    if (chosen < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_AI, "WARNING: no free bad place slot; the bad place is not created\n");
        return -1;
    }
    BadPlace &place = s_badPlaces[chosen];
    // The type is still free after this, so the slot is not reserved: a second allocation before
    // FinishCreation would pick it again.
    std::memset(&place, 0, sizeof(place));
    place.endTime = endTime;
    // The slot's own reference, given back by FreeSlot or BadPlace_Shutdown.
    if (name)
        Scr_StringAddRef(name, 0);
    place.name = name;
    return chosen;
}

void BadPlace_CreateArc(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc)
{
    CreateArcOfType(name, duration, teamFlags, arc, BADPLACE_ARC);
}

// Differs from a plain arc in its event and in its marking: only nodes reached by a flood over the
// links from near the arc are considered, not every node in range.
void BadPlace_CreateLimitedArc(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc)
{
    CreateArcOfType(name, duration, teamFlags, arc, BADPLACE_LIMITED_ARC);
}

void BadPlace_CreateVolume(uint32_t name, int duration, int teamFlags, gentity *ent)
{
    // Set before the dvar is checked, so the entity gets this flag even when bad places are turned
    // off.
    ent->flags |= 0x10000000;
    const float radius = VolumeRadius(ent);
    if (!Dvar_GetBool(ai_enableBadPlaces))
        return;
    const int slot = BadPlace_Alloc(name, duration);
    if (slot >= 0)
    {
        s_badPlaces[slot].volume.ent = ent;
        s_badPlaces[slot].volume.radius = radius;
        FinishCreation(slot, BADPLACE_VOLUME, teamFlags);
    }
    Actor_RecheckPathsForBadPlaces();
}

// Stores a really-bad arc for the next BadPlace_Update to create. Once 256 requests are waiting,
// further ones are dropped without a message, before any string reference is taken.
void BadPlace_QueueCreate(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc)
{
    if (s_pendingCount >= BADPLACE_SLOTS)
        return;
    PendingBadPlace &pending = s_pending[s_pendingCount++];
    pending.arc = arc;
    if (name)
        Scr_StringAddRef(name, 0);
    pending.name = name;
    pending.duration = duration;
    pending.teamFlags = teamFlags;
    pending.type = BADPLACE_REALLY_BAD_ARC;
}

// Flags the places with this name; a name of 0 matches nothing, so anonymous places are untouched.
// Requests still in the queue are not searched.
void BadPlace_RemoveByName(uint32_t name)
{
    for (int slot = 0; slot < BADPLACE_SLOTS; slot++)
    {
        if (s_badPlaces[slot].type != BADPLACE_FREE && name && s_badPlaces[slot].name == name)
            s_removeFlags[slot] = 1;
    }
    ReevaluateFleeing();
}

void BadPlace_RemoveForEntity(gentity *ent)
{
    for (int slot = 0; slot < BADPLACE_SLOTS; slot++)
    {
        if (s_badPlaces[slot].type == BADPLACE_VOLUME && s_badPlaces[slot].volume.ent == ent)
            s_removeFlags[slot] = 1;
    }
}

void BadPlace_RemoveByIndex(int slot)
{
    if (slot < 0 || slot >= BADPLACE_SLOTS)
        return;
    // Keeps a flag on a free slot within reach of BadPlace_Update, which then clears it with no
    // other effect.
    CoverSlot(slot);
    s_removeFlags[slot] = 1;
    ReevaluateFleeing();
}

// Frees flagged slots first, so queued requests can use them, then creates those requests, then
// flags what has expired. A place ending at 5000 is therefore flagged in the first update at or
// after 5000 and freed in the one after it.
void BadPlace_Update()
{
    bool removed = false;
    for (int slot = 0; slot < s_slotBound; slot++)
    {
        if (!s_removeFlags[slot])
            continue;
        s_removeFlags[slot] = 0;
        if (s_badPlaces[slot].type != BADPLACE_FREE)
        {
            FreeSlot(slot);
            removed = true;
        }
    }

    if (s_pendingCount)
    {
        for (int i = 0; i < s_pendingCount; i++)
        {
            PendingBadPlace &pending = s_pending[i];
            // With bad places turned off the request is discarded, but the queue's name reference
            // below must still be released.
            if (Dvar_GetBool(ai_enableBadPlaces))
            {
                const int slot = BadPlace_Alloc(pending.name, pending.duration);
                if (slot >= 0)
                {
                    s_badPlaces[slot].arc = pending.arc;
                    FinishCreation(slot, pending.type, pending.teamFlags);
                }
            }
            // Drops only the queue's reference; a created place took its own in BadPlace_Alloc.
            if (pending.name)
                Scr_StringRelease(0, pending.name);
        }
        s_pendingCount = 0;
        Actor_RecheckPathsForBadPlaces();
    }

    for (int slot = 0; slot < s_slotBound; slot++)
    {
        if (s_badPlaces[slot].type != BADPLACE_FREE && s_badPlaces[slot].endTime <= level.time)
            s_removeFlags[slot] = 1;
    }
    if (removed)
        ReevaluateFleeing();
}

void BadPlace_Think()
{
    bool flagged = false;
    for (int slot = 0; slot < s_slotBound; slot++)
    {
        BadPlace &place = s_badPlaces[slot];
        if (place.type == BADPLACE_FREE)
            continue;
        // An expired place sends no more warnings while it waits to be freed.
        if (place.endTime <= level.time)
        {
            s_removeFlags[slot] = 1;
            flagged = true;
            continue;
        }
        // The next period counts from the frame that sent the warning, so 250 ms is a minimum:
        // with frames 100 ms apart, warnings come every 300 ms.
        if (level.time - place.lastEventTime < BADPLACE_WARN_PERIOD_MS)
            continue;
        place.lastEventTime = level.time;
        const BadPlaceArc &arc = place.arc;
        switch (place.type)
        {
        case BADPLACE_ARC:
            AI_BroadcastEventInArc(nullptr, AI_EV_BADPLACE_ARC, place.teamFlags, arc.origin, arc.radius, arc.angle1,
                                   arc.angle2, arc.halfHeight);
            break;
        case BADPLACE_REALLY_BAD_ARC:
            AI_BroadcastEventInArc(nullptr, AI_EV_REALLY_BADPLACE_ARC, place.teamFlags, arc.origin, arc.radius,
                                   arc.angle1, arc.angle2, arc.halfHeight);
            break;
        case BADPLACE_LIMITED_ARC:
            AI_BroadcastEventInArc(nullptr, AI_EV_BADPLACE_LIMITED_ARC, place.teamFlags, arc.origin, arc.radius,
                                   arc.angle1, arc.angle2, arc.halfHeight);
            break;
        case BADPLACE_VOLUME:
            AI_BroadcastEventInVolume(nullptr, AI_EV_BADPLACE_VOLUME, place.teamFlags, place.volume.ent,
                                      place.volume.radius);
            break;
        default:
            break;
        }
    }
    if (flagged)
        ReevaluateFleeing();
}

// Updating first means that freed places send no warning in this frame.
void AI_BadPlacesFrame()
{
    BadPlace_Update();
    BadPlace_Think();
}

// Returns which shape to draw for a slot. The radius is filled in for the arc types only and is 0
// for volumes and for nothing to draw.
BadPlaceDrawKind BadPlace_DebugDraw(int slot, float *radius)
{
    *radius = 0.0f;
    if (!Dvar_GetBool(ai_showBadPlaces) || slot < 0 || slot >= BADPLACE_SLOTS)
        return BADPLACE_DRAW_NONE;
    // A dedicated server has no debug display: the shape is worked out for
    // whoever draws it, and nothing is sent.
    const BadPlace &place = s_badPlaces[slot];
    int eventKind = AI_EV_BADPLACE_ARC;
    switch (place.type)
    {
    case BADPLACE_VOLUME:
        return BADPLACE_DRAW_BOUNDS;
    case BADPLACE_ARC:
        eventKind = AI_EV_BADPLACE_ARC;
        break;
    case BADPLACE_REALLY_BAD_ARC:
        eventKind = AI_EV_REALLY_BADPLACE_ARC;
        break;
    case BADPLACE_LIMITED_ARC:
        eventKind = AI_EV_BADPLACE_LIMITED_ARC;
        break;
    default:
        return BADPLACE_DRAW_NONE;
    }
    // An arc with radius 0 is shown with the default radius of its event, whose stored value is
    // squared.
    const BadPlaceArc &arc = place.arc;
    *radius = arc.radius != 0.0f ? arc.radius : std::sqrt(AI_EventRadiusSquared(eventKind));
    return arc.angle1 == 0.0f && arc.angle2 == 360.0f ? BADPLACE_DRAW_CYLINDER : BADPLACE_DRAW_ARC;
}

// Adds (1) or takes back (-1) a place's counts on the path links. Each creation needs exactly one
// matching removal, made while the slot still holds the same type, shape and teams.
void BadPlace_MarkNodes(int slot, int delta)
{
    const BadPlace &place = s_badPlaces[slot];
    switch (place.type)
    {
    case BADPLACE_ARC:
    case BADPLACE_REALLY_BAD_ARC:
        Path_MarkArcLinks(place.arc, place.teamFlags, delta);
        break;
    case BADPLACE_LIMITED_ARC:
        Path_MarkArcLinksNear(place.arc, place.teamFlags, delta, place.depth);
        break;
    case BADPLACE_VOLUME:
        if (place.volume.ent)
            Path_MarkVolumeLinks(place.volume.ent, place.teamFlags, delta);
        break;
    default:
        break;
    }
}

void Path_MarkArcLinks(const BadPlaceArc &arc, int teamFlags, int delta)
{
    float centroid[3];
    ArcCentroid(arc, centroid);
    // A cheap limit on the nodes whose links are examined. With radius 100, links starting 356
    // units or more from the origin are skipped, even if they reach into the arc.
    const float reach = arc.radius + 256.0f;
    const float height = arc.halfHeight + 128.0f;
    const uint32_t count = (g_scriptNodeCount < g_pathData.nodeCount ? g_scriptNodeCount : g_pathData.nodeCount);
    for (uint32_t i = 0; i < count; i++)
    {
        pathnode *node = Path_NodeByIndex(i);
        if (!node || Dist2DSq(node->origin, arc.origin) >= reach * reach ||
            std::fabs(node->origin[2] - arc.origin[2]) >= height)
            continue;
        MarkNodeArcLinks(*node, arc, centroid, teamFlags, delta);
    }
}

namespace
{
constexpr int ARC_START_CANDIDATES = 64;

// Where a limited arc's flood starts: the nearest reachable node to the
// arc's origin, else to its centroid within half the radius, else the
// first candidate the last lookup found.
pathnode *LimitedArcStart(const BadPlaceArc &arc, const float *centroid)
{
    pathsort_t candidates[ARC_START_CANDIDATES];
    int count = 0;
    pathnode *start = Path_NearestNode(arc.origin, candidates, -2, arc.radius, &count, ARC_START_CANDIDATES, 1);
    if (start)
        return start;
    // The centroid is tried only when the first lookup found no candidates at all. If it found
    // some but chose none, the first of them is used.
    if (count == 0)
    {
        start = Path_NearestNode(centroid, candidates, -2, arc.radius * 0.5f, &count, ARC_START_CANDIDATES, 1);
        if (start)
            return start;
    }
    return count > 0 ? candidates[0].node : nullptr;
}

// The same limits as in Path_MarkArcLinks, so both ways of marking an arc look at source nodes in
// the same region.
bool OutsideArcRegion(const BadPlaceArc &arc, const pathnode *node)
{
    const float reach = arc.radius + 256.0f;
    return Dist2DSq(node->origin, arc.origin) >= reach * reach ||
           std::fabs(node->origin[2] - arc.origin[2]) >= arc.halfHeight + 128.0f;
}
}  // namespace

void Path_MarkArcLinksNear(const BadPlaceArc &arc, int teamFlags, int delta, int depth)
{
    float centroid[3];
    ArcCentroid(arc, centroid);
    pathnode *start = LimitedArcStart(arc, centroid);
    if (!start)
        return;

    // Breadth first by generations, each node once: the stamp one past the
    // search counter marks the flooded nodes until they are put back.
    const int32_t flooded = Path_SearchCounter() + 1;
    // Static to keep its memory between calls, so this function must not be entered again while it
    // runs.
    static std::vector<pathnode *> visited;
    visited.clear();
    std::vector<pathnode *> generation = {start}, next;
    start->searchStamp = flooded;
    visited.push_back(start);
    // This level is the generation number and hides the global level inside the loop.
    for (int level = 0; level < depth && !generation.empty(); level++)
    {
        bool leftRegion = false;
        next.clear();
        for (pathnode *node : generation)
        {
            // The first node outside the region ends the whole flood: the rest of its generation
            // goes unmarked and the next generation is dropped.
            if (OutsideArcRegion(arc, node))
            {
                leftRegion = true;
                break;
            }
            MarkNodeArcLinks(*node, arc, centroid, teamFlags, delta);
            for (int k = 0; k < node->totalLinkCount; k++)
            {
                pathnode *target = Path_NodeByIndex(node->links[k].nodeNum);
                if (!target || target->searchStamp == flooded)
                    continue;
                // Stamped when queued rather than when visited, so a node reachable over two links
                // is queued once and its links are counted once.
                target->searchStamp = flooded;
                visited.push_back(target);
                next.push_back(target);
            }
        }
        if (leftRegion)
            break;
        generation.swap(next);
    }
    // Without this, a search that next takes the value one past the counter would find these nodes
    // already stamped as its own.
    for (pathnode *node : visited)
        node->searchStamp = Path_SearchCounter();
}

// Counts only links that lead from a node outside the volume to one inside. Links between inside
// nodes, and those leading out, stay open to actors already there.
void Path_MarkVolumeLinks(gentity *ent, int teamFlags, int delta)
{
    pathsort_t found[VOLUME_NODE_CAPACITY];
    const float *o = ent->r.currentOrigin;
    // Horizontal distance to the farthest corner: sides of 64 on both axes give about 90.5. This
    // radius only gathers candidates; the touch test below decides which nodes are inside.
    const float radius2D = std::sqrt(std::fmax(std::fabs(ent->r.mins[0]), std::fabs(ent->r.maxs[0])) *
                                         std::fmax(std::fabs(ent->r.mins[0]), std::fabs(ent->r.maxs[0])) +
                                     std::fmax(std::fabs(ent->r.mins[1]), std::fabs(ent->r.maxs[1])) *
                                         std::fmax(std::fabs(ent->r.mins[1]), std::fabs(ent->r.maxs[1])));
    const float height = std::fmax(std::fabs(ent->r.mins[2]), std::fabs(ent->r.maxs[2]));
    const int n = Path_NodesInRadius(o, radius2D, height, found, VOLUME_NODE_CAPACITY, -2);
    // One byte per node index, cleared on every call because it is static. Nodes with an index of
    // 8192 or more are never treated as inside, and their outgoing links are not examined.
    static uint8_t inside[8192];
    std::memset(inside, 0, sizeof(inside));
    const uint32_t count = (g_scriptNodeCount < g_pathData.nodeCount ? g_scriptNodeCount : g_pathData.nodeCount);
    for (int i = 0; i < n; i++)
    {
        const uint32_t index = Path_NodeIndex(found[i].node);
        if (index < sizeof(inside) && SV_BoxTouchesEntity(found[i].node->origin, found[i].node->origin, ent))
            inside[index] = 1;
    }
    for (uint32_t i = 0; i < count && i < sizeof(inside); i++)
    {
        if (inside[i])
            continue;
        pathnode *node = Path_NodeByIndex(i);
        for (int k = 0; k < node->totalLinkCount; k++)
        {
            PathLink &link = node->links[k];
            if (link.nodeNum < sizeof(inside) && inside[link.nodeNum])
                ApplyDelta(link, teamFlags, delta);
        }
    }
}

// Tests every live place whatever teams it applies to, including places already flagged for
// removal but not yet freed.
bool BadPlace_PointInAny(const float *point)
{
    for (const BadPlace &place : s_badPlaces)
    {
        if (place.type != BADPLACE_FREE && ShapeContains(place, point))
            return true;
    }
    return false;
}

bool Actor_InBadPlace(Actor *actor)
{
    // Rolls against the actor's awareness on each call, so repeated calls can differ. An awareness
    // of 1 puts the threshold above any possible roll and never ignores a place; 0.25 gets past
    // this line about a quarter of the time.
    if (static_cast<double>(G_RandomIntInRange(0, 2147483647)) > actor->badplaceawareness * 2147483648.0)
        return false;
    gentity *ent = actor->ent;
    for (const BadPlace &place : s_badPlaces)
    {
        if (place.type == BADPLACE_FREE)
            continue;
        if (place.type == BADPLACE_VOLUME)
        {
            // Volumes are tested against the actor's whole bounding box, arcs only against its
            // origin.
            if (place.volume.ent && SV_BoxTouchesEntity(ent->r.absmin, ent->r.absmax, place.volume.ent))
                return true;
        }
        else if (Math_IsInsideCylinderSector(ent->r.currentOrigin, 0.0f, place.arc.origin, place.arc.radius,
                                             place.arc.angle1, place.arc.angle2, place.arc.halfHeight))
            return true;
    }
    return false;
}

// The same kind of roll as in Actor_InBadPlace: an awareness of 0.5 succeeds about half the time.
// A failed roll leaves any earlier request as it was.
void Actor_RequestFlee(Actor *actor, float awareness, int level)
{
    if (static_cast<double>(G_RandomIntInRange(0, 2147483647)) <= awareness * 2147483648.0)
        actor->fleeRequested = level;
}

void Actor_RecheckPathsForBadPlaces()
{
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor *actor = &actors[i];
        // The team comes from the sentient, so an actor without one is skipped along with those
        // that have no path.
        if (actor->inUse && Actor_HasPath(actor) && actor->sentient)
            Path_TrimAtBadPlace(&actor->path, actor->sentient->aiteam);
    }
}
