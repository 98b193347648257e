// The compiled entity delta writers of helicopters and planes.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_TABLE(entityStateFieldsHelicopter),
    MSG_COMPILED_TABLE(entityStateFieldsPlane),
};
}  // namespace

constinit const CompiledEntries msgCompiledAircraftWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
