// Asset records that zones carry beyond the text assets: physics presets,
// constraints and destructibles, animation clips and models, materials,
// technique sets and images, weapons, effects and impact effects.
//
// Each record is the 32-bit memory image a zone holds: field offsets and
// record sizes are part of the zone file format, and the model and animation
// code builds the same layouts from loose files.
#pragma once

#include "database/database.h"
#include "network/net_records.h"

#include <cstddef>

// --- Collision brush parts shared with the collision map ---------------------------------

struct CollisionPlane
{
    float normal[3];
    float dist;
    // For the axial types the distance of a point needs no dot product: with type 2 it is the
    // point's Z less `dist`. Type 3 needs the full product with the normal.
    uint8_t type;      // 0, 1, 2: the normal is the X, Y or Z axis; 3 otherwise
    // A normal of (-0.6, 0, -0.8) gives 1 + 4 = 5; a zero component sets no bit. The value must be
    // worked out again whenever the normal changes.
    uint8_t signBits;  // bit 0: normal X negative, bit 1: Y, bit 2: Z
    uint8_t pad[2];
};

// The offset and the edge count describe a run of adjacent-side indices kept outside the side:
// offset 12 with edgeCount 4 covers entries 12 to 15. The side holds only a pointer to its plane,
// so several sides can refer to one plane.
struct CollisionBrushSide
{
    CollisionPlane *plane;
    int32_t materialNum;
    uint16_t firstAdjacentSideOffset;
    uint8_t edgeCount;
    uint8_t pad;
};

// These checks stop the build when a layout drifts from the stored image. Pointers count as 4
// bytes, so a record that holds one, such as the brush side with 4 + 4 + 2 + 1 + 1 = 12, passes
// only in a 32-bit build.
static_assert(sizeof(CollisionPlane) == 20);
static_assert(sizeof(CollisionBrushSide) == 12);

// --- Animation clips ---------------------------------------------------------------------------

struct XAnimNotify
{
    // A 16-bit script string number as the zone stores it; the padding after it puts `time` at
    // offset 4.
    uint16_t name;  // script string
    uint8_t pad[2];
    float time;  // 0 to 1 across the clip
};

// Variable length: a size-0 track ends after `constant` (16 bytes); otherwise
// `frames` is followed inline by size + 1 frame indices.
struct XAnimRootTranslation
{
    // A track with `size` 4 has 5 key frames, hence 5 samples and 5 frame indices. Zero is the
    // test for which side of the union is valid, so it must be read before `constant` or `keys`.
    uint16_t size;       // key frames less one; 0: one constant value
    // Chooses how `keys.frames` is read. Five samples take 15 bytes when it is set and 30 bytes
    // when it is zero.
    uint8_t smallSteps;  // non-zero: 3 bytes per sample, else 3 shorts
    uint8_t pad;
    union
    {
        float constant[3];
        struct
        {
            // The samples are steps within a box, so the box's low corner and its extent are kept
            // with the keys. Changing either one moves all the samples of the track.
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
    // Key frames less one, as for the translation track, with zero again choosing `constant`. Both
    // sides of this union take 4 bytes, so the fixed part is 8 bytes either way and the frame
    // indices start at offset 8.
    uint16_t size;
    uint8_t pad[2];
    union
    {
        int16_t constant[2];
        int16_t (*frames)[2];
    };
};

// The two tracks are separate variable-length records with their own key counts, so one may be
// constant while the other is keyed.
struct XAnimRootMotion
{
    XAnimRootTranslation *translation;
    XAnimRootRotation *rotation;
};

struct XAnimClip
{
    const char *name;
    // These counts size the data arrays further down. They are 16-bit, while the counts of
    // frame-data shorts and of indices are 32-bit fields placed later, because those two arrays
    // may hold more than 65,535 entries.
    uint16_t dataByteCount;
    uint16_t dataShortCount;
    uint16_t dataIntCount;
    uint16_t frameDataByteCount;
    uint16_t frameDataIntCount;
    uint16_t numFrames;  // frame indices are bytes up to 255, shorts from 256
    uint8_t looping;
    uint8_t hasRootMotion;
    // Bones are counted by the kind of track they have rather than flagged one by one: five kinds
    // for rotation and four for translation. The nine bytes lie at offsets 18 to 26, directly
    // before `numBones`.
    uint8_t rotationBoneCounts[5];
    uint8_t translationBoneCounts[4];
    uint8_t numBones;
    uint8_t notifyCount;
    uint8_t headerByte;
    uint8_t isDefault;  // 1: a copy of the default clip made for a clip that could not be loaded
    uint8_t pad;
    // Signed, unlike the 16-bit counts above, so a stored value can be negative and needs a check
    // before it sizes an array.
    int32_t frameDataShortCount;
    int32_t indexCount;
    float frameRate;
    float frequency;
    uint16_t *boneNames;  // script strings
    uint8_t *dataBytes;
    int16_t *dataShorts;
    int32_t *dataInts;
    // The order changes here: the plain data goes bytes, shorts, ints, but the frame data goes
    // shorts, bytes, ints. Sorting these pointers to match would swap two arrays of different
    // element size, and the size checks would not notice.
    int16_t *frameDataShorts;
    uint8_t *frameDataBytes;
    int32_t *frameDataInts;
    // Untyped because the element width depends on the clip. Ask XAnim_UsesByteIndices before
    // casting: 300 indices take 300 bytes in a clip of 200 frames and 600 bytes in one of 256.
    void *indices;  // uint8_t or uint16_t entries by numFrames
    XAnimNotify *notifies;
    XAnimRootMotion *rootMotion;
};

// The last frame count whose frame indices are single bytes.
constexpr int XANIM_MAX_BYTE_INDEX_FRAMES = 255;

// The one test for the index width, to be used by whatever builds or reads a clip. A count of 255
// gives bytes and 256 gives shorts, since 255 is the highest value a byte can hold.
inline bool XAnim_UsesByteIndices(const XAnimClip *clip) { return clip->numFrames <= XANIM_MAX_BYTE_INDEX_FRAMES; }

static_assert(sizeof(XAnimNotify) == 8);
// 32 bytes is the size of the keyed form without its indices. A constant track occupies only 16
// bytes in the zone, so reading sizeof(XAnimRootTranslation) for it would take 16 bytes of
// whatever comes next.
static_assert(sizeof(XAnimRootTranslation) == 32);
static_assert(offsetof(XAnimRootTranslation, keys.frames) == 28);
static_assert(sizeof(XAnimRootRotation) == 8);
static_assert(sizeof(XAnimRootMotion) == 8);
static_assert(sizeof(XAnimClip) == 88);
// The offset checks pin the places where a byte run meets wider fields. A field moved there could
// leave the total at 88 and still shift what follows.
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
    // A brush with two extra sides stores 2 here and has 8 sides in all. The six axial sides have
    // no entry in `sides`; they follow from `mins` and `maxs`.
    int32_t numSides;  // sides beyond the six axial ones
    CollisionBrushSide *sides;
    uint8_t unused1[12];
    // One list serves both kinds of side: the axial sides find their runs through the offset and
    // count arrays below, the others through the fields in CollisionBrushSide. `edgeDataSize`
    // bounds it, so a run must end at or before that size.
    uint8_t *edgeData;  // adjacent-side indices, side after side
    // Entry i belongs with entry i of `axialEdgeCounts`: offset 8 and count 4 cover edgeData[8] to
    // edgeData[11].
    uint16_t axialEdgeOffsets[6];
    uint8_t axialEdgeCounts[6];
    uint8_t pad[2];
    int32_t numVerts;
    float (*verts)[3];
    int32_t edgeDataSize;
    CollisionPlane *planes;
    uint8_t unused2[8];
};

// One record size serves all the shape types, and `type` says which fields count. The type has to
// be tested before `brush` is followed.
struct PhysCollisionShape
{
    PhysCollisionBrush *brush;  // brush shapes only
    int32_t type;               // 0 brush, 1 box, 4 cylinder
    // Three rows of three floats, 36 bytes, which puts `origin` at offset 44. Together with the
    // origin they place the shape, while `halfExtents` gives half of its size along each axis: 16
    // stands for a side of 32.
    float axes[3][3];
    float origin[3];
    float halfExtents[3];
};

struct PhysCollisionShapeList
{
    int32_t count;
    PhysCollisionShape *shapes;
    // Not meaningful straight after a zone read, since a later step fills it in. It still takes 12
    // bytes of the stored record.
    float filled[3];  // set by the collision-map reader
};

// The values are stored in zones, which is why they are not consecutive: a table indexed by them
// would need gaps at 2 and 3.
constexpr int PHYS_SHAPE_BRUSH = 0;
constexpr int PHYS_SHAPE_BOX = 1;
constexpr int PHYS_SHAPE_CYLINDER = 4;

// The spans named unused or pad are part of these sums. Removing one would shift the pointers
// behind it and trip the checks below.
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
    // A model holds four of these in place, 4 * 28 = 112 bytes, whatever its `numLods` says;
    // entries from `numLods` on are not levels of the model.
    float distance;
    uint16_t numSurfs;
    uint8_t unused[22];
};

struct XModelVertexWeights
{
    // The vertices are sorted by how many bones move them, and the counts give the size of each
    // group. The array is walked group by group, because an entry does not tell which group it
    // belongs to.
    int16_t count1;
    int16_t count2;
    int16_t count3;
    int16_t count4;
    // Counts of 10, 4, 2 and 1 give 10 + 12 + 10 + 7 = 39 entries, or 78 bytes. With the largest
    // counts the sum is 32,767 * 16 = 524,272, which fits an int but not a 16-bit value.
    uint16_t *weights;  // count1 + 3 count2 + 5 count3 + 7 count4 entries
};

// Nodes and leaves are separate arrays with separate counts. The nodes are kept as opaque 16-byte
// entries, so 10 of them take 160 bytes, while 10 leaves take 20.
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
    // Divide by 64 before using it as a bone index: 320 means bone 5. A model has at most 255
    // bones, whose largest offset of 16,320 fits the 16 bits.
    uint16_t boneOffset;  // bone index times 64
    uint16_t vertCount;
    uint8_t unused[4];
    // A separate record of 40 bytes, held by pointer and not in place, so the list entry itself
    // stays at 12 bytes.
    XModelCollisionTree *collisionTree;
};

struct XModelSurface
{
    // Kept under a neutral name and carried along as stored.
    uint8_t firstByte;
    uint8_t skinned;
    uint16_t vertCount;
    uint16_t triCount;
    uint16_t firstTriangle;
    uint16_t firstVertex;
    uint8_t pad[2];
    // Three 16-bit vertex numbers per triangle, so 100 triangles take 600 bytes.
    uint16_t (*triangles)[3];
    // Embedded by value: its 12 bytes occupy offsets 16 to 27 of the surface, and only the weight
    // entries lie elsewhere.
    XModelVertexWeights vertexWeights;
    // Opaque 32-byte vertices; the second vertex starts at byte 32. The length comes from
    // `vertCount`.
    uint8_t (*vertices)[32];
    uint8_t unused0[4];
    int32_t rigidListCount;
    XModelRigidVertexList *rigidLists;
    uint8_t unused1[4];
    // Bone 0 is the top bit of word 0. Bone 37 is in word 1 at bit 31 - 5 = 26. The four words
    // cover bones 0 to 127, while the model's bone count is a byte that can go higher, so a bone
    // index needs a check before it picks a word.
    uint32_t partBits[4];  // bone b: bit 31 - (b % 32) of word b / 32
};

struct XModelCollisionTriangle
{
    // Twelve raw words, 48 bytes, whose meaning is left to the code that traces against them.
    uint32_t values[12];
};

// Collision triangles are grouped by bone. The bounds let a trace pass over the whole group
// without looking at its triangles, so they must enclose all of them.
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
    // Kept squared so that a distance test needs no square root. The limit of 4 corresponds to a
    // radius of 2, and a value of 3.9 leaves the bone out.
    float radiusSquared;  // a bone takes part in hit traces from 4 up
};

// A rotation quaternion, a translation and one more float make 32 bytes per bone. The last float
// is part of the stored size and cannot be dropped.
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
    // It shifts the arrays marked numBones - numRootBones: the entry of bone b is at b -
    // numRootBones. With 20 bones and 1 root there are 19 entries, and bone 1 uses entry 0. A root
    // bone has none, so using its index would reach in front of the array. The count must not
    // exceed `numBones`.
    uint8_t numRootBones;  // the first bones: no parent, no local pose entry
    uint8_t numSurfs;
    uint8_t unused0;
    uint16_t *boneNames;      // script strings
    uint8_t *parentList;      // numBones - numRootBones
    // Four 16-bit components per bone, 8 bytes, while the matching translation takes four floats,
    // 16 bytes. The two arrays run in step, so the same index serves both.
    int16_t (*boneQuats)[4];  // numBones - numRootBones
    float (*boneTrans)[4];    // numBones - numRootBones
    uint8_t *boneClasses;
    XModelBaseMat *baseMats;
    XModelSurface *surfaces;
    // An array of pointers to materials that are assets in their own right. Releasing a model must
    // not release them, and marking a model in use has to go through them.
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
    // Signed so that a negative value can mean no level. Test the sign before using it as an index
    // into `lods`.
    int16_t collisionLod;  // negative: no collision surfaces for bone-bounds queries
    uint8_t unused1[4];
    int32_t memUsage;
    uint8_t flags;
    uint8_t isDefault;
    uint8_t pad[2];
    PhysPreset *physPreset;
    // Two separate shape lists of the same type, at offsets 216 and 220. They can be mixed up
    // without a compiler error.
    PhysCollisionShapeList *physCollmap;
    PhysCollisionShapeList *collmap;
    PhysConstraints *physConstraints;
};

// The model code builds these layouts too, so a change that satisfies the checks must still suit
// both the zone reader and that code.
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
// 228 = 40 bytes up to the levels of detail, 112 bytes of levels and 76 bytes behind them.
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

// --- Physics presets, constraints and destructibles -------------------------------------------

struct PhysPreset
{
    // The zone reader fills in this text and `sndAliasPrefix`. The other fields are plain numbers
    // that arrive ready to use with the record.
    const char *name;
    int32_t bodyTag;
    float mass;
    float bounce;
    float friction;
    float bulletForceScale;
    float explosiveForceScale;
    // The beginning of a sound alias name and not a sound reference. A preset therefore keeps no
    // sound in use through it.
    const char *sndAliasPrefix;
    float piecesSpreadFraction;
    float piecesUpwardVelocity;
    int32_t canFloat;
    float gravityScale;
};

struct PhysConstraint
{
    uint16_t label;  // script string
    uint8_t pad0[2];
    // Test for 0 before reading the rest, since an empty slot is stored at full size like the
    // others.
    int32_t type;  // 0 none, 1 point, 2 distance, 3 hinge, 4 joint, 5 actuator, 6 fake_shake, 7 launch, 8 rope
    int32_t attach1Type;
    // Its meaning depends on `attach1Type`: with PHYS_ATTACH_ENTITY it is the number of an entity.
    // The second attachment has the same pair of fields.
    int32_t attach1Index;
    // The name is held twice, here as a script string and as text in `bone1_name`. The loader
    // converts this one and reads the other, so the two need to be kept in agreement.
    uint16_t attach1Name;  // script string
    uint8_t pad1[2];
    const char *bone1_name;
    int32_t attach2Type;
    int32_t attach2Index;
    uint16_t attach2Name;  // script string
    uint8_t pad2[2];
    const char *bone2_name;
    float offsetX;
    float offsetY;
    float offsetZ;
    uint8_t unused0[40];
    int32_t timeout;
    int32_t min_health;
    int32_t max_health;
    uint8_t unused1[4];
    float damp;
    float power;
    float shakescalex;
    float shakescaley;
    float shakescalez;
    float spin_scale;
    float min_angle;
    float max_angle;
    Material *material;
    // State of the running game inside a stored record. It belongs to the one shared copy of the
    // constraint and is not a property of the definition.
    uint8_t attached;  // runtime: a rope holds its attachments
    uint8_t unused2[7];
};

// The array is part of the stored record, so this number is fixed by the zone format: 8 + 16 * 152
// = 2,440 bytes per set. Another value breaks the size check on PhysConstraints.
constexpr int PHYS_CONSTRAINT_SLOTS = 16;
constexpr int PHYS_CONSTRAINT_ROPE = 8;
constexpr int PHYS_ATTACH_ENTITY = 2;  // an attachment to the entity of its index

struct PhysConstraints
{
    const char *name;
    // May be less than 16. Game code should stop at it, while the zone reader and the mark walk
    // still go through all the slots.
    int32_t count;  // slots in use; all of them are stored
    PhysConstraint constraints[PHYS_CONSTRAINT_SLOTS];
};

// One condition of a piece: the model shown, and the effect, sound, notify and spawned models that
// go with breaking. The references may be null, since the mark walk hands them on without
// requiring them.
struct DestructibleStage
{
    XModel *model;
    float breakHealth;
    int32_t explosiveDamageOnly;
    FxDef *breakEffect;
    SoundAliasList *breakSound;
    const char *breakNotify;
    // Held by name, unlike `breakSound`, so it has to be looked up when played and does not keep a
    // sound asset in use.
    const char *loopSound;
    XModel *spawnModel1;
    XModel *spawnModel2;
    XModel *spawnModel3;
};

constexpr int DESTRUCTIBLE_STAGE_COUNT = 5;

struct DestructiblePiece
{
    // Embedded, so 5 * 40 = 200 bytes come before `attachBone`. Index 0 is the undamaged state and
    // index 4 is D4; a piece with fewer states still stores five.
    DestructibleStage stages[DESTRUCTIBLE_STAGE_COUNT];  // undamaged, then D1 to D4
    const char *attachBone;
    // The same bone as `attachBone` in script string form. The text is loaded and this number is
    // remapped separately.
    uint16_t attachBoneName;  // script string
    // An index into the same definition's `pieces`. It is signed, which leaves room for a negative
    // value, so check the range before following it.
    int16_t parentPiece;
    float parentDamage;
    float bulletDamageScale;
    float explosiveDamageScale;
    float damageEntity;
    PhysConstraints *physConstraint;
    int32_t health;
    SoundAliasList *damageSound;
    FxDef *burnEffect;
    SoundAliasList *burnSound;
    uint16_t pieceLabel;  // script string
    uint8_t pad[2];
};

struct DestructibleDef
{
    const char *name;
    XModel *pristineModel;
    // Length of `pieces`, and the bound used by both the loader and the mark walk. It is signed,
    // and a count of zero or less makes their loops do nothing.
    int32_t numPieces;
    DestructiblePiece *pieces;
    int32_t clientOnly;
};

// The offset checks sit mostly at pointers and script strings, the fields the loader changes. An
// error there would make it patch the wrong bytes.
static_assert(sizeof(PhysPreset) == 48);
static_assert(offsetof(PhysPreset, sndAliasPrefix) == 28);
static_assert(offsetof(PhysPreset, gravityScale) == 44);
static_assert(sizeof(PhysConstraint) == 152);
static_assert(offsetof(PhysConstraint, attach1Name) == 16);
static_assert(offsetof(PhysConstraint, bone1_name) == 20);
static_assert(offsetof(PhysConstraint, attach2Name) == 32);
static_assert(offsetof(PhysConstraint, bone2_name) == 36);
static_assert(offsetof(PhysConstraint, timeout) == 92);
static_assert(offsetof(PhysConstraint, damp) == 108);
static_assert(offsetof(PhysConstraint, spin_scale) == 128);
static_assert(offsetof(PhysConstraint, material) == 140);
static_assert(offsetof(PhysConstraint, attached) == 144);
static_assert(sizeof(PhysConstraints) == 2440);
static_assert(sizeof(DestructibleStage) == 40);
static_assert(offsetof(DestructibleStage, breakNotify) == 20);
static_assert(offsetof(DestructibleStage, spawnModel3) == 36);
static_assert(sizeof(DestructiblePiece) == 248);
static_assert(offsetof(DestructiblePiece, attachBone) == 200);
static_assert(offsetof(DestructiblePiece, parentPiece) == 206);
static_assert(offsetof(DestructiblePiece, physConstraint) == 224);
static_assert(offsetof(DestructiblePiece, damageSound) == 232);
static_assert(offsetof(DestructiblePiece, pieceLabel) == 244);
static_assert(sizeof(DestructibleDef) == 20);

// --- Materials, technique sets and images -----------------------------------------------------------

struct GfxImageData
{
    uint8_t format[12];
    // Known only after the 16-byte head has been read. The loader therefore reads in two steps,
    // first the head and then this many bytes.
    uint32_t dataSize;
    // dataSize bytes of pixels follow directly.
};

struct GfxImage
{
    uint8_t unused0[4];
    // The loader reads this after `name`, although `name` is the last field of the record. The
    // order of the fields here is not the order of the data in the stream.
    GfxImageData *pixels;  // temp-block data: not valid once the image is loaded (null here)
    uint8_t format[8];
    int32_t pendingBytes;  // pixel bytes still to count into the load progress
    int32_t pendingExtra;  // zeroed with pendingBytes
    uint8_t usage[7];
    uint8_t hasPendingData;
    const char *name;
};

struct MaterialWater
{
    uint8_t unused0[4];
    // One pair of floats per grid cell, while `gridValues` has one float. A 32 by 32 grid has
    // 1,024 cells: 8,192 bytes here and 4,096 there.
    float (*gridPairs)[2];  // gridRows * gridColumns
    float *gridValues;      // gridRows * gridColumns
    // The loader refuses a negative row or column count and multiplies the two in 64 bits, as the
    // product of two 32-bit counts can overflow. Other code that computes the cell count should do
    // the same.
    int32_t gridRows;
    int32_t gridColumns;
    uint8_t waves[44];
    GfxImage *image;
};

constexpr int MATERIAL_TEXTURE_WATER = 11;

struct MaterialTextureDef
{
    uint8_t identity[7];
    // Decides which union member holds. For value 11 the pointer leads to a 68-byte water record
    // whose own `image` is the asset; for other values it is the image itself. Loader, sharing
    // check and mark walk all branch on it.
    uint8_t textureKind;  // MATERIAL_TEXTURE_WATER: `water` holds the texture
    uint8_t unused0[4];
    union
    {
        GfxImage *image;
        MaterialWater *water;
    };
};

struct MaterialInfo
{
    const char *name;
    uint8_t data[28];
};

struct MaterialConstantDef
{
    // 32 opaque bytes. The loader asks for 16-byte alignment here, where the other material tables
    // use 4.
    uint8_t data[32];
};

struct MaterialStateBits
{
    uint32_t words[2];
};

struct Material
{
    MaterialInfo info;
    // An odd length of 59 bytes: with the 32 bytes in front, the three counts fall on offsets 91,
    // 92 and 93, and the two unused bytes bring the pointers back to a multiple of 4.
    uint8_t state[59];
    // A byte, so a material has at most 255 textures. The three counts belong to the three tables
    // below in the same order.
    uint8_t textureCount;
    uint8_t constantCount;
    uint8_t stateBitsCount;
    uint8_t unused0[2];
    MaterialTechniqueSet *techniqueSet;
    // May be shared with an earlier material, in which case the loader checks the shared entries
    // and does not read them again. Do not change or free it on behalf of one material.
    MaterialTextureDef *textureTable;
    MaterialConstantDef *constantTable;
    MaterialStateBits *stateBitsTable;
};

struct MaterialVertexDeclaration
{
    uint8_t data[104];
};

struct MaterialShader
{
    const char *name;
    uint8_t unused0[4];
    // Counted in 32-bit words and not bytes: a `programSize` of 300 stands for 1,200 bytes.
    uint32_t *program;  // programSize words
    uint16_t programSize;
    uint8_t unused1[2];
};

// Arguments of these types carry a literal of four floats.
constexpr int MATERIAL_ARG_LITERAL_VERTEX = 1;
// The loader tests for exactly these two types before reading four floats. For another type the
// union holds a plain number, and following it as a pointer would go to a meaningless address.
constexpr int MATERIAL_ARG_LITERAL_PIXEL = 7;

struct MaterialShaderArgument
{
    uint16_t type;
    uint16_t dest;
    union
    {
        float (*literal)[4];
        uint32_t code;
    };
};

struct MaterialPass
{
    MaterialVertexDeclaration *vertexDecl;
    MaterialShader *firstProgram;
    MaterialShader *secondProgram;
    // The three byte counts add up to the length of `args`. With 2, 3 and 4 there are 9 arguments,
    // the second group starts at index 2 and the third at index 5. The sum can reach 765, so it
    // does not fit a byte.
    uint8_t perPrimArgCount;
    uint8_t perObjArgCount;
    uint8_t stableArgCount;
    uint8_t unused0;
    MaterialShaderArgument *args;  // the three groups, in group order
};

// Variable length: passCount passes follow the 8-byte fixed part.
struct MaterialTechnique
{
    const char *name;
    uint16_t flags;
    uint16_t passCount;
    // Declared with one element but holding `passCount`. The real size is 8 + passCount * 20,
    // which is 68 bytes for three passes, so sizeof and plain struct copies are wrong for this
    // type.
    MaterialPass passes[1];
};

// Fixed by the format, as the slots are embedded: 4 + 8 + 59 * 4 = 248 bytes.
constexpr int MATERIAL_TECHNIQUE_COUNT = 59;

struct MaterialTechniqueSet
{
    const char *name;
    uint8_t unused0[8];
    // A null slot is normal and means that the set has no technique there; the loader leaves it
    // alone. Several slots can point to one shared technique.
    MaterialTechnique *techniques[MATERIAL_TECHNIQUE_COUNT];
};

static_assert(sizeof(GfxImageData) == 16);
static_assert(sizeof(GfxImage) == 36);
static_assert(offsetof(GfxImage, pendingBytes) == 16);
static_assert(offsetof(GfxImage, hasPendingData) == 31);
static_assert(offsetof(GfxImage, name) == 32);
static_assert(sizeof(MaterialWater) == 68);
static_assert(offsetof(MaterialWater, gridRows) == 12);
static_assert(offsetof(MaterialWater, image) == 64);
static_assert(sizeof(MaterialTextureDef) == 16);
static_assert(offsetof(MaterialTextureDef, textureKind) == 7);
static_assert(offsetof(MaterialTextureDef, image) == 12);
static_assert(sizeof(MaterialInfo) == 32);
static_assert(sizeof(Material) == 112);
static_assert(offsetof(Material, textureCount) == 91);
static_assert(offsetof(Material, techniqueSet) == 96);
static_assert(offsetof(Material, stateBitsTable) == 108);
static_assert(sizeof(MaterialShader) == 16);
static_assert(offsetof(MaterialShader, programSize) == 12);
static_assert(sizeof(MaterialShaderArgument) == 8);
static_assert(sizeof(MaterialPass) == 20);
static_assert(offsetof(MaterialPass, args) == 16);
// Only the offset of the passes is checked, since the size of the declared struct says nothing
// about a technique with another number of passes.
static_assert(offsetof(MaterialTechnique, passes) == 8);
static_assert(sizeof(MaterialTechniqueSet) == 248);

// --- Effects and impact effects -------------------------------------------------------------------

struct FxElemMarkVisuals
{
    // A decal uses two materials for one visual, so its array has 8-byte entries where the other
    // element types have 4-byte ones. Reading it with the wrong entry size mixes up the pairs.
    Material *materials[2];
};

// One visual of an element, by the element's type.
union FxElemVisual
{
    void *anonymous;
    Material *material;
    XModel *model;
    // For a sound element the pointer leads to characters and not to a sound record. A mark walk
    // must not treat it as an asset.
    const char *soundName;  // left as text
    FxDef *effectDef;       // runner: resolved by name
};

// The visuals field: the single visual in place, or an array of them (or
// of mark pairs for decals).
union FxElemVisuals
{
    // In this form the 4 bytes are the visual itself. Following them as an array would read the
    // inside of a material or model, so form and element type have to be settled before the union
    // is used.
    FxElemVisual instance;
    FxElemVisual *array;
    FxElemMarkVisuals *markArray;
};

// The byte type matches the stored field. The numbers are zone data and must not be renumbered,
// and a stored byte can hold a value above 11, so a switch over it needs a case for the rest.
enum FxElemType : uint8_t
{
    FX_ELEM_TYPE_SPRITE_BILLBOARD = 0,
    FX_ELEM_TYPE_SPRITE_ORIENTED = 1,
    FX_ELEM_TYPE_TAIL = 2,
    FX_ELEM_TYPE_LINE = 3,
    FX_ELEM_TYPE_TRAIL = 4,
    FX_ELEM_TYPE_CLOUD = 5,
    FX_ELEM_TYPE_MODEL = 6,
    FX_ELEM_TYPE_OMNI_LIGHT = 7,
    FX_ELEM_TYPE_SPOT_LIGHT = 8,
    FX_ELEM_TYPE_SOUND = 9,
    FX_ELEM_TYPE_DECAL = 10,
    FX_ELEM_TYPE_RUNNER = 11,
};

// Each half: a position range {base[3], amplitude[3]}, then a second range.
struct FxElemVelStateSample
{
    // Indices 0 to 2 are the first base and 3 to 5 its amplitude; 6 to 8 and 9 to 11 are those of
    // the second range. With both halves a sample has 96 bytes.
    float local[12];
    float world[12];
};

struct FxElemVisStateSample
{
    uint8_t data[48];
};

struct FxTrailVertex
{
    uint8_t data[20];
};

struct FxTrailDef
{
    float scrollTime;
    int32_t repeatDist;
    int32_t splitDist;
    // Length of `verts`, in vertices of 20 bytes. `indCount` counts single 16-bit indices, so 4
    // vertices take 80 bytes and 6 indices take 12.
    int32_t vertCount;
    FxTrailVertex *verts;
    int32_t indCount;
    uint16_t *inds;
};

struct FxSpawnDef
{
    int32_t intervalOrBase;    // looping: spawn interval in milliseconds
    // The value for no limit is the largest 32-bit integer, so adding even 1 to it overflows.
    // Compare with it before doing sums.
    int32_t countOrAmplitude;  // looping: spawn count, 2147483647 for no limit
};

struct FxIntRange
{
    int32_t base;
    int32_t amplitude;
};

struct FxFloatRange
{
    float base;
    float amplitude;
};

struct FxElemDef
{
    // A fixed 256 bytes per element, so element i of an effect starts at 256 * i. What varies in
    // length hangs off the sample, visual and trail pointers.
    int32_t flags;
    FxSpawnDef spawn;
    FxFloatRange spawnRange;
    FxFloatRange fadeInRange;
    FxFloatRange fadeOutRange;
    float spawnFrustumCullRadius;
    FxIntRange spawnDelayMsec;
    FxIntRange lifeSpanMsec;
    FxFloatRange spawnOrigin[3];
    FxFloatRange spawnOffsetRadius;
    FxFloatRange spawnOffsetHeight;
    FxFloatRange spawnAngles[3];
    FxFloatRange angularVelocity[3];
    uint8_t drawSettings[36];
    // Read this before `visuals`, because it decides how those 4 bytes are understood. It is a
    // plain byte here and not the enum, so the compiler does not check the values.
    uint8_t elemType;
    uint8_t visualCount;
    uint8_t velIntervalCount;
    uint8_t visStateIntervalCount;
    // One sample more than intervals, because an interval needs a sample at both ends. Four
    // intervals have 5 samples, or 480 bytes; even with a count of 0 there is one sample.
    FxElemVelStateSample *velSamples;  // velIntervalCount + 1
    FxElemVisStateSample *visSamples;  // visStateIntervalCount + 1
    FxElemVisuals visuals;
    uint8_t unused0[24];
    // Three further effects that this one can start. Effects can thus refer to effects, and a walk
    // along these pointers needs a way to stop if they lead back to where it began.
    FxDef *effectOnImpact;
    FxDef *effectOnDeath;
    FxDef *effectEmitted;
    uint8_t unused1[16];
    FxTrailDef *trailDef;
    uint8_t sortOrder;
    uint8_t unused2[3];
};

struct FxDef
{
    const char *name;
    int32_t flags;
    int32_t totalSize;
    int32_t msecLoopingLife;
    // The three counts divide one array. With 2 looping, 3 one-shot and 1 emitted element there
    // are 6 in all; the one-shot ones start at index 2 and the emitted one is at index 5. The
    // total is their sum and is not stored by itself.
    int32_t loopingElemCount;
    int32_t oneShotElemCount;
    int32_t emittedElemCount;
    uint8_t priority;
    uint8_t unused0[3];
    FxElemDef *elemDefs;  // looping, then one-shot, then emitted elements
};

// Both dimensions are part of the format: 16 entries of 31 + 4 pointers each make 16 * 140 = 2,240
// bytes.
constexpr int FX_SURFACE_TYPE_COUNT = 31;
constexpr int FX_IMPACT_TYPE_COUNT = 16;

struct FxImpactEntry
{
    FxDef *surfaceEffects[FX_SURFACE_TYPE_COUNT];
    // Four effects behind the surface types, at offsets 124 to 136. An index of 31 or more into
    // `surfaceEffects` would reach them only by running over its end.
    FxDef *extraEffects[4];
};

struct FxImpactTable
{
    const char *name;
    FxImpactEntry *table;  // FX_IMPACT_TYPE_COUNT entries
};

static_assert(sizeof(FxElemMarkVisuals) == 8);
// The union has to stay the size of one pointer, as it lies inside FxElemDef with further fields
// behind it.
static_assert(sizeof(FxElemVisuals) == 4);
static_assert(sizeof(FxTrailDef) == 28);
static_assert(offsetof(FxTrailDef, verts) == 16);
static_assert(sizeof(FxElemDef) == 256);
static_assert(offsetof(FxElemDef, spawnDelayMsec) == 40);
static_assert(offsetof(FxElemDef, angularVelocity) == 120);
static_assert(offsetof(FxElemDef, elemType) == 180);
static_assert(offsetof(FxElemDef, velSamples) == 184);
static_assert(offsetof(FxElemDef, visuals) == 192);
static_assert(offsetof(FxElemDef, effectOnImpact) == 220);
static_assert(offsetof(FxElemDef, effectEmitted) == 228);
static_assert(offsetof(FxElemDef, trailDef) == 248);
static_assert(offsetof(FxElemDef, sortOrder) == 252);
static_assert(sizeof(FxDef) == 36);
static_assert(offsetof(FxDef, loopingElemCount) == 16);
static_assert(offsetof(FxDef, priority) == 28);
static_assert(offsetof(FxDef, elemDefs) == 32);
static_assert(sizeof(FxImpactEntry) == 140);
static_assert(sizeof(FxImpactTable) == 8);

// --- Weapons --------------------------------------------------------------------------------------------

constexpr int WEAPON_MODEL_COUNT = 16;
constexpr int WEAPON_ANIM_COUNT = 35;
constexpr int WEAPON_HIDE_TAG_COUNT = 8;
constexpr int WEAPON_NOTETRACK_SOUND_COUNT = 20;
constexpr int WEAPON_BOUNCE_SOUND_COUNT = 31;
constexpr int FLAME_TABLE_VALUE_COUNT = 106;

struct FlameTable
{
    float flameVars[FLAME_TABLE_VALUE_COUNT];  // flameVar_streamChunkGravityStart to flameVar_collisionVolumeScale
    // At offset 424, behind the floats, and not at the start as in most named records. Code that
    // takes the first word of a record for its name would read a float here.
    const char *name;
    Material *fire;
    Material *smoke;
    Material *heat;
    Material *drips;
    Material *streamFuel;
    Material *streamFuel2;
    Material *streamFlame;
    Material *streamFlame2;
    SoundAliasList *flameOffLoopSound;
    SoundAliasList *flameIgniteSound;
    SoundAliasList *flameOnLoopSound;
    SoundAliasList *flameCooldownSound;
};

// The plain runs (valuesNNN, NNN their offset) are the weapon-file fields
// of those offsets; each run overlays the named fields it holds, which the
// player simulation's weapon field table reads and writes by offset.
struct WeaponDef
{
    // The record is 2,476 bytes of mixed numbers, texts and asset pointers. The checks below pin
    // selected offsets, so an added or missing field is caught. Two fields of the same size
    // swapped between two checked places are not, and each would then silently receive the other's
    // value.
    const char *name;
    const char *displayName;
    const char *AIOverlayDescription;
    // Slots that are not used are stored as well. The array takes 64 bytes here, and the world
    // models further down repeat the same 16 slots.
    XModel *gunModel[WEAPON_MODEL_COUNT];
    XModel *handModel;
    const char *animNames[WEAPON_ANIM_COUNT];  // index 0 has no file key
    const char *modeName;
    uint16_t hideTags[WEAPON_HIDE_TAG_COUNT];                     // script strings
    // Two parallel rows of 20: the note track at [0][i] belongs with the sound name at [1][i].
    // Moving an entry in one row means moving it in the other.
    uint16_t notetrackSoundMap[2][WEAPON_NOTETRACK_SOUND_COUNT];  // [0] note tracks, [1] sound names (script strings)
    int32_t playerAnimType, weaponType, weaponClass, penetrateType, impactType, inventoryType, fireType, clipType,
        overheatWeapon;
    float overheatRate, cooldownRate, overheatEndVal;
    int32_t coolWhileFiring, offhandClass, stance;
    FxDef *viewFlashEffect;
    FxDef *worldFlashEffect;
    // From here to `overheatSoundPlayer` there are 59 sound pointers in a row, offsets 388 to 620.
    // Many come as a pair, the second for the player holding the weapon. A sound put in the middle
    // shifts those after it.
    SoundAliasList *pickupSound;
    SoundAliasList *pickupSoundPlayer;
    SoundAliasList *ammoPickupSound;
    SoundAliasList *ammoPickupSoundPlayer;
    SoundAliasList *projectileSound;
    SoundAliasList *pullbackSound;
    SoundAliasList *pullbackSoundPlayer;
    SoundAliasList *fireSound;
    SoundAliasList *fireSoundPlayer;
    SoundAliasList *loopFireSound;
    SoundAliasList *loopFireSoundPlayer;
    SoundAliasList *stopFireSound;
    SoundAliasList *stopFireSoundPlayer;
    SoundAliasList *lastShotSound;
    SoundAliasList *lastShotSoundPlayer;
    SoundAliasList *emptyFireSound;
    SoundAliasList *emptyFireSoundPlayer;
    SoundAliasList *crackSound;
    SoundAliasList *whizbySound;
    SoundAliasList *meleeSwipeSound;
    SoundAliasList *meleeSwipeSoundPlayer;
    SoundAliasList *meleeHitSound;
    SoundAliasList *meleeMissSound;
    SoundAliasList *rechamberSound;
    SoundAliasList *rechamberSoundPlayer;
    SoundAliasList *reloadSound;
    SoundAliasList *reloadSoundPlayer;
    SoundAliasList *reloadEmptySound;
    SoundAliasList *reloadEmptySoundPlayer;
    SoundAliasList *reloadStartSound;
    SoundAliasList *reloadStartSoundPlayer;
    SoundAliasList *reloadEndSound;
    SoundAliasList *reloadEndSoundPlayer;
    SoundAliasList *rotateLoopSound;
    SoundAliasList *rotateLoopSoundPlayer;
    SoundAliasList *deploySound;
    SoundAliasList *deploySoundPlayer;
    SoundAliasList *finishDeploySound;
    SoundAliasList *finishDeploySoundPlayer;
    SoundAliasList *breakdownSound;
    SoundAliasList *breakdownSoundPlayer;
    SoundAliasList *finishBreakdownSound;
    SoundAliasList *finishBreakdownSoundPlayer;
    SoundAliasList *detonateSound;
    SoundAliasList *detonateSoundPlayer;
    SoundAliasList *nightVisionWearSound;
    SoundAliasList *nightVisionWearSoundPlayer;
    SoundAliasList *nightVisionRemoveSound;
    SoundAliasList *nightVisionRemoveSoundPlayer;
    SoundAliasList *altSwitchSound;
    SoundAliasList *altSwitchSoundPlayer;
    SoundAliasList *raiseSound;
    SoundAliasList *raiseSoundPlayer;
    SoundAliasList *firstRaiseSound;
    SoundAliasList *firstRaiseSoundPlayer;
    SoundAliasList *putawaySound;
    SoundAliasList *putawaySoundPlayer;
    SoundAliasList *overheatSound;
    SoundAliasList *overheatSoundPlayer;
    // One pointer more than the sounds above: it leads to a separate array of 31 sound pointers.
    // The array itself has to be present before an entry is read.
    SoundAliasList **bounceSound;  // WEAPON_BOUNCE_SOUND_COUNT, one per surface type
    const char *standMountedWeapdef;
    const char *crouchMountedWeapdef;
    const char *proneMountedWeapdef;
    // Numbers that go with the three texts above, in the same order of standing, crouched and
    // prone.
    int32_t standMountedIndex, crouchMountedIndex, proneMountedIndex;
    FxDef *viewShellEjectEffect;
    FxDef *worldShellEjectEffect;
    FxDef *viewLastShotEjectEffect;
    FxDef *worldLastShotEjectEffect;
    Material *reticleCenter;
    Material *reticleSide;
    int32_t reticleCenterSize, reticleSideSize, reticleMinOfs, activeReticleType;
    // 52 floats in a row, offsets 692 to 899. Only the two ends are pinned by checks, so the order
    // within the run must be kept by hand.
    float standMoveF, standMoveR, standMoveU, standRotP, standRotY, standRotR, duckedOfsF, duckedOfsR, duckedOfsU,
        duckedMoveF, duckedMoveR, duckedMoveU, duckedSprintOfsF, duckedSprintOfsR, duckedSprintOfsU, duckedSprintRotP,
        duckedSprintRotY, duckedSprintRotR, duckedSprintBobH, duckedSprintBobV, duckedSprintScale, sprintOfsF,
        sprintOfsR, sprintOfsU, sprintRotP, sprintRotY, sprintRotR, sprintBobH, sprintBobV, sprintScale, duckedRotP,
        duckedRotY, duckedRotR, proneOfsF, proneOfsR, proneOfsU, proneMoveF, proneMoveR, proneMoveU, proneRotP,
        proneRotY, proneRotR, posMoveRate, posProneMoveRate, standMoveMinSpeed, duckedMoveMinSpeed, proneMoveMinSpeed,
        posRotRate, posProneRotRate, standRotMinSpeed, duckedRotMinSpeed, proneRotMinSpeed;
    XModel *worldModel[WEAPON_MODEL_COUNT];
    XModel *worldClipModel;
    XModel *rocketModel;
    XModel *knifeModel;
    XModel *worldKnifeModel;
    XModel *mountedModel;
    Material *hudIcon;
    int32_t hudIconRatio;
    Material *ammoCounterIcon;
    int32_t ammoCounterIconRatio, ammoCounterClip, startAmmo;
    // A text and its number stand side by side here, as with the clip, the shared ammunition limit
    // and the alternate weapon. The text is what the zone stores by pointer; the number takes 4
    // bytes in place.
    const char *ammoName;
    int32_t ammoIndex;
    const char *clipName;
    int32_t clipIndex, heatIndex, maxAmmo, clipSize, shotCount;
    const char *sharedAmmoCapName;
    int32_t sharedAmmoCapIndex, sharedAmmoCap, unlimitedAmmo, damage;
    float damageDuration, damageInterval;
    // `unused1076` is named after its offset and holds the place between damage and the times. The
    // later unused fields follow the same rule, which makes them handy marks when counting
    // offsets.
    int32_t playerDamage, meleeDamage, unused1076, fireDelay, meleeDelay, meleeChargeDelay, detonateDelay, fireTime,
        rechamberTime, rechamberBoltTime, holdFireTime, detonateTime, meleeTime, meleeChargeTime, reloadTime,
        reloadShowRocketTime, reloadEmptyTime, reloadAddTime, reloadEmptyAddTime, reloadStartTime, reloadStartAddTime,
        reloadEndTime, dropTime, raiseTime, altDropTime, altRaiseTime, quickDropTime, quickRaiseTime, firstRaiseTime,
        emptyRaiseTime, emptyDropTime, sprintInTime, sprintLoopTime, sprintOutTime, deployTime, breakdownTime,
        nightVisionWearTime, nightVisionWearTimeFadeOutEnd, nightVisionWearTimePowerUp, nightVisionRemoveTime,
        nightVisionRemoveTimePowerDown, nightVisionRemoveTimeFadeInStart, fuseTime, aifuseTime, requireLockonToFire,
        noAdsWhenMagEmpty, avoidDropCleanup;
    float autoAimRange, aimAssistRange, aimAssistRangeAds;
    int32_t mountableWeapon;
    float aimPadding, enemyCrosshairRange;
    int32_t crosshairColorChange;
    float moveSpeedScale, adsMoveSpeedScale, sprintDurationScale, adsZoomFov, adsZoomInFrac, adsZoomOutFrac;
    Material *adsOverlayShader;
    Material *adsOverlayShaderLowRes;
    int32_t adsOverlayReticle, adsOverlayInterface;
    float adsOverlayWidth, adsOverlayHeight, adsBobFactor, adsViewBobMult, hipSpreadStandMin, hipSpreadDuckedMin,
        hipSpreadProneMin, hipSpreadMax, hipSpreadDuckedMax, hipSpreadProneMax, hipSpreadDecayRate, hipSpreadFireAdd,
        hipSpreadTurnAdd, hipSpreadMoveAdd, hipSpreadDuckedDecay, hipSpreadProneDecay, hipReticleSidePos;
    int32_t adsTransInTime, adsTransOutTime;
    float adsIdleAmount, hipIdleAmount, adsIdleSpeed, hipIdleSpeed, idleCrouchFactor, idleProneFactor, gunMaxPitch,
        gunMaxYaw, swayMaxAngle, swayLerpSpeed, swayPitchScale, swayYawScale, swayHorizScale, swayVertScale,
        swayShellShockScale, adsSwayMaxAngle, adsSwayLerpSpeed, adsSwayPitchScale, adsSwayYawScale, adsSwayHorizScale,
        adsSwayVertScale;
    int32_t rifleBullet, armorPiercing, boltAction, aimDownSight, rechamberWhileAds;
    float adsViewErrorMin, adsViewErrorMax;
    int32_t cookOffHold, clipOnly, canUseInVehicle, noDropsOrRaises, adsFire, cancelAutoHolsterWhenEmpty,
        suppressAmmoReserveDisplay, enhanced, laserSightDuringNightvision, bayonet;
    Material *killIcon;
    int32_t killIconRatio, flipKillIcon;
    Material *dpadIcon;
    int32_t dpadIconRatio, noPartialReload, segmentedReload, noADSAutoReload, reloadAmmoAdd, reloadStartAdd;
    const char *altWeapon;
    int32_t altWeaponIndex, dropAmmoMin, dropAmmoMax, blocksProne, silenced, explosionRadius, explosionRadiusMin,
        explosionInnerDamage, explosionOuterDamage;
    float damageConeAngle;
    int32_t projectileSpeed, projectileSpeedUp, projectileSpeedForward, projectileActivateDist;
    float projectileLifetime, timeToAccelerate, projectileCurvature;
    XModel *projectileModel;
    int32_t projExplosionType;
    FxDef *projExplosionEffect;
    int32_t projExplosionEffectForceNormalUp;
    FxDef *projDudEffect;
    SoundAliasList *projExplosionSound;
    SoundAliasList *projDudSound;
    SoundAliasList *mortarShellSound;
    SoundAliasList *tankShellSound;
    int32_t projImpactExplode, stickiness, hasDetonator, timedDetonation, rotate, holdButtonToThrow,
        freezeMovementWhenFiring;
    // The two bounce arrays have 31 floats each, the same length as the bounce sounds, so one
    // surface type index serves all three. Together they take 248 bytes.
    float lowAmmoWarningThreshold, parallelBounce[31], perpendicularBounce[31];
    FxDef *projTrailEffect;
    float projectileRed, projectileGreen, projectileBlue;
    int32_t guidedMissileType;
    float maxSteeringAccel;
    int32_t projIgnitionDelay;
    FxDef *projIgnitionEffect;
    SoundAliasList *projIgnitionSound;
    float adsAimPitch, adsCrosshairInFrac, adsCrosshairOutFrac;
    int32_t adsGunKickReducedKickBullets;
    float adsGunKickReducedKickPercent, adsGunKickPitchMin, adsGunKickPitchMax, adsGunKickYawMin, adsGunKickYawMax,
        adsGunKickAccel, adsGunKickSpeedMax, adsGunKickSpeedDecay, adsGunKickStaticDecay, adsViewKickPitchMin,
        adsViewKickPitchMax, adsViewKickYawMin, adsViewKickYawMax, adsViewKickCenterSpeed;
    int32_t unused2088[2], hipGunKickReducedKickBullets;
    float hipGunKickReducedKickPercent, hipGunKickPitchMin, hipGunKickPitchMax, hipGunKickYawMin, hipGunKickYawMax,
        hipGunKickAccel, hipGunKickSpeedMax, hipGunKickSpeedDecay, hipGunKickStaticDecay, hipViewKickPitchMin,
        hipViewKickPitchMax, hipViewKickYawMin, hipViewKickYawMax, hipViewKickCenterSpeed, adsSpread;
    int32_t unused2160[2];
    float fightDist, maxDist;
    const char *aiVsAiAccuracyGraph;
    const char *aiVsPlayerAccuracyGraph;
    // An array of two pointers, each to a list of float pairs. Index 0 and index 1 use the
    // matching entry of `accuracyGraphKnotCount`; a graph of 5 knots has 10 floats, 40 bytes.
    float (*accuracyGraphKnots[2])[2];  // AI against AI, AI against player
    // A second set of graphs with counts of its own. The two sets may differ in length, so a count
    // from one must not be used to walk the other.
    float (*originalAccuracyGraphKnots[2])[2];
    int32_t accuracyGraphKnotCount[2];
    int32_t originalAccuracyGraphKnotCount[2];
    int32_t adsReloadTransTime;
    float leftArc, rightArc, topArc, bottomArc, accuracy, aiSpread, playerSpread, minVertTurnSpeed, minHorTurnSpeed,
        maxVertTurnSpeed, maxHorTurnSpeed, pitchConvergenceTime, yawConvergenceTime, suppressionTime, maxRange,
        animHorRotateInc, playerPositionDist;
    const char *useHintString;
    const char *dropHintString;
    // Filled in by the running game, so the values stored in a zone are not to be relied on.
    int32_t useHintStringIndex, dropHintStringIndex;  // hint config-string numbers the game registered
    float horizViewJitter, vertViewJitter;
    const char *script;
    float adsTransInRate, adsTransOutRate;
    int32_t minDamage, minPlayerDamage;
    float maxDamageRange, minDamageRange, destabilizationRateTime, destabilizationCurvatureMax;
    int32_t destabilizeDistance;
    float locationDamageMultipliers[19];
    const char *fireRumble;
    const char *meleeImpactRumble;
    float adsDofStart, adsDofEnd;
    int32_t unused2444[2];
    // Names of the two flame tables, while the two pointers that follow lead to the tables
    // themselves. The texts are at offsets 2,452 and 2,456, the pointers at 2,460 and 2,464.
    const char *flameTableFirstPerson;
    const char *flameTableThirdPerson;
    FlameTable *firstPersonFlameTable;
    FlameTable *thirdPersonFlameTable;
    FxDef *tagFx_preparationEffect;
    FxDef *tagFlash_preparationEffect;
};

static_assert(sizeof(FlameTable) == 476);
static_assert(offsetof(FlameTable, name) == 424);
static_assert(offsetof(FlameTable, flameOffLoopSound) == 460);
// The total alone would miss a shift that later padding makes up for. The checks below therefore
// fall on the start of most pointer groups, where a wrong offset would turn numbers into
// addresses.
static_assert(sizeof(WeaponDef) == 2476);
static_assert(offsetof(WeaponDef, gunModel) == 12);
static_assert(offsetof(WeaponDef, handModel) == 76);
static_assert(offsetof(WeaponDef, animNames) == 80);
static_assert(offsetof(WeaponDef, modeName) == 220);
static_assert(offsetof(WeaponDef, hideTags) == 224);
static_assert(offsetof(WeaponDef, notetrackSoundMap) == 240);
static_assert(offsetof(WeaponDef, playerAnimType) == 320);
static_assert(offsetof(WeaponDef, viewFlashEffect) == 380);
static_assert(offsetof(WeaponDef, pickupSound) == 388);
static_assert(offsetof(WeaponDef, crackSound) == 456);
static_assert(offsetof(WeaponDef, overheatSoundPlayer) == 620);
static_assert(offsetof(WeaponDef, bounceSound) == 624);
static_assert(offsetof(WeaponDef, standMountedIndex) == 640);
static_assert(offsetof(WeaponDef, viewShellEjectEffect) == 652);
static_assert(offsetof(WeaponDef, reticleCenter) == 668);
static_assert(offsetof(WeaponDef, worldModel) == 900);
static_assert(offsetof(WeaponDef, worldClipModel) == 964);
static_assert(offsetof(WeaponDef, hudIcon) == 984);
static_assert(offsetof(WeaponDef, ammoCounterIcon) == 992);
static_assert(offsetof(WeaponDef, ammoName) == 1008);
static_assert(offsetof(WeaponDef, clipName) == 1016);
static_assert(offsetof(WeaponDef, sharedAmmoCapName) == 1040);
static_assert(offsetof(WeaponDef, adsOverlayShader) == 1308);
static_assert(offsetof(WeaponDef, killIcon) == 1552);
static_assert(offsetof(WeaponDef, dpadIcon) == 1564);
static_assert(offsetof(WeaponDef, altWeapon) == 1592);
static_assert(offsetof(WeaponDef, projectileModel) == 1664);
static_assert(offsetof(WeaponDef, projExplosionEffect) == 1672);
static_assert(offsetof(WeaponDef, projDudEffect) == 1680);
static_assert(offsetof(WeaponDef, projExplosionSound) == 1684);
static_assert(offsetof(WeaponDef, tankShellSound) == 1696);
static_assert(offsetof(WeaponDef, projTrailEffect) == 1980);
static_assert(offsetof(WeaponDef, projIgnitionEffect) == 2008);
static_assert(offsetof(WeaponDef, projIgnitionSound) == 2012);
static_assert(offsetof(WeaponDef, aiVsAiAccuracyGraph) == 2176);
static_assert(offsetof(WeaponDef, accuracyGraphKnots) == 2184);
static_assert(offsetof(WeaponDef, originalAccuracyGraphKnots) == 2192);
static_assert(offsetof(WeaponDef, accuracyGraphKnotCount) == 2200);
static_assert(offsetof(WeaponDef, originalAccuracyGraphKnotCount) == 2208);
static_assert(offsetof(WeaponDef, useHintString) == 2288);
static_assert(offsetof(WeaponDef, script) == 2312);
static_assert(offsetof(WeaponDef, fireRumble) == 2428);
static_assert(offsetof(WeaponDef, flameTableFirstPerson) == 2452);
static_assert(offsetof(WeaponDef, firstPersonFlameTable) == 2460);
static_assert(offsetof(WeaponDef, tagFx_preparationEffect) == 2468);
static_assert(offsetof(WeaponDef, tagFlash_preparationEffect) == 2472);

// --- Model piece lists (breakable objects) -------------------------------------------------

struct XModelPiece
{
    // The model of one fragment, with `offset` giving its place relative to the whole object.
    // Pieces lie 16 bytes apart in the list.
    XModel *model;
    float offset[3];
};

struct XModelPieces
{
    const char *name;
    // Length of `pieces`; a loop over the list has to stop here, as there is no end marker.
    int32_t numPieces;
    XModelPiece *pieces;
};

static_assert(sizeof(XModelPiece) == 16);
static_assert(sizeof(XModelPieces) == 12);

// --- Game map and light definitions ----------------------------------------

// The common world's record (ComMap with its primary lights, water and
// burn cells) belongs to the world collision code (collision/collision.h).

struct PathLink
{
    // Checked by PathLink_Fault before use. A search adds up these values, so one that is infinite
    // or not a number would spoil the costs of the nodes behind it.
    float dist;
    uint16_t nodeNum;
    uint8_t disconnectCount;
    uint8_t negotiationLink;
    uint8_t badPlaceCount[4];  // per team
};

// A path node: bytes 0 to 67 come from the map (or the zone verbatim);
// bytes 68 to 127 are the navigation code's run-time state, cleared at
// every level start.
struct pathnode
{
    // The split at byte 68 matters for new fields: what has to outlast a level start belongs in
    // the first part, and that part cannot grow, because its layout is the stored one.
    int32_t type;
    uint16_t spawnflags;
    uint16_t targetname;  // script strings
    uint16_t script_linkname;
    uint16_t script_noteworthy;
    uint16_t target;
    uint16_t animscript;
    // Lies in the stored part although the game sets it, so the value that comes from the zone has
    // no meaning until then.
    int32_t animscriptHandle;  // code offset of the traversal script's main, set by the game
    float origin[3];
    float angles;
    float forward[2];
    float radius;
    float minusedistsq;
    int16_t overlapNodes[2];
    int16_t chainId;
    uint16_t chainDepth;
    int16_t chainParent;
    // Length of `links`. The run-time `usableLinkCount` is a separate number, and loops over the
    // whole stored list have to use this one.
    uint16_t totalLinkCount;
    PathLink *links;
    // Run-time part.
    EntityHandle claimOwner;  // a sentient handle
    // Four slots, matching the one slot per team of the bad-place counts in PathLink.
    int32_t freeTime[4];
    uint8_t reserved88[4];
    int16_t usableLinkCount;
    int16_t overlapClaimCount;
    int16_t turretEntNum;
    int16_t negotiationUsers;
    // Lets a search tell whether the fields below were written by itself or are left over from an
    // earlier one, without clearing all the nodes first.
    int32_t searchStamp;
    // These links exist only while a search runs and do not describe the network. They point into
    // the node array, so moving the nodes would leave them dangling.
    pathnode *openNext;
    pathnode *openPrev;
    pathnode *searchParent;
    float costSoFar;
    float costEstimate;
    float costScale;
};

struct PathNodeTree
{
    // Tells which half of the union is valid. At a leaf the first word is a count and not an
    // address, so the sign has to be tested before a child is followed. From 0 up it names the
    // coordinate compared with `dist`.
    int32_t axis;  // negative: a leaf
    float dist;
    union
    {
        PathNodeTree *child[2];  // low side, high side
        struct
        {
            // A leaf holds node numbers and not pointers; they refer to the network's node array
            // and take 2 bytes each.
            int32_t nodeCount;
            uint16_t *nodes;
        } s;
    } u;
};

// Node numbers up to 8,191 fit the 16-bit fields used in links, leaves and chain tables. The link
// limit comes to an average of 64 per node: 8,192 * 64 = 524,288.
constexpr int PATH_MAX_NODES = 8192;
constexpr uint32_t PATH_MAX_TOTAL_LINKS = 524288;
constexpr int PATH_NODE_TYPE_COUNT = 20;

// The longest link distance a network may carry: the sum of every link of
// the largest network stays finite, so that no search cost overflows.
constexpr float PATH_MAX_LINK_DIST = 3.4e38f / static_cast<float>(PATH_MAX_TOTAL_LINKS);

// Why a stored link cannot be used as it is, or null when it can: a link
// of node `from` of a network of nodeCount nodes.
inline const char *PathLink_Fault(const PathLink &link, uint32_t from, uint32_t nodeCount)
{
    // With 100 nodes the number 100 is refused and 99 passes. This test comes first, so a caller
    // that gets null can use `nodeNum` as an index without a further check. The messages are
    // string literals and must not be freed.
    if (link.nodeNum >= nodeCount)
        return "link to a node out of range";
    // A link from node 7 to node 7 leads nowhere, so it is refused even when its distance is in
    // range.
    if (link.nodeNum == from)
        return "link of a node to itself";
    // Also false for NaN.
    if (!(link.dist >= 0.0f && link.dist <= PATH_MAX_LINK_DIST))
        return "link distance out of range";
    // A distance of exactly 0 is accepted, as is one equal to the limit of about 6.5e32; negative
    // and infinite distances are not.
    return nullptr;
}

// What the spatial queries read of a node.
struct PathNodeSummary
{
    // A 16-byte extract of the 128-byte node, so a scan over positions touches far less memory. It
    // is a copy, and a node that is moved needs its summary updated too.
    float origin[3];
    uint32_t typeBits;
};

struct PathData
{
    // Number of entries in `nodes`, and the bound to pass to PathLink_Fault for the links of this
    // network.
    uint32_t nodeCount;
    pathnode *nodes;
    PathNodeSummary *summaries;
    uint32_t chainNodeCount;
    uint16_t *chainOrderOfNode;
    uint16_t *chainOrder;
    // Size of `visBits` in bytes, not in bits or nodes: 1,000 bytes hold 8,000 bits.
    uint32_t visBytes;
    uint8_t *visBits;
    uint32_t treeNodeCount;
    PathNodeTree *tree;
};

struct GameMap
{
    const char *name;
    // Embedded, so the path data starts at offset 4 and 4 + 40 = 44 is the whole record.
    PathData pathData;
};

struct LightDef
{
    const char *name;
    // A light definition keeps this image in use as long as it is itself in use. The two words
    // behind it are only carried along.
    GfxImage *image;
    uint32_t imageExtra;
    uint32_t reserved;
};

static_assert(sizeof(PathLink) == 12);
static_assert(sizeof(pathnode) == 128);
static_assert(offsetof(pathnode, targetname) == 6);
static_assert(offsetof(pathnode, animscript) == 14);
static_assert(offsetof(pathnode, origin) == 20);
static_assert(offsetof(pathnode, radius) == 44);
static_assert(offsetof(pathnode, forward) == 36);
static_assert(offsetof(pathnode, overlapNodes) == 52);
static_assert(offsetof(pathnode, totalLinkCount) == 62);
// Marks where the stored part ends and the run-time part begins. If this check fails, clearing the
// run-time part would start at the wrong byte.
static_assert(offsetof(pathnode, claimOwner) == 68);
static_assert(offsetof(pathnode, usableLinkCount) == 92);
static_assert(offsetof(pathnode, searchStamp) == 100);
static_assert(offsetof(pathnode, costScale) == 124);
static_assert(sizeof(PathNodeSummary) == 16);
static_assert(offsetof(pathnode, links) == 64);
static_assert(sizeof(PathNodeTree) == 16);
static_assert(sizeof(PathData) == 40);
static_assert(offsetof(PathData, visBytes) == 24);
static_assert(offsetof(PathData, tree) == 36);
static_assert(sizeof(GameMap) == 44);
static_assert(sizeof(LightDef) == 16);

// --- Renderer world -------------------------------------------------------------------------
// The server draws nothing: the world is read so that the zone stays in step
// and the assets it names are registered.  Fields without a role on the
// server are named after their offset.

struct GfxBufferData
{
    // The data and a handle share one 8-byte record. The length is not here; it stands in front of
    // the record in GfxWorld.
    uint8_t *data;
    uint32_t handle;
};

struct GfxLight
{
    uint8_t values[60];
    // The one reference of the record, behind 60 opaque bytes. It has to be loaded and marked like
    // other asset pointers.
    LightDef *def;
};

struct GfxProbe
{
    uint8_t values[12];
    GfxImage *image;
};

struct GfxCellTable
{
    int32_t cellCount;
    CollisionPlane *planes;
    uint16_t *indices;
    // 100 cells need 204,800 bytes. The product overflows a signed 32-bit integer from 1,048,576
    // cells on, so a stored count should be bounded or multiplied in 64 bits.
    uint8_t *runtime;  // cellCount * 2048 bytes
};

struct GfxCellEntry
{
    uint8_t values[30];
    // At offset 30, right behind the opaque bytes, so that the pointer after it falls on a
    // multiple of 4.
    uint16_t indexCount;
    uint16_t *indices;
    uint32_t tail;
};

// Declared ahead because cells and portals refer to each other: a cell lists its portals and a
// portal points to a cell.
struct GfxCell;
struct GfxPortal
{
    uint8_t values[32];
    // Can lead back to a cell that was already visited. A walk that went through it into that
    // cell's portals might never end; going through the world's cell array reaches each cell once.
    GfxCell *cell;
    float (*vertices)[3];
    // Length of `vertices`, kept in a byte behind the pointer. Four vertices take 48 bytes.
    uint8_t vertexCount;
    uint8_t tail[27];
};

struct GfxCell
{
    uint8_t values[24];
    // Four lists follow, each with its count in front of its pointer. The first three counts are
    // 32-bit, the last is a single byte padded to 4.
    int32_t entryCount;
    GfxCellEntry *entries;
    int32_t portalCount;
    GfxPortal *portals;
    int32_t wordCount;
    uint32_t *words;
    uint8_t byteCount;
    uint8_t afterByteCount[3];
    uint8_t *bytes;
};

struct GfxImagePair
{
    // The two images stand side by side, and each is an asset reference of its own to load and
    // mark.
    GfxImage *images[2];
};

struct GfxGrid
{
    uint8_t head[8];
    uint16_t mins[3];
    uint16_t maxs[3];
    int32_t rowAxis;
    uint32_t afterRowAxis;
    uint16_t *rowStarts;
    // Bytes of `rowData`, which is raw data of no fixed entry size. `rowStarts`, in contrast, has
    // no count next to it.
    int32_t rowDataSize;
    uint8_t *rowData;
    int32_t entryCount;
    uint32_t *entries;
    // Counts records and not bytes: 10 values take 1,680 bytes.
    int32_t valueCount;
    uint8_t *values;  // records of 168 bytes
};

struct GfxIndexListPair
{
    // The two counts come first and the two pointers after them, so `count0` belongs to `list0`
    // and `count1` to `list1`. Entries are 2 bytes each.
    uint16_t count0;
    uint16_t count1;
    uint16_t *list0;
    uint16_t *list1;
};

struct GfxGroupList
{
    int32_t count;
    uint8_t *groups;  // 80-byte records, each with a count at 72 and 20-byte records behind 76
};

// The group record has no struct and is read through these offsets. Group i starts at 80 * i; its
// count is at 72 and its list pointer at 76, which ends the record at 80. A group with 3 elements
// has 60 bytes behind the pointer.
constexpr int GFX_GROUP_SIZE = 80;
constexpr int GFX_GROUP_COUNT_OFFSET = 72;
constexpr int GFX_GROUP_LIST_OFFSET = 76;
constexpr int GFX_GROUP_ELEMENT_SIZE = 20;

struct GfxSurface
{
    uint8_t beforeMaterial[20];
    // The field that matters on the server, at offset 20 of 52. The bytes around it only keep the
    // records at the right distance.
    Material *material;
    uint8_t afterMaterial[28];
};

struct GfxStaticModel
{
    uint8_t beforeModel[56];
    // At offset 56 of 92. The model is an asset, so the world keeps it in use.
    XModel *model;
    uint8_t afterModel[32];
};

// The drawing data.  "Items" are what itemCount counts: three runtime byte
// lists, a 16-bit value each and an 8-byte runtime record each.
struct GfxDrawData
{
    // Sizes five things at once: the three runtime byte lists, the 28-byte records and the placed
    // models. For 10 models that is 30 bytes of runtime lists, 280 bytes of records and 920 bytes
    // of models.
    int32_t staticModelCount;
    int32_t itemCount;
    uint8_t afterItemCount[24];
    int32_t runtimeRecordCount;      // 8-byte records of runtimeRecords
    int32_t runtimeWordCount;        // 32-bit values of runtimeWords
    uint8_t *staticModelRuntime[3];  // a byte per static model each
    // With 1,000 items these three lists take 1,000 bytes each, `itemValues` takes 2,000 and
    // `itemRecordRuntime` takes 8,000.
    uint8_t *itemRuntime[3];         // a byte per item each
    uint8_t *runtimeRecords;
    uint16_t *itemValues;
    uint8_t *staticModelRecords;  // a 28-byte record per static model
    GfxSurface *surfaces;
    // Its length is outside this struct, in the world record that embeds it, so the draw data
    // cannot be read without its world.
    uint8_t *drawRecords;  // GfxWorld::drawRecordCount 32-byte records
    GfxStaticModel *staticModels;
    uint8_t *itemRecordRuntime;  // an 8-byte record per item
    uint8_t *runtimeWords;
    uint32_t tail;
};

// Runtime lists: per list counts (listCounts[0] for lists 0, 2, 3 and 4,
// listCounts[1] for lists 1, 5, 6 and 7; lists 0 and 1 hold that many 32-bit
// values per cell, the others that many 32-byte records), and the item
// counts that size the world's item runtime tables.
struct GfxRuntimeLists
{
    // With a first count of 5 and 10 cells, list 0 takes 5 * 10 * 4 = 200 bytes and list 2 takes 5
    // * 10 * 32 = 1,600. The split between the two counts is not even and odd, so follow the list
    // numbers given above.
    int32_t listCounts[2];
    int32_t itemCounts[2];  // GfxWorld +712 and +716
    uint8_t *lists[8];      // offsets 16 to 44
};

struct GfxSizedBlob
{
    // The length is rounded down and not up: a size of 100 gives 96 bytes, and sizes from 0 to 15
    // give none. Using `size` as it stands would read up to 15 bytes too many.
    int32_t size;
    uint8_t *data;  // size & ~15 bytes
};

struct GfxMaterialEntry
{
    // An asset reference with one value beside it; entries are 8 bytes apart.
    Material *material;
    uint32_t value;
};

struct GfxWorld
{
    const char *name;
    const char *baseName;
    int32_t numPlanes;
    // The count of a list that hangs off `cellTable`, which lies much further down. Such distances
    // between a count and its list are common in this record.
    int32_t cellIndexCount;  // 16-bit values of cellTable
    int32_t shortCount;
    uint16_t *shorts;
    int32_t numSurfaces;
    int32_t afterNumSurfaces;
    int32_t wordCount;
    uint32_t *words;
    GfxImage *image;
    int32_t afterImage;
    const char *text;
    int32_t vertexCount;  // 44-byte records of vertexData
    GfxBufferData vertexData;
    // A size in bytes, where `vertexCount` above counts records of 44 bytes: 1,000 vertices take
    // 44,000 bytes.
    int32_t vertexLayerDataSize;
    GfxBufferData vertexLayerData;
    uint8_t afterBuffers[140];
    GfxLight *light;
    uint8_t afterLight[12];
    // The start and end are used together, to size the range tables near the end. An end below the
    // start would give a negative length, so the order needs a check before the sizes are worked
    // out.
    int32_t rangeStart;
    int32_t rangeEnd;
    // Stands here, while the pointer it belongs to is inside `drawData`.
    int32_t drawRecordCount;  // 32-byte records of drawData
    int32_t numProbes;
    // Each probe names an image. `probeRuntime` next to it is working memory and holds no
    // references.
    GfxProbe *probes;
    uint32_t *probeRuntime;
    int32_t records32Count;
    uint8_t *records32;  // 32-byte records
    GfxCellTable cellTable;
    int32_t afterCellTable;
    // Cells are embedded in one array, 56 bytes apart, and the portals of other cells point into
    // it. The array must stay where it is once those pointers are set.
    GfxCell *cells;
    int32_t numImagePairs;
    GfxImagePair *imagePairs;
    GfxGrid grid;
    uint32_t *pairRuntime[2];
    int32_t records56Count;
    uint8_t *records56;  // 56-byte records
    uint8_t afterRecords56[28];
    int32_t numMaterialEntries;
    GfxMaterialEntry *materialEntries;
    uint32_t beforeMaterials;
    Material *materials[2];
    uint8_t afterMaterials[148];
    GfxImage *secondImage;
    uint32_t *cellVisibility;
    // Runtime tables sized by runtimeData.itemCounts and by the range from
    // rangeStart to rangeEnd.
    uint8_t *itemRuntime;           // 6 bytes per item of itemCounts[0]
    // The sizes of these tables are found in `runtimeData`, which lies behind them in the record.
    // The fixed part therefore has to be complete before their memory can be laid out.
    uint32_t *itemWordRuntime;      // a value per item of itemCounts[1]
    uint8_t *rangeRuntime;          // 32,768 bytes per step of the range but one
    // Two tables with the same number of steps but different item counts: entry 0 goes with
    // itemCounts[0], entry 1 with itemCounts[1].
    uint32_t *rangeItemRuntime[2];  // per step of the range but one, a value per item of itemCounts[0] and [1]
    uint8_t *itemByteRuntime;       // a byte per item of itemCounts[0]
    GfxIndexListPair *indexListPairs;
    GfxGroupList *groupLists;
    // Embedded, as is `runtimeData` after it: 100 bytes at offset 604 and 48 bytes at offset 704.
    GfxDrawData drawData;
    GfxRuntimeLists runtimeData;
    int32_t records24Count;
    uint8_t *records24;  // 24-byte records
    int32_t records12Count;
    uint8_t *records12;  // 12-byte records
    int32_t tailWordCount;
    uint32_t *tailWords;
    int32_t afterTailWords;
    GfxSizedBlob blobs[2];
    // The last word of the 800-byte record, and one more material that a walk over the world's
    // references has to include.
    Material *lastMaterial;
};

static_assert(sizeof(GfxBufferData) == 8);
static_assert(sizeof(GfxLight) == 64);
static_assert(sizeof(GfxProbe) == 16);
static_assert(sizeof(GfxCellTable) == 16);
static_assert(sizeof(GfxCellEntry) == 40);
static_assert(offsetof(GfxCellEntry, indices) == 32);
static_assert(sizeof(GfxPortal) == 68);
static_assert(offsetof(GfxPortal, vertexCount) == 40);
static_assert(sizeof(GfxCell) == 56);
static_assert(offsetof(GfxCell, byteCount) == 48);
static_assert(sizeof(GfxImagePair) == 8);
static_assert(sizeof(GfxGrid) == 56);
static_assert(offsetof(GfxGrid, rowAxis) == 20);
static_assert(offsetof(GfxGrid, rowStarts) == 28);
static_assert(sizeof(GfxIndexListPair) == 12);
static_assert(sizeof(GfxGroupList) == 8);
static_assert(sizeof(GfxSurface) == 52);
static_assert(offsetof(GfxSurface, material) == 20);
static_assert(sizeof(GfxStaticModel) == 92);
static_assert(offsetof(GfxStaticModel, model) == 56);
static_assert(sizeof(GfxDrawData) == 100);
static_assert(offsetof(GfxDrawData, runtimeRecords) == 64);
static_assert(offsetof(GfxDrawData, surfaces) == 76);
static_assert(offsetof(GfxDrawData, runtimeWords) == 92);
static_assert(sizeof(GfxRuntimeLists) == 48);
static_assert(sizeof(GfxSizedBlob) == 8);
static_assert(sizeof(GfxMaterialEntry) == 8);
// The neutral field names make a slip hard to see by reading, so these checks are the main guard
// for this record.
static_assert(sizeof(GfxWorld) == 800);
static_assert(offsetof(GfxWorld, vertexData) == 56);
static_assert(offsetof(GfxWorld, vertexLayerData) == 68);
static_assert(offsetof(GfxWorld, light) == 216);
static_assert(offsetof(GfxWorld, rangeStart) == 232);
static_assert(offsetof(GfxWorld, numProbes) == 244);
static_assert(offsetof(GfxWorld, cellTable) == 264);
static_assert(offsetof(GfxWorld, cells) == 284);
static_assert(offsetof(GfxWorld, grid) == 296);
static_assert(offsetof(GfxWorld, pairRuntime) == 352);
static_assert(offsetof(GfxWorld, numMaterialEntries) == 396);
static_assert(offsetof(GfxWorld, materials) == 408);
static_assert(offsetof(GfxWorld, secondImage) == 564);
static_assert(offsetof(GfxWorld, itemRuntime) == 572);
static_assert(offsetof(GfxWorld, indexListPairs) == 596);
static_assert(offsetof(GfxWorld, drawData) == 604);
static_assert(offsetof(GfxWorld, runtimeData) == 704);
static_assert(offsetof(GfxWorld, records24Count) == 752);
static_assert(offsetof(GfxWorld, blobs) == 780);
static_assert(offsetof(GfxWorld, lastMaterial) == 796);

// --- Fonts and menus ---------------------------------------------------------------------------

struct FontGlyph
{
    uint8_t values[24];
};

struct Font
{
    const char *name;
    int32_t afterName;
    // Number of 24-byte glyphs; 96 of them take 2,304 bytes.
    int32_t glyphCount;
    Material *material;
    // Separate from `material`, and an asset reference as well, so a font can keep two materials
    // in use.
    Material *secondMaterial;
    FontGlyph *glyphs;
};

struct MenuWindow
{
    // This block opens both a menu and a menu item, so code for windows can work on either one.
    // Its 156 bytes are held in place.
    const char *name;
    uint8_t afterName[48];
    const char *group;
    uint8_t afterGroup[24];
    uint32_t flags;
    uint8_t afterFlags[68];
    // The last field, at offset 152, and the window's only asset reference.
    Material *background;
};

struct MenuKeyHandler
{
    int32_t key;
    const char *action;
    // Handlers form a chain ended by null, with no count beside it. A loader or walk follows
    // `next` until it is null.
    MenuKeyHandler *next;
};

struct MenuExpressionEntry
{
    // Must be looked at before `dataType`. With `type` 0 a dataType of 2 is operator number 2 and
    // the value is no text; with an operand the same 2 means that the union holds a string
    // pointer.
    int32_t type;      // 0 an operator, else an operand
    int32_t dataType;  // an operator's code, or 0 integer, 1 float, 2 string
    union
    {
        // A float operand shares these 4 bytes with integers, so its bits have to be reinterpreted
        // as a float. Converting the integer would give a different number.
        uint32_t value;
        const char *string;
    } value;
};

constexpr int MENU_EXPRESSION_OPERATOR = 0;
constexpr int MENU_OPERAND_STRING = 2;

struct MenuExpression
{
    // Length of `entries`, which is an array of pointers to entries and not of the entries
    // themselves. Three entries mean 12 bytes of pointers and 36 bytes of records.
    int32_t numEntries;
    MenuExpressionEntry **entries;
};

struct MenuItemMaterials
{
    uint8_t head[288];
    const char *text;
    uint8_t afterText[60];
    // Three asset references at offsets 352, 356 and 360, which end the record. They can be
    // reached only through an item whose type selects this variant.
    Material *materials[3];
};

struct MenuItemStrings
{
    // 64 text pointers in place, 256 bytes, whether or not they are all used; 136 bytes of plain
    // values follow.
    const char *strings[64];
    uint8_t values[136];
};

constexpr int MENU_ITEM_STRING_COUNT = 11;
constexpr int MENU_ITEM_EXPRESSION_COUNT = 8;
constexpr int MENU_TYPE_DATA_SIZE = 32;

struct Menu;
struct MenuItem
{
    MenuWindow window;
    uint8_t afterWindow[24];
    // Read it before `typeData`. The union holds one pointer that leads to records of 364 or 392
    // bytes or to a bare text, and nothing in the pointer itself tells which.
    int32_t type;  // selects typeData's variant
    uint8_t afterType[40];
    const char *text;
    uint32_t afterText;
    // Points back up to a menu, while the menu points down to its items. A walk that followed both
    // directions would go round in circles, so it should go down only.
    Menu *parent;
    const char *strings[MENU_ITEM_STRING_COUNT];
    MenuKeyHandler *keyHandlers;
    const char *secondText;
    uint32_t afterSecondText;
    // The item's own sound reference, at offset 292. It is separate from whatever `typeData` leads
    // to.
    SoundAliasList *sound;
    uint8_t afterSound[8];
    union
    {
        void *data;
        MenuItemMaterials *materials;
        MenuItemStrings *strings;
        const char *text;
    } typeData;
    uint32_t afterTypeData;
    // Eight expressions of 8 bytes in place, offsets 312 to 375. An unused one still takes its
    // count and pointer.
    MenuExpression expressions[MENU_ITEM_EXPRESSION_COUNT];
};

struct Menu
{
    MenuWindow window;
    const char *headText;
    uint32_t afterHeadText;
    // Length of `items`. The pointer is the last field of the record, 120 bytes further on.
    int32_t itemCount;
    uint8_t afterItemCount[28];
    const char *texts[4];
    MenuKeyHandler *keyHandlers;
    // Three expressions in all belong to a menu, this one and the two in `moreExpressions`, with
    // texts and opaque bytes between them. Code that handles one usually has to handle the others.
    MenuExpression expression;
    const char *moreTexts[2];
    uint8_t afterMoreTexts[36];
    MenuExpression moreExpressions[2];
    // An array of pointers, so two steps lead to an item. The items are records of 376 bytes that
    // need not lie next to each other.
    MenuItem **items;
};

struct MenuList
{
    const char *name;
    int32_t menuCount;
    // Menus are assets of their own, so the list refers to them and does not contain them;
    // `menuCount` gives the number of pointers.
    Menu **menus;
};

static_assert(sizeof(FontGlyph) == 24);
static_assert(sizeof(Font) == 24);
static_assert(sizeof(MenuWindow) == 156);
static_assert(offsetof(MenuWindow, flags) == 80);
static_assert(offsetof(MenuWindow, background) == 152);
static_assert(sizeof(MenuKeyHandler) == 12);
static_assert(sizeof(MenuExpressionEntry) == 12);
static_assert(sizeof(MenuExpression) == 8);
// 288 + 4 + 60 + 3 * 4 = 364. The byte arrays on both sides of the text carry the material
// pointers to offset 352.
static_assert(sizeof(MenuItemMaterials) == 364);
static_assert(offsetof(MenuItemMaterials, materials) == 352);
static_assert(sizeof(MenuItemStrings) == 392);
static_assert(sizeof(MenuItem) == 376);
static_assert(offsetof(MenuItem, type) == 180);
static_assert(offsetof(MenuItem, parent) == 232);
static_assert(offsetof(MenuItem, keyHandlers) == 280);
static_assert(offsetof(MenuItem, sound) == 292);
static_assert(offsetof(MenuItem, typeData) == 304);
static_assert(offsetof(MenuItem, expressions) == 312);
static_assert(sizeof(Menu) == 288);
static_assert(offsetof(Menu, itemCount) == 164);
static_assert(offsetof(Menu, keyHandlers) == 212);
static_assert(offsetof(Menu, moreExpressions) == 268);
static_assert(offsetof(Menu, items) == 284);
static_assert(sizeof(MenuList) == 12);

// --- Sounds ----------------------------------------------------------------------------------------
// SoundFile (20 bytes: type byte, a byte, padding, then the 16-byte variant
// that the type selects) is shared with the alias tables' road
// (filesystem/snd_alias.h).

struct SoundFile;

struct SoundAlias
{
    const char *aliasName;
    uint32_t afterAliasName;
    const char *strings[3];  // offsets 8, 12 and 16
    // Leads to the type byte that decides what kind of sound this is. The offset of 20 is also
    // used as a plain number by the sound mark walk, so the two have to change together.
    SoundFile *soundFile;
    uint8_t settings[160];
};

struct PrimedSound
{
    const char *name;
    // The 2,048-byte alignment is a rule for the address and takes no room in this record. `size`
    // comes after the pointer and counts the bytes of the sound itself.
    uint8_t *data;  // size bytes, 2048-aligned in the large block
    int32_t size;
};

struct StreamedSound
{
    uint32_t value;
    const char *dir;
    const char *fileName;
    // A further record for the start of a streamed sound, which itself is named by `dir` and
    // `fileName`.
    PrimedSound *primeSnd;
};

struct LoadedSound
{
    const char *name;
    uint8_t *data;
    int32_t size;
};

// The variant of a sound file behind its first four bytes.
union SoundFileVariant
{
    // Valid only for the loaded type. For a streamed file the same 4 bytes are
    // `StreamedSound::value`, a plain number that must not be followed as a pointer.
    LoadedSound *loadSnd;  // type 1
    StreamedSound streamSnd;
};

constexpr int SOUND_FILE_SIZE = 20;
// The variant begins behind the type byte, one more byte and two of padding; 4 + 16 = 20 is the
// size of the whole file record.
constexpr int SOUND_FILE_VARIANT_OFFSET = 4;
constexpr uint8_t SOUND_FILE_LOADED = 1;

// Goes through a byte pointer because SoundFile is only declared here and has no size to count
// with. It neither tests for null nor reads the type: the caller must have a real file, and must
// check its type byte before choosing a member of the result.
inline SoundFileVariant *DB_SoundFileVariant(SoundFile *file)
{
    return reinterpret_cast<SoundFileVariant *>(reinterpret_cast<uint8_t *>(file) + SOUND_FILE_VARIANT_OFFSET);
}

struct SndDriverGlobals
{
    const char *name;
    // One opaque block; with the name pointer in front the record is 4 + 23,552 = 23,556 bytes.
    uint8_t values[23552];
};

static_assert(sizeof(SoundAlias) == 184);
static_assert(offsetof(SoundAlias, soundFile) == 20);
static_assert(sizeof(PrimedSound) == 12);
static_assert(sizeof(StreamedSound) == 16);
static_assert(sizeof(LoadedSound) == 12);
// The streamed form sets this size. A loaded file uses only the first 4 of the 16 bytes, but its
// record is still stored at the full 20.
static_assert(sizeof(SoundFileVariant) == 16);
static_assert(sizeof(SndDriverGlobals) == 23556);
