// The default vehicle of the sample, "defaultvehicle": a small four-wheeled
// car 80 long and 48 wide facing +x, with a hit box over its body, the four
// wheel tags at its corners on the ground, the driver's seat and one
// passenger seat, the three exit tags beside it (left, right and back), and a
// turret on its roof with its barrel and muzzle tags.
// The default vehicle type ("vehicles/defaultvehicle_mp": drivable, four
// wheels, a driver and one passenger, a bullet turret) needs the wheels, both
// seats and the turret's barrel and flash.
#include "tools/sample/sample.h"

TestXModel Sample_VehicleModel()
{
    TestXModel vehicle;
    vehicle.name = SAMPLE_VEHICLE_MODEL;
    vehicle.radius = 48.0f;
    // name, parent, offset from the parent, hit location, hit box
    vehicle.bones = {
        {"tag_origin", -1, {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_body", 0, {0, 0, 16}, 0, {-40, -24, -16}, {40, 24, 24}},
        {"tag_wheel_front_left", 0, {28, 20, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_wheel_front_right", 0, {28, -20, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_wheel_back_left", 0, {-28, 20, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_wheel_back_right", 0, {-28, -20, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_driver", 1, {0, 10, 8}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_passenger", 1, {0, -10, 8}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_enter_left", 0, {0, 40, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_enter_right", 0, {0, -40, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_enter_back", 0, {-56, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_turret", 1, {0, 0, 16}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_barrel", 11, {8, 0, 4}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_flash", 12, {32, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
    };
    return vehicle;
}
