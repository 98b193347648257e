// Snapshot sending.
#include "server/sv_local.h"

// Least form: no snapshot is built, so nothing is sent after a tick.
void SV_SendAllSnapshots() {}
