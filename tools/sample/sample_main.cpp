// ironmarch_sample: writes the sample installation.
//
//   ironmarch_sample <output folder> [<sample source folder>]
//
// From the readable sources (by default the repository's sample/ folder):
//   main/*.cfg                 configuration files, into main/zq_00.zqd
//   raw/**                     scripts and text files by their installation
//                              path, into main/zq_00.zqd and as raw files into
//                              the zones: a map's own files (maps/mp/<map>*)
//                              into its map zone, every other into common_mp;
//                              the weapon files (weapons/mp/*) also as the
//                              weapon assets the server loads from them (but
//                              flame weapons, whose flame tables the zones
//                              do not carry), and the destructible files
//                              (destructibledef/*) also as the destructible
//                              assets the server loads from them
//   localizedstrings/*.str     localized strings, into
//                              main/localized_english_zqd00.zqd and as
//                              localize assets into localized_common_mp
//   maps/<map>.map             map descriptions, each written as the BSP file
//                              maps/mp/<map>.mapbsp (in main/zq_00.zqd) and
//                              as the zones <map> (collision map, com map,
//                              game map, scripts) and localized_<map>; and as
//                              the loose file mods/paths/maps/mp/<map>.mapbsp,
//                              which a start with fs_game mods/paths and
//                              g_connectpaths may save the map's linked path
//                              nodes over (the save lands in the home
//                              folder's mods/paths/, which later starts with
//                              that fs_game read first)
// Beside them it writes the models of the sample's weapons, the players' body,
// the arena's turret and crate, the default vehicle and the kennel's dog
// (tools/sample/sample_weapon.cpp, sample_body.cpp, sample_turret.cpp,
// sample_crate.cpp, sample_vehicle.cpp, sample_dog.cpp) as the loose files
// xmodel/<name> and xmodelparts/<name> in main/zq_00.zqd and as model assets
// of common_mp, and the animation clips every level start loads: the default
// clips "void" and "void_loop", the ten mantle clips with their root motion
// and the dog's clips (all standing still but its run, which moves it
// forward), as the loose files xanim/<name> in
// main/zq_00.zqd and as clip assets in common_mp (all but "void", which
// code_post_gfx_mp holds among its default assets).
// The six start-up zones and the map zones go to zone/english/.  The output
// folder must be new, empty or an earlier sample installation (it holds
// ironmarch_sample.txt).  The map
// zone's collision map is the one the server itself builds from the BSP
// file, so that a map plays the same with zones and without.
#include "tools/sample/sample.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "physobjects/physobjects.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "tools/writers/level_clips.h"
#include "tools/writers/zip_writer.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef IRONMARCH_SAMPLE_SOURCE
#define IRONMARCH_SAMPLE_SOURCE "sample"
#endif

namespace fs = std::filesystem;

namespace
{
// Marks a folder as a sample installation, which a later run may replace.
const char SAMPLE_MARKER[] = "ironmarch_sample.txt";
// The mod folder of the maps' loose BSP files.
const char PATHS_MOD[] = "mods/paths";

const char *const STARTUP_ZONES[] = {
    "code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "localized_common_mp", "common_mp", "patch_mp"};

struct SourceFile
{
    std::string path;  // relative, with '/'
    std::string text;
};

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The regular files below a folder, by path relative to it, sorted; none when
// the folder does not exist.
std::vector<SourceFile> ReadTree(const fs::path &folder, const std::string &extension = std::string())
{
    std::vector<SourceFile> files;
    if (!fs::is_directory(folder))
        return files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
    {
        if (!entry.is_regular_file())
            continue;
        if (!extension.empty() && entry.path().extension() != extension)
            continue;
        files.push_back({fs::relative(entry.path(), folder).generic_string(), ReadFile(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile &a, const SourceFile &b) { return a.path < b.path; });
    return files;
}

void WriteArchive(const fs::path &path, const std::vector<ZipTestMember> &members)
{
    if (!ZipTest_WriteFile(path.string(), members))
        throw std::runtime_error("cannot write " + path.string());
}

void WriteZone(const fs::path &install, const std::string &name, const ZoneTestWriter &zone)
{
    const std::string path = ZoneTest_ZonePath(install.string(), name);
    if (!ZoneTest_WriteFile(path, zone.BuildFile()))
        throw std::runtime_error("cannot write " + path);
}

// Engine prints while the clip maps are built: kept, and shown only when
// something fails.
std::string engine_printed;
char engine_printBuffer[8192];
void KeepEnginePrint(char *text)
{
    engine_printed += text;
    text[0] = 0;
}

// Runs an adder of zone assets; false, with its message in *failure, when
// it refuses what it was given.
template <class Adder>
bool Added(const Adder &add, std::string *failure)
{
    try
    {
        add();
        return true;
    }
    catch (const std::exception &error)
    {
        *failure = error.what();
        return false;
    }
}

// Loads each map's BSP file from the archive just written, with the
// server's own loader, and adds the clip map it builds to the map's zone;
// then loads each weapon file and each destructible file the same way and
// adds the definitions they give to common_mp, which is written last.
void AddEngineAssets(const fs::path &install, std::map<std::string, ZoneTestWriter> &mapZones, ZoneTestWriter &common,
                     const std::vector<std::string> &weapons, const std::vector<std::string> &destructibles)
{
    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    if (!Dvar_IsSystemUp())
        Dvar_Startup();
    // Dvar texts and the entity text's keys are script strings.
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
    {
        Scr_StringListInit(instance);
        Scr_InitVariablePools(instance);
    }
    Com_DeclareCommonDvars();

    char homeTemplate[] = "/tmp/ironmarch_sample_home_XXXXXX";
    const char *home = mkdtemp(homeTemplate);
    if (!home)
        throw std::runtime_error("cannot make a temporary home folder");
    const std::string absoluteInstall = fs::absolute(install).string();

    Com_StartPrintRedirect(engine_printBuffer, sizeof(engine_printBuffer), KeepEnginePrint);
    std::string failure;
    const bool raised = Com_RunTrapped([&] {
        Sys_SetHomePathOverride(home);
        Dvar_AssignStringByName("fs_basepath", absoluteInstall.c_str());
        Dvar_AssignStringByName("fs_homepath", home);
        Dvar_AssignBoolByName("useFastFile", false);
        FS_InitFilesystem();
        Hunk_CreateMain();
        for (auto &[name, zone] : mapZones)
        {
            const std::string bspPath = "maps/mp/" + name + ".mapbsp";
            Com_ReadBspFile(bspPath.c_str());
            int32_t checksum = 0;
            CM_LoadMap(bspPath.c_str(), &checksum);
            Com_LoadWorldFromBsp(bspPath.c_str());
            Com_FreeBspFile();
            try
            {
                Sample_AddClipMap(zone, cm);
                Sample_AddComMap(zone, comMap);
                WriteZone(install, name, zone);
            }
            catch (const std::exception &error)
            {
                failure = name + ": " + error.what();
            }
            Com_ClearWorldInUse();
            CM_ResetClipMap();
            Hunk_ClearAll();
            if (!failure.empty())
                return;
        }
        std::map<std::string, ZoneTestAsset> models;
        for (const TestXModel &model : Sample_Models())
        {
            models[model.name] = ZoneTest_ModelAsset(common, model, ZONE_TEST_SHARED);
            common.AddAsset(ASSET_TYPE_XMODEL, models[model.name]);
        }
        for (const std::string &weapon : weapons)
        {
            const WeaponDef *weapDef = BG_LoadWeaponFile("mp", weapon.c_str());
            if (!weapDef)
            {
                failure = "weapons/mp/" + weapon + ": not a weapon file the server loads";
                return;
            }
            // The zones carry no flame tables: a flame weapon is played from
            // its files (useFastFile 0).
            if (weapDef->firstPersonFlameTable || weapDef->thirdPersonFlameTable)
                continue;
            if (!Added([&] { Sample_AddWeapon(common, *weapDef, models); }, &failure))
                return;
        }
        for (const std::string &name : destructibles)
        {
            const DestructibleDef *def = DestructibleDef_FindOrLoad(name.c_str());
            if (!def)
            {
                failure = "destructibledef/" + name + ": not a destructible file the server loads";
                return;
            }
            if (!Added([&] { Sample_AddDestructible(common, *def, models); }, &failure))
                return;
        }
        Hunk_ClearAll();
        try
        {
            WriteZone(install, "common_mp", common);
        }
        catch (const std::exception &error)
        {
            failure = std::string("common_mp: ") + error.what();
        }
    });
    Com_StopPrintRedirect();
    fs::remove_all(home);
    if (raised)
        throw std::runtime_error(std::string("the server could not load a sample map or weapon: ") +
                                 Com_ErrorMessage() + "\n" + engine_printed);
    if (!failure.empty())
        throw std::runtime_error(failure);
}

void WriteInstallation(const fs::path &source, const fs::path &install)
{
    if (!fs::is_directory(source))
        throw std::runtime_error("no sample sources in " + source.string());
    // A folder is written only when it is new, empty or an earlier sample
    // installation: files of anything else are never replaced.
    const fs::path marker = install / SAMPLE_MARKER;
    if (fs::exists(install) && !fs::is_empty(install) && !fs::exists(marker))
        throw std::runtime_error(install.string() + " is not empty and holds no earlier sample installation (" +
                                 SAMPLE_MARKER + "); choose another folder");
    fs::create_directories(install);
    std::ofstream(marker) << "Written by ironmarch_sample from " << fs::absolute(source).string() << "\n";
    fs::remove_all(install / "zone");
    fs::remove_all(install / PATHS_MOD);
    fs::remove(install / "main" / "zq_00.zqd");
    fs::remove(install / "main" / "localized_english_zqd00.zqd");

    std::vector<ZipTestMember> archive;
    const std::vector<SourceFile> configs = ReadTree(source / "main");
    for (const char *required : {"fileSysCheck.cfg", "default_mp.cfg", "language.cfg"})
    {
        if (std::none_of(configs.begin(), configs.end(), [&](const SourceFile &f) { return f.path == required; }))
            throw std::runtime_error(std::string("the sample sources lack main/") + required);
    }
    for (const SourceFile &config : configs)
        archive.push_back({config.path, config.text, true});

    // Maps: the BSP file in the archive, and a zone each.
    std::map<std::string, ZoneTestWriter> mapZones;
    for (const SourceFile &description : ReadTree(source / "maps", ".map"))
    {
        const std::string name = fs::path(description.path).stem().string();
        // The server takes only such names for maps.
        if (name.empty() || name.size() > 63 || std::any_of(name.begin(), name.end(), [](char c) {
                return !std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-';
            }))
            throw std::runtime_error("maps/" + description.path +
                                     ": a map's name has 1 to 63 letters, digits, '_' and '-'");
        const TestBspMap map = Sample_ParseMap(description.text, "maps/" + description.path);
        const Bytes bsp = TestBsp_BuildFile(map);
        const std::string bspPath = "maps/mp/" + name + ".mapbsp";
        archive.push_back({bspPath, std::string(bsp.begin(), bsp.end()), true});
        const fs::path loose = install / PATHS_MOD / bspPath;
        fs::create_directories(loose.parent_path());
        std::ofstream(loose, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bsp.data()), static_cast<std::streamsize>(bsp.size()));

        ZoneTestWriter &zone = mapZones[name];
        // No path nodes yet.
        ZoneTestGameMap game;
        game.name = bspPath;
        zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(game));
    }
    if (mapZones.empty())
        throw std::runtime_error("the sample sources hold no map (maps/*.map)");

    // Scripts and text files; the weapon files also as weapon assets.
    ZoneTestWriter common;
    std::vector<std::string> weapons;
    std::vector<std::string> destructibles;
    for (const SourceFile &file : ReadTree(source / "raw"))
    {
        archive.push_back({file.path, file.text, true});
        if (file.path.rfind("destructibledef/", 0) == 0)
            destructibles.push_back(file.path.substr(std::string("destructibledef/").size()));
        // A flame weapon's flame tables lie beside the weapon files.
        if (file.path.rfind("weapons/mp/", 0) == 0 && file.text.rfind("FLAMETABLEFILE", 0) != 0)
            weapons.push_back(file.path.substr(std::string("weapons/mp/").size()));
        // Names are sorted: of two map names that begin alike the longer
        // comes later, so a file goes to the longest map name it begins with
        // (maps/mp/mp_sample_yard.gsc to mp_sample_yard, not mp_sample).
        ZoneTestWriter *owner = &common;
        for (auto &[name, zone] : mapZones)
        {
            if (file.path.rfind("maps/mp/" + name, 0) == 0)
                owner = &zone;
        }
        owner->AddRawFile(file.path, file.text);
    }
    // The clips a level start loads.
    for (const TestLevelClip &clip : TestAnim_LevelStartClips())
    {
        archive.push_back({"xanim/" + clip.name, TestAnim_LevelClipFile(clip).Build().bytes, true});
        if (clip.name != "void")
            common.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(ZoneTest_LevelClipAsset(clip)));
    }
    // The models of the weapons, the players' body and the turret, whose
    // assets common_mp holds already.
    for (const TestXModel &model : Sample_Models())
    {
        archive.push_back({"xmodel/" + model.name, TestXModel_ModelFile(model), true});
        archive.push_back({"xmodelparts/" + model.name, TestXModel_PartsFile(model), true});
    }
    WriteArchive(install / "main" / "zq_00.zqd", archive);

    // Localized strings.
    std::vector<ZipTestMember> localized;
    ZoneTestWriter localizedCommon;
    for (const SourceFile &file : ReadTree(source / "localizedstrings", ".str"))
    {
        localized.push_back({"localizedstrings/" + file.path, file.text, true});
        for (const SampleString &string : Sample_ParseStrings(file.text, "localizedstrings/" + file.path))
            localizedCommon.AddLocalize(string.key, string.english);
    }
    WriteArchive(install / "main" / "localized_english_zqd00.zqd", localized);

    for (const char *name : STARTUP_ZONES)
    {
        const std::string zoneName = name;
        if (zoneName == "common_mp")
            continue;  // with the engine's assets, below
        if (zoneName == "localized_common_mp")
            WriteZone(install, zoneName, localizedCommon);
        else if (zoneName == "code_post_gfx_mp")
        {
            // The default asset of every type, which takes the place of a
            // map's asset still in use when the map's zone goes.
            ZoneTestWriter defaults;
            ZoneTest_AddDefaultAssets(defaults);
            WriteZone(install, zoneName, defaults);
        }
        else if (zoneName == "localized_code_post_gfx_mp")
        {
            ZoneTestWriter defaults;
            defaults.AddLocalize("CGAME_UNKNOWN", "unknown");
            WriteZone(install, zoneName, defaults);
        }
        else
            WriteZone(install, zoneName, ZoneTestWriter());
    }
    for (const auto &entry : mapZones)
        WriteZone(install, "localized_" + entry.first, ZoneTestWriter());
    AddEngineAssets(install, mapZones, common, weapons, destructibles);
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || argv[1][0] == '-')
    {
        std::fprintf(stderr, "usage: %s <output folder> [<sample source folder>]\n", argv[0]);
        return 2;
    }
    const fs::path install = argv[1];
    const fs::path source = argc == 3 ? argv[2] : IRONMARCH_SAMPLE_SOURCE;
    try
    {
        WriteInstallation(source, install);
    }
    catch (const std::exception &error)
    {
        std::fprintf(stderr, "ironmarch_sample: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "ironmarch_sample: wrote the sample installation to %s\n", install.string().c_str());
    return 0;
}
