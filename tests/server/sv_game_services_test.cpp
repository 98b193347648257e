// Services of the server that the game module calls at its edges: the
// persistent script arrays of the slots, the slot teams this server does not
// keep, the bullet dvar and the weapon of a bot's input.
#include "tests/server/sv_test_support.h"

#include "script/script.h"

#include <cstring>

namespace
{
constexpr int SCRIPT_INSTANCE_SERVER = 0;

class GameServicesTest : public ServerTest
{
protected:
    void TearDown() override
    {
        SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
        ServerTest::TearDown();
    }
};

TEST_F(GameServicesTest, DiscardingPersistentDataGivesEverySlotPastConnectingANewEmptyArray)
{
    Scr_InitVariablePools(SCRIPT_INSTANCE_SERVER);
    struct
    {
        int slot;
        int state;
        bool renewed;
    } const cases[] = {
        {0, CS_FREE, false},         {1, CS_ZOMBIE, false}, {2, CS_CONNECTED, true},
        {3, CS_CLIENTLOADING, true}, {4, CS_ACTIVE, true},
    };
    uint32_t before[5];
    for (const auto &c : cases)
    {
        OccupySlot(c.slot, c.state);
        before[c.slot] = Scr_NewArray(SCRIPT_INSTANCE_SERVER);
        // The test's own reference keeps the old array alive, so that a new
        // one cannot take its id.
        Scr_AddObjectRef(SCRIPT_INSTANCE_SERVER, before[c.slot]);
        svs.clients[c.slot].scriptObject = static_cast<int32_t>(before[c.slot]);
    }

    SV_ResetClientScriptObjects();

    for (const auto &c : cases)
    {
        const uint32_t now = static_cast<uint32_t>(svs.clients[c.slot].scriptObject);
        if (c.renewed)
        {
            EXPECT_NE(now, 0u) << c.slot;
            EXPECT_NE(now, before[c.slot]) << c.slot;
            EXPECT_EQ(Scr_ArraySize(SCRIPT_INSTANCE_SERVER, now), 0) << c.slot;
        }
        else
        {
            EXPECT_EQ(now, before[c.slot]) << c.slot;
        }
    }

    for (const auto &c : cases)
    {
        SV_ReleaseClientScriptObject(&svs.clients[c.slot]);
        if (c.renewed)
            Scr_ReleaseObject(SCRIPT_INSTANCE_SERVER, before[c.slot]);
        svs.clients[c.slot].state = CS_FREE;
    }
}

TEST_F(GameServicesTest, SlotTeamsAreNotKeptByTheServer)
{
    OccupySlot(5, CS_ACTIVE);
    SV_SetClientSlotTeam(5, 2);
    for (int slot : {0, 5, 63})
        EXPECT_EQ(SV_ClientSlotTeam(slot), 0) << slot;
}

TEST_F(GameServicesTest, ClientSideBulletsIsTheServersRecordOfTheDvar)
{
    ASSERT_NE(sv_clientSideBullets, nullptr);
    EXPECT_EQ(sv_clientSideBullets, Dvar_Lookup("sv_clientSideBullets"));
    EXPECT_TRUE(Dvar_GetBool(sv_clientSideBullets));  // clients make their own impacts by default
}

TEST_F(GameServicesTest, ABotsInputCarriesTheWeaponOfItsPlayerState)
{
    static PlayerNetState players[4];
    std::memset(players, 0, sizeof(players));
    players[2].weapon = 7;
    alignas(8) static uint8_t entities[4][64];
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities), 4, sizeof(entities[0]), players, sizeof(players[0]));
    OccupySlot(2, CS_CONNECTED);
    ServerClient *bot = &svs.clients[2];
    bot->isBot = 1;
    bot->gentity = reinterpret_cast<gentity *>(entities[2]);
    bot->lastInputCommand.weapon = 0;

    SV_BotInputStep(bot);
    EXPECT_EQ(int(bot->lastInputCommand.weapon), 7);

    players[2].weapon = 12;
    SV_BotInputStep(bot);
    EXPECT_EQ(int(bot->lastInputCommand.weapon), 12);
    bot->state = CS_FREE;
}
}  // namespace
