// Objectives on the compass and the overhead map, the script side of the
// server's squads, the artillery marker, and the obituary feed.  The 16
// objectives live in the level (the frame copies them into each player's
// state); squads live in the server and are only driven from here;
// obituaries are temporary event entities sent to chosen clients.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"

#include <cstring>

namespace
{

// Script calls arrive with their arguments on the server's script instance, pass through the Arg
// helpers, and then change an objective in level.objectives, a squad or its map marker, or the
// artillery field of the players' states. Objectives that follow the same entity share its
// SVF_OBJECTIVE flag, so functions that move, replace or delete an objective go through
// StopFollowing. Squad and revive obituaries are spawned hidden from every client, and LetThrough
// then opens them to chosen ones; the kill obituary hides from nobody. The G_ functions at the end
// give other game code the same squad obituaries.
constexpr int SERVER_INSTANCE = 0;
constexpr uint8_t SVF_OBJECTIVE = 0x10;  // followed by an objective: sent to every client
// The state values are stored and compared as whole numbers, never combined as flags; 3 names no
// state here.
constexpr int OBJECTIVE_STATE_EMPTY = 0;
constexpr int OBJECTIVE_STATE_ACTIVE = 1;
constexpr int OBJECTIVE_STATE_INVISIBLE = 2;
constexpr int OBJECTIVE_STATE_CURRENT = 4;
constexpr int MAX_OBJECTIVE_ICON_CHARS = 63;
// The low six bits of a squad word are the squad number, 0 to 63. Membership is tested on the
// whole word; the masked number is for obituary events and for scripts.
constexpr int SQUAD_NUMBER_MASK = 0x3f;
constexpr int MAP_MARKER_VALID = 0x10000;
// These two flags sit just above the marker's coordinates in a player's
// artilleryInboundIconLocation: x takes bits 0 to 7, y bits 8 to 15, and the flags bits 16 and 17.
constexpr int ARTILLERY_FRIENDLY = 0x10000;
constexpr int ARTILLERY_ENEMY = 0x20000;
constexpr int PERK_REVIVE_OBITUARY = 1 << 8;
const float ORIGIN[3] = {0.0f, 0.0f, 0.0f};

// The squad-obituary kinds whose events carry a client and its squad number.
constexpr int OBITUARY_TO_CLIENT_CARRIES_FIRST_LOW = 9;
constexpr int OBITUARY_TO_CLIENT_CARRIES_FIRST_HIGH = 10;
constexpr int OBITUARY_TO_CLIENT_CARRIES_SECOND_LOW = 11;
constexpr int OBITUARY_TO_CLIENT_CARRIES_SECOND_HIGH = 15;
constexpr int OBITUARY_NEW_LEADER = 5;
constexpr int OBITUARY_JOINED = 7;
constexpr int OBITUARY_REMOVED = 8;

const char TEAM_ERROR[] = "Illegal team string '%s'. Must be allies, axis, or none.";
const char OBJECTIVE_SQUAD_COUNT_ERROR[] = "Incorrect number of parameters to objective_squad\n";
const char SQUAD_ZERO_ERROR[] = "0 is not the valid squad Id number.";

// A player entity of the level with its client record.
GameClient *ClientOf(int clientNum)
{
    // The range is tested before g_entities is indexed. A slot not in use gives null as well, so
    // loops over level.maxclients can skip empty slots with one test.
    if (clientNum < 0 || clientNum >= level.maxclients)
        return nullptr;
    gentity &ent = g_entities[clientNum];
    return ent.r.inUse ? ent.client : nullptr;
}

// --- Objectives ------------------------------------------------------------------------------

// The objective an index argument names; null (after the raise) for an
// index outside 0 to 15.
ObjectiveState *ArgObjective(int argIndex)
{
    const int index = Scr_ArgInt(argIndex, SERVER_INSTANCE);
    // Callers return at once on null, so a bad index leaves the objectives as they were.
    if (index < 0 || index >= MAX_OBJECTIVES)
    {
        Scr_RaiseArgError(argIndex,
                          Com_FormatTemp("index %i is an illegal objective index. Valid indexes are 0 to %i\n", index,
                                         MAX_OBJECTIVES - 1),
                          SERVER_INSTANCE);
        return nullptr;
    }
    return &level.objectives[index];
}

// The objective no longer follows an entity.  The entity keeps its
// always-sent flag while another objective still follows it.
void StopFollowing(ObjectiveState &objective)
{
    // The number is saved and the objective detached before the scan below; otherwise the scan
    // would find this same objective and the flag would never be cleared.
    const int followed = objective.entNum;
    objective.entNum = ENTITYNUM_NONE;
    // Negative numbers and those from ENTITYNUM_WORLD up name no entity whose flag has to be
    // cleared, and they stop here before g_entities is indexed.
    if (followed < 0 || followed >= ENTITYNUM_WORLD)
        return;
    // With objectives 2 and 6 both on entity 70, releasing 2 finds 6 still there and keeps the
    // flag; releasing 6 later finds nobody and clears it.
    for (const ObjectiveState &other : level.objectives)
    {
        if (other.entNum == followed)
            return;
    }
    gentity &ent = g_entities[followed];
    if (ent.r.inUse)
        ent.r.svFlags &= static_cast<uint8_t>(~SVF_OBJECTIVE);
}

// Objective positions are kept as whole units although they are stored as floats: 120.75 becomes
// 120.0.
void SetOrigin(ObjectiveState &objective, const float *position)
{
    for (int axis = 0; axis < 3; axis++)
        objective.origin[axis] = static_cast<float>(Math_TruncateToInt(position[axis]));
}

// The state a name gives, or -1 for a name that is none of the four.
int ObjectiveStateOfName(uint32_t name)
{
    // Names are compared as string ids, not character by character, so the argument has to be read
    // with Scr_ArgStringId.
    if (name == scr_const.empty)
        return OBJECTIVE_STATE_EMPTY;
    if (name == scr_const.active)
        return OBJECTIVE_STATE_ACTIVE;
    if (name == scr_const.invisible)
        return OBJECTIVE_STATE_INVISIBLE;
    if (name == scr_const.current)
        return OBJECTIVE_STATE_CURRENT;
    return -1;
}

void RaiseIllegalState(int argIndex)
{
    Scr_RaiseArgError(
        argIndex,
        Com_FormatTemp(
            "Illegal objective state \"%s\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n",
            Scr_ArgString(argIndex, SERVER_INSTANCE)),
        SERVER_INSTANCE);
}

// Team names of an argument: "allies" 2, "axis" 1, "none" 0.
int ArgTeam(int argIndex)
{
    const int team = G_TeamOfScriptName(Scr_ArgStringId(argIndex, SERVER_INSTANCE));
    // A negative team means the name was not recognised. TEAM_FREE is handed back after the raise
    // so that callers have a valid team value to store.
    if (team >= 0)
        return team;
    Scr_RaiseArgError(argIndex, Com_FormatTemp(TEAM_ERROR, Scr_ArgString(argIndex, SERVER_INSTANCE)), SERVER_INSTANCE);
    return TEAM_FREE;
}

// An objective's icon: a material name of printable characters, at most 63.
void SetObjectiveIcon(ObjectiveState &objective, int argIndex)
{
    const char *name = Scr_ArgString(argIndex, SERVER_INSTANCE);
    for (const char *c = name; *c; c++)
    {
        // The cast keeps bytes above 127 positive, so a byte of 200 is reported as 200 and not as
        // -56 where char is signed.
        const int code = static_cast<unsigned char>(*c);
        if (code < 32 || code > 126)
            Scr_RaiseArgError(
                argIndex,
                Com_FormatTemp("Illegal character '%c'(ascii %i) in objective icon name: %s\n", *c, code, name),
                SERVER_INSTANCE);
    }
    if (std::strlen(name) > MAX_OBJECTIVE_ICON_CHARS)
        Scr_RaiseArgError(
            argIndex, Com_FormatTemp("Objective icon name is too long (> %i): %s\n", MAX_OBJECTIVE_ICON_CHARS, name),
            SERVER_INSTANCE);
    // The objective holds the material's config index, not its name; the name is needed no further
    // than this call.
    objective.icon = G_MaterialConfigIndex(name);
}

// A squad word argument other than 0.
int ArgSquad(int argIndex, int errorIndex)
{
    const int squad = Scr_ArgInt(argIndex, SERVER_INSTANCE);
    if (!squad)
        Scr_RaiseArgError(errorIndex, SQUAD_ZERO_ERROR, SERVER_INSTANCE);
    return squad;
}

// --- Squads ----------------------------------------------------------------------------------

// The player of argument 0 of a squad function with its argument count
// checked: the usage text and the entity text are argument errors on 0.
int ArgSquadPlayer(int argCount, const char *usage, const char *notEntity)
{
    // The count comes first because the type checks below read argument 0, and the kind is asked
    // for only once the argument is known to be an object. Each failure gives -1, which no client
    // number can be.
    if (Scr_ArgCount(SERVER_INSTANCE) != argCount)
    {
        Scr_RaiseArgError(0, usage, SERVER_INSTANCE);
        return -1;
    }
    if (Scr_ArgType(0, SERVER_INSTANCE) != VAR_OBJECT || Scr_ArgObjectKind(0, SERVER_INSTANCE) != VAR_ENTITY)
    {
        Scr_RaiseArgError(0, notEntity, SERVER_INSTANCE);
        return -1;
    }
    gentity *ent = G_ScriptArgEntity(0);
    // Squads are the players': any other entity is refused as no player.
    const int clientNum = G_EntityNumber(ent);
    // A number at or above MAX_GAME_CLIENTS is refused even if the entity has a client record, so
    // a result of 0 or more can index per-client tables and its entity has a client.
    if (!ent->client || clientNum >= MAX_GAME_CLIENTS)
    {
        Scr_RaiseArgError(0, notEntity, SERVER_INSTANCE);
        return -1;
    }
    return clientNum;
}

// --- Obituaries ------------------------------------------------------------------------------

// A squad or revive obituary: an event entity hidden from every client but
// those the caller lets through.
gentity *MaskedObituary(int event)
{
    gentity *ent = G_SpawnEventEntity(ORIGIN, event);
    // A set bit hides the entity from that client. The two words together cover client numbers 0
    // to 63.
    ent->r.clientMask[0] = ~0u;
    ent->r.clientMask[1] = ~0u;
    return ent;
}

// Clears one client's hiding bit: the number divided by 32 picks the word and the remainder picks
// the bit. Client 37 is bit 5 of word 1. The caller must pass a number from 0 to 63.
void LetThrough(gentity *ent, int clientNum) { ent->r.clientMask[clientNum >> 5] &= ~(1u << (clientNum & 31)); }

gentity *SquadObituary(int kind)
{
    gentity *ent = MaskedObituary(EV_SQUAD_OBITUARY);
    ent->s.eventParm = kind;
    return ent;
}

// Puts the client and the number of the squad it is in at this moment into the event. A client
// whose squad word is 0 is carried with squad number 0.
void CarryClient(gentity *ent, int clientNum)
{
    ent->s.eventParms[0] = clientNum;
    ent->s.eventParms[1] = Squad_GetClientSquadState(clientNum) & SQUAD_NUMBER_MASK;
}

// Sends one event to the clients whose squad word equals squadWord. Pass -1 as leftOut to skip
// nobody, and -1 as carried to send no client with the event.
void SquadObituaryToMembers(int squadWord, int kind, int leftOut, int carried)
{
    gentity *ent = SquadObituary(kind);
    // The squad number is taken from squadWord, not from the carried client's own state, so the
    // event names the squad being addressed even when that client is no longer in it.
    if (carried >= 0)
    {
        ent->s.eventParms[0] = carried;
        ent->s.eventParms[1] = squadWord & SQUAD_NUMBER_MASK;
    }
    for (int i = 0; i < level.maxclients; i++)
    {
        if (i != leftOut && ClientOf(i) && Squad_GetClientSquadState(i) == squadWord)
            LetThrough(ent, i);
    }
}

// Picks the deaths that GScr_Obituary reports by their cause; the remaining causes are reported by
// the weapon.
bool IsMeansOfDeathObituary(int meansOfDeath)
{
    return meansOfDeath == MOD_MELEE || meansOfDeath == MOD_HEAD_SHOT || meansOfDeath == MOD_CRUSH ||
           meansOfDeath == MOD_FALLING || meansOfDeath == MOD_SUICIDE || meansOfDeath == MOD_IMPACT;
}

}  // namespace

// --- Objective functions ---------------------------------------------------------------------

void GScr_ObjectiveAdd()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count < 2)
        Scr_RaiseServerError(
            "objective_add needs at least the first two parameters out of its parameter list of: index state [string] [position]\n",
            false);
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    // The slot may still be following an entity from earlier use, so it lets go before it is
    // filled again.
    StopFollowing(objective);
    const int state = ObjectiveStateOfName(Scr_ArgStringId(1, SERVER_INSTANCE));
    if (state < 0)
    {
        objective.state = OBJECTIVE_STATE_EMPTY;
        RaiseIllegalState(1);
    }
    objective.state = state;
    // Position and icon are optional, and an icon can be given only after a position. With two
    // arguments the slot keeps the origin and icon it already had.
    if (count > 2)
    {
        float position[3];
        Scr_ArgFiniteVector(2, position, SERVER_INSTANCE);
        SetOrigin(objective, position);
        objective.entNum = ENTITYNUM_NONE;
        if (count > 3)
            SetObjectiveIcon(objective, 3);
    }
    // A newly added objective belongs to no team and no squad, whatever the slot held before;
    // objective_team style calls have to come after the add.
    objective.teamNum = TEAM_FREE;
    objective.squadId = 0;
}

void GScr_ObjectiveDelete()
{
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    // This has to run before the slot is wiped, because the wipe loses the number of the followed
    // entity and its flag could then not be cleared.
    StopFollowing(objective);
    objective = {};
    // Zero is a valid entity number, so the wiped slot would otherwise appear to follow entity 0.
    objective.entNum = ENTITYNUM_NONE;
}

void GScr_ObjectiveState()
{
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    const int state = ObjectiveStateOfName(Scr_ArgStringId(1, SERVER_INSTANCE));
    if (state < 0)
    {
        objective.state = OBJECTIVE_STATE_EMPTY;
        StopFollowing(objective);
        RaiseIllegalState(1);
    }
    objective.state = state;
    // An objective in either of these states gives up its entity, and making it active again does
    // not bring the entity back. Active and current leave the following as it is.
    if (state == OBJECTIVE_STATE_EMPTY || state == OBJECTIVE_STATE_INVISIBLE)
        StopFollowing(objective);
}

void GScr_ObjectiveIcon()
{
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    SetObjectiveIcon(objective, 1);
}

void GScr_ObjectivePosition()
{
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    float position[3];
    Scr_ArgFiniteVector(1, position, SERVER_INSTANCE);
    // A fixed position replaces a followed entity. The vector is read first, so the objective
    // still has its entity while the argument is being checked.
    StopFollowing(objective);
    SetOrigin(objective, position);
}

void GScr_ObjectiveOnEntity()
{
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    gentity *ent = G_ScriptArgEntity(1);
    // The old entity is released before the flag is set on the new one. If both are the same
    // entity, the reverse order would clear the flag just set.
    StopFollowing(objective);
    ent->r.svFlags |= SVF_OBJECTIVE;
    objective.entNum = G_EntityNumber(ent);
}

void GScr_ObjectiveCurrent()
{
    // Every index is checked before any objective changes.
    bool listed[MAX_OBJECTIVES] = {};
    for (int i = 0; i < Scr_ArgCount(SERVER_INSTANCE); i++)
    {
        const ObjectiveState *objective = ArgObjective(i);
        if (!objective)
            return;
        // The pointer's distance from the start of the array is the objective's index. Naming the
        // same index twice just sets the same entry again.
        listed[objective - level.objectives] = true;
    }
    // The list replaces the whole set of current objectives. If 2 and 5 are current and the script
    // names 5 and 7, then 2 drops to active while 5 and 7 are current. A named objective becomes
    // current from any state, unnamed ones that were not current stay untouched, and an empty list
    // leaves none current.
    for (int n = 0; n < MAX_OBJECTIVES; n++)
    {
        ObjectiveState &objective = level.objectives[n];
        if (listed[n])
            objective.state = OBJECTIVE_STATE_CURRENT;
        else if (objective.state == OBJECTIVE_STATE_CURRENT)
            objective.state = OBJECTIVE_STATE_ACTIVE;
    }
}

void GScr_ObjectiveTeam()
{
    ObjectiveState *const found = ArgObjective(0);
    if (!found)
        return;
    ObjectiveState &objective = *found;
    objective.teamNum = ArgTeam(1);
    // Giving the objective to a team drops the squad it was tied to.
    objective.squadId = 0;
}

void GScr_ObjectiveSquad()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 2)
        Scr_RaiseServerError(OBJECTIVE_SQUAD_COUNT_ERROR, false);
    // This marker does not use one of the 16 objectives. The world position is cut to whole units,
    // converted to two minimap coordinates and handed to the squad's map marker.
    float position[3];
    Scr_ArgFiniteVector(0, position, SERVER_INSTANCE);
    const int squad = ArgSquad(1, 2);
    for (int axis = 0; axis < 3; axis++)
        position[axis] = static_cast<float>(Math_TruncateToInt(position[axis]));
    float mapPosition[2];
    G_MinimapCoordinates(position, &mapPosition[0], &mapPosition[1]);
    G_SetSquadMapMarker(mapPosition, squad, 1);
}

void GScr_ClearObjectiveSquad()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseServerError(OBJECTIVE_SQUAD_COUNT_ERROR, false);
    const int squad = ArgSquad(0, 0);
    const float nowhere[2] = {0.0f, 0.0f};
    // The last argument of 0 clears the marker, where objective_squad passes 1 to set it; the
    // coordinates are just filler.
    G_SetSquadMapMarker(nowhere, squad, 0);
}

void GScr_ArtilleryIconLocation()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count < 2 || count > 4)
        Scr_RaiseServerError("Incorrect number of parameters to artilleryiconlocation\n", false);
    // A third argument of 0 removes the marker from all players and needs neither position nor
    // team. The flags are cleared and the old coordinate bits stay behind.
    if (!Scr_ArgInt(2, SERVER_INSTANCE))
    {
        for (int i = 0; i < level.maxclients; i++)
        {
            if (GameClient *client = ClientOf(i))
                client->ps.artilleryInboundIconLocation &= ~(ARTILLERY_FRIENDLY | ARTILLERY_ENEMY);
        }
        return;
    }
    float position[3];
    Scr_ArgFiniteVector(0, position, SERVER_INSTANCE);
    for (int axis = 0; axis < 3; axis++)
        position[axis] = static_cast<float>(Math_TruncateToInt(position[axis]));
    float u = 0.0f, v = 0.0f;
    G_MinimapCoordinates(position, &u, &v);
    // Minimap fractions are scaled to 0 to 255. The test for greater than zero turns negative
    // values, and values that are not numbers, into 0.
    const int x = u > 0.0f ? Math_TruncateToInt(u * 255.0f) : 0;
    const int y = v > 0.0f ? Math_TruncateToInt(v * 255.0f) : 0;
    const int team = ArgTeam(1);
    for (int i = 0; i < level.maxclients; i++)
    {
        GameClient *client = ClientOf(i);
        if (!client)
            continue;
        // Each player gets the marker from their own side's view. For team "none" nobody is
        // friendly, so all players get the enemy flag.
        const bool friendly = team != TEAM_FREE && client->clientState.team == team;
        // With u at 0.5 and v at 0.25, x is 127 and y is 63, so the word is 127 + 63 * 256 =
        // 16255, plus 65536 for a friendly marker: 81791.
        client->ps.artilleryInboundIconLocation = x | y << 8 | (friendly ? ARTILLERY_FRIENDLY : ARTILLERY_ENEMY);
    }
}

// --- Squad functions -------------------------------------------------------------------------

void GScr_CreateSquad()
{
    const int clientNum =
        ArgSquadPlayer(1, "Usage : createSquad [player]", "createSquad Error: param 1 is not an entity.");
    if (clientNum >= 0)
        Squad_CreateForClient(clientNum, g_entities[clientNum].client->clientState.team);
}

void GScr_JoinSquad()
{
    const int clientNum =
        ArgSquadPlayer(2, "Usage : joinSquad [player],[squadOwner]", "createSquad Error: param 1 is not an entity.");
    if (clientNum < 0)
        return;
    // The second argument is the client number of the squad's owner, not a squad id.
    const int owner = Scr_ArgInt(1, SERVER_INSTANCE);
    const ClientNetInfo *player = G_ClientStateRecord(clientNum);
    // The range is tested before the lookup, and a bad number becomes null, so it ends in the same
    // error as an owner on the other team.
    const ClientNetInfo *squadOwner = owner >= 0 && owner < MAX_GAME_CLIENTS ? G_ClientStateRecord(owner) : nullptr;
    if (!player || !squadOwner || player->team != squadOwner->team)
    {
        Scr_RaiseArgError(0, "createSquad Error: player isn't on the same team as the squad owner.", SERVER_INSTANCE);
        return;
    }
    Squad_Join(clientNum, owner);
}

void GScr_LeaveSquad()
{
    Squad_LeaveCurrent(ArgSquadPlayer(1, "Usage : leaveSquad [player]", "leaveSquad Error: param 1 is not an entity."));
}

void GScr_LockSquad()
{
    Squad_Lock(ArgSquadPlayer(1, "Usage : lockSquad [player]", "lockSquad Error: param 1 is not an entity."));
}

void GScr_UnlockSquad()
{
    Squad_Unlock(ArgSquadPlayer(1, "Usage : unlockSquad [player]", "unlockSquad Error: param 1 is not an entity."));
}

void GScr_GetPlayerSquad()
{
    const int clientNum =
        ArgSquadPlayer(1, "Usage : getplayersquad [player]", "getplayersquad Error: param 1 is not an entity.");
    Scr_PushInt(Squad_GetClientSquadState(clientNum), SERVER_INSTANCE);
}

void GScr_GetPlayerSquadId()
{
    const int clientNum =
        ArgSquadPlayer(1, "Usage : getplayersquad [player]", "getplayersquad Error: param 1 is not an entity.");
    const int word = Squad_GetClientSquadState(clientNum);
    // A player whose squad word is 0 gets no return value at all, so a script cannot mistake 0 for
    // a squad id.
    if (word)
        Scr_PushInt(word & SQUAD_NUMBER_MASK, SERVER_INSTANCE);
}

void GScr_IsSquadLeader()
{
    const int clientNum =
        ArgSquadPlayer(1, "Usage : IsSquadLeader [player]", "IsSquadLeader Error: param 1 is not an entity.");
    // A player leads when the owner of their squad is the player themselves.
    Scr_PushBool(Squad_GetClientSquadOwner(clientNum) == clientNum, SERVER_INSTANCE);
}

// --- Obituaries ------------------------------------------------------------------------------

void GScr_Obituary()
{
    gentity *victim = G_ScriptArgEntity(0);
    // An attacker argument that is not an entity is accepted, and the death is then credited to
    // the world.
    int attacker = ENTITYNUM_WORLD;
    if (Scr_ArgType(1, SERVER_INSTANCE) == VAR_OBJECT && Scr_ArgObjectKind(1, SERVER_INSTANCE) == VAR_ENTITY)
        attacker = G_EntityNumber(G_ScriptArgEntity(1));
    const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(2, SERVER_INSTANCE));
    const int meansOfDeath = G_ScriptArgMeansOfDeath(3);
    // The event is spawned after the arguments have been read, so an argument error that ends the
    // call leaves no half-filled event behind.
    gentity *ent = G_SpawnEventEntity(ORIGIN, EV_OBITUARY);
    G_SetEntityBroadcast(ent);
    // No bit is set, so no client is hidden from; this is the reverse of the masked obituaries.
    ent->r.clientMask[0] = 0;
    ent->r.clientMask[1] = 0;
    ent->s.otherEntityNum = G_EntityNumber(victim);
    ent->s.attackerEntityNum = attacker;
    // eventParm carries either a cause of death or a weapon index, and weaponModel says which: 0
    // for a cause, 1 for a weapon. The two fields must be set together.
    if (IsMeansOfDeathObituary(meansOfDeath))
    {
        ent->s.eventParm = meansOfDeath;
        ent->s.weaponModel = 0;
    }
    else
    {
        ent->s.eventParm = weapon;
        ent->s.weaponModel = 1;
    }
}

void GScr_ObituarySquad()
{
    gentity *player = G_ScriptArgEntity(0);
    const int kind = Scr_ArgInt(1, SERVER_INSTANCE);
    if (player->s.eType != ET_PLAYER)
        return;
    const int clientNum = G_EntityNumber(player);
    // Kinds 1 to 5 go out as 11 to 15, the range that carries a client, and are seen by this
    // player alone. Kind 3, for example, becomes 13 with the player's own number and squad number.
    if (kind >= 1 && kind <= 5)
    {
        gentity *ent = SquadObituary(kind + 10);
        CarryClient(ent, clientNum);
        LetThrough(ent, clientNum);
        return;
    }
    // These go to all members of the player's squad, the player included, and carry nobody. Kind
    // 10 is sent as 1, 11 as 4, and anything higher as 0.
    if (kind > 9)
    {
        const int sent = kind == 10 ? 1 : kind == 11 ? 4 : 0;
        SquadObituaryToMembers(Squad_GetClientSquadState(clientNum), sent, -1, -1);
        return;
    }
    // What is left, namely 6 to 9, zero and negative kinds, is sent to the player as kind 0.
    LetThrough(SquadObituary(0), clientNum);
}

void GScr_ReviveObituary()
{
    gentity *player = G_ScriptArgEntity(0);
    if (player->s.eType != ET_PLAYER || !player->client)
    {
        Scr_RaiseServerError("Can only call ReviveObituary on player entities", false);
        return;
    }
    const int team = player->client->clientState.team;
    gentity *ent = MaskedObituary(EV_REVIVE_OBITUARY);
    ent->s.eventParms[0] = G_EntityNumber(player);
    for (int i = 0; i < level.maxclients; i++)
    {
        const GameClient *client = ClientOf(i);
        // Receivers are teammates with the perk bit set. The revived player is not left out and
        // gets the event too if they have the perk.
        if (client && client->clientState.team == team && (client->ps.perks & PERK_REVIVE_OBITUARY))
            LetThrough(ent, i);
    }
}

void G_SquadObituaryToClient(int firstClient, int kind, int secondClient)
{
    // The receiver is checked before anything is spawned because its number later picks the mask
    // bit to clear.
    if (secondClient < 0 || secondClient >= MAX_GAME_CLIENTS)
        return;
    gentity *ent = SquadObituary(kind);
    // The second client is always the receiver; kind decides who is carried. Kind 10 tells the
    // receiver about the first client, kind 12 tells them about themselves, and kinds outside 9 to
    // 15 carry nobody.
    if (kind >= OBITUARY_TO_CLIENT_CARRIES_FIRST_LOW && kind <= OBITUARY_TO_CLIENT_CARRIES_FIRST_HIGH)
        CarryClient(ent, firstClient);
    else if (kind >= OBITUARY_TO_CLIENT_CARRIES_SECOND_LOW && kind <= OBITUARY_TO_CLIENT_CARRIES_SECOND_HIGH)
        CarryClient(ent, secondClient);
    LetThrough(ent, secondClient);
}

void G_SquadObituaryToSquad(int squadWord, int kind, int clientNum)
{
    // A join, kind 7, carries the new member but is not sent to them. Kinds 5 and 8 carry the
    // client and skip nobody, so that client also gets the event if still in the squad. Other
    // kinds ignore clientNum.
    const bool carries = kind == OBITUARY_NEW_LEADER || kind == OBITUARY_JOINED || kind == OBITUARY_REMOVED;
    SquadObituaryToMembers(squadWord, kind, kind == OBITUARY_JOINED ? clientNum : -1, carries ? clientNum : -1);
}
