// The actor's script-field table and what the field code and the "ai"
// console command share of it.
#pragma once

#include <cstdint>

#include "ai/ai_local.h"

using ActorFieldFn = void (*)(Actor *actor, int row);

// One row: name, position in the actor record, field type and the optional
// operations that replace the generic write and read.
struct ActorFieldDef
{
    const char *name;
    int32_t offset;
    ScriptFieldType type;
    ActorFieldFn setter;
    ActorFieldFn getter;
};

constexpr int ACTOR_FIELD_COUNT = 74;
extern const ActorFieldDef g_actorFields[ACTOR_FIELD_COUNT];

// The setter of the read-only rows: a script error naming the field.
void ActorField_ReadOnly(Actor *actor, int row);
// The rows kept in milliseconds and scripted in seconds.
void ActorField_SetSeconds(Actor *actor, int row);
void ActorField_GetSeconds(Actor *actor, int row);
// Seconds as whole milliseconds, rounded to nearest (NaN: 0).
int32_t ActorField_SecondsToMilliseconds(float seconds);
// The names the groundtype and movemode rows read as (null: none).
const char *ActorField_GroundTypeName(const Actor *actor);
const char *ActorField_MoveModeName(const Actor *actor);
// The row of a field name (letter case ignored), or -1.
int ActorField_Find(const char *name);

// How the "ai" command's delete starts the level's delete script on an
// actor's entity (tests put their own in).
extern void (*ai_startDeleteThread)(gentity *ent);
