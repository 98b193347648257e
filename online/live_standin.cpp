// STAND-IN(online): stand-in for the friends tables and map-play counts until
// they are built.
#include "online/online.h"

void Live_ClearFriendTables() {}

void Live_ImpCountInit() {}
