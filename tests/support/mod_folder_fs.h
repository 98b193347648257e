// A file system for suites that read loose files written by the test: the
// loose files of "main" are refused, those of a mod folder are read.
#pragma once

#include <string>

// The first time (base empty): makes a minimal base folder "<tag>base" and
// a home folder "<tag>home", points fs_game at the mod folder and starts the
// file system on them, its start-up output kept off stderr.  Then, when
// there is no hunk yet, makes it on the zone road's small size (useFastFile
// set while it is made).  False when the base folder could not be written.
bool TestFs_StartModFolderOnce(const char *tag, const char *modFolder, std::string &base, std::string &home);
