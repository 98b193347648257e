// The mounted gun of the sample arena (its misc_turret): a base at the
// origin, the pivot 40 units up, the butt behind it, the weapon tag where the
// gunner's hands go, the muzzle flash at the end of the barrel and the
// gunner's eye 50 behind the pivot at a standing player's eye height, all
// facing +x.  The game finds the gun's resting pitch from the pivot and the
// butt, turns the pivot and the flash as the gunner aims, fires from his eye
// out to the flash's distance and stands the gunner by the weapon tag.
#include "tools/sample/sample.h"

TestXModel Sample_TurretModel()
{
    TestXModel turret;
    turret.name = SAMPLE_TURRET_MODEL;
    turret.radius = 48.0f;
    // name, parent, offset from the parent, hit location, hit box
    turret.bones = {
        {"tag_origin", -1, {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_aim", 0, {0, 0, 40}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_aim_animated", 1, {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_butt", 2, {-20, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_weapon", 2, {24, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_flash", 2, {40, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"tag_player", 2, {-50, 0, 20}, 0, {0, 0, 0}, {0, 0, 0}},
    };
    return turret;
}

std::vector<TestXModel> Sample_Models()
{
    return {Sample_WeaponModel(),  Sample_BodyModel(), Sample_TurretModel(),
            Sample_VehicleModel(), Sample_DogModel(),  Sample_CrateModel()};
}
