// The field tables of the snapshot protocol and the coders of its records:
// entity states (one field list per entity type), the server's archived
// entities, player states with their arrays, objectives and hud elements, and
// client information.  The tables' order, widths and kinds are the wire
// format that every client decodes.
#pragma once

#include "network/net_records.h"
#include "network/msg_delta.h"

struct MsgBuffer;

// An entity as the server's snapshot archive and baselines keep it: its
// state and what the server knew of it.
struct EntitySnapshotRecord
{
    EntityNetState es;
    int32_t svFlags;
    int32_t clientMask[2];
    float absmin[3];
    float absmax[3];
};
static_assert(sizeof(EntitySnapshotRecord) == 320);

struct DeltaFieldList
{
    const DeltaFieldDef *fields;
    int32_t count;
};

constexpr int ENTITY_FIELD_LIST_COUNT = 21;  // types 0..19, then every event type
constexpr int PLAYER_STATE_FIELD_COUNT = 163;
constexpr int CLIENT_STATE_FIELD_COUNT = 36;
constexpr int OBJECTIVE_FIELD_COUNT = 6;
constexpr int HUDELEM_FIELD_COUNT = 40;
constexpr int ARCHIVED_ENTITY_FIELD_COUNT = 79;
constexpr int ENTITY_COUNT_BITS = 7;  // the last-changed count of every entity type

// Indexed by entity type; the last entry serves every event type.
extern const DeltaFieldList entityStateFieldLists[ENTITY_FIELD_LIST_COUNT];
extern const DeltaFieldList archivedEntityFieldList;
extern const DeltaFieldList playerStateFieldList;
extern const DeltaFieldList clientStateFieldList;
extern const DeltaFieldList objectiveFieldList;
extern const DeltaFieldList hudElemFieldList;

// The field list of an entity type (event types share the last one).
const DeltaFieldList *MSG_GetEntityFieldList(int eType);

// --- Entities ------------------------------------------------------------------------

// Writes to against the base from; a null to writes the removal of from.
void MSG_WriteEntityDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const EntityNetState *from,
                          const EntityNetState *to, bool force);
// Records what MSG_WriteEntityDelta writes after the entity's number (to
// non-null); false when it writes nothing at all.
bool MSG_RecordEntityDelta(DeltaRecording *rec, int time, const EntityNetState *from, const EntityNetState *to,
                           bool force);
// Reads one entity whose number the caller has read (MSG_ReadEntityNumber,
// 10 bits); returns 1 when it was removed.
int MSG_ReadDeltaEntity(MsgBuffer *msg, int time, const EntityNetState *from, EntityNetState *to, int number);

void MSG_WriteDeltaArchivedEntity(const DeltaWriteContext *ctx, MsgBuffer *msg, int time,
                                  const EntitySnapshotRecord *from, const EntitySnapshotRecord *to, bool force);
int MSG_ReadDeltaArchivedEntity(MsgBuffer *msg, int time, const EntitySnapshotRecord *from, EntitySnapshotRecord *to,
                                int number);

// --- Players -------------------------------------------------------------------------

// A null from is a base of zeros.
void MSG_WritePlayerStateDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const PlayerNetState *from,
                               const PlayerNetState *to);
// MSG_WritePlayerStateDelta for a caller that knows parts of the two states
// to hold the same bytes (same: PS_SAME_ flags, 0 for none): it writes the
// same bits without comparing those parts.
constexpr int PS_SAME_WEAPON_ARRAYS = 1;  // ammo, ammoclip, overheat, and heatpercent with no NaN in it
constexpr int PS_SAME_TAIL = 2;           // objectives, weapon models and both hud arrays
void MSG_WritePlayerStateDeltaKnowing(const DeltaWriteContext *ctx, MsgBuffer *msg, int time,
                                      const PlayerNetState *from, const PlayerNetState *to, int same);
// predicted: 1 for states coded with the prediction shortcuts (network
// snapshots), 0 for the archive.  to starts as a copy of the base.
void MSG_ReadDeltaPlayerState(MsgBuffer *msg, int time, const PlayerNetState *from, PlayerNetState *to, bool predicted);

// Null from: zeros.  Null to: the removal of from.  Each record leads with a 1 bit.
void MSG_WriteClientStateDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const ClientNetInfo *from,
                               const ClientNetInfo *to, bool force);
// The caller has read the leading bit and the number (6 bits); returns 1 when removed.
int MSG_ReadDeltaClientState(MsgBuffer *msg, int time, const ClientNetInfo *from, ClientNetInfo *to, int number);

// An array of at most count (31) hud elements; a null from is zeros.
void MSG_WriteDeltaHudElems(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const hudelem *from,
                            const hudelem *to, int count);
void MSG_ReadDeltaHudElems(MsgBuffer *msg, int time, const hudelem *from, hudelem *to, int count);
