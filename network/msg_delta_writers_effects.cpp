// The compiled entity delta writers of sound blends, effects and looping effects.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_TABLE(entityStateFieldsSoundBlend),
    MSG_COMPILED_TABLE(entityStateFieldsFx),
    MSG_COMPILED_TABLE(entityStateFieldsLoopFx),
};
}  // namespace

constinit const CompiledEntries msgCompiledEffectWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
