// The AABB tree builder: split planes by a sweep over the sorted box bounds,
// three-way partitions (below, straddling, above), and the items reordered
// into leaf order.
#include "universal/aabb_tree.h"

#include "universal/com_error.h"
#include "universal/com_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// Builds of up to this many items use the static arrays below; from 65 items on, AabbScratch takes
// heap memory.
constexpr int AABB_FIXED_ITEMS = 64;
constexpr size_t AABB_FIXED_COPY_BYTES = 4096;

// Module state of the one build in progress.
int aabbNodeCount;
// Null outside a build, which AABB_FindSplit reads as the sign to set up scratch memory itself.
// Each sweep refills the three arrays, so nothing in them outlives one SweepAxis call.
float *aabbLowerBounds;
float *aabbUpperBounds;
float *aabbFlatValues;

float aabbFixedLower[AABB_FIXED_ITEMS];
float aabbFixedUpper[AABB_FIXED_ITEMS];
float aabbFixedFlat[AABB_FIXED_ITEMS];
int32_t aabbFixedOrder[AABB_FIXED_ITEMS];

// Owns the scratch memory of one build, also when a drop error unwinds
// through it.
struct AabbScratch
{
    std::unique_ptr<float[]> lower;
    std::unique_ptr<float[]> upper;
    std::unique_ptr<float[]> flat;
    std::unique_ptr<int32_t[]> order;
    // Not owned: points at aabbFixedOrder or at the array held by order.
    int32_t *orderBase = nullptr;

    explicit AabbScratch(int itemCount)
    {
        if (itemCount <= AABB_FIXED_ITEMS)
        {
            aabbLowerBounds = aabbFixedLower;
            aabbUpperBounds = aabbFixedUpper;
            aabbFlatValues = aabbFixedFlat;
            orderBase = aabbFixedOrder;
            return;
        }
        // Sized for the whole build. A sweep stores at most one entry per item in each array, so
        // deeper nodes, which cover fewer items, reuse the same memory.
        lower.reset(new float[itemCount]);
        upper.reset(new float[itemCount]);
        flat.reset(new float[itemCount]);
        order.reset(new int32_t[itemCount]);
        aabbLowerBounds = lower.get();
        aabbUpperBounds = upper.get();
        aabbFlatValues = flat.get();
        orderBase = order.get();
    }

    ~AabbScratch()
    {
        // Back to null, or a later AABB_FindSplit outside a build would write through pointers to
        // freed arrays.
        aabbLowerBounds = nullptr;
        aabbUpperBounds = nullptr;
        aabbFlatValues = nullptr;
    }

    AabbScratch(const AabbScratch &) = delete;
    AabbScratch &operator=(const AabbScratch &) = delete;
};

// Appends to build->nodes and hands out indices in call order, so nodes added back to back are
// consecutive. The array does not move here, so the returned pointer holds while further nodes are
// added. A full array raises the drop error before anything is written.
AabbTreeNode *AddNode(AabbTreeBuild *build, int firstItem, int itemCount)
{
    if (aabbNodeCount >= build->maxNodes)
        Com_RaiseError(ERR_DROP, "More than %i AABB nodes needed\n", build->maxNodes);
    AabbTreeNode *node = &build->nodes[aabbNodeCount++];
    node->firstItem = firstItem;
    node->itemCount = itemCount;
    node->firstChild = 0;
    node->childCount = 0;
    return node;
}

float BoxVolume(const float mins[3], const float maxs[3])
{
    return (maxs[0] - mins[0]) * (maxs[1] - mins[1]) * (maxs[2] - mins[2]);
}

// How much the box's volume grows when it takes in the item's box.
float GrowthOf(const AabbTreeBuild *build, int item, const float mins[3], const float maxs[3])
{
    // Works on copies: the item has not been given to a side yet, so that side's own box must not
    // change.
    float grownMins[3];
    float grownMaxs[3];
    Math_CopyVec3(mins, grownMins);
    Math_CopyVec3(maxs, grownMaxs);
    Math_ExpandBoxByBox(build->mins[item], build->maxs[item], grownMins, grownMaxs);
    return BoxVolume(grownMins, grownMaxs) - BoxVolume(mins, maxs);
}

// This and the next two helpers need values sorted ascending. For 1, 3, 3, 5 and g = 3, CountBelow
// gives 1, CountAtOrBelow gives 3 and NextAbove gives 5; the two counts differ by the number of
// values equal to g.
int CountBelow(const float *values, int count, float g)
{
    return static_cast<int>(std::lower_bound(values, values + count, g) - values);
}

int CountAtOrBelow(const float *values, int count, float g)
{
    return static_cast<int>(std::upper_bound(values, values + count, g) - values);
}

// FLT_MAX means that no larger value exists; SweepAxis ends when all three arrays report it.
float NextAbove(const float *values, int count, float g)
{
    const float *next = std::upper_bound(values, values + count, g);
    return next == values + count ? FLT_MAX : *next;
}

struct SplitChoice
{
    // Kept beside score because a usable plane can score below zero when many items straddle it,
    // so no score value could stand for "none".
    bool found = false;
    int score = 0;
    int axis = 0;
    float plane = 0.0f;
};

// Sweeps the candidate planes of one axis and keeps the best in choice.
void SweepAxis(int count, const AabbTreeBuild *build, const int32_t *order, int axis, int bonus, SplitChoice *choice)
{
    int boundCount = 0;
    int flatCount = 0;
    for (int i = 0; i < count; ++i)
    {
        const float lo = build->mins[order[i]][axis];
        const float hi = build->maxs[order[i]][axis];
        // Flat items are kept apart because the counts below would take an item with lo == hi == g
        // as both below and above the plane.
        if (lo != hi)
        {
            aabbLowerBounds[boundCount] = lo;
            aabbUpperBounds[boundCount] = hi;
            ++boundCount;
        }
        else
        {
            aabbFlatValues[flatCount++] = lo;
        }
    }
    // Sorting the arrays separately breaks the pairing of lo and hi. That does no harm, since from
    // here on only counts are taken.
    qsort(aabbLowerBounds, static_cast<size_t>(boundCount), sizeof(float), AABB_CompareFloats);
    qsort(aabbUpperBounds, static_cast<size_t>(boundCount), sizeof(float), AABB_CompareFloats);
    qsort(aabbFlatValues, static_cast<size_t>(flatCount), sizeof(float), AABB_CompareFloats);

    float g = FLT_MAX;
    if (boundCount > 0)
        g = std::min(aabbLowerBounds[0], aabbUpperBounds[0]);
    if (flatCount > 0)
        g = std::min(g, aabbFlatValues[0]);
    if (boundCount == 0 && flatCount == 0)
        return;

    // Each pass tries one distinct bound as g. next is strictly greater than g, so duplicates are
    // visited once and the loop ends.
    for (;;)
    {
        const int hiAtOrBelow = CountAtOrBelow(aabbUpperBounds, boundCount, g);
        const int loBelow = CountBelow(aabbLowerBounds, boundCount, g);
        const int loAtOrBelow = CountAtOrBelow(aabbLowerBounds, boundCount, g);
        const int flatBelow = CountBelow(aabbFlatValues, flatCount, g);
        const int flatAtOrBelow = CountAtOrBelow(aabbFlatValues, flatCount, g);

        // Intervals 0-2, 1-3, 4-6 and 5-7 at g = 3: two upper bounds are at or below 3 and two
        // lower bounds are not below it, so below = 2, above = 2 and straddle = 4 - 2 - 2 = 0. The
        // next bound is 4, so the plane lands at 3.5 and the score is 4 + 1 + bonus.
        const int below = hiAtOrBelow + flatBelow;
        const int above = (boundCount - loBelow) + (flatCount - flatAtOrBelow);
        const int straddle = boundCount - hiAtOrBelow - (boundCount - loBelow);
        const int flatAt = flatAtOrBelow - flatBelow;
        const int startAt = loAtOrBelow - loBelow;
        const float next =
            std::min({NextAbove(aabbLowerBounds, boundCount, g), NextAbove(aabbUpperBounds, boundCount, g),
                      NextAbove(aabbFlatValues, flatCount, g)});

        // Two items are required on both sides, so a set of fewer than four items finds no split,
        // whatever maxLeafItems says.
        if (below >= 2 && above >= 2)
        {
            int score = count - std::abs(below - above) - flatAt - 4 * straddle + bonus;
            float plane = g;
            // startAt matters because items that begin exactly at g count as above; a plane moved
            // past g would cut through them.
            if (straddle == 0 && flatAt == 0 && startAt == 0)
            {
                // An empty gap: the plane goes through its middle, and wide
                // gaps score higher.
                score += static_cast<int>(floorf(next - g + 0.5f));
                plane = (g + next) * 0.5f;
            }
            // Strictly greater, so on a tie the lower plane and the earlier axis stay.
            if (!choice->found || score > choice->score)
            {
                choice->found = true;
                choice->score = score;
                choice->axis = axis;
                choice->plane = plane;
            }
        }
        if (next == FLT_MAX)
            break;
        g = next;
    }
}

enum class Side
{
    Below,
    Above,
    Straddle,
};

// Must agree with the counts in SweepAxis. At plane 4, the interval 2-4 is Below and 4-6 is Above,
// while 3-5 and the flat 4-4 are Straddle.
Side SideOf(const AabbTreeBuild *build, int item, int axis, float plane)
{
    const float lo = build->mins[item][axis];
    const float hi = build->maxs[item][axis];
    if (hi <= plane && lo < plane)
        return Side::Below;
    if (lo >= plane && hi > plane)
        return Side::Above;
    return Side::Straddle;
}

// Moves the straddling items order[k .. j] to the side whose box grows
// less, so that no part stays too small.
void RedistributeStraddling(int count, const AabbTreeBuild *build, int32_t *order, int *kIo, int *jIo, float lowMins[3],
                            float lowMaxs[3], float highMins[3], float highMaxs[3])
{
    // On entry order[0 .. k-1] is the low part and order[j+1 .. count-1] the high part, with both
    // boxes up to date. On return k == j + 1, so the middle part is empty.
    int k = *kIo;
    int j = *jIo;
    while (k <= j)
    {
        const int first = order[k];
        // Equal growth goes to the low side here, and to the high side in the scan from the top.
        if (GrowthOf(build, first, highMins, highMaxs) >= GrowthOf(build, first, lowMins, lowMaxs))
        {
            Math_ExpandBoxByBox(build->mins[first], build->maxs[first], lowMins, lowMaxs);
            ++k;
            continue;
        }
        // order[k] wants the high side. Look down from the top for an item that wants the low side
        // to trade places with; items passed on the way join the high part where they stand.
        bool lastPrefersLow = false;
        while (k <= j)
        {
            const int last = order[j];
            if (GrowthOf(build, last, lowMins, lowMaxs) >= GrowthOf(build, last, highMins, highMaxs))
            {
                Math_ExpandBoxByBox(build->mins[last], build->maxs[last], highMins, highMaxs);
                --j;
                continue;
            }
            lastPrefersLow = true;
            break;
        }
        // The scan used up the range, and order[k] went to the high side with the rest.
        if (!lastPrefersLow)
            break;
        if (k < j)
        {
            std::swap(order[k], order[j]);
            ++k;
            --j;
        }
        else
        {
            // One item left.
            if (2 * j >= count)
                --j;
            else
                k = j + 1;
        }
    }
    *kIo = k;
    *jIo = j;
}

}  // namespace

// Compares instead of subtracting: a difference cut to int would make 0.25 and 0.5 equal. NaN
// would compare equal to everything and spoil the sort order.
int AABB_CompareFloats(const void *a, const void *b)
{
    const float x = *static_cast<const float *>(a);
    const float y = *static_cast<const float *>(b);
    if (x < y)
        return -1;
    if (x > y)
        return 1;
    return 0;
}

// On success order is rearranged in place: [0, k) is the low part, [k, j) the middle, which may be
// empty, and [j, count) the high part. On failure kOut and jOut are not written.
bool AABB_FindSplit(int count, AabbTreeBuild *build, int32_t *order, int *kOut, int *jOut)
{
    // Called on its own (outside a build), the split brings its own scratch.
    std::unique_ptr<AabbScratch> ownScratch;
    if (!aabbLowerBounds)
        ownScratch.reset(new AabbScratch(count));
    float mins[3];
    float maxs[3];
    Math_ClearBox(mins, maxs);
    for (int i = 0; i < count; ++i)
        Math_ExpandBoxByBox(build->mins[order[i]], build->maxs[order[i]], mins, maxs);

    float extent[3];
    int smallest = 0;
    for (int a = 0; a < 3; ++a)
    {
        extent[a] = maxs[a] - mins[a];
        if (extent[a] < extent[smallest])
            smallest = a;
    }
    // One choice goes through all three sweeps, so the axes compete for a single best plane.
    // Longer axes get a larger bonus: extents 9, 4 and 1 give 50, 25 and 10. Adding 1 keeps the
    // divisor above zero when the items are flat along an axis.
    SplitChoice choice;
    for (int a = 0; a < 3; ++a)
    {
        const int bonus =
            a == smallest ? 10 : static_cast<int>(ceilf(10.0f * (extent[a] + 1.0f) / (extent[smallest] + 1.0f)));
        SweepAxis(count, build, order, a, bonus, &choice);
    }
    if (!choice.found)
        return false;

    const int axis = choice.axis;
    const float plane = choice.plane;
    float lowMins[3];
    float lowMaxs[3];
    float highMins[3];
    float highMaxs[3];
    Math_ClearBox(lowMins, lowMaxs);
    Math_ClearBox(highMins, highMaxs);

    // Items before k are Below and items after j are Above; the range between is still undecided.
    // The boxes grow only as k or j passes an item, so the swaps further down need not touch them.
    int k = 0;
    int j = count - 1;
    for (;;)
    {
        while (k <= j && SideOf(build, order[k], axis, plane) == Side::Below)
        {
            Math_ExpandBoxByBox(build->mins[order[k]], build->maxs[order[k]], lowMins, lowMaxs);
            ++k;
        }
        if (k > j)
            break;
        while (k <= j && SideOf(build, order[j], axis, plane) == Side::Above)
        {
            Math_ExpandBoxByBox(build->mins[order[j]], build->maxs[order[j]], highMins, highMaxs);
            --j;
        }
        if (k > j)
            break;
        // order[k] is not Below and order[j] is not Above at this point, so the swap lets at least
        // one of the two loops advance.
        if (SideOf(build, order[k], axis, plane) == Side::Above || SideOf(build, order[j], axis, plane) == Side::Below)
        {
            std::swap(order[k], order[j]);
            continue;
        }
        // Both ends straddle: bring the next item that does not to an end.
        bool moved = false;
        for (int i = k; i < j; ++i)
        {
            const Side side = SideOf(build, order[i], axis, plane);
            if (side == Side::Below)
            {
                std::swap(order[i], order[k]);
                moved = true;
                break;
            }
            if (side == Side::Above)
            {
                std::swap(order[i], order[j]);
                moved = true;
                break;
            }
        }
        if (!moved)
            break;  // order[k .. j] all straddle
    }

    // j is still inclusive here, so the part sizes are k, j - k + 1 and count - j - 1. One small
    // part is enough to dissolve the whole middle: with 20 items, k = 9, j = 10 and a minimum of
    // 4, the two middle items are shared out.
    const int minPart = build->minPartCount;
    if (k <= j && (k < minPart || j - k + 1 < minPart || count - j - 1 < minPart))
        RedistributeStraddling(count, build, order, &k, &j, lowMins, lowMaxs, highMins, highMaxs);

    // With k == count a child would cover its parent's whole range and the recursion would make no
    // headway.
    if (k == 0 || k == count)
        return false;
    *kOut = k;
    *jOut = j + 1;
    return true;
}

// Tries to split the part once more before adding it, so a parent gets up to nine children: three
// parts of up to three nodes. start is relative to the parent, while the firstItem stored in a
// node counts from the start of the whole build.
void AABB_AddChildNodes(AabbTreeNode *parent, AabbTreeBuild *build, int32_t *order, int start, int count)
{
    const int first = parent->firstItem + start;
    int k;
    int j;
    if (count > build->maxLeafItems && AABB_FindSplit(count, build, order + start, &k, &j))
    {
        AddNode(build, first, k);
        if (k < j)
            AddNode(build, first + k, j - k);
        AddNode(build, first + j, count - j);
        return;
    }
    AddNode(build, first, count);
}

// order must point at the entry of the node's first item, not at the start of the whole array.
void AABB_SplitNode(AabbTreeNode *node, AabbTreeBuild *build, int32_t *order)
{
    // Taken before any child is added, as the children are appended from this index on. A leaf
    // keeps childCount 0.
    node->firstChild = aabbNodeCount;
    node->childCount = 0;
    int k;
    int j;
    if (node->itemCount <= build->maxLeafItems || !AABB_FindSplit(node->itemCount, build, order, &k, &j))
        return;
    AABB_AddChildNodes(node, build, order, 0, k);
    if (k < j)
        AABB_AddChildNodes(node, build, order, k, j - k);
    AABB_AddChildNodes(node, build, order, j, node->itemCount - j);
    node->childCount = aabbNodeCount - node->firstChild;
    // Children first, then their children: grandchildren come after every
    // child of this node.
    int32_t *base = order - node->firstItem;
    // childCount is fixed by now, so nodes appended during the recursion do not change it. A child
    // reorders just its own slice of order, which leaves its siblings' ranges intact.
    for (int c = 0; c < node->childCount; ++c)
    {
        AabbTreeNode *child = &build->nodes[node->firstChild + c];
        AABB_SplitNode(child, build, base + child->firstItem);
    }
}

namespace
{

// item[i] := old item[order[i]] for records of size bytes.
void PermuteRecords(void *records, int count, int size, const int32_t *order)
{
    // Null records are skipped, so a build without an item array still yields its nodes.
    if (!records || count <= 0 || size <= 0)
        return;
    const size_t total = static_cast<size_t>(count) * static_cast<size_t>(size);
    // Small builds copy on the stack; only large ones take heap memory.
    unsigned char fixedCopy[AABB_FIXED_COPY_BYTES];
    std::unique_ptr<unsigned char[]> heapCopy;
    unsigned char *copy = fixedCopy;
    if (total > sizeof(fixedCopy))
    {
        heapCopy.reset(new unsigned char[total]);
        copy = heapCopy.get();
    }
    // The copy is needed because a slot may be overwritten before its old record is read. With
    // order 2, 0, 1 the records A, B, C become C, A, B.
    memcpy(copy, records, total);
    unsigned char *bytes = static_cast<unsigned char *>(records);
    for (int i = 0; i < count; ++i)
        memcpy(bytes + static_cast<size_t>(i) * size, copy + static_cast<size_t>(order[i]) * size,
               static_cast<size_t>(size));
}

}  // namespace

// Returns the number of nodes used, with the root at index 0. A count of zero or less gives a lone
// root without items. The node counter and scratch pointers are shared, so builds must not
// overlap.
int AABB_BuildTree(AabbTreeBuild *build)
{
    const int itemCount = build->itemCount > 0 ? build->itemCount : 0;
    AabbScratch scratch(itemCount);
    int32_t *order = scratch.orderBase;
    for (int i = 0; i < itemCount; ++i)
        order[i] = i;

    aabbNodeCount = 0;
    AabbTreeNode *root = AddNode(build, 0, itemCount);
    AABB_SplitNode(root, build, order);

    // Runs after the last split, because order holds indices into the unmoved mins and maxs while
    // the tree grows. Afterwards a node's firstItem and itemCount name a contiguous run of the
    // moved items.
    PermuteRecords(build->items, itemCount, build->itemSize, order);
    // Without this flag the bounds keep their input order and no longer line up with the moved
    // items.
    if (build->permuteBounds)
    {
        PermuteRecords(build->mins, itemCount, static_cast<int>(sizeof(float[3])), order);
        PermuteRecords(build->maxs, itemCount, static_cast<int>(sizeof(float[3])), order);
    }
    return aabbNodeCount;
}
