// Animation sets: the entries of one animation tree definition (entry 0 the
// root), the construction calls of the anim-tree loader, the "void" clip
// that stands in for a missing one, the sync-group setup with its checks,
// and the entry queries that scripts and the player simulation make.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/com_startup.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstddef>
#include <cstring>

namespace
{
// Fills a set as a flat array of entries: a blend holds a consecutive run of children by index,
// while a leaf (child count 0) holds a clip. XAnimCreateAnims has to come first, then XAnimBlend
// and XAnimCreate describe the entries, and XAnim_SetupNodeSync runs last because it reads the
// finished child counts and clips. Clips have to be loaded, or defaulted through
// XAnim_FindPartsOrDefault, before XAnimCreate looks them up. The queries read the finished array
// by index without checking it against the entry count.
constexpr const char *XANIM_DEFAULT_CLIP = "void";
constexpr const char *XANIM_DEFAULT_LOOP_CLIP = "void_loop";

// Creation and release both take their size from here, so the size passed to the free function
// equals the one allocated for the same count.
int XAnim_SetAllocSize(int count)
{
    return static_cast<int>(offsetof(XAnimSet, entries)) + count * static_cast<int>(sizeof(XAnimEntry));
}

char *XAnim_CopyDebugName(const char *name)
{
    const size_t length = std::strlen(name) + 1;
    char *copy = static_cast<char *>(Hunk_AllocFromDebugArena(static_cast<int>(length)));
    std::memcpy(copy, name, length);
    return copy;
}

// Both conditions matter: the flag is set again whenever the node pool is initialised, so a set
// created while it was off has no name array even if it is on now.
void XAnim_StoreDebugName(XAnimSet *set, int index, const char *name)
{
    if (xanim_debugNamesKept && set->debugNames)
        set->debugNames[index] = XAnim_CopyDebugName(name);
}

// The clip of a name as the loaded assets give it: the zone's asset (or its
// default), or the clip that a file load registered.
XAnimClip *XAnim_LookupClip(const char *name)
{
    if (Com_UsingFastFiles())
        return XAnim_FindZoneClip(name);
    return XAnim_FindRawClip(name);
}

// With fast files the asset database answers by clip name; otherwise the answer is the mark that
// XAnim_FindPartsOrDefault puts on its copies of the void clip.
bool XAnim_IsDefaultCopy(const XAnimClip *clip)
{
    if (Com_UsingFastFiles())
        return DB_XAssetUsesDefault(ASSET_TYPE_XANIM, clip->name);
    return clip->isDefault != 0;
}

const char *XAnim_SetNameText(const XAnimSet *set) { return set->name ? set->name : ""; }

// Carries the kind of a sync group down from its master: nested blends receive the flag, and
// leaves are checked to loop or not loop as the group does. A blend that already has a sync flag
// is an error, because groups may not lie inside one another.
void XAnim_SyncEntry(XAnimSet *set, int index, bool looping)
{
    XAnimEntry &entry = set->entries[index];
    if (entry.childCount)
    {
        if (entry.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC))
        {
            int steps = 0;
            for (int i = index; set->entries[i].childCount; i = set->entries[i].blend.firstChild)
                steps++;
            Com_RaiseError(ERR_DROP, "\025duplicate specification of animation sync in '%s', %d nodes above '%s'",
                           XAnim_SetNameText(set), steps, XAnim_DisplayNameOfEntry(set, index));
        }
        // A nested blend gets the loop or nonloop flag but not the master flag, which stays with
        // the blend where the group begins.
        entry.blend.flags =
            static_cast<uint16_t>(entry.blend.flags | (looping ? XANIM_FLAG_LOOPSYNC : XANIM_FLAG_NONLOOPSYNC));
        for (int n = 0; n < entry.childCount; n++)
            XAnim_SyncEntry(set, entry.blend.firstChild + n, looping);
        return;
    }
    XAnimClip *clip = entry.parts;
    if ((clip->looping != 0) == looping)
        return;
    // A defaulted clip says nothing about how the missing animation would loop, so a mismatch is
    // no error here. This entry alone is pointed at the looping default; the clip it held stays
    // unchanged.
    if (XAnim_IsDefaultCopy(clip))
    {
        XAnimClip *replacement;
        if (Com_UsingFastFiles())
        {
            replacement = XAnim_FindZoneClip(XANIM_DEFAULT_LOOP_CLIP);
        }
        else
        {
            // The result is not used: the call makes sure the clip is loaded, and the lookup after
            // it fetches the clip by name.
            XAnim_FindPartsOrDefault(XANIM_DEFAULT_LOOP_CLIP, XAnim_HunkAlloc);
            replacement = XAnim_FindRawClip(XANIM_DEFAULT_LOOP_CLIP);
        }
        if (!replacement)
            Com_RaiseError(ERR_DROP,
                           "\025Cannot find 'xanim/%s'.\nThis is a default xanim file that you should have.\n",
                           XANIM_DEFAULT_LOOP_CLIP);
        entry.parts = replacement;
        return;
    }
    // A clip that was really found and disagrees with its group ends here. The group's kind picks
    // the message: a looping group means that the clip does not loop.
    if (looping)
        Com_RaiseError(ERR_DROP, "\025animation '%s' in '%s' cannot be sync looping and nonlooping",
                       XAnim_DisplayNameOfEntry(set, index), XAnim_SetNameText(set));
    Com_RaiseError(ERR_DROP, "\025animation '%s' in '%s' cannot be sync nonlooping and looping",
                   XAnim_DisplayNameOfEntry(set, index), XAnim_SetNameText(set));
}

// Searches downwards for the topmost blend with a sync flag on each branch. Once one is found,
// XAnim_SyncEntry takes over its whole subtree, so this search goes no deeper there.
void XAnim_SetupSyncNodes(XAnimSet *set, int index)
{
    XAnimEntry &entry = set->entries[index];
    const int sync = entry.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC);
    if (!sync)
    {
        for (int n = 0; n < entry.childCount; n++)
        {
            const int child = entry.blend.firstChild + n;
            if (set->entries[child].childCount)
                XAnim_SetupSyncNodes(set, child);
        }
        return;
    }
    if (sync == (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC))
        Com_RaiseError(ERR_DROP, "\025animation cannot be sync looping and sync nonlooping");
    entry.blend.flags = static_cast<uint16_t>(entry.blend.flags | XANIM_FLAG_SYNC_MASTER);
    const bool looping = sync == XANIM_FLAG_LOOPSYNC;
    for (int n = 0; n < entry.childCount; n++)
        XAnim_SyncEntry(set, entry.blend.firstChild + n, looping);
}

// Null for a blend lets the note queries treat blends and clips without notes alike.
const XAnimClip *XAnim_LeafClip(const XAnimSet *set, int index)
{
    const XAnimEntry &entry = set->entries[index];
    return entry.childCount ? nullptr : entry.parts;
}
}  // namespace

// --- Construction ---------------------------------------------------------------------------------

XAnimSet *XAnimCreateAnims(const char *name, int count, XAllocFn alloc)
{
    const int size = XAnim_SetAllocSize(count);
    auto *set = static_cast<XAnimSet *>(alloc(size));
    // Zeroing makes each entry a childless one with parent 0 and no clip until it is described. It
    // also leaves the name pointers null when debug names are not kept.
    std::memset(set, 0, static_cast<size_t>(size));
    set->count = static_cast<uint32_t>(count);
    if (xanim_debugNamesKept)
    {
        set->name = XAnim_CopyDebugName(name);
        set->debugNames =
            static_cast<const char **>(Hunk_AllocFromDebugArena(count * static_cast<int>(sizeof(const char *))));
        std::memset(set->debugNames, 0, static_cast<size_t>(count) * sizeof(const char *));
    }
    // Only a set that lies in the hunk is recorded there; a set from another allocator is left to
    // its owner.
    if (Hunk_ContainsPointer(set))
        Hunk_AddAnonymousFileData(FILEDATA_ANIM_SET, set, alloc);
    return set;
}

// The entries are cleared before the array pointer, since they are reached through it. Display
// names afterwards fall back to clip names and entry numbers.
void XAnim_FreeSetDebugNames(XAnimSet *set)
{
    if (set->name)
        Com_EmptyTempHook();
    set->name = nullptr;
    if (!set->debugNames)
        return;
    for (uint32_t i = 0; i < set->count; i++)
    {
        if (set->debugNames[i])
            Com_EmptyTempHook();
        set->debugNames[i] = nullptr;
    }
    Com_EmptyTempHook();
    set->debugNames = nullptr;
}

void XAnimBlend(XAnimSet *set, int index, const char *name, int firstChild, int childCount, int flags)
{
    XAnimEntry &entry = set->entries[index];
    entry.childCount = static_cast<uint16_t>(childCount);
    entry.blend.flags = static_cast<uint16_t>(flags);
    entry.blend.firstChild = static_cast<uint16_t>(firstChild);
    // The children form one unbroken run: first child 5 with count 3 makes entries 5, 6 and 7
    // children of this one. The run must lie inside the set, as it is not checked here.
    for (int n = 0; n < childCount; n++)
        set->entries[firstChild + n].parent = static_cast<uint16_t>(index);
    if (childCount && (flags & XANIM_FLAG_ADDITIVE))
    {
        // The walk follows parent links already stored, so ancestors have to be described before
        // their descendants for their flags to be seen. It stops on reaching entry 0, whose own
        // flags are not tested.
        for (int ancestor = entry.parent; ancestor != 0; ancestor = set->entries[ancestor].parent)
        {
            const XAnimEntry &above = set->entries[ancestor];
            if (above.childCount && (above.blend.flags & XANIM_FLAG_ADDITIVE))
                Com_RaiseError(ERR_DROP, "\025Do not nest additives");
        }
    }
    XAnim_StoreDebugName(set, index, name);
}

// Looks a clip up but does not load it, so the clip must be available beforehand; a name without a
// clip is a drop error.
void XAnimCreate(XAnimSet *set, int index, const char *name)
{
    XAnimEntry &entry = set->entries[index];
    entry.leafMark = 1;
    entry.childCount = 0;
    entry.parts = XAnim_LookupClip(name);
    if (!entry.parts)
        Com_RaiseError(ERR_DROP, "\025Cannot find xanim '%s'", name);
    XAnim_StoreDebugName(set, index, name);
}

XAnimClip *XAnim_FindPartsOrDefault(const char *name, XAllocFn alloc)
{
    if (XAnimClip *clip = XAnim_LookupClip(name))
        return clip;
    XAnimClip *clip = XAnimLoadFile(name, alloc);
    if (!clip)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_ANIM,
                                  "WARNING: Couldn't find xanim '%s', using default xanim '%s' instead\n", name,
                                  XANIM_DEFAULT_CLIP);
        XAnimClip *fallback = XAnim_LookupClip(XANIM_DEFAULT_CLIP);
        if (!fallback)
        {
            fallback = XAnimLoadFile(XANIM_DEFAULT_CLIP, alloc);
            if (!fallback)
            {
                Com_RaiseError(ERR_DROP, "\025Cannot find xanim '%s'.", XANIM_DEFAULT_CLIP);
                return nullptr;
            }
            fallback->name = Hunk_StoreFileData(FILEDATA_ANIMATION, XANIM_DEFAULT_CLIP, fallback, alloc);
        }
        // The missing animation gets its own clip record, so it can carry the requested name and
        // the default mark while the void clip keeps its own.
        clip = static_cast<XAnimClip *>(alloc(sizeof(XAnimClip)));
        std::memcpy(clip, fallback, sizeof(XAnimClip));
        // A byte copy does not raise any string counts. The copy therefore takes its own reference
        // to each bone name and note name, so that releasing one clip does not take the strings
        // from the other.
        for (int i = 0; i < clip->numBones; i++)
            Scr_StringAddRef(clip->boneNames[i], 0);
        for (int i = 0; i < clip->notifyCount; i++)
            Scr_StringAddRef(clip->notifies[i].name, 0);
        clip->isDefault = 1;
    }
    clip->name = Hunk_StoreFileData(FILEDATA_ANIMATION, name, clip, alloc);
    return clip;
}

void XAnim_SetupNodeSync(XAnimSet *set) { XAnim_SetupSyncNodes(set, 0); }

int XAnim_LeafDurationMs(const XAnimSet *set, int index)
{
    const XAnimClip *clip = set->entries[index].parts;
    // A clip of frame rate 0 has no length in time that an integer can hold.
    if (clip->frameRate == 0.0f)
        return 0;
    // The fraction is cut off, not rounded: 45 frames at rate 30 give 1500, and 10 frames at rate
    // 30 give 333. The index must be that of a leaf.
    return static_cast<int>(static_cast<float>(clip->numFrames) / clip->frameRate * 1000.0f);
}

// Names go first because the set's memory is still needed to reach them. Without a free function
// the names are dropped and the memory stays with the caller.
void XAnim_ReleaseAnimSet(XAnimSet *set, void (*freeFn)(void *set, int size, int user), int user)
{
    XAnim_FreeSetDebugNames(set);
    if (freeFn)
        freeFn(set, XAnim_SetAllocSize(static_cast<int>(set->count)), user);
}

bool XAnim_DebugNamesKept() { return xanim_debugNamesKept; }

// --- Queries ------------------------------------------------------------------------------------------

const char *XAnim_SetName(const XAnimSet *set) { return set->name; }

int XAnim_SetEntryCount(const XAnimSet *set) { return static_cast<int>(set->count); }

XAnimSet *XAnim_AnimSetOfTree(const XAnimTree *tree) { return tree->anims; }

bool XAnim_TreeHasRoot(const XAnimTree *tree) { return tree->root != 0; }

int XAnim_ChildCount(const XAnimSet *set, int index) { return set->entries[index].childCount; }

// Children are consecutive, so with first child 5 the child number 2 is entry 7. The number is not
// checked against the child count.
int XAnim_NthChildIndex(const XAnimSet *set, int index, int n) { return set->entries[index].blend.firstChild + n; }

bool XAnim_IsLeafAnim(const XAnimSet *set, int index) { return set->entries[index].childCount == 0; }

// A blend counts as looping by its sync flag alone: without that flag the answer is false even if
// all clips below it loop.
bool XAnim_EntryLoops(const XAnimSet *set, int index)
{
    const XAnimEntry &entry = set->entries[index];
    if (entry.childCount)
        return (entry.blend.flags & XANIM_FLAG_LOOPSYNC) != 0;
    return entry.parts->looping != 0;
}

const char *XAnim_EntryName(const XAnimSet *set, int index)
{
    const XAnimEntry &entry = set->entries[index];
    return entry.childCount ? "" : entry.parts->name;
}

// With debug names, a leaf on a default clip is shown as missing. Without them, a blend has no
// text of its own and is shown by its number, such as 12, and a leaf by its clip name.
const char *XAnim_DisplayNameOfEntry(const XAnimSet *set, int index)
{
    const XAnimEntry &entry = set->entries[index];
    if (set->debugNames)
    {
        const char *name = set->debugNames[index] ? set->debugNames[index] : "";
        if (!entry.childCount && XAnim_IsDefaultCopy(entry.parts))
            return Com_FormatTemp("^3%s (missing)", name);
        return name;
    }
    if (entry.childCount)
        return Com_FormatTemp("%i", index);
    return entry.parts->name;
}

float XAnim_LeafDurationSec(const XAnimSet *set, int index)
{
    const XAnimClip *clip = set->entries[index].parts;
    return static_cast<float>(clip->numFrames) / clip->frameRate;
}

// The first note of that name wins. The index output may be null, and it is left untouched when
// nothing is found.
bool XAnim_FindNote(const XAnimSet *set, int index, uint32_t noteName, int *noteIndex)
{
    // A blend entry has no notes.
    const XAnimClip *clip = XAnim_LeafClip(set, index);
    if (!clip || !clip->notifies)
        return false;
    for (int i = 0; i < clip->notifyCount; i++)
    {
        if (clip->notifies[i].name == noteName)
        {
            if (noteIndex)
                *noteIndex = i;
            return true;
        }
    }
    return false;
}

void XAnim_PushNoteTimes(const XAnimSet *set, int index, uint32_t noteName)
{
    const XAnimClip *clip = XAnim_LeafClip(set, index);
    if (!clip || !clip->notifies)
        return;
    // Does not stop at the first match: a name that occurs twice in the clip yields two times, in
    // the order of the clip's notes.
    for (int i = 0; i < clip->notifyCount; i++)
    {
        if (clip->notifies[i].name != noteName)
            continue;
        Scr_PushFloat(clip->notifies[i].time, 0);
        Scr_AppendArrayValue(0);
    }
}

// Clearing the index makes a second call do nothing, so the pool setup can call this before it
// interns the string again.
void XAnim_ReleaseEndString()
{
    if (!xanim_endString)
        return;
    Scr_StringRelease(0, xanim_endString);
    xanim_endString = 0;
}

uint16_t XAnim_EndString() { return xanim_endString; }

int XAnim_TreeEntryCount(const XAnimTree *tree) { return static_cast<int>(tree->anims->count); }

int XAnim_TreeSize() { return static_cast<int>(sizeof(XAnimTree)); }

int XAnim_LeafFrameCount(const XAnimSet *set, int index) { return set->entries[index].parts->numFrames; }

int XAnim_LeafClipType(const XAnimSet *set, int index) { return set->entries[index].parts->headerByte; }

// Blends nested in a sync group count too, since XAnim_SyncEntry gives them the group's flag.
bool XAnim_IsLeafOrSynced(const XAnimSet *set, int index)
{
    const XAnimEntry &entry = set->entries[index];
    return entry.childCount == 0 || (entry.blend.flags & (XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC)) != 0;
}
