// The objective, squad and obituary built-ins, called from one script file
// with good and bad arguments: the objectives of the level, the squad words
// and map markers of the players, the obituary event entities and who
// receives them, and the error texts.  Also the server's squad obituaries.
#include "tests/game/g_scr_case_table.h"
#include "tests/game/g_weapon_table.h"

#include "server/server.h"

#include <string>

namespace
{
using Texts = std::vector<std::string>;

// An entity that is not a player, for the objectives to follow and for the obituary built-ins to
// ignore or refuse. The script rows write it as ent(100), so the two must change together.
constexpr int OTHER_ENT = 100;
constexpr int NO_SQUAD = 0;

// Both tests start from the same four players, empty objectives and no squads. Within the table
// the rows build on each other: a squad made by one row is joined, locked, marked and left by
// later ones, so moving or removing a row can break those after it.
class ObjectiveBuiltinsTest : public GameScriptCallTable
{
protected:
    void SetUp() override
    {
        GameScriptCallTable::SetUp();
        weapons_.Build();
        // Registers the one weapon the obituary rows name; weapon_ is the index the bullet
        // obituary is expected to carry.
        weapons_.Add(&weapon_).name = "ak47_mp";
        Squad_Init();
        // Players 0 and 1 are allies, 2 and 3 axis; player 1 carries the
        // perk that shows revive obituaries.
        for (int i = 0; i < 4; i++)
        {
            // The split decides several rows: player 1 may join the squad of player 0, player 2 is
            // refused as an axis player, and the artillery marker looks different to the two
            // sides.
            GamePlayer(i)->client->clientState.team = i < 2 ? TEAM_ALLIES : TEAM_AXIS;
            g_clients[i].clientState.squadID = NO_SQUAD;
        }
        // Assigned, not added, so bit 8 is the only perk this player has. The others lack it,
        // which makes player 1 the single receiver of the revive obituary for player 0.
        g_clients[1].ps.perks = 1 << 8;
        Entity(OTHER_ENT);
        for (ObjectiveState &objective : level.objectives)
        {
            objective = {};
            // Zero would not do for "follows nothing", since 0 is the entity number of the first
            // player.
            objective.entNum = ENTITYNUM_NONE;
        }
        // An overhead map 1000 units across with north along +y: (0, 1000)
        // is its upper-left corner, (1000, 0) its lower-right one.
        level.northYawSin = 1.0f;
        level.northYawCos = 0.0f;
        // The upper-left corner, then the size. A map position becomes two bytes from 0 to 255,
        // counted from that corner: (500, 500.9) is 0.5 * 255 = 127.5 across and 0.4991 * 255 =
        // 127.3 down, both cut to 127.
        level.minimap = {{0.0f, 1000.0f}, {1000.0f, 1000.0f}};
        level.initializing = 1;  // materials are registered on demand
    }

    void TearDown() override
    {
        // Squads and weapons are put back before the base class takes down the level they belong
        // to, so the next test finds none of them.
        Squad_Init();
        weapons_.Restore();
        GameScriptCallTable::TearDown();
    }

    static ObjectiveState &Objective(int n) { return level.objectives[n]; }
    // The squad word packs several things: the low 6 bits are the squad's id, the next 6 the
    // client number of its leader, 0x1000 is set once there is a squad and 0x2000 while it is
    // locked. Members hold the same word, so comparing whole words checks id, leader and lock at
    // once. A client without a squad has 0.
    static int Word(int clientNum) { return Squad_GetClientSquadState(clientNum); }
    // The icon is an index into the material config strings, and 0 stands for no icon, which is
    // what an empty name sets.
    static std::string Material(int icon) { return SV_ConfigstringText(CS_MATERIALS + icon); }

    // Exact comparison works because the origin holds whole numbers, cut toward zero: 10.9 becomes
    // 10 and -20.9 becomes -20. The largest int, 2147483647, has no float of its own and rounds to
    // 2147483648, so a coordinate of 1E30 held at the int range reads back as that.
    static void ExpectOrigin(int n, float x, float y, float z)
    {
        EXPECT_EQ(Objective(n).origin[0], x);
        EXPECT_EQ(Objective(n).origin[1], y);
        EXPECT_EQ(Objective(n).origin[2], z);
    }

    // The flag belongs to the entity, not to an objective. With two objectives on one entity it
    // must stay set until the last of them lets go.
    static bool Followed(int entityNum) { return (g_entities[entityNum].r.svFlags & 0x10) != 0; }

    // The clients an event entity may reach (its client mask lets them through).
    static std::vector<int> Receivers(const gentity *ent)
    {
        std::vector<int> clients;
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        {
            // A set bit shuts a client out, so an empty mask reaches all. The upper bits of the
            // number pick the 32-bit word and the lower five the bit: client 37 is bit 5 of word
            // 1. Slots without a player count too, so a squad obituary must mask them out, and the
            // result is in ascending order, as the expected lists have to be.
            if (!(ent->r.clientMask[i >> 5] & (1u << (i & 31))))
                clients.push_back(i);
        }
        return clients;
    }

    static gentity *OneEvent(int event)
    {
        // Finds events left over from earlier calls as well, so they have to be freed between
        // cases. With none or several it returns null after reporting the count, and callers must
        // test for that before they read the event.
        const std::vector<gentity *> events = ScriptCallTable_Events(event);
        EXPECT_EQ(events.size(), 1u) << "event " << event;
        return events.size() == 1 ? events[0] : nullptr;
    }

    // A squad obituary to the clients with the kind and parameters.
    static void ExpectSquadObituary(int kind, std::vector<int> receivers, int parm0 = 0, int parm1 = 0)
    {
        const gentity *e = OneEvent(EV_SQUAD_OBITUARY);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->s.eventParm, kind);
        EXPECT_EQ(e->s.eventParms[0], parm0);
        EXPECT_EQ(e->s.eventParms[1], parm1);
        EXPECT_EQ(Receivers(e), receivers);
    }

    GameWeaponTable weapons_;
    int weapon_ = 0;
};

// Every built-in of the family with good and bad arguments.
TEST_F(ObjectiveBuiltinsTest, EachBuiltinSetsWhatItShouldAndRefusesBadArguments)
{
    // The longest icon name that is accepted; one character more is refused and the objective is
    // left without an icon.
    const std::string icon63(63, 'i');
    const std::string icon64(64, 'i');
    // The rows keep only pointers into these strings, so they must live until the table has run.
    const std::string icon63Call = "objective_icon(3, \"" + icon63 + "\");";
    const std::string icon64Call = "objective_icon(3, \"" + icon64 + "\");";
    const std::string icon64Error = "Objective icon name is too long (> 63): " + icon64 + "\n";
    const char *const addCount =
        "objective_add needs at least the first two parameters out of its parameter list of: index state [string] [position]\n";
    const char *const badState =
        "Illegal objective state \"bogus\". Valid states are \"empty\", \"invisible\", \"current\", \"active\"\n";
    const char *const badTeam = "Illegal team string 'spectator'. Must be allies, axis, or none.";
    const auto unchanged3 = [] {
        EXPECT_EQ(Objective(3).state, 1);
        EXPECT_EQ(Objective(3).teamNum, TEAM_ALLIES);
    };
    // A function, not a value, because the squad does not exist yet when the table is built; it
    // reads the id when a row's check calls it.
    const auto squadOf0 = [] { return Word(0) & 0x3f; };

    // A row is the script statements, a part of the expected error ("" for none) and a check run
    // afterwards, or null where the error says enough. In the checks the objective states are
    // numbers: 0 is empty, 1 active, 2 invisible and 4 current.
    const std::vector<ScriptStatementCase> cases = {
        // Adding, icons, positions and deleting
        {"objective_team(3, \"axis\");", "", [] { EXPECT_EQ(Objective(3).teamNum, TEAM_AXIS); }},
        {"objective_add(3, \"active\", (10.9, -20.9, 30.5), \"compass_flag\");", "",
         [] {
             EXPECT_EQ(Objective(3).state, 1);
             ExpectOrigin(3, 10, -20, 30);
             EXPECT_EQ(Objective(3).entNum, ENTITYNUM_NONE);
             // The row before put objective 3 on the axis team, so 0 here shows that adding an
             // objective also clears what an earlier one left in its slot.
             EXPECT_EQ(Objective(3).teamNum, 0);
             EXPECT_EQ(Objective(3).squadId, 0);
             EXPECT_GT(Objective(3).icon, 0);
             EXPECT_EQ(Material(Objective(3).icon), "compass_flag");
         }},
        {"objective_add(4, \"current\");", "",
         [] {
             EXPECT_EQ(Objective(4).state, 4);
             // The position is optional, and without it the objective sits at the origin.
             ExpectOrigin(4, 0, 0, 0);
         }},
        {"objective_add(9, \"invisible\", (1, 2, 3));", "", [] { EXPECT_EQ(Objective(9).state, 2); }},
        {"objective_add(10, \"empty\", (1, 2, 3));", "", [] { EXPECT_EQ(Objective(10).state, 0); }},
        {"objective_add(3);", addCount, unchanged3},
        {"objective_add(16, \"active\");", "index 16 is an illegal objective index. Valid indexes are 0 to 15\n",
         nullptr},
        {"objective_add(-1, \"active\");", "index -1 is an illegal objective index. Valid indexes are 0 to 15\n",
         nullptr},
        {"objective_add(4, \"bogus\");", badState, [] { EXPECT_EQ(Objective(4).state, 0); }},
        {icon63Call.c_str(), "", [&] { EXPECT_EQ(Material(Objective(3).icon), icon63); }},
        {"objective_icon(3, \"\");", "", [] { EXPECT_EQ(Objective(3).icon, 0); }},
        {icon64Call.c_str(), icon64Error.c_str(), [] { EXPECT_EQ(Objective(3).icon, 0); }},
        {"objective_icon(3, \"caf\xc3\xa9\");",
         "Illegal character '\xc3'(ascii 195) in objective icon name: caf\xc3\xa9\n", nullptr},
        {"objective_position(3, (1.5, 2.5, -3.5));", "", [] { ExpectOrigin(3, 1, 2, -3); }},
        {"objective_position(16, (1, 2, 3));", "index 16 is an illegal objective index. Valid indexes are 0 to 15\n",
         nullptr},
        // Positions past the int range are held at its ends; one that is not
        // finite is refused and the objective keeps its place.
        {"objective_position(2, (-8388607.5, 0.99, -0.99));", "", [] { ExpectOrigin(2, -8388607.0f, 0, 0); }},
        {"objective_position(2, (1E30, -1E30, 2147483520.0));", "",
         [] { ExpectOrigin(2, 2147483648.0f, -2147483648.0f, 2147483520.0f); }},
        {"i = 1E30 * 1E30; objective_position(2, (i, i - i, 0));", "a component of the vector is not finite",
         [] { ExpectOrigin(2, 2147483648.0f, -2147483648.0f, 2147483520.0f); }},
        {"i = 1E30 * 1E30; objective_add(2, \"active\", (0, 0, 0 - i));", "a component of the vector is not finite",
         [] { ExpectOrigin(2, 2147483648.0f, -2147483648.0f, 2147483520.0f); }},
        // Following entities
        {"objective_onentity(5, ent(100));", "",
         [] {
             EXPECT_EQ(Objective(5).entNum, OTHER_ENT);
             EXPECT_TRUE(Followed(OTHER_ENT));
         }},
        {"objective_state(5, \"current\");", "",
         [] {
             EXPECT_EQ(Objective(5).state, 4);
             // Making the objective current keeps it on its entity, whereas making it invisible,
             // in the next row, detaches it.
             EXPECT_EQ(Objective(5).entNum, OTHER_ENT);
             EXPECT_TRUE(Followed(OTHER_ENT));
         }},
        {"objective_state(5, \"invisible\");", "",
         [] {
             EXPECT_EQ(Objective(5).state, 2);
             EXPECT_EQ(Objective(5).entNum, ENTITYNUM_NONE);
             EXPECT_FALSE(Followed(OTHER_ENT));
         }},
        {"objective_onentity(5, ent(100)); objective_onentity(6, ent(100)); objective_position(5, (0, 0, 0));", "",
         [] {
             // A fixed position replaces the entity, so objective 5 stops following it.
             EXPECT_EQ(Objective(5).entNum, ENTITYNUM_NONE);
             EXPECT_TRUE(Followed(OTHER_ENT)) << "objective 6 still follows it";
         }},
        {"objective_delete(6);", "",
         [] {
             EXPECT_FALSE(Followed(OTHER_ENT));
             EXPECT_EQ(Objective(6).state, 0);
             EXPECT_EQ(Objective(6).entNum, ENTITYNUM_NONE);
         }},
        {"objective_onentity(7, 3);", "type int is not an entity",
         [] { EXPECT_EQ(Objective(7).entNum, ENTITYNUM_NONE); }},
        {"objective_onentity(7, ent(100)); objective_state(7, \"bogus\");", badState,
         [] {
             EXPECT_EQ(Objective(7).state, 0);
             // The entity is let go although the state word is refused: the objective ends up
             // empty and follows nothing, even though the call raised an error.
             EXPECT_EQ(Objective(7).entNum, ENTITYNUM_NONE);
             EXPECT_FALSE(Followed(OTHER_ENT));
         }},
        // Current objectives and teams
        {"objective_current(3);", "",
         [] {
             EXPECT_EQ(Objective(3).state, 4);
             EXPECT_EQ(Objective(4).state, 1) << "no longer current";
         }},
        {"objective_current();", "", [] { EXPECT_EQ(Objective(3).state, 1); }},
        {"objective_current(3, 9);", "",
         [] {
             EXPECT_EQ(Objective(3).state, 4);
             // Several objectives can be current at once, and objective 9 gets there from
             // invisible. A call without arguments leaves none of them current.
             EXPECT_EQ(Objective(9).state, 4);
         }},
        {"objective_current(3); objective_current();", "", [] { EXPECT_EQ(Objective(3).state, 1); }},
        {"objective_team(3, \"allies\");", "", [] { EXPECT_EQ(Objective(3).teamNum, TEAM_ALLIES); }},
        {"objective_current(3, 16);", "index 16 is an illegal objective index. Valid indexes are 0 to 15\n",
         unchanged3},
        {"objective_team(3, \"spectator\");", badTeam, unchanged3},
        // Squads
        {"createsquad(ent(0));", "",
         [] {
             EXPECT_NE(Word(0) & 0x1000, 0);
             // Zero is also what an unset field would give, so the check above it for 0x1000 is
             // what proves that there is a squad.
             EXPECT_EQ((Word(0) >> 6) & 63, 0) << "led by client 0";
         }},
        {"joinsquad(ent(1), 0);", "", [] { EXPECT_EQ(Word(1), Word(0)); }},
        {"report(getplayersquad(ent(1))); report(getplayersquadid(ent(1))); report(getplayersquadid(ent(3)));", "",
         [&] {
             // Player 3 is in no squad, and for such a player the id is undefined and not 0. The
             // leader question in the next row answers 0 for the same player.
             EXPECT_EQ(g_reports,
                       (Texts{"int " + std::to_string(Word(0)), "int " + std::to_string(squadOf0()), "undefined"}));
         }},
        {"report(issquadleader(ent(0))); report(issquadleader(ent(1))); report(issquadleader(ent(3)));", "",
         [] {
             EXPECT_EQ(g_reports, (Texts{"int 1", "int 0", "int 0"}));
         }},
        {"locksquad(ent(1));", "", [] { EXPECT_EQ(Word(0) & 0x2000, 0) << "only the leader locks"; }},
        {"locksquad(ent(0));", "",
         [] {
             EXPECT_NE(Word(0) & 0x2000, 0);
             // The lock shows in the word of player 1 too, although only the leader was named in
             // the call.
             EXPECT_EQ(Word(1), Word(0));
         }},
        {"unlocksquad(ent(0));", "", [] { EXPECT_EQ(Word(0) & 0x2000, 0); }},
        {"objective_squad((500, 500.9, 0), getplayersquad(ent(0)));", "",
         [] {
             for (int i : {0, 1})
                 EXPECT_EQ(g_clients[i].clientState.squadTargetLocation, 127 | 127 << 8 | 0x10000) << i;
             EXPECT_EQ(g_clients[2].clientState.squadTargetLocation, 0);
         }},
        {"clear_objective_squad(getplayersquad(ent(0)));", "",
         [] {
             for (int i : {0, 1})
                 EXPECT_EQ(g_clients[i].clientState.squadTargetLocation, 127 | 127 << 8) << i;
         }},
        {"joinsquad(ent(2), 0);", "createSquad Error: player isn't on the same team as the squad owner.",
         [] { EXPECT_EQ(Word(2), 0); }},
        {"objective_squad((500, 500, 0));", "Incorrect number of parameters to objective_squad\n", nullptr},
        {"objective_squad((500, 500, 0), 0);", "0 is not the valid squad Id number.", nullptr},
        {"clear_objective_squad();", "Incorrect number of parameters to objective_squad\n", nullptr},
        {"clear_objective_squad(0);", "0 is not the valid squad Id number.", nullptr},
        {"createsquad();", "Usage : createSquad [player]", nullptr},
        {"createsquad(3);", "createSquad Error: param 1 is not an entity.", nullptr},
        {"joinsquad(ent(3));", "Usage : joinSquad [player],[squadOwner]", nullptr},
        {"joinsquad(\"x\", 0);", "createSquad Error: param 1 is not an entity.", nullptr},
        {"leavesquad();", "Usage : leaveSquad [player]", nullptr},
        {"leavesquad(1);", "leaveSquad Error: param 1 is not an entity.", nullptr},
        {"locksquad();", "Usage : lockSquad [player]", nullptr},
        {"locksquad(1);", "lockSquad Error: param 1 is not an entity.", nullptr},
        {"unlocksquad(ent(0), 1);", "Usage : unlockSquad [player]", nullptr},
        {"unlocksquad(1);", "unlockSquad Error: param 1 is not an entity.", nullptr},
        {"getplayersquad();", "Usage : getplayersquad [player]", nullptr},
        {"getplayersquad(1);", "getplayersquad Error: param 1 is not an entity.", nullptr},
        {"getplayersquadid();", "Usage : getplayersquad [player]", nullptr},
        {"getplayersquadid(1);", "getplayersquad Error: param 1 is not an entity.", nullptr},
        {"issquadleader();", "Usage : IsSquadLeader [player]", nullptr},
        {"issquadleader(1);", "IsSquadLeader Error: param 1 is not an entity.", nullptr},
        // The artillery marker
        {"artilleryiconlocation((1000, 0, 0), \"allies\", 1);", "",
         [] {
             for (int i : {0, 1})
                 EXPECT_EQ(g_clients[i].ps.artilleryInboundIconLocation, 255 | 255 << 8 | 0x10000) << i;
             for (int i : {2, 3})
                 EXPECT_EQ(g_clients[i].ps.artilleryInboundIconLocation, 255 | 255 << 8 | 0x20000) << i;
         }},
        {"artilleryiconlocation((250, 2000, 0), \"none\", 1);", "",
         [] {
             for (int i = 0; i < 4; i++)
                 EXPECT_EQ(g_clients[i].ps.artilleryInboundIconLocation, 63 | 0 << 8 | 0x20000) << i;
         }},
        {"artilleryiconlocation((0, 0, 0), \"bogus\", 0);", "",
         [] {
             for (int i = 0; i < 4; i++)
                 EXPECT_EQ(g_clients[i].ps.artilleryInboundIconLocation, 63) << i;
         }},
        {"artilleryiconlocation((0, 0, 0));", "Incorrect number of parameters to artilleryiconlocation\n", nullptr},
        {"artilleryiconlocation((0, 0, 0), \"spectator\", 1);", badTeam,
         [] { EXPECT_EQ(g_clients[0].ps.artilleryInboundIconLocation, 63); }},
        // Obituaries
        {"obituary(ent(1), ent(2), \"ak47_mp\", \"MOD_HEAD_SHOT\");", "",
         [] {
             const gentity *e = OneEvent(EV_OBITUARY);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->s.otherEntityNum, 1);
             EXPECT_EQ(e->s.attackerEntityNum, 2);
             EXPECT_EQ(e->s.eventParm, MOD_HEAD_SHOT);
             // This field tells how to read the event's parameter: with 0 it is the means of
             // death, as for this head shot, with 1 it is the weapon's index, as in the next row.
             EXPECT_EQ(e->s.weaponModel, 0);
             EXPECT_EQ(e->r.svFlags, 8);
             EXPECT_EQ(e->r.clientMask[0], 0u);
             EXPECT_EQ(e->r.clientMask[1], 0u);
         }},
        {"obituary(ent(1), \"world\", \"ak47_mp\", \"MOD_RIFLE_BULLET\");", "",
         [&] {
             const gentity *e = OneEvent(EV_OBITUARY);
             ASSERT_TRUE(e);
             // An attacker that is not an entity is recorded as the world.
             EXPECT_EQ(e->s.attackerEntityNum, ENTITYNUM_WORLD);
             EXPECT_EQ(e->s.eventParm, weapon_);
             EXPECT_EQ(e->s.weaponModel, 1);
         }},
        {"obituary(ent(1), ent(2), \"ak47_mp\", \"MOD_NOPE\");", "Unknown means of death \"MOD_NOPE\"\n",
         [] { EXPECT_TRUE(ScriptCallTable_Events(EV_OBITUARY).empty()); }},
        {"obituary_squad(ent(0), 3);", "", [&] { ExpectSquadObituary(13, {0}, 0, squadOf0()); }},
        {"obituary_squad(ent(0), 10);", "",
         [] {
             // The number a script passes is not the kind that is sent: 10 becomes kind 1, 11
             // becomes 4 and 12 becomes 0, all three to the whole squad. The number 3 becomes kind
             // 13 and reaches only the player named, as does 7, which is sent as kind 0.
             ExpectSquadObituary(1, {0, 1});
         }},
        {"obituary_squad(ent(0), 11);", "",
         [] {
             ExpectSquadObituary(4, {0, 1});
         }},
        {"obituary_squad(ent(0), 12);", "",
         [] {
             ExpectSquadObituary(0, {0, 1});
         }},
        {"obituary_squad(ent(1), 7);", "", [] { ExpectSquadObituary(0, {1}); }},
        {"obituary_squad(ent(100), 3);", "", [] { EXPECT_TRUE(ScriptCallTable_Events(EV_SQUAD_OBITUARY).empty()); }},
        {"reviveobituary(ent(0));", "",
         [] {
             const gentity *e = OneEvent(EV_REVIVE_OBITUARY);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->s.eventParms[0], 0);
             EXPECT_EQ(Receivers(e), std::vector<int>{1}) << "the ally with the perk";
         }},
        {"reviveobituary(ent(100));", "Can only call ReviveObituary on player entities",
         [] { EXPECT_TRUE(ScriptCallTable_Events(EV_REVIVE_OBITUARY).empty()); }},
        // Leaving last: the squad is gone for the rows after it.
        {"leavesquad(ent(1));", "",
         [] {
             EXPECT_EQ(Word(1), 0);
             // The leader is still in the squad, so it lives on after player 1 has left.
             EXPECT_NE(Word(0), 0);
         }},
    };
    Compile("gobjectives", cases);
    // Freeing the events between rows is what lets a row expect exactly one obituary, or none,
    // without counting those of the rows before it.
    RunTable(cases, ScriptCallTable_FreeEvents);
}

// The server's squad code: an obituary to one client carries the first
// client for kinds 9 and 10 and the second for 11 to 15; one to a squad
// reaches its members (not the joining client for kind 7) and carries the
// client for kinds 5, 7 and 8.
TEST_F(ObjectiveBuiltinsTest, TheServersSquadObituariesReachTheirClients)
{
    Squad_CreateForClient(0, TEAM_ALLIES);
    Squad_Join(1, 0);
    // Player 2 is on the axis team, and the script built-in refuses this same join. The server's
    // function accepts it, which gives the squad a third member to act as the client who joins.
    Squad_Join(2, 0);
    const int word = Word(0);
    const int squad = word & 0x3f;
    ASSERT_NE(word, 0);
    ASSERT_EQ(Word(2), word);

    struct
    {
        int kind;
        std::vector<int> receivers;
        int parm0;
        int parm1;
    } const toClient[] = {
        {9, {3}, 0, squad}, {10, {3}, 0, squad}, {11, {3}, 3, 0}, {15, {3}, 3, 0}, {13, {3}, 3, 0}, {4, {3}, 0, 0},
    };
    for (const auto &c : toClient)
    {
        SCOPED_TRACE(c.kind);
        // Needed in each round, since the check below accepts exactly one squad obituary.
        ScriptCallTable_FreeEvents();
        G_SquadObituaryToClient(0, c.kind, 3);
        ExpectSquadObituary(c.kind, c.receivers, c.parm0, c.parm1);
    }

    struct
    {
        int kind;
        std::vector<int> receivers;
        int parm0;
        int parm1;
    } const toSquad[] = {
        {5, {0, 1, 2}, 2, squad},
        {7, {0, 1}, 2, squad},
        {8, {0, 1, 2}, 2, squad},
        {9, {0, 1, 2}, 0, 0},
    };
    for (const auto &c : toSquad)
    {
        SCOPED_TRACE(c.kind);
        ScriptCallTable_FreeEvents();
        // The squad is given by its whole word, not by the 6-bit id that the event carries.
        G_SquadObituaryToSquad(word, c.kind, 2);
        ExpectSquadObituary(c.kind, c.receivers, c.parm0, c.parm1);
    }
}
}  // namespace
