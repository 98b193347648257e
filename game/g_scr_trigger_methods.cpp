// The entity methods of triggers and path blockers: the hint text and icon a
// use trigger shows, limiting a trigger to a team, a player claiming a
// trigger, damage triggers that answer grenades, firing a trigger's use by
// hand, and the AI path links a movable brush blocks.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_hud_local.h"

#include "ai/ai.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <cstring>

namespace
{
// Bounds the stack buffer in SetComposedHint, which passes sizeof(text) along so that the composer
// knows the limit.
constexpr int HINT_STRING_SIZE = 1024;
// Both ends are inclusive: setcursorhint stores values 1 to 6 as they are, while 0 or 7 falls
// through to its error path.
constexpr int HINT_TYPE_FIRST = 1;  // HINT_NOICON
constexpr int HINT_TYPE_LAST = 6;   // HINT_SPECTATOR
// Values kept in triggerTeam. Both setrevivehintstring and setteamfortrigger write them, so the
// two must keep using the same set.
constexpr uint8_t TRIGGER_TEAM_ANY = 0;
constexpr uint8_t TRIGGER_TEAM_AXIS = 1;
constexpr uint8_t TRIGGER_TEAM_ALLIES = 2;

// Printed as help when setcursorhint rejects a name. The lookup itself goes through
// G_CursorHintForName, so a name added here is listed but not thereby accepted; keep the six
// entries in step with the range 1 to 6 above.
const char *const HINT_TYPE_NAMES[] = {"HINT_NOICON", "HINT_SEAT",     "HINT_ACTIVATE",
                                       "HINT_HEALTH", "HINT_FRIENDLY", "HINT_SPECTATOR"};

// Class names are compared as script string ids, an integer test, so name must be an id such as
// those in scr_const and not text.
bool IsClass(const gentity *ent, uint16_t name) { return ent->classname == name; }

// "trigger_use", "trigger_use_touch" and "trigger_radius": the triggers a
// player uses.
bool IsUseKind(const gentity *ent)
{
    return IsClass(ent, scr_const.trigger_use) || IsClass(ent, scr_const.trigger_use_touch) ||
           IsClass(ent, scr_const.trigger_radius);
}

// Narrower than IsUseKind: trigger_radius is left out, so the methods guarded by this reject it.
bool IsUseOrUseTouch(const gentity *ent)
{
    return IsClass(ent, scr_const.trigger_use) || IsClass(ent, scr_const.trigger_use_touch);
}

// Shared guard of the two hint text methods. It returns nothing to test, so the callers rely on
// the raised error to end the call.
void RequireUseKindForHint(const gentity *ent)
{
    if (!IsUseKind(ent))
        Scr_RaiseError(
            "The setHintString command only works on trigger_use, trigger_radius or trigger_use_touch entities.\n", 0);
}

// True when argument 0 is a plain string equal to the empty text.
bool FirstArgIsEmptyText() { return Scr_ArgType(0, 0) == VAR_STRING && !Scr_ArgString(0, 0)[0]; }

// Composes arguments first..last into the hint text and stores the hint
// slot that holds it.
void SetComposedHint(gentity *ent, int last)
{
    char text[HINT_STRING_SIZE];
    G_ValidateLocalizedArg(0, last, "Hint String", text, sizeof(text));
    int slot;
    // The slot is read only after a successful lookup; failure here means the table of
    // MAX_HINT_STRINGS different texts has no room for this one.
    if (!G_HintStringIndex(&slot, text))
        Scr_RaiseError(Com_FormatTemp("Too many different hintstring values. Max allowed is %i different strings",
                                      MAX_HINT_STRINGS),
                       0);
    // The entity state carries the slot number, not the text, so the local buffer may go away on
    // return.
    ent->s.un1.hintStringSlot = slot;
}

void RequireDamageTrigger(const gentity *ent)
{
    if (!IsClass(ent, scr_const.trigger_damage))
        Scr_RaiseError("Currently on supported on damage triggers", 0);
}

// Only path blockers marked to change the AI's path links may do so.
bool BlocksPaths(const gentity *ent) { return (ent->flags & FL_BLOCKS_PATHS) != 0; }

const char *ClassText(const gentity *ent) { return Scr_StringText(ent->classname, 0); }
}  // namespace

// Fires the trigger as if the entity in argument 0 had used it: scripts waiting on "trigger" are
// notified first, then the entity's own use handler runs.
void ScriptEntCmd_useby(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    gentity *user = G_ScriptArgEntity(0);
    // The pushed user is the one parameter that the notify below counts, so the push must come
    // first and the count must stay 1.
    G_PushEntityToScript(user);
    G_NotifyEntity(ent, scr_const.trigger, 1);
    const EntityHandler &handler = G_EntityHandler(ent);
    // Not every entity kind has a use handler; without one the call ends after the notify. The
    // user is passed as both the second and third argument.
    if (handler.use)
        handler.use(ent, user, user);
}

void ScriptEntCmd_disconnectpaths(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    // A script_brushmodel gets its own message because the cure is a setting on the brush; other
    // classes without the flag get the general error below.
    if (!BlocksPaths(ent) && IsClass(ent, scr_const.script_brushmodel))
        Scr_RaiseError("script_brushmodel must have DYNAMICPATH set to disconnect paths", 0);
    if (!BlocksPaths(ent))
        Scr_RaiseError(Com_FormatTemp("entity of type '%s' cannot disconnect paths.\n \n ", ClassText(ent)), 0);
    Path_DisconnectEntityPaths(ent);
}

void ScriptEntCmd_connectpaths(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    // Same two-step check as in disconnectpaths, so an entity that may cut its links may also
    // restore them.
    if (!BlocksPaths(ent) && IsClass(ent, scr_const.script_brushmodel))
        Scr_RaiseError("script_brushmodel must have DYNAMICPATH set to connect paths", 0);
    if (!BlocksPaths(ent))
        Scr_RaiseError(Com_FormatTemp("entity of type '%s' cannot connect paths \n\n", ClassText(ent)), 0);
    Path_ReconnectEntityPaths(ent);
}

void ScriptEntCmd_setcursorhint(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const char *name = Scr_ArgString(0, 0);
    const int value = G_CursorHintForName(name);
    // HINT_INHERIT is tested apart from the numeric range because it depends on the class: only
    // the use kinds may take it here.
    if (value == HINT_INHERIT && IsUseKind(ent))
    {
        ent->s.un3 = HINT_INHERIT;
        return;
    }
    if (value >= HINT_TYPE_FIRST && value <= HINT_TYPE_LAST)
    {
        ent->s.un3 = value;
        return;
    }
    // The list goes out before the error is raised, since the error text tells the reader to look
    // above for it.
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "List of valid hint type strings\n");
    if (IsUseKind(ent))
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT,
                           "HINT_INHERIT (for trigger_use or trigger_use_touch or trigger_radius entities only)\n");
    for (const char *hint : HINT_TYPE_NAMES)
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s\n", hint);
    Scr_RaiseError(Com_FormatTemp("%s is not a valid hint type. See above for list of valid hint types\n", name), 0);
}

void ScriptEntCmd_setrevivehintstring(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    RequireUseKindForHint(ent);
    // Empty text clears the hint and returns before the team code, so a trigger_radius keeps the
    // team it had.
    if (FirstArgIsEmptyText())
    {
        ent->s.un1.hintStringSlot = HINT_STRING_NONE;
        return;
    }
    if (IsClass(ent, scr_const.trigger_radius))
    {
        // The team is reset before argument 1 is read, so a missing or unknown name means any
        // team. For example, a trigger at 1 (axis) called with text alone ends at 0, and so does
        // "Allies", as strcmp minds case.
        ent->triggerTeam = TRIGGER_TEAM_ANY;
        if (Scr_ArgCount(0) > 1)
        {
            const char *team = Scr_ArgString(1, 0);
            if (!std::strcmp(team, "allies"))
                ent->triggerTeam = TRIGGER_TEAM_ALLIES;
            else if (!std::strcmp(team, "axis"))
                ent->triggerTeam = TRIGGER_TEAM_AXIS;
        }
    }
    // Only argument 0 is composed, which keeps the team name in argument 1 out of the hint.
    SetComposedHint(ent, 0);
}

void ScriptEntCmd_sethintstring(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    RequireUseKindForHint(ent);
    if (FirstArgIsEmptyText())
    {
        ent->s.un1.hintStringSlot = HINT_STRING_NONE;
        return;
    }
    // All arguments form the text: with three arguments, last is 2 and 0 to 2 are composed.
    SetComposedHint(ent, Scr_ArgCount(0) - 1);
}

void ScriptEntCmd_usetriggerrequirelookat(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!IsClass(ent, scr_const.trigger_use))
        Scr_RaiseError("The UseTriggerRequireLookAt command only works on trigger_use entities.\n", 0);
    ent->triggerRequireLookAt = 1;
}

void ScriptEntCmd_enablegrenadetouchdamage(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    RequireDamageTrigger(ent);
    // Sets one bit and leaves the rest of flags alone, so repeated calls change nothing more; the
    // disable method clears the same bit.
    ent->flags |= FL_GRENADE_TOUCH_DAMAGE;
}

void ScriptEntCmd_disablegrenadetouchdamage(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    RequireDamageTrigger(ent);
    ent->flags &= ~FL_GRENADE_TOUCH_DAMAGE;
}

void ScriptEntCmd_setteamfortrigger(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!IsUseOrUseTouch(ent))
        Scr_RaiseError(Com_FormatTemp("setteamfortrigger: trigger entity must be of type %s or %s", "trigger_use",
                                      "trigger_use_touch"),
                       0);
    // The team is matched by string id, and an unknown name raises an error with triggerTeam
    // unchanged, unlike setrevivehintstring, which falls back to any team.
    const uint32_t team = Scr_ArgStringId(0, 0);
    if (team == scr_const.allies)
        ent->triggerTeam = TRIGGER_TEAM_ALLIES;
    else if (team == scr_const.axis)
        ent->triggerTeam = TRIGGER_TEAM_AXIS;
    else if (team == scr_const.none)
        ent->triggerTeam = TRIGGER_TEAM_ANY;
    else
        Scr_RaiseError(
            Com_FormatTemp("setteamfortrigger: invalid team used must be %s, %s or %s", "allies", "axis", "none"), 0);
}

// Called on the player, with the trigger as argument 0. ENTITYNUM_NONE in claimant marks a free
// trigger.
void ScriptEntCmd_clientclaimtrigger(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
        Scr_RaiseError("clientclaimtrigger: claimer must be a client.", 0);
    gentity *trigger = G_ScriptArgEntity(0);
    if (!IsUseKind(trigger))
        Scr_RaiseError(Com_FormatTemp("clientclaimtrigger: trigger entity must be of type %s or %s or %s",
                                      "trigger_use", "trigger_use_touch", "trigger_radius"),
                       0);
    const int clientNum = ent->client->ps.clientNum;
    // A trigger held by another player is left as it is, without an error: if claimant is 3, a
    // claim by client 5 does nothing. A repeated claim by the holder is harmless.
    if (trigger->claimant == ENTITYNUM_NONE || trigger->claimant == clientNum)
        trigger->claimant = clientNum;
}

void ScriptEntCmd_clientreleasetrigger(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!ent->client)
        Scr_RaiseError("clientreleasetrigger: releaser must be a client.", 0);
    gentity *trigger = G_ScriptArgEntity(0);
    if (!IsUseKind(trigger))
        Scr_RaiseError(Com_FormatTemp("clientreleasetrigger: trigger entity must be of type %s or %s or %s",
                                      "trigger_use", "trigger_use_touch", "trigger_radius"),
                       0);
    // Only the holder can give up a claim; a call by another player is silently ignored.
    if (trigger->claimant == ent->client->ps.clientNum)
        trigger->claimant = ENTITYNUM_NONE;
}

// Called on the trigger itself and frees it whoever holds it. A trigger_radius is refused here,
// though clientclaimtrigger accepts one, so its claim has to be dropped through
// clientreleasetrigger.
void ScriptEntCmd_releaseclaimedtrigger(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (!IsUseOrUseTouch(ent))
        Scr_RaiseError(Com_FormatTemp("releaseclaimedtrigger: trigger entity must be of type %s or %s", "trigger_use",
                                      "trigger_use_touch"),
                       0);
    ent->claimant = ENTITYNUM_NONE;
}
