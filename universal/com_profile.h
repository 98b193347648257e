// Player profiles: the active profile and its configuration.
#pragma once

void Com_ProfileStartup(int commandBuffer);
bool Com_HasPlayerProfile();
int Com_BuildProfilePath(char *buf, int size, const char *fmt, ...);
