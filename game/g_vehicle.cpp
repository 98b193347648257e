// The game side of vehicles: a map's or a script's entity made a vehicle,
// its model's tags, its collision map, freeing and hiding it, and players
// taking and leaving its seats.  The records, definitions and movement live
// in vehicles/.
#include "game/g_entity_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "game/g_scr_local.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr const char *DEFAULT_VEHICLE_MODEL = "defaultvehicle";
// The usable value is this bit plus CONTENTS_USABLE: 0x800000 | 0x200000 = 0xa00000.
// VEH_LinkCollmap picks between the two, so a change to either bit has to be carried into the
// combined constant.
constexpr int VEH_CONTENTS_COLLMAP = 0x800000;
constexpr int VEH_CONTENTS_COLLMAP_USABLE = 0xa00000;
constexpr int CONTENTS_USABLE = 0x200000;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int EF_VEHICLE_ANIMATING = 0x10000;
// Either bit is enough: VEH_UnlinkPlayer tests the mask as a whole and leaves a player with one of
// them set where he is.
constexpr int EF_NO_UNLINK = 0x100 | 0x200;
constexpr int ENT_FLAG_USABLE = 0x1;
constexpr int ENT_FLAG_OCCUPIED = 0x4000;
constexpr int ENT_FLAG_VEHICLE = 0x800;
constexpr int ENT_FLAG_TURRET_TARGET = 0x80000;
constexpr int DFLAG_ARMOR_PIERCING = 0x2;
constexpr int EXPLOSION_TYPE_HEAVY = 6;
// Serves twice in VEH_FindExitPoint: the exit point is lifted by this much for the sweep out of
// the vehicle, then lowered by up to the same amount to find the ground.
constexpr float EXIT_RAISE = 30.0f;
constexpr float EXIT_PUSH = 100.0f;

// The order matters: VEH_CheckRequiredTags asks a four-wheeled vehicle for the first four entries
// only, so the middle wheels have to stay last. The index is also the wheel number used in
// tagWheel and wheelTagPos.
const char *const wheelTags[VEH_WHEEL_COUNT] = {"tag_wheel_front_left",  "tag_wheel_front_right",
                                                "tag_wheel_back_left",   "tag_wheel_back_right",
                                                "tag_wheel_middle_left", "tag_wheel_middle_right"};
const char *const gunnerBarrelTags[VEH_MAX_GUNNERS] = {"tag_gunner_barrel1", "tag_gunner_barrel2", "tag_gunner_barrel3",
                                                       "tag_gunner_barrel4"};
// The index is the seat number: 0 drives, 1 to 4 man guns, 5 to 8 ride along. Gunner arrays start
// at 0, so seat 3 goes with gunner index 2, which is where the "seat - 1" in this code comes from.
const char *const seatTags[VEH_SEAT_COUNT] = {"tag_driver",     "tag_gunner1",    "tag_gunner2",
                                              "tag_gunner3",    "tag_gunner4",    "tag_passenger",
                                              "tag_passenger2", "tag_passenger3", "tag_passenger4"};

// Gives -1 for a missing tag. A name that looks up as string 0 counts as missing too, without
// asking the model.
int BoneOf(gentity *ent, const char *tag)
{
    const uint32_t name = Scr_FindString(tag, SERVER_INSTANCE);
    return name ? SV_GetEntityBoneIndex(ent, name) : -1;
}

// The world angles of a tag of the vehicle with roll 0 and pitch in [-180, 180).
void TagViewAngles(gentity *vehicle, int boneIndex, float angles[3])
{
    float orientation[4][3];
    G_GetEntityTagOrientation(vehicle, boneIndex, orientation);
    // Only the first three rows, the axes, are read here; the fourth row of the orientation plays
    // no part in the angles.
    Math_AnglesFromAxis(orientation, angles);
    angles[0] = Math_WrapAngle180(angles[0]);
    angles[2] = 0.0f;
}

// The tag the seat's occupant looks along: the barrel of the seat's gun
// when the model has one, else the seat itself.
int SeatViewTag(const VehicleState *veh, int seat)
{
    // Bone index 0 is a valid tag, so the tests are for >= 0; -1 means that the model lacks the
    // tag. The result can still be -1 when the seat's own tag is missing, which VEH_LinkPlayer
    // rules out before it calls.
    if (seat == 0 && veh->tagBarrel >= 0)
        return veh->tagBarrel;
    if (seat >= 1 && seat <= VEH_MAX_GUNNERS && veh->tagGunnerBarrel[seat - 1] >= 0)
        return veh->tagGunnerBarrel[seat - 1];
    return veh->tagSeat[seat];
}

// The view limits of a seat: all round, rebased on the view; a gunner's by
// his weapon's arcs around the barrel's rest direction, a driver's by the
// turret's spans when it clamps the view, both rebased on the vehicle.
void SetSeatViewClamp(gentity *vehicle, GameClient *client, int seat, const float viewAngles[3])
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(vehicle->vehicle->defIndex);
    // The open limits are applied first, so a seat that matches neither case below, or a gunner's
    // seat without a weapon, keeps them. The later cases overwrite the limits and must call
    // G_SetClientViewClamp again for them to take effect.
    client->viewClampLower[0] = client->viewClampLower[1] = -180.0f;
    client->viewClampUpper[0] = client->viewClampUpper[1] = 180.0f;
    G_SetClientViewClamp(client, viewAngles);
    if (seat >= 1 && seat <= VEH_MAX_GUNNERS && seat <= def->numberOfGunners)
    {
        const int gunner = seat - 1;
        if (!def->gunnerWeaponIndex[gunner])
            return;
        const WeaponDef *weapon = BG_GetWeaponDef(def->gunnerWeaponIndex[gunner]);
        const float *barrel = def->gunnerBarrelAngles[gunner];
        // Pitch grows downward, so the upward arc is subtracted and the downward one added. With a
        // barrel at rest at pitch 5, a topArc of 30 and a bottomArc of 10, the pitch runs from -25
        // to 15. Yaw grows to the left, so the right arc is the one subtracted.
        client->viewClampLower[0] = barrel[0] - weapon->topArc;
        client->viewClampUpper[0] = barrel[0] + weapon->bottomArc;
        client->viewClampLower[1] = barrel[1] - weapon->rightArc;
        client->viewClampUpper[1] = barrel[1] + weapon->leftArc;
        G_SetClientViewClamp(client, vehicle->r.currentAngles);
    }
    else if (seat == 0 && def->turretClampPlayerView)
    {
        // The spans are measured from straight ahead, so unlike the gunner's arcs they need no
        // barrel direction added. The driver's limits follow the vehicle's own angles.
        client->viewClampLower[0] = -def->turretVertSpanUp;
        client->viewClampUpper[0] = def->turretVertSpanDown;
        client->viewClampLower[1] = -def->turretHorizSpanRight;
        client->viewClampUpper[1] = def->turretHorizSpanLeft;
        G_SetClientViewClamp(client, vehicle->r.currentAngles);
    }
}

const char *ModelName(const gentity *ent)
{
    const uint32_t name = G_ModelNameForIndex(ent->model);
    return name ? Scr_StringText(name, SERVER_INSTANCE) : "";
}

// Tells the player (with the seat and the vehicle) and the vehicle (with the
// seat and the player) that the player entered or left the seat.
void NotifySeatChange(gentity *player, gentity *vehicle, int seat, uint32_t name)
{
    // Each notify takes the two values pushed just before it, and the count of 2 has to match the
    // pushes. The seat is pushed again for the second notify because the first one has used up its
    // own.
    Scr_PushInt(seat, SERVER_INSTANCE);
    G_PushEntityToScript(vehicle);
    G_NotifyEntity(player, name, 2);
    Scr_PushInt(seat, SERVER_INSTANCE);
    G_PushEntityToScript(player);
    G_NotifyEntity(vehicle, name, 2);
}

}  // namespace

// Decides whether the model can carry the definition. Only four-wheeled vehicles and tanks are
// checked; other types pass without a look at their wheels or seats. It stops at the first tag
// that is missing, so a bad model gives one warning and not a list.
bool VEH_CheckRequiredTags(gentity *ent, int defIndex)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(defIndex);
    int wheels = 0;
    if (def->type == VEH_TYPE_4_WHEEL)
        wheels = 4;
    else if (def->type == VEH_TYPE_TANK)
        wheels = VEH_WHEEL_COUNT;
    else
        return true;
    auto missing = [ent](const char *tag) {
        if (BoneOf(ent, tag) >= 0)
            return false;
        Com_PrintWarningToChannel(CON_CHANNEL_GAMENOTIFY, "WARNING: vehicle model '%s' is missing '%s'\n",
                                  ModelName(ent), tag);
        return true;
    };
    for (int w = 0; w < wheels; w++)
        if (missing(wheelTags[w]))
            return false;
    // Only seats that the definition has need a tag, so a model for a two-seater may lack the
    // passenger tags.
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        if (VEH_IsSeatValid(def, seat) && missing(seatTags[seat]))
            return false;
    return true;
}

// Sets up the entity half of a new vehicle. The model must already be chosen, since the bounds
// come from it, and ent->flags must already hold its usable bit, since the contents depend on it.
void VEH_InitVehicleEntity(gentity *ent, VehicleState *veh, int defIndex)
{
    ent->handler = ENT_HANDLER_VEHICLE_INIT;
    ent->r.svFlags = 4;
    ent->r.contents = (ent->flags & ENT_FLAG_USABLE) ? VEH_CONTENTS_USABLE : VEH_CONTENTS;
    ent->s.eType = ET_VEHICLE;
    ent->s.lerp.pos.trType = 1;
    ent->s.lerp.apos.trType = 1;
    ent->s.time2 = 0;
    ent->s.loopSound = 0;
    ent->s.un2.vehicleState.vehicleType = defIndex;
    const char *turretWeapon = G_VehicleDefByIndex(defIndex)->turretWeapon;
    // The turret weapon is registered only when the g_connectpaths dvar exists and is 0.
    // VEH_InitVehicleState holds the gunners' weapons to the same condition.
    if (g_connectpaths && g_connectpaths->current.integer == 0 && turretWeapon[0])
        ent->s.weapon = G_FindOrRegisterWeapon(turretWeapon);
    ent->vehicle = veh;
    ent->thinkTime = level.time + 50;
    ent->takedamage = 1;
    ent->s.lerp.useCount = ent->useCount + 1;
    ent->flags |= ENT_FLAG_VEHICLE;
    G_ModelBoundsForIndex(ent->model, ent->r.mins, ent->r.maxs);
    // Comes last so that the entity enters the world with its final contents and bounds.
    SV_AddEntityToWorld(ent);
}

// Sets up the record half of a new vehicle. veh->defIndex must be set before the call, as the
// gunners' weapons are looked up through it.
void VEH_InitVehicleState(gentity *ent, VehicleState *veh)
{
    Math_CopyVec3(ent->r.currentOrigin, veh->origin);
    // The previous pose starts equal to the current one, so the first comparison of the two shows
    // no movement.
    Math_CopyVec3(ent->r.currentOrigin, veh->prevOrigin);
    Math_CopyVec3(ent->r.currentAngles, veh->angles);
    Math_CopyVec3(ent->r.currentAngles, veh->prevAngles);
    VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    if (g_connectpaths && g_connectpaths->current.integer == 0)
    {
        // The index is kept in the definition, which vehicles of one type share. A gunner whose
        // index is already nonzero is skipped, so a second vehicle of the type does not register
        // the weapon again.
        for (int g = 0; g < VEH_MAX_GUNNERS; g++)
            if (def->gunnerWeapon[g][0] && !def->gunnerWeaponIndex[g])
                def->gunnerWeaponIndex[g] = static_cast<uint8_t>(BG_RegisterWeaponNoCallback(def->gunnerWeapon[g]));
    }
    PhysVehicle_InitForVehicle(ent, veh);
}

namespace
{
void SetModel(gentity *ent, const char *model)
{
    // The DObj is rebuilt right after the change so that tag lookups made next see the new model's
    // bones.
    G_SetEntityModel(ent, model);
    G_RebuildEntityDObj(ent);
}
}  // namespace

// Gives the vehicle the brush model of the first script_vehicle_collmap entity whose targetname is
// the vehicle's model name. Such an entity has to be spawned already, or the search passes it by.
void VEH_LinkCollmap(gentity *ent)
{
    // Read before the contents are overwritten, since the usable bit has to survive the change.
    const bool usable = (ent->r.contents & CONTENTS_USABLE) != 0;
    ent->r.contents = usable ? VEH_CONTENTS_COLLMAP_USABLE : VEH_CONTENTS_COLLMAP;
    const char *model = ModelName(ent);
    for (int n = 0; n < level.num_entities; n++)
    {
        gentity &other = g_entities[n];
        if (!other.r.inUse || other.classname != scr_const.script_vehicle_collmap || !other.targetname)
            continue;
        const char *name = Scr_StringText(other.targetname, SERVER_INSTANCE);
        // A targetname may carry the "xmodel/" prefix, 7 characters long, while the model name is
        // compared without it. Case is ignored, so "XModel/Jeep" matches the model "jeep".
        if (!I_CompareCaselessN(name, "xmodel/", 7))
            name += 7;
        if (I_CompareCaseless(name, model))
            continue;
        if (!other.r.bmodel)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_GAMENOTIFY, "WARNING: Cannot use empty vehicle collmap for [%s]\n",
                                      model);
            return;
        }
        ent->s.index = other.s.index;
        SV_ApplyBrushModel(ent);
        // Set a second time so that the chosen contents stand whatever SV_ApplyBrushModel has left
        // there, and before the entity is put into the world with them.
        ent->r.contents = usable ? VEH_CONTENTS_COLLMAP_USABLE : VEH_CONTENTS_COLLMAP;
        SV_AddEntityToWorld(ent);
        return;
    }
}

// Works out the box around the model's physics pieces in the vehicle's own space, unrotated.
// Without pieces it falls back to the model's bounds, and without those to the entity's mins and
// maxs, so both outputs are filled in every case.
void VEH_ModelPhysicsBounds(const gentity *vehicle, float mins[3], float maxs[3])
{
    const XModel *model = G_CachedModelForIndex(vehicle->model);
    const PhysCollisionShapeList *pieces = model ? model->physCollmap : nullptr;
    if (!pieces || pieces->count <= 0 || !pieces->shapes)
    {
        if (!G_ModelBoundsForIndex(vehicle->model, mins, maxs))
        {
            Math_CopyVec3(vehicle->r.mins, mins);
            Math_CopyVec3(vehicle->r.maxs, maxs);
        }
        return;
    }
    // Starts from an empty box that each corner then widens; without this the caller's old values
    // would take part in the result.
    Math_ClearBox(mins, maxs);
    for (int i = 0; i < pieces->count; i++)
    {
        const PhysCollisionShape &piece = pieces->shapes[i];
        float lo[3], hi[3];
        for (int k = 0; k < 3; k++)
        {
            // A brush piece brings its own bounds, which need not be centred. Other pieces are
            // given as half sizes around their origin, so a half size of 20 spans -20 to 20.
            lo[k] = piece.brush && piece.type == PHYS_SHAPE_BRUSH ? piece.brush->mins[k] : -piece.halfExtents[k];
            hi[k] = piece.brush && piece.type == PHYS_SHAPE_BRUSH ? piece.brush->maxs[k] : piece.halfExtents[k];
        }
        // The piece's box corners placed by its axes and origin.
        for (int corner = 0; corner < 8; corner++)
        {
            // The three bits of the corner number choose low or high on each axis: corner 5 is
            // binary 101, which takes high x, low y and high z. All eight are needed because a
            // turned piece may reach furthest at any of them.
            const float local[3] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
            float p[3];
            for (int k = 0; k < 3; k++)
                p[k] = piece.origin[k] + local[0] * piece.axes[0][k] + local[1] * piece.axes[1][k] +
                       local[2] * piece.axes[2][k];
            Math_ExpandBoxByPoint(p, mins, maxs);
        }
    }
}

// Finds the nearest point of the vehicle's physics box and returns true when the given point was
// already beside it. When the point lies within the box's length and width, it returns false and
// out is on the nearest side face. Height takes no part in that test. Both results fill out.
bool VEH_PushPointOutOfBox(const gentity *vehicle, const float point[3], float out[3])
{
    float mins[3], maxs[3];
    VEH_ModelPhysicsBounds(vehicle, mins, maxs);
    float axis[3][3];
    Math_AnglesToAxisMatrix(vehicle->r.currentAngles, axis);
    float delta[3], local[3];
    Math_SubtractVec3(point, vehicle->r.currentOrigin, delta);
    // The point is turned into the vehicle's space and held to the box. A point beyond a side ends
    // exactly on that side, so the strict comparisons below fail for it; the clamp thereby doubles
    // as the outside test.
    for (int k = 0; k < 3; k++)
        local[k] = std::clamp(Math_DotVec3(delta, axis[k]), mins[k], maxs[k]);
    bool outside = true;
    if (local[0] > mins[0] && local[0] < maxs[0] && local[1] > mins[1] && local[1] < maxs[1])
    {
        // The shortest way out wins. With x from -100 to 100, y from -50 to 50 and the point at
        // (80, 10), dx is 20 and dy is 40, so x is moved to 100. Equal distances go to x.
        const float dx = std::min(local[0] - mins[0], maxs[0] - local[0]);
        const float dy = std::min(local[1] - mins[1], maxs[1] - local[1]);
        const int k = dx <= dy ? 0 : 1;
        local[k] = local[k] - mins[k] <= maxs[k] - local[k] ? mins[k] : maxs[k];
        outside = false;
    }
    for (int k = 0; k < 3; k++)
        out[k] = vehicle->r.currentOrigin[k] + local[0] * axis[0][k] + local[1] * axis[1][k] + local[2] * axis[2][k];
    return outside;
}

// Tries one way out: 0 is left, 1 right, 2 back. It returns false when the model lacks that tag or
// something blocks the way. out is written only on success, and VEH_UnlinkPlayer relies on this to
// keep its fallback position.
bool VEH_FindExitPoint(gentity *vehicle, gentity *player, int which, float out[3])
{
    const VehicleState *veh = vehicle->vehicle;
    const int tags[3] = {veh->tagEnterLeft, veh->tagEnterRight, veh->tagEnterBack};
    if (which < 0 || which > 2 || tags[which] < 0)
        return false;
    float p[3];
    G_GetEntityTagOrigin(vehicle, tags[which], p);
    p[2] += EXIT_RAISE;
    float face[3];
    if (!VEH_PushPointOutOfBox(vehicle, p, face))
    {
        // A tag inside the box would put the player into the vehicle, so the point is moved
        // through the nearest side and EXIT_PUSH further. The direction is kept level, and p keeps
        // its own height.
        float away[3] = {face[0] - p[0], face[1] - p[1], 0.0f};
        Math_NormalizeVec3(away, away);
        p[0] = face[0] + away[0] * EXIT_PUSH;
        p[1] = face[1] + away[1] * EXIT_PUSH;
    }
    float start[3];
    Math_CopyVec3(vehicle->r.currentOrigin, start);
    start[2] += EXIT_RAISE;
    TraceResult trace;
    // Sweeps the player's own box from the raised vehicle origin to the exit point, with the
    // vehicle itself left out. A wall between the two stops the sweep, so nobody gets out through
    // it.
    G_TraceBox(&trace, start, player->r.mins, player->r.maxs, p, vehicle->s.number, PLAYER_CLIP_MASK, 0, 0);
    if (trace.fraction < 1.0f || trace.startSolid)
        return false;
    // The raise is taken back as far as the ground allows: a fraction of 0.5 lowers the player 15
    // of the 30 units, and 1 puts him at the tag's original height.
    const float down[3] = {p[0], p[1], p[2] - EXIT_RAISE};
    G_TraceBox(&trace, p, player->r.mins, player->r.maxs, down, vehicle->s.number, PLAYER_CLIP_MASK, 0, 0);
    for (int k = 0; k < 3; k++)
        out[k] = p[k] + (down[k] - p[k]) * trace.fraction;
    return true;
}

// Looks up the tags and rest positions of the current model. Bone indices belong to one model, so
// this has to run again after the model changes. It does nothing for an entity without a vehicle
// record.
void VEH_RefreshModelData(gentity *ent)
{
    VehicleState *veh = ent->vehicle;
    if (!veh)
        return;
    for (int w = 0; w < VEH_WHEEL_COUNT; w++)
    {
        // A missing wheel tag is stored as -1 and leaves wheelTagPos as it was, so tagWheel has to
        // be checked before the position is used.
        veh->tagWheel[w] = BoneOf(ent, wheelTags[w]);
        if (veh->tagWheel[w] >= 0)
        {
            const BoneMatrix *bone = G_EntityBoneMatrix(ent, veh->tagWheel[w]);
            if (bone)
                Math_CopyVec3(bone->trans, veh->wheelTagPos[w]);
        }
    }
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        veh->tagSeat[seat] = BoneOf(ent, seatTags[seat]);
    veh->tagBarrel = BoneOf(ent, "tag_barrel");
    // The gunners' barrels at rest give the directions their view arcs are
    // measured from.
    VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    for (int g = 0; g < VEH_MAX_GUNNERS; g++)
    {
        veh->tagGunnerBarrel[g] = BoneOf(ent, gunnerBarrelTags[g]);
        const BoneMatrix *bone =
            veh->tagGunnerBarrel[g] > 0 ? G_EntityBoneMatrix(ent, veh->tagGunnerBarrel[g]) : nullptr;
        if (!bone)
            continue;
        float axis[3][3], angles[3];
        Math_QuatToMatrix33(bone->quat, axis);
        Math_AnglesFromAxis(axis, angles);
        // Stored in the shared definition, not in the record: a refresh of one vehicle sets the
        // rest direction that SetSeatViewClamp uses for the whole type.
        def->gunnerBarrelAngles[g][0] = angles[0];
        def->gunnerBarrelAngles[g][1] = angles[1];
    }
    // Each way out has a second tag name to fall back on: the driver's for the left, the first
    // gunner's for the right and the second gunner's for the back. If both are missing the index
    // stays -1 and VEH_FindExitPoint skips that side.
    veh->tagEnterLeft = BoneOf(ent, "tag_enter_left");
    if (veh->tagEnterLeft < 0)
        veh->tagEnterLeft = BoneOf(ent, "tag_enter_driver");
    veh->tagEnterRight = BoneOf(ent, "tag_enter_right");
    if (veh->tagEnterRight < 0)
        veh->tagEnterRight = BoneOf(ent, "tag_enter_gunner1");
    veh->tagEnterBack = BoneOf(ent, "tag_enter_back");
    if (veh->tagEnterBack < 0)
        veh->tagEnterBack = BoneOf(ent, "tag_enter_gunner2");
    VEH_FindWeaponTags(ent);
}

// Turns an entity into a vehicle: it takes a record, loads the type, checks the model, then fills
// in the entity, the record and the tags in that order. A nonzero fromMap leaves the collision map
// to VEH_InitLevelVehicles.
void G_SpawnVehicle(gentity *ent, const char *vehicleType, int fromMap)
{
    // A type name that could leave the vehicle folder is refused before a
    // record is taken: a script's spawn as its script error (the spawn frees
    // the entity), a map's or a helicopter's by ending the level.
    if (!VEH_IsDefinitionNameSafe(vehicleType))
    {
        const char *refusal = Com_FormatTemp("SpawnVehicle: vehicle type [%s] is not a valid vehicle name",
                                             vehicleType ? vehicleType : "");
        if (fromMap)
            Com_RaiseError(ERR_DROP, "\025%s\n", refusal);
        Scr_RaiseError(refusal, SERVER_INSTANCE);
        return;
    }
    // The record first: a 17th vehicle ends the level before its type loads.
    VehicleState *veh = VEH_AllocVehicleRecord(ent->s.number, 0);
    int defIndex = VEH_FindOrLoadDefinition(vehicleType);
    if (defIndex < 0)
        Com_RaiseError(ERR_DROP, "\025Can't find info for script vehicle [%s]\n", vehicleType);
    const int defaultIndex = VEH_FindOrLoadDefinition(VEH_DEFAULT_DEFINITION);
    // True when the type asked for resolves to the default definition. The entity then gets the
    // default model as well, whatever model it came with.
    bool usingDefault = defIndex == defaultIndex;
    if (usingDefault)
        G_SetEntityModel(ent, DEFAULT_VEHICLE_MODEL);

    ent->s.eType = ET_VEHICLE;
    // The tag check below reads bones through the DObj, so it has to match the current model
    // first.
    G_RebuildEntityDObj(ent);
    if (!VEH_CheckRequiredTags(ent, defIndex))
    {
        // There is nothing left to fall back on when the default itself fails, so the level ends
        // here.
        if (usingDefault)
            Com_RaiseError(ERR_DROP, "ERROR: default vehicle is missing a required tag!");
        Com_PrintWarningToChannel(
            CON_CHANNEL_GAMENOTIFY,
            "WARNING: vehicle '%s' is missing a required tag! switching to default vehicle model and info.\n",
            ModelName(ent));
        // Model and definition are switched together, since the default definition's wheels and
        // seats are checked against the default model's tags.
        SetModel(ent, DEFAULT_VEHICLE_MODEL);
        if (!VEH_CheckRequiredTags(ent, defaultIndex))
            Com_RaiseError(ERR_DROP, "ERROR: default vehicle is missing a required tag!");
        defIndex = defaultIndex;
    }

    // After the level start only a vehicle whose turret weapon the level
    // precached may appear.
    const VehicleTypeDef *def = G_VehicleDefByIndex(defIndex);
    const int turretWeapon = def->turretWeapon[0] ? BG_LookupWeaponIndex(def->turretWeapon) : 0;
    if (!level.initializing && def->turretWeapon[0] && (!turretWeapon || !itemRegistered[turretWeapon]))
    {
        // The record is given back before the error is raised, so a refused spawn does not hold
        // one of the limited slots.
        VEH_FreeVehicleRecordOf(veh);
        Scr_RaiseError(Com_FormatTemp("vehicle '%s' not precached", def->name), SERVER_INSTANCE);
    }

    // Has to come before VEH_InitVehicleState and VEH_RefreshModelData, which both find the
    // definition through this index.
    veh->defIndex = static_cast<int16_t>(defIndex);
    VEH_InitVehicleEntity(ent, veh, defIndex);
    VEH_InitVehicleState(ent, veh);
    // While the map is being spawned, the matching collmap entity may come later in the entity
    // list than the vehicle, so the search is left until they all exist. A script's vehicle can
    // look for it at once.
    if (!fromMap)
        VEH_LinkCollmap(ent);
    VEH_RefreshModelData(ent);
}

// Without a "vehicletype" key the type is an empty name. The 1 marks the spawn as the map's, so an
// invalid name ends the level and is not raised as a script error.
void SP_script_vehicle(gentity *ent)
{
    const char *vehicleType = "";
    G_LevelSpawnVar("vehicletype", "", &vehicleType);
    G_SpawnVehicle(ent, vehicleType, 1);
}

void G_MarkScriptVehicle(gentity *ent)
{
    ent->spawnflags |= 1;
    // VEH_LinkCollmap reads this bit to choose the contents, so a vehicle marked before that call
    // stays usable afterwards.
    ent->r.contents |= CONTENTS_USABLE;
}

// Gives the records in use their collision maps once the map's entities are spawned. An owner that
// is not a script_vehicle, or has no record attached, raises a script error and is skipped.
void VEH_InitLevelVehicles()
{
    for (int i = 0; i < VEH_MAX_VEHICLES; i++)
    {
        const VehicleState *veh = VEH_RecordAt(i);
        if (veh->ownerEntNum == VEH_FREE_RECORD)
            continue;
        gentity *ent = &g_entities[veh->ownerEntNum];
        if (ent->classname != scr_const.script_vehicle)
        {
            Scr_RaiseError(Com_FormatTemp("entity %i is not a script_vehicle\n", veh->ownerEntNum), SERVER_INSTANCE);
            continue;
        }
        if (!ent->vehicle)
        {
            Scr_RaiseError(Com_FormatTemp("entity %i doesn't have a script_vehicle\n", veh->ownerEntNum),
                           SERVER_INSTANCE);
            continue;
        }
        VEH_LinkCollmap(ent);
    }
}

// Ends the entity's life as a vehicle but keeps the entity. A second call does nothing, because
// the vehicle pointer is cleared by the first.
void VEH_FreeVehicle(gentity *ent)
{
    if (!ent->vehicle)
        return;
    ent->health = 0;
    ent->handler = ENT_HANDLER_VEHICLE_FREE;
    ent->thinkTime = 0;
    ent->takedamage = 0;
    ent->flags = 0;
    ent->s.lerp.pos.trType = 0;
    ent->s.lerp.apos.trType = 0;
    // The record is released while the pointer to it is still held, and the pointer is dropped
    // right after, since the slot may then go to another vehicle.
    VEH_FreeVehicleRecordOf(ent->vehicle);
    ent->vehicle = nullptr;
}

// Takes the vehicle out of play without freeing it: the record stays attached, while thinking,
// damage, contents and the physics body go.
void VEH_HideVehicle(gentity *ent)
{
    ent->thinkTime = 0;
    ent->takedamage = 0;
    ent->r.contents = 0;
    if (ent->vehicle)
    {
        // VEH_FREE_RECORD also serves as "no entity" in the record's entity numbers: look-at
        // target, turret target and seat occupants.
        ent->vehicle->lookAtEnt = VEH_FREE_RECORD;
        PhysVehicle_ReleaseOf(ent->vehicle);
    }
    SV_RemoveEntityFromWorld(ent);
}

// Loads a vehicle type while the level is starting. Once it runs, G_SpawnVehicle refuses a type
// whose turret weapon is not registered, so the weapon is registered here together with the
// definition.
void GScr_precacheVehicle()
{
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (!level.initializing)
    {
        Scr_RaiseError("precacheVehicle must be called before any wait statements in the level script\n",
                       SERVER_INSTANCE);
        return;
    }
    const int defIndex = VEH_FindOrLoadDefinition(name);
    if (defIndex < 0)
    {
        Scr_RaiseError(Com_FormatTemp("Cannot find vehicle info for [%s]\n", name), SERVER_INSTANCE);
        return;
    }
    const char *turretWeapon = G_VehicleDefByIndex(defIndex)->turretWeapon;
    if (turretWeapon[0])
        G_FindOrRegisterWeapon(turretWeapon);
}

void VEH_ForgetTurretTarget(gentity *ent)
{
    // The flag spares the walk through the records for an entity that was never marked as a
    // target.
    if (!(ent->flags & ENT_FLAG_TURRET_TARGET))
        return;
    for (int i = 0; i < VEH_MAX_VEHICLES; i++)
    {
        VehicleState *veh = VEH_RecordAt(i);
        // Several vehicles may aim at the same entity, so the loop does not stop at the first
        // match.
        if (veh->ownerEntNum != VEH_FREE_RECORD && veh->turretTargetEnt == ent->s.number)
        {
            veh->turretTargetEnt = VEH_FREE_RECORD;
            veh->turretTargetActive = 0;
        }
    }
}

// Returns true when the hit does no harm. With armorPiercingDamage set and bulletDamage not, a
// rifle bullet harms the vehicle only if its dflags hold the piercing bit. Means not listed are
// harmless to vehicles. weapon is read only for grenades, where it must be a valid index.
bool G_VehicleImmuneToMeansOfDeath(const gentity *vehicle, int mod, int dflags, int weapon)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(vehicle->vehicle->defIndex);
    const bool piercing = def->armorPiercingDamage && (dflags & DFLAG_ARMOR_PIERCING);
    switch (mod)
    {
    case MOD_PISTOL_BULLET:
    case MOD_RIFLE_BULLET:
        return !def->bulletDamage && !piercing;
    case MOD_GRENADE:
    case MOD_GRENADE_SPLASH:
        // For a heavy explosion only heavyExplosiveDamage counts; neither the piercing bit nor
        // grenadeDamage can let it through.
        if (BG_GetWeaponDef(weapon)->projExplosionType == EXPLOSION_TYPE_HEAVY)
            return !def->heavyExplosiveDamage;
        return !piercing && !def->grenadeDamage;
    case MOD_PROJECTILE:
        return !piercing && !def->projectileDamage;
    case MOD_PROJECTILE_SPLASH:
        return !def->projectileSplashDamage;
    case MOD_EXPLOSIVE:
        return false;
    default:
        return true;
    }
}

// Copies the record's pose to the entity. A vehicle at rest gets only its velocity updated and is
// not put into the world again.
void VEH_UpdateEntityTransform(gentity *ent, const VehicleState *veh, const float velocity[3])
{
    auto same = [](const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    // All four copies are compared, exactly and without a tolerance, because a difference in
    // either the current pose or the trajectory base needs the full update.
    if (same(veh->origin, ent->r.currentOrigin) && same(veh->origin, ent->s.lerp.pos.trBase) &&
        same(veh->angles, ent->r.currentAngles) && same(veh->angles, ent->s.lerp.apos.trBase))
    {
        Math_CopyVec3(velocity, ent->s.lerp.pos.trDelta);
        return;
    }
    Math_CopyVec3(veh->origin, ent->r.currentOrigin);
    Math_CopyVec3(veh->origin, ent->s.lerp.pos.trBase);
    Math_CopyVec3(veh->angles, ent->r.currentAngles);
    Math_CopyVec3(veh->angles, ent->s.lerp.apos.trBase);
    ent->s.lerp.pos.trType = 1;
    ent->s.lerp.apos.trType = 1;
    Math_CopyVec3(velocity, ent->s.lerp.pos.trDelta);
    SV_AddEntityToWorld(ent);
}

// Gives the wheel's bone position in the model's space, and its rotation when quat is not null.
// ent must have a record; a missing wheel bone ends the level.
void VEH_GetWheelTagPosition(gentity *ent, int wheel, float pos[3], float quat[4])
{
    const VehicleState *veh = ent->vehicle;
    const BoneMatrix *bone = veh->tagWheel[wheel] >= 0 ? G_EntityBoneMatrix(ent, veh->tagWheel[wheel]) : nullptr;
    if (!bone)
        Com_RaiseError(ERR_DROP, "\025Script vehicle [%s] needs [%s]\n",
                       ent->targetname ? Scr_StringText(ent->targetname, SERVER_INSTANCE) : "", wheelTags[wheel]);
    Math_CopyVec3(bone->trans, pos);
    if (quat)
        for (int k = 0; k < 4; k++)
            quat[k] = bone->quat[k];
    const float reach = veh->maxs[0];
    const float length = Math_LengthVec3(pos);
    // A player-driven vehicle's wheel is kept within the record's forward extent. With a reach of
    // 100 and a wheel 125 away, the scale is 98 / 125 = 0.784, which brings it to 98, 2 inside the
    // limit.
    if ((veh->flags & VEH_FLAG_PLAYER_DRIVEN) && length > reach)
        Math_ScaleVec3(pos, (reach - 2.0f) / length, pos);
}

bool VEH_HasPhysicsBody(const gentity *ent) { return ent->vehicle && ent->vehicle->physVehicle; }

float VEH_CurrentSpeed(const gentity *ent) { return ent->vehicle ? ent->vehicle->speed : 0.0f; }

// Takes the first occupied seat that holds a client, starting with the driver's. With nobody
// driving, the team is therefore that of a gunner or passenger; an empty vehicle gives 0.
int G_VehicleDriverTeam(const gentity *vehicle)
{
    const VehicleState *veh = vehicle->vehicle;
    if (!veh)
        return 0;
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
    {
        const int occupant = veh->seatOccupant[seat];
        if (occupant != VEH_FREE_RECORD && g_entities[occupant].client)
            return g_entities[occupant].client->clientState.team;
    }
    return 0;
}

// --- Seats ------------------------------------------------------------------------------

gentity *VEH_GetSeat(gentity *vehicle, int seat)
{
    if (!vehicle->vehicle)
    {
        Scr_RaiseError("VEH_GetSeat(): Entity not a vehicle", SERVER_INSTANCE);
        return nullptr;
    }
    if (seat < 0 || seat >= VEH_SEAT_COUNT || vehicle->vehicle->seatOccupant[seat] == VEH_FREE_RECORD)
        return nullptr;
    return G_EntityForNumber(vehicle->vehicle->seatOccupant[seat]);
}

// Changes the record alone: the player's flags, owner and attachment are left to the caller. It
// returns the previous occupant, or VEH_FREE_RECORD if the seat was empty or the request was
// refused.
int VEH_SetSeatOccupantEntNum(gentity *vehicle, int seat, int entityNum)
{
    if (!vehicle->vehicle)
    {
        Scr_RaiseError("VEH_GetSeat(): Entity not a vehicle", SERVER_INSTANCE);
        return VEH_FREE_RECORD;
    }
    if (seat < 0 || seat >= VEH_SEAT_COUNT)
    {
        Scr_RaiseError("VEH_SetSeatOccupantEntNum(): Invalid vehicle/seat specification", SERVER_INSTANCE);
        return VEH_FREE_RECORD;
    }
    const int previous = vehicle->vehicle->seatOccupant[seat];
    vehicle->vehicle->seatOccupant[seat] = entityNum;
    return previous;
}

// Stricter than VEH_GetSeat: a seat number out of range ends the level, while an entity that is no
// vehicle simply gives false.
bool G_IsVehicleSeatOccupied(const gentity *vehicle, int seat)
{
    if (!vehicle->vehicle)
        return false;
    if (seat < 0 || seat >= VEH_SEAT_COUNT)
        Com_RaiseError(ERR_DROP, "\025G_IsVehicleSeatOccupied() called on invalid seat position\n");
    return vehicle->vehicle->seatOccupant[seat] != VEH_FREE_RECORD;
}

int G_VehicleSeatOfEntity(const gentity *vehicle, const gentity *ent)
{
    return vehicle->vehicle && ent ? VEH_SeatOfOccupant(vehicle->vehicle, ent->s.number) : -1;
}

bool VEH_HasAnimSet(const gentity *vehicle)
{
    return vehicle->vehicle && G_VehicleDefByIndex(vehicle->vehicle->defIndex)->animSet[0] != 0;
}

// Puts a player into a seat. A dead player or one in last stand is refused with a warning, but a
// bad seat, a taken seat or a player who already has an owner ends the level, so callers must
// unlink him first.
void VEH_LinkPlayer(gentity *vehicle, gentity *player, int seat, int quiet)
{
    if (player->health < 1)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_GAMENOTIFY, "Attempted to link a dead player to a vehicle!\n");
        return;
    }
    if (player->client->lastStand)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_GAMENOTIFY,
                                  "Attempted to link a player in second chance to a vehicle!\n");
        return;
    }
    // Seats index the nine occupants: a seat the vehicle does not have is
    // refused like a negative one.
    VehicleState *veh = vehicle->vehicle;
    if (seat < 0 || seat >= VEH_SEAT_COUNT || !VEH_IsSeatValid(G_VehicleDefByIndex(veh->defIndex), seat))
        Com_RaiseError(ERR_DROP, "\025VEH_LinkPlayer: No valid seat to attach player too\n");
    // Linking a player to the seat he already holds changes nothing and sends no notify.
    // G_VehicleFinishedAnimating can therefore link again after VEH_UseVehicleSeat has done so.
    if (veh->seatOccupant[seat] == player->s.number)
        return;
    PlayerNetState &ps = player->client->ps;
    // A player in the middle of a vehicle animation may still be flagged as inside and owned, so
    // these two checks are waived for him.
    if (!(ps.eFlags & EF_VEHICLE_ANIMATING))
    {
        if (ps.eFlags & EF_IN_VEHICLE)
            Com_RaiseError(ERR_DROP, "\025VEH_LinkPlayer: Player is already using a vehicle\n");
        if (EntHandle_Target(player->r.ownerNum))
            Com_RaiseError(ERR_DROP, "\025VEH_LinkPlayer: Player already has an owner\n");
    }
    if (veh->tagSeat[seat] < 0)
        Com_RaiseError(ERR_DROP, "\025VEH_LinkPlayer: Trying to use vehicle without a bone [%s] \n", seatTags[seat]);
    if (veh->seatOccupant[seat] != VEH_FREE_RECORD)
        Com_RaiseError(ERR_DROP, "\025VEH_LinkPlayer: Trying to get in seat [%s] that is already occupied\n",
                       seatTags[seat]);

    // Kept for the whole method: the player is turned to these angles now, and the same angles are
    // the base of his view limits further down.
    float viewAngles[3];
    TagViewAngles(vehicle, SeatViewTag(veh, seat), viewAngles);
    G_SetPlayerViewAngles(player, viewAngles);

    const uint32_t tag = Scr_FindString(seatTags[seat], SERVER_INSTANCE);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    if (!G_AttachEntityToTagWithOffset(player, vehicle, tag, zero, zero))
        Com_RaiseError(ERR_DROP, "\025VEH_LinkPlayer: Cannot link to vehicle bone [%s]\n", seatTags[seat]);
    // A vehicle must not go on aiming at someone who now rides in it, so the target and the
    // look-at entity are dropped.
    if (veh->turretTargetEnt == player->s.number)
    {
        veh->turretTargetActive = 0;
        veh->turretTargetEnt = VEH_FREE_RECORD;
        veh->lookAtEnt = VEH_FREE_RECORD;
    }
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    // Written only after the attachment has succeeded, so the seat is never marked as taken by a
    // player who is not on it.
    veh->seatOccupant[seat] = player->s.number;
    vehicle->flags |= ENT_FLAG_OCCUPIED;
    player->s.lerp.u.player.vehicleType = def->type;
    player->s.lerp.u.player.vehicleSeat = seat;
    if (seat == 0)
    {
        veh->flags |= VEH_FLAG_PLAYER_DRIVEN;
        // The driver owns the vehicle, while the vehicle owns everyone who boards it. A gunner or
        // passenger who gets in leaves the vehicle's owner as it is.
        EntHandle_Set(&vehicle->r.ownerNum, player);
    }
    EntHandle_Set(&player->r.ownerNum, vehicle);
    player->s.otherEntityNum = vehicle->s.number;
    ps.eFlags |= EF_IN_VEHICLE;
    ps.viewlocked_entNum = vehicle->s.number;
    ps.vehicleType = def->type;
    ps.vehiclePos = seat;
    SetSeatViewClamp(vehicle, player->client, seat, viewAngles);
    Com_PrintToChannel(CON_CHANNEL_CLIENT, "VEH_LinkPlayer: Player %i %s is linking. Seat %i.\n", player->s.number,
                       player->client->clientState.name, seat);
    if (!quiet)
        NotifySeatChange(player, vehicle, seat, scr_const.enter_vehicle);
}

// Takes the player out of his seat and puts him at the first free way out. The exit is sought
// before anything is changed; then the seat is cleared, the player is detached and placed, and his
// flags and owner are reset. reason appears only in messages.
void VEH_UnlinkPlayer(gentity *player, int quiet, const char *reason)
{
    PlayerNetState &ps = player->client->ps;
    if (ps.eFlags & EF_NO_UNLINK)
        return;
    if (!(ps.eFlags & EF_IN_VEHICLE))
        Com_RaiseError(ERR_DROP, "\025VEH_UnlinkPlayer: Player is not using a vehicle or turret attached to vehicle\n");
    gentity *vehicle = EntHandle_Target(player->r.ownerNum);
    if (!vehicle || !vehicle->vehicle)
        Com_RaiseError(ERR_DROP, "\025VEH_UnlinkPlayer: Player %i %s doesn't has an owner. Seat %i. %s\n",
                       player->s.number, player->client->clientState.name, ps.vehiclePos, reason);
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    const int seat = VEH_SeatOfOccupant(veh, player->s.number);
    // A player on a plane may have no seat, so seat can be -1 from here on and is guarded before
    // it is used as an index.
    if (seat < 0 && def->type != VEH_TYPE_PLANE)
        Com_RaiseError(ERR_DROP, "\025VEH_UnlinkPlayer: Player is not in a vehicle seat\n");

    // The fallback when left, right and back are all missing or blocked: above the vehicle's
    // origin by the height of its box.
    float exit[3];
    Math_CopyVec3(vehicle->r.currentOrigin, exit);
    exit[2] += veh->maxs[2];
    for (int which = 0; which < 3; which++)
        if (VEH_FindExitPoint(vehicle, player, which, exit))
            break;

    if (seat >= 0)
        veh->seatOccupant[seat] = VEH_FREE_RECORD;
    gentity *nextOwner = nullptr;
    // Runs after the seat has been emptied, so the leaving player cannot be picked. The lowest
    // occupied seat wins, so when a gunner or passenger leaves, a driver who stays remains the
    // owner.
    for (int s = 0; s < VEH_SEAT_COUNT && !nextOwner; s++)
        if (veh->seatOccupant[s] != VEH_FREE_RECORD)
            nextOwner = &g_entities[veh->seatOccupant[s]];
    EntHandle_Set(&vehicle->r.ownerNum, nextOwner);
    if (!nextOwner)
        vehicle->flags &= ~ENT_FLAG_OCCUPIED;
    if (seat == 0)
    {
        veh->flags &= ~VEH_FLAG_PLAYER_DRIVEN;
        EntHandle_Set(&vehicle->r.ownerNum, nullptr);
    }

    // Detached before he is placed, so that the new position is not tied to the vehicle's tag.
    G_DetachFromParentTag(player);
    const float angles[3] = {ps.viewangles[0], ps.viewangles[1], 0.0f};
    G_PlacePlayerAt(player, exit, angles);
    ps.eFlags &= ~(EF_IN_VEHICLE | EF_VEHICLE_ANIMATING);
    Com_PrintToChannel(CON_CHANNEL_CLIENT, "VEH_UnlinkPlayer: Player %i %s is unlinking. Seat %i. %s\n",
                       player->s.number, player->client->clientState.name, seat, reason);
    // VEH_LinkPlayer refuses a player who has an owner, so this has to be cleared before he can
    // board again. The local vehicle pointer still serves for the gun and the notify below.
    EntHandle_Set(&player->r.ownerNum, nullptr);
    ps.viewlocked_entNum = ENTITYNUM_NONE;
    // A gunner leaves looking where his gun points.
    if (ps.vehiclePos >= 1 && ps.vehiclePos <= VEH_MAX_GUNNERS && veh->tagGunnerBarrel[ps.vehiclePos - 1] >= 0)
    {
        float gunAngles[3];
        TagViewAngles(vehicle, veh->tagGunnerBarrel[ps.vehiclePos - 1], gunAngles);
        G_SetPlayerViewAngles(player, gunAngles);
    }
    if (!quiet)
        NotifySeatChange(player, vehicle, seat, scr_const.exit_vehicle);
}

// Reacts to event 2 alone. A stage above 7 takes the player out of the vehicle; a lower one links
// him to the seat in ps.vehiclePos and ends the animation.
void G_VehicleFinishedAnimating(gentity *player, int event)
{
    if (event != 2)
        return;
    PlayerNetState &ps = player->client->ps;
    if (ps.vehicleAnimStage > 7)
    {
        VEH_UnlinkPlayer(player, 0, "G_VehicleFinishedAnimating");
        return;
    }
    gentity *vehicle = EntHandle_Target(player->r.ownerNum);
    if (vehicle && vehicle->vehicle)
        VEH_LinkPlayer(vehicle, player, ps.vehiclePos, 0);
    // Cleared after the link above, which needs the flag to waive its checks on a player who is
    // already inside or owned.
    ps.eFlags &= ~EF_VEHICLE_ANIMATING;
    ps.vehicleAnimStage = 0;
    ps.vehicleAnimBoneIndex = 0;
}

// The script method usevehicle: the seat must be one the vehicle has.
bool VEH_UseVehicleSeat(gentity *vehicle, gentity *player, int seat)
{
    // False is kept for a seat the vehicle does not have, so an entity without a client counts as
    // handled and the caller raises no seat error.
    if (!player->client)
        return true;
    const VehicleTypeDef *def = G_VehicleDefByIndex(vehicle->vehicle->defIndex);
    if (seat < 0 || seat >= VEH_SEAT_COUNT || !VEH_IsSeatValid(def, seat))
        return false;
    // Reached only with a valid seat, so a bad request does not throw the player out of the one he
    // has. Changing seats goes through a full exit, with its notify, before the new link.
    if (player->client->ps.eFlags & EF_IN_VEHICLE)
        VEH_UnlinkPlayer(player, 0, "CMD_VEH_UseVehicle");
    VEH_LinkPlayer(vehicle, player, seat, 0);
    if (VEH_HasAnimSet(vehicle))
    {
        // Set after the link, so VEH_LinkPlayer still makes its checks for a player who is already
        // in a vehicle or owned.
        player->client->ps.eFlags |= EF_VEHICLE_ANIMATING;
        player->client->ps.vehicleAnimStage = 1;
    }
    return true;
}

// Script arguments: 0 is the player, 1 the seat number. An argument that yields no player ends the
// call before the seat is read.
void VehCmd_usevehicle(uint32_t entref, int)
{
    gentity *vehicle = G_MethodEntity(entref);
    if (!vehicle->vehicle)
    {
        Scr_RaiseError("usevehicle: the entity is not a vehicle", SERVER_INSTANCE);
        return;
    }
    gentity *player = G_ScriptArgPlayer(0);
    if (!player)
        return;
    const int seat = Scr_ArgInt(1, SERVER_INSTANCE);
    if (!VEH_UseVehicleSeat(vehicle, player, seat))
        Scr_RaiseError(Com_FormatTemp("usevehicle: seat %i is not a seat of vehicle type [%s]", seat,
                                      G_VehicleDefByIndex(vehicle->vehicle->defIndex)->name),
                       SERVER_INSTANCE);
}
