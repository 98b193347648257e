// Effect definition files: the parser's grammar, fields, flags, curves and
// errors, and the lookup of effects by name with and without zones.
#include "effects/fx_local.h"
#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/mod_folder_fs.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"
#include "database/database.h"
#include "tools/writers/zone_writer.h"
#include "tests/support/fs_install.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Runs the parser and the by-name lookup against plain .efx files. Parse hands text straight to
// FX_ParseEfx and touches neither disk nor table, while Write puts a file under the mod folder for
// FX_FindOrLoadEffectDef to load. The table of loaded effects outlives a single test, so it is
// emptied both before and after each one; otherwise a name loaded earlier would be answered from
// the table and its file not read again.
class FxFileTest : public ::testing::Test
{
protected:
    // The mod folder is started once for the whole suite. Write builds its paths from home_, so it
    // is usable only after this call has succeeded.
    static void SetUpTestSuite() { ASSERT_TRUE(TestFs_StartModFolderOnce("fxdefs", "fxtest", base_, home_)); }
    void SetUp() override
    {
        // The hunk outlives a test, so it is created only when no earlier test in the process has
        // done so.
        if (!com_hunk.base)
            Hunk_CreateMain();
        // Read the current setting before forcing it off; in the other order TearDown would
        // restore false and change the mode for tests that follow.
        fastFileWas_ = Com_UsingFastFiles();
        Test_UseFastFile(false);
        FX_ClearLoadedEffectDefs();
    }
    void TearDown() override
    {
        FX_ClearLoadedEffectDefs();
        Test_UseFastFile(fastFileWas_);
    }
    // The name is the one later passed to the lookup, without folder or extension: "loop/a" is
    // written to home_/fxtest/fx/loop/a.efx.
    static void Write(const std::string &name, const std::string &text)
    {
        WriteWholeFile(home_ + "/fxtest/fx/" + name + ".efx", text);
    }

    // Owns its effect through a unique_ptr, so assigning a new result to a Parsed frees the
    // previous effect and leaves references into it dangling.
    struct Parsed
    {
        bool ok;
        std::string printed;
        std::unique_ptr<FxEditorEffectDef> effect;
    };
    static Parsed Parse(const std::string &text)
    {
        // A new value-initialised effect for every call, so nothing read from one text can show up
        // in the result of the next.
        Parsed parsed{false, "", std::make_unique<FxEditorEffectDef>()};
        PrintCapture capture;
        parsed.ok = FX_ParseEfx(text.c_str(), "fx/test.efx", parsed.effect.get());
        parsed.printed = capture.Text();
        return parsed;
    }

    static inline std::string base_;
    static inline std::string home_;
    bool fastFileWas_ = true;
};

// Joins the copies without a separator, so callers put a leading space in the part to keep tokens
// apart. A count of zero or less gives an empty string.
std::string Repeat(const std::string &part, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += part;
    return text;
}

TEST_F(FxFileTest, FilesThatParseAndFilesThatFailWithTheirMessage)
{
    struct Case
    {
        std::string text;
        const char *message;  // null: the file parses
    };
    // One name more than the 32 visuals an array may hold.
    std::string spriteNames;
    for (int i = 0; i < 33; i++)
        spriteNames += " s" + std::to_string(i);
    // A colour key is four numbers, a time and three components, so this makes 129 keys, one over
    // the limit of 128.
    std::string colorKeys;
    for (int i = 0; i < 129; i++)
        colorKeys += " 0 0 0 0";
    // These two sit exactly on their limits: 64 vertices of three numbers and 127 indices parse
    // together. The later cases add one more of either, a 65th vertex or a 128th index, and must
    // fail.
    std::string verts64 = Repeat(" 0 0 0", 64);
    std::string inds127 = Repeat(" 1", 127);
    // Graphs take a scale and two braced curves. Keys of a plain curve are time and value pairs,
    // so "0 0.2 1" ends in half a key and "0 0.2" is one key only. Keys count from 0: in times 0,
    // 0.5, 0.5, 1 the offender is key 2. A nan time needs its own case because every ordered
    // comparison with nan is false, so a bare "<=" test would miss it. 1e39 is beyond the range of
    // float, yet that curve must still parse, unlike one with a nan value.
    const Case cases[] = {
        {"zqfx 2", nullptr},
        {"zqfx 3", "Version 3 is too high. I can only handle up to 2."},
        {"efx 2 { light; }", "Effect needs to be updated from the legacy format."},
        {"zqfx 2\n{\n light\n}\n", "expected ';'"},
        {"zqfx 2 { flags ; light; }", nullptr},
        {"zqfx 2 { flags bogus; light; }", "Unknown flag 'bogus'"},
        {"zqfx 2 { atlasBehavior looping; light; }", "Unknown flag 'looping'"},
        {"zqfx 2 { bogus 1; light; }", "unkown field 'bogus'"},
        {"zqfx 2 { sortOrder 3; }", "no visual type specified"},
        {"zqfx 2 { light; spotLight; }", "More than one type of visuals present in effect element"},
        {"zqfx 2 light", "Expected '{' to start a new segment, found 'light' instead."},
        {"zqfx 2" + Repeat(" { light; }", 33), "Cannot have more than 32 segments."},
        {"zqfx 2 { sound {" + spriteNames + " }; }", "More than 32 visuals in array"},
        {"zqfx 2 { billboardSprite { }; }", nullptr},
        {"zqfx 2 { model { }; }", nullptr},
        {"zqfx 2 { model { some_model }; }", ""},
        {"zqfx 2 { decal { }; }", nullptr},
        {"zqfx 2 { decal { $default }; }", ""},
        {"zqfx 2 { sizeGraph0 1 { { 0 0.2 1 0.8 } { 0 0 1 1 } }; light; }", nullptr},
        {"zqfx 2 { sizeGraph0 1 { { 0 0.2 1 } { 0 0 1 1 } }; light; }", "Curve has a partial key."},
        {"zqfx 2 { sizeGraph0 1 { { 0 0.2 } { 0 0 1 1 } }; light; }", "Curves must always have at least 2 keys."},
        {"zqfx 2 { sizeGraph0 1 { { 0.1 0 1 1 } { 0 0 1 1 } }; light; }",
         "Curves must always start at time 0 and end at time 1."},
        {"zqfx 2 { rotGraph 1 { { 0 0 0.5 0 0.5 0 1 0 } { 0 0 1 1 } }; light; }",
         "Curves times must be monotonically increasing (key 2 is at 0.5 <= 0.5)."},
        {"zqfx 2 { rotGraph 1 { { 0 0 nan 0 1 0 } { 0 0 1 1 } }; light; }",
         "Curves times must be monotonically increasing (key 1 is at "},
        {"zqfx 2 { rotGraph 1 { { 0 0 0.5 nan 1 0 } { 0 0 1 1 } }; light; }",
         "Curve key 1 has a value that is not a number."},
        {"zqfx 2 { rotGraph 1 { { 0 0 0.5 1e39 1 -1e39 } { 0 0 1 1 } }; light; }", nullptr},
        {"zqfx 2 { colorGraph 1 { {" + colorKeys + " } { 0 0 0 0 1 1 1 1 } }; light; }",
         "3-dimensional values cannot have more than 128 keys."},
        {"zqfx 2 { trailDef { " + verts64 + " } {" + inds127 + " }; trail { }; }", nullptr},
        {"zqfx 2 { trailDef { " + verts64 + " 0 0 0 } { 1 }; trail { }; }",
         "ran out of trail verts in edElemDef->trailDef"},
        {"zqfx 2 { trailDef { 0 0 0 } {" + inds127 + " 1 }; trail { }; }",
         "ran out of trail inds in edElemDef->trailDef"},
    };
    for (const Case &c : cases)
    {
        const Parsed parsed = Parse(c.text);
        // Only the first 80 characters of the input are shown on failure, since the generated
        // cases are far longer.
        EXPECT_EQ(parsed.ok, c.message == nullptr) << c.text.substr(0, 80) << "\n" << parsed.printed;
        if (c.message)
        {
            // The message is matched as a substring, so a case may stop early. The nan time case
            // ends at "key 1 is at " because the text printed for a nan differs between C
            // libraries.
            EXPECT_NE(parsed.printed.find(c.message), std::string::npos) << c.text.substr(0, 80) << "\n"
                                                                         << parsed.printed;
        }
    }
}

// Checks only the printed help; that such names make the parse fail is covered by the table of
// cases above. The two leading spaces in the searched text match the indent of the list entries.
TEST_F(FxFileTest, UnknownNamesListWhatIsValid)
{
    const Parsed field = Parse("zqfx 2 { bogus; }");
    EXPECT_NE(field.printed.find("Valid effects element fields:"), std::string::npos);
    EXPECT_NE(field.printed.find("  spawnOrgX"), std::string::npos);
    EXPECT_NE(field.printed.find("  sound"), std::string::npos);
    // Only the names open to the field are listed: flags of words 0 and 1.
    const Parsed flag = Parse("zqfx 2 { flags nope; light; }");
    EXPECT_NE(flag.printed.find("Valid flags:"), std::string::npos);
    EXPECT_NE(flag.printed.find("  runRelToOffset"), std::string::npos);
    EXPECT_EQ(flag.printed.find("  startRandom"), std::string::npos);
}

TEST_F(FxFileTest, ElementStartValuesFlagsAndFields)
{
    // The magic in any letter case; below version 2 elements start with the
    // back-compatible velocity flag.
    Parsed parsed = Parse("ZQFX 1 { light; }");
    // Must stop the test here, as the lines below index into the parsed elements.
    ASSERT_TRUE(parsed.ok) << parsed.printed;
    ASSERT_EQ(parsed.effect->elemCount, 1);
    const FxEditorElemDef &old = parsed.effect->elems[0];
    EXPECT_EQ(old.editorFlags, 0x400u);
    EXPECT_EQ(old.visualType, FX_ELEM_TYPE_OMNI_LIGHT);
    // The text sets neither of these, so 5 and 1.0 are the values an element has before its fields
    // are read.
    EXPECT_EQ(old.sortOrder, 5);
    EXPECT_EQ(old.spare, 1.0f);

    // This assignment frees the first effect, so old must not be used from here on.
    parsed = Parse("zqfx 2\n"
                   "{\n"
                   "  name \"spark\";\n"
                   "  flags runRelToSpawn runRelToOffset spawnOffsetSphere;\n"
                   "  editorFlags spawnFrustumCull looping;\n"
                   "  spawnOrgX -2 4.5;\n"
                   "  spawnLooping 100 7;\n"
                   "  atlasBehavior startIndexed playOverLife;\n"
                   "  sizeGraph0 3 { { 0 0.5 1 1.5 } { 0 -1 1 0 } };\n"
                   "  efPriority 9;\n"
                   "  spotLight;\n"
                   "}\n"
                   "{ flags runRelToSpawn; trail { }; }\n");
    ASSERT_TRUE(parsed.ok) << parsed.printed;
    ASSERT_EQ(parsed.effect->elemCount, 2);
    const FxEditorElemDef &elem = parsed.effect->elems[0];
    EXPECT_STREQ(elem.name, "spark");
    EXPECT_EQ(elem.flags & 0xc0u, 0xc0u);
    // The mask covers two bits and only 0x10 may be set, so the test also fails if 0x20 is set
    // along with it.
    EXPECT_EQ(elem.flags & 0x30u, 0x10u);
    EXPECT_EQ(elem.flags & 0x4u, 0x4u);
    // Two names are given on the editorFlags line but just one bit is expected in this word, so a
    // name need not land in the word its field is called after. The exact compare also shows that
    // a version 2 element lacks the 0x400 seen above.
    EXPECT_EQ(elem.editorFlags, 0x1u);
    // The first index is the axis, the second the position of the number in the field.
    EXPECT_EQ(elem.spawnOrg[0][0], -2.0f);
    EXPECT_EQ(elem.spawnOrg[0][1], 4.5f);
    EXPECT_EQ(elem.spawnLooping[0], 100);
    EXPECT_EQ(elem.spawnLooping[1], 7);
    EXPECT_EQ(elem.atlasBehavior, 0x6u);
    // The number before the curves is kept apart as the scale, and the clamped curve values are
    // not multiplied by it.
    EXPECT_EQ(elem.sizeScale[0], 3.0f);
    // keys is one flat array of time, value, time, value. For the first curve, 0 0.5 1 1.5,
    // keys[3] is therefore the value of the second key; in the second curve keys[1] is the value
    // of the first.
    ASSERT_NE(elem.sizeShape[0][0], nullptr);
    EXPECT_EQ(elem.sizeShape[0][0]->keyCount, 2);
    EXPECT_EQ(elem.sizeShape[0][0]->keys[3], 1.0f);  // 1.5 clamped into [0, 1]
    EXPECT_EQ(elem.sizeShape[0][1]->keys[1], 0.0f);  // -1 clamped
    EXPECT_EQ(elem.visualType, FX_ELEM_TYPE_SPOT_LIGHT);
    EXPECT_EQ(parsed.effect->efPriority, 9);
    // A trail always runs relative to the world.
    EXPECT_EQ(parsed.effect->elems[1].flags & 0xc0u, 0u);

    // The priority is the file's own: a file without the field has 0, not
    // the value of the file parsed before.
    parsed = Parse("zqfx 2 { light; }");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.effect->efPriority, 0);
}

// Each missing name gets a definition of its own with no elements, while the failure to load the
// default is reported once for both names. Lookup ignores letter case, so the upper-case spelling
// returns the same pointer and the name stays as first given.
TEST_F(FxFileTest, WithoutADefaultEffectLookupsGetAnEmptyDefaultAndOneWarning)
{
    PrintCapture capture;
    CapturedError error = Test_CaptureError([] {
        FxDef *first = FX_FindOrLoadEffectDef("explosions/grenade");
        FxDef *again = FX_FindOrLoadEffectDef("EXPLOSIONS/Grenade");
        FxDef *other = FX_FindOrLoadEffectDef("fire/torch");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, again);
        EXPECT_STREQ(first->name, "explosions/grenade");
        EXPECT_STREQ(other->name, "fire/torch");
        EXPECT_EQ(FX_ElemDefCount(first), 0);
        // sizeof the literal counts the terminator: 18 characters plus 1, so 19 bytes on top of
        // the struct.
        EXPECT_EQ(first->totalSize, static_cast<int>(sizeof(FxDef) + sizeof("explosions/grenade")));
    });
    const std::string printed = capture.Text();
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_NE(printed.find("fx/explosions/grenade.efx not found"), std::string::npos);
    // Counts occurrences by searching again one character past each hit.
    size_t warnings = 0;
    for (size_t at = printed.find("Couldn't load default effect"); at != std::string::npos;
         at = printed.find("Couldn't load default effect", at + 1))
        warnings++;
    EXPECT_EQ(warnings, 1u) << printed;

    // After clearing, the next lookup loads again and makes a new default.
    FX_ClearLoadedEffectDefs();
    // A separate capture begun after the clear, so the warning found in it can only come from the
    // new lookup.
    PrintCapture second;
    FX_FindOrLoadEffectDef("fire/torch");
    EXPECT_NE(second.Text().find("Couldn't load default effect"), std::string::npos);
}

TEST_F(FxFileTest, SlotsFollowTheNameHashAndTheWalkIsInSlotOrder)
{
    // h = sum of (119 + i) * c(i), letters lowered: "a" is 119 * 97, "B" the same.
    EXPECT_EQ(FX_HashName("a"), (119 * 97) & 511);
    EXPECT_EQ(FX_HashName("A"), FX_HashName("a"));
    // Worked through: 11543 + 11760 = 23303, and the low nine bits of that are 263. The mask 511
    // matches a table of 512 slots.
    EXPECT_EQ(FX_HashName("ab"), (119 * 97 + 120 * 98) & 511);
    PrintCapture quiet;
    // "zz" hashes to slot 486 and "a" to 279, so loading "zz" first makes load order and slot
    // order differ. A walk in load order would fail the comparison below.
    FX_FindOrLoadEffectDef("zz");
    FX_FindOrLoadEffectDef("a");
    const int slotA = FX_HashName("a");
    EXPECT_STREQ(FX_LoadedDefAt(slotA)->name, "a");
    EXPECT_EQ(FX_LoadedDefState(slotA), FX_LOAD_DONE);
    std::vector<std::string> names;
    // The walk passes the user pointer through to the callback, which is how a captureless lambda
    // reaches the vector. Returning 1 lets the walk go on, as all three names arrive.
    FX_ForEachLoadedEffectDef(
        [](const FxDef *def, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(def->name);
            return 1;
        },
        &names);
    std::vector<std::string> bySlot;
    for (int slot = 0; slot < FX_LOADED_DEF_COUNT; slot++)
    {
        if (FX_LoadedDefAt(slot))
            bySlot.push_back(FX_LoadedDefAt(slot)->name);
    }
    EXPECT_EQ(names, bySlot);
    EXPECT_EQ(names.size(), 3u);  // both names and the default
}

// Covers a cycle of one file and a cycle of two. Loading a reaches b through fxOnDeath, and b asks
// for a while a is still marked as loading; that request is refused with a message, but the outer
// lookup still returns a definition under the requested name.
TEST_F(FxFileTest, FilesThatNameThemselvesOrEachOtherAreRefused)
{
    Write("loop/self", "zqfx 2 { runner { \"loop/self\" }; }");
    Write("loop/a", "zqfx 2 { fxOnDeath \"loop/b\"; light; }");
    Write("loop/b", "zqfx 2 { emission \"loop/a\"; light; }");
    Write("loop/fine", "zqfx 2 { fxOnImpact \"\"; runner { \"loop/b\" }; }");
    PrintCapture capture;
    CapturedError error = Test_CaptureError([] {
        EXPECT_STREQ(FX_FindOrLoadEffectDef("loop/self")->name, "loop/self");
        // The order matters for the expected message: a is asked for first, so a is the name found
        // loading. Starting with b would report b instead.
        EXPECT_STREQ(FX_FindOrLoadEffectDef("loop/a")->name, "loop/a");
        EXPECT_STREQ(FX_FindOrLoadEffectDef("loop/fine")->name, "loop/fine");
    });
    const std::string printed = capture.Text();
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_NE(printed.find("Effect 'loop/self' refers to itself while it loads"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Effect 'loop/a' refers to itself while it loads"), std::string::npos) << printed;
    // Every slot holds a finished load: none is left marked as loading.
    for (int slot = 0; slot < FX_LOADED_DEF_COUNT; slot++)
        EXPECT_NE(FX_LoadedDefState(slot), FX_LOAD_LOADING);
}

TEST_F(FxFileTest, ALongChainOfFilesIsCutNotFatal)
{
    // Each file runs the next, so one lookup of c0 would nest through all 20. With a limit of 8,
    // c0 to c7 load and c8 is the one named in the message, while the caller still gets c0.
    for (int i = 0; i < 20; i++)
        Write("chain/c" + std::to_string(i), "zqfx 2 { runner { \"chain/c" + std::to_string(i + 1) + "\" }; }");
    PrintCapture capture;
    const CapturedError error =
        Test_CaptureError([] { EXPECT_STREQ(FX_FindOrLoadEffectDef("chain/c0")->name, "chain/c0"); });
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_NE(capture.Text().find("Effect files nest more than 8 deep at 'chain/c8'"), std::string::npos);
}

TEST_F(FxFileTest, AFullTableIsADropErrorNotAnEndlessWalk)
{
    PrintCapture quiet;
    int loaded = 0;
    CapturedError error = Test_CaptureError([&] {
        // Goes 8 past the table size so that the error must come from the table filling up and the
        // loop ends even if no error is raised.
        for (int i = 0; i < FX_LOADED_DEF_COUNT + 8; i++)
        {
            FX_FindOrLoadEffectDef(("many/fx" + std::to_string(i)).c_str());
            // Reached only when the lookup returns, so the one that raises the error is not
            // counted: i from 0 to 510 gives 511.
            loaded++;
        }
    });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The octal
    // escape ends after three digits, so the T belongs to the text.
    EXPECT_EQ(error.message.rfind("\025Too many effects loaded", 0), 0u) << error.message;
    // The default holds one of the 512 slots.
    EXPECT_EQ(loaded, FX_LOADED_DEF_COUNT - 1);
    // Names already loaded are still found.
    EXPECT_STREQ(FX_FindOrLoadEffectDef("many/fx7")->name, "many/fx7");
}
}  // namespace

namespace
{
// With zones, names resolve to the zones' effects or their default, and the
// loaded-definition table is not used.
class FxZoneLookupTest : public ::testing::Test
{
protected:
    // The temporary install folder is shared by the suite and removed with it; each SetUp points
    // the system at it again.
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        install_ = MakeTempFolder("fxzone");
    }
    static void TearDownTestSuite() { RemoveTree(install_); }
    void SetUp() override
    {
        Sys_SetInstallDirectory(install_.c_str());
        // Zones left by an earlier test are unloaded before physical memory is started again, so
        // no loaded zone spans the restart.
        DB_UnloadAllZones();
        PMem_Startup();
        fastFileWas_ = Com_UsingFastFiles();
        // The test expects every slot to be free at its end, so leftovers from other tests have to
        // go first.
        FX_ClearLoadedEffectDefs();
    }
    void TearDown() override
    {
        // Unloading the zones invalidates effects found in them, so no pointer from a lookup may
        // be kept beyond the test.
        DB_UnloadAllZones();
        Test_UseFastFile(fastFileWas_);
    }
    static inline std::string install_;
    bool fastFileWas_ = true;
};

TEST_F(FxZoneLookupTest, NamesResolveToZoneAssetsOrTheDefault)
{
    ZoneTestWriter zone;
    ZoneTestFx missing;
    missing.name = "misc/missing_fx";
    zone.AddAsset(ASSET_TYPE_FX, ZoneTest_Fx(missing));
    ZoneTestFx spark;
    spark.name = "impacts/spark";
    zone.AddAsset(ASSET_TYPE_FX, ZoneTest_Fx(spark));
    // The file name and the name in the XZoneInfo below must agree, or the load would not find
    // this zone.
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install_, "fxzone"), zone.BuildFile()));
    PrintCapture quiet;
    const XZoneInfo info{"fxzone", 16, 0};
    const CapturedError error = Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); });
    ASSERT_FALSE(error.raised) << error.message;
    // Switched on only after the zone has loaded without an error; from here on lookups go to the
    // zone's assets and not to .efx files.
    Test_UseFastFile(true);

    FxDef *found = FX_FindOrLoadEffectDef("impacts/spark");
    ASSERT_NE(found, nullptr);
    // Pointer equality shows that the lookup hands out the zone's own asset and not a copy.
    EXPECT_EQ(found, DB_LookupXAssetHeader(ASSET_TYPE_FX, "impacts/spark", false).fx);
    EXPECT_STREQ(found->name, "impacts/spark");
    // Neither asset in the zone has this name, so the lookup must fall back to the default and
    // still return a usable pointer, not null.
    FxDef *absent = FX_FindOrLoadEffectDef("impacts/absent");
    ASSERT_NE(absent, nullptr);
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_FX, "impacts/absent"));
    // Checks the whole table, since an entry made by either lookup could sit in any slot.
    for (int slot = 0; slot < FX_LOADED_DEF_COUNT; slot++)
        EXPECT_EQ(FX_LoadedDefState(slot), FX_LOAD_FREE);
}
}  // namespace
