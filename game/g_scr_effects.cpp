// The script functions that place effects (one-shot, looping or as a
// persistent effect entity), trace bullets and normalise vectors; the sight
// trace of a player's view; and the methods that read and change primary
// lights.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "collision/collision.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"

#include <algorithm>
#include <cmath>

namespace
{
// Passed to the script calls in this file, so arguments, results and errors belong to the same
// script instance.
constexpr int SERVER_INSTANCE = 0;

// Contains every bit of BULLET_TRACE_MASK and adds 0x02008000.
constexpr int BULLET_TRACE_MASK_CHARACTERS = 0x0280E833;
constexpr int BULLET_TRACE_MASK = 0x00806833;
constexpr int PLAYER_SIGHT_TRACE_MASK = 0x811;
// A target in the view cone (cosine at least this) is tested up to the
// maximum distance; a target in front of the player is always tested
// closer than PLAYER_SIGHT_NEAR.
constexpr float PLAYER_SIGHT_CONE_COS = 0.707f;
// Within this distance the whole half space in front counts, not just the cone of about 45 degrees
// to each side.
constexpr float PLAYER_SIGHT_NEAR = 100.0f;

// Absorbs rounding at the limits: -0.0005 is accepted and stored as 0, while -0.01 raises an
// error.
constexpr float LIGHT_EPSILON = 0.001f;
// The exponent is stored in a byte, so a larger limit must still fit into 255.
constexpr int LIGHT_EXPONENT_MAX = 100;

// The name of an effect index for messages.
const char *EffectName(int effect)
{
    // Index 0 counts as not loaded. The upper test keeps the lookup below inside the block of
    // effect names.
    if (effect <= 0 || effect >= MAX_EFFECTS)
        return "not successfully loaded";
    return SV_ConfigstringText(CS_EFFECTS + effect);
}

// The script function whose directions are read: its name in messages and
// where its forward and up arguments are.
struct FxCall
{
    const char *name;
    // Also gives the number of directions, which is the argument count minus this index. The up
    // argument follows directly at the next index.
    int forwardArg;
    // Decides which bad direction is reported when both are zero; the orientation itself is the
    // same either way.
    bool upCheckedFirst;
};

// Adds the effect's name to the message, so a script author can tell which of many similar calls
// failed.
void RaiseFxArgError(int argIndex, const char *text, int effect)
{
    Scr_RaiseArgError(argIndex, Com_FormatTemp("%s (effect = %s)\n", text, EffectName(effect)), SERVER_INSTANCE);
}

// Reads a direction argument; false (after the error) for a zero vector.
bool ReadDirection(const FxCall &call, int argIndex, const char *which, int effect, float *out)
{
    Scr_ArgFiniteVector(argIndex, out, SERVER_INSTANCE);
    // The comparison is exact, so a very short but nonzero vector passes and is normalised later.
    if (out[0] != 0.0f || out[1] != 0.0f || out[2] != 0.0f)
        return true;
    RaiseFxArgError(argIndex, Com_FormatTemp("%s called with (0 0 0) %s direction", call.name, which), effect);
    return false;
}

// The orientation of an effect from the directions given (the argument
// count tells how many): straight up without one, along forward with one,
// and the axis of forward and up (up made perpendicular) with both.  False
// after an error; the raise unwinds the call, and should it only be
// recorded, the caller makes nothing.
bool FxAnglesFromArgs(const FxCall &call, int effect, float *angles)
{
    // spawnFx with 4 arguments and forward at 2 has two directions. playLoopedFx with 3 arguments
    // and forward at 4 gives -1, which is why the test below is not for zero alone.
    const int directions = Scr_ArgCount(SERVER_INSTANCE) - call.forwardArg;
    if (directions <= 0)
    {
        // A pitch of 270 is the same as -90, and negative pitch looks up.
        angles[0] = 270.0f;
        angles[1] = 0.0f;
        angles[2] = 0.0f;
        return true;
    }
    float forward[3];
    float up[3];
    // Reads up before forward for calls that ask for it; the matching test further down covers the
    // others. The two conditions exclude each other, so up is read once.
    if (directions >= 2 && call.upCheckedFirst && !ReadDirection(call, call.forwardArg + 1, "up", effect, up))
        return false;
    if (!ReadDirection(call, call.forwardArg, "forward", effect, forward))
        return false;
    if (directions >= 2 && !call.upCheckedFirst && !ReadDirection(call, call.forwardArg + 1, "up", effect, up))
        return false;
    // The projection below needs a forward vector of length 1.
    Math_NormalizeVec3(forward, forward);
    if (directions == 1)
    {
        Math_DirectionToAngles(forward, angles);
        return true;
    }
    float axis[3][3];
    Math_CopyVec3(forward, axis[0]);
    // Removes from up its part along forward: forward (1, 0, 0) and up (1, 0, 1) have dot product
    // 1, which leaves (0, 0, 1).
    Math_MultiplyAddVec3(up, -Math_DotVec3(forward, up), forward, axis[2]);
    // Nothing is left when the two are parallel, as with (1, 0, 0) and (2, 0, 0), and no roll can
    // be derived from that.
    if (Math_NormalizeVec3(axis[2], axis[2]) == 0.0f)
    {
        Scr_RaiseError("forward and up vectors are the same direction or exact opposite directions", SERVER_INSTANCE);
        return false;
    }
    // Up cross forward gives the left axis: (0, 0, 1) and (1, 0, 0) give (0, 1, 0). The rows are
    // forward, left and up, the order the conversion to angles expects.
    Math_CrossVec3(axis[2], axis[0], axis[1]);
    Math_AnglesFromAxis(axis, angles);
    return true;
}

// Both limits are included. On false the error has been raised and the caller must return without
// reading arguments.
bool ArgCountWithin(int min, int max)
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count >= min && count <= max)
        return true;
    Scr_RaiseError("Incorrect number of parameters", SERVER_INSTANCE);
    return false;
}

// An effect entity of the type at the origin with the orientation, sent to
// every client.
gentity *SpawnEffectEntity(int eType, int effect, const float *origin, const float *angles)
{
    gentity *ent = G_Spawn();
    ent->s.eType = eType;
    // Keeps the low 8 bits, so the stored index is within 0 to 255; 257 would become 1.
    ent->s.un1.effectIndex = effect & 0xFF;
    ent->r.svFlags |= SVF_BROADCAST;
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);
    // Linked after the origin and angles are set, so the world takes the entity in at its final
    // place.
    SV_AddEntityToWorld(ent);
    return ent;
}

// Stores the value pushed last under the key in the array below it, so each push must be followed
// by its own call.
void AppendKeyed(uint16_t key) { Scr_AppendKeyedArrayValue(key, SERVER_INSTANCE); }
}  // namespace

// --- Effects ---------------------------------------------------------------------------

void GScr_SpawnFx()
{
    // Arguments are the effect, the origin and optionally forward and up.
    if (!ArgCountWithin(2, 4))
        return;
    const int effect = Scr_ArgInt(0, SERVER_INSTANCE);
    float origin[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    // Drops the fraction towards zero: 10.9 becomes 10 and -10.9 becomes -10.
    for (float &c : origin)
        c = std::trunc(c);
    float angles[3];
    // The entity is made only when the angles are valid, so an error leaves nothing behind in the
    // world.
    if (FxAnglesFromArgs({"spawnFx", 2, true}, effect, angles))
        G_PushEntityToScript(SpawnEffectEntity(ET_FX, effect, origin, angles));
}

void GScr_PlayLoopedFx()
{
    // Arguments are the effect, the repeat time, the origin, then optionally the cull distance,
    // forward and up.
    if (!ArgCountWithin(3, 6))
        return;
    const int effect = Scr_ArgInt(0, SERVER_INSTANCE);
    // Converts seconds to the nearest millisecond: 0.25 gives 250, while 0.0004 gives 0 and is
    // refused, as a loop needs a positive period.
    const int period = Math_TruncateToInt(std::floor(Scr_ArgFloat(1, SERVER_INSTANCE) * 1000.0f + 0.5f));
    if (period <= 0)
    {
        RaiseFxArgError(1, "playLoopedFx called with repeat < 0.001 seconds", effect);
        return;
    }
    float origin[3];
    Scr_ArgFiniteVector(2, origin, SERVER_INSTANCE);
    // Directions come after this argument, so a script that gives them must give a cull distance
    // too; without one it is 0.
    const float cullDist = Scr_ArgCount(SERVER_INSTANCE) >= 4 ? Scr_ArgFloat(3, SERVER_INSTANCE) : 0.0f;
    float angles[3];
    if (!FxAnglesFromArgs({"playLoopedFx", 4, false}, effect, angles))
        return;
    gentity *ent = SpawnEffectEntity(ET_LOOP_FX, effect, origin, angles);
    // The loop fields are filled here because SpawnEffectEntity sets only what both effect types
    // share.
    ent->s.lerp.u.loopFx.cullDist = cullDist;
    ent->s.lerp.u.loopFx.period = period;
    G_PushEntityToScript(ent);
}

void GScr_PlayFx()
{
    if (!ArgCountWithin(2, 4))
        return;
    const int effect = Scr_ArgInt(0, SERVER_INSTANCE);
    float origin[3];
    Scr_ArgFiniteVector(1, origin, SERVER_INSTANCE);
    float angles[3];
    if (!FxAnglesFromArgs({"playFx", 2, false}, effect, angles))
        return;
    // A one-shot effect travels as an event on an event entity, not as a lasting effect entity,
    // and the script gets no entity back.
    gentity *ent = G_SpawnEventEntity(origin, EV_PLAY_FX);
    // The event parameter carries the effect index, cut to 8 bits as in SpawnEffectEntity.
    ent->s.eventParm = effect & 0xFF;
    G_SetEntityAngles(ent, angles);
}

// --- Vectors and bullet traces --------------------------------------------------------

void GScr_VectorNormalize()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseError("wrong number of arguments to vectornormalize!", SERVER_INSTANCE);
        return;
    }
    float v[3];
    Scr_ArgFiniteVector(0, v, SERVER_INSTANCE);
    // Source and target are the same array, so the script's own vector is untouched and the local
    // copy is returned.
    Math_NormalizeVec3(v, v);
    Scr_PushVector(v, SERVER_INSTANCE);
}

// Returns an array with the keys fraction, position, entity, normal and surfacetype. All five are
// set whether or not something was hit, so scripts can read them without testing for presence.
void GScr_BulletTrace()
{
    float start[3];
    float end[3];
    Scr_ArgFiniteVector(0, start, SERVER_INSTANCE);
    Scr_ArgFiniteVector(1, end, SERVER_INSTANCE);
    const int mask = Scr_ArgInt(2, SERVER_INSTANCE) ? BULLET_TRACE_MASK_CHARACTERS : BULLET_TRACE_MASK;
    int ignore = ENTITYNUM_NONE;
    // The fourth argument is optional in type as well as in count: a value that is not an entity
    // is passed over and the trace ignores nobody. The object kind is asked only once the type is
    // known to be an object.
    if (Scr_ArgCount(SERVER_INSTANCE) > 3 && Scr_ArgType(3, SERVER_INSTANCE) == VAR_OBJECT &&
        Scr_ArgObjectKind(3, SERVER_INSTANCE) == VAR_ENTITY)
    {
        const ScriptEntityRef ref = Scr_ArgEntityRef(3, SERVER_INSTANCE);
        // The number is used as an entity index only for this class of reference.
        if (ref.classnum == SCRIPT_CLASS_ENTITY)
            ignore = ref.entnum;
    }
    TraceResult trace;
    G_TracePointHitModels(&trace, start, end, ignore, mask, 0);

    // The array goes on the stack first, and each value pushed after it is moved into it by
    // AppendKeyed.
    Scr_PushNewArray(SERVER_INSTANCE);
    Scr_PushFloat(trace.fraction, SERVER_INSTANCE);
    AppendKeyed(scr_const.fraction);
    float position[3];
    float delta[3];
    Math_SubtractVec3(end, start, delta);
    // Start plus fraction times the whole way: from (0, 0, 0) to (100, 0, 0) with fraction 0.25
    // gives (25, 0, 0).
    Math_MultiplyAddVec3(start, trace.fraction, delta, position);
    Scr_PushVector(position, SERVER_INSTANCE);
    AppendKeyed(scr_const.position);
    const int hit = CM_TraceHitEntityNum(&trace);
    // The world and the number for nothing are reported as undefined, so a defined entity means
    // that something other than the world was hit.
    if (hit != ENTITYNUM_WORLD && hit != ENTITYNUM_NONE)
        G_PushEntityToScript(&g_entities[hit]);
    else
        Scr_PushUndefined(SERVER_INSTANCE);
    AppendKeyed(scr_const.entity);
    // A fraction of 1 means the trace reached its end without a hit, so it has no surface to
    // describe.
    const bool struck = trace.fraction < 1.0f;
    if (struck)
    {
        Scr_PushVector(trace.normal, SERVER_INSTANCE);
    }
    else
    {
        // Without a surface the normal key holds the direction of the trace, so it is still a
        // vector.
        float direction[3];
        Math_NormalizeVec3(delta, direction);
        Scr_PushVector(direction, SERVER_INSTANCE);
    }
    AppendKeyed(scr_const.normal);
    if (struck)
        Scr_PushString(Com_SurfaceTypeName(G_TraceSurfaceType(&trace)), SERVER_INSTANCE);
    else
        Scr_PushStringId(scr_const.none, SERVER_INSTANCE);
    AppendKeyed(scr_const.surfacetype);
}

// --- Player sight trace ---------------------------------------------------------------

// The sight test reads the player state, so it is for players only.
void ScriptEntCmd_playersighttrace(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    if (!ent->client)
        return;
    float target[3];
    Scr_ArgFiniteVector(0, target, SERVER_INSTANCE);
    const int maxDistance = Scr_ArgInt(1, SERVER_INSTANCE);
    // The script's third argument is the starting value of the result, which is handed to the
    // trace by address.
    int result = Scr_ArgInt(2, SERVER_INSTANCE);

    const PlayerNetState &ps = ent->client->ps;
    float eye[3];
    Math_CopyVec3(ps.origin, eye);
    // The eye sits above the origin by the current view height: an origin at z 64 with a height of
    // 60 gives 124.
    eye[2] += ps.viewHeightCurrent;
    float forward[3];
    Math_AnglesToVectors(ent->r.currentAngles, forward, nullptr, nullptr);
    float toTarget[3];
    Math_SubtractVec3(target, eye, toTarget);
    // Normalises in place and returns the old length, so one vector yields both the distance and
    // the cosine.
    const float distance = Math_NormalizeVec3(toTarget, toTarget);
    const float cosine = Math_DotVec3(forward, toTarget);
    // At cosine 0.5 a target 80 units away is tested but one at 500 is not. At cosine 0.8 the one
    // at 500 is tested if the maximum distance allows it.
    const bool tested = (cosine >= PLAYER_SIGHT_CONE_COS && distance <= static_cast<float>(maxDistance)) ||
                        (distance < PLAYER_SIGHT_NEAR && cosine > 0.0f);
    if (tested)
    {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        // The zero box makes this a line from the eye to the target, and the player's own number
        // is passed along with it.
        SV_SightTrace(&result, eye, zero, zero, target, G_EntityNumber(ent), ENTITYNUM_NONE, PLAYER_SIGHT_TRACE_MASK);
    }
    else
    {
        // Tells the script that the target was out of view or range and that no trace ran.
        result = -1;
    }
    Scr_PushInt(result, SERVER_INSTANCE);
}

// --- Primary lights -------------------------------------------------------------------

gentity *G_MethodLight(uint32_t entref)
{
    // The light methods go through this check, which lets them index the map's light table without
    // testing again. They return at once on null, since the error has already been raised.
    gentity *ent = G_MethodEntity(entref);
    // A light always names a primary light of the map (its spawn checks it).
    if (ent->s.eType != ET_PRIMARY_LIGHT || ent->s.index < 0 ||
        static_cast<uint32_t>(ent->s.index) >= comMap.numPrimaryLights || !comMap.primaryLights)
    {
        Scr_RaiseError(Com_FormatTemp("Function can only be called on a 'light' entity; actual classname is '%s'\n",
                                      Scr_StringText(ent->classname, SERVER_INSTANCE)),
                       SERVER_INSTANCE);
        return nullptr;
    }
    return ent;
}

// Does no checking of its own; the entity must have passed G_MethodLight.
const PrimaryLight &G_PrimaryLightRecord(const gentity *ent) { return comMap.primaryLights[ent->s.index]; }

void ScriptEntCmd_setlightcolor(uint32_t entref, int)
{
    gentity *ent = G_MethodLight(entref);
    if (!ent)
        return;
    float color[3];
    Scr_ArgFiniteVector(0, color, SERVER_INSTANCE);
    for (int k = 0; k < 3; k++)
    {
        // Scales to a byte with rounding: 0.5 gives 128 and 1.5 gives 383.
        const int scaled = Math_TruncateToInt(std::floor(color[k] * 255.0f + 0.5f));
        // Clamping must come before the narrowing, or 383 would wrap to 127 instead of becoming
        // 255. The fourth element holds the exponent and is left alone.
        ent->s.lerp.u.primaryLight.colorAndExp[k] = static_cast<uint8_t>(std::clamp(scaled, 0, 255));
    }
}

void ScriptEntCmd_getlightcolor(uint32_t entref, int)
{
    const gentity *ent = G_MethodLight(entref);
    if (!ent)
        return;
    float color[3];
    // Undoes the scaling but not the rounding: a channel set to 0.5 was stored as 128 and reads
    // back as about 0.502.
    for (int k = 0; k < 3; k++)
        color[k] = ent->s.lerp.u.primaryLight.colorAndExp[k] / 255.0f;
    Scr_PushVector(color, SERVER_INSTANCE);
}

void ScriptEntCmd_setlightintensity(uint32_t entref, int)
{
    gentity *ent = G_MethodLight(entref);
    if (!ent)
        return;
    const float intensity = Scr_ArgFloat(0, SERVER_INSTANCE);
    if (intensity < -LIGHT_EPSILON)
    {
        Scr_RaiseArgError(0, "intensity must be >= 0", SERVER_INSTANCE);
        return;
    }
    // Values between -0.001 and 0 pass the test above and are stored as 0.
    ent->s.lerp.u.primaryLight.intensity = std::max(intensity, 0.0f);
}

void ScriptEntCmd_getlightintensity(uint32_t entref, int)
{
    if (const gentity *ent = G_MethodLight(entref))
        Scr_PushFloat(ent->s.lerp.u.primaryLight.intensity, SERVER_INSTANCE);
}

void ScriptEntCmd_setlightradius(uint32_t entref, int)
{
    gentity *ent = G_MethodLight(entref);
    if (!ent)
        return;
    const float radius = Scr_ArgFloat(0, SERVER_INSTANCE);
    // The radius in the map's record is the upper limit, so scripts can shrink a light but not
    // enlarge it beyond that.
    const float bspRadius = G_PrimaryLightRecord(ent).radius;
    if (radius < -LIGHT_EPSILON)
    {
        Scr_RaiseArgError(0, "radius must be >= 0", SERVER_INSTANCE);
        return;
    }
    if (radius > bspRadius + LIGHT_EPSILON)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("radius must be less than the bsp radius (%g)", bspRadius),
                          SERVER_INSTANCE);
        return;
    }
    // Removes what the tolerance let through: with a map radius of 300, a request for 300.0005 is
    // stored as 300.
    ent->s.lerp.u.primaryLight.radius = std::clamp(radius, 0.0f, bspRadius);
}

void ScriptEntCmd_getlightradius(uint32_t entref, int)
{
    if (const gentity *ent = G_MethodLight(entref))
        Scr_PushFloat(ent->s.lerp.u.primaryLight.radius, SERVER_INSTANCE);
}

void ScriptEntCmd_getlightfovinner(uint32_t entref, int)
{
    // The field holds the cosine of half the angle, so this returns the full cone in radians: 0.5
    // gives about 2.094, or 120 degrees.
    if (const gentity *ent = G_MethodLight(entref))
        Scr_PushFloat(2.0f * std::acos(ent->s.lerp.u.primaryLight.cosHalfFovInner), SERVER_INSTANCE);
}

void ScriptEntCmd_getlightfovouter(uint32_t entref, int)
{
    // Same conversion for the outer cone; a cosine of 0 gives pi, a half space.
    if (const gentity *ent = G_MethodLight(entref))
        Scr_PushFloat(2.0f * std::acos(ent->s.lerp.u.primaryLight.cosHalfFovOuter), SERVER_INSTANCE);
}

void ScriptEntCmd_setlightexponent(uint32_t entref, int)
{
    gentity *ent = G_MethodLight(entref);
    if (!ent)
        return;
    const int exponent = Scr_ArgInt(0, SERVER_INSTANCE);
    // Out-of-range values are refused, not clamped as colours are, so the cast to a byte below
    // loses nothing.
    if (exponent < 0 || exponent > LIGHT_EXPONENT_MAX)
    {
        Scr_RaiseArgError(0, "exponent must be in the range from 0 to 100", SERVER_INSTANCE);
        return;
    }
    // The exponent shares the array with the colour, which takes elements 0 to 2.
    ent->s.lerp.u.primaryLight.colorAndExp[3] = static_cast<uint8_t>(exponent);
}

void ScriptEntCmd_getlightexponent(uint32_t entref, int)
{
    if (const gentity *ent = G_MethodLight(entref))
        Scr_PushInt(ent->s.lerp.u.primaryLight.colorAndExp[3], SERVER_INSTANCE);
}
