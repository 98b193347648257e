// Physics objects and destruction, as the start-up reaches them.
#pragma once

void Phys_Init();
void Ragdoll_Init();
