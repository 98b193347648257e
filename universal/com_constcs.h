// The constant config-string table: config strings whose index is fixed, so
// that they stand at the same index in every match.  Storing a string in a
// config-string range first asks this table for the string's own index;
// looking for a free slot skips the indexes reserved here.
//
// Rows at index 1,340 or below (dvar names, localization keys) match with
// letter case; rows from 1,341 on (models, menus, materials, icons) match
// ignoring it.
#pragma once

#include "universal/base.h"

constexpr int COM_CONSTANT_CONFIG_STRING_COUNT = 577;
// The highest index matched with letter case.
constexpr int COM_CONSTANT_CASE_SENSITIVE_LAST = 1340;
// Bits of the reserved-index set (covers all config-string indexes).
constexpr int COM_CONSTANT_INDEX_BITS = 3072;

// Fills the rows' hashes and the reserved-index set; runs once at start-up
// before any lookup.
void Com_InitConstantConfigStrings();
// Row number of the text, or -1 when no row holds it.
int Com_FindConstantConfigString(const char *text);
// The config-string index of a row (-1 for a row number outside the table).
int Com_ConstantConfigStringIndex(int row);
// The text of a row (null for a row number outside the table).
const char *Com_ConstantConfigStringText(int row);
// Non-zero when a row reserves the config-string index.
int Com_IsConstantConfigString(int index);
// The hash of the text, case-sensitive or of its lower-case form.
int Com_HashConstantString(const char *text);
int Com_HashConstantStringLower(const char *text);
