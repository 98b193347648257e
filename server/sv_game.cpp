// The services the game module uses to hand its entity and client arrays to
// the server and to reach them again by number.
#include "server/sv_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "filesystem/fs_os.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstdlib>

#include <cstring>

// Just the pointers and sizes are stored, so both arrays stay the game's and must remain valid
// while the server uses them. Elements are reached through the byte sizes given here, not through
// sizeof a server type.
void SV_SetGameEntityArrays(gentity *gentities, int numEntities, int gentitySize, void *gameClients, int gameClientSize)
{
    svMap.gentities = gentities;
    svMap.numEntities = numEntities;
    svMap.gentitySize = gentitySize;
    svMap.gameClients = gameClients;
    svMap.gameClientSize = gameClientSize;
}

// The client type is unknown here, so the address is computed in bytes: with a client size of 100,
// number 3 lies 300 bytes in. Only the lower bound is tested, as no client count is stored; the
// upper one is the caller's to keep.
void *SV_GameClientNum(int number)
{
    if (!svMap.gameClients || number < 0)
        return nullptr;
    return static_cast<uint8_t *>(svMap.gameClients) + number * svMap.gameClientSize;
}

void SV_SetGentityNumber(gentity *entity, int number)
{
    const int32_t value = number;
    // The number goes into the first four bytes of the entity, so that must stay the place where
    // the entity layout keeps it.
    std::memcpy(static_cast<void *>(entity), &value, sizeof(value));
}

// --- Entity and client access ----------------------------------------------------

int SV_NumForGentity(const gentity *entity)
{
    // Testing the size also rules out a division by zero below.
    if (!entity || !svMap.gentities || svMap.gentitySize <= 0)
        return -1;
    // The byte distance divided by the stride gives the number: 2,400 bytes into an array of
    // 800-byte entities is entity 3.
    return static_cast<int>(
        (reinterpret_cast<const uint8_t *>(entity) - reinterpret_cast<const uint8_t *>(svMap.gentities)) /
        svMap.gentitySize);
}

SvEntity *SV_SvEntityForGentity(const gentity *entity)
{
    // The number is -1 while no entity array is set, so a valid pointer then raises the error too.
    const int number = entity ? SV_NumForGentity(entity) : 0;
    if (!entity || number < 0 || number >= MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "\025SV_SvEntityForGentity: bad gEnt %d", entity ? number : 0);
    return &svMap.svEntities[number];
}

// The number is wrapped, not rejected, which needs MAX_CLIENTS to be a power of two: if it were
// 64, number 65 would read slot 1.
void SV_GetClientUsercmd(int clientNum, InputCommand *command)
{
    *command = svs.clients[clientNum & (MAX_CLIENTS - 1)].lastInputCommand;
}

int SV_GetClientGuid(int clientNum)
{
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        return 0;
    return svs.clients[clientNum].guid;
}

int SV_GetClientPing(int clientNum) { return svs.clients[clientNum & (MAX_CLIENTS - 1)].ping; }

bool SV_IsLocalClient(int clientNum)
{
    return NET_IsLocalAddressType(svs.clients[clientNum & (MAX_CLIENTS - 1)].netchan.remoteAddress);
}

bool SV_GetClientAddress(int clientNum, uint8_t *address)
{
    // Cleared before the checks, so each false return leaves four zero bytes in the caller's
    // buffer.
    std::memset(address, 0, 4);
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        return false;
    const NetEndpoint &remote = svs.clients[clientNum].netchan.remoteAddress;
    if (remote.type != ADDR_IP)
        return false;
    std::memcpy(address, remote.ip, sizeof(remote.ip));
    return true;
}

void SV_GameDropClient(int clientNum, const char *reason)
{
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        return;
    SV_DisconnectClient(&svs.clients[clientNum], reason, true);
}

// This server keeps no teams of its own for the slots: the game's sessions hold them.
int SV_ClientSlotTeam(int) { return 0; }

void SV_SetClientSlotTeam(int, int) {}

void SV_SendGameCommand(int clientNum, int type, const char *text)
{
    if (clientNum < -1 || clientNum >= SV_MaxClients())
        return;
    // Number -1 becomes a null client instead of an index. The text passes through "%s" so that
    // percent signs in it are not taken as format directives.
    SV_SendServerCommand(clientNum == -1 ? nullptr : &svs.clients[clientNum], type, "%s", text);
}

// --- Server information and configuration strings --------------------------------

void SV_GetServerinfo(char *buffer, int size)
{
    if (size < 1)
        Com_RaiseError(ERR_DROP, "\025SV_GetServerinfo: bufferSize == %i", size);
    I_CopyBounded(buffer, Dvar_BuildInfoString(SV_SERVER_INFO_FLAGS), size);
}

void SV_SetGameEndTime(int time)
{
    char text[32];
    SV_GetConfigstring(11, text, sizeof(text));
    const int stored = std::atoi(text);
    // The string is rewritten only when the time moved by more than 500: with 60000 stored, 60500
    // changes nothing and 60501 is written. A string without a leading number reads as 0.
    if (stored - time > 500 || time - stored > 500)
        SV_SetConfigstring(11, Com_FormatTemp("%i", time));
}

bool SV_MapFileExists(const char *mapName)
{
    // A map's path leaves room for the base and game folders in an OS path;
    // a longer name (a script's, a vote's) names no map here, and is not
    // handed to the file system, which ends the process for a path that
    // does not fit.
    constexpr size_t MAX_MAP_NAME_CHARS = 63;
    if (std::strlen(mapName) > MAX_MAP_NAME_CHARS)
        return false;
    char path[256];
    FS_FormatBspPath(path, sizeof(path), mapName);
    // No buffer is passed because just the result matters; an empty file, with length 0, still
    // counts as existing.
    return FS_ReadFile(path, nullptr) >= 0;
}

int SV_GetServerId() { return sv_serverId; }

void SV_SaveMapLump(const void *data, int size) { Com_SaveBspLump(40, data, size, true); }

// --- Memory and models --------------------------------------------------------------

void *SV_GameHunkAlloc(int size)
{
    // Hunk memory is given to the game only while the map loads; in any other state the call
    // raises a drop error.
    if (svMap.state != SS_LOADING)
        Com_RaiseError(ERR_DROP,
                       "\025Hunk_Alloc can only be called in G_InitGame and the first few frames of G_RunFrame\n");
    return Hunk_Alloc(size);
}

void *SV_GameHunkAllocAlign(int size, int alignment)
{
    if (svMap.state != SS_LOADING)
        Com_RaiseError(ERR_DROP,
                       "\025Hunk_AllocAlign can only be called in G_InitGame and the first few frames of G_RunFrame\n");
    return Hunk_AllocAlign(size, alignment);
}

// Works in any server state, unlike the two hunk calls above; the block goes back through
// SV_GameFreeTempMemory.
void *SV_GameAllocateTempMemory(int size) { return Hunk_AllocateTempMemory(size); }

void SV_GameFreeTempMemory(void *address) { Hunk_FreeTempMemory(address); }

namespace
{
void *SV_ModelHunkAlloc(int size) { return Hunk_Alloc(size); }

constexpr int SKELETON_ARENA_SIZE = 0x3FFF0;

// Buffers are handed out by advancing used and are never freed singly. Moving to the next frame
// number gives up all of them at once.
struct SkeletonArena
{
    alignas(16) uint8_t memory[SKELETON_ARENA_SIZE];
    // Starts at -1 so that the first advance passes over 0 and gives frame 1.
    int32_t frame = -1;
    int32_t used = 0;
    // The last frame that warned, which limits the overflow warning to one per frame.
    int32_t warnedFrame = 0;
};
SkeletonArena sv_skeletons;

void SV_NextSkeletonFrame()
{
    sv_skeletons.frame++;
    if (sv_skeletons.frame == 0)
        sv_skeletons.frame = 1;
    // The next buffers overwrite the old ones from the start of the arena, so matrices of earlier
    // frames must not be used any more.
    sv_skeletons.used = 0;
}

// Binds bone-matrix memory of the current frame to the instance; false when
// even an empty arena cannot hold it.
bool SV_BindSkeleton(DObj *instance)
{
    // Rounded up to a multiple of 16 so that each buffer starts aligned, as the arena does: 100
    // bytes take 112.
    const int size = (DObj_GetSkeletonSize(instance) + 15) & ~15;
    // The size is checked before it is added to used, so the sum cannot overflow. With 262,000 of
    // the 262,128 bytes used, a request for 256 does not fit, while one for 128 fills the arena
    // exactly.
    if (size < 0 || size > SKELETON_ARENA_SIZE || sv_skeletons.used + size > SKELETON_ARENA_SIZE)
    {
        if (sv_skeletons.warnedFrame != sv_skeletons.frame)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: SV_SKEL_MEMORY_SIZE exceeded\n");
            sv_skeletons.warnedFrame = sv_skeletons.frame;
        }
        // A request larger than the whole arena is refused.
        if (size < 0 || size > SKELETON_ARENA_SIZE)
            return false;
        // A request that fits an empty arena starts a new frame at once, so skeletons bound
        // earlier in this one are given up as well.
        SV_NextSkeletonFrame();
        // The new frame is marked as warned, so a further overflow within it starts another frame
        // silently.
        sv_skeletons.warnedFrame = sv_skeletons.frame;
    }
    // The frame number is stored with the buffer; the build functions test it later to learn
    // whether the buffer still belongs to the instance.
    DObj_SetSkeletonBuffer(instance, reinterpret_cast<BoneMatrix *>(sv_skeletons.memory + sv_skeletons.used),
                           sv_skeletons.frame);
    sv_skeletons.used += size;
    return true;
}

DObj *SV_EntityDObj(const gentity *entity) { return DObj_FindForServerEntity(SV_NumForGentity(entity)); }
}  // namespace

XModel *SV_RegisterXModel(const char *name) { return XModel_FindOrLoad(name, SV_ModelHunkAlloc, SV_ModelHunkAlloc); }

void SV_ResetSkeletonArena() { SV_NextSkeletonFrame(); }

int SV_SkeletonFrame() { return sv_skeletons.frame; }

// Returns 1 when the bones in the mask are already final in the current skeleton, and 0 when the
// caller still has to calculate them.
int SV_BuildEntitySkeleton(DObj *instance, const DObjPartBits *partMask)
{
    // An instance with a current skeleton must not be bound again: a new buffer would lose the
    // matrices already calculated this frame.
    if (DObj_IsSkeletonCurrent(instance, sv_skeletons.frame))
        return DObj_AreBonesFinal(instance, partMask->words) ? 1 : 0;
    SV_BindSkeleton(instance);
    return 0;
}

// Follows the same steps as SV_BuildEntitySkeleton, but asks about one bone instead of a mask.
int SV_BuildEntitySkeletonForParts(DObj *instance, int bone)
{
    if (DObj_IsSkeletonCurrent(instance, sv_skeletons.frame))
        return DObj_IsBoneMatrixCalculated(instance, bone) ? 1 : 0;
    SV_BindSkeleton(instance);
    return 0;
}

// --- Model instances of entities ---------------------------------------------------

bool SV_EntityHasDObj(const gentity *entity) { return SV_EntityDObj(entity) != nullptr; }

XAnimTree *SV_GetEntityDObjTree(const gentity *entity)
{
    const DObj *instance = SV_EntityDObj(entity);
    return instance ? DObj_TreeOf(instance) : nullptr;
}

void SV_GetEntityRadiusBounds(const gentity *entity, float *mins, float *maxs)
{
    DObj_GetRadiusBounds(SV_EntityDObj(entity), mins, maxs);
}

// The result 0 has two meanings: the entity has no model instance, or the claim on the bone did
// not succeed.
int SV_MarkEntityBone(const gentity *entity, const DObjPartBits *partMask, int bone)
{
    DObj *instance = SV_EntityDObj(entity);
    return instance && DObj_ClaimModelSpaceBone(instance, partMask->words, bone) ? 1 : 0;
}

int SV_MarkEntityBoneOnce(const gentity *entity, const DObjPartBits *partMask, int bone)
{
    DObj *instance = SV_EntityDObj(entity);
    return instance && DObj_ClaimLocalBone(instance, partMask->words, bone) ? 1 : 0;
}

// The pointer returned is to the skeleton matrices, not to an animation tree; SV_GetEntityDObjTree
// gives the tree.
void *SV_GetEntityAnimTree(const gentity *entity)
{
    const DObj *instance = SV_EntityDObj(entity);
    return instance ? DObj_GetSkeletonMatrices(instance) : nullptr;
}

int SV_GetEntityBoneIndex(const gentity *entity, uint32_t boneName)
{
    const DObj *instance = SV_EntityDObj(entity);
    if (!instance)
        return -1;
    // The cache byte lives for this call only and carries the index out; a value of 255 is
    // reported as -1, like a failed search.
    uint8_t cache = 254;
    if (!DObj_FindBoneIndexCached(instance, boneName, &cache) || cache == 255)
        return -1;
    return cache;
}

int SV_GetEntityBoneCount(const gentity *entity)
{
    const DObj *instance = SV_EntityDObj(entity);
    return instance ? DObj_GetNumBones(instance) : 0;
}

// Updates the animation weights; the time update is made by SV_UpdateEntityAnimTree.
void SV_AdvanceEntityAnimTime(const gentity *entity, float seconds)
{
    if (DObj *instance = SV_EntityDObj(entity))
        XAnim_UpdateWeights(instance, seconds);
}

int SV_UpdateEntityAnimTree(const gentity *entity, float seconds, int flag)
{
    DObj *instance = SV_EntityDObj(entity);
    return instance ? XAnim_UpdateTime(instance, seconds, flag != 0) : 0;
}

void SV_PrintEntityAnimTree(const gentity *entity, const char *prefix)
{
    if (const DObj *instance = SV_EntityDObj(entity))
        XAnim_PrintTree(instance, prefix);
}

void SV_PrintEntityModelInfo(const gentity *entity)
{
    if (!Dvar_GetInt(com_developer))
        return;
    if (const DObj *instance = SV_EntityDObj(entity))
        DObj_PrintModelsAndBones(instance);
    else
        Com_PrintToChannel(CON_CHANNEL_SERVER, "no model.\n");
}

namespace
{
float sv_mapCenter[3];
}  // namespace

void SV_SetMapCenter(const float *point)
{
    for (int i = 0; i < 3; i++)
        sv_mapCenter[i] = point[i];
    // Clients of the string get six significant digits, so 12345.678 becomes 12345.7, while
    // SV_GetMapCenter keeps the full floats.
    SV_SetConfigstring(12, Com_FormatTemp("%g %g %g", sv_mapCenter[0], sv_mapCenter[1], sv_mapCenter[2]));
}

// Points at the stored center itself, so a later SV_SetMapCenter shows through a pointer kept from
// here; before the first one it reads as zeros.
const float *SV_GetMapCenter() { return sv_mapCenter; }
