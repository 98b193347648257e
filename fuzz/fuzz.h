// Coverage-guided fuzz targets for every parser of outside input.
//
// Each fuzz/<name>.cpp registers one target: an entry that takes one input
// (the bytes a hostile peer or a damaged file could bring) and a maker of the
// small seed corpus it starts from, written with the project's own writers.
// The same sources build three ways:
//   fuzz_<name>            the libFuzzer program of one target (fuzz/run.sh);
//   test_fuzz_regressions  every target in the ordinary test suite, running
//                          its seeds and every input kept under
//                          fuzz/crashes/<name>/ through the same entry.
// A target reports a fault it notices itself (a raise where none may happen,
// an unrecoverable error) through Fuzz_Finding; the sanitizers report the
// rest.
#pragma once

#include "tools/writers/zip_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzEntry = void (*)(const uint8_t *data, size_t size);
using FuzzSeedMaker = std::vector<std::string> (*)();

struct FuzzTarget
{
    const char *name;
    FuzzEntry entry;
    FuzzSeedMaker seeds;
};

struct FuzzRegistrar
{
    FuzzRegistrar(const char *name, FuzzEntry entry, FuzzSeedMaker seeds);
};

#define FUZZ_TARGET(name, entry, seeds) static const FuzzRegistrar fuzz_registrar_##name(#name, entry, seeds)

// Every target linked into this program, in registration order.
const std::vector<FuzzTarget> &Fuzz_Targets();

// What the regression tests catch when a target notices a fault.
struct FuzzFinding
{
    std::string what;
};

// Reports a fault: under libFuzzer it prints and aborts (libFuzzer keeps the
// input as a crash); in the regression tests it throws FuzzFinding.
[[noreturn]] void Fuzz_Finding(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Set by the regression tests, whose test environments have prepared the
// engine core already: findings throw instead of aborting.
void Fuzz_SetUnderTestSuite(bool value);

// Prepares the engine core once per process as process entry does (unless
// the test suite did): locks, the main thread's identity, parser states, the
// script string lists and variable pools, the dvar system and the dvars the
// print path reads.
void Fuzz_InitCore();

// Declares "useFastFile" as a bool, as the start-up does, and sets it: the
// engine reads it as a bool, so a target must not leave it made by name as
// text for the targets that run after it in the same process.
void Fuzz_UseFastFile(bool enabled);

// Runs work under an armed error trap.  A raised error is recovered through
// the real recovery (spaced out on the test clock, so that inputs never add
// up to an error burst) and its level returned; -1 when nothing was raised.
// An error that stops the process (ERR_FATAL) is a finding.
int Fuzz_RunTrappedImpl(void (*work)(void *), void *ctx);
template <class F>
int Fuzz_RunTrapped(F &&work)
{
    return Fuzz_RunTrappedImpl([](void *ctx) { (*static_cast<F *>(ctx))(); }, &work);
}

// The file system as a mod meets it: a fresh minimal base folder (its
// archive holding the members, and the empty files baseFiles, relative
// names, which must exist at start-up) and a fresh home folder whose folder
// "mods/<mod>" is the game folder, so that loose files written there are read
// as a mod brings them.  The core is prepared, the hunk made and emptied and
// the file road (useFastFile 0) taken.
struct FuzzFolders
{
    std::string base;
    std::string home;
    std::string mod;  // home/mods/<mod>
};
FuzzFolders Fuzz_StartModFileSystem(const char *mod, const std::vector<ZipTestMember> &members = {},
                                    const std::vector<std::string> &baseFiles = {});

// The zone road's installation: a new temporary folder (tag) set as the
// install directory whose zone folder zones are written to and read from,
// with every zone unloaded and the zones' memory started.  Returns it.
std::string Fuzz_StartZoneInstall(const char *tag);

// A temporary folder of this process, made on first use (removed at exit).
const std::string &Fuzz_TempFolder();
// Writes bytes to a file (replacing it, making its folders); a failure is a
// finding.
void Fuzz_WriteFile(const std::string &path, const void *data, size_t size);

// Splits an input into the parts a target feeds one by one: parts are
// separated by the four bytes "\n##\n" (so that seeds stay readable).
std::vector<std::string> Fuzz_SplitParts(const uint8_t *data, size_t size);
std::string Fuzz_JoinParts(const std::vector<std::string> &parts);
