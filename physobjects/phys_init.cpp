// Stand-in for physics objects until they are built.
#include "physobjects/phys.h"

void Phys_Init() {}

void Ragdoll_Init() {}
