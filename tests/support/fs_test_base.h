// Temporary base folders for tests that start the file system.
//
// A minimal base folder holds what the file-system start-up needs:
//   main/zq_00.zqd   a resource archive (the main folder must hold one), with
//                    the members fileSysCheck.cfg (must exist and be non-empty
//                    at start-up) and default_mp.cfg (must exist at every
//                    restart; the start-up executes it).
#pragma once

#include "tests/support/zip_writer.h"

#include <string>
#include <vector>

// Writes base/main/zq_00.zqd with the two configuration files and the extra
// members.  False when a file could not be written.
bool TestFs_WriteMinimalBase(const std::string &base, const std::vector<ZipTestMember> &extraMembers = {});

// Points fs_basepath and fs_homepath at the folders and starts the file
// system, or restarts it when it is already up.
void TestFs_Start(const std::string &base, const std::string &home);

// For tests that only need a working file system below a home folder: starts
// it on a minimal base folder made once per process.
void TestFs_StartWithHome(const std::string &home);
