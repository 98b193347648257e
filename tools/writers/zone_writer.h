// Builds zone files ("fastfiles") in code, for the tests and the sample
// installation: the header, the inflated image with its stream header, asset
// list, script strings and assets laid out exactly as the zone reader walks
// them, zlib compression, and damaged variants.
//
// ZoneImageWriter mirrors the reader's block cursors, so that block sizes and
// pointer-slot offsets come out right; record writers of more asset types
// are added on top of it (ZoneTestWriter::AddAsset).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <array>
#include <optional>
#include <string>
#include <vector>

// Stored-pointer codes of the zone image.
constexpr uint32_t ZONE_TEST_FOLLOWS = 0xFFFFFFFFu;  // the data follows now
constexpr uint32_t ZONE_TEST_SHARED = 0xFFFFFFFEu;   // follows, and gets a pointer slot

// The stored offset of a location already placed: block and offset.
constexpr uint32_t ZoneTest_Offset(int block, uint32_t offset)
{
    return ((static_cast<uint32_t>(block) << 29) | offset) + 1;
}

class ZoneImageWriter
{
public:
    ZoneImageWriter();

    void PushBlock(int block);
    // Leaving the temp block gives up what was placed in it since the push.
    void PopBlock();
    int Block() const { return block_; }
    // Offset of the current block's cursor from the block's start.
    uint32_t Cursor() const { return cursors_[block_]; }
    void Align(uint32_t alignMinusOne);
    // Bytes placed at the cursor: in the stream now (blocks 0, 4, 5, 6), not
    // at all (block 1) or at the stream's end (blocks 2 and 3).
    void Write(const void *data, size_t size);
    void WriteU32(uint32_t value);
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    // A string's bytes and terminator, always in the stream.
    void WriteString(const std::string &text);
    // Takes a pointer slot in the virtual block; returns its stored offset.
    uint32_t ReserveSlot();
    void WriteZeros(size_t size);
    // The stored offset that names the current block's cursor.
    uint32_t Here() const;

    // The sizes the blocks need: the highest cursor each reached.
    uint32_t BlockSize(int block) const { return highWater_[block]; }
    const std::vector<uint8_t> &Stream() const { return stream_; }
    const std::vector<uint8_t> &Deferred() const { return deferred_; }

private:
    void Advance(size_t size);

    int block_ = 0;
    uint32_t cursors_[7] = {};
    uint32_t highWater_[7] = {};
    std::vector<std::pair<uint32_t, int>> stack_;
    std::vector<uint8_t> stream_;
    std::vector<uint8_t> deferred_;
};

// Writes one asset's data after its entry in the asset list. slotOut
// receives the stored offset of the asset's pointer slot when it has one.
typedef std::function<void(ZoneImageWriter &writer, uint32_t *slotOut)> ZoneTestAssetData;

class ZoneTestWriter
{
public:
    void AddScriptString(const std::string &text);
    size_t ScriptStringCount() const { return scriptStrings_.size(); }

    // Text assets.  header: ZONE_TEST_FOLLOWS or ZONE_TEST_SHARED.  Each
    // returns the asset's index in the list.
    int AddRawFile(const std::string &name, const std::string &text, uint32_t header = ZONE_TEST_FOLLOWS);
    int AddLocalize(const std::string &name, const std::string &value, uint32_t header = ZONE_TEST_FOLLOWS);
    // cells: columns * rows texts, cell (column, row) at column + row * columns;
    // an empty text is stored as an empty (null) cell.
    int AddStringTable(const std::string &name, int columns, int rows, const std::vector<std::string> &cells);
    // The entity text is written with its terminating zero byte (counted by
    // its length) unless it already ends in one.
    int AddMapEnts(const std::string &name, const std::string &entityText);
    // A pack index without entries.
    int AddPackIndex(const std::string &name);
    // A raw file whose name field holds the given stored value as it is (for
    // damaged zones: an offset outside its block).
    int AddRawFileWithStoredName(uint32_t storedName, const std::string &text);
    // A second list entry of an earlier asset stored with ZONE_TEST_SHARED,
    // referring to it through its pointer slot.
    int AddSlotReference(int type, int sharedAssetIndex);
    // Any asset: its type, the stored header code of its list entry and the
    // writer of its data.
    int AddAsset(int type, uint32_t header, ZoneTestAssetData data);
    // An asset made by one of the record writers below (or a reference to
    // the slot of one written earlier).
    int AddAsset(int type, const struct ZoneTestAsset &asset);

    // Writes this size for a block into the stream header in place of the
    // size the layout needs (for damaged zones).
    void ForceBlockSize(int block, uint32_t size);

    // The inflated image: stream header, asset list, data, deferred data.
    std::vector<uint8_t> BuildImage() const;
    // The whole file: magic, version and the compressed image.
    std::string BuildFile(const char *magic = "ZQffu100", uint32_t version = 387) const;

private:
    struct Entry
    {
        int type;
        uint32_t header;
        int slotOf;  // >= 0: refers to that asset's slot
        ZoneTestAssetData data;
        std::function<uint32_t()> headerOf;  // set: gives the header code at build time
    };
    std::vector<uint8_t> BuildImagePass(const std::vector<uint32_t> &slots, std::vector<uint32_t> *slotsOut) const;

    std::vector<std::string> scriptStrings_;
    std::vector<Entry> assets_;
    std::vector<std::pair<int, uint32_t>> forcedSizes_;
};

// The full-form root of an asset: its record in the temp block, then its
// pointed data (as the reader's root reader walks it).
void ZoneTest_WriteAssetRoot(ZoneImageWriter &writer, uint32_t header, const void *record, size_t recordSize,
                             const std::function<void(ZoneImageWriter &)> &data, uint32_t *slotOut);

// A zone file holding the given inflated image.
std::string ZoneTest_FileFromImage(const std::vector<uint8_t> &image, const char *magic = "ZQffu100",
                                   uint32_t version = 387);

enum class ZoneTestDamage
{
    BadMagic,          // the magic is neither of the two known ones
    UnsupportedMagic,  // "ZQff0100"
    OutOfDate,         // version 386
    TooNew,            // version 388
    Truncated,         // the compressed stream is cut in the middle
    BitFlipped,        // one bit of the compressed data is flipped
    ChecksumFlipped,   // one bit of the stream's checksum is flipped
    TooShort,          // only the first 6 bytes of the file
};

// A damaged copy of a file made by BuildFile.
std::string ZoneTest_Damage(const std::string &file, ZoneTestDamage damage);

// Writes a file, making its folders.  False when it could not be written.
bool ZoneTest_WriteFile(const std::string &path, const std::string &contents);
// The path of a zone of the zone folder: <install>/zone/english/<name>.ff.
std::string ZoneTest_ZonePath(const std::string &install, const std::string &name);
// Writes the zones the start-up loads when zones are in use (each with no
// assets), so that a server started in that folder gets past its start-up.
bool ZoneTest_WriteStartupZones(const std::string &install);

// Adds the default asset of every asset type that has one, each under its
// type's default name and with nothing but what the record needs: the assets
// the registry copies into the place of an asset whose zone is unloaded while
// it is in use.  The default localized string ("CGAME_UNKNOWN") is not among
// them: it belongs in a localized zone.
void ZoneTest_AddDefaultAssets(ZoneTestWriter &zone);

// --- Record writers of the asset layouts ------------------------------------------------------------
//
// Each writer lays a record and its pointed data out in the order the zone
// layouts give; the descriptions hold what the tests vary, everything else
// is written as zero.

// The bytes of one record, set field by field at their offsets.
struct ZoneTestRecord
{
    explicit ZoneTestRecord(size_t size) : bytes(size, 0) {}
    ZoneTestRecord &U8(size_t offset, uint8_t value);
    ZoneTestRecord &U16(size_t offset, uint16_t value);
    ZoneTestRecord &U32(size_t offset, uint32_t value);
    ZoneTestRecord &F32(size_t offset, float value);
    std::vector<uint8_t> bytes;
};

// A cell that receives a stored offset while the zone is written (the
// place of a shared array, a pointer slot), for later stored pointers.
typedef std::shared_ptr<uint32_t> ZoneTestCell;
ZoneTestCell ZoneTest_Cell();

// An asset field or a list entry: none, an asset written in place (-1 or
// -2), or a reference to the pointer slot of an asset written earlier.
struct ZoneTestAsset
{
    uint32_t header = 0;
    std::function<void(ZoneImageWriter &, uint32_t header, uint32_t *slotOut)> root;
    ZoneTestCell slot = ZoneTest_Cell();  // receives the slot of a -2 asset
    ZoneTestCell slotOf;                  // set: a reference to that slot

    uint32_t Stored() const { return slotOf ? *slotOf : header; }
    // Writes what follows the field.
    void WriteData(ZoneImageWriter &writer) const;
    // A reference to this asset, which must be stored with -2.
    ZoneTestAsset Ref() const;
};

// A text field: null, or a string that follows.
typedef std::optional<std::string> ZoneTestText;

// A shared array: the elements follow (-1) and their place goes to placedAt,
// or (when from is set) the field holds the stored offset in that cell, or
// the stored value is given as it is.
struct ZoneTestShared
{
    uint32_t stored = ZONE_TEST_FOLLOWS;
    ZoneTestCell from;
    ZoneTestCell placedAt = ZoneTest_Cell();
    uint32_t Stored() const { return from ? *from : stored; }
    bool Follows() const { return !from && stored == ZONE_TEST_FOLLOWS; }
    static ZoneTestShared None() { return Value(0); }
    static ZoneTestShared Value(uint32_t value)
    {
        ZoneTestShared shared;
        shared.stored = value;
        return shared;
    }
    static ZoneTestShared From(const ZoneTestCell &cell)
    {
        ZoneTestShared shared;
        shared.from = cell;
        return shared;
    }
};

struct ZoneTestPhysPreset
{
    std::string name;
    ZoneTestText sndAliasPrefix;
    float mass = 0.0f;
    float friction = 0.0f;
    int32_t canFloat = 0;
};
ZoneTestAsset ZoneTest_PhysPreset(const ZoneTestPhysPreset &preset, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestConstraint
{
    uint16_t label = 0;  // script-string indices of the zone's table
    int32_t type = 0;
    uint16_t attach1Name = 0;
    ZoneTestText bone1;
    uint16_t attach2Name = 0;
    ZoneTestText bone2;
    ZoneTestAsset material;
};
struct ZoneTestPhysConstraints
{
    std::string name;
    int32_t count = 0;
    ZoneTestConstraint constraints[16];
};
ZoneTestAsset ZoneTest_PhysConstraints(const ZoneTestPhysConstraints &set, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestDestructibleStage
{
    ZoneTestAsset model;
    float breakHealth = 0.0f;
    int32_t explosiveDamageOnly = 0;
    ZoneTestAsset breakEffect;
    ZoneTestText breakSound;  // a sound's name
    ZoneTestText breakNotify;
    ZoneTestText loopSound;
    ZoneTestAsset spawnModels[3];
};
struct ZoneTestDestructiblePiece
{
    ZoneTestDestructibleStage stages[5];
    ZoneTestText attachBone;
    uint16_t attachBoneName = 0;
    int16_t parentPiece = -1;
    float parentDamage = 0.0f;
    float bulletDamageScale = 0.0f;
    float explosiveDamageScale = 0.0f;
    float damageEntity = 0.0f;
    ZoneTestAsset physConstraint;
    int32_t health = 0;
    ZoneTestText damageSound;
    ZoneTestAsset burnEffect;
    ZoneTestText burnSound;
    uint16_t pieceLabel = 0;
};
struct ZoneTestDestructibleDef
{
    std::string name;
    ZoneTestAsset pristineModel;
    bool piecesFollow = true;
    std::vector<ZoneTestDestructiblePiece> pieces;
    int32_t clientOnly = 0;
};
ZoneTestAsset ZoneTest_DestructibleDef(const ZoneTestDestructibleDef &def, uint32_t header = ZONE_TEST_FOLLOWS);

// Root motion: with size 0 the constant, else size + 1 keys whose indices
// are ZoneTest_FrameIndex(k) and whose samples are ZoneTest_SampleByte(n).
struct ZoneTestRootTranslation
{
    uint16_t size = 0;
    uint8_t smallSteps = 0;
    float values[3] = {};  // the constant, or the box's lower corner
    bool framesFollow = true;
    // With keys given: the box's size and, per key, its frame and its three
    // 16-bit samples (written in place of the generated ones).
    float boxSize[3] = {1.0f, 2.0f, 3.0f};
    std::vector<uint16_t> keyFrames;
    std::vector<std::array<uint16_t, 3>> keys;
};
struct ZoneTestRootRotation
{
    uint16_t size = 0;
    int16_t constant[2] = {};
    bool framesFollow = true;
};
struct ZoneTestXAnim
{
    std::string name;
    uint16_t numFrames = 0;
    uint8_t looping = 0;
    float frameRate = 30.0f;
    std::vector<uint16_t> boneNames;  // script-string indices
    std::vector<std::pair<uint16_t, float>> notifies;
    bool rootMotion = false;
    std::optional<ZoneTestRootTranslation> translation;
    std::optional<ZoneTestRootRotation> rotation;
    std::vector<uint8_t> dataBytes;
    std::vector<uint16_t> dataShorts;
    std::vector<uint32_t> dataInts;
    std::vector<uint16_t> frameDataShorts;
    std::vector<uint8_t> frameDataBytes;
    std::vector<uint32_t> frameDataInts;
    std::vector<uint16_t> indices;  // written 1 or 2 bytes wide by numFrames
    uint8_t rotationBoneCounts[5] = {};
    uint8_t translationBoneCounts[4] = {};
};
ZoneTestAsset ZoneTest_XAnim(const ZoneTestXAnim &clip, uint32_t header = ZONE_TEST_FOLLOWS);
uint16_t ZoneTest_FrameIndex(int key);
uint8_t ZoneTest_SampleByte(int index);

// A brush shape (with one non-axial side) or a box.
struct ZoneTestShape
{
    int32_t type = 1;  // 0 brush, 1 box, 4 cylinder
    float origin[3] = {};
    float halfExtents[3] = {};
    ZoneTestShared brush;           // brush shapes only
    ZoneTestShared plane;           // the side's plane
    std::vector<uint8_t> edgeData;  // adjacent-side bytes
    int32_t numVerts = 0;
};
struct ZoneTestShapeList
{
    ZoneTestShared list = ZoneTestShared::None();
    std::vector<ZoneTestShape> shapes;
};
struct ZoneTestSurface
{
    uint16_t vertCount = 0;
    uint16_t triCount = 0;
    int16_t weightCounts[4] = {};
    ZoneTestShared weights;
    ZoneTestShared vertices;
    ZoneTestShared triangles;
    bool rigidList = false;  // one rigid list with a collision tree of one node and one leaf
    uint32_t partBits[4] = {};
};
struct ZoneTestXModel
{
    std::string name;
    uint8_t numBones = 1;
    uint8_t numRootBones = 1;
    ZoneTestShared boneNames;
    std::vector<uint16_t> boneNameIndices;  // when the names follow
    ZoneTestShared parentList;
    // When the parents follow: each non-root bone's distance back to its
    // parent; empty, each hangs on the bone before it.
    std::vector<uint8_t> parentOffsets;
    // When given, the bones' own values in place of the fill patterns: four
    // rotation components per non-root bone, four translation floats per
    // non-root bone, a part class per bone, eight base-pose floats per bone
    // (rotation, translation, scale) and ten hit-box floats per bone (mins,
    // maxs, centre, squared radius).
    std::vector<int16_t> quatValues;
    std::vector<float> transValues;
    std::vector<uint8_t> classValues;
    std::vector<float> baseMatValues;
    std::vector<float> boneBoundValues;
    ZoneTestShared boneQuats;
    ZoneTestShared boneTrans;
    ZoneTestShared boneClasses;
    ZoneTestShared baseMats;
    std::vector<ZoneTestSurface> surfaces;
    std::vector<ZoneTestAsset> materials;  // one per surface
    std::vector<int32_t> collSurfTris;     // per collision surface: its triangle count
    int32_t contents = 0;
    bool boneBounds = true;
    float radius = 0.0f;
    int16_t collisionLod = -1;
    ZoneTestAsset physPreset;
    ZoneTestShapeList physCollmap;
    ZoneTestShapeList collmap;
    ZoneTestAsset physConstraints;
};
ZoneTestAsset ZoneTest_XModel(const ZoneTestXModel &model, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestImage
{
    std::string name;
    uint32_t pixels = ZONE_TEST_FOLLOWS;  // 0, -1, -2 or a slot (pixelsOf)
    ZoneTestCell pixelsSlot = ZoneTest_Cell();
    ZoneTestCell pixelsOf;
    uint32_t dataSize = 0;
    int32_t pendingBytes = 0;
};
ZoneTestAsset ZoneTest_Image(const ZoneTestImage &image, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestShaderArg
{
    uint16_t type = 0;
    uint32_t code = 0;  // for types other than 1 and 7
};
struct ZoneTestPass
{
    bool vertexDecl = true;
    std::optional<std::string> firstProgram;  // a shader of that name and programSize words
    uint16_t programSize = 0;
    uint8_t argCounts[3] = {};
    bool argsFollow = true;
    std::vector<ZoneTestShaderArg> args;
};
struct ZoneTestTechnique
{
    int slot = 0;
    std::string name;
    std::vector<ZoneTestPass> passes;
};
struct ZoneTestTechniqueSet
{
    std::string name;
    std::vector<ZoneTestTechnique> techniques;
};
ZoneTestAsset ZoneTest_TechniqueSet(const ZoneTestTechniqueSet &set, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestTexture
{
    uint8_t kind = 0;  // 11: water
    ZoneTestAsset image;
    bool water = false;  // kind 11: a water record with its grid and image
    int32_t gridRows = 0;
    int32_t gridColumns = 0;
};
struct ZoneTestMaterial
{
    std::string name;
    ZoneTestAsset techniqueSet;
    ZoneTestShared textureTable;
    uint8_t textureCount = 0;  // taken from textures when they follow
    std::vector<ZoneTestTexture> textures;
    uint8_t constantCount = 0;
    uint8_t stateBitsCount = 0;
};
ZoneTestAsset ZoneTest_Material(const ZoneTestMaterial &material, uint32_t header = ZONE_TEST_FOLLOWS);

// A material, an image without pixels or a model with nothing but its name,
// for records that only need something to point at.
ZoneTestAsset ZoneTest_NamedMaterial(const std::string &name, uint32_t header = ZONE_TEST_FOLLOWS);
ZoneTestAsset ZoneTest_NamedImage(const std::string &name, uint32_t header = ZONE_TEST_FOLLOWS);
ZoneTestAsset ZoneTest_NamedXModel(const std::string &name, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestFxVisual
{
    ZoneTestAsset asset;   // material or model types
    ZoneTestText text;     // sound (alias name) and runner (effect name) types
    ZoneTestAsset second;  // decals: the pair's second material
};
struct ZoneTestFxElem
{
    uint8_t elemType = 0;
    uint8_t visualCount = 0;
    uint8_t velIntervalCount = 0;
    uint8_t visStateIntervalCount = 0;
    std::vector<ZoneTestFxVisual> visuals;  // read in place when visualCount < 2 (except decals)
    bool visualsFollow = true;
    ZoneTestText effectOnImpact;
    ZoneTestText effectOnDeath;
    ZoneTestText effectEmitted;
    bool trail = false;  // a trail of two vertices and three indices
};
struct ZoneTestFx
{
    std::string name;
    int32_t looping = 0;
    int32_t oneShot = 0;
    int32_t emitted = 0;
    std::vector<ZoneTestFxElem> elems;  // looping + oneShot + emitted of them
};
ZoneTestAsset ZoneTest_Fx(const ZoneTestFx &fx, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestImpactFx
{
    std::string name;
    bool tableFollows = true;
    // (impact type, slot 0-34) -> effect; every other reference is 0.
    std::vector<std::pair<std::pair<int, int>, ZoneTestAsset>> effects;
};
ZoneTestAsset ZoneTest_ImpactFx(const ZoneTestImpactFx &table, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestFlameTable
{
    std::string name;
    ZoneTestAsset fire;
    ZoneTestText igniteSound;  // flameIgniteSound
};
struct ZoneTestWeapon
{
    std::string name;
    ZoneTestText displayName;
    ZoneTestAsset gunModel;  // gunModel (index 0); the other 15 are 0
    ZoneTestAsset handModel;
    ZoneTestText idleAnim;       // animation index 1
    uint16_t hideTag = 0;        // hideTags[0]
    uint16_t notetrack[2] = {};  // key 0 and value 0
    ZoneTestAsset viewFlashEffect;
    ZoneTestText fireSound;
    ZoneTestText overheatSoundPlayer;
    ZoneTestShared bounceSound = ZoneTestShared::None();
    std::vector<std::pair<int, std::string>> bounceSounds;  // surface type -> name
    ZoneTestAsset reticleCenter;
    ZoneTestAsset worldModel;  // worldModel (index 0)
    ZoneTestText altWeapon;
    ZoneTestText projIgnitionSound;
    int32_t knotCounts[2] = {};
    ZoneTestShared knots[2] = {ZoneTestShared::None(), ZoneTestShared::None()};
    ZoneTestShared originalKnots[2] = {ZoneTestShared::None(), ZoneTestShared::None()};
    ZoneTestText aiVsAiAccuracyGraph;
    ZoneTestText aiVsPlayerAccuracyGraph;  // read between the two graphs' knots
    ZoneTestText flameTableFirstPerson;
    ZoneTestShared firstPersonFlameTable = ZoneTestShared::None();
    ZoneTestShared thirdPersonFlameTable = ZoneTestShared::None();
    ZoneTestFlameTable flameTable;  // the table written where one follows
    ZoneTestAsset tagFlashEffect;   // tagFlash_preparationEffect
    int32_t valueAt2316 = 0;        // the first word of the run at 2316
};
ZoneTestAsset ZoneTest_Weapon(const ZoneTestWeapon &weapon, uint32_t header = ZONE_TEST_FOLLOWS);

// --- World, interface and sound records ---------------------------------------------------------------

// A map-entities asset (as AddMapEnts writes it, terminating zero included)
// for an asset field.
ZoneTestAsset ZoneTest_MapEnts(const std::string &name, const std::string &entityText,
                               uint32_t header = ZONE_TEST_FOLLOWS);

// A collision map with one plane (x = 64), one material (contents 1), one
// axial brush (six sides, none stored) inside one leaf under one node (its
// plane an offset to the plane), brush-tree node 1 listing the brush, the
// world submodel, one visibility row and an inline box brush.
struct ZoneTestClipMap
{
    std::string name;
    float brushMins[3] = {-64.0f, -64.0f, -64.0f};
    float brushMaxs[3] = {64.0f, 64.0f, 64.0f};
    int32_t brushContents = 1;
    int32_t numTriangles = 0;            // triangle indices and walkable bits follow for them
    bool splitNode = false;              // brush-tree node 2: a split one without contents, data word -1
    uint16_t dynEnts = 0;                // model dynamic entities (definitions and runtime lists)
    bool nullRuntimeLists = false;       // the runtime lists' fields stored as 0
    int16_t nodeChildren[2] = {-1, -1};  // the node's children (leaf 0 by default)
    uint16_t leafBrush = 0;              // the brush the brush tree lists
    int32_t storedInUse = 0;             // the in-use word as the zone stores it
    int32_t boxBrushInlineSides = 0;     // >0: the box brush claims this many sides, one stored inline
    // >0: one partition without triangles and a chain of this many box
    // trees, each naming the next as its child, the last the partition.
    int32_t aabbChain = 0;
    uint16_t leafAabbCount = 0;  // the leaf names trees 0 to leafAabbCount - 1 as roots
    ZoneTestAsset mapEnts;
    int32_t checksum = 0;
};
ZoneTestAsset ZoneTest_ClipMap(const ZoneTestClipMap &map, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestPrimaryLight
{
    uint8_t type = 3;
    float radius = 0.0f;
    ZoneTestText defName;
};
struct ZoneTestComMap
{
    std::string name;
    std::vector<ZoneTestPrimaryLight> lights;
    int32_t waterCells = 0;
    int32_t burnCells = 0;
};
ZoneTestAsset ZoneTest_ComMap(const ZoneTestComMap &map, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestPathLink
{
    float dist = 0.0f;
    uint16_t nodeNum = 0;
};
struct ZoneTestPathNode
{
    int32_t type = 1;
    uint16_t targetname = 0;  // script-string indices
    uint16_t target = 0;
    float origin[3] = {};
    std::vector<ZoneTestPathLink> links;
    bool linksStoredWithoutLinks = false;  // linkCount 0 and a nonzero links value
};
struct ZoneTestGameMap
{
    std::string name;
    std::vector<ZoneTestPathNode> nodes;
    int32_t visBytes = 0;
    // A tree of one split node whose front child is stored inline treeDepth
    // levels deep down to a leaf listing nodes 0 and 1 (each split's back
    // child an empty leaf); 0: no tree.
    int treeDepth = 0;
    uint16_t treeLeafSecondNode = 1;  // the second node the tree's leaf lists
    // The root's back child: an empty leaf stored after it, or a stored
    // offset (a child shared with a record placed before).
    uint32_t treeBackChild = ZONE_TEST_FOLLOWS;
    int32_t firstChainOrder = -1;  // >= 0: the value of chainOrder[0] (else the nodes in reverse)
};
ZoneTestAsset ZoneTest_GameMap(const ZoneTestGameMap &map, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestLightDef
{
    std::string name;
    ZoneTestAsset image;
};
ZoneTestAsset ZoneTest_LightDef(const ZoneTestLightDef &def, uint32_t header = ZONE_TEST_FOLLOWS);

// A renderer world whose counts are all 0 unless set here.
struct ZoneTestGfxWorld
{
    std::string name;
    bool light = false;  // an inline light naming lightDef
    ZoneTestAsset lightDef;
    int cellDepth = -1;         // >= 0: one cell whose portal holds an inline cell, cellDepth levels deep
    int32_t blobSizes[2] = {};  // the sized blobs, their data following when nonzero
    ZoneTestAsset material;     // the last field's material
    // The runtime lists' two record counts (offsets 0 and 4 of the lists):
    // when either is nonzero, the six lists of 32-byte records are taken
    // from the runtime block.
    int32_t runtimeListCounts[2] = {};
    // The grid's row starts follow when rowStarts is not empty (it must hold
    // maxs[rowAxis] - mins[rowAxis] + 1 values), then rowData's bytes.
    uint16_t gridMins[3] = {};
    uint16_t gridMaxs[3] = {};
    int32_t gridRowAxis = 0;
    std::vector<uint16_t> gridRowStarts;
    std::vector<uint8_t> gridRowData;
};
ZoneTestAsset ZoneTest_GfxWorld(const ZoneTestGfxWorld &world, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestFont
{
    std::string name;
    int32_t glyphCount = 0;
    ZoneTestAsset material;
};
ZoneTestAsset ZoneTest_Font(const ZoneTestFont &font, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestMenuItem
{
    std::string name;
    int32_t type = 0;
    ZoneTestAsset sound;
    uint32_t typeData = ZONE_TEST_FOLLOWS;                    // stored typeData (its variant follows when nonzero)
    std::string typeText = "text";                            // type 13: the text; 6: the materials' text; 12: string 0
    ZoneTestAsset typeMaterial;                               // type 6: the first material
    std::vector<std::pair<int32_t, std::string>> expression;  // first expression: operands (dataType, string for 2)
};
struct ZoneTestMenu
{
    std::string name;
    std::vector<ZoneTestMenuItem> items;
    std::vector<std::string> keyActions;  // the menu's key-handler chain
    uint32_t itemsStored = ZONE_TEST_FOLLOWS;
};
ZoneTestAsset ZoneTest_Menu(const ZoneTestMenu &menu, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestMenuList
{
    std::string name;
    std::vector<ZoneTestAsset> menus;
};
ZoneTestAsset ZoneTest_MenuList(const ZoneTestMenuList &list, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestSoundAlias
{
    std::string aliasName;
    uint8_t fileType = 1;     // 1 loaded; any other a streamed file
    ZoneTestAsset loaded;     // type 1
    std::string dir = "dir";  // other types
    std::string fileName = "file.wav";
    int32_t primedSize = -1;  // >= 0: a primed start of that many bytes
};
struct ZoneTestSound
{
    std::string name;
    uint32_t headStored = ZONE_TEST_FOLLOWS;
    std::vector<ZoneTestSoundAlias> aliases;
};
ZoneTestAsset ZoneTest_Sound(const ZoneTestSound &sound, uint32_t header = ZONE_TEST_FOLLOWS);

struct ZoneTestLoadedSound
{
    std::string name;
    std::vector<uint8_t> data;
};
ZoneTestAsset ZoneTest_LoadedSound(const ZoneTestLoadedSound &sound, uint32_t header = ZONE_TEST_FOLLOWS);

// The primed bytes' pattern: byte i of a primed start.
uint8_t ZoneTest_PrimedByte(size_t index);
