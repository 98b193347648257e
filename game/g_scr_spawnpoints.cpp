// The spawn system's built-in script functions: registering spawn points,
// sorted spawn points and their visibility, the point-in-shape tests, and the
// influencer, base-weight and random-variation functions.  Every function
// checks its arguments and hands the work to the spawn system.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"

#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int SERVER_INSTANCE = 0;
// The capacity of the point buffer of each shape test, and the limit given to Scr_ReadVectorArray.
constexpr int MAX_TEST_POINTS = 256;
// A floor for squared lengths used as divisors in the cone test, so that a zero-length vector does
// not divide by zero.
constexpr float CONE_LENGTH_EPSILON = 0.00001f;
constexpr float LIFETIME_EPSILON = 0.001f;  // seconds; shorter lifetimes never expire

// "allies", "axis" or "free" as a team number.
int ArgTeam(int argIndex)
{
    // An argument of another type skips the comparisons and ends in the same error as an unknown
    // team name. The names are compared as string ids, not as text.
    if (Scr_ArgType(argIndex, SERVER_INSTANCE) == VAR_STRING)
    {
        const uint32_t id = Scr_ArgStringId(argIndex, SERVER_INSTANCE);
        if (id == scr_const.allies)
            return TEAM_ALLIES;
        if (id == scr_const.axis)
            return TEAM_AXIS;
        if (id == scr_const.free)
            return TEAM_FREE;
    }
    Scr_RaiseArgError(argIndex,
                      Com_FormatTemp("team \"%s\" should be \"allies\", \"axis\", or \"free\"",
                                     Scr_ArgDebugText(argIndex, SERVER_INSTANCE)),
                      SERVER_INSTANCE);
    return TEAM_FREE;
}

// The type code of an argument, objects by their kind (array, entity ...).
int ArgKind(int argIndex)
{
    const int type = Scr_ArgType(argIndex, SERVER_INSTANCE);
    // Arrays and entities both arrive as VAR_OBJECT. Resolving the object's kind lets callers
    // compare the result directly with VAR_ARRAY or VAR_ENTITY.
    return type == VAR_OBJECT ? Scr_ArgObjectKind(argIndex, SERVER_INSTANCE) : type;
}

// The entity of an array element, or null when the element is not one.
gentity *ElementEntity(uint32_t array, int index)
{
    const ScriptValue value =
        Scr_ChildScriptValue(SERVER_INSTANCE, Scr_ArrayElementByIndex(SERVER_INSTANCE, array, index));
    // The value's type is tested first, since objectId is the valid member of the union only for
    // an object.
    if (value.type != VAR_OBJECT || Scr_ObjectType(SERVER_INSTANCE, value.u.objectId) != VAR_ENTITY)
        return nullptr;
    const ScriptEntityRef ref = Scr_EntityRefOfObject(SERVER_INSTANCE, value.u.objectId);
    // An entity reference also carries a class. Only for SCRIPT_CLASS_ENTITY is its number taken
    // as a game entity's; other classes count as no entity.
    return ref.classnum == SCRIPT_CLASS_ENTITY ? G_EntityForNumber(ref.entnum) : nullptr;
}

// --- Point-in-shape tests --------------------------------------------------------------------

// Raises the message (with the type given in place of %s) unless the
// argument has the kind.
void RequireKind(int argIndex, int kind, const char *message)
{
    // The kinds must match exactly, with no conversion: an integer given for a radius is refused
    // even though it could be read as a float.
    const int given = ArgKind(argIndex);
    if (given != kind)
        Scr_RaiseArgError(argIndex, Com_FormatTemp(message, Scr_TypeName(given)), SERVER_INSTANCE);
}

// With 256 points of three floats this is about 3 KB, and each test keeps one as a static. The
// contents are replaced on every call, so a result must not be kept by pointer, and a test must
// not run inside itself.
struct ShapePoints
{
    float points[MAX_TEST_POINTS][3];
    int count;
};

void ReadShapePoints(ShapePoints *out)
{
    out->count =
        Scr_ReadVectorArray(0, Scr_ArgObject(0, SERVER_INSTANCE), out->points, MAX_TEST_POINTS, "spawn points");
}

void UnitOf(const float *v, float *out) { Math_NormalizeVec3(v, out); }

// Pushes the array of results: (1, a, b) inside, (0, 0, 0) outside.
template <typename Inside>
void PushShapeResults(const ShapePoints &points, Inside inside)
{
    // One result is appended for every point, inside or not, and in the order of the input, so a
    // script can match results to its points by index.
    Scr_PushNewArray(SERVER_INSTANCE);
    for (int i = 0; i < points.count; i++)
    {
        float result[3] = {0.0f, 0.0f, 0.0f};
        // Reset for every point, so a test that leaves b unset, as the box test does, reports 0
        // there and not the value of an earlier point.
        float a = 0.0f;
        float b = 0.0f;
        if (inside(points.points[i], &a, &b))
        {
            result[0] = 1.0f;
            result[1] = a;
            result[2] = b;
        }
        Scr_PushVector(result, SERVER_INSTANCE);
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}

// The values shared by the pill, cylinder and cone tests.
struct AxisShape
{
    // One end of the shape's axis, not its centre; the shape extends from here by height along
    // axis.
    float origin[3];
    float radius;
    float height;
    // Kept as the script gave it and used to place the far end and the middle. The projections use
    // unitAxis, so the two agree only when the script passes a vector of length 1, as the error
    // text asks.
    float axis[3];
    float unitAxis[3];
    float half;
    float mid[3];
};

void ReadAxisShape(AxisShape *shape, const char *radiusMessage, const char *heightMessage, const char *axisMessage)
{
    // All five kinds are checked before any value is read, so the script gets a message that names
    // the parameter's purpose and not a general conversion error.
    RequireKind(0, VAR_ARRAY, "Parameter '%s' must be an array");
    RequireKind(1, VAR_VECTOR, "Parameter '%s' must be a vector (3D point origin)");
    RequireKind(2, VAR_FLOAT, radiusMessage);
    RequireKind(3, VAR_FLOAT, heightMessage);
    RequireKind(4, VAR_VECTOR, axisMessage);
    Scr_ArgFiniteVector(1, shape->origin, SERVER_INSTANCE);
    shape->radius = Scr_ArgFloat(2, SERVER_INSTANCE);
    shape->height = Scr_ArgFloat(3, SERVER_INSTANCE);
    Scr_ArgFiniteVector(4, shape->axis, SERVER_INSTANCE);
    UnitOf(shape->axis, shape->unitAxis);
    shape->half = shape->height * 0.5f;
    // With origin (0, 0, 0), height 100 and axis (0, 0, 1), half is 50 and mid is (0, 0, 50). The
    // tests measure from this middle because one absolute distance then covers both halves.
    Math_MultiplyAddVec3(shape->origin, shape->half, shape->axis, shape->mid);
}

float Square(float v) { return v * v; }

float DistanceSquared(const float *a, const float *b)
{
    // Distances stay squared throughout the tests, so radii are squared for the comparison and no
    // root is needed.
    float d[3];
    Math_SubtractVec3(a, b, d);
    return Math_LengthSquaredVec3(d);
}

// ((p - origin) . unit(radial))^2
float RadialSquared(const float *p, const float *origin, const float *unitRadial)
{
    // The result is the squared offset along the radial direction alone, not the squared distance
    // from the axis.
    float d[3];
    Math_SubtractVec3(p, origin, d);
    return Square(Math_DotVec3(d, unitRadial));
}

// |(p - mid) . unit(axis)|
float AlongAxis(const AxisShape &shape, const float *p)
{
    float d[3];
    Math_SubtractVec3(p, shape.mid, d);
    // The absolute value makes both directions from the middle alike, so comparing it with half
    // keeps a point between the two end planes.
    return std::fabs(Math_DotVec3(d, shape.unitAxis));
}

}  // namespace

// A pill is a cylinder with a ball of the same radius at each end, so it reaches one radius beyond
// both origin and top.
void GScr_CollisionTestPointsInPill()
{
    AxisShape shape;
    ReadAxisShape(&shape, "Parameter '%s' must be a floating point value (cylinder radius)",
                  "Parameter '%s' must be a floating point value (cylinder height)",
                  "Parameter '%s' must be a vector value (cylinder height unit vector)");
    RequireKind(5, VAR_VECTOR, "Parameter '%s' must be a vector value (cylinder radial vector)");
    float radial[3];
    Scr_ArgFiniteVector(5, radial, SERVER_INSTANCE);
    float unitRadial[3];
    UnitOf(radial, unitRadial);
    float top[3];
    Math_MultiplyAddVec3(shape.origin, shape.height, shape.axis, top);
    // Read only after the other arguments have been checked, so a bad shape costs no point
    // reading.
    static ShapePoints points;
    ReadShapePoints(&points);
    const float r2 = Square(shape.radius);
    PushShapeResults(points, [&](const float *p, float *a, float *b) {
        // A ball about the middle with radius plus half encloses the whole pill and rejects
        // distant points cheaply. Written as a negated less-than, the test also rejects a distance
        // that is not a number.
        const float toMid2 = DistanceSquared(p, shape.mid);
        if (!(toMid2 < Square(shape.radius + shape.half)))
            return false;
        const float s = AlongAxis(shape, p);
        // By Pythagoras, toMid2 - s * s is the squared distance from the axis. With radius 30,
        // height 100 and a vertical axis from the zero point, (0, 0, 120) fails the cylinder part
        // because s is 70, but it is 20 from the top and so inside.
        const bool inside = DistanceSquared(p, shape.origin) < r2 || DistanceSquared(p, top) < r2 ||
                            (s < shape.half && toMid2 - s * s < r2);
        if (!inside)
            return false;
        *a = DistanceSquared(p, shape.origin);
        *b = RadialSquared(p, shape.origin, unitRadial);
        return true;
    });
}

// The ends are flat here: with radius 30 and height 100, a point 20 beyond the top is outside,
// though the pill of the same size holds it. The second reported value is the squared distance
// from the axis, so no radial vector is needed.
void GScr_CollisionTestPointsInCylinder()
{
    AxisShape shape;
    ReadAxisShape(&shape, "Parameter '%s' must be a floating point value (cylinder radius)",
                  "Parameter '%s' must be a floating point value (cylinder height)",
                  "Parameter '%s' must be a vector value (cylinder height unit vector)");
    static ShapePoints points;
    ReadShapePoints(&points);
    const float r2 = Square(shape.radius);
    PushShapeResults(points, [&](const float *p, float *a, float *b) {
        const float toMid2 = DistanceSquared(p, shape.mid);
        const float s = AlongAxis(shape, p);
        // All three limits are strict, so a point exactly on an end plane or on the curved surface
        // counts as outside.
        if (!(toMid2 < Square(shape.radius + shape.half)) || !(s < shape.half) || !(toMid2 - s * s < r2))
            return false;
        *a = DistanceSquared(p, shape.origin);
        *b = toMid2 - s * s;
        return true;
    });
}

void GScr_CollisionTestPointsInBox()
{
    RequireKind(0, VAR_ARRAY, "Parameter '%s' must be an array");
    RequireKind(1, VAR_VECTOR, "Parameter '%s' must be a vector (3D point origin)");
    RequireKind(2, VAR_FLOAT, "Parameter '%s' must be a floating point value (box width)");
    RequireKind(3, VAR_FLOAT, "Parameter '%s' must be a floating point value (box length)");
    RequireKind(4, VAR_FLOAT, "Parameter '%s' must be a floating point value (box depth)");
    RequireKind(5, VAR_VECTOR, "Parameter '%s' must be a vector (forward)");
    RequireKind(6, VAR_VECTOR, "Parameter '%s' must be a vector (up)");
    float origin[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    const float width = Scr_ArgFloat(2, SERVER_INSTANCE);
    const float length = Scr_ArgFloat(3, SERVER_INSTANCE);
    const float depth = Scr_ArgFloat(4, SERVER_INSTANCE);
    float forward[3];
    float up[3];
    Scr_ArgFiniteVector(5, forward, SERVER_INSTANCE);
    Scr_ArgFiniteVector(6, up, SERVER_INSTANCE);
    float side[3];
    // Only the direction of the cross product matters, as it is normalised below. Parallel forward
    // and up vectors have no cross direction, so they do not define a box.
    Math_CrossVec3(forward, up, side);
    float unitForward[3];
    float unitUp[3];
    float unitSide[3];
    UnitOf(forward, unitForward);
    UnitOf(up, unitUp);
    UnitOf(side, unitSide);
    // The bounding radius: the sum of the two largest extents.
    const float bound = width + length + depth - std::min({width, length, depth});
    static ShapePoints points;
    // Extents of 10, 20 and 30 give 50, while the farthest corner is only about 18.7 from the
    // centre. With perpendicular axes this early test can't reject a point that the face tests
    // would accept.
    ReadShapePoints(&points);
    PushShapeResults(points, [&](const float *p, float *a, float *) {
        float d[3];
        Math_SubtractVec3(p, origin, d);
        const float d2 = Math_LengthSquaredVec3(d);
        // The origin is the centre of the box, so each offset is compared with half an extent: an
        // extent of 40 admits offsets below 20 either way. Width is measured along forward, length
        // along up and depth along the side vector.
        if (!(d2 < Square(bound)) || !(std::fabs(Math_DotVec3(d, unitForward)) < width * 0.5f) ||
            !(std::fabs(Math_DotVec3(d, unitUp)) < length * 0.5f) ||
            !(std::fabs(Math_DotVec3(d, unitSide)) < depth * 0.5f))
            return false;
        *a = d2;
        return true;
    });
}

// The cone has its base centre at origin and its tip at origin + height * axis. A point is inside
// when it lies between those two planes and its angle at the tip is smaller than that of the rim.
void GScr_CollisionTestPointsInCone()
{
    AxisShape shape;
    ReadAxisShape(&shape, "Parameter '%s' must be a floating point value (cone radius)",
                  "Parameter '%s' must be a floating point value (cone height)",
                  "Parameter '%s' must be a vector value (cone height unit vector)");
    RequireKind(5, VAR_VECTOR, "Parameter '%s' must be a vector value (cone radial vector)");
    float radial[3];
    Scr_ArgFiniteVector(5, radial, SERVER_INSTANCE);
    float unitRadial[3];
    UnitOf(radial, unitRadial);
    float apex[3];
    Math_MultiplyAddVec3(shape.origin, shape.height, shape.axis, apex);
    float v[3];
    // Points from the tip back to the base centre, the line that both the rim's and each point's
    // angle are measured from.
    Math_SubtractVec3(shape.origin, apex, v);
    float rim[3];
    // The radial vector is used at the length given, so it must have length 1 for the base to have
    // the requested radius.
    Math_MultiplyAddVec3(shape.origin, shape.radius, radial, rim);
    float r[3];
    Math_SubtractVec3(rim, apex, r);
    // This is the squared cosine of the cone's half angle times the squared length of v. That
    // factor is in the points' values too, so it is never divided out. Height 100 and radius 50
    // give 10000 squared over 12500, which is 8000.
    const float limit = Square(Math_DotVec3(r, v)) / std::max(Math_LengthSquaredVec3(r), CONE_LENGTH_EPSILON);
    static ShapePoints points;
    ReadShapePoints(&points);
    PushShapeResults(points, [&](const float *p, float *a, float *b) {
        // The slab test is needed for correctness, not just speed: squaring the dot product below
        // loses its sign, so a point beyond the tip would otherwise match the mirrored cone.
        if (!(DistanceSquared(p, shape.mid) < Square(shape.half + shape.radius)) || !(AlongAxis(shape, p) < shape.half))
            return false;
        float fromApex[3];
        Math_SubtractVec3(p, apex, fromApex);
        // A larger value means a smaller angle. In the cone with limit 8000, (10, 0, 50) gives
        // 25000000 / 2600, about 9615, and is inside; (40, 0, 50) gives about 6098 and is outside.
        const float cos2 =
            Square(Math_DotVec3(fromApex, v)) / std::max(Math_LengthSquaredVec3(fromApex), CONE_LENGTH_EPSILON);
        if (!(cos2 > limit))
            return false;
        *a = DistanceSquared(p, shape.origin);
        *b = RadialSquared(p, shape.origin, unitRadial);
        return true;
    });
}

// --- Registry, sorted lists and visibility --------------------------------------------------

void GScr_AddSpawnpoints()
{
    const int team = ArgTeam(0);
    const uint32_t array = Scr_ArgObject(1, SERVER_INSTANCE);
    // An object that is not an array counts as empty: nothing is registered and only the sort
    // runs.
    const int count = Scr_ObjectType(SERVER_INSTANCE, array) == VAR_ARRAY ? Scr_ArraySize(SERVER_INSTANCE, array) : 0;
    for (int i = 0; i < count; i++)
    {
        gentity *ent = ElementEntity(array, i);
        if (!ent)
            Scr_RaiseArgError(1, "contents of spawnpoints array must be entities", SERVER_INSTANCE);
        // Points are registered one at a time, so those before a bad element or a full table are
        // already in when the error is raised.
        if (!SpawnSystem_AddSpawnPoint(team, ent))
            Scr_RaiseError(
                Com_FormatTemp("Adding to many spawn points to spawnpoint system.  Max: %i\n", MAX_SPAWN_POINTS),
                SERVER_INSTANCE);
    }
    // Sorted once after the whole array, not after each point.
    SpawnSystem_SortSpawnPoints();
}

void GScr_GetSortedSpawnpoints()
{
    const int pointTeam = ArgTeam(0);
    const int influencerTeam = ArgTeam(1);
    const gentity *excluded = nullptr;
    // The player is read only when there are exactly three arguments; otherwise excluded stays
    // null.
    if (Scr_ArgCount(SERVER_INSTANCE) == 3)
    {
        if (ArgKind(2) == VAR_ENTITY)
        {
            const ScriptEntityRef ref = Scr_ArgEntityRef(2, SERVER_INSTANCE);
            if (ref.classnum == SCRIPT_CLASS_ENTITY)
                excluded = G_EntityForNumber(ref.entnum);
        }
        // One test covers a value that is no entity, an entity of another script class and an
        // entity without a client.
        if (!excluded || !excluded->client)
            Scr_RaiseArgError(2, "getsortedspawnpoints: Entity must be a player", SERVER_INSTANCE);
    }
    // Must run before the ranks are read, as it both orders the team's points and gives the number
    // of valid ranks. The first team selects the points, the second the influencers they are
    // scored against.
    const int count = SpawnSystem_ScoreAndSortTeam(excluded, pointTeam, influencerTeam);
    Scr_PushNewArray(SERVER_INSTANCE);
    for (int rank = 0; rank < count; rank++)
    {
        // Ranks are read from the list of pointTeam, the same team that was just sorted, and the
        // array keeps their order.
        G_PushEntityToScript(G_EntityForNumber(SpawnSystem_SortedSpawnEntity(pointTeam, rank)));
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}

void GScr_IsSpawnpointVisible()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 4)
        Scr_RaiseError("USAGE: isspawnpointvisible( <point>, <angle>, <team>, <ignore player> )\n", SERVER_INSTANCE);
    float point[3];
    float angles[3];
    Scr_ArgFiniteVector(0, point, SERVER_INSTANCE);
    Scr_ArgFiniteVector(1, angles, SERVER_INSTANCE);
    const int team = ArgTeam(2);
    const gentity *ignored = G_ScriptArgEntity(3);
    if (!ignored)
        Scr_RaiseError("USAGE: isspawnpointvisible() ignore player is not a valid entity\n", SERVER_INSTANCE);
    Scr_PushInt(SpawnSystem_IsPointVisible(point, angles, team, ignored), SERVER_INSTANCE);
}

// --- Influencers, base weights and random variation ------------------------------------------

void G_CheckInfluencerType(int type, const gentity *ent, const char *functionName)
{
    // Stays null when the type and the entity agree. Each message has one %s, filled with the
    // script function's name below.
    const char *message = nullptr;
    switch (type)
    {
    // A null entity fails here as well, so the types listed in this switch can't be created
    // without the entity argument.
    case INFLUENCER_PLAYER:
        if (!ent || !ent->client)
            message = "USAGE: %s type PLAYER can only be called on players\n";
        break;
    case INFLUENCER_WEAPON:
        if (!ent || !ent->client)
            message = "USAGE: %s type WEAPON can only be called on players\n";
        break;
    case INFLUENCER_DOG:
        if (!ent || !ent->actor)
            message = "USAGE: %s type DOG can only be called on dogs\n";
        break;
    case INFLUENCER_VEHICLE:
        if (!ent || !ent->vehicle)
            message = "USAGE: %s type VEHICLE can only be called on vehicles\n";
        break;
    case INFLUENCER_SQUAD:
        if (!ent || !ent->client)
            message = "USAGE: %s type SQUAD can only be called on players\n";
        break;
    // The remaining types are not tied to a kind of entity and accept a null one.
    default:
        break;
    }
    if (message)
        Scr_RaiseServerError(Com_FormatTemp(message, functionName), false);
}

namespace
{

// The argument positions of one influencer function.
struct InfluencerArgs
{
    const char *name;
    const char *usage;
    // Both range texts need two %i, for the lowest and the highest value allowed.
    const char *typeRange;
    const char *curveRange;
    const char *notCreated;
    int requiredCount;  // the arguments before the optional curve
};

// What both influencer shapes share once the arguments are checked; the shape's own arguments are
// read by the caller.
struct InfluencerCommon
{
    int type;
    int curve;
    int lifetime;  // ms; 0 never expires
    int entityNumber;
};

// Checks the count, type and curve and reads the optional tail (curve,
// lifetime, entity); false when the entity is of a kind influencers do not
// follow (nothing is to be created).
bool ReadInfluencerCommon(const InfluencerArgs &args, InfluencerCommon *out)
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    // The optional tail adds up to three arguments: 5 to 8 for a sphere, 8 to 11 for a cylinder.
    if (count < args.requiredCount || count > args.requiredCount + 3)
        Scr_RaiseServerError(args.usage, false);
    out->type = Scr_ArgInt(0, SERVER_INSTANCE);
    if (out->type < 0 || out->type >= INFLUENCER_TYPE_COUNT)
        Scr_RaiseServerError(Com_FormatTemp(args.typeRange, 0, INFLUENCER_TYPE_COUNT - 1), false);
    // Positions count from 0, so the number of required arguments is also the position of the
    // first optional one. For a sphere the curve is argument 5, the lifetime 6 and the entity 7.
    const int curveArg = args.requiredCount;
    out->curve = 0;
    if (count > curveArg)
    {
        out->curve = Scr_ArgInt(curveArg, SERVER_INSTANCE);
        if (out->curve < 0 || out->curve >= INFLUENCER_CURVE_COUNT)
            Scr_RaiseServerError(Com_FormatTemp(args.curveRange, 0, INFLUENCER_CURVE_COUNT - 1), false);
    }
    out->lifetime = 0;
    if (count > curveArg + 1)
    {
        const float seconds = Scr_ArgFloat(curveArg + 1, SERVER_INSTANCE);
        // Seconds become whole milliseconds, so 2.5 is stored as 2500, and long times are cut to
        // the limit. Zero, negative and tiny values such as 0.0005 keep the 0 that means no
        // expiry.
        if (seconds > LIFETIME_EPSILON)
            out->lifetime = std::min(Math_TruncateToInt(seconds * 1000.0f), G_TIME_SPAN_LIMIT_MS);
    }
    if (count <= curveArg + 2)
    {
        // Checked even without an entity, so that a type which has to follow one is refused here.
        G_CheckInfluencerType(out->type, nullptr, args.name);
        out->entityNumber = ENTITYNUM_NONE;
        return true;
    }
    const gentity *ent = G_ScriptArgEntity(curveArg + 2);
    // Comes before the type check, so an entity that can't be followed ends the call quietly: the
    // caller returns without creating anything or pushing an id.
    if (!SpawnSystem_CanFollow(ent))
        return false;
    G_CheckInfluencerType(out->type, ent, args.name);
    out->entityNumber = G_EntityNumber(ent);
    return true;
}

void PushInfluencerId(const InfluencerArgs &args, int id)
{
    // The spawn system answers -1 when it could not create the influencer; other values are the id
    // a script later passes to remove, enable or change it.
    if (id == -1)
        Scr_RaiseServerError(args.notCreated, false);
    Scr_PushInt(id, SERVER_INSTANCE);
}

// The last number must equal the count of arguments before the curve in the usage text, because
// the check of the count and the positions of the tail both follow from it.
const InfluencerArgs sphereArgs = {
    "addsphereinfluencer",
    "USAGE: addsphereinfluencer( <type>, <origin>, <radius>, <score>, <team mask>, <curve>, <timeout>, <entity> )\n",
    "USAGE: addsphereinfluencer type must be a value from %i to %i\n",
    "USAGE: addsphereinfluencer curve must be a value from %i to %i\n",
    "USAGE: addsphereinfluencer could not create influencer \n",
    5,
};

// The three extra required arguments of a cylinder, forward, up and axis length, move its optional
// tail to positions 8 to 10.
const InfluencerArgs cylinderArgs = {
    "addcylinderinfluencer",
    "USAGE: addcylinderinfluencer( <type>, <origin>, <forward>, <up>, <radius>, <axis length>, <score>, <team mask>, <curve>, <timeout>, <entity> )\n",
    "USAGE: addcylinderinfluencer type must be a value from %i to %i\n",
    "USAGE: addcylinderinfluencer curve must be a value from %i to %i\n",
    "USAGE: addcylinderinfluencer could not create influencer \n",
    8,
};

}  // namespace

void GScr_AddSphereInfluencer()
{
    InfluencerCommon common;
    // Count, type and curve are validated before the shape's own arguments are read. A false
    // result leaves the script with undefined.
    if (!ReadInfluencerCommon(sphereArgs, &common))
        return;
    float origin[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    const float radius = Scr_ArgFloat(2, SERVER_INSTANCE);
    const float score = Scr_ArgFloat(3, SERVER_INSTANCE);
    const int teamMask = Scr_ArgInt(4, SERVER_INSTANCE);
    // The tail goes to the spawn system as curve, entity, lifetime, which is not the order in
    // which the script passes it.
    PushInfluencerId(sphereArgs, SpawnSystem_AddSphereInfluencer(common.type, origin, radius, score, teamMask,
                                                                 common.curve, common.entityNumber, common.lifetime));
}

void GScr_AddCylinderInfluencer()
{
    InfluencerCommon common;
    if (!ReadInfluencerCommon(cylinderArgs, &common))
        return;
    float origin[3];
    float forward[3];
    float up[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    Scr_ArgFiniteVector(2, forward, SERVER_INSTANCE);
    Scr_ArgFiniteVector(3, up, SERVER_INSTANCE);
    const float radius = Scr_ArgFloat(4, SERVER_INSTANCE);
    const float length = Scr_ArgFloat(5, SERVER_INSTANCE);
    const float score = Scr_ArgFloat(6, SERVER_INSTANCE);
    const int teamMask = Scr_ArgInt(7, SERVER_INSTANCE);
    PushInfluencerId(cylinderArgs,
                     SpawnSystem_AddCylinderInfluencer(common.type, origin, forward, up, radius, length, score,
                                                       teamMask, common.curve, common.entityNumber, common.lifetime));
}

void GScr_RemoveInfluencer()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError("USAGE: removeinfluencer(<influencer id> )\n", false);
    // An id that is not in use is a script error, so a script must not remove the same influencer
    // twice.
    if (!SpawnSystem_RemoveInfluencer(Scr_ArgInt(0, SERVER_INSTANCE)))
        Scr_RaiseServerError("Trying to remove influencer that does not exist\n", false);
}

void GScr_EnableInfluencer()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 2)
        Scr_RaiseServerError("USAGE: enableinfluencer(<influencer id>, <enable> )\n", false);
    // Any non-zero second argument enables the influencer and 0 disables it.
    if (!SpawnSystem_EnableInfluencer(Scr_ArgInt(0, SERVER_INSTANCE), Scr_ArgInt(1, SERVER_INSTANCE) != 0))
        Scr_RaiseServerError("Trying to enable influencer that does not exist\n", false);
}

void GScr_SetInfluencerTeamMask()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 2)
        Scr_RaiseServerError("USAGE: setinfluencerteammask( <influencer id>, <team mask> )\n", false);
    // The new mask replaces the one given when the influencer was added; the other settings are
    // not passed here.
    if (!SpawnSystem_SetInfluencerTeamMask(Scr_ArgInt(0, SERVER_INSTANCE), Scr_ArgInt(1, SERVER_INSTANCE)))
        Scr_RaiseServerError("Trying to set influencer team mask on an influencer that does not exist\n", false);
}

void GScr_SetSpawnpointsBaseWeight()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 4)
        Scr_RaiseServerError("USAGE: setspawnpointsbaseweight( <team mask>, <objective position>, <angle>, <score> )\n",
                             false);
    // The first argument is a mask of teams, not a team name, so it is read as an integer and does
    // not go through ArgTeam.
    const int teamMask = Scr_ArgInt(0, SERVER_INSTANCE);
    float position[3];
    Scr_ArgFiniteVector(1, position, SERVER_INSTANCE);
    const float angle = Scr_ArgFloat(2, SERVER_INSTANCE);
    const float score = Scr_ArgFloat(3, SERVER_INSTANCE);
    SpawnSystem_SetBaseWeight(teamMask, position, angle, score);
}

void GScr_ClearSpawnpointsBaseWeight() { SpawnSystem_ClearBaseWeight(Scr_ArgInt(0, SERVER_INSTANCE)); }

void GScr_SetSpawnpointRandomVariation()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError("USAGE: setspawnpointrandomvariation( <variation> )\n", false);
    SpawnSystem_SetRandomVariation(Scr_ArgFloat(0, SERVER_INSTANCE));
}

void GScr_ClearSpawnpoints() { SpawnSystem_ClearSpawnPoints(); }

void GScr_SetDebugSideSwitch()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError("USAGE: setdebugsideswitch( <enabled> )\n", false);
    // The argument is an integer flag: 0 turns the switch off and any other value turns it on.
    SpawnSystem_SetSideSwitched(Scr_ArgInt(0, SERVER_INSTANCE) != 0);
}
