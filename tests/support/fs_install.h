// A minimal game installation for tests that write through the file system:
// one archive and "fileSysCheck.cfg" in a temporary "main" folder, enough for
// the file system's start-up.
#pragma once

#include <string>

// Starts the file system on a minimal installation unless it is already up,
// then points fs_homepath at a new empty temporary folder and returns it, so
// that files written by the test land in <folder>/main/.
std::string TestFs_StartWithFreshHome(const char *tag);

// A new temporary folder holding the minimal installation and the start-up
// zones: a HOME (and base path) for a server started with zones in use.
std::string ZoneTest_MakeInstallation(const char *tag);
