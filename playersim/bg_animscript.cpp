// The player animation script "mp/playeranim.script": keyword tables, the
// parser of its sections (defines, animations, canned animations, state
// changes, events), the condition and command grammar, the vehicle loop, and
// the level start that parses it twice around the load of the "multiplayer"
// animation tree.
#include "playersim/bg_local.h"

#include "filesystem/fs_text.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_parse.h"
#include "universal/com_string.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char *ANIM_SCRIPT_FILE = "mp/playeranim.script";
// Shared by the define names of all condition types within one pass, terminators included.
constexpr int DEFINE_STRING_BUFFER_SIZE = 10000;
constexpr int PLAYER_ANIMTYPE_TABLE_SIZE = 256;

// A hash of -1 means "not computed yet". BG_AnimHash turns a real -1 into 0, so the mark cannot be
// mistaken for a hash.
struct AnimKeyword
{
    const char *text;
    int hash;
};

// A keyword table of fixed texts, ended by an empty entry; hashes are
// computed on first use.
#define KW(text)                                                                                                       \
    {                                                                                                                  \
        text, -1                                                                                                       \
    }
// The position found here is used directly as the section number, so the order must match
// AnimSection.
AnimKeyword animSectionKeywords[] = {KW("defines"),      KW("animations"), KW("canned_animations"),
                                     KW("statechanges"), KW("events"),     {nullptr, -1}};
AnimKeyword animStateTypeKeywords[] = {KW("COMBAT"), {nullptr, -1}};
// A position here is the move type: the index into the movetype scripts and the bit number in
// condition sets and in an animation's movetypes. The predicates in bg_animrt.cpp name these bits
// by number, so entries must not be moved. The placeholder keeps 0 free to mean "no move type".
// Positions run past 31, which is why the sets have 64 bits.
AnimKeyword animMoveTypeKeywords[] = {KW("** UNUSED **"),
                                      KW("IDLE"),
                                      KW("IDLECR"),
                                      KW("IDLEPRONE"),
                                      KW("WALK"),
                                      KW("WALKBK"),
                                      KW("WALKCR"),
                                      KW("WALKCRBK"),
                                      KW("WALKPRONE"),
                                      KW("WALKPRONEBK"),
                                      KW("RUN"),
                                      KW("RUNBK"),
                                      KW("RUNCR"),
                                      KW("RUNCRBK"),
                                      KW("TURNRIGHT"),
                                      KW("TURNLEFT"),
                                      KW("TURNRIGHTCR"),
                                      KW("TURNLEFTCR"),
                                      KW("CLIMBUP"),
                                      KW("CLIMBDOWN"),
                                      KW("SPRINT"),
                                      KW("MANTLE_ROOT"),
                                      KW("MANTLE_UP_57"),
                                      KW("MANTLE_UP_51"),
                                      KW("MANTLE_UP_45"),
                                      KW("MANTLE_UP_39"),
                                      KW("MANTLE_UP_33"),
                                      KW("MANTLE_UP_27"),
                                      KW("MANTLE_UP_21"),
                                      KW("MANTLE_OVER_HIGH"),
                                      KW("MANTLE_OVER_MID"),
                                      KW("MANTLE_OVER_LOW"),
                                      KW("FLINCH_FORWARD"),
                                      KW("FLINCH_BACKWARD"),
                                      KW("FLINCH_LEFT"),
                                      KW("FLINCH_RIGHT"),
                                      KW("STUMBLE_FORWARD"),
                                      KW("STUMBLE_BACKWARD"),
                                      KW("STUMBLE_WALK_FORWARD"),
                                      KW("STUMBLE_WALK_BACKWARD"),
                                      KW("STUMBLE_CROUCH_FORWARD"),
                                      KW("STUMBLE_CROUCH_BACKWARD"),
                                      KW("STUMBLE_SPRINT_FORWARD"),
                                      KW("SWIM"),
                                      KW("SWIMBK"),
                                      {nullptr, -1}};
// The position is the event number, which indexes eventScripts and is compared with the ANIM_ET_
// constants.
AnimKeyword animEventKeywords[] = {KW("PAIN"),
                                   KW("DEATH"),
                                   KW("FIREWEAPON"),
                                   KW("JUMP"),
                                   KW("JUMPBK"),
                                   KW("LAND"),
                                   KW("DROPWEAPON"),
                                   KW("RAISEWEAPON"),
                                   KW("CLIMBMOUNT"),
                                   KW("CLIMBDISMOUNT"),
                                   KW("RELOAD"),
                                   KW("CROUCH_TO_PRONE"),
                                   KW("PRONE_TO_CROUCH"),
                                   KW("STAND_TO_CROUCH"),
                                   KW("CROUCH_TO_STAND"),
                                   KW("STAND_TO_PRONE"),
                                   KW("PRONE_TO_STAND"),
                                   KW("MELEEATTACK"),
                                   KW("KNIFE_MELEE"),
                                   KW("KNIFE_MELEE_CHARGE"),
                                   KW("SHELLSHOCK"),
                                   KW("VEHICLE_ENTRY"),
                                   KW("VEHICLE_CHANGE_SEAT"),
                                   KW("VEHICLE_EXIT"),
                                   KW("SCRIPTEVENT"),
                                   {nullptr, -1}};
// The placeholder at 0 lets a zeroed command mean "no body part", which both the parser and
// BG_ExecuteCommand rely on.
AnimKeyword animBodyPartKeywords[] = {KW("** UNUSED **"), KW("LEGS"), KW("TORSO"), KW("BOTH"), {nullptr, -1}};
// Positions are bit numbers; BG_UpdateConditionsFromPlayerState sets the bit of the weapon's
// class.
AnimKeyword animWeaponClassKeywords[] = {
    KW("RIFLE"),          KW("MG"),     KW("SMG"),        KW("SPREAD"), KW("PISTOL"), KW("GRENADE"),
    KW("ROCKETLAUNCHER"), KW("TURRET"), KW("NON-PLAYER"), KW("GAS"),    KW("ITEM"),   {nullptr, -1}};
AnimKeyword animMountedKeywords[] = {KW("** UNUSED **"), KW("Mounted MG"), {nullptr, -1}};
AnimKeyword animWeaponPositionKeywords[] = {KW("HIP"), KW("ADS"), {nullptr, -1}};
// MarkAnimation tests for 1 and 2, the positions of LEFT and RIGHT.
AnimKeyword animStrafeKeywords[] = {KW("NOT"), KW("LEFT"), KW("RIGHT"), {nullptr, -1}};
AnimKeyword animPerkKeywords[] = {KW("** UNUSED **"), KW("LASTSTAND"), KW("GRENADEDEATH"), {nullptr, -1}};
AnimKeyword animAttachmentKeywords[] = {KW("** UNUSED **"), KW("BAYONET"), {nullptr, -1}};
// ParseAddVehicle builds seat masks from these positions: the driver is bit 0, gunners start at
// bit 1 and passengers at bit 5.
AnimKeyword animVehicleSeatKeywords[] = {KW("DRIVER"),     KW("GUNNER1"),    KW("GUNNER2"),    KW("GUNNER3"),
                                         KW("GUNNER4"),    KW("PASSENGER1"), KW("PASSENGER2"), KW("PASSENGER3"),
                                         KW("PASSENGER4"), {nullptr, -1}};
AnimKeyword animVehicleEntryKeywords[] = {KW("SIDE_LEFT"), KW("SIDE_RIGHT"), KW("REAR"), {nullptr, -1}};
AnimKeyword animVehicleTypeKeywords[] = {KW("DEFAULT"), KW("TANK"), {nullptr, -1}};

// Filled per pass.
char animTypeNames[PLAYER_ANIMTYPE_TABLE_SIZE][PLAYER_ANIM_NAME_SIZE];
// Each text points into animTypeNames. The spare last entry ends the table, and so does an index
// that was never named: entries after such a gap are not found by a search.
AnimKeyword animTypeKeywords[PLAYER_ANIMTYPE_TABLE_SIZE + 1];

// A vehicle's position in the array is the value of the VEHICLE_NAME condition and the counter of
// the vehicle loop.
struct ScriptVehicle
{
    char name[ANIM_VEHICLE_NAME_SIZE];
    int32_t type;  // 0 DEFAULT, 1 TANK
    // One bit per seat the vehicle has, numbered as in animVehicleSeatKeywords; StartItem uses it
    // to drop items for seats that are not there.
    uint32_t seatMask;
};
ScriptVehicle scriptVehicles[MAX_ANIM_VEHICLES];
// The texts point into scriptVehicles, so both arrays are cleared and filled together.
AnimKeyword scriptVehicleKeywords[MAX_ANIM_VEHICLES + 1];
int scriptVehicleCount;

// The kind decides how many words BG_ParseConditions reads after a condition's name and how it
// turns them into a value.
enum ConditionKind
{
    // Names joined by AND, MINUS or NOT, giving a 64-bit set. Only this kind can have defines.
    COND_BITS,
    // One word, looked up in the keyword table or read as a number.
    COND_VALUE,
    // No word follows; naming the condition demands the value 1.
    COND_FLAG,
    // One word, of which only the hash is kept.
    COND_HASH,
};

struct ConditionType
{
    const char *name;
    ConditionKind kind;
    AnimKeyword *values;  // none: a decimal number (or a hash)
};

// Indexed by condition number, so the rows must follow the ANIM_COND_ order. Both seat conditions
// share one keyword table. The kind must also agree with ConditionIsBits in bg_animrt.cpp, or
// items would be stored one way and tested another.
ConditionType animConditionTypes[NUM_ANIM_CONDITIONS] = {
    {"PLAYERANIMTYPE", COND_BITS, animTypeKeywords},
    {"WEAPONCLASS", COND_BITS, animWeaponClassKeywords},
    {"MOUNTED", COND_VALUE, animMountedKeywords},
    {"MOVETYPE", COND_BITS, animMoveTypeKeywords},
    {"UNDERHAND", COND_FLAG, nullptr},
    {"CROUCHING", COND_FLAG, nullptr},
    {"FIRING", COND_FLAG, nullptr},
    {"WEAPON_POSITION", COND_VALUE, animWeaponPositionKeywords},
    {"STRAFING", COND_VALUE, animStrafeKeywords},
    {"PERK", COND_VALUE, animPerkKeywords},
    {"ATTACHMENT", COND_VALUE, animAttachmentKeywords},
    {"VEHICLE_NAME", COND_VALUE, scriptVehicleKeywords},
    {"VEHICLE_SEAT_TO", COND_BITS, animVehicleSeatKeywords},
    {"VEHICLE_SEAT_FROM", COND_BITS, animVehicleSeatKeywords},
    {"VEHICLE_ANIM_STAGE", COND_VALUE, nullptr},
    {"VEHICLE_ENTRY_POS", COND_VALUE, animVehicleEntryKeywords},
    {"EVENT", COND_HASH, nullptr},
};
// Rebuilt from animConditionTypes at the start of each pass; the last entry is the end mark.
AnimKeyword animConditionKeywords[NUM_ANIM_CONDITIONS + 1];

// The defines of one pass: per condition type, names (in the string buffer)
// and their bits.
AnimKeyword defineKeywords[NUM_ANIM_CONDITIONS][MAX_ANIM_DEFINES + 1];
// Parallel to defineKeywords: entry i holds the finished bits of the define whose name is at
// position i.
uint64_t defineBits[NUM_ANIM_CONDITIONS][MAX_ANIM_DEFINES];
int defineCount[NUM_ANIM_CONDITIONS];
// Define names lie here one after another. The keyword entries point into it, so resetting the
// used count is only valid together with emptying the keyword tables.
char defineStrings[DEFINE_STRING_BUFFER_SIZE];
int defineStringsUsed;

// One entry of the first pass's name list.
struct AnimNameEntry
{
    uint32_t animSlot;  // filled by the tree load: animation index in the low 16 bits
    int32_t hash;
    char name[PLAYER_ANIM_NAME_SIZE];
};
// Two 4-byte fields and the name make 72 bytes, which fixes the name size at 64.
static_assert(sizeof(AnimNameEntry) == 72);
// Static, because the tree service is given the address of each entry's animSlot during the first
// pass and the slots are read after the tree is loaded.
AnimNameEntry animNameList[MAX_PLAYER_ANIMS];

struct ParserState
{
    // Also the switch between the passes: with a list, names are collected; without one they are
    // looked up in the loaded records.
    AnimNameEntry *nameList;  // first pass only
    int *nameCount;
    bool loopActive;
    int vehicleIndex;  // -1 outside a loop
    // Where the body of the vehicle loop starts. It is a full parse position rather than a bare
    // pointer, so that the line count goes back with the text.
    ParsePosition loopPosition;
    // 0 unless a block of the "animations" section is being read; MarkAnimation takes 0 as "no
    // movement".
    int currentMoveType;
    // Set to -1 at each section word, so that commands outside the events section match no event
    // in MarkAnimation.
    int currentEvent;
};
ParserState parser;

// Closes the session and frees the text when the parse ends, by an error too.
struct ParseSessionGuard
{
    const char *text;
    bool open = true;
    explicit ParseSessionGuard(const char *t) : text(t) { Com_BeginParseSession("BG_AnimParseAnimScript"); }
    // Called by hand at the end of a parse and again by the destructor; the flag makes the second
    // call do nothing, so the text is freed once.
    void Close()
    {
        if (open)
        {
            Com_EndParseSession();
            Com_UnloadRawTextFile(text);
            open = false;
        }
    }
    ~ParseSessionGuard() { Close(); }
};

// Declared separately to carry the attributes: callers may treat the call as an end of control
// flow, and the arguments are checked against the format.
ATTR_NORETURN void BG_AnimParseError(const char *fmt, ...) ATTR_PRINTF(1, 2);
void BG_AnimParseError(const char *fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    Com_FormatBufferV(message, sizeof(message), fmt, args);
    va_end(args);
    // The session counts lines from 1: the count is the line of the token just read.
    Com_RaiseError(ERR_DROP, "\025%s: (%s, line %i)", message, ANIM_SCRIPT_FILE, Com_CurrentParseLine());
    // Keeps the promise not to return on every path through the function.
    for (;;)
    {}
}

// Finds a word without regard to case and returns its position, which callers use as an enum
// value, index or bit number. An empty or null text ends the table. An unknown word gives -1 when
// quiet; otherwise the parse ends with an error, so callers that are not quiet can use the result
// unchecked.
int BG_IndexForString(const char *word, AnimKeyword *table, bool quiet)
{
    const int hash = BG_AnimHash(word);
    for (int i = 0; table[i].text && table[i].text[0]; i++)
    {
        if (table[i].hash == -1)
            table[i].hash = BG_AnimHash(table[i].text);
        // The hash only filters. Different words can share one, so the text has the last word.
        if (table[i].hash == hash && !I_CompareCaseless(table[i].text, word))
            return i;
    }
    if (!quiet)
        BG_AnimParseError("BG_IndexForString: unknown token '%s'", word);
    return -1;
}

int KeywordCount(const AnimKeyword *table)
{
    int count = 0;
    while (table[count].text && table[count].text[0])
        count++;
    return count;
}

// The reverse of BG_IndexForString. The valid range is counted up to the end mark, not taken from
// the array size, so unfilled entries count as out of range.
const char *BG_StringForIndex(int index, const AnimKeyword *table, bool quiet)
{
    const int count = KeywordCount(table);
    if (index < 0 || index >= count)
    {
        if (!quiet)
            BG_AnimParseError("BG_StringForIndex: index out of range (%i, max is %i)", index, count - 1);
        return nullptr;
    }
    return table[index].text;
}

// The next token of the line; at the end of the line (or of the text) the
// position stays where it was, so that the line count stays on this line.
const char *ReadOnLine(const char **cursor)
{
    ParsePosition position;
    Com_SaveParsePosition(cursor, &position);
    const char *token = Com_ReadTokenOnLine(cursor);
    if (!token[0])
        Com_RestoreParsePosition(cursor, &position);
    return token;
}

// Ignores case. Braces, "+" and "=" are compared with strcmp instead.
bool TokenIs(const char *token, const char *text) { return !I_CompareCaseless(token, text); }

// Puts the token just read back, so that it is read again from its first
// character (on the line it stands on).
void StepBack(const char **cursor, const char *token)
{
    // Only the most recently read token can be put back, since its start is taken from the
    // tokenizer. For a quoted token that start is the quote: the text is compared one character
    // later, but the cursor returns to the quote so that the token is read as quoted again.
    const char *start = Com_LastTokenStart();
    const char *text = start && start[0] == '"' ? start + 1 : start;
    if (!text || std::strncmp(text, token, std::strlen(token)) != 0)
        BG_AnimParseError("BG_AnimParseAnimScript: internal error");
    *cursor = start;
}

// The token read on the line; put back by restoring the saved cursor.
struct LineToken
{
    const char **cursor;
    const char *before;
    const char *token;
    // Members are initialised in the order they are declared, so "before" has to stand ahead of
    // "token": it must copy the cursor before ReadOnLine moves it.
    explicit LineToken(const char **c) : cursor(c), before(*c), token(ReadOnLine(c)) {}
    // Restoring the pointer alone is enough, because the token was on the same line and the line
    // count did not change.
    void PutBack() const { *cursor = before; }
};

// Lets a value be written as "ADS," in a list of conditions. One comma is removed; a lone ","
// becomes an empty word.
void RemoveTrailingComma(char *word)
{
    const size_t length = std::strlen(word);
    if (length && word[length - 1] == ',')
        word[length - 1] = 0;
}

void CopyWord(char *out, const char *token)
{
    // Too long a name is an error rather than cut short, since two cut names could become equal.
    if (std::strlen(token) >= PLAYER_ANIM_NAME_SIZE)
        BG_AnimParseError("BG_AnimParseAnimScript: name too long (%s)", token);
    I_CopyBounded(out, token, PLAYER_ANIM_NAME_SIZE);
}

const char *BG_CopyStringIntoBuffer(const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    // The terminator needs room too: with 9990 bytes used, a name of 9 characters fits exactly and
    // one of 10 is refused.
    if (length + defineStringsUsed > DEFINE_STRING_BUFFER_SIZE - 1)
        BG_AnimParseError("BG_CopyStringIntoBuffer: out of buffer space");
    char *out = defineStrings + defineStringsUsed;
    std::memcpy(out, text, static_cast<size_t>(length) + 1);
    defineStringsUsed += length + 1;
    return out;
}

void BitSet(uint64_t *bits, int index)
{
    // Shifting a 64-bit value by 64 or more, or by a negative count, is undefined, so the index is
    // checked first.
    if (index < 0 || index >= 64)
        BG_AnimParseError("BG_ParseConditionBits: value index out of range (%i)", index);
    *bits |= uint64_t{1} << index;
}

// Reads a list of names up to a comma or the end of the line and combines their bits. Words
// collect in "pending" until AND, MINUS or the end closes a name, which is then added or removed.
// For weapon classes, "RIFLE AND PISTOL" gives bits 0 and 4, that is 0x11. "NOT PISTOL" starts
// from all bits and clears bit 4.
void BG_ParseConditionBits(const char **cursor, AnimKeyword *table, int condition, uint64_t *result)
{
    *result = 0;
    bool subtract = false;
    char pending[PLAYER_ANIM_NAME_SIZE];
    pending[0] = 0;
    bool endList = false;
    while (!endList)
    {
        LineToken read(cursor);
        char token[PARSE_TOKEN_SIZE];
        I_CopyBounded(token, read.token, sizeof(token));
        // The end of the line closes the list. A waiting name is still handled below; with none
        // waiting, as after "none", there is nothing left to do.
        if (!token[0])
        {
            read.PutBack();
            endList = true;
            if (!pending[0])
                break;
        }
        if (TokenIs(token, ","))
            endList = true;
        // "none" stands for index 0 and so sets bit 0. It goes straight into the result without
        // passing through "pending".
        if (TokenIs(token, "none"))
        {
            *result |= 1;
            continue;
        }
        if (TokenIs(token, "none,"))
        {
            *result |= 1;
            endList = true;
            continue;
        }
        // NOT and MINUS are one operator, so the rest of the loop has a single case to handle.
        if (TokenIs(token, "NOT"))
            I_CopyBounded(token, "MINUS", sizeof(token));
        const bool isAnd = TokenIs(token, "AND");
        const bool isMinus = TokenIs(token, "MINUS");
        if (!endList && !isAnd && !isMinus)
        {
            const size_t length = std::strlen(token);
            // A comma attached to a word both ends the list and must go, or the name would not be
            // found in its table.
            if (length && token[length - 1] == ',')
            {
                endList = true;
                token[length - 1] = 0;
            }
            char joined[2 * PARSE_TOKEN_SIZE];
            // Names may consist of several words; they are joined by single spaces until an
            // operator or the end of the list appears.
            Com_FormatBuffer(joined, sizeof(joined), "%s%s%s", pending, pending[0] ? " " : "", token);
            if (std::strlen(joined) >= PLAYER_ANIM_NAME_SIZE)
                BG_AnimParseError("BG_ParseConditionBits: value name too long (%s)", joined);
            I_CopyBounded(pending, joined, sizeof(pending));
        }
        if (!isAnd && !isMinus && !endList)
            continue;
        // An operator or end without a name before it. Only a leading MINUS or NOT is allowed, and
        // it turns the whole list into a subtraction.
        if (!pending[0])
        {
            if (endList)
                BG_AnimParseError("BG_ParseConditionBits: unexpected end of condition");
            if (isMinus)
            {
                subtract = true;
                continue;
            }
            BG_AnimParseError("BG_ParseConditionBits: unexpected '%s'", token);
        }
        uint64_t bits = 0;
        if (TokenIs(pending, "all"))
        {
            bits = ~uint64_t{0};
        }
        else
        {
            // Defines are searched before the keywords, so a define hides a keyword of the same
            // name. It contributes all its bits at once, a keyword exactly one.
            const int define = BG_IndexForString(pending, defineKeywords[condition], true);
            if (define >= 0)
                bits = defineBits[condition][define];
            else
                BitSet(&bits, BG_IndexForString(pending, table, false));
        }
        if (subtract)
        {
            // Subtracting from an empty result means "everything except", so the result first
            // becomes the full set.
            if (!*result)
                *result = ~uint64_t{0};
            *result &= ~bits;
        }
        else
        {
            *result |= bits;
        }
        pending[0] = 0;
        // Subtraction stays on once begun: in "NOT a AND b" both names are removed. The current
        // name was already handled above, as MINUS affects only the names after it.
        if (isMinus)
            subtract = true;
    }
}

// Fills the item from one line of conditions; ItemMatches later requires all of them. Errors do
// not return, so a condition is appended only after its value was read completely.
void BG_ParseConditions(const char **cursor, AnimScriptItem *item)
{
    for (;;)
    {
        const char *token = ReadOnLine(cursor);
        if (!token[0])
        {
            if (!item->numConditions)
                BG_AnimParseError("BG_ParseConditions: no conditions found");
            return;
        }
        // Stops at once and adds nothing. As the first word it leaves an item without conditions,
        // which matches each client.
        if (TokenIs(token, "default"))
            return;
        const int condition = BG_IndexForString(token, animConditionKeywords, false);
        if (item->numConditions == MAX_ANIM_ITEM_CONDITIONS)
            BG_AnimParseError("BG_ParseConditions: too many conditions on one item (max %i)", MAX_ANIM_ITEM_CONDITIONS);
        const ConditionType &type = animConditionTypes[condition];
        uint64_t value = 0;
        switch (type.kind)
        {
        case COND_BITS:
            // Reads its own words up to the comma or the end of the line, so the next token is
            // again a condition name.
            BG_ParseConditionBits(cursor, type.values, condition, &value);
            break;
        case COND_VALUE: {
            char word[PARSE_TOKEN_SIZE];
            I_CopyBounded(word, ReadOnLine(cursor), sizeof(word));
            if (!word[0])
                BG_AnimParseError("BG_ParseConditions: expected condition value, found end of line");
            RemoveTrailingComma(word);
            // A condition without a table takes a decimal number; a word that is not one counts as
            // 0.
            if (!type.values)
            {
                value = static_cast<uint32_t>(std::atoi(word));
            }
            else if (TokenIs(word, "%vehicle_name"))
            {
                if (!parser.loopActive)
                    BG_AnimParseError("BG_ParseConditions: %%vehicle_name found outside of #FOR_ALL_VEHICLES loop");
                // The loop's current index, so each round of the vehicle loop makes an item for
                // another vehicle.
                value = static_cast<uint32_t>(parser.vehicleIndex);
            }
            else
            {
                value = static_cast<uint32_t>(BG_IndexForString(word, type.values, false));
            }
            break;
        }
        // A line can demand that the flag is set, but this kind has no form that demands it to be
        // clear.
        case COND_FLAG:
            value = 1;
            break;
        case COND_HASH: {
            char word[PARSE_TOKEN_SIZE];
            I_CopyBounded(word, ReadOnLine(cursor), sizeof(word));
            RemoveTrailingComma(word);
            // Kept as a number and compared for equality, so whoever stores this condition for a
            // client must use BG_AnimHash as well.
            value = static_cast<uint32_t>(BG_AnimHash(word));
            break;
        }
        }
        // The 64 bits are split into low and high word, the layout that ItemMatches expects.
        AnimScriptCondition &c = item->conditions[item->numConditions++];
        c.index = condition;
        c.value[0] = static_cast<uint32_t>(value);
        c.value[1] = static_cast<uint32_t>(value >> 32);
    }
}

// Turns "%vehicle_name" into the name of the vehicle the loop is at; the argument only names the
// caller in the error message.
const char *CurrentVehicleName(const char *usedBy)
{
    if (!parser.loopActive)
        BG_AnimParseError("%s: %%vehicle_name variable used outside #FOR_ALL_VEHICLES loop", usedBy);
    return BG_StringForIndex(parser.vehicleIndex, scriptVehicleKeywords, false);
}

// Second pass: the marks that the commands' situations leave on an animation.
void MarkAnimation(PlayerAnim *anim, int bodyPart, const AnimScriptItem *item)
{
    // Animations have no record of how they are used; it is gathered here from the block being
    // parsed. The same animation may be named in several blocks, and its flags and movetypes then
    // add up.
    const int moveType = parser.currentMoveType;
    const int event = parser.currentEvent;
    // A torso animation says nothing about how the player moves, so only commands that take the
    // legs count.
    if (moveType != 0 && bodyPart != ANIM_BP_TORSO)
    {
        anim->movetypes |= uint64_t{1} << moveType;
        if ((moveType == ANIM_MT_CLIMBUP || moveType == ANIM_MT_CLIMBDOWN) && anim->moveSpeed != 0.0f)
            anim->flags |= ANIMFL_CLIMBING;
        for (int i = 0; i < item->numConditions; i++)
        {
            if (item->conditions[i].index != ANIM_COND_STRAFING)
                continue;
            // 1 and 2 are LEFT and RIGHT in animStrafeKeywords; 0, NOT, leaves no mark.
            if (item->conditions[i].value[0] == 1)
                anim->flags |= ANIMFL_STRAFE_LEFT;
            else if (item->conditions[i].value[0] == 2)
                anim->flags |= ANIMFL_STRAFE_RIGHT;
        }
    }
    // Replaces the speed measured from the clip in FillAnimationRecords, since these animations
    // are not meant to move the player.
    if (moveType == ANIM_MT_IDLE || moveType == ANIM_MT_IDLECR || moveType == ANIM_MT_IDLEPRONE ||
        event == ANIM_ET_SCRIPTEVENT)
        anim->moveSpeed = 0.0f;
    switch (event)
    {
    case ANIM_ET_FIREWEAPON:
        anim->flags |= ANIMFL_FIREWEAPON;
        // Replaces the -1 set by FillAnimationRecords. A "blendtime" after the animation's name is
        // read later and so wins over this value.
        anim->blendTime = 30;
        break;
    case ANIM_ET_KNIFE_MELEE:
    case ANIM_ET_KNIFE_MELEE_CHARGE:
        anim->flags |= ANIMFL_KNIFE_MELEE;
        break;
    case ANIM_ET_DEATH:
        anim->moveSpeed = 0.0f;
        anim->flags |= ANIMFL_DEATH;
        break;
    case ANIM_ET_RELOAD:
    case ANIM_ET_VEHICLE_ENTRY:
    case ANIM_ET_VEHICLE_CHANGE_SEAT:
    case ANIM_ET_VEHICLE_EXIT:
        anim->moveSpeed = 0.0f;
        break;
    case ANIM_ET_SCRIPTEVENT:
        anim->flags |= ANIMFL_SCRIPTED;
        break;
    default:
        break;
    }
    // The range relies on the order of the mantle entries in animMoveTypeKeywords; the root entry
    // before them is not part of it.
    if (moveType >= ANIM_MT_MANTLE_UP_57 && moveType <= ANIM_MT_MANTLE_OVER_LOW)
        anim->moveSpeed = 0.0f;
}

// Joins pieces linked by "+" into one name: for a vehicle named jeep, "pl_ + %vehicle_name +
// _idle" gives "pl_jeep_idle". Name must have room for PLAYER_ANIM_NAME_SIZE characters.
void ReadAnimationName(const char **cursor, char *name)
{
    name[0] = 0;
    const char *first = ReadOnLine(cursor);
    if (!first[0])
        BG_AnimParseError("BG_ParseCommands: expected animation");
    char piece[PARSE_TOKEN_SIZE];
    I_CopyBounded(piece, first, sizeof(piece));
    for (;;)
    {
        const char *text = TokenIs(piece, "%vehicle_name") ? CurrentVehicleName("BG_ParseCommands") : piece;
        // Tested before appending, with >= so that the terminator still fits.
        if (std::strlen(name) + std::strlen(text) >= PLAYER_ANIM_NAME_SIZE)
            BG_AnimParseError("BG_ParseCommands: animation name too long (%s%s)", name, text);
        std::strcat(name, text);
        LineToken plus(cursor);
        if (std::strcmp(plus.token, "+") != 0)
        {
            // The word belongs to whatever follows the name, a parameter or the next body part, so
            // the caller has to read it again.
            plus.PutBack();
            return;
        }
        const char *next = ReadOnLine(cursor);
        if (!next[0])
            BG_AnimParseError("BG_ParseCommands: expected animation");
        I_CopyBounded(piece, next, sizeof(piece));
    }
}

// The message is used when the line ends early. Text that is not a number gives 0.
int ReadNumberOnLine(const char **cursor, const char *message)
{
    const char *token = ReadOnLine(cursor);
    if (!token[0])
        BG_AnimParseError("%s", message);
    return std::atoi(token);
}

// Reads the commands of one item, one per line, up to the closing brace. A line has one or two
// body parts, each with an animation name and its own parameters, and then an optional sound. Both
// passes read the same words; only the second leaves marks on the animation records, because those
// exist only after the tree was loaded.
void BG_ParseCommands(const char **cursor, AnimScriptItem *item)
{
    const bool secondPass = parser.nameList == nullptr;
    for (;;)
    {
        const char *first = Com_ReadToken(cursor);
        // The end of the text is not reported here; the main loop does so, since its brace level
        // is still above 0.
        if (!first[0])
            return;
        if (!std::strcmp(first, "}"))
        {
            // The main loop must see the brace itself to close the level.
            StepBack(cursor, first);
            return;
        }
        if (item->numCommands == MAX_ANIM_ITEM_COMMANDS)
            BG_AnimParseError("BG_ParseCommands: exceeded maximum number of animations (%i)", MAX_ANIM_ITEM_COMMANDS);
        AnimScriptCommand *command = &item->commands[item->numCommands++];
        // Zero in bodyPart marks a part as unused, so parts not named on the line are skipped when
        // the command plays.
        std::memset(command, 0, sizeof(*command));
        StepBack(cursor, first);

        for (int part = 0; part < 2; part++)
        {
            LineToken partWord(cursor);
            // Looked up quietly, because a word that is no body part may be "sound". The end of
            // the line and the placeholder at 0 end the parts too.
            const int bodyPart = partWord.token[0] ? BG_IndexForString(partWord.token, animBodyPartKeywords, true) : -1;
            if (bodyPart <= 0)
            {
                partWord.PutBack();
                break;
            }
            command->bodyPart[part] = static_cast<int16_t>(bodyPart);
            char name[PLAYER_ANIM_NAME_SIZE];
            ReadAnimationName(cursor, name);
            // In the first pass this is the position in the name list, in the second the index in
            // the tree. Stored commands are therefore usable only after the second pass has
            // written them anew.
            const int animIndex = BG_AnimationIndexForString(name);
            command->animIndex[part] = static_cast<int16_t>(animIndex);
            PlayerAnim *anim = &bgs->anims[animIndex];
            command->animDuration[part] = static_cast<uint16_t>(anim->duration);
            // The command keeps 16 bits. A duration of 70000 is stored as 4464, which differs, so
            // the flag tells CommandHoldTime to read the record instead.
            if (static_cast<int32_t>(command->animDuration[part]) != anim->duration)
                anim->flags |= ANIMFL_LONG_DURATION;
            // Done before the parameters are read, so that an explicit blendtime overrides the
            // mark's default.
            if (secondPass)
                MarkAnimation(anim, bodyPart, item);

            // Parameters may come in any order. The first other word is put back and ends them; it
            // may open the second part or the sound.
            for (;;)
            {
                LineToken param(cursor);
                if (TokenIs(param.token, "duration"))
                {
                    // Kept in 16 bits like the animation's own duration. Of the two parts,
                    // BG_ExecuteCommand takes the hold time from the first.
                    command->animDuration[part] =
                        static_cast<uint16_t>(ReadNumberOnLine(cursor, "BG_ParseCommands: expected duration value"));
                }
                else if (TokenIs(param.token, "turretanim"))
                {
                    if (bodyPart != ANIM_BP_BOTH)
                        BG_AnimParseError(
                            "BG_ParseCommands: Turret animations can only be played on the 'both' body part");
                    if (secondPass)
                        anim->flags |= ANIMFL_TURRET;
                }
                else if (TokenIs(param.token, "blendtime"))
                {
                    // The number is read in both passes to move the cursor past it, but stored
                    // only when the record is final.
                    const int blend = ReadNumberOnLine(cursor, "BG_ParseCommands: expected blendtime value");
                    if (secondPass)
                        anim->blendTime = blend;
                }
                else if (TokenIs(param.token, "attach"))
                {
                    const char *tag = ReadOnLine(cursor);
                    if (!tag[0])
                        BG_AnimParseError("BG_ParseCommands: expected attach tag name");
                    // A tag already in the string list is used as it is.
                    uint32_t tagName = Scr_FindString(tag, 0);
                    if (!tagName)
                        tagName = Scr_InternString(tag, 0, 0);
                    // The tag is kept as a string number in 16 bits, not as text.
                    command->tagName = static_cast<uint16_t>(tagName);
                }
                else if (TokenIs(param.token, "turn_to_turret"))
                {
                    command->flags |= ANIMCMD_TURN_TO_TURRET;
                }
                else if (TokenIs(param.token, "throw_grenade"))
                {
                    command->flags |= ANIMCMD_THROW_GRENADE;
                }
                else
                {
                    param.PutBack();
                    break;
                }
            }
            // The whole body is taken, so a second part is not looked for.
            if (bodyPart == ANIM_BP_BOTH)
                break;
        }

        // What is left on the line can only be sounds; any other word is an error. With several,
        // the last one is kept.
        for (;;)
        {
            const char *token = ReadOnLine(cursor);
            if (!token[0])
                break;
            if (!TokenIs(token, "sound"))
                BG_AnimParseError("BG_ParseCommands: unknown parameter '%s'", token);
            const char *alias = ReadOnLine(cursor);
            if (!alias[0])
                BG_AnimParseError("BG_ParseCommands: expected sound");
            if (I_FindCaseless(alias, ".wav"))
                BG_AnimParseError("BG_ParseCommands: wav files not supported, only sound scripts");
            // 0 means no sound, also when no lookup function is installed.
            command->soundAlias = bgs->soundAliasFromName ? bgs->soundAliasFromName(alias) : 0;
        }
    }
}

void BG_AddScriptVehicle(const char *name, int type, uint32_t seatMask)
{
    // A vehicle added twice keeps the type and seats of its first line; the second is ignored
    // without an error.
    for (int i = 0; i < scriptVehicleCount; i++)
        if (!I_CompareCaseless(scriptVehicles[i].name, name))
            return;
    if (scriptVehicleCount == MAX_ANIM_VEHICLES)
        BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum vehicles (%i)", MAX_ANIM_VEHICLES);
    if (std::strlen(name) >= ANIM_VEHICLE_NAME_SIZE)
        BG_AnimParseError("BG_AnimParseAnimScript: vehicle name too long (%s)", name);
    ScriptVehicle &vehicle = scriptVehicles[scriptVehicleCount];
    I_CopyBounded(vehicle.name, name, sizeof(vehicle.name));
    vehicle.type = type;
    vehicle.seatMask = seatMask;
    // Points at the stored copy of the name, because the caller's buffer does not outlive the
    // parse of its line.
    scriptVehicleKeywords[scriptVehicleCount] = {vehicle.name, BG_AnimHash(vehicle.name)};
    scriptVehicleCount++;
    // Moves the end mark behind the new entry; the table has one entry more than the maximum for
    // this.
    scriptVehicleKeywords[scriptVehicleCount] = {nullptr, -1};
}

// Sets count bits in a row from first: SeatBits(1, 2) is 0x6 and SeatBits(5, 4) is 0x1E0. A count
// of 0 or less gives 0, and bits beyond 31 are left out.
uint32_t SeatBits(int first, int count)
{
    uint32_t mask = 0;
    for (int i = 0; i < count && first + i < 32; i++)
        mask |= 1u << (first + i);
    return mask;
}

// Reads a name, a type and pairs of seat group and number. "#ADD_VEHICLE jeep default drivers 1
// gunners 1 passengers 2" gives 0x1 | 0x2 | 0x60 = 0x63. Without seat groups the mask is 0.
void ParseAddVehicle(const char **cursor)
{
    char name[PARSE_TOKEN_SIZE];
    I_CopyBounded(name, ReadOnLine(cursor), sizeof(name));
    const char *typeWord = name[0] ? ReadOnLine(cursor) : "";
    if (!name[0] || !typeWord[0])
        BG_AnimParseError("BG_AnimParseAnimScript: expected #ADD_VEHICLE <vehicle_name> <default/tank>");
    const int type = BG_IndexForString(typeWord, animVehicleTypeKeywords, false);
    uint32_t seatMask = 0;
    for (;;)
    {
        char word[PARSE_TOKEN_SIZE];
        // Copied, since the number after it is read before the groups are told apart.
        I_CopyBounded(word, ReadOnLine(cursor), sizeof(word));
        if (!word[0])
            break;
        const bool drivers = TokenIs(word, "drivers");
        const bool gunners = TokenIs(word, "gunners");
        const bool passengers = TokenIs(word, "passengers");
        if (!drivers && !gunners && !passengers)
            BG_AnimParseError("BG_AnimParseAnimScript: unknown token (%s) in #ADD_VEHICLE command", word);
        const char *number = ReadOnLine(cursor);
        if (!number[0])
            BG_AnimParseError("BG_AnimParseAnimScript: missing index for seat type");
        const int count = std::atoi(number);
        if (drivers)
            seatMask |= count > 0 ? 1u : 0u;
        else if (gunners)
            seatMask |= SeatBits(1, count);
        else
            seatMask |= SeatBits(5, count);
    }
    BG_AddScriptVehicle(name, type, seatMask);
}

// Stops at the first #END_IF, so conditional blocks do not nest.
void SkipToEndIf(const char **cursor)
{
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        // An empty token alone is not the end of the text; only a null cursor is.
        if (!token[0] && !*cursor)
            BG_AnimParseError("BG_AnimParseAnimScript: expected #END_IF, reached end of file");
        if (TokenIs(token, "#END_IF"))
            return;
    }
}

// Checks one #IF line. When it holds, parsing simply goes on with the next line; the #END_IF met
// later is a word the defines section ignores.
void ParseIf(const char **cursor, const char *mapName)
{
    char conditional[PARSE_TOKEN_SIZE];
    I_CopyBounded(conditional, ReadOnLine(cursor), sizeof(conditional));
    char value[PARSE_TOKEN_SIZE];
    I_CopyBounded(value, conditional[0] ? ReadOnLine(cursor) : "", sizeof(value));
    if (!conditional[0] || !value[0])
        BG_AnimParseError("BG_AnimParseAnimScript: expected #IF <conditional> <value>");
    bool holds = false;
    if (TokenIs(conditional, "vehicle_anim_type"))
    {
        // Only a vehicle loop has a current vehicle; outside one the test fails.
        if (parser.vehicleIndex >= 0 && parser.vehicleIndex < scriptVehicleCount)
        {
            const ScriptVehicle &vehicle = scriptVehicles[parser.vehicleIndex];
            const char *typeName = BG_StringForIndex(vehicle.type, animVehicleTypeKeywords, true);
            if (!typeName)
                BG_AnimParseError("BG_AnimParseAnimScript: unknown vehicle type for %s", vehicle.name);
            holds = !I_CompareCaseless(typeName, value);
        }
    }
    else if (TokenIs(conditional, "level_name"))
    {
        const char *map = mapName ? mapName : "";
        // The map may come with its "mp/" folder, while the script gives bare names.
        if (!I_CompareCaselessN(map, "mp/", 3))
            map += 3;
        // Several names may follow, and one match is enough. The loop still reads to the end of
        // the line, so that no name is left over as a token for the main loop.
        for (;;)
        {
            if (!I_CompareCaseless(value, map))
                holds = true;
            I_CopyBounded(value, ReadOnLine(cursor), sizeof(value));
            if (!value[0])
                break;
        }
    }
    else
    {
        BG_AnimParseError("BG_AnimParseAnimScript: unknown pre-processor conditional (%s)", conditional);
    }
    if (!holds)
        SkipToEndIf(cursor);
}

// Gives a name to a set of bits, so that later lists can use it like a keyword. "set weaponclass
// longguns = RIFLE AND MG" stores bits 0 and 1, that is 0x3.
void ParseDefine(const char **cursor)
{
    char typeWord[PARSE_TOKEN_SIZE];
    I_CopyBounded(typeWord, ReadOnLine(cursor), sizeof(typeWord));
    if (!typeWord[0])
        BG_AnimParseError("BG_AnimParseAnimScript: expected condition type string");
    const int condition = BG_IndexForString(typeWord, animConditionKeywords, false);
    // Other kinds hold a single value, which the bit lists that look up defines could not combine.
    if (animConditionTypes[condition].kind != COND_BITS)
        BG_AnimParseError("BG_AnimParseAnimScript: can not make a define of type '%s'", typeWord);
    char name[PARSE_TOKEN_SIZE];
    I_CopyBounded(name, ReadOnLine(cursor), sizeof(name));
    if (!name[0])
        BG_AnimParseError("BG_AnimParseAnimScript: expected condition define string");
    const char *equals = ReadOnLine(cursor);
    if (!equals[0])
        BG_AnimParseError("BG_AnimParseAnimScript: expected '=', found end of line");
    if (std::strcmp(equals, "=") != 0)
        BG_AnimParseError("BG_AnimParseAnimScript: expected '=', found '%s'", equals);
    const int count = defineCount[condition];
    if (count == MAX_ANIM_DEFINES)
        BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum defines for condition '%s' (%i)", typeWord,
                          MAX_ANIM_DEFINES);
    const char *copy = BG_CopyStringIntoBuffer(name);
    // The name enters the table only after its bits are read, so a define can build on earlier
    // ones but not on itself.
    BG_ParseConditionBits(cursor, animConditionTypes[condition].values, condition, &defineBits[condition][count]);
    defineKeywords[condition][count] = {copy, BG_AnimHash(copy)};
    // Keeps the table ended after each addition; each row has a spare entry for the mark.
    defineKeywords[condition][count + 1] = {nullptr, -1};
    defineCount[condition] = count + 1;
}

// Used when there is no vehicle to loop over. It stops at the first end line.
void SkipToEndOfVehicleLoop(const char **cursor)
{
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (!token[0] && !*cursor)
            BG_AnimParseError("BG_AnimParseAnimScript: expected #END_FOR_ALL_VEHICLES, reached end of file");
        if (TokenIs(token, "#END_FOR_ALL_VEHICLES"))
            return;
    }
}

// True when the token was a vehicle-loop line.
bool ParseVehicleLoop(const char **cursor, const char *token)
{
    if (TokenIs(token, "#FOR_ALL_VEHICLES"))
    {
        // The loop token is already read, so going back here starts at the body and not at the
        // loop line again.
        Com_SaveParsePosition(cursor, &parser.loopPosition);
        parser.loopActive = true;
        parser.vehicleIndex = 0;
        // With no vehicles the body must not be parsed even once, as %vehicle_name would have no
        // name to stand for.
        if (!scriptVehicleCount)
        {
            parser.loopActive = false;
            parser.vehicleIndex = -1;
            SkipToEndOfVehicleLoop(cursor);
        }
        return true;
    }
    if (TokenIs(token, "#END_FOR_ALL_VEHICLES"))
    {
        // Without a loop there is no position to go back to.
        if (!parser.loopActive)
            BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
        parser.vehicleIndex++;
        // With three vehicles the body is read for indexes 0, 1 and 2; at the third end line the
        // index becomes 3 and the loop is over.
        if (parser.vehicleIndex < scriptVehicleCount)
        {
            Com_RestoreParsePosition(cursor, &parser.loopPosition);
        }
        else
        {
            parser.loopActive = false;
            parser.vehicleIndex = -1;
        }
        return true;
    }
    return false;
}

// The low word of an item's condition, 0 when the item has none.
int32_t ConditionLowWord(const AnimScriptItem &item, int condition)
{
    // The low word is enough for seats, whose nine keywords use bits 0 to 8.
    for (int i = 0; i < item.numConditions; i++)
        if (item.conditions[i].index == condition)
            return static_cast<int32_t>(item.conditions[i].value[0]);
    return 0;
}

// The item of a condition line; none when the vehicle loop drops it.
AnimScriptItem *StartItem(const char **cursor, const char *firstWord, AnimScript *script)
{
    // The main loop has already read the first word of the line, which BG_ParseConditions needs as
    // its first condition.
    StepBack(cursor, firstWord);
    // Built locally first, so that an item dropped by the loop takes no place in the shared pool.
    AnimScriptItem item;
    std::memset(&item, 0, sizeof(item));
    BG_ParseConditions(cursor, &item);
    if (script->numItems >= MAX_ANIM_SCRIPT_ITEMS)
        BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum items per script (%i)", MAX_ANIM_SCRIPT_ITEMS);
    if (bgs->itemCount >= MAX_ANIM_SCRIPT_ITEMS_TOTAL)
        BG_AnimParseError("BG_AnimParseAnimScript: exceeded maximum global items (%i)", MAX_ANIM_SCRIPT_ITEMS_TOTAL);
    if (parser.loopActive)
    {
        // A seat condition names seats by bits; one that none of this
        // vehicle's seats has drops the item for this vehicle.
        const uint32_t seats = scriptVehicles[parser.vehicleIndex].seatMask;
        // With seats 0x63, a condition on GUNNER3 (0x8) shares no bit and the item is dropped. 0
        // means no such condition. A list using "all" or NOT has bit 31 set, reads as negative
        // here, and is kept.
        const int32_t from = ConditionLowWord(item, ANIM_COND_VEHICLE_SEAT_FROM);
        const int32_t to = ConditionLowWord(item, ANIM_COND_VEHICLE_SEAT_TO);
        const bool drop = (from > 0 && (static_cast<uint32_t>(from) & seats) == 0) ||
                          (to > 0 && (static_cast<uint32_t>(to) & seats) == 0);
        if (drop)
            return nullptr;
    }
    AnimScriptItem *pooled = &bgs->items[bgs->itemCount++];
    *pooled = item;
    // Scripts hold pointers into the pool in the order the items were read, which is the order
    // FirstMatchingItem tries them.
    script->items[script->numItems++] = pooled;
    return pooled;
}

// Skips the braced body of a dropped item.
void SkipItemBody(const char **cursor)
{
    const char *token = Com_ReadToken(cursor);
    if (std::strcmp(token, "{") != 0)
        BG_AnimParseError("BG_AnimParseAnimScript: expected '{'");
    // The opening brace is already read. Counting inner braces finds the matching end, so the main
    // loop never sees the skipped body and its level stays as it was.
    int depth = 1;
    while (depth > 0)
    {
        token = Com_ReadToken(cursor);
        if (!token[0] && !*cursor)
            BG_AnimParseError("BG_AnimParseAnimScript: unexpected end of file: %s", "item body");
        if (!std::strcmp(token, "{"))
            depth++;
        else if (!std::strcmp(token, "}"))
            depth--;
    }
}

// The values are positions in animSectionKeywords.
enum AnimSection
{
    SECTION_DEFINES = 0,
    SECTION_ANIMATIONS = 1,
    SECTION_CANNED = 2,
    SECTION_STATECHANGES = 3,
    SECTION_EVENTS = 4,
};

void ExpectOpenBrace(const char **cursor)
{
    const char *token = Com_ReadToken(cursor);
    if (std::strcmp(token, "{") != 0)
        BG_AnimParseError("BG_AnimParseAnimScript: expected '{'");
}

const char *SectionName(int section) { return animSectionKeywords[section].text; }

// Runs one pass over the script as a small state machine. "section" is the current part, "level"
// the number of open braces, and header[level] tells whether the line that must precede the next
// brace was read. In the animations section a state opens level 1, a move type level 2 and an item
// level 3; state changes and events go from 0 to 2. Commands are read one level inside an item.
void BG_AnimParseAnimScript(BgAnimData *data, AnimNameEntry *nameList, int *nameCount, const char *mapName)
{
    const char *text = Com_LoadRawTextFile(ANIM_SCRIPT_FILE);
    if (!text)
        Com_RaiseError(ERR_DROP, "\025Couldn't load player animation script %s\n", ANIM_SCRIPT_FILE);

    parser = ParserState{};
    // Set before anything is parsed, as the name lookup and BG_ParseCommands decide by it which
    // pass this is.
    parser.nameList = nameList;
    parser.nameCount = nameCount;
    parser.vehicleIndex = -1;
    // Names, vehicles and defines are collected afresh in each pass, so the second does not trip
    // over entries of the first.
    BG_ResetPlayerAnimTypeNames();
    BG_ClearScriptVehicles();
    std::memset(defineCount, 0, sizeof(defineCount));
    for (auto &table : defineKeywords)
        table[0] = {nullptr, -1};
    defineStringsUsed = 0;
    for (int i = 0; i < NUM_ANIM_CONDITIONS; i++)
        animConditionKeywords[i] = {animConditionTypes[i].name, -1};
    animConditionKeywords[NUM_ANIM_CONDITIONS] = {nullptr, -1};

    ParseSessionGuard session(text);
    Com_SetSpaceDelimited(1);
    // Event scripts are emptied here and not at their header: an event may be named again, for
    // instance in each round of a vehicle loop, and then adds to its items. The other scripts are
    // emptied where their header is read.
    for (AnimScript &script : data->eventScripts)
        script.numItems = 0;

    int section = SECTION_DEFINES;
    int level = 0;
    int header[3] = {-1, -1, -1};
    AnimScript *script = nullptr;
    AnimScriptItem *item = nullptr;
    const char *cursor = text;

    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        // A token can be empty while text remains; only a null cursor ends the parse.
        if (!token[0])
        {
            if (!cursor)
                break;
            continue;
        }
        if (!std::strcmp(token, "/*"))
        {
            // The tokens are thrown away until the closing mark or the end of the text.
            while (cursor && std::strcmp(Com_ReadToken(&cursor), "*/") != 0)
            {}
            continue;
        }
        const int newSection = BG_IndexForString(token, animSectionKeywords, true);
        if (newSection >= 0)
        {
            // A section word is tested before all else and is legal only outside braces.
            if (level != 0)
                BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
            section = newSection;
            // Forgets the last block of the previous section, so that its move type or event does
            // not mark animations of this one.
            parser.currentMoveType = 0;
            parser.currentEvent = -1;
            continue;
        }

        // Braces have no role here, and words other than these three are passed over, among them
        // the #END_IF of a condition that held.
        if (section == SECTION_DEFINES)
        {
            if (TokenIs(token, "set"))
                ParseDefine(&cursor);
            else if (TokenIs(token, "#IF"))
                ParseIf(&cursor, mapName);
            else if (TokenIs(token, "#ADD_VEHICLE"))
                ParseAddVehicle(&cursor);
            continue;
        }

        // The four script sections share the brace rules.
        const int itemLevel = (section == SECTION_ANIMATIONS || section == SECTION_CANNED) ? 2 : 1;
        if (!std::strcmp(token, "{"))
        {
            // A brace needs a header at its level. Level 3 is tested first because header has only
            // three entries.
            if (level == 3 || header[level] < 0 || level > itemLevel)
                BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
            level++;
            continue;
        }
        if (!std::strcmp(token, "}"))
        {
            if (level == 0)
                BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);
            level--;
            // The finished block's header is used up, so another block may follow at the same
            // level.
            header[level] = -1;
            // The command block just closed, so no item is open until the next condition line.
            if (level == itemLevel)
                item = nullptr;
            continue;
        }
        if (level == itemLevel + 1)
        {
            // The token is the first word of a command; BG_ParseCommands reads it again and goes
            // on to the closing brace.
            StepBack(&cursor, token);
            BG_ParseCommands(&cursor, item);
            continue;
        }
        // A header was read and its brace is still due, so another word here is an error.
        if (level < 3 && header[level] >= 0)
            BG_AnimParseError("BG_AnimParseAnimScript: unexpected '%s'", token);

        if (level == itemLevel)
        {
            const bool loopLevel = section == SECTION_ANIMATIONS || section == SECTION_CANNED;
            // Inside these blocks the loop goes around items. In the events section it goes around
            // whole events and is handled at level 0.
            if (loopLevel && ParseVehicleLoop(&cursor, token))
                continue;
            item = StartItem(&cursor, token, script);
            if (!item)
            {
                // The header stays unset for a dropped item, so its body has to be consumed here,
                // braces included.
                SkipItemBody(&cursor);
                continue;
            }
            // Any value from 0 up says that the item's line was read; the number itself is not
            // used.
            header[level] = 1;
            continue;
        }

        switch (section)
        {
        case SECTION_ANIMATIONS:
        case SECTION_CANNED:
            if (level == 0)
            {
                if (!TokenIs(token, "state"))
                    BG_AnimParseError("BG_AnimParseAnimScript: expected 'state'");
                const char *stateWord = ReadOnLine(&cursor);
                if (!stateWord[0])
                    BG_AnimParseError("BG_AnimParseAnimScript: expected state type");
                header[0] = BG_IndexForString(stateWord, animStateTypeKeywords, false);
                // The state's brace is read right here, so the level is set by hand instead of by
                // the brace rule above.
                ExpectOpenBrace(&cursor);
                level = 1;
            }
            else
            {
                const int moveType = BG_IndexForString(token, animMoveTypeKeywords, false);
                header[1] = moveType;
                // Canned animations go to their own table and leave the current move type at 0, so
                // their commands add no movetypes to the animations.
                if (section == SECTION_ANIMATIONS)
                {
                    script = &data->movetypeScripts[header[0]][moveType];
                    parser.currentMoveType = moveType;
                }
                else
                {
                    script = &data->cannedScripts[header[0]][moveType];
                }
                // A move type written twice keeps only its last block. The vehicle loop lies
                // inside the block, so its rounds add to the same script.
                script->numItems = 0;
            }
            break;
        case SECTION_STATECHANGES: {
            if (!TokenIs(token, "statechange"))
                BG_AnimParseError("BG_AnimParseAnimScript: expected 'statechange', got '%s'", token);
            int states[2];
            // Two state words on the line pick the script: the first is the row, the second the
            // column.
            for (int &state : states)
            {
                const char *stateWord = ReadOnLine(&cursor);
                if (!stateWord[0])
                    BG_AnimParseError("BG_AnimParseAnimScript: expected <state type>");
                state = BG_IndexForString(stateWord, animStateTypeKeywords, false);
            }
            ExpectOpenBrace(&cursor);
            script = &data->stateChangeScripts[states[0]][states[1]];
            script->numItems = 0;
            header[0] = states[0];
            level = 1;
            break;
        }
        case SECTION_EVENTS: {
            if (ParseVehicleLoop(&cursor, token))
                break;
            const int event = BG_IndexForString(token, animEventKeywords, false);
            script = &data->eventScripts[event];
            // Remembered for MarkAnimation, which sets flags, speed and blend time by event while
            // the block's commands are read.
            parser.currentEvent = event;
            header[0] = event;
            break;
        }
        default:
            break;
        }
    }

    if (level != 0)
        BG_AnimParseError("BG_AnimParseAnimScript: unexpected end of file: %s", SectionName(section));
    // Ends the session on the normal path; on this path the guard's destructor then finds nothing
    // to do.
    session.Close();
}
}  // namespace

// The animation data in use. The functions here work on whatever it points to, so it has to be set
// before BG_InitPlayerAnimations is called.
BgAnimData *bgs = nullptr;

// --- The script engine's anim trees ---------------------------------------------------------

namespace
{
// The server's trees are side 1 of script instance 0, which is the
// animation user of the shared data; the level's trees count in the compile
// checksum.
void ScrAddAnimReference(const char *treeName, const char *animName, uint32_t *slot, int user)
{
    Scr_AddAnimReference(0, treeName, animName, slot, user);
}
void ScrLoadAnimTrees(XAllocFn allocator, int user) { Scr_LoadAnimTrees(0, allocator, user, true); }
XAnimSet *ScrFindAnimTree(const char *treeName) { return Scr_FindAnimTree(0, treeName); }
void ScrEndAnimTreeLoadPass() { Scr_EndAnimTreeLoadPass(0); }
}  // namespace

// The initialisers are matched by position, so they must follow the field order of
// BgAnimTreeServices.
constexpr BgAnimTreeServices bg_defaultAnimTreeServices = {
    ScrAddAnimReference,
    ScrLoadAnimTrees,
    ScrFindAnimTree,
    ScrEndAnimTreeLoadPass,
};
// Registering and loading go through this copy only, so changing its entries redirects both.
BgAnimTreeServices bg_animTreeServices = bg_defaultAnimTreeServices;

// --- Keywords, names and lookups ----------------------------------------------------------------

int BG_AnimHash(const char *text)
{
    // Adds each lower-case character times its position plus 119: "ab" is 97 * 119 + 98 * 120 =
    // 23303. Words that differ only in case get the same hash, as the comparisons that follow
    // ignore case too.
    int hash = 0;
    for (int i = 0; text[i]; i++)
        hash +=
            static_cast<int>(static_cast<signed char>(std::tolower(static_cast<unsigned char>(text[i])))) * (119 + i);
    // -1 is the keyword tables' mark for a hash not yet computed.
    return hash == -1 ? 0 : hash;
}

// Copies the name into the table's own storage. An index outside the table is ignored.
void BG_SetPlayerAnimTypeName(int index, const char *name)
{
    if (index < 0 || index >= PLAYER_ANIMTYPE_TABLE_SIZE)
        return;
    I_CopyBounded(animTypeNames[index], name, PLAYER_ANIM_NAME_SIZE);
    animTypeKeywords[index] = {animTypeNames[index], BG_AnimHash(animTypeNames[index])};
}

void BG_ResetPlayerAnimTypeNames()
{
    for (AnimKeyword &keyword : animTypeKeywords)
        keyword = {nullptr, -1};
    std::memset(animTypeNames, 0, sizeof(animTypeNames));
    // The names come back one by one through this callback; the tables are emptied first so that
    // no old name remains.
    BG_RegisterPlayerAnimTypeKeywords([](const char *name, int index) { BG_SetPlayerAnimTypeName(index, name); });
}

void BG_ClearScriptVehicles()
{
    std::memset(scriptVehicles, 0, sizeof(scriptVehicles));
    // The entries point at the names just zeroed, so they have to go too.
    for (AnimKeyword &keyword : scriptVehicleKeywords)
        keyword = {nullptr, -1};
    scriptVehicleCount = 0;
}

int BG_ScriptVehicleCount() { return scriptVehicleCount; }

uint32_t BG_ScriptVehicleSeatMask(int index)
{
    return index >= 0 && index < scriptVehicleCount ? scriptVehicles[index].seatMask : 0;
}

// The pointer leads into the vehicle table and its text lasts only until the vehicles are cleared,
// which each pass does at its start.
const char *BG_ScriptVehicleName(int index)
{
    return index >= 0 && index < scriptVehicleCount ? scriptVehicles[index].name : nullptr;
}

// Gives the same index that the script's VEHICLE_NAME conditions store, so the two can be compared
// directly. A string number of 0, a missing text or an unlisted vehicle gives -1.
int BG_VehicleIndexForName(uint32_t nameString)
{
    const char *name = nameString ? Scr_StringText(nameString, 0) : nullptr;
    if (!name)
        return -1;
    for (int i = 0; i < scriptVehicleCount; i++)
        if (!I_CompareCaseless(scriptVehicles[i].name, name))
            return i;
    return -1;
}

int BG_AnimEventIndex(const char *name) { return BG_IndexForString(name, animEventKeywords, true); }

// Works in two ways. With a name list it returns the name's position and adds it if new; without
// one it returns the index of the loaded record, and an unknown name is an error.
int BG_AnimationIndexForString(const char *name)
{
    const int hash = BG_AnimHash(name);
    if (parser.nameList)
    {
        for (int i = 0; i < *parser.nameCount; i++)
            if (parser.nameList[i].hash == hash && !I_CompareCaseless(parser.nameList[i].name, name))
                return i;
        if (*parser.nameCount == MAX_PLAYER_ANIMS)
            BG_AnimParseError("BG_AnimationIndexForString: exceeded maximum player animations (%i)", MAX_PLAYER_ANIMS);
        AnimNameEntry &entry = parser.nameList[(*parser.nameCount)++];
        entry.hash = hash;
        CopyWord(entry.name, name);
        entry.animSlot = 0;
        // Asks for the animation in the tree; the load later writes its index into the slot, from
        // which FillAnimationRecords reads it.
        bg_animTreeServices.addAnimReference("multiplayer", entry.name, &entry.animSlot, bgs->animUser);
        return *parser.nameCount - 1;
    }
    for (int i = 0; i < bgs->animCount; i++)
        if (bgs->anims[i].nameHash == hash && !I_CompareCaseless(bgs->anims[i].name, name))
            return i;
    BG_AnimParseError("BG_AnimationIndexForString: unknown player animation '%s'", name);
}

// For use after the level start. It raises a plain error, since no script line is being read that
// could be reported.
PlayerAnim *BG_AnimationForString(const char *name)
{
    const int hash = BG_AnimHash(name);
    for (int i = 0; i < bgs->animCount; i++)
        if (bgs->anims[i].nameHash == hash && !I_CompareCaseless(bgs->anims[i].name, name))
            return &bgs->anims[i];
    Com_RaiseError(ERR_DROP, "\025BG_AnimationForString: unknown player animation '%s'", name);
    return nullptr;
}

// Raises an error instead of returning null, so callers use the result unchecked. The toggle bit
// must be removed from a player state's number first.
PlayerAnim *BG_GetAnimationForIndex(int index)
{
    if (index < 0 || index >= bgs->animCount)
        Com_RaiseError(ERR_DROP, "\025BG_GetAnimationForIndex: index out of bounds");
    return &bgs->anims[index];
}

const char *BG_GetAnimString(int index)
{
    if (index < 0 || index >= bgs->animCount)
        BG_AnimParseError("BG_GetAnimString: anim index is out of range");
    return bgs->anims[index].name;
}

// --- Level start -----------------------------------------------------------------------------

namespace
{
// Turns the loaded tree into animation records, indexed like the tree. It has to run between the
// passes: the slots are filled by the load, and the second pass looks names up in these records
// and adds its marks to them.
void FillAnimationRecords(BgAnimData *data, const AnimNameEntry *names, int nameCount)
{
    XAnimSet *set = data->animSet;
    const int count = static_cast<int>(set->count);
    if (count > MAX_PLAYER_ANIMS)
        Com_RaiseError(ERR_DROP, "\025Player animation tree 'multiplayer' has %i animations (max %i)", count,
                       MAX_PLAYER_ANIMS);
    data->animCount = count;
    int nameOfEntry[MAX_PLAYER_ANIMS];
    // Maps a tree index back to the first script name that asked for it; -1 means none did.
    for (int &n : nameOfEntry)
        n = -1;
    for (int k = 0; k < nameCount; k++)
    {
        const int index = static_cast<int>(names[k].animSlot & 0xFFFF);
        if (index >= count)
            Com_RaiseError(ERR_DROP, "\025Player animation index %i out of 0 to %i range", index, count - 1);
        // Index 0 is the root, which gets its own record below, so a slot of 0 is not mapped.
        if (index > 0 && nameOfEntry[index] < 0)
            nameOfEntry[index] = k;
    }

    PlayerAnim &root = data->anims[0];
    std::memset(&root, 0, sizeof(root));
    I_CopyBounded(root.name, "root", sizeof(root.name));
    root.flags = ANIMFL_BLEND | ANIMFL_UNNAMED;
    for (int i = 1; i < count; i++)
    {
        PlayerAnim &anim = data->anims[i];
        std::memset(&anim, 0, sizeof(anim));
        // In the tree but not named by the script. The name hash stays 0, which keeps the record
        // from being found under the name "unused".
        if (nameOfEntry[i] < 0)
        {
            I_CopyBounded(anim.name, "unused", sizeof(anim.name));
            anim.flags = ANIMFL_UNNAMED;
            continue;
        }
        // Stands until the second pass sets a blend time from an event or a blendtime parameter.
        anim.blendTime = -1;
        if (XAnim_IsLeafAnim(set, i))
        {
            const char *name = XAnim_EntryName(set, i);
            if (std::strlen(name) >= PLAYER_ANIM_NAME_SIZE)
                Com_RaiseError(ERR_DROP, "\025Player animation name too long: %s", name);
            I_CopyBounded(anim.name, name, sizeof(anim.name));
            anim.nameHash = BG_AnimHash(anim.name);
            const XAnimClip *clip = set->entries[i].parts;
            // A clip without frames or rate has no length to divide by; it gets the minimum
            // duration and keeps speed 0.
            if (clip->numFrames == 0 || clip->frameRate == 0.0f)
            {
                anim.duration = 500;
            }
            else
            {
                const float seconds = XAnim_LeafDurationSec(set, i);
                const int ms = static_cast<int>(seconds * 1000.0f);
                // At least 500: a clip of 0.4 seconds counts as 500 milliseconds. The speed below
                // still uses the true length.
                anim.duration = ms < 500 ? 500 : ms;
                float rotation[2];
                float translation[3];
                // The movement over the whole clip, from its start at 0 to its end at 1.
                XAnim_CalcDeltaBetweenTimes(set, i, rotation, translation, 0.0f, 1.0f);
                const float length = std::sqrt(translation[0] * translation[0] + translation[1] * translation[1] +
                                               translation[2] * translation[2]);
                // Distance per second: 120 units in 1.5 seconds give 80.
                anim.moveSpeed = length / seconds;
            }
            // PlayOnPart extends the hold only for animations with this flag.
            if (XAnim_EntryLoops(set, i))
                anim.flags |= ANIMFL_LOOPING;
        }
        else
        {
            // A blend node has no clip, so its duration and speed stay 0 and its name and hash
            // come from the script's list.
            I_CopyBounded(anim.name, names[nameOfEntry[i]].name, sizeof(anim.name));
            anim.nameHash = names[nameOfEntry[i]].hash;
            anim.flags = ANIMFL_BLEND;
        }
    }
}

// Lives outside the function because the tree service is given the addresses before the script is
// parsed, and the slots are read only after the load.
uint32_t treeSlots[3];

void LoadPlayerAnimTree(BgAnimData *data)
{
    // The order matters: the slots hold indexes only after the load, and the pass is ended after
    // they were read.
    bg_animTreeServices.loadAnimTrees(data->treeAllocator, data->animUser);
    data->animSet = bg_animTreeServices.findAnimTree("multiplayer");
    if (!data->animSet)
        Com_RaiseError(ERR_DROP, "\025Could not find animation tree '%s'", "multiplayer");
    // The low 16 bits of a slot are the animation index, as in the name list.
    data->torsoAnimIndex = static_cast<uint16_t>(treeSlots[0]);
    data->legsAnimIndex = static_cast<uint16_t>(treeSlots[1]);
    data->turningAnimIndex = static_cast<uint16_t>(treeSlots[2]);
    bg_animTreeServices.endLoadPass();
}
}  // namespace

void BG_FindPlayerAnimTree() { LoadPlayerAnimTree(bgs); }

// The script is parsed twice because the tree has to know which animations are wanted before it is
// loaded, while commands need the indexes that only the loaded tree can give. Pass one collects
// names, the load fills their slots, the records are built, and pass two writes the final commands
// and marks.
void BG_InitPlayerAnimations(const char *mapName)
{
    BgAnimData *data = bgs;
    int nameCount = 0;
    std::memset(animNameList, 0, sizeof(animNameList));
    const char *const blendNames[3] = {"torso", "legs", "turning"};
    for (int i = 0; i < 3; i++)
    {
        treeSlots[i] = 0;
        // The three blend nodes are requested along with the script's animations, since one load
        // serves both.
        bg_animTreeServices.addAnimReference("multiplayer", blendNames[i], &treeSlots[i], data->animUser);
    }

    BG_AnimParseAnimScript(data, animNameList, &nameCount, mapName);
    LoadPlayerAnimTree(data);
    FillAnimationRecords(data, animNameList, nameCount);
    // Without a name list, names now resolve to the loaded records.
    BG_AnimParseAnimScript(data, nullptr, nullptr, mapName);

    for (int i = 0; i < data->animCount; i++)
        data->anims[i].usedByReload = 0;
    // Only animation user 0 gets the reload marks; for others they stay 0.
    if (data->animUser == 0)
    {
        const AnimScript &reload = data->eventScripts[ANIM_ET_RELOAD];
        for (int i = 0; i < reload.numItems; i++)
        {
            const AnimScriptItem *item = reload.items[i];
            for (int c = 0; c < item->numCommands; c++)
                for (int part = 0; part < 2; part++)
                    if (item->commands[c].bodyPart[part])
                        data->anims[item->commands[c].animIndex[part]].usedByReload = 1;
        }
    }
}
