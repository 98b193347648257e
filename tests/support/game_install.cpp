/*
 * Assembles the scripts, tables and animation clips that a map start reads, from the sample's raw
 * folder and generated text, and reads back the resulting game log. SampleTextFiles is the common
 * source: TestGame_MapStartFiles adds the level clips to it for an archive, while
 * TestGame_AddMapStartRawFiles puts the same texts into a zone. TestGame_QuietCallbacks also
 * supplies the script that TestGame_WriteConnectMod edits, so the edit depends on the exact layout
 * of that text.
 */
#include "tests/support/game_install.h"

#include "database/database.h"
#include "tests/support/fs_test_base.h"
#include "tools/writers/level_clips.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

// The game-type scripts of the tests' bases: the sample's game types play a
// match (they spawn, greet and score players), which would mix into what a
// test observes; these only print their lines, and the callbacks do nothing.
std::vector<ZipTestMember> QuietGameTypes()
{
    return {{"maps/mp/gametypes/_callbacksetup.gsc", TestGame_QuietCallbacks(), true},
            {"maps/mp/gametypes/dm.gsc", "main()\n{\n    println(\"dm: the game type is running\");\n}\n", true},
            {"maps/mp/gametypes/tdm.gsc", "main()\n{\n    println(\"tdm: the game type is running\");\n}\n", true}};
}

// The bases hold no models: the default weapon, which every game start
// loads, is kept without the sample's gun and world model keys.
std::string WithoutModels(std::string text)
{
    // The text is a run of \key\value pairs. With "\gunModel\a\worldModel\b\x\1" the first pass
    // leaves "\worldModel\b\x\1" and the second "\x\1": the erase stops before the backslash that
    // opens the next key. If the key is the last one, no such backslash is found and the text is
    // cut to its end.
    for (const char *key : {"\\gunModel\\", "\\worldModel\\"})
    {
        const size_t at = text.find(key);
        if (at == std::string::npos)
            continue;
        const size_t end = text.find('\\', at + std::char_traits<char>::length(key));
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return text;
}

// The sample's own text files of the game's start (every file below these
// folders of sample/raw/, with the quiet game types in place of the
// sample's): among them every script the level's load pass requires, the
// game types' list and descriptions, and the key types of the map editor.
std::vector<ZipTestMember> SampleTextFiles()
{
    std::vector<ZipTestMember> files = QuietGameTypes();
    const fs::path raw = fs::path(IRONMARCH_SAMPLE_SOURCE) / "raw";
    for (const char *folder : {"mp", "animtrees", "info", "weapons", "accuracy", "corescripts", "maps", "mapeditor"})
    {
        // A sample without one of these folders is accepted; the iterator below would throw on a
        // missing directory.
        if (!fs::is_directory(raw / folder))
            continue;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(raw / folder))
        {
            // Only scripts lying directly in a folder named "gametypes" are left out, so the quiet
            // ones added above get no second member of the same name. Other files there, such as
            // "_gametypes.txt", stay in.
            const bool gameTypeScript =
                entry.path().extension() == ".gsc" && entry.path().parent_path().filename() == "gametypes";
            if (!entry.is_regular_file() || gameTypeScript)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // The path below raw with forward slashes on any platform, which the comparison with
            // the default weapon's name relies on.
            const std::string name = fs::relative(entry.path(), raw).generic_string();
            files.push_back(
                {name, name == "weapons/mp/defaultweapon_mp" ? WithoutModels(text.str()) : text.str(), true});
        }
    }
    return files;
}
}  // namespace

std::string TestGame_QuietCallbacks()
{
    std::string text = "CodeCallback_StartGameType()\n{\n    println(\"callbacks: the game has started\");\n}\n";
    for (
        const char *callback :
        {"CodeCallback_PlayerConnect()", "CodeCallback_PlayerDisconnect()",
         "CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, "
         "sHitLoc, timeOffset, boneIndex)",
         "CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, "
         "deathAnimDuration)",
         "CodeCallback_ActorDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, "
         "sHitLoc, timeOffset, boneIndex)",
         "CodeCallback_ActorKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset)",
         "CodeCallback_VehicleDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, "
         "sHitLoc, timeOffset, damageFromUnderneath, modelIndex, partName)",
         "CodeCallback_VehicleRadiusDamage(eInflictor, eAttacker, iDamage, fInnerDamage, fOuterDamage, iDFlags, "
         "sMeansOfDeath, sWeapon, vPoint, fRadius, fConeAngleCos, vConeDir, timeOffset)",
         "CodeCallback_PlayerLastStand(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, "
         "timeOffset, deathAnimDuration)"})
        text += std::string("\n") + callback + "\n{\n}\n";
    return text;
}

bool TestGame_WriteConnectMod(const std::string &base, const std::string &mod, const std::string &connectLines,
                              const std::string &functions)
{
    std::string text = TestGame_QuietCallbacks();
    // Must match the quiet text to the letter, where the callback appears as its name, "{" and "}"
    // on lines of their own. Inserting after "{\n" puts the lines inside the body; without a final
    // newline the last of them shares its line with the closing brace.
    const std::string connect = "CodeCallback_PlayerConnect()\n{\n";
    const size_t at = text.find(connect);
    if (at == std::string::npos)
        return false;
    text.insert(at + connect.size(), connectLines);
    text += functions;
    const std::filesystem::path file = std::filesystem::path(base) / mod / "maps/mp/gametypes/_callbacksetup.gsc";
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary);
    out << text;
    // A folder that could not be made shows up here too: the stream then fails to open, and the
    // flush reports it.
    return static_cast<bool>(out.flush());
}

std::vector<ZipTestMember> TestGame_MapStartFiles()
{
    std::vector<ZipTestMember> files = SampleTextFiles();
    for (const TestLevelClip &clip : TestAnim_LevelStartClips())
    {
        const TestLeWriter written = TestAnim_LevelClipFile(clip).Build();
        files.push_back({"xanim/" + clip.name, std::string(written.bytes.begin(), written.bytes.end()), true});
    }
    return files;
}

bool TestGame_WriteMapBase(const std::string &base, const std::vector<ZipTestMember> &extraMembers)
{
    std::vector<ZipTestMember> members = TestGame_MapStartFiles();
    members.insert(members.end(), extraMembers.begin(), extraMembers.end());
    return TestFs_WriteMinimalBase(base, members);
}

void TestGame_AddMapStartRawFiles(ZoneTestWriter &zone)
{
    for (const ZipTestMember &file : SampleTextFiles())
        zone.AddRawFile(file.name, file.data);
    // The start-up zones hold the default clip; the mantle clips come here.
    for (const TestLevelClip &clip : TestAnim_LevelStartClips())
    {
        if (clip.name != "void")
            zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(ZoneTest_LevelClipAsset(clip)));
    }
}

std::string TestGame_ReadLog(const std::string &folder, const std::string &name)
{
    std::error_code error;
    // The error_code overloads keep a missing folder, or one that changes while a server runs,
    // from throwing: the loop ends and the result is empty. The first file with the name wins, in
    // whatever order the folders are walked.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        if (entry->is_regular_file() && entry->path().filename() == name)
        {
            std::ifstream file(entry->path(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
        }
    }
    return std::string();
}

void TestGame_CountPlayerHits(const std::string &log, int *damage, int *kills)
{
    *damage = *kills = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        // Skips the time in front: "  1:05 D;2;x;0;y" is read from the "D" on.
        const size_t from = line.find_first_not_of(" 0123456789:");
        if (from == std::string::npos)
            continue;
        std::vector<std::string> fields;
        std::istringstream text(line.substr(from));
        for (std::string field; std::getline(text, field, ';');)
            fields.push_back(field);
        // In that example the fields are D, 2, x, 0, y: attacker 0 differs from victim 2, so one
        // damage line is counted. A fourth field of 2 would be the player himself, and -1 the
        // world. The size test comes first because shorter lines have no fourth field to look at.
        if (fields.size() < 5 || (fields[0] != "D" && fields[0] != "K") || fields[3] == "-1" || fields[3] == fields[1])
            continue;
        (fields[0] == "D" ? *damage : *kills)++;
    }
}
