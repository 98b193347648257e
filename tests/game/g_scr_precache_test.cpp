// The precache and registration built-ins through one script of cases:
// registrations while the level initialises and their refusal after the
// first wait, the fixed name tables (menus, status and head icons, location
// selectors) with their limits, the client systems and their states, and the
// look-ups other built-ins turn names into indices with.
#include "game/g_scr_local.h"
#include "game/g_client_local.h"
#include "tests/game/g_scr_family_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "universal/com_startup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Config strings first .. first + count - 1: exactly the texts (the rest
// empty), or with contains set, one of them holds each text.
struct RangeExpect
{
    // Index of the first config string to read; failures of the exact comparison print it, which
    // tells apart the ranges of one case.
    int first;
    // How many slots are read. An exact check covers empty slots too, so a name that landed one
    // slot further on fails the case.
    int count;
    ScriptLines texts;
    // Set for ranges that may hold names from earlier cases or from elsewhere, where an exact
    // comparison would depend on what ran before.
    bool contains = false;
};

// One script body with what it must leave behind. The table below fills the fields by position and
// leaves out trailing ones, so a new field belongs at the end and needs a default that means
// "nothing expected".
struct PrecacheCase
{
    const char *name;
    // A borrowed pointer: the text has to outlive the case, which string literals do and which
    // built-up bodies need separate storage for.
    const char *body;
    // Copied to level.initializing just before the body runs; false stands for a script that has
    // gone past its first wait.
    bool initializing = true;
    // When this is set, the reports of the run are not compared, so a case that expects an error
    // gains nothing by listing reports.
    std::string error{};  // a part of the error raised; "" for none
    ScriptLines reports{};
    // Compared for error cases as well: leaving it empty demands that the body sent nothing.
    ScriptLines sent{};
    std::vector<RangeExpect> ranges{};
    std::string printed{};
};

// Follows the function's name in the refusals, as in "precacheModel" + this text. The turret's
// refusal has different wording and is spelled out in its own case.
const char WAIT_MESSAGE[] = " must be called before any wait statements in the gametype or level script\n";

// The lines "<prefix>0" .. "<prefix><count - 1>".
ScriptLines Numbered(const std::string &prefix, int count)
{
    // A count of 0 gives an empty list. Numbered("head_", 15) ends at "head_14", matching the
    // names that a Fill loop with the same prefix and count registers.
    ScriptLines lines;
    for (int i = 0; i < count; i++)
        lines.push_back(prefix + std::to_string(i));
    return lines;
}

// Builds script source, not a call: Fill("precachemenu", "menu_", 32) gives for (i = 0; i < 32;
// i++) precachemenu("menu_" + i);
std::string Fill(const char *function, const char *prefix, int count)
{
    return std::string("for (i = 0; i < ") + std::to_string(count) + "; i++) " + function + "(\"" + prefix + "\" + i);";
}

std::vector<PrecacheCase> Cases()
{
    // The counts fill the tables exactly to their limits. The same loop therefore passes on its
    // own and fails when one extra name follows it, which pins the limit from both sides.
    const std::string menus32 = Fill("precachemenu", "menu_", 32);
    const std::string status8 = Fill("precachestatusicon", "status_", 8);
    const std::string head15 = Fill("precacheheadicon", "head_", 15);
    const std::string selectors3 = Fill("precachelocationselector", "selector_", 3);
    // Eight systems register as 0 to 7. One more name gets -1 instead of an error, while "SYS_7"
    // still finds its old index 7 in the full table.
    const std::string systems8 = Fill("clientsysregister", "sys_", 8);
    // The cases keep c_str() pointers into these strings and pick them by position, bodies[0] to
    // bodies[8]. A new body goes at the end, or the numbers in the table shift. Calling Cases()
    // again assigns the vector anew, which may invalidate the pointers of an earlier result.
    static std::vector<std::string> bodies;  // kept alive for the cases' bodies
    bodies = {
        menus32 + " report(1);",
        menus32 + " precachemenu(\"menu_extra\");",
        status8 + " report(1);",
        status8 + " precachestatusicon(\"status_extra\");",
        head15 + " report(1);",
        head15 + " precacheheadicon(\"head_extra\");",
        selectors3 + " report(1);",
        selectors3 + " precachelocationselector(\"selector_extra\");",
        systems8 + " report(clientsysregister(\"sys_extra\")); report(clientsysregister(\"SYS_7\"));",
    };
    // Order matters for the "fx" cases: "fxloaded" runs after initialisation and still gets index
    // 1, because "fx" registered the same effect just before. In "clientsys" a repeated name keeps
    // its index but the config string takes the newer spelling, SYS_A. In "clientsysstate" each
    // space of the state is sent as '!', so "a b  c" becomes a!b!!c, while the config string
    // itself keeps just the name.
    return {
        // Registrations while the level initialises, refused after it.
        {"model",
         "precachemodel(\"xmodel_crate\");",
         true,
         "",
         {},
         {},
         {{CS_MODELS, MAX_MODELS, {"xmodel_crate"}, true}}},
        {"modellate",
         "precachemodel(\"xmodel_late\");",
         false,
         std::string("precacheModel") + WAIT_MESSAGE,
         {},
         {},
         {{CS_MODELS, MAX_MODELS, {}, true}}},
        {"modelempty", "precachemodel(\"\");", true, "Model name string is empty"},
        {"shader",
         "precacheshader(\"hud_flag\");",
         true,
         "",
         {},
         {},
         {{CS_MATERIALS, MAX_MATERIALS, {"hud_flag"}, true}}},
        {"shaderlate", "precacheshader(\"hud_late\");", false, std::string("precacheShader") + WAIT_MESSAGE},
        {"shaderempty", "precacheshader(\"\");", true, "Shader name string is empty"},
        {"string",
         "precachestring(&\"GAME_PRECACHED\");",
         true,
         "",
         {},
         {},
         {{CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, {"GAME_PRECACHED"}, true}}},
        {"stringplain", "precachestring(\"GAME_PLAIN\");", true, "is not a localized string"},
        {"stringlate", "precachestring(&\"GAME_LATE\");", false, std::string("precacheString") + WAIT_MESSAGE},
        {"item", "precacheitem(\"known_mp\"); report(1);", true, "", {"int 1"}},
        {"itemlate", "precacheitem(\"nosuch_mp\");", false, std::string("precacheItem") + WAIT_MESSAGE},
        {"shockmissing", "precacheshellshock(\"nosuch\");", true, "couldn't find shell shock 'nosuch' -- see console"},
        {"shocklate", "precacheshellshock(\"nosuch\");", false, std::string("precacheShellShock") + WAIT_MESSAGE},
        {"turretlate", "precacheturret(\"nosuch_mp\");", false,
         "precacheTurret must be called before any wait statements in the level script\n"},
        {"fxfolder", "loadfx(\"fx/explosions/small\");", true, "effect name should start after the 'fx' folder."},
        {"fx",
         "report(loadfx(\"explosions/small\")); report(loadfx(\"explosions/small\"));",
         true,
         "",
         {"int 1", "int 1"},
         {},
         {{CS_EFFECTS + 1, 1, {"explosions/small"}}}},
        {"fxloaded",
         "report(loadfx(\"explosions/small\")); report(loadfx(\"explosions/small\"));",
         false,
         "",
         {"int 1", "int 1"}},
        {"fxlate", "loadfx(\"explosions/late\");", false, "effect \"explosions/late\" not precached"},

        // The fixed name tables, at any time.
        {"menus", bodies[0].c_str(), false, "", {"int 1"}, {}, {{CS_SCRIPT_MENUS, 32, Numbered("menu_", 32)}}},
        {"menusfull",
         bodies[1].c_str(),
         true,
         "Too many menus precached. Max allowed menus is 32",
         {},
         {},
         {{CS_SCRIPT_MENUS, 32, Numbered("menu_", 32)}}},
        {"menutwice",
         "precachemenu(\"Menu_A\"); precachemenu(\"MENU_A\");",
         true,
         "",
         {},
         {},
         {{CS_SCRIPT_MENUS, 32, {"menu_a"}}},
         "Script tried to precache the menu 'MENU_A' more than once\n"},
        {"statusicons", bodies[2].c_str(), false, "", {"int 1"}, {}, {{CS_STATUS_ICONS, 8, Numbered("status_", 8)}}},
        {"statusiconsfull",
         bodies[3].c_str(),
         true,
         "Too many player status icons precached. Max allowed is 8",
         {},
         {},
         {{CS_STATUS_ICONS, 8, Numbered("status_", 8)}}},
        {"statusicontwice",
         "precachestatusicon(\"icon\"); precachestatusicon(\"ICON\");",
         true,
         "",
         {},
         {},
         {{CS_STATUS_ICONS, 8, {"icon"}}},
         "Script tried to precache the player status icon 'ICON' more than once\n"},
        {"headicons", bodies[4].c_str(), false, "", {"int 1"}, {}, {{CS_HEAD_ICONS, 15, Numbered("head_", 15)}}},
        {"headiconsfull",
         bodies[5].c_str(),
         true,
         "Too many player head icons precached. Max allowed is 15",
         {},
         {},
         {{CS_HEAD_ICONS, 15, Numbered("head_", 15)}}},
        {"headicontwice",
         "precacheheadicon(\"icon\"); precacheheadicon(\"Icon\");",
         true,
         "",
         {},
         {},
         {{CS_HEAD_ICONS, 15, {"icon"}}},
         "Script tried to precache the player head icon 'Icon' more than once\n"},
        {"selectors", bodies[6].c_str(), false, "", {"int 1"}, {}, {{1347, 3, Numbered("selector_", 3)}}},
        {"selectorsfull",
         bodies[7].c_str(),
         true,
         "Too many location selectors precached. Max allowed is 3",
         {},
         {},
         {{1347, 3, Numbered("selector_", 3)}}},
        {"selectortwice",
         "precachelocationselector(\"map\"); precachelocationselector(\"MAP\");",
         true,
         "",
         {},
         {},
         {{1347, 3, {"map"}}},
         "Script tried to precache the location selector 'MAP' more than once\n"},

        // The look-ups of other built-ins.
        {"menuindex", "precachemenu(\"m_a\"); precachemenu(\"m_b\"); report(menuindex(\"M_B\"));", true, "", {"int 1"}},
        {"menuindexmissing", "menuindex(\"nope\");", true, "Menu 'nope' was not precached\n"},
        {"statusindex",
         "precachestatusicon(\"s_a\"); precachestatusicon(\"s_b\"); report(statusiconindex(\"\")); "
         "report(statusiconindex(\"S_B\"));",
         true,
         "",
         {"int 0", "int 2"}},
        {"statusindexmissing", "statusiconindex(\"nope\");", true, "Status icon 'nope' was not precached\n"},
        {"headindex",
         "precacheheadicon(\"h_a\"); report(headiconindex(\"\")); report(headiconindex(\"H_A\"));",
         true,
         "",
         {"int 0", "int 1"}},
        {"headindexmissing", "headiconindex(\"nope\");", true, "Head icon 'nope' was not precached\n"},
        {"selectorindex",
         "precachelocationselector(\"l_a\"); precachelocationselector(\"l_b\"); precachelocationselector(\"l_c\"); "
         "report(selectorindex(\"\")); report(selectorindex(\"L_C\"));",
         true,
         "",
         {"int 0", "int 3"}},
        {"selectorindexmissing", "selectorindex(\"nope\");", true, "Location selector 'nope' was not precached\n"},
        {"weaponfound", "weaponcheck(3, \"any\"); report(1);", true, "", {"int 1"}},
        {"weaponnone", "weaponcheck(0, \"NONE\");", true, "Weapon name \"NONE\" is not valid.\n"},
        {"weaponunknown", "weaponcheck(0, \"ak_mp\");", true,
         "Unknown weapon name \"ak_mp\": script may need to call PreCacheItem(\"ak_mp\") during level init.\n"},

        // Client systems.
        {"clientsys",
         "report(clientsysregister(\"sys_a\")); report(clientsysregister(\"SYS_A\")); "
         "report(clientsysregister(\"sys_b\"));",
         false,
         "",
         {"int 0", "int 0", "int 1"},
         {},
         {{CS_CLIENT_SYSTEMS, 9, {"\\n\\SYS_A", "\\n\\sys_b"}}}},
        {"clientsysfull",
         bodies[8].c_str(),
         false,
         "",
         {"int -1", "int 7"},
         {},
         {{CS_CLIENT_SYSTEMS,
           9,
           {"\\n\\sys_0", "\\n\\sys_1", "\\n\\sys_2", "\\n\\sys_3", "\\n\\sys_4", "\\n\\sys_5", "\\n\\sys_6",
            "\\n\\SYS_7"}}}},
        {"clientsysstate",
         "clientsysregister(\"sys_a\"); clientsyssetstate(0, \"a b  c\");",
         false,
         "",
         {},
         {"0:9 0 \\n\\sys_a\\s\\a!b!!c", "1:9 0 \\n\\sys_a\\s\\a!b!!c"},
         {{CS_CLIENT_SYSTEMS, 9, {"\\n\\sys_a"}}}},
        {"clientsysunregistered", "clientsyssetstate(8, \"x\");", false,
         "ClientSysSetState - state index (8) unregistered.  Use ClientSysRegister first."},
        {"clientsysbounds", "clientsyssetstate(9, \"x\");", false,
         "ClientSysSetState - state index (9) out of bounds (0 - 8)"},
        {"clientsysnegative", "clientsyssetstate(-1, \"x\");", false,
         "ClientSysSetState - state index (-1) out of bounds (0 - 8)"},
    };
}

// The look-ups as test built-ins: menuindex(name), statusiconindex(name),
// headiconindex(name), selectorindex(name) report the index;
// weaponcheck(index, name) checks a weapon look-up's result.
void MenuIndexBuiltin() { Scr_PushInt(G_MenuIndex(Scr_ArgString(0, 0)), 0); }
// Status icons, head icons and selectors count from 1, since an empty name gives 0: the second
// status icon is 2. Menus count from 0, so the second menu is 1.
void StatusIconIndexBuiltin() { Scr_PushInt(G_StatusIconIndex(Scr_ArgString(0, 0)), 0); }
void HeadIconIndexBuiltin() { Scr_PushInt(G_HeadIconIndex(Scr_ArgString(0, 0)), 0); }
void SelectorIndexBuiltin() { Scr_PushInt(G_LocationSelectorIndex(Scr_ArgString(0, 0)), 0); }
// Pushes no value, as the point is whether the check raises. Index 3 passes whatever the name is;
// index 0 raises, with one text for "none" in either case and another for a name that is not
// known.
void WeaponCheckBuiltin() { G_ScriptWeaponIndex(Scr_ArgInt(0, 0), Scr_ArgString(1, 0)); }

// Handed to Compile to turn a script's function name into its address. The second parameter is
// part of the expected signature and is not used.
void *LookupLookups(const char *name, int *)
{
    // A new test built-in needs a row here besides its function; without one its name resolves to
    // null.
    const struct
    {
        const char *name;
        void (*builtin)();
    } builtins[] = {{"menuindex", MenuIndexBuiltin},
                    {"statusiconindex", StatusIconIndexBuiltin},
                    {"headiconindex", HeadIconIndexBuiltin},
                    {"selectorindex", SelectorIndexBuiltin},
                    {"weaponcheck", WeaponCheckBuiltin}};
    for (const auto &b : builtins)
    {
        // The match is case-sensitive, so the rows use the lower-case names that the bodies call.
        // The address leaves as a plain pointer and has to be cast back to void (*)() before it is
        // called.
        if (!std::strcmp(name, b.name))
            return reinterpret_cast<void *>(b.builtin);
    }
    return nullptr;
}

// Gives the cases a weapon table with one known weapon and a raised developer setting, and puts
// both back afterwards, together with the name tables that the cases fill.
class ScriptPrecacheTest : public ScriptFamilyTest
{
protected:
    void SetUp() override
    {
        ScriptFamilyTest::SetUp();
        weapons_.Build();
        // The "item" case precaches this name and must succeed; "nosuch_mp" is deliberately left
        // out of the table.
        weapons_.Add().name = "known_mp";
        // Read before the setting is changed, so that TearDown can restore what the test found.
        developer_ = Dvar_GetInt(com_developer);
        if (com_developer)
            Dvar_AssignInt(com_developer, 1);
    }

    void TearDown() override
    {
        // The fixture's own changes are undone before the base class takes down what they rest on.
        if (com_developer)
            Dvar_AssignInt(com_developer, developer_);
        ClearTables();
        weapons_.Restore();
        ScriptFamilyTest::TearDown();
    }

    // Every table the cases fill starts empty.
    static void ClearTables()
    {
        // Pairs of first index and slot count. Models, materials and localized strings are not
        // cleared here, which is why the cases on them look for a name with contains instead of
        // comparing the whole range.
        const int ranges[][2] = {
            {CS_SCRIPT_MENUS, MAX_SCRIPT_MENUS},     {CS_STATUS_ICONS, MAX_STATUS_ICONS},
            {CS_HEAD_ICONS, MAX_HEAD_ICONS},         {CS_LOCATION_SELECTORS, MAX_LOCATION_SELECTORS},
            {CS_CLIENT_SYSTEMS, MAX_CLIENT_SYSTEMS}, {CS_EFFECTS, MAX_EFFECTS}};
        for (const auto &range : ranges)
        {
            for (int i = 0; i < range[1]; i++)
                SV_SetConfigstring(range[0] + i, "");
        }
    }

    GameWeaponTable weapons_;
    int developer_ = 0;
};

// All bodies are compiled once into one script and then run by name in table order. For each case
// the tables are emptied, the level's state is set, the body is run, and its error, reports, sent
// commands, printed text and config strings are compared.
TEST_F(ScriptPrecacheTest, EveryBuiltInWithGoodAndBadArguments)
{
    ASSERT_NE(com_developer, nullptr);
    const std::vector<PrecacheCase> cases = Cases();
    std::vector<ScriptCaseSource> sources;
    for (const PrecacheCase &c : cases)
        sources.push_back({c.name, c.body});
    Compile("gscrpre", sources, LookupLookups);
    ClearTables();
    for (const PrecacheCase &c : cases)
    {
        // Adds the case's name to a failure message, as the checks below are shared by the whole
        // table. The test after it matches names that begin with "fx": rfind with position 0 looks
        // at the start of the string and nowhere else.
        SCOPED_TRACE(c.name);
        // Effects stay registered from "fx" to the cases after it.
        if (std::string(c.name).rfind("fx", 0) != 0)
            ClearTables();
        // Has to be set before the run, since the previous case's value is still in place.
        level.initializing = c.initializing;
        const ScriptCaseRun run = Run(c.name);
        if (c.error.empty())
        {
            EXPECT_EQ(run.error, "");
            EXPECT_EQ(run.reports, c.reports);
        }
        else
        {
            // A part of the message is enough, so a case can leave out the variable beginning or
            // end of a text.
            EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
        }
        EXPECT_EQ(run.sent, c.sent);
        // Printed text is looked at just for the cases that name some; other output does not fail
        // a case.
        if (!c.printed.empty())
        {
            EXPECT_NE(run.printed.find(c.printed), std::string::npos) << run.printed;
        }
        for (const RangeExpect &range : c.ranges)
        {
            ScriptLines held;
            for (int i = 0; i < range.count; i++)
                held.push_back(SV_ConfigstringText(range.first + i));
            // Here position does not matter: a text may sit in any slot of the range.
            if (range.contains)
            {
                for (const std::string &text : range.texts)
                    EXPECT_NE(std::find(held.begin(), held.end(), text), held.end()) << text;
                // The "modellate" case: a refused registration must leave no trace. The name is
                // fixed here, so another contains case with no texts would still be checked
                // against "xmodel_late" alone.
                if (range.texts.empty())
                {
                    EXPECT_EQ(std::find(held.begin(), held.end(), "xmodel_late"), held.end());
                }
                continue;
            }
            ScriptLines expected = range.texts;
            // Pads the list with empty strings to the range's size. For "menutwice" this expects
            // "menu_a" and 31 empty slots, which proves that the second spelling took no slot. A
            // list longer than count would be cut short without notice.
            expected.resize(range.count);
            EXPECT_EQ(held, expected) << range.first;
        }
    }
    // The last case may have left another value, and the flag lives in the shared level state.
    level.initializing = 0;
}
}  // namespace
