// Spawn point scoring: the registry of the map's spawn points, the pool of
// spawn influencers, the scoring of a team's points and their sorted lists,
// the per-frame upkeep of influencers that follow entities, and the
// line-of-sight test that tells whether enemies can see a spawn point.
//
// Scoring is a sweep along x: the active list of influencers is kept ordered
// by the left end of each influencer's x extent, so the walk for one point
// stops at the first influencer that starts beyond it.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"

#include "collision/collision.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Ranks each team's spawn points by adding a base weight, an optional random amount and the scores
// of the influencers whose volume contains the point. SpawnSystem_Init has to run first, because
// it registers the dvars that the other functions read and empties the shared s_spawn. Points and
// influencers are then added, G_UpdateSpawnPointScores moves and re-sorts the influencers, and
// SpawnSystem_ScoreAndSortTeam fills the ranked list that SpawnSystem_SortedSpawnEntity reads.
// Ranked lists hold indices into the point array, so they are valid only until that array is
// sorted or cleared.
constexpr float SPAWN_POINT_HEIGHT = 35.0f;  // registered origins sit this far above the entity
// Added to the origins of both ends of the sight line in SpawnSystem_IsPointVisible.
constexpr float SPAWN_EYE_HEIGHT = 60.0f;
// Shared by the weapon length trace and the visibility trace, so a change here alters both.
constexpr int SPAWN_SIGHT_CONTENTS = 0x806833;
constexpr float SPAWN_FACING_LIMIT = 0.2f;
constexpr float RANDOM_VARIATION_EPSILON = 0.001f;
// Slightly below zero, so that a vehicle at rest or with a tiny negative speed still counts as
// going forward.
constexpr float VEHICLE_REVERSE_SPEED = -0.001f;
// A weapon trace that stops within this fraction of its length counts as blocked at its start.
constexpr float WEAPON_SIGHT_BLOCKED_FRACTION = 0.001f;
constexpr int MAX_SPAWN_VIEWERS = 64;  // the player entities

// One team's result from the last SpawnSystem_ScoreAndSortTeam call, overwritten by the next call
// for that team.
struct SpawnTeamList
{
    // Indices into SpawnSystemState::points, best score first; entries from count on are left over
    // from earlier calls.
    int indices[MAX_SPAWN_POINTS];
    int count;
};

struct SpawnSystemState
{
    // Filled without gaps from the front; SpawnSystem_SortSpawnPoints reorders it by x, which
    // changes what an index means.
    SpawnPointEntry points[MAX_SPAWN_POINTS];
    int pointCount;
    SpawnTeamList teams[SPAWN_TEAM_COUNT];
    // A slot's position is the influencer's id, so influencers are never moved within the pool.
    SpawnInfluencer influencers[MAX_SPAWN_INFLUENCERS];
    // Pointers into the pool, one for each slot in use, disabled ones included, in ascending minX.
    // The sweep's early stop relies on this order.
    SpawnInfluencer *active[MAX_SPAWN_INFLUENCERS];
    int activeCount;
    float randomVariation;
    // Level time of the last sort of the active list, which limits that sort to one for each level
    // time.
    int lastSortTime;
    // One past the highest influencer slot taken since the pool was cleared:
    // no slot from here on is in use, so the walks over the pool stop here.
    int influencerLimit;
};

SpawnSystemState s_spawn;

// These pointers are null until RegisterSpawnDvars fills them.
const DvarRecord *spawnsystem_debug;
const DvarRecord *spawnsystem_debug_force_score_update;
const DvarRecord *spawnsystem_debug_best_points;
const DvarRecord *spawnsystem_debug_points;
const DvarRecord *spawnsystem_debug_point_weights;
const DvarRecord *spawnsystem_debug_influencers;
const DvarRecord *spawnsystem_debug_influencer_types;
const DvarRecord *spawnsystem_debug_player;
const DvarRecord *spawnsystem_debug_team;
const DvarRecord *spawnsystem_debug_sideswitched;
const DvarRecord *spawnsystem_debug_visibility;
const DvarRecord *spawnsystem_debug_visibility_time;
const DvarRecord *spawnsystem_weapon_influencer_sight_check;
const DvarRecord *spawnsystem_weapon_influencer_push_through;
const DvarRecord *spawnsystem_weapon_influencer_min_length;
const DvarRecord *spawnsystem_weapon_influencer_update_interval;
const DvarRecord *spawnsystem_friend_influencer_stacking;
const DvarRecord *spawnsystem_sight_check_max_distance;

void RegisterSpawnDvars()
{
    constexpr uint16_t cheat = DVAR_FLAG_CHEAT;
    constexpr uint16_t cheatArchive = DVAR_FLAG_CHEAT | DVAR_FLAG_ARCHIVE;
    spawnsystem_debug = Dvar_DeclareBool("spawnsystem_debug", false, cheat, "Debug and rendering for the spawn system");
    spawnsystem_debug_force_score_update = Dvar_DeclareBool("spawnsystem_debug_force_score_update", true, cheat,
                                                            "Force the scoreing to update every frame");
    spawnsystem_debug_best_points =
        Dvar_DeclareBool("spawnsystem_debug_best_points", true, cheat, "Render best spawn point information");
    spawnsystem_debug_points = Dvar_DeclareBool("spawnsystem_debug_points", true, cheat, "Render spawn point boxes");
    spawnsystem_debug_point_weights =
        Dvar_DeclareBool("spawnsystem_debug_point_weights", true, cheat, "Render spawn point information");
    spawnsystem_debug_influencers =
        Dvar_DeclareBool("spawnsystem_debug_influencers", true, cheat, "Use colors to differentiate influencer types");
    spawnsystem_debug_influencer_types =
        Dvar_DeclareBool("spawnsystem_debug_influencer_types", false, cheat, "Render spawn influencer information");
    spawnsystem_debug_player =
        Dvar_DeclareString("spawnsystem_debug_player", "", cheat, "Name of player to show debug info for");
    spawnsystem_debug_team = Dvar_DeclareString("spawnsystem_debug_team", "", cheat, "Team to show debug info for");
    spawnsystem_debug_sideswitched =
        Dvar_DeclareBool("spawnsystem_debug_sideswitched", false, cheat, "Switch to \"sideswitched\" mode");
    spawnsystem_debug_visibility =
        Dvar_DeclareBool("spawnsystem_debug_visibility", true, cheat, "Render spawn point visibility checking");
    spawnsystem_debug_visibility_time = Dvar_DeclareInt("spawnsystem_debug_visibility_time", 500, 0, 100000, cheat,
                                                        "Length of time to render the visibility check");
    spawnsystem_weapon_influencer_sight_check = Dvar_DeclareBool(
        "spawnsystem_weapon_influencer_sight_check", true, cheat, "Do a line of sight check on the weapon influencer");
    spawnsystem_weapon_influencer_push_through =
        Dvar_DeclareFloat("spawnsystem_weapon_influencer_push_through", 50.0f, -1024.0f, 1024.0f, cheat,
                          "Extend the line of sight distance this much after check");
    spawnsystem_weapon_influencer_min_length =
        Dvar_DeclareFloat("spawnsystem_weapon_influencer_min_length", 0.1f, 0.01f, 1.0f, cheatArchive,
                          "Minimum lenght the line of sight check will drop the distance to");
    spawnsystem_weapon_influencer_update_interval =
        Dvar_DeclareInt("spawnsystem_weapon_influencer_update_interval", 151, 0, 5000, cheatArchive,
                        "How often to update the sight check in milliseconds");
    spawnsystem_friend_influencer_stacking = Dvar_DeclareBool("spawnsystem_friend_influencer_stacking", false, cheat,
                                                              "Combine all friendly player influencers");
    spawnsystem_sight_check_max_distance =
        Dvar_DeclareFloat("spawnsystem_sight_check_max_distance", 1800.0f, 1500.0f, 3500.0f, DVAR_FLAG_NONE,
                          "Max distance for the line of sight check");
}

// A team mask of 0 stands for all teams, so callers can leave the choice open.
int EffectiveMask(int teamMask) { return teamMask ? teamMask : SPAWN_TEAM_MASK_ALL; }

// Hamilton product a * b of quaternions stored (x, y, z, w).
void MultiplyQuat(const float a[4], const float b[4], float out[4])
{
    // The output must not be the same array as either input, since later lines still read
    // components that this line would already have overwritten.
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The argument t is the squared distance divided by the squared radius, so it runs from 0 at the
// centre to just under 1 at the edge. At half the radius t is 0.25, and a score of 100 gives 100,
// 75, 25 and 0 for curves 0 to 3. An unknown curve gives no influence.
float CurveValue(int curve, float score, float t)
{
    switch (curve)
    {
    case 0:
        return score;
    case 1:
        return score * (1.0f - t);
    case 2:
        return score * t;
    case 3:
        // The square root turns t back into a plain distance ratio, so this curve rises evenly
        // from minus the score at the centre, through zero at half the radius, towards the full
        // score at the edge.
        return score * (2.0f * std::sqrt(t) - 1.0f);
    default:
        return 0.0f;
    }
}

// The x interval the sweep tests.  A sphere's is centred on its origin; a
// cylinder's on its centre, with half its current length (weapon and vehicle
// cylinders change length, a reversing vehicle's is negative) plus its
// radius, so that no point inside the cylinder falls outside the interval.
void SetExtent(SpawnInfluencer *inf)
{
    float centreX = inf->origin[0];
    if (inf->shape == INFLUENCER_CYLINDER)
    {
        // With a radius of 50 and a length of 200 this gives 150, enough for any direction of the
        // axis. The absolute value keeps a negative length from shrinking the interval.
        inf->boundRadius = inf->radius + std::fabs(inf->length) * 0.5f;
        // The centre must already match the current origin, axis and length, so UpdateCylinder has
        // to run before this function.
        centreX = inf->centre[0];
    }
    else
    {
        inf->boundRadius = inf->radius;
    }
    inf->minX = centreX - inf->boundRadius;
    inf->maxX = centreX + inf->boundRadius;
}

// Closes the gap by shifting the tail down, which keeps the minX order; filling the gap with the
// last entry would break it. An influencer that is not in the list is ignored.
void RemoveFromActiveList(const SpawnInfluencer *inf)
{
    for (int i = 0; i < s_spawn.activeCount; i++)
    {
        if (s_spawn.active[i] != inf)
            continue;
        std::memmove(&s_spawn.active[i], &s_spawn.active[i + 1],
                     sizeof(s_spawn.active[0]) * static_cast<size_t>(s_spawn.activeCount - i - 1));
        s_spawn.activeCount--;
        return;
    }
}

// Places the influencer before the first entry that starts further right, or at the end if there
// is none; equal minX values keep their order of insertion. The extent must be set beforehand.
// There is always room, because the list has as many places as the pool and each slot in use is
// listed once.
void InsertIntoActiveList(SpawnInfluencer *inf)
{
    int at = s_spawn.activeCount;
    for (int i = 0; i < s_spawn.activeCount; i++)
    {
        if (s_spawn.active[i]->minX > inf->minX)
        {
            at = i;
            break;
        }
    }
    std::memmove(&s_spawn.active[at + 1], &s_spawn.active[at],
                 sizeof(s_spawn.active[0]) * static_cast<size_t>(s_spawn.activeCount - at));
    s_spawn.active[at] = inf;
    s_spawn.activeCount++;
}

// Changes the active list, so a caller must not be walking that list forward by index at the time.
// G_UpdateSpawnPointScores and SpawnSystem_EntityFreed walk the pool instead.
void FreeInfluencer(SpawnInfluencer *inf)
{
    // The link is dropped through the handle function before the slot is given up, so that no
    // handle stays bound to an entity from a free slot.
    EntHandle_Set(&inf->entity, nullptr);
    inf->inUse = 0;
    RemoveFromActiveList(inf);
}

// Turns an id from outside into a slot, with null for an id out of range or a free slot. Ids are
// reused, so an old id may name a newer influencer.
SpawnInfluencer *InfluencerInUse(int id)
{
    if (id < 0 || id >= MAX_SPAWN_INFLUENCERS || !s_spawn.influencers[id].inUse)
        return nullptr;
    return &s_spawn.influencers[id];
}

// Re-aims an attached cylinder, re-measures weapon and vehicle lengths and
// places the centre.
void UpdateCylinder(SpawnInfluencer *inf)
{
    const gentity *ent = EntHandle_Target(inf->entity);
    if (ent)
    {
        float entityQuat[4];
        // A weapon cylinder held by a client follows where the client looks; the others follow the
        // entity's own angles.
        if (inf->type == INFLUENCER_WEAPON && ent->client)
            Math_QuatFromAngles(ent->client->ps.viewangles, entityQuat);
        else
            Math_QuatFromAngles(ent->r.currentAngles, entityQuat);
        float q[4];
        // The local orientation is relative to the entity, so combining the two gives the world
        // orientation. It starts from the stored local value each time, so turns do not add up
        // from frame to frame.
        MultiplyQuat(entityQuat, inf->localOrientation, q);
        Math_NormalizeQuat(q);
        float axis[3][3];
        Math_UnitQuatToMatrix33(q, axis);
        Math_CopyVec3(axis[0], inf->forward);
        Math_CopyVec3(axis[2], inf->up);
    }
    // A cylinder that is disabled or has no entity keeps its last length, but its centre is still
    // worked out below.
    if (inf->enabled && ent)
    {
        if (inf->type == INFLUENCER_VEHICLE)
        {
            const float speed = VEH_CurrentSpeed(ent);
            // The length is half the radius plus a part that grows with speed, both with the sign
            // of the direction. With radius 100 and baseLength 2, a speed of 30 gives 50 + 60 =
            // 110, and a speed of -30 gives -50 - 60 = -110.
            inf->length = inf->radius * 0.5f;
            if (speed < VEHICLE_REVERSE_SPEED)
                inf->length = -inf->length;
            inf->length += speed * inf->baseLength;
        }
        else if (inf->type == INFLUENCER_WEAPON && Dvar_GetBool(spawnsystem_weapon_influencer_sight_check) &&
                 level.time > inf->lastSightCheckTime + Dvar_GetInt(spawnsystem_weapon_influencer_update_interval))
        {
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            float end[3];
            // Traces the full baseLength and not the current length, so that a cylinder shortened
            // by a wall can grow again once the way is clear.
            Math_MultiplyAddVec3(inf->origin, inf->baseLength, inf->up, end);
            TraceResult trace;
            G_TraceBox(&trace, inf->origin, zero, zero, end, G_EntityNumber(ent), SPAWN_SIGHT_CONTENTS, 0, 0);
            if (trace.fraction < WEAPON_SIGHT_BLOCKED_FRACTION)
            {
                inf->length = 1.0f;
            }
            else
            {
                // With baseLength 1000, a push through of 50 and a minimum of 0.1, a trace stopped
                // at 0.4 gives 450, one stopped at 0.05 is raised to 0.1 and gives 150, and a
                // clear one gives 1050, which is cut back to 1000.
                const float fraction =
                    std::max(trace.fraction, Dvar_GetFloat(spawnsystem_weapon_influencer_min_length));
                inf->length =
                    std::min(fraction * inf->baseLength + Dvar_GetFloat(spawnsystem_weapon_influencer_push_through),
                             inf->baseLength);
            }
            inf->lastSightCheckTime = level.time;
        }
    }
    // The origin is one end of the cylinder and not its middle, so the centre lies half a length
    // along up. A negative length puts it on the other side of the origin.
    Math_MultiplyAddVec3(inf->origin, inf->length * 0.5f, inf->up, inf->centre);
}

// Takes the lowest free slot, copies the shape into it and completes the fields that depend on the
// entity and the clock. Returns the slot's index as the id, or -1 when the pool is full.
int AddInfluencer(const SpawnInfluencer &shape, int entityNumber, int lifetime)
{
    int id = 0;
    while (id < MAX_SPAWN_INFLUENCERS && s_spawn.influencers[id].inUse)
        id++;
    if (id == MAX_SPAWN_INFLUENCERS)
    {
        // The caller reports the refusal; the map goes on.
        Com_PrintWarningToChannel(CON_CHANNEL_SCRIPT, "No more free spawn influencers\n");
        return -1;
    }
    SpawnInfluencer *inf = &s_spawn.influencers[id];
    *inf = shape;
    inf->inUse = 1;
    s_spawn.influencerLimit = std::max(s_spawn.influencerLimit, id + 1);
    // Enabled and entity must be set before UpdateCylinder runs below, since it measures the
    // length only for an enabled influencer with an entity.
    inf->enabled = 1;
    inf->entity = EntityHandle{};
    // The world and none numbers mean that the influencer stands still; other numbers index
    // g_entities directly, so the caller must pass a valid one.
    if (entityNumber != ENTITYNUM_WORLD && entityNumber != ENTITYNUM_NONE)
        EntHandle_Set(&inf->entity, &g_entities[entityNumber]);
    inf->teamMask = EffectiveMask(shape.teamMask);
    // An expiryTime of 0 means no expiry. A lifetime of 5000 given at level time 1000 stores 6000,
    // and the influencer goes at the first update after 6000.
    inf->expiryTime = lifetime ? level.time + lifetime : 0;
    inf->lastSightCheckTime = 0;

    float rows[3][3];
    // Stores the axes as given, before UpdateCylinder replaces forward and up with their world
    // directions. The middle row, up cross forward, completes a right-handed set, which needs
    // forward and up to be at right angles.
    Math_CopyVec3(inf->forward, rows[0]);
    Math_CrossVec3(inf->up, inf->forward, rows[1]);
    Math_CopyVec3(inf->up, rows[2]);
    Math_QuatFromAxis(rows, inf->localOrientation);
    Math_NormalizeQuat(inf->localOrientation);

    Math_CopyVec3(inf->origin, inf->centre);
    if (inf->shape == INFLUENCER_CYLINDER)
        UpdateCylinder(inf);
    // The extent comes after the centre and before the insertion, which orders by minX.
    SetExtent(inf);
    InsertIntoActiveList(inf);
    return id;
}

// An unknown shape has no influence.
float InfluenceAt(const SpawnInfluencer *inf, const float *point)
{
    if (inf->shape == INFLUENCER_SPHERE)
        return SpawnSystem_SphereScore(inf, point);
    if (inf->shape == INFLUENCER_CYLINDER)
        return SpawnSystem_CylinderScore(inf, point);
    return 0.0f;
}

// Stores the point's score for pointTeam, while influencerTeam chooses which influencers count.
// The two differ when sides are switched and a team is scored on the other team's points. An
// influencer that follows the excluded entity is left out.
void ScoreSpawnPoint(SpawnPointEntry *point, const gentity *excluded, int pointTeam, int influencerTeam)
{
    float sums[INFLUENCER_TYPE_COUNT] = {};
    float bestFriendly = 0.0f;
    const bool stacking = Dvar_GetBool(spawnsystem_friend_influencer_stacking);
    const int teamBit = 1 << influencerTeam;
    const float x = point->origin[0];
    for (int i = 0; i < s_spawn.activeCount; i++)
    {
        const SpawnInfluencer *inf = s_spawn.active[i];
        // One that ends before the point is only skipped, because the list is ordered by left ends
        // and a later one may still reach the point.
        if (!inf->enabled || !(inf->teamMask & teamBit) || inf->maxX < x)
            continue;
        if (inf->minX > x)
            break;
        if (excluded && EntHandle_Target(inf->entity) == excluded)
            continue;
        const float v = InfluenceAt(inf, point->origin);
        if (inf->type == INFLUENCER_PLAYER)
        {
            // Without stacking only the strongest positive player influence counts, so 40 and 25
            // give 40 and not 65. Negative ones are still added up, so several of them make the
            // point worse together.
            if (!stacking && v > 0.0f)
                bestFriendly = std::max(bestFriendly, v);
            else
                sums[INFLUENCER_PLAYER] += v;
        }
        else if (inf->type == INFLUENCER_STRONGEST)
        {
            // Keeps the value of largest size with its sign, so -30 wins over 20.
            if (v != 0.0f && std::fabs(v) > std::fabs(sums[INFLUENCER_STRONGEST]))
                sums[INFLUENCER_STRONGEST] = v;
        }
        else if (inf->type >= 0 && inf->type < INFLUENCER_TYPE_COUNT)
        {
            sums[inf->type] += v;
        }
    }
    float score = point->baseWeight[pointTeam];
    const float r = s_spawn.randomVariation;
    // A variation this close to zero adds nothing and draws no random number.
    if (r > RANDOM_VARIATION_EPSILON || r < -RANDOM_VARIATION_EPSILON)
        score += Math_SeededRandomRange(0.0f, r);
    for (float sum : sums)
        score += sum;
    point->score[pointTeam] = score + bestFriendly;
}

// The debug display's team mask and player (none when no connected client
// has the debug player's name).
int DebugTeamMask(const gentity **debugPlayer)
{
    const bool switched = Dvar_GetBool(spawnsystem_debug_sideswitched);
    const char *team = Dvar_GetString(spawnsystem_debug_team);
    int mask = SPAWN_TEAM_MASK_ALL;
    // The masks 1, 2 and 4 are the bits for free, axis and allies; an empty or unknown team name
    // leaves all teams selected.
    if (!I_CompareCaseless(team, "free"))
        mask = 1;
    else if (!I_CompareCaseless(team, "axis"))
        mask = switched ? 4 : 2;
    else if (!I_CompareCaseless(team, "allies"))
        mask = switched ? 2 : 4;
    *debugPlayer = nullptr;
    const char *name = Dvar_GetString(spawnsystem_debug_player);
    if (!name[0])
        return mask;
    for (int i = 0; i < MAX_SPAWN_VIEWERS; i++)
    {
        const gentity *ent = &g_entities[i];
        if (!ent->client || ent->client->connected != CON_CONNECTED ||
            I_CompareCaseless(ent->client->clientState.name, name))
            continue;
        *debugPlayer = ent;
        const int clientTeam = ent->client->clientState.team;
        // A named player's team overrides the team dvar. With sides switched an axis player gives
        // the allies' bit, and a player of any other team gives the axis bit.
        if (switched)
            mask = clientTeam == TEAM_AXIS ? 4 : 2;
        else
            mask = 1 << clientTeam;
        break;
    }
    return mask;
}

// The debug display draws nothing on a dedicated server; what remains is the
// forced scoring of the debug teams every frame.
void RunDebugDisplay()
{
    const gentity *debugPlayer = nullptr;
    const int mask = DebugTeamMask(&debugPlayer);
    if (!Dvar_GetBool(spawnsystem_debug_force_score_update))
        return;
    const bool switched = Dvar_GetBool(spawnsystem_debug_sideswitched);
    for (int team = 0; team < SPAWN_TEAM_COUNT; team++)
    {
        if (!(mask & (1 << team)))
            continue;
        int influencerTeam = team;
        // With sides switched the mask already names the other side's points, so the influencers
        // are swapped to match: a debug team of axis scores the allies' points with the
        // influencers that apply to axis.
        if (switched && team == TEAM_AXIS)
            influencerTeam = TEAM_ALLIES;
        else if (switched && team == TEAM_ALLIES)
            influencerTeam = TEAM_AXIS;
        // This overwrites the team's stored scores and ranked list, the same ones that ordinary
        // scoring uses, with the debug player's own influencers left out.
        SpawnSystem_ScoreAndSortTeam(debugPlayer, team, influencerTeam);
    }
}

}  // namespace

void SpawnSystem_Init()
{
    RegisterSpawnDvars();
    // The handle registry was reset by the level start, so the pool's
    // handles are simply forgotten.
    std::memset(&s_spawn, 0, sizeof(s_spawn));
}

// An entity is stored once however many teams use it; a repeated call only adds the team's bit and
// does not read the origin again. Returns 0 when the registry is full.
int SpawnSystem_AddSpawnPoint(int team, gentity *spawnEntity)
{
    const int number = G_EntityNumber(spawnEntity);
    const int index = SpawnSystem_FindSpawnPoint(number);
    if (index >= 0)
    {
        s_spawn.points[index].teamMask |= 1 << team;
        return 1;
    }
    if (s_spawn.pointCount >= MAX_SPAWN_POINTS)
        return 0;
    SpawnPointEntry *point = &s_spawn.points[s_spawn.pointCount++];
    // Clears base weights and scores that an earlier point may have left in the slot.
    std::memset(point, 0, sizeof(*point));
    Math_CopyVec3(spawnEntity->r.currentOrigin, point->origin);
    point->origin[2] += SPAWN_POINT_HEIGHT;
    point->entityNumber = number;
    point->teamMask = 1 << team;
    return 1;
}

// Changes the points' indices, so ranked lists built earlier have to be built again afterwards.
void SpawnSystem_SortSpawnPoints()
{
    std::sort(s_spawn.points, s_spawn.points + s_spawn.pointCount,
              [](const SpawnPointEntry &a, const SpawnPointEntry &b) { return a.origin[0] < b.origin[0]; });
}

void SpawnSystem_ClearSpawnPoints()
{
    s_spawn.pointCount = 0;
    std::memset(s_spawn.points, 0, sizeof(s_spawn.points));
}

// Returns an index that holds until the points are next sorted or cleared, or -1 if the entity is
// not registered.
int SpawnSystem_FindSpawnPoint(int entityNumber)
{
    for (int i = 0; i < s_spawn.pointCount; i++)
    {
        if (s_spawn.points[i].entityNumber == entityNumber)
            return i;
    }
    return -1;
}

int SpawnSystem_SpawnPointCount() { return s_spawn.pointCount; }

const SpawnPointEntry *SpawnSystem_SpawnPoint(int index)
{
    return index >= 0 && index < s_spawn.pointCount ? &s_spawn.points[index] : nullptr;
}

int SpawnSystem_AddSphereInfluencer(int type, const float *origin, float radius, float score, int teamMask, int curve,
                                    int entityNumber, int lifetime)
{
    SpawnInfluencer shape{};
    shape.type = type;
    shape.shape = INFLUENCER_SPHERE;
    Math_CopyVec3(origin, shape.origin);
    // A sphere has no direction of its own; these axes only give AddInfluencer a valid frame to
    // build the local orientation from.
    shape.forward[0] = 1.0f;
    shape.up[2] = 1.0f;
    shape.radius = radius;
    shape.score = score;
    shape.teamMask = teamMask;
    shape.curve = curve;
    return AddInfluencer(shape, entityNumber, lifetime);
}

// The cylinder runs from origin along up, and forward only fixes its roll. Both should be unit
// vectors at right angles; for an attached cylinder they are relative to the entity's angles.
int SpawnSystem_AddCylinderInfluencer(int type, const float *origin, const float *forward, const float *up,
                                      float radius, float length, float score, int teamMask, int curve,
                                      int entityNumber, int lifetime)
{
    SpawnInfluencer shape{};
    shape.type = type;
    shape.shape = INFLUENCER_CYLINDER;
    Math_CopyVec3(origin, shape.origin);
    Math_CopyVec3(forward, shape.forward);
    Math_CopyVec3(up, shape.up);
    shape.radius = radius;
    shape.length = length;
    // Keeps the given length, because length itself is measured anew for weapons and vehicles. For
    // a vehicle this value serves as the factor applied to its speed.
    shape.baseLength = length;
    shape.score = score;
    shape.teamMask = teamMask;
    shape.curve = curve;
    return AddInfluencer(shape, entityNumber, lifetime);
}

const SpawnInfluencer *SpawnSystem_Influencer(int id) { return InfluencerInUse(id); }

int SpawnSystem_RemoveInfluencer(int id)
{
    SpawnInfluencer *inf = InfluencerInUse(id);
    if (!inf)
        return 0;
    FreeInfluencer(inf);
    return 1;
}

int SpawnSystem_EnableInfluencer(int id, bool enable)
{
    SpawnInfluencer *inf = InfluencerInUse(id);
    if (!inf)
        return 0;
    // A disabled influencer keeps its slot and its place in the active list and can still expire.
    // It stops following its entity until it is enabled again and the next update runs.
    inf->enabled = enable ? 1 : 0;
    return 1;
}

int SpawnSystem_SetInfluencerTeamMask(int id, int teamMask)
{
    SpawnInfluencer *inf = InfluencerInUse(id);
    if (!inf)
        return 0;
    // The mask is stored as given: 0 here matches no team, whereas 0 at creation means all teams.
    inf->teamMask = teamMask;
    return 1;
}

// Each scoring of a point draws a fresh amount between 0 and this value, so repeated scoring can
// change the ranking.
void SpawnSystem_SetRandomVariation(float variation) { s_spawn.randomVariation = variation; }

// Gives the value to points that face the position within the angle, and 0 to the rest, so each
// call replaces the earlier weights of the chosen teams. The angle is measured from the forward
// direction to either side: 60 gives a limit of 0.5, and a point turned 45 degrees away, with a
// cosine of about 0.71, gets the value.
void SpawnSystem_SetBaseWeight(int teamMask, const float *position, float angle, float value)
{
    const int mask = EffectiveMask(teamMask);
    const float limit = std::cos(angle * static_cast<float>(MATH_DEG2RAD));
    for (int i = 0; i < s_spawn.pointCount; i++)
    {
        SpawnPointEntry *point = &s_spawn.points[i];
        float toPosition[3];
        Math_SubtractVec3(position, point->origin, toPosition);
        // A position exactly on the point has no direction; the vector stays zero and its dot
        // product is 0, so such a point gets the value only if the limit is not above 0.
        if (Math_LengthSquaredVec3(toPosition) > 0.0f)
            Math_NormalizeVec3(toPosition, toPosition);
        float forward[3];
        Math_AnglesToVectors(g_entities[point->entityNumber].r.currentAngles, forward, nullptr, nullptr);
        const float weight = Math_DotVec3(toPosition, forward) >= limit ? value : 0.0f;
        for (int team = 0; team < SPAWN_TEAM_COUNT; team++)
        {
            if (mask & (1 << team))
                point->baseWeight[team] = weight;
        }
    }
}

void SpawnSystem_ClearBaseWeight(int teamMask)
{
    const int mask = EffectiveMask(teamMask);
    for (int i = 0; i < s_spawn.pointCount; i++)
    {
        for (int team = 0; team < SPAWN_TEAM_COUNT; team++)
        {
            if (mask & (1 << team))
                s_spawn.points[i].baseWeight[team] = 0.0f;
        }
    }
}

void SpawnSystem_SetSideSwitched(bool sideSwitched) { Dvar_AssignBool(spawnsystem_debug_sideswitched, sideSwitched); }

float SpawnSystem_SphereScore(const SpawnInfluencer *inf, const float *point)
{
    float d[3];
    Math_SubtractVec3(point, inf->origin, d);
    const float d2 = Math_LengthSquaredVec3(d);
    const float r2 = inf->radius * inf->radius;
    // The strict test puts the edge itself outside and also turns away a zero radius, which would
    // otherwise divide by zero below.
    if (!(r2 > d2))
        return 0.0f;
    return CurveValue(inf->curve, inf->score, d2 / r2);
}

// The score depends only on the distance from the axis, not on the place along it. With radius 50
// and length 200, a point 60 along and 30 off the axis has a squared length of 4500, less 3600
// leaves 900, and 900 / 2500 gives t = 0.36.
float SpawnSystem_CylinderScore(const SpawnInfluencer *inf, const float *point)
{
    float v[3];
    Math_SubtractVec3(point, inf->centre, v);
    float axis[3];
    // The split into an along and a radial part holds only for a unit axis.
    Math_NormalizeVec3(inf->up, axis);
    const float along = std::fabs(Math_DotVec3(v, axis));
    const float radial2 = Math_LengthSquaredVec3(v) - along * along;
    const float r2 = inf->radius * inf->radius;
    if (!(inf->length * 0.5f > along) || !(r2 > radial2))
        return 0.0f;
    return CurveValue(inf->curve, inf->score, radial2 / r2);
}

// Scores only the points open to pointTeam and returns how many there are. Points with equal
// scores come out in no fixed order.
int SpawnSystem_ScoreAndSortTeam(const gentity *excluded, int pointTeam, int influencerTeam)
{
    SpawnTeamList *list = &s_spawn.teams[pointTeam];
    list->count = 0;
    const int teamBit = 1 << pointTeam;
    for (int i = 0; i < s_spawn.pointCount; i++)
    {
        SpawnPointEntry *point = &s_spawn.points[i];
        if (!(point->teamMask & teamBit))
            continue;
        ScoreSpawnPoint(point, excluded, pointTeam, influencerTeam);
        list->indices[list->count++] = i;
    }
    std::sort(list->indices, list->indices + list->count, [pointTeam](int a, int b) {
        return s_spawn.points[a].score[pointTeam] > s_spawn.points[b].score[pointTeam];
    });
    return list->count;
}

// Rank 0 is the best point. The rank is not checked, so it must be below the count from the team's
// last scoring.
int SpawnSystem_SortedSpawnEntity(int pointTeam, int rank)
{
    return s_spawn.points[s_spawn.teams[pointTeam].indices[rank]].entityNumber;
}

int SpawnSystem_TeamPointCount(int pointTeam) { return s_spawn.teams[pointTeam].count; }

// Returns 1 as soon as one playing enemy has a clear line between the two eye positions. The tests
// on state, distance and facing come first, so that the trace runs only for enemies that pass
// them.
int SpawnSystem_IsPointVisible(const float *point, const float *angles, int enemyTeam, const gentity *ignored)
{
    const float maxDistance = Dvar_GetFloat(spawnsystem_sight_check_max_distance);
    const float maxDistance2 = maxDistance * maxDistance;
    float spawnForward[3];
    Math_AnglesToVectors(angles, spawnForward, nullptr, nullptr);
    const float eye[3] = {point[0], point[1], point[2] + SPAWN_EYE_HEIGHT};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < MAX_SPAWN_VIEWERS; i++)
    {
        const gentity *ent = &g_entities[i];
        const GameClient *client = ent->client;
        if (!client || ent == ignored || client->connected != CON_CONNECTED ||
            client->sessionState != SESS_STATE_PLAYING || client->clientState.team != enemyTeam)
            continue;
        // The height is left out, so both the distance limit and the facing test work on the
        // horizontal offset from the spawn point to the player.
        const float d[3] = {ent->r.currentOrigin[0] - point[0], ent->r.currentOrigin[1] - point[1], 0.0f};
        if (Math_LengthSquaredVec3(d) > maxDistance2)
            continue;
        float playerForward[3];
        Math_AnglesToVectors(ent->r.currentAngles, playerForward, nullptr, nullptr);
        // A player is passed over only when neither faces the other. The offset points towards the
        // player, so a positive product with spawnForward means the player is ahead of the spawn
        // point, and a negative one with playerForward means the player looks towards it.
        if (Math_DotVec3(d, spawnForward) < SPAWN_FACING_LIMIT && Math_DotVec3(d, playerForward) > -SPAWN_FACING_LIMIT)
            continue;
        const float playerEye[3] = {ent->r.currentOrigin[0], ent->r.currentOrigin[1],
                                    ent->r.currentOrigin[2] + SPAWN_EYE_HEIGHT};
        if (G_TraceIsUnobstructed(playerEye, zero, zero, eye, ENTITYNUM_NONE, SPAWN_SIGHT_CONTENTS))
            return 1;
    }
    return 0;
}

// The steps depend on their order: expired influencers go first, the rest take up their entities'
// new places and extents, and only then is the list sorted. Debug scoring comes last so that it
// sees the sorted list.
void G_UpdateSpawnPointScores()
{
    for (int i = 0; i < s_spawn.influencerLimit; i++)
    {
        SpawnInfluencer &inf = s_spawn.influencers[i];
        if (inf.inUse && inf.expiryTime && inf.expiryTime < level.time)
            FreeInfluencer(&inf);
    }
    for (int i = 0; i < s_spawn.activeCount; i++)
    {
        SpawnInfluencer *inf = s_spawn.active[i];
        const gentity *ent = EntHandle_Target(inf->entity);
        if (!inf->enabled || !ent)
            continue;
        Math_CopyVec3(ent->r.currentOrigin, inf->origin);
        // The entity's origin leaves out the eye height, so it is added here for the weapon's
        // trace and cylinder to start at the view.
        if (inf->type == INFLUENCER_WEAPON && ent->client)
            inf->origin[2] += ent->client->ps.viewHeightCurrent;
        if (inf->shape == INFLUENCER_CYLINDER)
            UpdateCylinder(inf);
        SetExtent(inf);
    }
    if (level.time > s_spawn.lastSortTime)
    {
        s_spawn.lastSortTime = level.time;
        // Moving influencers change their minX in place, and without a new sort the sweep could
        // stop before it reaches one that covers the point.
        std::sort(s_spawn.active, s_spawn.active + s_spawn.activeCount,
                  [](const SpawnInfluencer *a, const SpawnInfluencer *b) { return a->minX < b->minX; });
    }
    if (Dvar_GetBool(spawnsystem_debug))
        RunDebugDisplay();
}

// The entity types that an influencer may be attached to.
bool SpawnSystem_CanFollow(const gentity *ent)
{
    switch (ent->s.eType)
    {
    case ET_PLAYER:
    case ET_MISSILE:
    case ET_SCRIPTMOVER:
    case ET_VEHICLE:
    case ET_ACTOR:
        return true;
    default:
        return false;
    }
}

// An influencer with lifetime left is only detached and stays at its last place until it expires.
// One without an expiry time, or already due, is freed, since 0 is never above the level time in
// play.
void SpawnSystem_EntityFreed(gentity *ent)
{
    for (int i = 0; i < s_spawn.influencerLimit; i++)
    {
        SpawnInfluencer &inf = s_spawn.influencers[i];
        if (!inf.inUse || EntHandle_Target(inf.entity) != ent)
            continue;
        if (inf.expiryTime > level.time)
            EntHandle_Set(&inf.entity, nullptr);
        else
            FreeInfluencer(&inf);
    }
}

// Two free players do not share a team although their team values are equal, and an entity without
// a client shares none.
bool G_ClientsShareTeam(const gentity *a, const gentity *b)
{
    return a->client && b->client && a->client->clientState.team != TEAM_FREE &&
           a->client->clientState.team == b->client->clientState.team;
}
