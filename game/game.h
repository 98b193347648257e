// Game world and game script library, as the engine core reaches them.
#pragma once

#include "universal/base.h"

// Declares what the engine core may call and read in the game module: script names, script-object
// fields, built-in look-ups, client services, map entity text, squads, voice and physics helpers.
// Control mostly runs from the server inward: it resets the entity-string cursor, starts the game,
// connects clients and lets them enter, runs frames, and shuts the game down at the end. Script
// names reach the engine as ids in one shared table, filled at level start. Clients are mostly
// named by slot number and records passed as pointers to types declared only by name, so their
// layout stays out of this header. Test hooks replace or watch parts of these paths.
struct gentity;
// Declared by name only, so this header can pass dvar pointers around without the record's layout.
// Code that reads a dvar's value through one of the pointers below must include the full
// definition itself.
struct DvarRecord;

// Declared by the game module at level start; null until then.
extern const DvarRecord *g_connectpaths;

// The names the game interns once at every level start, in field order:
// X(field, text).
#define GAME_CONST_STRINGS(X)                                                                                          \
    X(emptystring, "")                                                                                                 \
    X(active, "active")                                                                                                \
    X(j_spine4, "j_spine4")                                                                                            \
    X(j_helmet, "j_helmet")                                                                                            \
    X(j_head, "j_head")                                                                                                \
    X(all, "all")                                                                                                      \
    X(allies, "allies")                                                                                                \
    X(axis, "axis")                                                                                                    \
    X(bad_path, "bad_path")                                                                                            \
    X(begin_firing, "begin_firing")                                                                                    \
    X(unknown_location, "unknown_location")                                                                            \
    X(cancel_location, "cancel_location")                                                                              \
    X(confirm_location, "confirm_location")                                                                            \
    X(regroup_location, "regroup_location")                                                                            \
    X(defend_location, "defend_location")                                                                              \
    X(clear_squadcommand, "clear_squadcommand")                                                                        \
    X(squadleader_changed, "squadleader_changed")                                                                      \
    X(squad_disbanded, "squad_disbanded")                                                                              \
    X(deployed_turret, "deployed_turret")                                                                              \
    X(crouch, "crouch")                                                                                                \
    X(current, "current")                                                                                              \
    X(damage, "damage")                                                                                                \
    X(dead, "dead")                                                                                                    \
    X(death, "death")                                                                                                  \
    X(disconnect, "disconnect")                                                                                        \
    X(death_or_disconnect, "death_or_disconnect")                                                                      \
    X(detonate, "detonate")                                                                                            \
    X(direct, "direct")                                                                                                \
    X(dlight, "dlight")                                                                                                \
    X(done, "done")                                                                                                    \
    X(empty, "empty")                                                                                                  \
    X(end_firing, "end_firing")                                                                                        \
    X(enter_vehicle, "enter_vehicle")                                                                                  \
    X(entity, "entity")                                                                                                \
    X(exit_vehicle, "exit_vehicle")                                                                                    \
    X(change_seat, "change_seat")                                                                                      \
    X(vehicle_death, "vehicle_death")                                                                                  \
    X(explode, "explode")                                                                                              \
    X(failed, "failed")                                                                                                \
    X(free, "free")                                                                                                    \
    X(fraction, "fraction")                                                                                            \
    X(goal, "goal")                                                                                                    \
    X(goal_changed, "goal_changed")                                                                                    \
    X(goal_yaw, "goal_yaw")                                                                                            \
    X(grenade, "grenade")                                                                                              \
    X(grenade_danger, "grenade danger")                                                                                \
    X(grenade_fire, "grenade_fire")                                                                                    \
    X(grenade_launcher_fire, "grenade_launcher_fire")                                                                  \
    X(grenade_pullback, "grenade_pullback")                                                                            \
    X(info_notnull, "info_notnull")                                                                                    \
    X(invisible, "invisible")                                                                                          \
    X(key1, "key1")                                                                                                    \
    X(key2, "key2")                                                                                                    \
    X(killanimscript, "killanimscript")                                                                                \
    X(left, "left")                                                                                                    \
    X(left_tread, "left_tread")                                                                                        \
    X(light, "light")                                                                                                  \
    X(movedone, "movedone")                                                                                            \
    X(noclass, "noclass")                                                                                              \
    X(none, "none")                                                                                                    \
    X(normal, "normal")                                                                                                \
    X(player, "player")                                                                                                \
    X(position, "position")                                                                                            \
    X(projectile_impact, "projectile_impact")                                                                          \
    X(prone, "prone")                                                                                                  \
    X(right, "right")                                                                                                  \
    X(right_tread, "right_tread")                                                                                      \
    X(tank_armor, "tank_armor")                                                                                        \
    X(reload, "reload")                                                                                                \
    X(reload_start, "reload_start")                                                                                    \
    X(rocket, "rocket")                                                                                                \
    X(rotatedone, "rotatedone")                                                                                        \
    X(script_brushmodel, "script_brushmodel")                                                                          \
    X(script_model, "script_model")                                                                                    \
    X(script_origin, "script_origin")                                                                                  \
    X(snd_enveffectsprio_level, "snd_enveffectsprio_level")                                                            \
    X(snd_enveffectsprio_shellshock, "snd_enveffectsprio_shellshock")                                                  \
    X(snd_busvolprio_holdbreath, "snd_busvolprio_holdbreath")                                                          \
    X(snd_busvolprio_pain, "snd_busvolprio_pain")                                                                      \
    X(snd_busvolprio_shellshock, "snd_busvolprio_shellshock")                                                          \
    X(stand, "stand")                                                                                                  \
    X(suppression, "suppression")                                                                                      \
    X(suppression_end, "suppression_end")                                                                              \
    X(surfacetype, "surfacetype")                                                                                      \
    X(tag_aim, "tag_aim")                                                                                              \
    X(tag_aim_animated, "tag_aim_animated")                                                                            \
    X(tag_brass, "tag_brass")                                                                                          \
    X(tag_butt, "tag_butt")                                                                                            \
    X(tag_clip, "tag_clip")                                                                                            \
    X(tag_flash, "tag_flash")                                                                                          \
    X(tag_flash_11, "tag_flash_11")                                                                                    \
    X(tag_flash_2, "tag_flash_2")                                                                                      \
    X(tag_flash_22, "tag_flash_22")                                                                                    \
    X(tag_flash_3, "tag_flash_3")                                                                                      \
    X(tag_fx, "tag_fx")                                                                                                \
    X(tag_inhand, "tag_inhand")                                                                                        \
    X(tag_knife_attach, "tag_knife_attach")                                                                            \
    X(tag_knife_fx, "tag_knife_fx")                                                                                    \
    X(tag_bayonet, "tag_bayonet")                                                                                      \
    X(tag_laser, "tag_laser")                                                                                          \
    X(tag_origin, "tag_origin")                                                                                        \
    X(tag_weapon, "tag_weapon")                                                                                        \
    X(tag_player, "tag_player")                                                                                        \
    X(tag_camera, "tag_camera")                                                                                        \
    X(tag_weapon_right, "tag_weapon_right")                                                                            \
    X(tag_gasmask, "tag_gasmask")                                                                                      \
    X(tag_gasmask2, "tag_gasmask2")                                                                                    \
    X(tag_sync, "tag_sync")                                                                                            \
    X(tag_wake, "tag_wake")                                                                                            \
    X(target_script_trigger, "target_script_trigger")                                                                  \
    X(tempEntity, "tempEntity")                                                                                        \
    X(top, "top")                                                                                                      \
    X(touch, "touch")                                                                                                  \
    X(trigger, "trigger")                                                                                              \
    X(trigger_use, "trigger_use")                                                                                      \
    X(trigger_use_touch, "trigger_use_touch")                                                                          \
    X(trigger_damage, "trigger_damage")                                                                                \
    X(trigger_lookat, "trigger_lookat")                                                                                \
    X(trigger_radius, "trigger_radius")                                                                                \
    X(truck_cam, "truck_cam")                                                                                          \
    X(weapon_change_on_turret, "weapon_change_on_turret")                                                              \
    X(weapon_change, "weapon_change")                                                                                  \
    X(weapon_change_complete, "weapon_change_complete")                                                                \
    X(weapon_fired, "weapon_fired")                                                                                    \
    X(weapon_pvp_attack, "weapon_pvp_attack")                                                                          \
    X(worldspawn, "worldspawn")                                                                                        \
    X(flashbang, "flashbang")                                                                                          \
    X(flash, "flash")                                                                                                  \
    X(smoke, "smoke")                                                                                                  \
    X(night_vision_on, "night_vision_on")                                                                              \
    X(night_vision_off, "night_vision_off")                                                                            \
    X(back_low, "back_low")                                                                                            \
    X(back_mid, "back_mid")                                                                                            \
    X(back_up, "back_up")                                                                                              \
    X(head, "head")                                                                                                    \
    X(j_mainroot, "j_mainroot")                                                                                        \
    X(neck, "neck")                                                                                                    \
    X(pelvis, "pelvis")                                                                                                \
    X(j_head_2, "j_head")                                                                                              \
    X(MOD_UNKNOWN, "MOD_UNKNOWN")                                                                                      \
    X(MOD_PISTOL_BULLET, "MOD_PISTOL_BULLET")                                                                          \
    X(MOD_RIFLE_BULLET, "MOD_RIFLE_BULLET")                                                                            \
    X(MOD_GRENADE, "MOD_GRENADE")                                                                                      \
    X(MOD_GRENADE_SPLASH, "MOD_GRENADE_SPLASH")                                                                        \
    X(MOD_PROJECTILE, "MOD_PROJECTILE")                                                                                \
    X(MOD_PROJECTILE_SPLASH, "MOD_PROJECTILE_SPLASH")                                                                  \
    X(MOD_MELEE, "MOD_MELEE")                                                                                          \
    X(MOD_BAYONET, "MOD_BAYONET")                                                                                      \
    X(MOD_HEAD_SHOT, "MOD_HEAD_SHOT")                                                                                  \
    X(MOD_CRUSH, "MOD_CRUSH")                                                                                          \
    X(MOD_TELEFRAG, "MOD_TELEFRAG")                                                                                    \
    X(MOD_FALLING, "MOD_FALLING")                                                                                      \
    X(MOD_SUICIDE, "MOD_SUICIDE")                                                                                      \
    X(MOD_TRIGGER_HURT, "MOD_TRIGGER_HURT")                                                                            \
    X(MOD_EXPLOSIVE, "MOD_EXPLOSIVE")                                                                                  \
    X(MOD_IMPACT, "MOD_IMPACT")                                                                                        \
    X(MOD_BURNED, "MOD_BURNED")                                                                                        \
    X(MOD_HIT_BY_OBJECT, "MOD_HIT_BY_OBJECT")                                                                          \
    X(MOD_DROWN, "MOD_DROWN")                                                                                          \
    X(script_vehicle, "script_vehicle")                                                                                \
    X(script_vehicle_collision, "script_vehicle_collision")                                                            \
    X(script_vehicle_collmap, "script_vehicle_collmap")                                                                \
    X(script_vehicle_corpse, "script_vehicle_corpse")                                                                  \
    X(turret_fire, "turret_fire")                                                                                      \
    X(turret_on_target, "turret_on_target")                                                                            \
    X(turret_not_on_target, "turret_not_on_target")                                                                    \
    X(turret_on_vistarget, "turret_on_vistarget")                                                                      \
    X(turret_no_vis, "turret_no_vis")                                                                                  \
    X(turret_rotate_stopped, "turret_rotate_stopped")                                                                  \
    X(turret_deactivate, "turret_deactivate")                                                                          \
    X(turretstatechange, "turretstatechange")                                                                          \
    X(turretownerchange, "turretownerchange")                                                                          \
    X(reached_end_node, "reached_end_node")                                                                            \
    X(reached_wait_node, "reached_wait_node")                                                                          \
    X(reached_wait_speed, "reached_wait_speed")                                                                        \
    X(near_goal, "near_goal")                                                                                          \
    X(veh_collision, "veh_collision")                                                                                  \
    X(veh_predictedcollision, "veh_predictedcollision")                                                                \
    X(script_camera, "script_camera")                                                                                  \
    X(begin, "begin")                                                                                                  \
    X(curve_nodehit, "curve_nodehit")                                                                                  \
    X(curve_start, "curve_start")                                                                                      \
    X(curve_end, "curve_end")                                                                                          \
    X(tag_enter_driver, "tag_enter_driver")                                                                            \
    X(tag_enter_gunner1, "tag_enter_gunner1")                                                                          \
    X(tag_enter_gunner2, "tag_enter_gunner2")                                                                          \
    X(tag_enter_gunner3, "tag_enter_gunner3")                                                                          \
    X(tag_enter_gunner4, "tag_enter_gunner4")                                                                          \
    X(tag_enter_passenger, "tag_enter_passenger")                                                                      \
    X(tag_enter_passenger2, "tag_enter_passenger2")                                                                    \
    X(tag_enter_passenger3, "tag_enter_passenger3")                                                                    \
    X(tag_enter_passenger4, "tag_enter_passenger4")                                                                    \
    X(tag_driver, "tag_driver")                                                                                        \
    X(tag_passenger, "tag_passenger")                                                                                  \
    X(tag_passenger2, "tag_passenger2")                                                                                \
    X(tag_passenger3, "tag_passenger3")                                                                                \
    X(tag_passenger4, "tag_passenger4")                                                                                \
    X(tag_gunner1, "tag_gunner1")                                                                                      \
    X(tag_gunner2, "tag_gunner2")                                                                                      \
    X(tag_gunner3, "tag_gunner3")                                                                                      \
    X(tag_gunner4, "tag_gunner4")                                                                                      \
    X(tag_gunner_barrel1, "tag_gunner_barrel1")                                                                        \
    X(tag_gunner_barrel2, "tag_gunner_barrel2")                                                                        \
    X(tag_gunner_barrel3, "tag_gunner_barrel3")                                                                        \
    X(tag_gunner_barrel4, "tag_gunner_barrel4")                                                                        \
    X(tag_gunner_turret1, "tag_gunner_turret1")                                                                        \
    X(tag_gunner_turret2, "tag_gunner_turret2")                                                                        \
    X(tag_gunner_turret3, "tag_gunner_turret3")                                                                        \
    X(tag_gunner_turret4, "tag_gunner_turret4")                                                                        \
    X(tag_flash_gunner1, "tag_flash_gunner1")                                                                          \
    X(tag_flash_gunner2, "tag_flash_gunner2")                                                                          \
    X(tag_flash_gunner3, "tag_flash_gunner3")                                                                          \
    X(tag_flash_gunner4, "tag_flash_gunner4")                                                                          \
    X(tag_flash_gunner1a, "tag_flash_gunner1a")                                                                        \
    X(tag_flash_gunner2a, "tag_flash_gunner2a")                                                                        \
    X(tag_flash_gunner3a, "tag_flash_gunner3a")                                                                        \
    X(tag_flash_gunner4a, "tag_flash_gunner4a")                                                                        \
    X(tag_gunner_brass1, "tag_gunner_brass1")                                                                          \
    X(tag_gunner_hands1, "tag_gunner_hands1")                                                                          \
    X(tag_wheel_front_left, "tag_wheel_front_left")                                                                    \
    X(tag_wheel_front_right, "tag_wheel_front_right")                                                                  \
    X(tag_wheel_back_left, "tag_wheel_back_left")                                                                      \
    X(tag_wheel_back_right, "tag_wheel_back_right")                                                                    \
    X(tag_wheel_middle_left, "tag_wheel_middle_left")                                                                  \
    X(tag_wheel_middle_right, "tag_wheel_middle_right")                                                                \
    X(freelook, "freelook")                                                                                            \
    X(auto_change, "auto_change")                                                                                      \
    X(call_vote, "call_vote")                                                                                          \
    X(intermission, "intermission")                                                                                    \
    X(manual_change, "manual_change")                                                                                  \
    X(menuresponse, "menuresponse")                                                                                    \
    X(pistol, "pistol")                                                                                                \
    X(plane_waypoint, "plane_waypoint")                                                                                \
    X(playing, "playing")                                                                                              \
    X(spectator, "spectator")                                                                                          \
    X(vote, "vote")                                                                                                    \
    X(sprint_begin, "sprint_begin")                                                                                    \
    X(sprint_end, "sprint_end")                                                                                        \
    X(tag_enter_right, "tag_enter_right")                                                                              \
    X(tag_enter_left, "tag_enter_left")                                                                                \
    X(tag_enter_back, "tag_enter_back")                                                                                \
    X(tagwingtipL, "tagwingtipL")                                                                                      \
    X(tagwingtipR, "tagwingtipR")                                                                                      \
    X(tagwingmidL, "tagwingmidL")                                                                                      \
    X(tagwingmidR, "tagwingmidR")                                                                                      \
    X(tag_prop, "tag_prop")                                                                                            \
    X(tag_end, "tag_end")                                                                                              \
    X(tag_tailtop, "tag_tailtop")                                                                                      \
    X(tag_tailbottom, "tag_tailbottom")                                                                                \
    X(tag_detach, "tag_detach")                                                                                        \
    X(tag_popout, "tag_popout")                                                                                        \
    X(tag_body, "tag_body")                                                                                            \
    X(tag_turret, "tag_turret")                                                                                        \
    X(tag_turret_base, "tag_turret_base")                                                                              \
    X(tag_barrel, "tag_barrel")                                                                                        \
    X(barrel_recoil, "barrel_recoil")                                                                                  \
    X(tag_engine_left, "tag_engine_left")                                                                              \
    X(tag_engine_right, "tag_engine_right")                                                                            \
    X(front_left, "front_left")                                                                                        \
    X(front_right, "front_right")                                                                                      \
    X(back_left, "back_left")                                                                                          \
    X(back_right, "back_right")                                                                                        \
    X(middle_left, "middle_left")                                                                                      \
    X(middle_right, "middle_right")                                                                                    \
    X(tag_gunner_pov, "tag_gunner_pov")                                                                                \
    X(sticky_grenade, "sticky_grenade")                                                                                \
    X(stuck_to_player, "stuck_to_player")                                                                              \
    X(flared_or_gassed_death, "flared_or_gassed_death")                                                                \
    X(destroyed_vehicle, "destroyed_vehicle")                                                                          \
    X(immobilized_tank, "immobilized_tank")                                                                            \
    X(vehicle_driver, "vehicle_driver")                                                                                \
    X(died_in_turret, "died_in_turret")                                                                                \
    X(force_crouch, "force crouch")                                                                                    \
    X(custom, "<custom>")                                                                                              \
    X(angle_deltas, "angle deltas")                                                                                    \
    X(bulletwhizby, "bulletwhizby")                                                                                    \
    X(dog, "dog")                                                                                                      \
    X(enemy, "enemy")                                                                                                  \
    X(enemy_visible, "enemy_visible")                                                                                  \
    X(face_angle, "face angle")                                                                                        \
    X(face_current, "face current")                                                                                    \
    X(face_default, "face default")                                                                                    \
    X(face_direction, "face direction")                                                                                \
    X(face_enemy, "face enemy")                                                                                        \
    X(face_enemy_or_motion, "face enemy or motion")                                                                    \
    X(face_goal, "face goal")                                                                                          \
    X(face_motion, "face motion")                                                                                      \
    X(face_point, "face point")                                                                                        \
    X(gravity, "gravity")                                                                                              \
    X(groundEntChanged, "groundEntChanged")                                                                            \
    X(gunshot, "gunshot")                                                                                              \
    X(obstacle, "obstacle")                                                                                            \
    X(movemode, "movemode")                                                                                            \
    X(node_out_of_range, "node out of range")                                                                          \
    X(node_relinquished, "node_relinquished")                                                                          \
    X(node_taken, "node_taken")                                                                                        \
    X(node_not_safe, "node_not_safe")                                                                                  \
    X(noclip, "noclip")                                                                                                \
    X(nogravity, "nogravity")                                                                                          \
    X(nophysics, "nophysics")                                                                                          \
    X(pain, "pain")                                                                                                    \
    X(run, "run")                                                                                                      \
    X(runto_arrived, "runto_arrived")                                                                                  \
    X(silenced_shot, "silenced_shot")                                                                                  \
    X(spawned, "spawned")                                                                                              \
    X(start_move, "start_move")                                                                                        \
    X(stop, "stop")                                                                                                    \
    X(stop_soon, "stop_soon")                                                                                          \
    X(tag_eye, "tag_eye")                                                                                              \
    X(walk, "walk")                                                                                                    \
    X(world, "world")                                                                                                  \
    X(zonly_physics, "zonly_physics")                                                                                  \
    X(j_ankle_le, "j_ankle_le")                                                                                        \
    X(j_ankle_ri, "j_ankle_ri")                                                                                        \
    X(j_ball_le, "j_ball_le")                                                                                          \
    X(j_ball_ri, "j_ball_ri")                                                                                          \
    X(j_palm_le, "j_palm_le")                                                                                          \
    X(j_palm_ri, "j_palm_ri")                                                                                          \
    X(broken, "broken")                                                                                                \
    X(destructible, "destructible")                                                                                    \
    X(snapacknowledged, "snapacknowledged")                                                                            \
    X(disconnected, "disconnected")                                                                                    \
    X(cinematic, "cinematic")                                                                                          \
    X(uicinematic, "uicinematic")                                                                                      \
    X(logo, "logo")                                                                                                    \
    X(connecting, "connecting")                                                                                        \
    X(challenging, "challenging")                                                                                      \
    X(connected, "connected")                                                                                          \
    X(sendingstats, "sendingstats")                                                                                    \
    X(loading, "loading")                                                                                              \
    X(primed, "primed")                                                                                                \
    X(active_2, "active")                                                                                              \
    X(map_restart, "map_restart")                                                                                      \
    X(orientdone, "orientdone")                                                                                        \
    X(init, "init")                                                                                                    \
    X(move, "move")                                                                                                    \
    X(combat, "combat")                                                                                                \
    X(traverse, "traverse")                                                                                            \
    X(idle, "idle")                                                                                                    \
    X(move_run, "move_run")                                                                                            \
    X(move_start, "move_start")                                                                                        \
    X(move_stop, "move_stop")                                                                                          \
    X(move_walk, "move_walk")                                                                                          \
    X(move_turn_left, "move_turn_left")                                                                                \
    X(move_turn_right, "move_turn_right")                                                                              \
    X(move_run_turn_left, "move_run_turn_left")                                                                        \
    X(move_run_turn_right, "move_run_turn_right")                                                                      \
    X(move_turn_around_left, "move_turn_around_left")                                                                  \
    X(move_turn_around_right, "move_turn_around_right")                                                                \
    X(move_run_turn_around_left, "move_run_turn_around_left")                                                          \
    X(move_run_turn_around_right, "move_run_turn_around_right")                                                        \
    X(move_attack, "move_attack")                                                                                      \
    X(stop_idle, "stop_idle")                                                                                          \
    X(stop_attackidle, "stop_attackidle")                                                                              \
    X(stop_attackidle_bark, "stop_attackidle_bark")                                                                    \
    X(stop_attackidle_growl, "stop_attackidle_growl")                                                                  \
    X(pain_main, "pain_main")                                                                                          \
    X(pain_front, "pain_front")                                                                                        \
    X(pain_back, "pain_back")                                                                                          \
    X(pain_left, "pain_left")                                                                                          \
    X(pain_right, "pain_right")                                                                                        \
    X(pain_run_front, "pain_run_front")                                                                                \
    X(pain_run_back, "pain_run_back")                                                                                  \
    X(pain_run_left, "pain_run_left")                                                                                  \
    X(pain_run_right, "pain_run_right")                                                                                \
    X(death_front, "death_front")                                                                                      \
    X(death_back, "death_back")                                                                                        \
    X(death_left, "death_left")                                                                                        \
    X(death_right, "death_right")                                                                                      \
    X(flashed, "flashed")                                                                                              \
    X(combat_attackidle, "combat_attackidle")                                                                          \
    X(combat_attackidle_bark, "combat_attackidle_bark")                                                                \
    X(combat_attackidle_growl, "combat_attackidle_growl")                                                              \
    X(combat_attack_run, "combat_attack_run")                                                                          \
    X(combat_attack_player, "combat_attack_player")                                                                    \
    X(combat_attack_player_early, "combat_attack_player_early")                                                        \
    X(combat_attack_player_lunge, "combat_attack_player_lunge")                                                        \
    X(combat_attack_player_close_range, "combat_attack_player_close_range")                                            \
    X(combat_attack_miss, "combat_attack_miss")                                                                        \
    X(combat_attack_miss_left, "combat_attack_miss_left")                                                              \
    X(combat_attack_miss_right, "combat_attack_miss_right")                                                            \
    X(combat_player_neck_snap, "combat_player_neck_snap")                                                              \
    X(combat_player_neck_miss, "combat_player_neck_miss")                                                              \
    X(traverse_jump_up_40, "traverse_jump_up_40")                                                                      \
    X(traverse_jump_up_80, "traverse_jump_up_80")                                                                      \
    X(traverse_jump_down_40, "traverse_jump_down_40")                                                                  \
    X(traverse_jump_down_80, "traverse_jump_down_80")                                                                  \
    X(traverse_wallhop, "traverse_wallhop")                                                                            \
    X(traverse_window, "traverse_window")                                                                              \
    X(traverse_through_hole_42, "traverse_through_hole_42")

// The ids of those names (0 before the first level start); a name listed
// twice holds the same id in both fields.
struct ConstScriptStrings
{
// Turns each X(field, text) of the list into one uint16_t member and drops the text, which only
// the code that interns the names needs. Both uses therefore come from one list, and a name can't
// be added to the struct without its text. Field names have to be unique C++ identifiers while
// texts need not be: that is why the second "j_head" is the field j_head_2, the second "active" is
// active_2, and "force crouch", which has a space, is the field force_crouch.
#define GAME_CONST_STRING_FIELD(field, text) uint16_t field;
    // The members come out in list order, two bytes each, so entry i sits at byte 2 * i:
    // emptystring at 0, active at 2, j_spine4 at 4, j_helmet at 6, j_head at 8. Moving a line in
    // the list moves the field, and code that walks the struct as an array next to the list
    // depends on both having the same order. The list ends without a continuation mark; a new last
    // entry needs the mark on the line before it.
    GAME_CONST_STRINGS(GAME_CONST_STRING_FIELD)
#undef GAME_CONST_STRING_FIELD
};
// Pins the struct at 390 ids, 780 bytes. All members have the same type, so there is no padding
// and the size is just the number of list entries times two. Adding or removing a name stops the
// build here until the count is changed to match. The check sees only the total: two entries
// swapped, or one added while another is removed, still pass, so order has to be checked by eye.
static_assert(sizeof(ConstScriptStrings) == 390 * sizeof(uint16_t));
// The one shared table. Read a field at the moment it is needed instead of keeping its value
// across levels, since the names are interned again at every level start. Example:
// G_NotifyEntity(ent, scr_const.death, 0) sends "death" with no arguments; the 16-bit id widens to
// the uint32_t parameter without loss. Before the first level start the same expression passes 0,
// which names nothing yet.
extern ConstScriptStrings scr_const;

// Sends the notification with the argCount arguments pushed before to the
// entity's script object.
void G_NotifyEntity(gentity *ent, uint32_t notifyString, int argCount);
// Starts the function as a thread with the entity as self; the thread handle.
uint32_t G_StartEntityThread(gentity *ent, int functionHandle, int argCount);
// Goes from an entity number to the record pointer that calls such as G_NotifyEntity,
// G_StartEntityThread and G_CreateEntityPhysicsBody take. Other calls, G_DetachEntityEvent among
// them, want the plain number, so check which form a function expects: a number and a pointer
// don't convert into each other silently, but an entity number and a client number are both int
// and do.
gentity *G_EntityByNumber(int number);
// The plane flight model's tuning (the vehicle think reads them).
extern const DvarRecord *vehPlaneRollDeadZone;
// These pointers refer to const records, so the code that reads the tuning can't write a value
// through them. The pointers themselves are not const and live in the game module; an extern line
// here only makes them visible. A new tuning dvar needs its definition and its declaration as a
// dvar there as well, or the program fails to link or reads through a pointer that was not set.
extern const DvarRecord *vehPlaneRollAccel;
extern const DvarRecord *vehPlanePitchAccel;
extern const DvarRecord *vehPlaneYawSpeed;
extern const DvarRecord *vehPlaneYawFromRollScale;
extern const DvarRecord *vehPlaneLiftForce;
extern const DvarRecord *vehPlaneFakeLiftForce;
extern const DvarRecord *vehPlaneLowSpeed;
extern const DvarRecord *vehPlaneGravityForce;
// The sound-alias config string index of the alias, registered when new.
uint16_t G_SoundConfigIndex(const char *aliasName);
// Sends the detach-entity event for the entity (a rope let go of it).
void G_DetachEntityEvent(int entityNum);
void G_ReleaseLevelString();

// Fields of the script objects of the game's records (entities, hud
// elements, path nodes), on the server's instance: G_GetObjectField pushes
// the field's value onto the script stack (nothing: undefined);
// G_SetObjectField takes script argument 0 and tells whether the game
// handled the field (false: the script engine keeps the value as an
// ordinary variable of the object).
void G_GetObjectField(int classnum, int entnum, int fieldIndex);
// The new value is not a parameter: it has to be script argument 0 when this is called. The three
// numbers pick the field the same way as in G_GetObjectField, so a field written with one triple
// is read back with the same triple. A false result is not an error. It hands the value back to
// the script engine, which then stores it as a variable of the object, so the caller must look at
// the result or the assignment is lost. While a test writer is installed, the field goes to it.
bool G_SetObjectField(int classnum, int entnum, int fieldIndex);
// Test hook: field handlers that the two functions above hand every field
// to instead of the game's tables (null restores the tables).  The script
// engine's tests drive its class-field paths with records of their own.
using ObjectFieldTestReader = void (*)(int classnum, int entnum, int fieldIndex);
using ObjectFieldTestWriter = bool (*)(int classnum, int entnum, int fieldIndex);
// One call passes both handlers, so a test that brings its own reader has to decide about the
// writer at the same time. The hooks are state shared by the whole program and stay until the next
// call. A test therefore has to finish by passing null for both; otherwise later field accesses
// keep going to handlers whose records may be gone. The writer keeps the contract of
// G_SetObjectField: returning false leaves the value to the script engine.
void G_SetObjectFieldTestHandlers(ObjectFieldTestReader reader, ObjectFieldTestWriter writer);

// --- Built-in script functions and methods ----------------------------------------
// The game script library's look-ups by name (exact, lower case): the
// handler, or null.  A function found sets *developer to its developer mark
// and points *name at the table's own copy of the name; a function not found
// leaves *developer alone.  The method look-up sets *developer to 0 first and
// reports a developer mark only for the entity methods.

using GameScriptFunction = void (*)();
using GameScriptMethod = void (*)(uint32_t entref, int client);
// name is both input and output. On success the caller's pointer is moved to the table's copy, so
// it no longer depends on the buffer the name was read from. Since a miss leaves *developer as it
// was, set it before the call and test the returned handler first, or an old mark is taken for an
// answer. The match is exact: a name with a capital letter isn't found, so callers have to lower
// it beforehand. The handler type has no parameters, so script arguments reach it by the script
// stack.
GameScriptFunction G_FindScriptFunction(const char **name, int *developer);
// Differs from the function look-up in what *developer means afterwards. It is cleared first, so
// after a miss it reads 0 and not the caller's old value. After a hit, 0 means either a method
// without the mark or a method that isn't an entity method, so the mark can't be used to tell the
// kinds apart. The handler has another signature too: it is called with the object's reference and
// a client number, so the results of the two look-ups can't be exchanged.
GameScriptMethod G_FindScriptMethod(const char **name, int *developer);
// For tests: look-ups of test built-ins that are asked before the tables
// (the handler, or null to go on to the tables); null removes them.
using TestBuiltinLookup = void *(*)(const char *name, int *developer);
// The test look-ups are asked first, so a test built-in with the name of a real one hides it until
// the hook is removed. They return void *, which loses the signature: the function look-up must
// return the address of a GameScriptFunction and the method look-up that of a GameScriptMethod,
// because a call through the wrong type is undefined behaviour and the compiler can't notice it.
// The name comes as a plain pointer, not a pointer to one, so a test look-up can't redirect the
// caller's name as the tables do.
void G_SetTestBuiltinLookups(TestBuiltinLookup functions, TestBuiltinLookup methods);

// --- Services the server calls -------------------------------------------------
// The game side of clients connecting, entering, leaving and sending
// commands, and of the level's frame.

// Sets up the player's game records, applies its user information and,
// unless the client is local, tests its address against the IP filters and
// its "password" user-info key against g_password: null admits, else the
// refusal text (the slot is left free).
const char *G_ConnectClient(int clientNum, int scriptObject);
// Comes after G_ConnectClient has returned null for the slot. Connecting sets up the records and
// applies the user information; this is the later step in which the client enters the level. After
// a refusal text the slot has been left free, so there is no client to bring in. No client
// connects in a path-building run, so this step has nothing to work on there either.
void G_ClientEnterGame(int clientNum);
// The counterpart of connecting, for a slot that was admitted. A refused connection needs no such
// call: G_ConnectClient already leaves the slot free when it returns a text. Pointers taken
// earlier for this slot, such as those from G_ClientRecord or G_ClientPlayerStateRecord, should be
// asked for again after it instead of being kept.
void ClientDisconnect(int clientNum);
// Gets only the slot number, so the new user information must already be where the game can find
// it by slot before this is called. G_ConnectClient applies the information once by itself; a
// separate call is for changes after that. There is no result: unlike connecting, this can't
// report a refusal, and the "password" test belongs to the connection alone.
void G_ApplyClientUserinfo(int clientNum);
// The command text isn't passed. The server has to have it ready as the current command, and
// nothing may replace it between that step and this call. Nothing is returned either, so the
// server can't learn from here whether the game knew the command.
void G_DispatchClientCommand(int clientNum);
// The bound comes in as serverTime and no value goes out, so the clamped time is kept on the
// game's side for the slot. It must be given in the same clock that the client's command times
// use, otherwise the comparison means nothing.
void G_ClampClientCommandTime(int clientNum, int serverTime);
// As with the text commands, only the slot is given: the user command to act on has to be stored
// for that client before the call. Calling it twice without storing a new one gives the game the
// same input again.
void G_ClientUserCommand(int clientNum);
bool G_RunServerConsoleCommand();
// True when the client's IP address, as the server holds it
// (SV_GetClientAddress), matches an IP filter; false for a client without an
// IP address (loopback, bots).
bool G_IsClientAddressFiltered(int clientNum);
// The caller owns the clock: the level time is handed in for each frame, and G_InitGame gets the
// time the level starts from. The two must come from the same clock, or the first frame sees a
// jump. Calls that change clients or the entity text are made between frames by the server. The
// step observer, if one is set, is told of each step in here, so reordering steps shows up in the
// tests that pin the order.
void G_RunFrame(int levelTime);
// Tells an observer the name of each step of the game's start, end and frame
// as it is taken; none by default.  Tests pin the order with it.
using GameStepObserver = void (*)(const char *step);
// The observer is called while the game runs, as each step is taken, not afterwards from a record.
// To see the steps of a level start it has to be set before G_InitGame. It is one program-wide
// hook, so a second call replaces the first observer, and a test should put back the default of
// none when it ends so that later tests don't report into it.
void G_SetStepObserver(GameStepObserver observer);
// Starts a level. G_ResetEntityStringCursor has to come first, since the map's entity blocks are
// read from wherever the cursor stands: a cursor left at the end of the text would give no blocks
// at all. The start interns the script names again and declares the dvars, so ids in scr_const and
// the dvar pointers are usable from then on. The four parameters are all int, and a swapped pair
// compiles without a word, so check the order at each call.
void G_InitGame(int levelTime, int randomSeed, int restart, int keepPersistent);
// Declares the game's dvars (every level start does; tools and tests may
// before one).
void G_RegisterGameDvars();
// Ends what G_InitGame began. It takes a restart value as the start does, so the caller has to
// know when the old level ends whether a restart follows, not only when the new one begins. Record
// pointers held by the server should not be carried over this call, since G_ClientStateRecord
// allows for times when no game records exist and answers null then.
void ShutdownGame(int restart);
// This and the accessors after it give the server single values by slot number, so it can report
// on players without knowing how the game lays out its client record. They return bare ints with
// no separate sign of failure. Ask only for slots with a connected client, since a score of 0
// can't be told from no answer.
int G_ScoreOfClient(int clientNum);
int G_TeamOfClient(int clientNum);
// The weapon the player's state holds now.
int G_ClientCurrentWeapon(int clientNum);
int G_ClientArchiveTime(int clientNum);
void G_SetClientArchiveTime(int clientNum, int milliseconds);
// Kept as a flag that can be asked for and changed apart from a level start, while G_InitGame
// receives its keepPersistent as an int. Converting that int to the bool of the setter turns every
// nonzero value into true, so a value such as 2 comes back as 1 when the flag is passed on as an
// int again. Don't give meaning to anything beyond zero and nonzero.
bool G_GetKeepPersistentData();
void G_SetKeepPersistentData(bool keep);
// One game type of the list the server and the scripts consult: its name
// (lower case), its description and whether it is played in teams.
struct GameTypeInfo
{
    // At most 63 characters and the terminator. The stored form is lower case, but
    // G_IsGameTypeKnown and G_GameTypeDescription ignore letter case, so a caller may ask with
    // "DM" and match "dm". Code that compares this field with a plain strcmp has to lower its own
    // text first.
    char name[64];
    // Also limited to 63 characters and the terminator, so longer texts don't fit.
    // G_GameTypeDescription returns a pointer to text and not a copy in a caller's buffer; copy
    // the text if it has to last beyond the next rebuild of the list.
    char description[64];
    // Zero means every player for himself, nonzero means teams. With the two 64-byte texts before
    // it the record is 132 bytes, and the field falls on a 4-byte boundary without padding, so
    // changing one text length to a number that isn't a multiple of 4 would also change the layout
    // here.
    int32_t teamBased;
};

// The fixed room of the list below. At 132 bytes for a record, 32 records and the leading count
// make 4228 bytes. It is the limit on count, so valid indexes run from 0 to 31, and code that
// fills the list must compare against this before it writes an entry.
constexpr int MAX_GAMETYPES = 32;

// The game types found at the last map start; entries past count are zero.
struct GameTypeList
{
    // The number of entries in use, from 0 to MAX_GAMETYPES. Loop to this and not to the array
    // size: the zeroed entries behind it look like game types with an empty name and no teams.
    // With count at 3, entries 0, 1 and 2 are real and entry 3 is already zero.
    int32_t count;
    // Entries fill the array from the front. Order matters when two have the same name in any
    // letter case: G_GameTypeDescription answers with the first, so the later one's description
    // can't be reached by name. Rebuilding the list at a map start may put another game type at
    // the same index, so keep names across maps, not indexes.
    GameTypeInfo list[MAX_GAMETYPES];
};

// True when a game type of the list has the name (letter case ignored).
bool G_IsGameTypeKnown(const char *name);
// The description of the first game type of the name (letter case ignored), or null.
const char *G_GameTypeDescription(const char *name);
// True when g_connectpaths is 2: a path-building run, in which no script
// runs and no client connects.
bool G_SkipScriptsForConnectPaths();
bool G_IsConnectPathsOnlyRun();
// --- Map entity spawning: the entity string's blocks and its cursor ---------------

constexpr int MAX_SPAWN_VARS = 64;           // key/value pairs of one block
// One pool is shared by all strings of a block, and the terminators count. The pair "classname"
// and "worldspawn" uses 10 + 11 = 21 bytes. A block with all 64 pairs has 128 strings, which
// leaves 16 bytes for each on average, so a block can run out of characters well before it runs
// out of pairs. Running out is a drop-level error, not a cut.
constexpr int MAX_SPAWN_VAR_CHARS = 2048;    // every key and value of a block with its terminator
// The cut applies to one token and raises no error, unlike overflow of the pool. A token of 1500
// characters keeps its first 1023 and takes 1024 bytes with its terminator. Two of that length use
// up all 2048 bytes, so even one more short key in the same block is an overflow. Raising this
// limit without the pool's makes that error easier to reach.
constexpr int MAX_SPAWN_TOKEN_CHARS = 1023;  // longer keys and values are cut

// One block of an entity string in parsed form: each key and value points
// into the set's own pool (a set must not be copied).
struct SpawnVarSet
{
    // Separates a parsed block from none. The pair count alone can't do this, since a block "{ }"
    // has 0 pairs just as an untouched set does, yet counts as a whole block. Code that gets a set
    // from elsewhere should look here before trusting the pairs; the caller of G_ParseSpawnVars
    // has the same answer in the return value.
    uint8_t spawnVarsValid;  // 1 once a whole block has been parsed
    // Counts pairs, not strings, from 0 to MAX_SPAWN_VARS. Pairs at this index and above are not
    // part of the block, and their pointers may be left from an earlier one, so loops have to stop
    // here.
    int32_t numSpawnVars;
    // Entry [i][0] is the key and [i][1] its value, in the order of the text. A key may occur
    // twice: G_LookupSpawnVar returns the first, so with "angle" "90" followed by "angle" "180"
    // the answer is "90". The pointers lead into spawnVarChars of this same object. A plain struct
    // copy would still point into the source's pool and would change or dangle with it. Parsing
    // the next block into the set overwrites the characters too, so copy a value that must outlive
    // the block.
    const char *spawnVars[MAX_SPAWN_VARS][2];  // {key, value}
    // The bytes of the pool in use, which is also where the next string goes. For "classname"
    // "worldspawn" it runs 0, then 10, then 21: the key starts at 0, the value at 10, and the next
    // key would start at 21. A string fits only if this plus its length plus 1 is at most
    // MAX_SPAWN_VAR_CHARS, and that test has to come before the copy.
    int32_t numSpawnVarChars;
    // The strings lie one behind the other, each with its terminator, so a pointer from spawnVars
    // can be used as an ordinary C string. There is no gap to grow into: writing a longer value in
    // place would run over the next key. The pool makes the set a large object, over 2 KB with its
    // pointers, which matters when one is put on the stack.
    char spawnVarChars[MAX_SPAWN_VAR_CHARS];
};

// Parses the next "{ key value ... }" block at the entity-string cursor into
// the set: 1 when a block was parsed, 0 when the text ends before its
// opening token.  Malformed text and overflow are drop-level errors.
int G_ParseSpawnVars(SpawnVarSet *set);
// The value of the first pair whose key equals key (letter case ignored):
// 1 with it in *out, else 0 with defaultValue (which may be null).
int G_LookupSpawnVar(const SpawnVarSet *set, const char *key, const char *defaultValue, const char **out);
// Points the cursor at the start of the loaded clip map's entity string
// for the game (the server does before the game starts).
void G_ResetEntityStringCursor();
// Points the cursor at a text of the caller's own (the clip-map loader's),
// which must stay unchanged while it is read.
void G_SetEntityStringCursor(const char *text);
// The last position at which the cursor was not null: just past the last
// token read.
const char *G_EntityStringLastPosition();
// The square of the distance, so it is compared with a squared length and no square root is
// needed. An offset of (3, 4, 0) has the squared length 9 + 16 = 25, and a fog distance of 5 is
// also 25 here. Comparing it with a plain distance compiles and gives wrong answers: at a distance
// of 3000 the value to compare is 9000000.
float G_FogOpaqueDistanceSq();
// Builds the list of game types from the zone's "_gametypes.txt" (with
// useFastFile) or from the scripts of the game-type folder.
void G_BuildGameTypeList();
// Named here without its members, because G_ClientStateRecord only passes a pointer. That pointer
// leads into the game's own record and isn't a copy, so a write through it changes the client's
// state for the game as well. Test it for null before use, as the server can ask at a time when no
// game records exist, and fetch it again when needed instead of storing it.
struct ClientNetInfo;
// The player's network-visible client state inside its game record; null
// while no game records exist.
ClientNetInfo *G_ClientStateRecord(int clientNum);
// The weapon index of a name: registered while the level initialises, looked
// up afterwards; 0 when there is none.
int G_FindOrRegisterWeapon(const char *name);

// --- Game records the server reads (added with the snapshot code) ------------

struct PlayerNetState;
// Game client n's record (it begins with the player's PlayerNetState), and
// the size of one.
void *G_ClientRecord(int clientNum);
// Goes with the void * of G_ClientRecord: the server knows neither the type nor the size of a game
// client, so it gets both from the game at run time. Only the start of the record may be read as a
// PlayerNetState; the bytes after it are the game's own. Moving that member from the front of the
// record would break each reader that casts the pointer, with no message from the compiler.
int G_ClientRecordSize();
// Copies the player state when the client's otherFlags has 0x04 (current hud
// elements cleared up to the first empty one); otherwise zeroes it and
// returns false.
bool G_GetClientPlayerState(int clientNum, PlayerNetState *ps);
// The live player state that G_GetClientPlayerState copies (before it
// clears the hud elements): that of a client whose otherFlags has 0x04, or null.
const PlayerNetState *G_ClientPlayerStateRecord(int clientNum);
// Says which bones are wanted, so G_CalcEntityBonePose needn't pose the whole skeleton when the
// caller wants just a few. It is passed as a pointer to const: the call reads the caller's set and
// can't report back through it. A bone left out of the set can't be relied on to hold this frame's
// pose.
struct DObjPartBits;
// Poses the given bones of the entity's model instance.
void G_CalcEntityBonePose(gentity *entity, const DObjPartBits *bones);

// --- Squads and voice (the server's squad table and voice relay call these) ----

// Sets (active) or clears the squad's map marker in the state of every
// member of the squad the word names.
void G_SetSquadMapMarker(const float *position, int squadWord, int active);
// A squad obituary event of a kind to one client, and to the members of the
// squad a word names (the given client is left out for kind 7).
void G_SquadObituaryToClient(int clientNum, int kind, int otherClientNum);
// The squad word comes first here, while G_SquadObituaryToClient starts with the receiving client.
// All parameters are int, so calling one with the arguments of the other compiles and reaches the
// wrong players. Example with a squad of clients 2, 5 and 9 and clientNum 5: kind 7 goes to 2 and
// 9, another kind goes to 2, 5 and 9.
void G_SquadObituaryToSquad(int squadWord, int kind, int clientNum);
// One packet from the talker may be queued for several listeners, once for each who should hear
// it. It is therefore passed as const: a change made for one listener would also reach those
// handled after him. The game only decides who hears; the queue itself belongs to the server and
// is reached by SV_QueueVoicePacket. When no player qualifies, nothing is queued, and since the
// call returns nothing the server isn't told.
struct VoicePacket;
// The game's voice rules: queues the talker's packet (SV_QueueVoicePacket)
// for each player that should hear it.
void G_BroadcastVoice(gentity *talker, const VoicePacket *packet);

// --- What the physics objects use ---------------------------------------------------

// A random integer from min up to, not including, max.
int G_RandomIntInRange(int min, int max);
// A rope let go of an end after its trace hits ran out: frees the physics
// attachment kept with the rope's map constraint.
void G_ReleaseRopeAttachConstraints(int ropeIndex);
// Makes the entity's physics body from its brush model or skeletal model and
// applies the launch force to it (physicsBody -1 when it cannot be made).
void G_CreateEntityPhysicsBody(gentity *ent);
// The game's random integer, 0..RAND_MAX.
int G_RandomInt();
// A damage volume of the world at a point: damage every interval seconds for
// the duration to what stands within the radius.
void G_AddDamageVolume(const float point[3], float radius, int damage, float interval, float duration, int kind,
                       int valueB, int valueA);
