// Hud elements: the pool of 1,024 slots, their defaults and lifetime, the
// 21 script fields, the six built-ins that make elements, and the copy of
// the elements each client may see into its player state every frame.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_hud_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

// Keeps a fixed pool of slots in which an element's type doubles as the in-use mark, so
// allocating, freeing and listing all turn on that one word. Script built-ins check their
// arguments, take a slot through PushNewElem and hand it to the script. Field reads and writes
// come back as a slot number and a row of hudElemFields, which picks a special handler or the
// generic access by offset. The copy functions filter the used slots by team, squad and owner into
// the two arrays of a player state.
HudElemSlot g_hudElems[MAX_HUD_ELEMS];

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr size_t ENUM_ERROR_SIZE = 2048;
// Pulse sound ids run 1..31; 0 means none.
constexpr int PULSE_SOUND_ID_COUNT = 32;

// Pulse-effect sound ids handed out per owner client, and one counter for
// the elements that every client sees.
int g_pulseSoundCounters[MAX_GAME_CLIENTS];
// Used for an owner number outside the client range, such as HUD_OWNER_ALL_CLIENTS.
int g_sharedPulseSoundCounter;

// --- Field rows ---------------------------------------------------------------------

using HudFieldHandler = void (*)(HudElemSlot *slot, int row);

// One script field: its name, where the generic access finds it (offset
// into the slot, type, flag mask) and its own setter and getter (null: the
// generic one of the type).
struct HudFieldDef
{
    const char *name;
    // Counted from the start of HudElemSlot, not of its hudelem, because the generic access is
    // handed the slot.
    int32_t offset;
    ScriptFieldType type;
    // The bit an F_FLAGS row owns in the shared flags word; 0 in the other rows.
    int32_t mask;
    // Handlers receive the row number, so one function can serve several rows.
    HudFieldHandler setter;
    HudFieldHandler getter;
};

// The names of an enumerated field and where its value sits in its word.
struct HudEnumField
{
    const char *const *names;
    int count;
    int offset;  // of the word in the slot
    // Not yet shifted: mask 3 with shift 2 covers bits 2 and 3. A mask of -1 means the value fills
    // the whole word.
    int mask;
    int shift;
};

// The position of a name is the value stored in the element, here and in the four lists below, so
// reordering a list changes what a name means.
const char *const FONT_NAMES[] = {"default", "bigfixed", "smallfixed", "objective", "big", "small"};
const char *const ALIGN_X_NAMES[] = {"left", "center", "right"};
const char *const ALIGN_Y_NAMES[] = {"top", "middle", "bottom"};
// Eight names use up the three bits of mask 7; a ninth would spill into the neighbouring bits. The
// same holds for the vertical list.
const char *const HORZ_ALIGN_NAMES[] = {"subleft",    "left",    "center",     "right",
                                        "fullscreen", "noscale", "alignto640", "center_safearea"};
const char *const VERT_ALIGN_NAMES[] = {"subtop",     "top",     "middle",     "bottom",
                                        "fullscreen", "noscale", "alignto480", "center_safearea"};

// Rows 4 to 8 (font, alignx, aligny, horzalign, vertalign) are enumerated.
constexpr int ROW_FONT = 4;
constexpr int ROW_GLOW_COLOR = 18;
constexpr int ROW_GLOW_ALPHA = 19;

constexpr int ELEM = offsetof(HudElemSlot, elem);

// Takes rows 4 to 8 only and does not check: row 7, horzalign, gives entry 3. The entries must
// stay in the order of those rows in hudElemFields.
const HudEnumField *EnumFieldOfRow(int row)
{
    static const HudEnumField fields[] = {
        {FONT_NAMES, int(std::size(FONT_NAMES)), ELEM + offsetof(hudelem, font), -1, 0},
        {ALIGN_X_NAMES, int(std::size(ALIGN_X_NAMES)), ELEM + offsetof(hudelem, alignOrg), 3, 2},
        {ALIGN_Y_NAMES, int(std::size(ALIGN_Y_NAMES)), ELEM + offsetof(hudelem, alignOrg), 3, 0},
        {HORZ_ALIGN_NAMES, int(std::size(HORZ_ALIGN_NAMES)), ELEM + offsetof(hudelem, alignScreen), 7, 3},
        {VERT_ALIGN_NAMES, int(std::size(VERT_ALIGN_NAMES)), ELEM + offsetof(hudelem, alignScreen), 7, 0},
    };
    return &fields[row - ROW_FONT];
}

// The offset must be that of a 32-bit integer word inside the slot; nothing here checks it.
int32_t &SlotWord(HudElemSlot *slot, int offset)
{
    return *reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(slot) + offset);
}

// Declared ahead because SetEnumField needs the name for its error, while the field table that
// holds the names needs SetEnumField.
const char *FieldName(int row);

// Stores the index of the matching name and keeps the other bits of a packed word. With alignOrg
// at 1 (left, middle), setting alignx to "right", index 2, clears bits 2 and 3 and adds 2 << 2,
// giving 9. A name that matches nothing leaves the word as it was and raises an error listing the
// choices.
void SetEnumField(HudElemSlot *slot, int row)
{
    const HudEnumField *field = EnumFieldOfRow(row);
    const char *given = Scr_ArgString(0, SERVER_INSTANCE);
    for (int i = 0; i < field->count; i++)
    {
        // The comparison gives 0 for equal, so a nonzero result moves on to the next name.
        if (I_CompareCaseless(given, field->names[i]))
            continue;
        int32_t &word = SlotWord(slot, field->offset);
        if (field->mask < 0)
            word = i;
        else
            word = (word & ~(field->mask << field->shift)) | (i << field->shift);
        return;
    }
    char message[ENUM_ERROR_SIZE];
    Com_FormatBuffer(message, sizeof(message),
                     "\"%s\" is not a valid value for hudelem field \"%s\"\nShould be one of:", given, FieldName(row));
    for (int i = 0; i < field->count; i++)
    {
        I_strncat(message, sizeof(message), " ");
        I_strncat(message, sizeof(message), field->names[i]);
    }
    Scr_RaiseError(message, SERVER_INSTANCE);
}

// Reverses the packing of SetEnumField: an alignOrg of 9 reads as "right" from (9 >> 2) & 3 = 2
// and as "middle" from 9 & 3 = 1.
void GetEnumField(HudElemSlot *slot, int row)
{
    const HudEnumField *field = EnumFieldOfRow(row);
    const int32_t word = SlotWord(slot, field->offset);
    const int index = field->mask < 0 ? word : (word >> field->shift) & field->mask;
    // Two bits can hold 3 although the align lists end at index 2, so the index is checked before
    // it reaches the names.
    Scr_PushString(index >= 0 && index < field->count ? field->names[index] : "", SERVER_INSTANCE);
}

void SetFontScale(HudElemSlot *slot, int)
{
    const float scale = Scr_ArgFiniteFloat(0, SERVER_INSTANCE);
    // Zero is refused as well as negative values, and the old scale is kept.
    if (scale <= 0.0f)
    {
        Scr_RaiseError(Com_FormatTemp("font scale was %g; should be > 0", scale), SERVER_INSTANCE);
        return;
    }
    slot->elem.fontScale = scale;
}

// 0..1 to a colour byte: the ends clamp, the rest rounds.
uint8_t ColorByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    // Adding a half before the floor rounds to nearest: 0.25 gives 63.75 + 0.5 = 64.25, so 64.
    return static_cast<uint8_t>(Math_TruncateToInt(std::floor(c * 255.0f + 0.5f)));
}

// Rows from 18 up mean the glow colour, lower ones the main colour. Callers pass 0 when they want
// the main one.
HudElemColor &ColorOfRow(HudElemSlot *slot, int row)
{
    return row >= ROW_GLOW_COLOR ? slot->elem.glowColor : slot->elem.color;
}

// Writes three of the four bytes; alpha has its own rows and stays as it is.
void SetColor(HudElemSlot *slot, int row)
{
    float rgb[3];
    Scr_ArgFiniteVector(0, rgb, SERVER_INSTANCE);
    HudElemColor &color = ColorOfRow(slot, row);
    color.r = ColorByte(rgb[0]);
    color.g = ColorByte(rgb[1]);
    color.b = ColorByte(rgb[2]);
}

// Values come back in steps of 1/255, so a component set to 0.5 is stored as 128 and reads as
// about 0.502.
void GetColor(HudElemSlot *slot, int row)
{
    const HudElemColor &color = ColorOfRow(slot, row);
    constexpr float scale = 1.0f / 255.0f;
    const float rgb[3] = {color.r * scale, color.g * scale, color.b * scale};
    Scr_PushVector(rgb, SERVER_INSTANCE);
}

// Alpha shares the colour word: glowalpha changes the fourth byte of glowColor, alpha that of
// color, and neither touches the red, green or blue set by SetColor.
void SetAlpha(HudElemSlot *slot, int row)
{
    ColorOfRow(slot, row == ROW_GLOW_ALPHA ? ROW_GLOW_COLOR : 0).a = ColorByte(Scr_ArgFloat(0, SERVER_INSTANCE));
}

void GetAlpha(HudElemSlot *slot, int row)
{
    Scr_PushFloat(ColorOfRow(slot, row == ROW_GLOW_ALPHA ? ROW_GLOW_COLOR : 0).a * (1.0f / 255.0f), SERVER_INSTANCE);
}

// The element keeps a config string index, not the text. The row has no getter, so a script
// reading label goes through the generic integer access to that index.
void SetLabel(HudElemSlot *slot, int)
{
    const char *key = Scr_ArgLocString(0, SERVER_INSTANCE);
    slot->elem.label = G_LocalizedStringConfigIndex(key);
}

// Keeps the two shadow bits exclusive and leaves the rest of the flags alone: flags 0x0B set to
// "shadowedmore" lose 0x08 and gain 0x10, giving 0x13. An unknown style changes nothing.
void SetFontStyle3d(HudElemSlot *slot, int)
{
    const char *style = Scr_ArgString(0, SERVER_INSTANCE);
    int32_t &flags = slot->elem.flags;
    if (!I_CompareCaseless(style, "normal"))
        flags &= ~(HUDELEMFLAG_SHADOWED | HUDELEMFLAG_SHADOWED_MORE);
    else if (!I_CompareCaseless(style, "shadowed"))
        flags = (flags & ~HUDELEMFLAG_SHADOWED_MORE) | HUDELEMFLAG_SHADOWED;
    else if (!I_CompareCaseless(style, "shadowedmore"))
        flags = (flags & ~HUDELEMFLAG_SHADOWED) | HUDELEMFLAG_SHADOWED_MORE;
    else
        Scr_RaiseArgError(0,
                          Com_FormatTemp("unknown text style '%s', should be normal, shadowed, or shadowedmore", style),
                          SERVER_INSTANCE);
}

void GetFontStyle3d(HudElemSlot *slot, int)
{
    const int32_t flags = slot->elem.flags;
    const char *style = "normal";
    if (flags & HUDELEMFLAG_SHADOWED)
        style = "shadowed";
    else if (flags & HUDELEMFLAG_SHADOWED_MORE)
        style = "shadowedmore";
    Scr_PushString(style, SERVER_INSTANCE);
}

// Adds the place of elem within the slot, so that these offsets and the one of archived, which
// lies outside elem, share one base.
#define HE_FIELD(name) ELEM + static_cast<int32_t>(offsetof(hudelem, name))

// The row order is the field index scripts use.
const HudFieldDef hudElemFields[HUD_ELEM_FIELD_COUNT] = {
    {"x", HE_FIELD(x), F_FLOAT, 0, nullptr, nullptr},
    {"y", HE_FIELD(y), F_FLOAT, 0, nullptr, nullptr},
    {"z", HE_FIELD(z), F_FLOAT, 0, nullptr, nullptr},
    {"fontscale", HE_FIELD(fontScale), F_FLOAT, 0, SetFontScale, nullptr},
    {"font", HE_FIELD(font), F_INT, 0, SetEnumField, GetEnumField},
    {"alignx", HE_FIELD(alignOrg), F_INT, 0, SetEnumField, GetEnumField},
    {"aligny", HE_FIELD(alignOrg), F_INT, 0, SetEnumField, GetEnumField},
    {"horzalign", HE_FIELD(alignScreen), F_INT, 0, SetEnumField, GetEnumField},
    {"vertalign", HE_FIELD(alignScreen), F_INT, 0, SetEnumField, GetEnumField},
    {"color", HE_FIELD(color), F_VECTOR, 0, SetColor, GetColor},
    {"alpha", HE_FIELD(color), F_FLOAT, 0, SetAlpha, GetAlpha},
    {"label", HE_FIELD(label), F_INT, 0, SetLabel, nullptr},
    {"sort", HE_FIELD(sort), F_FLOAT, 0, nullptr, nullptr},
    {"foreground", HE_FIELD(flags), F_FLAGS, HUDELEMFLAG_FOREGROUND, nullptr, nullptr},
    {"hidewhendead", HE_FIELD(flags), F_FLAGS, HUDELEMFLAG_HIDEWHENDEAD, nullptr, nullptr},
    {"hidewheninmenu", HE_FIELD(flags), F_FLAGS, HUDELEMFLAG_HIDEWHENINMENU, nullptr, nullptr},
    {"fontstyle3d", HE_FIELD(flags), F_INT, 0, SetFontStyle3d, GetFontStyle3d},
    {"font3duseglowcolor", HE_FIELD(flags), F_FLAGS, HUDELEMFLAG_3D_USE_GLOW_COLOR, nullptr, nullptr},
    {"glowcolor", HE_FIELD(glowColor), F_VECTOR, 0, SetColor, GetColor},
    {"glowalpha", HE_FIELD(glowColor), F_FLOAT, 0, SetAlpha, GetAlpha},
    {"archived", static_cast<int32_t>(offsetof(HudElemSlot, archived)), F_INT, 0, nullptr, nullptr},
};

#undef HE_FIELD

const char *FieldName(int row) { return hudElemFields[row].name; }

// Checks the range only; the number of a free slot still gives a pointer.
HudElemSlot *SlotOfNumber(int number) { return number >= 0 && number < MAX_HUD_ELEMS ? &g_hudElems[number] : nullptr; }

// --- Copy into a player state ---------------------------------------------------------

// Zeroes the entries from index first up to the first entry already empty.
void ClearFrom(hudelem *elems, int first)
{
    // Stopping early relies on the array being packed from index 0 without gaps, as
    // CopyListedHudElems leaves it. If 10 elements were sent before and 7 now, entries 7, 8 and 9
    // are zeroed and the loop ends at 10.
    for (int i = first; i < MAX_HUDELEMS_PER_PLAYER && elems[i].type != HE_TYPE_FREE; i++)
        std::memset(&elems[i], 0, sizeof(elems[i]));
}

// --- Constructors -----------------------------------------------------------------------

// The player of a player-entity argument; "not a client" otherwise.
int ClientEntityArg(int argIndex)
{
    const gentity *ent = G_ScriptArgEntity(argIndex);
    if (!ent->client)
    {
        Scr_RaiseArgError(argIndex, "not a client", SERVER_INSTANCE);
        // Client 0 is a real player, so failure is -1 and callers test for >= 0.
        return -1;
    }
    return G_EntityNumber(ent);
}

// The team number of a team-name argument (0 after a raised error).
int TeamArg(int argIndex)
{
    const char *name = Scr_ArgString(argIndex, SERVER_INSTANCE);
    // Team names must match in case, unlike the names of the enumerated fields.
    if (!std::strcmp(name, "allies"))
        return TEAM_ALLIES;
    if (!std::strcmp(name, "axis"))
        return TEAM_AXIS;
    if (!std::strcmp(name, "spectator"))
        return TEAM_SPECTATOR;
    Scr_RaiseArgError(argIndex, Com_FormatTemp("team \"%s\" should be \"allies\", \"axis\", or \"spectator\"", name),
                      SERVER_INSTANCE);
    return 0;
}

// Allocates and hands the new element to the script.
void PushNewElem(int clientNum, int team, int squad, int type)
{
    HudElemSlot *slot = HudSlot_Alloc(clientNum, team, squad);
    if (!slot)
    {
        Scr_RaiseError("out of hudelems", SERVER_INSTANCE);
        return;
    }
    // Replaces the text type that the defaults gave. It must not be HE_TYPE_FREE, or the slot
    // would count as free while the script holds its object.
    slot->elem.type = type;
    G_PushHudElemToScript(HudSlot_Number(slot));
}
}  // namespace

// --- Pool ---------------------------------------------------------------------------------

void HudSlot_InitDefaults(HudElemSlot *slot)
{
    std::memset(&slot->elem, 0, sizeof(slot->elem));
    // A nonzero type is what marks the slot as in use, so this line also claims it.
    slot->elem.type = HE_TYPE_TEXT;
    slot->elem.targetEntNum = ENTITYNUM_NONE;
    slot->elem.color.r = slot->elem.color.g = slot->elem.color.b = slot->elem.color.a = 255;
    // Lies outside elem, so the memset above does not reach it.
    slot->archived = 1;
}

// Type, position, colours, flags, font and label are kept, so the slot stays in use and only what
// it shows is dropped.
void HudSlot_ClearContent(hudelem *elem)
{
    elem->width = 0;
    elem->height = 0;
    elem->materialIndex = 0;
    elem->fromWidth = 0;
    elem->fromHeight = 0;
    elem->scaleStartTime = 0;
    elem->scaleTime = 0;
    elem->fromX = 0.0f;
    elem->fromY = 0.0f;
    elem->fromAlignOrg = 0;
    elem->fromAlignScreen = 0;
    elem->time = 0;
    elem->duration = 0;
    elem->value = 0.0f;
    elem->text = 0;
}

HudElemSlot *HudSlot_Alloc(int clientNum, int team, int squad)
{
    for (HudElemSlot &slot : g_hudElems)
    {
        if (slot.elem.type != HE_TYPE_FREE)
            continue;
        // The routing fields are written after this because the defaults leave them alone, and
        // they would otherwise keep the values of the slot's last element.
        HudSlot_InitDefaults(&slot);
        slot.clientNum = clientNum;
        slot.team = team;
        slot.squad = squad;
        return &slot;
    }
    return nullptr;
}

// The pointer must point into g_hudElems, since the number is its distance from the start of the
// pool.
int HudSlot_Number(const HudElemSlot *slot) { return static_cast<int>(slot - g_hudElems); }

// Expects a slot in use; the callers here test the type first. Only the type is cleared, and the
// other fields keep their old values until HudSlot_Alloc reuses the slot.
void HudSlot_Free(HudElemSlot *slot)
{
    G_FreeHudElemScriptObject(HudSlot_Number(slot));
    slot->elem.type = HE_TYPE_FREE;
}

void HudSlot_FreeAll()
{
    for (HudElemSlot &slot : g_hudElems)
    {
        // Each used slot is freed singly so that its script object is released; the memset below
        // would only forget it.
        if (slot.elem.type != HE_TYPE_FREE)
            HudSlot_Free(&slot);
    }
    std::memset(g_hudElems, 0, sizeof(g_hudElems));
    std::memset(g_pulseSoundCounters, 0, sizeof(g_pulseSoundCounters));
    g_sharedPulseSoundCounter = 0;
}

void HudSlot_FreeForClient(int clientNum)
{
    for (HudElemSlot &slot : g_hudElems)
    {
        // Elements for everyone, a team or a squad made by the built-ins are owned by
        // HUD_OWNER_ALL_CLIENTS, so they outlive a leaving client.
        if (slot.elem.type != HE_TYPE_FREE && slot.clientNum == clientNum)
            HudSlot_Free(&slot);
    }
    // The next client of the slot starts its pulse sounds afresh.
    if (clientNum >= 0 && clientNum < MAX_GAME_CLIENTS)
        g_pulseSoundCounters[clientNum] = 0;
}

int HudSlot_NextPulseSoundId(int clientNum)
{
    int &counter =
        clientNum >= 0 && clientNum < MAX_GAME_CLIENTS ? g_pulseSoundCounters[clientNum] : g_sharedPulseSoundCounter;
    // Wraps at 32 and skips 0: after 31 comes 32 % 32 = 0, which is raised to 1.
    counter = (counter + 1) % PULSE_SOUND_ID_COUNT;
    if (counter == 0)
        counter = 1;
    return counter;
}

// --- Copy into a player state ---------------------------------------------------------

namespace
{
// The numbers of the slots in use, in slot order; returns their count. Most
// of the pool is free: four slots are passed over at once when all four are.
int ListSlotsInUse(uint16_t *numbers)
{
    // Groups of four must end exactly at the pool's end, and the combined test below works only
    // while the free type is 0.
    static_assert(MAX_HUD_ELEMS % 4 == 0 && HE_TYPE_FREE == 0);
    int count = 0;
    for (int i = 0; i < MAX_HUD_ELEMS; i += 4)
    {
        const HudElemSlot *group = &g_hudElems[i];
        // The OR of four types is 0 only if all four are 0.
        if ((group[0].elem.type | group[1].elem.type | group[2].elem.type | group[3].elem.type) == HE_TYPE_FREE)
            continue;
        for (int k = 0; k < 4; k++)
        {
            if (group[k].elem.type != HE_TYPE_FREE)
                numbers[count++] = static_cast<uint16_t>(i + k);
        }
    }
    return count;
}

// G_CopyHudElemsToClient over a list of the slots in use.
void CopyListedHudElems(GameClient *client, int clientNum, int mode, const uint16_t *numbers, int count)
{
    const int team = client->clientState.team;
    // The squad word is read once, when the first element kept to a squad
    // asks for it.
    int squad = 0;
    bool squadRead = false;
    PlayerNetState &ps = client->ps;
    int archived = 0;
    int current = 0;
    for (int n = 0; n < count; n++)
    {
        const HudElemSlot &slot = g_hudElems[numbers[n]];
        if (slot.team && slot.team != team)
            continue;
        if (slot.squad)
        {
            if (!squadRead)
            {
                squad = Squad_GetClientSquadState(clientNum);
                squadRead = true;
            }
            if (slot.squad != squad)
                continue;
        }
        if (slot.clientNum != HUD_OWNER_ALL_CLIENTS && slot.clientNum != clientNum)
            continue;
        if (slot.archived)
        {
            // Elements beyond the array's size are left out, so when too many are visible those in
            // the lowest slots win.
            if ((mode & HUD_COPY_ARCHIVED) && archived < MAX_HUDELEMS_PER_PLAYER)
                ps.hudArchived[archived++] = slot.elem;
        }
        else if ((mode & HUD_COPY_CURRENT) && current < MAX_HUDELEMS_PER_PLAYER)
        {
            ps.hudCurrent[current++] = slot.elem;
        }
    }
    // Runs after the copy, when the count is known, and only for the arrays that were asked for;
    // the other keeps its contents.
    if (mode & HUD_COPY_ARCHIVED)
        ClearFrom(ps.hudArchived, archived);
    if (mode & HUD_COPY_CURRENT)
        ClearFrom(ps.hudCurrent, current);
}
}  // namespace

void G_CopyHudElemsToClient(GameClient *client, int clientNum, int mode)
{
    // Static, which keeps 2,048 bytes off the stack; the list is rebuilt on every call.
    static uint16_t numbers[MAX_HUD_ELEMS];
    CopyListedHudElems(client, clientNum, mode, numbers, ListSlotsInUse(numbers));
}

void G_CopyHudElemsToPlayers(int mode)
{
    // The pool is walked once for all of them: copying changes no slot.
    static uint16_t numbers[MAX_HUD_ELEMS];
    const int count = ListSlotsInUse(numbers);
    for (int i = 0; i < level.maxclients; i++)
    {
        gentity *ent = &g_entities[i];
        // The index serves as both entity and client number, so the first maxclients entities have
        // to be the players'.
        if (ent->r.inUse && ent->client)
            CopyListedHudElems(ent->client, i, mode, numbers, count);
    }
}

void HudSlot_ClearPlayerArrays(GameClient *client, int mode)
{
    if (mode & HUD_COPY_CURRENT)
        ClearFrom(client->ps.hudCurrent, 0);
    if (mode & HUD_COPY_ARCHIVED)
        ClearFrom(client->ps.hudArchived, 0);
}

// --- Script fields ------------------------------------------------------------------------

void HudSlot_RegisterFields()
{
    for (int row = 0; row < HUD_ELEM_FIELD_COUNT; row++)
        Scr_AddClassField(SCRIPT_CLASS_HUDELEM, hudElemFields[row].name, uint32_t(row), SERVER_INSTANCE);
}

// A slot number or field index out of range is ignored without an error. A row's own setter takes
// precedence, and the generic access serves the rows without one.
void HudSlot_SetField(int hudElemSlot, int fieldIndex)
{
    HudElemSlot *slot = SlotOfNumber(hudElemSlot);
    if (!slot || fieldIndex < 0 || fieldIndex >= HUD_ELEM_FIELD_COUNT)
        return;
    const HudFieldDef &def = hudElemFields[fieldIndex];
    if (def.setter)
        def.setter(slot, fieldIndex);
    else
        G_SetFieldFromScript(slot, def.type, def.offset, 0, def.mask);
}

// Setter and getter are chosen separately: fontscale and label have a setter of their own but are
// read through the generic access.
void HudSlot_GetField(int hudElemSlot, int fieldIndex)
{
    HudElemSlot *slot = SlotOfNumber(hudElemSlot);
    if (!slot || fieldIndex < 0 || fieldIndex >= HUD_ELEM_FIELD_COUNT)
        return;
    const HudFieldDef &def = hudElemFields[fieldIndex];
    if (def.getter)
        def.getter(slot, fieldIndex);
    else
        G_PushFieldToScript(slot, def.type, def.offset, def.mask);
}

// The field table holds no script strings; nothing to release.
void HudSlot_ReleaseStringFields(int) {}

// --- Built-in functions ---------------------------------------------------------------------

void GScr_NewHudElem() { PushNewElem(HUD_OWNER_ALL_CLIENTS, 0, 0, HE_TYPE_TEXT); }

void GScr_NewClientHudElem()
{
    const int clientNum = ClientEntityArg(0);
    if (clientNum >= 0)
        PushNewElem(clientNum, 0, 0, HE_TYPE_TEXT);
}

void GScr_NewTeamHudElem()
{
    const int team = TeamArg(0);
    // TeamArg gives 0 after an error, and 0 in a slot means any team, so going on would show the
    // element to everyone.
    if (team)
        PushNewElem(HUD_OWNER_ALL_CLIENTS, team, 0, HE_TYPE_TEXT);
}

void GScr_NewScoreHudElem()
{
    const int clientNum = ClientEntityArg(0);
    if (clientNum >= 0)
        PushNewElem(clientNum, 0, 0, HE_TYPE_SCORE);
}

void GScr_NewSquadHudElem()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 2)
    {
        Scr_RaiseError("Usage : newsquadhudelem( team, squadID )", SERVER_INSTANCE);
        return;
    }
    const int team = TeamArg(0);
    if (!team)
        return;
    const int squad = Scr_ArgInt(1, SERVER_INSTANCE);
    // Squad 0 in a slot means any squad, so accepting it would turn the element into one for the
    // whole team.
    if (!squad)
    {
        Scr_RaiseArgError(1, "0 is not a valid squad number, player does not belong to any squad.", SERVER_INSTANCE);
        return;
    }
    PushNewElem(HUD_OWNER_ALL_CLIENTS, team, squad, HE_TYPE_TEXT);
}

// Takes no slot and raises an error on each call.
void GScr_NewDebugHudElem() { Scr_RaiseError("Debug hudelems are not built into this exe", SERVER_INSTANCE); }
