// Asset records that zones carry beyond the text assets: physics presets,
// constraints and destructibles, animation clips and models, materials,
// technique sets and images, weapons, effects and impact effects.
//
// Each record is the 32-bit memory image a zone holds: field offsets and
// record sizes are part of the zone file format, and the model and animation
// code builds the same layouts from loose files.
#pragma once

#include "database/database.h"

#include <cstddef>

// --- Collision brush parts shared with the collision map ---------------------------------

struct CollisionPlane
{
    float normal[3];
    float dist;
    uint8_t type;      // 0, 1, 2: the normal is the X, Y or Z axis; 3 otherwise
    uint8_t signBits;  // bit 0: normal X negative, bit 1: Y, bit 2: Z
    uint8_t pad[2];
};

struct CollisionBrushSide
{
    CollisionPlane *plane;
    int32_t materialNum;
    uint16_t firstAdjacentSideOffset;
    uint8_t edgeCount;
    uint8_t pad;
};

static_assert(sizeof(CollisionPlane) == 20);
static_assert(sizeof(CollisionBrushSide) == 12);

// --- Animation clips ---------------------------------------------------------------------------

struct XAnimNotify
{
    uint16_t name;  // script string
    uint8_t pad[2];
    float time;     // 0 to 1 across the clip
};

// Variable length: a size-0 track ends after `constant` (16 bytes); otherwise
// `frames` is followed inline by size + 1 frame indices.
struct XAnimRootTranslation
{
    uint16_t size;        // key frames less one; 0: one constant value
    uint8_t smallSteps;   // non-zero: 3 bytes per sample, else 3 shorts
    uint8_t pad;
    union
    {
        float constant[3];
        struct
        {
            float mins[3];
            float range[3];
            void *frames;  // uint8_t[3] or uint16_t[3] samples
        } keys;
    };
    // Frame indices (1 or 2 bytes each by the clip's numFrames) follow here
    // when size is non-zero.
};

// Variable length: a size-0 track ends after `constant` (8 bytes); otherwise
// `frames` is followed inline by size + 1 frame indices.
struct XAnimRootRotation
{
    uint16_t size;
    uint8_t pad[2];
    union
    {
        int16_t constant[2];
        int16_t (*frames)[2];
    };
};

struct XAnimRootMotion
{
    XAnimRootTranslation *translation;
    XAnimRootRotation *rotation;
};

struct XAnimClip
{
    const char *name;
    uint16_t dataByteCount;
    uint16_t dataShortCount;
    uint16_t dataIntCount;
    uint16_t frameDataByteCount;
    uint16_t frameDataIntCount;
    uint16_t numFrames;  // frame indices are bytes up to 255, shorts from 256
    uint8_t looping;
    uint8_t hasRootMotion;
    uint8_t rotationBoneCounts[5];
    uint8_t translationBoneCounts[4];
    uint8_t numBones;
    uint8_t notifyCount;
    uint8_t headerByte;
    uint8_t pad[2];
    int32_t frameDataShortCount;
    int32_t indexCount;
    float frameRate;
    float frequency;
    uint16_t *boneNames;  // script strings
    uint8_t *dataBytes;
    int16_t *dataShorts;
    int32_t *dataInts;
    int16_t *frameDataShorts;
    uint8_t *frameDataBytes;
    int32_t *frameDataInts;
    void *indices;  // uint8_t or uint16_t entries by numFrames
    XAnimNotify *notifies;
    XAnimRootMotion *rootMotion;
};

// The last frame count whose frame indices are single bytes.
constexpr int XANIM_MAX_BYTE_INDEX_FRAMES = 255;

inline bool XAnim_UsesByteIndices(const XAnimClip *clip) { return clip->numFrames <= XANIM_MAX_BYTE_INDEX_FRAMES; }

static_assert(sizeof(XAnimNotify) == 8);
static_assert(sizeof(XAnimRootTranslation) == 32);
static_assert(offsetof(XAnimRootTranslation, keys.frames) == 28);
static_assert(sizeof(XAnimRootRotation) == 8);
static_assert(sizeof(XAnimRootMotion) == 8);
static_assert(sizeof(XAnimClip) == 88);
static_assert(offsetof(XAnimClip, rotationBoneCounts) == 18);
static_assert(offsetof(XAnimClip, translationBoneCounts) == 23);
static_assert(offsetof(XAnimClip, numBones) == 27);
static_assert(offsetof(XAnimClip, frameDataShortCount) == 32);
static_assert(offsetof(XAnimClip, boneNames) == 48);
static_assert(offsetof(XAnimClip, indices) == 76);
static_assert(offsetof(XAnimClip, rootMotion) == 84);

// --- Physics collision shapes (models) -------------------------------------------------------

struct PhysCollisionBrush
{
    float mins[3];
    uint8_t unused0[4];
    float maxs[3];
    int32_t numSides;  // sides beyond the six axial ones
    CollisionBrushSide *sides;
    uint8_t unused1[12];
    uint8_t *edgeData;  // adjacent-side indices, side after side
    uint16_t axialEdgeOffsets[6];
    uint8_t axialEdgeCounts[6];
    uint8_t pad[2];
    int32_t numVerts;
    float (*verts)[3];
    int32_t edgeDataSize;
    CollisionPlane *planes;
    uint8_t unused2[8];
};

struct PhysCollisionShape
{
    PhysCollisionBrush *brush;  // brush shapes only
    int32_t type;               // 0 brush, 1 box, 4 cylinder
    float axes[3][3];
    float origin[3];
    float halfExtents[3];
};

struct PhysCollisionShapeList
{
    int32_t count;
    PhysCollisionShape *shapes;
    float filled[3];  // set by the collision-map reader
};

constexpr int PHYS_SHAPE_BRUSH = 0;
constexpr int PHYS_SHAPE_BOX = 1;
constexpr int PHYS_SHAPE_CYLINDER = 4;

static_assert(sizeof(PhysCollisionBrush) == 96);
static_assert(offsetof(PhysCollisionBrush, sides) == 32);
static_assert(offsetof(PhysCollisionBrush, edgeData) == 48);
static_assert(offsetof(PhysCollisionBrush, axialEdgeCounts) == 64);
static_assert(offsetof(PhysCollisionBrush, numVerts) == 72);
static_assert(offsetof(PhysCollisionBrush, planes) == 84);
static_assert(sizeof(PhysCollisionShape) == 68);
static_assert(offsetof(PhysCollisionShape, origin) == 44);
static_assert(sizeof(PhysCollisionShapeList) == 20);

// --- Models ----------------------------------------------------------------------------------------

struct XModelLod
{
    float distance;
    uint16_t numSurfs;
    uint8_t unused[22];
};

struct XModelVertexWeights
{
    int16_t count1;
    int16_t count2;
    int16_t count3;
    int16_t count4;
    uint16_t *weights;  // count1 + 3 count2 + 5 count3 + 7 count4 entries
};

struct XModelCollisionTree
{
    float placement[6];
    int32_t nodeCount;
    uint8_t (*nodes)[16];
    int32_t leafCount;
    uint16_t *leafs;
};

struct XModelRigidVertexList
{
    uint16_t boneOffset;  // bone index times 64
    uint16_t vertCount;
    uint8_t unused[4];
    XModelCollisionTree *collisionTree;
};

struct XModelSurface
{
    uint8_t firstByte;
    uint8_t skinned;
    uint16_t vertCount;
    uint16_t triCount;
    uint16_t firstTriangle;
    uint16_t firstVertex;
    uint8_t pad[2];
    uint16_t (*triangles)[3];
    XModelVertexWeights vertexWeights;
    uint8_t (*vertices)[32];
    uint8_t unused0[4];
    int32_t rigidListCount;
    XModelRigidVertexList *rigidLists;
    uint8_t unused1[4];
    uint32_t partBits[4];  // bone b: bit 31 - (b % 32) of word b / 32
};

struct XModelCollisionTriangle
{
    uint32_t values[12];
};

struct XModelCollisionSurface
{
    XModelCollisionTriangle *tris;
    int32_t numTris;
    float mins[3];
    float maxs[3];
    int32_t boneIdx;
    int32_t contents;
    int32_t surfFlags;
};

struct XModelBoneBounds
{
    float mins[3];
    float maxs[3];
    float center[3];
    float radiusSquared;  // a bone takes part in hit traces from 4 up
};

struct XModelBaseMat
{
    float quat[4];
    float trans[3];
    float extra;
};

struct XModel
{
    const char *name;
    uint8_t numBones;
    uint8_t numRootBones;  // the first bones: no parent, no local pose entry
    uint8_t numSurfs;
    uint8_t unused0;
    uint16_t *boneNames;     // script strings
    uint8_t *parentList;     // numBones - numRootBones
    int16_t (*boneQuats)[4];  // numBones - numRootBones
    float (*boneTrans)[4];    // numBones - numRootBones
    uint8_t *boneClasses;
    XModelBaseMat *baseMats;
    XModelSurface *surfaces;
    Material **materials;
    XModelLod lods[4];
    XModelCollisionSurface *collSurfs;
    int32_t numCollSurfs;
    int32_t contents;
    XModelBoneBounds *boneBounds;
    float radius;
    float mins[3];
    float maxs[3];
    uint16_t numLods;
    int16_t collisionLod;  // negative: no collision surfaces for bone-bounds queries
    uint8_t unused1[4];
    int32_t memUsage;
    uint8_t flags;
    uint8_t isDefault;
    uint8_t pad[2];
    PhysPreset *physPreset;
    PhysCollisionShapeList *physCollmap;
    PhysCollisionShapeList *collmap;
    PhysConstraints *physConstraints;
};

static_assert(sizeof(XModelLod) == 28);
static_assert(sizeof(XModelVertexWeights) == 12);
static_assert(sizeof(XModelCollisionTree) == 40);
static_assert(offsetof(XModelCollisionTree, nodeCount) == 24);
static_assert(sizeof(XModelRigidVertexList) == 12);
static_assert(sizeof(XModelSurface) == 64);
static_assert(offsetof(XModelSurface, triangles) == 12);
static_assert(offsetof(XModelSurface, vertexWeights) == 16);
static_assert(offsetof(XModelSurface, vertices) == 28);
static_assert(offsetof(XModelSurface, rigidListCount) == 36);
static_assert(offsetof(XModelSurface, rigidLists) == 40);
static_assert(offsetof(XModelSurface, partBits) == 48);
static_assert(sizeof(XModelCollisionTriangle) == 48);
static_assert(sizeof(XModelCollisionSurface) == 44);
static_assert(sizeof(XModelBoneBounds) == 40);
static_assert(sizeof(XModelBaseMat) == 32);
static_assert(sizeof(XModel) == 228);
static_assert(offsetof(XModel, boneNames) == 8);
static_assert(offsetof(XModel, baseMats) == 28);
static_assert(offsetof(XModel, materials) == 36);
static_assert(offsetof(XModel, lods) == 40);
static_assert(offsetof(XModel, collSurfs) == 152);
static_assert(offsetof(XModel, boneBounds) == 164);
static_assert(offsetof(XModel, mins) == 172);
static_assert(offsetof(XModel, numLods) == 196);
static_assert(offsetof(XModel, collisionLod) == 198);
static_assert(offsetof(XModel, memUsage) == 204);
static_assert(offsetof(XModel, flags) == 208);
static_assert(offsetof(XModel, physPreset) == 212);
static_assert(offsetof(XModel, physCollmap) == 216);
static_assert(offsetof(XModel, physConstraints) == 224);
