// The text commands of connected clients: chat, the scoreboard, spectator
// follow cycling, menu responses, the cheats, and calling and casting votes.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "database/database.h"
#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_startup.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The letters from here to CMD_CHAT_TEAM lead the command strings passed to SV_SendGameCommand:
// 'e' heads replies and vote notices, 'b' the scoreboard, 'h' and 'i' the two kinds of chat.
constexpr char CMD_REPLY = 'e';
constexpr char CMD_SCOREBOARD = 'b';
constexpr char CMD_CHAT_ALL = 'h';
constexpr char CMD_CHAT_TEAM = 'i';
constexpr int MAX_VOTE_ARG_CHARS = 255;
constexpr int GIVE_ALL_AMMO = 998;
constexpr int FL_NOTARGET = 0x4;
// The size of the whole reply buffer with its terminator, so at most 63 characters are sent.
constexpr int UNKNOWN_REPLY_CHARS = 64;
constexpr int KILL_DAMAGE = 100000;
constexpr char VOTE_COMMANDS_REPLY[] =
    "GAME_VOTECOMMANDSARE\x15 map_restart, map_rotate, map <mapname>, g_gametype <typename>, typemap <typename> <mapname>, kick <player>, clientkick <clientnum>, tempBanUser <player>, tempBanClient <clientNum>";

// The one buffer behind G_ConcatArgs. Each call overwrites the text the previous call returned, so
// a caller that needs two results must copy the first.
char g_concatArgs[1024];

// The key is set between double quotes as it stands, so it must hold no quote of its own. The
// entity number of a player is also the client number the command goes to.
void Reply(gentity *ent, const char *key)
{
    SV_SendGameCommand(G_EntityNumber(ent), 0, Com_FormatTemp("%c \"%s\"", CMD_REPLY, key));
}

int ArgCount() { return Cmd_ServerArgumentCount(); }

void Arg(int n, char *buffer, int size) { Cmd_CopyServerArgument(n, buffer, size); }

// --- Cheats ---------------------------------------------------------------------------------

void ToggleFlag(gentity *ent, int32_t *field, int bit, const char *on, const char *off)
{
    *field ^= bit;
    // The bit has already been flipped here, so the test sees the new state and the message names
    // what now holds.
    Reply(ent, (*field & bit) ? on : off);
}

// The arguments of give and take: the name (the arguments from 1 joined),
// whether it is "all", and the amount (from 2; an amount past the int range
// is held at its end).
struct GiveArguments
{
    // A copy, not a pointer, because the amount is read through a second G_ConcatArgs call that
    // reuses the same buffer.
    char name[1024];
    bool all;
    int amount;
};

// False for an empty name.
bool ReadGiveArguments(GiveArguments *args)
{
    // The name takes in the amount too: "give health 50" yields "health 50" and 50. That is why
    // health and ammo are matched by their first letters only, while "all" and "weapons" match
    // just when nothing follows them.
    I_CopyBounded(args->name, G_ConcatArgs(1), sizeof(args->name));
    args->all = !I_CompareCaseless(args->name, "all");
    // Text that does not start with a number gives 0, and the callers treat 0 as "no amount
    // given". A request such as 99999999999 becomes INT32_MAX.
    args->amount =
        static_cast<int>(std::clamp<long long>(std::strtoll(G_ConcatArgs(2), nullptr, 10), INT32_MIN, INT32_MAX));
    return args->name[0] != 0;
}

// Health after a give or take of amount: the sum held to 1 .. INT32_MAX.
int HeldHealth(int health, long long amount)
{
    // The addition is done in long long, so it cannot wrap before the clamp. With health 100 and
    // amount -250 the sum is -150 and the result 1: these commands can weaken a player but not
    // kill him.
    return static_cast<int>(std::clamp<long long>(health + amount, 1, INT32_MAX));
}

// The dispatcher has already passed G_CheatsOk, so the player is alive and cheats are on. The
// categories are tried in turn, "all" running health, weapons and ammo; a name that fits none of
// them is then looked up as a single weapon.
void Cmd_Give_f(gentity *ent)
{
    GiveArguments args;
    if (!ReadGiveArguments(&args))
        return;
    PlayerNetState &ps = ent->client->ps;
    bool handled = args.all;
    if (args.all || !I_CompareCaselessN(args.name, "health", 6))
    {
        // An amount is added to the present health; without one, health is set to the player's
        // maximum.
        ent->health = args.amount ? HeldHealth(ent->health, args.amount) : ps.stats[STAT_MAX_HEALTH];
        // Health is held both in the entity and in the player state's stats, so each change must
        // write the two together.
        ps.stats[STAT_HEALTH] = ent->health;
        handled = true;
    }
    if (args.all || !I_CompareCaseless(args.name, "weapons"))
    {
        // The loop starts at 1 because index 0 means no weapon, as the failed lookup further down
        // also shows.
        for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
        {
            // Each weapon is taken away before it is given, so one the player already holds is
            // given afresh.
            BG_RemovePlayerWeapon(&ps, weapon, true);
            G_GivePlayerWeapon(&ps, weapon, 0);
        }
        handled = true;
    }
    if (args.all || !I_CompareCaselessN(args.name, "ammo", 4))
    {
        // Without an amount every weapon gets GIVE_ALL_AMMO; with one, only the weapon in hand
        // gets it.
        if (!args.amount)
        {
            for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
                G_GivePlayerAmmo(ent, weapon, 0, GIVE_ALL_AMMO, 0);
        }
        else
            G_GivePlayerAmmo(ent, ps.weapon, ent->s.weaponModel, args.amount, 0);
        handled = true;
    }
    // Unlike "ammo", this spreads a given amount over every weapon. Without an amount it changes
    // nothing, yet still counts as handled so that the word is not looked up as a weapon.
    if (!I_CompareCaselessN(args.name, "allammo", 7))
    {
        if (args.amount)
        {
            for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
                G_GivePlayerAmmo(ent, weapon, 0, args.amount, 0);
        }
        handled = true;
    }
    if (handled)
        return;

    // A weapon the level has registered, by a plain name: nothing here
    // loads a weapon file by a name a client sent.
    for (const char *c = args.name; *c; c++)
    {
        if (!I_IsIdentChar(static_cast<unsigned char>(*c)))
            return;
    }
    const int weapon = BG_LookupWeaponIndex(args.name);
    if (!weapon)
        return;
    // The weapon is handed over as a pickup: an item is spawned at the player's own position and
    // touched on his behalf. If the touch did not use the item up, it is freed so that none stays
    // in the world.
    gentity *item = G_Spawn();
    G_SetEntityOrigin(item, ps.origin);
    G_SpawnWeaponItem(item, BG_WeaponItemEntry(weapon, 0));
    G_ItemTouch(item, ent, 0);
    if (item->r.inUse)
        G_FreeEntity(item);
    const WeaponDef *def = BG_GetWeaponDef(weapon);
    if (!def)
        return;
    if (def->offhandClass == 3)
        ps.offhandSecondary = 1;
    else if (def->offhandClass == 2)
        ps.offhandSecondary = 0;
    // Clip and reserve are set, not added to. With a clipSize of 30 and a startAmmo of 120 the
    // player ends with 30 in the clip and 90 in reserve, whatever he had before.
    ps.ammoclip[BG_WeaponClipIndex(weapon)] = def->clipSize;
    ps.ammo[BG_WeaponAmmoIndex(weapon)] = def->startAmmo - def->clipSize;
}

// The reverse of Cmd_Give_f, with the same arguments and the same name matching, but it has no
// single weapon case: a name that fits no category does nothing.
void Cmd_Take_f(gentity *ent)
{
    GiveArguments args;
    if (!ReadGiveArguments(&args))
        return;
    PlayerNetState &ps = ent->client->ps;
    if (args.all || !I_CompareCaselessN(args.name, "health", 6))
    {
        // The amount is widened before it is negated, since the negative of INT32_MIN does not fit
        // an int. Without an amount health drops to 1, the same floor HeldHealth keeps.
        ent->health = args.amount ? HeldHealth(ent->health, -static_cast<long long>(args.amount)) : 1;
        ps.stats[STAT_HEALTH] = ent->health;
    }
    if (args.all || !I_CompareCaseless(args.name, "weapons"))
    {
        for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
            BG_RemovePlayerWeapon(&ps, weapon, true);
        // With every weapon gone, the weapon in hand is cleared and the client is told to select
        // 0, so that neither side goes on using a weapon the player no longer has.
        ps.weapon = 0;
        G_SendSelectWeaponCommand(G_EntityNumber(ent), 0);
    }
    if (args.all || !I_CompareCaselessN(args.name, "ammo", 4))
    {
        if (!args.amount)
        {
            for (int weapon = 1; weapon < BG_WeaponIndexLimit(); weapon++)
            {
                ps.ammo[BG_WeaponAmmoIndex(weapon)] = 0;
                ps.ammoclip[BG_WeaponClipIndex(weapon)] = 0;
            }
        }
        else if (ps.weapon > 0 && ps.weapon < BG_WeaponIndexLimit())
        {
            // References, so the steps below change the player state directly. The reserve pays
            // first and the clip covers what is missing: with 20 in reserve and 30 in the clip,
            // taking 35 leaves the reserve at -15, which lowers the clip to 15 and is then reset
            // to 0. Taking 60 empties both.
            int32_t &reserve = ps.ammo[BG_WeaponAmmoIndex(ps.weapon)];
            int32_t &clip = ps.ammoclip[BG_WeaponClipIndex(ps.weapon)];
            reserve -= args.amount;
            if (reserve < 0)
            {
                clip += reserve;
                reserve = 0;
                if (clip < 0)
                    clip = 0;
            }
        }
    }
}

void Cmd_Kill_f(gentity *ent)
{
    // Both god mode bits are dropped before the death, and health is zeroed in both places that
    // hold it, so player_die starts from a player who is already at 0.
    ent->flags &= ~(FL_GODMODE | FL_DEMI_GODMODE);
    ent->health = 0;
    ent->client->ps.stats[STAT_HEALTH] = 0;
    // The animation data pointer is switched to the level's own for the length of player_die and
    // put back afterwards. A return added between the two assignments would leave the global
    // pointing at the wrong data for whoever runs next.
    BgAnimData *saved = bgs;
    bgs = &level_bgs;
    player_die(ent, ent, ent, KILL_DAMAGE, MOD_SUICIDE, 0, nullptr, 0, 0);
    bgs = saved;
}

// The cheat setting is tested here and not through G_CheatsOk, so health is not asked about and a
// dead player may use the command too.
void Cmd_SetViewpos_f(gentity *ent)
{
    if (!Dvar_GetBool(sv_cheats))
    {
        Reply(ent, "GAME_CHEATSNOTENABLED");
        return;
    }
    const int argc = ArgCount();
    // The count includes the command name: 4 is x y z, 5 adds a yaw and 6 a pitch after it.
    if (argc < 4 || argc > 6)
    {
        Reply(ent, "GAME_USAGE\x15: setviewpos x y z yaw");
        return;
    }
    // Every number given must be finite; the point is held inside the world
    // and the angles come into -180 .. 180.
    double values[5] = {};
    for (int i = 1; i < argc; i++)
    {
        char text[64];
        Arg(i, text, sizeof(text));
        // Argument i lands in slot i - 1, so 0 to 2 are the point, 3 the yaw and 4 the pitch.
        // Slots not given stay 0.
        values[i - 1] = std::atof(text);
        if (!std::isfinite(values[i - 1]))
        {
            Reply(ent, "GAME_USAGE\x15: setviewpos x y z yaw");
            return;
        }
    }
    constexpr double WORLD_LIMIT = MATH_BOX_CLEAR_VALUE;
    float origin[3];
    for (int i = 0; i < 3; i++)
        origin[i] = static_cast<float>(std::clamp(values[i], -WORLD_LIMIT, WORLD_LIMIT));
    // The z given is that of the eyes, while the origin lies below them: z 100 with a view height
    // of 60 places the player at 40. The subtraction can carry a point at the lower edge outside
    // the world, so z is clamped once more.
    origin[2] = std::clamp(origin[2] - ent->client->ps.viewHeightCurrent, -MATH_BOX_CLEAR_VALUE, MATH_BOX_CLEAR_VALUE);
    float angles[3] = {0.0f, 0.0f, 0.0f};
    // The remainder is taken in double before the value is narrowed, so even a huge angle reaches
    // the wrap within one turn. 725 becomes 5, and 270 comes out as -90.
    if (argc >= 5)
        angles[1] = Math_WrapAngle180(static_cast<float>(std::fmod(values[3], 360.0)));
    if (argc == 6)
        angles[0] = Math_WrapAngle180(static_cast<float>(std::fmod(values[4], 360.0)));
    G_PlacePlayerAt(ent, origin, angles);
}

// Expects a server id, a menu index and a response. With another number of arguments the script is
// still notified, but with an empty menu name and the response "bad".
void Cmd_MenuResponse_f(gentity *ent)
{
    char menu[1024] = "";
    char response[1024] = "bad";
    if (ArgCount() == 4)
    {
        // A response carrying the id of another server run is dropped without a reply, since its
        // menu index may mean something else by now.
        char text[64];
        Arg(1, text, sizeof(text));
        if (std::atoi(text) != SV_GetServerId())
            return;
        // The buffer first holds the index as text, and is then overwritten with the menu name
        // kept in the config string of that slot.
        Arg(2, menu, sizeof(menu));
        // Only the 32 menu slots name a menu; a negative index reads nothing.
        const int index = std::atoi(menu);
        if (index >= 0 && index < MAX_SCRIPT_MENUS)
            SV_GetConfigstring(CS_SCRIPT_MENUS + index, menu, sizeof(menu));
        Arg(3, response, sizeof(response));
    }
    // The 2 passed to G_NotifyEntity is the number of values pushed here, so a push added or
    // removed must change it as well.
    Scr_PushString(response, 0);
    Scr_PushString(menu, 0);
    G_NotifyEntity(ent, scr_const.menuresponse, 2);
}

void Cmd_Where_f(gentity *ent)
{
    SV_SendGameCommand(G_EntityNumber(ent), 0,
                       Com_FormatTemp("%c \"\x15%s\n\"", CMD_REPLY, G_FormatIntVector(ent->r.currentOrigin)));
}

void Cmd_Unknown_f(gentity *ent, const char *command)
{
    char reply[UNKNOWN_REPLY_CHARS];
    // snprintf returns the length the whole text would have had, so a value of 64 or more means it
    // was cut. The last four bytes, 60 to 63, then become three dots and the terminator, the
    // fourth byte copied being the literal's own end.
    const int wanted =
        std::snprintf(reply, sizeof(reply), "%c \"GAME_UNKNOWNCLIENTCOMMAND\x15%s\"", CMD_REPLY, command);
    if (wanted >= static_cast<int>(sizeof(reply)))
        std::memcpy(reply + UNKNOWN_REPLY_CHARS - 4, "...", 4);
    SV_SendGameCommand(G_EntityNumber(ent), 0, reply);
}

// --- Votes ----------------------------------------------------------------------------------

bool HasUnsafeVoteByte(const char *text)
{
    for (const char *c = text; *c; c++)
    {
        // Read as unsigned, so that bytes from 0x80 up do not turn negative and count as control
        // characters; they pass.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch < 0x20 || ch == 0x7F || ch == ';' || ch == '"' || ch == '\\')
            return true;
    }
    return false;
}

// The name is checked first, so no text with slashes or dots reaches the file lookups. With fast
// files a hit in one of the three zone sources is enough; otherwise the map file itself is looked
// for.
bool VoteMapExists(const char *name)
{
    if (!G_IsVoteNameValid(name))
        return false;
    if (Com_UsingFastFiles())
        return DB_ZoneFileExists(name, DB_ZONE_SOURCE_ZONE) || DB_ZoneFileExists(name, DB_ZONE_SOURCE_MOD) ||
               DB_ZoneFileExists(name, DB_ZONE_SOURCE_USERMAPS);
    return SV_MapFileExists(name);
}

bool VoteGameTypeKnown(const char *name) { return G_IsVoteNameValid(name) && G_IsGameTypeKnown(name); }

// Counts fully connected clients only; one that is still connecting does not help to reach the two
// players a vote needs.
int ConnectedClientCount()
{
    int count = 0;
    for (int i = 0; i < level.maxclients; i++)
        count += g_clients[i].connected == CON_CONNECTED;
    return count;
}

// The slot of the connected player whose display name is the text (the
// highest slot when several match), or -1.
int ClientByDisplayName(const char *text)
{
    int found = -1;
    for (int i = 0; i < level.maxclients; i++)
    {
        if (g_clients[i].connected != CON_CONNECTED)
            continue;
        char name[64];
        G_ClientDisplayName(&g_clients[i], name, sizeof(name));
        if (!I_CompareCaseless(name, text))
            found = i;
    }
    return found;
}

// Two ways to vote share this entry. With g_oldVoting off, the words are checked and passed to
// G_NotifyCallVote, and nothing more happens here. With it on, this builds the console command to
// run and the text to show. Nothing in level is changed until the last check has passed, so a
// refused call leaves the vote state as it was.
void Cmd_CallVote_f(gentity *ent)
{
    GameClient *client = ent->client;
    if (!Dvar_GetBool(g_allowVote))
    {
        Reply(ent, "GAME_VOTINGNOTENABLED");
        return;
    }
    if (ConnectedClientCount() < 2)
    {
        Reply(ent, "GAME_VOTINGNOTENOUGHPLAYERS");
        return;
    }
    const bool oldVoting = Dvar_GetBool(g_oldVoting);
    if (oldVoting)
    {
        // A nonzero voteTime means a vote is running. These limits hold only for old voting,
        // because the other way does not use the vote fields of level here.
        if (level.voteTime)
        {
            Reply(ent, "GAME_VOTEALREADYINPROGRESS");
            return;
        }
        if (client->votesCalled >= MAX_VOTES_CALLED)
        {
            Reply(ent, "GAME_MAXVOTESCALLED");
            return;
        }
        if (client->clientState.team == TEAM_SPECTATOR)
        {
            Reply(ent, "GAME_NOSPECTATORCALLVOTE");
            return;
        }
    }
    // One byte more than MAX_VOTE_ARG_CHARS for the terminator. The three are the kind of vote and
    // up to two operands; typemap is the only kind that uses the third.
    char args[3][MAX_VOTE_ARG_CHARS + 1];
    for (int i = 0; i < 3; i++)
        Arg(i + 1, args[i], sizeof(args[i]));
    // Nothing of a vote's words may end, quote or escape the command it
    // becomes: ';', '"', '\\' and control bytes are refused outright.
    for (const char *arg : args)
    {
        if (HasUnsafeVoteByte(arg))
        {
            Reply(ent, "GAME_INVALIDVOTESTRING");
            return;
        }
    }
    if (!oldVoting)
    {
        G_NotifyCallVote(ent, args[0], args[1], args[2]);
        return;
    }

    static const char *const kinds[] = {"map_restart", "map_rotate", "typemap",     "map",          "g_gametype",
                                        "kick",        "clientkick", "tempBanUser", "tempBanClient"};
    const char *kind = nullptr;
    // The entry of the table, not the client's spelling, is kept, so "MAP_Restart" becomes
    // "map_restart" and the exact comparisons below can rely on it.
    for (const char *k : kinds)
    {
        if (!I_CompareCaseless(args[0], k))
            kind = k;
    }
    if (!kind)
    {
        Reply(ent, "GAME_INVALIDVOTESTRING");
        Reply(ent, VOTE_COMMANDS_REPLY);
        return;
    }

    // Every vote string below is built from a fixed command and names
    // checked against [A-Za-z0-9_-], each between quotes.
    char voteString[sizeof(level.voteString)];
    char display[sizeof(level.voteDisplayString)];
    if (!std::strcmp(kind, "map_restart"))
    {
        I_CopyBounded(voteString, "fast_restart", sizeof(voteString));
        I_CopyBounded(display, "GAME_VOTE_MAPRESTART", sizeof(display));
    }
    else if (!std::strcmp(kind, "map_rotate"))
    {
        I_CopyBounded(voteString, "map_rotate", sizeof(voteString));
        I_CopyBounded(display, "GAME_VOTE_NEXTMAP", sizeof(display));
    }
    else if (!std::strcmp(kind, "map"))
    {
        if (!VoteMapExists(args[1]))
        {
            Reply(ent, "\x15the server doesn't have that map");
            return;
        }
        Com_FormatBuffer(voteString, sizeof(voteString), "map \"%s\"", args[1]);
        Com_FormatBuffer(display, sizeof(display), "GAME_VOTE_MAP\x15%s", args[1]);
    }
    else if (!std::strcmp(kind, "g_gametype"))
    {
        if (!VoteGameTypeKnown(args[1]))
        {
            Reply(ent, "GAME_INVALIDGAMETYPE");
            return;
        }
        // The ';' comes from this fixed format and not from the client, whose words have been
        // refused if they held one. It runs the restart right after the type is set.
        Com_FormatBuffer(voteString, sizeof(voteString), "g_gametype \"%s\"; map_restart", args[1]);
        Com_FormatBuffer(display, sizeof(display), "GAME_VOTE_GAMETYPE\x14%s", G_GameTypeDescription(args[1]));
    }
    else if (!std::strcmp(kind, "typemap"))
    {
        if (!VoteGameTypeKnown(args[1]))
        {
            Reply(ent, "GAME_INVALIDGAMETYPE");
            return;
        }
        if (!VoteMapExists(args[2]))
        {
            Reply(ent, "\x15the server doesn't have that map");
            return;
        }
        // Only what differs from the running game goes into the vote: the same type with a new map
        // is a plain map vote, a new type on the same map is a type change with a restart, and a
        // vote that would change nothing is refused.
        const bool sameType = !I_CompareCaseless(args[1], Dvar_GetString(g_gametype));
        const bool sameMap = !I_CompareCaseless(args[2], Dvar_GetString(sv_mapname));
        const char *description = G_GameTypeDescription(args[1]);
        if (sameType && sameMap)
        {
            Reply(ent, "GAME_TYPEMAP_NOCHANGE");
            return;
        }
        if (sameType)
        {
            Com_FormatBuffer(voteString, sizeof(voteString), "map \"%s\"", args[2]);
            Com_FormatBuffer(display, sizeof(display), "GAME_VOTE_MAP\x15%s", args[2]);
        }
        else if (sameMap)
        {
            Com_FormatBuffer(voteString, sizeof(voteString), "g_gametype \"%s\"; map_restart", args[1]);
            Com_FormatBuffer(display, sizeof(display), "GAME_VOTE_GAMETYPE\x14%s", description);
        }
        else
        {
            Com_FormatBuffer(voteString, sizeof(voteString), "g_gametype \"%s\"; map \"%s\"", args[1], args[2]);
            Com_FormatBuffer(display, sizeof(display), "GAME_VOTE_GAMETYPE\x14%s\x15 - \x14GAME_VOTE_MAP\x15%s",
                             description, args[2]);
        }
    }
    else
    {
        // What remains are the four votes against a player. kick and tempBanUser find him by
        // display name, clan tag included; clientkick and tempBanClient by slot number.
        int target = -1;
        if (!std::strcmp(kind, "kick") || !std::strcmp(kind, "tempBanUser"))
            target = ClientByDisplayName(args[1]);
        else if (I_IsDigit(static_cast<unsigned char>(args[1][0])))
        {
            char *end = nullptr;
            const long number = std::strtol(args[1], &end, 10);
            // The whole word must be a number, so "3x" is refused, and the digit test before it
            // keeps out the signs and blanks strtol would skip. The bounds are tested before the
            // slot is read, so the order of these conditions matters.
            if (!*end && number >= 0 && number < MAX_GAME_CLIENTS && number < level.maxclients &&
                g_clients[number].connected == CON_CONNECTED)
                target = static_cast<int>(number);
        }
        if (target < 0)
        {
            Reply(ent, "GAME_CLIENTNOTONSERVER");
            return;
        }
        // Of the kinds that reach this branch only the two bans begin with a 't', since typemap
        // was dealt with above. The client's own spelling is read here, hence both cases.
        const bool ban = args[0][0] == 't' || args[0][0] == 'T';
        // The target is stored by slot number even when he was named, so a change of name during
        // the vote does not save him. "kick Bob" with Bob in slot 4 becomes clientkick "4".
        Com_FormatBuffer(voteString, sizeof(voteString), "%s \"%d\"", ban ? "tempBanClient" : "clientkick", target);
        char name[64];
        G_ClientDisplayName(&g_clients[target], name, MAX_CLIENT_NAME_CHARS + 1);
        char safe[64];
        G_MakeLogSafeText(name, safe, sizeof(safe), false);
        Com_FormatBuffer(display, sizeof(display), "GAME_VOTE_KICK\x15(%i)%s", target, safe);
    }

    // A passed vote still waiting runs before the new one replaces it.
    if (level.voteExecuteTime)
    {
        level.voteExecuteTime = 0;
        Cbuf_AddText(0, Com_FormatTemp("%s\n", level.voteString));
    }
    // This must stay below the block above, which reads the earlier command out of
    // level.voteString.
    I_CopyBounded(level.voteString, voteString, sizeof(level.voteString));
    I_CopyBounded(level.voteDisplayString, display, sizeof(level.voteDisplayString));

    char caller[64];
    G_ClientDisplayName(client, caller, MAX_CLIENT_NAME_CHARS + 1);
    char safeCaller[64];
    G_MakeLogSafeText(caller, safeCaller, sizeof(safeCaller), false);
    SV_SendGameCommand(-1, 0, Com_FormatTemp("%c \"GAME_CALLEDAVOTE\x15%s\"", CMD_REPLY, safeCaller));
    // Counted only for a vote that was really called; this is the number held against
    // MAX_VOTES_CALLED at the top.
    client->votesCalled++;
    level.voteTime = level.time + VOTE_TIME_MS;
    // The caller counts as a yes at once, so the tally starts at 1 and he is marked as having
    // voted below.
    level.voteYes = 1;
    level.voteNo = 0;
    // Marks left from the previous vote are cleared for every slot, the caller's included, so his
    // own mark has to be set after this loop.
    for (int i = 0; i < level.maxclients; i++)
        g_clients[i].ps.eFlags &= ~PS_EFLAG_VOTED;
    client->ps.eFlags |= PS_EFLAG_VOTED;
    // The config strings carry the vote to the clients. Time and text are set once per vote, while
    // Cmd_Vote_f rewrites a count each time a ballot is cast.
    SV_SetConfigstring(CS_VOTE_TIME, Com_FormatTemp("%i %i", level.voteTime, SV_GetServerId()));
    SV_SetConfigstring(CS_VOTE_STRING, level.voteDisplayString);
    SV_SetConfigstring(CS_VOTE_YES, Com_FormatTemp("%i", level.voteYes));
    SV_SetConfigstring(CS_VOTE_NO, Com_FormatTemp("%i", level.voteNo));
}

void Cmd_Vote_f(gentity *ent)
{
    char text[64];
    Arg(1, text, sizeof(text));
    // Only the first character is looked at: 'y', 'Y' or '1' is a yes, and anything else, even an
    // empty argument, is a no.
    const bool yes = text[0] == 'y' || text[0] == 'Y' || text[0] == '1';
    if (!Dvar_GetBool(g_oldVoting))
    {
        G_NotifyVote(ent, yes ? "yes" : "no");
        return;
    }
    GameClient *client = ent->client;
    if (!level.voteTime)
    {
        Reply(ent, "GAME_NOVOTEINPROGRESS");
        return;
    }
    // The mark is set on the first ballot and cleared only when a new vote is called, which holds
    // each player to one ballot per vote.
    if (client->ps.eFlags & PS_EFLAG_VOTED)
    {
        Reply(ent, "GAME_VOTEALREADYCAST");
        return;
    }
    if (client->clientState.team == TEAM_SPECTATOR)
    {
        Reply(ent, "GAME_NOSPECTATORVOTE");
        return;
    }
    Reply(ent, "GAME_VOTECAST");
    client->ps.eFlags |= PS_EFLAG_VOTED;
    // Incremented before it is formatted, so the config string shows the tally with this ballot in
    // it.
    if (yes)
        SV_SetConfigstring(CS_VOTE_YES, Com_FormatTemp("%i", ++level.voteYes));
    else
        SV_SetConfigstring(CS_VOTE_NO, Com_FormatTemp("%i", ++level.voteNo));
}

// --- Chat -----------------------------------------------------------------------------------

const char *TeamLabel(int team) { return team == TEAM_AXIS ? "GAME_AXIS" : "GAME_ALLIES"; }
}  // namespace

// --- Helpers shared with other commands -------------------------------------------------------

const char *G_ConcatArgs(int start)
{
    // Joins the arguments from start to the last with single spaces, so "give health 50" from 1
    // gives "health 50". The result is empty when there are none.
    int length = 0;
    g_concatArgs[0] = '\0';
    const int count = ArgCount();
    for (int i = start; i < count; i++)
    {
        char arg[1024];
        Arg(i, arg, sizeof(arg));
        const int argLength = static_cast<int>(std::strlen(arg));
        // The 2 keeps room for a space and the terminator. An argument that does not fit is left
        // out whole, and those after it too, so a word is never cut here.
        if (length + argLength >= static_cast<int>(sizeof(g_concatArgs)) - 2)
            break;
        std::memcpy(g_concatArgs + length, arg, argLength);
        length += argLength;
        if (i != count - 1)
            g_concatArgs[length++] = ' ';
    }
    g_concatArgs[length] = '\0';
    return g_concatArgs;
}

// Accepts 1 to MAX_VOTE_NAME_CHARS characters. Having no quote, space, slash or dot among them is
// what lets a name go into a quoted console command and a file lookup.
bool G_IsVoteNameValid(const char *name)
{
    const size_t length = std::strlen(name);
    if (length < 1 || length > MAX_VOTE_NAME_CHARS)
        return false;
    for (const char *c = name; *c; c++)
    {
        if (!I_IsIdentOrDashChar(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

// A player Bob with the clan tag ABC comes out as "[ABC]Bob", without a tag as "Bob".
// ClientByDisplayName compares against this form, so a kick vote by name must include the tag.
void G_ClientDisplayName(const GameClient *client, char *out, int size)
{
    if (client->clientState.clanAbbrev[0])
        Com_FormatBuffer(out, size, "[%s]%s", client->clientState.clanAbbrev, client->clientState.name);
    else
        I_CopyBounded(out, client->clientState.name, size);
    // Done in place after tag and name are joined, so colour codes in either of them go.
    I_RemoveColorCodes(out);
}

namespace
{
// A name reduced for comparison: characters below 0x20 dropped, an escape
// byte and the one after it dropped, letters lowered.
void ReduceName(const char *in, char *out, int size)
{
    int length = 0;
    for (const char *c = in; *c && length < size - 1; c++)
    {
        if (*c == 0x1b)
        {
            // An escape at the very end has no byte after it; stepping over one would carry the
            // loop past the terminator.
            if (!c[1])
                break;
            c++;
            continue;
        }
        if (static_cast<unsigned char>(*c) < 0x20)
            continue;
        out[length++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    out[length] = '\0';
}
}  // namespace

// Finds a connected client by slot number or name, and tells ent why when it fails, so a caller
// that gets -1 need not send a message. Text that begins with a digit is taken as a slot number
// only and is not searched for among the names.
int G_ClientNumberFromString(gentity *ent, const char *text)
{
    const int self = G_EntityNumber(ent);
    if (I_IsDigit(static_cast<unsigned char>(text[0])))
    {
        const int number = std::atoi(text);
        if (number < 0 || number >= level.maxclients)
        {
            SV_SendGameCommand(self, 0, Com_FormatTemp("%c \"GAME_BADCLIENTSLOT\x15 %i\"", CMD_REPLY, number));
            return -1;
        }
        if (g_clients[number].connected != CON_CONNECTED)
        {
            SV_SendGameCommand(self, 0, Com_FormatTemp("%c \"GAME_CLIENTNOTACTIVE\x15%i\"", CMD_REPLY, number));
            return -1;
        }
        return number;
    }
    char wanted[256];
    ReduceName(text, wanted, sizeof(wanted));
    for (int i = 0; i < level.maxclients; i++)
    {
        if (g_clients[i].connected != CON_CONNECTED)
            continue;
        char name[64];
        ReduceName(g_clients[i].clientState.name, name, sizeof(name));
        // Both sides went through ReduceName, so case does not matter. The plain name is compared,
        // without the clan tag, and the lowest matching slot wins, where ClientByDisplayName uses
        // the tag and takes the highest.
        if (!std::strcmp(name, wanted))
            return i;
    }
    // The text came from a client and goes back between quotes, so it is cleaned first.
    char safe[256];
    G_MakeLogSafeText(text, safe, sizeof(safe), false);
    SV_SendGameCommand(self, 0, Com_FormatTemp("%c \"GAME_USERNOTONSERVER\x15%s\"", CMD_REPLY, safe));
    return -1;
}

// Passes only with sv_cheats on and the player alive. The refusal is sent from here, so callers
// simply stop on 0.
int G_CheatsOk(gentity *ent)
{
    if (!Dvar_GetBool(sv_cheats))
    {
        Reply(ent, "GAME_CHEATSNOTENABLED");
        return 0;
    }
    if (ent->health <= 0)
    {
        Reply(ent, "GAME_MUSTBEALIVECOMMAND");
        return 0;
    }
    return 1;
}

// --- Chat -----------------------------------------------------------------------------------

void G_BroadcastChat(gentity *ent, int mode, const char *text)
{
    GameClient *sender = ent->client;
    const int senderTeam = sender->clientState.team;
    // Free players and spectators have no team to speak to, so their team chat goes to everyone.
    // It also leaves only axis and allies for TeamLabel, which calls every team but axis the
    // allies.
    if (mode == CHAT_TEAM && (senderTeam == TEAM_FREE || senderTeam == TEAM_SPECTATOR))
        mode = CHAT_ALL;

    char name[64];
    G_ClientDisplayName(sender, name, sizeof(name));
    char line[MAX_CHAT_CHARS + 1];
    I_CopyBounded(line, text, sizeof(line));

    // The log gets both fields cleaned for its ';'-separated lines; the
    // players get them without line breaks or quotes that would end the
    // command's quoted text.
    char logName[128];
    char logText[2 * MAX_CHAT_CHARS + 2];
    G_MakeLogSafeText(name, logName, sizeof(logName));
    G_MakeLogSafeText(line, logText, sizeof(logText));
    const int senderNum = G_EntityNumber(ent);
    G_WriteGameLog(mode == CHAT_TEAM ? "sayteam;%d;%d;%s;%s\n" : "say;%d;%d;%s;%s\n", SV_GetClientGuid(senderNum),
                   senderNum, logName, logText);
    const char colour = mode == CHAT_TEAM ? '5' : '7';

    char safeName[64];
    char safeText[MAX_CHAT_CHARS + 1];
    G_MakeLogSafeText(name, safeName, sizeof(safeName), false);
    G_MakeLogSafeText(line, safeText, sizeof(safeText), false);
    if (Dvar_GetInt(g_dedicated))
        Com_PrintToChannel(CON_CHANNEL_SERVER, "%s%s\n", safeName, safeText);

    const bool senderPlaying = sender->sessionState == SESS_STATE_PLAYING;
    for (int i = 0; i < level.maxclients; i++)
    {
        gentity *other = &g_entities[i];
        if (!other->r.inUse || !other->client || other->client->connected != CON_CONNECTED)
            continue;
        if (mode == CHAT_TEAM && !G_ClientsShareTeam(ent, other))
            continue;
        // With g_deadChat off, what a dead player or spectator says is kept from those still
        // playing, while others who are not playing get it.
        if (!Dvar_GetBool(g_deadChat) && !senderPlaying && other->client->sessionState == SESS_STATE_PLAYING)
            continue;
        char prefix[4] = "";
        // The colour depends on the receiver, "^8" for the sender's own team and "^9" for the
        // other, which is why the line is built anew for each client. Without a side the prefix
        // stays empty.
        if (senderTeam == TEAM_AXIS || senderTeam == TEAM_ALLIES)
            I_CopyBounded(prefix, other->client->clientState.team == senderTeam ? "^8" : "^9", sizeof(prefix));
        char status[64];
        if (senderTeam == TEAM_SPECTATOR)
            I_CopyBounded(status, "\x15(\x14GAME_SPECTATOR\x15)", sizeof(status));
        else if (senderPlaying)
            Com_FormatBuffer(status, sizeof(status), "\x15%s", prefix);
        else
            Com_FormatBuffer(status, sizeof(status), "\x15%s(\x14GAME_DEAD\x15)", prefix);
        char head[128];
        if (mode == CHAT_TEAM)
            Com_FormatBuffer(head, sizeof(head), "%s(\x14%s\x15)%s%s: ", status, TeamLabel(senderTeam), safeName, "^7");
        else
            Com_FormatBuffer(head, sizeof(head), "%s%s%s: ", status, safeName, "^7");
        // The '^' and the colour digit are joined here, so the text starts with "^5" in team chat
        // and "^7" otherwise.
        SV_SendGameCommand(i, 0,
                           Com_FormatTemp("%c \"\x15%s%c%c%s\"", mode == CHAT_TEAM ? CMD_CHAT_TEAM : CMD_CHAT_ALL, head,
                                          '^', colour, safeText));
    }
}

// --- Scoreboard -------------------------------------------------------------------------------

void G_SendScoreboard(gentity *player)
{
    char list[SCOREBOARD_LIST_CHARS];
    // The length of the list without its terminator; lineEnds keeps its value after each line, so
    // the list can later be cut back to whole lines.
    int used = 0;
    list[0] = '\0';
    int lines = 0;
    int lineEnds[MAX_GAME_CLIENTS];
    for (int i = 0; i < level.numConnectedClients && i < MAX_GAME_CLIENTS; i++)
    {
        const int number = level.sortedClients[i];
        const GameClient &client = g_clients[number];
        // A client still connecting has no ping to ask for and is shown with -1.
        const int ping = client.connected == CON_CONNECTING ? -1 : SV_GetClientPing(number);
        char line[128];
        const int length = Com_FormatBuffer(line, sizeof(line), " %i %i %i %i %i %i %i", number, client.score, ping,
                                            client.deaths, client.statusicon, client.kills, client.assists);
        // Uses >= because the terminator needs a byte as well. The lines gathered so far are kept
        // and sent; only this client and those after him are missing.
        if (used + length >= SCOREBOARD_LIST_CHARS)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "Scoreboard message too large: %i\n", used + length);
            Com_PrintDeveloperToChannel(CON_CHANNEL_LOGFILEONLY, "%s\n%s\n", line, list);
            break;
        }
        // The one extra byte copies the terminator, so the list is a complete string after each
        // line and the next line overwrites it.
        std::memcpy(list + used, line, length + 1);
        used += length;
        lineEnds[lines++] = used;
    }
    const char *gametype = Dvar_GetString(g_gametype);
    // The limits are made by the game type's scripts, under the game type's name.
    const auto limitOf = [gametype](const char *kind) {
        // by name: a dvar of the game type's scripts
        return Dvar_LookupInt(Com_FormatTemp("scr_%s_%s", gametype, kind));
    };
    // For a game type named "war" this reads scr_war_scorelimit, and when that is 0,
    // scr_war_roundlimit.
    int limit = limitOf("scorelimit");
    if (!limit)
        limit = limitOf("roundlimit");
    // A client's command queue keeps at most SV_GAME_COMMAND_MAX_CHARS of a
    // command: a longer board would reach the client cut inside a line, its
    // count naming lines it does not hold.  The list ends at the last whole
    // line that fits, as it does at its own limit.
    auto headerLength = [&](int count) {
        // With no buffer and size 0 snprintf only measures. The length depends on the count, as
        // going from 10 lines to 9 shortens the header by a digit, so it is measured again for
        // each count tried.
        return std::snprintf(nullptr, 0, "%c %i %i %i %i", CMD_SCOREBOARD, count, level.teamScores[0],
                             level.teamScores[1], limit);
    };
    if (lines && headerLength(lines) + used > SV_GAME_COMMAND_MAX_CHARS)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "Scoreboard message too large: %i\n", headerLength(lines) + used);
        // Drops lines from the end until header and list fit. If the limit were 100, the header 12
        // long and the line ends 40, 80 and 120, then 132 is too long and 92 fits, so two lines
        // stay and the count in the message says 2.
        while (lines && headerLength(lines) + lineEnds[lines - 1] > SV_GAME_COMMAND_MAX_CHARS)
            lines--;
        used = lines ? lineEnds[lines - 1] : 0;
        list[used] = '\0';
    }
    char message[SCOREBOARD_MESSAGE_CHARS];
    const int length = std::snprintf(message, sizeof(message), "%c %i %i %i %i%s", CMD_SCOREBOARD, lines,
                                     level.teamScores[0], level.teamScores[1], limit, list);
    if (length >= static_cast<int>(sizeof(message)))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Scoreboard message too large > %i.  Message not sent.\n",
                           SCOREBOARD_MESSAGE_CHARS);
        return;
    }
    SV_SendGameCommand(G_EntityNumber(player), 1, message);
}

// --- Follow cycling ---------------------------------------------------------------------------

int Cmd_FollowCycle_f(gentity *ent, int dir)
{
    if (dir != 1 && dir != -1)
        Com_RaiseError(ERR_DROP, "\025Cmd_FollowCycle_f: bad dir %i", dir);
    GameClient *client = ent->client;
    // Cycling is only for a client in the spectator state whose spectatorclient is not set to a
    // particular client.
    if (client->sessionState != SESS_STATE_SPECTATOR || client->spectatorclient != -1)
        return 0;
    const int maxclients = level.maxclients;
    if (maxclients <= 0)
        return 0;
    // The search starts from the client followed now, or from slot 0 when there is none.
    int candidate = client->followedClient >= 0 ? client->followedClient : 0;
    static PlayerNetState past;
    for (int step = 0; step < maxclients; step++)
    {
        // Adding maxclients keeps the remainder from going negative when stepping back: from slot
        // 0 of 24, (0 - 1 + 24) % 24 is 23. After maxclients steps the search is back at its
        // start, so the client followed now is tried last and can be chosen again.
        candidate = (candidate + dir + maxclients) % maxclients;
        ClientNetInfo cs;
        if (!SV_GetPastClientState(candidate, &client->archivetime, &past, &cs))
            continue;
        if (G_IsSpectateTeamForbidden(client, g_clients[candidate].clientState.team))
            continue;
        client->followedClient = candidate;
        client->sessionState = SESS_STATE_SPECTATOR;
        return 1;
    }
    return 0;
}

// --- The dispatcher ---------------------------------------------------------------------------

void G_DispatchClientCommand(int clientNum)
{
    // The number is checked before it is used as an index into g_entities, and an entity without a
    // client is ignored.
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    gentity *ent = &g_entities[clientNum];
    if (!ent->client)
        return;
    char command[1024];
    Arg(0, command, sizeof(command));
    auto is = [&](const char *name) { return !I_CompareCaseless(command, name); };

    // Chat and the scoreboard come before the intermission test below, so they go on working while
    // the other commands are ignored without a reply. A bare "say" sends nothing.
    if (is("say") || is("say_team"))
    {
        if (ArgCount() >= 2)
            G_BroadcastChat(ent, is("say") ? CHAT_ALL : CHAT_TEAM, G_ConcatArgs(1));
        return;
    }
    if (is("score"))
    {
        G_SendScoreboard(ent);
        return;
    }
    GameClient *client = ent->client;
    if (client->ps.pm_type == MOVE_INTERMISSION)
        return;

    struct Toggle
    {
        const char *name;
        int bit;
        const char *on;
        const char *off;
    };
    // Each name here must also be in the condition further down that leads to the loop, or its
    // entry is never reached.
    static const Toggle flagToggles[] = {
        {"god", FL_GODMODE, "GAME_GODMODE_ON", "GAME_GODMODE_OFF"},
        {"demigod", FL_DEMI_GODMODE, "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF"},
        {"notarget", FL_NOTARGET, "GAME_NOTARGETON", "GAME_NOTARGETOFF"},
    };

    if (is("mr"))
        Cmd_MenuResponse_f(ent);
    else if (is("give"))
    {
        if (G_CheatsOk(ent))
            Cmd_Give_f(ent);
    }
    else if (is("take"))
    {
        if (G_CheatsOk(ent))
            Cmd_Take_f(ent);
    }
    else if (is("god") || is("demigod") || is("notarget"))
    {
        if (!G_CheatsOk(ent))
            return;
        for (const Toggle &toggle : flagToggles)
        {
            if (is(toggle.name))
                ToggleFlag(ent, &ent->flags, toggle.bit, toggle.on, toggle.off);
        }
    }
    else if (is("noclip"))
    {
        // noclip and ufo are fields of their own and not bits of flags, so bit 1 turns the whole
        // field between 0 and 1.
        if (G_CheatsOk(ent))
            ToggleFlag(ent, &client->noclip, 1, "GAME_NOCLIPON", "GAME_NOCLIPOFF");
    }
    else if (is("ufo"))
    {
        if (G_CheatsOk(ent))
            ToggleFlag(ent, &client->ufo, 1, "GAME_UFOON", "GAME_UFOOFF");
    }
    else if (is("kill"))
    {
        // The session state is tested first, so a client who is not playing gets no reply, while a
        // playing one without cheats is told why.
        if (client->sessionState == SESS_STATE_PLAYING && G_CheatsOk(ent))
            Cmd_Kill_f(ent);
    }
    else if (is("follownext") || is("followprev"))
        Cmd_FollowCycle_f(ent, is("follownext") ? 1 : -1);
    else if (is("where"))
        Cmd_Where_f(ent);
    else if (is("callvote"))
        Cmd_CallVote_f(ent);
    else if (is("vote"))
        Cmd_Vote_f(ent);
    else if (is("setviewpos"))
        Cmd_SetViewpos_f(ent);
    else if (is("entitycount"))
    {
        // The count is printed on the server's own console channel, and without cheats the request
        // is dropped silently.
        if (Dvar_GetBool(sv_cheats))
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "entity count = %i\n", level.num_entities);
    }
    else if (is("printentities"))
    {
        // The list is long and costly: only a local player or a cheat server
        // may have it printed.
        if (SV_IsLocalClient(clientNum) || Dvar_GetBool(sv_cheats))
            G_PrintEntityList();
    }
    else if (is("ai"))
    {
        if (G_CheatsOk(ent))
            Cmd_AI_f();
    }
    else
        Cmd_Unknown_f(ent, command);
}
