// Destructible entities: the instance pool, the stage rule, the model list a
// destructible shows, the disabled piece labels, piece damage and the
// game-state section of damaged destructibles.
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"

#include "animation/animation.h"
#include "database/db_records.h"
#include "game/g_world.h"
#include "network/msg.h"
#include "playersim/bg_events.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_memfile.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int SCRIPT_INSTANCE = 0;
constexpr int CS_DESTRUCTIBLE_NAMES = 2963;
constexpr int CONFIGSTRING_BUFFER = 1024;
constexpr uint32_t ENTITY_FLAG_DESTRUCTIBLE = 0x20000;
// Set in an instance's flags once its piece healths have been filled in. While it is clear, the
// next model list build puts each piece back to its full health.
constexpr uint32_t INSTANCE_HEALTH_SET = 0x2;
constexpr uint32_t INSTANCE_FLAG_1 = 0x1;
// A burn at least this many milliseconds after the recorded start counts as a new one only when
// the gap is greater, not equal.
constexpr int BURN_RESTART_MS = 30000;
constexpr int GAMESTATE_MAX_WRITTEN = 32;
constexpr int MAX_ATTACHED = 19;

DestructibleState instances[DESTRUCTIBLE_MAX_INSTANCES];
int instancesInUse;
// Only the first disabledLabelCount entries count. Whatever lies beyond them is left over and is
// not read.
ScriptString disabledLabels[DESTRUCTIBLE_MAX_DISABLED_LABELS];
int disabledLabelCount;
// The single result buffer of Destructible_ReadState. Each read starts it over, so a pointer from
// Destructible_ReadBlock shows the latest read.
DestructibleReadBlock readBlock;

// Runs at program start, because zeroed static memory is not yet an empty pool: a slot is free
// only when its entity holds DESTRUCTIBLE_FREE_ENTITY.
struct PoolInit
{
    PoolInit() { Destructible_ResetPool(); }
} poolInit;

// Gives null for a stage outside the table, so callers can pass in the -1 of a piece that is gone
// and need only test the pointer.
const DestructibleStage *StageRecord(const DestructiblePiece &piece, int stage)
{
    return stage >= 0 && stage < DESTRUCTIBLE_STAGE_COUNT ? &piece.stages[stage] : nullptr;
}

bool StageExplosiveOnly(const DestructiblePiece &piece, int stage)
{
    const DestructibleStage *record = StageRecord(piece, stage);
    return record && (record->explosiveDamageOnly & DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY);
}

// Piece 0 follows its own rule when the models run out, so the index has to decide the last
// argument. Calls that work from an instance should come through here to keep that rule in one
// place.
int PieceStage(const DestructibleDef *def, int index, int health)
{
    return Destructible_GetPieceStage(&def->pieces[index], health, index == 0);
}

float ShieldingShare() { return Dvar_GetFloat(vehicle_damage_max_shielding); }

void Copy3(const float *a, float *out)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

void Zero3(float *out) { out[0] = out[1] = out[2] = 0.0f; }

float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Sub3(const float *a, const float *b, float *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// The stage masks are taken from the health at the time of the call, so damage must be applied
// before the event is spawned for it to carry the new stages. A null dir is sent as a zero vector.
void SpawnHitEvent(gentity *ent, int event, const float *point, const float *dir, int mod)
{
    gentity *tempEnt = G_SpawnEventEntity(point, event);
    if (!tempEnt || !ent->destructible)
        return;
    tempEnt->s.otherEntityNum = ent->s.number;
    Copy3(point, tempEnt->s.lerp.pos.trBase);
    if (dir)
        Copy3(dir, tempEnt->s.lerp.pos.trDelta);
    else
        Zero3(tempEnt->s.lerp.pos.trDelta);
    Zero3(tempEnt->s.lerp.apos.trBase);
    Zero3(tempEnt->s.lerp.apos.trDelta);
    tempEnt->s.un1.meansOfDeath = mod & 0xff;
    uint32_t masks[DESTRUCTIBLE_STAGE_COUNT];
    Destructible_GetStageMasks(ent->destructible, masks);
    // One word per stage, with bit i set for piece i. Destructible_HealthFromStageMasks turns the
    // same layout back into health.
    for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; s++)
        tempEnt->s.lerp.u.anonymous.data[s] = static_cast<int32_t>(masks[s]);
}

bool DamagePiece(gentity *ent, int index, int damage, const float *point, const float *dir, int mod, bool propagate,
                 gentity *attacker, int depth);

}  // namespace

// --- Pool and queries -------------------------------------------------------------------------

void Destructible_ResetPool()
{
    // Clearing by memset needs DestructibleState to stay a plain type without constructors or
    // owned members. The definitions and constraint sets are dropped, not released.
    std::memset(instances, 0, sizeof(instances));
    for (DestructibleState &instance : instances)
        instance.entity = DESTRUCTIBLE_FREE_ENTITY;
    instancesInUse = 0;
}

DestructibleState *Destructible_GetSlotOneBased(int n)
{
    return n >= 1 && n <= DESTRUCTIBLE_MAX_INSTANCES ? &instances[n - 1] : nullptr;
}

// The pointer must point into the pool, since the result is plain pointer subtraction. The index
// counts from 0, unlike the number that Destructible_GetSlotOneBased takes.
int Destructible_SlotIndex(const DestructibleState *instance) { return static_cast<int>(instance - instances); }

int Destructible_InUseCount() { return instancesInUse; }

DestructibleState *Destructible_FindByEntity(int entityNumber)
{
    // A slot restored from a save has its entity but no definition, so it is not found until a
    // model list build has looked the definition up.
    for (DestructibleState &instance : instances)
        if (instance.entity == entityNumber && instance.def)
            return &instance;
    return nullptr;
}

// Walks the stages from intact to worst and takes the first whose lower limit the health still
// reaches. With full health 100 and breakHealth 0.75 then 0.25, health 80 gives stage 0, 75 still
// gives 0, 74 gives 1, and 20 goes on to the third stage. The limits must fall from stage to stage
// for the later ones to be reachable.
int Destructible_GetPieceStage(const DestructiblePiece *piece, int health, bool isPiece0)
{
    const float h = static_cast<float>(health);
    const float full = static_cast<float>(piece->health);
    for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; s++)
    {
        // A stage without a model ends the piece's stages: piece 0 stays in
        // its last one, any other piece is gone.
        const DestructibleStage &stage = piece->stages[s];
        if (!stage.model)
            return isPiece0 ? s - 1 : -1;
        if (h >= full * stage.breakHealth)
            return s;
    }
    // Every stage has a model, yet the health is below the last limit. This gives -1 for piece 0
    // too, unlike the early end above.
    return -1;
}

// Returns the first match, so of several pieces with one label only the lowest index is found. A
// null definition gives -1.
int DestructibleDef_FindPieceIndex(const DestructibleDef *def, uint32_t label)
{
    for (int i = 0; def && i < def->numPieces; i++)
        if (def->pieces[i].pieceLabel == label)
            return i;
    return -1;
}

bool DestructibleDef_HasPieceLabel(const DestructibleDef *def, uint32_t label)
{
    return DestructibleDef_FindPieceIndex(def, label) >= 0;
}

uint32_t DestructibleDef_GetPieceLabel(const DestructibleDef *def, int index)
{
    return def && index >= 0 && index < def->numPieces ? def->pieces[index].pieceLabel : 0;
}

// The -1 for a bad index or a null definition is also what a destroyed piece has as its current
// health, so the two cannot be told apart by the number alone.
int DestructibleDef_GetPieceMaxHealth(const DestructibleDef *def, int index)
{
    return def && index >= 0 && index < def->numPieces ? def->pieces[index].health : -1;
}

int Destructible_GetPieceHealth(const DestructibleState *instance, int index)
{
    return instance && instance->def && index >= 0 && index < instance->def->numPieces ? instance->health[index] : -1;
}

DestructibleDef *Destructible_GetDef(const DestructibleState *instance) { return instance ? instance->def : nullptr; }

int Destructible_GetNumPieces(const DestructibleState *instance)
{
    return instance && instance->def ? instance->def->numPieces : 0;
}

uint32_t Destructible_GetFlag1(const DestructibleState *instance) { return instance->flags & INSTANCE_FLAG_1; }

// Only the index is checked here; the instance must not be null.
void *Destructible_GetConstraintSet(const DestructibleState *instance, int index)
{
    return index >= 0 && index < DESTRUCTIBLE_MAX_PIECES ? instance->constraintSets[index] : nullptr;
}

phys_body *Destructible_WorldFixedBody() { return phys_world_fixed_body(); }

// Counts the stages before the first one without a model. A piece with a model in every stage
// gives -1, not the table size.
int DestructiblePiece_CountStages(const DestructiblePiece *piece)
{
    for (int s = 0; s < DESTRUCTIBLE_STAGE_COUNT; s++)
        if (!piece->stages[s].model)
            return s;
    return -1;
}

// Compares stages, not health. A piece of 100 whose first limit is 0.5 counts as undamaged at 60,
// and as damaged at 49. Destructible_WriteGameState uses this to choose what to send.
bool Destructible_IsDamaged(const DestructibleState *instance)
{
    const DestructibleDef *def = instance->def;
    for (int i = 0; def && i < def->numPieces; i++)
        if (PieceStage(def, i, def->pieces[i].health) != PieceStage(def, i, instance->health[i]))
            return true;
    return false;
}

void Destructible_GetStageMasks(const DestructibleState *instance, uint32_t masks[DESTRUCTIBLE_STAGE_COUNT])
{
    std::fill(masks, masks + DESTRUCTIBLE_STAGE_COUNT, 0u);
    const DestructibleDef *def = instance->def;
    for (int i = 0; def && i < def->numPieces; i++)
    {
        const int stage = PieceStage(def, i, instance->health[i]);
        // A piece that is gone sets no bit in any mask, and that absence is how the reader knows
        // it. The shift also limits a definition to 32 pieces.
        if (stage >= 0)
            masks[stage] |= 1u << i;
    }
}

// Rebuilds a health that falls in the marked stage; the exact value is lost. For a piece of 100
// with a first limit of 0.5, a bit in masks[1] gives 50 - 1 = 49, the highest health below stage
// 0, even if the real one was 30. No bit at all gives -1.
int Destructible_HealthFromStageMasks(const uint32_t masks[DESTRUCTIBLE_STAGE_COUNT], const DestructiblePiece *piece,
                                      int index)
{
    if (masks[0] & (1u << index))
        return piece->health;
    for (int s = 1; s < DESTRUCTIBLE_STAGE_COUNT; s++)
        if (masks[s] & (1u << index))
            return Math_DamageToInt(static_cast<float>(piece->health) * piece->stages[s - 1].breakHealth) - 1;
    return -1;
}

// --- Disabled labels --------------------------------------------------------------------------

bool Destructible_IsLabelDisabled(uint32_t label)
{
    // A label of 0 means that the piece has none, so it never counts as disabled.
    if (!label)
        return false;
    for (int i = 0; i < disabledLabelCount; i++)
        if (disabledLabels[i] == label)
            return true;
    return false;
}

void Destructible_DisablePiecesByLabel(uint32_t label)
{
    if (Destructible_IsLabelDisabled(label))
        return;
    // The list is a fixed ten; a further label is refused rather than
    // written past its end.
    if (disabledLabelCount >= DESTRUCTIBLE_MAX_DISABLED_LABELS)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_DONTFILTER,
                                "ERROR: no more than %d destructible piece labels can be disabled\n",
                                DESTRUCTIBLE_MAX_DISABLED_LABELS);
        return;
    }
    // The label must be in the list before the entities are rebuilt below, or a model list built
    // during the loop would still show the piece.
    disabledLabels[disabledLabelCount++] = static_cast<ScriptString>(label);
    for (DestructibleState &instance : instances)
    {
        // Free slots are passed over first. A slot without a definition has no labels to match, as
        // the lookup accepts null.
        if (instance.entity == DESTRUCTIBLE_FREE_ENTITY || !DestructibleDef_HasPieceLabel(instance.def, label))
            continue;
        if (instance.entity >= 0 && instance.entity < MAX_GENTITIES)
            G_RebuildEntityDObj(&g_entities[instance.entity]);
    }
}

// Only the count is reset and no entity is rebuilt. A piece that a model list build has already
// set to -1 keeps that health, because INSTANCE_HEALTH_SET stops the refill.
void Destructible_EnableAllPieces() { disabledLabelCount = 0; }

// --- Model list and freeing -------------------------------------------------------------------

DestructibleState *Destructible_AllocSlot()
{
    DestructibleState *instance = nullptr;
    for (DestructibleState &slot : instances)
    {
        if (slot.entity == DESTRUCTIBLE_FREE_ENTITY)
        {
            instance = &slot;
            break;
        }
    }
    // The lines below use the pointer without a test, so they depend on this error not returning.
    if (!instance)
        Com_RaiseError(ERR_DROP, "\x15Ran out of destructibles Max is %d", DESTRUCTIBLE_MAX_INSTANCES);
    instancesInUse++;
    instance->burnStartTime = 0;
    instance->bytes[0] = 0;
    return instance;
}

// Adds the models of the shown pieces to the count entries already in the list and returns the new
// count. It is also where an entity first gets its instance, and where an instance restored from a
// save gets its definition back. Entities without the destructible flag, players and player
// corpses keep their list as it is.
int Destructible_BuildModelList(gentity *ent, DObjModelEntry *models, int count, int capacity)
{
    if (!(static_cast<uint32_t>(ent->s.lerp.eFlags) & ENTITY_FLAG_DESTRUCTIBLE) || ent->s.eType == ET_PLAYER ||
        ent->s.eType == ET_PLAYER_CORPSE)
        return count;
    DestructibleState *instance = ent->destructible;
    if (instance && instance->def)
    {
        instance->entity = ent->s.number;
    }
    else
    {
        char name[CONFIGSTRING_BUFFER];
        SV_GetConfigstring(CS_DESTRUCTIBLE_NAMES + ent->s.un1.destructibleIndex, name, sizeof(name));
        // The definition is found by the name in the configstring for the entity's index. An
        // instance that already exists takes even a null result, so a later build tries again.
        DestructibleDef *def = DestructibleDef_FindOrLoad(name);
        if (instance)
            instance->def = def;
        if (!def)
            return count;
        if (!instance)
        {
            instance = Destructible_AllocSlot();
            instance->def = def;
            // Only a new instance sets the entity's health from piece 0. A restored one leaves the
            // entity's health alone.
            ent->health = def->pieces[0].health;
            ent->destructible = instance;
        }
        instance->entity = ent->s.number;
    }
    const DestructibleDef *def = instance->def;
    for (int i = 0; i < def->numPieces; i++)
    {
        const DestructiblePiece &piece = def->pieces[i];
        // Filled once per instance, so later builds keep the damage, and restored instances keep
        // their saved health because the flag is saved with them. The clamp makes the value fit
        // the 16-bit field.
        if (!(instance->flags & INSTANCE_HEALTH_SET))
        {
            instance->health[i] = static_cast<int16_t>(std::clamp(piece.health, -1, 32767));
            instance->pieceTimes[i] = {};
        }
        if (piece.pieceLabel && Destructible_IsLabelDisabled(piece.pieceLabel))
        {
            // A disabled piece is treated as gone, not just hidden, so queries and damage see it
            // at -1 as well.
            instance->health[i] = -1;
            continue;
        }
        const int stage = PieceStage(def, i, instance->health[i]);
        const DestructibleStage *record = StageRecord(piece, stage);
        if (!record || !record->model)
            continue;
        // Piece 0 is the body, so it replaces the model in entry 0 instead of adding an entry. The
        // other pieces may then fall back on a bone of that new model, which is why it has to come
        // first.
        if (i == 0)
        {
            if (count > 0)
                models[0].model = record->model;
            continue;
        }
        // When the list is full the loop still goes on, so that the remaining pieces get their
        // health set before the flag is raised below.
        if (count >= capacity)
            continue;
        uint16_t bone = 0;
        // A piece without an attach bone of its own hangs on the first bone of the body model, or
        // on 0 if that model has no bone names.
        if (piece.attachBone)
            bone = piece.attachBoneName;
        else if (count > 0 && models[0].model && models[0].model->numBones && models[0].model->boneNames)
            bone = models[0].model->boneNames[0];
        models[count++] = {record->model, bone, 0};
    }
    ent->takedamage = 1;
    instance->flags |= INSTANCE_HEALTH_SET;
    return count;
}

// Puts the slot back in the pool. The entity's pointer to it is not cleared here, so the caller
// has to drop it. Health is left as it is, since clearing the flags makes the next user's first
// build fill it in again.
void Destructible_Free(DestructibleState *instance)
{
    if (!instance)
        return;
    for (void *&set : instance->constraintSets)
        set = nullptr;
    // Counts down only for a slot that was in use, so freeing the same one twice does not lower
    // the count twice.
    if (instance->entity != DESTRUCTIBLE_FREE_ENTITY || instance->def)
        instancesInUse--;
    instance->entity = DESTRUCTIBLE_FREE_ENTITY;
    instance->def = nullptr;
    instance->burnStartTime = 0;
    instance->flags = 0;
    instance->bytes[0] = 0;
}

// --- Model and bone lookups ------------------------------------------------------------------

int Destructible_FindPieceByModel(const DestructibleState *instance, const DObj *dobj, int modelIndex)
{
    const DestructibleDef *def = instance->def;
    if (!def || modelIndex < 0 || modelIndex >= DObj_GetNumModels(dobj))
        return -1;
    const XModel *model = DObj_ModelAt(dobj, modelIndex);
    if (!model)
        return -1;
    for (int i = 0; i < def->numPieces; i++)
    {
        const DestructibleStage *record = StageRecord(def->pieces[i], PieceStage(def, i, instance->health[i]));
        if (record && record->model == model)
            return i;
    }
    return -1;
}

uint32_t Destructible_HitPieceFlags(const DestructibleState *instance, const DObj *dobj, int modelIndex)
{
    const int piece = Destructible_FindPieceByModel(instance, dobj, modelIndex);
    if (piece < 0)
        return 0;
    const uint32_t label = instance->def->pieces[piece].pieceLabel;
    // The label is tested for 0 first, so a piece without a label cannot match a constant that is
    // itself 0.
    if (label && (label == scr_const.left_tread || label == scr_const.right_tread))
        return DESTRUCTIBLE_HIT_TREAD;
    if (label && label == scr_const.tank_armor)
        return DESTRUCTIBLE_HIT_ARMOR;
    return 0;
}

// Searches the attached models only. The 0 it returns when none has the bone is also the index of
// the body model, so callers get the body as the fallback.
int Destructible_FindBoneModel(const DObj *dobj, uint32_t boneName)
{
    const int numModels = DObj_GetNumModels(dobj);
    for (int i = 1; i < numModels; i++)
    {
        int bone = 0;
        if (Destructible_FindBoneIndex(DObj_ModelAt(dobj, i), boneName, 0, &bone))
            return i;
    }
    return 0;
}

// Gives the bone's place in the whole skeleton by adding base, the number of bones before this
// model. On failure out is left unchanged.
bool Destructible_FindBoneIndex(const XModel *model, uint32_t boneName, int base, int *out)
{
    if (!model || !model->boneNames)
        return false;
    for (int i = 0; i < model->numBones; i++)
    {
        if (model->boneNames[i] == boneName)
        {
            *out = base + i;
            return true;
        }
    }
    return false;
}

// --- Save state -------------------------------------------------------------------------------

namespace
{
// What a saved instance holds, in this order, little-endian, zero-filled to
// the record size: entity, piece health, piece times, burn start, the two
// bytes and the flags.  The definition and constraint sets are not saved.
template <typename T>
void PutField(uint8_t *&at, const T &value)
{
    std::memcpy(at, &value, sizeof(value));
    at += sizeof(value);
}
template <typename T>
void GetField(const uint8_t *&at, T &value)
{
    std::memcpy(&value, at, sizeof(value));
    at += sizeof(value);
}
static_assert(sizeof(int32_t) + sizeof(DestructibleState::health) + sizeof(DestructibleState::pieceTimes) +
                  sizeof(int32_t) + 2 + sizeof(uint32_t) <=
              DESTRUCTIBLE_SAVE_RECORD_SIZE);
}  // namespace

// Writes the slot number and then a record of fixed size. The slot number is kept so that the
// instance returns to the same place in the pool.
void Destructible_WriteSaveRecord(MemFile *file, int slot, const DestructibleState *record)
{
    uint8_t bytes[DESTRUCTIBLE_SAVE_RECORD_SIZE] = {};
    uint8_t *at = bytes;
    PutField(at, record->entity);
    PutField(at, record->health);
    PutField(at, record->pieceTimes);
    PutField(at, record->burnStartTime);
    PutField(at, record->bytes);
    PutField(at, record->flags);
    const int32_t number = slot;
    MemFile_WriteData(file, sizeof(number), &number);
    MemFile_WriteData(file, sizeof(bytes), bytes);
}

void Destructible_WriteSaveState(MemFile *file)
{
    // The count of the records that follow, so that the reader takes each.
    const int32_t count = static_cast<int32_t>(
        std::count_if(std::begin(instances), std::end(instances),
                      [](const DestructibleState &instance) { return instance.entity != DESTRUCTIBLE_FREE_ENTITY; }));
    MemFile_WriteData(file, sizeof(count), &count);
    // Must use the same test as the count above, or the reader would take too few or too many
    // records.
    for (int i = 0; i < DESTRUCTIBLE_MAX_INSTANCES; i++)
        if (instances[i].entity != DESTRUCTIBLE_FREE_ENTITY)
            Destructible_WriteSaveRecord(file, i, &instances[i]);
}

bool Destructible_ReadSaveState(MemFile *file)
{
    int32_t count = 0;
    MemFile_ReadData(file, sizeof(count), &count);
    // The count is checked before it drives the loop. A failed read leaves it at 0, so the file's
    // own flag has to be tested as well.
    if (file->failed || count < 0 || count > DESTRUCTIBLE_MAX_INSTANCES)
        return false;
    for (int n = 0; n < count; n++)
    {
        int32_t slot = -1;
        uint8_t bytes[DESTRUCTIBLE_SAVE_RECORD_SIZE];
        MemFile_ReadData(file, sizeof(slot), &slot);
        MemFile_ReadData(file, sizeof(bytes), bytes);
        if (file->failed || slot < 0 || slot >= DESTRUCTIBLE_MAX_INSTANCES)
            return false;
        // Starting from zero leaves the definition and constraint sets null, and the null
        // definition is what makes the next model list build look it up.
        DestructibleState record = {};
        const uint8_t *at = bytes;
        GetField(at, record.entity);
        GetField(at, record.health);
        GetField(at, record.pieceTimes);
        GetField(at, record.burnStartTime);
        GetField(at, record.bytes);
        GetField(at, record.flags);
        // DESTRUCTIBLE_FREE_ENTITY itself is accepted as the upper end of the range; such a slot
        // is simply not counted below.
        if (record.entity < 0 || record.entity > DESTRUCTIBLE_FREE_ENTITY)
            return false;
        // The next model-list build looks the definition up again; the
        // constraint sets are made anew.
        instances[slot] = record;
    }
    // Counted over the whole pool instead of taken from the file, because slots that the file does
    // not name keep what they held.
    instancesInUse = 0;
    for (const DestructibleState &instance : instances)
        if (instance.entity != DESTRUCTIBLE_FREE_ENTITY)
            instancesInUse++;
    return true;
}

// --- Game state -------------------------------------------------------------------------------

void Destructible_WriteGameState(MsgBuffer *msg)
{
    int written = 0;
    for (int slot = 0; slot < DESTRUCTIBLE_MAX_INSTANCES && written < GAMESTATE_MAX_WRITTEN; slot++)
    {
        const DestructibleState &instance = instances[slot];
        if (instance.entity == DESTRUCTIBLE_FREE_ENTITY || !instance.def || !Destructible_IsDamaged(&instance))
            continue;
        const int pieces = instance.def->numPieces;
        MSG_WriteInt16(msg, instance.entity);
        MSG_WriteUInt8(msg, pieces);
        for (int i = 0; i < pieces; i++)
            MSG_WriteInt16(msg, instance.health[i]);
        written++;
    }
    // Written even when nothing is damaged, as the reader has no count and goes on until it meets
    // this value.
    MSG_WriteInt16(msg, DESTRUCTIBLE_FREE_ENTITY);
}

int Destructible_ReadState(MsgBuffer *msg, int)
{
    readBlock.count = 0;
    for (;;)
    {
        const int entity = MSG_ReadInt16(msg);
        if (entity == DESTRUCTIBLE_FREE_ENTITY || msg->overflowed)
            break;
        const int pieces = MSG_ReadUInt8(msg);
        // A section of more entries or pieces than the block holds (or a
        // cut-off one) stops the read instead of writing past the block.
        if (readBlock.count >= DESTRUCTIBLE_READ_MAX_ENTRIES || pieces < 0 || pieces > DESTRUCTIBLE_MAX_PIECES)
            break;
        DestructibleReadEntry &entry = readBlock.entries[readBlock.count];
        entry.pieceCount = static_cast<uint8_t>(pieces);
        entry.entity = static_cast<uint16_t>(entity);
        for (int i = 0; i < pieces; i++)
            entry.health[i] = static_cast<int16_t>(MSG_ReadInt16(msg));
        if (msg->overflowed)
            break;
        // Counted only once the whole entry has been read, so an entry cut off halfway stays
        // outside the valid part of the block.
        readBlock.count++;
    }
    return DESTRUCTIBLE_FREE_ENTITY;
}

const DestructibleReadBlock *Destructible_ReadBlock() { return &readBlock; }

// --- Damage -----------------------------------------------------------------------------------

namespace
{
// Applies damage to one piece, then to the pieces that hang on it. True means that this piece
// itself changed stage, which callers take as the sign to send a hit event and rebuild the models.
// The entity must have an instance with a definition and the index must be valid; the callers
// check both.
bool DamagePiece(gentity *ent, int index, int damage, const float *point, const float *dir, int mod, bool propagate,
                 gentity *attacker, int depth)
{
    DestructibleState *instance = ent->destructible;
    const DestructibleDef *def = instance->def;
    const DestructiblePiece &piece = def->pieces[index];
    const int oldHealth = instance->health[index];
    const int oldStage = PieceStage(def, index, oldHealth);
    // In 32 bits, so that a huge hit cannot wrap round into a heal.
    int newHealth = std::clamp(oldHealth - damage, -1, 32767);
    int newStage = PieceStage(def, index, newHealth);
    if (mod != MOD_GRENADE_SPLASH && mod != MOD_PROJECTILE_SPLASH && mod != MOD_EXPLOSIVE)
    {
        // Such a stage takes nothing from other kinds of damage. Returning here also means that
        // nothing is passed on to the child pieces.
        if (StageExplosiveOnly(piece, oldStage))
            return false;
        if (newStage > oldStage)
        {
            // A hit that moves on to later stages stops at the first explosive-only one, with
            // health one above that stage's lower limit. Take a piece of 100 with limits 0.75, 0.5
            // and 0.25 whose stage 1 is explosive-only: a bullet hit of 60 would leave 40 in stage
            // 2, but the health becomes 50 + 1 = 51 and the stage 1.
            for (int s = oldStage + 1; s <= newStage; s++)
            {
                if (StageExplosiveOnly(piece, s))
                {
                    const float threshold = static_cast<float>(piece.health) * piece.stages[s].breakHealth;
                    newHealth = std::clamp(Math_DamageToInt(threshold) + 1, -1, 32767);
                    newStage = PieceStage(def, index, newHealth);
                    break;
                }
            }
        }
    }
    instance->health[index] = static_cast<int16_t>(newHealth);
    bool changed = false;
    if (newStage != oldStage)
    {
        changed = true;
        // The notify comes from the stage being left. A hit that takes a piece from stage 0
        // straight to stage 2 sends only the one of stage 0.
        const DestructibleStage *record = StageRecord(piece, oldStage);
        if (record && record->breakNotify && record->breakNotify[0])
        {
            if (attacker)
            {
                if (ent->vehicle)
                    G_NotifyEntity(attacker, scr_const.immobilized_tank, 0);
                // The number given to the notify must equal the values pushed before it: attacker
                // and string make 2 here, the string alone makes 1 below. The tank notify takes
                // none, so it goes out before anything is pushed.
                Scr_PushEntity(attacker->s.number, SCRIPT_CLASS_ENTITY, SCRIPT_INSTANCE, 0);
                Scr_PushString(record->breakNotify, SCRIPT_INSTANCE);
                G_NotifyEntity(ent, scr_const.broken, 2);
            }
            else
            {
                Scr_PushString(record->breakNotify, SCRIPT_INSTANCE);
                G_NotifyEntity(ent, scr_const.broken, 1);
            }
        }
        if (index == 0)
            ent->s.loopSound = 0;
    }
    if (mod == MOD_BURNED)
    {
        instance->pieceTimes[index].burnTime = level.time;
        // With a recorded start of 5000, a burn at 40000 is 35000 later and moves the start to
        // 40000; one at 20000 leaves it alone.
        if (level.time - instance->burnStartTime > BURN_RESTART_MS)
            instance->burnStartTime = level.time;
    }
    // Every piece names piece 0 as its parent unless told otherwise, piece 0
    // included: a piece never passes damage to itself, and the chain stops
    // after as many links as there are pieces, so a loop cannot run on.
    if (propagate && depth < DESTRUCTIBLE_MAX_PIECES)
    {
        for (int q = 0; q < def->numPieces; q++)
        {
            const DestructiblePiece &child = def->pieces[q];
            if (q == index || child.parentPiece != index)
                continue;
            // Each child takes its share of the damage that came in, not of the health this piece
            // lost. A hit of 40 with parentDamage 0.5 passes on 20, and the child's own children
            // get their share of that 20.
            const int passed = Math_DamageToInt(static_cast<float>(damage) * child.parentDamage);
            if (passed != 0)
                DamagePiece(ent, q, passed, point, dir, mod, true, attacker, depth + 1);
        }
    }
    return changed;
}
}  // namespace

// The checked way in for other code. It starts the chain at depth 0 and leaves the hit event and
// the rebuild to the caller.
bool Destructible_DamagePiece(gentity *ent, int piece, int damage, const float *point, const float *dir, int mod,
                              bool propagate, gentity *attacker)
{
    if (!ent->destructible || !ent->destructible->def || piece < 0 || piece >= ent->destructible->def->numPieces)
        return false;
    return DamagePiece(ent, piece, damage, point, dir, mod, propagate, attacker, 0);
}

void Destructible_SpawnBulletHitEvent(gentity *ent, const float *point, const float *dir, int mod)
{
    SpawnHitEvent(ent, EV_DESTRUCTIBLE_BULLET_HIT, point, dir, mod);
}

void Destructible_SpawnExplosionHitEvent(gentity *ent, const float *point, int mod)
{
    SpawnHitEvent(ent, EV_DESTRUCTIBLE_EXPLOSION_HIT, point, nullptr, mod);
}

// Turns a model index from a hit back into a piece index. It works from current health, so it must
// run before the hit is applied and only with models built for that health. The entity must have
// an instance.
bool Destructible_PieceFromModelIndex(const gentity *ent, const DestructibleDef *def, int modelIndex, int *piece)
{
    // Entry 0 shows piece 0; after the entity's attached models come the
    // shown pieces in order, skipping those whose stage has no model.
    int c = 0;
    if (modelIndex != 0)
    {
        const DestructibleState *instance = ent->destructible;
        int attached = 0;
        while (attached < MAX_ATTACHED && ent->attachedModels[attached])
            attached++;
        c = modelIndex - attached;
        // Each piece without a model moves the result up by one until the loop reaches it. With
        // one attached model, model index 2 and piece 1 gone, c starts at 1, becomes 2 at piece 1,
        // and the loop stops at piece 2, the first one shown.
        for (int i = 1; i < def->numPieces; i++)
        {
            const int stage = PieceStage(def, i, instance->health[i]);
            const DestructibleStage *record = StageRecord(def->pieces[i], stage);
            if (!record || !record->model)
                c++;
            if (i == c)
                break;
        }
        if (c < 0 || c >= def->numPieces)
            return false;
    }
    *piece = c;
    return true;
}

// Applies a hit to the piece behind the model index hitPart and returns how much of it the entity
// itself should take. The pieces lose their health here; the entity's health is left to the
// caller.
int Destructible_Damage(gentity *ent, gentity *attacker, const float *dirIn, const float *point, int damage, int mod,
                        int hitPart, uint32_t)
{
    DestructibleState *instance = ent->destructible;
    if (!instance || !instance->def || instance->def->clientOnly)
        return 0;
    const DestructibleDef *def = instance->def;
    float dir[3] = {0.0f, 0.0f, 1.0f};
    // A missing or almost zero direction leaves the upward default, so the normalising below has a
    // usable length.
    if (dirIn && Dot3(dirIn, dirIn) >= 0.001f)
        Copy3(dirIn, dir);
    if (mod == MOD_GRENADE || mod == MOD_PROJECTILE || mod == MOD_IMPACT)
        Math_NormalizeVec3(dir, dir);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float *at = point ? point : origin;

    if (mod == MOD_BURNED)
    {
        // Burning has no range to draw from at 0 or less: nothing burns.
        if (damage <= 0)
            return damage;
        // Every piece draws its own amount from 1 to damage, so a burn of 10 costs each between 1
        // and 10. Nothing is passed from parent to child, since each piece is already hit
        // directly. The entity takes the full amount.
        bool changed = false;
        for (int i = 0; i < def->numPieces; i++)
            changed |= DamagePiece(ent, i, std::rand() % damage + 1, at, dir, mod, false, attacker, 0);
        if (changed)
        {
            Destructible_SpawnBulletHitEvent(ent, at, dir, MOD_BURNED);
            G_RebuildEntityDObj(ent);
        }
        return damage;
    }

    int c = 0;
    if (!Destructible_PieceFromModelIndex(ent, def, hitPart, &c))
        return 0;
    const DestructiblePiece &piece = def->pieces[c];
    // Chooses the scale only. DamagePiece has its own list for explosive-only stages, so a direct
    // MOD_GRENADE hit uses the explosive scale but is still held back by such a stage.
    const bool explosive = mod == MOD_GRENADE || mod == MOD_PROJECTILE || mod == MOD_EXPLOSIVE;
    const int scaled = Math_DamageToInt(static_cast<float>(damage) *
                                        (explosive ? piece.explosiveDamageScale : piece.bulletDamageScale));
    // A piece with no positive share of its own uses what the shielding dvar leaves over. With the
    // dvar at 0.75 the share is 0.25, so a scaled hit of 40 gives the entity 10.
    float share = piece.damageEntity;
    if (!(share > 0.0f))
        share = std::max(0.0f, 1.0f - ShieldingShare());
    if (DamagePiece(ent, c, scaled, at, dir, mod, true, attacker, 0))
    {
        Destructible_SpawnBulletHitEvent(ent, at, dir, mod);
        G_RebuildEntityDObj(ent);
    }
    return Math_DamageToInt(share * static_cast<float>(scaled));
}

// Takes a piece index, not a model index, and scale is the damage before the piece's bullet
// factor. No attacker is known here, so a break sends its notify with the string alone. The
// direction and the point are used as given and must not be null.
void Destructible_BulletDamage(gentity *ent, const float *dirIn, const float *point, float scale, int mod, int piece)
{
    DestructibleState *instance = ent->destructible;
    if (!instance || !instance->def || piece < 0 || piece >= instance->def->numPieces || instance->def->clientOnly)
        return;
    float dir[3];
    Math_NormalizeVec3(dirIn, dir);
    const int damage = Math_DamageToInt(scale * instance->def->pieces[piece].bulletDamageScale);
    if (DamagePiece(ent, piece, damage, point, dir, mod, true, nullptr, 0))
    {
        Destructible_SpawnBulletHitEvent(ent, point, dir, mod);
        G_RebuildEntityDObj(ent);
    }
}

namespace
{
// The world position of a piece for a blast at origin; false when its bone
// cannot be found.
bool PiecePosition(gentity *ent, const DestructiblePiece &piece, int index, const float *origin, float *out)
{
    if (piece.attachBone && piece.attachBoneName)
    {
        const BoneMatrix *bone = G_EntityTagMatrix(ent, piece.attachBoneName);
        if (!bone)
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_DONTFILTER,
                "ERROR: expected bone not found for destructible while calculating radius damage\n");
            return false;
        }
        float frame[4][3];
        G_BoneMatrixToWorld(ent, bone, frame);
        float local[3] = {0.0f, 0.0f, 0.0f};
        // The bounds are those of the intact model, whatever stage the piece is in now. Without
        // that model the point stays at the bone itself.
        if (const XModel *model = piece.stages[0].model)
        {
            if (ent->vehicle)
            {
                // The point of the bounds nearest to the blast, in the bone's frame.
                float delta[3];
                Sub3(origin, frame[3], delta);
                for (int k = 0; k < 3; k++)
                    local[k] = std::clamp(Dot3(delta, frame[k]), model->mins[k], model->maxs[k]);
            }
            else
            {
                for (int k = 0; k < 3; k++)
                    local[k] = 0.5f * (model->mins[k] + model->maxs[k]);
            }
        }
        // Back from the bone's frame to the world: rows 0 to 2 are the axes and row 3 is the
        // position.
        for (int k = 0; k < 3; k++)
            out[k] = frame[3][k] + local[0] * frame[0][k] + local[1] * frame[1][k] + local[2] * frame[2][k];
        return true;
    }
    // For the body of a vehicle the blast counts as touching it, so its distance is 0 and it takes
    // the full inner damage.
    if (index == 0 && ent->vehicle)
        Copy3(origin, out);
    else
        Copy3(ent->r.currentOrigin, out);
    return true;
}

// A tread's hit, kept until all other pieces are done, because the shielding taken off it is known
// only then.
struct TreadHit
{
    bool found;
    float position[3];
    float dir[3];
    int index;
    float damage;
};
}  // namespace

// Applies a blast to each piece by its own distance and returns the damage left for the entity.
// The treads come last, reduced by what the other pieces shield; for a vehicle the result is then
// lowered by that shielding or by the tread damage, whichever is greater.
float Destructible_RadiusDamage(gentity *ent, const float *origin, float innerDamage, float outerDamage, float radius,
                                int mod, gentity *attacker)
{
    DestructibleState *instance = ent->destructible;
    // Written so that a radius that is not a number is refused too. The falloff below divides by
    // it.
    if (!instance || !instance->def || instance->def->clientOnly || !(radius > 0.0f))
        return 0.0f;
    const DestructibleDef *def = instance->def;
    const float radiusSq = radius * radius;
    float passMax = 0.0f;
    float armourMax = 0.0f;
    float piece0Distance = 0.0f;
    float nearest = radius;
    bool changed = false;
    TreadHit treads[2] = {};
    const uint32_t treadLabels[2] = {scr_const.left_tread, scr_const.right_tread};
    for (int i = 0; i < def->numPieces; i++)
    {
        const DestructiblePiece &piece = def->pieces[i];
        float position[3];
        if (!PiecePosition(ent, piece, i, origin, position))
            continue;
        float v[3];
        Sub3(position, origin, v);
        const float distSq = Dot3(v, v);
        if (distSq >= radiusSq)
            continue;
        const float d = std::sqrt(distSq);
        // Falls in a straight line from inner to outer damage. With 100 inside, 20 at the edge and
        // radius 200, a piece at distance 50 gets 20 + 80 * 0.75 = 80, before its explosive scale.
        const float j = (outerDamage + (innerDamage - outerDamage) * (1.0f - d / radius)) * piece.explosiveDamageScale;
        float dir[3] = {0.0f, 0.0f, 1.0f};
        // At almost no distance the offset has no direction to give, so the upward default stays
        // and nothing is divided by zero.
        if (d > 0.001f)
            for (int k = 0; k < 3; k++)
                dir[k] = v[k] / d;
        const bool isTread =
            piece.pieceLabel && (piece.pieceLabel == treadLabels[0] || piece.pieceLabel == treadLabels[1]);
        if (i == 0)
            piece0Distance = d;
        else if (instance->health[i] >= 1 && !isTread)
            nearest = std::min(nearest, d);
        const float k = piece.damageEntity;
        if (k > 0.0f)
            passMax = std::max(passMax, k * j);
        if (isTread)
        {
            TreadHit &tread = treads[piece.pieceLabel == treadLabels[0] ? 0 : 1];
            tread = {true, {position[0], position[1], position[2]}, {dir[0], dir[1], dir[2]}, i, j};
            continue;
        }
        // Only a piece still standing shields, by the part of the hit that it does not pass to the
        // entity. This must come before its own damage below, though damage passed on from earlier
        // pieces already shows in its health.
        if (i != 0 && instance->health[i] >= 1)
            armourMax = std::max(armourMax, std::max(0.0f, j - k * j));
        changed |= DamagePiece(ent, i, Math_DamageToInt(j), position, dir, mod, true, attacker, 0);
    }
    // The shielding is capped by the body's full health and by the dvar's share of passMax. With
    // armourMax 60, body health 500, passMax 80 and a dvar of 0.5 it is 40, so a tread hit of 90
    // becomes 50.
    const float u = std::min({armourMax, static_cast<float>(def->pieces[0].health), passMax * ShieldingShare()});
    float treadDamage[2] = {0.0f, 0.0f};
    for (int t = 0; t < 2; t++)
    {
        if (!treads[t].found)
            continue;
        treadDamage[t] = std::max(0.0f, treads[t].damage - u);
        changed |= DamagePiece(ent, treads[t].index, Math_DamageToInt(treadDamage[t]), treads[t].position,
                               treads[t].dir, mod, true, attacker, 0);
    }
    const float x = std::max(treadDamage[0], treadDamage[1]);
    if (changed)
    {
        Destructible_SpawnExplosionHitEvent(ent, origin, mod);
        G_RebuildEntityDObj(ent);
    }
    // Other entities take the largest share that a single piece passed on, with no shielding taken
    // off.
    if (!ent->vehicle)
        return passMax;
    // Without a left tread in reach its share is taken as 0.
    const float leftShare = treads[0].found ? def->pieces[treads[0].index].damageEntity : 0.0f;
    const float w = std::max(0.0f, x - x * leftShare);
    // The shielding counts for the entity only if a standing piece was almost touched by the
    // blast, or the body was more than 1 unit away.
    const float f = (nearest < 1.0f || piece0Distance > 1.0f) ? u : 0.0f;
    // The two reductions are not added together. With passMax 80, f 40 and w 30 the entity takes
    // 40, and the result does not fall below 0.
    return std::max(0.0f, passMax - std::max(f, w));
}
