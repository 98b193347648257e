// Animation clip files "xanim/%s" (version 17): the bone tracks are decoded
// (derived w, flip, continuity), sorted into the nine track kinds and packed
// into the clip's flat arrays in the order evaluation walks them.  The file
// is checked against its length and its own header before anything is
// allocated; a damaged file is refused with an error line.
#include "animation/xanim_local.h"

#include "filesystem/filesystem.h"
#include "script/script.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Turns a clip file into one packed clip and samples the root motion of such clips. XAnimLoadFile
// reads the header, root tracks, bone tracks and notes into temporary vectors, and asks the
// caller's allocator for memory only once all of that has passed its checks. Bones are then sorted
// by track kind, and XAnim_PackTracks appends their data in exactly that order, so the arrays have
// meaning only together with the bone counts. Root tracks stay apart, with their frame indices
// directly behind the struct. XAnim_SampleDelta reads that layout back, and the two delta
// functions turn a pair of samples into a movement.
uint16_t xanim_endString;
bool xanim_debugNamesKept;

// Derives the component a file leaves out, from w² = 32767² - sumSquares, rounded to nearest. A
// single stored 23170 gives 23170, a quarter turn. The result is never negative; the sign comes
// from the flip bit and from continuity.
int16_t XAnim_QuatW(int64_t sumSquares)
{
    const int64_t rest = static_cast<int64_t>(32767) * 32767 - sumSquares;
    // Rounded components can add up to slightly more than a unit length; w is then 0 instead of
    // the root of a negative number.
    if (rest <= 0)
        return 0;
    return static_cast<int16_t>(std::floor(std::sqrt(static_cast<double>(rest)) + 0.5));
}

namespace
{
constexpr int XANIM_BYTE_INDEX_KEY_LIMIT = 256;  // key limits up to this use byte indices
constexpr uint8_t XANIM_MAX_FILE_NOTES = 254;    // leaves room for the final "end" note
constexpr float XANIM_SMALL_KEY_UNIT = 1.0f / 255.0f;
constexpr float XANIM_KEY_UNIT = 1.0f / 65535.0f;
// The rotation products multiply two components that each carry a factor of 32767, hence the
// square.
constexpr float XANIM_DELTA_ROT_UNIT = 1.0f / (32767.0f * 32767.0f);

// A track without keys leaves both vectors empty, and a one-key track has keys but no frames.
struct RotTrack
{
    int keyCount = 0;
    std::vector<uint16_t> frames;  // multi-key tracks: one frame index per key
    std::vector<int16_t> keys;     // (z, w) per key for 2D tracks, (x, y, z, w) otherwise
};

struct TransTrack
{
    int keyCount = 0;
    std::vector<uint16_t> frames;
    bool smallKeys = false;
    float mins[3] = {};
    // A position component is mins + size * key, so the division is done once here and not on each
    // sample.
    float size[3] = {};          // already divided by 255 or 65535
    float single[3] = {};        // one-key tracks
    std::vector<uint16_t> keys;  // three components per key
};

struct ClipBone
{
    const char *name = "";
    bool flip = false;
    bool is2D = false;
    RotTrack rot;
    TransTrack trans;
    // Both kinds are worked out once the tracks are read. They decide the bone's place in the two
    // orders and which arrays its data goes to.
    int rotKind = XANIM_ROT_NONE;
    int transKind = XANIM_TRANS_NONE;
};

struct ClipNote
{
    const char *name;
    uint16_t frame;
};

// What is known of the clip while its file is read.
struct ClipLayout
{
    int keyLimit;  // frameCount + 1
    int frameCount;
    // One index width serves all tracks of the clip, root tracks included. With at most 256
    // possible keys the highest frame is 255, which still fits a byte.
    bool byteIndices;
};

// Frame indices of a multi-key track: stored when there are fewer keys than
// the key limit, else key i sits at frame i.  Stored lists must rise
// strictly from 0 to the clip's last frame; more keys than frames cannot be
// placed.
bool XAnim_ReadFrameIndices(XFileReader &reader, const ClipLayout &layout, int keyCount, std::vector<uint16_t> *frames)
{
    if (keyCount > layout.keyLimit)
        return false;
    frames->resize(static_cast<size_t>(keyCount));
    // A key on each frame: the file stores no list, so it is written out here and later steps need
    // not treat this case apart.
    if (keyCount == layout.keyLimit)
    {
        for (int i = 0; i < keyCount; i++)
            (*frames)[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
        return true;
    }
    if (!reader.Need(static_cast<int64_t>(keyCount) * (layout.byteIndices ? 1 : 2)))
        return false;
    for (int i = 0; i < keyCount; i++)
        (*frames)[static_cast<size_t>(i)] = layout.byteIndices ? reader.U8() : reader.U16();
    // With frameCount 30 the list 0, 10, 20, 30 passes, and one ending at 29 is refused. Sampling
    // relies on this, since it looks for a pair of keys around any frame.
    if ((*frames)[0] != 0 || (*frames)[static_cast<size_t>(keyCount - 1)] != layout.frameCount)
        return false;
    for (int i = 1; i < keyCount; i++)
    {
        // Equal neighbours are refused too, which keeps the distance between two keys above zero.
        if ((*frames)[static_cast<size_t>(i)] <= (*frames)[static_cast<size_t>(i - 1)])
            return false;
    }
    return true;
}

// Negates every component of key j whose dot product with key j - 1 is
// negative, so that interpolation takes the short way round.
void XAnim_MakeKeysContinuous(std::vector<int16_t> &keys, int components)
{
    const size_t count = keys.size() / static_cast<size_t>(components);
    for (size_t j = 1; j < count; j++)
    {
        // Each key is compared with its already corrected neighbour, so one change of sign runs on
        // down the track. After a first key of (0, -32767), a key (0, 32767) has a negative
        // product and becomes (0, -32767) too.
        int64_t dot = 0;
        for (int c = 0; c < components; c++)
            dot += static_cast<int64_t>(keys[j * components + c]) * keys[(j - 1) * components + c];
        if (dot < 0)
        {
            for (int c = 0; c < components; c++)
                keys[j * components + c] = static_cast<int16_t>(-keys[j * components + c]);
        }
    }
}

// Fills a track from the file: key count, frame indices when there are two or more keys, then the
// stored components. No keys is a valid result. On false the track may be partly filled and must
// be dropped.
bool XAnim_ReadRotTrack(XFileReader &reader, const ClipLayout &layout, bool is2D, bool flip, RotTrack *track)
{
    const int keyCount = reader.U16();
    track->keyCount = keyCount;
    if (reader.Failed())
        return false;
    if (keyCount == 0)
        return true;
    if (keyCount >= 2 && !XAnim_ReadFrameIndices(reader, layout, keyCount, &track->frames))
        return false;
    // 2D keys store only z and 3D keys x, y, z; the last component is derived from them.
    const int stored = is2D ? 1 : 3;
    // The length is checked before the vector grows, so the key count of a damaged file does not
    // cause a large allocation.
    if (!reader.Need(static_cast<int64_t>(keyCount) * stored * 2))
        return false;
    const int components = is2D ? 2 : 4;
    track->keys.resize(static_cast<size_t>(keyCount) * components);
    for (int i = 0; i < keyCount; i++)
    {
        int16_t *key = &track->keys[static_cast<size_t>(i) * components];
        int64_t sum = 0;
        for (int c = 0; c < stored; c++)
        {
            key[c] = reader.I16();
            sum += static_cast<int64_t>(key[c]) * key[c];
        }
        key[stored] = XAnim_QuatW(sum);
    }
    // The flip bit turns the whole one-key track, or the first key of a
    // longer one (continuity carries the rest).
    if (flip)
    {
        // A quaternion and its negative are the same rotation, so this changes only the sign that
        // interpolation works with. It has to come before the continuity pass, which takes its
        // sign from the first key.
        for (int c = 0; c < components; c++)
            track->keys[static_cast<size_t>(c)] = static_cast<int16_t>(-track->keys[static_cast<size_t>(c)]);
    }
    if (keyCount >= 2)
        XAnim_MakeKeysContinuous(track->keys, components);
    return true;
}

// A single key is three plain floats. More keys are stored as steps in a box: frame indices, key
// width, box minimum, box size, then the keys.
bool XAnim_ReadTransTrack(XFileReader &reader, const ClipLayout &layout, TransTrack *track)
{
    const int keyCount = reader.U16();
    track->keyCount = keyCount;
    if (reader.Failed())
        return false;
    if (keyCount == 0)
        return true;
    if (keyCount == 1)
    {
        for (float &value : track->single)
            value = reader.F32();
        return !reader.Failed();
    }
    if (!XAnim_ReadFrameIndices(reader, layout, keyCount, &track->frames))
        return false;
    track->smallKeys = reader.U8() != 0;
    for (float &value : track->mins)
        value = reader.F32();
    // Folds the key width into the size. For small keys a size of 51 becomes 0.2 a step, so key 10
    // lies 2 units above the minimum.
    const float unit = track->smallKeys ? XANIM_SMALL_KEY_UNIT : XANIM_KEY_UNIT;
    for (float &value : track->size)
        value = reader.F32() * unit;
    if (!reader.Need(static_cast<int64_t>(keyCount) * 3 * (track->smallKeys ? 1 : 2)))
        return false;
    track->keys.resize(static_cast<size_t>(keyCount) * 3);
    // Small keys are widened to 16 bits here and narrowed again when packed, so both widths share
    // one vector.
    for (uint16_t &value : track->keys)
        value = track->smallKeys ? reader.U8() : reader.U16();
    return true;
}

// An empty vector gives a null pointer and takes no memory, so a null array in the clip goes with
// a count of 0.
template <typename T>
T *XAnim_AllocArray(XAllocFn alloc, const std::vector<T> &values)
{
    if (values.empty())
        return nullptr;
    T *array = static_cast<T *>(alloc(static_cast<int>(values.size() * sizeof(T))));
    std::memcpy(array, values.data(), values.size() * sizeof(T));
    return array;
}

void XAnim_WriteInlineIndices(uint8_t *at, const std::vector<uint16_t> &frames, bool byteIndices)
{
    for (size_t i = 0; i < frames.size(); i++)
    {
        if (byteIndices)
        {
            at[i] = static_cast<uint8_t>(frames[i]);
        }
        else
        {
            // The target is a plain byte address, so the value is copied bytewise and needs no
            // 16-bit alignment.
            const uint16_t value = frames[i];
            std::memcpy(at + i * 2, &value, 2);
        }
    }
}

// Returns null for a track without keys, which sampling takes as no rotation. A single key is kept
// in the struct itself; longer tracks get a separate key array and an index list behind the
// struct.
XAnimRootRotation *XAnim_BuildDeltaRot(const RotTrack &track, bool byteIndices, XAllocFn alloc)
{
    if (track.keyCount == 0)
        return nullptr;
    if (track.keyCount == 1)
    {
        auto *rot = static_cast<XAnimRootRotation *>(alloc(sizeof(XAnimRootRotation)));
        rot->size = 0;
        rot->constant[0] = track.keys[0];
        rot->constant[1] = track.keys[1];
        return rot;
    }
    // The index list shares the struct's allocation: 10 keys need 10 more bytes with byte indices
    // and 20 with 16-bit ones.
    const int indexBytes = track.keyCount * (byteIndices ? 1 : 2);
    auto *rot = static_cast<XAnimRootRotation *>(alloc(static_cast<int>(sizeof(XAnimRootRotation)) + indexBytes));
    // Holds the number of the last key, not the count. Multi-key tracks thus have at least 1 here,
    // and 0 is left to mean a constant.
    rot->size = static_cast<uint16_t>(track.keyCount - 1);
    rot->frames = static_cast<int16_t(*)[2]>(alloc(track.keyCount * 4));
    std::memcpy(rot->frames, track.keys.data(), static_cast<size_t>(track.keyCount) * 4);
    // XAnim_SampleDelta finds the list at this same address, so a change of layout must be made in
    // both places.
    XAnim_WriteInlineIndices(reinterpret_cast<uint8_t *>(rot) + sizeof(XAnimRootRotation), track.frames, byteIndices);
    return rot;
}

XAnimRootTranslation *XAnim_BuildDeltaTrans(const TransTrack &track, bool byteIndices, XAllocFn alloc)
{
    if (track.keyCount == 0)
        return nullptr;
    if (track.keyCount == 1)
    {
        // size is not written for a single key, yet sampling tests it for 0, so alloc must hand
        // out zeroed memory.
        auto *trans = static_cast<XAnimRootTranslation *>(alloc(sizeof(XAnimRootTranslation)));
        for (int c = 0; c < 3; c++)
            trans->constant[c] = track.single[c];
        return trans;
    }
    const int indexBytes = track.keyCount * (byteIndices ? 1 : 2);
    auto *trans =
        static_cast<XAnimRootTranslation *>(alloc(static_cast<int>(sizeof(XAnimRootTranslation)) + indexBytes));
    trans->size = static_cast<uint16_t>(track.keyCount - 1);
    // Tells XAnim_TransKeyComponent whether the keys are bytes or 16-bit values; it must agree
    // with the array allocated below.
    trans->smallSteps = track.smallKeys ? 1 : 0;
    for (int c = 0; c < 3; c++)
    {
        trans->keys.mins[c] = track.mins[c];
        trans->keys.range[c] = track.size[c];
    }
    if (track.smallKeys)
    {
        auto *keys = static_cast<uint8_t *>(alloc(track.keyCount * 3));
        for (size_t i = 0; i < track.keys.size(); i++)
            keys[i] = static_cast<uint8_t>(track.keys[i]);
        trans->keys.frames = keys;
    }
    else
    {
        auto *keys = static_cast<uint16_t *>(alloc(track.keyCount * 6));
        std::memcpy(keys, track.keys.data(), track.keys.size() * sizeof(uint16_t));
        trans->keys.frames = keys;
    }
    XAnim_WriteInlineIndices(reinterpret_cast<uint8_t *>(trans) + sizeof(XAnimRootTranslation), track.frames,
                             byteIndices);
    return trans;
}

// Bones are later sorted by this number and counted with it, so the order of the kind constants is
// also the order of the packed data.
int XAnim_RotKind(const ClipBone &bone)
{
    if (bone.rot.keyCount == 0)
        return XANIM_ROT_NONE;
    if (bone.is2D)
        return bone.rot.keyCount == 1 ? XANIM_ROT_2D_ONE : XANIM_ROT_2D_KEYS;
    return bone.rot.keyCount == 1 ? XANIM_ROT_3D_ONE : XANIM_ROT_3D_KEYS;
}

int XAnim_TransKind(const ClipBone &bone)
{
    if (bone.trans.keyCount == 0)
        return XANIM_TRANS_NONE;
    // Only multi-key tracks are split by key width; a one-key track is kept as floats and has no
    // packed keys.
    if (bone.trans.keyCount == 1)
        return XANIM_TRANS_ONE;
    return bone.trans.smallKeys ? XANIM_TRANS_SMALL_KEYS : XANIM_TRANS_KEYS;
}

// The flat arrays of a clip, filled in the order evaluation walks them.
struct ClipPacking
{
    std::vector<uint8_t> byteData;
    std::vector<int16_t> shortData;
    std::vector<float> floatData;
    std::vector<int16_t> shortKeys;
    std::vector<uint8_t> byteKeys;
    std::vector<uint16_t> frameIndices;
    bool byteIndices = true;

    // lastKey and, with 16-bit indices, the list itself (up to 64 keys) or
    // a coarse table of every 256th index and the last index.
    void PushIndexShorts(const std::vector<uint16_t> &frames)
    {
        const int keyCount = static_cast<int>(frames.size());
        // Stores the number of the last key, with either index width. Byte indices themselves go
        // to byteData.
        shortData.push_back(static_cast<int16_t>(keyCount - 1));
        if (byteIndices)
            return;
        if (keyCount - 1 < XANIM_SHORT_INDEX_LIST_MAX)
        {
            for (uint16_t frame : frames)
                shortData.push_back(static_cast<int16_t>(frame));
            return;
        }
        // The shorts get entries 0, 256, 512 and so on, then the last index, and PushFullList
        // stores the complete list. 600 keys give (598 >> 8) + 1 = 3 coarse entries, then frame
        // 599's entry. With 257 keys only entry 0 is coarse, so the last key is not stored twice.
        const int coarse = ((keyCount - 2) >> 8) + 1;
        for (int i = 0; i < coarse; i++)
            shortData.push_back(static_cast<int16_t>(frames[static_cast<size_t>(i) * XANIM_COARSE_STEP]));
        shortData.push_back(static_cast<int16_t>(frames.back()));
    }
    void PushIndexBytes(const std::vector<uint16_t> &frames)
    {
        for (uint16_t frame : frames)
            byteData.push_back(static_cast<uint8_t>(frame));
    }
    void PushFullList(const std::vector<uint16_t> &frames)
    {
        // Must test the same limit as PushIndexShorts, so that a list goes here exactly when only
        // its coarse table went to the shorts. Callers pass multi-key tracks only, so size() - 1
        // does not wrap.
        if (!byteIndices && frames.size() - 1 >= XANIM_SHORT_INDEX_LIST_MAX)
            frameIndices.insert(frameIndices.end(), frames.begin(), frames.end());
    }
};

bool XAnim_RotHasKeys(const ClipBone &bone)
{
    return bone.rotKind == XANIM_ROT_2D_KEYS || bone.rotKind == XANIM_ROT_3D_KEYS;
}

bool XAnim_TransHasKeys(const ClipBone &bone)
{
    return bone.transKind == XANIM_TRANS_SMALL_KEYS || bone.transKind == XANIM_TRANS_KEYS;
}

// Visits the bones in the order given (the clip's bone order or its
// translation order).
template <typename Visit>
void XAnim_ForEachBone(const std::vector<ClipBone> &bones, const std::vector<int> &order, Visit visit)
{
    for (int b : order)
        visit(bones[static_cast<size_t>(b)]);
}

// Appends the tracks array by array, with nothing stored to mark where a bone's data starts. A
// reader has to take each array in this same order, so moving, adding or dropping a pass here
// changes the clip format.
void XAnim_PackTracks(const std::vector<ClipBone> &bones, const std::vector<int> &clipOrder,
                      const std::vector<int> &transOrder, ClipPacking *pack)
{
    // The shorts hold three runs: index data of multi-key rotations, then one-key rotations, then
    // index data of translations.
    XAnim_ForEachBone(bones, clipOrder, [pack](const ClipBone &bone) {
        if (XAnim_RotHasKeys(bone))
            pack->PushIndexShorts(bone.rot.frames);
    });
    XAnim_ForEachBone(bones, clipOrder, [pack](const ClipBone &bone) {
        if (bone.rotKind == XANIM_ROT_2D_ONE || bone.rotKind == XANIM_ROT_3D_ONE)
            pack->shortData.insert(pack->shortData.end(), bone.rot.keys.begin(), bone.rot.keys.end());
    });
    XAnim_ForEachBone(bones, transOrder, [pack](const ClipBone &bone) {
        if (XAnim_TransHasKeys(bone))
            pack->PushIndexShorts(bone.trans.frames);
    });

    // Rotation indices come first in the bytes. With 16-bit indices this run is absent, and the
    // bytes hold bone numbers only.
    if (pack->byteIndices)
    {
        XAnim_ForEachBone(bones, clipOrder, [pack](const ClipBone &bone) {
            if (XAnim_RotHasKeys(bone))
                pack->PushIndexBytes(bone.rot.frames);
        });
    }
    for (int b : transOrder)
    {
        const ClipBone &bone = bones[static_cast<size_t>(b)];
        // Translations have an order of their own, so each bone, even one without translation
        // keys, writes its place in the clip order. If file bones 0, 1, 2 sort to 1, 2, 0, file
        // bone 0 writes a 2.
        const auto clipIndex = std::find(clipOrder.begin(), clipOrder.end(), b) - clipOrder.begin();
        pack->byteData.push_back(static_cast<uint8_t>(clipIndex));
        // The byte indices follow directly behind the bone number, so the two alternate within
        // this run.
        if (pack->byteIndices && XAnim_TransHasKeys(bone))
            pack->PushIndexBytes(bone.trans.frames);
    }

    // Rotation keys fill the front of the 16-bit keys and wide translation keys follow; small
    // translation keys have an array to themselves.
    XAnim_ForEachBone(bones, clipOrder, [pack](const ClipBone &bone) {
        if (XAnim_RotHasKeys(bone))
            pack->shortKeys.insert(pack->shortKeys.end(), bone.rot.keys.begin(), bone.rot.keys.end());
    });
    XAnim_ForEachBone(bones, transOrder, [pack](const ClipBone &bone) {
        if (bone.transKind == XANIM_TRANS_KEYS)
        {
            for (uint16_t value : bone.trans.keys)
                pack->shortKeys.push_back(static_cast<int16_t>(value));
        }
        else if (bone.transKind == XANIM_TRANS_SMALL_KEYS)
        {
            for (uint16_t value : bone.trans.keys)
                pack->byteKeys.push_back(static_cast<uint8_t>(value));
        }
    });

    // Six floats for each multi-key translation, minimum then step size; the three floats of each
    // one-key translation come after all of these.
    XAnim_ForEachBone(bones, transOrder, [pack](const ClipBone &bone) {
        if (XAnim_TransHasKeys(bone))
        {
            pack->floatData.insert(pack->floatData.end(), bone.trans.mins, bone.trans.mins + 3);
            pack->floatData.insert(pack->floatData.end(), bone.trans.size, bone.trans.size + 3);
        }
    });
    XAnim_ForEachBone(bones, transOrder, [pack](const ClipBone &bone) {
        if (bone.transKind == XANIM_TRANS_ONE)
            pack->floatData.insert(pack->floatData.end(), bone.trans.single, bone.trans.single + 3);
    });

    // Long index lists go out in the same order as their coarse tables, rotations before
    // translations.
    XAnim_ForEachBone(bones, clipOrder, [pack](const ClipBone &bone) {
        if (XAnim_RotHasKeys(bone))
            pack->PushFullList(bone.rot.frames);
    });
    XAnim_ForEachBone(bones, transOrder, [pack](const ClipBone &bone) {
        if (XAnim_TransHasKeys(bone))
            pack->PushFullList(bone.trans.frames);
    });
}

uint16_t XAnim_InternText(const char *text)
{
    // The size passed on counts the terminating zero, hence the + 1.
    return static_cast<uint16_t>(Scr_InternStringOfSize(0, text, 0, static_cast<int>(std::strlen(text)) + 1));
}

void XAnim_PrintDamaged(const char *name)
{
    Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: xanim '%s' is truncated or damaged\n", name);
}
}  // namespace

// Returns null, after an error line for the cases checked here, when the file cannot be used.
// alloc provides the clip and all its arrays, and must return zeroed memory because counters and
// unset fields are relied on to start at 0.
XAnimClip *XAnimLoadFile(const char *name, XAllocFn alloc)
{
    XFileBuffer file;
    if (!XFile_ReadWhole("xanim", "xanim", name, &file))
        return nullptr;
    const int length = file.length;
    XFileReader reader(file.data, length);
    const int version = reader.I16();
    if (reader.Failed())
    {
        XAnim_PrintDamaged(name);
        return nullptr;
    }
    if (version != XANIM_FILE_VERSION)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: xanim '%s' out of date (version %d, expecting %d)\n", name,
                                version, XANIM_FILE_VERSION);
        return nullptr;
    }
    const int fileFrames = reader.U16();
    const int numBones = reader.U16();
    const uint8_t flags = reader.U8();
    const uint8_t clipType = reader.U8();
    const int16_t frameRate = reader.I16();
    // One check covers the five header reads above, before any of the values is used.
    if (reader.Failed())
    {
        XAnim_PrintDamaged(name);
        return nullptr;
    }
    if (numBones > XANIM_MAX_BONES)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: xanim '%s' has more than %d bones\n", name, XANIM_MAX_BONES);
        return nullptr;
    }
    const bool looping = (flags & 1) != 0;
    const bool hasDelta = (flags & 2) != 0;
    ClipLayout layout;
    // A looping clip has one more key place, for the frame that closes the loop. 30 frames in the
    // file give 31 places and a last frame of 30 when looping, and 30 places with a last frame of
    // 29 otherwise.
    layout.keyLimit = looping ? fileFrames + 1 : fileFrames;
    if (layout.keyLimit == 0)
    {
        // A non-looping clip of no frames has no last frame to run to.
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: xanim '%s' has no frames\n", name);
        return nullptr;
    }
    layout.frameCount = layout.keyLimit - 1;
    layout.byteIndices = layout.keyLimit <= XANIM_BYTE_INDEX_KEY_LIMIT;

    // Stays true when a section is absent. Once a read fails, the later sections are skipped and
    // the shared check below reports the file.
    bool ok = true;
    RotTrack deltaRot;
    TransTrack deltaTrans;
    // The root rotation is a two-component track (about the vertical axis).
    if (hasDelta)
        ok = XAnim_ReadRotTrack(reader, layout, true, false, &deltaRot) &&
             XAnim_ReadTransTrack(reader, layout, &deltaTrans);

    std::vector<ClipBone> bones(static_cast<size_t>(numBones));
    if (ok && numBones > 0)
    {
        // One bit for each bone, rounded up to whole bytes: 9 bones take 2.
        const int bitBytes = (numBones + 7) / 8;
        std::vector<uint8_t> flipBits(static_cast<size_t>(bitBytes));
        std::vector<uint8_t> flatBits(static_cast<size_t>(bitBytes));
        reader.ReadBytes(flipBits.data(), bitBytes);
        reader.ReadBytes(flatBits.data(), bitBytes);
        for (int i = 0; i < numBones; i++)
        {
            ClipBone &bone = bones[static_cast<size_t>(i)];
            // Bone 10 is bit 2 of byte 1. The lowest bit of a byte belongs to the first of its
            // eight bones.
            bone.flip = (flipBits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1;
            bone.is2D = (flatBits[static_cast<size_t>(i >> 3)] >> (i & 7)) & 1;
            bone.name = reader.String();
        }
        // The file lists all bone names before the first track, so the tracks need a second loop.
        for (int i = 0; i < numBones && ok; i++)
        {
            ClipBone &bone = bones[static_cast<size_t>(i)];
            ok = XAnim_ReadRotTrack(reader, layout, bone.is2D, bone.flip, &bone.rot) &&
                 XAnim_ReadTransTrack(reader, layout, &bone.trans);
            bone.rotKind = XAnim_RotKind(bone);
            bone.transKind = XAnim_TransKind(bone);
        }
    }
    std::vector<ClipNote> notes;
    if (ok)
    {
        const uint8_t noteCount = reader.U8();
        if (noteCount > XANIM_MAX_FILE_NOTES)
        {
            ok = false;
        }
        else
        {
            notes.resize(noteCount);
            for (ClipNote &note : notes)
            {
                note.name = reader.String();
                note.frame = reader.U16();
            }
        }
    }
    // The last point where the file can be refused. No memory has been taken from alloc so far, so
    // a refusal leaves no half-built clip behind.
    if (!ok || reader.Failed())
    {
        XAnim_PrintDamaged(name);
        return nullptr;
    }

    auto *clip = static_cast<XAnimClip *>(alloc(sizeof(XAnimClip)));
    clip->numBones = static_cast<uint8_t>(numBones);
    clip->looping = looping ? 1 : 0;
    clip->hasRootMotion = hasDelta ? 1 : 0;
    clip->headerByte = clipType;
    clip->frameRate = static_cast<float>(frameRate);
    clip->numFrames = static_cast<uint16_t>(layout.frameCount);
    // Plays of the whole clip in a second: 60 frames at 30 a second give 0.5. A clip with a single
    // key place has no length, and 0 avoids dividing by zero.
    clip->frequency = layout.frameCount ? clip->frameRate / static_cast<float>(layout.frameCount) : 0.0f;
    if (hasDelta)
    {
        clip->rootMotion = static_cast<XAnimRootMotion *>(alloc(sizeof(XAnimRootMotion)));
        clip->rootMotion->rotation = XAnim_BuildDeltaRot(deltaRot, layout.byteIndices, alloc);
        clip->rootMotion->translation = XAnim_BuildDeltaTrans(deltaTrans, layout.byteIndices, alloc);
    }

    // Clip bone order: by rotation kind, file order within a kind; the
    // translation data follows the translation kinds, clip order within one.
    std::vector<int> clipOrder(static_cast<size_t>(numBones));
    for (int i = 0; i < numBones; i++)
        clipOrder[static_cast<size_t>(i)] = i;
    // The sort must be stable, since bones of equal kind are told apart only by their place in the
    // order.
    std::stable_sort(clipOrder.begin(), clipOrder.end(), [&](int a, int b) {
        return bones[static_cast<size_t>(a)].rotKind < bones[static_cast<size_t>(b)].rotKind;
    });
    // Starting from the clip order, not the file order, is what makes bones of equal translation
    // kind follow the clip order.
    std::vector<int> transOrder = clipOrder;
    std::stable_sort(transOrder.begin(), transOrder.end(), [&](int a, int b) {
        return bones[static_cast<size_t>(a)].transKind < bones[static_cast<size_t>(b)].transKind;
    });
    for (const ClipBone &bone : bones)
    {
        // These counts are the only record of where one kind ends and the next begins in the
        // packed arrays. They count up from the zeroed memory of alloc.
        clip->rotationBoneCounts[bone.rotKind]++;
        // The subtraction makes the index start at 0, so XANIM_TRANS_SMALL_KEYS has to remain the
        // lowest translation kind.
        clip->translationBoneCounts[bone.transKind - XANIM_TRANS_SMALL_KEYS]++;
    }
    if (numBones)
    {
        clip->boneNames = static_cast<uint16_t *>(alloc(numBones * static_cast<int>(sizeof(uint16_t))));
        // Names are stored in clip order, so name i belongs to the i-th packed rotation and to
        // bone number i in the translation data.
        for (int i = 0; i < numBones; i++)
            clip->boneNames[i] = XAnim_InternText(bones[static_cast<size_t>(clipOrder[static_cast<size_t>(i)])].name);
    }

    // One more than the file holds, for the closing "end". The limit of 254 file notes keeps this
    // within a byte.
    clip->notifyCount = static_cast<uint8_t>(notes.size() + 1);
    clip->notifies = static_cast<XAnimNotify *>(alloc(clip->notifyCount * static_cast<int>(sizeof(XAnimNotify))));
    for (size_t i = 0; i < notes.size(); i++)
    {
        clip->notifies[i].name = XAnim_InternText(notes[i].name);
        // Notes are kept as a fraction of the clip: frame 15 of 30 becomes 0.5. In a clip without
        // length they all fall at 0.
        clip->notifies[i].time =
            layout.frameCount ? static_cast<float>(notes[i].frame) / static_cast<float>(layout.frameCount) : 0.0f;
    }
    // Written behind the file's notes, so the stable sort leaves it after any note that is also at
    // 1.0.
    clip->notifies[notes.size()].name = XAnim_InternText("end");
    clip->notifies[notes.size()].time = 1.0f;
    // The notify and note-list walks go through the notes in time order, so a
    // file's notes are kept in that order (equal times as the file gives them,
    // the final "end" after the notes at 1.0).
    std::stable_sort(clip->notifies, clip->notifies + clip->notifyCount,
                     [](const XAnimNotify &a, const XAnimNotify &b) { return a.time < b.time; });

    ClipPacking pack;
    // Must be set before packing, as it decides which arrays receive the frame indices.
    pack.byteIndices = layout.byteIndices;
    XAnim_PackTracks(bones, clipOrder, transOrder, &pack);
    clip->dataByteCount = static_cast<uint16_t>(pack.byteData.size());
    clip->dataShortCount = static_cast<uint16_t>(pack.shortData.size());
    clip->dataIntCount = static_cast<uint16_t>(pack.floatData.size());
    clip->frameDataByteCount = static_cast<uint16_t>(pack.byteKeys.size());
    clip->frameDataIntCount = 0;
    clip->frameDataShortCount = static_cast<int32_t>(pack.shortKeys.size());
    clip->indexCount = static_cast<int32_t>(pack.frameIndices.size());
    clip->dataBytes = XAnim_AllocArray(alloc, pack.byteData);
    clip->dataShorts = XAnim_AllocArray(alloc, pack.shortData);
    // The values are floats kept bit for bit in an integer array; a reader must take them back as
    // floats, not convert them.
    clip->dataInts = reinterpret_cast<int32_t *>(XAnim_AllocArray(alloc, pack.floatData));
    clip->frameDataShorts = XAnim_AllocArray(alloc, pack.shortKeys);
    clip->frameDataBytes = XAnim_AllocArray(alloc, pack.byteKeys);
    clip->indices = XAnim_AllocArray(alloc, pack.frameIndices);
    return clip;
}

// Gives back one reference for each bone name and note, matching the one intern call each had in
// XAnimLoadFile. notifyCount includes "end", so that string is released too.
void XAnim_ReleaseClipStrings(XAnimClip *clip, int instance)
{
    for (int i = 0; i < clip->numBones; i++)
        Scr_StringRelease(instance, clip->boneNames[i]);
    for (int i = 0; i < clip->notifyCount; i++)
        Scr_StringRelease(instance, clip->notifies[i].name);
}

XAnimClip *XAnim_FindRawClip(const char *name)
{
    return static_cast<XAnimClip *>(Hunk_LookupFileData(FILEDATA_ANIMATION, name));
}

XAnimClip *XAnim_FindZoneClip(const char *name) { return DB_LookupXAssetHeader(ASSET_TYPE_XANIM, name, true).xanim; }

void *XAnim_HunkAlloc(int size) { return Hunk_AllocAlign(size, 4); }

// --- Root motion -----------------------------------------------------------------------------------

namespace
{
int XAnim_FrameAt(const uint8_t *indices, bool byteIndices, int key)
{
    if (byteIndices)
        return indices[key];
    uint16_t value;
    // Copied bytewise, as the list was written, so the address need not be aligned.
    std::memcpy(&value, indices + key * 2, 2);
    return value;
}

// The key interval k (idx[k] <= frame < idx[k + 1]) of a list of lastKey + 1
// rising frame indices, kept inside the list.
int XAnim_FindInterval(const uint8_t *indices, bool byteIndices, int lastKey, int frame)
{
    // The search stops at lastKey - 1, so the caller can always read key k + 1.
    return XAnim_BisectKeys(0, lastKey - 1, frame,
                            [indices, byteIndices](int key) { return XAnim_FrameAt(indices, byteIndices, key); });
}

// The interval and the fraction into it of a time on a multi-key track.
int XAnim_KeyAt(const XAnimClip *clip, const uint8_t *indices, int lastKey, float time, float *fraction)
{
    const bool byteIndices = XAnim_UsesByteIndices(clip);
    // On 30 frames, time 0.5 is position 15. With keys at 0, 10, 20, 30 that gives interval 1 and
    // a fraction of (15 - 10) / 10 = 0.5.
    const float position = time * static_cast<float>(clip->numFrames);
    const int frame = static_cast<int>(position);
    const int k = XAnim_FindInterval(indices, byteIndices, lastKey, frame);
    const int from = XAnim_FrameAt(indices, byteIndices, k);
    const int to = XAnim_FrameAt(indices, byteIndices, k + 1);
    *fraction = to > from ? (position - static_cast<float>(from)) / static_cast<float>(to - from) : 0.0f;
    return k;
}

// Returns the raw step, not a position; the caller applies mins and range.
float XAnim_TransKeyComponent(const XAnimRootTranslation *trans, int key, int c)
{
    if (trans->smallSteps)
        return static_cast<const uint8_t *>(trans->keys.frames)[key * 3 + c];
    return static_cast<const uint16_t *>(trans->keys.frames)[key * 3 + c];
}
}  // namespace

// Gives the root's rotation and position at a time from 0 to 1. rotation receives z and w still
// scaled by 32767, and translation must have room for four floats, since the fourth is set to 0.
void XAnim_SampleDelta(const XAnimClip *clip, float time, float *rotation, float *translation)
{
    const XAnimRootRotation *rot = clip->rootMotion ? clip->rootMotion->rotation : nullptr;
    if (!rot)
    {
        rotation[0] = 0.0f;
        // No rotation is z = 0 with a full w, in the same scale as the stored keys.
        rotation[1] = 32767.0f;
    }
    else if (rot->size == 0)
    {
        rotation[0] = rot->constant[0];
        rotation[1] = rot->constant[1];
    }
    else if (time == 1.0f || clip->numFrames == 0)
    {
        // No interval starts at the end of the clip, so the last key is returned directly. This
        // branch also keeps clips without length away from the interval search.
        rotation[0] = rot->frames[rot->size][0];
        rotation[1] = rot->frames[rot->size][1];
    }
    else
    {
        const auto *indices = reinterpret_cast<const uint8_t *>(rot) + sizeof(XAnimRootRotation);
        float f;
        const int k = XAnim_KeyAt(clip, indices, rot->size, time, &f);
        for (int c = 0; c < 2; c++)
        {
            const float from = rot->frames[k][c];
            // Plain linear blending works because the loader made neighbouring keys agree in sign.
            // The result is not brought back to unit length.
            rotation[c] = from + f * (rot->frames[k + 1][c] - from);
        }
    }

    translation[3] = 0.0f;
    const XAnimRootTranslation *trans = clip->rootMotion ? clip->rootMotion->translation : nullptr;
    if (!trans)
    {
        translation[0] = translation[1] = translation[2] = 0.0f;
        return;
    }
    if (trans->size == 0)
    {
        for (int c = 0; c < 3; c++)
            translation[c] = trans->constant[c];
        return;
    }
    if (time == 1.0f || clip->numFrames == 0)
    {
        for (int c = 0; c < 3; c++)
            translation[c] =
                trans->keys.mins[c] + trans->keys.range[c] * XAnim_TransKeyComponent(trans, trans->size, c);
        return;
    }
    const auto *indices = reinterpret_cast<const uint8_t *>(trans) + sizeof(XAnimRootTranslation);
    float f;
    const int k = XAnim_KeyAt(clip, indices, trans->size, time, &f);
    for (int c = 0; c < 3; c++)
    {
        const float from = XAnim_TransKeyComponent(trans, k, c);
        // The blend is made in key steps and scaled afterwards, so the minimum and the range are
        // applied just once.
        const float q = from + (XAnim_TransKeyComponent(trans, k + 1, c) - from) * f;
        translation[c] = trans->keys.mins[c] + trans->keys.range[c] * q;
    }
}

// Adds the weighted movement from t0 to t1 to accum, so several clips can be summed before the
// result is stored. frameChoice picks the facing the translation is expressed in: 0 for the one at
// t0, otherwise the one at t1.
void XAnim_AccumDeltaBetweenTimes(const XAnimClip *clip, XAnimDeltaAccum *accum, int frameChoice, float weight,
                                  float t0, float t1)
{
    float rot0[2], rot1[2], trans0[4], trans1[4];
    XAnim_SampleDelta(clip, t0, rot0, trans0);
    XAnim_SampleDelta(clip, t1, rot1, trans1);
    const XAnimRootTranslation *trans = clip->rootMotion ? clip->rootMotion->translation : nullptr;
    // When a looping clip passes its end, the travel of a whole loop is added. For a steady 100
    // units a loop, going from 0.9 to 0.1 gives 10 + 100 - 90 = 20 instead of -80. A constant
    // translation has no travel to add.
    if (clip->looping && t0 > t1 && trans && trans->size != 0)
    {
        for (int c = 0; c < 3; c++)
            trans1[c] += trans->keys.range[c] *
                         (XAnim_TransKeyComponent(trans, trans->size, c) - XAnim_TransKeyComponent(trans, 0, c));
    }
    // The turn from rot0 to rot1: the inverse of the first times the second, for rotations about
    // the vertical axis. Two equal samples of (0, 32767) add 0 to rotZ and the full weight to
    // rotW.
    accum->rotZ += weight * (rot0[1] * rot1[0] - rot0[0] * rot1[1]) * XANIM_DELTA_ROT_UNIT;
    accum->rotW += weight * (rot0[1] * rot1[1] + rot0[0] * rot1[0]) * XANIM_DELTA_ROT_UNIT;

    float d[3];
    for (int c = 0; c < 3; c++)
        d[c] = weight * (trans1[c] - trans0[c]);
    const float *frame = frameChoice ? rot1 : rot0;
    const float z = frame[0];
    const float w = frame[1];
    float x = d[0];
    float y = d[1];
    // Dividing by the squared length cancels both the 32767 scale and the shortening caused by
    // blending. A zero rotation has no direction, so the movement is then left unturned.
    const float lengthSq = z * z + w * w;
    if (lengthSq != 0.0f)
    {
        const float s = 2.0f / lengthSq;
        // Turns the movement back by the chosen facing, into the root's own axes. At a quarter
        // turn z equals w, and a movement of (0, 1) becomes (1, 0). Height is not affected by a
        // turn about the vertical axis.
        x = (1.0f - s * z * z) * d[0] + s * z * w * d[1];
        y = (1.0f - s * z * z) * d[1] - s * z * w * d[0];
    }
    accum->weight += weight;
    accum->trans[0] += x;
    accum->trans[1] += y;
    accum->trans[2] += d[2];
}

// Measures a single entry at full weight, in the facing at t0. Only an entry without children
// whose clip has root motion gives a movement; any other gets the result of XAnim_NoDelta, so
// children are not blended here.
void XAnim_CalcDeltaBetweenTimes(const XAnimSet *set, int index, float *rotation, float *translation, float t0,
                                 float t1)
{
    const XAnimEntry &entry = set->entries[index];
    if (entry.childCount == 0 && entry.parts && entry.parts->hasRootMotion)
    {
        XAnimDeltaAccum accum = {};
        XAnim_AccumDeltaBetweenTimes(entry.parts, &accum, 0, 1.0f, t0, t1);
        XAnim_StoreDelta(accum, rotation, translation);
        return;
    }
    XAnim_NoDelta(rotation, translation);
}
