// The methods scripts call on hud elements: kinds and their content (text,
// material, timers, clocks, values, waypoints, names, war-game data), the
// fades, scales and moves clients interpolate, the target entity, the pulse
// effect, reset and destroy.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_hud_local.h"

#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <cmath>

namespace
{
// Turns script calls on a hud element into changes of the element's slot in the global hud array.
// A method resolves the slot from the script reference and gives up if that fails; most then check
// their arguments before touching the element. Content setters clear the previous content and set
// a type that tells how the shared fields, such as value, time and material index, are to be read.
// Fades, scales and moves store a starting state, a start time and a length instead of stepping
// the element each frame. Text, map name and game type go through config strings rather than being
// stored in the element.
constexpr int SERVER_INSTANCE = 0;
constexpr int MESSAGE_SIZE = 1024;
// Longest fade, scale or move, in seconds.
constexpr float MAX_OVER_TIME_SECONDS = 60.0f;
// The server flag of an entity sent to every client however far it is.
constexpr uint8_t SVF_SEND_ALWAYS = 0x10;
// Ties together the argument check, the table of destination fields and the loop that fills them
// in setpulsefx.
constexpr int PULSE_ARG_COUNT = 3;

// The element a method was called on; "not a hud element" for any other object.
HudElemSlot *MethodHudElem(uint32_t entref)
{
    const uint32_t number = entref & 0xFFFF;
    if ((entref >> 16) != SCRIPT_CLASS_HUDELEM || number >= MAX_HUD_ELEMS)
    {
        Scr_RaiseError("not a hud element", SERVER_INSTANCE);
        return nullptr;
    }
    return &g_hudElems[number];
}

// Seconds to whole milliseconds, rounded up.
int CeilMilliseconds(float seconds) { return Math_TruncateToInt(std::ceil(seconds * 1000.0f)); }

// The length of a fade, scale or move: 0 < seconds <= 60, else the error
// "<what> time %g <= 0" or "<what> time %g > 60" on argument 0; -1 after an error.
int OverTimeArg(const char *what)
{
    const float seconds = Scr_ArgFloat(0, SERVER_INSTANCE);
    if (seconds <= 0.0f)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("%s time %g <= 0", what, seconds), SERVER_INSTANCE);
        return -1;
    }
    if (seconds > MAX_OVER_TIME_SECONDS)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("%s time %g > 60", what, seconds), SERVER_INSTANCE);
        return -1;
    }
    // Rounds to the nearest millisecond, so 0.25 seconds gives 250. A positive time under half a
    // millisecond gives 0, which callers accept because they reject only negative results.
    return Math_TruncateToInt(std::floor(seconds * 1000.0f + 0.5f));
}

// A width or height argument, refused when negative; -1 after an error.
int SizeArg(int argIndex, const char *what)
{
    const int size = Scr_ArgInt(argIndex, SERVER_INSTANCE);
    if (size < 0)
    {
        Scr_RaiseArgError(argIndex, Com_FormatTemp("%s %i < 0", what, size), SERVER_INSTANCE);
        return -1;
    }
    return size;
}

// Shared by the four timer methods, which differ in type and in whether the time must be positive.
// Everything is checked before the element is cleared, so a refused call leaves the old content
// showing.
void SetTimer(uint32_t entref, const char *name, int type, bool positiveOnly)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseError(Com_FormatTemp("USAGE: <hudelem> %s(time_in_seconds);\n", name), SERVER_INSTANCE);
        return;
    }
    const int ms = CeilMilliseconds(Scr_ArgFloat(0, SERVER_INSTANCE));
    // The test is on the rounded milliseconds, so the smallest accepted time is 1 ms. Timers
    // without this rule also take zero or negative times: -5 seconds is passed on as -5000 ms.
    if (positiveOnly && ms < 1)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("time %g should be > 0", ms * 0.001), SERVER_INSTANCE);
        return;
    }
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = type;
    slot->elem.time = G_LevelTimeAfter(ms);
}

// Takes the time, the length of a full turn, a material and optionally a size. Width and height
// come as a pair, hence three or five arguments but not four.
void SetClock(uint32_t entref, const char *name, int type, bool positiveOnly)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const int argCount = Scr_ArgCount(SERVER_INSTANCE);
    if (argCount != 3 && argCount != 5)
    {
        Scr_RaiseError(
            Com_FormatTemp(
                "USAGE: <hudelem> %s(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n",
                name),
            SERVER_INSTANCE);
        return;
    }
    const int ms = CeilMilliseconds(Scr_ArgFloat(0, SERVER_INSTANCE));
    if (positiveOnly && ms < 1)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("time %g should be > 0", ms * 0.001), SERVER_INSTANCE);
        return;
    }
    const int duration = CeilMilliseconds(Scr_ArgFloat(1, SERVER_INSTANCE));
    // The full length must be at least 1 ms for both clock directions, even where the time itself
    // may be zero or negative.
    if (duration < 1)
    {
        Scr_RaiseArgError(1, Com_FormatTemp("duration %g should be > 0", duration * 0.001), SERVER_INSTANCE);
        return;
    }
    const int material = G_MaterialConfigIndex(Scr_ArgString(2, SERVER_INSTANCE));
    int width = 0;
    int height = 0;
    if (argCount == 5)
    {
        width = SizeArg(3, "width");
        if (width < 0)
            return;
        height = SizeArg(4, "height");
        if (height < 0)
            return;
    }
    // Reached only after all arguments passed, so an error above cannot leave a half-set clock.
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = type;
    slot->elem.time = G_LevelTimeAfter(ms);
    slot->elem.duration = duration;
    slot->elem.materialIndex = material;
    slot->elem.width = width;
    slot->elem.height = height;
}

// The string argument of a name method, or null when the argument is
// missing or not a string.
const char *NameArg()
{
    if (Scr_ArgCount(SERVER_INSTANCE) < 1 || Scr_ArgType(0, SERVER_INSTANCE) != VAR_STRING)
        return nullptr;
    return Scr_ArgString(0, SERVER_INSTANCE);
}
}  // namespace

void HudElemCmd_settext(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    HudSlot_ClearContent(&slot->elem);
    char text[MESSAGE_SIZE];
    // The range runs from argument 0 to the last one given, so three arguments pass 0 and 2. The
    // message is built in the local buffer, which bounds its size.
    G_ValidateLocalizedArg(0, Scr_ArgCount(SERVER_INSTANCE) - 1, "Hud Elem String", text, sizeof(text));
    slot->elem.type = HE_TYPE_TEXT;
    // The element keeps only the index of the string; clearalltextafterhudelem relies on that
    // index.
    slot->elem.text = G_LocalizedStringConfigIndex(text);
}

void HudElemCmd_clearalltextafterhudelem(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    // Index 0 counts as having no text, so the element must have been given text first.
    if (!slot->elem.text)
    {
        Scr_RaiseError(
            "Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem.",
            SERVER_INSTANCE);
        return;
    }
    // The element's own string is kept and every later one is emptied: with index 5, strings 6 up
    // to the last are cleared. These strings belong to the server, not to the element, so other
    // elements that use a later index lose their text too.
    for (int i = slot->elem.text + 1; i < MAX_LOCALIZED_STRINGS; i++)
        SV_SetConfigstring(CS_LOCALIZED_STRINGS + i, "");
}

void HudElemCmd_setshader(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const int argCount = Scr_ArgCount(SERVER_INSTANCE);
    // Width and height are given together or not at all; without them both are stored as 0.
    if (argCount != 1 && argCount != 3)
    {
        Scr_RaiseError("USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);",
                       SERVER_INSTANCE);
        return;
    }
    const int material = G_MaterialConfigIndex(Scr_ArgString(0, SERVER_INSTANCE));
    int width = 0;
    int height = 0;
    if (argCount == 3)
    {
        width = SizeArg(1, "width");
        if (width < 0)
            return;
        height = SizeArg(2, "height");
        if (height < 0)
            return;
    }
    // The material and sizes were read first, so a refused size leaves the previous content in
    // place.
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = HE_TYPE_MATERIAL;
    slot->elem.materialIndex = material;
    slot->elem.width = width;
    slot->elem.height = height;
}

void HudElemCmd_settargetent(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const gentity *target = G_ScriptArgEntity(0);
    slot->elem.targetEntNum = G_EntityNumber(target);
    // The target is already stored, so this is only a warning. A client that is not sent the
    // entity may have no position to draw the element at.
    if (!(target->r.svFlags & SVF_SEND_ALWAYS))
        Com_PrintWarningToChannel(
            CON_CHANNEL_SERVER,
            "SetTargetEnt() called on a non-broadcasting entity, may not show in client snapshots.\n");
}

void HudElemCmd_cleartargetent(uint32_t entref, int)
{
    if (HudElemSlot *slot = MethodHudElem(entref))
        slot->elem.targetEntNum = ENTITYNUM_NONE;
}

void HudElemCmd_settimer(uint32_t entref, int) { SetTimer(entref, "setTimer", HE_TYPE_TIMER_DOWN, true); }
// Counting up may start at zero or from a negative time, unlike the countdown above; the tenths
// version below still requires a positive time.
void HudElemCmd_settimerup(uint32_t entref, int) { SetTimer(entref, "setTimerUp", HE_TYPE_TIMER_UP, false); }
void HudElemCmd_settenthstimer(uint32_t entref, int)
{
    SetTimer(entref, "setTenthsTimer", HE_TYPE_TENTHS_TIMER_DOWN, true);
}
void HudElemCmd_settenthstimerup(uint32_t entref, int)
{
    SetTimer(entref, "setTenthsTimerUp", HE_TYPE_TENTHS_TIMER_UP, true);
}
void HudElemCmd_setclock(uint32_t entref, int) { SetClock(entref, "setClock", HE_TYPE_CLOCK_DOWN, true); }
void HudElemCmd_setclockup(uint32_t entref, int) { SetClock(entref, "setClockUp", HE_TYPE_CLOCK_UP, false); }

void HudElemCmd_setvalue(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const float value = Scr_ArgFloat(0, SERVER_INSTANCE);
    HudSlot_ClearContent(&slot->elem);
    // An element that still has the score type after the clear keeps it and only gets the new
    // number; any other becomes a plain value.
    if (slot->elem.type != HE_TYPE_SCORE)
        slot->elem.type = HE_TYPE_VALUE;
    slot->elem.value = value;
}

void HudElemCmd_setwaypoint(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const int value = Scr_ArgInt(0, SERVER_INSTANCE);
    // The second argument is optional; material index 0 is stored when it is left out.
    const int offscreen =
        Scr_ArgCount(SERVER_INSTANCE) > 1 ? G_MaterialConfigIndex(Scr_ArgString(1, SERVER_INSTANCE)) : 0;
    slot->elem.type = HE_TYPE_WAYPOINT;
    slot->elem.value = static_cast<float>(value);
    slot->elem.offscreenMaterialIdx = offscreen;
}

void HudElemCmd_fadeovertime(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const int ms = OverTimeArg("fade");
    if (ms < 0)
        return;
    // A fade that starts while another runs continues from where it stands.
    HudElemColor shown;
    // The shown colour depends on the old start time and length, so it must be worked out before
    // they are replaced below.
    BG_HudElemFadeColor(&slot->elem, level.time, &shown);
    slot->elem.fromColor = shown;
    slot->elem.fadeStartTime = level.time;
    slot->elem.fadeTime = ms;
}

void HudElemCmd_scaleovertime(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE) != 3)
    {
        Scr_RaiseError("hudelem scaleOverTime(time_in_seconds, new_width, new_height)", SERVER_INSTANCE);
        return;
    }
    const int ms = OverTimeArg("scale");
    if (ms < 0)
        return;
    const int width = Scr_ArgInt(1, SERVER_INSTANCE);
    const int height = Scr_ArgInt(2, SERVER_INSTANCE);
    // The old size has to be saved before the new one overwrites it. Going from 100 by 50 to 200
    // by 80 in half a second stores 100 and 50 as the start, 200 and 80 as the size, and 500 ms.
    slot->elem.fromWidth = slot->elem.width;
    slot->elem.fromHeight = slot->elem.height;
    slot->elem.width = width;
    slot->elem.height = height;
    slot->elem.scaleStartTime = level.time;
    slot->elem.scaleTime = ms;
}

void HudElemCmd_moveovertime(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const int ms = OverTimeArg("move");
    if (ms < 0)
        return;
    // Only the start is recorded, both position and alignment, since the call takes no
    // destination. The position and alignment the element holds afterwards form the end of the
    // move.
    slot->elem.fromX = slot->elem.x;
    slot->elem.fromY = slot->elem.y;
    slot->elem.fromAlignOrg = slot->elem.alignOrg;
    slot->elem.fromAlignScreen = slot->elem.alignScreen;
    slot->elem.moveStartTime = level.time;
    slot->elem.moveTime = ms;
}

void HudElemCmd_reset(uint32_t entref, int)
{
    if (HudElemSlot *slot = MethodHudElem(entref))
        HudSlot_InitDefaults(slot);
}

void HudElemCmd_destroy(uint32_t entref, int)
{
    if (HudElemSlot *slot = MethodHudElem(entref))
        HudSlot_Free(slot);
}

void HudElemCmd_setpulsefx(uint32_t entref, int)
{
    if (Scr_ArgCount(SERVER_INSTANCE) != PULSE_ARG_COUNT)
    {
        Scr_RaiseError("USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n", SERVER_INSTANCE);
        return;
    }
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    slot->elem.fxBirthTime = level.time;
    // The order matches the script arguments: SetPulseFX(40, 2000, 500) stores a letter time of
    // 40, a decay start of 2000 and a decay length of 500.
    int32_t *const times[PULSE_ARG_COUNT] = {&slot->elem.fxLetterTime, &slot->elem.fxDecayStartTime,
                                             &slot->elem.fxDecayDuration};
    for (int i = 0; i < PULSE_ARG_COUNT; i++)
    {
        const int value = Scr_ArgInt(i, SERVER_INSTANCE);
        // Zero is accepted; only negative values are refused.
        if (value < 0)
        {
            Scr_RaiseArgError(i, Com_FormatTemp("Time (%i) must be greater than zero.", value), SERVER_INSTANCE);
            return;
        }
        *times[i] = value;
    }
    // Elements every client sees have no owner client; they draw from a
    // counter of their own.
    slot->elem.soundID = HudSlot_NextPulseSoundId(slot->clientNum);
}

void HudElemCmd_setplayernamestring(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    // The tests run from general to specific and stop at the first failure, so the entity
    // reference is read only from an argument known to be an entity. Bad input prints a message
    // and leaves the element unchanged.
    if (Scr_ArgCount(SERVER_INSTANCE) < 1 || Scr_ArgType(0, SERVER_INSTANCE) != VAR_OBJECT ||
        Scr_ArgObjectKind(0, SERVER_INSTANCE) != VAR_ENTITY ||
        Scr_ArgEntityRef(0, SERVER_INSTANCE).classnum != SCRIPT_CLASS_ENTITY)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Invalid entity passed to hudelem setplayernamestring()\n");
        return;
    }
    const gentity *player = G_ScriptArgEntity(0);
    if (!player->client)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT,
                           "Invalid entity passed to hudelem setplayernamestring(), entity is not a client\n");
        return;
    }
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = HE_TYPE_PLAYERNAME;
    // The player is stored by entity number, not by name; player 7 is stored as 7.0.
    slot->elem.value = static_cast<float>(G_EntityNumber(player));
}

void HudElemCmd_setmapnamestring(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const char *mapName = NameArg();
    if (!mapName)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Invalid mapname passed to hudelem setmapnamestring()\n");
        return;
    }
    // The map must exist before the name is published, so a mistyped name changes neither the
    // config string nor the element.
    if (!SV_MapFileExists(mapName))
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT,
                           "Invalid map name passed to hudelem setmapnamestring(), map not found\n");
        return;
    }
    // One config string holds the name for all map name elements, and the element stores only its
    // type. Setting another name therefore changes what every such element refers to.
    SV_SetConfigstring(CS_HUD_MAP_NAME, mapName);
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = HE_TYPE_MAPNAME;
}

void HudElemCmd_setgametypestring(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    const char *gameType = NameArg();
    if (!gameType)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Invalid entity passed to hudelem setgametypestring()\n");
        return;
    }
    // A game type without a description counts as unknown and is refused before anything is
    // written.
    if (!G_GameTypeDescription(gameType))
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Invalid gametype '%s'\n", gameType);
        return;
    }
    SV_SetConfigstring(CS_HUD_GAME_TYPE, gameType);
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = HE_TYPE_GAMETYPE;
    // The value is the index of the config string that holds the name, not the name itself.
    slot->elem.value = static_cast<float>(CS_HUD_GAME_TYPE);
}

void HudElemCmd_setwargamedata(uint32_t entref, int)
{
    HudElemSlot *slot = MethodHudElem(entref);
    if (!slot)
        return;
    if (Scr_ArgCount(SERVER_INSTANCE) != 3)
    {
        Scr_RaiseError(
            "USAGE: <hudelem> setWarGameData( momentumProgress, momentumMultiplier, momentumBlitzkriegTime );",
            SERVER_INSTANCE);
        return;
    }
    const float progress = Scr_ArgFloat(0, SERVER_INSTANCE);
    const int multiplier = Scr_ArgInt(1, SERVER_INSTANCE);
    const int blitzkriegTime = Scr_ArgInt(2, SERVER_INSTANCE);
    // The arguments are read before the clear, then placed in general fields whose meaning follows
    // from the type set next.
    HudSlot_ClearContent(&slot->elem);
    slot->elem.type = HE_TYPE_WARGAME_DATA;
    slot->elem.value = progress;
    // For this type the material index carries the multiplier and refers to no material. The time
    // below is stored exactly as given, without being added to the level time as timers do.
    slot->elem.materialIndex = multiplier;
    slot->elem.time = blitzkriegTime;
}
