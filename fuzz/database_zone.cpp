// Zone files ("fastfiles") as a mod or a user map brings them, loaded and
// unloaded again.  The first byte of an input chooses how the rest is used:
// with its low bit clear the rest is the inflated image (stream header,
// asset list, script strings, every record layout), which the target
// compresses into a zone file, so that mutations reach the record readers
// rather than the inflater; with it set the rest is the whole file as it
// lies on disk.  Bits 1 to 3 choose the zone's load flags.  Whatever a zone
// holds, unloading it gives all its memory back.
#include "fuzz/fuzz.h"
#include "database/database.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "tests/support/server_process.h"
#include "tests/support/zone_samples.h"
#include "tools/writers/zone_writer.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"

#include <string>
#include <vector>

namespace
{
std::string fuzz_install;

void Prepare()
{
    if (!fuzz_install.empty())
        return;
    Fuzz_InitCore();
    TestFs_StartWithFreshHome("fuzzdbhome");
    Dvar_AssignStringByName("fs_game", "");
    fuzz_install = Fuzz_StartZoneInstall("fuzzdbinstall");
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    static const int flagChoices[8] = {16, 8, 4, 1, 32, 0x80, 0x100, 0x800};
    const int flags = flagChoices[(data[0] >> 1) & 7];
    std::string file;
    if (data[0] & 1)
        file.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    else
        file = ZoneTest_FileFromImage(std::vector<uint8_t>(data + 1, data + size));
    const std::string path = ZoneTest_ZonePath(fuzz_install, "fuzz_zone");
    if (!ZoneTest_WriteFile(path, file))
        Fuzz_Finding("cannot write %s", path.c_str());

    const int freeBefore = PMem_FreeBytes();
    Fuzz_RunTrapped([&] {
        const XZoneInfo zone = {"fuzz_zone", flags, 0};
        DB_LoadZoneList(&zone, 1, 0);
    });
    Fuzz_RunTrapped([] { DB_UnloadAllZones(); });
    if (PMem_FreeBytes() != freeBefore)
        Fuzz_Finding("a zone kept %d bytes after it was unloaded", freeBefore - PMem_FreeBytes());
}

// --- Seeds: every record layout the zone writer knows -----------------------------------

std::string Seed(int flagsChoice, const ZoneTestWriter &zone)
{
    const std::vector<uint8_t> image = zone.BuildImage();
    std::string seed(1, static_cast<char>(flagsChoice << 1));
    seed.append(image.begin(), image.end());
    return seed;
}

ZoneTestWriter TextZone()
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    zone.AddRawFile("maps/mp/gametypes/dm.gsc", "main()\n{\n    level.x = 1;\n}\n");
    zone.AddLocalize("MENU_PLAY", "Play");
    zone.AddStringTable("mp/teams.csv", 2, 2, {"axis", "1", "allies", ""});
    zone.AddMapEnts("maps/mp/mp_test.mapbsp", "{\n\"classname\" \"worldspawn\"\n}\n");
    zone.AddPackIndex("pack");
    const int shared = zone.AddRawFile("shared.cfg", "set a 1\n", ZONE_TEST_SHARED);
    zone.AddSlotReference(ASSET_TYPE_RAWFILE, shared);
    return zone;
}

std::vector<std::string> Seeds()
{
    const std::string textFile = TextZone().BuildFile();
    std::vector<std::string> seeds = {
        Seed(0, TextZone()),
        std::string(1, '\1') + textFile,
        std::string(1, '\1') + ZoneTest_Damage(textFile, ZoneTestDamage::BadMagic),
    };
    // The loader tests' sample zones, under the first three flag choices in turn.
    ZoneTestWriter (*const samples[])() = {ZoneSample_PhysicsZone,  ZoneSample_AnimationZone, ZoneSample_ModelZone,
                                           ZoneSample_MaterialZone, ZoneSample_WeaponZone,    ZoneSample_EffectZone,
                                           ZoneSample_WorldZone,    ZoneSample_InterfaceZone};
    int flagsChoice = 0;
    for (ZoneTestWriter (*sample)() : samples)
        seeds.push_back(Seed(flagsChoice++ % 3, sample()));
    return seeds;
}
}  // namespace

FUZZ_TARGET(database_zone, Run, Seeds);
