// What a player can use: each frame the usable entities around the eye are
// scored by view direction, kind and distance, those behind walls dropped,
// and the best one shown as the cursor hint; the use buttons then act on the
// hinted entity after the hold delays, or start deploying the held weapon.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int HINT_WEAPON_OFFSET = 6;
constexpr int HINT_VEHICLE_SEAT = 1;
constexpr int HINT_STRING_NO_TEXT = -1;
constexpr int TRIGGER_HINT_STRING_NONE = 255;
constexpr int TRIGGER_TEAM_NONE = 0xff;

constexpr float USE_SEARCH_MIN_RADIUS = 192.0f;
constexpr float USE_SEARCH_HALF_HEIGHT = 96.0f;
constexpr float DEFAULT_USE_RANGE = 128.0f;
constexpr float LOOK_AT_MIN_DOT = 0.76f;
constexpr float UNUSABLE_PENALTY = 10000.0f;
constexpr int USE_SIGHT_MASK = 0x11;
constexpr float MOUNTED_GUN_NEAR_DIST_SQ = 16384.0f;

constexpr uint32_t BUTTON_USE = 0x8;
constexpr uint32_t BUTTON_USE_RELOAD = 0x20;
constexpr uint32_t BUTTONS_USE = BUTTON_USE | BUTTON_USE_RELOAD;
constexpr int WEAPFLAG_USE_RELOAD = 0x1;
constexpr int WEAPFLAG_DEPLOY_STARTED = 0x800;
constexpr int EF_USING_TURRET = 0x300;
constexpr int EF_LINKED_TO_VEHICLE = 0x4000;
constexpr int EF_SEAT_CHANGE = 0x10000;
constexpr int PERK_RADIUS_TRIGGER_USE = 0x100;
constexpr int ACTIVE_RELEASE_TURRET = 2;
constexpr int ACTIVE_PICKED_ITEM = 1;
constexpr int WATER_LEVEL_HEAD_UNDER = 3;

UseCandidate g_useCandidates[MAX_USE_CANDIDATES];

// Sends the notify with the player (nothing while no script instance runs).
void NotifyWithPlayer(gentity *target, uint16_t notify, gentity *player)
{
    if (!Scr_IsInstanceActive(0))
        return;
    G_PushEntityToScript(player);
    G_NotifyEntity(target, notify, 1);
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

bool IsClass(const gentity *ent, uint16_t name) { return ent->classname == name; }

bool IsUseTrigger(const gentity *ent)
{
    return IsClass(ent, scr_const.trigger_use) || IsClass(ent, scr_const.trigger_use_touch) ||
           IsClass(ent, scr_const.trigger_radius);
}

void EntityCentre(const gentity *ent, float centre[3])
{
    for (int k = 0; k < 3; k++)
        centre[k] = 0.5f * (ent->r.absmin[k] + ent->r.absmax[k]);
}

bool BoxesOverlap(const float *aMins, const float *aMaxs, const float *bMins, const float *bMaxs)
{
    for (int k = 0; k < 3; k++)
    {
        if (aMins[k] > bMaxs[k] || bMins[k] > aMaxs[k])
            return false;
    }
    return true;
}

int PlayerTeam(const gentity *ent) { return ent->client->clientState.team; }

// A live fragmentation grenade the player may throw back.
bool GrenadeCanBeThrownBack(const gentity *player, const gentity *grenade, int currentHintEnt)
{
    const PlayerNetState &ps = player->client->ps;
    if (ps.waterLevel >= WATER_LEVEL_HEAD_UNDER)
        return false;
    const WeaponDef *def = BG_GetWeaponDef(grenade->s.weapon);
    if (!def || !def->name ||
        (std::strcmp(def->name, "frag_grenade_mp") && std::strcmp(def->name, "frag_grenade_short_mp")))
        return false;
    const gentity *thrower = EntHandle_Target(grenade->r.ownerNum);
    const bool enemy = !thrower || !thrower->client || PlayerTeam(thrower) != PlayerTeam(player);
    if (!enemy && PlayerTeam(player) != TEAM_FREE && thrower != player && !BG_TeamFriendlyFireType())
        return false;
    if (G_EntityNumber(grenade) != currentHintEnt)
    {
        const float inner = Dvar_GetFloat(player_throwbackInnerRadius);
        if (Math_DistanceSquared2D(player->r.currentOrigin, grenade->r.currentOrigin) > inner * inner)
            return false;
    }
    float velocity[3];
    BG_EvaluateTrajectoryDelta(&grenade->s.lerp.pos, level.time, velocity);
    return Math_LengthVec3(velocity) <= Dvar_GetFloat(bg_maxGrenadeIndicatorSpeed);
}

float UseRange(const gentity *ent)
{
    switch (ent->s.eType)
    {
    case ET_MOUNTED_MG:
        return Dvar_GetFloat(player_MGUseRadius);
    case ET_VEHICLE:
        return Dvar_GetFloat(vehicle_useRadius);
    case ET_MISSILE:
        return Dvar_GetFloat(player_throwbackOuterRadius);
    default:
        return DEFAULT_USE_RANGE;
    }
}

// Scores one listed entity; false when it cannot be a candidate at all.
bool ScoreCandidate(const gentity *player, gentity *ent, const float *eye, const float *forward,
                    const float *playerMins, const float *playerMaxs, int currentHintEnt, float *score)
{
    if (IsClass(ent, scr_const.trigger_use_touch))
    {
        if (!BoxesOverlap(ent->r.absmin, ent->r.absmax, playerMins, playerMaxs) ||
            !SV_BoxTouchesEntity(playerMins, playerMaxs, ent))
            return false;
        *score = G_UseCandidateScore(ent, 1.0f, 0.0f);
        return true;
    }
    if (ent->s.eType == ET_MISSILE && !GrenadeCanBeThrownBack(player, ent, currentHintEnt))
        return false;

    float centre[3];
    EntityCentre(ent, centre);
    float toEnt[3];
    Math_SubtractVec3(centre, eye, toEnt);
    const float distance = Math_LengthVec3(toEnt);
    if (distance > UseRange(ent))
        return false;
    float dir[3];
    Math_NormalizeVec3(toEnt, dir);
    const float dot = Math_DotVec3(dir, forward);

    const bool isUse = IsClass(ent, scr_const.trigger_use);
    const bool isRadius = IsClass(ent, scr_const.trigger_radius);
    if ((isUse || isRadius) && ent->triggerRequireLookAt && dot < LOOK_AT_MIN_DOT)
        return false;
    if (isRadius)
    {
        if (ent->triggerTeam == TRIGGER_TEAM_NONE || ent->triggerTeam != PlayerTeam(player) ||
            !(player->client->ps.perks & PERK_RADIUS_TRIGGER_USE))
            return false;
        // The trigger's bounds grown in height to their width.
        float mins[3];
        float maxs[3];
        Math_CopyVec3(ent->r.absmin, mins);
        Math_CopyVec3(ent->r.absmax, maxs);
        const float width = maxs[0] - mins[0];
        if (maxs[2] - mins[2] < width)
            maxs[2] = mins[2] + width;
        if (!BoxesOverlap(mins, maxs, playerMins, playerMaxs))
            return false;
    }
    *score = G_UseCandidateScore(ent, dot, distance);
    if (ent->s.eType == ET_ITEM && !BG_CanItemBeGrabbed(&ent->s, &player->client->ps, false))
        *score += UNUSABLE_PENALTY;
    return true;
}

// The point a clear line must reach for the candidate to be usable.
void SightPoint(gentity *ent, float point[3])
{
    EntityCentre(ent, point);
    if (ent->s.eType == ET_VEHICLE)
        point[2] += 0.5f * (ent->r.absmax[2] - ent->r.absmin[2]);
    else if (ent->s.eType == ET_MOUNTED_MG)
        G_GetEntityTagOriginByName(ent, scr_const.tag_aim, point);
}

void SortCandidates(UseCandidate *list, int count)
{
    // Most players have no candidate or one: nothing to order.
    if (count < 2)
        return;
    std::qsort(list, size_t(count), sizeof(UseCandidate),
               [](const void *a, const void *b) { return G_CompareUseScores(a, b); });
}

// Drops the candidates sorted behind the unusable mark.
int CountUsable(const UseCandidate *list, int count)
{
    int usable = 0;
    while (usable < count && list[usable].score < UNUSABLE_PENALTY / 2.0f)
        usable++;
    return usable;
}

// What the candidate shows.  Returns 1 for a winner, 0 to try the next, -1
// to end the search with no hint.
int CandidateHint(gentity *player, gentity *ent, int *hint, int *hintString)
{
    PlayerNetState &ps = player->client->ps;
    switch (ent->s.eType)
    {
    case ET_ITEM: {
        const int weapon = ent->s.index & ((1 << MODEL_VARIANT_SHIFT) - 1);
        const WeaponDef *itemDef = BG_GetWeaponDef(weapon);
        const WeaponDef *heldDef = BG_GetWeaponDef(ps.weapon);
        if (!weapon || !itemDef || BG_PlayerOwnsWeapon(&ps, weapon))
            return 0;
        const auto primaryOrAlt = [](const WeaponDef *def) {
            return def && (def->inventoryType == WEAPINVENTORY_PRIMARY || def->inventoryType == WEAPINVENTORY_ALTMODE);
        };
        if (!primaryOrAlt(heldDef) && primaryOrAlt(itemDef) && BG_CountPrimaryWeapons(&ps) >= 2)
            return 0;
        *hint = weapon + HINT_WEAPON_OFFSET;
        return 1;
    }
    case ET_MISSILE:
        *hint = ent->s.weapon + HINT_WEAPON_OFFSET;
        ps.throwBackGrenadeTimeLeft = ent->thinkTime - level.time;
        return 1;
    case ET_MOUNTED_MG: {
        if (!G_TurretCanBeUsedBy(ent, player))
            return 0;
        *hint = ent->s.weapon + HINT_WEAPON_OFFSET;
        const WeaponDef *def = BG_GetWeaponDef(ent->s.weapon);
        if (def && def->useHintString && def->useHintString[0])
            *hintString = def->useHintStringIndex;
        return 1;
    }
    case ET_VEHICLE: {
        const int seat = VEH_SeatHintStringForPlayer(ent, player);
        if (seat < 0)
            return 0;
        *hint = HINT_VEHICLE_SEAT;
        *hintString = seat;
        if (player->client->disallowvehicleusage)
        {
            // The seat shows but names no entity, so using does nothing.
            ps.cursorHint = HINT_VEHICLE_SEAT;
            ps.cursorHintString = seat;
            ps.cursorHintEntIndex = ENTITYNUM_NONE;
            return 0;
        }
        return 1;
    }
    default:
        break;
    }
    if (!IsUseTrigger(ent))
        return -1;
    if ((ent->triggerTeam != TEAM_FREE && ent->triggerTeam != PlayerTeam(player)) ||
        (ent->claimant != ENTITYNUM_NONE && ent->claimant != G_EntityNumber(player)))
        return 0;
    if (!ent->s.un3)
        return -1;
    *hint = ent->s.un3;
    if (ent->s.un1.hintStringSlot != TRIGGER_HINT_STRING_NONE)
        *hintString = ent->s.un1.hintStringSlot;
    return 1;
}
}  // namespace

float G_UseCandidateScore(const gentity *ent, float dot, float distance)
{
    if (IsClass(ent, scr_const.trigger_use_touch))
        return USE_SCORE_TRIGGER_USE_TOUCH;
    float score = 128.0f * (1.0f - dot) + distance;
    if (ent->s.eType == ET_MISSILE)
        score -= 512.0f;
    if (ent->s.eType == ET_VEHICLE)
        score -= 512.0f;
    const bool isRadius = IsClass(ent, scr_const.trigger_radius);
    if (isRadius && ent->s.un3 > 0)
        score -= 384.0f;
    if (isRadius || IsClass(ent, scr_const.trigger_use))
        score -= 256.0f;
    if (ent->s.eType == ET_MOUNTED_MG)
        score -= 128.0f;
    return score;
}

int G_CompareUseScores(const void *a, const void *b)
{
    const float first = static_cast<const UseCandidate *>(a)->score;
    const float second = static_cast<const UseCandidate *>(b)->score;
    // A score that is no number sorts behind every other, with the unusable.
    const bool firstNaN = std::isnan(first);
    const bool secondNaN = std::isnan(second);
    if (firstNaN || secondNaN)
        return int(firstNaN) - int(secondNaN);
    return int(first > second) - int(first < second);
}

bool G_IsMountedWeaponNearby(const gentity *ent)
{
    const float *origin = ent->client->ps.origin;
    // Whether any client passes: the tests have no side effects, so the
    // player state's flags, at the start of the record, are read before the
    // connection state near its end.  The clients are walked by a pointer up
    // to the last one taken, counted once.
    const GameClient *const end = g_clients + std::clamp(level.maxclients, 0, MAX_GAME_CLIENTS);
    for (const GameClient *client = g_clients; client != end; client++)
    {
        const GameClient &other = *client;
        const PlayerNetState &ps = other.ps;
        if (!(ps.weapFlags & WEAPFLAG_DEPLOY_STARTED) && !(ps.eFlags & EF_USING_TURRET) &&
            ps.weaponstate != WEAPSTATE_DEPLOYING)
            continue;
        if (other.connected != CON_CONNECTED)
            continue;
        float delta[3];
        Math_SubtractVec3(ps.origin, origin, delta);
        if (Math_LengthSquaredVec3(delta) <= MOUNTED_GUN_NEAR_DIST_SQ)
            return true;
    }
    return false;
}

namespace
{
// Whether a candidate needs a clear line from the eye: the touch and radius
// triggers are used from where the player stands.
bool NeedsSightLine(const gentity *other)
{
    return !IsClass(other, scr_const.trigger_use_touch) && !IsClass(other, scr_const.trigger_radius);
}

bool SightLinePassed(gentity *ent, const float *eye, gentity *other)
{
    float point[3];
    SightPoint(other, point);
    return G_LineTracePassed(eye, point, G_EntityNumber(ent), G_EntityNumber(other), USE_SIGHT_MASK, 0);
}

// Takes the candidate's hint as the player's.
void TakeHint(PlayerNetState &ps, gentity *other, int hint, int hintString)
{
    ps.cursorHintEntIndex = G_EntityNumber(other);
    other->flags |= FL_CURSOR_HINT_TARGET;
    ps.cursorHint = hint;
    ps.cursorHintString = hintString;
}

// The first of the usable candidates, in their order, that gives a hint (or
// ends the search) decides.  With sightsInOrder a candidate's sight line is
// tested when the choice reaches it, and a blocked one is passed over; an
// item's hint depends on the player's weapons alone and changes nothing, so
// an item that gives none is passed over without its line.
void ChooseHintFromList(gentity *ent, const float *eye, int count, bool sightsInOrder)
{
    PlayerNetState &ps = ent->client->ps;
    for (int i = 0; i < count; i++)
    {
        gentity *other = g_useCandidates[i].ent;
        int hint = 0;
        int hintString = HINT_STRING_NO_TEXT;
        const bool hintFirst = !sightsInOrder || other->s.eType == ET_ITEM;
        int result = hintFirst ? CandidateHint(ent, other, &hint, &hintString) : 0;
        if (hintFirst && result == 0)
            continue;
        if (sightsInOrder && NeedsSightLine(other) && !SightLinePassed(ent, eye, other))
            continue;
        if (!hintFirst)
            result = CandidateHint(ent, other, &hint, &hintString);
        if (result < 0)
            return;
        if (result == 0)
            continue;
        TakeHint(ps, other, hint, hintString);
        return;
    }
}

// The usable candidates, sorted: every sight line is tested, a blocked
// candidate's score takes the unusable penalty, the list is sorted again and
// the first candidate that gives a hint (or ends the search) decides.
void ChooseHintAfterAllSightLines(gentity *ent, const float *eye, int count)
{
    for (int i = 0; i < count; i++)
    {
        gentity *other = g_useCandidates[i].ent;
        if (NeedsSightLine(other) && !SightLinePassed(ent, eye, other))
            g_useCandidates[i].score += UNUSABLE_PENALTY;
    }
    SortCandidates(g_useCandidates, count);
    ChooseHintFromList(ent, eye, CountUsable(g_useCandidates, count), false);
}

// Whether every usable candidate, given the penalty, would sort behind the
// usable mark: then a blocked candidate only leaves the list, and (the sort
// keeping equal scores in their order) the ones left keep the order they
// have.  The bonuses of the kinds add up to less than 1200, so this holds for
// every score but one that is no number, which the mark has already cut.
bool SightFailuresDropBehindTheMark(const UseCandidate *list, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (list[i].score + UNUSABLE_PENALTY < UNUSABLE_PENALTY / 2.0f)
            return false;
    }
    return true;
}

}  // namespace

bool g_useSightAllFirst = false;

void G_UpdateCursorHints(gentity *ent)
{
    GameClient *client = ent->client;
    PlayerNetState &ps = client->ps;
    ps.cursorHint = 0;
    if (ps.groundEntityNum == ENTITYNUM_NONE)
        ps.throwBackGrenadeTimeLeft = 0;
    if (ent->health <= 0)
        return;

    if (ent->active)
    {
        if (ps.eFlags & EF_USING_TURRET)
        {
            const gentity *turret =
                ps.viewlocked_entNum != ENTITYNUM_NONE ? G_EntityForNumber(ps.viewlocked_entNum) : nullptr;
            const WeaponDef *def = turret ? BG_GetWeaponDef(turret->s.weapon) : nullptr;
            if (def && def->dropHintString && def->dropHintString[0])
            {
                ps.cursorHintEntIndex = ENTITYNUM_NONE;
                ps.cursorHint = turret->s.weapon + HINT_WEAPON_OFFSET;
                ps.cursorHintString = def->dropHintStringIndex;
            }
        }
        return;
    }

    const bool deploySpot = BG_PlayerSideState(G_EntityNumber(ent))->mountAvailable != 0;
    if ((ps.pm_flags & (PMF_MANTLING | PMF_SPRINTING)) || InRange(ps.weaponstate, 16, 20) ||
        ps.pm_type == MOVE_LAST_STAND ||
        ((deploySpot || InRange(ps.weaponstate, WEAPSTATE_DEPLOYING, 28)) && !G_IsMountedWeaponNearby(ent)))
    {
        ps.cursorHintEntIndex = ENTITYNUM_NONE;
        return;
    }
    if ((ps.eFlags & EF_LINKED_TO_VEHICLE) || client->freezeControls)
        return;

    const float radius = std::max(
        {USE_SEARCH_MIN_RADIUS, Dvar_GetFloat(player_throwbackOuterRadius), Dvar_GetFloat(player_MGUseRadius)});
    float eye[3];
    G_PlayerEyePosition(&ps, eye);
    const float searchMins[3] = {eye[0] - radius, eye[1] - radius, eye[2] - USE_SEARCH_HALF_HEIGHT};
    const float searchMaxs[3] = {eye[0] + radius, eye[1] + radius, eye[2] + USE_SEARCH_HALF_HEIGHT};
    float playerMins[3];
    float playerMaxs[3];
    Math_AddVec3(ent->r.currentOrigin, PLAYER_BOX_MINS, playerMins);
    Math_AddVec3(ent->r.currentOrigin, PLAYER_BOX_MAXS, playerMaxs);

    const int currentHintEnt = ps.cursorHintEntIndex;
    ps.cursorHintEntIndex = ENTITYNUM_NONE;
    int listed[MAX_USE_CANDIDATES];
    // Items carry their own contents; the usable kinds carry the use bit.
    const int listedCount =
        CM_AreaEntities(searchMins, searchMaxs, listed, MAX_USE_CANDIDATES, CONTENTS_USE_TRIGGER | ITEM_CONTENTS);
    if (!listedCount)
        return;
    // The view direction only scores what was listed.
    float forward[3];
    G_ClientViewAngleVectors(ent, forward, nullptr, nullptr);
    int count = 0;
    for (int i = 0; i < listedCount; i++)
    {
        gentity *other = G_EntityForNumber(listed[i]);
        if (other == ent || (other->s.eType != ET_ITEM && !(other->r.contents & CONTENTS_USE_TRIGGER)))
            continue;
        float score;
        if (!ScoreCandidate(ent, other, eye, forward, playerMins, playerMaxs, currentHintEnt, &score))
            continue;
        g_useCandidates[count++] = {other, score};
    }
    SortCandidates(g_useCandidates, count);
    count = CountUsable(g_useCandidates, count);
    if (g_useSightAllFirst || !SightFailuresDropBehindTheMark(g_useCandidates, count))
        ChooseHintAfterAllSightLines(ent, eye, count);
    else
        ChooseHintFromList(ent, eye, count, true);
}

void G_PlayerUse(gentity *ent)
{
    GameClient *client = ent->client;
    PlayerNetState &ps = client->ps;
    ps.weapFlags &= ~WEAPFLAG_USE_RELOAD;
    const bool deploySpot = BG_PlayerSideState(G_EntityNumber(ent))->mountAvailable != 0;
    const uint32_t released = client->oldbuttons & ~client->buttons;
    if ((EntHandle_Target(client->useTarget) || deploySpot) && (released & BUTTON_USE_RELOAD))
    {
        ps.weapFlags |= WEAPFLAG_USE_RELOAD;
        return;
    }

    const bool scriptsRun = !G_SkipScriptsForConnectPaths();
    bool started = false;
    if ((client->buttonsPressed & BUTTONS_USE) && scriptsRun)
    {
        // A held button counts as pressed again until its use is done; the
        // same entity chosen again keeps the time it was first chosen.
        const gentity *previous = EntHandle_Target(client->useTarget);
        EntHandle_Set(&client->useTarget, nullptr);
        if (ent->active)
        {
            ent->active = (ps.eFlags & EF_USING_TURRET) ? ACTIVE_RELEASE_TURRET : 0;
            return;
        }
        if (ps.eFlags & (EF_LINKED_TO_VEHICLE | EF_SEAT_CHANGE))
        {
            client->useButtonDone = 1;
            return;
        }
        if (!(ps.pm_flags & (PMF_MANTLING | PMF_SPRINTING)) && !InRange(ps.weaponstate, 16, 21))
        {
            if (ps.cursorHint && ps.cursorHintEntIndex != ENTITYNUM_NONE)
            {
                gentity *hinted = G_EntityForNumber(ps.cursorHintEntIndex);
                EntHandle_Set(&client->useTarget, hinted);
                if (hinted != previous)
                    client->useStartTime = level.time;
                started = true;
            }
            else if (deploySpot)
            {
                started = true;
            }
        }
    }

    gentity *target = EntHandle_Target(client->useTarget);
    if (!target && !started && !deploySpot && (client->buttonsPressed & BUTTON_USE_RELOAD))
    {
        ps.weapFlags |= WEAPFLAG_USE_RELOAD;
        return;
    }
    if (!(client->buttons & BUTTONS_USE) || !scriptsRun || (!target && !deploySpot))
        return;
    if (level.time - client->spawnTime < Dvar_GetInt(g_useholdspawndelay))
        return;
    if ((client->buttons & BUTTON_USE_RELOAD) && level.time - client->useStartTime < Dvar_GetInt(g_useholdtime))
        return;

    if (!deploySpot)
    {
        if (!InRange(ps.weaponstate, WEAPSTATE_DEPLOYING, 28) && !(ps.eFlags & EF_USING_TURRET) &&
            !(ps.pm_flags & PMF_MANTLING))
        {
            if (target->s.eType == ET_ITEM)
            {
                NotifyWithPlayer(target, scr_const.touch, ent);
                target->active = ACTIVE_PICKED_ITEM;
                if (const auto touch = G_EntityHandler(target).touch)
                    touch(target, ent, 0);
            }
            else if (target->s.eType != ET_MOUNTED_MG || G_TurretCanBeUsedBy(target, ent))
            {
                NotifyWithPlayer(target, scr_const.trigger, ent);
                if (const auto use = G_EntityHandler(target).use)
                    use(target, ent, ent);
            }
        }
        EntHandle_Set(&client->useTarget, nullptr);
    }
    else if (BG_CanStartReviveOrUse(&ps) && !G_IsMountedWeaponNearby(ent))
    {
        ps.weapFlags |= WEAPFLAG_DEPLOY_STARTED;
        BG_QueuePlayerEventWithParm(EV_WEAPON_DEPLOYING, 0, &ps);
    }
    client->useButtonDone = 1;
}
