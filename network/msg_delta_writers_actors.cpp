// The compiled entity delta writers of actors and events.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_TABLE(entityStateFieldsActor),
    MSG_COMPILED_TABLE(entityStateFieldsEvent),
};
}  // namespace

constinit const CompiledEntries msgCompiledActorWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
