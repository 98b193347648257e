// The hud elements: the pool of networked elements, who sees them, and the
// message composer of the script messages.
// Private to the game folder and its tests (see the README).
#pragma once

#include "game/g_world.h"

// --- Hud elements ------------------------------------------------------------------------

constexpr int MAX_HUD_ELEMS = 1024;
// The owner of an element every client sees.
constexpr int HUD_OWNER_ALL_CLIENTS = ENTITYNUM_NONE;
constexpr int HUD_ELEM_FIELD_COUNT = 21;
// Config strings a map-name and a game-type element show.
constexpr int CS_HUD_MAP_NAME = 17;
constexpr int CS_HUD_GAME_TYPE = 18;

// The kinds of element (hudelem type); 0 marks a free slot.
enum HudElemType : int32_t
{
    HE_TYPE_FREE = 0,
    HE_TYPE_TEXT = 1,
    HE_TYPE_VALUE = 2,
    HE_TYPE_PLAYERNAME = 3,
    HE_TYPE_MAPNAME = 4,
    HE_TYPE_GAMETYPE = 5,
    HE_TYPE_WARGAME_DATA = 6,
    HE_TYPE_SCORE = 7,
    HE_TYPE_MATERIAL = 8,
    HE_TYPE_TIMER_DOWN = 9,
    HE_TYPE_TIMER_UP = 10,
    HE_TYPE_TENTHS_TIMER_DOWN = 11,
    HE_TYPE_TENTHS_TIMER_UP = 12,
    HE_TYPE_CLOCK_DOWN = 13,
    HE_TYPE_CLOCK_UP = 14,
    HE_TYPE_WAYPOINT = 15,
};

// hudelem flags bits.
constexpr int HUDELEMFLAG_FOREGROUND = 0x01;
constexpr int HUDELEMFLAG_HIDEWHENDEAD = 0x02;
constexpr int HUDELEMFLAG_HIDEWHENINMENU = 0x04;
constexpr int HUDELEMFLAG_SHADOWED = 0x08;
constexpr int HUDELEMFLAG_SHADOWED_MORE = 0x10;
constexpr int HUDELEMFLAG_3D_USE_GLOW_COLOR = 0x20;

// G_CopyHudElemsToClient and HudSlot_ClearPlayerArrays mode bits.
constexpr int HUD_COPY_ARCHIVED = 0x1;
constexpr int HUD_COPY_CURRENT = 0x2;

// One pool entry: the networked element and who sees it.  The element's
// number (its script object number, class 1) is its index in the pool.
struct HudElemSlot
{
    hudelem elem;
    int32_t clientNum;  // 0..63: the only client that sees it; 1023: every client
    int32_t team;       // 0 any team, else only clients of this team
    int32_t squad;      // 0 any squad, else only clients of this squad word
    int32_t archived;   // 1: the viewer's archived array (seen by followers); 0: the current one
};
extern HudElemSlot g_hudElems[MAX_HUD_ELEMS];

// The defaults of a new (or reset) element: a text element with no text,
// white, archived; the owner, team and squad are left as they are.
void HudSlot_InitDefaults(HudElemSlot *slot);
// Zeroes the content fields a new kind replaces (not the move fields).
void HudSlot_ClearContent(hudelem *elem);
// The lowest free slot with the defaults and the routing fields, or null
// when all 1,024 are in use.
HudElemSlot *HudSlot_Alloc(int clientNum, int team, int squad);
// "death" to its script object, which is released; the slot becomes free.
void HudSlot_Free(HudElemSlot *slot);
int HudSlot_Number(const HudElemSlot *slot);
// Game shutdown: frees every element, then zeroes the pool.
void HudSlot_FreeAll();
// Client disconnect: frees the elements the client owns alone.
void HudSlot_FreeForClient(int clientNum);
// Copies the elements the client may see, in slot order, into its player
// state: mode HUD_COPY_ARCHIVED fills the archived array, HUD_COPY_CURRENT
// the current one, 31 at most each; the rest of each array is emptied.
void G_CopyHudElemsToClient(GameClient *client, int clientNum, int mode);
// G_CopyHudElemsToClient for every player (an entity in use with a client).
void G_CopyHudElemsToPlayers(int mode);
// Empties the arrays of the mode's bits (as G_CopyHudElemsToClient).
void HudSlot_ClearPlayerArrays(GameClient *client, int mode);
// The next pulse-effect sound id of the element's owner (1..31, never 0).
// Elements that every client sees draw from one counter of their own.
int HudSlot_NextPulseSoundId(int clientNum);

// The message composer of the script messages: arguments first..last of the
// running built-in become one message text for clients (localization keys,
// player names and plain text), at most size - 1 bytes; script errors for
// bad pieces or a text too long, named by label.
void G_ValidateLocalizedArg(int first, int last, const char *label, char *out, int size);
