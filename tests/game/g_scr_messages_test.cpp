// The message, print and dvar built-ins through one script of cases: the
// composed messages the players are sent (keys, player names, plain text and
// their separators), the refused pieces, prints and print channels, the game
// log, assertions, the developer drawings' checks, and dvars read and set by
// scripts, including those a script may not set.
#include "tests/game/g_scr_family_fixture.h"

#include "universal/dvar.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
// One dvar to check once a case has run. With no value given the dvar must be missing, and its
// flags are then not looked at. The flags are a subset check: bits the dvar has besides the listed
// ones do not matter, and the default 0 passes for whatever flags it has.
struct DvarExpect
{
    const char *name;
    // The optional keeps a missing dvar apart from one that holds an empty text: setdvarnewsecret
    // expects no dvar at all after the refusal, which "" could not say.
    std::optional<std::string> value{};  // none: the dvar does not exist
    // In setdvarflag the third argument 1 becomes such a flag because the value is plain text.
    // After a key, as in setdvarkey, the third argument is a further piece of the message instead,
    // so 5 ends up in the value.
    uint16_t flags = 0;                  // bits that must be set
};

// Rows fill the fields by position, so a row that checks a late field writes out the empty ones
// before it, and a field inserted in the middle would shift the longer rows. The sent commands and
// the log lines are compared even for a case that raises an error, so leaving them empty states
// that nothing was sent or logged.
struct MessageCase
{
    const char *name;
    // Only the pointer is kept, so a body put together at run time must outlive the returned
    // table. In the script p is the player on slot 0, q the one on slot 1, e an entity that is not
    // a player and s the text argument.
    const char *body;
    // Handed over when the case runs instead of being written into the script, so a case can pass
    // raw bytes such as 0x15 or 2000 digits without script escapes.
    std::string s{};           // the text argument
    std::string error{};       // a part of the error raised; "" for none
    // Each entry is the client number, a colon and the whole command. A print to both players
    // therefore lists its text twice, while clientannouncement to q lists it for client 1 alone.
    ScriptLines sent{};        // commands of clients 0 and 1
    ScriptLines reports{};     // checked when the case raises nothing
    std::string printed{};     // a part of what was printed
    std::string notPrinted{};  // text that must not be printed
    std::vector<DvarExpect> dvars{};
    std::string logged{};  // the game log's new lines
};

const std::string K = "\x14";  // before a key after the first piece
// A string of its own because a hex escape takes in all the hex digits that follow: "\x155" would
// be one oversized escape, not byte 0x15 and the digit 5. Literal text has this mark even as the
// first piece, a first key has none: 5, GAME_KEY, GAME_TWO becomes T 5 K GAME_KEY K GAME_TWO.
const std::string T = "\x15";  // before literal text

// The composer rows fix how arguments turn into text. A player becomes the name with ^7 behind it
// and the clan tag in brackets before it. An empty text adds nothing, not even its separator, as
// boldclan shows. Byte 0x15 after a letter turns into a dot, so "x\x15" is sent as "x.", but in
// "1\x15x", before a letter, it raises an error.
std::vector<MessageCase> Cases()
{
    // One digit more is just too long for a message: 1 separator, 1023 digits and the end make
    // 1025 of 1024. After GAME_KEY the room is smaller: 8 + 1 + 1014 = 1023 characters fit, and
    // with 1015 digits the error is raised. A plain text given to setdvar is cut to 1023
    // characters without an error, as setdvarlong shows.
    const std::string digits1022(1022, '7');
    // Three of these go to logprint and one is kept: the second would bring the line's text to
    // 1200 characters, over the 1023 allowed, so it is left out whole, not cut.
    const std::string digits600(600, '6');
    // A key of 1022 characters fits the 1024 of a message with its end; one of 1023 does not.
    static const std::string keyFits = "setdvar(\"gs_fit\", &\"" + std::string(1022, 'K') + "\");";
    // Static because the row keeps only the c_str() pointer, which has to stay valid after this
    // function has returned.
    static const std::string keyTooLong = "setdvar(\"gs_fit\", &\"" + std::string(1023, 'K') + "\");";
    // The rows share dvars and print channel, so one that changes them puts them back: nospam sets
    // g_no_script_spam to 0 again, or later prints would stay hidden, and createchannel returns to
    // "script". The 24 reported for setprintchannel is the channel that was current before the
    // call, which is why switching to gs_mine still reports 24.
    return {
        // The composer and the messages to the players.
        {"keyplayernumber",
         "iprintln(&\"GAME_KEY\", p, 5);",
         "",
         "",
         {"0:f \"GAME_KEY" + T + "Zed^7" + T + "5\"", "1:f \"GAME_KEY" + T + "Zed^7" + T + "5\""}},
        {"literalthenkey",
         "iprintln(5, &\"GAME_KEY\", &\"GAME_TWO\");",
         "",
         "",
         {"0:f \"" + T + "5" + K + "GAME_KEY" + K + "GAME_TWO\"",
          "1:f \"" + T + "5" + K + "GAME_KEY" + K + "GAME_TWO\""}},
        {"boldclan", "iprintlnbold(q, \"\");", "", "", {"0:g \"" + T + "[IM]Ann^7\"", "1:g \"" + T + "[IM]Ann^7\""}},
        {"escapebeforeletter", "iprintln(s);", "1\x15x", "bad escape character (21) present in string"},
        {"escape22", "iprintln(&\"GAME_KEY\", s);", "\x16", "bad escape character (22) present in string"},
        {"escapeafterletter", "iprintln(s);", "x\x15", "", {"0:f \"" + T + "x.\"", "1:f \"" + T + "x.\""}},
        {"onecharkey", "iprintln(&\"-\");", "", "", {"0:f \"-\"", "1:f \"-\""}},
        {"badkey", "iprintln(&\"A-B\");", "",
         "Illegal localized string reference: A-B must contain only alpha-numeric characters and underscores"},
        {"notaplayer", "iprintln(e);", "", "Entity is not a player"},
        {"toolong", "iprintln(s);", digits1022 + "7", "Game Message is too long. Max length is 1024"},
        {"keyfits", keyFits.c_str(), "", "", {}, {}, "", "", {{"gs_fit", std::string(1022, 'K')}}},
        {"keytoolong", keyTooLong.c_str(), "", "Dvar Value is too long. Max length is 1024"},
        {"toolongafterkey", "setdvar(\"gs_fit\", &\"GAME_KEY\", s);", digits1022.substr(0, 1015),
         "Dvar Value is too long. Max length is 1024"},
        {"fitsafterkey",
         "setdvar(\"gs_fit\", &\"GAME_KEY\", s);",
         digits1022.substr(0, 1014),
         "",
         {},
         {},
         "",
         "",
         {{"gs_fit", "GAME_KEY" + T + std::string(1014, '7')}}},
        {"announce",
         "announcement(&\"GAME_A\", 3);",
         "",
         "",
         {"0:c \"GAME_A" + T + "3\" 2", "1:c \"GAME_A" + T + "3\" 2"}},
        {"announcetoolong", "announcement(s);", digits1022 + "7", "Announcement is too long. Max length is 1024"},
        {"clientannounce", "clientannouncement(q, &\"GAME_A\", p);", "", "", {"1:c \"GAME_A" + T + "Zed^7\" 2"}},
        {"clientprint", "clientprint(p, s);", "GAME_RAW", "", {"0:e \"GAME_RAW\""}},
        {"clientprintnothing", "clientprint(); report(0);", "", "", {}, {"int 0"}},
        {"allclientsprint", "allclientsprint(s);", "GAME_ALL", "", {"0:e \"GAME_ALL\"", "1:e \"GAME_ALL\""}},
        {"allclientsprintnothing", "allclientsprint(); report(0);", "", "", {}, {"int 0"}},

        // Prints and print channels.
        {"println", "println(\"line \", 5, \" \", 6);", "", "", {}, {}, "line 5 6\n"},
        {"printnobreak", "print(\"ab\"); print(\"cd\");", "", "", {}, {}, "abcd"},
        {"nospam",
         "setdvar(\"g_no_script_spam\", 1); println(\"hidden\"); setdvar(\"g_no_script_spam\", 0);",
         "",
         "",
         {},
         {},
         "",
         "hidden"},
        {"setchannel",
         "/# report(setprintchannel(\"script\")); report(setprintchannel(24)); #/",
         "",
         "",
         {},
         {"int 24", "int 24"}},
        {"setchannelnoargs", "setprintchannel();", "", "illegal call to setprintchannel()"},
        {"setchanneltwoargs", "setprintchannel(\"script\", 1);", "", "illegal call to setprintchannel()"},
        {"setchannelunknown", "setprintchannel(\"nosuchchannel\");", "", "Invalid Print Channel"},
        {"setchannelclosed", "setprintchannel(63);", "", "Invalid Print Channel"},
        {"setchannelrefused", "setprintchannel(\"error\");", "",
         "Script does not have permission to print to this channel"},
        {"createchannel",
         "/# createprintchannel(\"gs_mine\"); report(setprintchannel(\"gs_mine\")); println(\"mine\"); "
         "setprintchannel(\"script\"); #/",
         "",
         "",
         {},
         {"int 24"},
         "mine\n"},
        {"createchannelnoargs", "createprintchannel();", "", "illegal call to createprintchannel()"},

        // The game log.
        {"logprint", "logprint(\"K;\", 7, \";x\\n\");", "", "", {}, {}, "", "", {}, "  0:05 K;7;x\n"},
        {"logprintlimit", "logprint(s, s, s);", digits600, "", {}, {}, "", "", {}, "  0:05 " + digits600},
        {"logprintempty", "logprint();", "", "", {}, {}, "", "", {}, "  0:05 "},
        // 1,023 characters are kept (the log line, with its time, holds 1,023
        // characters in all); a piece that would make 1,024 is left out.
        {"logprint1023",
         "logprint(s);",
         digits1022 + "7",
         "",
         {},
         {},
         "",
         "",
         {},
         ("  0:05 " + digits1022 + "7").substr(0, 1023)},
        {"logprint1024", "logprint(s);", digits1022 + "77", "", {}, {}, "", "", {}, "  0:05 "},

        // Assertions.
        {"assertpass", "assert(1); assertex(2, \"no\"); report(1);", "", "", {}, {"int 1"}},
        {"assertfail", "assert(0);", "", "assert fail"},
        {"assertexfail", "assertex(0, \"the reason\");", "", "assert fail: the reason"},
        {"assertmsg", "assertmsg(\"always\");", "", "assert fail: always"},

        // The developer drawings: checked, never drawn.
        {"print3d",
         "print3d((1, 2, 3), \"x\", (1, 1, 1), 1, 0.5, 4); print3d((0, 0, 0), \"y\"); report(1);",
         "",
         "",
         {},
         {"int 1"}},
        {"print3dshort", "print3d((0, 0, 0));", "", "illegal call to print3d()"},
        {"print3dlong", "print3d((0, 0, 0), \"x\", (1, 1, 1), 1, 1, 1, 1);", "", "illegal call to print3d()"},
        {"print3dtype", "print3d(\"here\", \"x\");", "", "is not a vector"},
        {"line", "line((0, 0, 0), (1, 1, 1), (1, 0, 0), 1, 0, 3); report(1);", "", "", {}, {"int 1"}},
        {"lineshort", "line((0, 0, 0));", "", "illegal call to line()"},
        {"linetype", "line((0, 0, 0), (1, 1, 1), (1, 0, 0), \"x\");", "", "is not a float"},
        {"linelist",
         "a = []; a[0] = (1, 2, 3); a[1] = (4, 5, 6); linelist(a, (1, 0, 0), 1, 0, 3); report(1);",
         "",
         "",
         {},
         {"int 1"}},
        {"linelistnoargs", "linelist();", "", "illegal call to linelist()"},
        {"linelistlong", "a = []; linelist(a, (1, 0, 0), 1, 0, 3, 4);", "", "illegal call to linelist()"},

        // Dvars read and set by scripts.
        {"getdvar",
         "setdvar(\"gs_text\", \"hello\"); report(getdvar(\"gs_text\")); report(getdvar(\"gs_nosuch\"));",
         "",
         "",
         {},
         {"string hello", "string "}},
        {"getdvarint",
         "setdvar(\"gs_n\", \"42abc\"); report(getdvarint(\"gs_n\")); setdvar(\"gs_n\", \"x\"); "
         "report(getdvarint(\"gs_n\")); report(getdvarint(\"gs_nosuch\"));",
         "",
         "",
         {},
         {"int 42", "int 0", "int 0"}},
        {"getdvarfloat",
         "setdvar(\"gs_f\", \"2.5\"); report(getdvarfloat(\"gs_f\")); report(getdvarfloat(\"gs_nosuch\"));",
         "",
         "",
         {},
         {"float 2.5", "float 0"}},
        {"setdvarbadname",
         "setdvar(\"bad name\", 1);",
         "",
         "Dvar bad name has an invalid dvar name",
         {},
         {},
         "",
         "",
         {{"bad name", std::nullopt}}},
        {"setdvarquotes",
         "setdvar(\"gs_quotes\", s);",
         "say \"hi\"\x92",
         "",
         {},
         {},
         "",
         "",
         {{"gs_quotes", "say 'hi''"}}},
        {"setdvarlong",
         "setdvar(\"gs_long\", s);",
         std::string(2000, '7'),
         "",
         {},
         {},
         "",
         "",
         {{"gs_long", std::string(1023, '7')}}},
        {"setdvarkey",
         "setdvar(\"gs_key\", &\"GAME_A\", 5);",
         "",
         "",
         {},
         {},
         "",
         "",
         {{"gs_key", "GAME_A" + T + "5"}}},
        {"setdvarflag",
         "setdvar(\"gs_flagged\", \"v\", 1);",
         "",
         "",
         {},
         {},
         "",
         "",
         {{"gs_flagged", "v", DVAR_FLAG_SCRIPT_SERVER_INFO}}},
        {"setdvarreadonly",
         "setdvar(\"gs_readonly\", \"new\");",
         "",
         "gs_readonly is read only.",
         {},
         {},
         "",
         "",
         {{"gs_readonly", "old"}}},
        {"setdvarprotected",
         "setdvar(\"gs_protected\", \"new\");",
         "",
         "gs_protected is write protected.",
         {},
         {},
         "",
         "",
         {{"gs_protected", "old"}}},
        {"setdvarcheat", "setdvar(\"gs_cheat\", \"new\");", "", "", {}, {}, "", "", {{"gs_cheat", "new"}}},
        {"setdvarsecret",
         "setdvar(\"gs_password\", \"new\");",
         "",
         "gs_password holds a password",
         {},
         {},
         "",
         "",
         {{"gs_password", "old"}}},
        {"setdvarnewsecret",
         "setdvar(\"gs_newpassword\", \"new\");",
         "",
         "gs_newpassword holds a password",
         {},
         {},
         "",
         "",
         {{"gs_newpassword", std::nullopt}}},
        {"serverinfoexisting",
         "makedvarserverinfo(\"gs_info\", \"other\");",
         "",
         "",
         {},
         {},
         "",
         "",
         {{"gs_info", "keep", DVAR_FLAG_CONFIG_STRING}}},
        {"serverinfonew",
         "makedvarserverinfo(\"gs_newinfo\", s);",
         "a\"b",
         "",
         {},
         {},
         "",
         "",
         {{"gs_newinfo", "a'b", DVAR_FLAG_CONFIG_STRING | DVAR_FLAG_EXTERNAL}}},
    };
}

class ScriptMessagesTest : public ScriptFamilyTest
{
protected:
    // The dvars have to exist with their flags before the script runs, since setdvar on an unknown
    // name creates the dvar, as it does for gs_text. The value "old" then shows whether a refused
    // call left it alone.
    void SetUp() override
    {
        ScriptFamilyTest::SetUp();
        Dvar_DeclareString("gs_readonly", "old", DVAR_FLAG_READ_ONLY, "test");
        Dvar_DeclareString("gs_protected", "old", DVAR_FLAG_WRITE_PROTECTED, "test");
        // Unlike the two before it, this flag does not stop a script: setdvarcheat expects "new"
        // and no error.
        Dvar_DeclareString("gs_cheat", "old", DVAR_FLAG_CHEAT, "test");
        // Declared without flags, so the refusal in setdvarsecret cannot come from one. A new dvar
        // with such a name, gs_newpassword, is refused as well and must not be created.
        Dvar_DeclareString("gs_password", "old", 0, "test");
        // Starts with no flags, so the config string bit found later can only come from
        // makedvarserverinfo, which must keep the value "keep" and ignore the "other" it is given.
        Dvar_DeclareString("gs_info", "keep", 0, "test");
    }
};

TEST_F(ScriptMessagesTest, EveryBuiltInWithGoodAndBadArguments)
{
    const std::vector<MessageCase> cases = Cases();
    std::vector<ScriptCaseSource> sources;
    for (const MessageCase &c : cases)
        sources.push_back({c.name, c.body});
    // All bodies go into one script, compiled once before the first case runs; Run then picks a
    // case by its name, so names must be unique and valid as script names.
    Compile("gscrmsg", sources);
    const std::string home = Dvar_LookupString("fs_homepath");
    // The log's length after the case before. The log grows over the whole table, so a case's own
    // lines are what lies beyond this: logprint adds 13 characters, and logprintlimit is then
    // compared from position 13 on.
    size_t logSeen = 0;
    for (const MessageCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenGameLog();
        const ScriptCaseRun run = Run(c.name, c.s);
        const std::string log = CloseGameLog(home);
        // The size check also keeps substr from throwing, which it does when the start lies past
        // the end of the text.
        const std::string added = log.size() > logSeen ? log.substr(logSeen) : "";
        logSeen = log.size();
        // No error needs its own comparison, because searching for an empty text succeeds in any
        // error message.
        if (c.error.empty())
        {
            EXPECT_EQ(run.error, "");
        }
        else
        {
            EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error << "printed: " << run.printed;
        }
        EXPECT_EQ(run.sent, c.sent);
        if (c.error.empty())
        {
            EXPECT_EQ(run.reports, c.reports);
        }
        if (!c.printed.empty())
        {
            EXPECT_NE(run.printed.find(c.printed), std::string::npos) << run.printed;
        }
        if (!c.notPrinted.empty())
        {
            EXPECT_EQ(run.printed.find(c.notPrinted), std::string::npos) << run.printed;
        }
        EXPECT_EQ(added, c.logged);
        // The raised error ends the script before it could report the channel, so this case reads
        // it from the level. It relies on "script" being current when the case starts.
        if (std::string(c.name) == "setchannelrefused")
        {
            EXPECT_EQ(level.scriptPrintChannel, CON_CHANNEL_SCRIPT) << "a refused channel leaves the current one";
        }
        for (const DvarExpect &d : c.dvars)
        {
            const DvarRecord *dvar = Dvar_Lookup(d.name);
            if (!d.value)
            {
                EXPECT_EQ(dvar, nullptr) << d.name;
                // Leaves before the checks below, which would read through a null pointer.
                continue;
            }
            // An assertion, not an expectation, as the next lines read the record. A failure here
            // ends the whole test, so the cases after it do not run.
            ASSERT_NE(dvar, nullptr) << d.name;
            EXPECT_EQ(std::string(Dvar_GetString(dvar)), *d.value) << d.name;
            EXPECT_EQ(dvar->flags & d.flags, d.flags) << d.name;
        }
    }
}
}  // namespace
