// The command record through which the physics job modules use worker queue
// 19 ("zide physics").  The queue copies the whole record and runs the job
// function of its descriptor with the address of the copy, exactly once per
// posted command.
#pragma once

#include "universal/base.h"

struct ZidePhysicsCommand;

// A job descriptor: its first word is the function to run.
struct ZidePhysicsJob
{
    void (*run)(ZidePhysicsCommand *command);
};

struct ZidePhysicsCommand
{
    uint8_t arguments[56];      // the job's own data
    const ZidePhysicsJob *job;  // byte 56
    uint8_t extra[8];
};
static_assert(sizeof(ZidePhysicsCommand) == 68);
static_assert(offsetof(ZidePhysicsCommand, job) == 56);
