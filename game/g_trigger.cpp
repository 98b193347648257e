// Triggers: the map's invisible volumes that tell the scripts when something
// enters them, is used in them or damages them.  Each classname's spawn
// function gives the entity its volume, its contents (who touches it), its
// server flags and its handler row; the handlers and the damage-trigger
// searches turn contact into "trigger" and "damage" notifications on the
// trigger.  Also the hint config strings of use triggers and the per-frame
// reset of the players' trigger marker.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"

#include "collision/collision.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"

#include <cstring>
#include <initializer_list>

namespace
{
// Sets up trigger entities and answers contact with them. Brush triggers go through
// InitBrushTrigger, which either links the entity or frees it, so a failed call must end the
// spawn; radius and disk triggers build their bounds from numbers instead. The touch handlers
// queue "trigger", and a fire-once trigger then starts its own deletion. The damage searches
// notify "damage" at once and then call G_DamageTriggerHit, as pain, death and use do, so that one
// function decides whether a hit sets the trigger off.
constexpr int MAX_DAMAGE_TRIGGER_CANDIDATES = 1024;
constexpr float DISC_AREA_MARGIN = 64.0f;  // lets area queries find a disc by its bounds
constexpr float DISC_HALF_HEIGHT = 100000.0f;
// Least game time between two hits of one hurt trigger: 50 ms allows up to 20 hits a second, the
// slow interval one.
constexpr int HURT_INTERVAL_MS = 50;
constexpr int HURT_INTERVAL_SLOW_MS = 1000;
constexpr int ENTITY_FLAG_NODRAW = 0x1;
constexpr int ENTITY_FLAG_NO_MODEL = 0x20;
constexpr int OTHERFLAG_KEEP_TRIGGER_MARKER = 0x2;

// Pairs a hint name that a map may give with the number kept in the entity state.
struct CursorHintName
{
    const char *name;
    int value;
};

// Searched in order and without regard to case. HINT_INHERIT is not listed because
// G_CursorHintForName tests for it first.
const CursorHintName kCursorHints[] = {
    {"", 0},
    {"HINT_NOICON", 1},
    {"HINT_SEAT", 2},
    {"HINT_ACTIVATE", HINT_ACTIVATE},
    {"HINT_HEALTH", 4},
    {"HINT_FRIENDLY", 5},
    {"HINT_SPECTATOR", 6},
};

// Who touches a touch trigger, from its spawn flags: players unless told
// not to, and the AI teams it names.
int TouchContentsFromSpawnFlags(int spawnflags)
{
    // With no flags the result is CONTENTS_TOUCH_PLAYER alone; the no-players flag without any
    // team flag gives 0.
    int contents = (spawnflags & TRIGGER_SPAWNFLAG_NO_PLAYERS) ? 0 : CONTENTS_TOUCH_PLAYER;
    if (spawnflags & TRIGGER_SPAWNFLAG_AI_TEAM1)
        contents |= CONTENTS_TOUCH_AI_TEAM1;
    if (spawnflags & TRIGGER_SPAWNFLAG_AI_TEAM2)
        contents |= CONTENTS_TOUCH_AI_TEAM2;
    if (spawnflags & TRIGGER_SPAWNFLAG_AI_TEAM0)
        contents |= CONTENTS_TOUCH_AI_TEAM0;
    return contents;
}

// A present "wait" of at most 0 makes the trigger fire once.  Only a map
// block has keys to read.
void ApplyWaitKey(gentity *ent, int onceFlag)
{
    if (!level.spawnVars.spawnVarsValid)
        return;
    float wait = 0.0f;
    // Both tests matter: a trigger without the key keeps repeating, "0" or "-1" sets the flag, and
    // "0.5" does not.
    if (G_LevelSpawnVarFloat("wait", "", &wait) && wait <= 0.0f)
        ent->spawnflags |= onceFlag;
}

// Gives a brush trigger the volume of its inline brush model, the contents
// and the server flags; false (with the entity freed) when the model is not
// one of the map's.  killText takes the entity's position.
bool InitBrushTrigger(gentity *ent, int contents, const char *killText)
{
    if (!SV_ApplyBrushModel(ent))
    {
        // The pointer leads into the entity, so the message is printed before the entity is freed.
        const float *origin = ent->r.currentOrigin;
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, killText, origin[0], origin[1], origin[2]);
        G_FreeEntity(ent);
        return false;
    }
    // Contents and flags are set before SV_AddEntityToWorld, so the entity enters the world with
    // them.
    ent->r.contents = contents;
    ent->r.svFlags = SVF_NOCLIENT;
    ent->s.lerp.eFlags |= ENTITY_FLAG_NODRAW;
    if (!ent->model)
        ent->s.lerp.eFlags |= ENTITY_FLAG_NO_MODEL;
    SV_AddEntityToWorld(ent);
    return true;
}

// On false the entity has already been freed, and the caller must not touch it again.
bool InitTouchBrushTrigger(gentity *ent)
{
    if (!InitBrushTrigger(ent, TouchContentsFromSpawnFlags(ent->spawnflags),
                          "Killing trigger at (%f %f %f) because the brush model is invalid.\n"))
        return false;
    ent->handler = ENT_HANDLER_TRIGGER_MULTIPLE;
    return true;
}

// "%g %g %g" of the entity's origin for the missing-key errors.
void MissingKeyError(const gentity *ent, const char *key, const char *classname)
{
    const float *origin = ent->r.currentOrigin;
    Com_RaiseError(ERR_DROP, "\025%s not specified for %s at (%g %g %g)", key, classname, origin[0], origin[1],
                   origin[2]);
}

// Serves both use classnames alike. A bad brush model ends it before any key is read, because the
// entity is gone by then.
void SP_trigger_use_shared(gentity *ent)
{
    if (!InitBrushTrigger(ent, CONTENTS_USE_TRIGGER,
                          "Killing trigger_use_shared at (%f %f %f) because the brush model is invalid.\n"))
        return;
    ent->handler = ENT_HANDLER_TRIGGER_USE;
    ent->claimant = ENTITYNUM_NONE;
    G_SetEntityOrigin(ent, ent->r.currentOrigin);

    const char *hint;
    G_LevelSpawnVar("cursorhint", "HINT_ACTIVATE", &hint);
    int value = G_CursorHintForName(hint);
    // Values of 0 or less fall back to HINT_ACTIVATE, except HINT_INHERIT, which is kept as it is.
    if (value != HINT_INHERIT && value <= 0)
        value = HINT_ACTIVATE;
    ent->s.un3 = value;

    // Set before the text is looked up, because the return below leaves this as the final value.
    ent->s.un1.hintStringSlot = HINT_STRING_NONE;
    const char *text;
    // An empty text would hold its slot open for the next text: it shows nothing.
    if (!G_LevelSpawnVar("hintstring", "", &text) || !text[0])
        return;
    int slot;
    // Equal texts share a slot, so the limit counts different texts and not triggers.
    if (!G_HintStringIndex(&slot, text))
        Com_RaiseError(
            ERR_DROP,
            "\025Too many different hintstring key values on trigger_use entities. Max allowed is %i different strings",
            MAX_HINT_STRINGS);
    ent->s.un1.hintStringSlot = slot;
}

// Queues "trigger" on the trigger with the entity that set it off (at once
// when the queue is full; nothing while no script instance runs).
void QueueTrigger(gentity *trigger, gentity *other)
{
    // Scripts expect an entity with the notification, so the world entity stands in when there is
    // none.
    G_QueueTouchNotify(trigger, other ? other : &g_entities[ENTITYNUM_WORLD]);
}

bool IsOneOf(int mod, std::initializer_list<int> mods)
{
    for (int m : mods)
        if (m == mod)
            return true;
    return false;
}

// True when the trigger's spawn flags make it ignore the means of death.
bool MeansOfDeathFiltered(int spawnflags, int mod)
{
    // A hit that comes from use carries no means of death, so no spawn flag can filter it.
    if (mod == DAMAGE_TRIGGER_NO_MOD)
        return false;
    const std::initializer_list<int> explosive = {MOD_GRENADE, MOD_GRENADE_SPLASH, MOD_PROJECTILE,
                                                  MOD_PROJECTILE_SPLASH};
    // The bits work independently and add up: 0x3 ignores both pistol and rifle bullets. Grenades
    // and projectiles fall under 0x4 as well as 0x8, but only 0x8 also covers MOD_EXPLOSIVE.
    if ((spawnflags & 0x1) && mod == MOD_PISTOL_BULLET)
        return true;
    if ((spawnflags & 0x2) && mod == MOD_RIFLE_BULLET)
        return true;
    if ((spawnflags & 0x4) && IsOneOf(mod, explosive))
        return true;
    if ((spawnflags & 0x8) && (IsOneOf(mod, explosive) || mod == MOD_EXPLOSIVE))
        return true;
    // Splash only: a direct MOD_GRENADE or MOD_PROJECTILE hit gets past this bit.
    if ((spawnflags & 0x10) && (mod == MOD_GRENADE_SPLASH || mod == MOD_PROJECTILE_SPLASH))
        return true;
    if ((spawnflags & 0x20) && mod == MOD_MELEE)
        return true;
    if ((spawnflags & 0x100) &&
        IsOneOf(mod, {MOD_UNKNOWN, MOD_CRUSH, MOD_TELEFRAG, MOD_FALLING, MOD_SUICIDE, MOD_TRIGGER_HURT}))
        return true;
    return false;
}

// Script strings are held as numbers, one for each text, so comparing the numbers compares the
// names.
bool IsDamageTrigger(const gentity *ent) { return ent->classname == scr_const.trigger_damage; }

// "damage" on a damage trigger: damage, attacker, direction, point, means of
// death; then the hit.  The trigger's health is its own again afterwards
// unless it accumulates.
void NotifyAndHitDamageTrigger(gentity *trigger, gentity *attacker, int damage, const float *point, int mod,
                               const float *dir)
{
    // Parameters are pushed last to first, so the script receives the damage first and the means
    // of death last. The 5 given to G_NotifyEntity has to match the number of pushes.
    G_PushMeansOfDeath(mod);
    Scr_PushVector(point, 0);
    Scr_PushVector(dir, 0);
    G_PushEntityOrUndefined(attacker);
    Scr_PushInt(damage, 0);
    G_NotifyEntity(trigger, scr_const.damage, 5);
    // A script woken by the notification may have deleted the trigger.
    if (!trigger->r.inUse)
        return;
    // "damage" has gone out by now whatever the hit was worth; threshold, filter and accumulation
    // are applied only in this call and govern "trigger" and the deletion.
    G_DamageTriggerHit(trigger, attacker, damage, mod);
    if (!trigger->accumulate)
        trigger->health = DAMAGE_TRIGGER_HEALTH;
}

// The damage triggers (of the grenade kind only, when asked) that the point
// swept from start to end passes through.
void DamageTriggersOnSegment(gentity *attacker, const float *start, const float *end, int damage, int mod,
                             bool grenadeTouchOnly)
{
    float mins[3];
    float maxs[3];
    for (int k = 0; k < 3; k++)
    {
        // The lower corner must end up in mins whichever way the segment runs: x from 10 to -5
        // gives a box from -5 to 10.
        mins[k] = start[k] < end[k] ? start[k] : end[k];
        maxs[k] = start[k] > end[k] ? start[k] : end[k];
    }
    static int candidates[MAX_DAMAGE_TRIGGER_CANDIDATES];
    // A coarse pass by bounds that yields at most MAX_DAMAGE_TRIGGER_CANDIDATES numbers. The tests
    // in the loop below pick out the real hits.
    const int count =
        CM_AreaEntities(mins, maxs, candidates, MAX_DAMAGE_TRIGGER_CANDIDATES, CONTENTS_TOUCH_NONSENTIENT);
    float delta[3];
    Math_SubtractVec3(end, start, delta);
    float dir[3];
    Math_NormalizeVec3(delta, dir);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; i++)
    {
        // Scripts woken by an earlier hit in this loop may have freed a later candidate, so each
        // entity is looked at afresh when its turn comes.
        gentity *trigger = G_EntityByNumber(candidates[i]);
        if (!trigger || !trigger->r.inUse || !IsDamageTrigger(trigger))
            continue;
        if (grenadeTouchOnly && !(trigger->flags & FL_GRENADE_TOUCH_DAMAGE))
            continue;
        // Zero bounds make this a test of the line itself. The box around a slanted line can hold
        // triggers that the line never meets.
        if (!SV_SweepTouchesEntity(start, zero, zero, end, candidates[i], -1))
            continue;
        NotifyAndHitDamageTrigger(trigger, attacker, damage, zero, mod, dir);
    }
}
}  // namespace

// --- Spawn functions ------------------------------------------------------------------------

void SP_trigger_multiple(gentity *ent)
{
    // The key is applied first because InitTouchBrushTrigger may free the entity.
    ApplyWaitKey(ent, TRIGGER_SPAWNFLAG_ONCE);
    InitTouchBrushTrigger(ent);
}

void SP_trigger_once(gentity *ent)
{
    // Sets the flag outright, so a "wait" key has no say for this classname.
    ent->spawnflags |= TRIGGER_SPAWNFLAG_ONCE;
    InitTouchBrushTrigger(ent);
}

void SP_trigger_radius(gentity *ent)
{
    float radius = 0.0f;
    float height = 0.0f;
    // A map block gives radius and height as keys. A script spawn gives them as the fourth and
    // fifth arguments, hence the indices 3 and 4 and the count of 5.
    if (level.spawnVars.spawnVarsValid)
    {
        if (!G_LevelSpawnVarFloat("radius", "", &radius))
            MissingKeyError(ent, "radius", "trigger_radius");
        if (!G_LevelSpawnVarFloat("height", "", &height))
            MissingKeyError(ent, "height", "trigger_radius");
    }
    else
    {
        if (Scr_ArgCount(0) < 5)
            Scr_RaiseError("USAGE: spawn( \"trigger_radius\", <origin>, <spawnflags>, <radius>, <height> )", 0);
        radius = Scr_ArgFloat(3, 0);
        height = Scr_ArgFloat(4, 0);
    }
    ApplyWaitKey(ent, TRIGGER_SPAWNFLAG_ONCE);
    // The origin is the centre of the base, not of the volume: radius 32 and height 64 give bounds
    // from (-32, -32, 0) to (32, 32, 64).
    const float mins[3] = {-radius, -radius, 0.0f};
    const float maxs[3] = {radius, radius, height};
    Math_CopyVec3(mins, ent->r.mins);
    Math_CopyVec3(maxs, ent->r.maxs);
    // The volume serves as touch and use trigger at once, which is why the claimant and hint
    // fields are set below as SP_trigger_use_shared does.
    ent->r.contents = TouchContentsFromSpawnFlags(ent->spawnflags) | CONTENTS_USE_TRIGGER;
    ent->r.svFlags = SVF_NOCLIENT | SVF_CYLINDER;
    ent->handler = ENT_HANDLER_TRIGGER_MULTIPLE;
    ent->claimant = ENTITYNUM_NONE;
    ent->s.un3 = 0;
    ent->s.un1.hintStringSlot = HINT_STRING_NONE;
    SV_AddEntityToWorld(ent);
}

void SP_trigger_disk(gentity *ent)
{
    float radius = 0.0f;
    if (!G_LevelSpawnVarFloat("radius", "", &radius))
        MissingKeyError(ent, "radius", "trigger_disk");
    ApplyWaitKey(ent, TRIGGER_SPAWNFLAG_ONCE);
    // The bounds are wider than the disc itself: a radius of 100 gives 164 to each horizontal
    // side. SVF_DISC marks the entity as a disc rather than a box.
    const float reach = radius + DISC_AREA_MARGIN;
    const float mins[3] = {-reach, -reach, -DISC_HALF_HEIGHT};
    const float maxs[3] = {reach, reach, DISC_HALF_HEIGHT};
    Math_CopyVec3(mins, ent->r.mins);
    Math_CopyVec3(maxs, ent->r.maxs);
    ent->r.contents = TouchContentsFromSpawnFlags(ent->spawnflags);
    ent->r.svFlags = SVF_NOCLIENT | SVF_DISC;
    ent->handler = ENT_HANDLER_TRIGGER_MULTIPLE;
    SV_AddEntityToWorld(ent);
}

void SP_trigger_hurt(gentity *ent)
{
    if (!InitBrushTrigger(ent, CONTENTS_HURT_TRIGGER,
                          "Killing trigger at (%f %f %f) because the brush model is invalid.\n"))
        return;
    int dmg = 0;
    G_LevelSpawnVarInt("dmg", "5", &dmg);
    // A "dmg" of 0 counts as not given and becomes 5.
    ent->dmg = dmg ? dmg : 5;
    // A trigger that starts off gets the handler to which G_HurtTriggerTouch also switches after a
    // single hit.
    ent->handler =
        (ent->spawnflags & HURT_SPAWNFLAG_START_OFF) ? ENT_HANDLER_TRIGGER_HURT : ENT_HANDLER_TRIGGER_HURT_TOUCH;
}

void SP_trigger_damage(gentity *ent)
{
    G_LevelSpawnVarInt("accumulate", "0", &ent->accumulate);
    G_LevelSpawnVarInt("threshold", "0", &ent->damageThreshold);
    float wait = 0.0f;
    G_LevelSpawnVarFloat("wait", "", &wait);
    // Unlike ApplyWaitKey, this ignores whether the key was there: wait starts at 0, so the
    // trigger fires once unless the key yields a positive number.
    if (wait <= 0.0f)
        ent->spawnflags |= DAMAGE_SPAWNFLAG_ONCE;
    if (!InitBrushTrigger(ent, CONTENTS_HURT_TRIGGER,
                          "Killing trigger at (%f %f %f) because the brush model is invalid.\n"))
        return;
    // Full health is the zero point of the accumulation: G_DamageTriggerHit takes the drop below
    // DAMAGE_TRIGGER_HEALTH as the damage gathered so far.
    ent->health = DAMAGE_TRIGGER_HEALTH;
    ent->takedamage = 1;
    ent->handler = ENT_HANDLER_TRIGGER_DAMAGE;
}

void SP_trigger_lookat(gentity *ent)
{
    if (!InitBrushTrigger(ent, CONTENTS_LOOKAT_TRIGGER,
                          "Killing trigger_lookat at (%f %f %f) because the brush model is invalid.\n"))
        return;
    ent->handler = ENT_HANDLER_NULL;
}

void SP_trigger_use(gentity *ent) { SP_trigger_use_shared(ent); }

void SP_trigger_use_touch(gentity *ent) { SP_trigger_use_shared(ent); }

// --- Handlers -------------------------------------------------------------------------------

void G_TriggerTouch(gentity *ent, gentity *other, int)
{
    // Queued before the deletion starts, while the trigger is still there to be named.
    QueueTrigger(ent, other);
    if (ent->spawnflags & TRIGGER_SPAWNFLAG_ONCE)
        G_StartDeleteThread(ent);
}

void G_HurtTriggerTouch(gentity *ent, gentity *other, int)
{
    // Something that cannot take damage is turned away before it uses up the interval. The time is
    // kept on the trigger, so one victim's hit also holds off the others.
    if (!other->takedamage || level.time < ent->nextHurtTime)
        return;
    QueueTrigger(ent, other);
    // A hit at time 1000 allows the next at 1050, or at 2000 with the slow interval.
    ent->nextHurtTime =
        level.time + ((ent->spawnflags & TRIGGER_SPAWNFLAG_ONCE) ? HURT_INTERVAL_SLOW_MS : HURT_INTERVAL_MS);
    G_InflictDamage(other, ent, ent, nullptr, nullptr, ent->dmg, 0, MOD_TRIGGER_HURT, 0, 0, 0, 0, 0);
    if (ent->spawnflags & HURT_SPAWNFLAG_ONCE_UNTIL_USED)
        ent->handler = ENT_HANDLER_TRIGGER_HURT;
}

// True only when the hit sets the trigger off. The threshold looks at this hit alone, while
// accumulation looks at the health lost so far: with accumulate at 100, hits of 60 and then 50
// leave 60 gathered, which is too little, and then 110, which fires. Health is then refilled and
// the count starts over.
bool G_DamageTriggerHit(gentity *trigger, gentity *attacker, int damage, int meansOfDeath)
{
    if (trigger->damageThreshold > 0 && damage < trigger->damageThreshold)
        return false;
    if (MeansOfDeathFiltered(trigger->spawnflags, meansOfDeath))
        return false;
    if (trigger->accumulate && DAMAGE_TRIGGER_HEALTH - trigger->health < trigger->accumulate)
        return false;
    // A use queues no "trigger" here, yet it still refills the health and spends a fire-once
    // trigger.
    if (meansOfDeath != DAMAGE_TRIGGER_NO_MOD)
        QueueTrigger(trigger, attacker);
    trigger->health = DAMAGE_TRIGGER_HEALTH;
    if (trigger->spawnflags & DAMAGE_SPAWNFLAG_ONCE)
        G_StartDeleteThread(trigger);
    return true;
}

void G_DamageTriggerPain(gentity *ent, gentity *attacker, int damage, const float *, int meansOfDeath, const float *,
                         int, int)
{
    G_DamageTriggerHit(ent, attacker, damage, meansOfDeath);
    // Without accumulation each hit starts from full health. With it the loss must stay, or the
    // sum would never grow.
    if (!ent->accumulate)
        ent->health = DAMAGE_TRIGGER_HEALTH;
}

void G_DamageTriggerDie(gentity *self, gentity *, gentity *attacker, int damage, int meansOfDeath, int, const float *,
                        int, int)
{
    // Running out of health is no end for a damage trigger: it is treated as one more hit, just as
    // in G_DamageTriggerPain.
    G_DamageTriggerHit(self, attacker, damage, meansOfDeath);
    if (!self->accumulate)
        self->health = DAMAGE_TRIGGER_HEALTH;
}

void G_DamageTriggerUse(gentity *ent, gentity *other, gentity *)
{
    G_DamageTriggerHit(ent, other, ent->accumulate + 1, DAMAGE_TRIGGER_NO_MOD);
}

// --- Damage-trigger searches ------------------------------------------------------------------

void G_DamageTriggersAlongPath(gentity *attacker, const float *start, const float *end, int damage, int meansOfDeath)
{
    DamageTriggersOnSegment(attacker, start, end, damage, meansOfDeath, false);
}

void G_GrenadeTouchDamageTriggers(gentity *missile, const float *start, const float *end, int damage, int meansOfDeath)
{
    // The missile goes in as the attacker, so the scripts are given the grenade and not its
    // thrower.
    DamageTriggersOnSegment(missile, start, end, damage, meansOfDeath, true);
}

void G_FireDamageTrigger(gentity *trigger, gentity *attacker, int damage, const float *point, int meansOfDeath,
                         const float *dir)
{
    // For a caller that already knows the trigger: nothing is searched or swept, and only the
    // classname and the no-fire flag can turn the hit away.
    if (!IsDamageTrigger(trigger) || (trigger->spawnflags & DAMAGE_SPAWNFLAG_NO_FIRE))
        return;
    NotifyAndHitDamageTrigger(trigger, attacker, damage, point, meansOfDeath, dir);
}

// --- Frame upkeep, hint strings and cursor hints ------------------------------------------------

void G_ResetPlayerTriggerMarkers()
{
    // Does its work once per level time; a second call at the same time returns here.
    if (level.time < level.lastTriggerResetTime + 1)
        return;
    level.lastTriggerResetTime = level.time;
    // Client entities take the first places in g_entities, so the client number is the index. Both
    // limits apply, whichever is smaller.
    for (int i = 0; i < level.maxclients && i < MAX_GAME_CLIENTS; i++)
    {
        gentity &ent = g_entities[i];
        if (!ent.r.inUse || !ent.client || (ent.client->ps.otherFlags & OTHERFLAG_KEEP_TRIGGER_MARKER))
            continue;
        ent.client->ps.stats[STAT_TRIGGER_MARKER] = -1;
    }
}

// Finds the slot that holds the text or claims the first empty one. Slots fill from the front and
// the search stops at the first gap, so emptying a slot in the middle could store one text twice.
// With "a" and "b" held, "b" gives slot 1 and "c" takes slot 2. When other texts fill every slot,
// the slot is -1 and the result 0.
int G_HintStringIndex(int *slot, const char *text)
{
    for (int i = 0; i < MAX_HINT_STRINGS; i++)
    {
        const char *held = SV_ConfigstringText(CS_USE_TRIG_STRINGS + i);
        if (!held[0])
        {
            SV_SetConfigstring(CS_USE_TRIG_STRINGS + i, text);
            *slot = i;
            return 1;
        }
        if (!std::strcmp(held, text))
        {
            *slot = i;
            return 1;
        }
    }
    *slot = -1;
    return 0;
}

int G_CursorHintForName(const char *name)
{
    if (!I_CompareCaseless(name, "HINT_INHERIT"))
        return HINT_INHERIT;
    for (const CursorHintName &hint : kCursorHints)
        if (!I_CompareCaseless(name, hint.name))
            return hint.value;
    // A name that matches nothing is no error here; the caller chooses what to fall back on.
    return HINT_UNKNOWN;
}
