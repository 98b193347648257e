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

// The sample's own text files of the game's start (every file below these
// folders of sample/raw/): among them every script the level's load pass
// requires, the game types with their list and descriptions, and the key
// types of the map editor.
std::vector<ZipTestMember> SampleTextFiles()
{
    std::vector<ZipTestMember> files;
    const fs::path raw = fs::path(IRONMARCH_SAMPLE_SOURCE) / "raw";
    for (const char *folder : {"mp", "animtrees", "info", "weapons", "corescripts", "maps", "mapeditor"})
    {
        if (!fs::is_directory(raw / folder))
            continue;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(raw / folder))
        {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files.push_back({fs::relative(entry.path(), raw).generic_string(), text.str(), true});
        }
    }
    return files;
}
}  // namespace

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
