// The player animation script: a whole script through both passes (items,
// conditions, commands, the marks on the animations, the vehicle loop and the
// pre-processor), the bits grammar, and every message of the parser with its
// line.
#include "tests/playersim/anim_test_support.h"

#include "tests/support/fs_test_base.h"

namespace
{
// The operand is widened to 64 bits before the shift, so indices past 31 work; the index must stay
// within 0 to 63. Bit(4) is 0x10.
uint64_t Bit(int index) { return uint64_t{1} << index; }

// A condition value is stored as two 32-bit words, low word first. The high word is widened before
// it is shifted, since shifting a 32-bit value by 32 is undefined. Complement masks such as
// ~Bit(1) need both words to compare equal.
uint64_t ConditionValue(const AnimScriptCondition &c) { return c.value[0] | (uint64_t{c.value[1]} << 32); }

// Adds nothing to the base fixture and gives these tests their own suite name. GoogleTest builds a
// new fixture object for each test.
class AnimScriptTest : public PlayerAnimTest
{};

TEST_F(AnimScriptTest, ParsesAWholeScriptIntoItemsCommandsAndMarks)
{
    // Install comes before Init, which parses what was installed and hands back a raised error
    // instead of letting it escape.
    Install(ANIM_TEST_SCRIPT);
    const CapturedError error = Init();
    // Fatal on purpose: after a failed parse the table and script reads below would have nothing
    // dependable to look at.
    ASSERT_FALSE(error.raised) << error.message;

    // The animation table follows the tree: root, unnamed entries, leaves.
    EXPECT_EQ(bgs->animCount, static_cast<int>(DefaultLeaves().size()) + 5);
    EXPECT_STREQ(bgs->anims[0].name, "root");
    EXPECT_EQ(bgs->anims[0].flags, 0x801u);
    EXPECT_EQ(bgs->anims[0].nameHash, 0);
    EXPECT_STREQ(bgs->anims[1].name, "unused");  // "torso": no script names it
    EXPECT_EQ(bgs->anims[1].flags, 0x800u);
    EXPECT_STREQ(Anim("pb_unused").name, "unused");

    // Held by reference because the end of the test compares its address with the result of a
    // lookup by name.
    const PlayerAnim &run = Anim("pb_run");
    EXPECT_STREQ(run.name, "pb_run");
    EXPECT_EQ(run.nameHash, BG_AnimHash("pb_run"));
    // 20 / 30 s is 666.67 ms and the fraction is cut off, not rounded.
    EXPECT_EQ(run.duration, 666);               // 20 frames at 30 a second
    EXPECT_NEAR(run.moveSpeed, 150.0f, 0.01f);  // 100 units in 2/3 s
    EXPECT_EQ(run.flags, ANIMFL_LOOPING);
    EXPECT_EQ(run.movetypes, Bit(ANIM_MT_RUN));
    EXPECT_EQ(run.blendTime, -1);
    EXPECT_EQ(Anim("pb_run_left").flags, ANIMFL_LOOPING | ANIMFL_STRAFE_LEFT);
    // A blend time given in the script replaces the -1 that pb_run, which has none, keeps above.
    EXPECT_EQ(Anim("pb_run_left").blendTime, 200);
    EXPECT_EQ(Anim("pt_run_aim").movetypes, 0u);  // a torso part leaves no movement mark
    EXPECT_EQ(Anim("pb_stand_alert").movetypes, Bit(ANIM_MT_IDLE));
    EXPECT_EQ(Anim("pb_climbup").flags, ANIMFL_LOOPING | ANIMFL_CLIMBING);
    EXPECT_NEAR(Anim("pb_climbup").moveSpeed, 40.0f, 0.01f);
    EXPECT_EQ(Anim("pb_canned_walk").movetypes, 0u);
    EXPECT_NEAR(Anim("pb_canned_walk").moveSpeed, 30.0f, 0.01f);
    EXPECT_EQ(Anim("pb_death").flags, ANIMFL_DEATH);
    EXPECT_EQ(Anim("pb_death").moveSpeed, 0.0f);
    EXPECT_EQ(Anim("pb_death").duration, 1500);
    EXPECT_EQ(Anim("pt_fire_ads").flags, ANIMFL_FIREWEAPON);
    EXPECT_EQ(Anim("pt_fire_ads").blendTime, 30);
    EXPECT_EQ(Anim("pt_fire_ads").duration, 500);  // 200 ms: at least 500
    EXPECT_EQ(Anim("pb_enter_jeep").moveSpeed, 0.0f);
    EXPECT_EQ(Anim("pt_reload").usedByReload, 0);  // the server is animation user 1

    // Idle: a weapon-class item, then a default item with two commands.
    const AnimScript &idle = bgs->movetypeScripts[0][ANIM_MT_IDLE];
    // Fatal count checks like this one guard the indexing that follows; a short list would
    // otherwise be read past its end.
    ASSERT_EQ(idle.numItems, 2);
    ASSERT_EQ(idle.items[0]->numConditions, 1);
    EXPECT_EQ(idle.items[0]->conditions[0].index, ANIM_COND_WEAPONCLASS);
    // Weapon classes are stored as a mask with one bit per class, so class 4 appears as 0x10 and
    // not as 4.
    EXPECT_EQ(ConditionValue(idle.items[0]->conditions[0]), Bit(4));  // PISTOL
    EXPECT_EQ(idle.items[1]->numConditions, 0);
    ASSERT_EQ(idle.items[1]->numCommands, 2);
    // commands[1] is the second alternative of the default item; its animation is stored as an
    // index into the tree, not as a name.
    EXPECT_EQ(idle.items[1]->commands[1].bodyPart[0], ANIM_BP_BOTH);
    EXPECT_EQ(idle.items[1]->commands[1].animIndex[0], TreeIndex("pb_stand_alert2"));

    // Run: strafing LEFT is value 1; the define of three classes; two parts.
    const AnimScript &runScript = bgs->movetypeScripts[0][ANIM_MT_RUN];
    ASSERT_EQ(runScript.numItems, 3);
    EXPECT_EQ(runScript.items[0]->conditions[0].index, ANIM_COND_STRAFING);
    // Strafing holds a plain number, unlike the class masks. As a mask, value 1 would have been
    // Bit(1), which is 2.
    EXPECT_EQ(ConditionValue(runScript.items[0]->conditions[0]), 1u);
    const AnimScriptItem *guns = runScript.items[1];
    ASSERT_EQ(guns->numConditions, 2);
    // The define expands to the union of its three classes, 0x7. The item's second condition is
    // kept as a separate entry beside it.
    EXPECT_EQ(ConditionValue(guns->conditions[0]), Bit(0) | Bit(1) | Bit(2));
    EXPECT_EQ(guns->conditions[1].index, ANIM_COND_CROUCHING);
    EXPECT_EQ(ConditionValue(guns->conditions[1]), 1u);
    const AnimScriptCommand &twoParts = guns->commands[0];
    EXPECT_EQ(twoParts.bodyPart[0], ANIM_BP_LEGS);
    EXPECT_EQ(twoParts.bodyPart[1], ANIM_BP_TORSO);
    // One command carries two body parts in parallel arrays, and each slot has its own duration:
    // 700 ms for the legs, 666 ms for the torso.
    EXPECT_EQ(twoParts.animDuration[0], 700);
    EXPECT_EQ(twoParts.animDuration[1], 666);
    EXPECT_EQ(twoParts.animIndex[1], TreeIndex("pt_run_aim"));
    EXPECT_EQ(runScript.items[2]->commands[0].soundAlias, 7);  // the test callback: the name's length

    // The canned walk uses the define "all MINUS IDLE AND IDLECR".
    const AnimScript &canned = bgs->cannedScripts[0][ANIM_MT_WALK];
    ASSERT_EQ(canned.numItems, 1);
    // The complement is taken over all 64 bits, so bits that belong to no named movement type are
    // set as well. A comparison with just the named types would fail.
    EXPECT_EQ(ConditionValue(canned.items[0]->conditions[0]), ~(Bit(1) | Bit(2)));
    EXPECT_EQ(bgs->stateChangeScripts[0][0].numItems, 1);

    // An item without commands is kept.
    ASSERT_EQ(bgs->eventScripts[ANIM_ET_RELOAD].numItems, 2);
    EXPECT_EQ(bgs->eventScripts[ANIM_ET_RELOAD].items[0]->numCommands, 0);

    // The vehicle loop: jeep (driver, two passengers) and tank (driver,
    // one gunner); the second "JEEP" and the other map's boat are not there.
    EXPECT_EQ(BG_ScriptVehicleCount(), 2);
    // 0x61 is bits 0, 5 and 6: the driver in bit 0 and the two passengers from bit 5 on. The
    // tank's 0x3 is the driver plus the first gunner in bit 1.
    EXPECT_EQ(BG_ScriptVehicleSeatMask(0), 0x61u);
    EXPECT_EQ(BG_ScriptVehicleSeatMask(1), 0x3u);
    const AnimScript &entry = bgs->eventScripts[ANIM_ET_VEHICLE_ENTRY];
    ASSERT_EQ(entry.numItems, 3);  // the gunner item only for the tank
    // Inside the loop the vehicle condition becomes the vehicle's number in order of addition,
    // jeep 0 and tank 1, as a plain value. The seat condition next to it is a mask, so the driver
    // is Bit(0).
    EXPECT_EQ(ConditionValue(entry.items[0]->conditions[0]), 0u);
    EXPECT_EQ(ConditionValue(entry.items[0]->conditions[1]), Bit(0));
    // The vehicle name is pasted onto the animation name once per vehicle, so one item in the
    // script yields pb_enter_jeep here and pb_enter_tank in the next item.
    EXPECT_EQ(entry.items[0]->commands[0].animIndex[0], TreeIndex("pb_enter_jeep"));
    EXPECT_STREQ(Scr_StringText(entry.items[0]->commands[0].tagName, 0), "tag_driver");
    EXPECT_EQ(ConditionValue(entry.items[1]->conditions[0]), 1u);
    EXPECT_EQ(entry.items[1]->commands[0].animIndex[0], TreeIndex("pb_enter_tank"));
    EXPECT_EQ(entry.items[2]->commands[0].animIndex[0], TreeIndex("pb_enter_gunner_tank"));
    // A command without an attach tag has a string id that resolves to no text, hence the null
    // pointer and not an empty string.
    EXPECT_EQ(Scr_StringText(entry.items[2]->commands[0].tagName, 0), nullptr);

    // Both passes drew on the pool.
    EXPECT_EQ(bgs->itemCount, 2 * 15);
    // The lookup ignores case and returns the table entry itself, not a copy, which is why
    // addresses are compared.
    EXPECT_EQ(BG_AnimationForString("PB_RUN"), &run);
    // pb_walk is a leaf of the tree, but the script does not name it, so its slot keeps the
    // placeholder name.
    EXPECT_STREQ(BG_GetAnimString(TreeIndex("pb_walk")), "unused");
}

TEST_F(AnimScriptTest, AnimationUserZeroMarksReloadAnimationsAndOtherMapsAddVehicles)
{
    std::vector<TestLeaf> leaves = DefaultLeaves();
    // With a third vehicle the loop also asks for pb_enter_boat, so the tree needs that leaf
    // before Init runs.
    leaves.push_back({"pb_enter_boat", 30, false, 0.0f});
    Install(ANIM_TEST_SCRIPT, leaves);
    // Set between Install and Init, because the reload marks are made while Init parses. The test
    // above leaves the user at 1 and gets no mark.
    bgs->animUser = 0;
    // The map name lets the boat's conditional block through, which raises the vehicles from 2 to
    // 3.
    ASSERT_FALSE(Init("mp/MP_THIRD").raised);
    EXPECT_EQ(Anim("pt_reload").usedByReload, 1);
    EXPECT_EQ(Anim("pt_fire_ads").usedByReload, 0);
    EXPECT_EQ(BG_ScriptVehicleCount(), 3);
    // The boat adds one driver item to the three for jeep and tank; it has no gunner, so the
    // gunner item is not repeated for it.
    EXPECT_EQ(bgs->eventScripts[ANIM_ET_VEHICLE_ENTRY].numItems, 4);
}

// The bits grammar, read through a define of the condition and an item that uses it.
TEST_F(AnimScriptTest, ConditionBitsGrammar)
{
    // Each row gives the condition type, the text after the '=' and the mask it must produce. A
    // list that opens with MINUS or NOT starts from all bits set. "IDLE AND RUN MINUS RUN" works
    // left to right: 0x2, then 0x402, then 0x2 again. "none" as a weapon class is bit 0, the bit
    // RIFLE also uses, and not an empty mask.
    struct Case
    {
        const char *condition;
        const char *list;
        uint64_t expected;
    } cases[] = {
        {"MOVETYPE", "all MINUS IDLE", ~Bit(1)},
        {"MOVETYPE", "MINUS IDLE", ~Bit(1)},
        {"MOVETYPE", "NOT IDLE", ~Bit(1)},
        {"MOVETYPE", "IDLE AND RUN MINUS RUN", Bit(1)},
        {"MOVETYPE", "IDLE AND RUN, WALK", Bit(1) | Bit(10)},  // the comma ends the list
        {"MOVETYPE", "IDLE , WALK", Bit(1)},
        {"WEAPONCLASS", "RIFLE AND PISTOL", Bit(0) | Bit(4)},
        {"WEAPONCLASS", "NON-PLAYER", Bit(8)},
        {"WEAPONCLASS", "none", Bit(0)},
        {"WEAPONCLASS", "none, PISTOL", Bit(0)},
        {"PLAYERANIMTYPE", "pistol AND REVIVEE", Bit(2) | Bit(3)},
        {"VEHICLE_SEAT_TO", "DRIVER AND PASSENGER4", Bit(0) | Bit(8)},
    };
    for (const Case &c : cases)
    {
        // The same condition name appears twice, as the type of the define and as the condition of
        // the item. For the second row this gives "set MOVETYPE tested = MINUS IDLE" and an item
        // "MOVETYPE tested", so the mask is checked after passing through the define. The item
        // body is empty, which is allowed.
        const std::string script = std::string("set ") + c.condition + " tested = " + c.list + "\nevents\nPAIN\n{\n\t" +
                                   c.condition + " tested\n\t{\n\t}\n}\n";
        Install(script);
        const CapturedError error = Init();
        ASSERT_FALSE(error.raised) << c.list << ": " << error.message;
        ASSERT_EQ(bgs->eventScripts[ANIM_ET_PAIN].numItems, 1) << c.list;
        // For "IDLE AND RUN, WALK" the item holds 0x402: IDLE is bit 1, RUN is bit 10, and WALK
        // after the comma adds nothing.
        EXPECT_EQ(ConditionValue(bgs->eventScripts[ANIM_ET_PAIN].items[0]->conditions[0]), c.expected) << c.list;
    }
}

TEST_F(AnimScriptTest, ValueFlagAndHashConditions)
{
    // The first item mixes separators: a comma after the event name, plain spaces before perk.
    // Both must split the conditions, and the quoted "Mounted MG" must stay one value despite its
    // space.
    Install("events\nSCRIPTEVENT\n{\n\tevent pain_front, mounted \"Mounted MG\" perk grenadedeath\n\t{\n\t}\n"
            "\tvehicle_anim_stage 12 firing\n\t{\n\t}\n\tcrouching default\n\t{\n\t}\n}\n");
    ASSERT_FALSE(Init().raised);
    const AnimScript &script = bgs->eventScripts[ANIM_ET_SCRIPTEVENT];
    ASSERT_EQ(script.numItems, 3);
    const AnimScriptItem *first = script.items[0];
    ASSERT_EQ(first->numConditions, 3);
    // The cast to unsigned keeps the upper word zero when the hash is widened to 64 bits; a
    // negative int would be extended with ones there.
    EXPECT_EQ(ConditionValue(first->conditions[0]), static_cast<uint32_t>(BG_AnimHash("pain_front")));
    EXPECT_EQ(ConditionValue(first->conditions[1]), 1u);
    EXPECT_EQ(ConditionValue(first->conditions[2]), 2u);
    // A stage is written as a number and stored as that number, while the flag "firing" takes no
    // value in the script and is stored as 1.
    EXPECT_EQ(ConditionValue(script.items[1]->conditions[0]), 12u);
    EXPECT_EQ(ConditionValue(script.items[1]->conditions[1]), 1u);
    // "default" after a condition ends the list and keeps what came before.
    ASSERT_EQ(script.items[2]->numConditions, 1);
    EXPECT_EQ(script.items[2]->conditions[0].index, ANIM_COND_CROUCHING);
}

TEST_F(AnimScriptTest, CommandParametersAndTurretAnimations)
{
    // A newline ends a command, so the three lines of the MELEEATTACK item are three commands. The
    // second line holds two body parts, with the parameter of the first standing between them.
    Install("events\nMELEEATTACK\n{\n\tdefault\n\t{\n\t\tboth pb_jump turretanim turn_to_turret\n"
            "\t\ttorso pt_fire_ads throw_grenade legs pb_walk\n\t\tboth pb_long\n\t}\n}\n"
            "KNIFE_MELEE\n{\n\tdefault\n\t{\n\t\ttorso pt_reload\n\t}\n}\n"
            "SCRIPTEVENT\n{\n\tdefault\n\t{\n\t\tlegs pb_run\n\t}\n}\n");
    ASSERT_FALSE(Init().raised);
    const AnimScriptItem *item = bgs->eventScripts[ANIM_ET_MELEEATTACK].items[0];
    ASSERT_EQ(item->numCommands, 3);
    // The two parameters land in different places: turn_to_turret on the command, turretanim on
    // the animation itself, where other commands that play it see it too.
    EXPECT_EQ(item->commands[0].flags, ANIMCMD_TURN_TO_TURRET);
    EXPECT_EQ(Anim("pb_jump").flags & ANIMFL_TURRET, ANIMFL_TURRET);
    EXPECT_EQ(item->commands[1].flags, ANIMCMD_THROW_GRENADE);
    // Slots follow the order in the script, so the legs take slot 1 here because the torso was
    // written first.
    EXPECT_EQ(item->commands[1].bodyPart[1], ANIM_BP_LEGS);
    // 80 s does not fit 16 bits: the animation keeps its own duration.
    EXPECT_EQ(Anim("pb_long").duration, 80000);
    // The 16-bit field keeps 80000 - 65536 = 14464. The long-duration flag checked next marks such
    // an animation, whose full 80000 ms stays in the table entry.
    EXPECT_EQ(item->commands[2].animDuration[0], static_cast<uint16_t>(80000));
    EXPECT_EQ(Anim("pb_long").flags & ANIMFL_LONG_DURATION, ANIMFL_LONG_DURATION);
    // Being named under the knife event is enough to mark the animation; the script gives no
    // parameter for it.
    EXPECT_EQ(Anim("pt_reload").flags, ANIMFL_KNIFE_MELEE);
    EXPECT_EQ(Anim("pb_run").flags, ANIMFL_LOOPING | ANIMFL_SCRIPTED);
    // The same leaf moves at 150 units a second when a run movement script names it. Used by a
    // script event it gets speed 0, so the mark depends on where the animation is named.
    EXPECT_EQ(Anim("pb_run").moveSpeed, 0.0f);
}

// Every message of the parser, with the line it is raised on.
TEST_F(AnimScriptTest, ParseErrorsCarryTheirLine)
{
    const std::string events = "events\nPAIN\n{\n\tdefault\n\t{\n";
    // The line is where the parser stands when it gives up. At the end of a file that is the line
    // after the last newline: three full lines give 4. In a define, words without AND between them
    // are joined into one value name, which is why "WALK RUN" is reported as a single unknown
    // token.
    struct Case
    {
        std::string script;
        std::string message;
        int line;
    } cases[] = {
        {"animations\nstate COMBAT\n{\n", "BG_AnimParseAnimScript: unexpected end of file: animations", 4},
        {"animations\nstate COMBAT\n{\nidle\n{\nevents\n", "BG_AnimParseAnimScript: unexpected 'events'", 6},
        {"set MOVETYPE\n", "BG_AnimParseAnimScript: expected condition define string", 1},
        {"\nset\n", "BG_AnimParseAnimScript: expected condition type string", 2},
        {"set MOUNTED x = IDLE\n", "BG_AnimParseAnimScript: can not make a define of type 'MOUNTED'", 1},
        {"set BOGUS x = IDLE\n", "BG_IndexForString: unknown token 'BOGUS'", 1},
        {"set MOVETYPE x\n", "BG_AnimParseAnimScript: expected '=', found end of line", 1},
        {"set MOVETYPE x : IDLE\n", "BG_AnimParseAnimScript: expected '=', found ':'", 1},
        {"set MOVETYPE x = WALK RUN\n", "BG_IndexForString: unknown token 'WALK RUN'", 1},
        {"set MOVETYPE x = AND RUN\n", "BG_ParseConditionBits: unexpected 'AND'", 1},
        {"set MOVETYPE x = RUN AND ,\n", "BG_ParseConditionBits: unexpected end of condition", 1},
        {"#IF level_name mp_x\nfoo\n", "BG_AnimParseAnimScript: expected #END_IF, reached end of file", 3},
        {"#IF level_name\n", "BG_AnimParseAnimScript: expected #IF <conditional> <value>", 1},
        {"#IF weather rain\n", "BG_AnimParseAnimScript: unknown pre-processor conditional (weather)", 1},
        {"#ADD_VEHICLE jeep\n", "BG_AnimParseAnimScript: expected #ADD_VEHICLE <vehicle_name> <default/tank>", 1},
        {"#ADD_VEHICLE jeep car\n", "BG_IndexForString: unknown token 'car'", 1},
        {"#ADD_VEHICLE jeep tank gunners\n", "BG_AnimParseAnimScript: missing index for seat type", 1},
        {"#ADD_VEHICLE jeep tank wheels 4\n", "BG_AnimParseAnimScript: unknown token (wheels) in #ADD_VEHICLE command",
         1},
        {"animations\nstatue COMBAT\n", "BG_AnimParseAnimScript: expected 'state'", 2},
        {"animations\nstate\n", "BG_AnimParseAnimScript: expected state type", 2},
        {"animations\nstate COMBAT idle\n", "BG_AnimParseAnimScript: expected '{'", 2},
        {"animations\nstate COMBAT\n{\nidle run\n", "BG_AnimParseAnimScript: unexpected 'run'", 4},
        {"events\n{\n", "BG_AnimParseAnimScript: unexpected '{'", 2},
        {"events\n}\n", "BG_AnimParseAnimScript: unexpected '}'", 2},
        {"statechanges\nstate COMBAT COMBAT\n", "BG_AnimParseAnimScript: expected 'statechange', got 'state'", 2},
        {"statechanges\nstatechange COMBAT\n", "BG_AnimParseAnimScript: expected <state type>", 2},
        {"statechanges\nstatechange COMBAT COMBAT\nx\n", "BG_AnimParseAnimScript: expected '{'", 3},
        {"events\nPAIN\n{\n\tmounted\n", "BG_ParseConditions: expected condition value, found end of line", 4},
        {"events\nPAIN\n{\n\tmounted %vehicle_name\n",
         "BG_ParseConditions: %vehicle_name found outside of #FOR_ALL_VEHICLES loop", 4},
        {events + "\t\tlegs\n", "BG_ParseCommands: expected animation", 6},
        {events + "\t\tlegs pb_run blendtime\n", "BG_ParseCommands: expected blendtime value", 6},
        {events + "\t\tlegs pb_run duration\n", "BG_ParseCommands: expected duration value", 6},
        {events + "\t\tlegs pb_run attach\n", "BG_ParseCommands: expected attach tag name", 6},
        {events + "\t\tlegs pb_run turretanim\n",
         "BG_ParseCommands: Turret animations can only be played on the 'both' body part", 6},
        {events + "\t\tlegs pb_run sound\n", "BG_ParseCommands: expected sound", 6},
        {events + "\t\tlegs pb_run sound step.WAV\n", "BG_ParseCommands: wav files not supported, only sound scripts",
         6},
        {events + "\t\tlegs pb_run loudly\n", "BG_ParseCommands: unknown parameter 'loudly'", 6},
        {events + "\t\tlegs pb_enter_ + %vehicle_name\n",
         "BG_ParseCommands: %vehicle_name variable used outside #FOR_ALL_VEHICLES loop", 6},
        {events + std::string(9, '\t') + "\n" +
             [] {
                 std::string lines;
                 for (int i = 0; i < 9; i++)
                     lines += "\t\tlegs pb_run\n";
                 return lines;
             }(),
         "BG_ParseCommands: exceeded maximum number of animations (8)", 15},
        {"events\n#FOR_ALL_VEHICLES\nPAIN\n",
         "BG_AnimParseAnimScript: expected #END_FOR_ALL_VEHICLES, reached end of file", 4},
        {"events\n#END_FOR_ALL_VEHICLES\n", "BG_AnimParseAnimScript: unexpected '#END_FOR_ALL_VEHICLES'", 2},
        {"events\nHURT\n", "BG_IndexForString: unknown token 'HURT'", 2},
        {"animations\nstate COMBAT\n{\nRUNNING\n", "BG_IndexForString: unknown token 'RUNNING'", 4},
    };
    for (const Case &c : cases)
    {
        // Each case installs its script anew, so an error raised by one case is not carried into
        // the next.
        Install(c.script);
        const CapturedError error = Init();
        EXPECT_TRUE(error.raised) << c.message;
        EXPECT_EQ(error.level, ERR_DROP) << c.message;
        // Located joins message and line into the full error text, so a right message on a wrong
        // line fails as well.
        EXPECT_EQ(error.message, Located(c.message, c.line)) << c.script;
    }
}

TEST_F(AnimScriptTest, MissingScriptOrTreeIsADropError)
{
    // The archive has the animation types but no script, so Init must fail on the script before it
    // looks for a tree.
    std::vector<ZipTestMember> members = {{"mp/playeranimtypes.txt", "none\n"}};
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
    Start();
    CapturedError error = Init();
    // An octal escape takes at most three digits, so \025 is one leading character and the text
    // after it is untouched.
    EXPECT_EQ(error.message, "\025Couldn't load player animation script mp/playeranim.script\n");

    // A script that parses is needed now, so that the missing tree is the first thing to fail.
    Install("events\n");
    // Replaced after Install and before Init, so that Init finds this lookup. The lambda captures
    // nothing and can therefore serve as a plain function pointer.
    bg_animTreeServices.findAnimTree = [](const char *) -> XAnimSet * { return nullptr; };
    error = Init();
    EXPECT_EQ(error.message, "\025Could not find animation tree 'multiplayer'");

    // A tree of more animations than the table holds is refused.
    bg_animTreeServices.findAnimTree = [](const char *) -> XAnimSet * {
        // One more than the table holds, 513 against 512, to hit the limit exactly.
        return XAnimCreateAnims("multiplayer", MAX_PLAYER_ANIMS + 1, XAnim_HunkAlloc);
    };
    error = Init();
    EXPECT_EQ(error.message, "\025Player animation tree 'multiplayer' has 513 animations (max 512)");
}

// What the records have no room for is refused, never written past them.
TEST_F(AnimScriptTest, LimitsAreParseErrors)
{
    std::string defines;
    for (int i = 0; i < 17; i++)
        defines += "set MOVETYPE d" + std::to_string(i) + " = IDLE\n";
    std::string vehicles;
    for (int i = 0; i < 17; i++)
        vehicles += "#ADD_VEHICLE v" + std::to_string(i) + " default drivers 1\n";
    // Used whole and also as 40 + 24 letters joined by '+'. Both give 64, so the length check has
    // to cover the joined name and not just its pieces.
    std::string longName(64, 'a');
    // 513 names, eight commands to an item: the 513th is refused.
    std::string manyNames = "events\nPAIN\n{\n";
    // Counts the lines written so far, beginning with the three of the header, so the expected
    // line need not be worked out by hand.
    int line = 3;
    int lineOfLast = 0;
    for (int i = 0; i < 513; i++)
    {
        // A new item opens at every eighth name, because a ninth command in one item would raise a
        // different error first.
        if (i % 8 == 0)
        {
            manyNames += "\tdefault\n\t{\n";
            line += 2;
        }
        manyNames += "\t\tlegs n" + std::to_string(i) + "\n";
        lineOfLast = ++line;
        if (i % 8 == 7)
        {
            manyNames += "\t}\n";
            line++;
        }
    }
    struct Case
    {
        std::string script;
        std::string message;
        int line;
    } cases[] = {
        {"events\nPAIN\n{\n\tfiring crouching underhand firing crouching\n",
         "BG_ParseConditions: too many conditions on one item (max 4)", 4},
        {defines, "BG_AnimParseAnimScript: exceeded maximum defines for condition 'MOVETYPE' (16)", 17},
        {vehicles, "BG_AnimParseAnimScript: exceeded maximum vehicles (16)", 17},
        {"#ADD_VEHICLE a_vehicle_name_of_24_chars default\n",
         "BG_AnimParseAnimScript: vehicle name too long (a_vehicle_name_of_24_chars)", 1},
        {"events\nPAIN\n{\n\tdefault\n\t{\n\t\tlegs " + longName + "\n",
         "BG_ParseCommands: animation name too long (" + longName + ")", 6},
        {"events\nPAIN\n{\n\tdefault\n\t{\n\t\tlegs " + longName.substr(0, 40) + " + " + longName.substr(0, 24) + "\n",
         "BG_ParseCommands: animation name too long (" + longName.substr(0, 40) + longName.substr(0, 24) + ")", 6},
        {"set MOVETYPE x = " + longName + "\n", "BG_ParseConditionBits: value name too long (" + longName + ")", 1},
        {manyNames, "BG_AnimationIndexForString: exceeded maximum player animations (512)", lineOfLast},
    };
    for (const Case &c : cases)
    {
        Install(c.script);
        const CapturedError error = Init();
        EXPECT_EQ(error.message, Located(c.message, c.line)) << c.message;
    }
}

TEST_F(AnimScriptTest, PerScriptAndPoolItemLimits)
{
    std::string perScript = "events\nPAIN\n{\n";
    for (int i = 0; i < 129; i++)
        perScript += "\tdefault\n\t{\n\t}\n";
    Install(perScript);
    EXPECT_EQ(Init().message, Located("BG_AnimParseAnimScript: exceeded maximum items per script (128)", 4 + 3 * 128));

    // 1,100 items pass the first pass and exceed the shared pool in the second.
    const char *const events[] = {"PAIN", "DEATH",      "FIREWEAPON",  "JUMP",      "JUMPBK",
                                  "LAND", "DROPWEAPON", "RAISEWEAPON", "CLIMBMOUNT"};
    std::string pool = "events\n";
    // The items are spread over nine events because one script holds at most 128. Eight full
    // scripts and one of 76 make 1,100, so the per-script limit is never hit before the shared
    // one.
    for (int e = 0; e < 9; e++)
    {
        pool += std::string(events[e]) + "\n{\n";
        for (int i = 0; i < (e < 8 ? 128 : 76); i++)
            pool += "\tdefault\n\t{\n\t}\n";
        pool += "}\n";
    }
    Install(pool);
    const CapturedError error = Init();
    // Searching backwards from position 0 succeeds just when the text starts with the message, so
    // the script name and line that follow are left open. The second pass has 2048 - 1100 = 948
    // places left and fails on its 949th item.
    EXPECT_EQ(error.message.rfind("\025BG_AnimParseAnimScript: exceeded maximum global items (2048)", 0), 0u)
        << error.message;
    // The refused item is not counted: the total stops at the size of the pool.
    EXPECT_EQ(data_->itemCount, 2048);
}

TEST_F(AnimScriptTest, KeywordHashAndLookups)
{
    // Each character, lower-cased, times 119 plus its position.
    EXPECT_EQ(BG_AnimHash("Ab"), 'a' * 119 + 'b' * 120);
    EXPECT_EQ(BG_AnimHash(""), 0);
    EXPECT_EQ(BG_AnimEventIndex("scriptevent"), ANIM_ET_SCRIPTEVENT);
    // An unknown event name gives -1 and raises nothing, unlike the animation lookups below, which
    // raise an error.
    EXPECT_EQ(BG_AnimEventIndex("nothing"), -1);

    // The lookups need a table, so even this script without events has to go through Init first.
    Install("events\n");
    ASSERT_FALSE(Init().raised);
    CapturedError error = Test_CaptureError([] { BG_AnimationForString("pb_nothing"); });
    EXPECT_EQ(error.message, "\025BG_AnimationForString: unknown player animation 'pb_nothing'");
    // bgs is pointed at the test's data again after a captured error, since the next capture reads
    // the count through it.
    bgs = data_.get();
    // The count is the first index past the end; the last valid one is one less.
    error = Test_CaptureError([] { BG_GetAnimationForIndex(bgs->animCount); });
    EXPECT_EQ(error.message, "\025BG_GetAnimationForIndex: index out of bounds");
    bgs = data_.get();
    error = Test_CaptureError([] { BG_GetAnimString(-1); });
    // Just the start is compared, because the message goes on with the line of the script.
    EXPECT_EQ(error.message.rfind("\025BG_GetAnimString: anim index is out of range: (mp/playeranim.script, line", 0),
              0u);
}
}  // namespace

// The level start with the script engine's own anim trees: the tree file
// "animtrees/multiplayer.atr" is parsed in the load pass, pruned to what the
// script and the set-up name, and its indices land in the table.
TEST_F(AnimScriptTest, TheMultiplayerTreeOfTheLoadPass)
{
    // Static, so the script virtual machine is set up once per process even if the test is
    // repeated.
    static bool vmReady = false;
    if (!vmReady)
    {
        Scr_InitInstanceVM(0);
        vmReady = true;
    }
    // Puts back the default services in place of the fixture's, so that Init finds the tree the
    // script engine has built.
    bg_animTreeServices = bg_defaultAnimTreeServices;
    std::vector<ZipTestMember> members = {
        {"mp/playeranim.script", "animations\nstate COMBAT\n{\n\trun\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pb_run torso "
                                 "pt_run_aim\n\t\t}\n\t}\n}\n"},
        {"mp/playeranimtypes.txt", "none\n"},
        {"animtrees/multiplayer.atr",
         "torso\n{\n\tpt_run_aim\n\tpt_reload\n}\nlegs\n{\n\tpb_run\n}\nturning\n{\n\tpb_jump\n}\n"},
    };
    // Clips exist for the two animations the script names and for the loader's own "void". The
    // pruned pt_reload and pb_jump have none.
    for (const char *clip : {"pt_run_aim", "pb_run", "void"})
        members.push_back({std::string("xanim/") + clip, ClipFile({clip, 20, true, 100.0f})});
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
    Start();
    Test_UseFastFile(false);
    BG_LoadPlayerAnimTypes();
    ClearData();

    // The load pass has to be finished before Init, which looks up the tree it built.
    Scr_BeginLoadScripts(0, 1);
    Scr_EndScriptLoadPass(0);
    const CapturedError error = Init();
    // Unloaded before the fatal check below, which would leave the function and skip the clean-up
    // if Init had failed.
    Scr_UnloadAllScripts(0);
    ASSERT_FALSE(error.raised) << error.message;
    // The root's children first (torso 1, legs 2, turning 3), then theirs:
    // pt_run_aim 4, pb_run 5, and the tree loader's "void" (6) in turning,
    // whose pb_jump nobody names; pt_reload is pruned.
    ASSERT_EQ(bgs->animCount, 7);
    // The three branches are found by name in the tree, and their indices are kept apart from the
    // script's animations.
    EXPECT_EQ(bgs->torsoAnimIndex, 1);
    EXPECT_EQ(bgs->legsAnimIndex, 2);
    EXPECT_EQ(bgs->turningAnimIndex, 3);
    EXPECT_STREQ(bgs->anims[4].name, "pt_run_aim");
    EXPECT_STREQ(bgs->anims[5].name, "pb_run");
    EXPECT_EQ(bgs->anims[5].movetypes, uint64_t{1} << ANIM_MT_RUN);
    // A branch is never named by the script, so it keeps the placeholder although its index is in
    // use.
    EXPECT_STREQ(bgs->anims[1].name, "unused");
    EXPECT_STREQ(bgs->anims[6].name, "unused");
    const AnimScriptCommand &command = bgs->movetypeScripts[0][ANIM_MT_RUN].items[0]->commands[0];
    // Commands hold tree indices in script order: the legs come first with 5, although the torso's
    // animation has the lower index 4.
    EXPECT_EQ(command.animIndex[0], 5);
    EXPECT_EQ(command.animIndex[1], 4);
}
