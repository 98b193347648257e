// The compiled entity delta writers of the general entities, players and their corpses.
#include "network/msg_delta_local.h"

namespace
{
constexpr CompiledEntry msgEntries[] = {
    MSG_COMPILED_TABLE(entityStateFieldsGeneral),
    MSG_COMPILED_TABLE(entityStateFieldsPlayer),
    MSG_COMPILED_TABLE(entityStateFieldsPlayerCorpse),
};
}  // namespace

constinit const CompiledEntries msgCompiledPlayerWriters = {msgEntries, static_cast<int>(std::size(msgEntries))};
