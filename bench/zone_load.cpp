// Zone load against reading and inflating the same file, for each family of
// zone.  In turn, each repetition measures:
//   - the load: DB_LoadZoneList of the zone from the test installation, which
//     opens the file, reads it (from the page cache) in 256 KiB chunks,
//     inflates it, lays out the zone's memory blocks, registers every asset
//     and prints its console lines (the unload that follows is not timed);
//   - the peer, read + inflate: the same file opened, read whole with stdio
//     and inflated by the same zlib into one buffer, with the same check of
//     the stream's integrity as the loader's: zlib is told not to check
//     (inflateValidate off) and the inflated bytes are summed with the
//     loader's Adler-32 and compared with the sum the stream ends with.  A
//     reader that trusted a damaged file would do less than the loader must.
// A sample repeats its side (loads, or peer runs) until 50 ms of CPU time
// have gone; the figures are ratios of the median sample times.  The families: a
// mixed zone of several MB (models, animation clips, weapons, raw files),
// large raw files, many small raw files, and a string-heavy zone (localized
// strings and large string tables).  Times are the thread's CPU time, so
// that other work on the machine does not count.
//
//   cmake --build build --target bench_zone_load && build/bench/bench_zone_load [zone name [repetitions]]
//
// With a zone name (say bench_zone_strings) only that family runs, for
// profiling; a second argument sets the number of repetitions.
#include "bench/bench_util.h"
#include "database/database.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_parse.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
int REPEATS = 15;
constexpr double SAMPLE_MS = 50.0;

uint32_t bench_seed = 1;

uint32_t NextRandom()
{
    bench_seed = bench_seed * 1664525u + 1013904223u;
    return bench_seed >> 8;
}

// Text of script-like lines: compresses about as well as real raw files.
std::string ScriptText(size_t size)
{
    static const char *const words[] = {"self",  "level",    "thread", "wait",   "if",     "else",  "return", "notify",
                                        "endon", "waittill", "player", "origin", "angles", "spawn", "team"};
    std::string text;
    while (text.size() < size)
    {
        text += words[NextRandom() % 15];
        text += NextRandom() % 5 ? " " : ";\n";
        if (NextRandom() % 7 == 0)
            text += std::to_string(NextRandom() % 1000);
    }
    text.resize(size);
    return text;
}

ZoneTestWriter BuildMixedZone()
{
    ZoneTestWriter zone;
    for (const char *text : {"", "tag_origin", "j_gun", "j_spine", "fire", "end"})
        zone.AddScriptString(text);
    for (int i = 0; i < 300; i++)
        zone.AddRawFile("maps/mp/bench/script_" + std::to_string(i) + ".gsc", ScriptText(6000 + NextRandom() % 4000));
    for (int i = 0; i < 150; i++)
    {
        ZoneTestXModel model;
        model.name = "bench_model_" + std::to_string(i);
        model.numBones = 3;
        model.numRootBones = 1;
        model.boneNameIndices = {1, 2, 3};
        for (int s = 0; s < 2; s++)
        {
            ZoneTestSurface surface;
            surface.vertCount = static_cast<uint16_t>(300 + NextRandom() % 200);
            surface.triCount = static_cast<uint16_t>(surface.vertCount * 2 - 4);
            surface.weightCounts[0] = static_cast<int16_t>(surface.vertCount);
            surface.rigidList = true;
            model.surfaces.push_back(surface);
            ZoneTestMaterial material;
            material.name = "bench_mtl_" + std::to_string(i) + "_" + std::to_string(s);
            model.materials.push_back(ZoneTest_Material(material));
        }
        model.collSurfTris = {20};
        zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(model));
    }
    for (int i = 0; i < 500; i++)
    {
        ZoneTestXAnim clip;
        clip.name = "bench_anim_" + std::to_string(i);
        clip.numFrames = static_cast<uint16_t>(30 + NextRandom() % 300);
        clip.boneNames = {1, 2, 3};
        clip.notifies = {{4, 0.5f}, {5, 1.0f}};
        // Smooth channel data, as sampled curves are.
        uint16_t value = static_cast<uint16_t>(NextRandom());
        for (int f = 0; f < 600; f++)
        {
            value = static_cast<uint16_t>(value + NextRandom() % 64 - 32);
            clip.frameDataShorts.push_back(value);
        }
        for (int f = 0; f < 200; f++)
            clip.indices.push_back(static_cast<uint16_t>(f));
        clip.dataShorts = {1, 2, 3, 4};
        zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(clip));
    }
    for (int i = 0; i < 100; i++)
    {
        ZoneTestWeapon weapon;
        weapon.name = "bench_weapon_" + std::to_string(i) + "_mp";
        weapon.displayName = "WEAPON_BENCH_" + std::to_string(i);
        weapon.idleAnim = "viewmodel_bench_idle";
        weapon.altWeapon = "bench_alt_mp";
        zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    }
    return zone;
}

ZoneTestWriter BuildLargeRawFileZone()
{
    ZoneTestWriter zone;
    for (int i = 0; i < 24; i++)
        zone.AddRawFile("maps/mp/bench/large_" + std::to_string(i) + ".gsc", ScriptText(256 * 1024));
    return zone;
}

// As many raw files as the pool holds, of tens to hundreds of bytes.
ZoneTestWriter BuildSmallFileZone()
{
    ZoneTestWriter zone;
    for (int i = 0; i < 1000; i++)
        zone.AddRawFile("maps/mp/bench/small_" + std::to_string(i) + ".cfg", ScriptText(20 + NextRandom() % 400));
    return zone;
}

// 10,000 localized strings and two string tables of 50,000 cells.
ZoneTestWriter BuildStringZone()
{
    ZoneTestWriter zone;
    for (int i = 0; i < 10000; i++)
        zone.AddLocalize("BENCH_STRING_" + std::to_string(i), ScriptText(10 + NextRandom() % 60));
    for (int t = 0; t < 2; t++)
    {
        const int columns = 10;
        const int rows = 5000;
        std::vector<std::string> cells;
        for (int c = 0; c < columns * rows; c++)
            cells.push_back(c % columns ? ScriptText(1 + NextRandom() % 16) : std::to_string(c / columns));
        zone.AddStringTable("mp/bench_table_" + std::to_string(t) + ".csv", columns, rows, cells);
    }
    return zone;
}

struct ZoneFamily
{
    const char *label;
    const char *zoneName;
    ZoneTestWriter (*build)();
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double CpuMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2)
        REPEATS = std::max(1, std::atoi(argv[2]));
    Bench_StayOnThisCpu();
    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    // String dvars intern their texts: the string lists come first, as in the
    // engine's start-up.
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
        Scr_StringListInit(instance);
    if (!Dvar_IsSystemUp())
        Dvar_Startup();
    TestCore_DeclarePrintDvars();
    TestFs_StartWithFreshHome("benchzonehome");
    const std::string install = MakeTempFolder("benchzone");
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();

    static const ZoneFamily families[] = {
        {"mixed: models, clips, weapons, raw files", "bench_zone", BuildMixedZone},
        {"large raw files", "bench_zone_large", BuildLargeRawFileZone},
        {"many small raw files", "bench_zone_small", BuildSmallFileZone},
        {"strings: localized strings, string tables", "bench_zone_strings", BuildStringZone},
    };
    std::printf("zone_load: CPU time, medians of %d samples of at least %.0f ms, in turn: the zone's load, the zone "
                "file read, inflated and its Adler-32 checked\n",
                REPEATS, SAMPLE_MS);
    for (const ZoneFamily &family : families)
    {
        if (argc > 1 && std::string(argv[1]) != family.zoneName)
            continue;
        const ZoneTestWriter zone = family.build();
        const std::vector<uint8_t> image = zone.BuildImage();
        const std::string file = ZoneTest_FileFromImage(image);
        if (!ZoneTest_WriteFile(ZoneTest_ZonePath(install, family.zoneName), file))
        {
            std::fprintf(stderr, "could not write the zone\n");
            return 1;
        }
        const std::string zonePath = ZoneTest_ZonePath(install, family.zoneName);
        std::vector<uint8_t> fileBytes(file.size());
        std::vector<uint8_t> inflated(image.size());
        const XZoneInfo info = {family.zoneName, 16, 0};
        auto load = [&] {
            const double start = CpuMilliseconds();
            const CapturedError error = Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); });
            const double elapsed = CpuMilliseconds() - start;
            if (error.raised)
            {
                std::fprintf(stderr, "zone load failed (%s): %s\n", family.label, error.message.c_str());
                std::exit(1);
            }
            DB_UnloadAllZones();
            return elapsed;
        };
        auto peer = [&] {
            const double start = CpuMilliseconds();
            FILE *stream = std::fopen(zonePath.c_str(), "rb");
            const size_t got = stream ? std::fread(fileBytes.data(), 1, fileBytes.size(), stream) : 0;
            if (stream)
                std::fclose(stream);
            z_stream z = {};
            int result = inflateInit(&z);
            if (result == Z_OK)
            {
                inflateValidate(&z, 0);
                z.next_in = fileBytes.data() + 12;
                z.avail_in = static_cast<uInt>(got > 12 ? got - 12 : 0);
                z.next_out = inflated.data();
                z.avail_out = static_cast<uInt>(inflated.size());
                result = inflate(&z, Z_FINISH);
                inflateEnd(&z);
            }
            bool intact = false;
            if (result == Z_STREAM_END)
            {
                const uint8_t *trailer = z.next_in - 4;
                const uint32_t stored =
                    static_cast<uint32_t>(trailer[0]) << 24 | trailer[1] << 16 | trailer[2] << 8 | trailer[3];
                intact = DB_Adler32(1, inflated.data(), static_cast<uint32_t>(z.total_out)) == stored;
            }
            const double elapsed = CpuMilliseconds() - start;
            if (got != fileBytes.size() || result != Z_STREAM_END || z.total_out != image.size() || !intact)
            {
                std::fprintf(stderr, "read and inflate failed: %d\n", result);
                std::exit(1);
            }
            return elapsed;
        };
        // A sample repeats its side until 50 ms of CPU time have gone and
        // keeps the mean time of one run.
        auto sample = [](auto &&run, int *runs) {
            double sum = 0.0;
            *runs = 0;
            while (sum < SAMPLE_MS)
            {
                sum += run();
                ++*runs;
            }
            return sum / *runs;
        };
        load();
        peer();
        std::vector<double> loads;
        std::vector<double> peers;
        int loadsPerSample = 0;
        int peersPerSample = 0;
        for (int r = 0; r < REPEATS; r++)
        {
            loads.push_back(sample(load, &loadsPerSample));
            peers.push_back(sample(peer, &peersPerSample));
        }

        const double loadMs = Median(loads);
        const double peerMs = Median(peers);
        std::printf("zone_load, %s: %.2f MB inflated (%.2f MB compressed): load %.3f ms, read + inflate %.3f ms, "
                    "ratio %.3f (goal <= 1.25); the last samples %d loads, %d peer runs\n",
                    family.label, image.size() / 1048576.0, (file.size() - 12) / 1048576.0, loadMs, peerMs,
                    loadMs / peerMs, loadsPerSample, peersPerSample);
        std::fflush(stdout);
    }
    return 0;
}
