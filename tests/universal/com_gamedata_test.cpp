// The game-data hooks: skeletal-instance lookups, the weapon-definition owner
// and the menu-level test.
#include "universal/com_gamedata.h"

#include "animation/animation.h"
#include "server/server.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

// Checks lookups and state changes through the globals that the game code itself reads. The lookup
// test writes slot numbers straight into the server and client slot maps, where 0 means no
// instance, and compares the result with the record at that slot. The other two tests drive the
// weapon owner and the two dvars behind the menu check. Since these globals outlive a test, the
// slot entries and the running flag are put back at the end.
TEST(GameData, SkeletalInstanceLookups)
{
    EXPECT_EQ(DObj_FindForServerEntity(5), nullptr);  // slot 0: no instance
    dobj_serverSlotMap[5] = 17;
    EXPECT_EQ(DObj_FindForServerEntity(5), DObj_RecordAtSlot(17));
    EXPECT_NE(DObj_FindForServerEntity(5), nullptr);
    dobj_serverSlotMap[5] = 0;
    EXPECT_EQ(DObj_FindForServerEntity(-1), nullptr);
    EXPECT_EQ(DObj_FindForServerEntity(1024), nullptr);

    // Entity 1791 is the last index a client map accepts; 1792 is refused below.
    dobj_clientSlotMap[0][1791] = 3;
    EXPECT_EQ(DObj_FindForClientEntity(1791, 0), DObj_RecordAtSlot(3));
    EXPECT_EQ(DObj_FindForClientEntity(1791, 1 << 23), DObj_RecordAtSlot(3));  // only 23 bits count
    EXPECT_EQ(DObj_FindForClientEntity(1791, 1), nullptr);
    EXPECT_EQ(DObj_FindForClientEntity(1792, 0), nullptr);
    dobj_clientSlotMap[0][1791] = 0;
    EXPECT_EQ(DObj_FindForClientEntity(1791, 0), nullptr);
}

TEST(GameData, WeaponDefinitionOwner)
{
    Com_SetWeaponDefsOwner(1);
    Com_ReleaseWeaponDefs(2);  // another owner releases nothing
    EXPECT_EQ(Com_WeaponDefsOwner(), 1);
    Com_ReleaseWeaponDefs(1);
    EXPECT_EQ(Com_WeaponDefsOwner(), 0);
}

TEST(GameData, MenuLevel)
{
    if (!com_svRunning)
        com_svRunning = Dvar_DeclareBool("sv_running", false, DVAR_FLAG_READ_ONLY, "Server is running");
    // An existing dvar is reused, so the test works whether or not startup code declared it first.
    if (!sv_mapname)
        sv_mapname = Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "Current map name");
    Dvar_AssignText(sv_mapname, "menu_main");
    Dvar_AssignBool(com_svRunning, false);
    EXPECT_FALSE(Com_IsMenuLevel());
    Dvar_AssignBool(com_svRunning, true);
    EXPECT_TRUE(Com_IsMenuLevel());
    // The name test ignores case and looks at the start, so "mp_menu" fails.
    Dvar_AssignText(sv_mapname, "MENU_x");
    EXPECT_TRUE(Com_IsMenuLevel());
    Dvar_AssignText(sv_mapname, "mp_menu");
    EXPECT_FALSE(Com_IsMenuLevel());
    Dvar_AssignBool(com_svRunning, false);
}
