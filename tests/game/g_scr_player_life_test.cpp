// The player methods of perks, rank, identity and life, called by a test
// script on a connected player with good and bad arguments: the masks and
// client-state values they store, the values they yield and their errors;
// and the moving copy of the body that cloneplayer leaves behind.
#include "game/g_client_local.h"
#include "tests/game/g_player_method_fixture.h"

#include "playersim/playersim.h"
#include "universal/dvar.h"

#include <cstdint>
#include <functional>

namespace
{
using namespace player_method_test;

// Several wrappers call the same method with different numbers of arguments, because the tests
// also cover the usage errors for too many. Wrappers around methods that yield a value pass it to
// report, so that the test can compare it as text.
const char SCRIPT[] = R"(
setperk1(p) { self setperk(p); }
hasperk1(p) { report(self hasperk(p)); }
unsetperk1(p) { self unsetperk(p); }
clearperks0() { self clearperks(); }
setrank1(r) { self setrank(r); }
setrank2(r, p) { self setrank(r, p); }
getguid0() { report(self getguid()); }
getguid1(a) { report(self getguid(a)); }
getpuid0() { report(self getpuid()); }
getpuid1(a) { report(self getpuid(a)); }
getpuid2(a, b) { report(self getpuid(a, b)); }
revive0() { self revive(); }
suicide0() { self suicide(); }
spawn2(o, a) { self spawn(o, a); }
cloneplayer1(t) { report(self cloneplayer(t)); }
)";

const std::vector<std::string> FUNCTIONS = {
    "setperk1", "hasperk1", "unsetperk1", "clearperks0", "setrank1", "setrank2", "getguid0",     "getguid1",
    "getpuid0", "getpuid1", "getpuid2",   "revive0",     "suicide0", "spawn2",   "cloneplayer1",
};

// Unsigned to match Masks, which casts both stored masks before comparing them.
constexpr uint32_t PISTOL_DEATH = 1u << 8;  // specialty_pistoldeath
constexpr uint32_t FAST_RELOAD = 1u << 3;   // specialty_fastreload

class PlayerLifeTest : public PlayerMethodTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        Load("gplayerlife", SCRIPT, FUNCTIONS);
        // The corpse ring is global and outlasts a test, so each slot is emptied here, with -1 for
        // no entity. Otherwise a clone could try to reuse an entity recorded by an earlier test.
        for (CorpseSlot &slot : g_playerCorpseSlots)
        {
            slot.animTree = nullptr;
            slot.entityNum = -1;
        }
    }

    void TearDown() override
    {
        // Clones are linked into the clip map, so they are unlinked before it is reset.
        UnlinkAllEntities();
        CM_ResetClipMap();
        PlayerMethodTest::TearDown();
    }

    static GameClient &Client() { return g_clients[0]; }
    // The perks are stored twice, in the player state and in the client state. Checking the two
    // together catches a method that updates one and forgets the other.
    static void Masks(uint32_t perks)
    {
        EXPECT_EQ(static_cast<uint32_t>(Client().ps.perks), perks);
        EXPECT_EQ(static_cast<uint32_t>(Client().clientState.perks), perks);
    }
};

// One script call and its outcome. An empty error text means the call must succeed; otherwise the
// text must occur somewhere in the error. A null check compares nothing beyond error and reports.
struct Row
{
    const char *function;
    std::vector<Arg> args;
    const char *error;
    Lines reports;
    std::function<void()> check = nullptr;
};

TEST_F(PlayerLifeTest, PerksRankAndIdentityStoreTheirValuesOrRaiseTheirErrors)
{
    // The rows share one player and run in order with no reset between them, so each builds on the
    // state the earlier ones left: the second setperk row expects both perk bits, and a failed
    // call must leave the stored values as they were. Inserting or moving a row can change what
    // the later ones should expect. The rank of -1 is refused because it is a very large number
    // when compared unsigned.
    const std::vector<Row> rows = {
        // Perks: one bit per perk of the perk table, kept in both masks.
        {"setperk1", {S("specialty_pistoldeath")}, "", {}, [] { Masks(PISTOL_DEATH); }},
        {"setperk1", {S("specialty_fastreload")}, "", {}, [] { Masks(PISTOL_DEATH | FAST_RELOAD); }},
        {"hasperk1", {S("specialty_pistoldeath")}, "", {"int 1"}},
        {"hasperk1", {S("specialty_rof")}, "", {"int 0"}},
        {"unsetperk1", {S("specialty_pistoldeath")}, "", {}, [] { Masks(FAST_RELOAD); }},
        {"hasperk1", {S("specialty_pistoldeath")}, "", {"int 0"}},
        {"setperk1", {S("specialty_nothing")}, "Unknown perk: specialty_nothing\n", {}, [] { Masks(FAST_RELOAD); }},
        {"hasperk1", {S("specialty_nothing")}, "Unknown perk: specialty_nothing\n", {}},
        {"unsetperk1", {S("")}, "Unknown perk: \n", {}, [] { Masks(FAST_RELOAD); }},
        {"clearperks0", {}, "", {}, [] { Masks(0); }},
        {"hasperk1", {S("specialty_fastreload")}, "", {"int 0"}},
        // Rank and prestige: 0 to 255 each, compared unsigned.
        {"setrank1", {I(10)}, "", {}, [] { EXPECT_EQ(Client().clientState.rank, 10); }},
        {"setrank2",
         {I(255), I(255)},
         "",
         {},
         [] {
             EXPECT_EQ(Client().clientState.rank, 255);
             EXPECT_EQ(Client().clientState.prestige, 255);
         }},
        {"setrank1",
         {I(256)},
         "'256' is an illegal rank value.  Must be less than 256.\n",
         {},
         [] { EXPECT_EQ(Client().clientState.rank, 255); }},
        {"setrank1", {I(-1)}, "'-1' is an illegal rank value.  Must be less than 256.\n", {}},
        {"setrank2",
         {I(10), I(300)},
         "'300' is an illegal prestige value.  Must be less than 256.\n",
         {},
         [] {
             // The rank is stored before the prestige is examined, so a call that fails on the
             // prestige of 300 still changes the rank from 255 to 10, while the prestige keeps its
             // old 255.
             EXPECT_EQ(Client().clientState.rank, 10);
             EXPECT_EQ(Client().clientState.prestige, 255);
         }},
        // Identity.
        {"getguid0", {}, "", {"int " + std::to_string(SV_GetClientGuid(0))}},
        {"getguid1", {I(1)}, "USAGE: self getGuid()\n", {}},
        {"getpuid0", {}, "", {"string 0"}},
        {"getpuid1", {I(1)}, "", {"string 0"}},
        {"getpuid2", {I(1), I(2)}, "USAGE: self getpuid()\n", {}},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.function);
        const std::string error = Run(Entity(0), row.function, row.args);
        if (row.error[0])
            EXPECT_NE(error.find(row.error), std::string::npos) << "error: " << error;
        else
            EXPECT_EQ(error, "");
        // Compared on failing rows too, where the list must be empty: a call that raises an error
        // must not report a value.
        EXPECT_EQ(g_reports, row.reports);
        if (row.check)
            row.check();
    }
    // An entity without a client. The same integer is passed to all three methods, even to
    // setperk, which takes a name, and the error must still be the one about the entity.
    G_InitEntityRecord(Entity(100));
    for (const char *function : {"setperk1", "setrank1", "getpuid1"})
        EXPECT_NE(Run(Entity(100), function, {I(1)}).find("entity 100 is not a player"), std::string::npos);
}

TEST_F(PlayerLifeTest, ReviveRestoresMaxHealthAndSuicideDropsEvenAGodModePlayer)
{
    gentity *ent = Entity(0);
    GameClient &client = Client();
    // A player down in last stand, with every field that revive should clear set to something
    // other than its cleared value.
    client.lastStand = 1;
    client.ps.pm_type = MOVE_LAST_STAND;
    client.maxhealth = 120;
    ent->health = 1;
    client.damageTaken = 30;
    client.damageNoDir = 1;
    client.ps.damageTimer = 400;
    client.ps.damageDuration = 400;
    ASSERT_EQ(Run(ent, "revive0"), "");
    EXPECT_EQ(client.lastStand, 0);
    EXPECT_EQ(client.ps.pm_type, MOVE_NORMAL);
    // The health comes from maxhealth, set to 120 above so that it can't be mistaken for a fixed
    // 100.
    EXPECT_EQ(ent->health, 120);
    EXPECT_EQ(client.damageTaken, 0);
    EXPECT_EQ(client.damageNoDir, 0);
    EXPECT_EQ(client.ps.damageTimer, 0);
    EXPECT_EQ(client.ps.damageDuration, 0);

    // The extra bit 0x1000 shows that suicide clears the two god mode flags and leaves the other
    // flags in place.
    ent->flags |= FL_GODMODE | FL_DEMI_GODMODE | 0x1000;
    client.ps.stats[STAT_HEALTH] = 120;
    ASSERT_EQ(Run(ent, "suicide0"), "");
    EXPECT_EQ(ent->flags, 0x1000);
    // Suicide leaves exactly 0 in both copies of the health, unlike a death by finishplayerdamage,
    // which stores -999 for an exact 0.
    EXPECT_EQ(ent->health, 0);
    EXPECT_EQ(client.ps.stats[STAT_HEALTH], 0);
}

TEST_F(PlayerLifeTest, SpawnPlacesThePlayerWhereTheScriptSays)
{
    GameClient &client = Client();
    // The count is compared relative to its starting value, since it may already have been raised
    // when the player was connected.
    const int spawns = client.ps.stats[STAT_SPAWN_COUNT];
    ASSERT_EQ(Run(Entity(0), "spawn2", {V(100, -50, 8), V(0, 90, 0)}), "");
    EXPECT_EQ(client.ps.origin[0], 100.0f);
    EXPECT_EQ(client.ps.origin[1], -50.0f);
    EXPECT_EQ(client.ps.stats[STAT_SPAWN_COUNT], spawns + 1);
    EXPECT_NE(Run(Entity(0), "spawn2", {S("here"), V(0, 0, 0)}).find("is not a vector"), std::string::npos);
}

TEST_F(PlayerLifeTest, ACloneIsAFallingCorpseOfThePlayersBodyAndTheRingReusesItsEntities)
{
    // A room the clones are linked into.
    mod_.Write("maps/mp/gplayerlife.mapbsp", TestBsp_BoxRoomFileText());
    LoadClipMap("maps/mp/gplayerlife.mapbsp");
    gentity *player = Entity(0);
    PlayerNetState &ps = Client().ps;
    const float origin[3] = {10, 20, 30};
    for (int k = 0; k < 3; k++)
    {
        // The clone's position is taken from the player state, but its angles from the entity, so
        // each is set where it is read.
        ps.origin[k] = origin[k];
        player->r.currentAngles[k] = 0.0f;
    }
    player->r.currentAngles[1] = 45.0f;
    ps.velocity[0] = 500.0f;
    ps.velocity[1] = -500.0f;
    ps.velocity[2] = 40.0f;
    // One flag that the clone must inherit and one that it sets for itself; the comparison below
    // masks the second out.
    ps.eFlags = 0x2 | 0x8;
    ps.legsAnim = 12;
    ps.torsoAnim = 34;
    player->model = 7;
    // Chosen below 500 so that the limit shows: the x speed of 500 becomes 80. The test against
    // the limit is signed, so -500 passes it unchanged.
    Dvar_AssignFloat(g_clonePlayerMaxVelocity, 80.0f);

    ASSERT_EQ(Run(player, "cloneplayer1", {I(1500)}), "");
    ASSERT_EQ(g_reports, Lines{"entity 64"});
    EXPECT_NE(printed_.find("Cloning Player entnum 0 5000\n"), std::string::npos) << printed_;
    const gentity *clone = Entity(64);
    EXPECT_EQ(clone->s.clientNum, 0);
    // 0x8 kept, 0x2 the clone's own, 0x10 and 0x40000 added.
    EXPECT_EQ(clone->s.lerp.eFlags & ~0x2, 0x8 | 0x10 | 0x40000);
    EXPECT_EQ(clone->r.currentOrigin[0], 10.0f);
    EXPECT_EQ(clone->r.currentOrigin[2], 30.0f);
    EXPECT_EQ(clone->r.currentAngles[1], 45.0f);
    EXPECT_EQ(clone->s.lerp.pos.trType, TR_GRAVITY);
    EXPECT_EQ(clone->s.lerp.pos.trTime, 5000);
    // Sideways speeds are lowered to the dvar; a negative one and the height stay.
    EXPECT_EQ(clone->s.lerp.pos.trDelta[0], 80.0f);
    EXPECT_EQ(clone->s.lerp.pos.trDelta[1], -500.0f);
    EXPECT_EQ(clone->s.lerp.pos.trDelta[2], 40.0f);
    EXPECT_EQ(clone->s.eType, ET_PLAYER_CORPSE);
    EXPECT_EQ(clone->physicsItem, 1);
    EXPECT_EQ(clone->model, 7);
    EXPECT_EQ(clone->s.groundEntityNum, ENTITYNUM_NONE);
    EXPECT_EQ(clone->r.svFlags, 2);
    EXPECT_EQ(clone->r.maxs[2], player->r.maxs[2]);
    EXPECT_EQ(clone->s.un2.anim.legsAnim, 12);
    EXPECT_EQ(clone->s.un2.anim.torsoAnim, 34);
    EXPECT_EQ(clone->r.contents, 0x4004000);
    EXPECT_TRUE(clone->r.linked);
    // The level time of 5000 plus the lifetime of 1500 passed by the script.
    EXPECT_EQ(clone->thinkTime, 6500);
    EXPECT_EQ(clone->handler, ENT_HANDLER_PLAYER_CLONE);
    // Asserted before use, because the index goes straight into the slot array on the next lines.
    ASSERT_GE(ps.corpseIndex, 0);
    ASSERT_LT(ps.corpseIndex, PLAYER_CORPSE_SLOTS);
    const CorpseSlot &slot = g_playerCorpseSlots[ps.corpseIndex];
    EXPECT_EQ(slot.entityNum, 64);
    EXPECT_EQ(slot.cloneTime, 5000);
    EXPECT_EQ(slot.falling, 1);

    // Seven more take entities 65 to 71; the ninth frees and reuses 64.
    for (int i = 1; i < 9; i++)
    {
        // Moves the clock on, so that a reused entity can be told from its first use by its start
        // time.
        level.time += 50;
        ASSERT_EQ(Run(player, "cloneplayer1", {I(1500)}), "");
        // The ring holds eight clones: i = 1 to 7 give entities 65 to 71, and i = 8 gives 64 + 0,
        // the oldest one again.
        EXPECT_EQ(g_reports, Lines{"entity " + std::to_string(64 + i % 8)});
    }
    EXPECT_EQ(g_playerCorpseSlots[ps.corpseIndex].entityNum, 64);
    // The level time is now 5000 + 8 x 50 = 5400, so entity 64 has been set up afresh and is not
    // the first clone left in place.
    EXPECT_EQ(Entity(64)->s.lerp.pos.trTime, level.time);
    // A lifetime beyond the int range ends at the last level time there is.
    ASSERT_EQ(Run(player, "cloneplayer1", {I(INT32_MAX)}), "");
    EXPECT_EQ(g_reports, Lines{"entity 65"});
    // 5400 + INT32_MAX would overflow to a time in the past, so the sum stops at INT32_MAX. The
    // clone takes entity 65, the next oldest in the ring.
    EXPECT_EQ(Entity(65)->thinkTime, INT32_MAX);
    G_InitEntityRecord(Entity(100));
    EXPECT_NE(Run(Entity(100), "cloneplayer1", {I(1)}).find("entity 100 is not a player"), std::string::npos);
}
}  // namespace
