// The game's script built-ins called by a running level script with
// hostile arguments.  The server runs a map of the sample's "dm" game type
// with a second player (a test client); the map's script runs a loop that,
// each frame, starts one thread per call an input queued, and each thread
// calls the built-in the call names, by its index into the built-in tables,
// with the arguments the call chooses (through the test built-ins "fuzzcall"
// and "fuzzmethod", which hand their own arguments on to the built-in as
// the interpreter hands a call's arguments to it, and return what it
// returns).  A script error ends only its thread, as on a server without
// developer mode.  An input is a series of calls, each:
//   byte 0     the table: even the functions, odd the methods (bits 1-2:
//              player, mover, hud element or entity methods);
//   bytes 1-2  the index into that table (taken modulo its size);
//   byte 3     what a method is called on: an entity in use chosen by the
//              value (the players, the map's entities, the script's), or
//              with the top bit set the script's hud element;
//   byte 4     the number of arguments (0 to 8);
//   then one byte per argument: the low four bits the kind (undefined,
//   integer, float, vector, string, localized string, entity, array), the
//   high four bits which value of that kind (integers at the limits, NaN,
//   infinities, huge and not finite vectors, long strings ...).
// After the calls three server frames run.  Left out: the built-ins only a
// developer's script may call (the compiler refuses them on this server;
// among them the file writers), the ones that end the level, the match or
// the online session or drop a player ("map_restart", "exitlevel", "map",
// "kick", "ban", "matchend", "endparty", "quitlobby", "quitparty",
// "startparty", "startprivatematch", "endlobby", "searchforonlinegames")
// or add one ("addtestclient"; each would stay for every later input), and
// the vehicle, helicopter and actor methods (the map has no vehicle and no
// actor for them to act on).
#include "fuzz/server_harness.h"
#include "game/game.h"

#include "script/script.h"
#include "tests/game/g_script_builtin_rows.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr const char *GAME_FOLDER = "mods/fuzzscr";
constexpr int MAX_CALLS = 8;
constexpr int MAX_ARGS = 8;

struct FuzzCall
{
    int table;  // 0 functions, 1 player, 2 mover, 3 hud element, 4 entity methods
    int index;
    int self;
    std::vector<uint8_t> args;
};
std::vector<FuzzCall> fuzz_calls;
size_t fuzz_next = 0;
FuzzCall fuzz_current;

const char *const LEFT_OUT[] = {"map_restart",
                                "exitlevel",
                                "map",
                                "kick",
                                "ban",
                                "matchend",
                                "endparty",
                                "quitlobby",
                                "quitparty",
                                "startparty",
                                "startprivatematch",
                                "endlobby",
                                "searchforonlinegames",
                                "addtestclient"};

bool LeftOut(const char *name, bool developer)
{
    if (developer)
        return true;
    for (const char *left : LEFT_OUT)
    {
        if (!std::strcmp(name, left))
            return true;
    }
    return false;
}

// The n-th entity in use, counting from the players; the world when there
// are fewer.
void PushEntityInUse(int n)
{
    int seen = 0;
    for (int number = 0; number < GameScriptRows_EntityCount(); number++)
    {
        if (GameScriptRows_EntityInUse(number) && seen++ == n)
        {
            GameScriptRows_PushEntity(number);
            return;
        }
    }
    GameScriptRows_PushEntity(GameScriptRows_WorldEntity());
}

void PushArgument(uint8_t arg)
{
    static const int32_t ints[16] = {
        0, 1, -1, 2147483647, -2147483647 - 1, 255, 256, 65535, 65536, 1000000, -1000000, 1023, 1024, 3499, 3500, 64};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    static const float floats[16] = {0.0f,   0.5f,    -0.5f,  1.0f,   nan,     inf,    -inf,   1e30f,
                                     -1e30f, 3.4e38f, 1e-40f, 2.1e9f, -2.2e9f, 360.0f, 100.0f, -0.0f};
    const float vectors[8][3] = {{0, 0, 0},       {nan, nan, nan}, {inf, -inf, 0}, {1e30f, -1e30f, 1e30f},
                                 {3.4e38f, 0, 0}, {0, 0, nan},     {100, 200, 16}, {-2.2e9f, 2.2e9f, 0}};
    static const char *const strings[16] = {"",
                                            "tag_origin",
                                            "j_head",
                                            "rifle_mp",
                                            "MOD_EXPLOSIVE",
                                            "allies",
                                            "axis",
                                            "script_model",
                                            "%s%s%n%x",
                                            "mp/rankTable.csv",
                                            "dm",
                                            "white",
                                            "\\name\\x",
                                            "..\\..\\x",
                                            "body_mp_sample",
                                            "frag_grenade_mp"};
    const int kind = arg & 15, variant = arg >> 4;
    switch (kind % 8)
    {
    case 0:
        Scr_PushUndefined(0);
        break;
    case 1:
        Scr_PushInt(ints[variant], 0);
        break;
    case 2:
        Scr_PushFloat(floats[variant], 0);
        break;
    case 3:
        Scr_PushVector(vectors[variant % 8], 0);
        break;
    case 4:
        if (variant >= 14)
            Scr_PushString(std::string(variant == 14 ? 1023 : 8000, 'a').c_str(), 0);
        else
            Scr_PushString(strings[variant], 0);
        break;
    case 5:
        Scr_PushLocString(variant & 1 ? "MP_FUZZ" : std::string(2000, 'L').c_str(), 0);
        break;
    case 6: {
        // The variant-th entity in use, counting from the players.
        PushEntityInUse(variant);
        break;
    }
    default:
        Scr_PushNewArray(0);
        for (int i = 0; i < variant % 5; i++)
        {
            if (variant & 8)
                PushEntityInUse(i);
            else
                Scr_PushInt(i * 100, 0);
            Scr_AppendArrayValue(0);
        }
        break;
    }
}

// --- The test built-ins of the map's script ---------------------------------------------------

void Fuzz_Pending()
{
    const bool more = fuzz_next < fuzz_calls.size();
    if (more)
        fuzz_current = fuzz_calls[fuzz_next++];
    Scr_PushInt(more ? 1 : 0, 0);
}

void Fuzz_IsMethod() { Scr_PushInt(fuzz_current.table ? 1 : 0, 0); }
void Fuzz_ArgCount() { Scr_PushInt(static_cast<int>(fuzz_current.args.size()), 0); }
void Fuzz_SelfIsHud() { Scr_PushInt((fuzz_current.self & 0x80) ? 1 : 0, 0); }

void Fuzz_Self() { PushEntityInUse(fuzz_current.self & 0x7f); }

void Fuzz_Arg()
{
    const int i = Scr_ArgInt(0, 0);
    if (i >= 0 && i < static_cast<int>(fuzz_current.args.size()))
        PushArgument(fuzz_current.args[i]);
    else
        Scr_PushUndefined(0);
}

bool CurrentLeftOut()
{
    return LeftOut(GameScriptRows_Name(fuzz_current.table, fuzz_current.index),
                   GameScriptRows_Developer(fuzz_current.table, fuzz_current.index));
}

void Fuzz_Call()
{
    if (fuzz_current.table == 0 && !CurrentLeftOut())
        GameScriptRows_CallFunction(fuzz_current.index);
}

void Fuzz_Method(uint32_t entref, int client)
{
    if (fuzz_current.table != 0 && !CurrentLeftOut())
        GameScriptRows_CallMethod(fuzz_current.table, fuzz_current.index, entref, client);
}

void *LookupFunction(const char *name, int *developer)
{
    *developer = 0;
    const struct
    {
        const char *name;
        void (*handler)();
    } rows[] = {{"fuzzpending", Fuzz_Pending},   {"fuzzismethod", Fuzz_IsMethod},
                {"fuzzargcount", Fuzz_ArgCount}, {"fuzzselfishud", Fuzz_SelfIsHud},
                {"fuzzself", Fuzz_Self},         {"fuzzarg", Fuzz_Arg},
                {"fuzzcall", Fuzz_Call}};
    for (const auto &row : rows)
    {
        if (!std::strcmp(name, row.name))
            return reinterpret_cast<void *>(row.handler);
    }
    return nullptr;
}

void *LookupMethod(const char *name, int *developer)
{
    *developer = 0;
    return std::strcmp(name, "fuzzmethod") ? nullptr : reinterpret_cast<void *>(Fuzz_Method);
}

// The map's script: the calls of the last input, one thread each.
std::string MapScript()
{
    std::string text = R"(// The fuzzed map: a second player, a few entities of the script's own,
// and each frame one thread per queued built-in call.
main()
{
    level thread addSecondPlayer();
    level thread runCalls();
}

addSecondPlayer()
{
    wait 0.5;
    if (level.players.size < 2)
        addtestclient();
}

runCalls()
{
    level.fuzzModel = spawn("script_model", (0, 0, 16));
    level.fuzzModel setmodel("body_mp_sample");
    level.fuzzOrigin = spawn("script_origin", (64, 0, 16));
    level.fuzzTrigger = spawn("trigger_radius", (0, 64, 0), 0, 64, 64);
    level.fuzzHud = newhudelem();
    for (;;)
    {
        while (fuzzpending())
            level thread callOne();
        wait 0.05;
    }
}

callOne()
{
    a0 = fuzzarg(0);
    a1 = fuzzarg(1);
    a2 = fuzzarg(2);
    a3 = fuzzarg(3);
    a4 = fuzzarg(4);
    a5 = fuzzarg(5);
    a6 = fuzzarg(6);
    a7 = fuzzarg(7);
    n = fuzzargcount();
    if (!fuzzismethod())
    {
)";
    const char *const lists[MAX_ARGS + 1] = {"",
                                             "a0",
                                             "a0, a1",
                                             "a0, a1, a2",
                                             "a0, a1, a2, a3",
                                             "a0, a1, a2, a3, a4",
                                             "a0, a1, a2, a3, a4, a5",
                                             "a0, a1, a2, a3, a4, a5, a6",
                                             "a0, a1, a2, a3, a4, a5, a6, a7"};
    for (int n = 0; n <= MAX_ARGS; n++)
        text += "        if (n == " + std::to_string(n) + ")\n            result = fuzzcall(" + lists[n] + ");\n";
    text += "        return;\n    }\n    target = fuzzself();\n    if (fuzzselfishud())\n        target = "
            "level.fuzzHud;\n";
    for (int n = 0; n <= MAX_ARGS; n++)
        text += "    if (n == " + std::to_string(n) + ")\n        result = target fuzzmethod(" + lists[n] + ");\n";
    return text + "}\n";
}

std::string MapFile()
{
    TestBspMap map = TestBsp_BoxRoom();
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                   "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"-128 -128 16\"\n}\n"
                   "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"128 128 16\"\n}\n"
                   "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n\"targetname\" \"door\"\n}\n"
                   "{\n\"classname\" \"trigger_multiple\"\n\"origin\" \"0 0 0\"\n\"model\" \"*1\"\n}\n";
    map.submodelCount = 1;
    return TestBsp_FileText(map);
}

void StartMap()
{
    FuzzServer &server = FuzzServer_Get();
    static FuzzFolders folders;
    if (FuzzServer_MakeFolders(&folders, "fuzzscr"))
    {
        FuzzServer_WriteSampleGameBase(folders.base, GAME_FOLDER, "mp_fuzzscr", MapFile(),
                                       {"_callbacksetup.gsc", "_sample.gsc", "dm.gsc"}, MapScript());
    }
    G_SetTestBuiltinLookups(LookupFunction, LookupMethod);
    server.SetDvar("developer", "0");
    fuzz_calls.clear();
    fuzz_next = 0;
    FuzzServer_StartMap(folders.base, folders.home, GAME_FOLDER, "dm", "map mp_fuzzscr");
    // The second player joins half a second in.
    server.RunFrames(12, 50);
}

void Run(const uint8_t *data, size_t size)
{
    // The harness's server runs a map name without a loaded map: this map
    // starts on the first input, and again whenever an input ended it.
    FuzzServer_Get();
    static bool mapStarted;
    if (!mapStarted || svMap.state != SS_GAME)
    {
        mapStarted = true;
        StartMap();
    }
    fuzz_calls.clear();
    fuzz_next = 0;
    for (size_t at = 0; at + 5 <= size && fuzz_calls.size() < MAX_CALLS;)
    {
        FuzzCall call;
        call.table = (data[at] & 1) ? 1 + ((data[at] >> 1) & 3) : 0;
        call.index = data[at + 1] | data[at + 2] << 8;
        call.self = data[at + 3];
        const size_t count = data[at + 4] % (MAX_ARGS + 1);
        at += 5;
        for (size_t i = 0; i < count && at < size; i++)
            call.args.push_back(data[at++]);
        fuzz_calls.push_back(call);
    }
    for (int frame = 0; frame < 3; frame++)
        Fuzz_RunTrapped([] { SV_RunFrame(50); });
    fuzz_calls.clear();
    fuzz_next = 0;
}

// The index of a built-in of the table by name.
int IndexOf(int table, const char *name)
{
    for (int i = 0; i < GameScriptRows_Size(table); i++)
    {
        if (!std::strcmp(GameScriptRows_Name(table, i), name))
            return i;
    }
    Fuzz_Finding("no built-in %s in table %d", name, table);
}

std::string Call(int table, int index, int self, const std::vector<uint8_t> &args)
{
    std::string call;
    call += static_cast<char>(table == 0 ? 0 : 1 | (table - 1) << 1);
    call += static_cast<char>(index & 0xff);
    call += static_cast<char>(index >> 8);
    call += static_cast<char>(self);
    call += static_cast<char>(args.size());
    call.append(args.begin(), args.end());
    return call;
}

// Argument bytes: kind in the low bits, variant in the high ones.
constexpr uint8_t Arg(int kind, int variant) { return static_cast<uint8_t>(kind | variant << 4); }

// Calls of every table with arguments of each kind that the built-ins
// take as valid; the fuzzer turns their values hostile.
std::vector<std::string> Seeds()
{
    const uint8_t zero = Arg(1, 0), one = Arg(1, 1), many = Arg(1, 15), half = Arg(2, 1), hundred = Arg(2, 14);
    const uint8_t spot = Arg(3, 6), still = Arg(3, 0), player = Arg(6, 0), rifle = Arg(4, 3), tag = Arg(4, 1);
    const uint8_t allies = Arg(4, 5), axis = Arg(4, 6), model = Arg(4, 7), numbers = Arg(7, 3), nothing = Arg(0, 0);
    return {
        Call(0, IndexOf(0, "objective_add"), 0, {zero, Arg(4, 0), spot}) +
            Call(0, IndexOf(0, "objective_position"), 0, {zero, spot}) +
            Call(0, IndexOf(0, "radiusdamage"), 0, {spot, hundred, hundred, half}) +
            Call(0, IndexOf(0, "int"), 0, {half}) + Call(0, IndexOf(0, "isdefined"), 0, {nothing}),
        Call(0, IndexOf(0, "bullettrace"), 0, {spot, still, zero, player}) +
            Call(0, IndexOf(0, "spawn"), 0, {model, spot}) + Call(0, IndexOf(0, "getsubstr"), 0, {rifle, zero, one}) +
            Call(0, IndexOf(0, "strtok"), 0, {rifle, Arg(4, 0)}) +
            Call(0, IndexOf(0, "randomintrange"), 0, {zero, many}),
        Call(1, IndexOf(1, "setorigin"), 0, {spot}) + Call(1, IndexOf(1, "giveweapon"), 1, {rifle}) +
            Call(1, IndexOf(1, "setweaponammoclip"), 0, {rifle, many}) +
            Call(1, IndexOf(1, "setplayerangles"), 0, {still}) + Call(1, IndexOf(1, "setperk"), 0, {tag}),
        Call(2, IndexOf(2, "moveto"), 6, {spot, hundred}) + Call(2, IndexOf(2, "rotatevelocity"), 6, {spot, one}) +
            Call(2, IndexOf(2, "vibrate"), 6, {spot, one, half, one}),
        Call(3, IndexOf(3, "settext"), 0x80, {Arg(5, 1)}) + Call(3, IndexOf(3, "moveovertime"), 0x80, {half}) +
            Call(3, IndexOf(3, "setvalue"), 0x80, {one}) + Call(3, IndexOf(3, "settimer"), 0x80, {hundred}),
        Call(4, IndexOf(4, "dodamage"), 0, {hundred, spot}) + Call(4, IndexOf(4, "linkto"), 6, {player, tag}) +
            Call(4, IndexOf(4, "getstat"), 0, {many}) + Call(4, IndexOf(4, "playsound"), 6, {tag}) +
            Call(4, IndexOf(4, "radiusdamage"), 0, {spot, hundred, hundred, one}),
        Call(0, IndexOf(0, "getsortedspawnpoints"), 0, {allies, axis, numbers}) +
            Call(0, IndexOf(0, "addsphereinfluencer"), 0, {one, spot, hundred, one}) +
            Call(0, IndexOf(0, "setteamscore"), 0, {allies, many}),
    };
}
}  // namespace

FUZZ_TARGET(server_script_builtins, Run, Seeds);
