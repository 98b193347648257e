// Impact sounds: the alias table of the eight impact materials with its
// swapped and default lookups, rebuilt by every start-up, and the priority
// re-evaluation tick.
#include "physobjects/phys_obj_local.h"

#include "database/database.h"
#include "filesystem/snd_alias.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fixture that starts each test with a cleared hunk and owns the alias lists that the lookups are
// compared against by address.
class PhysImpactTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main hunk is created only if none exists yet, so later tests reuse it.
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
    }
    void TearDown() override
    {
        // The index was given pointers into names_ and lists_, so it is cleared here, before those
        // members are destroyed.
        Com_SoundAliasIndexClear();
        Hunk_ClearAll();
    }
    // Defines the named aliases (and no others) for the lookups.
    void Define(const std::vector<std::string> &names)
    {
        // The names are copied first because aliasName points into these strings, and the caller's
        // vector is usually a temporary.
        names_ = names;
        // Sized in full before the loop, so the addresses passed to the index don't move while
        // entries are added.
        lists_.assign(names.size(), SoundAliasList{});
        Com_SoundAliasIndexInit(int(names.size()));
        for (size_t i = 0; i < names.size(); i++)
        {
            lists_[i].aliasName = names_[i].c_str();
            Com_SoundAliasIndexAdd(names_[i].c_str(), &lists_[i]);
        }
    }
    // Returns null for an undefined name, so a misspelt name would match a lookup that found
    // nothing.
    const SoundAliasList *Alias(const char *name) const
    {
        for (size_t i = 0; i < names_.size(); i++)
            if (names_[i] == name)
                return &lists_[i];
        return nullptr;
    }
    std::vector<std::string> names_;
    std::vector<SoundAliasList> lists_;
};

// The materials: 0 hard, 1 soft, 2 metal, 3 glass, 4 water, 5 wood, 6 foliage, 7 flesh.
TEST_F(PhysImpactTest, APairFindsItsAliasInEitherOrderElseTheDefault)
{
    Define({"impact_metal_hard", "impact_default", "impact_glass_wood", "impact_wood_glass", "impact_flesh_flesh"});
    Phys_BuildImpactSoundTable();
    EXPECT_EQ(Phys_ImpactSound(0, 2), Alias("impact_metal_hard"));
    EXPECT_EQ(Phys_ImpactSound(2, 0), Alias("impact_metal_hard"));
    // Both orders defined: the lower material's name comes first.
    EXPECT_EQ(Phys_ImpactSound(3, 5), Alias("impact_glass_wood"));
    EXPECT_EQ(Phys_ImpactSound(7, 7), Alias("impact_flesh_flesh"));
    int defaults = 0;
    for (int a = 0; a < 8; a++)
        for (int b = a; b < 8; b++)
            defaults += Phys_ImpactSound(a, b) == Alias("impact_default");
    // Eight materials give 8 * 9 / 2 = 36 unordered pairs; 0-2, 3-5 and 7-7 have their own alias.
    EXPECT_EQ(defaults, 36 - 3);
    // Index 8 is one past the last material and yields null, not the default.
    EXPECT_EQ(Phys_ImpactSound(8, 0), nullptr);
}

TEST_F(PhysImpactTest, TheDefaultFallsBackToTheBodyFallAliasOrToNone)
{
    Define({"bodyfall_asphalt_large"});
    Phys_BuildImpactSoundTable();
    EXPECT_EQ(Phys_ImpactSound(1, 4), Alias("bodyfall_asphalt_large"));
    // This empties lists_, so the table must be rebuilt before the next lookup.
    Define({});
    Phys_BuildImpactSoundTable();
    for (int a = 0; a < 8; a++)
        for (int b = a; b < 8; b++)
            EXPECT_EQ(Phys_ImpactSound(a, b), nullptr) << a << " " << b;
}

TEST_F(PhysImpactTest, EveryStartUpRebuildsTheTable)
{
    Phys_Init();
    Define({"impact_soft_water"});
    Phys_Init();
    EXPECT_EQ(Phys_ImpactSound(4, 1), Alias("impact_soft_water"));
    EXPECT_EQ(Phys_ImpactSound(0, 0), nullptr);
}

TEST(PhysImpactReevalTest, TheTickResetsOnlyPastTheFrequency)
{
    Phys_RegisterImpactDvars();  // phys_reeval_frequency 5
    PhysBody record = {};
    // Exactly at the frequency nothing changes, as the comparison is strict.
    record.reevalTime = 5.0f;
    record.impactFlags = 3;
    Phys_TickImpactReeval(&record);
    EXPECT_EQ(record.reevalTime, 5.0f);
    EXPECT_EQ(record.impactFlags, 3);
    record.reevalTime = 5.01f;
    Phys_TickImpactReeval(&record);
    EXPECT_EQ(record.reevalTime, 0.0f);
    // Flags 3 (binary 11) become 2 (binary 10): the lowest bit is dropped and the other kept.
    EXPECT_EQ(record.impactFlags, 2);
}
}  // namespace
