// The script fields of game objects: the entity field table, through which
// map keys become entity fields and scripts read and assign them; the
// routing of a field index to the entity, client, actor or sentient table;
// the generic access to a field by its type; the helpers through which game
// code hands entities and hud elements to scripts; and the built-ins
// "getent" and "getentarray".
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"

#include "ai/ai.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_string.h"

#include <cstddef>
#include <cstring>

namespace
{
// Each script call below that takes an instance is given this one, so the fields and built-ins
// here serve the server's scripts alone.
constexpr int SERVER_INSTANCE = 0;

// Both handlers start out null, as static storage does. While one is set, it replaces the whole
// routing for its direction, reading or writing.
ObjectFieldTestReader g_objectFieldTestReader;
ObjectFieldTestWriter g_objectFieldTestWriter;

// Copies bytes instead of casting the address, so neither alignment nor aliasing rules are broken.
// Nothing checks T against the field: its size must be the field's own, or the read takes in
// neighbouring bytes.
template <class T>
T ReadField(const void *record, int offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t *>(record) + offset, sizeof(value));
    return value;
}

// T decides how many bytes are stored, so callers spell it out. With T left to deduction, a
// literal 0 meant for a 16-bit string field would be written as a four-byte int and overwrite what
// follows.
template <class T>
void WriteField(void *record, int offset, T value)
{
    std::memcpy(static_cast<uint8_t *>(record) + offset, &value, sizeof(value));
}

// Actor and sentient records begin with a pointer to their entity.
gentity *OwnerEntity(const void *record) { return record ? ReadField<gentity *>(record, 0) : nullptr; }

// A field that points at no entity reads undefined.
void PushEntityIfAny(gentity *ent)
{
    if (ent)
        G_PushEntityToScript(ent);
}

// The entity of an entity argument (class 0), or null for any other value.
gentity *ArgEntityOrNull(int argIndex)
{
    // Type and kind are tested first, so that the reference is taken only from an argument that is
    // known to hold one. The class still has to be checked afterwards, because a number of another
    // class, such as a hud element slot, must not be looked up as an entity number.
    if (Scr_ArgType(argIndex, SERVER_INSTANCE) != VAR_OBJECT ||
        Scr_ArgObjectKind(argIndex, SERVER_INSTANCE) != VAR_ENTITY)
        return nullptr;
    const ScriptEntityRef ref = Scr_ArgEntityRef(argIndex, SERVER_INSTANCE);
    return ref.classnum == SCRIPT_CLASS_ENTITY ? G_EntityByNumber(ref.entnum) : nullptr;
}

// The offset of the entity field of script-string type with the name
// (letter case ignored), or -1.
int ScriptStringFieldOffset(const char *name)
{
    // The type test is part of the match: "TargetName" finds targetname, while "health" and
    // "model" give -1 although the table has them. Callers rely on this, since they compare the
    // field at the offset as a string id.
    for (const EntityFieldDef &row : entityFields)
    {
        if (row.type == F_STRING && !I_CompareCaseless(row.name, name))
            return row.offset;
    }
    return -1;
}
}  // namespace

// The row order is the field index scripts use for the entity class.
const EntityFieldDef entityFields[ENTITY_FIELD_COUNT] = {
    {"classname", offsetof(gentity, classname), F_STRING, G_ReadOnlyEntityField},
    {"origin", offsetof(gentity, r.currentOrigin), F_VECTOR, G_SetOriginField},
    {"model", offsetof(gentity, model), F_MODEL, G_ReadOnlyEntityField},
    {"spawnflags", offsetof(gentity, spawnflags), F_INT, G_ReadOnlyEntityField},
    {"target", offsetof(gentity, target), F_STRING, nullptr},
    {"targetname", offsetof(gentity, targetname), F_STRING, nullptr},
    {"script_noteworthy", offsetof(gentity, script_noteworthy), F_STRING, nullptr},
    {"count", offsetof(gentity, count), F_INT, nullptr},
    {"health", offsetof(gentity, health), F_INT, G_SetHealthField},
    {"dmg", offsetof(gentity, dmg), F_INT, nullptr},
    {"angles", offsetof(gentity, r.currentAngles), F_VECTOR, G_SetAnglesField},
    {"birthtime", offsetof(gentity, birthtime), F_INT, G_ReadOnlyEntityField},
};

// Stands in the setter column to block assignment: G_SetObjectField skips the generic store for a
// row with a setter, so the field keeps its value.
void G_ReadOnlyEntityField(gentity *, int) { Scr_RaiseServerError("Tried to set a read only entity field", false); }

// The new value is script argument 0, not a parameter; the same holds for the other setters that
// store something.
void G_SetOriginField(gentity *ent, int)
{
    float origin[3];
    Scr_ArgFiniteVector(0, origin, SERVER_INSTANCE);
    G_SetEntityOrigin(ent, origin);
    // An entity already in the world is added again after the move, so that its place there
    // follows the new origin. One that is not linked stays out; setting its origin does not make
    // it appear.
    if (ent->r.linked)
        SV_AddEntityToWorld(ent);
}

// Having a setter sends the assignment through G_SetEntityAngles rather than a plain write to
// r.currentAngles, the member that reads return.
void G_SetAnglesField(gentity *ent, int)
{
    float angles[3];
    Scr_ArgFiniteVector(0, angles, SERVER_INSTANCE);
    G_SetEntityAngles(ent, angles);
}

// Keeps a second value in step with health. Setting 250 on a client also puts 250 into its player
// state stats and leaves maxhealth alone; on any other entity maxhealth becomes 250 too.
void G_SetHealthField(gentity *ent, int)
{
    ent->health = Scr_ArgInt(0, SERVER_INSTANCE);
    if (ent->client)
        ent->client->ps.stats[STAT_HEALTH] = ent->health;
    else
        ent->maxhealth = ent->health;
}

// The row number is registered as the field's index and comes back as fieldIndex on each access:
// "origin" is row 1, so it is read through entityFields[1]. Rows must therefore not be reordered
// after registration.
void G_RegisterEntityFields()
{
    for (int row = 0; row < ENTITY_FIELD_COUNT; row++)
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, entityFields[row].name, uint32_t(row), SERVER_INSTANCE);
    G_RegisterActorFields();
    G_RegisterSentientFields();
    G_RegisterClientFields();
}

// --- Field routing -------------------------------------------------------------------

void G_SetObjectFieldTestHandlers(ObjectFieldTestReader reader, ObjectFieldTestWriter writer)
{
    // Both are replaced together. Passing null for one restores the normal routing in that
    // direction.
    g_objectFieldTestReader = reader;
    g_objectFieldTestWriter = writer;
}

// The result is left on the script stack rather than returned. An unknown class pushes nothing.
void G_GetObjectField(int classnum, int entnum, int fieldIndex)
{
    if (g_objectFieldTestReader)
    {
        g_objectFieldTestReader(classnum, entnum, fieldIndex);
        return;
    }
    switch (classnum)
    {
    case SCRIPT_CLASS_ENTITY:
        G_GetEntityField(entnum, fieldIndex);
        break;
    case SCRIPT_CLASS_HUDELEM:
        HudSlot_GetField(entnum, fieldIndex);
        break;
    case SCRIPT_CLASS_PATHNODE:
        G_GetPathnodeField(entnum, fieldIndex);
        break;
    default:
        break;
    }
}

// The index carries two parts: the table bits pick the record that holds the field, and the row
// bits give the position in that table. A client, actor or sentient field read on an entity
// without that record pushes nothing, so it reads undefined.
void G_GetEntityField(int entnum, int fieldIndex)
{
    gentity *ent = G_EntityForNumber(entnum);
    const int row = fieldIndex & FIELD_ROW_MASK;
    switch (fieldIndex & FIELD_TABLE_MASK)
    {
    case FIELD_TABLE_CLIENT:
        if (ent->client)
            G_GetClientField(ent->client, row);
        break;
    case FIELD_TABLE_ACTOR:
        if (ent->actor)
            Actor_GetField(ent->actor, row);
        break;
    case FIELD_TABLE_SENTIENT:
        if (ent->sentient)
            Sentient_GetField(ent->sentient, row);
        break;
    // The last argument is the bit mask for F_FLAGS fields. It can be 0 because no row of
    // entityFields has that type.
    default:
        // Only registered indices reach here; any other reads undefined.
        if (row < ENTITY_FIELD_COUNT)
            G_PushFieldToScript(ent, entityFields[row].type, entityFields[row].offset, 0);
        break;
    }
}

// Returns false only when the entity lacks the client, actor or sentient record the field lives
// in, or when the row lies outside the entity table (a test writer's own result aside). True means
// the request was routed, not that a value was stored: an unknown class also gives true.
bool G_SetObjectField(int classnum, int entnum, int fieldIndex)
{
    if (g_objectFieldTestWriter)
        return g_objectFieldTestWriter(classnum, entnum, fieldIndex);
    switch (classnum)
    {
    case SCRIPT_CLASS_ENTITY:
        break;
    case SCRIPT_CLASS_HUDELEM:
        HudSlot_SetField(entnum, fieldIndex);
        return true;
    case SCRIPT_CLASS_PATHNODE:
        G_SetPathnodeField(entnum, fieldIndex);
        return true;
    default:
        return true;
    }
    // Only the entity class gets this far; the other classes have returned above.
    gentity *ent = G_EntityForNumber(entnum);
    const int row = fieldIndex & FIELD_ROW_MASK;
    switch (fieldIndex & FIELD_TABLE_MASK)
    {
    case FIELD_TABLE_CLIENT:
        if (!ent->client)
            return false;
        G_SetClientField(ent->client, row);
        return true;
    case FIELD_TABLE_ACTOR:
        if (!ent->actor)
            return false;
        Actor_SetField(ent->actor, row);
        return true;
    case FIELD_TABLE_SENTIENT:
        if (!ent->sentient)
            return false;
        Sentient_SetField(ent->sentient, row);
        return true;
    default:
        break;
    }
    if (row >= ENTITY_FIELD_COUNT)
        return false;
    const EntityFieldDef &def = entityFields[row];
    // Rows without a setter, such as target, count and dmg, are plain memory and take the generic
    // store, which reads script argument 0.
    if (def.setter)
        def.setter(ent, fieldIndex);
    else
        G_SetFieldFromScript(ent, def.type, def.offset, 0, 0);
    return true;
}

// --- Generic access by type ------------------------------------------------------------

void G_PushFieldToScript(void *record, ScriptFieldType type, int offset, int mask)
{
    const uint8_t *at = static_cast<const uint8_t *>(record) + offset;
    // At most one value is pushed. A case that finds a null pointer or a zero id pushes nothing,
    // and the script sees undefined.
    switch (type)
    {
    case F_INT:
        Scr_PushInt(ReadField<int32_t>(record, offset), SERVER_INSTANCE);
        break;
    case F_SHORT:
        Scr_PushInt(ReadField<int16_t>(record, offset), SERVER_INSTANCE);
        break;
    case F_BYTE:
        Scr_PushInt(ReadField<uint8_t>(record, offset), SERVER_INSTANCE);
        break;
    case F_FLOAT:
        Scr_PushFloat(ReadField<float>(record, offset), SERVER_INSTANCE);
        break;
    // The characters lie inside the record itself, so the field's address is the string; there is
    // no pointer to follow.
    case F_CSTRING:
        Scr_PushString(reinterpret_cast<const char *>(at), SERVER_INSTANCE);
        break;
    case F_STRING:
        if (const uint16_t id = ReadField<uint16_t>(record, offset))
            Scr_PushStringId(id, SERVER_INSTANCE);
        break;
    case F_VECTOR: {
        float v[3];
        std::memcpy(v, at, sizeof(v));
        Scr_PushVector(v, SERVER_INSTANCE);
        break;
    }
    case F_ENTITY:
        PushEntityIfAny(ReadField<gentity *>(record, offset));
        break;
    case F_ENTHANDLE:
        PushEntityIfAny(EntHandle_Target(ReadField<EntityHandle>(record, offset)));
        break;
    // The field points at an actor or sentient record, which scripts cannot hold directly. They
    // receive the entity that owns it, taken from the pointer at the record's start.
    case F_ACTOR:
    case F_SENTIENT:
        PushEntityIfAny(OwnerEntity(ReadField<void *>(record, offset)));
        break;
    // The handle's number is the sentient's index plus one, which leaves zero free to mean none:
    // number 5 stands for index 4.
    case F_SENTIENTHANDLE: {
        const EntityHandle handle = ReadField<EntityHandle>(record, offset);
        if (handle.number)
            PushEntityIfAny(OwnerEntity(Sentient_ForIndex(handle.number - 1)));
        break;
    }
    case F_PATHNODE:
        if (pathnode *node = ReadField<pathnode *>(record, offset))
            Path_PushNode(node);
        break;
    // Only one float is stored, and it is shown as the middle component: 90 reads as (0, 90, 0).
    // G_SetFieldFromScript does the reverse.
    case F_VECTORHACK: {
        const float v[3] = {0.0f, ReadField<float>(record, offset), 0.0f};
        Scr_PushVector(v, SERVER_INSTANCE);
        break;
    }
    case F_OBJECT:
        if (const uint32_t id = ReadField<uint32_t>(record, offset))
            Scr_PushObject(id, SERVER_INSTANCE);
        break;
    // The field holds a model index, which is turned into its name. An index without a name reads
    // as an empty string, not as undefined, unlike the F_STRING case.
    case F_MODEL: {
        const uint32_t name = G_ModelNameForIndex(ReadField<uint16_t>(record, offset));
        if (name)
            Scr_PushStringId(name, SERVER_INSTANCE);
        else
            Scr_PushString("", SERVER_INSTANCE);
        break;
    }
    // Gives 1 or 0, not the masked bits: a value of 6 with mask 4 leaves 4, which is pushed as 1.
    case F_FLAGS:
        Scr_PushInt((ReadField<int32_t>(record, offset) & mask) ? 1 : 0, SERVER_INSTANCE);
        break;
    default:
        // Codes 12 and 14 name no field type.
        break;
    }
}

// Takes the value from script argument argIndex and converts it to the field's type. The mask
// matters to F_FLAGS alone. No setter is consulted here, so side effects such as relinking are up
// to the caller.
void G_SetFieldFromScript(void *record, ScriptFieldType type, int offset, int argIndex, int mask)
{
    uint8_t *at = static_cast<uint8_t *>(record) + offset;
    switch (type)
    {
    case F_INT:
        WriteField<int32_t>(record, offset, Scr_ArgInt(argIndex, SERVER_INSTANCE));
        break;
    case F_SHORT:
        WriteField<int16_t>(record, offset, static_cast<int16_t>(Scr_ArgInt(argIndex, SERVER_INSTANCE)));
        break;
    // Only the low eight bits are kept: 300 is stored as 44.
    case F_BYTE:
        WriteField<uint8_t>(record, offset, static_cast<uint8_t>(Scr_ArgInt(argIndex, SERVER_INSTANCE)));
        break;
    case F_FLOAT:
        WriteField<float>(record, offset, Scr_ArgFiniteFloat(argIndex, SERVER_INSTANCE));
        break;
    // The field owns a reference to its string, so the id is changed through Scr_StringSlotAssign,
    // which needs the old id in the slot. A local copy will do for that, provided that the result
    // is written back.
    case F_STRING: {
        uint16_t slot = ReadField<uint16_t>(record, offset);
        Scr_StringSlotAssign(&slot, Scr_ArgOptionalStringId(argIndex, SERVER_INSTANCE), SERVER_INSTANCE);
        WriteField<uint16_t>(record, offset, slot);
        break;
    }
    case F_VECTOR: {
        float v[3];
        Scr_ArgFiniteVector(argIndex, v, SERVER_INSTANCE);
        std::memcpy(at, v, sizeof(v));
        break;
    }
    // An argument that is not an entity clears the field instead of raising an error. The handle,
    // actor and sentient cases treat it the same way.
    case F_ENTITY:
        WriteField<gentity *>(record, offset, ArgEntityOrNull(argIndex));
        break;
    case F_ENTHANDLE:
        // The handle registry knows each handle by its address: it is set
        // where it lives, never through a copy.
        EntHandle_Set(reinterpret_cast<EntityHandle *>(at), ArgEntityOrNull(argIndex));
        break;
    // An entity that is no actor stores null, just as a non-entity argument does.
    case F_ACTOR: {
        const gentity *ent = ArgEntityOrNull(argIndex);
        WriteField<Actor *>(record, offset, ent ? ent->actor : nullptr);
        break;
    }
    case F_SENTIENT: {
        const gentity *ent = ArgEntityOrNull(argIndex);
        WriteField<Sentient *>(record, offset, ent ? ent->sentient : nullptr);
        break;
    }
    // Set in place, like the entity handle. Without a sentient the index passed is 0, which is
    // also a valid index, so the null pointer is what marks the empty case.
    case F_SENTIENTHANDLE: {
        const gentity *ent = ArgEntityOrNull(argIndex);
        Sentient *sentient = ent ? ent->sentient : nullptr;
        SentientHandle_Set(reinterpret_cast<EntityHandle *>(at), sentient, sentient ? Sentient_IndexOf(sentient) : 0);
        break;
    }
    case F_PATHNODE:
        WriteField<pathnode *>(record, offset, Path_ScriptArgNode(argIndex));
        break;
    // Keeps the middle component and drops the others: (10, 20, 30) stores 20.
    case F_VECTORHACK: {
        float v[3];
        Scr_ArgFiniteVector(argIndex, v, SERVER_INSTANCE);
        WriteField<float>(record, offset, v[1]);
        break;
    }
    // Changes only the bits in the mask, so flags that share the integer survive: 6 with mask 4
    // and a zero argument becomes 2.
    case F_FLAGS: {
        int32_t bits = ReadField<int32_t>(record, offset);
        if (Scr_ArgInt(argIndex, SERVER_INSTANCE))
            bits |= mask;
        else
            bits &= ~mask;
        WriteField<int32_t>(record, offset, bits);
        break;
    }
    default:
        // Character arrays, script objects and model indices are not
        // settable; codes 12 and 14 name no field type.
        break;
    }
}

// --- Entities and hud elements for scripts ------------------------------------------------

void G_PushEntityToScript(gentity *ent)
{
    Scr_PushEntity(G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, SERVER_INSTANCE, 0);
}

// Pushes exactly one value in either case, for callers that need a value on the stack even when
// there is no entity.
void G_PushEntityOrUndefined(gentity *ent)
{
    if (ent)
        G_PushEntityToScript(ent);
    else
        Scr_PushUndefined(SERVER_INSTANCE);
}

void G_PushHudElemToScript(int hudElemSlot) { Scr_PushEntity(hudElemSlot, SCRIPT_CLASS_HUDELEM, SERVER_INSTANCE, 0); }

void G_NotifyEntity(gentity *ent, uint32_t notifyString, int argCount)
{
    Scr_NotifyEntity(SERVER_INSTANCE, G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, notifyString, argCount);
}

uint32_t G_StartEntityThread(gentity *ent, int functionHandle, int argCount)
{
    return Scr_StartEntityThread(SERVER_INSTANCE, G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, functionHandle, argCount,
                                 0);
}

void G_CallEntityFunction(gentity *ent, int functionHandle, int argCount)
{
    Scr_CallEntityFunction(SERVER_INSTANCE, G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, functionHandle, argCount);
}

// The value is not a parameter: it is taken from the script stack, so the caller has to push it
// first.
void G_SetEntityScriptField(gentity *ent, uint32_t fieldName)
{
    Scr_SetEntityFieldFromStack(G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, fieldName, SERVER_INSTANCE);
}

// Stricter than ArgEntityOrNull, as a reference of another class raises an argument error. The
// lookup below counts on that error not returning, since the number would otherwise belong to
// another class.
gentity *G_ScriptArgEntity(int argIndex)
{
    const ScriptEntityRef ref = Scr_ArgEntityRef(argIndex, SERVER_INSTANCE);
    if (ref.classnum != SCRIPT_CLASS_ENTITY)
        Scr_RaiseArgError(argIndex, "not an entity", SERVER_INSTANCE);
    return G_EntityForNumber(ref.entnum);
}

// Returns the slot number, the same form that G_PushHudElemToScript takes.
int G_ScriptArgHudElem(int argIndex)
{
    const ScriptEntityRef ref = Scr_ArgEntityRef(argIndex, SERVER_INSTANCE);
    if (ref.classnum != SCRIPT_CLASS_HUDELEM)
        Scr_RaiseArgError(argIndex, "not a hudelem", SERVER_INSTANCE);
    return ref.entnum;
}

void G_FreeHudElemScriptObject(int hudElemSlot)
{
    // The order matters: death is notified while the script object still exists, then the slot's
    // strings are given up, and the object is freed last.
    Scr_NotifyEntity(SERVER_INSTANCE, hudElemSlot, SCRIPT_CLASS_HUDELEM, scr_const.death, 0);
    HudSlot_ReleaseStringFields(hudElemSlot);
    Scr_FreeEntityObject(hudElemSlot, SCRIPT_CLASS_HUDELEM, SERVER_INSTANCE);
}

void G_ReleaseEntityScriptState(gentity *ent)
{
    // Only F_STRING rows own string references. The model row holds an index and is left as it is.
    for (const EntityFieldDef &row : entityFields)
    {
        if (row.type != F_STRING)
            continue;
        if (const uint16_t id = ReadField<uint16_t>(ent, row.offset))
            Scr_StringRelease(SERVER_INSTANCE, id);
        // Clearing the id keeps a second call from releasing the same reference again.
        WriteField<uint16_t>(ent, row.offset, 0);
    }
    for (int i = 0; i < MAX_ATTACHED_MODELS; i++)
    {
        // Attached models are plain numbers and just need clearing, whereas each nonzero tag is a
        // string reference that must be released before its slot is zeroed.
        ent->attachedModels[i] = 0;
        if (ent->attachedTags[i])
            Scr_StringRelease(SERVER_INSTANCE, ent->attachedTags[i]);
        ent->attachedTags[i] = 0;
    }
    Scr_FreeEntityObject(G_EntityNumber(ent), SCRIPT_CLASS_ENTITY, SERVER_INSTANCE);
}

// Copies memory without calling the setters, so read-only fields such as classname are copied too.
// The setters' side effects do not happen: maxhealth is not updated and the entity is not relinked
// at its new origin.
void G_CopyEntityFieldValues(gentity *dest, const gentity *source)
{
    for (const EntityFieldDef &row : entityFields)
    {
        switch (row.type)
        {
        // Both types are 32 bits wide, so a float's bit pattern passes through the integer
        // unchanged.
        case F_INT:
        case F_FLOAT:
            WriteField<int32_t>(dest, row.offset, ReadField<int32_t>(source, row.offset));
            break;
        // The destination must give up its old string and hold its own reference to the new one.
        // With a plain copy, both entities would later release a single reference in
        // G_ReleaseEntityScriptState.
        case F_STRING: {
            uint16_t slot = ReadField<uint16_t>(dest, row.offset);
            Scr_StringSlotAssign(&slot, ReadField<uint16_t>(source, row.offset), SERVER_INSTANCE);
            WriteField<uint16_t>(dest, row.offset, slot);
            break;
        }
        case F_VECTOR:
            std::memcpy(reinterpret_cast<uint8_t *>(dest) + row.offset,
                        reinterpret_cast<const uint8_t *>(source) + row.offset, 3 * sizeof(float));
            break;
        case F_MODEL:
            WriteField<uint16_t>(dest, row.offset, ReadField<uint16_t>(source, row.offset));
            break;
        default:
            break;
        }
    }
}

// The script call takes the source number first, the reverse of this function's parameter order.
void G_CopyEntityScriptFields(gentity *dest, const gentity *source)
{
    Scr_CopyEntityFields(G_EntityNumber(source), G_EntityNumber(dest), SCRIPT_CLASS_ENTITY, SERVER_INSTANCE);
}

// --- getent and getentarray ---------------------------------------------------------------

// getentarray(): every entity in use; getentarray(value, key): those whose
// script-string field named by key holds value (nothing for another key).
void GScr_GetEntArray()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
    {
        Scr_PushNewArray(SERVER_INSTANCE);
        // The count is capped at the size of the entity array, so the loop cannot run past its
        // end.
        const int count = level.num_entities < MAX_GENTITIES ? level.num_entities : MAX_GENTITIES;
        for (int n = 0; n < count; n++)
        {
            if (!g_entities[n].r.inUse)
                continue;
            G_PushEntityToScript(&g_entities[n]);
            Scr_AppendArrayValue(SERVER_INSTANCE);
        }
        return;
    }
    const uint32_t value = Scr_ArgStringId(0, SERVER_INSTANCE);
    const int offset = ScriptStringFieldOffset(Scr_ArgString(1, SERVER_INSTANCE));
    // Returning before the array is made leaves the result undefined for a key that names no
    // string field. A valid key that matches no entity gives an empty array instead.
    if (offset < 0)
        return;
    Scr_PushNewArray(SERVER_INSTANCE);
    // Each search resumes after the entity passed in, and null starts from the beginning, so each
    // match is appended once.
    for (gentity *ent = G_FindEntityByStringField(nullptr, offset, value); ent;
         ent = G_FindEntityByStringField(ent, offset, value))
    {
        G_PushEntityToScript(ent);
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}

// getent(value, key): the one entity whose field holds value; nothing for none.
void GScr_GetEnt()
{
    const uint32_t value = Scr_ArgStringId(0, SERVER_INSTANCE);
    const int offset = ScriptStringFieldOffset(Scr_ArgString(1, SERVER_INSTANCE));
    if (offset < 0)
        return;
    gentity *found = G_FindEntityByStringField(nullptr, offset, value);
    if (!found)
        return;
    // A second search, starting after the first match, shows whether the value is unique. With two
    // entities whose targetname is "door", getent("door", "targetname") raises the error rather
    // than choosing one of them.
    if (G_FindEntityByStringField(found, offset, value))
        Scr_RaiseError("getent used with more than one entity", SERVER_INSTANCE);
    G_PushEntityToScript(found);
}
