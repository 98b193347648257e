// The shared helpers: velocity clip, touch list, stance queries, sprint time,
// item reach and pickup rules, the prone-space test, config-string
// categories and hud element fades.
#include "tests/playersim/pm_test_support.h"
#include "tests/support/error_capture.h"

#include "universal/com_math.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using BgHelpersTest = PmTest;

TEST_F(BgHelpersTest, ClippingPushesOutOfThePlaneAndKeepsMostOfAnExit)
{
    const float floor[3] = {0.0f, 0.0f, 1.0f};
    // Speed along the normal is cut to a thousandth of its size and always ends up pointing away
    // from the plane: -100 and +100 both come out as +0.1. The 50 along the floor is untouched.
    const struct
    {
        float in[3];
        float out[3];
    } cases[] = {
        {{0, 0, -100}, {0, 0, 0.1f}},
        {{50, 0, -100}, {50, 0, 0.1f}},
        {{0, 0, 100}, {0, 0, 0.1f}},
    };
    for (const auto &c : cases)
    {
        float out[3];
        PM_ClipVelocity(c.in, floor, out);
        // The 0.1 is what is left after subtracting two numbers near 100, so float rounding of a
        // few millionths gets into it. An exact comparison would fail.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], c.out[i], 1e-4f) << c.in[2] << " " << i;
    }
}

TEST_F(BgHelpersTest, TheTouchListSkipsTheWorldAndDuplicatesAndHoldsAtMost32)
{
    PM_AddTouchEntity(pm.get(), ENTITYNUM_WORLD);
    PM_AddTouchEntity(pm.get(), 5);
    PM_AddTouchEntity(pm.get(), 5);
    EXPECT_EQ(pm->touchCount, 1);
    // Entity 5 already sits in slot 0, so of the 40 distinct numbers offered here 100 to 130 fill
    // slots 1 to 31. The last nine, 131 to 139, are dropped without pushing out an earlier entry.
    for (int i = 100; i < 140; i++)
        PM_AddTouchEntity(pm.get(), i);
    EXPECT_EQ(pm->touchCount, 32);
    EXPECT_EQ(pm->touchEntities[31], 130);
}

TEST_F(BgHelpersTest, StanceAndTransitionTimesFollowTheViewHeight)
{
    // Height 22 is the one whose answer depends on the water: stance 1 when dry, 2 at water level
    // 1 and 0 at level 2. Height 8 gives 0, the same as the full height of 60.
    const struct
    {
        int height;
        int waterLevel;
        int stance;
    } cases[] = {{60, 0, 0}, {40, 0, 2}, {11, 0, 1}, {22, 0, 1}, {22, 1, 2}, {22, 2, 0}, {8, 0, 0}};
    for (const auto &c : cases)
    {
        ps->viewHeightTarget = c.height;
        ps->waterLevel = c.waterLevel;
        EXPECT_EQ(BG_GetPlayerStance(ps.get()), c.stance) << c.height << " " << c.waterLevel;
    }
    EXPECT_EQ(BG_GetViewHeightLerpTime(ps.get(), 11, 1), 400);
    // Target 40 is asked for with both values of the last argument because its time differs: 400
    // ms with 0, 200 ms with 1.
    EXPECT_EQ(BG_GetViewHeightLerpTime(ps.get(), 40, 0), 400);
    EXPECT_EQ(BG_GetViewHeightLerpTime(ps.get(), 40, 1), 200);
    EXPECT_EQ(BG_GetViewHeightLerpTime(ps.get(), 60, 0), 200);
}

// The callback that replaces weaponMoveParams captures nothing, so it reads the scale from here.
// The scale must be set before each query.
float weaponSprintScale;

TEST_F(BgHelpersTest, MaximumSprintTimeWithWeaponScaleAndPerk)
{
    bg_moveSeams.weaponMoveParams = [](int, WeaponMoveParams *params) {
        *params = WeaponMoveParams{false, 1.0f, 1.0f, weaponSprintScale};
        return true;
    };
    // The plain time of 4000 ms is multiplied by the weapon scale and doubled by the perk: 4000 *
    // 1.75 * 2 = 14000. A scale of 2.5 would give 20000, which is cut to 16383 (2^14 - 1). With
    // the vehicle flag, scale 1 gives 740 instead of 4000.
    const struct
    {
        float scale;
        bool perk;
        bool vehicle;
        int expected;
    } cases[] = {
        {1.0f, false, false, 4000}, {1.75f, true, false, 14000}, {2.5f, true, false, 16383}, {1.0f, false, true, 740}};
    for (const auto &c : cases)
    {
        weaponSprintScale = c.scale;
        ps->perks = c.perk ? 1 << PERK_LONGERSPRINT : 0;
        ps->eFlags = c.vehicle ? 0x4000 : 0;
        EXPECT_EQ(BG_GetMaxSprintTime(ps.get()), c.expected) << c.scale;
    }
    // Only the order of the two times decides here: a start at 100 after an end at 50 counts as a
    // sprint still running, while an end at 150 closes it.
    ps->sprintState.lastSprintStart = 100;
    ps->sprintState.lastSprintEnd = 50;
    EXPECT_TRUE(G_ClientHasPendingTimer(ps.get()));
    ps->sprintState.lastSprintEnd = 150;
    EXPECT_FALSE(G_ClientHasPendingTimer(ps.get()));
}

TEST_F(BgHelpersTest, GroundSurfaceTypesAndAudibleFootsteps)
{
    // The surface type sits in the flag bits from 20 upwards, and SURF_NOSTEPS overrides it with
    // 0. The player may be null, in which case there is no water level to consider.
    EXPECT_EQ(PM_GroundSurfaceType(nullptr, 7 << 20), 7);
    EXPECT_EQ(PM_GroundSurfaceType(nullptr, (7 << 20) | SURF_NOSTEPS), 0);
    // Standing in water replaces the material altogether: the flags still say 7, but the answer is
    // 20.
    ps->waterLevel = 1;
    EXPECT_EQ(PM_GroundSurfaceType(ps.get(), 7 << 20), 20);
    // The footstep checks below use the same player, so the water has to go before they run.
    ps->waterLevel = 0;
    pm->horizontalSpeed = 100.0f;
    EXPECT_TRUE(PM_FootstepsAudible(pm.get()));
    // Each of the two refusals changes one thing from the audible case of height 60 at speed 100:
    // first the height drops to 40, then, with the height put back, the speed drops to 59.
    ps->viewHeightTarget = 40;
    EXPECT_FALSE(PM_FootstepsAudible(pm.get()));
    ps->viewHeightTarget = 60;
    pm->horizontalSpeed = 59.0f;
    EXPECT_FALSE(PM_FootstepsAudible(pm.get()));
}

TEST_F(BgHelpersTest, AnItemIsInReachWithin36UnitsAcross18BelowAnd88Above)
{
    EntityNetState item{};
    // A stationary trajectory yields trBase at any time, so the time 0 handed to the reach test
    // has no influence on the result.
    item.lerp.pos.trType = TR_STATIONARY;
    // The edges count as in reach: -18 passes and -18.5 does not. Across, the limit holds for each
    // axis by itself, so the area is a square and not a circle: (36, -36) is about 51 units away
    // and still in reach.
    const struct
    {
        float offset[3];
        bool inReach;
    } cases[] = {{{0, 0, -18}, true},    {{0, 0, -18.5f}, false}, {{0, 0, 88}, true},
                 {{0, 0, 88.5f}, false}, {{36, -36, 0}, true},    {{36.5f, 0, 0}, false}};
    for (const auto &c : cases)
    {
        // Item and player both sit around 100 rather than at the origin, so the test depends on
        // their difference. 100 plus a multiple of 0.5 is exact in float, so no rounding blurs the
        // edge cases.
        for (int i = 0; i < 3; i++)
            item.lerp.pos.trBase[i] = 100.0f + c.offset[i];
        ps->origin[0] = ps->origin[1] = ps->origin[2] = 100.0f;
        EXPECT_EQ(BG_PlayerWithinItemReach(ps.get(), &item, 0), c.inReach) << c.offset[0] << " " << c.offset[2];
    }
}

// A small registry: weapon 1 a rifle, 2 a flash grenade, 3 a smoke grenade,
// 4 a frag grenade, 5 a rifle with weapon 1 as its alternate.
bool ItemInfo(int weapon, WeaponItemInfo *info)
{
    // The empty first row lets the weapon number index the table directly. The first value of a
    // row tells the grenades apart (3 flash, 2 smoke, 1 frag, 0 for rifles) and the second is the
    // alternate weapon, 0 for none.
    static const WeaponItemInfo table[] = {
        {}, {0, 0, true, 1}, {3, 0, true, 2}, {2, 0, true, 3}, {1, 0, true, 4}, {0, 1, true, 5},
    };
    // The range is checked before the table is read. On a refusal *info is left as the caller had
    // it.
    if (weapon < 1 || weapon > 5)
        return false;
    *info = table[weapon];
    return true;
}
// What the ammoRoomForWeapon callback answers for any weapon. Like weaponSprintScale, it is global
// because the callback has no captures.
int ammoRoom;

TEST_F(BgHelpersTest, ItemPickupRules)
{
    // The count has to agree with the range that ItemInfo answers for. Adding a weapon to its
    // table means changing both.
    bg_moveSeams.weaponCount = [] { return 5; };
    bg_moveSeams.weaponItemInfo = ItemInfo;
    bg_moveSeams.ammoRoomForWeapon = [](const PlayerNetState *, int) { return ammoRoom; };
    // With this answer fixed to false, ammunition shared with another weapon cannot decide any of
    // the cases.
    bg_moveSeams.ownsWeaponUsingSameAmmo = [](const PlayerNetState *, int) { return false; };
    EntityNetState item{};
    item.eType = ET_ITEM;
    // Any number other than the player's own 0 will do, so that the item is not taken for one the
    // player dropped.
    item.clientNum = 63;
    ps->clientNum = 0;
    // Touching turns the rule for rifles round. Without a touch, a rifle is grabbed if it is not
    // owned, even with no room for ammunition. With a touch, it must be owned and there must be
    // room, so the rifle not owned is refused despite a room of 10. In the last row the index is
    // 256 * variant + weapon: 769 is weapon 1 in variant 3, and it is judged like weapon 1.
    const struct
    {
        const char *label;
        int index;
        int offhandSecondary;
        int owned;  // a weapon the player owns, 0 none
        bool touched;
        int room;
        bool grabbed;
    } cases[] = {
        {"a rifle not owned", 1, 0, 0, false, 0, true},
        {"a rifle already owned", 1, 0, 1, false, 0, false},
        {"touching an owned rifle with room", 1, 0, 1, true, 10, true},
        {"touching an owned rifle without room", 1, 0, 1, true, 0, false},
        {"touching a rifle not owned", 1, 0, 0, true, 10, false},
        {"a flash grenade without the secondary", 2, 0, 0, false, 0, false},
        {"a flash grenade with the secondary", 2, 1, 0, false, 0, true},
        {"a smoke grenade with the secondary", 3, 1, 0, false, 0, false},
        {"touching a frag grenade with room", 4, 0, 0, true, 5, true},
        {"an owned rifle whose alternate is not owned", 5, 0, 5, false, 0, true},
        {"a variant of a rifle not owned", 1 + 256 * 3, 0, 0, false, 0, true},
    };
    for (const auto &c : cases)
    {
        // The player is shared by all cases, so weapons owned in the previous one must be cleared
        // first. Ownership is one bit per weapon number, and the numbers up to 5 all lie in the
        // first word.
        std::memset(ps->weapons, 0, sizeof(ps->weapons));
        if (c.owned)
            ps->weapons[0] |= 1 << c.owned;
        ps->offhandSecondary = c.offhandSecondary;
        ammoRoom = c.room;
        item.index = c.index;
        EXPECT_EQ(BG_CanItemBeGrabbed(&item, ps.get(), c.touched), c.grabbed) << c.label;
    }
    // The player's own dropped item and a player who may not pick up.
    item.index = 1;
    // The last case left the player without weapons, so item 1 would be grabbed as in the first
    // case and only the matching client number refuses it. A new last case that owns weapon 1
    // would make both checks below pass for another reason.
    item.clientNum = 0;
    EXPECT_FALSE(BG_CanItemBeGrabbed(&item, ps.get(), false));
    // The foreign client number is put back so that the flag 0x80 alone accounts for the second
    // refusal.
    item.clientNum = 63;
    ps->weapFlags = 0x80;
    EXPECT_FALSE(BG_CanItemBeGrabbed(&item, ps.get(), false));
}

TEST_F(BgHelpersTest, ItemIndicesOutsideTheTableAreDropErrors)
{
    EntityNetState item{};
    item.eType = ET_ITEM;
    // Index 0 is refused like a negative one, so it cannot stand for "no item" in these calls.
    for (int index : {0, 4096, -3})
    {
        item.index = index;
        CapturedError error = Test_CaptureError([&] { BG_CanItemBeGrabbed(&item, ps.get(), false); });
        EXPECT_TRUE(error.raised);
        // "\025" is an octal escape, a single character of value 21 in front of the text, and it
        // takes part in the comparison. The 3 at the end is the ET_ITEM set above.
        EXPECT_EQ(error.message,
                  "\025BG_CanItemBeGrabbed: index out of range (index is " + std::to_string(index) + ", eType is 3)");
        error = Test_CaptureError([&] { BG_PlayerHasRoomForAllAmmoTypesOfEnt(&item, ps.get()); });
        EXPECT_EQ(error.message, "\025BG_PlayerHasRoomForAllAmmoTypesOfEnt: index out of range (index is " +
                                     std::to_string(index) + ", eType is 3)");
    }
    // An entry is the weapon number plus 256 for each variant: 7 + 2 * 256 = 519. The name
    // "none_mp" gives plain 0 although variant 1 is asked for, so the 256 is not added there.
    EXPECT_EQ(BG_WeaponItemEntry(7, 2), 7 + 512);
    EXPECT_EQ(BG_WeaponItemEntryByName("none_mp", 1), 0);
}

TEST_F(BgHelpersTest, ProneSpaceInTheAir)
{
    const float origin[3] = {0.0f, 0.0f, 100.0f};
    // Both pitches start away from 0, so the checks for 0 only pass if the call writes them.
    float torso = 5.0f;
    float waist = 5.0f;
    world.ClearFloor();
    // A clear body and no ground under the feet: fits, both pitches 0.
    EXPECT_TRUE(BG_TestProneSpace(0, origin, 15.0f, 30.0f, 0.0f, &torso, &waist, true, false, true, 1, 0, 50.0f));
    EXPECT_EQ(torso, 0.0f);
    EXPECT_EQ(waist, 0.0f);
    // A body trace that hits anything fails in the air.
    const float mins[3] = {-40.0f, -20.0f, 100.0f};
    // Yaw 0 faces along +x, so this box stands behind the player, where a lying body would stretch
    // out. It begins at the height of the origin, 100.
    const float maxs[3] = {-30.0f, 20.0f, 200.0f};
    world.AddBox(mins, maxs);
    EXPECT_FALSE(BG_TestProneSpace(0, origin, 15.0f, 30.0f, 0.0f, &torso, &waist, true, false, true, 1, 0, 50.0f));
}

TEST_F(BgHelpersTest, ProneSpaceOnTheGround)
{
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // A pitch left unwritten would still be 99, far outside the tolerance of half a degree.
    float torso = 99.0f;
    float waist = 99.0f;
    EXPECT_TRUE(BG_TestProneSpace(0, origin, 15.0f, 30.0f, 0.0f, &torso, &waist, false, true, true, 1, 0, 50.0f));
    EXPECT_NEAR(torso, 0.0f, 0.5f);
    EXPECT_NEAR(waist, 0.0f, 0.5f);
    // Not walkable ground refuses; so does a low ceiling over the player.
    EXPECT_FALSE(BG_TestProneSpace(0, origin, 15.0f, 30.0f, 0.0f, nullptr, nullptr, false, true, false, 1, 0, 50.0f));
    // The slab reaches 100 units to every side and its underside is at 20, lower than the 30
    // passed to the test. Both refusals also show that the pitch pointers may be null.
    const float mins[3] = {-100.0f, -100.0f, 20.0f};
    const float maxs[3] = {100.0f, 100.0f, 40.0f};
    world.AddBox(mins, maxs);
    EXPECT_FALSE(BG_TestProneSpace(0, origin, 15.0f, 30.0f, 0.0f, nullptr, nullptr, false, true, true, 1, 0, 50.0f));
}

TEST(BgConfigStringTest, CategoriesByIndex)
{
    // The indices sit on either side of category borders: QELINFO covers 21 to 148, which is 128
    // entries. An index before the first category, in a gap such as 149 or 2585, or past the last
    // one gives "UNKNOWN" and row 7.
    const struct
    {
        int index;
        const char *name;
        int row;
    } cases[] = {{20, "UNKNOWN", 7},        {21, "QELINFO", 0},        {148, "QELINFO", 0},
                 {149, "UNKNOWN", 7},       {1861, "MODELS", 3},       {2585, "UNKNOWN", 7},
                 {2586, "SCRIPT_MENUS", 4}, {2882, "STATUS_ICONS", 6}, {2883, "UNKNOWN", 7}};
    for (const auto &c : cases)
    {
        EXPECT_STREQ(BG_ConfigStringCategoryName(c.index), c.name) << c.index;
        EXPECT_EQ(BG_ConfigStringCategoryIndex(c.index), c.row) << c.index;
    }
    // Only the first index of a category counts as its start, so 310 fails although it directly
    // follows 309.
    EXPECT_TRUE(BG_IsConfigStringCategoryStart(309));
    EXPECT_FALSE(BG_IsConfigStringCategoryStart(310));
}

TEST(BgConfigStringTest, CategorySizesWarnAndOverflow)
{
    // The capture has to exist before the calls, since the warning shows up only as printed text.
    PrintCapture capture;
    BG_ValidateCategorySize(0, 115);
    BG_ValidateCategorySize(0, 116);
    const std::string printed = capture.Text();
    // 116 of 128 is past 90 percent, 115 is not.
    const std::string warning =
        "WARNING: constConfigString category CS_QELINFO is occupying more then 90 percent of the available space.\n";
    const size_t first = printed.find(warning);
    EXPECT_NE(first, std::string::npos);
    // Searching again from one character further on shows that the warning was printed once, for
    // 116 and not for 115 as well.
    EXPECT_EQ(printed.find(warning, first + 1), std::string::npos);
    // The size line for 115 must come before the warning. If it were missing, find would give
    // npos, the largest size_t, and the check would fail too.
    EXPECT_LT(printed.find("BG_ValidateCategorySize: constConfigString category CS_QELINFO size: 115 of 128\n"), first);
    // A full category is no longer a matter of a warning: a size of 8 in category 6 raises an
    // error.
    CapturedError error = Test_CaptureError([] { BG_ValidateCategorySize(6, 8); });
    EXPECT_EQ(error.message,
              "\025BG_ValidateCategorySize: constConfigString category CS_STATUS_ICONS has overflowed at 8.");
}

TEST(BgHudElemTest, FadesBlendFromTheOldColour)
{
    hudelem elem{};
    elem.fromColor.rgba = 0;
    elem.color.r = elem.color.g = elem.color.b = elem.color.a = 255;
    elem.fadeStartTime = 1000;
    elem.fadeTime = 500;
    HudElemColor result;
    // Half way through the fade, 250 of 500 ms, the exact value is 127.5, and the fraction is cut
    // off rather than rounded up.
    BG_HudElemFadeColor(&elem, 1250, &result);
    EXPECT_EQ(result.r, 127);
    EXPECT_EQ(result.a, 127);
    BG_HudElemFadeColor(&elem, 1500, &result);
    EXPECT_EQ(result.r, 255);
    // Before its start the fade holds the old colour. Carried on backwards, -100 of 500 ms would
    // give 255 * -0.2 = -51, which no colour byte can hold.
    BG_HudElemFadeColor(&elem, 900, &result);
    EXPECT_EQ(result.g, 0);
}

TEST(BgGridTest, PointsInACell)
{
    const float centre[3] = {64.0f, 64.0f, 32.0f};
    // 96.9 lies 32.9 from the centre, past the half size of 32, and still counts as inside, while
    // 97, at a distance of 33, does not. A cell accepts points up to just under one unit beyond
    // its half size.
    const float inside[3] = {96.9f, 32.5f, 40.0f};
    const float outside[3] = {97.0f, 64.0f, 32.0f};
    // Half sizes 2^(6-1) = 32 across and 2^(4-1) = 8 high.
    EXPECT_TRUE(BG_PointInGridCell(inside, 6, 4, centre));
    EXPECT_FALSE(BG_PointInGridCell(outside, 6, 4, centre));
}
}  // namespace

namespace
{
TEST(BgGridTest, SpansSumsAndClamps)
{
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    // Size 4 has a half size of 8, and the same extra unit applies: 8.9 is inside and 9.0 is not.
    EXPECT_TRUE(BG_ValueInGridSpan(8.9f, 4, 0.0f));
    EXPECT_FALSE(BG_ValueInGridSpan(9.0f, 4, 0.0f));
    // Each point lies inside the cell by itself; only the sum decides. a + b is (9, 5, 0), and its
    // x is just out. a + c is (8, 3, 0), which fits.
    const float a[3] = {5.0f, 5.0f, 0.0f};
    const float b[3] = {4.0f, 0.0f, 0.0f};
    EXPECT_FALSE(BG_PointSumInGridCell(a, b, 4, 4, centre));
    const float c[3] = {3.0f, -2.0f, 0.0f};
    EXPECT_TRUE(BG_PointSumInGridCell(a, c, 4, 4, centre));
    float out[3];
    const float far[3] = {100.0f, -100.0f, 3.0f};
    // Clamping goes to the half size itself, 8, without the extra unit of the inside tests, so a
    // clamped point always passes them. The 3 is already within range and stays.
    BG_ClampPointToGridCell(far, 4, 4, centre, out);
    EXPECT_FLOAT_EQ(out[0], 8.0f);
    EXPECT_FLOAT_EQ(out[1], -8.0f);
    EXPECT_FLOAT_EQ(out[2], 3.0f);
}

TEST(BgClientHelpersTest, StanceTableBobRateAndBentDirections)
{
    PmTest_RegisterDvars();
    EXPECT_EQ(BG_StanceMoveTableLookup(0, 0), 1);
    EXPECT_EQ(BG_StanceMoveTableLookup(2, 14), 16);
    EXPECT_EQ(BG_StanceMoveTableLookup(2, 5), 17);
    // 100 divided by 2 gives 50, which is then scaled by 0.24 or 0.5 depending on the other
    // arguments. A zero in place of the 2 gives a rate of 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(BG_ViewBobRate(1, 100.0f, 2.0f, 1, false), 50.0f * 0.24f);
    EXPECT_FLOAT_EQ(BG_ViewBobRate(0, 100.0f, 2.0f, 0, true), 50.0f * 0.5f);
    EXPECT_EQ(BG_ViewBobRate(0, 100.0f, 0.0f, 0, false), 0.0f);

    const float wall[3] = {-1.0f, 0.0f, 0.0f};
    // Neither this vector nor the wall has a z part, so the 0.7 demanded below must come from the
    // bending itself.
    const float up[3] = {0.0f, 0.0f, 0.0f};
    float d[3];
    BG_BendDirectionTowards(wall, up, d);
    EXPECT_GE(d[2], 0.7f);
    // A normal pointing straight along the preferred direction gives the
    // opposite start; the bend still ends.
    const float floor[3] = {0.0f, 0.0f, 1.0f};
    BG_BendDirectionTowards(floor, up, d);
    EXPECT_GE(d[2], 0.7f);
}
}  // namespace

namespace
{
using BgEyeTest = PmTest;

// The eye of the player in both forms: with the right vector from the yaw
// alone where that holds, and always from the whole angles.
void EyeInBothForms(const PlayerNetState *ps, float fromYaw[3], float whole[3])
{
    // The switch is a global, so its value is saved and put back; otherwise the choice made here
    // would leak into later tests.
    const bool saved = bg_eyeRightFromYaw;
    bg_eyeRightFromYaw = true;
    BG_PlayerEyePosition(ps, fromYaw, 0);
    bg_eyeRightFromYaw = false;
    BG_PlayerEyePosition(ps, whole, 0);
    bg_eyeRightFromYaw = saved;
}

TEST_F(BgEyeTest, TheEyeSitsAtTheViewHeightWithBobAndLeanAndNeverBelowEightUnits)
{
    ps->origin[0] = 100.0f;
    ps->origin[2] = 10.0f;
    ps->viewHeightCurrent = 60.0f;
    float eye[3];
    BG_PlayerEyePosition(ps.get(), eye, 0);
    EXPECT_FLOAT_EQ(eye[0], 100.0f);
    // Origin height 10 plus view height 60. The checks below start from this 70.
    EXPECT_FLOAT_EQ(eye[2], 70.0f);

    bg_moveSeams.eyeBobOffsets = [](const PlayerNetState *, float, float *vertical, float *horizontal) {
        *vertical = 2.0f;
        *horizontal = 1.0f;
    };
    BG_PlayerEyePosition(ps.get(), eye, 0);
    EXPECT_FLOAT_EQ(eye[2], 72.0f);
    EXPECT_NEAR(eye[1], -1.0f, 1e-5f);  // the right of yaw 0 is -y

    // Leaning right by the full amount moves the eye 20 units along the
    // rolled right vector.
    bg_moveSeams = bg_defaultMoveSeams;
    // The default seams are back by now, so the bob of 2 up and 1 sideways is gone and the lean is
    // measured from (100, 0, 70).
    ps->leanf = 1.0f;
    BG_PlayerEyePosition(ps.get(), eye, 0);
    EXPECT_NEAR(
        std::sqrt((eye[0] - 100.0f) * (eye[0] - 100.0f) + eye[1] * eye[1] + (eye[2] - 70.0f) * (eye[2] - 70.0f)), 20.0f,
        0.01f);
    // Almost all of the 20 units go sideways, towards -y; the roll leaves at most about 6 for the
    // height.
    EXPECT_LT(eye[1], -19.0f);

    ps->leanf = 0.0f;
    ps->viewHeightCurrent = 0.0f;
    BG_PlayerEyePosition(ps.get(), eye, 0);
    // With a view height of 0 the eye would sit at 10, but it is kept at least 8 above the origin:
    // 10 + 8 = 18.
    EXPECT_FLOAT_EQ(eye[2], 18.0f);
}

// The eye with the sway along the right vector from the yaw alone and from
// the whole right vector agrees to the bit: level and pitched views, yaws
// whose sine or cosine is (nearly) zero, a roll, angles and sways that are
// no finite number, an eye at height zero, a lean.
float g_swayForTest = 0.0f;

TEST_F(BgEyeTest, TheEyeIsTheSameWithTheRightVectorFromTheYawAlone)
{
    const float inf = INFINITY;
    const float nan = NAN;
    struct Case
    {
        float angles[3];
        float sway;
        float originZ;
        float lean;
    };
    // With a roll of 0 the right vector is (sin yaw, -cos yaw, 0) whatever the pitch, which is
    // what the short form relies on. A roll of 5 breaks that, and so does a pitch that is NaN,
    // because 0 * NaN is NaN and not 0. In such cases the short form has to give the same bytes as
    // the full one.
    const Case cases[] = {
        {{-20.0f, 37.0f, 0.0f}, 1.5f, 10.0f, 0.0f}, {{0.0f, 37.0f, 0.0f}, -0.75f, 10.0f, 0.0f},
        {{45.0f, 0.0f, 0.0f}, 1.0f, 10.0f, 0.0f},   {{45.0f, -0.0f, 0.0f}, 1.0f, 10.0f, 0.0f},
        {{45.0f, -0.0f, -0.0f}, 1.0f, 10.0f, 0.0f}, {{10.0f, 90.0f, 0.0f}, 1.0f, 10.0f, 0.0f},
        {{10.0f, 180.0f, 0.0f}, 1.0f, 10.0f, 0.0f}, {{10.0f, -270.0f, 0.0f}, 1.0f, 10.0f, 0.0f},
        {{10.0f, 37.0f, 5.0f}, 1.0f, 10.0f, 0.0f},  {{10.0f, 37.0f, -0.0f}, 1.0f, 10.0f, 0.0f},
        {{nan, 37.0f, 0.0f}, 1.0f, 10.0f, 0.0f},    {{10.0f, inf, 0.0f}, 1.0f, 10.0f, 0.0f},
        {{10.0f, 37.0f, 0.0f}, inf, 10.0f, 0.0f},   {{10.0f, 37.0f, 0.0f}, nan, 10.0f, 0.0f},
        {{10.0f, 37.0f, 0.0f}, 0.0f, 10.0f, 0.0f},  {{10.0f, 37.0f, 0.0f}, -0.0f, 10.0f, 0.0f},
        {{10.0f, 37.0f, 0.0f}, 1.0f, -60.0f, 0.0f}, {{-10.0f, 200.0f, 0.0f}, -1.0f, -60.0f, 0.0f},
        {{10.0f, 37.0f, 0.0f}, 1.0f, 10.0f, -0.5f}, {{1e30f, -1e30f, 0.0f}, 1.0f, 10.0f, 0.0f},
    };
    bg_moveSeams.eyeBobOffsets = [](const PlayerNetState *, float, float *vertical, float *horizontal) {
        *vertical = 0.0f;
        *horizontal = g_swayForTest;
    };
    for (const Case &c : cases)
    {
        Math_CopyVec3(c.angles, ps->viewangles);
        // Negative zero is the strictest start: adding +0 turns it into +0, while adding -0 leaves
        // it alone. A zero of the wrong sign in the right vector therefore shows in the result.
        ps->origin[0] = -0.0f;
        ps->origin[1] = -0.0f;
        ps->origin[2] = c.originZ;
        ps->viewHeightCurrent = 60.0f;
        ps->leanf = c.lean;
        g_swayForTest = c.sway;
        float fromYaw[3];
        float whole[3];
        EyeInBothForms(ps.get(), fromYaw, whole);
        // Comparing bytes tells -0 from +0 and accepts equal NaN patterns. A float comparison
        // would do the opposite on both counts.
        EXPECT_EQ(std::memcmp(fromYaw, whole, sizeof(whole)), 0)
            << "angles " << c.angles[0] << " " << c.angles[1] << " " << c.angles[2] << ", sway " << c.sway
            << ", origin height " << c.originZ << ": " << fromYaw[0] << " " << fromYaw[1] << " " << fromYaw[2]
            << " against " << whole[0] << " " << whole[1] << " " << whole[2];
    }

    // The players' own bob, walking every way the yaw can face.
    bg_moveSeams = bg_defaultMoveSeams;
    ps->origin[2] = 10.0f;
    ps->velocity[0] = 120.0f;
    ps->velocity[1] = 90.0f;
    ps->viewangles[0] = 12.5f;
    ps->viewangles[2] = 0.0f;
    // 720 steps of half a degree run from -180 to 179.5. The halves are exact in float, so -90, 0
    // and 90 are hit precisely. The bob cycle moves along with the yaw, so the sway varies too.
    for (int step = 0; step < 720; step++)
    {
        ps->viewangles[1] = -180.0f + 0.5f * static_cast<float>(step);
        ps->bobCycle = step;
        float fromYaw[3];
        float whole[3];
        EyeInBothForms(ps.get(), fromYaw, whole);
        // ASSERT ends the test at the first yaw that differs, where EXPECT could print up to 720
        // failures.
        ASSERT_EQ(std::memcmp(fromYaw, whole, sizeof(whole)), 0) << "yaw " << ps->viewangles[1];
    }
}
}  // namespace
