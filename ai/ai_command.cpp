// The "ai" console command of a player who may use cheats: lists or deletes
// the chosen actors, prints one of their fields or sets it from the console
// words.  Everything it says goes to the server console.
#include "ai/ai_fields_local.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

// The delete operation calls through this pointer, so the function that removes an actor can be
// exchanged without touching the command.
void (*ai_startDeleteThread)(gentity *ent) = G_StartDeleteThread;

// Everything the command says goes to the server console.
#define Print(...) Com_PrintToChannel(CON_CHANNEL_DONTFILTER, __VA_ARGS__)

namespace
{
constexpr int WORD_SIZE = 256;
// Highest entity number that ParseEntityNumber accepts.
constexpr int MAX_ENTITY_NUMBER = 1023;
// Field types without a game-side code of their own.
constexpr int F_CLIENT = 12;
constexpr int F_ACTORGROUP = 14;

// The record a console field lives in.
enum class FieldRecord
{
    Actor,
    Sentient,
    Entity,
};

// A row of the sentient and entity parts the command adds to the actor table.
struct ConsoleFieldDef
{
    // The name is matched without regard to case. The offset is in bytes from the start of the
    // record the row belongs to.
    const char *name;
    int32_t offset;
    int32_t type;
    bool readOnly;
};

#define SOFS(field) static_cast<int32_t>(offsetof(Sentient, field))
// Each type must fit the width of its member: PrintField and SetField copy raw bytes at the
// offset, and a wider type would reach into the neighbouring member.
const ConsoleFieldDef s_sentientPart[] = {
    {"threatbias", SOFS(threatbias), F_INT, false},
    {"node", SOFS(node), F_PATHNODE, true},
    {"prevnode", SOFS(prevnode), F_PATHNODE, true},
    {"enemy", SOFS(enemy), F_ENTHANDLE, true},
    {"syncedmeleetarget", SOFS(syncedmeleetarget), F_ENTHANDLE, false},
    {"ignoreme", SOFS(ignoreme), F_BYTE, false},
    {"ignoreall", SOFS(ignoreall), F_BYTE, false},
    {"maxvisibledist", SOFS(maxvisibledist), F_FLOAT, false},
};
#undef SOFS

#define EOFS(field) static_cast<int32_t>(offsetof(gentity, field))
// Searched last by FindField, so a name that also exists in the actor table or the sentient part
// is not reached here.
const ConsoleFieldDef s_entityPart[] = {
    {"health", EOFS(health), F_INT, false},
    {"maxhealth", EOFS(maxhealth), F_INT, false},
    {"targetname", EOFS(targetname), F_STRING, false},
    {"classname", EOFS(classname), F_STRING, true},
    {"spawnflags", EOFS(spawnflags), F_INT, false},
    {"model", EOFS(model), F_MODEL, true},
    {"takedamage", EOFS(takedamage), F_BYTE, false},
};
#undef EOFS

// The name the help prints for a field type; null for the types it leaves out.
const char *TypeName(int type)
{
    // Names the form in which a value is shown, not how it is stored. Models count as strings
    // because PrintField turns their index into a name.
    switch (type)
    {
    case F_INT:
        return "int";
    case F_SHORT:
        return "short";
    case F_BYTE:
        return "byte";
    case F_FLOAT:
        return "float";
    case F_STRING:
    case F_MODEL:
        return "string";
    case F_VECTOR:
        return "vector";
    case F_ENTITY:
    case F_ENTHANDLE:
        return "entnum";
    case F_ACTOR:
        return "actor";
    case F_SENTIENT:
    case F_SENTIENTHANDLE:
        return "sentient";
    case F_CLIENT:
        return "clientnum";
    case F_PATHNODE:
        return "pathnode";
    case F_ACTORGROUP:
        return "actorgroup";
    default:
        return nullptr;
    }
}

void PrintHelpRow(const char *name, int type)
{
    // A type without a name drops the row from the help, though FindField can still find the
    // field.
    if (const char *typeName = TypeName(type))
        Print("^5  %-20s: %s\n", name, typeName);
}

// A number of the console for a float field: false, with a line saying
// so, for NaN, infinity or a value past the float range.
bool ReadFiniteWord(const char *word, float *out)
{
    // strtod reads as far as the text is a number and yields 0 when there is none, so a plain word
    // counts as 0 here.
    const double value = std::strtod(word, nullptr);
    // Written as a negated "less or equal" because comparisons with NaN are false, which lets one
    // test catch NaN too. 1e39 fails because it lies above FLT_MAX, about 3.4e38.
    if (!(std::fabs(value) <= static_cast<double>(FLT_MAX)))
    {
        Print("%s is not a finite number\n", word);
        return false;
    }
    *out = static_cast<float>(value);
    return true;
}

// Builds the field list from the same three tables that FindField searches, so a new row with a
// named type shows up by itself.
void PrintUsage()
{
    Print("^5USAGE: ai (!)target field (value), or ai (!) target [list/delete]\n");
    Print("^5target can be an entity number, a targetname, an entity classname,\n"
          "    'all', 'axis', 'allies', or 'neutral'\n");
    Print("^5if ! immediately precedes target, it uses AI that don't match target\n");
    Print("^5field can be one of:\n");
    for (const ActorFieldDef &row : g_actorFields)
        PrintHelpRow(row.name, row.type);
    for (const ConsoleFieldDef &row : s_sentientPart)
        PrintHelpRow(row.name, row.type);
    for (const ConsoleFieldDef &row : s_entityPart)
        PrintHelpRow(row.name, row.type);
}

// The field the second word names.
struct ConsoleField
{
    // Tells RecordOf which structure the offset counts from.
    FieldRecord record;
    const char *name;
    int32_t offset;
    int32_t type;
    bool readOnly;
    ActorFieldFn getter;  // actor rows only
    int actorRow;         // -1 for the other parts
};

// Searches the actor table, then the sentient part, then the entity part, and the first match
// wins. Leaves *out alone when nothing matches.
bool FindField(const char *name, ConsoleField *out)
{
    if (const int row = ActorField_Find(name); row >= 0)
    {
        // The actor table has no read-only flag; the setter ActorField_ReadOnly marks such rows.
        const ActorFieldDef &def = g_actorFields[row];
        *out = {FieldRecord::Actor, def.name, def.offset, def.type, def.setter == ActorField_ReadOnly, def.getter, row};
        return true;
    }
    for (const ConsoleFieldDef &def : s_sentientPart)
    {
        // The comparison gives 0 for equal names, hence the negation.
        if (!I_CompareCaseless(def.name, name))
        {
            *out = {FieldRecord::Sentient, def.name, def.offset, def.type, def.readOnly, nullptr, -1};
            return true;
        }
    }
    for (const ConsoleFieldDef &def : s_entityPart)
    {
        if (!I_CompareCaseless(def.name, name))
        {
            *out = {FieldRecord::Entity, def.name, def.offset, def.type, def.readOnly, nullptr, -1};
            return true;
        }
    }
    return false;
}

// The sentient and entity records are reached through the actor. Cmd_AI_f passes over actors that
// lack either, so adding an offset to the result is valid there.
uint8_t *RecordOf(Actor *actor, FieldRecord record)
{
    switch (record)
    {
    case FieldRecord::Actor:
        return reinterpret_cast<uint8_t *>(actor);
    case FieldRecord::Sentient:
        return reinterpret_cast<uint8_t *>(actor->sentient);
    case FieldRecord::Entity:
        return reinterpret_cast<uint8_t *>(actor->ent);
    }
    return nullptr;
}

// Copies the bytes instead of casting the pointer, which keeps the access legal whatever type the
// member has.
template <class T>
T Read(const uint8_t *at)
{
    T value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// Writes sizeof(T) bytes, so T has to be as wide as the field. SetField names T explicitly for
// that reason.
template <class T>
void Write(uint8_t *at, T value)
{
    std::memcpy(at, &value, sizeof(value));
}

const char *StringOrUndefined(uint32_t id)
{
    const char *text = id ? Scr_StringText(id, 0) : "";
    // A missing id and an empty string print alike.
    return text && *text ? text : "<undefined>";
}

// The entity a reference field points at, or null.
gentity *ReferencedEntity(const uint8_t *at, int type)
{
    switch (type)
    {
    case F_ENTITY:
        return Read<gentity *>(at);
    case F_ENTHANDLE:
        // A handle is resolved through EntHandle_Target instead of being read as a pointer.
        return EntHandle_Target(Read<EntityHandle>(at));
    case F_ACTOR: {
        const Actor *actor = Read<Actor *>(at);
        return actor ? actor->ent : nullptr;
    }
    case F_SENTIENT: {
        const Sentient *sentient = Read<Sentient *>(at);
        return sentient ? sentient->ent : nullptr;
    }
    case F_SENTIENTHANDLE: {
        const EntityHandle handle = Read<EntityHandle>(at);
        // The number in a sentient handle is the index plus one, and 0 means none.
        const Sentient *sentient = handle.number ? Sentient_ForIndex(handle.number - 1) : nullptr;
        return sentient ? sentient->ent : nullptr;
    }
    default:
        return nullptr;
    }
}

// The special rows are handled before the switch, because their stored type does not tell how the
// value should read.
void PrintField(Actor *actor, const ConsoleField &field)
{
    const int number = actor->ent->s.number;
    const uint8_t *at = RecordOf(actor, field.record) + field.offset;
    // These fields are stored as whole milliseconds and shown in seconds: 1500 prints as 1.5.
    if (field.getter == ActorField_GetSeconds)
    {
        Print("ent %i: %s = %g\n", number, field.name, static_cast<double>(Read<int32_t>(at)) * 0.001);
        return;
    }
    // Rows kept as numbers that scripts read as names print the name.
    if (field.getter && field.type == F_STRING)
    {
        // Stays null for a row that is neither of the two below, which then prints as undefined.
        const char *name = nullptr;
        if (field.actorRow == ActorField_Find("movemode"))
            name = ActorField_MoveModeName(actor);
        else if (field.actorRow == ActorField_Find("groundtype"))
            name = ActorField_GroundTypeName(actor);
        Print("ent %i: %s = %s\n", number, field.name, name ? name : "<undefined>");
        return;
    }
    switch (field.type)
    {
    case F_INT:
        Print("ent %i: %s = %i\n", number, field.name, Read<int32_t>(at));
        break;
    case F_SHORT:
        Print("ent %i: %s = %i\n", number, field.name, static_cast<int>(Read<int16_t>(at)));
        break;
    case F_BYTE:
        Print("ent %i: %s = %i\n", number, field.name, static_cast<int>(Read<uint8_t>(at)));
        break;
    case F_FLOAT:
        Print("ent %i: %s = %g\n", number, field.name, static_cast<double>(Read<float>(at)));
        break;
    case F_STRING:
        // Strings are kept as 16-bit ids, not as pointers, and are looked up for printing.
        Print("ent %i: %s = %s\n", number, field.name, StringOrUndefined(Read<uint16_t>(at)));
        break;
    case F_VECTOR: {
        float v[3];
        std::memcpy(v, at, sizeof(v));
        Print("ent %i: %s = %g %g %g\n", number, field.name, static_cast<double>(v[0]), static_cast<double>(v[1]),
              static_cast<double>(v[2]));
        break;
    }
    case F_ENTITY:
    case F_ENTHANDLE:
    case F_ACTOR:
    case F_SENTIENT:
    case F_SENTIENTHANDLE:
        // The five reference types differ in storage but all lead to an entity, so they share one
        // output. An empty reference prints (null).
        if (const gentity *target = ReferencedEntity(at, field.type))
            Print("ent %i: %s = %i (targetname %s)\n", number, field.name, target->s.number,
                  StringOrUndefined(target->targetname));
        else
            Print("ent %i: %s = (null)\n", number, field.name);
        break;
    case F_CLIENT:
        // The client number is the pointer's distance from the start of level.clients.
        if (const GameClient *client = Read<GameClient *>(at))
            Print("ent %i: %s = client %i\n", number, field.name, static_cast<int>(client - level.clients));
        else
            Print("ent %i: %s = (null)\n", number, field.name);
        break;
    case F_PATHNODE:
        if (const pathnode *node = Read<pathnode *>(at))
            Print("ent %i: %s = node %i\n", number, field.name, static_cast<int>(Path_NodeIndex(node)));
        else
            Print("ent %i: %s = (null)\n", number, field.name);
        break;
    case F_MODEL: {
        // The field holds a model index, which is first turned into a string id.
        const uint32_t name = G_ModelNameForIndex(Read<uint16_t>(at));
        Print("ent %i: %s = %s\n", number, field.name, name ? Scr_StringText(name, 0) : "");
        break;
    }
    default:
        // Inline strings, actor groups, yaws, objects and flag bits.
        break;
    }
}

// Sets the field from the console words 3 onward; argc counts "ai" too.
void SetField(Actor *actor, const ConsoleField &field, const char (*words)[WORD_SIZE], int argc)
{
    if (field.readOnly)
    {
        Print("%s is read-only\n", field.name);
        return;
    }
    // Taken after the read-only test, so nothing below can write to a protected field.
    uint8_t *at = RecordOf(actor, field.record) + field.offset;
    const char *value = words[3];
    // Has to come before the switch, which would store the typed number as milliseconds. With
    // another word count the call goes on to the switch.
    if (field.actorRow >= 0 && g_actorFields[field.actorRow].setter == ActorField_SetSeconds && argc == 4)
    {
        float seconds = 0.0f;
        if (ReadFiniteWord(value, &seconds))
            Write<int32_t>(at, ActorField_SecondsToMilliseconds(seconds));
        return;
    }
    // Goes through AIGoal_SetRadius instead of writing the bytes, so the goal code handles the
    // change.
    if (field.actorRow == ActorField_Find("goalradius") && argc == 4)
    {
        float radius = 0.0f;
        if (ReadFiniteWord(value, &radius))
            AIGoal_SetRadius(&actor->scriptGoal, radius);
        return;
    }
    // The AI type changes only through its script field, which rebuilds the
    // entity's model instance: any other number would name no AI type.
    if (field.actorRow == ActorField_Find("type"))
    {
        Print("cannot set from console\n");
        return;
    }
    switch (field.type)
    {
    case F_INT:
    case F_SHORT:
    case F_BYTE: {
        // Four words are "ai", the target, the field and one value.
        if (argc != 4)
        {
            PrintUsage();
            return;
        }
        // Reads decimal digits only and gives 0 when there are none. The casts below keep just the
        // low bits: 300 written to a byte field is stored as 44.
        const long number = std::strtol(value, nullptr, 10);
        if (field.type == F_INT)
            Write<int32_t>(at, static_cast<int32_t>(number));
        else if (field.type == F_SHORT)
            Write<int16_t>(at, static_cast<int16_t>(number));
        else
            Write<uint8_t>(at, static_cast<uint8_t>(number));
        break;
    }
    case F_FLOAT: {
        if (argc != 4)
        {
            PrintUsage();
            return;
        }
        float number = 0.0f;
        // A refused number leaves the field as it was.
        if (ReadFiniteWord(value, &number))
            Write<float>(at, number);
        break;
    }
    case F_VECTOR: {
        // Three components after "ai", the target and the field make six words.
        if (argc != 6)
        {
            PrintUsage();
            return;
        }
        float v[3];
        // All three components are read before the copy, so one bad word leaves the whole vector
        // unchanged.
        for (int i = 0; i < 3; i++)
        {
            if (!ReadFiniteWord(words[3 + i], &v[i]))
                return;
        }
        std::memcpy(at, v, sizeof(v));
        break;
    }
    // These fields hold pointers, handles or ids. A number typed at the console and stored there
    // would refer to nothing valid.
    case F_STRING:
    case F_ENTITY:
    case F_ENTHANDLE:
    case F_ACTOR:
    case F_SENTIENT:
    case F_SENTIENTHANDLE:
    case F_CLIENT:
    case F_PATHNODE:
    case F_ACTORGROUP:
    case F_MODEL:
        Print("cannot set from console\n");
        break;
    default:
        // Inline strings, yaws, objects and flag bits.
        break;
    }
}

// What the first word chooses.
struct Target
{
    enum Kind
    {
        // The kind decides which of the later members counts: number for Number, mask for Team,
        // name for Classname and Targetname.
        Number,
        All,
        Team,
        Classname,
        Targetname,
    } kind;
    // Set by a leading "!" and turns the choice around for each kind.
    bool invert;
    int number;     // Number
    uint32_t mask;  // Team
    const char *name;
};

// Needs an actor with both an entity and a sentient, which Cmd_AI_f checks first.
bool Chosen(const Actor &actor, const Target &target)
{
    const gentity *ent = actor.ent;
    switch (target.kind)
    {
    case Target::Number:
        return (ent->s.number == target.number) != target.invert;
    case Target::All:
        // "!all" therefore chooses nobody.
        return !target.invert;
    case Target::Team: {
        const uint32_t teamBit = 1u << actor.sentient->aiteam;
        // The mask has one bit per team. Inverting it selects every other team, so "!axis" takes
        // in allies and the remaining teams alike.
        return (teamBit & (target.invert ? ~target.mask : target.mask)) != 0;
    }
    case Target::Classname:
    case Target::Targetname: {
        const uint16_t id = target.kind == Target::Classname ? ent->classname : ent->targetname;
        const char *text = id ? Scr_StringText(id, 0) : "";
        // An entity without the name compares as an empty string, so "!name" chooses the unnamed
        // ones as well. Unlike the field lookup, this comparison minds upper and lower case.
        return (std::strcmp(text ? text : "", target.name) == 0) != target.invert;
    }
    }
    return false;
}

// A word of digits (an optional sign first) is an entity number; false for
// a name.  *valid is cleared for a number outside 0..1023.
bool ParseEntityNumber(const char *word, int *number, bool *valid)
{
    // Steps over one sign. A sign alone, or an empty word, is a name and not a number.
    const char *digits = word + (*word == '-' || *word == '+');
    if (!*digits)
        return false;
    for (const char *c = digits; *c; c++)
    {
        // One other character makes the whole word a name, so "12a" is looked up as a targetname.
        if (*c < '0' || *c > '9')
            return false;
    }
    // strtoll reports an overflow through errno and does not clear it on success, so an old value
    // would spoil the test below.
    errno = 0;
    // Parsed from the word with its sign. A minus makes the number invalid even for "-0", while
    // "+5" is accepted as 5.
    const long long value = std::strtoll(word, nullptr, 10);
    *valid = errno == 0 && value >= 0 && value <= MAX_ENTITY_NUMBER && *word != '-';
    *number = *valid ? static_cast<int>(value) : 0;
    return true;
}

// Fills the target from the first word; false (after its lines) when the
// word names no actor.
bool ParseTarget(const char *word, Target *target)
{
    target->invert = *word == '!';
    if (target->invert)
        word++;
    // Points into the caller's word past the "!", without a copy, so that buffer has to outlive
    // the target.
    target->name = word;
    int number = 0;
    bool valid = false;
    if (ParseEntityNumber(word, &number, &valid))
    {
        // The word is a number but out of range, so it is refused here instead of being tried as a
        // name.
        if (!valid)
        {
            PrintUsage();
            Print("%s is not a valid entity number\n", word);
            return false;
        }
        // With "!" the number only tells whom to leave out, so it need not belong to an actor.
        if (!target->invert)
        {
            const gentity *ent = G_EntityByNumber(number);
            if (!ent || !ent->r.inUse || !ent->actor)
            {
                PrintUsage();
                Print("entity number %i is not an actor\n", number);
                return false;
            }
        }
        target->kind = Target::Number;
        target->number = number;
        return true;
    }
    if (!std::strcmp(word, "all"))
        target->kind = Target::All;
    else if (!std::strcmp(word, "axis") || !std::strcmp(word, "allies"))
    {
        target->kind = Target::Team;
        // The second letter tells the two words apart: 'x' in axis, 'l' in allies.
        target->mask = 1u << (word[1] == 'x' ? AI_TEAM_AXIS : AI_TEAM_ALLIES);
    }
    else if (!I_CompareCaselessN(word, "actor_", 6))
        target->kind = Target::Classname;
    else
        target->kind = Target::Targetname;
    return true;
}

void ListActor(const Actor &actor)
{
    const gentity *ent = actor.ent;
    const char *classname = ent->classname ? Scr_StringText(ent->classname, 0) : "";
    // Ends without a line break so that the targetname can join the same line.
    Print("ent %i (%-7s) %-24s", ent->s.number, Sentient_TeamName(actor.sentient->aiteam), classname ? classname : "");
    if (ent->targetname)
        Print(" targetname %s", Scr_StringText(ent->targetname, 0));
    Print("\n");
}
}  // namespace

// Settles the operation and the target before touching an actor, so a wrong word ends the command
// with nothing changed.
void Cmd_AI_f()
{
    const int argc = Cmd_ServerArgumentCount();
    // The count includes "ai" itself: the shortest form is "ai", a target, and a field or
    // operation.
    if (argc < 3)
    {
        PrintUsage();
        return;
    }
    // Words 0..5 are all any form reads; each is kept to the buffer's size.
    char words[6][WORD_SIZE] = {};
    // Later words are not copied, yet argc keeps the true count. A vector followed by an extra
    // word has seven words and is refused by SetField.
    for (int i = 0; i < argc && i < static_cast<int>(std::size(words)); i++)
        Cmd_CopyServerArgument(i, words[i], WORD_SIZE);

    enum class Operation
    {
        List,
        Delete,
        Field,
    } operation = Operation::Field;
    ConsoleField field{};
    // Tested ahead of the field names, so a field called "list" or "delete" could not be reached.
    if (!std::strcmp(words[2], "list"))
        operation = Operation::List;
    else if (!std::strcmp(words[2], "delete"))
        operation = Operation::Delete;
    else if (!FindField(words[2], &field))
    {
        PrintUsage();
        Print("%s is not an actor or entity field\n", words[2]);
        return;
    }

    Target target{};
    if (!ParseTarget(words[1], &target))
        return;

    Actor *actors = AI_ActorArray();
    // Goes through every slot, since one target can choose many actors; each one chosen gets its
    // own output or change.
    for (int slot = 0; slot < MAX_ACTORS; slot++)
    {
        Actor &actor = actors[slot];
        // A deleted actor's slot is looked at again only once it is taken anew.
        if (!actor.inUse || !actor.ent || !actor.sentient || !Chosen(actor, target))
            continue;
        switch (operation)
        {
        case Operation::List:
            ListActor(actor);
            break;
        case Operation::Delete:
            ai_startDeleteThread(actor.ent);
            break;
        case Operation::Field:
            // Three words ask for the value, more words set it. SetField can therefore count on
            // words[3] being given.
            if (argc == 3)
                PrintField(&actor, field);
            else
                SetField(&actor, field, words, argc);
            break;
        }
    }
}

#undef Print
