// A weapon table a test builds in memory in place of the registry's: slot 0
// holds a default definition, each added weapon a copy of it in the next
// slot.  Restore puts back the table that was there before.
#pragma once

#include "playersim/bg_weapons.h"

#include <cstring>
#include <deque>
#include <functional>

class GameWeaponTable
{
public:
    // Saves the registry's table and starts an empty one over the default
    // definition (named when a name is given).
    void Build(const char *slot0Name = nullptr)
    {
        savedCount_ = bg_weaponDefCount;
        std::memcpy(saved_, bg_weaponDefs, sizeof(saved_));
        slot0_ = *BG_BuildDefaultWeaponDef();
        if (slot0Name)
            slot0_.name = slot0Name;
        bg_weaponDefs[0] = &slot0_;
        bg_weaponDefCount = 0;
    }

    void Restore()
    {
        std::memcpy(bg_weaponDefs, saved_, sizeof(saved_));
        bg_weaponDefCount = savedCount_;
    }

    // A copy of slot 0 registered in the next slot, whose index goes to
    // *index when asked.
    WeaponDef &Add(int *index = nullptr)
    {
        defs_.emplace_back(slot0_);
        WeaponDef &def = defs_.back();
        const int slot = static_cast<int>(++bg_weaponDefCount);
        bg_weaponDefs[slot] = &def;
        if (index)
            *index = slot;
        return def;
    }

    // A weapon held with the gun model whose ammunition and clip are its own
    // slot's and that has no heat, changed further by edit; its index.
    int AddOwnSlots(const char *name, XModel *gunModel, const std::function<void(WeaponDef &)> &edit)
    {
        int index = 0;
        WeaponDef &def = Add(&index);
        def.name = name;
        def.gunModel[0] = gunModel;
        def.ammoIndex = index;
        def.clipIndex = index;
        def.heatIndex = -1;
        edit(def);
        return index;
    }

    // The n-th weapon added (from 0).
    WeaponDef &Added(size_t n) { return defs_.at(n); }

    WeaponDef &Slot0() { return slot0_; }

private:
    WeaponDef slot0_{};
    std::deque<WeaponDef> defs_;
    WeaponDef *saved_[MAX_WEAPON_DEFS]{};
    uint32_t savedCount_ = 0;
};
