// AI events: what actors hear of footsteps, shots, bullets, pain, deaths
// and new enemies, and the entities that listen for chosen kinds.
#include "ai/ai_local.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "script/script.h"
#include "server/server.h"
#include "universal/math_bounds.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

namespace
{
// One row per event kind, found by using the kind as index. An empty row leaves all pointers null,
// so code that reads a row tests the pointer it needs first.
struct EventKindRow
{
    const char *name;
    // Points at the variable that holds the dvar pointer, not at the dvar, so the table can be
    // built statically and the current record is read on each lookup.
    const DvarRecord *const *distance;
    // Notify string for listeners. Null means that entities cannot register for the kind.
    const char *listenerNotify;
    // Half height of the vertical window that line events test against.
    float extra;
};

// Row order must match the event kind numbering, which is why unused kinds keep an empty row.
// Removing one would shift every later kind onto the wrong row.
const EventKindRow s_eventKinds[AI_EV_COUNT] = {
    {},
    {},
    {"footstep", &ai_eventDistFootstep, nullptr, 0.0f},
    {"footsteplite", &ai_eventDistFootstepLite, nullptr, 0.0f},
    {"new_enemy", &ai_eventDistNewEnemy, nullptr, 0.0f},
    {"pain", &ai_eventDistPain, nullptr, 0.0f},
    {"death", &ai_eventDistDeath, nullptr, 0.0f},
    {"explosion", &ai_eventDistExplosion, "explode", 0.0f},
    {"grenade_ping", &ai_eventDistGrenadePing, "grenade danger", 0.0f},
    {"projectile_ping", &ai_eventDistProjPing, "grenade danger", 0.0f},
    {"gunshot", &ai_eventDistGunShot, "gunshot", 0.0f},
    {"silenced_shot", &ai_eventDistSilencedShot, "silenced_shot", 0.0f},
    {},
    {},
    {"bullet", &ai_eventDistBullet, "bulletwhizby", 45.0f},
    {"projectile_impact", &ai_eventDistProjImpact, "projectile_impact", 45.0f},
    {},
    {},
    {"badplacearc", &ai_eventDistBadPlace, nullptr, 0.0f},
    {"badplacelimitedarc", &ai_eventDistBadPlace, nullptr, 0.0f},
    {"reallybadplacearc", &ai_eventDistBadPlace, nullptr, 0.0f},
    {},
    {},
    {"badplacevolume", &ai_eventDistBadPlace, nullptr, 0.0f},
    {},
};

constexpr int STALE_KNOWLEDGE_MS = 2000;
constexpr float LINE_EVENT_RAISE = 36.0f;

// One entry covers one entity. Bit n of kindMask stands for event kind n, so kind numbers must
// stay below 32.
struct Listener
{
    int32_t entityNum;
    uint32_t kindMask;
};
Listener s_listeners[AI_MAX_LISTENERS] = {};
// Slots from 0 up to this count are live and packed without gaps; the scans below stop here.
int s_listenerCount;

bool ValidKind(int kind) { return kind >= 0 && kind < AI_EV_COUNT; }

// The mask a broadcaster passing 0 means: the originator's opponents; 0
// when it has none.
uint32_t ResolveMask(const gentity *originator, int teamMask)
{
    if (teamMask != 0)
        return static_cast<uint32_t>(teamMask);
    if (!originator || !originator->sentient)
        return 0;
    const int team = originator->sentient->aiteam;
    // Only axis and allies have an opposing team here, so an originator on another team needs an
    // explicit mask to reach anyone.
    if (team != AI_TEAM_AXIS && team != AI_TEAM_ALLIES)
        return 0;
    return 1u << AI_OpposingTeam(team);
}

// The volume and arc broadcasts address the free team where the others
// address nobody.
uint32_t ResolveAreaMask(const gentity *originator, int teamMask)
{
    const uint32_t mask = ResolveMask(originator, teamMask);
    return mask ? mask : 1u << AI_TEAM_FREE;
}

// The distance test limits how far from the volume's origin a point may lie, and the touch test
// then uses the point as a box of zero size. Both must pass.
bool InVolume(const float *point, gentity *volume, float radius)
{
    return Math_DistanceSquaredVec3(point, volume->r.currentOrigin) <= radius * radius &&
           SV_BoxTouchesEntity(point, point, volume);
}

// Decides whether an actor may hear a broadcast. The first test also guards the pointers read
// after it, so its order matters.
bool Addressed(const Actor &actor, const gentity *originator, uint32_t mask)
{
    if (!actor.inUse || !actor.ent || !actor.sentient || !(mask & (1u << actor.sentient->aiteam)))
        return false;
    // An actor does not hear its own events, nor those of the entity its script_owner handle
    // refers to.
    if (originator && (actor.ent == originator || EntHandle_Target(actor.sentient->script_owner) == originator))
        return false;
    return true;
}

// True when the actor's record of the sentient has no valid time or is at least two seconds old.
// With lastKnownTime 5000, level time 6999 is still fresh and 7000 is stale. Without a record the
// answer is false.
bool Stale(Actor *actor, const Sentient *sentient)
{
    const SentientInfo *info = Actor_SentientInfo(actor, sentient);
    return info && (info->lastKnownTime < 1 || level.time - info->lastKnownTime >= STALE_KNOWLEDGE_MS);
}

// Unlike the heard events, this has no staleness test: each call stamps the attack time and
// refreshes what the actor knows. A null originator, or one without a sentient, is ignored.
void NoteAttack(Actor *actor, gentity *originator)
{
    if (!originator || !originator->sentient)
        return;
    Actor_NoteAttacker(actor, originator->sentient);
    Actor_MarkSentientKnown(actor, originator->sentient);
}

bool ListenerAddressed(int index, int kind, uint32_t mask)
{
    const Listener &listener = s_listeners[index];
    if (!(listener.kindMask & (1u << kind)))
        return false;
    const int num = listener.entityNum;
    if (num < 0 || num >= MAX_GENTITIES)
        return false;
    const Sentient *sentient = g_entities[num].sentient;
    // An entity without a sentient has no team to test, so it hears its kinds whatever the mask
    // says.
    return !sentient || (mask & (1u << sentient->aiteam));
}

// The match is case sensitive and the lowest kind wins when rows share a string, as with "grenade
// danger". Returns -1 for an unknown name.
int KindForListenerNotify(const char *name)
{
    for (int kind = 0; kind < AI_EV_COUNT; kind++)
    {
        if (s_eventKinds[kind].listenerNotify && !std::strcmp(s_eventKinds[kind].listenerNotify, name))
            return kind;
    }
    return -1;
}

// Fills the gap with the last live entry, which keeps the array packed but changes its order. With
// three entries, removing slot 0 moves slot 2 there and clears slot 2. Removing the last entry
// copies it onto itself before the clear.
void RemoveListenerAt(int index)
{
    s_listenerCount--;
    s_listeners[index] = s_listeners[s_listenerCount];
    s_listeners[s_listenerCount] = {ENTITYNUM_NONE, 0};
}
}  // namespace

// Squared so that callers can compare it with squared distances and skip the square root. Kinds
// without a distance give 0.
float AI_EventRadiusSquared(int kind)
{
    if (!ValidKind(kind) || !s_eventKinds[kind].distance)
        return 0.0f;
    const float radius = Dvar_GetFloat(*s_eventKinds[kind].distance);
    return radius * radius;
}

// Ignores case, unlike the listener lookup, and reports an unknown name as 0, a kind whose row is
// empty.
int AI_EventKindForName(const char *name)
{
    for (int kind = 0; kind < AI_EV_COUNT; kind++)
    {
        if (s_eventKinds[kind].name && !strcasecmp(s_eventKinds[kind].name, name))
            return kind;
    }
    return 0;
}

// Can also return null for a valid kind, when its row is empty.
const char *AI_EventName(int kind) { return ValidKind(kind) ? s_eventKinds[kind].name : nullptr; }

float AI_EventExtra(int kind) { return ValidKind(kind) ? s_eventKinds[kind].extra : 0.0f; }

// --- Reactions ---------------------------------------------------------------------------

void Actor_NoteAttacker(Actor *actor, Sentient *sentient)
{
    if (SentientInfo *info = Actor_SentientInfo(actor, sentient))
        info->lastAttackTime = level.time;
}

void Actor_NoteSentient(Actor *actor, Sentient *sentient) { Actor_MarkSentientKnown(actor, sentient); }

// Turns a heard event into knowledge about a sentient. Footsteps and shots reveal their source,
// while pain and death reveal whoever attacked the source. Kinds without a case leave the actor
// unchanged.
void Actor_ReceiveEvent(Actor *actor, gentity *originator, int kind, const float *point)
{
    Sentient *source = originator ? originator->sentient : nullptr;
    switch (kind)
    {
    case AI_EV_FOOTSTEP:
    case AI_EV_FOOTSTEP_LITE:
        // Fresh knowledge is left alone; only a stale record is renewed.
        if (source && Stale(actor, source))
            Actor_MarkSentientKnown(actor, source);
        break;
    case AI_EV_GUNSHOT:
    case AI_EV_SILENCED_SHOT:
        if (source && originator != actor->ent && Stale(actor, source))
            Actor_MarkSentientKnown(actor, source);
        break;
    case AI_EV_NEW_ENEMY: {
        // What is passed on is the originator's current enemy, not the originator itself.
        gentity *enemy = source ? EntHandle_Target(source->enemy) : nullptr;
        Sentient *known = enemy ? enemy->sentient : nullptr;
        if (!known)
            break;
        // An actor hands over its own record of the enemy. Other originators have no such record,
        // so the enemy is simply marked known. The originator cannot be null here, since known was
        // reached through it.
        if (Actor *teller = originator->actor)
            Actor_CopySentientInfo(actor, teller, known);
        else
            Actor_MarkSentientKnown(actor, known);
        break;
    }
    case AI_EV_PAIN:
    case AI_EV_DEATH: {
        Sentient *attacker = source && source->attacker ? source->attacker->sentient : nullptr;
        if (!attacker || !Stale(actor, attacker))
            break;
        // Pain also stamps the attack time; a death only makes the attacker known.
        if (kind == AI_EV_PAIN)
            Actor_NoteAttacker(actor, attacker);
        Actor_MarkSentientKnown(actor, attacker);
        break;
    }
    case AI_EV_EXPLOSION:
        g_aiSenses.notify(actor->ent, "explode", originator, point);
        break;
    default:
        break;
    }
}

// --- Broadcasts ------------------------------------------------------------------------

void AI_BroadcastEventAtPoint(gentity *originator, int kind, int teamMask, const float *point, float radiusSq)
{
    if (!ValidKind(kind) || !point)
        return;
    const uint32_t mask = ResolveMask(originator, teamMask);
    if (!mask)
        return;
    // The radius arrives already squared, and 0 selects the kind's dvar distance. To reach 500
    // units a caller passes 250000.
    const float limit = radiusSq != 0.0f ? radiusSq : AI_EventRadiusSquared(kind);
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor &actor = actors[i];
        if (Addressed(actor, originator, mask) && Math_DistanceSquaredVec3(actor.ent->r.currentOrigin, point) <= limit)
            Actor_ReceiveEvent(&actor, originator, kind, point);
    }
    // Listeners go through the team and kind filter but not through Addressed, so the originator
    // is not excluded here.
    for (int index = AI_FirstListener(kind, static_cast<int>(mask)); index >= 0;
         index = AI_NextListener(index, kind, static_cast<int>(mask)))
    {
        gentity *listener = &g_entities[AI_ListenerEntity(index)];
        if (Math_DistanceSquaredVec3(listener->r.currentOrigin, point) <= limit)
            AI_NotifyListener(listener, originator, kind, point);
    }
}

void AI_BroadcastEventAlongLine(gentity *originator, int kind, int teamMask, const float *start, const float *end,
                                float radiusSq)
{
    if (!ValidKind(kind) || !start || !end)
        return;
    const uint32_t mask = ResolveMask(originator, teamMask);
    if (!mask)
        return;
    const float limit = radiusSq != 0.0f ? radiusSq : AI_EventRadiusSquared(kind);
    // The height test is a strict comparison, so a kind whose extra is 0 reaches nobody along a
    // line.
    const float halfHeight = std::fabs(AI_EventExtra(kind));
    float line[3];
    Math_SubtractVec3(end, start, line);
    const float lengthSq = Math_LengthSquaredVec3(line);
    // The point of the segment closest to a position, false when the
    // segment starts beyond it.
    auto closest = [&](const float *position, float *out) {
        float offset[3];
        Math_SubtractVec3(position, start, offset);
        const float along = Math_DotVec3(offset, line);
        if (along < 0.0f)
            return false;
        // Positions past the far end use the end point. A line of zero length also lands here,
        // with along and lengthSq both 0, which avoids dividing by zero.
        if (along >= lengthSq)
            Math_CopyVec3(end, out);
        else
            Math_MultiplyAddVec3(start, along / lengthSq, line, out);
        return true;
    };
    // Distance is measured on the horizontal plane and height separately. With a half height of 45
    // and a raise of 36, an actor at height 0 is hit by a line at height 80 (difference 44) but
    // not at 81 (difference 45).
    auto hit = [&](const float *position, float raise, const float *nearest) {
        const float dx = position[0] - nearest[0];
        const float dy = position[1] - nearest[1];
        return dx * dx + dy * dy <= limit && std::fabs(position[2] + raise - nearest[2]) < halfHeight;
    };
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor &actor = actors[i];
        float nearest[3];
        if (!Addressed(actor, originator, mask) || !closest(actor.ent->r.currentOrigin, nearest) ||
            !hit(actor.ent->r.currentOrigin, LINE_EVENT_RAISE, nearest))
            continue;
        Actor_ReceiveLineEvent(&actor, originator, kind);
    }
    // Listeners are tested at their origin without the raise, and are told the nearest point on
    // the line rather than its start or end.
    for (int index = AI_FirstListener(kind, static_cast<int>(mask)); index >= 0;
         index = AI_NextListener(index, kind, static_cast<int>(mask)))
    {
        gentity *listener = &g_entities[AI_ListenerEntity(index)];
        float nearest[3];
        if (closest(listener->r.currentOrigin, nearest) && hit(listener->r.currentOrigin, 0.0f, nearest))
            AI_NotifyListener(listener, originator, kind, nearest);
    }
}

void Actor_ReceiveLineEvent(Actor *actor, gentity *originator, int kind)
{
    // Other kinds sent along a line have no effect on actors.
    if ((kind == AI_EV_BULLET && originator != actor->ent) || kind == AI_EV_PROJECTILE_IMPACT)
        NoteAttack(actor, originator);
}

// The two handled kinds differ only in the last argument of the flee request, 2 for the stronger
// one. The originator is not used.
void Actor_ReceiveArcEvent(Actor *actor, gentity *, int kind)
{
    if (kind == AI_EV_BADPLACE_ARC)
        Actor_RequestFlee(actor, actor->badplaceawareness, 1);
    else if (kind == AI_EV_REALLY_BADPLACE_ARC)
        Actor_RequestFlee(actor, actor->badplaceawareness, 2);
}

void Actor_ReceiveVolumeEvent(Actor *actor, gentity *, int kind)
{
    if (kind == AI_EV_BADPLACE_VOLUME)
        Actor_RequestFlee(actor, actor->badplaceawareness, 1);
}

// The radius is used as given: it is not squared by the caller, and 0 does not fall back to a
// dvar. There is no early return on the mask, because ResolveAreaMask does not yield 0.
void AI_BroadcastEventInVolume(gentity *originator, int kind, int teamMask, gentity *volume, float radius)
{
    if (!ValidKind(kind) || !volume)
        return;
    const uint32_t mask = ResolveAreaMask(originator, teamMask);
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor &actor = actors[i];
        if (Addressed(actor, originator, mask) && InVolume(actor.ent->r.currentOrigin, volume, radius))
            Actor_ReceiveVolumeEvent(&actor, originator, kind);
    }
    for (int index = AI_FirstListener(kind, static_cast<int>(mask)); index >= 0;
         index = AI_NextListener(index, kind, static_cast<int>(mask)))
    {
        gentity *listener = &g_entities[AI_ListenerEntity(index)];
        // The listener's own origin is tested, but the point it receives is the volume's origin.
        if (InVolume(listener->r.currentOrigin, volume, radius))
            AI_NotifyListener(listener, originator, kind, volume->r.currentOrigin);
    }
}

bool Actor_InCylinderSector(const gentity *ent, const float *centre, float radius, float angle1, float angle2,
                            float halfHeight)
{
    // Within 15 units of the sector's edge still counts as inside.
    return Math_IsInsideCylinderSector(ent->r.currentOrigin, 15.0f, centre, radius, angle1, angle2, halfHeight);
}

void AI_BroadcastEventInArc(gentity *originator, int kind, int teamMask, const float *centre, float radius,
                            float angle1, float angle2, float height)
{
    // Equal angles describe no sector, so nothing is sent.
    if (!ValidKind(kind) || !centre || angle1 == angle2)
        return;
    const uint32_t mask = ResolveAreaMask(originator, teamMask);
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor &actor = actors[i];
        if (Addressed(actor, originator, mask) &&
            Actor_InCylinderSector(actor.ent, centre, radius, angle1, angle2, height))
            Actor_ReceiveArcEvent(&actor, originator, kind);
    }
    for (int index = AI_FirstListener(kind, static_cast<int>(mask)); index >= 0;
         index = AI_NextListener(index, kind, static_cast<int>(mask)))
    {
        gentity *listener = &g_entities[AI_ListenerEntity(index)];
        if (Actor_InCylinderSector(listener, centre, radius, angle1, angle2, height))
            AI_NotifyListener(listener, originator, kind, centre);
    }
}

// Addresses the sentient's own team, which has to be passed explicitly because a mask of 0 would
// mean its opponents. This is how teammates can learn of an attacker through pain and death. The
// final 0 selects the kind's dvar distance.
void Sentient_BroadcastEvent(Sentient *sentient, int kind)
{
    if (sentient && sentient->ent)
        AI_BroadcastEventAtPoint(sentient->ent, kind, 1 << sentient->aiteam, sentient->ent->r.currentOrigin, 0.0f);
}

// --- Listeners ---------------------------------------------------------------------------

void AI_ClearListeners()
{
    s_listenerCount = 0;
    for (Listener &listener : s_listeners)
        listener = {ENTITYNUM_NONE, 0};
}

// Changes the count alone, so the slots below it must already hold valid entries. A count out of
// range is ignored.
void AI_SetListenerCount(int count)
{
    if (count >= 0 && count <= AI_MAX_LISTENERS)
        s_listenerCount = count;
}

int AI_GetListenerCount() { return s_listenerCount; }

// Registers an entity for one kind. Later calls for the same entity add bits to its existing
// entry: "explode" (kind 7) and then "gunshot" (kind 10) give the mask 128 + 1024 = 1152.
void AI_AddEventListener(gentity *ent, const char *notifyName)
{
    const int kind = KindForListenerNotify(notifyName);
    if (kind < 0)
    {
        Scr_RaiseServerError(Com_FormatTemp("Unable to find AI event for [%s]", notifyName), false);
        return;
    }
    for (int i = 0; i < s_listenerCount; i++)
    {
        if (s_listeners[i].entityNum == ent->s.number)
        {
            s_listeners[i].kindMask |= 1u << kind;
            return;
        }
    }
    // Checked after the search, so an entity already registered can still add kinds when the
    // registry is full.
    if (s_listenerCount >= AI_MAX_LISTENERS)
    {
        // A full registry ends the map when no script is running (nothing
        // could catch a script error there).
        Scr_RaiseExhaustedError(Com_FormatTemp("Max listeners exceeded; entity id: %d\n", ent->s.number), 0);
        return;
    }
    s_listeners[s_listenerCount++] = {ent->s.number, 1u << kind};
}

void AI_RemoveEventListener(gentity *ent, const char *notifyName)
{
    int kind = KindForListenerNotify(notifyName);
    if (kind < 0)
    {
        Scr_RaiseServerError(Com_FormatTemp("Unable to find AI event for [%s]", notifyName), false);
        // Row 0 has no listener notify, so no entry carries bit 0 and clearing it below leaves the
        // masks as they were.
        kind = 0;
    }
    for (int i = 0; i < s_listenerCount; i++)
    {
        if (s_listeners[i].entityNum != ent->s.number)
            continue;
        s_listeners[i].kindMask &= ~(1u << kind);
        // An entry whose last kind is gone is dropped, so live entries have a non-empty mask.
        if (!s_listeners[i].kindMask)
            RemoveListenerAt(i);
        return;
    }
}

void AI_RemoveAllListenersOf(int entityNum)
{
    for (int i = 0; i < s_listenerCount; i++)
    {
        if (s_listeners[i].entityNum == entityNum)
        {
            RemoveListenerAt(i);
            // Stopping at the first match is enough, since registration keeps one entry per
            // entity. It also means the slot refilled by the removal needs no second look.
            return;
        }
    }
}

// Resumes the scan just after index and returns -1 at the end. The live count is read on each
// call, and an index refers to the same entry only until a removal reorders the array.
int AI_NextListener(int index, int kind, int teamMask)
{
    if (!ValidKind(kind))
        return -1;
    for (int i = index + 1; i < s_listenerCount; i++)
    {
        if (ListenerAddressed(i, kind, static_cast<uint32_t>(teamMask)))
            return i;
    }
    return -1;
}

// Starting from -1 makes slot 0 the first one examined.
int AI_FirstListener(int kind, int teamMask) { return AI_NextListener(-1, kind, teamMask); }

// Does no range check: pass an index returned by the two scans above, after testing it for -1.
int AI_ListenerEntity(int index) { return s_listeners[index].entityNum; }

void AI_NotifyListener(gentity *listener, gentity *originator, int kind, const float *point)
{
    // Entries are not checked for a live entity during the scan, so a listener no longer in use is
    // skipped here.
    if (!listener->r.inUse || !ValidKind(kind) || !s_eventKinds[kind].listenerNotify)
        return;
    g_aiSenses.notify(listener, s_eventKinds[kind].listenerNotify, originator, point);
}
