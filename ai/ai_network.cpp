// Level-start checks of the nodes and the path network build: nodes are put
// on the ground, links are computed by walking each node pair with the
// actor movement code (or read from the map's path data), overlapping nodes
// are recorded.
#include <cmath>
#include <cstring>
#include <memory>

#include "ai/ai_local.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_quit.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

namespace
{
constexpr int GROUND_CHECK_MASK = 0x820011;
constexpr float LINK_MAX_HEIGHT = 128.0f;
constexpr float LINK_MAX_DIST = 256.0f;
constexpr float WALK_STEP = 4.0f;
// At WALK_STEP of 4 units, a link of LINK_MAX_DIST (256 units) takes about 64 full steps. The
// limit leaves room for shortened steps and still ends a walk that gets nowhere.
constexpr int WALK_MAX_STEPS = 96;
constexpr float WALK_MAX_DROP = 32.0f;
constexpr float WALK_END_TOLERANCE = 18.0f;
constexpr float NEGOTIATION_LINK_DIST = 15.0f;

// Set once Path_ConnectPaths has installed a network and cleared by Path_ForgetBuiltLinks.
// Building again while it is set raises an error.
bool s_linksBuiltForMap;
// Set when Path_LoadPathsChecked returns false, so that Path_CheckOverlaps skips clearing the
// network.
bool s_lastLoadHadNoPaths;

// Entities that block paths lose their contents while nodes are checked.
struct BlockerContents
{
    int32_t saved[MAX_GENTITIES];
    void Hide()
    {
        for (int i = 0; i < level.num_entities && level.gentities; i++)
        {
            gentity &ent = level.gentities[i];
            // Saved for every slot, in use or not, because Restore writes all of them back without
            // testing.
            saved[i] = ent.r.contents;
            if (ent.r.inUse && G_EntityBlocksPaths(&ent))
                ent.r.contents = 0;
        }
    }
    // Must follow Hide with the same entity count, since both loops run to level.num_entities.
    void Restore()
    {
        for (int i = 0; i < level.num_entities && level.gentities; i++)
            level.gentities[i].r.contents = saved[i];
    }
};

const char *NodeName(const pathnode *node) { return Path_NodeTypeName(node->type); }

// A negative slot is free. The first two overlaps fill the slots silently; a third is not stored
// but prints a warning and adds to the caller's error count.
void RecordOverlap(pathnode *node, uint32_t other, int *errors)
{
    const auto originText = [](const pathnode *n) {
        return Com_FormatTemp("(%f %f %f)", n->origin[0], n->origin[1], n->origin[2]);
    };
    if (node->overlapNodes[0] < 0)
    {
        node->overlapNodes[0] = static_cast<int16_t>(other);
        return;
    }
    if (node->overlapNodes[1] < 0)
    {
        node->overlapNodes[1] = static_cast<int16_t>(other);
        return;
    }
    Com_PrintWarningToChannel(CON_CHANNEL_AI, "WARNING: node at %s overlaps more than 2 other nodes %s %s %s\n",
                              originText(node), originText(Path_NodeByIndex(node->overlapNodes[0])),
                              originText(Path_NodeByIndex(node->overlapNodes[1])), originText(Path_NodeByIndex(other)));
    (*errors)++;
}
}  // namespace

// Sweeps a 30-unit cube down from each node, then tests a standing body where it landed. A node
// that passes moves to that point; one that fails keeps its origin and becomes NODE_BADNODE.
// Blocking entities are hidden meanwhile so that they neither hold up a node nor put it in solid.
void Path_DropNodesToGround()
{
    auto contents = std::make_unique<BlockerContents>();
    contents->Hide();
    const float mins[3] = {-15.0f, -15.0f, 0.0f};
    const float maxs[3] = {15.0f, 15.0f, 30.0f};
    const float standMaxs[3] = {15.0f, 15.0f, 72.0f};
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
    {
        pathnode *node = &g_pathData.nodes[i];
        // Starting one unit up keeps a node that lies exactly on the floor from beginning its
        // sweep in contact with it.
        const float start[3] = {node->origin[0], node->origin[1], node->origin[2] + 1.0f};
        const float end[3] = {node->origin[0], node->origin[1], node->origin[2] - 256.0f};
        TraceResult trace;
        G_TraceBox(&trace, start, mins, maxs, end, ENTITYNUM_NONE, GROUND_CHECK_MASK, 0, 0);
        const char *problem = nullptr;
        if (trace.startSolid || trace.allSolid)
        {
            problem = "in solid";
        }
        else if (trace.fraction == 1.0f)
        {
            problem = "floating";
        }
        else
        {
            float point[3];
            // The sweep is 257 units long, from 1 above to 256 below. A fraction of 0.1 puts the
            // point 25.7 units under the start, which is 24.7 under the old origin.
            for (int a = 0; a < 3; a++)
                point[a] = start[a] + trace.fraction * (end[a] - start[a]);
            // Start and end are the same point, so this tests a position rather than a move. The
            // sweep's box is only 30 high, so a spot under a low ceiling passes the sweep and
            // fails here at 72.
            TraceResult stand;
            G_TraceBox(&stand, point, mins, standMaxs, point, ENTITYNUM_NONE, GROUND_CHECK_MASK, 0, 0);
            if (stand.startSolid)
                problem = "in solid";
            else
                Math_CopyVec3(point, node->origin);
        }
        if (problem)
        {
            // Printed before the type is overwritten, so that the message names the node's
            // original type.
            Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "ERROR: Pathnode (%s) at (%g %g %g) is %s\n", NodeName(node),
                                    node->origin[0], node->origin[1], node->origin[2], problem);
            node->type = NODE_BADNODE;
        }
        if (g_pathData.summaries)
        {
            PathNodeSummary &summary = g_pathData.summaries[i];
            Math_CopyVec3(node->origin, summary.origin);
            // Written after the checks so that the summary carries the final origin and type. The
            // type becomes a single bit, for example type 3 gives 8, which lets a search test
            // several types with one mask.
            summary.typeBits = (1u << node->type) | ((node->spawnflags & PNF_DONTLINK) ? PATH_SUMMARY_DONTLINK_BIT : 0);
        }
    }
    contents->Restore();
}

// Simulates an actor-sized box walking in a straight line and reports whether it arrives. The
// answer holds for this direction only: a drop may be passable down but not up.
bool Path_WalkLinks(const float *from, const float *to)
{
    float dir[2] = {to[0] - from[0], to[1] - from[1]};
    // With no horizontal distance there is no direction to walk, so the height difference alone
    // decides.
    if (Math_NormalizeVec2(dir) == 0.0f)
        return std::fabs(to[2] - from[2]) <= WALK_END_TOLERANCE;
    auto state = std::make_unique<ActorPhysicsState>();
    ActorPhysics_Init(state.get());
    Math_CopyVec3(from, state->origin);
    state->entityNum = ENTITYNUM_NONE;
    state->physicsMode = AIPHYS_NORMAL_ABSOLUTE;
    state->gravity = Dvar_GetFloat(g_gravity);
    const float mins[3] = {-15.5f, -15.5f, 0.0f};
    const float maxs[3] = {15.5f, 15.5f, 72.0f};
    Math_CopyVec3(mins, state->mins);
    Math_CopyVec3(maxs, state->maxs);
    state->delta[0] = dir[0] * WALK_STEP;
    state->delta[1] = dir[1] * WALK_STEP;
    // The lowest float keeps the drop test from firing before the body has first touched ground.
    float lastGround = -3.4028235e38f;
    const auto remaining = [&]() {
        const float dx = to[0] - state->origin[0], dy = to[1] - state->origin[1];
        return dx * dx + dy * dy;
    };
    // Runs until the body is within 4 units horizontally (16 is the square), which leaves a
    // remainder of at most one step.
    for (int step = 1; remaining() > 16.0f; step++)
    {
        if (!Actor_Physics(state.get()))
            return false;
        const bool onGround = state->groundEntityNum != ENTITYNUM_NONE_GROUND;
        // In the air the last ground height is kept, so the drop is measured from where the body
        // left the ground. After leaving at 100, being airborne at 67 is a drop of 33 and fails
        // the walk.
        const float ground = onGround ? state->origin[2] : lastGround;
        // Touching something also fails the walk. The step limit catches a body that is stuck or
        // has slid past its target.
        if (ground - state->origin[2] > WALK_MAX_DROP || state->touchCount || step == WALK_MAX_STEPS)
            return false;
        lastGround = ground;
    }
    if (lastGround - to[2] > WALK_MAX_DROP)
        return false;
    // Covers the remainder in one move, so the height compared below is taken at the target and
    // not up to 4 units short of it.
    const float left = std::sqrt(remaining());
    state->delta[0] = dir[0] * left;
    state->delta[1] = dir[1] * left;
    if (!Actor_Physics(state.get()) || state->touchCount)
        return false;
    return std::fabs(state->origin[2] - to[2]) <= WALK_END_TOLERANCE;
}

// Tests every ordered pair of linkable nodes, so a link and its reverse are decided separately.
// Links are appended in node order: those of one node are contiguous, and totalLinkCount gives the
// length of its run.
void Path_ConnectPaths()
{
    Com_PrintToChannel(CON_CHANNEL_AI, "Connecting paths...\n");
    if (s_linksBuiltForMap)
        Com_RaiseError(ERR_DROP, "\025Cannot calculate paths on a map_restart if paths already exist");
    if (g_pathData.nodeCount > static_cast<uint32_t>(PATH_MAX_NODES - 1))
        Com_RaiseError(ERR_DROP, "\025PATH_MAX_NODES (%i) exceeded.  Check log for nodecount\n", PATH_MAX_NODES);
    auto contents = std::make_unique<BlockerContents>();
    contents->Hide();

    const uint32_t n = g_pathData.nodeCount;
    const auto linkable = [](const pathnode &node) { return !(node.spawnflags & PNF_DONTLINK) && node.type; };
    // Serves only as the divisor for the progress figure. That division is reached only from a
    // linkable node, so the count is at least 1 there.
    uint32_t linkableCount = 0;
    for (uint32_t i = 0; i < n; i++)
        linkableCount += linkable(g_pathData.nodes[i]);
    std::unique_ptr<PathLink[]> links(new PathLink[PATH_MAX_TOTAL_LINKS]());
    uint32_t total = 0;
    uint32_t rank = 0;
    int lastProgress = -1;
    for (uint32_t a = 0; a < n; a++)
    {
        pathnode &from = g_pathData.nodes[a];
        from.totalLinkCount = 0;
        if (!linkable(from))
            continue;
        for (uint32_t b = 0; b < n; b++)
        {
            const pathnode &to = g_pathData.nodes[b];
            if (b == a || !linkable(to))
                continue;
            float dist = 0.0f;
            uint8_t negotiation = 0;
            // A begin node is joined to the end node its target names without any height, distance
            // or walk test, and gets a fixed distance. The reverse direction gets no such link.
            if (from.type == NODE_NEGOTIATION_BEGIN && to.type == NODE_NEGOTIATION_END && from.target &&
                from.target == to.targetname)
            {
                dist = NEGOTIATION_LINK_DIST;
                negotiation = 1;
            }
            else
            {
                // The cheap height and distance tests come first because the walk simulation may
                // take dozens of physics steps per pair.
                if (std::fabs(to.origin[2] - from.origin[2]) > LINK_MAX_HEIGHT)
                    continue;
                dist = Math_Distance2D(from.origin, to.origin);
                if (dist > LINK_MAX_DIST || !Path_WalkLinks(from.origin, to.origin))
                    continue;
            }
            if (total >= PATH_MAX_TOTAL_LINKS)
                Com_RaiseError(ERR_DROP, "\025PATH_MAX_TOTAL_LINKS (%i) exceeded", PATH_MAX_TOTAL_LINKS);
            PathLink &link = links[total++];
            link.dist = dist;
            link.nodeNum = static_cast<uint16_t>(b);
            link.negotiationLink = negotiation;
            from.totalLinkCount++;
        }
        if (!from.totalLinkCount)
            Com_PrintErrorToChannel(CON_CHANNEL_AI,
                                    "ERROR: Pathnode (%s) at (%g %g %g) has no connections leaving it\n",
                                    NodeName(&from), from.origin[0], from.origin[1], from.origin[2]);
        // Integer division rounds down to steps of 5 percent. With 50 linkable nodes, the third
        // gives 3 * 20 / 50 = 1, printed as 5%, and equal values are not printed again.
        const int progress = static_cast<int>((rank + 1) * 20 / linkableCount * 5);
        rank++;
        if (progress != lastProgress)
        {
            Com_PrintToChannel(CON_CHANNEL_AI, "%d%%\n", progress);
            lastProgress = progress;
        }
    }
    Com_PrintToChannel(CON_CHANNEL_AI, "Connecting paths done.\n");
    Path_InstallNetwork(links.get(), total, nullptr, 0);
    s_linksBuiltForMap = true;
    contents->Restore();
}

// Returns true if any error was counted. Both slots of every node are reset first, because
// RecordOverlap takes a non-negative slot as used.
bool Path_CheckOverlaps()
{
    const uint32_t n = g_pathData.nodeCount;
    for (uint32_t i = 0; i < n; i++)
        g_pathData.nodes[i].overlapNodes[0] = g_pathData.nodes[i].overlapNodes[1] = -1;
    int errors = 0;
    for (uint32_t k = 1; k < n; k++)
    {
        pathnode &nk = g_pathData.nodes[k];
        for (uint32_t l = 0; l < k; l++)
        {
            pathnode &nl = g_pathData.nodes[l];
            const float dx = nk.origin[0] - nl.origin[0], dy = nk.origin[1] - nl.origin[1];
            const float distSq = dx * dx + dy * dy;
            // 961 is 31 squared, the width of the box that Path_WalkLinks moves, and 73 is just
            // over its height of 72.
            if (distSq > 961.0f || std::fabs(nk.origin[2] - nl.origin[2]) > 73.0f)
                continue;
            if (distSq < 1.0f && !(nk.spawnflags & PNF_DONTLINK) && !(nl.spawnflags & PNF_DONTLINK))
            {
                Com_PrintErrorToChannel(
                    CON_CHANNEL_AI,
                    "ERROR:  Duplicate linking nodes at %f %f %f.  Removed dupe node or set DONTLINK.\n", nk.origin[0],
                    nk.origin[1], nk.origin[2]);
                errors++;
            }
            if (nk.type == NODE_NEGOTIATION_BEGIN || nk.type == NODE_NEGOTIATION_END)
                Com_PrintWarningToChannel(CON_CHANNEL_AI, "WARNING: NEGOTIATION node at %s overlaps other nodes\n",
                                          Com_FormatTemp("(%f %f %f)", nk.origin[0], nk.origin[1], nk.origin[2]));
            // Each pair is visited once, with l below k, so the overlap is entered on both nodes
            // here.
            RecordOverlap(&nk, l, &errors);
            RecordOverlap(&nl, k, &errors);
        }
    }
    if (!errors)
        return false;
    if (!s_lastLoadHadNoPaths)
        Path_ClearNetwork();
    return true;
}

void Path_ForgetBuiltLinks() { s_linksBuiltForMap = false; }

// Builds or loads the links only when the map does not come from fast files. Link counters are set
// up after that, since they depend on the final link counts.
void Path_InitNetwork()
{
    const bool fromFile = !Com_UsingFastFiles();
    const int connect = Dvar_GetInt(g_connectpaths);
    s_lastLoadHadNoPaths = false;
    if (fromFile)
    {
        Path_BuildChains();
        if (connect)
            Path_ConnectPaths();
        else
            s_lastLoadHadNoPaths = !Path_LoadPathsChecked();
        for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
        {
            pathnode &node = g_pathData.nodes[i];
            node.usableLinkCount = static_cast<int16_t>(node.totalLinkCount);
            for (int k = 0; k < node.totalLinkCount; k++)
                std::memset(node.links[k].badPlaceCount, 0, sizeof(node.links[k].badPlaceCount));
        }
    }
    Path_ResetDisconnectPool();
    // The overlap check stands before the test of connect because it must run on every load from
    // map files: it fills overlapNodes and may clear the network. Only a build-only run turns its
    // result into a fatal error, which comes before anything is saved.
    if (fromFile && Path_CheckOverlaps() && connect == CONNECT_PATHS_BUILD_ONLY)
        Com_RaiseError(ERR_FATAL, "\025Overlapping path nodes. Check console log.");
    if (connect)
    {
        Path_SavePaths();
        if (connect == CONNECT_PATHS_BUILD_ONLY)
            Com_Quit_f();
        // Reset so that the next level start loads the saved paths instead of building them again.
        Dvar_AssignInt(g_connectpaths, 0);
    }
}
