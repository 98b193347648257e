// Weapon-file parsing throughput: 200 weapon files of about 6 KB (250 keys
// each, numbers, times, flags, strings and enumerations, as a full weapon
// file holds them) are loaded through the weapon loader, timed per round of
// all 200.  The peer is reading the same 200 files' bytes through the file
// system without parsing them, 15 times a round so that its sample lasts
// about as long.  The two take turns round by round, on CPU time.  Prints
// both in MB/s and the ratio of the median times per pass (parse / read; the
// parser's cost over plain reading).
#include "bench/bench_util.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "tools/writers/zip_writer.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/info_string.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int FILES = 200;
constexpr int READ_PASSES = 15;  // reading passes a sample
// Precondition of the resize in MakeWeaponFile: the field table must hold at least this many rows
// of the five chosen types. With fewer, the resize would fill up with index 0 and repeat the first
// row.
constexpr int KEYS_PER_FILE = 250;
constexpr int ROUNDS = 15;

// Builds one file as "WEAPONFILE" followed by \key\value pairs. Each call draws on from the
// caller's generator, so successive files differ in their rows, order and values.
std::string MakeWeaponFile(std::mt19937 &random)
{
    const InfoFieldDef *fields = BG_WeaponFieldTable();
    std::vector<int> rows;
    for (int i = 0; i < WEAPON_FIELD_COUNT; i++)
    {
        const int type = fields[i].type;
        // Keeps the types that the switch below can write a value for; rows of any other type
        // never reach the text.
        if (type == IFT_HANDLER || type == IFT_INT || type == IFT_BOOL || type == IFT_FLOAT || type == IFT_MILLISECONDS)
            rows.push_back(i);
    }
    // Shuffling the row indices and cutting the list picks rows at random without repeating one,
    // and leaves them in random order.
    std::shuffle(rows.begin(), rows.end(), random);
    rows.resize(KEYS_PER_FILE);
    std::string text = "WEAPONFILE";
    std::uniform_real_distribution<float> number(0.0f, 500.0f);
    for (int row : rows)
    {
        const InfoFieldDef &field = fields[row];
        // The longest suffix, "_value_999", takes 10 characters, so names of up to 53 fit beside
        // the terminator; snprintf would cut a longer one short.
        char value[64];
        switch (field.type)
        {
        case IFT_HANDLER:
            std::snprintf(value, sizeof(value), "%s_value_%u", field.name, static_cast<unsigned>(random() % 1000));
            break;
        case IFT_BOOL:
            std::snprintf(value, sizeof(value), "%u", static_cast<unsigned>(random() % 2));
            break;
        case IFT_INT:
            std::snprintf(value, sizeof(value), "%d", static_cast<int>(random() % 300));
            break;
        // Floats and milliseconds share this case: a number from 0 to 500 with three decimals, so
        // 12.5 is written as "12.500".
        default:
            std::snprintf(value, sizeof(value), "%.3f", number(random));
            break;
        }
        // A backslash goes before the key and before the value, with none at the end, so the fixed
        // pairs appended below can start with their own.
        text += "\\";
        text += field.name;
        text += "\\";
        text += value;
    }
    // The enumerations a weapon file always names.
    text += "\\weaponType\\bullet\\weaponClass\\rifle\\fireType\\Full Auto\\inventoryType\\primary"
            "\\penetrateType\\medium\\impactType\\bullet_large\\offhandClass\\None\\stance\\stand";
    return text;
}

}  // namespace

int main()
{
    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    Dvar_Startup();
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
        Scr_StringListInit(instance);
    BG_RegisterSharedDvars();

    const std::filesystem::path root = std::filesystem::temp_directory_path() / "ironmarch_bench_weapon_file";
    // The early error returns leave the folder behind, so remains of an earlier run are cleared
    // before anything is written.
    std::filesystem::remove_all(root);
    const std::string base = (root / "base").string();
    const std::string home = (root / "home").string();
    std::filesystem::create_directories(root / "base" / "main");
    std::filesystem::create_directories(root / "home");

    // The fixed seed gives the same texts on every run of one build, which keeps results
    // comparable.
    std::mt19937 random(1234);
    std::vector<ZipTestMember> members = {{"fileSysCheck.cfg", "// bench\n"}, {"default_mp.cfg", "// bench\n"}};
    size_t totalBytes = 0;
    for (int i = 0; i < FILES; i++)
    {
        std::string text = MakeWeaponFile(random);
        // The size is taken before the text is moved into the member list. It counts the unpacked
        // text, the basis of both MB/s figures.
        totalBytes += text.size();
        members.push_back({"weapons/mp/bench_" + std::to_string(i) + "_mp", std::move(text)});
    }
    if (!ZipTest_WriteFile(base + "/main/zq_00.zqd", members))
    {
        std::fprintf(stderr, "weapon_file: cannot write the archive\n");
        return 1;
    }
    Sys_SetHomePathOverride(home.c_str());
    com_useFastFile =
        Dvar_DeclareBool("useFastFile", true, DVAR_FLAG_WRITE_PROTECTED, "Enables loading data from fast files.");
    Hunk_CreateMain();
    Dvar_AssignBool(com_useFastFile, false);
    Dvar_AssignStringByName("fs_basepath", base.c_str());
    Dvar_AssignStringByName("fs_homepath", home.c_str());
    FS_InitFilesystem();

    std::vector<std::string> names;
    // Names without the folder, as the weapon loader takes them; the reading loop adds
    // "weapons/mp/" itself.
    for (int i = 0; i < FILES; i++)
        names.push_back("bench_" + std::to_string(i) + "_mp");

    std::vector<double> readTimes;
    std::vector<double> parseTimes;
    // Takes in a result of every read and every load and is printed at the end, so the timed work
    // has a visible use.
    size_t checksum = 0;
    for (int round = 0; round < ROUNDS; round++)
    {
        auto start = Bench_CpuSeconds();
        for (int pass = 0; pass < READ_PASSES; pass++)
        {
            for (const std::string &name : names)
            {
                void *buffer = nullptr;
                const int length = FS_ReadFile(("weapons/mp/" + name).c_str(), &buffer);
                checksum += static_cast<size_t>(length);
                // Releasing the buffer falls inside the timed span, so it counts as part of the
                // reading cost.
                if (buffer)
                    FS_FreeFileBuffer(buffer);
            }
        }
        // Divided down to one pass over the 200 files, the same amount of text that a parse sample
        // covers.
        readTimes.push_back((Bench_CpuSeconds() - start) / READ_PASSES);

        // Both clears come before the clock restarts, so their cost stays out of the parse time.
        Hunk_ClearAll();
        BG_ClearBounceSoundCache();
        start = Bench_CpuSeconds();
        for (const std::string &name : names)
        {
            // Only a name is passed in, so the time covers fetching the text as well as parsing
            // it; a ratio near 1 would mean that parsing adds almost nothing.
            const WeaponDef *def = BG_LoadWeaponFile("mp", name.c_str());
            // A failed load ends the run, since a round with fewer files would no longer match
            // totalBytes.
            if (!def)
            {
                std::fprintf(stderr, "weapon_file: %s did not load\n", name.c_str());
                return 1;
            }
            checksum += static_cast<size_t>(def->clipSize);
        }
        parseTimes.push_back(Bench_CpuSeconds() - start);
    }

    // For example, 200 files of 6 KB are 1,228,800 bytes, or about 1.17 MB; a median of 0.01 s
    // would then print as about 117 MB/s.
    const double mb = static_cast<double>(totalBytes) / (1024.0 * 1024.0);
    const double readMedian = Bench_Median(readTimes);
    const double parseMedian = Bench_Median(parseTimes);
    std::printf("weapon_file: %d files, %.1f KB each, %d rounds (checksum %zu)\n", FILES,
                static_cast<double>(totalBytes) / FILES / 1024.0, ROUNDS, checksum);
    // The ratio is of times, not rates: 10 ms to parse against 2 ms to read gives 5.00, and lower
    // is better.
    std::printf("  parse %8.2f MB/s   read %8.2f MB/s   parse/read median time ratio %.2f\n", mb / parseMedian,
                mb / readMedian, parseMedian / readMedian);
    std::filesystem::remove_all(root);
    return 0;
}
