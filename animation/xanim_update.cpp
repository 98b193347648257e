// The per-frame update of a tree: the weight pass moves weights toward
// their goals, the time pass advances times by rate and clip frequency
// (sync groups share one time), notetracks passed on the way reach the
// script engine as notifies on the entity, and nodes with weight and goal
// weight 0 are pruned.  In step mode each call stops just past the next
// notetrack so that scripts can act between notes.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The note is pushed first because the notify takes it as its one argument, which the final 1
// counts.
void XAnim_DefaultNotify(int entityNumber, uint16_t notifyName, uint16_t note)
{
    Scr_PushStringId(note, 0);
    Scr_NotifyEntity(0, entityNumber, 0, notifyName, 1);
}

void XAnim_DefaultRunWaitingThreads() { Scr_RunWaitingThreads(0); }
}  // namespace

const XAnimScriptSeams xanim_defaultScriptSeams = {XAnim_DefaultNotify, XAnim_DefaultRunWaitingThreads};
// The update calls scripts only through this copy, so changing its pointers redirects the calls,
// and the constant above can restore them.
XAnimScriptSeams xanim_scriptSeams = xanim_defaultScriptSeams;

namespace
{
// An inner node with either bit owns a time that its whole subtree follows; without them it only
// scales the seconds handed to its children.
constexpr uint16_t XANIM_SYNC_BITS = XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC;
// XAnim_UpdateWeightsAndTime hands its caller's flags straight to the time pass, so these values
// are part of its interface: 1 notifies scripts, 2 fills the note list, 3 does both.
constexpr int XANIM_FLAG_NOTIFY = 1;
constexpr int XANIM_FLAG_COLLECT = 2;

// The time a non-looping anim stops at for one frame before reaching 1.
float XAnim_AlmostOne()
{
    // These bits are the float two steps below 1, or 1 - 2^-23, about 0.99999988.
    const uint32_t bits = 0x3f7ffffe;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// A copy of a node's place in its clip, now and at the start of the frame. The full position is
// cycles + time, so 2 cycles and 0.25 is 2.25 clip lengths.
struct TimeBlock
{
    float time;
    float oldTime;
    uint16_t cycles;
    uint16_t oldCycles;
};

// Returns a copy, so the block handed to children keeps its values while nodes are being written.
TimeBlock XAnim_BlockOf(const XAnimTreeNode &node) { return {node.time, node.oldTime, node.cycles, node.oldCycles}; }

// One list shared by all instances. Only the first xanim_noteCount entries are valid, and each
// XAnim_UpdateTime or XAnim_UpdateWeightsAndTime starts it afresh.
XAnimNoteInfo xanim_noteList[XANIM_NOTE_LIST_SIZE];
int xanim_noteCount;

// The instance whose stepped update continues (the last call returned 1);
// a clip that rests at its end sends "end" once per frame, not once per step.
const DObj *xanim_steppingDObj;
// True only inside an XAnim_UpdateTime call that continues a stepped frame.
bool xanim_stepContinues;

// Adds a note, keeping the list ordered by fraction (after equal ones).
// The list keeps the 512 earliest notes; later ones are dropped.
void XAnim_AddNote(const char *name, int notifyType, float fraction)
{
    // The list has no lock, so only the main thread may write it; notes found on other threads are
    // dropped.
    if (!Sys_OnMainThread())
        return;
    int at = xanim_noteCount;
    while (at > 0 && xanim_noteList[at - 1].fraction > fraction)
        at--;
    // Reached only when the list is full and no entry in it is later than the new note.
    if (at >= XANIM_NOTE_LIST_SIZE)
        return;
    // With a full list the shift starts at the last slot and overwrites its entry, so the latest
    // note makes room for the earlier one.
    const int last = std::min(xanim_noteCount, XANIM_NOTE_LIST_SIZE - 1);
    for (int i = last; i > at; i--)
        xanim_noteList[i] = xanim_noteList[i - 1];
    xanim_noteList[at] = {name, notifyType, fraction};
    if (xanim_noteCount < XANIM_NOTE_LIST_SIZE)
        xanim_noteCount++;
}

const char *XAnim_NoteText(uint16_t name)
{
    // A string id without text becomes an empty string, so list entries hold no null name.
    const char *text = Scr_StringText(name, 0);
    return text ? text : "";
}

// The clip whose notetracks drive a node's notifies.
const XAnimClip *XAnim_DrivingClip(const DObj *dobj, const XAnimTreeNode &node)
{
    // A leaf uses its own clip, an inner node the one named by syncLeafAnim, where 0 means none. A
    // clip without notetracks also gives null, so callers can count on at least one note.
    const XAnimClip *clip = nullptr;
    if (XAnim_IsLeafNode(node))
        clip = node.parts;
    else if (node.syncLeafAnim)
        clip = dobj->tree->anims->entries[node.syncLeafAnim].parts;
    return clip && clip->notifyCount ? clip : nullptr;
}

// The first notetrack at or after a time.
int XAnim_NoteCursor(XAnimTreeNode &node, const XAnimClip *clip, float a)
{
    // The cursor is cached in the node and -1 marks it stale. The cache does not check the time it
    // was made for, so code that changes node.time must also set noteCursor to -1.
    if (node.noteCursor < 0)
    {
        // If no note lies at or after the time, the last index is returned: with notes at 0.2 and
        // 0.6 and a time of 0.7 the result is 1. Callers detect this by finding that note's time
        // below their own.
        int best = clip->notifyCount - 1;
        float bestTime = 2.0f;
        for (int i = 0; i < clip->notifyCount; i++)
        {
            const float t = clip->notifies[i].time;
            if (t >= a && t < bestTime)
            {
                best = i;
                bestTime = t;
            }
        }
        node.noteCursor = static_cast<int16_t>(best);
    }
    return node.noteCursor;
}

void XAnim_Notify(const DObj *dobj, const XAnimTreeNode &node, uint16_t note)
{
    // entityRef holds the entity number plus one, which leaves 0 to mean no entity.
    xanim_scriptSeams.notifyEntity(dobj->entityRef - 1, node.notifyName, note);
}

// Sends the notes between node.time and the new time b, so it must run before node.time is
// overwritten. The start is included and the end is not, so a note exactly at b waits for the next
// move, which starts there. The loops stop at the first note past b and so need the notes sorted
// by time.
void XAnim_NotifyNotetracks(const DObj *dobj, XAnimTreeNode &node, float b)
{
    const float a = node.time;
    if (!dobj->entityRef || !node.notifyName)
        return;
    // A clip resting at its end has no notes left to pass and reports "end" instead, but only in
    // the first step of a stepped frame.
    if (a == 1.0f)
    {
        if (!xanim_stepContinues)
            XAnim_Notify(dobj, node, xanim_endString);
        return;
    }
    const XAnimClip *clip = XAnim_DrivingClip(dobj, node);
    if (!clip)
    {
        // Without notetracks the only event is the end of the clip, reached by wrapping or by
        // arriving at 1.
        if (b < a || b == 1.0f)
            XAnim_Notify(dobj, node, xanim_endString);
        return;
    }
    const int count = clip->notifyCount;
    const XAnimNotify *notes = clip->notifies;
    const int n = XAnim_NoteCursor(node, clip, a);
    const float nTime = notes[n].time;
    if (b < a)
    {
        if (b <= nTime)
        {
            if (nTime < a)
                return;
            // On a wrap the rest of the clip comes first, then its beginning. Moving from 0.8 to
            // 0.2 with notes at 0.1 and 0.9 sends 0.9, then 0.1.
            for (int i = n; i < count; i++)
                XAnim_Notify(dobj, node, notes[i].name);
            for (int i = 0; i < count && notes[i].time < b; i++)
                XAnim_Notify(dobj, node, notes[i].name);
            return;
        }
        for (int i = n; i < count && (i == n || notes[i].time < b); i++)
            XAnim_Notify(dobj, node, notes[i].name);
        return;
    }
    if (b == 1.0f)
    {
        if (nTime < a)
            return;
        // Arriving at 1 has no upper limit, so a note placed exactly at 1 is sent too.
        for (int i = n; i < count; i++)
            XAnim_Notify(dobj, node, notes[i].name);
        return;
    }
    // Nothing is due if the next note is at or past b, or if the cursor fell back to a note
    // already behind.
    if (b <= nTime || nTime < a)
        return;
    for (int i = n; i < count && notes[i].time < b; i++)
    {
        // Lets the threads woken by the previous note run before the next one is sent, so scripts
        // see the notes one at a time.
        if (i != n)
            xanim_scriptSeams.runWaitingThreads();
        XAnim_Notify(dobj, node, notes[i].name);
    }
}

// Lists the notes between oldTime and time, so it must run after the new time is stored. Each gets
// its place in the move as a fraction of delta, which callers ensure is not 0. Unlike the notifies
// it starts from the frame's beginning, so a later step of the same frame lists the earlier notes
// again.
void XAnim_CollectNotes(const XAnimTreeNode &node, float delta)
{
    const float t0 = node.oldTime;
    const float t1 = node.time;
    if (t0 == 1.0f)
    {
        XAnim_AddNote("end", node.notifyType, 1.0f);
        return;
    }
    if (!XAnim_IsLeafNode(node))
    {
        // An inner node lists only its end, at the part of the move that was needed to reach 1.
        if (t1 < t0 || t1 == 1.0f)
            XAnim_AddNote("end", node.notifyType, (1.0f - t0) / delta);
        return;
    }
    const XAnimClip *clip = node.parts;
    if (!clip->notifyCount)
        return;
    const XAnimNotify *notes = clip->notifies;
    const int count = clip->notifyCount;
    for (int i = 0; i < count; i++)
    {
        const float t = notes[i].time;
        const bool wrapped = t1 < t0;
        // After a wrap or on arrival at 1 everything from t0 to the clip's end was passed;
        // otherwise t1 is the excluded limit.
        if (t >= t0 && (wrapped || t1 == 1.0f || t < t1))
            XAnim_AddNote(XAnim_NoteText(notes[i].name), node.notifyType, (t - t0) / delta);
    }
    if (t1 < t0)
    {
        // Notes after the wrap lie one clip length further on. From 0.9 with a delta of 0.2, a
        // note at 0.95 gets 0.25 and one at 0.05 gets (0.05 - 0.9 + 1) / 0.2 = 0.75.
        for (int i = 0; i < count && notes[i].time < t1; i++)
            XAnim_AddNote(XAnim_NoteText(notes[i].name), node.notifyType, (notes[i].time - t0 + 1.0f) / delta);
    }
}

// Works from the leaves up, so a parent can go once its children have gone. A nonzero keep spares
// nodes with weight, but a weightless node turns it to 0 for its subtree, where weight no longer
// counts. A node with a goal weight stays, and so do its ancestors.
void XAnim_PruneNode(XAnimTree *tree, uint16_t index, int keep)
{
    XAnimTreeNode &node = xanim_nodes[index];
    const int k = node.weight != 0.0f ? keep : 0;
    for (uint16_t child = node.firstChild; child;)
    {
        // The sibling link is read first because the call may free the child.
        const uint16_t next = xanim_nodes[child].nextSibling;
        XAnim_PruneNode(tree, child, k);
        child = next;
    }
    // firstChild is read again here, since the loop may have removed the last child.
    if (!node.firstChild && k == 0 && node.goalWeight == 0.0f)
        XAnim_FreeNode(tree, index);
}

void XAnim_PruneChildren(XAnimTree *tree, uint16_t index, int keep)
{
    for (uint16_t child = xanim_nodes[index].firstChild; child;)
    {
        const uint16_t next = xanim_nodes[child].nextSibling;
        XAnim_PruneNode(tree, child, keep);
        child = next;
    }
}

// --- The weight pass ---------------------------------------------------------------------------

bool XAnim_UpdateWeightsNode(uint16_t index, const TimeBlock &block, float seconds, bool parentActive)
{
    XAnimTreeNode &node = xanim_nodes[index];
    bool active = false;
    if (parentActive)
    {
        if (seconds < node.blendTime)
        {
            // Taking this share of the remaining way while blendTime shrinks gives a straight
            // ramp. From 0 to 1 with 0.2 s left, updates of 0.05 s add 1 * 0.05 / 0.2, then 0.75 *
            // 0.05 / 0.15, which is 0.25 each time.
            node.weight += (node.goalWeight - node.weight) * seconds / node.blendTime;
            // Gives a node that is fading in a small weight at once, even in an update of 0
            // seconds, so it counts as active and is not treated as weightless. With a goal of 0
            // the result is 0.
            if (node.weight < 1.0000001e-06f)
                node.weight = node.goalWeight * 0.001f;
            node.blendTime -= seconds;
        }
        else
        {
            // The blend ends within this update. This branch also takes a blendTime of 0, which
            // keeps it out of the division above.
            node.weight = node.goalWeight;
            node.blendTime = 0.0f;
        }
        active = node.weight != 0.0f;
    }
    else
    {
        // Below a weightless parent a blend could not be seen, so the weight goes straight to its
        // goal.
        node.weight = node.goalWeight;
        node.blendTime = 0.0f;
    }
    node.weightSet = 0;

    bool below = false;
    const bool master = !XAnim_IsLeafNode(node) && (node.blend.flags & XANIM_FLAG_SYNC_MASTER);
    if (XAnim_IsLeafNode(node))
    {
        // A leaf with frequency 0 does not advance and so does not count as playing.
        below = node.parts->frequency != 0.0f;
    }
    else
    {
        const TimeBlock own = XAnim_BlockOf(node);
        // The |= makes the call for each child even when an earlier one already returned true; a
        // short-circuiting || would leave the later siblings without their update.
        for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
            below |= XAnim_UpdateWeightsNode(child, master ? own : block, seconds, active);
    }
    if (active && below)
    {
        // A playing node starts its frame here: the position it has reached becomes the base of
        // the next move.
        node.oldTime = node.time;
        node.oldCycles = node.cycles;
        return true;
    }
    if (!master)
    {
        // An idle node takes the position of its master, or the start if it has none, and so joins
        // the group in step when it gets weight. The cursor belongs to the old time and is
        // dropped.
        if (node.time != block.time || node.cycles != block.cycles)
        {
            node.time = block.time;
            node.cycles = block.cycles;
            node.noteCursor = -1;
        }
    }
    else if ((node.time != 0.0f || node.cycles != 0) && node.cycles == node.oldCycles)
    {
        // A master whose cycle count changed in the last frame skips this once. The assignments
        // below make the two counts equal, so a later idle update can reset it.
        XAnim_ResetNodeTime(index);
    }
    node.oldTime = node.time;
    node.oldCycles = node.cycles;
    return false;
}

// --- The time pass -------------------------------------------------------------------------------

// Advances a time by delta: a looping anim wraps and counts cycles, a
// non-looping one stops just short of 1 for one frame, then at 1.
void XAnim_AdvanceTime(float oldTime, float delta, bool looping, float *newTime, uint16_t *newCycles)
{
    *newTime = oldTime + delta;
    // The cycle count is written only on a wrap, so the caller must have set it beforehand.
    if (*newTime < 1.0f)
        return;
    if (!looping)
    {
        // From 0.95 with a delta of 0.1 the first frame stops at 0.99999988, and the next,
        // starting there, gives 1.
        const float almostOne = XAnim_AlmostOne();
        *newTime = oldTime >= almostOne ? 1.0f : almostOne;
        return;
    }
    // Whole cycles are taken at once: a time of 2^24 or more has no
    // fraction left, so taking them one by one would never end.  The count
    // of cycles wraps at 16 bits as it would one at a time.
    if (!std::isfinite(*newTime))
    {
        *newTime = 0.0f;
        // Infinity and NaN both end up here, as NaN also fails the test against 1. The cycle count
        // stays as it was.
        return;
    }
    // A sum of 2.25 leaves 0.25 and adds 2 cycles. The fmod keeps the value within the range of
    // the integer cast however large it is.
    const float whole = std::floor(*newTime);
    *newTime -= whole;
    *newCycles = static_cast<uint16_t>(*newCycles + static_cast<uint32_t>(std::fmod(whole, 65536.0f)));
}

// The time and cycles a node reaches moving by delta from its old time;
// false when that would take it back in time (time never moves backwards
// within a frame).
bool XAnim_StepForward(const XAnimTreeNode &node, float delta, bool looping, float *newTime, uint16_t *newCycles)
{
    *newCycles = node.oldCycles;
    // Moves start at oldTime, not at time, so repeated steps within a frame each cover the
    // distance from its beginning.
    XAnim_AdvanceTime(node.oldTime, delta, looping, newTime, newCycles);
    // Compares cycles + time on both sides. Going from 0.5 to 0.4 in the same cycle is refused, as
    // 0.1 > 0; going to 0.1 one cycle later is accepted, as 0.4 is not above 1.
    return !(node.time - *newTime > static_cast<float>(*newCycles - node.cycles));
}

void XAnim_SyncChildTime(const DObj *dobj, uint16_t index, const TimeBlock &master, int flags, float delta);

// Moves the node on by delta from its old time (notifying and collecting the
// notes it passes as the flags ask); false, leaving it as it is, when that
// would take it back in time.
inline bool XAnim_AdvanceNodeTime(const DObj *dobj, XAnimTreeNode &node, float delta, bool looping, int flags)
{
    float newTime;
    uint16_t newCycles;
    if (!XAnim_StepForward(node, delta, looping, &newTime, &newCycles))
        return false;
    // The notifies need the old node.time as their start, the collecting below needs the new one,
    // so the assignments must stay between the two.
    if (flags & XANIM_FLAG_NOTIFY)
        XAnim_NotifyNotetracks(dobj, node, newTime);
    node.time = newTime;
    node.cycles = newCycles;
    node.noteCursor = -1;
    if (flags & XANIM_FLAG_COLLECT)
        XAnim_CollectNotes(node, delta);
    return true;
}

// A node without weight takes no time: its children go, and the node too
// once it has none left and is not fading in.  True when it was weightless.
inline bool XAnim_PruneWeightless(XAnimTree *tree, uint16_t index, const XAnimTreeNode &node)
{
    if (node.weight != 0.0f)
        return false;
    // With keep at 0 only descendants with a goal weight, and the nodes above them, survive.
    XAnim_PruneChildren(tree, index, 0);
    // The node may be gone after this, so callers return at once when the result is true.
    if (!node.firstChild && node.goalWeight == 0.0f)
        XAnim_FreeNode(tree, index);
    return true;
}

void XAnim_UpdateNodeTime(const DObj *dobj, uint16_t index, int flags, float seconds)
{
    XAnimTree *tree = dobj->tree;
    XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_PruneWeightless(tree, index, node))
        return;
    // A node that is fading out still moves but sends and lists nothing, and neither does its
    // subtree.
    if (node.goalWeight == 0.0f)
        flags = 0;
    if (XAnim_IsLeafNode(node))
    {
        const XAnimClip *clip = node.parts;
        // Frequency is in clip lengths per second: a rate of 2, a frequency of 0.5 and 0.1 s move
        // the time by 0.1.
        const float delta = node.rate * clip->frequency * seconds;
        if (delta == 0.0f)
            return;
        XAnim_AdvanceNodeTime(dobj, node, delta, clip->looping != 0, flags);
        return;
    }
    if (!(node.blend.flags & XANIM_SYNC_BITS))
    {
        const float childSeconds = seconds * node.rate;
        if (childSeconds == 0.0f)
        {
            // Stopped children need no time, but those that have faded out must still go; keep 1
            // spares the ones with weight.
            XAnim_PruneChildren(tree, index, 1);
            return;
        }
        for (uint16_t child = node.firstChild; child;)
        {
            const uint16_t next = xanim_nodes[child].nextSibling;
            XAnim_UpdateNodeTime(dobj, child, flags, childSeconds);
            child = next;
        }
        return;
    }
    // The group moves as one at the average speed of its weighted children.
    const float delta = seconds * XAnim_AverageFrequency(index) * node.rate;
    if (delta == 0.0f)
    {
        XAnim_PruneChildren(tree, index, 1);
        return;
    }
    if (!XAnim_AdvanceNodeTime(dobj, node, delta, (node.blend.flags & XANIM_FLAG_LOOPSYNC) != 0, flags))
        return;
    // Taken after the move, so it holds both the frame's start and the new time for the children
    // to copy.
    const TimeBlock block = XAnim_BlockOf(node);
    for (uint16_t child = node.firstChild; child;)
    {
        const uint16_t next = xanim_nodes[child].nextSibling;
        XAnim_SyncChildTime(dobj, child, block, flags, delta);
        child = next;
    }
}

// Gives the subtree the master's time; the rates, frequencies and sync bits of the nodes below
// play no part here.
void XAnim_SyncChildTime(const DObj *dobj, uint16_t index, const TimeBlock &master, int flags, float delta)
{
    XAnimTree *tree = dobj->tree;
    XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_PruneWeightless(tree, index, node))
        return;
    if (node.goalWeight == 0.0f)
        flags = 0;
    // A node that did not start the frame with the group is first put at the group's start, so it
    // passes the same stretch of notes. In later steps of a frame the old values already agree,
    // and the node goes on from where the last step left it.
    if (node.oldTime != master.oldTime || node.oldCycles != master.oldCycles)
    {
        node.time = master.oldTime;
        node.oldTime = master.oldTime;
        node.cycles = master.oldCycles;
        node.oldCycles = master.oldCycles;
        node.noteCursor = -1;
    }
    if (flags & XANIM_FLAG_NOTIFY)
        XAnim_NotifyNotetracks(dobj, node, master.time);
    node.time = master.time;
    node.cycles = master.cycles;
    node.noteCursor = -1;
    if (flags & XANIM_FLAG_COLLECT)
        XAnim_CollectNotes(node, delta);
    for (uint16_t child = node.firstChild; child;)
    {
        const uint16_t next = xanim_nodes[child].nextSibling;
        XAnim_SyncChildTime(dobj, child, master, flags, delta);
        child = next;
    }
}

// --- The fraction of a step until the next notify ---------------------------------------------

// The fraction of a move from oldTime (by delta, to newTime) at which the
// first notify of the node lies; 1 for none.  Notes the node has already
// passed in this frame are not ahead of it.
float XAnim_NextNoteFraction(const DObj *dobj, XAnimTreeNode &node, float b, float delta)
{
    if (!dobj->entityRef || !node.notifyName || delta <= 0.0f)
        return 1.0f;
    const float a = node.time;
    // Positions are measured from oldTime with wraps counted in, to match the delta. From 0.9, a
    // node that has wrapped to 0.05 has gone 0.05 - 0.9 + 1 = 0.15.
    const float cyclesDone = static_cast<float>(node.cycles - node.oldCycles);
    const float progress = (a - node.oldTime) + cyclesDone;
    auto fractionAt = [&](float noteTime, bool afterWrap) {
        const float distance = (noteTime - node.oldTime) + cyclesDone + (afterWrap ? 1.0f : 0.0f);
        // A note at or behind the distance already covered was sent by an earlier step; stopping
        // for it again would keep the frame from getting on.
        if (distance <= progress)
            return 1.0f;
        return std::clamp(distance / delta, 0.0f, 1.0f);
    };
    if (a == 1.0f)
        return 1.0f;
    const XAnimClip *clip = XAnim_DrivingClip(dobj, node);
    // Without notetracks the one event to stop for is the clip's end at 1.
    if (!clip)
        return (b < a || b == 1.0f) ? fractionAt(1.0f, false) : 1.0f;
    const XAnimNotify *notes = clip->notifies;
    // The cursor found here stays cached for the notifies that follow, as node.time does not
    // change in between.
    const int n = XAnim_NoteCursor(node, clip, a);
    const float nTime = notes[n].time;
    if (b < a)
    {
        if (b <= nTime && nTime < a)
            return 1.0f;
        return fractionAt(nTime, false);
    }
    if (b == 1.0f)
        return nTime < a ? 1.0f : fractionAt(nTime, false);
    if (b <= nTime || nTime < a)
        return 1.0f;
    return fractionAt(nTime, false);
}

float XAnim_NextNoteFractionSynced(const DObj *dobj, uint16_t index, float b, float delta)
{
    XAnimTreeNode &node = xanim_nodes[index];
    float f = XAnim_NextNoteFraction(dobj, node, b, delta);
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        const XAnimTreeNode &c = xanim_nodes[child];
        // Nodes without weight or goal weight send no notes, so they must not shorten the step.
        if (c.weight != 0.0f && c.goalWeight != 0.0f)
            f = std::min(f, XAnim_NextNoteFractionSynced(dobj, child, b, delta));
    }
    return f;
}

// A trial run of XAnim_UpdateNodeTime that changes nothing in the nodes but their note cursors.
// Its cases and deltas have to match that function, or steps would stop at the wrong places.
float XAnim_NextNoteFractionNode(const DObj *dobj, uint16_t index, float seconds)
{
    XAnimTreeNode &node = xanim_nodes[index];
    if (node.weight == 0.0f || node.goalWeight == 0.0f)
        return 1.0f;
    if (XAnim_IsLeafNode(node))
    {
        const float delta = node.rate * node.parts->frequency * seconds;
        if (delta == 0.0f)
            return 1.0f;
        float newTime;
        uint16_t newCycles;
        if (!XAnim_StepForward(node, delta, node.parts->looping != 0, &newTime, &newCycles))
            return 1.0f;
        return XAnim_NextNoteFraction(dobj, node, newTime, delta);
    }
    if (!(node.blend.flags & XANIM_SYNC_BITS))
    {
        const float childSeconds = seconds * node.rate;
        float f = 1.0f;
        if (childSeconds == 0.0f)
            return f;
        // Fractions from different branches can be compared because each is a share of the same
        // seconds: a child at rate 2 whose note lies halfway through its doubled move still
        // reaches it at half the time.
        for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
            f = std::min(f, XAnim_NextNoteFractionNode(dobj, child, childSeconds));
        return f;
    }
    const float delta = seconds * XAnim_AverageFrequency(index) * node.rate;
    if (delta == 0.0f)
        return 1.0f;
    float newTime;
    uint16_t newCycles;
    if (!XAnim_StepForward(node, delta, (node.blend.flags & XANIM_FLAG_LOOPSYNC) != 0, &newTime, &newCycles))
        return 1.0f;
    return XAnim_NextNoteFractionSynced(dobj, index, newTime, delta);
}
}  // namespace

// The average frequency of the children by weight, each multiplied by its own rate. The node's own
// rate is left out, and callers multiply it in. Weights 1 and 3 with frequencies 1 and 0.5 at rate
// 1 give (1 + 1.5) / 4 = 0.625.
float XAnim_AverageFrequency(uint16_t index)
{
    const XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_IsLeafNode(node))
        return node.parts->frequency;
    float sum = 0.0f;
    float weights = 0.0f;
    for (uint16_t child = node.firstChild; child; child = xanim_nodes[child].nextSibling)
    {
        const XAnimTreeNode &c = xanim_nodes[child];
        if (c.weight == 0.0f)
            continue;
        const float frequency = XAnim_AverageFrequency(child);
        // Children that stand still are left out of the weights too, so they do not slow the
        // others down.
        if (frequency == 0.0f)
            continue;
        sum += c.weight * frequency * c.rate;
        weights += c.weight;
    }
    return weights != 0.0f ? sum / weights : 0.0f;
}

void XAnim_UpdateWeights(DObj *dobj, float seconds)
{
    // A new weight pass begins a new frame, so the next time step is no longer a continuation.
    if (xanim_steppingDObj == dobj)
        xanim_steppingDObj = nullptr;
    if (!dobj->tree || !dobj->tree->root)
        return;
    const TimeBlock zero = {};
    XAnim_UpdateWeightsNode(dobj->tree->root, zero, seconds, true);
}

// Returns 1 when it stopped after a note with time still left. The caller then calls again with
// the same full seconds, not the remainder, because each move is measured from the frame's start.
// The weight pass must not run between these steps, as it would move that start.
int XAnim_UpdateTime(DObj *dobj, float seconds, bool stepToNotify)
{
    xanim_noteCount = 0;
    xanim_stepContinues = xanim_steppingDObj == dobj;
    xanim_steppingDObj = nullptr;
    int result = 0;
    if (dobj->tree && dobj->tree->root)
    {
        const uint16_t root = dobj->tree->root;
        if (!stepToNotify)
        {
            XAnim_UpdateNodeTime(dobj, root, 0, seconds);
        }
        else
        {
            const float f = XAnim_NextNoteFractionNode(dobj, root, seconds);
            // The extra millisecond carries the step past the note, since a note exactly at the
            // end of a move is not sent. With 0.05 s and a fraction of 0.4 the step is 0.021 s.
            const float step = seconds * f + 0.001f;
            // If the note is so near the end that the step would exceed the frame, the whole frame
            // is taken: a fraction of 0.99 gives 0.0505 s, more than 0.05.
            if (f != 1.0f && seconds >= step)
            {
                XAnim_UpdateNodeTime(dobj, root, XANIM_FLAG_NOTIFY | XANIM_FLAG_COLLECT, step);
                result = 1;
            }
            else
            {
                XAnim_UpdateNodeTime(dobj, root, XANIM_FLAG_NOTIFY | XANIM_FLAG_COLLECT, seconds);
            }
        }
    }
    xanim_stepContinues = false;
    if (result)
        xanim_steppingDObj = dobj;
    return result;
}

// Runs both passes in one go without stepping; flags decides whether notes are sent, listed or
// both.
void XAnim_UpdateWeightsAndTime(DObj *dobj, float seconds, int flags)
{
    xanim_noteCount = 0;
    if (!dobj->tree || !dobj->tree->root)
        return;
    const TimeBlock zero = {};
    XAnim_UpdateWeightsNode(dobj->tree->root, zero, seconds, true);
    if (dobj->tree->root)
        XAnim_UpdateNodeTime(dobj, dobj->tree->root, flags, seconds);
}

// Hands out the shared list itself, ordered by fraction, so it must be read before the next update
// of any instance.
int XAnim_GetNoteList(const XAnimNoteInfo **out)
{
    *out = xanim_noteList;
    return xanim_noteCount;
}
