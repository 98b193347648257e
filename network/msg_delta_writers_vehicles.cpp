// The compiled entity delta writers of mounted guns and vehicles.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_TABLE(entityStateFieldsMountedMg),
    MSG_COMPILED_TABLE(entityStateFieldsVehicle),
};
}  // namespace

constinit const CompiledEntries msgCompiledVehicleWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
