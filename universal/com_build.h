// Build identity: the constants that name this build and the texts made from
// them.  The two formatted texts share one static buffer: each call
// overwrites the text the previous one returned.
#pragma once

int Com_BuildNumber();
const char *Com_ChangeListText();
int Com_ChangeListNumber();
const char *Com_BuildTag();
const char *Com_ProductName();
const char *Com_ShortProductName();
const char *Com_BuildVersionString();
const char *Com_LogBuildString();
