// STAND-IN(collision): stand-in for the parts of world collision not built yet: the entity sector tree holds nothing.
#include "collision/collision.h"

// STAND-IN(collision): no entity sector tree is kept yet.
void CM_BuildSectorTree() {}
