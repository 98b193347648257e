// Shared set-up of the tree, update, evaluation and trace tests: clips
// written with the clip-file writer and loaded through the file road,
// in-memory models with a bone chain, an instance bound to a tree, and a
// record of the notifies that notetracks send.
#pragma once

#include "tests/animation/anim_test_fixture.h"
#include "tests/support/test_model.h"

#include "tests/support/error_capture.h"
#include "universal/com_error.h"

#include <deque>
#include <string>
#include <vector>

// A model held in memory: bones named in order, each non-root bone hung on
// the bone given, with base translations relative to the parent.
using TreeTestModel = TestModel;
using TreeTestBone = TestModelBone;

struct RecordedNotify
{
    int entity;
    std::string name;
    std::string note;
};

class AnimTreeTest : public AnimTest
{
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        XAnim_InitNodePool();
        notifies().clear();
        waits() = 0;
        xanim_scriptSeams.notifyEntity = [](int entity, uint16_t name, uint16_t note) {
            notifies().push_back({entity, Text(name), Text(note)});
        };
        xanim_scriptSeams.runWaitingThreads = [] {
            waits()++;
            notifies().push_back({-1, "wait", ""});
        };
    }

    void TearDown() override
    {
        for (DObj &dobj : dobjs_)
        {
            if (dobj.tree)
                XAnim_ResetTree(dobj.tree);
            DObj_Release(&dobj);
        }
        xanim_scriptSeams = xanim_defaultScriptSeams;
        AnimTest::TearDown();
    }

    static std::vector<RecordedNotify> &notifies()
    {
        static std::vector<RecordedNotify> list;
        return list;
    }
    static int &waits()
    {
        static int count;
        return count;
    }
    // The note texts notified so far, in order (waits as "|").
    static std::vector<std::string> Notes()
    {
        std::vector<std::string> out;
        for (const RecordedNotify &n : notifies())
            out.push_back(n.entity < 0 ? "|" : n.note);
        return out;
    }

    // Writes and registers a clip under its name.
    static XAnimClip *Clip(const char *name, const TestAnimFile &file)
    {
        WriteFile(std::string("xanim/") + name, file.Build().bytes);
        return XAnim_FindPartsOrDefault(name, XAnim_HunkAlloc);
    }

    // A one-bone clip without motion: F file frames at a rate, notes at
    // file frames.
    static XAnimClip *PlainClip(const char *name, bool looping, uint16_t frames, int16_t rate,
                                const std::vector<std::pair<std::string, uint16_t>> &notes = {})
    {
        return Clip(name, PlainClipFile(looping, frames, rate, notes));
    }

    XModel *Model(const char *name, const std::vector<TreeTestBone> &bones)
    {
        models_.emplace_back();
        return TestModel_Build(models_.back(), name, bones);
    }

    TreeTestModel &LastModel() { return models_.back(); }

    // An instance of entity entityNumber built on one model and a tree of set.
    DObj *Instance(XModel *model, XAnimSet *set, int entityNumber = 7)
    {
        dobjs_.emplace_back();
        DObj *dobj = &dobjs_.back();
        XAnimTree *tree = set ? XAnim_AllocTree(set, TreeAlloc) : nullptr;
        DObjModelEntry entry = {model, 0, 0};
        DObj_BuildFromModels(&entry, 1, tree, dobj, entityNumber + 1);
        return dobj;
    }

    // Binds a fresh skeleton buffer and computes every bone.
    void Pose(DObj *dobj, std::vector<BoneMatrix> *buffer, const uint32_t *bones = nullptr)
    {
        buffer->assign(DOBJ_MAX_BONES, BoneMatrix{});
        DObj_IsSkeletonCurrent(dobj, -1);
        DObj_SetSkeletonBuffer(dobj, buffer->data(), ++frame_);
        uint32_t all[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
        DObj_CalcBoneMatrices(dobj, bones ? bones : all);
    }

    // The five-node set of the tree and merge tests: 0 root -> 1 walk,
    // 2 run (looping clips), 3 upper (blend) -> 4 wave (not looping).
    static XAnimSet *WalkRunWaveSet()
    {
        PlainClip("walk", true, 30, 30);
        PlainClip("run", true, 30, 30);
        PlainClip("wave", false, 31, 30);
        XAnimSet *set = XAnimCreateAnims("tree", 5, XAnim_HunkAlloc);
        XAnimBlend(set, 0, "root", 1, 3, 0);
        XAnimCreate(set, 1, "walk");
        XAnimCreate(set, 2, "run");
        XAnimBlend(set, 3, "upper", 4, 1, 0);
        XAnimCreate(set, 4, "wave");
        XAnim_SetupNodeSync(set);
        return set;
    }

    static float Weight(const DObj *dobj, int anim) { return XAnim_WeightOfAnim(dobj->tree, anim); }
    static XAnimTreeNode &NodeOf(const DObj *dobj, int anim)
    {
        return *XAnim_NodeAt(XAnim_FindNodeOfAnim(dobj->tree, anim));
    }

    // Trees outlive a recovery that empties the hunk.
    static void *TreeAlloc(int)
    {
        static std::deque<XAnimTree> trees;
        trees.emplace_back();
        return &trees.back();
    }

    std::deque<TreeTestModel> models_;
    std::deque<DObj> dobjs_;
    int frame_ = 100;
};
