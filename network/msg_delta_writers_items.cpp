// The compiled entity delta writers of items, missiles and script movers.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_TABLE(entityStateFieldsItem),
    MSG_COMPILED_TABLE(entityStateFieldsMissile),
    MSG_COMPILED_TABLE(entityStateFieldsScriptMover),
};
}  // namespace

constinit const CompiledEntries msgCompiledItemWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
