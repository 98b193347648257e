// Node claims and team reservations, and the links that movable entities
// cut while they block.
#include <cmath>
#include <utility>

#include "ai/ai_local.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/math_vector.h"

namespace
{
// One link cut by one entity. node and target are node numbers, while prev and next are indexes
// into s_disconnects that form a circular list, either the free list or the list of one entity.
struct PathDisconnect
{
    uint16_t node;
    uint16_t target;
    uint16_t prev;
    uint16_t next;
};

// Record 0 is the fixed head of the free list and is not handed out, which lets index 0 mean
// "none" elsewhere.
PathDisconnect s_disconnects[PATH_DISCONNECT_POOL];
// First record of each entity's circular list, or 0 when the entity cuts nothing.
uint16_t s_entityHead[MAX_GENTITIES];
int32_t s_entityDisconnectTime[MAX_GENTITIES];

void SetOwner(pathnode *node, Sentient *sentient)
{
    SentientHandle_Set(&node->claimOwner, sentient, sentient ? Sentient_IndexOf(sentient) : 0);
}

// The slots are filled from the front: an empty slot 0 means no overlaps at all. Callers can
// therefore stop at the first null.
pathnode *OverlapNode(const pathnode *node, int slot)
{
    if (node->overlapNodes[0] < 0)
        return nullptr;
    if (slot == 1 && node->overlapNodes[1] < 0)
        return nullptr;
    return Path_NodeByIndex(static_cast<uint32_t>(node->overlapNodes[slot]));
}

// Releases the sentient's claim, reserving the freed nodes for delay ms (0: free).
void ReleaseClaim(Sentient *sentient, int delay)
{
    // Kept in a local because the sentient's pointer is cleared before the notify, while the node
    // is still needed below.
    pathnode *node = sentient->node;
    sentient->node = nullptr;
    if (sentient->ent)
        G_NotifyEntity(sentient->ent, scr_const.node_relinquished, 0);
    sentient->cachedNodeValid = 0;
    if (sentient->ent && sentient->ent->actor)
        sentient->ent->actor->arrivalNotifyPending = 0;
    if (!node)
        return;
    const auto release = [&](pathnode *freed) {
        if (delay > 0)
        {
            // During the delay the former holder stays the owner, so Path_CanClaimNode still lets
            // it return. With level.time 10000 and a delay of 500, freeTime[0] is 10500 and the
            // general bar ends at 10501.
            SetOwner(freed, sentient);
            freed->freeTime[0] = level.time + delay;
        }
        else
        {
            SetOwner(freed, nullptr);
            freed->freeTime[0] = 0;
        }
    };
    release(node);
    for (int slot = 0; slot < 2; slot++)
    {
        pathnode *overlap = OverlapNode(node, slot);
        if (!overlap)
            break;
        // An overlapped node may be covered by several claims, and each one raised the count. With
        // a count of 2, the first release leaves 1 and the node stays taken; the second one frees
        // it.
        if (overlap->overlapClaimCount > 0 && --overlap->overlapClaimCount == 0)
            release(overlap);
    }
}

// Within 15 units on the ground plane (15 squared is 225) and 80 units in height.
bool StandsAtNode(const gentity *ent, const pathnode *node)
{
    const float dx = ent->r.currentOrigin[0] - node->origin[0];
    const float dy = ent->r.currentOrigin[1] - node->origin[1];
    return dx * dx + dy * dy <= 225.0f && std::fabs(ent->r.currentOrigin[2] - node->origin[2]) <= 80.0f;
}

// The node's own owner comes first, then the owners of its overlaps. The second step is needed
// because Path_ClaimNode leaves overlapped nodes taken but without an owner.
Sentient *FindHolder(const pathnode *node)
{
    if (Sentient *owner = Path_NodeOwner(node))
        return owner;
    for (int slot = 0; slot < 2; slot++)
    {
        const pathnode *overlap = OverlapNode(node, slot);
        if (!overlap)
            break;
        if (Sentient *owner = Path_NodeOwner(overlap))
            return owner;
    }
    return nullptr;
}

float Distance2DSq(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// Decides whether a priority node may be taken although it is held or reserved. The holder must be
// an actor of the same team, and not already at the node.
bool PriorityRule(pathnode *node, Sentient *sentient)
{
    if (!(node->spawnflags & PNF_PRIORITY))
        return false;
    Sentient *holder = FindHolder(node);
    if (!holder)
        return true;
    // Two or more neighbouring claims cover the node, so one holder giving way would not free it.
    if (node->overlapClaimCount >= 2)
        return false;
    if (!holder->ent || !holder->ent->actor)
        return false;
    if (holder == sentient)
        return true;
    if (holder->aiteam != sentient->aiteam)
        return false;
    const float holderDist = Distance2DSq(holder->ent->r.currentOrigin, node->origin);
    if (holderDist <= 225.0f)
        return false;
    // The asker must be nearer by a margin of 225 in squared distance. With the holder 20 units
    // away (400), the asker needs a square below 175, about 13.2 units.
    return Distance2DSq(sentient->ent->r.currentOrigin, node->origin) + 225.0f < holderDist;
}

// Asks a holder to give up the node: a gone entity or an actor lets it go
// with the reservation against its own team.
void AskToGiveUp(pathnode *node, Sentient *holder, Sentient *sentient)
{
    // Only a standing claim can be given up here; a timed reservation in freeTime[0] is left to
    // run out.
    if (!holder || holder == sentient || node->freeTime[0] != PATH_CLAIM_FOREVER)
        return;
    // A holder whose entity has no actor keeps the node.
    if (holder->ent && !holder->ent->actor)
        return;
    Path_ReserveNodeAgainstTeam(node, holder->aiteam);
}
}  // namespace

// The handle stores the sentient's index plus one, so 0 means no owner.
Sentient *Path_NodeOwner(const pathnode *node)
{
    return node->claimOwner.number ? Sentient_ForIndex(node->claimOwner.number - 1) : nullptr;
}

// Takes the node without asking who holds it, so callers check first. It also overwrites
// sentient->node: an earlier claim on another node has to be released before, or the counts on
// that node's overlaps would not come down again.
void Path_ClaimNode(pathnode *node, Sentient *sentient)
{
    SetOwner(node, sentient);
    node->freeTime[0] = PATH_CLAIM_FOREVER;
    for (int slot = 0; slot < 2; slot++)
    {
        pathnode *overlap = OverlapNode(node, slot);
        if (!overlap)
            break;
        // Overlapped nodes are blocked but get no owner. FindHolder gets back to the claimant
        // through the overlap links, and ReleaseClaim undoes the count.
        SetOwner(overlap, nullptr);
        overlap->freeTime[0] = PATH_CLAIM_FOREVER;
        overlap->overlapClaimCount++;
    }
    sentient->node = node;
    sentient->nodeCheckTime = 0;
    Sentient_CheckClaimedNode(sentient);
}

// Releases the sentient's old node, asks the holders of the new node and of its overlaps to give
// way, then claims if that worked. If a holder keeps its claim, the sentient ends up with no new
// node, and its old one is already released.
void Path_ClaimNodeFrom(pathnode *node, Sentient *sentient)
{
    if (sentient->node && sentient->node != node)
        ReleaseClaim(sentient, PATH_RESERVE_MS);
    if (Path_NodeOwner(node) == sentient)
    {
        // The sentient can own the node through a reservation while its own pointer is clear.
        // Claiming again turns that reservation into a standing claim.
        if (sentient->node != node)
            Path_ClaimNode(node, sentient);
        return;
    }
    AskToGiveUp(node, Path_NodeOwner(node), sentient);
    for (int slot = 0; slot < 2; slot++)
    {
        pathnode *overlap = OverlapNode(node, slot);
        if (!overlap)
            break;
        AskToGiveUp(overlap, Path_NodeOwner(overlap), sentient);
    }
    // Still taken after the asking, so some holder did not give way.
    if (node->freeTime[0] == PATH_CLAIM_FOREVER)
        return;
    Path_ClaimNode(node, sentient);
}

void Path_RelinquishNode(Sentient *sentient) { ReleaseClaim(sentient, 0); }

// More than a test: on some paths that return true it first releases the present holder's claim,
// so call it when the sentient really means to take the node.
bool Path_CanClaimNode(pathnode *node, Sentient *sentient)
{
    if (Path_NodeOwner(node) == sentient)
        return true;
    // The entry for the sentient's team holds reservations against that team. The bar still counts
    // at the exact millisecond stored.
    if (node->freeTime[sentient->aiteam] >= level.time)
        return false;
    if (node->freeTime[0] < level.time)
        return true;
    // A timed reservation of someone else yields only to the priority rule.
    if (node->freeTime[0] != PATH_CLAIM_FOREVER)
        return PriorityRule(node, sentient);
    Sentient *holder = FindHolder(node);
    if (!holder)
        return true;
    // With a holder present, PriorityRule turns down both of these cases, so the node stays with
    // its claimants.
    if (node->overlapClaimCount > 1 || !holder->ent || !holder->ent->actor)
        return PriorityRule(node, sentient);
    if (holder != sentient)
    {
        const gentity *ent = sentient->ent;
        // An actor that has no node and no path and already stands here may push out a holder that
        // is still elsewhere.
        const bool displace = ent && ent->actor && !sentient->node && !ent->actor->path.pointCount &&
                              StandsAtNode(ent, node) && !StandsAtNode(holder->ent, node);
        if (!displace)
            return PriorityRule(node, sentient);
    }
    // Reached by displacing the holder, or when the sentient itself holds the node through an
    // overlapping one; its own claim is then dropped to make room.
    ReleaseClaim(holder, 0);
    return true;
}

// Takes the node from an owner of that team and bars the team for PATH_RESERVE_MS, while opening
// it to others unless a neighbouring claim still covers it.
void Path_ReserveNodeAgainstTeam(pathnode *node, int team)
{
    if (Sentient *owner = Path_NodeOwner(node); owner && owner->aiteam == team)
    {
        if (owner->node)
            ReleaseClaim(owner, PATH_RESERVE_MS);
        // Must follow ReleaseClaim, which with a delay writes the former owner back into the node.
        SetOwner(node, nullptr);
    }
    node->freeTime[team] = level.time + PATH_RESERVE_MS;
    // A claim on an overlapping node still covers this one, so freeTime[0] has to keep its value.
    if (node->overlapClaimCount)
        return;
    node->freeTime[0] = 0;
    for (int slot = 0; slot < 2; slot++)
    {
        pathnode *overlap = OverlapNode(node, slot);
        if (!overlap)
            break;
        // Overlaps that are claimed, or covered by another claim, keep their state; the rest lose
        // the reservation that the release gave them.
        if (overlap->overlapClaimCount || overlap->freeTime[0] == PATH_CLAIM_FOREVER)
            continue;
        if (Sentient *owner = Path_NodeOwner(overlap); owner && owner->aiteam == team)
            SetOwner(overlap, nullptr);
        overlap->freeTime[0] = 0;
    }
}

// --- Link disconnects ----------------------------------------------------------------------

void Path_ResetDisconnectPool()
{
    // Links the whole pool into one ring through record 0. Adding the pool size before the modulo
    // turns the prev of record 0 into the last index instead of -1. This has to run before paths
    // are cut: in a zeroed pool record 0 points at itself, which reads as an empty free list.
    for (int i = 0; i < PATH_DISCONNECT_POOL; i++)
    {
        s_disconnects[i].prev = static_cast<uint16_t>((i + PATH_DISCONNECT_POOL - 1) % PATH_DISCONNECT_POOL);
        s_disconnects[i].next = static_cast<uint16_t>((i + 1) % PATH_DISCONNECT_POOL);
    }
    for (uint16_t &head : s_entityHead)
        head = 0;
}

namespace
{
// Leaves the record's own prev and next stale; the caller must set them before the record is used
// in a list again.
void Unlink(uint16_t index)
{
    PathDisconnect &record = s_disconnects[index];
    s_disconnects[record.prev].next = record.next;
    s_disconnects[record.next].prev = record.prev;
}

// Inserts the record before the list element at (a circular list's tail).
void InsertBefore(uint16_t index, uint16_t at)
{
    PathDisconnect &record = s_disconnects[index];
    record.next = at;
    record.prev = s_disconnects[at].prev;
    s_disconnects[record.prev].next = index;
    s_disconnects[at].prev = index;
}

// Gives the entity's records back to the free list and restores each link that no other entity
// still cuts.
void ReconnectRecords(int number)
{
    const uint16_t head = s_entityHead[number];
    if (!head)
        return;
    s_entityHead[number] = 0;
    // Collect the entity's records first: moving them to the free list
    // rewires their links.
    uint16_t records[PATH_DISCONNECT_POOL];
    int count = 0;
    uint16_t index = head;
    // The ring starts and ends at head, so the test comes after the first record is stored.
    do
    {
        records[count++] = index;
        index = s_disconnects[index].next;
    } while (index != head && count < PATH_DISCONNECT_POOL);
    // Adds to the tail of the free list. node and target stay in the records, and the loop below
    // still reads them.
    for (int i = 0; i < count; i++)
        InsertBefore(records[i], 0);
    for (int i = 0; i < count; i++)
    {
        const PathDisconnect &record = s_disconnects[records[i]];
        pathnode *node = Path_NodeByIndex(record.node);
        // A node's links are split: those below usableLinkCount are open, the rest are cut. A cut
        // link can only be in the second part.
        for (int k = node->usableLinkCount; k < node->totalLinkCount; k++)
        {
            PathLink &link = node->links[k];
            if (link.nodeNum != record.target)
                continue;
            if (link.disconnectCount > 0 && --link.disconnectCount == 0)
            {
                // Swaps the link with the first cut one and moves the border past it. With 3
                // usable of 5, restoring index 4 exchanges it with index 3 and makes 4 usable.
                std::swap(link, node->links[node->usableLinkCount]);
                node->usableLinkCount++;
            }
            break;
        }
    }
}
}  // namespace

void Path_DisconnectPathsForEntity(gentity *ent)
{
    const int number = ent->s.number;
    ent->flags |= FL_PATHS_DISCONNECTED;
    // The entity's earlier cuts go first, so a repeated call replaces them instead of cutting the
    // same links twice.
    ReconnectRecords(number);
    ent->flags &= ~FL_PATHS_DISCONNECTED;
    s_entityDisconnectTime[number] = level.time;

    // The box swept along each link: 30 units wide and reaching from 18 to 72 above the nodes.
    const float mins[3] = {-15.0f, -15.0f, 18.0f};
    const float maxs[3] = {15.0f, 15.0f, 72.0f};
    for (uint32_t i = 0; i < g_scriptNodeCount && i < g_pathData.nodeCount; i++)
    {
        pathnode *node = Path_NodeByIndex(i);
        const bool negotiation = node->type == NODE_NEGOTIATION_BEGIN || node->type == NODE_NEGOTIATION_END;
        bool near = true;
        for (int axis = 0; axis < 3 && near; axis++)
            near = node->origin[axis] >= ent->r.absmin[axis] - 266.0f &&
                   node->origin[axis] <= ent->r.absmax[axis] + 266.0f;
        // Nodes more than 266 units outside the entity's bounds on some axis are skipped to save
        // sweeps. Negotiation nodes are tested at every distance.
        if (!negotiation && !near)
            continue;
        // Runs downward because a cut swaps the link with the last usable one, whose index is not
        // lower and which has been tested already. Going upward, the link swapped into place would
        // be missed.
        for (int k = node->totalLinkCount - 1; k >= 0; k--)
        {
            PathLink &link = node->links[k];
            if (!SV_SweepTouchesEntity(node->origin, mins, maxs, Path_NodeByIndex(link.nodeNum)->origin, number,
                                       0x2820011))
                continue;
            // Index 0 here means that the ring holds only its head and the pool is used up.
            const uint16_t record = s_disconnects[0].next;
            if (!record)
                Com_RaiseError(ERR_DROP, "\025Max number of disconnected paths exceeded");
            // A link already cut 255 times is refused before anything is
            // queued; at level start no script runs, so the count at its
            // limit ends the map rather than the process.
            if (link.disconnectCount == 255)
            {
                Scr_RaiseExhaustedError("too many disconnects on a single path link (overflow on disconnect count)", 0);
                return;
            }
            Unlink(record);
            s_disconnects[record].node = static_cast<uint16_t>(i);
            s_disconnects[record].target = link.nodeNum;
            if (s_entityHead[number])
            {
                // Inserting before the head adds at the tail, so s_entityHead stays valid.
                InsertBefore(record, s_entityHead[number]);
            }
            else
            {
                s_disconnects[record].next = s_disconnects[record].prev = record;
                s_entityHead[number] = record;
            }
            // Only the first cut moves the link out of the usable part. Further entities just
            // raise the count, and the link reopens when the last of them lets go.
            if (++link.disconnectCount == 1)
            {
                node->usableLinkCount--;
                std::swap(link, node->links[node->usableLinkCount]);
            }
        }
    }
}

void Path_ReconnectEntityPaths(gentity *ent)
{
    ent->flags |= FL_PATHS_DISCONNECTED;
    ReconnectRecords(ent->s.number);
}

void Path_DisconnectBlockingEntities()
{
    for (int i = 0; i < level.num_entities; i++)
    {
        gentity *ent = &level.gentities[i];
        if (ent->r.inUse && (ent->flags & FL_BLOCKS_PATHS) && (ent->flags & FL_BLOCKS_PATHS_AT_START))
            Path_DisconnectPathsForEntity(ent);
    }
}

// --- Release with a reservation, and the turret of a turret node ---------------------------

void Path_RelinquishNodeWithDelay(Sentient *sentient, int delay) { ReleaseClaim(sentient, delay); }

// The sentient remains owner for PATH_RESERVE_MS and can come back to the node meanwhile.
void Path_RelinquishNodeReserved(Sentient *sentient) { ReleaseClaim(sentient, PATH_RESERVE_MS); }

// Asks the owner of this node alone; owners of overlapping nodes are not asked, unlike in
// Path_ClaimNodeFrom.
void Path_AskHolderToGiveUp(pathnode *node, Sentient *sentient) { AskToGiveUp(node, Path_NodeOwner(node), sentient); }

bool Path_TurretNodeHasTurret(const pathnode *node)
{
    // The range test protects the index into g_entities; a negative number means no turret.
    if (node->turretEntNum < 0 || node->turretEntNum >= MAX_GENTITIES)
        return false;
    const gentity *ent = &g_entities[node->turretEntNum];
    return ent->r.inUse && ent->turret;
}

void Path_TurretNodeYawArc(const pathnode *node, float *minYaw, float *maxYaw)
{
    *minYaw = 315.0f;
    *maxYaw = 45.0f;
    // Without a turret, or when it reports no arc, the result is the default of 45 degrees to each
    // side of 0, written as 315 to 45. The minimum can thus be the larger number, and callers have
    // to treat the pair as wrapping past 0.
    if (Path_TurretNodeHasTurret(node) && G_TurretYawArc(&g_entities[node->turretEntNum], minYaw, maxYaw))
    {
        *minYaw = Math_WrapAngle360(*minYaw);
        *maxYaw = Math_WrapAngle360(*maxYaw);
    }
}
