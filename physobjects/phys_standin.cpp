// STAND-IN(physobjects): stand-in for physics objects until they are built.
#include "physobjects/physobjects.h"

#include "network/msg.h"
#include "universal/com_memfile.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

// STAND-IN(physobjects): no destructible is damaged: the section is its
// terminator alone, int16 1023.
void Destructible_WriteGameState(MsgBuffer *msg) { MSG_WriteInt16(msg, 1023); }

#include "physics/physics.h"

void Destructible_Free(DestructibleState *) {}
// STAND-IN(physobjects): no destructible has pieces yet: the list stays as it is.
int Destructible_AddPieceModels(gentity *, DObjModelEntry *, int count, int) { return count; }

// STAND-IN(physobjects): no destructible definition can be read yet.
DestructibleDef *DestructibleDef_FindOrLoad(const char *) { return nullptr; }

// STAND-IN(physobjects): no destructible has pieces, so the entity takes the
// whole damage; there are no dynamic entities to hurt.
int Destructible_Damage(gentity *, gentity *, const float *, const float *, int damage, int, int, uint32_t)
{
    return damage;
}
float Destructible_RadiusDamage(gentity *, const float *, float damage, float, float, int, gentity *) { return damage; }

#include "database/db_records.h"
#include "physobjects/phys_obj_local.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"

#include <cstring>

// STAND-IN(physobjects): the disabled piece names are only listed; no
// destructible has pieces to rebuild.
namespace
{
constexpr int STAND_IN_MAX_DISABLED_PIECES = 64;
uint32_t standInDisabledPieces[STAND_IN_MAX_DISABLED_PIECES];
int standInDisabledPieceCount;
}  // namespace

// STAND-IN(physobjects): see above.
void Destructible_DisablePieces(uint32_t pieceName)
{
    for (int i = 0; i < standInDisabledPieceCount; i++)
    {
        if (standInDisabledPieces[i] == pieceName)
            return;
    }
    if (standInDisabledPieceCount < STAND_IN_MAX_DISABLED_PIECES)
        standInDisabledPieces[standInDisabledPieceCount++] = pieceName;
}

// STAND-IN(physobjects): see above.
void Destructible_EnableAllPieces() { standInDisabledPieceCount = 0; }

// STAND-IN(physobjects): see above.
const uint32_t *Destructible_StandInDisabledPieces(int *count)
{
    *count = standInDisabledPieceCount;
    return standInDisabledPieces;
}
