// Weapons in tests: weapon definitions built in memory from the default
// definition and registered straight into the registry, and a runner of
// input commands through the weapon state machine alone.
#pragma once

#include "database/db_records.h"
#include "playersim/weapons/bg_weapons_local.h"
#include "tests/playersim/pm_test_support.h"

#include <deque>
#include <functional>

// A definition with every string empty and every number zero but the ones a
// test sets; its pools are assigned as registration assigns them.
class WeaponTestRegistry
{
public:
    WeaponTestRegistry()
    {
        savedCount_ = bg_weaponDefCount;
        for (int i = 0; i < MAX_WEAPON_DEFS; i++)
            saved_[i] = bg_weaponDefs[i];
        bg_weaponDefCount = 0;
        base_ = *BG_BuildDefaultWeaponDef();
        slot0_ = base_;
        BG_ResetWeaponPools(&slot0_);
    }
    ~WeaponTestRegistry()
    {
        for (int i = 0; i < MAX_WEAPON_DEFS; i++)
            bg_weaponDefs[i] = saved_[i];
        bg_weaponDefCount = savedCount_;
    }

    // Adds a weapon named name after the changes of edit.
    int Add(const char *name, const std::function<void(WeaponDef &)> &edit)
    {
        defs_.emplace_back(base_);
        WeaponDef &def = defs_.back();
        def.name = name;
        def.ammoName = name;
        def.clipName = name;
        def.aiVsAiAccuracyGraph = "";
        def.aiVsPlayerAccuracyGraph = "";
        def.adsTransInRate = 1.0f / 300.0f;
        def.adsTransOutRate = 1.0f / 500.0f;
        edit(def);
        const int index = static_cast<int>(++bg_weaponDefCount);
        bg_weaponDefs[index] = &def;
        BG_AssignWeaponPools(index);
        return index;
    }

private:
    WeaponDef base_{};
    WeaponDef slot0_{};
    std::deque<WeaponDef> defs_;
    WeaponDef *saved_[MAX_WEAPON_DEFS]{};
    uint32_t savedCount_ = 0;
};
