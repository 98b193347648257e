// The constant config-string table: config strings whose index is fixed.
#pragma once

void Com_InitConstantConfigStrings();
// Row number of the text, or -1 when no row holds it.
int Com_FindConstantConfigString(const char *text);
int Com_ConstantConfigStringIndex(int row);
// Non-zero when a row reserves the config-string index.
int Com_IsConstantConfigString(int index);
