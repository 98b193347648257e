// The services the game module calls, reached through the public headers of
// the server and of collision alone (this file includes nothing private), each
// under the one name the game calls it by.
#include "collision/collision.h"
#include "server/server.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace
{
using Service = void (*)();

// F is deduced from the function passed in, so functions of any signature fit in one array. An
// overloaded name would leave F ambiguous and not compile, which holds each service to a single
// function.
template <typename F>
Service AsService(F *function)
{
    // A function pointer may be cast to another function pointer type and kept, but calling it
    // through the wrong type is undefined. The results here are only compared with null.
    return reinterpret_cast<Service>(function);
}

// The signatures the game codes against.
static_assert(std::is_same_v<decltype(&SV_GetClientStat), int (*)(int, int)>);
// is_same_v asks for the exact type, so a change to a parameter, a const or the return type stops
// the build here, even where the calls would still compile through implicit conversions.
static_assert(std::is_same_v<decltype(&SV_ClientSlotTeam), int (*)(int)>);
static_assert(std::is_same_v<decltype(&SV_SetClientSlotTeam), void (*)(int, int)>);
static_assert(std::is_same_v<decltype(&SV_ResetClientScriptObjects), void (*)()>);
static_assert(std::is_same_v<decltype(&SV_GetConfigstring), void (*)(int, char *, int)>);
static_assert(std::is_same_v<decltype(&SV_ConfigstringId), uint32_t (*)(int)>);
static_assert(std::is_same_v<decltype(&SV_SetMapCenter), void (*)(const float *)>);
// Reads as a pointer to a function that takes nothing and returns const float *: callers can read
// the centre through it but not write it.
static_assert(std::is_same_v<decltype(&SV_GetMapCenter), const float *(*)()>);
static_assert(std::is_same_v<decltype(&SV_ResetSkeletonArena), void (*)()>);
static_assert(std::is_same_v<decltype(&SV_GameDropClient), void (*)(int, const char *)>);
// The int result is part of the check, as is the bool of the next two: swapping one for the other
// would pass unnoticed at most call sites, but not here.
static_assert(std::is_same_v<decltype(&SV_GetPastClientOrigin), int (*)(int, int, float *)>);
static_assert(std::is_same_v<decltype(&SV_ClientHasMuted), bool (*)(int, int)>);
static_assert(std::is_same_v<decltype(&SV_GetClientAddress), bool (*)(int, uint8_t *)>);
static_assert(std::is_same_v<decltype(&Squad_GetClientSquadOwner), int (*)(int)>);
// noexcept is part of a function's type since C++17, so adding it to one of these functions would
// also fail its assertion.
static_assert(std::is_same_v<decltype(&Squad_RejoinOnConnect), void (*)(int, int)>);
// The server's own record of the dvar, read with the Dvar_Get* readers.
static_assert(std::is_same_v<decltype(sv_clientSideBullets), const DvarRecord *>);
}  // namespace

// The work is done before the test runs: a service missing from the headers fails to compile, and
// one declared but not defined fails to link, because its address is taken.
TEST(ServerPublicServices, EveryServiceOfTheGameIsDeclaredInThePublicHeaders)
{
    // The array's length follows from its entries, so a new service needs only a line in its
    // group. An entry checks the name and not the signature: SV_Trace could change its parameters
    // and still pass, while SV_GetClientStat is also held by an assertion above.
    const Service services[] = {
        // Squads.
        AsService(&Squad_CreateForClient),
        AsService(&Squad_GetClientSquadState),
        AsService(&Squad_GetClientSquadOwner),
        AsService(&Squad_Join),
        AsService(&Squad_LeaveCurrent),
        AsService(&Squad_Lock),
        AsService(&Squad_SetObjective),
        AsService(&Squad_Unlock),
        AsService(&Squad_RejoinOnConnect),
        // World linking and traces.
        AsService(&SV_AddEntityToWorld),
        AsService(&SV_RemoveEntityFromWorld),
        AsService(&SV_ApplyBrushModel),
        AsService(&SV_BoxTouchesEntity),
        AsService(&SV_ClipHandleForEntity),
        AsService(&SV_ContentsAtPoint),
        AsService(&SV_SetupTraceSkip),
        AsService(&SV_SightTrace),
        AsService(&SV_SightTracePoint),
        AsService(&SV_SweepTouchesEntity),
        AsService(&SV_Trace),
        AsService(&SV_TracePassed),
        AsService(&SV_WaterLevelAtPoint),
        AsService(&SV_WorldTrace),
        AsService(&SV_EntityVisibleFromPoint),
        // Model instances and the skeleton arena.
        AsService(&SV_UpdateEntityAnimTree),
        AsService(&SV_AdvanceEntityAnimTime),
        AsService(&SV_BuildEntitySkeleton),
        AsService(&SV_BuildEntitySkeletonForParts),
        AsService(&SV_EntityHasDObj),
        AsService(&SV_GetEntityAnimTree),
        AsService(&SV_GetEntityBoneIndex),
        AsService(&SV_GetEntityDObjTree),
        AsService(&SV_PrintEntityAnimTree),
        AsService(&SV_PrintEntityModelInfo),
        AsService(&SV_RegisterXModel),
        AsService(&SV_ResetSkeletonArena),
        // Clients.
        AsService(&SV_ClientSlotTeam),
        AsService(&SV_SetClientSlotTeam),
        AsService(&SV_ClientWantsVoice),
        AsService(&SV_ClientHasMuted),
        AsService(&SV_QueueVoicePacket),
        AsService(&SV_ConnectBot),
        AsService(&SV_ResetClientScriptObjects),
        AsService(&SV_GameDropClient),
        AsService(&SV_GetPastClientOrigin),
        AsService(&SV_GetPastClientState),
        AsService(&SV_GetClientGuid),
        AsService(&SV_GetClientPing),
        AsService(&SV_GetClientStat),
        AsService(&SV_SetClientStat),
        AsService(&SV_GetClientUsercmd),
        AsService(&SV_GetUserinfo),
        AsService(&SV_IsLocalClient),
        AsService(&SV_GetClientAddress),
        AsService(&SV_SendGameCommand),
        // Configuration, the map and the match.
        AsService(&SV_ConfigstringId),
        AsService(&SV_GetConfigstring),
        AsService(&SV_SetConfigstring),
        AsService(&SV_GetMapCenter),
        AsService(&SV_SetMapCenter),
        AsService(&SV_GetServerinfo),
        AsService(&SV_MapFileExists),
        AsService(&SV_MatchEnd),
        AsService(&SV_SetGameEndTime),
        AsService(&SV_SetGameEntityArrays),
        // Collision's rope slots.
        AsService(&CM_ResetRopeSlots),
        AsService(&CM_ClearRopeSlots),
    };
    // The address of a linked function is not null, so this is expected to hold once the program
    // has been built; the loop also puts the array to use.
    for (Service service : services)
        EXPECT_NE(service, nullptr);
}
