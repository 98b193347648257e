// State and helpers shared by the dvar sources (registry, set path and
// commands); not for other modules.
#pragma once

#include "universal/dvar.h"

struct DvarRegistry
{
    DvarRecord pool[DVAR_MAX_COUNT];  // taken in order, never given back while the system is up
    int32_t count;
    DvarRecord *hashTable[DVAR_HASH_SIZE];
    DvarRecord *sorted[DVAR_MAX_COUNT];  // the records in use, in name order when sortedValid
    bool sortedValid;
    DvarRecord *svCheats;
    DvarRecord *svRestoreDvars;
    bool systemUp;
    bool loadingDefaults;
};

extern DvarRegistry dvar_registry;

// Records are handed out as const pointers to their owners; the dvar code
// itself changes them.
inline DvarRecord *Dvar_Mutable(const DvarRecord *dvar) { return const_cast<DvarRecord *>(dvar); }

// Raises the drop error of a by-name operation given no name.
void Dvar_CheckName(const char *name);

// sv_cheats exists and is true.
bool Dvar_CheatsEnabled();

// Stores text in one of the record's current, latched and resetValue slots,
// sharing the copy of otherA or otherB (in that order) when its text is
// equal, else taking a new copy; the slot's former copy is released when no
// other slot of the record uses it any more.
void Dvar_StoreStringInSlot(DvarRecord *dvar, DvarValueSlot *slot, const char *text, const DvarValueSlot *otherA,
                            const DvarValueSlot *otherB);
// Releases the copies held by current, latched and resetValue (each shared
// copy once) and clears those slots.
void Dvar_ReleaseStringSlots(DvarRecord *dvar);

// Text to number the way every dvar conversion reads it: decimal, leading
// blanks and a sign allowed, stopping at the first other character, 0 without
// digits, saturating at the 32-bit limits.
int32_t Dvar_TextToInt(const char *text);
float Dvar_TextToFloat(const char *text);

// The enum rule of Dvar_ParseValue.
int32_t Dvar_ParseEnumIndex(DvarDomain domain, const char *text);
