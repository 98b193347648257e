// STAND-IN(physobjects): stand-in for physics objects until they are built.
#include "physobjects/physobjects.h"

void Phys_Init() {}

void Ragdoll_Init() {}

// No physics world runs: its clock stands at 0 and there is nothing to write
// into a game state.
int Phys_GetTime() { return 0; }

void DynEnt_WriteGameState(MsgBuffer *) {}

void Destructible_WriteGameState(MsgBuffer *) {}

void Rope_WriteEntityNumbers(MsgBuffer *) {}

#include "physics/physics.h"

// STAND-IN(physobjects): no static world is gathered; list traces then run against the whole world.
void Phys_VisitStaticWorldInBox(colgeom_visitor_t *, const float *, const float *, int32_t) {}

// STAND-IN(physobjects): no collision map, preset or constraint set can be read yet.
PhysCollisionShapeList *CollMap_Load(const char *, bool, PhysAlloc) { return nullptr; }

// STAND-IN(physobjects): see above.
PhysPreset *PhysPreset_FindOrLoad(const char *, PhysAlloc) { return nullptr; }

// STAND-IN(physobjects): see above.
PhysConstraints *PhysConstraints_FindOrLoad(const char *, PhysAlloc) { return nullptr; }
