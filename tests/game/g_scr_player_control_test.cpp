// The player methods of buttons, controls, placing and the player's
// situation, called by a test script on a connected player, on a script
// model and on a hud element, with good and bad arguments.
#include "tests/game/g_scr_method_fixture.h"

#include "playersim/bg_events.h"
#include "universal/dvar.h"

#include <string>
#include <vector>

namespace
{
// Runs short script fragments against one player and checks their reports, their errors and the
// client fields they change. The rows go through RunRows in order, each with an optional setup
// before its script and check after it. Many rows continue from the state the previous one left,
// so moving or removing one can break those that follow. In the fragments self is the player, h
// the hud element and e the script model. The six button reports always come in the order use,
// attack, ads, melee, frag, secondary offhand.
const char BUTTON_REPORTS[] = "report(self usebuttonpressed()); report(self attackbuttonpressed());"
                              " report(self adsbuttonpressed()); report(self meleebuttonpressed());"
                              " report(self fragbuttonpressed()); report(self secondaryoffhandbuttonpressed());";

using Reports = std::vector<std::string>;
}  // namespace

// One test holds all rows because they share the player; the small lambdas below build the setups
// and checks, capturing the player's state by reference and the row's numbers by copy.
TEST_F(ScriptMethodTest, PlayerInputControlAndPositionMethods)
{
    GameClient &client = Client();
    PlayerNetState &ps = Ps();
    // Sets the held and latched masks together, since a button counts when its bit is in either.
    // Latched 0x8 alone reports only use, while the row that reports all six has no 0x8, so use
    // also answers to another bit.
    auto buttons = [&client](uint32_t held, uint32_t latched) {
        return [&client, held, latched] {
            client.buttons = held;
            client.latchedButtons = latched;
        };
    };
    // Sets both inputs of isonground: a ground entity other than ENTITYNUM_NONE counts, and so
    // does any of the flags 0x100, 0x200 and 0x4000 without one. Of the flags tried, only 0x4000
    // also means being in a vehicle.
    auto eflags = [&ps](int flags, int ground) {
        return [&ps, flags, ground] {
            ps.eFlags = flags;
            ps.groundEntityNum = ground;
        };
    };
    // Gives a setup that stores the starting mask and a check of the result, so each spectating
    // row stands on its own and does not depend on the one before.
    auto spectateMask = [&client](uint32_t start, uint32_t expected) {
        return std::make_pair([&client, start] { client.noSpectateMask = start; },
                              [&client, expected] { EXPECT_EQ(client.noSpectateMask, expected); });
    };
    // Forbidding freelook sets 0x10.
    const auto freelookOff = spectateMask(0, 0x10);
    // Allowing axis clears 0x2 and keeps the other bits: 0x17 becomes 0x15.
    const auto axisOn = spectateMask(0x17, 0x15);
    // Allowing allies clears 0x4, so 0x15 becomes 0x11.
    const auto alliesOn = spectateMask(0x15, 0x11);
    // Allowing "none" clears 0x1 and leaves only the freelook bit.
    const auto noneOn = spectateMask(0x11, 0x10);
    // Start and result are equal because an unknown team name must raise its error without
    // touching the mask.
    const auto badTeam = spectateMask(0x10, 0x10);
    // The voice time is worked out when the row runs, from the level time at that moment. With a
    // duration of 200, an age of 199 still counts as talking and 200 does not; an age of -5, a
    // packet later than now, does not either.
    auto talking = [&client](int since) {
        return [&client, since] {
            Dvar_AssignInt(g_voiceChatTalkingDuration, 200);
            client.lastVoiceTime = level.time - since;
        };
    };
    // Compares the whole value, so bits that should be kept are checked too. From 0x1 the three
    // disable calls give 0x381, enabling offhand weapons clears 0x100 to leave 0x281, and the last
    // two enables return to 0x1.
    auto weapFlags = [&ps](int expected) { return [&ps, expected] { EXPECT_EQ(ps.weapFlags, expected); }; };
    // Also compares the whole value: forbidding jump and sprint adds 0x80000 and 0x40000 to the
    // crouched bit, giving 0xC0002, and each is cleared by its own call. Any nonzero argument
    // allows, as the 7 shows.
    auto pmFlags = [&ps](int expected) { return [&ps, expected] { EXPECT_EQ(ps.pm_flags, expected); }; };
    // Carries the sequence from a row's setup to its check, so it has to outlive both.
    int eventSequence = 0;
    // Stands in as the parent link for the last row; only its address is used here.
    TagLink link{};

    // The order is part of the test: a row with a null setup works on what the rows above it left
    // behind.
    const std::vector<MethodRow> rows = {
        // Every method but buttonpressed checks its object first.
        {"h freezecontrols(1);", {}, "not an entity"},
        {"e freezecontrols(1);", {}, "entity 100 is not a player"},
        {"e usebuttonpressed();", {}, "entity 100 is not a player"},
        {"e setorigin((1, 2, 3));", {}, "entity 100 is not a player"},
        {"report(h buttonpressed()); report(e buttonpressed(\"use\")); report(self buttonpressed());",
         {"int 0", "int 0", "int 0"}},

        // The buttons of the newest command or pressed since the last client frame.
        {BUTTON_REPORTS, {"int 1", "int 0", "int 0", "int 0", "int 0", "int 0"}, "", {}, buttons(0, 0x8)},
        {BUTTON_REPORTS,
         {"int 1", "int 1", "int 1", "int 1", "int 1", "int 1"},
         "",
         {},
         buttons(0x1 | 0x4, 0x20 | 0x800 | 0x4000 | 0x8000)},
        {BUTTON_REPORTS, {"int 0", "int 0", "int 0", "int 0", "int 0", "int 0"}, "", {}, buttons(0x2 | 0x400, 0x10)},
        {"report(self playerads());", {"float 0.25"}, "", {}, [&ps] { ps.fWeaponPosFrac = 0.25f; }},

        // On the ground, on a turret or in a vehicle.
        {"report(self isonground());", {"int 0"}, "", {}, eflags(0, ENTITYNUM_NONE)},
        {"report(self isonground());", {"int 1"}, "", {}, eflags(0, ENTITYNUM_WORLD)},
        {"report(self isonground());", {"int 1"}, "", {}, eflags(0x100, ENTITYNUM_NONE)},
        {"report(self isonground());", {"int 1"}, "", {}, eflags(0x200, ENTITYNUM_NONE)},
        {"report(self isonground()); report(self isinvehicle());",
         {"int 1", "int 1"},
         "",
         {},
         eflags(0x4000, ENTITYNUM_NONE)},
        {"report(self isinvehicle()); report(self getvehicleoccupied());",
         {"int 0", "undefined"},
         "",
         {},
         eflags(0x100, 0)},
        {"report(self getvehicleoccupied());",
         {"entity 101"},
         "",
         {},
         [&ps, this] {
             // This flag stays set for the next row, which removes only the owner and so reaches
             // the error for a vehicle without one.
             ps.eFlags = 0x4000;
             EntHandle_Set(&player_->r.ownerNum, Entity(101));
         }},
        {"report(self getvehicleoccupied());",
         {},
         "Player Tester is attached to a vehicle but has no owner",
         {},
         [&client, this] {
             // The error text quotes the client's name, so it must be known before the call.
             std::strcpy(client.clientState.name, "Tester");
             EntHandle_Set(&player_->r.ownerNum, nullptr);
         }},

        {"self pingplayer();",
         {},
         "",
         {},
         eflags(0, ENTITYNUM_NONE),
         [&ps, &client] {
             // The setup cleared the flags, so the ping bit must be the only one set.
             EXPECT_EQ(ps.eFlags, 0x400000);
             EXPECT_EQ(client.compassPingEndTime, level.time + 3000);
         }},

        // Controls taken away and given back.
        {"self freezecontrols(3);", {}, "", {}, nullptr, [&client] { EXPECT_EQ(client.freezeControls, 3); }},
        {"self freezecontrols(0);", {}, "", {}, nullptr, [&client] { EXPECT_EQ(client.freezeControls, 0); }},
        {"self disableweapons(); self disableoffhandweapons(); self disableweaponcycling();",
         {},
         "",
         {},
         [&ps] { ps.weapFlags = 0x1; },
         weapFlags(0x381)},
        {"self enableoffhandweapons();", {}, "", {}, nullptr, weapFlags(0x281)},
        {"self enableweapons(); self enableweaponcycling();", {}, "", {}, nullptr, weapFlags(0x1)},
        {"self allowads(0);",
         {},
         "",
         {},
         [&ps, &eventSequence] {
             // Saved before the call, because the check needs both the old number and its
             // successor.
             eventSequence = ps.eventSequence;
             ps.pm_flags = PMF_AIMING;
         },
         [&ps, &eventSequence] {
             // The 0x1 left by the earlier rows is kept and 0x20 is added.
             EXPECT_EQ(ps.weapFlags, 0x21);
             EXPECT_EQ(ps.pm_flags & PMF_AIMING, 0);
             // The sequence wraps at eight bits: 255 is followed by 0.
             EXPECT_EQ(ps.eventSequence, (eventSequence + 1) & 0xFF);
             // The event sits in the slot of the old sequence number, in a ring of four. With
             // sequence 6 it is in slot 2 and the counter then reads 7.
             EXPECT_EQ(ps.events[eventSequence & 3], EV_RESET_ADS);
         }},
        {"self allowads(1);", {}, "", {}, nullptr, weapFlags(0x1)},
        {"self allowads();", {}, "USAGE: <player> allowads( <boolean> )\n"},
        {"self allowads(0, 1);", {}, "USAGE: <player> allowads( <boolean> )\n", {}, nullptr, weapFlags(0x1)},
        {"self allowjump(0); self allowsprint(0);",
         {},
         "",
         {},
         [&ps] { ps.pm_flags = PMF_CROUCHED; },
         pmFlags(0xC0002)},
        {"self allowjump(1);", {}, "", {}, nullptr, pmFlags(0x40002)},
        {"self allowsprint(7);", {}, "", {}, nullptr, pmFlags(PMF_CROUCHED)},
        {"self setentertime(12345);", {}, "", {}, nullptr, [&client] { EXPECT_EQ(client.enterTime, 12345); }},

        // Talking within g_voiceChatTalkingDuration of the last voice packet.
        {"report(self istalking());", {"int 1"}, "", {}, talking(0)},
        {"report(self istalking());", {"int 1"}, "", {}, talking(199)},
        {"report(self istalking());", {"int 0"}, "", {}, talking(200)},
        {"report(self istalking());", {"int 0"}, "", {}, talking(-5)},

        // Spectating limits: a set bit forbids.
        {"self allowspectateteam(\"freelook\", 0);", {}, "", {}, freelookOff.first, freelookOff.second},
        {"self allowspectateteam(\"axis\", 1);", {}, "", {}, axisOn.first, axisOn.second},
        {"self allowspectateteam(\"allies\", 1);", {}, "", {}, alliesOn.first, alliesOn.second},
        {"self allowspectateteam(\"none\", 1);", {}, "", {}, noneOn.first, noneOn.second},
        {"self allowspectateteam(\"spectator\", 0);",
         {},
         "team must be \"axis\", \"allies\", \"none\", or \"freelook\"",
         {},
         badTeam.first,
         badTeam.second},

        // Placing and turning the player.
        {"self setorigin((10, -20, 30)); report(self getplayerangles());",
         {"vector 0 0 0"},
         "",
         {},
         [&ps] {
             // Starts with no flags, so the 0x2 found afterwards must come from setorigin. The
             // angles are zeroed as well, to show that placing the player does not turn it.
             ps.eFlags = 0;
             for (float &angle : ps.viewangles)
                 angle = 0.0f;
         },
         [&ps, this] {
             EXPECT_EQ(ps.origin[0], 10.0f);
             EXPECT_EQ(ps.origin[1], -20.0f);
             // The player is put one unit above the height asked for, 31 for 30.
             EXPECT_EQ(ps.origin[2], 31.0f);
             EXPECT_EQ(ps.eFlags, 0x2);
             // The entity's own origin and its trajectory base must follow the player state, or
             // the three would disagree about where the player is.
             EXPECT_EQ(player_->r.currentOrigin[2], 31.0f);
             EXPECT_EQ(player_->s.lerp.pos.trBase[2], 31.0f);
             EXPECT_TRUE(player_->r.linked);
         }},
        {"self setorigin((0.5, 0, 0)); self setorigin((4, 5, 6));",
         {},
         "",
         {},
         nullptr,
         [&ps, this] {
             // Two more placements starting from 0x2 end with 0x2 again.
             EXPECT_EQ(ps.eFlags, 0x2);
             EXPECT_EQ(ps.origin[2], 7.0f);
             EXPECT_EQ(player_->r.currentOrigin[0], 4.0f);
         }},
        {"self setorigin(5);", {}, "type int is not a vector"},
        {"self setplayerangles((10, 90, 0)); report(self getplayerangles());",
         {"vector 10 90 0"},
         "",
         {},
         [this] { player_->r.currentAngles[0] = 45.0f; },
         [&ps, this] {
             EXPECT_EQ(ps.viewangles[1], 90.0f);
             // Without a parent the entity's pitch is reset from 45 to 0 while the view keeps its
             // pitch of 10; yaw goes to both.
             EXPECT_EQ(player_->r.currentAngles[0], 0.0f);
             EXPECT_EQ(player_->r.currentAngles[1], 90.0f);
         }},
        // A player hanging on a parent entity keeps the pitch.
        {"self setplayerangles((10, 45, 0));",
         {},
         "",
         {},
         [this, &link] { player_->tagLink = &link; },
         [this] {
             EXPECT_EQ(player_->r.currentAngles[0], 10.0f);
             // Must be cleared before the test ends, since link is a local variable and the player
             // would keep a pointer to it.
             player_->tagLink = nullptr;
         }},
    };
    RunRows("gplayercontrol", rows);
}
