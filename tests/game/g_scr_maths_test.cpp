// The maths, vector, random-number, string and array built-ins, called from
// one script file with good and bad arguments: each value they give and each
// error text they raise.
#include "tests/game/g_script_calls.h"

namespace
{

// A script array literal of the numbers given.
std::string ArrayOf(const std::vector<std::string> &items)
{
    // Items are pasted in as script source, so the caller picks the type by spelling: 1 is an int,
    // 1.0 a float and a quoted item a string. ArrayOf({"1", "0"}) gives m = []; m[0] = 1; m[1] =
    // 0;
    std::string code = "m = [];";
    for (size_t i = 0; i < items.size(); i++)
        code += " m[" + std::to_string(i) + "] = " + items[i] + ";";
    return code;
}

const std::string POINTS = "p = []; p[0] = (1, 2, 3); p[1] = (0, 0, 0);";
// The shift sits at indexes 3, 7 and 11, so (1, 2, 3) becomes (6, 8, 10). The lone 1.0 among ints
// checks that both kinds of number are accepted in one matrix.
const std::string IDENTITY_MOVED =
    ArrayOf({"1", "0", "0", "5", "0", "1", "0", "6", "0", "0", "1.0", "7", "0", "0", "0", "1"});
// The extra 1 at index 4 adds y to x, turning (1, 2, 3) into (3, 2, 3). Together with the matrix
// above this pins the layout: x takes its factors from indexes 0, 4 and 8 but its shift from index
// 3.
const std::string X_PLUS_Y = ArrayOf({"1", "0", "0", "0", "1", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1"});
// One number short of the 16 that the built-in demands.
const std::string FIFTEEN = ArrayOf({"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0"});
// The right size, but index 10 is a string, so the refusal must come from the check of the
// contents.
const std::string WITH_TEXT =
    ArrayOf({"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "\"one\"", "0", "0", "0", "0", "1"});
// Longer than a result may be. Cutting it to 1023 characters works, while taking all 1100 raises
// "string too long".
const std::string LONG_1100 = "s = \"\"; for (i = 0; i < 1100; i++) s += \"x\";";
// The longest string tolower accepts; one character more, as in the next constant, raises.
// Capitals are used so that the lowered last character proves the whole length was converted.
const std::string LONG_1023 = "s = \"\"; for (i = 0; i < 1023; i++) s += \"X\";";
const std::string LONG_1024 = "s = \"\"; for (i = 0; i < 1024; i++) s += \"X\";";
// With radius 5 around the origin the squared distances are 0, 25 and 100. Each answer holds the
// inside flag in x and the squared distance in y; the point exactly on the surface counts as
// outside.
const std::string SPHERE_POINTS = "p = []; p[0] = (0, 0, 0); p[1] = (3, 4, 0); p[2] = (10, 0, 0);";
// The score is the y component: -2, 3, 5 in ascending order puts the second point first, then the
// third, then the first.
const std::string SCORED = "p = []; p[0] = (0, 5, 0); p[1] = (1, -2, 0); p[2] = (2, 3, 0);";
// One point over the limit of 128.
const std::string MANY_POINTS = "p = []; for (i = 0; i < 129; i++) p[i] = (i, 0, 0);";

// Holds its code as a string of its own, because many rows are joined together from the constants
// above and ScriptCallCase is given only a pointer to the text.
struct OwnedCase
{
    std::string code;
    // nullptr for a row that must raise; the error text then says what is expected.
    const char *expected;
    const char *error = nullptr;
};

// A row is either a bare expression, whose value is compared, or statements that call log
// themselves. The leading letter gives the type of the value: i, f, s or v, with brackets around
// an array. Rows starting with "in" give a range for the 64 logged draws instead of one value.
std::vector<OwnedCase> MathsCases()
{
    // Edges worth knowing: int() cuts toward zero (-3.7 gives -3) while floor goes down (-1.5
    // gives -2). angleclamp180(540) stays at 180, and 190 becomes 190 - 360 = -170. An empty range
    // is refused for ints but gives its bound for floats. closer answers 0 on a tie. The end index
    // of getsubstr is exclusive, so 2 to 4 of abcdef is cd, and an end before the start gives an
    // empty string. strtok drops empty tokens, so "a,,b," yields two.
    return {
        // Numbers.
        {"sin(30)", "f 0.5"},
        {"cos(60)", "f 0.5"},
        {"tan(45)", "f 1"},
        {"asin(1)", "f 90"},
        {"acos(0)", "f 90"},
        {"atan(1)", "f 45"},
        {"asin(1.5)", nullptr, "1.5 out of range"},
        {"acos(-2)", nullptr, "-2 out of range"},
        {"sqrt(16)", "f 4"},
        {"abs(-3)", "f 3"},
        {"min(2, 5)", "f 2"},
        {"max(2, 5.5)", "f 5.5"},
        {"floor(-1.5)", "f -2"},
        {"ceil(1.2)", "f 2"},
        {"int(\"12abc\")", "i 12"},
        {"int(\"abc\")", "i 0"},
        {"int(-3.7)", "i -3"},
        {"int(7)", "i 7"},
        {"int((1, 2, 3))", nullptr, "cannot cast vector to int"},
        // Numbers past the int range stop at its ends.
        {"int(\"99999999999\")", "i 2147483647"},
        {"int(100000.0 * 100000.0 * 100000.0)", "i 2147483647"},
        {"angleclamp180(540)", "f 180"},
        {"angleclamp180(-190)", "f 170"},
        {"angleclamp180(190)", "f -170"},
        {"absangleclamp180(-90)", "f 90"},
        {"absangleclamp180(200)", "f 160"},
        // Random numbers: ranges and refusals.
        {"for (n = 0; n < 64; n++) log(randomint(5));", "in i 0 5"},
        {"randomint(0)", nullptr, "RandomInt parm must be positive integer.\n"},
        {"for (n = 0; n < 64; n++) log(randomintrange(-3, 3));", "in i -3 3"},
        {"randomintrange(5, 5)", nullptr, "RandomIntRange range must be positive integer.\n"},
        {"for (n = 0; n < 64; n++) log(randomfloat(2));", "in f 0 2"},
        {"for (n = 0; n < 64; n++) log(randomfloatrange(1, 3));", "in f 1 3"},
        {"randomfloatrange(2, 2)", "f 2"},
        {"randomfloatrange(3, 1)", nullptr, "Scr_RandomFloatRange range must be positive float.\n"},
        // Vectors.
        {"distance((0, 0, 0), (3, 4, 0))", "f 5"},
        {"distancesquared((0, 0, 0), (3, 4, 0))", "f 25"},
        {"distance2d((0, 0, 5), (3, 4, -7))", "f 5"},
        {"length((0, 3, 4))", "f 5"},
        {"lengthsquared((1, 2, 2))", "f 9"},
        {"vectordot((1, 2, 3), (4, 5, 6))", "f 32"},
        {"vectorcross((1, 2, 3), (4, 5, 6))", "v -3 6 -3"},
        {"vectorlerp((0, 0, 0), (10, 20, 30), 0.5)", "v 5 10 15"},
        {"vectorlerp((0, 0, 0), (1, 1, 1))", nullptr, "wrong number of arguments to vectorlerp"},
        {"vectortoangles((0, -1, 0))", "v 0 270 0"},
        // A level direction's pitch is 0, not -0 (the sign shows in text).
        {"\"\" + vectortoangles((0, 1, 0))", "s (0, 90, 0)"},
        {"vectortoangles((1, 0, 1))", "v 315 0 0"},
        {"vectortoangles((1, 0, 0), (1, 0, 0))", nullptr, "wrong number of arguments to vectortoangle!"},
        {"anglestoforward((0, 90, 0))", "v 0 1 0"},
        {"anglestoforward((-90, 0, 0))", "v 0 0 1"},
        {"anglestoright((0, 0, 0))", "v 0 -1 0"},
        {"anglestoup((0, 0, 0))", "v 0 0 1"},
        // b's axes times a's: a pitch of b inside a yaw of a.
        {"combineangles((0, 90, 0), (30, 0, 0))", "v 30 90 0"},
        {"closer((0, 0, 0), (1, 0, 0), (2, 0, 0))", "i 1"},
        {"closer((0, 0, 0), (2, 0, 0), (1, 0, 0))", "i 0"},
        {"closer((0, 0, 0), (1, 0, 0), (0, 1, 0))", "i 0"},
        {"vectorfromlinetopoint((0, 0, 0), (10, 0, 0), (5, 3, 0))", "v 0 3 0"},
        {"vectorfromlinetopoint((1, 1, 1), (1, 1, 1), (0, 0, 0))", nullptr,
         "The two points on the line must be different from each other"},
        {"pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (5, 3, 0))", "v 5 0 0"},
        {"pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (-5, 3, 0))", "v 0 0 0"},
        {"pointonsegmentnearesttopoint((0, 0, 0), (10, 0, 0), (15, 3, 0))", "v 10 0 0"},
        {"pointonsegmentnearesttopoint((2, 2, 2), (2, 2, 2), (0, 0, 0))", nullptr,
         "Line segment must not have zero length"},
        {IDENTITY_MOVED + " " + POINTS + " log(matrix4x4transformpoints(m, p));", "[v 6 8 10, v 5 6 7]"},
        {X_PLUS_Y + " " + POINTS + " log(matrix4x4transformpoints(m, p));", "[v 3 2 3, v 0 0 0]"},
        {FIFTEEN + " " + POINTS + " log(matrix4x4transformpoints(m, p));", nullptr,
         "first parameter passed to Matrix4x4TransformPoints must be float[16]"},
        {WITH_TEXT + " " + POINTS + " log(matrix4x4transformpoints(m, p));", nullptr,
         "contents of transformation matrix array must be numbers"},
        {IDENTITY_MOVED + " p = []; p[0] = 3; log(matrix4x4transformpoints(m, p));", nullptr,
         "contents of array must be vectors (debug geometry points)"},
        {IDENTITY_MOVED + " " + MANY_POINTS + " log(matrix4x4transformpoints(m, p));", nullptr,
         "contents of vector array are too large (must be <= 128) (debug geometry points)"},
        {SPHERE_POINTS + " log(collisiontestpointsinsphere(p, (0, 0, 0), 5.0));", "[v 1 0 0, v 0 25 0, v 0 100 0]"},
        {SPHERE_POINTS + " log(collisiontestpointsinsphere(p, (0, 0, 0), 5));", nullptr,
         "Parameter 'int' must be a floating point value (sphere radius)"},
        {SPHERE_POINTS + " log(collisiontestpointsinsphere(p, \"o\", 5.0));", nullptr,
         "Parameter 'string' must be a vector (3D point origin)"},
        {"collisiontestpointsinsphere(4, (0, 0, 0), 5.0)", nullptr, "Parameter 'int' must be an array"},
        // Strings and arrays.
        {"issubstr(\"hello\", \"ell\")", "i 1"},
        {"issubstr(\"hello\", \"xyz\")", "i 0"},
        {"getsubstr(\"abcdef\", 2, 4)", "s cd"},
        {"getsubstr(\"abcdef\", 4, 2)", "s "},
        {"getsubstr(\"abcdef\", 10)", "s "},
        {"getsubstr(\"abcdef\", 3)", "s def"},
        {"getsubstr(\"abcdef\", 2, 100)", "s cdef"},
        // A start before the string reads from its first character.
        {"getsubstr(\"abcdef\", -2, 2)", "s ab"},
        {LONG_1100 + " log(getsubstr(s, 0, 1023).size);", "i 1023"},
        {LONG_1100 + " log(getsubstr(s, 0));", nullptr, "string too long"},
        {"tolower(\"AbC\")", "s abc"},
        {LONG_1023 + " log(getsubstr(tolower(s), 1022));", "s x"},
        {LONG_1024 + " log(tolower(s));", nullptr, "string too long"},
        {"strtok(\"a,,b,\", \",\")", "[s a, s b]"},
        {"strtok(\"a b;c\", \" ;\")", "[s a, s b, s c]"},
        {LONG_1024 + " log(strtok(\"a,\" + s, \",\"));", nullptr, "string too long"},
        {"a = []; a[\"x\"] = 1; log(getarraykeys(a));", "[s x]"},
        {"a = []; a[5] = 1; log(getarraykeys(a));", "[i 5]"},
        {"getarraykeys(5)", nullptr, "Parameter (int) must be an array"},
        {SCORED + " log(qsortscoredspawnpointsascending(p));", "[v 1 -2 0, v 2 3 0, v 0 5 0]"},
        {"qsortscoredspawnpointsascending(7)", nullptr, "Parameter 'int' must be an array"},
        {"p = []; p[0] = \"x\"; log(qsortscoredspawnpointsascending(p));", nullptr,
         "contents of array must be vectors (scored spawn points)"},
    };
}

class ScriptMathsTest : public ScriptCallTest
{};

TEST_F(ScriptMathsTest, EveryBuiltInGivesItsValueOrItsError)
{
    Mount("gmaths");
    // Must stay alive until RunAll is done, since the cases built below point into its strings.
    const std::vector<OwnedCase> owned = MathsCases();
    std::vector<ScriptCallCase> cases;
    // Taken by reference: a copy per turn would be destroyed at the end of the turn and leave its
    // c_str() pointer dangling.
    for (const OwnedCase &c : owned)
        cases.push_back({c.code.c_str(), c.expected, c.error});
    // The rows are compiled together before the first one runs, so a row that does not compile
    // affects the whole table.
    Compile(cases);
    RunAll(cases);
}

// A refused random range tells the console what it was given.
TEST_F(ScriptMathsTest, RefusedRandomRangesPrintTheirArguments)
{
    Mount("grandom");
    // No error text is given because the rows are run one by one here, and the test looks at the
    // raise and the printed text itself.
    const std::vector<ScriptCallCase> cases = {
        {"randomint(-4)", nullptr},
        {"randomintrange(7, 2)", nullptr},
    };
    Compile(cases);
    std::string printed;
    // The index picks the row in the table above, and the console text of the call goes into
    // printed.
    EXPECT_TRUE(Run(0, &printed).raised);
    // The spaces after the number belong to the printed text and are part of the match.
    EXPECT_NE(printed.find("RandomInt parm: -4  "), std::string::npos) << printed;
    EXPECT_TRUE(Run(1, &printed).raised);
    EXPECT_NE(printed.find("RandomIntRange parms: 7 2 "), std::string::npos) << printed;
}

}  // namespace
