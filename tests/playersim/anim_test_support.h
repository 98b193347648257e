// Player animation in tests: a file system whose archive holds the player
// animation script, the player animation type list and the clips of a small
// "multiplayer" animation tree, which a stand-in of the script engine's
// anim-tree load builds from the clips and hands to the set-up.
#pragma once

#include "playersim/bg_local.h"
#include "script/script.h"
#include "tests/playersim/anim_script_sample.h"
#include "tests/playersim/pm_test_support.h"
#include "tools/writers/anim_file_writer.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "universal/com_memory.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline std::string AnimTest_Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A skeletal object of one root bone bound to a fresh tree of a set.
struct OneBoneInstance
{
    XModel model{};
    uint16_t boneName = 0;
    uint8_t boneClass = 0;
    XModelBaseMat baseMat{};
    XModelBoneBounds bounds{};
    DObj dobj{};
    XAnimTree *tree = nullptr;

    void Build(XAnimSet *set, int entityNumber)
    {
        Release();
        boneName = static_cast<uint16_t>(Scr_InternString("tag_origin", 0, 0));
        model = XModel{};
        model.name = "body";
        model.numBones = 1;
        model.numRootBones = 1;
        model.boneNames = &boneName;
        model.boneClasses = &boneClass;
        baseMat = {{0, 0, 0, 1}, {0, 0, 0}, 2};
        model.baseMats = &baseMat;
        model.boneBounds = &bounds;
        model.radius = 10.0f;
        model.numLods = 1;
        tree = XAnim_AllocTree(set, [](int) -> void * {
            static std::deque<XAnimTree> trees;
            trees.emplace_back();
            return &trees.back();
        });
        DObjModelEntry entry = {&model, 0, 0};
        DObj_BuildFromModels(&entry, 1, tree, &dobj, entityNumber + 1);
    }

    void Release()
    {
        if (dobj.tree)
            XAnim_ResetTree(dobj.tree);
        DObj_Release(&dobj);
        dobj = DObj{};
    }

    float Weight(int index) const { return XAnim_WeightOfAnim(tree, index); }
    float Goal(int index) const
    {
        const uint16_t node = XAnim_FindNodeOfAnim(tree, index);
        return node ? XAnim_NodeAt(node)->goalWeight : 0.0f;
    }
    float Rate(int index) const
    {
        const uint16_t node = XAnim_FindNodeOfAnim(tree, index);
        return node ? XAnim_NodeAt(node)->rate : 0.0f;
    }
};

class PlayerAnimTest : public FsTestBase
{
public:
    // The default leaves of the test tree (entries 4 on; torso, legs and
    // turning are entries 1 to 3 under the root).
    static std::vector<TestLeaf> DefaultLeaves() { return AnimTest_DefaultLeaves(); }

protected:
    PlayerAnimTest() : FsTestBase("playeranim") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        PmTest_RegisterDvars();
        Test_ClearHunkOnFileRoad();
        data_ = std::make_unique<BgAnimData>();
        ClearData();
        references().clear();
        leaves().clear();
        bg_animTreeServices = {AddReference, LoadTrees, FindTree, [] {}};
    }

    // The record as the game world clears and sets it at level start.
    void ClearData()
    {
        std::memset(data_.get(), 0, sizeof(BgAnimData));
        bgs = data_.get();
        bgs->animUser = 1;
        bgs->soundAliasFromName = [](const char *name) { return static_cast<int>(std::strlen(name)); };
        bgs->treeAllocator = XAnim_HunkAlloc;
    }

    void TearDown() override
    {
        bgs = nullptr;
        bg_animTreeServices = bg_defaultAnimTreeServices;
        Hunk_ClearAll();
        FsTestBase::TearDown();
    }

    // Starts the file system on an archive with the script, the type list
    // and one clip per leaf.
    void Install(const std::string &script, const std::vector<TestLeaf> &list = DefaultLeaves(),
                 const char *animTypes = "none\nrifle\npistol\nrevivee\n")
    {
        std::vector<ZipTestMember> members;
        members.push_back({"mp/playeranim.script", script});
        members.push_back({"mp/playeranimtypes.txt", animTypes});
        for (const TestLeaf &leaf : list)
            members.push_back({"xanim/" + leaf.name, ClipFile(leaf)});
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
        // Files, not zones: the clips and texts come from the archive.
        Test_UseFastFile(false);
        BG_LoadPlayerAnimTypes();
        leaves() = list;
        const int user = bgs ? bgs->animUser : 1;
        ClearData();
        bgs->animUser = user;
    }

    // Runs the level start's parse and returns the error it raised.
    CapturedError Init(const char *mapName = "mp/mp_test")
    {
        // A drop error's recovery forgets the record: point at it again.
        bgs = data_.get();
        return Test_CaptureError([&] { BG_InitPlayerAnimations(mapName); });
    }

    static std::string Located(const std::string &message, int line)
    {
        return "\025" + message + ": (mp/playeranim.script, line " + std::to_string(line) + ")";
    }

    // The index of a tree entry by name; -1 when absent.
    static int TreeIndex(const std::string &name)
    {
        const auto it = treeIndex().find(AnimTest_Lower(name));
        return it == treeIndex().end() ? -1 : it->second;
    }

    static const PlayerAnim &Anim(const char *name)
    {
        const int index = TreeIndex(name);
        EXPECT_GE(index, 0) << name;
        return bgs->anims[index < 0 ? 0 : index];
    }

    static std::string ClipFile(const TestLeaf &leaf)
    {
        TestAnimFile file;
        file.frames = static_cast<uint16_t>(leaf.looping ? leaf.frameCount : leaf.frameCount + 1);
        file.looping = leaf.looping;
        file.frameRate = 30;
        TestAnimBone bone;
        bone.name = "j_a";
        file.bones = {bone};
        if (leaf.distance != 0.0f)
        {
            // Two keys: the start and the end of the clip.
            file.hasDelta = true;
            file.deltaTrans.keyCount = 2;
            file.deltaTrans.frames = {0, static_cast<uint16_t>(leaf.frameCount)};
            file.deltaTrans.smallKeys = true;
            const int axis = leaf.vertical ? 2 : 0;
            file.deltaTrans.size[axis] = leaf.distance;
            std::array<uint16_t, 3> end = {0, 0, 0};
            end[static_cast<size_t>(axis)] = 255;
            file.deltaTrans.keys = {{{0, 0, 0}}, end};
        }
        return file.Build().bytes;
    }

    static std::vector<std::pair<std::string, uint32_t *>> &references()
    {
        static std::vector<std::pair<std::string, uint32_t *>> list;
        return list;
    }
    static std::vector<TestLeaf> &leaves()
    {
        static std::vector<TestLeaf> list;
        return list;
    }
    static std::map<std::string, int> &treeIndex()
    {
        static std::map<std::string, int> map;
        return map;
    }
    static XAnimSet *&tree()
    {
        static XAnimSet *set;
        return set;
    }

    static void AddReference(const char *treeName, const char *animName, uint32_t *slot, int)
    {
        EXPECT_STREQ(treeName, "multiplayer");
        references().emplace_back(AnimTest_Lower(animName), slot);
    }

    // Builds "multiplayer": root (0) over torso, legs and turning (1 to 3);
    // torso holds the "pt_" leaves, legs every other leaf, turning one more
    // copy-free blend of no children but itself a leaf-less node.
    static void LoadTrees(XAllocFn alloc, int)
    {
        std::vector<const TestLeaf *> torso, legs;
        for (const TestLeaf &leaf : leaves())
            (leaf.name.rfind("pt_", 0) == 0 ? torso : legs).push_back(&leaf);
        const int count = 4 + static_cast<int>(leaves().size()) + 1;
        XAnimSet *set = XAnimCreateAnims("multiplayer", count, alloc);
        treeIndex().clear();
        XAnimBlend(set, 0, "root", 1, 3, 0);
        const int torsoFirst = 4;
        const int legsFirst = torsoFirst + static_cast<int>(torso.size());
        const int turningLeaf = count - 1;
        XAnimBlend(set, 1, "torso", torsoFirst, static_cast<int>(torso.size()), 0);
        XAnimBlend(set, 2, "legs", legsFirst, static_cast<int>(legs.size()), 0);
        XAnimBlend(set, 3, "turning", turningLeaf, 1, 0);
        treeIndex()["root"] = 0;
        treeIndex()["torso"] = 1;
        treeIndex()["legs"] = 2;
        treeIndex()["turning"] = 3;
        int index = torsoFirst;
        for (const auto *group : {&torso, &legs})
            for (const TestLeaf *leaf : *group)
            {
                XAnim_FindPartsOrDefault(leaf->name.c_str(), XAnim_HunkAlloc);
                XAnimCreate(set, index, leaf->name.c_str());
                treeIndex()[AnimTest_Lower(leaf->name)] = index++;
            }
        XAnim_FindPartsOrDefault("pb_stand_alert", XAnim_HunkAlloc);
        XAnimCreate(set, turningLeaf, "pb_stand_alert");
        XAnim_SetupNodeSync(set);
        for (auto &[name, slot] : references())
        {
            const auto it = treeIndex().find(name);
            if (it == treeIndex().end())
                Com_RaiseError(ERR_DROP, "\025animation '%s' not defined in anim tree '%s'", name.c_str(),
                               "multiplayer");
            *slot = (1u << 16) | static_cast<uint32_t>(it->second);
        }
        tree() = set;
    }

    static XAnimSet *FindTree(const char *name) { return std::string(name) == "multiplayer" ? tree() : nullptr; }

    std::unique_ptr<BgAnimData> data_;
};
