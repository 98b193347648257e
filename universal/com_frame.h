// The frame: the event pump, the console command buffer and the time step
// handed to the server, run under the frame's error trap.
#pragma once

#include "universal/base.h"

// The clock value read by the current frame's pump.
extern int32_t com_frameTime;
// Frames whose body completed without an error.
extern int32_t com_frameCount;

void Com_FrameWithRecovery();
void Com_AdvanceFrame();
void Com_EventLoop();
// The most datagrams one pump reads from the socket, and again from the
// loopback queue: under a flood the rest wait, and the frame still runs.
constexpr int COM_PUMP_MAX_PACKETS = 1024;
// Hands waiting datagrams to the server, at most limit from each source;
// returns how many were read.
int Com_PumpServerPackets(int limit = COM_PUMP_MAX_PACKETS);
void Com_DrainClientPackets();
void Com_SetTimeScaleBase(float factor);
float Com_EffectiveTimeScale();
void Com_ResetFrameTime();

// Turns elapsed real milliseconds into the frame's time step: fixed time or
// the time scales, at least 1 ms, capped at 5,000 ms with a hitch warning.
int Com_FrameMsecFromElapsed(int elapsed);
