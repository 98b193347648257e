// Object classes (entity, hud element, path node, vehicle node), their class
// fields kept by the game, entity objects with their deferred freeing, field
// reads and writes, and the key-field list read from the keys files.
#include "script/scr_local.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cctype>
#include <cstring>

namespace
{
// Joins script objects to entities and fields that the game owns. Each class has two tables per
// instance: one from entity key to script object, one from field name to the game's field index.
// Reads try the object's own children first and then the game; writes to an entity field without a
// child are noted in missingFieldObject and missingFieldName and finished by Scr_StoreField. Freed
// entities wait in a linked list until Scr_FreePendingEntities clears them. Apart from that, the
// keys files are parsed into a packed list of names, ids and types that Scr_FindKeyField searches.
struct ClassDescription
{
    char letter;
    const char *name;
};

// Indexed by class number, so the order matters. Scr_ClassFieldEntry masks the number with 3,
// which leaves room for these four.
const ClassDescription scr_classDescriptions[SCRIPT_CLASS_COUNT] = {
    {'e', "entity"},
    {'h', "hudelem"},
    {'p', "pathnode"},
    {'v', "vehiclenode"},
};

// Gives each local client of instance 1 its own key range: entity 10 of client 2 gets 2 * 1536 +
// 10 = 3082. Client 0 and the other instance use the plain number. Ranges stay apart as long as
// entity numbers are below 1536.
int32_t Cls_EntityKey(int instance, int entnum, int client)
{
    if (instance == 1 && client)
        return client * 1536 + entnum;
    return entnum;
}

ScriptValue Cls_Undefined()
{
    ScriptValue value;
    value.type = VAR_UNDEFINED;
    value.u.intValue = 0;
    return value;
}

// --- Key-field list -------------------------------------------------------------

constexpr int KEYS_RECORD_TAIL = 3;  // canonical id (2 bytes) and type byte

// Runs in parallel with Keys_TypeCodes: a word and its type code share one index.
const char *Keys_TypeNames[] = {"float", "int", "string", "vector"};
const uint8_t Keys_TypeCodes[] = {VAR_FLOAT, VAR_INT, VAR_STRING, VAR_VECTOR};

// A record is the name with its zero byte, then the tail: "health" takes 6 + 1 + 3 = 10 bytes.
int Keys_RecordSize(const uint8_t *record)
{
    return static_cast<int>(std::strlen(reinterpret_cast<const char *>(record))) + 1 + KEYS_RECORD_TAIL;
}

// A zero byte where the next name would start ends the list. The list has to exist already.
uint8_t *Keys_Terminator(int instance)
{
    uint8_t *p = scr_instance[instance].keyFieldList;
    while (*p)
        p += Keys_RecordSize(p);
    return p;
}

// Appends one record in place of the terminating byte, keeping the list in
// one piece of the script arena.
void Keys_Append(int instance, const char *name, uint16_t canonicalId, uint8_t type)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    const int nameSize = static_cast<int>(std::strlen(name)) + 1;
    const int recordSize = nameSize + KEYS_RECORD_TAIL;
    uint8_t *terminator = Keys_Terminator(instance);
    // The record starts on the old terminator, so recordSize new bytes also cover the new one. For
    // an empty list and a 10-byte record, the old terminator is byte 0, the new bytes are 1 to 10,
    // and byte 10 ends the list. This works only if the new bytes directly follow the old.
    uint8_t *added = static_cast<uint8_t *>(Scr_AllocScriptBytes(recordSize));
    if (added != terminator + 1)
    {
        // The arena went on in a new block: move the whole list there.
        const int oldSize = static_cast<int>(terminator - record.keyFieldList);
        uint8_t *moved = static_cast<uint8_t *>(Scr_AllocScriptBytes(oldSize + recordSize + 1));
        std::memcpy(moved, record.keyFieldList, oldSize);
        record.keyFieldList = moved;
        terminator = moved + oldSize;
    }
    std::memcpy(terminator, name, nameSize);
    // Copied bytewise, since the id may lie at an odd address.
    std::memcpy(terminator + nameSize, &canonicalId, 2);
    terminator[nameSize + 2] = type;
    terminator[recordSize] = 0;
}

// Raises a keys-file error after closing the file's parse session and its
// temporary memory.
ATTR_NORETURN void Keys_Fail(const char *message)
{
    Com_EndParseSession();
    Hunk_ResetTempHigh();
    Com_RaiseError(ERR_DROP, "%s", message);
    // Keeps the promise not to return, which Keys_ReadText depends on: it uses typeIndex as an
    // array index right after its check.
    throw ComErrorUnwind{ERR_DROP};
}

// Reads pairs of type and name, such as "float health", and adds one record for each.
void Keys_ReadText(int instance, const char *path, const char *text)
{
    Com_BeginParseSession("Scr_AddFields");
    const char *cursor = text;
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        // The end is an empty token together with a cleared cursor. An empty token alone goes on
        // and fails as an unknown type.
        if (!token[0] && !cursor)
            break;
        int typeIndex = -1;
        for (int i = 0; i < ARRAY_COUNT(Keys_TypeNames); i++)
            if (!std::strcmp(token, Keys_TypeNames[i]))
                typeIndex = i;
        if (typeIndex < 0)
            Keys_Fail(Com_FormatTemp("\025unknown type '%s' in '%s'", token, path));
        const char *nameToken = Com_ReadToken(&cursor);
        if (!nameToken[0] && !cursor)
            Keys_Fail(Com_FormatTemp("\025missing field name in '%s'", path));
        char name[SL_MAX_LOWERCASE];
        I_CopyBounded(name, nameToken, sizeof(name));
        // The cast matters: std::tolower is undefined for negative values, which a plain char may
        // hold.
        for (char *p = name; *p; p++)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        const uint32_t canonicalId = Scr_CanonicalStringId(instance, name);
        uint8_t typeOut = 0;
        // The list spans all keys files loaded for the instance, so a name repeated in another
        // file is caught too.
        if (Scr_FindKeyField(name, &typeOut, instance))
            Keys_Fail(Com_FormatTemp("\025duplicate key '%s' in '%s'", name, path));
        Keys_Append(instance, name, static_cast<uint16_t>(canonicalId), Keys_TypeCodes[typeIndex]);
    }
    Com_EndParseSession();
}

bool Keys_UseZones() { return Dvar_GetBool(com_useFastFile); }
}  // namespace

// --- Classes ----------------------------------------------------------------------

void Scr_ResetClassMap(int instance)
{
    for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
    {
        ScriptClassEntry &entry = scr_instance[instance].classes[c];
        entry.letter = scr_classDescriptions[c].letter;
        entry.name = scr_classDescriptions[c].name;
        entry.fieldTable = 0;
        entry.entityTable = 0;
    }
}

void Scr_CreateClassObjects(int instance, int classnum)
{
    ScriptClassEntry &entry = scr_instance[instance].classes[classnum];
    entry.entityTable = Scr_NewArray(instance);
    entry.fieldTable = Scr_NewArray(instance);
}

void Scr_FreeClassObjects(int instance, int classnum)
{
    if (!scr_instance[instance].vmInitialised)
        return;
    ScriptClassEntry &entry = scr_instance[instance].classes[classnum];
    const uint32_t entityTable = entry.entityTable;
    const uint32_t fieldTable = entry.fieldTable;
    // Cleared before the references are dropped, so that lookups made while the tables are being
    // freed find no table instead of a dying one.
    entry.entityTable = 0;
    entry.fieldTable = 0;
    if (entityTable)
        Scr_DropObjectRef(instance, entityTable);
    if (fieldTable)
        Scr_DropObjectRef(instance, fieldTable);
}

// Enters the field twice: under its canonical id, which Scr_ClassFieldEntry looks up, and under
// its text, which Scr_FindClassField looks up. The class tables must exist. An int holds no
// reference, so one value serves both entries.
void Scr_AddClassField(int classnum, const char *name, uint32_t fieldIndex, int instance)
{
    const uint32_t table = scr_instance[instance].classes[classnum].fieldTable;
    const uint32_t canonicalId = Scr_CanonicalStringId(instance, name);
    ScriptValue value;
    value.type = VAR_INT;
    // Field indexes are kept in 16 bits: 70000 would be stored as 4464.
    value.u.intValue = static_cast<int32_t>(fieldIndex & 0xFFFF);
    const uint32_t byId = Scr_NewChild(instance, table, Scr_IndexName(static_cast<int32_t>(canonicalId)));
    if (byId)
        Scr_SetNewChildValue(instance, byId, &value);
    const ScriptString text = Scr_InternString(name, 0, instance);
    const uint32_t byName = Scr_NewChild(instance, table, text);
    if (byName)
        Scr_SetNewChildValue(instance, byName, &value);
    Scr_StringRelease(instance, text);
}

// Returns the game's field index, or -1 if the table, text or field is missing.
int Scr_FindClassField(int classnum, const char *stringText, int instance)
{
    const uint32_t table = scr_instance[instance].classes[classnum].fieldTable;
    if (!table || !stringText)
        return -1;
    // The text is normally a string-list text; anything else is looked up.
    const char *base = reinterpret_cast<const char *>(MT_NodeBase[instance]);
    uint32_t stringIndex = 0;
    // String texts start 4 bytes into a node of the string memory. A pointer that fits this
    // pattern may be turned straight into its index, without a search by text.
    if (base && stringText >= base + 4 && stringText < base + MT_NODE_COUNT * MT_NODE_SIZE &&
        (stringText - base - 4) % MT_NODE_SIZE == 0)
    {
        stringIndex = Scr_StringFromText(instance, stringText);
        // The pattern alone proves nothing, so the index must lead back to the same pointer.
        if (Scr_StringText(stringIndex, instance) != stringText)
            stringIndex = 0;
    }
    if (!stringIndex)
        stringIndex = Scr_FindString(stringText, instance);
    if (!stringIndex)
        return -1;
    const uint32_t child = Scr_FindChild(instance, table, stringIndex);
    if (!child)
        return -1;
    return Scr_ChildScriptValue(instance, child).u.intValue;
}

int Scr_ClassOfLetter(int instance, int letter)
{
    for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
        if (scr_instance[instance].classes[c].letter == letter)
            return c;
    return -1;
}

// --- Entity objects ------------------------------------------------------------

uint32_t Scr_EntityObject(int instance, int entnum, int classnum, int client)
{
    const uint32_t table = scr_instance[instance].classes[classnum].entityTable;
    if (!table)
        return 0;
    const uint32_t element =
        Scr_GetOrCreateChildId(instance, table, Scr_IndexName(Cls_EntityKey(instance, entnum, client)));
    if (!element)
        return 0;
    // Undefined marks an element just created, or one whose object could not be allocated earlier,
    // which is tried again here.
    if (Scr_ChildType(instance, element) == VAR_UNDEFINED)
    {
        const uint32_t id = Scr_AllocObject(instance, VAR_ENTITY);
        if (!id)
            return 0;
        ScriptVariable &rec = Var_Object(instance, id);
        // The low byte with type and flags stays; the class number goes where a child would keep
        // its name.
        rec.statusWord = (rec.statusWord & 0xFF) | (static_cast<uint32_t>(classnum) << VAR_NAME_SHIFT);
        // Client above the low 14 bits, entity number in them: client 1, entity 5 gives 16384 + 5
        // = 16389. Scr_EntityRefOfObject unpacks the same layout.
        rec.objectInfo = (static_cast<uint32_t>(client) << 14) | (static_cast<uint32_t>(entnum) & 0x3FFF);
        ScriptValue value;
        value.type = VAR_OBJECT;
        value.u.objectId = id;
        Scr_SetNewChildValue(instance, element, &value);
    }
    return Scr_ChildValue(instance, element);
}

// Creates nothing. It searches by the plain number, which is the key of client 0.
uint32_t Scr_FindEntityObject(int instance, int entnum, int classnum)
{
    const uint32_t table = scr_instance[instance].classes[classnum].entityTable;
    if (!table)
        return 0;
    const uint32_t element = Scr_FindChild(instance, table, Scr_IndexName(entnum));
    return element ? Scr_ChildValue(instance, element) : 0;
}

// Valid while the object is of type VAR_ENTITY: after Scr_FreeEntityObject, objectInfo holds a
// list link instead.
ScriptEntityRef Scr_EntityRefOfObject(int instance, uint32_t id)
{
    const ScriptVariable &rec = Var_Object(instance, id);
    ScriptEntityRef ref;
    ref.entnum = static_cast<uint16_t>(rec.objectInfo & 0x3FFF);
    ref.classnum = static_cast<uint16_t>(Var_NameOf(rec));
    ref.client = static_cast<uint16_t>((rec.objectInfo >> 14) & 3);
    return ref;
}

void Scr_FreeEntityObject(int entnum, int classnum, int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (!record.vmInitialised)
        return;
    const uint32_t table = record.classes[classnum].entityTable;
    if (!table)
        return;
    const uint32_t name = Scr_IndexName(entnum);
    const uint32_t element = Scr_FindChild(instance, table, name);
    if (!element)
        return;
    const uint32_t id = Scr_ChildValue(instance, element);
    ScriptVariable &rec = Var_Object(instance, id);
    // The type changes at once, so scripts still holding the object no longer see an entity, while
    // its fields stay until the pending list is worked off.
    rec.statusWord = (rec.statusWord & ~VAR_TYPE_MASK) | VAR_REMOVED_ENTITY;
    // This reference belongs to the pending list. It has to be taken before Scr_RemoveChild drops
    // the table's, or the object could be freed while still listed.
    Scr_AddObjectRef(instance, id);
    rec.objectInfo = record.pendingEntities;
    record.pendingEntities = id;
    Scr_RemoveChild(instance, table, name);
}

void Scr_FreePendingEntities(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    while (record.pendingEntities)
    {
        const uint32_t id = record.pendingEntities;
        ScriptVariable &rec = Var_Object(instance, id);
        // The object is unlinked before its waits are ended and its children cleared, so an entity
        // freed meanwhile joins an intact list and the loop picks it up.
        record.pendingEntities = rec.objectInfo;
        rec.objectInfo = 0;
        Scr_EndWaitsOnObject(instance, id);
        Scr_ClearChildren(instance, id);
        Scr_DropObjectRef(instance, id);
    }
}

// Copies the fields kept on the script object, not those the game holds. A source without any
// leaves the destination uncreated.
void Scr_CopyEntityFields(int sourceEntnum, int destEntnum, int classnum, int instance)
{
    const uint32_t source = Scr_FindEntityObject(instance, sourceEntnum, classnum);
    if (!source || !Scr_NewestChild(instance, source) || sourceEntnum == destEntnum)
        return;
    const uint32_t dest = Scr_EntityObject(instance, destEntnum, classnum, 0);
    if (!dest)
        return;
    for (uint32_t v = Scr_NewestChild(instance, source); v; v = Scr_OlderSibling(instance, v))
    {
        // The notify table records waits on the source object, so it stays there.
        const uint32_t name = Scr_ChildName(instance, v);
        if (name == VAR_NOTIFY_TABLE_NAME)
            continue;
        const uint32_t child = Scr_GetOrCreateChildId(instance, dest, name);
        if (!child)
            return;
        // An existing field of the same name is replaced.
        const ScriptValue value = Scr_CopyChildValue(instance, v);
        Scr_StoreChildValue(instance, child, &value);
    }
}

// --- Fields ---------------------------------------------------------------------

uint32_t Scr_ClassFieldEntry(int instance, uint32_t entityObject, uint32_t name)
{
    if (Scr_ObjectType(instance, entityObject) != VAR_ENTITY)
        return 0;
    const uint32_t classnum = Scr_ObjectNameField(instance, entityObject) & 3;
    const uint32_t table = scr_instance[instance].classes[classnum].fieldTable;
    if (!table)
        return 0;
    return Scr_FindChild(instance, table, Scr_IndexName(static_cast<int32_t>(name)));
}

ScriptValue Scr_ReadClassField(int instance, uint32_t entityObject, uint32_t name)
{
    const uint32_t entry = Scr_ClassFieldEntry(instance, entityObject, name);
    if (!entry)
        return Cls_Undefined();
    const ScriptEntityRef ref = Scr_EntityRefOfObject(instance, entityObject);
    const int fieldIndex = Scr_ChildScriptValue(instance, entry).u.intValue;
    ScriptValue value = Scr_GetGameFieldValue(instance, ref.classnum, ref.entnum, ref.client, fieldIndex);
    // A count above 0 means someone besides this reader holds the array. At 0 the reader is its
    // one owner and no copy is needed.
    if (value.type == VAR_OBJECT && Scr_ObjectType(instance, value.u.objectId) == VAR_ARRAY &&
        Scr_ObjectRefCount(instance, value.u.objectId))
    {
        // The game keeps the array: the reader gets a private copy.
        const uint32_t shared = value.u.objectId;
        const uint32_t copy = Scr_NewArray(instance);
        Scr_CopyArrayElements(instance, shared, copy);
        Scr_DropObjectRef(instance, shared);
        value.u.objectId = copy;
    }
    return value;
}

// A child of the object hides a class field of the same name. A missing field reads as undefined
// and is not created.
ScriptValue Scr_ReadField(int instance, uint32_t object, uint32_t name)
{
    const uint32_t child = Scr_FindChild(instance, object, name);
    if (child)
        return Scr_CopyChildValue(instance, child);
    if (Scr_ObjectType(instance, object) == VAR_ENTITY)
        return Scr_ReadClassField(instance, object, name);
    return Cls_Undefined();
}

// Id 0 stands for the missing field noted last, so no other lookup may come between that one and
// this read.
ScriptValue Scr_ReadVariable(int instance, uint32_t childId)
{
    if (childId)
        return Scr_CopyChildValue(instance, childId);
    const ScriptInstanceRecord &record = scr_instance[instance];
    return Scr_ReadClassField(instance, record.missingFieldObject, record.missingFieldName);
}

// Returns a slot, not an id. Threads to structs get the child created. For an entity it is merely
// looked up, because the game must be offered the field before a child is made; 0 then sends the
// write through Scr_StoreField.
uint32_t Scr_FieldForWrite(int instance, uint32_t object, uint32_t name)
{
    const int kind = Scr_ObjectType(instance, object);
    if (kind >= VAR_THREAD && kind <= VAR_STRUCT)
        return Scr_GetOrCreateChild(instance, object, name);
    if (kind == VAR_ENTITY)
    {
        const uint32_t slot = Scr_FindChildSlot(instance, object, name);
        if (!slot)
        {
            scr_instance[instance].missingFieldObject = object;
            scr_instance[instance].missingFieldName = name;
        }
        return slot;
    }
    Scr_RaiseInternalError(instance, Com_FormatTemp("cannot set field of %s", Scr_TypeName(kind)), false);
    return 0;
}

// The game is asked first; a field it does not take becomes a child of the object. The value is
// used up on every path.
void Scr_SetEntityField(int instance, uint32_t entityObject, uint32_t name, ScriptValue *value)
{
    const uint32_t entry = Scr_ClassFieldEntry(instance, entityObject, name);
    if (entry)
    {
        const ScriptEntityRef ref = Scr_EntityRefOfObject(instance, entityObject);
        const int fieldIndex = Scr_ChildScriptValue(instance, entry).u.intValue;
        if (Scr_SetGameFieldFromValue(instance, ref.classnum, ref.entnum, ref.client, fieldIndex, value))
            return;
    }
    const uint32_t child = Scr_GetOrCreateChildId(instance, entityObject, name);
    if (!child)
    {
        Scr_ReleaseScriptValue(instance, value);
        return;
    }
    Scr_StoreChildValue(instance, child, value);
}

void Scr_StoreField(int instance, uint32_t childId, ScriptValue *value)
{
    if (childId)
    {
        Scr_StoreChildValue(instance, childId, value);
        return;
    }
    const ScriptInstanceRecord &record = scr_instance[instance];
    Scr_SetEntityField(instance, record.missingFieldObject, record.missingFieldName, value);
}

// A field held by the game cannot be removed, so it is set to undefined. scratch lends the storage
// for that value.
void Scr_RemoveField(int instance, uint32_t object, uint32_t name, ScriptValue *scratch)
{
    if (Scr_FindChild(instance, object, name))
    {
        Scr_RemoveChild(instance, object, name);
        return;
    }
    const uint32_t entry = Scr_ClassFieldEntry(instance, object, name);
    if (!entry)
        return;
    const ScriptEntityRef ref = Scr_EntityRefOfObject(instance, object);
    const int fieldIndex = Scr_ChildScriptValue(instance, entry).u.intValue;
    *scratch = Cls_Undefined();
    Scr_SetGameFieldFromValue(instance, ref.classnum, ref.entnum, ref.client, fieldIndex, scratch);
}

namespace
{
bool Cls_IsFieldObjectValue(int instance, const ScriptValue &value)
{
    return value.type == VAR_OBJECT && Scr_IsFieldObject(instance, value.u.objectId);
}

void Cls_RaiseNotFieldObject(int instance, const ScriptValue &value)
{
    const char *name =
        value.type == VAR_OBJECT ? Scr_TypeName(Scr_ObjectType(instance, value.u.objectId)) : Scr_TypeName(value.type);
    Scr_RaiseInternalError(instance, Com_FormatTemp("%s is not a field object", name), false);
}
}  // namespace

void Scr_StoreFieldObject(int instance, uint32_t childId, ScriptValue *value)
{
    if (Cls_IsFieldObjectValue(instance, *value))
    {
        Scr_StoreChildValue(instance, childId, value);
        return;
    }
    const ScriptValue copy = *value;
    // The message names the type before the value goes.
    const char *name =
        copy.type == VAR_OBJECT ? Scr_TypeName(Scr_ObjectType(instance, copy.u.objectId)) : Scr_TypeName(copy.type);
    // Copied out of the shared format buffer, which the release below might reuse.
    char message[64];
    I_CopyBounded(message, Com_FormatTemp("%s is not a field object", name), sizeof(message));
    // Released before raising, since the raise may not return. Setting the caller's value to
    // undefined prevents a second release.
    Scr_ReleaseScriptValue(instance, &copy);
    value->type = VAR_UNDEFINED;
    Scr_RaiseInternalError(instance, message, false);
}

uint32_t Scr_FieldObjectOfChild(int instance, uint32_t childId)
{
    const ScriptValue value = Scr_ChildScriptValue(instance, childId);
    if (Cls_IsFieldObjectValue(instance, value))
        return value.u.objectId;
    Cls_RaiseNotFieldObject(instance, value);
    return 0;
}

// --- Keys files -------------------------------------------------------------------

void Scr_AddFields(int instance, const char *path)
{
    if (Keys_UseZones())
    {
        const RawFile *raw = DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, path, false).rawfile;
        if (!raw || !raw->buffer)
            Com_RaiseError(ERR_DROP, "\025cannot find '%s'", path);
        Keys_ReadText(instance, path, raw->buffer);
        Hunk_ResetTempHigh();
        return;
    }
    FileHandle handle = 0;
    const int length = FS_FOpenFileReadMain(path, &handle);
    if (length < 0 || !handle)
        Com_RaiseError(ERR_DROP, "\025cannot find '%s'", path);
    char *text = static_cast<char *>(Hunk_AllocateTempMemoryHigh(length + 1));
    const int read = FS_Read(text, length, handle);
    FS_CloseHandle(handle);
    // Ends the text after the bytes really read. A failed read of -1 gives an empty text.
    text[read > 0 ? read : 0] = 0;
    Keys_ReadText(instance, path, text);
    Hunk_ResetTempHigh();
}

void Scr_LoadKeysFiles(const char *folder, const char *extension, int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    // The one byte is the terminator of an empty list, which Keys_Append builds on.
    record.keyFieldList = static_cast<uint8_t *>(Scr_AllocScriptBytes(1));
    record.keyFieldList[0] = 0;
    if (Keys_UseZones())
    {
        char path[256];
        Com_FormatBuffer(path, sizeof(path), "%s/%s.%s", folder, instance == 1 ? "clientkeys" : "keys", extension);
        Scr_AddFields(instance, path);
        return;
    }
    int count = 0;
    // Releases the file list even when Keys_Fail throws out of the loop.
    struct ListGuard
    {
        char **list;
        ~ListGuard()
        {
            if (list)
                FS_ReleaseFileList(list);
        }
    } guard{FS_ListFilesByExtension(folder, extension, false, &count)};
    for (int i = 0; i < count; i++)
    {
        const char *name = guard.list[i];
        // "clientkeys.txt" goes to instance 1 and "keys.txt" to the other. The name must go on
        // after "client" to count.
        const bool clientFile = std::strlen(name) > 6 && !std::strncmp(name, "client", 6);
        if (clientFile != (instance == 1))
            continue;
        char path[256];
        Com_FormatBuffer(path, sizeof(path), "%s/%s", folder, name);
        Scr_AddFields(instance, path);
    }
}

// Returns the canonical id, or 0 if there is no list or no match; typeOut is written on a match
// alone.
uint32_t Scr_FindKeyField(const char *name, uint8_t *typeOut, int instance)
{
    const uint8_t *p = scr_instance[instance].keyFieldList;
    if (!p)
        return 0;
    while (*p)
    {
        const char *recordName = reinterpret_cast<const char *>(p);
        const int nameSize = static_cast<int>(std::strlen(recordName)) + 1;
        uint16_t canonicalId;
        std::memcpy(&canonicalId, p + nameSize, 2);
        if (!I_CompareCaseless(recordName, name) && canonicalId)
        {
            *typeOut = p[nameSize + 2];
            return canonicalId;
        }
        p += nameSize + KEYS_RECORD_TAIL;
    }
    return 0;
}
