// Temporary base folders for tests that start the file system.
//
// A minimal base folder holds what the file-system start-up needs:
//   main/zq_00.zqd   a resource archive (the main folder must hold one), with
//                    the members fileSysCheck.cfg (must exist and be non-empty
//                    at start-up) and default_mp.cfg (must exist at every
//                    restart; the start-up executes it).
#pragma once

#include "tools/writers/zip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Declares "useFastFile" as the common start-up does, into com_useFastFile,
// and gives it the value: the readers of the record see it.
void Test_UseFastFile(bool enabled);

// A cleared hunk, made (the first time) as a server with fast files makes it,
// and the file road (useFastFile 0) for what follows.
void Test_ClearHunkOnFileRoad();

// A fixture for tests that start the file system on folders of their own:
// each test gets a fresh empty base and home folder, fs_game and loc_language
// at their defaults and no search path left by an earlier test.  A derived
// fixture writes what it needs below base_ and calls Start(); one that
// overrides SetUp or TearDown calls these first (SetUp) or last (TearDown).
class FsTestBase : public ::testing::Test
{
protected:
    // tag starts the names of the temporary folders: "<tag>base", "<tag>home".
    explicit FsTestBase(std::string tag) : tag_(std::move(tag)) {}

    void SetUp() override;
    // Shuts the search path down, puts fs_game and loc_language back and
    // removes both folders.
    void TearDown() override;

    // Starts (or restarts) the file system on base_ and home_ and returns
    // what it printed.
    std::string Start();

    // The file as the file system reads it; "<missing>" when it cannot.
    static std::string ReadText(const char *name);

    std::string base_;
    std::string home_;

private:
    std::string tag_;
};
