// The effects system of the local client: its record and pools, start-up and
// reset, the effect handle table, the frame's time and camera, visibility
// blockers and the fx_ dvars.
#include "effects/fx_local.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

// Runs the effects system of the local client: one record of indices and pointers laid over a
// separate block of pools. FX_InitSystem must run before effects or handles are used, since it
// wires the pointers, chains the free lists and builds the handle table. Each frame FX_BeginFrame
// sets the time and marks the camera unset, and FX_SetCamera fills it again. Blockers gather in
// one visibility buffer while FX_GetVisibility reads the other, until a swap exchanges them.
const DvarRecord *fx_enable;
const DvarRecord *fx_cull_elem_spawn;
const DvarRecord *fx_cull_effect_spawn;
const DvarRecord *fx_visMinTraceDist;
const DvarRecord *fx_priority_enable;

namespace
{
FxSystem s_fxSystem;
FxSystemBuffers s_fxBuffers;

// A slot is either in use, with effect set and nextFree at -1, or on the free list with effect
// null.
struct FxHandleRecord
{
    FxEffect *effect;
    int32_t nextFree;
    // Goes up on allocation, on release and on a table rebuild, so a handle made earlier for the
    // slot stops matching.
    uint16_t generation;
    // Index plus one keeps the high half of a handle above zero, which leaves 0 to mean no handle.
    uint16_t slotPlusOne;
};

FxHandleRecord s_handles[FX_EFFECT_LIMIT];
// Head of the free list; -1 until FX_InitHandleTable has run, and again while all slots are taken.
int32_t s_firstFreeHandle = -1;

// Slot in the high 16 bits, generation in the low 16: slot 0 at generation 2 gives 65538.
uint32_t FX_HandleOf(const FxHandleRecord &record)
{
    return static_cast<uint32_t>(record.slotPlusOne) << 16 | record.generation;
}

// The range test comes first because the slot indexes the table. The current value of a free slot
// passes too, so FX_EffectFromHandle still has to check the effect pointer.
bool FX_HandleIsValid(uint32_t handle)
{
    const uint32_t slotPlusOne = handle >> 16;
    if (!slotPlusOne || slotPlusOne > FX_EFFECT_LIMIT)
        return false;
    const FxHandleRecord &record = s_handles[slotPlusOne - 1];
    return FX_HandleOf(record) == handle;
}

// Builds a free list of count records linked through their first word.
template <class T>
void FX_LinkFreeList(T *records, int count)
{
    // A count of 3 writes 1, 2 and -1. The link overlays the start of the record, so it holds only
    // while the record is free.
    for (int i = 0; i < count; i++)
    {
        const int32_t next = i + 1 < count ? i + 1 : -1;
        std::memcpy(&records[i], &next, sizeof(next));
    }
}
}  // namespace

bool FX_DvarEnabled(const DvarRecord *dvar) { return Dvar_GetBool(dvar); }

FxSystem *FX_GetSystem(int) { return &s_fxSystem; }

FxSystemBuffers *FX_GetSystemBuffers(int) { return &s_fxBuffers; }

// Pointers are kept just for variables read through globals. FX_GetVisibility reads
// fx_visMinTraceDist, so this must run before a query that finds blockers.
void FX_RegisterDvars()
{
    fx_enable = Dvar_DeclareBool("fx_enable", true, DVAR_FLAG_CHEAT, "Toggles all effects processing");
    Dvar_DeclareBool("fx_draw", true, DVAR_FLAG_CHEAT, "Toggles drawing of effects after processing");
    fx_cull_elem_spawn =
        Dvar_DeclareBool("fx_cull_elem_spawn", true, DVAR_FLAG_NONE, "Culls effect elems for spawning");
    Dvar_DeclareBool("fx_cull_elem_draw", true, DVAR_FLAG_NONE, "Culls effect elems for drawing");
    fx_cull_effect_spawn =
        Dvar_DeclareBool("fx_cull_effect_spawn", false, DVAR_FLAG_NONE, "Culls entire effects for spawning");
    Dvar_DeclareBool("fx_marks", true, DVAR_FLAG_ARCHIVE, "Toggles whether bullet hits leave marks");
    Dvar_DeclareBool("fx_marks_smodels", true, DVAR_FLAG_ARCHIVE,
                     "Toggles whether bullet hits leave marks on static models");
    Dvar_DeclareBool("fx_marks_ents", true, DVAR_FLAG_ARCHIVE, "Toggles whether bullet hits leave marks on entities");
    Dvar_DeclareBool("fx_freeze", false, DVAR_FLAG_CHEAT, "Freeze effects");
    Dvar_DeclareFloat("fx_debugBolt", 0.0f, 0.0f, 100.0f, DVAR_FLAG_CHEAT, "Debug effects bolt");
    Dvar_DeclareBool("fx_count", false, DVAR_FLAG_CHEAT, "Debug effects count");
    fx_visMinTraceDist =
        Dvar_DeclareFloat("fx_visMinTraceDist", 80.0f, 0.0f, 1000.0f, DVAR_FLAG_CHEAT, "Minimum visibility trace size");
    Dvar_DeclareInt("fx_profile", 0, 0, 1, DVAR_FLAG_CHEAT,
                    "Turn on FX profiling (specify which local client, with '1' being the first.)");
    Dvar_DeclareInt("fx_mark_profile", 0, 0, 1, DVAR_FLAG_CHEAT,
                    "Turn on FX profiling for marks (specify which local client, with '1' being the first.)");
    Dvar_DeclareBool("fx_drawClouds", true, DVAR_FLAG_CHEAT, "Toggles the drawing of particle clouds");
    Dvar_DeclareInt("fx_priority_debug", 0, 0, 1, DVAR_FLAG_CHEAT,
                    "Turn on priority debug (specify which local client, with '1' being the first.)");
    fx_priority_enable = Dvar_DeclareBool("fx_priority_enable", false, DVAR_FLAG_CHEAT, "Turn on priority");
    Dvar_DeclareBool("fx_draw_weapon_tags", false, DVAR_FLAG_CHEAT, "Render weapon tag axis");
}

void FX_RelocateSystem(FxSystem *system, FxSystemBuffers *buffers)
{
    system->effects = buffers->effects;
    system->elems = buffers->elems;
    system->trails = buffers->trails;
    system->trailElems = buffers->trailElems;
    system->visStateBufferRead = &buffers->visState[0];
    system->visStateBufferWrite = &buffers->visState[1];
    system->visState = &buffers->visState[0];
    system->deferredElems = buffers->deferredElems;
}

// The delta is in bytes, not records; the read and write buffers keep their roles.
void FX_RelocateVisState(FxSystem *system, intptr_t delta)
{
    system->visStateBufferRead =
        reinterpret_cast<FxVisState *>(reinterpret_cast<intptr_t>(system->visStateBufferRead) + delta);
    system->visStateBufferWrite =
        reinterpret_cast<FxVisState *>(reinterpret_cast<intptr_t>(system->visStateBufferWrite) + delta);
}

void FX_InitSystem(int localClientNum)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    FxSystemBuffers *buffers = FX_GetSystemBuffers(localClientNum);
    // Must precede the clearing, which wipes both the effects pointer and the handles this walks.
    // On the first start-up the pointer is null and the call returns at once.
    FX_FreeAllHandles(system);
    std::memset(system, 0, sizeof(*system));
    std::memset(buffers, 0, sizeof(*buffers));
    // Has to follow the clearing, which nulls the pointers, and precede the free lists, which are
    // written through them.
    FX_RelocateSystem(system, buffers);
    FX_RegisterDvars();
    for (int i = 0; i < FX_EFFECT_LIMIT; i++)
        system->allEffectHandles[i] = static_cast<uint16_t>(i);
    system->firstActiveEffect = 0;
    system->firstNewEffect = 0;
    system->firstFreeEffect = 0;
    FX_LinkFreeList(system->elems, FX_ELEM_LIMIT);
    system->firstFreeElem = 0;
    FX_LinkFreeList(system->trailElems, FX_TRAIL_ELEM_LIMIT);
    system->firstFreeTrailElem = 0;
    FX_LinkFreeList(system->trails, FX_TRAIL_LIMIT);
    system->firstFreeTrail = 0;
    system->activeSpotLightEffect = FX_NONE;
    system->activeSpotLightElem = FX_NONE;
    system->cameraPrev.isValid = 1;
    system->cameraPrev.frustumPlaneCount = 0;
    system->msecNow = 0;
    system->msecDraw = -1;
    system->frameCount = 1;
    FX_ResetPriorityList(system);
    FX_InitPools(FX_GetMarksSystem());
    system->localClientNum = static_cast<uint8_t>(localClientNum);
    system->isInitialized = 1;
    // The table lies outside the record, so clearing the record does not touch it. The rebuild
    // comes after the old handles were freed.
    if (localClientNum == 0)
        FX_InitHandleTable();
}

// Leaves the pool pointers null and isInitialized at 0, so FX_InitSystem must run before effects
// are used again. Until then blockers are dropped and visibility is 1.
void FX_ResetSystem()
{
    FxSystem *system = FX_GetSystem(0);
    FX_FreeAllHandles(system);
    std::memset(system, 0, sizeof(*system));
    std::memset(FX_GetSystemBuffers(0), 0, sizeof(FxSystemBuffers));
    FX_ResetPriorityList(system);
    FX_ClearLoadedEffectDefs();
}

void FX_SwapVisStateBuffers(FxSystem *system)
{
    FxVisState *read = system->visStateBufferRead;
    system->visStateBufferRead = system->visStateBufferWrite;
    system->visStateBufferWrite = read;
    // Zeroing the count is enough to empty the buffer, since FX_GetVisibility stops at the count.
    system->visStateBufferWrite->blockerCount = 0;
    system->visState = system->visStateBufferRead;
}

void FX_AddVisBlocker(FxSystem *system, const float origin[3], float radius, float opacity)
{
    FxVisState *write = system->visStateBufferWrite;
    // The buffer is null before start-up and after a reset. The last slot stays unused, and
    // blockers beyond that are dropped.
    if (!write || write->blockerCount >= FX_VIS_BLOCKER_LIMIT - 1)
        return;
    FxVisBlocker &blocker = write->blocker[write->blockerCount++];
    std::memcpy(blocker.origin, origin, sizeof(blocker.origin));
    // Sixteenths of a unit in 16 bits, so the radius must stay below 4096: 12.5 becomes 200.
    blocker.radius = static_cast<uint16_t>(radius * 16.0f);
    // Stores the share let through: an opacity of 0.25 gives 0.75 * 65536 = 49152.
    blocker.visibility = static_cast<uint16_t>((1.0f - opacity) * 65536.0f);
}

// Each blocker sphere the segment meets multiplies the result, so two at 0.75 leave 0.5625.
// Blockers added since the last swap are not seen yet.
float FX_GetVisibility(const float start[3], const float end[3])
{
    const FxVisState *read = s_fxSystem.visStateBufferRead;
    if (!read || !read->blockerCount)
        return 1.0f;
    float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (length < Dvar_GetFloat(fx_visMinTraceDist))
        return 1.0f;
    for (float &c : dir)
        c /= length;
    float visibility = 1.0f;
    for (int i = 0; i < read->blockerCount; i++)
    {
        const FxVisBlocker &blocker = read->blocker[i];
        const float delta[3] = {blocker.origin[0] - start[0], blocker.origin[1] - start[1],
                                blocker.origin[2] - start[2]};
        // Distance along the segment to the point nearest the blocker's centre. A centre behind
        // the start or past the end is skipped, even if its sphere reaches over that end.
        const float along = delta[0] * dir[0] + delta[1] * dir[1] + delta[2] * dir[2];
        if (along < 0.0f || along > length)
            continue;
        // Pythagoras gives the squared distance from the line without a root: a delta of length 13
        // with 12 along leaves 169 - 144 = 25, which blocks for a radius above 5.
        float distSq = delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2] - along * along;
        const float radius = static_cast<float>(blocker.radius) / 16.0f;
        if (distSq < radius * radius)
            visibility *= static_cast<float>(blocker.visibility) / 65536.0f;
    }
    return visibility;
}

uint32_t FX_EffectHandleAt(FxSystem *system, int index) { return system->effects[index].handle; }

int FX_EffectIndexOf(const FxSystem *system, const FxEffect *effect)
{
    return static_cast<int>(effect - system->effects);
}

void FX_BeginFrame(int localClientNum, int msec)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    system->camera.isValid = 0;
    system->msecDraw = msec;
    system->msecNow = msec;
    // Wraps to 1 instead of overflowing, so the count stays above zero.
    system->frameCount = system->frameCount == 0x7fffffff ? 1 : system->frameCount + 1;
}

// Plane normals point into the view: a point is inside when its dot product with the normal is at
// least the plane's fourth value. The axis rows must be unit length and at right angles for the
// normals to be unit length.
void FX_SetCamera(int localClientNum, const FxViewParams *view, float zFar)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    FxCamera &camera = system->camera;
    std::memcpy(camera.origin, view->origin, sizeof(camera.origin));
    std::memcpy(camera.axis, view->axis, sizeof(camera.axis));
    std::memcpy(camera.viewOffset, view->viewOffset, sizeof(camera.viewOffset));
    const float *forward = view->axis[0];
    const float *right = view->axis[1];
    const float *up = view->axis[2];
    auto setPlane = [&](int index, const float normal[3]) {
        for (int c = 0; c < 3; c++)
            camera.frustum[index][c] = normal[c];
        camera.frustum[index][3] =
            camera.origin[0] * normal[0] + camera.origin[1] * normal[1] + camera.origin[2] * normal[2];
    };
    setPlane(0, forward);
    const float tx = view->tanHalfFovX;
    const float ty = view->tanHalfFovY;
    // Brings the side normals to length 1. A tanHalfFovX of 0.75 gives 0.8, so plane 1 is 0.6
    // forward + 0.8 right.
    const float sx = 1.0f / std::sqrt(tx * tx + 1.0f);
    const float sy = 1.0f / std::sqrt(ty * ty + 1.0f);
    float normal[3];
    for (int c = 0; c < 3; c++)
        normal[c] = (tx * forward[c] + right[c]) * sx;
    setPlane(1, normal);
    for (int c = 0; c < 3; c++)
        normal[c] = (tx * forward[c] - right[c]) * sx;
    setPlane(2, normal);
    for (int c = 0; c < 3; c++)
        normal[c] = (ty * forward[c] + up[c]) * sy;
    setPlane(3, normal);
    for (int c = 0; c < 3; c++)
        normal[c] = (ty * forward[c] - up[c]) * sy;
    setPlane(4, normal);
    camera.frustumPlaneCount = 5;
    if (zFar > 0.0f)
    {
        for (int c = 0; c < 3; c++)
            camera.frustum[5][c] = -forward[c];
        // This normal faces back, so the distance is negated: an origin 100 along forward with
        // zFar 1000 gives -1100, and a point at 500 scores -500, which is inside.
        camera.frustum[5][3] = -camera.frustum[0][3] - zFar;
        camera.frustumPlaneCount = 6;
    }
    camera.isValid = 1;
}

// --- Handles ---------------------------------------------------------------------

void FX_InitHandleTable()
{
    for (int i = 0; i < FX_EFFECT_LIMIT; i++)
    {
        s_handles[i].effect = nullptr;
        s_handles[i].nextFree = i + 1 < FX_EFFECT_LIMIT ? i + 1 : -1;
        s_handles[i].slotPlusOne = static_cast<uint16_t>(i + 1);
        // Raised and not reset, so handles given out before a rebuild do not match afterwards.
        s_handles[i].generation++;
    }
    s_firstFreeHandle = 0;
}

// Takes the head of the free list and links slot and effect both ways. After the first build a
// slot is at generation 1; its first handle carries 2, release makes it 3 and the next handle
// carries 4.
uint32_t FX_AllocHandle(FxEffect *effect)
{
    Sys_AcquireLock(CRITSECT_FX_HANDLES);
    const int32_t slot = s_firstFreeHandle;
    if (slot < 0)
    {
        // Each effect holds at most one handle and there are as many handles
        // as effects: an empty list means the table was never built.
        Sys_ReleaseLock(CRITSECT_FX_HANDLES);
        effect->handle = 0;
        return 0;
    }
    FxHandleRecord &record = s_handles[slot];
    s_firstFreeHandle = record.nextFree;
    record.nextFree = -1;
    record.effect = effect;
    record.generation++;
    effect->handle = FX_HandleOf(record);
    Sys_ReleaseLock(CRITSECT_FX_HANDLES);
    return effect->handle;
}

// Returns the slot only if it points at this very effect, so a record holding a copied handle
// cannot release another's slot. The handle becomes 0 either way, and a second call changes
// nothing in the table.
void FX_FreeHandle(FxEffect *effect)
{
    Sys_AcquireLock(CRITSECT_FX_HANDLES);
    const uint32_t handle = effect->handle;
    if (FX_HandleIsValid(handle) && s_handles[(handle >> 16) - 1].effect == effect)
    {
        FxHandleRecord &record = s_handles[(handle >> 16) - 1];
        record.effect = nullptr;
        record.nextFree = s_firstFreeHandle;
        s_firstFreeHandle = static_cast<int32_t>((handle >> 16) - 1);
        record.generation++;
    }
    effect->handle = 0;
    Sys_ReleaseLock(CRITSECT_FX_HANDLES);
}

// Checks both directions: the slot must name an effect, and that effect must carry the same
// handle.
FxEffect *FX_EffectFromHandle(uint32_t handle)
{
    if (!handle || !FX_HandleIsValid(handle))
        return nullptr;
    FxEffect *effect = s_handles[(handle >> 16) - 1].effect;
    if (!effect || effect->handle != handle)
        return nullptr;
    return effect;
}

void FX_FreeAllHandles(FxSystem *system)
{
    if (!system->effects)
        return;
    for (int i = 0; i < FX_EFFECT_LIMIT; i++)
    {
        FxEffect *effect = &system->effects[i];
        // Only a handle that leads back to its own effect owns a slot to give back.
        if (FX_EffectFromHandle(effect->handle) == effect)
            FX_FreeHandle(effect);
        else
            effect->handle = 0;
    }
}

uint16_t FX_HandleGeneration(int slot) { return s_handles[slot].generation; }

// --- Matrix helpers --------------------------------------------------------------

void FX_TransformPointByAxis(const float point[3], const float axis[3][3], float out[3])
{
    // out is written while point is still being read, so they must be different arrays.
    for (int c = 0; c < 3; c++)
        out[c] = point[0] * axis[0][c] + point[1] * axis[1][c] + point[2] * axis[2][c];
}

void FX_TransformPointByAxisOrigin(const float point[3], const float axis[3][3], const float origin[3], float out[3])
{
    // The temporary lets out be the same array as point.
    float rotated[3];
    FX_TransformPointByAxis(point, axis, rotated);
    for (int c = 0; c < 3; c++)
        out[c] = rotated[c] + origin[c];
}

void FX_TransformPointToLocal(const float point[3], const float origin[3], const float axis[3][3], float out[3])
{
    const float delta[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
    // Dot products with the rows undo FX_TransformPointByAxisOrigin only if the rows are unit
    // length and at right angles.
    for (int r = 0; r < 3; r++)
        out[r] = delta[0] * axis[r][0] + delta[1] * axis[r][1] + delta[2] * axis[r][2];
}
