// Vehicle files: the conversions while reading, lookup ignoring case, the
// fallback to the default vehicle, the config strings and sounds, the 32
// slots, the seat counts and names that end the level, re-reading and reset.
#include "tests/vehicles/veh_test_fixture.h"

#include "server/server.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Fixture for the definition tests. Load reduces a lookup to an index and a captured error, so a
// test can check a refusal without the level's end stopping the run.
class VehicleDefs : public VehicleTest
{
protected:
    // The index is assigned inside the captured call, so an error raised during the lookup leaves
    // the caller's starting value in place. Callers must therefore look at the error before they
    // use the index.
    static CapturedError Load(const char *name, int *index)
    {
        PrintCapture quiet;
        return Test_CaptureError([&] { *index = VEH_FindOrLoadDefinition(name); });
    }
};
}  // namespace

// Speeds and accelerations are multiplied by 17.6, the inches per second in one mile per hour: 30
// becomes 528, 5 becomes 88 and 10 becomes 176.
TEST_F(VehicleDefs, SpeedsAreMilesPerHourMantleAnglesHalfAngleCosinesAndKeywordsTheirNumbers)
{
    WriteVehicleFiles({{"jeep_mp", "\\type\\tank\\maxSpeed\\30\\accel\\5\\collisionSpeed\\10\\mantleAngleFront\\90"
                                   "\\nitrous_body_mass\\1500\\nitrous_traction_type\\TRACTION_TYPE_ALL_WD"
                                   "\\lowIdleSnd\\jeep_idle\\isDrivable\\1\\numberOfSeats\\3"}});
    int index = -1;
    const CapturedError error = Load("jeep_mp", &index);
    ASSERT_FALSE(error.raised) << error.message;
    ASSERT_EQ(index, 0);
    const VehicleTypeDef *def = G_VehicleDefByIndex(index);
    EXPECT_EQ(def->type, VEH_TYPE_TANK);
    EXPECT_FLOAT_EQ(def->maxSpeed, 528.0f);
    // The file gives no nitrous speed or acceleration of its own, so both take the ordinary
    // values, already converted.
    EXPECT_FLOAT_EQ(def->nitrousMaxSpeed, 528.0f);
    EXPECT_FLOAT_EQ(def->accel, 88.0f);
    EXPECT_FLOAT_EQ(def->nitrousAccel, 88.0f);
    EXPECT_FLOAT_EQ(def->collisionSpeed, 176.0f);
    // cos(90 / 2) = cos(45) = 0.7071; the half angle is what gets stored, as a cosine. An absent
    // key is therefore 1, not 0.
    EXPECT_FLOAT_EQ(def->mantleAngleFront, 0.70710677f);
    EXPECT_FLOAT_EQ(def->mantleAngleBack, 1.0f);  // absent: 0 degrees
    // The mass is divided by 1000: 1500 becomes 1.5.
    EXPECT_FLOAT_EQ(def->nitrousBodyMass, 1.5f);
    EXPECT_EQ(def->nitrousTractionType, 2);
    // Index 0 stands for no sound, so a named sound must get another one, and the slots whose keys
    // are absent must stay at 0.
    EXPECT_NE(def->soundIndex[0], 0);
    EXPECT_STREQ(SV_ConfigstringText(CS_SOUND_ALIASES + def->soundIndex[0]), "jeep_idle");
    for (int i = 1; i < VEH_SOUND_COUNT; i++)
        EXPECT_EQ(def->soundIndex[i], 0) << i;
    EXPECT_STREQ(SV_ConfigstringText(VEH_CONFIGSTRING_FIRST), "jeep_mp");
}

TEST_F(VehicleDefs, LookupIgnoresCaseAndAnUnknownTypeKeywordEndsTheLevel)
{
    WriteVehicleFiles({{"defaultvehicle_mp", "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1"},
                       {"boat_mp", "\\type\\hovercraft\\isDrivable\\1"}});
    int first = -1, second = -1;
    ASSERT_FALSE(Load("defaultvehicle_mp", &first).raised);
    // The second spelling must find the loaded type: a separate entry would use up another slot
    // and return 1.
    ASSERT_FALSE(Load("DefaultVehicle_MP", &second).raised);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(VEH_DefinitionCount(), 1);
    // Starting from 7 proves that the call itself wrote the -1: an empty name is no error, it just
    // yields no definition.
    int empty = 7;
    ASSERT_FALSE(Load("", &empty).raised);
    EXPECT_EQ(empty, -1);

    int boat = -1;
    const CapturedError error = Load("boat_mp", &boat);
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Unknown vehicle type [s]\n");
    // The refused type leaves no entry behind; the one counted is the default vehicle loaded
    // above.
    EXPECT_EQ(VEH_DefinitionCount(), 1);
}

TEST_F(VehicleDefs, SeatCountsAVehicleCannotHaveEndTheLevelAtLoad)
{
    struct Case
    {
        const char *keys;
        bool refused;
    };
    // Passengers are what is left of the seats after the gunners and the driver, and must come to
    // 0 to 4: 9 - 4 - 1 = 4 passes, 6 - 0 - 1 = 5 does not. Gunners have their own range of 0 to
    // 4, which is why 5 gunners in 6 seats fail although the passengers come to 0. The driver's
    // gun position runs from -1 to 3.
    const Case cases[] = {
        {"\\numberOfGunners\\4\\numberOfSeats\\9\\isDrivable\\1", false},  // 4 gunners, 4 passengers
        {"\\numberOfGunners\\5\\numberOfSeats\\6\\isDrivable\\1", true},
        {"\\numberOfGunners\\-1\\numberOfSeats\\0", true},
        {"\\numberOfGunners\\0\\numberOfSeats\\6\\isDrivable\\1", true},  // 5 passengers
        {"\\numberOfGunners\\2\\numberOfSeats\\1\\isDrivable\\1", true},  // -2 passengers
        {"\\driverControlledGunPos\\-1\\numberOfSeats\\1\\isDrivable\\1", false},
        {"\\driverControlledGunPos\\3\\numberOfSeats\\1\\isDrivable\\1", false},
        {"\\driverControlledGunPos\\4\\numberOfSeats\\1\\isDrivable\\1", true},
        {"\\driverControlledGunPos\\-2\\numberOfSeats\\1\\isDrivable\\1", true},
    };
    for (const Case &c : cases)
    {
        // The cases share one name, so without this reset a case after an accepted one would get
        // the definition already loaded and its new file would not be read.
        VEH_ResetDefinitions();
        WriteVehicleFiles({{"apc_mp", std::string("\\type\\tank") + c.keys}});
        int index = -1;
        const CapturedError error = Load("apc_mp", &index);
        EXPECT_EQ(error.raised, c.refused) << c.keys << ": " << error.message;
        if (c.refused)
        {
            EXPECT_EQ(error.level, ERR_DROP) << c.keys;
            // Searching backwards from position 0 can match only at the start, so this checks the
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(error.message.rfind("\025Vehicle file [apc_mp]", 0), 0u) << error.message;
            EXPECT_EQ(VEH_DefinitionCount(), 0) << c.keys;
        }
    }
}

TEST_F(VehicleDefs, NamesThatWouldLeaveTheVehicleFolderAreRefused)
{
    WriteVehicleFiles({{"jeep_mp", "\\type\\plane"}});
    for (const std::string &name : {std::string("../jeep_mp"), std::string("/etc/jeep_mp"), std::string("c:jeep"),
                                    std::string("\\jeep_mp"), std::string(64, 'j')})
    {
        // A missing file also raises ERR_DROP, so the error below can't show by itself that the
        // name was the reason; this direct check does.
        EXPECT_FALSE(VEH_IsDefinitionNameSafe(name.c_str())) << name;
        int index = -1;
        const CapturedError error = Load(name.c_str(), &index);
        EXPECT_TRUE(error.raised) << name;
        EXPECT_EQ(error.level, ERR_DROP) << name;
    }
    // The length limit lies between these two: 63 characters pass and the 64 in the list above do
    // not.
    EXPECT_TRUE(VEH_IsDefinitionNameSafe(std::string(63, 'j').c_str()));
    EXPECT_TRUE(VEH_IsDefinitionNameSafe("jeep_mp"));
}

TEST_F(VehicleDefs, ThirtyTwoTypesFillTheirConfigStringsAndAThirtyThirdIsRefused)
{
    std::vector<std::pair<std::string, std::string>> files;
    // One file more than there are slots, veh0 to veh32, so that the last load fails for want of a
    // slot and not for want of a file.
    for (int i = 0; i <= VEH_MAX_DEFINITIONS; i++)
        files.push_back({"veh" + std::to_string(i), "\\type\\plane"});
    WriteVehicleFiles(files);
    for (int i = 0; i < VEH_MAX_DEFINITIONS; i++)
    {
        int index = -1;
        ASSERT_FALSE(Load(("veh" + std::to_string(i)).c_str(), &index).raised) << i;
        EXPECT_EQ(index, i);
    }
    EXPECT_STREQ(SV_ConfigstringText(2962), "veh31");
    // The string just past the vehicles' range is copied beforehand, to show that the refused load
    // did not write over it.
    const std::string next = SV_ConfigstringText(2963);
    int index = -1;
    const CapturedError error = Load("veh32", &index);
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(VEH_DefinitionCount(), VEH_MAX_DEFINITIONS);
    EXPECT_EQ(SV_ConfigstringText(2963), next);
}

TEST_F(VehicleDefs, ReReadingTakesTheNewValuesOnceAndAResetForgetsTheTypes)
{
    WriteVehicleFiles({{"jeep_mp", "\\type\\4 wheel\\maxSpeed\\10\\mantleAngleLeft\\60\\lowIdleSnd\\idle_a"}});
    int index = -1;
    ASSERT_FALSE(Load("jeep_mp", &index).raised);
    const int16_t sound = G_VehicleDefByIndex(index)->soundIndex[0];

    WriteVehicleFiles({{"jeep_mp", "\\type\\4 wheel\\maxSpeed\\20\\mantleAngleLeft\\120\\lowIdleSnd\\idle_b"}});
    {
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([] { VEH_ReloadDefinitions(); });
        ASSERT_FALSE(error.raised) << error.message;
    }
    const VehicleTypeDef *def = G_VehicleDefByIndex(index);
    EXPECT_FLOAT_EQ(def->maxSpeed, 352.0f);
    // Converting the stored 0.5 a second time would give cos(0.25 degrees), nearly 1.
    EXPECT_NEAR(def->mantleAngleLeft, 0.5f, 1e-6f);  // cos(60): converted once, not twice
    EXPECT_STREQ(def->sounds[0], "idle_b");
    EXPECT_EQ(def->soundIndex[0], sound);  // derived values stay until the sounds are registered again

    // Re-reading replaces the sound names alone; this call turns them into indices again, after
    // which the index leads to idle_b.
    VEH_RegisterDefinitionSounds();
    EXPECT_STREQ(SV_ConfigstringText(CS_SOUND_ALIASES + G_VehicleDefByIndex(index)->soundIndex[0]), "idle_b");

    VEH_ResetDefinitions();
    EXPECT_EQ(VEH_DefinitionCount(), 0);
    EXPECT_EQ(G_VehicleDefByIndex(0), nullptr);
}

// A float that is no number, one that overflows in its conversion, or a
// negative suspension travel or body mass fails the field: the vehicle falls
// back to the default, with warnings naming the file and the key.
TEST_F(VehicleDefs, AFloatTheVehicleCannotUseFallsBackToTheDefaultNamingFileAndKey)
{
    struct Case
    {
        const char *key;
        const char *value;
        bool refused;
    };
    // The limits are checked on both sides: 1e37 times 17.6 is 1.76e38 and still fits a float,
    // whose largest value is about 3.4e38. Zero is accepted for mass and travel, and a bounding
    // box edge may be negative as long as it is finite.
    const Case cases[] = {
        {"nitrous_body_mass", "nan", true},
        {"nitrous_body_mass", "-1500", true},
        {"nitrous_body_mass", "0", false},
        {"maxSpeed", "nan", true},
        {"maxSpeed", "1e38", true},  // times 17.6 is beyond a float
        {"maxSpeed", "1e37", false},
        {"suspensionTravel", "-1e30", true},
        {"suspensionTravel", "-0.5", true},
        {"suspensionTravel", "0", false},
        {"turretRotRate", "inf", true},
        {"nitrous_bbox_min_x", "-inf", true},
        {"nitrous_bbox_min_x", "-1e30", false},
        {"collisionDamage", "1e39", true},  // beyond a float
    };
    for (const Case &c : cases)
    {
        VEH_ResetDefinitions();
        // The default vehicle has to be written for each case, since the fallback loads it from
        // its own file.
        WriteVehicleFiles({{"defaultvehicle_mp", "\\type\\4 wheel\\isDrivable\\1\\numberOfSeats\\1"},
                           {"jeep_mp", std::string("\\type\\4 wheel\\") + c.key + "\\" + c.value}});
        int index = -1;
        CapturedError error;
        std::string printed;
        {
            // The warnings are part of what is tested, so the output is captured here instead of
            // going through Load, which discards it.
            PrintCapture capture;
            error = Test_CaptureError([&] { index = VEH_FindOrLoadDefinition("jeep_mp"); });
            printed = capture.Text();
        }
        ASSERT_FALSE(error.raised) << c.key << " " << c.value << ": " << error.message;
        ASSERT_GE(index, 0);
        // The fallback raises no error and still returns a valid index; the definition's name
        // tells which of the two files filled it.
        EXPECT_STREQ(G_VehicleDefByIndex(index)->name, c.refused ? "defaultvehicle_mp" : "jeep_mp")
            << c.key << " " << c.value;
        const std::string named =
            std::string("vehicle file [vehicles/jeep_mp] key '") + c.key + "' value '" + c.value + "'";
        EXPECT_EQ(printed.find(named) != std::string::npos, c.refused) << printed;
        EXPECT_EQ(printed.find("WARNING: couldn't find vehicle info for 'jeep_mp', attempting to use "
                               "'defaultvehicle'.\n") != std::string::npos,
                  c.refused)
            << printed;
    }

    // Re-reading a file that turned hostile keeps the values it had.
    VEH_ResetDefinitions();
    WriteVehicleFiles({{"jeep_mp", "\\type\\4 wheel\\suspensionTravel\\12\\nitrous_body_mass\\1500"}});
    int index = -1;
    ASSERT_FALSE(Load("jeep_mp", &index).raised);
    WriteVehicleFiles({{"jeep_mp", "\\type\\4 wheel\\suspensionTravel\\-1e30\\nitrous_body_mass\\nan"}});
    {
        PrintCapture quiet;
        // No default vehicle exists here, yet re-reading must not raise an error: the loaded
        // definition stays in use with its old 12 and 1.5.
        ASSERT_FALSE(Test_CaptureError([] { VEH_ReloadDefinitions(); }).raised);
    }
    EXPECT_FLOAT_EQ(G_VehicleDefByIndex(index)->suspensionTravel, 12.0f);
    EXPECT_FLOAT_EQ(G_VehicleDefByIndex(index)->nitrousBodyMass, 1.5f);
}

TEST_F(VehicleDefs, AMissingFileEndsTheLevelNamingIt)
{
    // With no files at all the fallback has nothing to load either, so the level ends, and the
    // message must name the file that was asked for.
    WriteVehicleFiles({});
    int index = -1;
    const CapturedError error = Load("ghost_mp", &index);
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("vehicles/ghost_mp"), std::string::npos) << error.message;
}

TEST_F(VehicleDefs, TheSampleDefaultVehicleIsADrivableFourWheelerWithOnePassenger)
{
    std::ifstream in(std::string(IRONMARCH_SAMPLE_SOURCE) + "/raw/vehicles/defaultvehicle_mp", std::ios::binary);
    ASSERT_TRUE(in.good());
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.rfind("VEHICLEFILE", 0), 0u);
    // The leading tag is cut off because WriteVehicleFiles is given texts that begin at the first
    // key, as in the other tests.
    WriteVehicleFiles({{"defaultvehicle_mp", text.substr(std::strlen("VEHICLEFILE"))}});
    int index = -1;
    const CapturedError error = Load("DEFAULTVEHICLE_MP", &index);
    ASSERT_FALSE(error.raised) << error.message;
    const VehicleTypeDef *def = G_VehicleDefByIndex(index);
    EXPECT_EQ(def->type, VEH_TYPE_4_WHEEL);
    EXPECT_FLOAT_EQ(def->maxSpeed, 25.0f * 17.6f);
    // Seat 0 is the driver's, 1 to 4 belong to gunners and passengers start at 5 whatever the
    // gunner count, so one passenger and no gunners make 0 and 5 valid but not 1 or 6.
    EXPECT_TRUE(VEH_IsSeatValid(def, 0));
    EXPECT_FALSE(VEH_IsSeatValid(def, 1));
    EXPECT_TRUE(VEH_IsSeatValid(def, 5));
    EXPECT_FALSE(VEH_IsSeatValid(def, 6));
}
