// Operator commands and the ban list.
#include "server/sv_local.h"

// Least form: no permanent ban list is kept, so no GUID is banned.
bool SV_IsGuidBanned(int) { return false; }
