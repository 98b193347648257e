// Stand-in for the constant config-string table until it is built: no
// config string is reserved.
#include "universal/com_constcs.h"

void Com_InitConstantConfigStrings() {}

int Com_FindConstantConfigString(const char *) { return -1; }

int Com_ConstantConfigStringIndex(int) { return -1; }

int Com_IsConstantConfigString(int) { return 0; }
