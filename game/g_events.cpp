// Player events and the client frame's support steps: the events of the
// shared movement turned into game effects, the weapon-kick hook, touches,
// the inactivity timer, the spectate-team test and the damage of fast
// physics objects.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "animation/animation.h"
#include "collision/collision.h"
#include "playersim/bg_anim.h"
#include "playersim/playersim.h"
#include "playersim/playersim.h"
#include "playersim/bg_weapons.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_bounds.h"
#include "universal/math_matrix.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Turns the events of player movement into damage, script notifies, weapon fire, grenade handling
// and noise for the AI. G_HandleClientEvents hands one event at a time to small helpers, and
// damage, death, firing and melee leave through the function table below, so a replaced entry
// redirects those calls. Touches come from the movement's own list or from a search around the
// entity's bounds, and both roads end in TouchPair. The later part poses players: it turns
// controller bones, and it places a vehicle gunner by first weighting the height layers of the
// animation and then reading the resulting root offset.
PlayerEventServices g_playerEventServices = {G_InflictDamage, player_die, G_PlayerFireWeapon, G_PlayerMelee};

namespace
{
constexpr int MAX_TOUCH_CANDIDATES = 1024;
// Widens just the candidate search of G_TouchEntityTriggers; the exact test there uses the
// unwidened box.
constexpr float TOUCH_CANDIDATE_MARGIN = 20.0f;
constexpr int PERK_GRENADE_TOSS_BACK = 0x200000;
constexpr float GRENADE_DROP_RAISE = 40.0f;
constexpr float GRENADE_DROP_SPEED = 160.0f;
constexpr int SUICIDE_DAMAGE = 100000;
// Physics objects moving faster than 88 units per second hurt what they hit.
constexpr float IMPACT_MIN_SPEED_SQUARED = 88.0f * 88.0f;
constexpr float IMPACT_LOOKAHEAD_SECONDS = 0.15f;
constexpr int IMPACT_DAMAGE = 500;
constexpr int CONTENTS_SOLID = 0x1;
// Entity trajectories handed to the physics world.
constexpr int TR_PHYSICS = 10;
// The movement callbacks' row of the game.
constexpr uint8_t GAME_CALLBACK_ROW = 0;
// A bone cache entry not looked up yet.
constexpr uint8_t DOBJ_BONE_CACHE_UNKNOWN = 254;

// The AI event mask bit of each team (none, axis, allies, spectator).
constexpr int teamAiMaskBit[4] = {0, 2, 1, 0};

// With g_antilag set, a shot is dated by the last server time of the client instead of the level
// time. The client is dereferenced in that case, so callers check it first.
int FireTime(const GameClient *client) { return Dvar_GetBool(g_antilag) ? client->lastServerTime : level.time; }

void NotifyPlayer(gentity *ent, uint32_t name) { G_NotifyEntity(ent, name, 0); }

// A weapon without a definition or a name still pushes an empty string, because the notify
// announces one argument and the count must match what was pushed.
void NotifyWeaponName(gentity *ent, int weapon)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    Scr_PushString(weapDef && weapDef->name ? weapDef->name : "", 0);
    G_NotifyEntity(ent, scr_const.grenade_pullback, 1);
}

// The event parameter is a percentage of the player's maximum health. With a maximum of 100, a
// parameter of 25 costs about 25 health.
void FallingDamage(gentity *ent, const PlayerNetState *ps, int parm)
{
    if (ent->s.eType != ET_PLAYER)
        return;
    // From 100 upwards the fraction jumps to 1.1, so the damage exceeds the full maximum health:
    // about 110 for a maximum of 100.
    float fraction = parm < 100 ? parm * 0.01f : 1.1f;
    if (fraction <= 0.0f)
        return;
    int damage = Math_DamageToInt(fraction * static_cast<float>(ps->stats[STAT_MAX_HEALTH]));
    g_playerEventServices.inflictDamage(ent, nullptr, nullptr, nullptr, nullptr, damage, 0, MOD_FALLING, -1, 0, 0, 0,
                                        0);
}

// Crouched players, those holding button bit 0x800 and entities without a client or sentient
// record make no noise. A walking footstep is broadcast as event 3, the other footsteps, jumps and
// landings as event 2.
void AiNoise(gentity *ent, const PlayerNetState *ps, int event)
{
    if ((ps->pm_flags & PMF_CROUCHED) || !ent->client || (ent->client->buttons & 0x800) || !ent->sentient)
        return;
    int team = ent->client->clientState.team;
    // The table holds bit numbers, not masks: team 1 looks up 2 and gives mask 4, team 2 looks up
    // 1 and gives mask 2. Teams 0 and 3, and values outside the table, give mask 1.
    int mask = 1 << teamAiMaskBit[(team >= 0 && team < 4) ? team : 0];
    float origin[3];
    Sentient_GetOrigin(ent->sentient, origin);
    AI_BroadcastEventAtPoint(ent, event == EV_FOOTSTEP_WALK ? 3 : 2, mask, origin, 0.0f);
}

bool IsFragOffhand(int weapon)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    return weapDef && weapDef->offhandClass == OFFHAND_CLASS_FRAG_GRENADE;
}

// Both the event's weapon and the hinted missile must be frag grenades, the missile needs a touch
// handler, and throw-back time must be left; otherwise nothing changes. Owner and remaining time
// are stored in the player state before the touch handler runs, so nothing is read from the
// grenade after that call.
void GrenadeThrowBack(gentity *ent, PlayerNetState *ps, int parm)
{
    gentity *grenade = G_EntityByNumber(ps->cursorHintEntIndex);
    if (!grenade || ps->cursorHintEntIndex == ENTITYNUM_NONE || !grenade->r.inUse || !IsFragOffhand(parm))
        return;
    if (grenade->s.eType != ET_MISSILE || !IsFragOffhand(grenade->s.weapon))
        return;
    auto touch = G_EntityHandler(grenade).touch;
    if (!touch || !ps->throwBackGrenadeTimeLeft)
        return;
    // A grenade whose parent is gone is credited to the world and not to ENTITYNUM_NONE, which
    // GrenadeSuicide reads as the player's own grenade.
    gentity *owner = EntHandle_Target(grenade->missileParent);
    ps->throwBackGrenadeOwner = owner ? G_EntityNumber(owner) : ENTITYNUM_WORLD;
    ps->grenadeTimeLeft = ps->throwBackGrenadeTimeLeft;
    // The perk can lengthen the fuse but not shorten it: with a timer of 1000, a grenade with 600
    // left gets 1000 and one with 1500 left keeps 1500.
    if (ps->perks & PERK_GRENADE_TOSS_BACK)
    {
        int timer = Dvar_GetInt(perk_grenadeTossBackTimer);
        if (timer > ps->grenadeTimeLeft)
            ps->grenadeTimeLeft = timer;
    }
    touch(grenade, ent, 1);
}

// A remaining time of zero means there is nothing to drop. The launched grenade keeps the
// remaining time as its fuse, starts 40 units above the player's origin and gets a separate random
// draw for the speed on each axis.
void GrenadeDrop(gentity *ent, PlayerNetState *ps)
{
    if (!ps->grenadeTimeLeft)
        return;
    float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + GRENADE_DROP_RAISE};
    float velocity[3];
    for (float &axis : velocity)
        axis = GRENADE_DROP_SPEED * G_RandomSignedUnit();
    int weapon = ps->offHandIndex;
    // The weapon number indexes the player's model table, so a number outside it falls back to
    // model 0.
    int model = (weapon >= 0 && weapon < MAX_WEAPONS) ? ps->weaponModels[weapon] : 0;
    G_LaunchGrenade(ent, start, velocity, weapon, model, 1, ps->grenadeTimeLeft);
}

// Either god mode flag stops the death altogether. Health is kept in the entity and in the player
// state, and both are zeroed before the die handler runs so that it finds them in agreement.
void GrenadeSuicide(gentity *ent, PlayerNetState *ps, int parm)
{
    if (!ent->client || (ent->flags & (FL_GODMODE | FL_DEMI_GODMODE)))
        return;
    ent->health = 0;
    ps->stats[STAT_HEALTH] = 0;
    // No throw-back owner means the player cooked an own grenade, which counts as suicide.
    // Otherwise the stored owner becomes inflictor and attacker, and the means of death is a
    // grenade.
    if (ps->throwBackGrenadeOwner == ENTITYNUM_NONE)
    {
        g_playerEventServices.die(ent, ent, ent, SUICIDE_DAMAGE, MOD_SUICIDE, parm, nullptr, 0, 0);
        return;
    }
    gentity *owner = G_EntityByNumber(ps->throwBackGrenadeOwner);
    g_playerEventServices.die(ent, owner, owner, SUICIDE_DAMAGE, MOD_GRENADE, parm, nullptr, 0, 0);
}

// Both "touch" notifies (when scripts run) and the other's touch handler.
void TouchPair(gentity *ent, gentity *other)
{
    // Each side is notified with the other as its one argument, pushed directly before the notify
    // that consumes it.
    if (Scr_IsInstanceActive(0))
    {
        Scr_PushEntity(G_EntityNumber(other), 0, 0, 0);
        G_NotifyEntity(ent, scr_const.touch, 1);
        Scr_PushEntity(G_EntityNumber(ent), 0, 0, 0);
        G_NotifyEntity(other, scr_const.touch, 1);
    }
    // Only the handler of the other entity runs here. A caller that also wants ent's own handler
    // to run calls it after this function.
    if (auto touch = G_EntityHandler(other).touch)
        touch(other, ent, 1);
}

// Gives the contents bits that a trigger must carry for this entity to touch it. The player, AI
// team and non-sentient values equal the CONTENTS_TOUCH bits, and CONTENTS_HURT_TRIGGER
// (0x405c0008) is the union of all values returned here. The vehicle test comes first and so wins
// over a client or actor record. Zero, for an actor of another team, makes the caller skip its
// search.
int TouchContentMask(const gentity *ent)
{
    if (ent->s.eType == ET_VEHICLE)
        return 0x8;
    if (ent->client)
        return 0x40000000;
    if (ent->actor)
    {
        switch (Actor_GetTeam(ent->actor))
        {
        case TEAM_AXIS:
            return 0x40000;
        case TEAM_ALLIES:
            return 0x80000;
        case TEAM_FREE:
            return 0x100000;
        default:
            return 0;
        }
    }
    return 0x400000;
}
}  // namespace

// The parameter means something different per event: a weapon number for the pullback and grenade
// cases, a health percentage for a painful landing. Events outside the cases and ranges are
// ignored. The client may be null, so cases that need it test it here or in their helper.
void G_HandleClientEvents(PlayerNetState *ps, gentity *ent, int event, int parm)
{
    GameClient *client = ent->client;
    switch (event)
    {
    case EV_STANCE_FORCE_CROUCH:
        NotifyPlayer(ent, scr_const.force_crouch);
        break;
    case EV_RELOAD_START_NOTIFY:
        NotifyPlayer(ent, scr_const.reload_start);
        break;
    case EV_RELOAD_ADDAMMO:
        NotifyPlayer(ent, scr_const.reload);
        break;
    case EV_PULLBACK_WEAPON:
    case EV_PREP_OFFHAND:
        NotifyWeaponName(ent, parm);
        break;
    case EV_FIRE_WEAPON:
    case EV_FIRE_WEAPON_LASTSHOT:
    case EV_FIRE_WEAPON_MOUNTED_MG:
        if (client)
            g_playerEventServices.fireWeapon(ent, FireTime(client));
        break;
    case EV_FIRE_MELEE:
        if (client)
            g_playerEventServices.melee(ent, FireTime(client));
        break;
    case EV_WEAPON_FINISH_DEPLOYING:
        G_DeployMountableWeapon(ent, level.time, 20.0f);
        break;
    case EV_WEAPON_BREAKING_DOWN:
        G_BreakDownMountedWeapon(ent);
        break;
    case EV_USE_OFFHAND:
        G_UseOffhand(ent);
        break;
    case EV_SWITCH_OFFHAND:
        GrenadeThrowBack(ent, ps, parm);
        break;
    case EV_GRENADE_DROP:
        if (client)
            GrenadeDrop(ent, ps);
        break;
    case EV_GRENADE_SUICIDE:
        GrenadeSuicide(ent, ps, parm);
        break;
    case EV_DETONATE:
        NotifyPlayer(ent, scr_const.detonate);
        break;
    // The range tests rely on the order of the event enumeration: the surface variants of
    // footsteps, jumps and landings must stay contiguous between the named ends, or a new event
    // would land in the wrong helper.
    default:
        if (event >= EV_LANDING_PAIN_DEFAULT && event <= EV_LANDING_PAIN_TALLGRASS)
            FallingDamage(ent, ps, parm);
        else if ((event >= EV_FOOTSTEP_SPRINT && event <= EV_FOOTSTEP_WALK) ||
                 (event >= EV_JUMP && event <= EV_LANDING_TALLGRASS))
            AiNoise(ent, ps, event);
        break;
    }
}

// Only the three firing events kick. The hook receives a client number instead of an entity, so
// the number is checked before it indexes g_clients; the kick changes the gun velocity and view
// angles kept in that client record.
void G_PlayerEventKick(int clientNum, int event)
{
    if (event != EV_FIRE_WEAPON && event != EV_FIRE_WEAPON_LASTSHOT && event != EV_FIRE_WEAPON_MOUNTED_MG)
        return;
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    GameClient &client = g_clients[clientNum];
    BG_ApplyWeaponFireKick(&client.ps, client.kickGunVelocity, client.kickViewAngles);
}

// Delivers the touches gathered during the move, once per entity number: a list of 70, 12, 70
// gives two touches. Unlike G_TouchEntityTriggers, it also runs ent's own touch handler whatever
// kind of entity ent is.
void G_RunPlayerTriggerTouches(gentity *ent, const PlayerMoveRecord *pm)
{
    int count = pm->touchCount < MAX_TOUCH_ENTITIES ? pm->touchCount : MAX_TOUCH_ENTITIES;
    for (int i = 0; i < count; i++)
    {
        int number = pm->touchEntities[i];
        bool seen = false;
        // The scan covers the earlier entries of the list, so the first occurrence is the one that
        // counts.
        for (int j = 0; j < i && !seen; j++)
            seen = pm->touchEntities[j] == number;
        gentity *other = G_EntityByNumber(number);
        if (seen || !other)
            continue;
        TouchPair(ent, other);
        if (auto touch = G_EntityHandler(ent).touch)
            touch(ent, other, 1);
    }
}

// Works in two passes: an area query with a widened box and the contents mask collects candidates,
// then an exact test decides on each. Clients whose movement type is neither 0 nor 1 touch
// nothing.
void G_TouchEntityTriggers(gentity *ent)
{
    if (ent->client && ent->client->ps.pm_type != 0 && ent->client->ps.pm_type != 1)
        return;
    int contentMask = TouchContentMask(ent);
    if (!contentMask)
        return;
    float mins[3];
    float maxs[3];
    for (int axis = 0; axis < 3; axis++)
    {
        mins[axis] = ent->r.absmin[axis] - TOUCH_CANDIDATE_MARGIN;
        maxs[axis] = ent->r.absmax[axis] + TOUCH_CANDIDATE_MARGIN;
    }
    static int candidates[MAX_TOUCH_CANDIDATES];
    int count = CM_AreaEntities(mins, maxs, candidates, MAX_TOUCH_CANDIDATES, contentMask);

    // The exact box stands at the player state's origin for a client, and at the entity's current
    // origin for anything else.
    const float *origin = ent->client ? ent->client->ps.origin : ent->r.currentOrigin;
    for (int axis = 0; axis < 3; axis++)
    {
        mins[axis] = origin[axis] + ent->r.mins[axis];
        maxs[axis] = origin[axis] + ent->r.maxs[axis];
    }
    Math_ExpandBoxHeightToWidth(mins, maxs);

    const bool hasOwnTouch = G_EntityHandler(ent).touch != nullptr;
    for (int i = 0; i < count; i++)
    {
        gentity *other = G_EntityByNumber(candidates[i]);
        if (!other || other == ent)
            continue;
        // When neither side has a touch handler the pair is dropped before the exact test, so
        // scripts get no touch notify for it either.
        if (!hasOwnTouch && !G_EntityHandler(other).touch)
            continue;
        // Items use the reach rule instead of the box test, and only clients can touch them.
        if (other->s.eType == ET_ITEM)
        {
            if (!ent->client || !BG_PlayerWithinItemReach(&ent->client->ps, &other->s, level.time))
                continue;
        }
        else if (!SV_BoxTouchesEntity(mins, maxs, other))
            continue;
        TouchPair(ent, other);
        // Only actors get their own handler called on this road.
        if (ent->actor && hasOwnTouch)
            G_EntityHandler(ent).touch(ent, other, 1);
    }
}

// Computes the controller angles into the client's animation record, then applies them to the
// server model. Entities outside the client range, or without a model object, are left alone.
void G_PlayerBoneControllers(const gentity *ent, int *partBits)
{
    const int clientNum = G_EntityNumber(ent);
    if (clientNum < 0 || clientNum >= BG_MAX_CLIENTS)
        return;
    DObj *dobj = DObj_FindForServerEntity(clientNum);
    if (!dobj)
        return;
    ClientAnimInfo *ci = &level_bgs.clientAnimInfo[clientNum];
    BG_ComputePlayerBoneControllers(&ent->s, ci, level.frameTime);
    // The order must match controllerAngles, because the same index selects the bone name, its
    // cache entry and its angles.
    const uint32_t boneNames[6] = {scr_const.back_low, scr_const.back_mid, scr_const.back_up,
                                   scr_const.neck,     scr_const.head,     scr_const.pelvis};
    // Bone indices kept between calls; a bone one model lacks is looked for
    // again in the next.
    static uint8_t boneCache[6] = {DOBJ_BONE_CACHE_UNKNOWN, DOBJ_BONE_CACHE_UNKNOWN, DOBJ_BONE_CACHE_UNKNOWN,
                                   DOBJ_BONE_CACHE_UNKNOWN, DOBJ_BONE_CACHE_UNKNOWN, DOBJ_BONE_CACHE_UNKNOWN};
    const auto *bones = reinterpret_cast<const uint32_t *>(partBits);
    for (int i = 0; i < 6; i++)
    {
        if (boneCache[i] == DOBJ_BONE_CACHE_ABSENT)
            boneCache[i] = DOBJ_BONE_CACHE_UNKNOWN;
        if (DObj_FindBoneIndexCached(dobj, boneNames[i], &boneCache[i]))
            DObj_OverrideBoneRotation(dobj, bones, boneCache[i], ci->controllerAngles[i]);
    }
    BG_ApplyPlayerControllerAngles(ci->legsControllerAngles, ci->modelOffset, dobj, bones);
}

// Hurts the entity for every fast physics object that is about to reach it, so several objects can
// hit in one call. An object at 100 units per second passes the speed limit and is tested 15 units
// ahead of its present place.
void G_CheckPhysicsObjectImpacts(gentity *ent)
{
    const float *origin = ent->r.currentOrigin;
    const float searchMins[3] = {origin[0] - 55.0f, origin[1] - 55.0f, origin[2]};
    const float searchMaxs[3] = {origin[0] + 55.0f, origin[1] + 55.0f, origin[2] + 70.0f};
    static int candidates[MAX_TOUCH_CANDIDATES];
    const int count = CM_AreaEntities(searchMins, searchMaxs, candidates, MAX_TOUCH_CANDIDATES, CONTENTS_SOLID);
    const float boxMins[3] = {-25.0f, -25.0f, 0.0f};
    const float boxMaxs[3] = {25.0f, 25.0f, 70.0f};
    for (int i = 0; i < count; i++)
    {
        gentity *object = G_EntityByNumber(candidates[i]);
        // Handles 0 and -1 stand for no usable body and must be filtered before the handle is
        // turned into a body.
        if (!object || object == ent || object->physicsBody == 0 || object->physicsBody == -1)
            continue;
        float velocity[3];
        Phys_GetBodyVelocity(Phys_BodyOfHandle(object->physicsBody), velocity, nullptr);
        // Squares are compared to spare the root; a speed of exactly 88 does no damage.
        if (Math_LengthSquaredVec3(velocity) <= IMPACT_MIN_SPEED_SQUARED)
            continue;
        float placed[3];
        for (int axis = 0; axis < 3; axis++)
            placed[axis] = object->r.currentOrigin[axis] + velocity[axis] * IMPACT_LOOKAHEAD_SECONDS;
        // A brush model traces as itself; any other body as the box of its bounds.
        const ClipHandle handle = static_cast<ClipHandle>(SV_ClipHandleForEntity(object));
        TraceResult trace;
        // Start and end are the same point, so this is an overlap test of the entity's box against
        // the object at its predicted place. That is why starting in solid counts as a hit even
        // when the fraction is 1.
        CM_NewTraceAgainstPlacedModel(&trace, origin, origin, boxMins, boxMaxs, handle, -1, placed,
                                      object->r.currentAngles);
        if (trace.fraction >= 1.0f && !trace.startSolid)
            continue;
        float delta[3];
        for (int axis = 0; axis < 3; axis++)
            delta[axis] = origin[axis] - object->r.currentOrigin[axis];
        float dir[3];
        Math_NormalizeVec3(delta, dir);
        g_playerEventServices.inflictDamage(ent, object, object, dir, object->r.currentOrigin, IMPACT_DAMAGE, 0,
                                            MOD_HIT_BY_OBJECT, -1, 0, 0, 0, 0);
        // An entity that is no client is handed over to the physics trajectories once it has been
        // hit.
        if (!ent->client)
        {
            ent->s.lerp.pos.trType = TR_PHYSICS;
            ent->s.lerp.apos.trType = TR_PHYSICS;
        }
    }
}

// A tag matrix holds three axis rows and then the origin in row 3. The origin is converted as a
// point, the axes as directions, so the base's position does not leak into them.
void G_TagToLocalOrientation(const Orientation &base, const float (*tag)[3], Orientation *out)
{
    Math_OrientPointToLocal(&base, tag[3], out->origin);
    for (int k = 0; k < 3; k++)
        Math_OrientVectorToLocal(&base, tag[k], out->axis[k]);
}

namespace
{
// Only rearranges the rows into an Orientation; the values stay in the space they came in.
Orientation TagOrientation(const float (*tag)[3])
{
    Orientation orient;
    for (int k = 0; k < 3; k++)
    {
        orient.origin[k] = tag[3][k];
        for (int j = 0; j < 3; j++)
            orient.axis[k][j] = tag[k][j];
    }
    return orient;
}

// The height of a root-motion delta of one pose at the end of its clip.
float PoseHeight(const XAnimSet *set, int pose)
{
    float rotation[2];
    float translation[3];
    XAnim_CalcDeltaAtTime(set, pose, 1.0f, rotation, translation);
    return translation[2];
}

// Names an animation for error texts: from the player animation table if the index fits, else from
// the set's debug names, else empty.
const char *AnimName(const XAnimSet *set, int index)
{
    if (bgs && index >= 0 && index < bgs->animCount)
        return bgs->anims[index].name;
    return set->debugNames ? set->debugNames[index] : "";
}

// A height layer's pose at a position along its row of poses: its two
// neighbouring pose entries and the blend fraction between them.
struct LayerPose
{
    int first;
    // Equals first when a single entry is used; the fraction is then 0.
    int second;
    float fraction;
    float height;
};

// The callback receives the number of poses and returns a position along them, which is clamped to
// the row. At position 1.5 of three poses, entries 1 and 2 are mixed half and half, and heights of
// 10 and 20 give 15. A layer without poses raises a drop error.
LayerPose SampleLayerPose(const XAnimSet *set, int child, const std::function<float(int)> &posePosition)
{
    const XAnimEntry &entry = set->entries[child];
    if (!entry.childCount)
        Com_RaiseError(ERR_DROP, "\025Player anim '%s' has no children", AnimName(set, child));
    const float index = std::clamp(posePosition(entry.childCount), 0.0f, static_cast<float>(entry.childCount - 1));
    const int whole = static_cast<int>(index);
    LayerPose pose{entry.blend.firstChild + whole, entry.blend.firstChild + whole, index - whole, 0.0f};
    pose.height = PoseHeight(set, pose.first);
    // The bound keeps the second entry inside this layer's row.
    if (pose.fraction > 0.0f && whole + 1 < entry.childCount)
    {
        pose.second = pose.first + 1;
        pose.height = pose.height * (1.0f - pose.fraction) + PoseHeight(set, pose.second) * pose.fraction;
    }
    else
        pose.fraction = 0.0f;
    return pose;
}

void SetGoalWeight(DObj *dobj, int index, float weight)
{
    XAnim_SetNodeGoalWeight(dobj, index, weight, 0.0f, 1.0f, 0, 0, false);
}

// The layer's node takes the share of the layer, while its one or two pose entries split a full
// weight of 1 between them.
void SetChildWeights(DObj *dobj, const LayerPose &pose, int child, float weight)
{
    SetGoalWeight(dobj, child, weight);
    SetGoalWeight(dobj, pose.first, pose.second == pose.first ? 1.0f : 1.0f - pose.fraction);
    if (pose.second != pose.first)
        SetGoalWeight(dobj, pose.second, pose.fraction);
}
}  // namespace

// Five poses give 2.5, halfway between entries 2 and 3. The upper limit matters for a single pose,
// where half the count would lie beyond entry 0.
float G_MiddlePosePosition(int poseCount)
{
    return std::min(static_cast<float>(poseCount) * 0.5f, static_cast<float>(poseCount - 1));
}

// Sets goal weights so that the mixed root height of the layers meets the needed one. Returns
// false, with no weight changed, when the player has no tree or its tree plays another set; a node
// without children is a drop error. The animation must point into bgs->anims, since its position
// there is also its index in the set.
bool G_BlendPlayerAnimHeightLayers(DObj *playerObj, const XAnimSet *set, const PlayerAnim *anim, float needed,
                                   const std::function<float(int)> &posePosition)
{
    const XAnimEntry &nodeEntry = set->entries[anim - bgs->anims];
    if (!nodeEntry.childCount)
        Com_RaiseError(ERR_DROP, "\025Player anim '%s' has no children", anim->name);
    // The weights go on the player's own tree, which must play the same set.
    XAnimTree *tree = playerObj->tree;
    if (!tree || tree->anims != set)
        return false;
    // From the last layer towards the first: the first whose pose reaches the
    // needed height is blended with the one tried before it.
    const int firstChild = nodeEntry.blend.firstChild;
    int chosen = firstChild;
    LayerPose chosenPose{};
    LayerPose previousPose{};
    float weight = 1.0f;
    // With heights of 40, 20 and 10 from first to last layer and 25 needed, the walk passes 10 and
    // 20 and stops at 40. The weight is (25 - 20) / (40 - 20) = 0.25, so the mix is 0.25 * 40 +
    // 0.75 * 20 = 25. If the last layer already reaches the height, or no layer does, one layer is
    // used alone with weight 1.
    for (int child = firstChild + nodeEntry.childCount - 1; child >= firstChild; child--)
    {
        const LayerPose pose = SampleLayerPose(set, child, posePosition);
        chosen = child;
        chosenPose = pose;
        if (pose.height >= needed)
        {
            if (child != firstChild + nodeEntry.childCount - 1 && pose.height != previousPose.height)
                weight = (needed - previousPose.height) / (pose.height - previousPose.height);
            break;
        }
        previousPose = pose;
    }
    // A weight of exactly 1 marks the single-layer case, also when a layer meets the needed height
    // exactly.
    const bool blended = weight != 1.0f;
    // Layers outside the choice lose their goal weight, since weight left from an earlier call
    // would pull the height away.
    for (int child = firstChild; child < firstChild + nodeEntry.childCount; child++)
    {
        if (child != chosen && !(blended && child == chosen + 1))
            XAnim_ClearGoalWeight(tree, child, 0.0f);
    }
    SetChildWeights(playerObj, chosenPose, chosen, weight);
    if (blended)
        SetChildWeights(playerObj, previousPose, chosen + 1, 1.0f - weight);
    return true;
}

// Places a gunner so that the animation fits the mount. Seat and barrel are taken into the
// vehicle's own space, the height layers are blended for their difference, the blended root offset
// is added at the barrel, and the result goes back to world space. It returns without moving the
// player unless a turret animation is playing on the legs and the vehicle has the needed tags.
void G_PositionVehicleGunner(gentity *ent, gentity *vehicle)
{
    const int clientNum = G_EntityNumber(ent);
    if (!ent->client || clientNum < 0 || clientNum >= BG_MAX_CLIENTS || !bgs || !bgs->animSet)
        return;
    ClientAnimInfo *ci = &level_bgs.clientAnimInfo[clientNum];
    const PlayerAnim *anim = ci->legs.animation;
    if (!anim || !(anim->flags & ANIMFL_TURRET) || !ci->tree)
        return;
    DObj *vehicleObj = DObj_FindForServerEntity(G_EntityNumber(vehicle));
    DObj *playerObj = DObj_FindForServerEntity(clientNum);
    PlayerNetState *ps = &ent->client->ps;
    if (!vehicleObj || !playerObj || ps->vehiclePos < 1 || ps->vehiclePos > 4)
        return;

    // Seats count from 1 in the player state, so the checked range 1 to 4 maps to entries 0 to 3.
    const uint32_t seatTags[4] = {scr_const.tag_gunner1, scr_const.tag_gunner2, scr_const.tag_gunner3,
                                  scr_const.tag_gunner4};
    float originTag[4][3];
    float seatTag[4][3];
    if (!G_GetEntityTagOrientationByName(vehicle, scr_const.tag_origin, originTag) ||
        !G_GetEntityTagOrientationByName(vehicle, seatTags[ps->vehiclePos - 1], seatTag))
        return;
    // Working relative to tag_origin keeps heights and yaw independent of how the vehicle is
    // tilted or turned.
    const Orientation base = TagOrientation(originTag);
    Orientation seat;
    G_TagToLocalOrientation(base, seatTag, &seat);

    float barrelTag[4][3];
    if (!G_GetEntityTagOrientationByName(vehicle, scr_const.tag_gunner_barrel1, barrelTag))
    {
        Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP,
                           "WARNING: aborting player positioning on turret since '%s' does not exist\n",
                           "tag_gunner_barrel1");
        return;
    }
    Orientation barrel;
    G_TagToLocalOrientation(base, barrelTag, &barrel);
    const char *modelName = DObj_GetRootModelName(vehicleObj);
    const bool mediumTank = modelName && I_FindCaseless(modelName, "mediumtank");
    float setBack = 0.0f;
    if (modelName && I_FindCaseless(modelName, "heavytank"))
        setBack = 6.0f;
    else if (mediumTank)
        setBack = 5.0f;
    // Moves the reference point back along the barrel's forward axis, by 6 units for a heavy tank
    // and 5 for a medium one.
    for (int k = 0; k < 3; k++)
        barrel.origin[k] -= barrel.axis[0][k] * setBack;
    // A positive lean fades the barrel's height towards a fixed one: on a medium tank, with a
    // height of 90 and a lean of 0.5, it becomes 0.5 * 109 + 0.5 * 90 = 99.5.
    if (ps->leanf > 0.0f)
        barrel.origin[2] = ps->leanf * (mediumTank ? 109.0f : 105.0f) + (1.0f - ps->leanf) * barrel.origin[2];

    // The height children of the node, each sampled at its middle pose.
    const float needed = seat.origin[2] - barrel.origin[2];
    if (!G_BlendPlayerAnimHeightLayers(playerObj, bgs->animSet, anim, needed, G_MiddlePosePosition))
        return;
    const int node = static_cast<int>(anim - bgs->anims);

    float rotation[2];
    float translation[3];
    // Reads the goal weights, so it has to follow the blending above.
    XAnim_CalcTreeGoalDelta(playerObj, node, rotation, translation);
    float barrelAngles[3];
    Math_AnglesFromAxis(barrel.axis, barrelAngles);
    float seatAngles[3];
    Math_AnglesFromAxis(seat.axis, seatAngles);
    float yawSin;
    float yawCos;
    Math_YawSinCos(barrelAngles[1], &yawSin, &yawCos);
    // The root offset is turned by the barrel's yaw: at 90 degrees an offset of (10, 0) adds (0,
    // 10). The height comes from the seat, because the layers were already blended to match it.
    const float local[3] = {barrel.origin[0] + translation[0] * yawCos - translation[1] * yawSin,
                            barrel.origin[1] + translation[0] * yawSin + translation[1] * yawCos, seat.origin[2]};
    // The pair acts as sine and cosine of half the yaw, hence the doubling: equal positive parts
    // give 45 degrees, doubled to 90.
    const float motionYaw = 2.0f * std::atan2(rotation[0], rotation[1]) * (180.0f / static_cast<float>(M_PI));
    const float localAngles[3] = {seatAngles[0], motionYaw + barrelAngles[1], seatAngles[2]};

    float world[3];
    Math_OrientPointToWorld(&base, local, world);
    float localAxis[3][3];
    Math_AnglesToAxisMatrix(localAngles, localAxis);
    float worldAxis[3][3];
    for (int k = 0; k < 3; k++)
        Math_OrientVectorToWorld(&base, localAxis[k], worldAxis[k]);
    Math_AnglesFromAxis(worldAxis, ent->r.currentAngles);

    // The player state is written first because the entity state is derived from it in the next
    // step.
    for (int k = 0; k < 3; k++)
        ps->origin[k] = world[k];
    BG_EntityStateFromPlayerState(ps, &ent->s, 1, GAME_CALLBACK_ROW);
    const float mins[3] = {-30.0f, -30.0f, 0.0f};
    const float maxs[3] = {30.0f, 30.0f, 90.0f};
    for (int k = 0; k < 3; k++)
    {
        ent->r.mins[k] = mins[k];
        ent->r.maxs[k] = maxs[k];
    }
    // Bounds and origin must both be in place before the entity is linked again, so that the world
    // files it under its new box.
    G_SetEntityOrigin(ent, ps->origin);
    SV_AddEntityToWorld(ent);
}

// The range check comes before the shift, which is undefined for a negative count or one of 32 and
// more; such teams count as not forbidden. Team 3 tests mask bit 8.
bool G_IsSpectateTeamForbidden(const GameClient *client, int team)
{
    return team >= 0 && team < 32 && (client->noSpectateMask & (1u << team)) != 0;
}
