// The compiled delta writer of the server's archived entities, which it codes
// as often as the entities it sends.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_RECORD_TABLE(archivedEntityFields, EntitySnapshotRecord),
};
}  // namespace

constinit const CompiledEntries msgCompiledArchiveWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
