// The player animation script of the tests and the leaves of the animation
// tree it names: shared by the animation tests and the fuzz target of the
// player simulation's files (its seed).  No test framework here.
#pragma once

#include <string>
#include <vector>

// One leaf of the test tree: a clip of frameCount + 1 file frames at 30 a
// second, whose root moves forward by distance units (x) or up (z) over the
// whole clip.
struct TestLeaf
{
    std::string name;
    int frameCount = 30;
    bool looping = false;
    float distance = 0.0f;
    bool vertical = false;
};

// The leaves of the test tree, the clips the script names and a few more.
inline std::vector<TestLeaf> AnimTest_DefaultLeaves()
{
    return {
        {"pb_stand_alert", 60, true, 0.0f},  {"pb_stand_alert2", 60, true, 0.0f},
        {"pb_stand_pistol", 60, true, 0.0f}, {"pb_run", 20, true, 100.0f},
        {"pb_run_left", 20, true, 50.0f},    {"pt_run_aim", 20, true, 0.0f},
        {"pb_walk", 30, true, 30.0f},        {"pb_crouch_walk", 30, true, 20.0f},
        {"pb_prone_walk", 30, true, 10.0f},  {"pb_climbup", 30, true, 40.0f, true},
        {"pb_death", 45, false, 30.0f},      {"pt_fire_ads", 6, false, 0.0f},
        {"pt_reload", 90, false, 0.0f},      {"pt_statechange", 9, false, 0.0f},
        {"pb_canned_walk", 30, true, 30.0f}, {"pb_enter_jeep", 60, false, 20.0f},
        {"pb_enter_tank", 60, false, 20.0f}, {"pb_enter_gunner_tank", 60, false, 0.0f},
        {"pb_unused", 30, true, 0.0f},       {"pb_jump", 15, false, 0.0f},
        {"pb_long", 2400, false, 0.0f},      {"pt_stand_to_crouch", 12, false, 0.0f},
    };
}

// A whole script: defines, the vehicle loop and the pre-processor, items of
// every section, conditions and commands.
inline const char *const ANIM_TEST_SCRIPT = R"(// Player animations of the tests
defines
set WEAPONCLASS guns = RIFLE AND SMG AND MG,
set MOVETYPE moving = all MINUS IDLE AND IDLECR
#ADD_VEHICLE jeep default drivers 1 passengers 2
#ADD_VEHICLE tank tank drivers 1 gunners 1
#ADD_VEHICLE JEEP tank gunners 4
#IF level_name mp_other mp_third
#ADD_VEHICLE boat default drivers 1
#END_IF

animations
state COMBAT
{
	idle
	{
		weaponclass pistol
		{
			both pb_stand_pistol
		}
		default
		{
			both pb_stand_alert
			both pb_stand_alert2
		}
	}
	run
	{
		strafing left
		{
			legs pb_run_left blendtime 200
		}
		weaponclass guns, crouching
		{
			legs pb_run duration 700 torso pt_run_aim
		}
		default
		{
			both pb_run sound run_snd
		}
	}
	climbup
	{
		default
		{
			both pb_climbup
		}
	}
}

canned_animations
state COMBAT
{
	walk
	{
		movetype moving
		{
			legs pb_canned_walk
		}
	}
}

statechanges
statechange COMBAT COMBAT
{
	default
	{
		torso pt_statechange
	}
}

events
DEATH
{
	default
	{
		both pb_death
	}
}
FIREWEAPON
{
	weapon_position ads
	{
		torso pt_fire_ads
	}
}
RELOAD
{
	perk laststand
	{
	}
	default
	{
		torso pt_reload
	}
}
#FOR_ALL_VEHICLES
VEHICLE_ENTRY
{
	vehicle_name %vehicle_name, vehicle_seat_to driver
	{
		both pb_enter_ + %vehicle_name attach tag_driver
	}
	vehicle_name %vehicle_name, vehicle_seat_to gunner1
	{
		both pb_enter_gunner_ + %vehicle_name
	}
}
#END_FOR_ALL_VEHICLES
)";
