// Path nodes: the level's path data record, its life cycle, the node
// accessors, node spawning from the map and the script access to nodes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ai/ai_local.h"
#include "collision/collision.h"
#include "database/database.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_parse.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_bounds.h"
#include "universal/math_vector.h"

// Shared by the whole path system: spawning, script access and the visibility and tree code read
// and write this one record. Its nodeCount bounds the live entries of nodes, while the array
// behind it may be larger.
PathData g_pathData;
// How many map node blocks have been given a script number. A script number equals the node's
// index in g_pathData.nodes, so this count is also the upper bound when scripts search the nodes.
uint32_t g_scriptNodeCount;

namespace
{
constexpr int SCR = 0;

// Holds the pointer as given, without copying the text, so the string must stay alive as long as
// the name can be asked for. Path_Init passes a hunk copy for that reason.
const char *s_gameMapName;
// Refused spawns since the last Path_Init. ReportRefusedNode adds them to the accepted count, so
// the printed total is how many nodes the map asked for.
int s_refusedNodes;
int s_refusedScriptNodes;
// Keeps the warning about a network shorter than the map's node blocks to one print. Path_Init and
// the first node block of a level clear it.
bool s_reportedMissingNodes;
// Room for PATH_MAX_NODES records, allocated on a full start when the map does not come from fast
// files. A restart reuses the same memory instead of taking more from the hunk.
pathnode *s_nodeBuffer;
PathNodeSummary *s_summaryBuffer;

// Indexed directly by node type, so the order must match the NODE_ values. Entry 0 doubles as the
// answer for a type outside the range, and scripts receive these texts when they read a node's
// type.
const char *const s_nodeTypeNames[NODE_NUMTYPES] = {
    "BAD NODE",      "Path",           "Cover Stand",   "Cover Crouch",     "Cover Crouch Window",
    "Cover Prone",   "Cover Right",    "Cover Left",    "Cover Wide Right", "Cover Wide Left",
    "Conceal Stand", "Conceal Crouch", "Conceal Prone", "Reacquire",        "Balcony",
    "Scripted",      "Begin",          "End",           "Turret",           "Guard",
};

// Maps a map classname to the node type it spawns. SP_PathNode walks the table until it meets a
// null name, so the last row must stay in place.
struct NodeClass
{
    const char *name;
    int type;
};

const NodeClass s_nodeClasses[] = {
    {"node_pathnode", NODE_PATHNODE},
    {"node_cover_stand", NODE_COVER_STAND},
    {"node_cover_crouch", NODE_COVER_CROUCH},
    {"node_cover_crouch_window", NODE_COVER_CROUCH_WINDOW},
    {"node_cover_prone", NODE_COVER_PRONE},
    {"node_cover_right", NODE_COVER_RIGHT},
    {"node_cover_left", NODE_COVER_LEFT},
    {"node_cover_wide_right", NODE_COVER_WIDE_RIGHT},
    {"node_cover_wide_left", NODE_COVER_WIDE_LEFT},
    {"node_concealment_stand", NODE_CONCEALMENT_STAND},
    {"node_concealment_crouch", NODE_CONCEALMENT_CROUCH},
    {"node_concealment_prone", NODE_CONCEALMENT_PRONE},
    {"node_reacquire", NODE_REACQUIRE},
    {"node_balcony", NODE_BALCONY},
    {"node_scripted", NODE_SCRIPTED},
    {"node_negotiation_begin", NODE_NEGOTIATION_BEGIN},
    {"node_negotiation_end", NODE_NEGOTIATION_END},
    {"node_turret", NODE_TURRET},
    {"node_guard", NODE_GUARD},
    {nullptr, 0},
};

// One field of the node class, a spawn key and a script field of the same name.
struct NodeField
{
    // Compared without regard to case, both for spawn keys and for the key argument of the script
    // searches.
    const char *name;
    // Byte offset from the start of a pathnode. Code that uses it reads or writes raw memory
    // there, so the row's type must agree with the member's real storage.
    int32_t offset;
    // Selects the parser for a spawn key and the conversion when a script reads the field. The
    // searches by key accept F_STRING rows alone, and Path_SetNodeFloatField accepts F_FLOAT rows
    // alone.
    ScriptFieldType type;
};

#define NOFS(field) static_cast<int32_t>(offsetof(pathnode, field))
// The script fields by their field number; the spawn keys are the same names.
const NodeField s_scriptFields[] = {
    {"targetname", NOFS(targetname), F_STRING},
    {"target", NOFS(target), F_STRING},
    {"animscript", NOFS(animscript), F_STRING},
    {"script_linkname", NOFS(script_linkname), F_STRING},
    {"script_noteworthy", NOFS(script_noteworthy), F_STRING},
    {"origin", NOFS(origin), F_VECTOR},
    {"angles", NOFS(angles), F_VECTORHACK},
    {"radius", NOFS(radius), F_FLOAT},
    {"minusedistsq", NOFS(minusedistsq), F_FLOAT},
    {"spawnflags", NOFS(spawnflags), F_SHORT},
    {"type", NOFS(type), F_INT},
};
#undef NOFS
// Row of "type" in s_scriptFields, counted from 0. Path_GetNodeField treats this row specially, so
// moving the entry means changing this number too; the assertion below catches a change of the
// table's length but not of its order.
constexpr int NODE_FIELD_TYPE_ROW = 10;
static_assert(std::size(s_scriptFields) == 11);

// Turns the yaw in degrees into a 2D unit direction: yaw 0 gives (1, 0) and yaw 90 gives (0, 1).
// The direction is a stored copy, so it has to be computed again whenever angles changes.
void SetForward(pathnode *node)
{
    const float radians = node->angles * (static_cast<float>(M_PI) / 180.0f);
    node->forward[0] = std::cos(radians);
    node->forward[1] = std::sin(radians);
}

void ParseSpawnKey(const char *classname, pathnode *node, const NodeField &key, const char *value)
{
    // The row's offset finds the member, so one routine serves the whole field table. The numeric
    // cases build a local value first and copy its bytes into place.
    uint8_t *field = reinterpret_cast<uint8_t *>(node) + key.offset;
    switch (key.type)
    {
    case F_STRING: {
        // A key that appears twice in one block replaces the earlier string, whose reference is
        // released first. Zero marks an empty slot, which is why the node must be cleared before
        // its keys are parsed.
        auto *slot = reinterpret_cast<uint16_t *>(field);
        if (*slot)
            Scr_StringRelease(SCR, *slot);
        *slot = static_cast<uint16_t>(G_NewString(value));
        break;
    }
    case F_VECTOR: {
        float v[3];
        Com_ParseMapEntityVec3(classname, key.name, value, v);
        std::memcpy(field, v, sizeof(v));
        break;
    }
    // Three angles are read but one float is stored, because a node keeps its yaw alone. From "10
    // 90 0" the 90 is kept, and the pitch and roll are dropped.
    case F_VECTORHACK: {
        float v[3];
        Com_ParseMapEntityVec3(classname, key.name, value, v);
        const float yaw = Math_WrapAngle360(v[1]);
        std::memcpy(field, &yaw, sizeof(yaw));
        break;
    }
    case F_FLOAT: {
        const float f = Com_ParseMapEntityFloat(classname, key.name, value);
        std::memcpy(field, &f, sizeof(f));
        break;
    }
    // Base 10 parsing yields 0 for text that does not start with a number. The cast keeps the low
    // 16 bits, so "65537" is stored as 1.
    case F_SHORT: {
        const uint16_t s = static_cast<uint16_t>(std::strtol(value, nullptr, 10));
        std::memcpy(field, &s, sizeof(s));
        break;
    }
    case F_INT: {
        const int32_t i = static_cast<int32_t>(std::strtol(value, nullptr, 10));
        std::memcpy(field, &i, sizeof(i));
        break;
    }
    default:
        break;
    }
}

// The caller's counter rises before printing, so the message shows accepted plus refused nodes.
// With the array full at PATH_MAX_NODES, the third refusal reports PATH_MAX_NODES + 3.
void ReportRefusedNode(int *refused, uint32_t count)
{
    (*refused)++;
    Com_PrintToChannel(CON_CHANNEL_AI, "PATH_MAX_NODES (%i) exceeded.  Nodecount: %d\n", PATH_MAX_NODES,
                       static_cast<int>(count) + *refused);
}

void RaiseScriptError(const char *fmt, const char *arg)
{
    char message[256];
    Com_FormatBuffer(message, sizeof(message), fmt, arg);
    Scr_RaiseError(message, SCR);
}

// The row of a string field of the node class named by key argument 1, or -1.
int ScriptFieldRowForKey(const char *key)
{
    // The match covers rows of every type, not just strings, so GScr_GetNode and GScr_GetNodeArray
    // test for F_STRING themselves. G_SetPathnodeScriptVariable relies on this to recognise every
    // built-in key.
    for (int row = 0; row < static_cast<int>(std::size(s_scriptFields)); row++)
    {
        if (!I_CompareCaseless(s_scriptFields[row].name, key))
            return row;
    }
    return -1;
}

// Reads two bytes at the row's offset as a string number, so the row must be an F_STRING one. An
// unset field holds 0 and does not match, even when the value searched for is 0.
bool NodeFieldMatches(const pathnode *node, int row, uint32_t value)
{
    uint16_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const uint8_t *>(node) + s_scriptFields[row].offset, sizeof(stored));
    return stored && stored == value;
}
}  // namespace

// --- Accessors ------------------------------------------------------------------------------

const char *Path_NodeTypeName(int type)
{
    // Negative and too large types share the name of entry 0, so callers can pass a node's stored
    // type without checking it first.
    if (type < 0 || type >= NODE_NUMTYPES)
        return s_nodeTypeNames[0];
    return s_nodeTypeNames[type];
}

// Checks against the live nodeCount, not the size of the array. A record that Path_SpawnNode is
// still filling is therefore out of range until it has been counted.
pathnode *Path_NodeByIndex(uint32_t index)
{
    if (index >= g_pathData.nodeCount)
        Com_RaiseError(ERR_DROP, "\025Path_NodeByIndex: node out of range (%u of %u)", index, g_pathData.nodeCount);
    return &g_pathData.nodes[index];
}

// Plain pointer arithmetic with no check: the node must be non-null and lie inside
// g_pathData.nodes, or the result is meaningless.
uint32_t Path_NodeIndex(const pathnode *node) { return static_cast<uint32_t>(node - g_pathData.nodes); }

// Reverses Path_SaveNode. Saved numbers start at 1 so that 0 can stand for no node: the node at
// index 4 is saved as 5 and loads back as index 4.
pathnode *Path_LoadNode(int number)
{
    if (!number)
        return nullptr;
    // The upper bound is the count of script numbers, and the number itself may equal it because
    // it is one more than the index. Path_NodeByIndex then checks the index against nodeCount as
    // well.
    if (number < 0 || static_cast<uint32_t>(number) > g_scriptNodeCount)
        Com_RaiseError(ERR_DROP, "\025Path_LoadNode: node out of range (%i)", number);
    return Path_NodeByIndex(static_cast<uint32_t>(number - 1));
}

int Path_SaveNode(const pathnode *node) { return node ? static_cast<int>(Path_NodeIndex(node)) + 1 : 0; }

void Path_ForEachNode(int context, PathNodeVisitor visit)
{
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
        visit(context, &g_pathData.nodes[i]);
}

int Path_NodeAllowedStances(const pathnode *node)
{
    // Starts with every stance allowed: bit 1 is standing, 2 is crouching and 4 is prone. The
    // no-stance flags take bits away, so a node with just PNF_DONTCROUCH returns 5.
    int stances = 7;
    if (node->spawnflags & PNF_DONTSTAND)
        stances &= ~1;
    if (node->spawnflags & PNF_DONTCROUCH)
        stances &= ~2;
    if (node->spawnflags & PNF_DONTPRONE)
        stances &= ~4;
    return stances;
}

// Searches the links of the first node in one direction, from it to the other. Two nodes without
// such a link give 0, the same as a link with no bad place. The team indexes the counters
// directly, so the caller must keep it in range.
int Path_LinkBadPlaceCount(uint32_t from, uint32_t to, int team)
{
    const pathnode *node = Path_NodeByIndex(from);
    for (int i = 0; i < node->totalLinkCount; i++)
    {
        if (node->links[i].nodeNum == to)
            return node->links[i].badPlaceCount[team];
    }
    return 0;
}

bool Path_NodeInCylinderSector(const pathnode *node, const float *centre, float radius, float startYaw, float endYaw,
                               float halfHeight)
{
    // The node's 2D distance less 15 may differ from 0 by up to the radius.
    return Math_IsInsideCylinderSector(node->origin, 15.0f, centre, radius, startYaw, endYaw, halfHeight);
}

pathnode *Path_FirstNodeOfTypes(uint32_t typeMask) { return Path_NextNodeOfTypes(nullptr, typeMask); }

// Walks the nodes in index order, starting after the given one, or at 0 for null. Feeding each
// result back in visits every matching node once until null comes back.
pathnode *Path_NextNodeOfTypes(const pathnode *after, uint32_t typeMask)
{
    for (uint32_t i = after ? Path_NodeIndex(after) + 1 : 0; i < g_pathData.nodeCount; i++)
    {
        pathnode *node = Path_NodeByIndex(i);
        // The range test must come before the shift, because shifting by a negative amount or by
        // the full width of the mask is undefined. Bit n of the mask selects type n, so 1u <<
        // NODE_TURRET finds turret nodes.
        if (node->type >= 0 && node->type < NODE_NUMTYPES && (typeMask & (1u << node->type)))
            return node;
    }
    return nullptr;
}

bool Path_IsNthNode(const pathnode *node, uint32_t n) { return node && Path_NodeIndex(node) == n; }

bool G_EntityBlocksPaths(const gentity *ent) { return (ent->flags & FL_BLOCKS_PATHS) != 0; }

// Zeroes everything from claimOwner to the end of the record. The split depends on the member
// order of pathnode: a member declared before claimOwner survives, and one placed after it is lost
// on each call.
void Path_ClearRuntime(pathnode *node)
{
    std::memset(reinterpret_cast<uint8_t *>(node) + offsetof(pathnode, claimOwner), 0,
                sizeof(pathnode) - offsetof(pathnode, claimOwner));
}

// Each pair of nodes takes two bits, one for direct sight and one for potential visibility, which
// makes n * (n - 1) bits rounded up to bytes. Four nodes need 12 bits, so 2 bytes.
uint32_t Path_VisBytes(uint32_t nodeCount)
{
    if (!nodeCount)
        return 0;
    return (nodeCount * (nodeCount - 1) + 7) / 8;
}

// --- Life cycle -------------------------------------------------------------------------------

void Path_Init(int restart)
{
    const bool fastFile = Com_UsingFastFiles();
    BadPlace_Init();
    if (!fastFile)
        Path_SetGameMapName(Com_HunkCopyString(Dvar_GetString(sv_mapname)));
    if (restart)
    {
        g_pathData.nodeCount = 0;
    }
    else
    {
        // A full start drops the pointers of the last level here and in the modules that keep
        // their own. If Path_ForgetNetwork were left out, Path_InstallNetwork would go on using
        // its old link and tree memory.
        g_pathData = PathData{};
        Path_ForgetNetwork();
        Path_ForgetBuiltLinks();
        s_nodeBuffer = nullptr;
        s_summaryBuffer = nullptr;
        if (!fastFile)
        {
            // Allocating the largest size at once means the array does not move while nodes are
            // spawned, so node pointers and indices stay valid.
            s_nodeBuffer = static_cast<pathnode *>(Hunk_AllocAlign(PATH_MAX_NODES * sizeof(pathnode), 4));
            s_summaryBuffer =
                static_cast<PathNodeSummary *>(Hunk_AllocAlign(PATH_MAX_NODES * sizeof(PathNodeSummary), 4));
        }
    }
    if (!fastFile)
    {
        g_pathData.nodes = s_nodeBuffer;
        g_pathData.summaries = s_summaryBuffer;
    }
    else if (!restart)
    {
        // Zone maps carry their finished network in the game map asset.
        char name[96];
        // The asset is looked up by its full path, so with sv_mapname "mp_example" the name sought
        // is "maps/mp/mp_example.mapbsp".
        Com_FormatBuffer(name, sizeof(name), "maps/mp/%s.mapbsp", Dvar_GetString(sv_mapname));
        struct Search
        {
            const char *name;
            const GameMap *found;
        } search{name, nullptr};
        // The callback captures nothing and gets its state through the context pointer. The
        // enumeration is not stopped at a match, so if several assets had the name, the last one
        // visited would be used.
        DB_ForEachXAsset(
            ASSET_TYPE_GAME_MAP_MP,
            [](XAssetHeader header, void *context) {
                auto *s = static_cast<Search *>(context);
                if (header.gameWorld && header.gameWorld->name && !I_CompareCaseless(header.gameWorld->name, s->name))
                    s->found = header.gameWorld;
            },
            &search, false);
        // This copies the record but not what it points to, so nodes and links are then the
        // asset's own memory and later writes to a node go there. Without a match g_pathData stays
        // empty, with no nodes and a count of 0.
        if (search.found)
            g_pathData = search.found->pathData;
    }
    s_refusedNodes = 0;
    s_refusedScriptNodes = 0;
    s_reportedMissingNodes = false;
    Path_ResetDisconnectPool();
}

// Gives an empty text instead of null while no name has been set, so the result can be used as a
// string without a check.
const char *Path_GameMapName() { return s_gameMapName ? s_gameMapName : ""; }

void Path_SetGameMapName(const char *name) { s_gameMapName = name; }

// Brings the nodes back to their state at the start of a level. Spawn data such as position, type
// and flags is kept, while claims, turret numbers and bad place counts start again.
void Path_PreSpawnInit()
{
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
    {
        pathnode *node = &g_pathData.nodes[i];
        // Clearing comes first so that the values set below are not wiped by it.
        Path_ClearRuntime(node);
        SetForward(node);
        node->turretEntNum = -1;
        // With the bad place counters zeroed below, no link is blocked, so the usable links start
        // out equal to the total. Path_NearestNodeInPlanes ranks nodes by whether this count is
        // above zero.
        node->usableLinkCount = static_cast<int16_t>(node->totalLinkCount);
        for (int k = 0; k < node->totalLinkCount; k++)
            std::memset(node->links[k].badPlaceCount, 0, sizeof(node->links[k].badPlaceCount));
    }
}

// Must run while the nodes and the script numbers still exist, since both are used to find what
// has to be released. Resetting the counts is therefore the last step.
void Path_Shutdown()
{
    const bool fastFile = Com_UsingFastFiles();
    BadPlace_Shutdown();
    for (uint32_t i = 0; i < g_scriptNodeCount; i++)
    {
        // The strings are released just for nodes spawned from map text, where ParseSpawnKey
        // created them. Nodes from a zone belong to the asset, and their string fields are left as
        // they are.
        if (!fastFile)
            Path_FreeNodeScriptStrings(&g_pathData.nodes[i]);
        Scr_FreeEntityObject(static_cast<int>(i), SCRIPT_CLASS_PATHNODE, SCR);
    }
    // The next level's first node block must get number 0 again, because script numbers are
    // matched to nodes by position.
    g_scriptNodeCount = 0;
    if (!fastFile)
        g_pathData.nodeCount = 0;
}

// What the game module's start and end call.
void Path_PrepareLevelData(int restart) { Path_Init(restart); }
void Path_ResetNodeStates() { Path_PreSpawnInit(); }
void Path_CheckNodesAgainstWorld() { Path_DropNodesToGround(); }
void Path_FreeNodeScriptObjects() { Path_Shutdown(); }
void Path_LinkNodeEntities() { Path_DisconnectBlockingEntities(); }
void Path_DisconnectEntityPaths(gentity *ent) { Path_DisconnectPathsForEntity(ent); }

// --- Spawning ------------------------------------------------------------------------------------

void SP_PathNode(const SpawnVarSet *block, const char *classname)
{
    // Class names are compared exactly, unlike the spawn keys, which ignore case. A name outside
    // the table ends the load with a drop error.
    for (const NodeClass *row = s_nodeClasses; row->name; row++)
    {
        if (!std::strcmp(row->name, classname))
        {
            Path_SpawnNode(block, row->type);
            return;
        }
    }
    Com_RaiseError(ERR_DROP, "%s doesn't have a spawn function", classname);
}

// Builds one record from a map block in this order: clear, parse the keys, settle the angles, then
// correct the flags by type. Later steps override earlier ones, so the type's rules win over the
// flags set in the map.
void Path_SpawnNode(const SpawnVarSet *spawnVars, int type)
{
    if (!g_pathData.nodes)
        return;  // no level has started to hold the node
    if (g_pathData.nodeCount >= static_cast<uint32_t>(PATH_MAX_NODES))
    {
        ReportRefusedNode(&s_refusedNodes, g_pathData.nodeCount);
        return;
    }
    // The record is filled in the first free slot but not counted yet. If the function left before
    // the end, the next spawn would use the same slot.
    pathnode *node = &g_pathData.nodes[g_pathData.nodeCount];
    std::memset(node, 0, sizeof(*node));
    // Marks that no angles key has been read. After parsing, a value still at -1 becomes 0, while
    // a node with an explicit yaw, even 0, gets PNF_ANGLESVALID.
    node->angles = -1.0f;
    for (int i = 0; i < spawnVars->numSpawnVars; i++)
    {
        const char *key = spawnVars->spawnVars[i][0];
        // The first row with the key's name takes the value. Keys outside the table are passed
        // over here; G_SetPathnodeScriptVariable later offers them to the script as variables.
        for (const NodeField &row : s_scriptFields)
        {
            if (!I_CompareCaseless(row.name, key))
            {
                ParseSpawnKey(Path_NodeTypeName(type), node, row, spawnVars->spawnVars[i][1]);
                break;
            }
        }
    }
    if (node->angles == -1.0f)
        node->angles = 0.0f;
    else
        node->spawnflags |= PNF_ANGLESVALID;
    // Has to follow the angles fix above, or a node without the key would get its direction from
    // the marker value -1.
    SetForward(node);

    // A type that implies a stance must allow it, so the matching flag is removed whatever the map
    // says: a cover stand node with PNF_DONTSTAND can still be stood at.
    switch (type)
    {
    case NODE_COVER_STAND:
    case NODE_CONCEALMENT_STAND:
    case NODE_BALCONY:
        node->spawnflags &= ~PNF_DONTSTAND;
        break;
    case NODE_COVER_CROUCH:
    case NODE_COVER_CROUCH_WINDOW:
    case NODE_CONCEALMENT_CROUCH:
    case NODE_TURRET:
        node->spawnflags &= ~PNF_DONTCROUCH;
        break;
    case NODE_COVER_PRONE:
    case NODE_CONCEALMENT_PRONE:
        node->spawnflags &= ~PNF_DONTPRONE;
        break;
    // Both ends of a negotiation have PNF_DONTLINK removed, so the map cannot keep them out of
    // linking.
    case NODE_NEGOTIATION_BEGIN:
    case NODE_NEGOTIATION_END:
        node->spawnflags &= ~PNF_DONTLINK;
        break;
    default:
        break;
    }
    // Tested after the type rules, so it catches just the nodes those rules did not help. A cover
    // crouch node with all three flags has crouching back by now, while a plain path node with all
    // three gets every stance.
    constexpr uint16_t allStances = PNF_DONTSTAND | PNF_DONTCROUCH | PNF_DONTPRONE;
    if ((node->spawnflags & allStances) == allStances)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_AI, "node at %s has no allowed stances; allowing all instead\n",
                                Com_FormatTemp("(%i %i %i)", static_cast<int>(node->origin[0]),
                                               static_cast<int>(node->origin[1]), static_cast<int>(node->origin[2])));
        node->spawnflags &= ~allStances;
    }
    if (type == NODE_NEGOTIATION_BEGIN || type == NODE_NEGOTIATION_END)
        node->spawnflags |= PNF_NOTCHAIN;
    if (type == NODE_TURRET)
        node->spawnflags |= PNF_PRIORITY;
    // Set after the keys are parsed, so the classname decides the type and a "type" key in the map
    // block has no effect.
    node->type = type;
    g_pathData.nodeCount++;
}

// Both limits are needed: the number must have been handed out and a record must exist behind it.
// With 12 numbers but 10 nodes, index 11 is refused.
bool Path_IsScriptNodeIndex(int nodeIndex)
{
    return nodeIndex >= 0 && static_cast<uint32_t>(nodeIndex) < g_scriptNodeCount &&
           static_cast<uint32_t>(nodeIndex) < g_pathData.nodeCount;
}

// Ties the next map node block to the next node by counting. The blocks must therefore arrive in
// the same order as the nodes are stored, or a node would get another node's script variables.
void G_SetPathnodeScriptVariable(const SpawnVarSet *spawnVars)
{
    if (!Dvar_GetBool(g_spawnai))
        return;
    if (!g_scriptNodeCount)
        s_reportedMissingNodes = false;  // the level's first node block
    if (g_scriptNodeCount >= static_cast<uint32_t>(PATH_MAX_NODES))
    {
        ReportRefusedNode(&s_refusedScriptNodes, g_scriptNodeCount);
        return;
    }
    // A zone's network holds nodeCount records; a map block beyond them has
    // no node to describe.  A zone map without a network says nothing; one
    // whose network is shorter than its node blocks says so once a level.
    if (g_scriptNodeCount >= g_pathData.nodeCount && (Com_UsingFastFiles() || !g_pathData.nodes))
    {
        if (g_pathData.nodeCount && !s_reportedMissingNodes)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_AI, "the map holds more node blocks than its path data (%u nodes)\n",
                                      g_pathData.nodeCount);
            s_reportedMissingNodes = true;
        }
        return;
    }
    // The number is used up before the keys are looked at, so a block without any script key still
    // keeps the later blocks in step with their nodes.
    const uint32_t index = g_scriptNodeCount++;
    pathnode *node = &g_pathData.nodes[index];
    if (index >= g_pathData.nodeCount)
        Path_ClearRuntime(node);

    for (int i = 0; i < spawnVars->numSpawnVars; i++)
    {
        const char *key = spawnVars->spawnVars[i][0];
        const char *value = spawnVars->spawnVars[i][1];
        // Built-in fields already live in the node record, so they are skipped and just the
        // remaining keys can become script variables.
        if (ScriptFieldRowForKey(key) >= 0)
            continue;
        uint8_t type = 0;
        // A result of 0 means the script knows no such field, and the key is ignored. Otherwise
        // type tells how the text is to be converted.
        const uint32_t name = Scr_FindKeyField(key, &type, SCR);
        if (!name)
            continue;
        // Each case that breaks out has pushed exactly one value, which the call after the switch
        // stores. The vector and default cases push none, so they must go on to the next key
        // instead.
        switch (type)
        {
        case F_STRING:
            Scr_PushString(value, SCR);
            break;
        case F_VECTOR:
            Scr_RaiseError("G_SetPathnodeScriptVariable: vector is an unsupported script variable type for pathnodes",
                           SCR);
            continue;
        case F_FLOAT:
            Scr_PushFloat(static_cast<float>(std::strtod(value, nullptr)), SCR);
            break;
        case F_INT:
            Scr_PushInt(static_cast<int>(std::strtol(value, nullptr, 10)), SCR);
            break;
        default:
            continue;
        }
        Scr_SetEntityFieldFromStack(static_cast<int>(index), SCRIPT_CLASS_PATHNODE, name, SCR);
    }
    SetForward(node);

    if (node->type == NODE_NEGOTIATION_BEGIN)
    {
        // When paths are just being built, the animscript check is skipped and the node keeps its
        // type.
        if (Dvar_GetInt(g_connectpaths) == CONNECT_PATHS_BUILD_ONLY)
            return;
        if (node->animscript)
        {
            if (!node->animscriptHandle)
            {
                const char *script = Scr_StringText(node->animscript, SCR);
                std::printf("ERROR: Pathnode (%s) at (%g %g %g) cannot find animscript '%s'\n", "Begin",
                            node->origin[0], node->origin[1], node->origin[2], script);
                Com_PrintErrorToChannel(CON_CHANNEL_ERROR,
                                        "ERROR: Pathnode (%s) at (%g %g %g) cannot find animscript '%s'\n", "Begin",
                                        node->origin[0], node->origin[1], node->origin[2], script);
                // A negotiation start is no use without its animation, so it is retyped as a bad
                // node. Path_NextNodeOfTypes then returns it only for a mask that includes
                // NODE_BADNODE.
                node->type = NODE_BADNODE;
            }
        }
        else
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ERROR,
                                    "ERROR: Pathnode (%s) at (%g %g %g) has no animscript specified\n", "Begin",
                                    node->origin[0], node->origin[1], node->origin[2]);
            node->type = NODE_BADNODE;
        }
    }
    else if (node->type == NODE_TURRET)
    {
        // No turret is attached yet; -1 is used because 0 could be an entity number.
        // Path_ScrSetTurretNode fills it in.
        node->turretEntNum = -1;
    }
}

void Path_FreeNodeScriptStrings(pathnode *node)
{
    // The string fields released as targetname, target, animscript,
    // script_noteworthy, script_linkname: the string table's free list, and
    // so the numbers later strings get, follow the order of the releases.
    static constexpr int RELEASE_ORDER[] = {0, 1, 2, 4, 3};
    // The numbers are rows of s_scriptFields, so reordering that table means changing this list
    // too. Each slot is zeroed after its release, which makes a second call on the same node do
    // nothing.
    for (const int index : RELEASE_ORDER)
    {
        const NodeField &row = s_scriptFields[index];
        auto *slot = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(node) + row.offset);
        if (*slot)
            Scr_StringRelease(SCR, *slot);
        *slot = 0;
    }
}

// --- Script access ---------------------------------------------------------------------------------

void G_RegisterPathnodeFields()
{
    // The row number registered here is what comes back as the field index when a script reads or
    // writes the field, so it must remain a valid index into s_scriptFields.
    for (uint32_t row = 0; row < std::size(s_scriptFields); row++)
        Scr_AddClassField(SCRIPT_CLASS_PATHNODE, s_scriptFields[row].name, row, SCR);
}

void Path_GetNodeField(int nodeIndex, int row)
{
    // A bad row or a number without a node returns without pushing a value, which the script sees
    // as undefined rather than as an error.
    if (row < 0 || row >= static_cast<int>(std::size(s_scriptFields)) || !Path_IsScriptNodeIndex(nodeIndex))
        return;
    pathnode *node = Path_NodeByIndex(static_cast<uint32_t>(nodeIndex));
    // The type is stored as a number but scripts get its name, so a turret node reads as "Turret".
    if (row == NODE_FIELD_TYPE_ROW)
    {
        Scr_PushString(Path_NodeTypeName(node->type), SCR);
        return;
    }
    G_PushFieldToScript(node, s_scriptFields[row].type, s_scriptFields[row].offset, 0);
}

// Raises an error for every field in the table, whatever the node. Code that does need to change a
// float field goes through Path_SetNodeFloatField.
void Path_SetNodeField(int, int row)
{
    if (row < 0 || row >= static_cast<int>(std::size(s_scriptFields)))
        return;
    RaiseScriptError("pathnode property '%s' is read-only", s_scriptFields[row].name);
}

void G_GetPathnodeField(int nodeNumber, int fieldIndex) { Path_GetNodeField(nodeNumber, fieldIndex); }
void G_SetPathnodeField(int nodeNumber, int fieldIndex) { Path_SetNodeField(nodeNumber, fieldIndex); }

// Scripts hold a node as its number together with the path node class, not as a pointer. The node
// must be non-null and from g_pathData.nodes.
void Path_PushNode(pathnode *node)
{
    Scr_PushEntity(static_cast<int>(Path_NodeIndex(node)), SCRIPT_CLASS_PATHNODE, SCR, 0);
}

// Gives the node behind a script argument, or null once the argument error is raised. Callers
// still test for null and leave without raising a second error.
pathnode *Path_ScriptArgNode(int argIndex)
{
    if (Scr_ArgType(argIndex, SCR) == VAR_OBJECT && Scr_ArgObjectKind(argIndex, SCR) == VAR_ENTITY)
    {
        const ScriptEntityRef ref = Scr_ArgEntityRef(argIndex, SCR);
        // An entity number means nothing without its class: number 5 can be a node in one class
        // and something else in another. The class is therefore compared before the number is used
        // as a node index.
        if (ref.classnum == SCRIPT_CLASS_PATHNODE && Path_IsScriptNodeIndex(ref.entnum))
            return Path_NodeByIndex(ref.entnum);
    }
    Scr_RaiseArgError(argIndex, "not a pathnode", SCR);
    return nullptr;
}

void GScr_GetAllNodes()
{
    Scr_PushNewArray(SCR);
    // By number: a zone's network may hold fewer nodes than the map names,
    // and a field of such a number reads as undefined.
    for (uint32_t i = 0; i < g_scriptNodeCount; i++)
    {
        Scr_PushEntity(static_cast<int>(i), SCRIPT_CLASS_PATHNODE, SCR, 0);
        Scr_AppendArrayValue(SCR);
    }
}

void GScr_GetNodeArray()
{
    // The value is compared as a string number, not as text, so the search below costs one integer
    // comparison per node.
    const uint32_t value = Scr_ArgStringId(0, SCR);
    const char *key = Scr_ArgString(1, SCR);
    const int row = ScriptFieldRowForKey(key);
    // An unknown key raises an error here, while GScr_GetNode just returns nothing for it.
    if (row < 0)
    {
        char message[256];
        Com_FormatBuffer(message, sizeof(message), "key '%s' does not internally belong to nodes", key);
        Scr_RaiseArgError(1, message, SCR);
        return;
    }
    if (s_scriptFields[row].type != F_STRING)
    {
        Scr_RaiseError("key is not internally a string", SCR);
        return;
    }
    // The array is pushed before the search, so no match gives the script an empty array rather
    // than undefined.
    Scr_PushNewArray(SCR);
    for (uint32_t i = 0; i < g_scriptNodeCount; i++)
    {
        if (NodeFieldMatches(Path_NodeByIndex(i), row, value))
        {
            Path_PushNode(Path_NodeByIndex(i));
            Scr_AppendArrayValue(SCR);
        }
    }
}

void GScr_GetNode()
{
    const uint32_t value = Scr_ArgStringId(0, SCR);
    const char *key = Scr_ArgString(1, SCR);
    const int row = ScriptFieldRowForKey(key);
    if (row < 0)
        return;
    if (s_scriptFields[row].type != F_STRING)
    {
        Scr_RaiseError("key is not internally a string", SCR);
        return;
    }
    pathnode *found = nullptr;
    bool many = false;
    // Runs through every numbered node even after a match, because a second match has to be
    // noticed. No match pushes nothing, so the script gets undefined.
    for (uint32_t i = 0; i < g_scriptNodeCount; i++)
    {
        if (NodeFieldMatches(Path_NodeByIndex(i), row, value))
        {
            if (found)
                many = true;
            found = Path_NodeByIndex(i);
        }
    }
    if (many)
    {
        // The error unwinds the calling thread; the last match is what the
        // call would have returned.
        Path_PushNode(found);
        Scr_RaiseError("getnode used with more than one node", SCR);
        return;
    }
    if (found)
        Path_PushNode(found);
}

// --- Node operations outside the built-in table -------------------------------------------

namespace
{
// Types whose priority flag a script may change.
bool TakesPriority(int type)
{
    // The crouch window and the wide left and right covers are not in the list, so
    // Path_ScrSetNodePriority refuses them along with plain path nodes.
    switch (type)
    {
    case NODE_COVER_STAND:
    case NODE_COVER_CROUCH:
    case NODE_COVER_PRONE:
    case NODE_COVER_RIGHT:
    case NODE_COVER_LEFT:
    case NODE_CONCEALMENT_STAND:
    case NODE_CONCEALMENT_CROUCH:
    case NODE_CONCEALMENT_PRONE:
    case NODE_TURRET:
        return true;
    default:
        return false;
    }
}

// Argument 0 of a call that takes argCount arguments, as a turret node;
// null once the error for a wrong count or another node is raised.
pathnode *TurretNodeArg(int argCount, const char *usage, const char *notTurret)
{
    if (Scr_ArgCount(SCR) != argCount)
    {
        Scr_RaiseError(usage, SCR);
        return nullptr;
    }
    pathnode *node = Path_ScriptArgNode(0);
    // A null node means Path_ScriptArgNode has already raised its error, so the type error is kept
    // for real nodes of another type.
    if (node && node->type != NODE_TURRET)
    {
        Scr_RaiseError(notTurret, SCR);
        return nullptr;
    }
    return node;
}
}  // namespace

void Path_ScrClearTurretNode()
{
    if (pathnode *node = TurretNodeArg(1, " USAGE : Must have a node_turret as a parameter.",
                                       "Can only do this call for node_turret"))
        node->turretEntNum = -1;
}

void Path_ScrSetTurretNode()
{
    pathnode *node =
        TurretNodeArg(2, "Wrong number of arguments to setturretnode", "Can only set arc angle for node_turret");
    if (!node)
        return;
    const gentity *turret = G_ScriptArgEntity(1);
    if (!turret)
        return;
    // The entity needs turret data of its own; being a valid entity is not enough.
    if (!turret->turret)
    {
        Scr_RaiseError("Entity is not a turret", SCR);
        return;
    }
    // Stored as an entity number rather than a pointer, in the same 16-bit field where -1 means no
    // turret.
    node->turretEntNum = static_cast<int16_t>(turret->s.number);
}

void Path_ScrIsNodeOccupied()
{
    if (Scr_ArgCount(SCR) != 1)
    {
        Scr_RaiseError("illegal call to isnodeoccupied()", SCR);
        return;
    }
    // The node counts as occupied up to and including its free time: with a free time of 5000 it
    // is occupied at level time 5000 and free at 5001.
    if (const pathnode *node = Path_ScriptArgNode(0))
        Scr_PushBool(node->freeTime[0] >= level.time, SCR);
}

void Path_ScrSetNodePriority()
{
    if (Scr_ArgCount(SCR) != 2)
    {
        Scr_RaiseError("Illegal call to setnodepriority", SCR);
        return;
    }
    pathnode *node = Path_ScriptArgNode(0);
    if (!node)
        return;
    const bool enable = Scr_ArgInt(1, SCR) != 0;
    if (!TakesPriority(node->type))
    {
        Scr_RaiseError("Cannot enable disable priority for this node type. Priority can only be set for :", SCR);
        return;
    }
    // Changes the node's spawnflags, the same value a script reads as the "spawnflags" field, so
    // the change shows there too.
    if (enable)
        node->spawnflags |= PNF_PRIORITY;
    else
        node->spawnflags &= ~PNF_PRIORITY;
}

// Accepts the rows "radius" and "minusedistsq", the two stored as F_FLOAT. The yaw is also one
// float but has its own type, so it cannot be changed here without its forward direction.
void Path_SetNodeFloatField(pathnode *node, int row)
{
    if (row < 0 || row >= static_cast<int>(std::size(s_scriptFields)) || s_scriptFields[row].type != F_FLOAT)
        return;
    float value = Scr_ArgFloat(0, SCR);
    if (value < 0.0f)
    {
        const char *name = s_scriptFields[row].name;
        if (node->targetname)
            Com_PrintErrorToChannel(CON_CHANNEL_SCRIPT,
                                    "pathnode property '%s' must be non-negative for pathnode '%s'\n", name,
                                    Scr_StringText(node->targetname, SCR));
        else
            Com_PrintErrorToChannel(CON_CHANNEL_SCRIPT, "pathnode property '%s' must be non-negative\n", name);
        // A negative value is reported but does not stop the call: the field is set to 0.
        value = 0.0f;
    }
    std::memcpy(reinterpret_cast<uint8_t *>(node) + s_scriptFields[row].offset, &value, sizeof(value));
}

// The new value must already be on the script stack, since this call takes it from there.
void Path_SetNodeScriptValue(pathnode *node, uint32_t name)
{
    Scr_SetEntityFieldFromStack(static_cast<int>(Path_NodeIndex(node)), SCRIPT_CLASS_PATHNODE, name, SCR);
}

void Path_FreeNodeScriptObject(pathnode *node)
{
    Scr_FreeEntityObject(static_cast<int>(Path_NodeIndex(node)), SCRIPT_CLASS_PATHNODE, SCR);
}

// Frees the script objects but leaves g_scriptNodeCount and the nodes' strings alone;
// Path_Shutdown is what resets the numbering.
void Path_FreeAllNodeScriptObjects()
{
    for (uint32_t i = 0; i < g_scriptNodeCount; i++)
        Path_FreeNodeScriptObject(Path_NodeByIndex(i));
}
