// Private to the online glue and its tests.
#pragma once

#include "online/online.h"

// The machine's name and first IPv4 address, as the C library's host-name
// lookup gives them.  Tests replace the lookup.
struct LiveHostEntry
{
    bool hasName;   // false: no host name could be read
    bool resolved;  // false: the name did not resolve
    bool ipv4;      // the entry's family
    char name[256];
    int32_t aliasCount;
    char aliases[4][256];
    uint8_t firstAddress[4];
};
using LiveHostLookup = void (*)(LiveHostEntry *entry);
void Live_SetHostLookup(LiveHostLookup lookup);  // null: the C library's

// The STUN servers of the online service, America first.
extern const char *const live_stunServers[LIVE_STUN_SERVER_COUNT];

// Back to the state of program start: net start state 2, every handle slot
// free, no advertised address, the advertisement zeroed.
void Live_ResetForTest();
