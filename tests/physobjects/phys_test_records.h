// Hand-made body records listed in the body layer's lists as if they had
// been acquired, for tests of the code that walks those lists; the lists
// are put back as they were by ClearTestRecords.
#pragma once

#include "physobjects/phys_obj_local.h"

namespace phys_test
{
struct SavedLists
{
    bool saved = false;
    PhysBodyLists lists = {};
};

inline SavedLists &Saved()
{
    static SavedLists saved;
    return saved;
}

// Puts the record at the head of world list `list` and of the active list;
// the records already listed are left untouched.
inline void ListTestRecord(int32_t list, PhysBody *record)
{
    SavedLists &saved = Saved();
    if (!saved.saved)
    {
        saved.lists = physBodies;
        saved.saved = true;
    }
    PhysWorldList &world = physBodies.worlds[list];
    record->nextInList = world.head;
    world.head = record;
    if (!world.tail)
        world.tail = record;
    world.count++;
    record->prevActive = nullptr;
    record->nextActive = physBodies.activeHead;
    physBodies.activeHead = record;
    physBodies.activeCount++;
}

inline void ClearTestRecords()
{
    SavedLists &saved = Saved();
    if (saved.saved)
        physBodies = saved.lists;
    saved.saved = false;
}
}  // namespace phys_test
