// The client think: a player's user commands run the shared player movement
// against the world as they arrive, and each game frame closes every
// player's frame (movement type, entity state, client information, the
// spectator and intermission views, damage feedback and player separation).
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_hud_local.h"

#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "vehicles/vehicles.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace
{
// A command's time is held in a window around the frame: at level.time 50000 it lies between 49000
// and 50200. Separately, one command moves a player by at most 200 ms, however far his own clock
// lags behind.
constexpr int COMMAND_TIME_PAST_LIMIT = 1000;
constexpr int COMMAND_TIME_FUTURE_LIMIT = 200;
constexpr int MAX_COMMAND_MSEC = 200;
// Mantle-state flag: a mounted or deployed gun is near the player.
constexpr int32_t MANTLE_NEAR_MOUNTED_WEAPON = 0x100;
// Either of the two bits counts as the use button, so tests against this mask ask whether at least
// one of them is down.
constexpr uint32_t BUTTONS_USE = 0x8 | 0x20;
constexpr uint32_t BUTTON_SWITCH_SEAT = 0x4000000;
constexpr uint32_t DEAD_MOVE_MASK = 0x810011;
constexpr uint32_t SPECTATOR_MOVE_MASK = 0x800811;
constexpr uint8_t GAME_CALLBACK_ROW = 1;
constexpr int CONTENTS_BODY = 0x2000000;
constexpr int CONTENTS_CORPSE = 0x4000000;
constexpr int CONTENTS_MANTLE_BLOCKER = 0x10000;
// G_FinishClientFrame gives each client's entity the client handler first. PlayingEndFrame then
// replaces it by the player or dead player handler for entities of type ET_PLAYER, so spectators
// and intermission views keep the first one.
constexpr int HANDLER_PLAYER = 13;
constexpr int HANDLER_CLIENT = 14;
constexpr int HANDLER_PLAYER_DEAD = 15;
constexpr int HANDLER_MANTLE_BLOCKER = 24;
constexpr int EF_LINKED_TO_VEHICLE = 0x4000;
constexpr int EF_SEAT_CHANGE = 0x10000;
constexpr int EF_PINGED = 0x400000;
constexpr int EF_PINGED_TARGET = 0x800000;
constexpr int EF_NO_RECENT_COMMAND = 0x80;
constexpr int NO_SPECTATE_FREE_LOOK = 0x10;
constexpr int NO_SPECTATE_ALL_TEAMS = 0x7;
constexpr int DAMAGE_COUNT_HOLD_MS = 500;
constexpr int INACTIVITY_WARNING_MS = 10000;
constexpr float PLAYER_SEPARATION_PUSH_TIME = 300;

// One move record per client slot; the collision list stays with the slot.
PlayerMoveRecord g_playerMoves[MAX_GAME_CLIENTS];

// Fits G_TraceBox to the signature of the movement callback; the entity list and the last number
// of that signature are not used.
void ClientTrace(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                 const float end[3], int passEntityNum, int contentMask, const TraceListEntry *, int)
{
    G_TraceBox(result, start, mins, maxs, end, passEntityNum, contentMask, 0, 0);
}

// A number out of range or a free slot yields zero angles and false, so the caller's array is
// written on both paths.
bool EntityAngles(int, int entityNum, float angles[3])
{
    if (entityNum < 0 || entityNum >= MAX_GENTITIES || !g_entities[entityNum].r.inUse)
    {
        angles[0] = angles[1] = angles[2] = 0.0f;
        return false;
    }
    Math_CopyVec3(g_entities[entityNum].r.currentAngles, angles);
    return true;
}

uint16_t VehicleDefName(int, int entityNum) { return static_cast<uint16_t>(G_VehicleAnimSetString(entityNum)); }

void LinkEntityToTag(gentity *ent, gentity *parent, uint32_t tag)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    G_AttachEntityToTagWithOffset(ent, parent, tag, zero, zero);
}

// The driver's command for the physics vehicle he sits in; the context is
// his client number.
void VehicleInput(int context, int vehicleEntityNum, const InputCommand *command)
{
    // The context is the number PrepareMove stored as vehicleInputContext; it is checked before it
    // indexes g_clients.
    if (context < 0 || context >= MAX_GAME_CLIENTS)
        return;
    PhysVehicle_SetInput(vehicleEntityNum, &g_clients[context].ps, command);
}

// A number outside the entity table counts as an entity without a client, so a caller can pass
// ENTITYNUM_NONE without testing it first.
bool EntityHasNoClient(int, int entityNum)
{
    return entityNum < 0 || entityNum >= MAX_GENTITIES || !g_entities[entityNum].client;
}

// The game's row of the movement callbacks.
void InstallGameMoveCallbacks()
{
    // The movement code finds this row through the callbackRow that PrepareMove stores in the move
    // record, and EntityStateFromPlayer passes the same row number. A callback needed by a move
    // has to be set here before BG_RunPlayerMove.
    PlayerMoveCallbacks &row = bg_playerMoveCallbacks[GAME_CALLBACK_ROW];
    row.trace = ClientTrace;
    row.waterHeight = SV_WaterLevelAtPoint;
    row.eventHook = G_PlayerEventKick;
    row.entityOrigin = EntityAngles;
    row.vehicleAnimIndex = VehicleDefName;
    row.linkToTag = LinkEntityToTag;
    row.seatWeapon = G_PlayerCurrentWeapon;
    row.vehicleInput = VehicleInput;
    row.entityIsNotClient = EntityHasNoClient;
}

// Clears the per-command part of the slot's record (the collision list is kept).
PlayerMoveRecord *PrepareMove(GameClient *client, uint32_t traceMask)
{
    InstallGameMoveCallbacks();
    // The mask keeps the index inside the array. Two clients get different records only while
    // MAX_GAME_CLIENTS is a power of two.
    PlayerMoveRecord *pm = &g_playerMoves[client->ps.clientNum & (MAX_GAME_CLIENTS - 1)];
    // The cleared range runs from touchCount up to, but not including, collisionList, so the order
    // of the members in PlayerMoveRecord decides what is reset. A per-command member placed
    // outside that range would carry its value over from the slot's previous move.
    std::memset(&pm->touchCount, 0,
                reinterpret_cast<uint8_t *>(&pm->collisionList) - reinterpret_cast<uint8_t *>(&pm->touchCount));
    // Minus one means no request. The zero left by the clearing would be taken for a request by
    // the test that G_RunClientMove makes after the move.
    pm->vehicleAnimRequest = -1;
    pm->playerState = &client->ps;
    pm->vehicleInputContext = client->ps.clientNum & (MAX_GAME_CLIENTS - 1);
    // The move takes the client's stored command and not the caller's pointer, so G_RunClientMove
    // must store the clamped command in client->cmd before this runs.
    pm->command = client->cmd;
    pm->previousCommand = client->oldcmd;
    pm->traceMask = traceMask;
    pm->callbackRow = GAME_CALLBACK_ROW;
    return pm;
}

// Adds newly pressed buttons to the latched set: with 0x1 held before and 0x3 now, 0x2 is latched.
// Bits gather over all commands of a frame until G_FinishClientFrame clears them, so a press and
// release between two frames is still seen.
void LatchButtons(GameClient *client, const InputCommand *cmd)
{
    client->oldbuttons = client->buttons;
    client->buttons = static_cast<uint32_t>(cmd->buttons);
    client->latchedButtons |= client->buttons & ~client->oldbuttons;
}

// Positions 1 to 4 are the gunner seats. A player there is placed by G_PositionVehicleGunner and
// not by his own movement, which is why the move and the end of the frame both ask this.
bool InGunnerSeat(const PlayerNetState &ps)
{
    return (ps.eFlags & EF_LINKED_TO_VEHICLE) && ps.vehiclePos >= 1 && ps.vehiclePos <= 4;
}

// Zero contents leave no bit for a contents mask to match, and they also make SeparationCandidate
// refuse the player. It is set again at each playing end frame, so leaving noclip or ufo brings
// the body back without further work.
void SetPlayerContents(gentity *ent)
{
    const GameClient *client = ent->client;
    ent->r.contents = (client->noclip || client->ufo || client->sessionState == SESS_STATE_DEAD) ? 0 : CONTENTS_BODY;
}

// The entity state from the player state: snapped, or with smoothing the
// position runs on as a short linear trajectory.
void EntityStateFromPlayer(gentity *ent)
{
    PlayerNetState &ps = ent->client->ps;
    if (!Dvar_GetBool(g_smoothClients))
    {
        BG_EntityStateFromPlayerState(&ps, &ent->s, 1, GAME_CALLBACK_ROW);
        return;
    }
    // Time and velocity are filled in before the shared conversion and the type after it, so the
    // trajectory ends as TR_LINEAR_STOP whatever type the conversion set. At 200 units per second
    // the 50 ms carry the position 10 units on, and then it stands still.
    Trajectory &pos = ent->s.lerp.pos;
    Math_CopyVec3(ps.velocity, pos.trDelta);
    pos.trTime = ps.commandTime;
    pos.trDuration = 50;
    BG_EntityStateFromPlayerState(&ps, &ent->s, 0, GAME_CALLBACK_ROW);
    ent->s.lerp.pos.trType = TR_LINEAR_STOP;
}

// The view bob, weapon sway and weapon bob of one move. The bob angles are
// added to the view angles and kept for the weapon in viewBobPitch/viewBobYaw.
void ApplyViewAndWeaponBob(GameClient *client, int msec)
{
    PlayerNetState &ps = client->ps;
    // Milliseconds become seconds, so a 50 ms command gives 0.05.
    const float frametime = static_cast<float>(msec) * 0.001f;
    const float horizontalSpeed = BG_PlayerHorizontalSpeed(&ps, level.time);
    // The view is computed before the weapon because both advance the same bobIdleClock. The view
    // gets bobIdleFactor by value while the weapon gets its address, so the view uses the factor
    // as it stood before this command's weapon step.
    ViewBobInput view{&ps,
                      client->damageTime,
                      level.time,
                      client->damageKickForward,
                      client->damageKickSide,
                      horizontalSpeed,
                      frametime,
                      client->bobIdleFactor,
                      &client->bobIdleClock};
    float bob[3];
    BG_ComputeViewBobAngles(&view, bob);
    // The sums are stored apart from ps.viewangles, which stay as the command set them; otherwise
    // the bob would add up from one command to the next.
    client->viewBobPitch = ps.viewangles[0] + bob[0];
    client->viewBobYaw = ps.viewangles[1] + bob[1];

    // The sway must come before the weapon input is built, since swayAngles is one of its inputs.
    BG_ComputeWeaponSway(&ps, client->swayLastViewAngles, client->swayOffset, client->swayAngles, 1.0f, msec);
    WeaponAnglesInput weapon{&ps,
                             horizontalSpeed,
                             frametime,
                             client->weaponMoveRotation,
                             &client->bobIdleFactor,
                             level.time,
                             client->damageTime,
                             client->damageKickForward,
                             client->damageKickSide,
                             client->weaponKickAngles,
                             client->weaponKickVelocity,
                             client->swayAngles,
                             &client->bobIdleClock};
    BG_ComputeWeaponBobAngles(&weapon, client->weaponBobAngles);
}

// Players standing on a vehicle are thrown off it.
void PushOffVehicle(gentity *ent)
{
    // Runs before the move is prepared, so the throw already acts in the same command. The ground
    // number is checked against the world entity first because it indexes g_entities.
    PlayerNetState &ps = ent->client->ps;
    const int ground = ps.groundEntityNum;
    if (ground < 0 || ground >= ENTITYNUM_WORLD || g_entities[ground].s.eType != ET_VEHICLE)
        return;
    const gentity &vehicle = g_entities[ground];
    // The landing timer and jump flags give way to the knockback timer, which shares the single
    // pm_time. The player counts as knocked back for up to 4000 ms.
    ps.pm_flags = (ps.pm_flags & ~(PMF_LANDING_TIMER | PMF_JUMPED)) | PMF_KNOCKBACK_TIMER | PMF_TIMER_UNTIL_WORLD;
    ps.pm_time = 4000;
    // Only the horizontal direction from the vehicle's origin counts. A player 30 units along x
    // and 40 along y from it gets the direction 0.6, 0.8 and the velocity 60, 80, 100. Exactly
    // above the origin there is no direction, and he goes straight up.
    float dir[2] = {ps.origin[0] - vehicle.r.currentOrigin[0], ps.origin[1] - vehicle.r.currentOrigin[1]};
    if (Math_NormalizeVec2(dir) == 0.0f)
        dir[0] = dir[1] = 0.0f;
    ps.velocity[0] = dir[0] * 100.0f;
    ps.velocity[1] = dir[1] * 100.0f;
    ps.velocity[2] = 100.0f;
}

// Puts an invisible entity with the player's own box at the place where his mantle will end. Box,
// contents and origin are complete before it is added to the world. Both handles name the player,
// so the blocker can be told to be his.
void SpawnMantleBlocker(gentity *ent, const PlayerMoveRecord *pm)
{
    gentity *blocker = G_Spawn();
    EntHandle_Set(&blocker->missileParent, ent);
    EntHandle_Set(&blocker->r.ownerNum, ent);
    blocker->r.contents = CONTENTS_MANTLE_BLOCKER;
    blocker->r.svFlags = 0x21;
    blocker->s.eType = ET_INVISIBLE;
    blocker->handler = HANDLER_MANTLE_BLOCKER;
    Math_CopyVec3(ent->r.mins, blocker->r.mins);
    Math_CopyVec3(ent->r.maxs, blocker->r.maxs);
    Math_CopyVec3(pm->mantleEndOrigin, blocker->r.currentOrigin);
    Math_CopyVec3(pm->mantleEndOrigin, blocker->s.lerp.pos.trBase);
    SV_AddEntityToWorld(blocker);
    // The think comes when the mantle is over plus a margin from the dvar: a mantle of 800 ms with
    // a margin of 200 gives level.time + 1000.
    blocker->thinkTime = level.time + pm->mantleDuration + Dvar_GetInt(g_mantleBlockTimeBuffer);
}

// Hands on the player events the move added (the ring holds the last four;
// a sequence that ran more than 64 behind counts as wrapped by 256).
void HandleMoveEvents(gentity *ent, int oldEventSequence)
{
    PlayerNetState &ps = ent->client->ps;
    if (ps.eventSequence - oldEventSequence > 64)
        oldEventSequence += 256;
    int first = oldEventSequence;
    // Older events have been overwritten in the ring, so at most four are handed on. From 10 to 17
    // the loop starts at 13 and reads the slots 1, 2, 3 and 0.
    if (ps.eventSequence - first > 4)
        first = ps.eventSequence - 4;
    for (int i = first; i < ps.eventSequence; i++)
        G_HandleClientEvents(&ps, ent, ps.events[i & 3], ps.eventParms[i & 3]);
}

void CheckDrowning(gentity *ent)
{
    GameClient *client = ent->client;
    // Below water level 4 the player can breathe, and the air clock starts anew with each command.
    // Drowning time therefore counts only unbroken time under water.
    if (client->ps.waterLevel < 4)
    {
        client->lastAirTime = level.time;
        return;
    }
    // The two times count in whole seconds.
    if (level.time - client->lastAirTime <= static_cast<int>(Dvar_GetFloat(player_swimTime)) * 1000)
        return;
    const float down[3] = {0.0f, 0.0f, -1.0f};
    G_InflictDamage(ent, nullptr, nullptr, down, ent->r.currentOrigin, Dvar_GetInt(player_swimDamage), 6, MOD_DROWN, -1,
                    0, 0, 0, 0);
    // The clock moves on by one interval instead of starting over. With a swim time of 10 seconds
    // and an interval of 1, the first damage falls just after 10 seconds and the next ones a
    // second apart.
    client->lastAirTime += static_cast<int>(Dvar_GetFloat(player_swimDamagerInterval)) * 1000;
}

// Damage received since the last frame becomes the view kick and the
// client's damage indicator.
void DamageFeedback(gentity *ent)
{
    GameClient *client = ent->client;
    PlayerNetState &ps = client->ps;
    // This relies on the order of the movement types: those from MOVE_DEAD on are taken as dead.
    // Damage collected in that state stays in damageTaken.
    if (ps.pm_type >= MOVE_DEAD)
        return;
    if (level.time - client->damageTime > DAMAGE_COUNT_HOLD_MS)
        ps.damageCount = 0;
    // The test of maxhealth also protects the division below from a zero.
    if (client->damageTaken <= 0 || client->maxhealth <= 0)
        return;
    // Damage counts as a percentage of full health, cut to 127: 30 points from a maximum of 200
    // give 15, while 300 points from a maximum of 100 give 127 instead of 300.
    const int count = std::min(client->damageTaken * 100 / client->maxhealth, 127);
    ps.aimSpreadScale = std::min(ps.aimSpreadScale + static_cast<float>(count), 255.0f);
    // The clamp needs bg_viewKickMin not to exceed bg_viewKickMax. With a scale of 0.2 and a count
    // of 30 the kick is 6 before the limits apply.
    const float kick = std::clamp(Dvar_GetFloat(bg_viewKickScale) * static_cast<float>(count),
                                  Dvar_GetFloat(bg_viewKickMin), Dvar_GetFloat(bg_viewKickMax));
    if (!client->damageNoDir)
    {
        float forward[3], right[3], up[3];
        Math_AnglesToVectors(ps.viewangles, forward, right, up);
        // The view's left axis is the negated right axis.
        client->damageKickSide = kick * Math_DotVec3(client->damageDir, right);
        client->damageKickForward = kick * Math_DotVec3(client->damageDir, forward);
        float angles[3];
        Math_DirectionToAngles(client->damageDir, angles);
        // Degrees become steps of a 256-part circle, so 90 degrees is stored as 64.
        ps.damageYaw = static_cast<int>(angles[1] * 256.0f / 360.0f);
        ps.damagePitch = static_cast<int>(angles[0] * 256.0f / 360.0f);
    }
    else
    {
        // Damage without a direction kicks straight along the view axis and stores a fixed pair of
        // angles. The flag is cleared afterwards, so it covers only the damage gathered for this
        // frame.
        client->damageKickSide = 0.0f;
        client->damageKickForward = -kick;
        ps.damageYaw = 255;
        ps.damagePitch = 255;
        client->damageNoDir = 0;
    }
    // The counter changes with each frame that brings damage, so two equal hits in a row still
    // leave different player states.
    ps.damageEvent++;
    // The time is set 20 ms back, which also shortens the hold of damageCount: for a hit handled
    // at 1000 the time is 980, and the count is cleared by the first frame after 1480.
    client->damageTime = level.time - 20;
    ps.damageCount = count;
    client->damageTaken = 0;
}

// The 0x4 flag is set by PlayingEndFrame and taken away by the spectator and intermission frames.
// Contents of zero, as noclip, ufo and dead players have, rule a player out as well.
bool SeparationCandidate(const gentity *ent)
{
    const GameClient *client = ent->client;
    return client && ent->health > 0 && (client->ps.otherFlags & 0x4) && client->sessionState == SESS_STATE_PLAYING &&
           (ent->r.contents & (CONTENTS_BODY | CONTENTS_CORPSE));
}

// Someone standing still gets no speed, so when a runner meets him only the runner is pushed.
// Vertical velocity does not count as moving.
float PushSpeed(const gentity *ent)
{
    const float *v = ent->client->ps.velocity;
    return (v[0] != 0.0f || v[1] != 0.0f) ? static_cast<float>(Dvar_GetInt(g_playerCollisionEjectSpeed)) : 0.0f;
}

// The corners of the boxes are read four floats at a time: absmin, absmax and
// the origin follow each other, so each load stays inside the record and its
// fourth lane (the next corner's first float) is masked off.
static_assert(offsetof(EntityServerInfo, absmax) == offsetof(EntityServerInfo, absmin) + 3 * sizeof(float));
// Both layout checks belong to BoxesOverlap: should a member be inserted between the corners, the
// build stops instead of the four-float loads reading something else.
static_assert(offsetof(EntityServerInfo, currentOrigin) == offsetof(EntityServerInfo, absmax) + 3 * sizeof(float));

// Whether the other entity's box overlaps the box of the corners, touching
// counts: the six comparisons of the corners, three lanes at a time.  A
// bound that is no number fails its comparison, as a scalar one does.
bool BoxesOverlap(__m128 mins, __m128 maxs, const EntityServerInfo &other)
{
    const __m128 otherMins = _mm_loadu_ps(other.absmin);
    const __m128 otherMaxs = _mm_loadu_ps(other.absmax);
    const __m128 inside = _mm_and_ps(_mm_cmple_ps(mins, otherMaxs), _mm_cmple_ps(otherMins, maxs));
    return (_mm_movemask_ps(inside) & 0x7) == 0x7;
}

// Two overlapping players are pushed apart, at most one pair per player and frame.
void SeparateFromPlayers(gentity *ent)
{
    if (!SeparationCandidate(ent))
        return;
    // The first player passing every test is pushed; the tests have no side
    // effects, so the box overlap, which most players fail, comes first (a
    // free slot's box is only compared), then whether the slot is another
    // player's in use, then the candidate test, which reads the other
    // player's client record.  Nothing is written before a pair is found, so
    // the player's own box is read once.
    const __m128 mins = _mm_loadu_ps(ent->r.absmin);
    const __m128 maxs = _mm_loadu_ps(ent->r.absmax);
    for (int i = 0; i < level.maxclients; i++)
    {
        // The client entities are the first level.maxclients slots of g_entities, so the index
        // serves as client number and entity number alike.
        gentity *other = &g_entities[i];
        if (!BoxesOverlap(mins, maxs, other->r) || other == ent || !other->r.inUse || !SeparationCandidate(other))
            continue;
        // Half the sum of the two widths is the distance at which round bodies would touch. For
        // two boxes 30 wide that is 30: players offset by 25 on both axes have overlapping boxes
        // but are 35.4 apart, so they are left alone.
        const float reach = (ent->r.maxs[0] - ent->r.mins[0] + other->r.maxs[0] - other->r.mins[0]) * 0.5f;
        if (Math_Distance2D(ent->r.currentOrigin, other->r.currentOrigin) > reach)
            continue;
        // The random part gives a usable direction even when both players stand on the same spot,
        // where the plain difference would be zero.
        float dir[2] = {other->r.currentOrigin[0] - ent->r.currentOrigin[0] + G_RandomSignedUnit(),
                        other->r.currentOrigin[1] - ent->r.currentOrigin[1] + G_RandomSignedUnit()};
        Math_NormalizeVec2(dir);
        float speed = PushSpeed(ent);
        float otherSpeed = PushSpeed(other);
        // When neither player moves, both would stay stuck with a speed of zero, so each is pushed
        // at his own running speed instead.
        if (speed < 0.0001f && otherSpeed < 0.0001f)
        {
            speed = static_cast<float>(ent->client->ps.speed);
            otherSpeed = static_cast<float>(other->client->ps.speed);
        }
        PlayerNetState &otherPs = other->client->ps;
        PlayerNetState &ps = ent->client->ps;
        // The two go in opposite directions along one line, and vertical velocity is kept. This
        // player's entity state was already built in PlayingEndFrame, so the push shows with his
        // next move.
        otherPs.velocity[0] = dir[0] * otherSpeed;
        otherPs.velocity[1] = dir[1] * otherSpeed;
        ps.velocity[0] = -dir[0] * speed;
        ps.velocity[1] = -dir[1] * speed;
        otherPs.pm_time = ps.pm_time = static_cast<int>(PLAYER_SEPARATION_PUSH_TIME);
        otherPs.pm_flags |= PMF_LANDING_TIMER;
        ps.pm_flags |= PMF_LANDING_TIMER;
        return;
    }
}

// Goes to level_bgs directly instead of through bgs, which is null outside the stretches that set
// it.
ClientAnimInfo &AnimInfo(const gentity *ent) { return level_bgs.clientAnimInfo[G_EntityNumber(ent)]; }

// Copies a name into the anim info, marking the skeleton for a rebuild when
// it differs.
void RefreshAnimName(ClientAnimInfo &ci, char *name, size_t size, const char *value)
{
    // Runs for every client in every frame, so an equal name must leave dobjDirty alone; otherwise
    // the skeleton would be rebuilt each frame.
    if (!strcmp(name, value))
        return;
    I_CopyBounded(name, value, static_cast<int>(size));
    ci.dobjDirty = 1;
}

// Refreshes a model name of the anim info from a configstring, taken as
// long as the anim info holds model names (cut to 63 characters).  The text
// is compared where it is kept; a configstring without an id (an empty one,
// or an index outside the table, which the copying lookup refuses) is copied
// out first.
void RefreshAnimModelName(ClientAnimInfo &ci, char *name, size_t size, int index)
{
    constexpr size_t kept = sizeof(ci.modelName) - 1;
    if (!SV_ConfigstringId(index))
    {
        char text[kept + 1];
        SV_GetConfigstring(index, text, sizeof(text));
        RefreshAnimName(ci, name, size, text);
        return;
    }
    const char *text = SV_ConfigstringText(index);
    // Only as many characters are compared as the copy can hold. A name of 70 characters is stored
    // as its first 63, and a full comparison would find a difference in each frame and mark the
    // skeleton each time.
    if (!std::strncmp(name, text, kept))
        return;
    I_CopyBounded(name, text, static_cast<int>(size));
    ci.dobjDirty = 1;
}

void UpdateClientInfo(gentity *ent)
{
    GameClient *client = ent->client;
    ClientNetInfo &cs = client->clientState;
    ClientAnimInfo &ci = AnimInfo(ent);
    cs.modelindex = ent->model;
    RefreshAnimModelName(ci, ci.modelName, sizeof(ci.modelName), CS_MODELS + ent->model);
    // The client state shows the first six attachments.
    for (int i = 0; i < static_cast<int>(std::size(cs.attachModelIndex)); i++)
    {
        // Model index zero marks an empty slot. Names and indices are both emptied, so the client
        // state shows nothing of an attachment that was removed.
        if (!ent->attachedModels[i])
        {
            ci.attachModelNames[i][0] = '\0';
            ci.attachTagNames[i][0] = '\0';
            cs.attachModelIndex[i] = 0;
            cs.attachTagIndex[i] = 0;
            continue;
        }
        cs.attachModelIndex[i] = ent->attachedModels[i];
        RefreshAnimModelName(ci, ci.attachModelNames[i], sizeof(ci.attachModelNames[i]),
                             CS_MODELS + ent->attachedModels[i]);
        const char *tag = Scr_StringText(ent->attachedTags[i], 0);
        RefreshAnimName(ci, ci.attachTagNames[i], sizeof(ci.attachTagNames[i]), tag);
        cs.attachTagIndex[i] = G_TagNameConfigIndex(tag);
    }
    const PlayerNetState &ps = client->ps;
    // A number past the world entity stands for no vehicle, and it stays when the player is not
    // linked or no owner is found.
    cs.attachedVehEntNum = ENTITYNUM_WORLD + 1;
    cs.attachedVehSeat = 0;
    if ((ps.eFlags & EF_LINKED_TO_VEHICLE) && ps.viewlocked_entNum != ENTITYNUM_NONE)
    {
        const gentity *owner = EntHandle_Target(ent->r.ownerNum);
        if (owner)
        {
            cs.attachedVehEntNum = owner->s.number;
            cs.attachedVehSeat = ps.vehiclePos;
        }
        else if (!(ps.otherFlags & 0x2))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "G_UpdateClientInfo(): Veh attached, but no ownerNum\n");
        }
    }
}

// Closes the frame of a connected client who is neither spectator nor in intermission, the dead
// included. The order matters: movement type and damage feedback change the player state, the
// entity state is taken from it, and the animation works on that entity state.
void PlayingEndFrame(gentity *ent)
{
    GameClient *client = ent->client;
    PlayerNetState &ps = client->ps;
    // These are the values for a living player; the dead branch below turns both server flags
    // round and stops damage.
    ent->r.svFlags = (ent->r.svFlags & ~0x1) | 0x2;
    ent->takedamage = 1;
    ps.otherFlags = (ps.otherFlags | 0x4) & ~0x18;
    ps.viewmodelIndex = client->viewModelIndex;
    SetPlayerContents(ent);
    // An expired ping is dropped before the compass step, which reads this flag from the client it
    // reports.
    if (ps.eFlags & EF_PINGED && level.time >= client->compassPingEndTime)
        ps.eFlags &= ~EF_PINGED;

    const bool inVehicle = ps.eFlags & EF_LINKED_TO_VEHICLE;
    // The first match wins: noclip and ufo come before death, and death before last stand. A
    // player linked to a vehicle gets the normal type here and is corrected below when he also has
    // a tag link.
    if (client->noclip)
        ps.pm_type = MOVE_NOCLIP;
    else if (client->ufo)
        ps.pm_type = MOVE_UFO;
    else if (client->sessionState == SESS_STATE_DEAD)
    {
        ps.pm_type = ent->tagLink ? MOVE_DEAD_LINKED : MOVE_DEAD;
        ent->r.svFlags = (ent->r.svFlags & ~0x2) | 0x1;
        ent->takedamage = 0;
    }
    else if (client->lastStand)
        ps.pm_type = MOVE_LAST_STAND;
    else
        ps.pm_type = (ent->tagLink && !inVehicle) ? MOVE_LINKED : MOVE_NORMAL;

    // Taken before DamageFeedback widens the spread, so damage from this frame enters the fraction
    // a frame later.
    client->aimSpreadFraction = ps.aimSpreadScale / 255.0f;
    if (!client->noclip && !client->ufo)
    {
        if (ent->tagLink && inVehicle)
        {
            // Linked to a vehicle, the type follows the health stat and not the session state.
            // That stat still holds its earlier value here, as it is refreshed from the entity
            // further below. The origin is copied after the tag link has moved the entity.
            ps.pm_type = ps.stats[STAT_HEALTH] < 1 ? MOVE_DEAD_LINKED : MOVE_LINKED;
            G_UpdatePlayerTagLink(ent);
            Math_CopyVec3(ent->r.currentOrigin, ps.origin);
        }
        else
        {
            client->tagLinkValid = 0;
        }
    }

    if (gentity *turret = G_PlayerTurret(ent))
        G_TurretClientFrame(turret);

    G_UpdateCursorHints(ent);
    DamageFeedback(ent);

    // Kept in the player state, whose flags the entity state takes below.
    if (level.time - client->lastCmdTime > 1000)
        ps.eFlags |= EF_NO_RECENT_COMMAND;
    else
        ps.eFlags &= ~EF_NO_RECENT_COMMAND;

    // Written ahead of the entity state, and after the damage feedback, so the player state leaves
    // the frame with the entity's current health.
    ps.stats[STAT_HEALTH] = ent->health;
    ps.radarEnabled = client->hasradar;
    ps.loopSound = ent->s.loopSound;
    EntityStateFromPlayer(ent);
    if (ent->health > 0)
        SeparateFromPlayers(ent);

    // The low six bits are the number of the reported client: a value of 0x45 gives client 5. The
    // number is kept as the cursor for the next search, and a result of zero resets it to a number
    // past the world entity.
    ps.iCompassPlayerInfo = G_CompassPlayerInfoFromEye(ent, client->compassCursor);
    const int reported = ps.iCompassPlayerInfo & 0x3f;
    client->compassCursor = ps.iCompassPlayerInfo ? reported : ENTITYNUM_WORLD + 1;
    if (ps.iCompassPlayerInfo && g_clients[reported].ps.eFlags & EF_PINGED)
        ps.eFlags |= EF_PINGED_TARGET;
    else
        ps.eFlags &= ~EF_PINGED_TARGET;

    if (ent->s.eType == ET_PLAYER)
    {
        ent->handler = ent->health > 0 ? HANDLER_PLAYER : HANDLER_PLAYER_DEAD;
        ClientAnimInfo &ci = AnimInfo(ent);
        ci.movementDir = static_cast<float>(ps.movementDir);
        ci.leanf = ps.leanf;
        Math_CopyVec3(ps.viewangles, ci.playerAngles);
        // A changed model or attachment rebuilds the skeleton.
        if (ci.dobjDirty)
            G_FreeEntitySkeleton(ent);
        // The shared animation code works through the global bgs, so it points to the game's data
        // for these two calls. The earlier pointer is put back because a caller may have set its
        // own.
        BgAnimData *const savedBgs = bgs;
        bgs = &level_bgs;
        BG_RefreshPlayerModel(0, true, &ent->s, &ci, 0);
        BG_UpdatePlayerAnimState(0, &ent->s, &ci);
        bgs = savedBgs;
        // Comes last, after the animation state was updated, so the gunner's place on the vehicle
        // is the final one of this frame.
        if (InGunnerSeat(ps))
        {
            gentity *vehicle = EntHandle_Target(ent->r.ownerNum);
            if (vehicle)
                G_PositionVehicleGunner(ent, vehicle);
        }
    }
}
}  // namespace

// --- Commands ---------------------------------------------------------------------------

void G_ClampClientCommandTime(int clientNum, int serverTime)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    GameClient &client = g_clients[clientNum];
    if (serverTime < level.time - COMMAND_TIME_PAST_LIMIT)
        serverTime = level.time - COMMAND_TIME_PAST_LIMIT;
    // A time may not run backwards unless it has reached the current frame. At level.time 5000
    // with a last time of 4900, 4950 is taken and 4800 is ignored; with a last time of 5100, 5000
    // is still taken.
    if (serverTime >= client.lastServerTime || serverTime >= level.time)
        client.lastServerTime = serverTime;
}

void G_ClientUserCommand(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    gentity *ent = &g_entities[clientNum];
    GameClient *client = &g_clients[clientNum];
    bgs = &level_bgs;
    // The old command is saved before the new one overwrites it; PrepareMove hands both to the
    // movement.
    client->oldcmd = client->cmd;
    SV_GetClientUsercmd(clientNum, &client->cmd);
    // The arrival is noted even when the move itself waits for the frame, so the flag for missing
    // commands is right with g_synchronousClients too.
    client->lastCmdTime = level.time;
    if (!Dvar_GetBool(g_synchronousClients) && ent->client)
        G_RunClientMove(ent, &client->cmd);
    // The pointer is valid only while a move runs. Code called outside that stretch has to set it
    // itself, as PlayingEndFrame does.
    bgs = nullptr;
}

// False means the client was just dropped, and the caller must not go on with his move.
bool G_CheckClientInactivity(GameClient *client)
{
    const InputCommand &cmd = client->cmd;
    if (!Dvar_GetInt(g_inactivity))
    {
        // With the check off the deadline keeps moving a minute ahead, so switching the dvar on
        // during a game does not drop a player for time spent idle before.
        client->inactivityTime = level.time + 60000;
        client->inactivityWarning = 0;
        return true;
    }
    if (cmd.forwardMove || cmd.rightMove || (cmd.buttons & (BUTTON_ATTACK | BUTTON_JUMP)))
    {
        client->inactivityTime = level.time + Dvar_GetInt(g_inactivity) * 1000;
        client->inactivityWarning = 0;
        return true;
    }
    // The local client is neither warned nor dropped.
    if (client->localClient)
        return true;
    const int clientNum = static_cast<int>(client - g_clients);
    if (level.time > client->inactivityTime)
    {
        SV_GameDropClient(clientNum, "GAME_DROPPEDFORINACTIVITY");
        return false;
    }
    // The warning is sent once, in the last ten seconds: with g_inactivity at 60 it comes after 50
    // idle seconds, and the drop after 60. Input clears the mark, so the next idle spell warns
    // again.
    if (level.time > client->inactivityTime - INACTIVITY_WARNING_MS && !client->inactivityWarning)
    {
        client->inactivityWarning = 1;
        SV_SendGameCommand(clientNum, 1, Com_FormatTemp("%c \"GAME_INACTIVEDROPWARNING\"", 'c'));
    }
    return true;
}

void G_RunSpectatorMove(gentity *ent, InputCommand *cmd)
{
    GameClient *client = ent->client;
    LatchButtons(client, cmd);
    const bool freeLook = !(client->noSpectateMask & NO_SPECTATE_FREE_LOOK);
    // The exclusive or reacts to the melee button going down as well as up, unlike the two tests
    // below, which want a fresh press.
    if (client->spectatorclient == -1 && freeLook && (client->ps.otherFlags & 0x2) &&
        ((client->buttons ^ client->oldbuttons) & BUTTON_MELEE))
        G_StopFollowing(ent);
    const uint32_t pressed = client->buttons & ~client->oldbuttons;
    if (pressed & BUTTON_ATTACK)
        Cmd_FollowCycle_f(ent, 1);
    else if (pressed & BUTTON_ADS)
        Cmd_FollowCycle_f(ent, -1);
    // The flag is read again here because the calls above may have ended or begun following. A
    // follower shows another player's state and must not move it.
    if (client->ps.otherFlags & 0x2)
        return;
    client->ps.pm_type = MOVE_SPECTATOR;
    // Without free look the spectator still runs a move, but at zero speed.
    client->ps.speed = freeLook ? 400 : 0;
    PlayerMoveRecord *pm = PrepareMove(client, SPECTATOR_MOVE_MASK);
    BG_RunPlayerMove(pm);
    Math_CopyVec3(client->ps.origin, ent->r.currentOrigin);
    SV_RemoveEntityFromWorld(ent);
}

void G_RunClientMove(gentity *ent, InputCommand *cmd)
{
    GameClient *client = ent->client;
    if (!client || client->connected != CON_CONNECTED)
        return;
    PlayerNetState &ps = client->ps;
    // The caller's command is changed in place, and both callers pass the client's own stored
    // command.
    cmd->serverTime =
        std::clamp(cmd->serverTime, level.time - COMMAND_TIME_PAST_LIMIT, level.time + COMMAND_TIME_FUTURE_LIMIT);
    const int msec = cmd->serverTime - ps.commandTime;
    const bool following = ps.otherFlags & 0x2;
    // A repeated or late command has nothing left to move and is dropped. A following spectator is
    // let through because his commandTime was copied from the watched player, and his buttons must
    // still be read.
    if (msec < 1 && !(client->sessionState == SESS_STATE_SPECTATOR && following))
        return;
    // After a gap of 350 ms the command is cut to 200 ms past the player's own clock.
    if (msec > MAX_COMMAND_MSEC)
        cmd->serverTime = ps.commandTime + MAX_COMMAND_MSEC;
    client->cmd = *cmd;

    if (client->sessionState == SESS_STATE_INTERMISSION)
    {
        LatchButtons(client, cmd);
        return;
    }
    if (client->sessionState == SESS_STATE_SPECTATOR)
    {
        G_RunSpectatorMove(ent, cmd);
        return;
    }
    if (!G_CheckClientInactivity(client))
        return;

    // Until a use has been spent, the use bits are taken out of the old buttons, so a held button
    // counts as pressed in each command. Once useButtonDone is set, holding gives no further
    // press, and letting go clears the mark.
    client->oldbuttons = client->buttons;
    if (!client->useButtonDone)
        client->oldbuttons &= ~BUTTONS_USE;
    client->buttons = static_cast<uint32_t>(cmd->buttons);
    if (!(client->buttons & BUTTONS_USE))
        client->useButtonDone = 0;
    client->buttonsPressed = client->buttons & ~client->oldbuttons;
    client->latchedButtons |= client->buttonsPressed;

    if ((ps.eFlags & EF_LINKED_TO_VEHICLE) && !(ps.eFlags & EF_SEAT_CHANGE) && ent->health > 0)
    {
        gentity *vehicle = EntHandle_Target(ent->r.ownerNum);
        // Changing seats needs the weapon fully lowered and takes precedence over leaving. The bit
        // is removed from the pressed and the latched set, so one press changes the seat once.
        if ((client->buttonsPressed & BUTTON_SWITCH_SEAT) && ps.fWeaponPosFrac == 0.0f && vehicle)
        {
            VEH_SwitchClientToSeat(vehicle, ent);
            client->buttonsPressed &= ~BUTTON_SWITCH_SEAT;
            client->latchedButtons &= ~BUTTON_SWITCH_SEAT;
        }
        else if (client->buttonsPressed & BUTTONS_USE)
        {
            // The press is spent on leaving: held on, it must not take the
            // vehicle again.
            VEH_UnlinkPlayer(ent, 0, "G_VehicleFinishedAnimating");
            client->useButtonDone = 1;
            client->buttonsPressed &= ~BUTTONS_USE;
        }
    }
    PushOffVehicle(ent);

    // The mask depends on the movement type left by the last frame or command, so it must be
    // chosen before the move runs.
    PlayerMoveRecord *pm = PrepareMove(client, ps.pm_type >= MOVE_DEAD ? DEAD_MOVE_MASK : PLAYER_CLIP_MASK);
    // Keeps the position from before the move, which the move is about to overwrite in the player
    // state.
    Math_CopyVec3(ps.origin, client->oldOrigin);
    ps.speed = Dvar_GetInt(g_speed);
    if (ps.shellshockTime + ps.shellshockDuration <= level.time)
        ps.pm_flags &= ~PMF_SHELLSHOCKED;
    // The length is worked out again because serverTime may have been cut above, and msec still
    // holds the uncut value. It has to happen before the move, which brings commandTime up to the
    // command.
    ApplyViewAndWeaponBob(client, cmd->serverTime - ps.commandTime);
    if (G_IsMountedWeaponNearby(ent))
        ps.mantleState.flags |= MANTLE_NEAR_MOUNTED_WEAPON;
    else
        ps.mantleState.flags &= ~MANTLE_NEAR_MOUNTED_WEAPON;

    // Remembered before the move, so that the events it adds can be told from older ones below.
    const int oldEventSequence = ps.eventSequence;
    BG_RunPlayerMove(pm);

    if (pm->mantleStarted)
        SpawnMantleBlocker(ent, pm);
    if (pm->vehicleAnimRequest != -1)
        G_VehicleFinishedAnimating(ent, pm->vehicleAnimRequest);
    if (ps.eventSequence != oldEventSequence)
    {
        ent->lastEventTime = level.time;
        ent->r.eventTime = level.time;
    }
    EntityStateFromPlayer(ent);
    // The entity is added to the world at the position from its entity state, which is snapped
    // unless smoothing is on. For a gunner it goes the other way: the vehicle places the entity,
    // and the entity state takes that position.
    if (!InGunnerSeat(ps))
    {
        Math_CopyVec3(ent->s.lerp.pos.trBase, ent->r.currentOrigin);
        Math_CopyVec3(pm->mins, ent->r.mins);
        Math_CopyVec3(pm->maxs, ent->r.maxs);
    }
    else
    {
        if (gentity *vehicle = EntHandle_Target(ent->r.ownerNum))
            G_PositionVehicleGunner(ent, vehicle);
        Math_CopyVec3(ent->r.currentOrigin, ent->s.lerp.pos.trBase);
    }
    HandleMoveEvents(ent, oldEventSequence);
    SV_AddEntityToWorld(ent);
    // After the entity is in the world, the exact origin replaces the possibly snapped one, so the
    // code that follows works with the position the move really reached.
    Math_CopyVec3(ps.origin, ent->r.currentOrigin);
    if (!InGunnerSeat(ps))
    {
        // Only the yaw is kept, so the body stays upright when the player looks up or down.
        ent->r.currentAngles[0] = 0.0f;
        ent->r.currentAngles[1] = ps.viewangles[1];
        ent->r.currentAngles[2] = 0.0f;
    }
    G_RunPlayerTriggerTouches(ent, pm);
    CheckDrowning(ent);
    // Asked a second time because triggers and drowning damage can add events after the first
    // check.
    if (ps.eventSequence != oldEventSequence)
        ent->lastEventTime = level.time;
    G_PlayerUse(ent);
}

// --- Frames -------------------------------------------------------------------------------

void G_RunClientFrame(gentity *ent)
{
    GameClient *client = ent->client;
    if (!client)
        return;
    if (Dvar_GetBool(g_synchronousClients))
    {
        // In synchronous mode there is one move per frame, up to the frame's own time, using the
        // last command received.
        client->cmd.serverTime = level.time;
        bgs = &level_bgs;
        G_RunClientMove(ent, &client->cmd);
        bgs = nullptr;
    }
    if (client->noclip)
        return;
    PlayerNetState &ps = client->ps;
    if (!ent->tagLink)
    {
        // The link is gone, so the linked types fall back to their free counterparts; otherwise
        // the player would stay held in place.
        if (ps.pm_type == MOVE_LINKED)
            ps.pm_type = MOVE_NORMAL;
        else if (ps.pm_type == MOVE_DEAD_LINKED)
            ps.pm_type = MOVE_DEAD;
        return;
    }
    ps.pm_type = client->sessionState == SESS_STATE_DEAD ? MOVE_DEAD_LINKED : MOVE_LINKED;
    G_ApplyTagTransform(ent, 2);
    // A tag moves the player, not his own velocity, so position and angles are sent as plain
    // values with no delta to run on.
    for (Trajectory *tr : {&ent->s.lerp.pos, &ent->s.lerp.apos})
    {
        tr->trType = TR_INTERPOLATE;
        tr->trTime = 0;
        tr->trDuration = 0;
        tr->trDelta[0] = tr->trDelta[1] = tr->trDelta[2] = 0.0f;
    }
    Math_CopyVec3(ent->r.currentOrigin, ent->s.lerp.pos.trBase);
    Math_CopyVec3(ent->r.currentAngles, ent->s.lerp.apos.trBase);
    SV_AddEntityToWorld(ent);
    // The player state takes the tag's position too, so the next move does not start from where he
    // was before the link carried him.
    Math_CopyVec3(ent->r.currentOrigin, ps.origin);
}

void G_IntermissionEndFrame(gentity *ent)
{
    GameClient *client = ent->client;
    ent->r.svFlags = (ent->r.svFlags & ~0x2) | 0x1;
    ent->takedamage = 0;
    ent->r.contents = 0;
    client->ps.otherFlags &= ~0x1c;
    client->ps.pm_type = MOVE_INTERMISSION;
    client->ps.eFlags &= ~0x200040;
    client->ps.viewmodelIndex = 0;
    ent->s.eType = ET_INVISIBLE;
    SV_SetConfigstring(4, Com_FormatTemp("%i", level.teamScores[0]));
    SV_SetConfigstring(5, Com_FormatTemp("%i", level.teamScores[1]));
}

namespace
{
// Shows the followed player's state to the spectator.
void ShowFollowedState(gentity *ent, const PlayerNetState &followed, bool forced)
{
    GameClient *client = ent->client;
    // This one bit belongs to the spectator himself and is carried over the copy; all other entity
    // flags come from the followed player.
    const int keptFlag = client->ps.eFlags & 0x100000;
    // The copy replaces clientNum as well. G_FinishClientFrame later recognises by this number a
    // client who is playing again but still wears another player's state.
    client->ps = followed;
    client->ps.eFlags = (client->ps.eFlags & ~0x100000) | keptFlag;
    G_CopyHudElemsToClient(client, static_cast<int>(ent - g_entities), 2);
    if (client->archivetime && client->killcamentity != -1)
        HudSlot_ClearPlayerArrays(client, 1);
    // Marks the state as following and not playing, which also keeps SeparationCandidate from
    // taking it. The 0x8 and 0x10 flags are given only when the target was not forced, and 0x10
    // only if free look is allowed.
    int flags = (client->ps.otherFlags | 0x2) & ~0x4;
    flags &= ~0x18;
    if (!forced)
    {
        flags |= 0x8;
        if (!(client->noSpectateMask & NO_SPECTATE_FREE_LOOK))
            flags |= 0x10;
    }
    client->ps.otherFlags = flags;
}

// True when the target's past state was found and its team may be watched.
bool PastStateShown(gentity *ent, int target, int ago, bool forced, PlayerNetState *state)
{
    GameClient *client = ent->client;
    ClientNetInfo cs;
    int t = ago;
    if (!SV_GetPastClientState(target, &t, state, &cs))
        return false;
    state->killCamEntity = client->killcamentity == -1 ? ENTITYNUM_NONE : client->killcamentity;
    // The team is checked after the state was fetched, so the caller's buffer may be filled even
    // when the result is false.
    if (G_IsSpectateTeamForbidden(client, g_clients[target].clientState.team))
        return false;
    ShowFollowedState(ent, *state, forced);
    return true;
}

// Nobody can be shown: back to free look, a free spectator unless every team is forbidden.
void NothingToShow(gentity *ent)
{
    GameClient *client = ent->client;
    G_StopFollowing(ent);
    client->ps.otherFlags &= ~0x10;
    if ((client->noSpectateMask & NO_SPECTATE_ALL_TEAMS) == NO_SPECTATE_ALL_TEAMS)
        client->ps.otherFlags &= ~0x8;
    else
        client->ps.otherFlags |= 0x8;
}
}  // namespace

void G_SpectatorEndFrame(gentity *ent)
{
    GameClient *client = ent->client;
    ent->r.svFlags = (ent->r.svFlags & ~0x2) | 0x1;
    ent->takedamage = 0;
    ent->r.contents = 0;
    client->ps.otherFlags &= ~0x4;
    ent->s.eType = ET_INVISIBLE;
    client->ps.viewmodelIndex = 0;
    client->viewBobPitch = 0.0f;
    client->viewBobYaw = 0.0f;

    // One static buffer serves all spectators, so its contents are good only within the current
    // call.
    static PlayerNetState past;
    const int self = static_cast<int>(ent - g_entities);
    if (client->spectatorclient >= 0)
    {
        client->followedClient = client->spectatorclient;
        int target = client->spectatorclient;
        // Searches for a past state that still exists. A killcam first changes once from the
        // target to the spectator himself; after that the delay shrinks by 50 ms a round. From 120
        // it goes to 70, 20 and then -30, which is set to 0; if that fails too, the forced target
        // is given up.
        for (;;)
        {
            if (client->archivetime < 0)
                client->archivetime = 0;
            const int ago = client->archivetime - client->psoffsettime;
            int t = ago;
            ClientNetInfo cs;
            if (SV_GetPastClientState(target, &t, &past, &cs))
            {
                past.killCamEntity = client->killcamentity == -1 ? ENTITYNUM_NONE : client->killcamentity;
                if (!G_IsSpectateTeamForbidden(client, g_clients[target].clientState.team))
                {
                    ShowFollowedState(ent, past, true);
                    return;
                }
                // The state exists but the team is forbidden. spectatorclient stays set, so the
                // test after the loop ends with nothing shown instead of looking for another
                // player.
                break;
            }
            if (client->archivetime == 0)
            {
                client->spectatorclient = -1;
                client->killcamentity = -1;
                client->followedClient = -1;
                break;
            }
            if (client->killcamentity != -1 && target != self)
                target = self;
            else
                client->archivetime -= 50;
        }
        if (client->spectatorclient >= 0)
        {
            NothingToShow(ent);
            return;
        }
    }
    // Someone who may not look around freely needs a player to watch, so the next one is picked
    // here. followedClient is tested again below because the search may find nobody.
    if (client->followedClient < 0 && (client->noSpectateMask & NO_SPECTATE_FREE_LOOK))
        Cmd_FollowCycle_f(ent, 1);
    if (client->followedClient >= 0 &&
        PastStateShown(ent, client->followedClient, client->psoffsettime + client->archivetime, false, &past))
        return;
    NothingToShow(ent);
}

void G_FinishClientFrame(gentity *ent)
{
    GameClient *client = ent->client;
    if (!client)
        return;
    PlayerNetState &ps = client->ps;
    ent->handler = HANDLER_CLIENT;
    ps.deltaTime = 0;
    ps.gravity = Math_TruncateToInt(Dvar_GetFloat(g_gravity));
    ps.moveSpeedScaleMultiplier = client->moveSpeedScale;
    if (client->freezeControls)
        ps.pm_flags |= PMF_FROZEN;
    else
        ps.pm_flags &= ~PMF_FROZEN;
    // Must precede the end frames: PlayingEndFrame frees the skeleton when a model name changed
    // here.
    UpdateClientInfo(ent);

    const int self = static_cast<int>(ent - g_entities);
    if (client->connected == CON_CONNECTED)
    {
        if (client->sessionState == SESS_STATE_INTERMISSION)
            G_IntermissionEndFrame(ent);
        else if (client->sessionState == SESS_STATE_SPECTATOR)
            G_SpectatorEndFrame(ent);
        else if (ps.clientNum != self)
        {
            // The player state still carries another client's number, left from following, so he
            // is spawned anew as himself at the place and yaw he was viewing. Both are copied out
            // first because the spawn may rewrite the state they come from.
            const float angles[3] = {0.0f, ps.viewangles[1], 0.0f};
            float origin[3];
            Math_CopyVec3(ps.origin, origin);
            G_SpawnClient(ent, origin, angles);
        }
        else
            PlayingEndFrame(ent);
    }
    // Cleared after the end frames, so these still see the presses of the whole frame, and the
    // next frame's commands start with an empty set.
    client->latchedButtons = 0;
}
