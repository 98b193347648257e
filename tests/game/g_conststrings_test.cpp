// The constant script strings: every field holds its text in the fixed
// order, the two texts that occupy two fields share one id, and a second
// registration gives the same ids.
#include "tests/game/g_core_fixture.h"

#include <cstring>

namespace
{
// The expected text of each field, indexed by the field's position in ConstScriptStrings: entry i
// belongs to the i-th 16-bit id, so "active" at index 1 is compared with the second id. Order
// matters as much as spelling. A field added, removed or moved in the struct needs the same change
// here, and the literal indexes used below (1, 4, 138, 331) shift with any insertion before them.
const char *const kTexts[] = {
    "", "active", "j_spine4", "j_helmet", "j_head", "all", "allies", "axis", "bad_path", "begin_firing",
    "unknown_location", "cancel_location", "confirm_location", "regroup_location", "defend_location",
    "clear_squadcommand", "squadleader_changed", "squad_disbanded", "deployed_turret", "crouch", "current", "damage",
    "dead", "death", "disconnect", "death_or_disconnect", "detonate", "direct", "dlight", "done", "empty",
    "end_firing", "enter_vehicle", "entity", "exit_vehicle", "change_seat", "vehicle_death", "explode", "failed",
    "free", "fraction", "goal", "goal_changed", "goal_yaw", "grenade", "grenade danger", "grenade_fire",
    "grenade_launcher_fire", "grenade_pullback", "info_notnull", "invisible", "key1", "key2", "killanimscript",
    "left", "left_tread", "light", "movedone", "noclass", "none", "normal", "player", "position",
    "projectile_impact", "prone", "right", "right_tread", "tank_armor", "reload", "reload_start", "rocket",
    "rotatedone", "script_brushmodel", "script_model", "script_origin", "snd_enveffectsprio_level",
    "snd_enveffectsprio_shellshock", "snd_busvolprio_holdbreath", "snd_busvolprio_pain", "snd_busvolprio_shellshock",
    "stand", "suppression", "suppression_end", "surfacetype", "tag_aim", "tag_aim_animated", "tag_brass", "tag_butt",
    "tag_clip", "tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22", "tag_flash_3", "tag_fx", "tag_inhand",
    "tag_knife_attach", "tag_knife_fx", "tag_bayonet", "tag_laser", "tag_origin", "tag_weapon", "tag_player",
    "tag_camera", "tag_weapon_right", "tag_gasmask", "tag_gasmask2", "tag_sync", "tag_wake", "target_script_trigger",
    "tempEntity", "top", "touch", "trigger", "trigger_use", "trigger_use_touch", "trigger_damage", "trigger_lookat",
    "trigger_radius", "truck_cam", "weapon_change_on_turret", "weapon_change", "weapon_change_complete",
    "weapon_fired", "weapon_pvp_attack", "worldspawn", "flashbang", "flash", "smoke", "night_vision_on",
    "night_vision_off", "back_low", "back_mid", "back_up", "head", "j_mainroot", "neck", "pelvis", "j_head",
    "MOD_UNKNOWN", "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET", "MOD_GRENADE", "MOD_GRENADE_SPLASH", "MOD_PROJECTILE",
    "MOD_PROJECTILE_SPLASH", "MOD_MELEE", "MOD_BAYONET", "MOD_HEAD_SHOT", "MOD_CRUSH", "MOD_TELEFRAG", "MOD_FALLING",
    "MOD_SUICIDE", "MOD_TRIGGER_HURT", "MOD_EXPLOSIVE", "MOD_IMPACT", "MOD_BURNED", "MOD_HIT_BY_OBJECT", "MOD_DROWN",
    "script_vehicle", "script_vehicle_collision", "script_vehicle_collmap", "script_vehicle_corpse", "turret_fire",
    "turret_on_target", "turret_not_on_target", "turret_on_vistarget", "turret_no_vis", "turret_rotate_stopped",
    "turret_deactivate", "turretstatechange", "turretownerchange", "reached_end_node", "reached_wait_node",
    "reached_wait_speed", "near_goal", "veh_collision", "veh_predictedcollision", "script_camera", "begin",
    "curve_nodehit", "curve_start", "curve_end", "tag_enter_driver", "tag_enter_gunner1", "tag_enter_gunner2",
    "tag_enter_gunner3", "tag_enter_gunner4", "tag_enter_passenger", "tag_enter_passenger2", "tag_enter_passenger3",
    "tag_enter_passenger4", "tag_driver", "tag_passenger", "tag_passenger2", "tag_passenger3", "tag_passenger4",
    "tag_gunner1", "tag_gunner2", "tag_gunner3", "tag_gunner4", "tag_gunner_barrel1", "tag_gunner_barrel2",
    "tag_gunner_barrel3", "tag_gunner_barrel4", "tag_gunner_turret1", "tag_gunner_turret2", "tag_gunner_turret3",
    "tag_gunner_turret4", "tag_flash_gunner1", "tag_flash_gunner2", "tag_flash_gunner3", "tag_flash_gunner4",
    "tag_flash_gunner1a", "tag_flash_gunner2a", "tag_flash_gunner3a", "tag_flash_gunner4a", "tag_gunner_brass1",
    "tag_gunner_hands1", "tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
    "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right", "freelook", "auto_change",
    "call_vote", "intermission", "manual_change", "menuresponse", "pistol", "plane_waypoint", "playing", "spectator",
    "vote", "sprint_begin", "sprint_end", "tag_enter_right", "tag_enter_left", "tag_enter_back", "tagwingtipL",
    "tagwingtipR", "tagwingmidL", "tagwingmidR", "tag_prop", "tag_end", "tag_tailtop", "tag_tailbottom",
    "tag_detach", "tag_popout", "tag_body", "tag_turret", "tag_turret_base", "tag_barrel", "barrel_recoil",
    "tag_engine_left", "tag_engine_right", "front_left", "front_right", "back_left", "back_right", "middle_left",
    "middle_right", "tag_gunner_pov", "sticky_grenade", "stuck_to_player", "flared_or_gassed_death",
    "destroyed_vehicle", "immobilized_tank", "vehicle_driver", "died_in_turret", "force crouch", "<custom>",
    "angle deltas", "bulletwhizby", "dog", "enemy", "enemy_visible", "face angle", "face current", "face default",
    "face direction", "face enemy", "face enemy or motion", "face goal", "face motion", "face point", "gravity",
    "groundEntChanged", "gunshot", "obstacle", "movemode", "node out of range", "node_relinquished", "node_taken",
    "node_not_safe", "noclip", "nogravity", "nophysics", "pain", "run", "runto_arrived", "silenced_shot", "spawned",
    "start_move", "stop", "stop_soon", "tag_eye", "walk", "world", "zonly_physics", "j_ankle_le", "j_ankle_ri",
    "j_ball_le", "j_ball_ri", "j_palm_le", "j_palm_ri", "broken", "destructible", "snapacknowledged", "disconnected",
    "cinematic", "uicinematic", "logo", "connecting", "challenging", "connected", "sendingstats", "loading",
    "primed", "active", "map_restart", "orientdone", "init", "move", "combat", "traverse", "idle", "move_run",
    "move_start", "move_stop", "move_walk", "move_turn_left", "move_turn_right", "move_run_turn_left",
    "move_run_turn_right", "move_turn_around_left", "move_turn_around_right", "move_run_turn_around_left",
    "move_run_turn_around_right", "move_attack", "stop_idle", "stop_attackidle", "stop_attackidle_bark",
    "stop_attackidle_growl", "pain_main", "pain_front", "pain_back", "pain_left", "pain_right", "pain_run_front",
    "pain_run_back", "pain_run_left", "pain_run_right", "death_front", "death_back", "death_left", "death_right",
    "flashed", "combat_attackidle", "combat_attackidle_bark", "combat_attackidle_growl", "combat_attack_run",
    "combat_attack_player", "combat_attack_player_early", "combat_attack_player_lunge",
    "combat_attack_player_close_range", "combat_attack_miss", "combat_attack_miss_left", "combat_attack_miss_right",
    "combat_player_neck_snap", "combat_player_neck_miss", "traverse_jump_up_40", "traverse_jump_up_80",
    "traverse_jump_down_40", "traverse_jump_down_80", "traverse_wallhop", "traverse_window",
    "traverse_through_hole_42",
};
// The array takes its size from its initializers, so this count catches a lost or extra entry
// while compiling. It also catches a missing comma, which would silently join two neighbouring
// literals into one and leave 389.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 390);
// Equal size (780 bytes) is what lets the struct be read as 390 consecutive ids with no padding
// between them. It says nothing about order: two fields swapped in the struct still compile, and
// only the text comparison at run time can tell.
static_assert(sizeof(ConstScriptStrings) == 390 * sizeof(uint16_t));

// Views the struct as an array, so that field i can be paired with kTexts[i] without naming it.
// The pointer refers to the argument itself, not to a copy: it shows later writes to the struct
// and must not outlive it.
const uint16_t *Fields(const ConstScriptStrings &strings) { return reinterpret_cast<const uint16_t *>(&strings); }

using GameConstStringsTest = GameCoreTest;

// Works in three passes: each id is turned back into its text and registered again, then the
// repeated texts are compared by position, and last the ids are compared pairwise for clashes.
TEST_F(GameConstStringsTest, EveryFieldHoldsItsTextInOrder)
{
    // The fixture's SetUp has already registered the strings once, so the ids checked here are
    // those left by a repeated registration.
    G_RegisterConstStrings();
    const uint16_t *fields = Fields(scr_const);
    // The bound matches both arrays through the static asserts above; a change of the count has to
    // reach this loop and the pairwise one too.
    for (int i = 0; i < 390; i++)
    {
        // An id without text ends the test here and reports its index, before the text is compared
        // or registered again.
        ASSERT_NE(Scr_StringText(fields[i], 0), nullptr) << i;
        EXPECT_STREQ(Scr_StringText(fields[i], 0), kTexts[i]) << "field " << i;
        // A text registered again yields its id.
        EXPECT_EQ(G_RegisterConstString(kTexts[i]), fields[i]) << kTexts[i];
    }
    // The loop reaches fields only by position. This ties one named member to its text as well:
    // "noclass" is entry 58, so the member has to sit at byte offset 116.
    EXPECT_EQ(scr_const.noclass, Scr_FindString("noclass", 0));
    // "active" and "j_head" hold two fields each, with one id.
    EXPECT_EQ(fields[1], fields[331]);
    // The pairwise loop below skips equal texts, so the shared ids are compared directly here.
    EXPECT_EQ(fields[4], fields[138]);
    // Otherwise every text has its own id.
    for (int i = 1; i < 390; i++)
    {
        // Starting at i + 1 visits each pair once and never compares a field with itself: 389
        // entries make 75466 pairs. Entry 0 is left out of this comparison because the outer loop
        // starts at 1.
        for (int j = i + 1; j < 390; j++)
        {
            // Compares the characters, not the pointers, since equal literals need not share an
            // address. The pair (1, 331), both "active", is skipped here; without this test it
            // would fail for its intended shared id.
            if (std::strcmp(kTexts[i], kTexts[j]) != 0)
            {
                // Stops at the first clash and names both texts, as a single wrong id could
                // otherwise fail against hundreds of others.
                ASSERT_NE(fields[i], fields[j]) << kTexts[i] << " / " << kTexts[j];
            }
        }
    }
}

TEST_F(GameConstStringsTest, RegisteringTheListTwiceGivesTheSameIds)
{
    G_RegisterConstStrings();
    // A copy by value, which keeps the first ids while scr_const is cleared and filled again.
    const ConstScriptStrings first = scr_const;
    // Clearing the record makes the second registration write every nonzero id anew. Without it, a
    // call that did nothing would leave the old ids in place and the comparison would still pass.
    std::memset(&scr_const, 0, sizeof(scr_const));
    G_RegisterConstStrings();
    // One comparison of all 780 bytes covers every field. It shows only that the ids are stable;
    // that they stand for the right texts is checked by the test above.
    EXPECT_EQ(std::memcmp(&first, &scr_const, sizeof(scr_const)), 0);
}
}  // namespace
