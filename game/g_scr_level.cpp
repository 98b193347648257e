// What every client sees and hears of the level as a whole: fog, cull
// distance, vision sets, ambient sound and music, the overhead map and its
// orientation, the map centre and the match end time; and the one-shot
// world effects that clients play from temporary event entities
// (earthquakes, grenade explosions, physics explosions and jolts, launched
// dynamic entities, destructible-piece switches, effects on a tag).  The
// state travels in config strings, game commands and event entities.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"

#include "physobjects/physobjects.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"
#include "universal/math_random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// Each GScr_ function follows one path: read and check the script's arguments, raise a script
// error if they do not fit, and only then change state, so the lines after a check count on its
// having passed. Lasting state goes into config strings, and the minimap frame is also kept in
// level for G_MinimapCoordinates. Music and sound fades go out as one-letter game commands.
// One-shot effects spawn an event entity and pack their arguments into whatever fields it has, so
// sender and receiver must agree on the layout field by field.
constexpr int SERVER_INSTANCE = 0;
constexpr int ALL_CLIENTS = -1;
constexpr int GAME_COMMAND_RELIABLE = 1;
constexpr int DEFAULT_VISION_TRANSITION_MS = 1000;
constexpr int NORTH_YAW_TEXT_CHARS = 32;  // the north yaw is read as at most 31 characters
constexpr int MIN_EFFECT_ID = 1;
constexpr int MAX_EFFECT_ID = 195;
constexpr float GRENADE_EFFECT_RAISE = 1.0f;
constexpr float GRENADE_EFFECT_TRACE_DEPTH = 17.0f;
constexpr int GRENADE_EFFECT_TRACE_MASK = 0x811;

const float ORIGIN[3] = {0.0f, 0.0f, 0.0f};

// Event data words hold floats bit for bit.
void SetDataFloat(gentity *ent, int word, float value)
{
    // Copying the bytes keeps the float's bit pattern; a plain assignment to an integer word would
    // convert the value and turn 0.5 into 0.
    std::memcpy(&ent->s.lerp.u.anonymous.data[word], &value, sizeof(value));
}

void SetVec3(float *out, const float *in)
{
    for (int axis = 0; axis < 3; axis++)
        out[axis] = in[axis];
}

// An optional fade time in seconds at the argument, refused when negative;
// 0 when the argument is absent.
int OptionalFadeMsec(int argIndex, const char *negativeMessage)
{
    // Argument indexes start at 0, so index 1 needs a count of at least 2 before it may be read.
    if (Scr_ArgCount(SERVER_INSTANCE) <= argIndex)
        return 0;
    const float seconds = Scr_ArgFloat(argIndex, SERVER_INSTANCE);
    if (seconds < 0.0f)
        Scr_RaiseServerError(negativeMessage, false);
    return G_ScriptSecondsToMsec(seconds);
}

// The transition time is optional: one argument gives the default of 1000 ms, two give the
// script's seconds rounded to milliseconds.
void SetVisionSet(int configIndex, const char *usage)
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count != 1 && count != 2)
        Scr_RaiseServerError(usage, false);
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    const int transition =
        count == 2 ? G_ScriptSecondsToMsec(Scr_ArgFloat(1, SERVER_INSTANCE)) : DEFAULT_VISION_TRANSITION_MS;
    // The name is quoted so that it stays one token ahead of the number: a set called night with
    // 0.5 seconds is stored as "night" 500.
    SV_SetConfigstring(configIndex, Com_FormatTemp("\"%s\" %i", name, transition));
}

// What the physics explosions and the jolt share: the point, the outer
// radius (an int) and the inner radius, checked.
struct PhysicsExplosionArgs
{
    float point[3];
    int outerRadius;
    float innerRadius;
};

// Reads the first three of the four arguments. The fourth differs by caller, a force or a jolt
// vector, and each caller reads it itself, but the count check here already covers it.
void ReadPhysicsExplosionArgs(PhysicsExplosionArgs *args)
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 4)
        Scr_RaiseServerError("Incorrect number of parameters", false);
    Scr_ArgFiniteVector(0, args->point, SERVER_INSTANCE);
    args->outerRadius = Scr_ArgInt(1, SERVER_INSTANCE);
    args->innerRadius = Scr_ArgFloat(2, SERVER_INSTANCE);
    if (args->innerRadius < 0.0f)
        Scr_RaiseArgError(2, "Radius is negative", SERVER_INSTANCE);
    // Equal radii are accepted. This also refuses a negative outer radius, which has no check of
    // its own: with outer -5 and inner 0, 0 is greater than -5 and the error is raised.
    if (args->innerRadius > static_cast<float>(args->outerRadius))
        Scr_RaiseServerError("Inner radius is outside the outer radius", false);
}

// Fixes the part of the layout that the three physics events share: outer radius in eventParm,
// inner radius in data word 0. The words from 1 on are left for the caller.
gentity *PhysicsExplosionEvent(const PhysicsExplosionArgs &args, int event)
{
    gentity *ent = G_SpawnEventEntity(args.point, event);
    ent->s.eventParm = args.outerRadius;
    SetDataFloat(ent, 0, args.innerRadius);
    return ent;
}

// Sphere and cylinder differ only in the event number; the force goes into data word 1.
void PhysicsExplosion(int event)
{
    PhysicsExplosionArgs args;
    ReadPhysicsExplosionArgs(&args);
    const float force = Scr_ArgFloat(3, SERVER_INSTANCE);
    SetDataFloat(PhysicsExplosionEvent(args, event), 1, force);
}

}  // namespace

// Adding a half before the floor rounds to the nearest millisecond: 0.0006 s gives floor(1.1) = 1
// and 0.0004 s gives floor(0.9) = 0. Callers that need a positive time must therefore test the
// result, not the seconds. Negative times also round to the nearest, as -0.25 s gives
// floor(-249.5) = -250.
int G_ScriptSecondsToMsec(float seconds) { return Math_TruncateToInt(std::floor(seconds * 1000.0f + 0.5f)); }

int G_LevelTimeAfter(int ms)
{
    // The sum is made in 64 bits because a long fade could overflow an int. At a level time of
    // 2147483000, adding 1000 would pass the largest int, so the result stops at 2147483647.
    const int64_t time = static_cast<int64_t>(level.time) + ms;
    return static_cast<int>(std::clamp<int64_t>(time, INT32_MIN, INT32_MAX));
}

// --- Fog and draw distance ---------------------------------------------------------------

void G_SetFogParams(const char *label, float start, float density, float heightDensity, float baseHeight, float red,
                    float green, float blue, float seconds)
{
    // The label is the script function's name, so the error points at the call the script made.
    // The shared checks sit here so that both fog functions get them.
    if (start < 0.0f)
        Scr_RaiseServerError(Com_FormatTemp("%s: near distance must be >= 0", label), false);
    if (red < 0.0f || red > 1.0f || green < 0.0f || green > 1.0f || blue < 0.0f || blue > 1.0f)
        Scr_RaiseServerError(Com_FormatTemp("%s: red/green/blue color components must be in the range [0, 1]", label),
                             false);
    if (seconds < 0.0f)
        Scr_RaiseServerError(Com_FormatTemp("%s: transition time must be >= 0 seconds", label), false);
    // The order of the eight numbers is the format of the fog string. A start of 0, a halfway
    // distance of 500, no height fog, grey 0.5 and 2 seconds give "0 0.002 0 0 0.5 0.5 0.5 2000".
    // The time is converted to milliseconds here, so callers pass seconds.
    G_SetFog(Com_FormatTemp("%g %g %g %g %g %g %g %.0f", start, density, heightDensity, baseHeight, red, green, blue,
                            seconds * 1000.0f));
}

void GScr_SetExpFog()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 6)
        Scr_RaiseServerError(
            "Incorrect number of parameters\nUSAGE: setExpFog(<startDist>, <halfwayDist>, <red>, <green>, <blue>, <transition time>)\n",
            false);
    const float start = Scr_ArgFloat(0, SERVER_INSTANCE);
    const float halfway = Scr_ArgFloat(1, SERVER_INSTANCE);
    const float red = Scr_ArgFloat(2, SERVER_INSTANCE);
    const float green = Scr_ArgFloat(3, SERVER_INSTANCE);
    const float blue = Scr_ArgFloat(4, SERVER_INSTANCE);
    const float seconds = Scr_ArgFloat(5, SERVER_INSTANCE);
    if (start < 0.0f)
        Scr_RaiseServerError("setExpFog: startDist must be greater or equal to 0", false);
    // Zero must be refused as well as negative values, because the distance is the divisor of the
    // density below.
    if (halfway <= 0.0f)
        Scr_RaiseServerError("setExpFog: halfwayDist must be greater than 0", false);
    // The two zeros are the height density and base height, which this kind of fog does not use.
    // Colour and time are checked inside the call.
    G_SetFogParams("setExpFog", start, 1.0f / halfway, 0.0f, 0.0f, red, green, blue, seconds);
    // The read-only copies follow only a fog that was set.
    Dvar_AssignColor(g_fogColorReadOnly, red, green, blue, 1.0f);
    Dvar_AssignFloat(g_fogStartDistReadOnly, start);
    Dvar_AssignFloat(g_fogHalfDistReadOnly, halfway);
}

void GScr_SetVolFog()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 8)
        Scr_RaiseServerError(
            "Incorrect number of parameters\nUSAGE: setVolFog(<startDist>, <halfwayDist>, <halfwayHeight>, <baseHeight>, <red>, <green>, <blue>, <transition time>)\n",
            false);
    const float start = Scr_ArgFloat(0, SERVER_INSTANCE);
    const float halfway = Scr_ArgFloat(1, SERVER_INSTANCE);
    const float halfwayHeight = Scr_ArgFloat(2, SERVER_INSTANCE);
    const float baseHeight = Scr_ArgFloat(3, SERVER_INSTANCE);
    const float red = Scr_ArgFloat(4, SERVER_INSTANCE);
    const float green = Scr_ArgFloat(5, SERVER_INSTANCE);
    const float blue = Scr_ArgFloat(6, SERVER_INSTANCE);
    const float seconds = Scr_ArgFloat(7, SERVER_INSTANCE);
    // The start distance, colours and time are left to G_SetFogParams; only the two values that
    // are turned into densities here are checked first.
    if (halfway <= 0.0f)
        Scr_RaiseServerError("setVolFog: halfwayDist must be greater than 0", false);
    if (halfwayHeight < 0.0f)
        Scr_RaiseServerError("setVolFog: halfwayHeight must be greater or equal to 0", false);
    // A halfway height below 1 turns the height density off, which also keeps 0 from being a
    // divisor: 200 gives 0.005, while 0.5 and 0 both give 0.
    const float heightDensity = halfwayHeight >= 1.0f ? 1.0f / halfwayHeight : 0.0f;
    G_SetFogParams("setVolFog", start, 1.0f / halfway, heightDensity, baseHeight, red, green, blue, seconds);
}

void GScr_SetCullDist()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError("Incorrect number of parameters\n", false);
    // %g keeps six significant digits, so 12000.5 is sent unchanged but 1234567 would go out as
    // 1.23457e+06.
    SV_SetConfigstring(CS_CULL_DIST, Com_FormatTemp("%g", Scr_ArgFloat(0, SERVER_INSTANCE)));
}

// --- Vision sets, ambient sound and music ------------------------------------------------

void GScr_VisionSetNaked()
{
    SetVisionSet(CS_VISIONSET_NAKED, "USAGE: VisionSetNaked( <visionset name>, <transition time> )\n");
}

void GScr_VisionSetNight()
{
    SetVisionSet(CS_VISIONSET_NIGHT, "USAGE: VisionSetNight( <visionset name>, <transition time> )\n");
}

void GScr_AmbientPlay()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count != 1 && count != 2)
        Scr_RaiseServerError("USAGE: ambientPlay(alias_name, <fadetime>);\n", false);
    const char *alias = Scr_ArgString(0, SERVER_INSTANCE);
    if (!alias[0])
        Scr_RaiseServerError("ambientPlay: alias name cannot be the empty string... use stop or fade version\n", false);
    const int fade = OptionalFadeMsec(1, "ambientPlay: fade time must be >= 0\n");
    // The string holds the level time at which the fade ends, not its length. At level time 60000
    // a two-second fade of the alias wind gives n\wind\t\62000. Without a fade the time is the
    // current level time.
    SV_SetConfigstring(CS_AMBIENT_TRACK, Com_FormatTemp("n\\%s\\t\\%i", alias, G_LevelTimeAfter(fade)));
}

void GScr_AmbientStop()
{
    if (Scr_ArgCount(SERVER_INSTANCE) > 1)
        Scr_RaiseServerError("USAGE: ambientStop(<fadetime>);\n", false);
    const int fade = OptionalFadeMsec(0, "ambientStop: fade time must be >= 0\n");
    // Only the time key is written. Replacing the whole string drops the n key and with it the
    // alias that ambientPlay stored.
    SV_SetConfigstring(CS_AMBIENT_TRACK, Com_FormatTemp("t\\%i", G_LevelTimeAfter(fade)));
}

void GScr_MusicPlay()
{
    SV_SendGameCommand(ALL_CLIENTS, GAME_COMMAND_RELIABLE,
                       Com_FormatTemp("%c %s 1", 'o', Scr_ArgString(0, SERVER_INSTANCE)));
}

void GScr_MusicStop()
{
    if (Scr_ArgCount(SERVER_INSTANCE) > 1)
        Scr_RaiseServerError("USAGE: musicStop([fadetime]);\n", false);
    const int fade = OptionalFadeMsec(0, "musicStop: fade time must be >= 0\n");
    // Unlike the ambient string, this command carries the fade's length: 2.5 seconds are sent as
    // "p 2500", and no argument as "p 0".
    SV_SendGameCommand(ALL_CLIENTS, GAME_COMMAND_RELIABLE, Com_FormatTemp("%c %i", 'p', fade));
}

void GScr_SoundFade()
{
    const float target = Scr_ArgFloat(0, SERVER_INSTANCE);
    // The fade time is truncated to whole milliseconds, not rounded.
    const int time =
        Scr_ArgCount(SERVER_INSTANCE) > 1 ? Math_TruncateToInt(Scr_ArgFloat(1, SERVER_INSTANCE) * 1000.0f) : 0;
    // The target goes out with six decimals and the time in milliseconds: 0.5 over 2 seconds reads
    // "q 0.500000 2000", followed by a newline.
    SV_SendGameCommand(ALL_CLIENTS, GAME_COMMAND_RELIABLE, Com_FormatTemp("%c %f %i\n", 'q', target, time));
}

void GScr_SoundExists()
{
    // The answer tells whether an alias of that name is found; nothing is played.
    Scr_PushBool(Com_FindSoundAlias(Scr_ArgString(0, SERVER_INSTANCE)) != nullptr, SERVER_INSTANCE);
}

// --- The overhead map, north, map centre and end time ------------------------------------

namespace
{
// The config string is the source of the yaw, so it is parsed anew on every call. Text that does
// not begin with a number, or is empty, gives 0 degrees.
float NorthYawDegrees()
{
    char text[NORTH_YAW_TEXT_CHARS];
    SV_GetConfigstring(CS_NORTH_YAW, text, sizeof(text));
    return static_cast<float>(std::atof(text));
}
}  // namespace

void GScr_GetNorthYaw() { Scr_PushFloat(NorthYawDegrees(), SERVER_INSTANCE); }

void GScr_SetMinimap()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 5)
        Scr_RaiseServerError("Expecting 5 arguments", false);
    const char *material = Scr_ArgString(0, SERVER_INSTANCE);
    const float upperLeft[2] = {Scr_ArgFloat(1, SERVER_INSTANCE), Scr_ArgFloat(2, SERVER_INSTANCE)};
    const float lowerRight[2] = {Scr_ArgFloat(3, SERVER_INSTANCE), Scr_ArgFloat(4, SERVER_INSTANCE)};
    // The yaw must be in place before setMinimap is called, because the extents stored below are
    // worked out from it and are not updated by a later change.
    const float radians = NorthYawDegrees() * static_cast<float>(MATH_DEG2RAD);
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    const float dx = lowerRight[0] - upperLeft[0];
    const float dy = lowerRight[1] - upperLeft[1];
    // Projects the diagonal between the corners onto the map's east axis (sin, -cos), and on the
    // next line onto its south axis (-cos, -sin). With a yaw of 90, north is +y: corners (0, 1000)
    // and (2000, 0) give dx 2000 and dy -1000, so the width is 2000 and the height 1000.
    const float width = dx * s - dy * c;
    const float height = -dx * c - dy * s;
    // A negative extent means the corners are swapped along that map axis. Zero is let through,
    // and G_MinimapCoordinates allows for it.
    if (width < 0.0f || height < 0.0f)
        Scr_RaiseServerError(
            "lower-right X and Y coordinates must be both south and east of upper-left X and Y coordinates in terms of the northyaw",
            false);
    // The server keeps the upper-left corner and the rotated extents, while the config string
    // carries both corners in plain world coordinates. Both must be set together or the two sides
    // would place points differently.
    level.minimap.upperLeft[0] = upperLeft[0];
    level.minimap.upperLeft[1] = upperLeft[1];
    level.minimap.extent[0] = width;
    level.minimap.extent[1] = height;
    SV_SetConfigstring(CS_MINIMAP, Com_FormatTemp("\"%s\" %f %f %f %f", material, upperLeft[0], upperLeft[1],
                                                  lowerRight[0], lowerRight[1]));
}

// Turns a world point into map fractions, with (0, 0) at the upper-left corner and (1, 1) at the
// lower-right one. Points off the map are held at its edge.
void G_MinimapCoordinates(const float *point, float *u, float *v)
{
    const MinimapFrame &frame = level.minimap;
    const float rx = point[0] - frame.upperLeft[0];
    const float ry = point[1] - frame.upperLeft[1];
    // The same east and south projection as in GScr_SetMinimap, but with the sine and cosine kept
    // in level. They must describe the same yaw as the config string, or the extents would not
    // match. In a 2000 by 1000 frame at yaw 90 with its corner at (0, 1000), the point (500, 750)
    // gives 500 and 250, hence 0.25 and 0.25.
    float mapU = rx * level.northYawSin - ry * level.northYawCos;
    float mapV = -ry * level.northYawSin - rx * level.northYawCos;
    // Avoids dividing by zero when no frame has been set or the frame is flat. The raw distances
    // are then only clamped, so the result stays within 0 to 1 but is no true map position.
    if (frame.extent[0] != 0.0f && frame.extent[1] != 0.0f)
    {
        mapU /= frame.extent[0];
        mapV /= frame.extent[1];
    }
    *u = std::clamp(mapU, 0.0f, 1.0f);
    *v = std::clamp(mapV, 0.0f, 1.0f);
}

void GScr_SetMapCenter()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError("Expected 1 argument to setMapCenter()", false);
    float center[3];
    Scr_ArgFiniteVector(0, center, SERVER_INSTANCE);
    SV_SetMapCenter(center);
}

void GScr_SetGameEndTime()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError("Expected 1 argument to setGameEndTime()", false);
    // The script's integer is passed on as it is, with no conversion from seconds.
    SV_SetGameEndTime(Scr_ArgInt(0, SERVER_INSTANCE));
}

// --- World effects -----------------------------------------------------------------------

void GScr_Earthquake()
{
    const float scale = Scr_ArgFloat(0, SERVER_INSTANCE);
    if (scale <= 0.0f)
        Scr_RaiseArgError(0, "Scale must be greater than 0", SERVER_INSTANCE);
    const int duration = G_ScriptSecondsToMsec(Scr_ArgFloat(1, SERVER_INSTANCE));
    // The test is on the rounded milliseconds, so a positive duration such as 0.0004 seconds is
    // refused too, as it rounds to 0.
    if (duration <= 0)
        Scr_RaiseArgError(1, "duration must be greater than 0", SERVER_INSTANCE);
    float source[3];
    Scr_ArgFiniteVector(2, source, SERVER_INSTANCE);
    const float radius = Scr_ArgFiniteFloat(3, SERVER_INSTANCE);
    if (radius <= 0.0f)
        Scr_RaiseArgError(3, "Radius must be greater than 0", SERVER_INSTANCE);
    // A fifth argument must be an entity; the quake does not follow it.
    if (Scr_ArgCount(SERVER_INSTANCE) > 4)
        G_ScriptArgEntity(4);
    gentity *ent = G_SpawnEventEntity(source, EV_EARTHQUAKE);
    // Words 0 and 1 hold float bits and word 2 a plain integer, so a reader must treat them
    // differently.
    SetDataFloat(ent, 0, scale);
    SetDataFloat(ent, 1, radius);
    ent->s.lerp.u.anonymous.data[2] = duration;
}

void GScr_GrenadeExplosionEffect()
{
    float point[3];
    Scr_ArgFiniteVector(0, point, SERVER_INSTANCE);
    // The point is raised by 1 so that the trace starts above a surface the script's point lies
    // on. For a height of 100 the trace runs from 101 down to 84, 16 units below the given point.
    // The event is spawned at the raised point as well.
    point[2] += GRENADE_EFFECT_RAISE;
    const float end[3] = {point[0], point[1], point[2] - GRENADE_EFFECT_TRACE_DEPTH};
    TraceResult trace;
    // Both box corners are zero, which makes the trace a thin line. Only its surface flags are
    // used; neither the hit position nor the normal changes the effect.
    G_TraceBox(&trace, point, ORIGIN, ORIGIN, end, ENTITYNUM_NONE, GRENADE_EFFECT_TRACE_MASK, 0, 0);
    gentity *ent = G_SpawnEventEntity(point, EV_GRENADE_EXPLODE);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    // The direction is straight up whatever the slope of the ground, packed into a byte index to
    // fit the event parameter.
    ent->s.eventParm = Math_DirectionToByteIndex(up);
    // Masks out the surface type and shifts it down to a small number. The cast to unsigned keeps
    // the sign bit from being spread by the shift.
    ent->s.surfType = static_cast<int>((static_cast<uint32_t>(trace.surfaceFlags) & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT);
}

void GScr_PhysicsExplosionSphere() { PhysicsExplosion(EV_PHYS_EXPLOSION_SPHERE); }

void GScr_PhysicsExplosionCylinder() { PhysicsExplosion(EV_PHYS_EXPLOSION_CYLINDER); }

void GScr_PhysicsJolt()
{
    PhysicsExplosionArgs args;
    ReadPhysicsExplosionArgs(&args);
    float jolt[3];
    Scr_ArgFiniteVector(3, jolt, SERVER_INSTANCE);
    // Clients take a zero vector for no jolt: a still jolt is sent as the
    // smallest normal float along x instead.
    if (jolt[0] == 0.0f && jolt[1] == 0.0f && jolt[2] == 0.0f)
        jolt[0] = FLT_MIN;
    // The jolt takes data words 1 to 3, where the explosions put only their force in word 1; word
    // 0 is the inner radius in both cases.
    gentity *ent = PhysicsExplosionEvent(args, EV_PHYS_EXPLOSION_JOLT);
    for (int axis = 0; axis < 3; axis++)
        SetDataFloat(ent, 1 + axis, jolt[axis]);
}

void GScr_CreateDynEntAndLaunch()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    // Five arguments are required and the sixth, the effect, is optional; when it is left out, 0
    // is sent.
    if (count < 5)
        Scr_RaiseServerError(
            "CreateDynEntAndLaunch called with invalid params. CreateDynEntAndLaunch( <model>, <pos>, <angles>, <hitpos>, <force>, <fx> )",
            false);
    const char *modelName = Scr_ArgString(0, SERVER_INSTANCE);
    float position[3], angles[3], hitPosition[3], force[3];
    Scr_ArgFiniteVector(1, position, SERVER_INSTANCE);
    Scr_ArgFiniteVector(2, angles, SERVER_INSTANCE);
    Scr_ArgFiniteVector(3, hitPosition, SERVER_INSTANCE);
    Scr_ArgFiniteVector(4, force, SERVER_INSTANCE);
    const int effect = count > 5 ? Scr_ArgInt(5, SERVER_INSTANCE) : 0;
    const int modelIndex = G_ModelIndex(modelName);
    gentity *ent = G_SpawnEventEntity(position, EV_CREATE_DYNENT);
    // The trajectory fields serve as plain storage here and describe no movement: pos.trDelta
    // holds the hit position, apos.trBase the angles and apos.trDelta the force. The position
    // itself comes from where the event entity is spawned.
    SetVec3(ent->s.lerp.pos.trDelta, hitPosition);
    SetVec3(ent->s.lerp.apos.trBase, angles);
    SetVec3(ent->s.lerp.apos.trDelta, force);
    ent->s.index = modelIndex;
    ent->s.un1.dynEntEffect = effect;
}

void GScr_EnableAllDestructiblePieces()
{
    // The server's own pieces are switched first and the event then carries the change to clients.
    // Enabling and disabling share one event number: a parameter of 0 goes with enabling all
    // pieces, and a label's string id with disabling the pieces of that label.
    Destructible_EnableAllPieces();
    G_SpawnEventEntity(ORIGIN, EV_DESTRUCTIBLE_DISABLE_PIECES)->s.eventParm = 0;
}

void GScr_DisableDestructiblePieces()
{
    const uint32_t piece = Scr_ArgStringId(0, SERVER_INSTANCE);
    Destructible_DisablePiecesByLabel(piece);
    G_SpawnEventEntity(ORIGIN, EV_DESTRUCTIBLE_DISABLE_PIECES)->s.eventParm = static_cast<int>(piece);
}

void GScr_PlayFxOnTag()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 3)
        Scr_RaiseServerError("Incorrect number of parameters", false);
    const int effect = Scr_ArgInt(0, SERVER_INSTANCE);
    // Ids 1 to 195 are accepted, so 0 and 196 are both refused. The upper limit also keeps the id
    // within the three digits used for the slot text below.
    if (effect < MIN_EFFECT_ID || effect > MAX_EFFECT_ID)
        Scr_RaiseArgError(0, Com_FormatTemp("effect id %i is invalid\n", effect), SERVER_INSTANCE);
    gentity *ent = G_ScriptArgEntity(1);
    // A tag belongs to a model, so an entity whose model index is 0 is turned away before the bone
    // lookup.
    if (!ent->model)
        Scr_RaiseArgError(1, "cannot play fx on entity with no model", SERVER_INSTANCE);
    // The tag is lowered before use, so Tag_Flash and tag_flash look up the same bone and build
    // the same slot text.
    const uint32_t tag = Scr_ArgLowercaseStringId(2, SERVER_INSTANCE);
    const char *tagName = Scr_StringText(tag, SERVER_INSTANCE);
    // The tag name becomes part of a config string below, so a quote character is refused before
    // it can get in there.
    if (std::strchr(tagName, '"'))
        Scr_RaiseArgError(2, "cannot use \" characters in tag names\n", SERVER_INSTANCE);
    if (SV_GetEntityBoneIndex(ent, tag) < 0)
    {
        // The model's details are printed before the error is raised, so that whoever reads the
        // log can compare the tag with the model.
        SV_PrintEntityModelInfo(ent);
        Scr_RaiseArgError(2,
                          Com_FormatTemp("tag '%s' does not exist on entity with model '%s'", tagName,
                                         Scr_StringText(G_ModelNameForIndex(ent->model), SERVER_INSTANCE)),
                          SERVER_INSTANCE);
    }
    // The id is padded to three digits, so it can be split from the tag without a separator:
    // effect 7 on tag_flash gives "007tag_flash". The event then needs to carry only the slot
    // number instead of the text.
    const int slot =
        G_FindConfigstringIndex(Com_FormatTemp("%03d%s", effect, tagName), CS_FX_TAGS, MAX_FX_TAGS, 1, nullptr);
    // The event is queued on the entity itself rather than on a temporary one, because the tag is
    // a bone of that entity.
    G_QueueEntityEvent(ent, EV_PLAY_FX_ON_TAG, slot);
}

void GScr_TriggerFx()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count != 1 && count != 2)
        Scr_RaiseServerError("Incorrect number of parameters", false);
    gentity *ent = G_ScriptArgEntity(0);
    if (ent->s.eType != ET_FX)
        Scr_RaiseArgError(0, "entity wasn't created with 'newFx'", SERVER_INSTANCE);
    // The optional argument is a level time, not a delay: 12.5 stores 12500 whatever the current
    // time is. Without it, the current level time is stored.
    ent->s.time2 = count == 2 ? G_ScriptSecondsToMsec(Scr_ArgFloat(1, SERVER_INSTANCE)) : level.time;
}

// The entity number travels in trTime, which holds no time here. The event has no place of its own
// and is spawned at the world origin.
void G_DetachEntityEvent(int entityNum) { G_SpawnEventEntity(ORIGIN, EV_DETACH_ENTITY)->s.lerp.pos.trTime = entityNum; }
