// The player's script fields: the rows of the entity class that a player
// entity routes to its client record (field index 0xC000 + row).  Each row
// has its own setter and getter or falls back to the generic access by type.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace
{
// Connects named player fields in scripts to a client's record or to the state of the entity in
// the same slot. Registration gives each table row a field index, and a later read or write comes
// back with the row number, which picks the row's own function or the generic access by type.
// Setters take the new value from script argument 0, and those with a restricted set of values
// check it before they store anything. Getters push one value back to the script. Some writes also
// refresh other state, such as ranks, the server's slot team or the entity's health.
constexpr int SERVER_INSTANCE = 0;

struct ClientFieldDef;
using ClientFieldSetter = void (*)(GameClient *client, const ClientFieldDef *def);
using ClientFieldGetter = void (*)(GameClient *client, const ClientFieldDef *def);

// One row of the client field table; a null setter or getter means the
// generic access by type.  Offsets into the client record; the rows of the
// entity state name their entity through the client's slot.
struct ClientFieldDef
{
    const char *name;
    int32_t offset;
    ScriptFieldType type;
    // Nonzero only in the F_FLAGS rows, where two fields share the eFlags word and the mask tells
    // them apart.
    int32_t mask;
    ClientFieldSetter setter;
    ClientFieldGetter getter;
};

constexpr int EF_INTERMISSION_TOGGLE = 0x2;
// Covers two bits, 0x100 and 0x200.
constexpr int EF_USING_TURRET = 0x300;
constexpr int EF_USING_VEHICLE = 0x4000;
constexpr int MAX_KILLCAM_ENTITY = MAX_GENTITIES - 1;
constexpr int MAX_CLAN_NAME_CHARS = 37;

// A name's position is the number stored in the record, so "allies" is stored as 2. Reordering the
// list changes what stored teams mean; a new name also needs the literal 4 in the setters and the
// range tests in the getters changed.
const char *const TEAM_NAMES[] = {"none", "axis", "allies", "spectator"};
const char *const SESSION_STATE_NAMES[] = {"playing", "dead", "spectator", "intermission"};

// Clients and entities share slot numbers: the client at g_clients[3] belongs to g_entities[3].
// The pointer must lie inside g_clients, since the subtraction has no meaning for a client held
// elsewhere.
gentity *ClientEntity(GameClient *client) { return &g_entities[client - g_clients]; }

// The index of the argument's name in the list (letter case kept), or -1.
int NameIndex(const char *const *names, int count, const char *text)
{
    for (int i = 0; i < count; i++)
    {
        if (!std::strcmp(names[i], text))
            return i;
    }
    return -1;
}

// Serves several rows, which is why setters are handed their row: the error names the field from
// it.
void ReadOnly(GameClient *, const ClientFieldDef *def)
{
    Scr_RaiseServerError(Com_FormatTemp("player field %s is read-only", def->name), false);
}

void GetName(GameClient *client, const ClientFieldDef *)
{
    // Static, so the text outlives the call, until the next read of a name with a clan tag
    // overwrites it.
    static char clanName[MAX_CLAN_NAME_CHARS + 1];
    if (client->clientState.clanAbbrev[0])
    {
        Com_FormatBuffer(clanName, sizeof(clanName), "[%s]%s", client->clientState.clanAbbrev,
                         client->clientState.name);
        Scr_PushString(clanName, SERVER_INSTANCE);
    }
    else
    {
        Scr_PushString(client->clientState.name, SERVER_INSTANCE);
    }
}

void SetSessionTeam(GameClient *client, const ClientFieldDef *)
{
    const char *text = Scr_ArgString(0, SERVER_INSTANCE);
    const int team = NameIndex(TEAM_NAMES, 4, text);
    // The match is exact, so "Axis" is refused. Returning here leaves the old team in place.
    if (team < 0)
    {
        Scr_RaiseServerError(
            Com_FormatTemp("'%s' is an illegal sessionteam string. Must be allies, axis, none, or spectator.", text),
            false);
        return;
    }
    const ptrdiff_t clientNum = client - level.clients;
    // The slot number goes on to the server and userinfo calls below, so it has to be proven in
    // range before the team is stored.
    if (!level.clients || clientNum < 0 || clientNum >= level.maxclients)
    {
        Scr_RaiseServerError("client is not pointing to the level.clients array", false);
        return;
    }
    client->clientState.team = team;
    SV_SetClientSlotTeam(int(clientNum), team);
    G_ApplyClientUserinfo(int(clientNum));
    G_RecomputeClientRanks();
}

void GetSessionTeam(GameClient *client, const ClientFieldDef *)
{
    const int team = client->clientState.team;
    Scr_PushString(team >= TEAM_AXIS && team <= TEAM_SPECTATOR ? TEAM_NAMES[team] : "none", SERVER_INSTANCE);
}

// Keeps three health values in step. With health 100, setting 50 lowers the player's health and
// the entity's to 50; with health 30 both stay at 30 and only the maximum changes. Zero or a
// negative value becomes 1.
void SetMaxHealth(GameClient *client, const ClientFieldDef *)
{
    int maxhealth = Scr_ArgInt(0, SERVER_INSTANCE);
    if (maxhealth < 1)
        maxhealth = 1;
    client->maxhealth = maxhealth;
    if (client->ps.stats[STAT_HEALTH] > maxhealth)
        client->ps.stats[STAT_HEALTH] = maxhealth;
    ClientEntity(client)->health = client->ps.stats[STAT_HEALTH];
    client->ps.stats[STAT_MAX_HEALTH] = maxhealth;
}

void SetHeadIconTeam(GameClient *client, const ClientFieldDef *)
{
    const char *text = Scr_ArgString(0, SERVER_INSTANCE);
    const int team = NameIndex(TEAM_NAMES, 4, text);
    if (team < 0)
    {
        Scr_RaiseServerError(
            Com_FormatTemp("'%s' is an illegal head icon team string. Must be none, allies, axis, or spectator.", text),
            false);
        return;
    }
    // Lives in the entity state rather than the client record, which is why this row's offset is 0
    // and both its accessors are needed.
    ClientEntity(client)->s.iHeadIconTeam = team;
}

void GetHeadIconTeam(GameClient *client, const ClientFieldDef *)
{
    const int team = ClientEntity(client)->s.iHeadIconTeam;
    Scr_PushString(team >= TEAM_AXIS && team <= TEAM_SPECTATOR ? TEAM_NAMES[team] : "none", SERVER_INSTANCE);
}

void SetKillcamEntity(GameClient *client, const ClientFieldDef *)
{
    const int entnum = Scr_ArgInt(0, SERVER_INSTANCE);
    // -1 passes as well as every entity index up to MAX_GENTITIES - 1; a refused number leaves the
    // previous one.
    if (entnum < -1 || entnum > MAX_KILLCAM_ENTITY)
    {
        Scr_RaiseServerError("killcamentity can only be set to -1, or a valid entity number", false);
        return;
    }
    client->killcamentity = entnum;
}

// Any integer is accepted; the field has its own setter because each write must also recompute the
// ranks.
void SetScore(GameClient *client, const ClientFieldDef *)
{
    client->score = Scr_ArgInt(0, SERVER_INSTANCE);
    G_RecomputeClientRanks();
}

void SetSessionState(GameClient *client, const ClientFieldDef *)
{
    const char *text = Scr_ArgString(0, SERVER_INSTANCE);
    const int state = NameIndex(SESSION_STATE_NAMES, 4, text);
    if (state < 0)
    {
        Scr_RaiseServerError(
            Com_FormatTemp("'%s' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission.",
                           text),
            false);
        return;
    }
    client->sessionState = state;
    // The bit is flipped, not set, so a second assignment of "intermission" puts it back as it
    // was. The other states leave it alone.
    if (state == SESS_STATE_INTERMISSION)
        client->ps.eFlags ^= EF_INTERMISSION_TOGGLE;
}

void GetSessionState(GameClient *client, const ClientFieldDef *)
{
    const int state = client->sessionState;
    Scr_PushString(state >= SESS_STATE_PLAYING && state <= SESS_STATE_INTERMISSION ? SESSION_STATE_NAMES[state] : "",
                   SERVER_INSTANCE);
}

void SetStatusIcon(GameClient *client, const ClientFieldDef *)
{
    client->statusicon = G_StatusIconIndex(Scr_ArgString(0, SERVER_INSTANCE));
}

void GetStatusIcon(GameClient *client, const ClientFieldDef *)
{
    const int icon = client->statusicon;
    // Icon numbers start at 1: icon 3 reads config string 2875 + 3 - 1 = 2877. The upper bound
    // keeps the lookup out of the head icon strings, which begin at 2883.
    if (icon > 0 && icon <= MAX_STATUS_ICONS)
        Scr_PushString(SV_ConfigstringText(CS_STATUS_ICONS + icon - 1), SERVER_INSTANCE);
    else
        Scr_PushString("", SERVER_INSTANCE);
}

void SetSpectatorClient(GameClient *client, const ClientFieldDef *)
{
    const int clientNum = Scr_ArgInt(0, SERVER_INSTANCE);
    if (clientNum < -1 || clientNum >= MAX_GAME_CLIENTS)
    {
        Scr_RaiseServerError("spectatorclient can only be set to -1, or a valid client number", false);
        return;
    }
    client->spectatorclient = clientNum;
}

void SetArchiveTime(GameClient *client, const ClientFieldDef *)
{
    // Scripts give seconds and the record holds whole milliseconds: 1.5 becomes 1500, and 1.2345
    // becomes 1234 because the fraction is cut off. The limit applies after the conversion,
    // equally in both directions.
    client->archivetime = std::clamp(Math_TruncateToInt(Scr_ArgFloat(0, SERVER_INSTANCE) * 1000.0f),
                                     -G_TIME_SPAN_LIMIT_MS, G_TIME_SPAN_LIMIT_MS);
}

void GetArchiveTime(GameClient *client, const ClientFieldDef *)
{
    Scr_PushFloat(float(client->archivetime) * 0.001f, SERVER_INSTANCE);
}

// Passed through unscaled, unlike archivetime: the script's integer is the stored number.
void SetPsOffsetTime(GameClient *client, const ClientFieldDef *)
{
    client->psoffsettime = Scr_ArgInt(0, SERVER_INSTANCE);
}

void GetPsOffsetTime(GameClient *client, const ClientFieldDef *) { Scr_PushInt(client->psoffsettime, SERVER_INSTANCE); }

void SetHeadIcon(GameClient *client, const ClientFieldDef *)
{
    ClientEntity(client)->s.iHeadIcon = G_HeadIconIndex(Scr_ArgString(0, SERVER_INSTANCE));
}

void GetHeadIcon(GameClient *client, const ClientFieldDef *)
{
    const int icon = ClientEntity(client)->s.iHeadIcon;
    // Same numbering from 1 as the status icons, so icon 15 reads config string 2883 + 14 = 2897.
    if (icon > 0 && icon <= MAX_HEAD_ICONS)
        Scr_PushString(SV_ConfigstringText(CS_HEAD_ICONS + icon - 1), SERVER_INSTANCE);
    else
        Scr_PushString("", SERVER_INSTANCE);
}

#define CF(field) static_cast<int32_t>(offsetof(GameClient, field))

// The row order is the field index (0xC000 + row) scripts use.
const ClientFieldDef clientFields[] = {
    {"name", CF(clientState.name), F_CSTRING, 0, ReadOnly, GetName},
    {"sessionteam", CF(clientState.team), F_STRING, 0, SetSessionTeam, GetSessionTeam},
    {"maxhealth", CF(maxhealth), F_INT, 0, SetMaxHealth, nullptr},
    {"headiconteam", 0, F_STRING, 0, SetHeadIconTeam, GetHeadIconTeam},
    {"hasradar", CF(hasradar), F_INT, 0, nullptr, nullptr},
    {"deaths", CF(deaths), F_INT, 0, nullptr, nullptr},
    {"disallowvehicleusage", CF(disallowvehicleusage), F_INT, 0, nullptr, nullptr},
    {"killcamentity", CF(killcamentity), F_INT, 0, SetKillcamEntity, nullptr},
    {"kills", CF(kills), F_INT, 0, nullptr, nullptr},
    {"assists", CF(assists), F_INT, 0, nullptr, nullptr},
    {"score", CF(score), F_INT, 0, SetScore, nullptr},
    {"sessionstate", CF(sessionState), F_STRING, 0, SetSessionState, GetSessionState},
    {"statusicon", CF(statusicon), F_STRING, 0, SetStatusIcon, GetStatusIcon},
    {"spectatorclient", CF(spectatorclient), F_INT, 0, SetSpectatorClient, nullptr},
    {"archivetime", CF(archivetime), F_FLOAT, 0, SetArchiveTime, GetArchiveTime},
    {"psoffsettime", CF(psoffsettime), F_INT, 0, SetPsOffsetTime, GetPsOffsetTime},
    {"pers", CF(pers), F_OBJECT, 0, ReadOnly, nullptr},
    {"usingturret", CF(ps.eFlags), F_FLAGS, EF_USING_TURRET, ReadOnly, nullptr},
    {"usingvehicle", CF(ps.eFlags), F_FLAGS, EF_USING_VEHICLE, ReadOnly, nullptr},
    {"vehicleposition", CF(ps.vehiclePos), F_INT, 0, ReadOnly, nullptr},
    {"headicon", 0, F_STRING, 0, SetHeadIcon, GetHeadIcon},
};
#undef CF
// Registration and both bounds checks run on CLIENT_FIELD_COUNT, so adding or removing a row must
// change that count too.
static_assert(std::size(clientFields) == CLIENT_FIELD_COUNT);
}  // namespace

// The index carries the row: "maxhealth" is row 2 and registers as FIELD_TABLE_CLIENT + 2.
// Inserting a row in the middle therefore shifts the index of all rows after it.
void G_RegisterClientFields()
{
    for (int row = 0; row < CLIENT_FIELD_COUNT; row++)
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, clientFields[row].name, uint32_t(FIELD_TABLE_CLIENT + row),
                          SERVER_INSTANCE);
}

void G_GetClientField(GameClient *client, int row)
{
    // A row outside the table pushes nothing and raises no error.
    if (row < 0 || row >= CLIENT_FIELD_COUNT)
        return;
    const ClientFieldDef &def = clientFields[row];
    // The row's own getter wins. "kills" has none, so it is read as an F_INT at its offset, while
    // "archivetime" needs one to turn milliseconds into seconds.
    if (def.getter)
        def.getter(client, &def);
    else
        G_PushFieldToScript(client, def.type, def.offset, def.mask);
}

void G_SetClientField(GameClient *client, int row)
{
    if (row < 0 || row >= CLIENT_FIELD_COUNT)
        return;
    const ClientFieldDef &def = clientFields[row];
    // Rows without a setter, such as "deaths" and "hasradar", are written straight to their offset
    // with no range check here. A field that must not be written needs ReadOnly, because a null
    // setter makes it writable.
    if (def.setter)
        def.setter(client, &def);
    else
        G_SetFieldFromScript(client, def.type, def.offset, 0, def.mask);
}
