// The path-node built-ins of the game's function table, run by level
// scripts over three nodes.
#include "tests/game/g_script_calls.h"

#include "ai/ai_local.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"

namespace
{
// Runs small level scripts against a three-node network that lives in the fixture's own vectors
// and is published through g_pathData and g_scriptNodeCount. Most tests build a table of scripts
// with their expected log or error, compile it, and hand RunAll a callback that rebuilds the
// network. Operations that are not in the built-in table are first registered in
// g_scriptCallBuiltins. The last test steps through its cases by hand instead, because it needs a
// fourth node and the printed text.
class ScriptPathnodesTest : public ScriptCallTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        // Eight slots back a network of three, so a test can raise nodeCount without resizing. A
        // resize could move the storage and leave g_pathData.nodes pointing at freed memory.
        nodes_.assign(8, pathnode{});
        summaries_.assign(8, PathNodeSummary{});
        Fill();
    }
    void TearDown() override
    {
        // g_pathData holds raw pointers into the fixture's vectors, which die with the fixture, so
        // they are dropped here.
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        ScriptCallTest::TearDown();
    }

    // Node 0 "alpha" at (1, 2, 3); nodes 1 and 2 both "shared".
    void Fill()
    {
        // All eight slots are wiped, not just the three in use, so a radius, flag or turret number
        // written by an earlier script does not carry over.
        for (pathnode &node : nodes_)
            node = pathnode{};
        nodes_[0].targetname = static_cast<uint16_t>(Scr_InternString("alpha", 1, 0));
        nodes_[0].origin[0] = 1.0f;
        nodes_[0].origin[1] = 2.0f;
        nodes_[0].origin[2] = 3.0f;
        nodes_[0].type = NODE_PATHNODE;
        // The shared name makes getnode ambiguous, an error, while getnodearray returns both. The
        // cover type also makes node 1 the one that accepts a priority, which node 0 refuses.
        for (int i = 1; i < 3; i++)
        {
            nodes_[i].targetname = static_cast<uint16_t>(Scr_InternString("shared", 1, 0));
            nodes_[i].type = NODE_COVER_LEFT;
        }
        g_pathData = PathData{};
        g_pathData.nodes = nodes_.data();
        g_pathData.summaries = summaries_.data();
        // The two counts are separate: g_scriptNodeCount covers the node objects scripts can get,
        // nodeCount the nodes behind them. The zone test lowers only the second.
        g_pathData.nodeCount = 3;
        g_scriptNodeCount = 3;
    }

    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
};

TEST_F(ScriptPathnodesTest, NodesAreFoundByTheirStringFields)
{
    Mount("gnodes");
    // A case expects either a log text or, with nullptr in its place, an error. An unknown key is
    // treated differently by the two lookups: getnode yields undefined, getnodearray raises.
    const std::vector<ScriptCallCase> cases = {
        {"getallnodes().size", "i 3"},
        {"n = getnode(\"alpha\", \"targetname\"); log(n == getallnodes()[0]);", "i 1"},
        {"getnode(\"shared\", \"targetname\").type", nullptr, "getnode used with more than one node"},
        {"getnodearray(\"shared\", \"targetname\").size", "i 2"},
        {"getnodearray(\"nobody\", \"targetname\").size", "i 0"},
        {"getnode(\"alpha\", \"nosuchkey\")", "undefined"},
        {"getnodearray(\"alpha\", \"nosuchkey\")", nullptr, "key 'nosuchkey' does not internally belong to nodes"},
        {"getnode(\"1\", \"origin\")", nullptr, "key is not internally a string"},
    };
    Compile(cases);
    RunAll(cases, [this] { Fill(); });
}

// Every field of a node object reads but refuses a write.
TEST_F(ScriptPathnodesTest, EveryNodeFieldIsReadOnly)
{
    Mount("gnodesro");
    const char *const fields[] = {"targetname",        "target",     "animscript", "script_linkname",
                                  "script_noteworthy", "origin",     "angles",     "radius",
                                  "minusedistsq",      "spawnflags", "type"};
    // The cases keep c_str() pointers into these strings, so both vectors are filled completely
    // before the first case is made. Growing them later could move the strings and invalidate the
    // pointers.
    std::vector<std::string> codes;
    std::vector<std::string> errors;
    for (const char *field : fields)
    {
        // The write has to raise before log(1) is reached.
        codes.push_back(std::string("n = getallnodes()[0]; n.") + field + " = 1; log(1);");
        errors.push_back(std::string("pathnode property '") + field + "' is read-only");
    }
    std::vector<ScriptCallCase> cases;
    for (size_t i = 0; i < codes.size(); i++)
        cases.push_back({codes[i].c_str(), nullptr, errors[i].c_str()});
    cases.push_back({"getallnodes()[0].type", "s Path"});
    cases.push_back({"getallnodes()[0].origin", "v 1 2 3"});
    classFields_ = G_RegisterPathnodeFields;
    Compile(cases);
    RunAll(cases, [this] { Fill(); });
}

// The node operations outside the built-in table, reached here as test
// built-ins.  Node 1 is a cover left node; node 2 becomes a turret node.
TEST_F(ScriptPathnodesTest, TurretOccupancyAndPriorityOperationsCheckTheirNodes)
{
    g_scriptCallBuiltins["setturretnode"] = &Path_ScrSetTurretNode;
    g_scriptCallBuiltins["clearturretnode"] = &Path_ScrClearTurretNode;
    g_scriptCallBuiltins["isnodeoccupied"] = &Path_ScrIsNodeOccupied;
    g_scriptCallBuiltins["setnodepriority"] = &Path_ScrSetNodePriority;
    // These two helpers take a node index, not a node object, and expose the raw members the
    // operations change.
    g_scriptCallBuiltins["flags"] = [] { Scr_PushInt(Path_NodeByIndex(Scr_ArgInt(0, 0))->spawnflags, 0); };
    g_scriptCallBuiltins["turretof"] = [] { Scr_PushInt(Path_NodeByIndex(Scr_ArgInt(0, 0))->turretEntNum, 0); };
    Mount("gnodeops");
    // Static, because g_entities[70] still points at it after the test body returns.
    alignas(8) static uint8_t turretRecord[256];
    const auto setUp = [this] {
        Fill();
        nodes_[2].type = NODE_TURRET;
        // -1 means no turret and is also what clearturretnode leaves behind; 0 would be a valid
        // entity number.
        nodes_[2].turretEntNum = -1;
        // A node counts as occupied while its free time has not passed: level.time gives 1 for
        // node 0, level.time - 1 gives 0 for node 1.
        nodes_[0].freeTime[0] = level.time;
        nodes_[1].freeTime[0] = level.time - 1;
        g_entities[70].s.number = 70;
        g_entities[70].turret = reinterpret_cast<TurretRecord *>(turretRecord);
        g_entities[71].turret = nullptr;
    };
    setUp();
    const std::vector<ScriptCallCase> cases = {
        {"n = getallnodes(); setturretnode(n[2], testent(70)); log(turretof(2));", "i 70"},
        {"n = getallnodes(); setturretnode(n[2], testent(70)); clearturretnode(n[2]); log(turretof(2));", "i -1"},
        {"setturretnode(getallnodes()[2])", nullptr, "Wrong number of arguments to setturretnode"},
        {"setturretnode(getallnodes()[1], testent(70))", nullptr, "Can only set arc angle for node_turret"},
        {"setturretnode(getallnodes()[2], testent(71))", nullptr, "Entity is not a turret"},
        {"clearturretnode()", nullptr, " USAGE : Must have a node_turret as a parameter."},
        {"clearturretnode(getallnodes()[0])", nullptr, "Can only do this call for node_turret"},
        {"n = getallnodes(); log(isnodeoccupied(n[0])); log(isnodeoccupied(n[1]));", "i 1 | i 0"},
        {"isnodeoccupied()", nullptr, "illegal call to isnodeoccupied()"},
        {"isnodeoccupied(1)", nullptr, "not a pathnode"},
        {"n = getallnodes(); setnodepriority(n[1], 1); log(flags(1)); setnodepriority(n[1], 0); log(flags(1));",
         "i 64 | i 0"},
        {"setnodepriority(getallnodes()[1])", nullptr, "Illegal call to setnodepriority"},
        {"setnodepriority(getallnodes()[0], 1)", nullptr,
         "Cannot enable disable priority for this node type. Priority can only be set for :"},
    };
    Compile(cases);
    RunAll(cases, setUp);
}

// A zone map's node objects past the zone's node count name no node: their
// fields read undefined and they are no pathnode argument.  A zone map
// without a network spawns no node objects and says nothing about it.
TEST_F(ScriptPathnodesTest, AZoneMapRefusesNodeIndicesAtOrAboveItsNodeCount)
{
    g_scriptCallBuiltins["isnodeoccupied"] = &Path_ScrIsNodeOccupied;
    Mount("gnodezone");
    const auto setUp = [this] {
        Fill();
        // g_scriptNodeCount stays 3, so getallnodes still returns three objects. Index 1 is below
        // the count and resolves; index 2 equals it and is refused.
        g_pathData.nodeCount = 2;
    };
    setUp();
    const std::vector<ScriptCallCase> cases = {
        {"getallnodes()[1].targetname", "s shared"},
        {"getallnodes()[2].targetname", "undefined"},
        {"isnodeoccupied(getallnodes()[2])", nullptr, "not a pathnode"},
    };
    classFields_ = G_RegisterPathnodeFields;
    Compile(cases);
    RunAll(cases, setUp);

    Test_UseFastFile(true);
    SpawnVarSet block{};
    g_pathData.nodeCount = 0;
    g_scriptNodeCount = 0;
    {
        PrintCapture capture;
        // With an empty network all five blocks are dropped silently and the count stays 0.
        for (int i = 0; i < 5; i++)
            G_SetPathnodeScriptVariable(&block);
        EXPECT_EQ(capture.Text(), "");
    }
    EXPECT_EQ(g_scriptNodeCount, 0u);
    // A network shorter than the map's node blocks is reported once.
    g_pathData.nodeCount = 1;
    {
        PrintCapture capture;
        // The first block takes the single node. The other four find no room, yet together they
        // print one line.
        for (int i = 0; i < 5; i++)
            G_SetPathnodeScriptVariable(&block);
        const std::string text = capture.Text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    EXPECT_EQ(g_scriptNodeCount, 1u);
    // The fast-file switch outlives the fixture, so it is turned back off for later tests.
    Test_UseFastFile(false);
}

// The float field setter outside the field table refuses a negative value,
// naming the node by its targetname when it has one, and stores 0.
TEST_F(ScriptPathnodesTest, NegativeFloatFieldValuesAreReportedAndStoredAsZero)
{
    // The row of radius in the node field table, matching its place, counted from 0, in the field
    // list of the read-only test.
    constexpr int RADIUS_ROW = 7;
    // The setter gets only the node and the row and reads the value itself from script argument 0,
    // so the node index comes second: setradius(5, 0) gives node 0 a radius of 5.
    g_scriptCallBuiltins["setradius"] = [] {
        Path_SetNodeFloatField(Path_NodeByIndex(static_cast<uint32_t>(Scr_ArgInt(1, 0))), RADIUS_ROW);
    };
    g_scriptCallBuiltins["radiusof"] = [] { Scr_PushFloat(Path_NodeByIndex(Scr_ArgInt(0, 0))->radius, 0); };
    Mount("gnodefloat");
    const std::vector<ScriptCallCase> cases = {
        {"setradius(5, 0); log(radiusof(0));", "f 5"},
        {"setradius(-2, 0); log(radiusof(0));", "f 0"},
        {"setradius(-1, 3); log(radiusof(3));", "f 0"},
    };
    Compile(cases);
    struct Row
    {
        const char *expected;
        const char *printed;  // null: nothing is reported
    };
    // Rows pair with the cases by index, so both tables must keep the same order.
    const Row rows[] = {
        {"f 5", nullptr},
        {"f 0", "pathnode property 'radius' must be non-negative for pathnode 'alpha'\n"},
        {"f 0", "pathnode property 'radius' must be non-negative\n"},
    };
    // Node 3, without a targetname, joins the network.
    g_pathData.nodeCount = 4;
    // Fill is not called between these runs, since it would set nodeCount back to 3 and put node 3
    // out of reach.
    for (size_t i = 0; i < std::size(rows); i++)
    {
        // A non-zero start value tells a stored 0 from a radius that was never written.
        nodes_[0].radius = 9.0f;
        nodes_[3].radius = 9.0f;
        std::string printed;
        const CapturedError error = Run(i, &printed);
        EXPECT_FALSE(error.raised) << error.message;
        EXPECT_TRUE(ScriptCall_Matches(rows[i].expected, ScriptCall_Join(g_scriptCallLog))) << cases[i].code;
        // The newline in the expected text matters: for node 3 it shows that the message ends
        // without a node name.
        if (rows[i].printed)
            EXPECT_NE(printed.find(rows[i].printed), std::string::npos) << printed;
        else
            EXPECT_EQ(printed.find("non-negative"), std::string::npos) << printed;
    }
}
}  // namespace
