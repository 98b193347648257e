// Entry points of client, interface, sound and renderer code that a
// dedicated server compiles out; they answer fixed values.
#pragma once

void Com_SyncHook();
