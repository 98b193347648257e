/*
 * Builds an XModel whose arrays live in the vectors of the caller's TestModel: one pass over the
 * bones fills them, then the model is pointed at them. The vectors are appended to, so m has to
 * start empty.
 */
#include "tests/support/test_model.h"

#include "script/script.h"

XModel *TestModel_Build(TestModel &m, const char *name, const std::vector<TestModelBone> &bones)
{
    m.name = name;
    // Counts the leading bones without a parent, which is why roots have to come first.
    int roots = 0;
    while (roots < static_cast<int>(bones.size()) && bones[static_cast<size_t>(roots)].parent < 0)
        roots++;
    for (size_t i = 0; i < bones.size(); i++)
    {
        const TestModelBone &b = bones[i];
        m.names.push_back(static_cast<uint16_t>(Scr_InternString(b.name, 0, 0)));
        m.classes.push_back(b.partClass);
        XModelBaseMat mat = {{0, 0, 0, 1}, {b.offset[0], b.offset[1], b.offset[2]}, 2};
        if (b.parent >= 0)
        {
            // Reads the parent's finished entry, so a parent must stand before its children.
            for (int c = 0; c < 3; c++)
                mat.trans[c] += m.baseMats[static_cast<size_t>(b.parent)].trans[c];
            // Stored as a distance back: bone 3 with parent 1 gives 2.
            m.parentOffsets.push_back(static_cast<uint8_t>(static_cast<int>(i) - b.parent));
            m.quats.insert(m.quats.end(), {0, 0, 0, 32767});
            m.trans.insert(m.trans.end(), {b.offset[0], b.offset[1], b.offset[2], 0.0f});
        }
        m.baseMats.push_back(mat);
        m.bounds.push_back({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0});
    }
    // Pointers are taken after the loop because push_back may move the arrays.
    m.model.name = m.name.c_str();
    m.model.numBones = static_cast<uint8_t>(bones.size());
    m.model.numRootBones = static_cast<uint8_t>(roots);
    m.model.boneNames = m.names.data();
    m.model.parentList = m.parentOffsets.data();
    m.model.boneQuats = reinterpret_cast<int16_t(*)[4]>(m.quats.data());
    m.model.boneTrans = reinterpret_cast<float(*)[4]>(m.trans.data());
    m.model.boneClasses = m.classes.data();
    m.model.baseMats = m.baseMats.data();
    m.model.boneBounds = m.bounds.data();
    m.model.radius = 10.0f;
    m.model.numLods = 1;
    return &m.model;
}
