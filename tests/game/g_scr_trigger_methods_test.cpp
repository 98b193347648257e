// The entity methods of triggers, hint strings and path blockers, called by a
// test script on triggers of each kind, a script brush model, a script
// model, a hurt trigger, players and a hud element, with good and bad
// arguments.  Hint texts are single localization keys, whose composed text
// is the key itself.
#include "tests/game/g_scr_method_fixture.h"

#include <string>
#include <vector>

namespace
{
// The row scripts name these entities by literal number, as in ent(110) or ent(115), so changing a
// value here means changing the script text of each row that uses it.
constexpr int USE = 110;
constexpr int USE_TOUCH = 111;
constexpr int RADIUS = 112;
constexpr int DAMAGE = 113;
constexpr int BRUSH = 114;
constexpr int HURT = 115;

// Waits for one "trigger" notification and reports its name, then the user passed with it, giving
// the pair "string trigger", "entity 0" when self is the user. A row must start it with thread
// before calling useby, because waittill does not see a notification sent earlier.
const char PRELUDE[] = "watch() { self waittill(\"trigger\", who); report(\"trigger\"); report(who); }\n";

const char HINT_LIST[] = "List of valid hint type strings\n";
const char INHERIT_LINE[] = "HINT_INHERIT (for trigger_use or trigger_use_touch or trigger_radius entities only)\n";
// The order matches the numbers that setcursorhint stores, counted from 1: HINT_NOICON is 1,
// HINT_ACTIVATE is 3 and HINT_SPECTATOR is 6.
const char HINT_NAMES[] = "HINT_NOICON\nHINT_SEAT\nHINT_ACTIVATE\nHINT_HEALTH\nHINT_FRIENDLY\nHINT_SPECTATOR\n";

// Rows for both sethintstring and setrevivehintstring expect this same text.
const char HINT_KIND_ERROR[] =
    "The setHintString command only works on trigger_use, trigger_radius or trigger_use_touch entities.\n";
const char HINT_LIMIT_ERROR[] = "Too many different hintstring values. Max allowed is 32 different strings";

class TriggerMethodTest : public ScriptMethodTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the rest of this method writes to entities and sets
        // script strings.
        ScriptMethodTest::SetUp();
        const std::vector<std::pair<int, const char *>> kinds = {
            {USE, "trigger_use"},       {USE_TOUCH, "trigger_use_touch"}, {RADIUS, "trigger_radius"},
            {DAMAGE, "trigger_damage"}, {BRUSH, "script_brushmodel"},     {HURT, "trigger_hurt"},
        };
        for (const auto &[number, classname] : kinds)
        {
            gentity *ent = Entity(number);
            // The entities are told apart by class name, so one loop can stand in for spawning six
            // different kinds.
            G_SetScriptStringText(&ent->classname, classname);
            // "No hint" needs its own value because slot 0 is a real slot: the first text set,
            // HINT_OPEN, is expected there.
            ent->s.un1.hintStringSlot = HINT_STRING_NONE;
            // Zero would not mean unclaimed, since it is the entity number of the player self.
            ent->claimant = ENTITYNUM_NONE;
        }
        // The useby row on this entity expects the handler to change from this value to
        // ENT_HANDLER_TRIGGER_HURT_TOUCH.
        Entity(HURT)->handler = ENT_HANDLER_TRIGGER_HURT;
    }

    // Takes a slot counted from 0, as entities store it, and adds the base index of the hint
    // configstrings. A slot that holds no text reads as an empty string.
    static std::string HintText(int slot) { return SV_ConfigstringText(CS_USE_TRIG_STRINGS + slot); }
};
}  // namespace

// Rows build on state left by earlier rows, so their order is part of the test. For example,
// HINT_A joined with HINT_B lands in slot 1 only because HINT_OPEN already holds slot 0, and
// HINT_REVIVE then gets slot 2. Inserting a row that sets a new hint text shifts the later slot
// numbers.
TEST_F(TriggerMethodTest, TriggerHintStringAndPathMethods)
{
    auto at = [](int number) { return &g_entities[number]; };
    // Like the helpers after it, this returns a check instead of running it. The call happens
    // while the table is built, but the comparison must wait until the row's script has run.
    auto hintSlot = [at](int number, int slot) {
        // Captures are by value because the parameters no longer exist when the check is called.
        return [at, number, slot] { EXPECT_EQ(at(number)->s.un1.hintStringSlot, slot); };
    };
    // The stored value is the name's place in the printed list, or -1 for HINT_INHERIT.
    auto cursorHint = [at](int number, int value) {
        return [at, number, value] { EXPECT_EQ(at(number)->s.un3, value); };
    };
    // Expected values are 0 for no team, 1 for axis and 2 for allies. Unlike cursor hints, team
    // names are case sensitive: "Axis" in a revive hint gives 0.
    auto team = [at](int number, int value) {
        return [at, number, value] { EXPECT_EQ(at(number)->triggerTeam, value); };
    };
    // The value is the claiming player's entity number, 0 for self and 1 for q. On trigger 110 it
    // goes to 0 when self claims, stays 0 through q's claim and q's release, and becomes 1 once
    // self releases and q claims again.
    auto claimant = [at](int number, int value) {
        return [at, number, value] { EXPECT_EQ(at(number)->claimant, value); };
    };
    auto printedList = [this](bool inheritLine) {
        return [this, inheritLine] {
            // The inherit line belongs between the heading and the names, so the whole list is
            // compared as one contiguous text.
            const std::string expected = std::string(HINT_LIST) + (inheritLine ? INHERIT_LINE : "") + HINT_NAMES;
            EXPECT_NE(printed_.find(expected), std::string::npos) << printed_;
        };
    };

    // A row gives the script, the expected reports and the expected error, empty when the call
    // should succeed. The last two fields are a step that prepares entity state and a check of the
    // result. A row with an error can still have a check, to show that the refused call left the
    // state alone.
    const std::vector<MethodRow> rows = {
        // Entity methods work on entities only.
        {"h useby(self);", {}, "not an entity"},
        {"h sethintstring(&\"HINT_OPEN\");", {}, "not an entity"},
        {"e useby(h);", {}, "not an entity"},

        // useby notifies "trigger" with the user, then uses the entity.
        {"e thread watch(); e useby(self);", {"string trigger", "entity 0"}},
        {"t = ent(115); t thread watch(); t useby(q);",
         {"string trigger", "entity 1"},
         "",
         {},
         nullptr,
         [at] { EXPECT_EQ(at(HURT)->handler, ENT_HANDLER_TRIGGER_HURT_TOUCH); }},

        // Only path blockers marked DYNAMICPATH change path links.
        {"ent(114) disconnectpaths();", {}, "script_brushmodel must have DYNAMICPATH set to disconnect paths"},
        {"ent(114) connectpaths();", {}, "script_brushmodel must have DYNAMICPATH set to connect paths"},
        {"e disconnectpaths();", {}, "entity of type 'script_model' cannot disconnect paths.\n \n "},
        {"e connectpaths();", {}, "entity of type 'script_model' cannot connect paths \n\n"},
        {"ent(114) disconnectpaths(); ent(114) connectpaths();",
         {},
         "",
         {},
         [at] { at(BRUSH)->flags |= FL_BLOCKS_PATHS; }},

        // Cursor hints by name, letter case ignored; HINT_INHERIT only on use triggers.
        {"ent(110) setcursorhint(\"HINT_INHERIT\"); ent(111) setcursorhint(\"hint_inherit\");"
         " ent(112) setcursorhint(\"Hint_Inherit\");",
         {},
         "",
         {},
         nullptr,
         [at] {
             // The script spells the name in three letter cases, one for each trigger class that
             // accepts it.
             for (int number : {USE, USE_TOUCH, RADIUS})
                 EXPECT_EQ(at(number)->s.un3, -1) << number;
         }},
        {"ent(110) setcursorhint(\"hint_activate\");", {}, "", {}, nullptr, cursorHint(USE, 3)},
        {"e setcursorhint(\"HINT_NOICON\");", {}, "", {}, nullptr, cursorHint(MODEL_ENTITY, 1)},
        {"e setcursorhint(\"HINT_SPECTATOR\");", {}, "", {}, nullptr, cursorHint(MODEL_ENTITY, 6)},
        {"e setcursorhint(\"HINT_INHERIT\");",
         {},
         "HINT_INHERIT is not a valid hint type. See above for list of valid hint types\n",
         {},
         nullptr,
         [this, printedList, cursorHint] {
             printedList(false)();
             // The check above only covers the place between heading and names; this one rules the
             // line out anywhere in the output.
             EXPECT_EQ(printed_.find(INHERIT_LINE), std::string::npos);
             // The value 6 was set by the previous row, so the refused hint must not have
             // overwritten it.
             cursorHint(MODEL_ENTITY, 6)();
         }},
        {"ent(112) setcursorhint(\"HINT_DOOR\");",
         {},
         "HINT_DOOR is not a valid hint type. See above for list of valid hint types\n",
         {},
         nullptr,
         printedList(true)},
        {"ent(110) setcursorhint(\"\");", {}, " is not a valid hint type."},

        // Hint strings: one slot per distinct text, shared by equal texts.
        {"e sethintstring(&\"HINT_OPEN\");", {}, HINT_KIND_ERROR},
        {"ent(113) sethintstring(&\"HINT_OPEN\");", {}, HINT_KIND_ERROR},
        {"ent(110) sethintstring(&\"HINT_OPEN\"); ent(111) sethintstring(&\"HINT_OPEN\");",
         {},
         "",
         {},
         nullptr,
         [hintSlot] {
             // Both triggers get slot 0 because the second call finds the text that the first one
             // stored.
             hintSlot(USE, 0)();
             hintSlot(USE_TOUCH, 0)();
             EXPECT_EQ(HintText(0), "HINT_OPEN");
         }},
        {"ent(112) sethintstring(&\"HINT_A\", &\"HINT_B\");",
         {},
         "",
         {},
         nullptr,
         [hintSlot] {
             hintSlot(RADIUS, 1)();
             // Two arguments are joined by the character \x14 into one text that uses one slot.
             // The escape ends at H, which is not a hex digit; a second key starting with A to F
             // or a digit would be read as part of it.
             EXPECT_EQ(HintText(1), "HINT_A\x14HINT_B");
         }},
        // The empty text clears the hint and takes no slot.
        {"ent(110) sethintstring(\"\");",
         {},
         "",
         {},
         nullptr,
         [hintSlot] {
             hintSlot(USE, HINT_STRING_NONE)();
             // Clearing one trigger does not free the slot, which USE_TOUCH still refers to.
             EXPECT_EQ(HintText(0), "HINT_OPEN");
             // Slots 0 and 1 are taken, so slot 2 is where a stored empty text would have
             // appeared.
             EXPECT_EQ(HintText(2), "");
         }},
        // Revive hints: argument 0 alone; a team limits only a trigger_radius.
        {"ent(112) setrevivehintstring(&\"HINT_REVIVE\", \"axis\");",
         {},
         "",
         {},
         nullptr,
         [hintSlot, team] {
             hintSlot(RADIUS, 2)();
             // The team argument must not become part of the text, as a second argument of
             // sethintstring would.
             EXPECT_EQ(HintText(2), "HINT_REVIVE");
             team(RADIUS, 1)();
         }},
        {"ent(112) setrevivehintstring(&\"HINT_REVIVE\", \"Axis\");", {}, "", {}, nullptr, team(RADIUS, 0)},
        {"ent(112) setrevivehintstring(&\"HINT_REVIVE\", \"allies\");", {}, "", {}, nullptr, team(RADIUS, 2)},
        {"ent(112) setrevivehintstring(&\"HINT_REVIVE\");", {}, "", {}, nullptr, team(RADIUS, 0)},
        {"ent(110) setrevivehintstring(&\"HINT_REVIVE\", \"axis\");",
         {},
         "",
         {},
         [at] { at(USE)->triggerTeam = 2; },
         [hintSlot, team] {
             hintSlot(USE, 2)();
             // The row presets team 2, while "axis" would store 1, so an unchanged 2 proves the
             // argument was ignored for a trigger_use.
             team(USE, 2)();
         }},
        {"ent(111) setrevivehintstring(\"\");", {}, "", {}, nullptr, hintSlot(USE_TOUCH, HINT_STRING_NONE)},
        {"e setrevivehintstring(&\"HINT_REVIVE\");", {}, HINT_KIND_ERROR},
        // All 32 slots hold other texts: a held text is still found, a new one is refused.
        {"ent(110) sethintstring(&\"HINT_31\");",
         {},
         "",
         {},
         [] {
             // Fills the slots with HINT_0 to HINT_31, replacing the texts of earlier rows.
             // Looking up HINT_31 must then reach the last slot, and the next row relies on the
             // table still being full when HINT_NEW is refused.
             for (int slot = 0; slot < MAX_HINT_STRINGS; slot++)
                 SV_SetConfigstring(CS_USE_TRIG_STRINGS + slot, ("HINT_" + std::to_string(slot)).c_str());
         },
         hintSlot(USE, 31)},
        {"ent(111) sethintstring(&\"HINT_NEW\");", {}, HINT_LIMIT_ERROR},

        // Looking at a trigger_use, and grenades on damage triggers.
        {"ent(110) usetriggerrequirelookat();",
         {},
         "",
         {},
         nullptr,
         [at] { EXPECT_EQ(at(USE)->triggerRequireLookAt, 1); }},
        {"ent(111) usetriggerrequirelookat();",
         {},
         "The UseTriggerRequireLookAt command only works on trigger_use entities.\n"},
        {"ent(113) enablegrenadetouchdamage();",
         {},
         "",
         {},
         [at] { at(DAMAGE)->flags = 0x1; },
         [at] { EXPECT_EQ(at(DAMAGE)->flags, 0x4001); }},
        {"ent(113) disablegrenadetouchdamage();", {}, "", {}, nullptr, [at] { EXPECT_EQ(at(DAMAGE)->flags, 0x1); }},
        {"ent(110) enablegrenadetouchdamage();", {}, "Currently on supported on damage triggers"},
        {"ent(112) disablegrenadetouchdamage();", {}, "Currently on supported on damage triggers"},

        // Teams of use triggers.
        {"ent(110) setteamfortrigger(\"allies\"); ent(111) setteamfortrigger(\"axis\");",
         {},
         "",
         {},
         nullptr,
         [team] {
             // Both triggers are set in one script with different teams, so each must keep its own
             // value.
             team(USE, 2)();
             team(USE_TOUCH, 1)();
         }},
        {"ent(110) setteamfortrigger(\"none\");", {}, "", {}, nullptr, team(USE, 0)},
        {"ent(112) setteamfortrigger(\"axis\");",
         {},
         "setteamfortrigger: trigger entity must be of type trigger_use or trigger_use_touch"},
        {"ent(110) setteamfortrigger(\"spectator\");",
         {},
         "setteamfortrigger: invalid team used must be allies, axis or none"},

        // Claiming: the first player keeps a claim until he releases it.
        {"self clientclaimtrigger(ent(110));", {}, "", {}, nullptr, claimant(USE, 0)},
        {"q clientclaimtrigger(ent(110)); self clientclaimtrigger(ent(110));", {}, "", {}, nullptr, claimant(USE, 0)},
        {"q clientreleasetrigger(ent(110));", {}, "", {}, nullptr, claimant(USE, 0)},
        {"self clientreleasetrigger(ent(110)); q clientclaimtrigger(ent(110));", {}, "", {}, nullptr, claimant(USE, 1)},
        {"q clientclaimtrigger(ent(112));", {}, "", {}, nullptr, claimant(RADIUS, 1)},
        {"e clientclaimtrigger(ent(110));", {}, "clientclaimtrigger: claimer must be a client."},
        {"self clientclaimtrigger(ent(113));",
         {},
         "clientclaimtrigger: trigger entity must be of type trigger_use or trigger_use_touch or trigger_radius"},
        {"e clientreleasetrigger(ent(110));",
         {},
         "clientreleasetrigger: releaser must be a client.",
         {},
         nullptr,
         claimant(USE, 1)},
        {"self clientreleasetrigger(e);",
         {},
         "clientreleasetrigger: trigger entity must be of type trigger_use or trigger_use_touch or trigger_radius"},
        {"ent(111) releaseclaimedtrigger();",
         {},
         "",
         {},
         [at] { at(USE_TOUCH)->claimant = 3; },
         claimant(USE_TOUCH, ENTITYNUM_NONE)},
        {"ent(112) releaseclaimedtrigger();",
         {},
         "releaseclaimedtrigger: trigger entity must be of type trigger_use or trigger_use_touch",
         {},
         nullptr,
         claimant(RADIUS, 1)},
    };
    // The prelude supplies watch() to the row scripts that thread it.
    RunRows("gtriggermethods", rows, PRELUDE);
}
