// The frame: saves the configuration when archived settings changed, pumps
// console lines and packets, runs the console command buffer and advances the
// server by the frame's time step.  An error anywhere unwinds to the frame's
// trap, and the recovery runs before the frame returns.
#include "universal/com_frame.h"

#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_profile.h"
#include "universal/com_quit.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"
#include "database/database.h"
#include "network/network.h"
#include "script/script.h"
#include "server/server.h"

#include <cmath>

int32_t com_frameTime;
int32_t com_frameCount;

namespace
{
constexpr int PACKET_BUFFER_SIZE = 131072;
constexpr int PUMP_TRIES = 50;

// Clock value at which the last frame's pump ended. The next frame's elapsed time is counted from
// it, so it must move only once per frame, when the clock steps back, or through
// Com_ResetFrameTime.
int32_t com_lastFrameTime;
float com_timeScaleBase = 1.0f;
// Packets read here are thrown away unread. The buffer is separate from the server's, so dropping
// packets cannot overwrite a message being processed.
uint8_t com_dropPacketData[PACKET_BUFFER_SIZE];
uint8_t com_serverPacketData[PACKET_BUFFER_SIZE];

void Com_RunFrameBody(void *)
{
    DB_FrameUpdate();
    Com_AdvanceFrame();
    // Counted last: an error in either call above unwinds past this line and leaves the frame
    // uncounted.
    com_frameCount++;
}
}  // namespace

void Com_FrameWithRecovery()
{
    Com_TrapErrors(Com_RunFrameBody, nullptr);
    // Nearly every frame ends with no error: the flag alone says so, without
    // the lock.
    if (!Com_ErrorPendingUnlocked())
        return;
    Sys_AcquireLock(CRITSECT_ERROR);
    // Asked again now that the lock is held, because the check above was made without it.
    if (Com_ErrorPending())
        Com_RecoverFromError();
    Sys_ReleaseLock(CRITSECT_ERROR);
}

// A nonzero fixed time replaces the measured time and ignores all three scales. Otherwise the
// elapsed time is multiplied by them.
int Com_FrameMsecFromElapsed(int elapsed)
{
    int msec;
    int fixedtime = Dvar_GetInt(com_fixedtime);
    if (fixedtime)
    {
        msec = fixedtime;
    }
    else
    {
        float comTimescale = Dvar_GetFloat(com_timescale);
        float timescale = Dvar_GetFloat(com_timescaleCheat);
        if (comTimescale == 1.0f && com_timeScaleBase == 1.0f && timescale == 1.0f)
        {
            msec = elapsed;
        }
        else
        {
            long double scaled = static_cast<long double>(elapsed) * comTimescale;
            scaled *= com_timeScaleBase;
            scaled *= timescale;
            // Adding one half before the floor rounds to the nearest millisecond: 33 ms at a scale
            // of 0.5 is 16.5, and floor(17.0) gives 17.
            msec = static_cast<int>(std::floor(scaled + 0.5L));
        }
    }
    // Catches an elapsed time of 0, a product rounded down to 0 and a negative fixed time, so the
    // server's time moves forward each frame.
    if (msec < 1)
        msec = 1;
    // The warning comes before the cap, so it shows the true length: 6000 ms is reported as 6000
    // and returned as 5000. Steps of 500,000 ms or more are capped without a warning.
    if (msec >= 501 && msec <= 499999)
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Hitch warning: %i msec frame time\n", msec);
    if (msec > 5000)
        msec = 5000;
    return msec;
}

void Com_AdvanceFrame()
{
    if (Com_StartupComplete() && (dvar_modifiedFlags & DVAR_FLAG_ARCHIVE))
    {
        // The mark is cleared before the file is written, so a setting changed later marks the
        // configuration again. Before startup completes the mark stays set and waits.
        dvar_modifiedFlags &= ~DVAR_FLAG_ARCHIVE;
        if (Com_HasPlayerProfile())
        {
            char path[128];
            Com_BuildProfilePath(path, sizeof(path), "config_mp.cfg");
            Com_WritePlayerConfig(path);
        }
    }

    Com_SetAnimCheck(Dvar_GetBool(com_animCheck), 0);

    int elapsed = 0;
    // Pumps until the clock has moved by at least 1 ms, sleeping 1 ms between passes. The limit on
    // tries lets the frame go on even if the clock stands still.
    for (int tries = 0; tries < PUMP_TRIES; tries++)
    {
        Com_EventLoop();
        int32_t now = Sys_ElapsedMilliseconds();
        com_frameTime = now;
        elapsed = now - com_lastFrameTime;
        // The clock went backwards: counting restarts from the new value, and the loop waits for
        // time to pass from there.
        if (elapsed < 0)
        {
            com_lastFrameTime = now;
            elapsed = 0;
        }
        if (elapsed > 0)
            break;
        Sys_SleepMilliseconds(1);
    }
    // Uses the pump's clock value rather than a fresh one, so the time spent below on commands and
    // the server counts towards the next frame.
    com_lastFrameTime = com_frameTime;

    // Runs before the server frame, so console lines queued by the pump can take effect in the
    // same frame.
    Cbuf_RunBuffer(0);

    SV_RunFrame(Com_FrameMsecFromElapsed(elapsed));
}

// Takes console lines until the queue has none left, then handles packets once and returns. That
// empty poll is the normal way out.
void Com_EventLoop()
{
    for (;;)
    {
        // The time of "none" is not used here: it is not read.
        SysEvent event = {};
        if (!Sys_TakeQueuedEvent(&event))
            event.type = SYS_EVENT_NONE;
        switch (event.type)
        {
        case SYS_EVENT_NONE: {
            // The poll that found no console line asked the socket too; when
            // it had nothing, the first read below answers so at once.
            NET_NoteSocketQuiet(Sys_PolledSocketWasQuiet());
            MsgBuffer drop;
            MSG_InitBuffer(&drop, com_dropPacketData, sizeof(com_dropPacketData));
            // With no server running, Com_PumpServerPackets leaves the socket alone, so its
            // packets are read and dropped here.
            if (!Dvar_GetBool(com_svRunning))
            {
                NetEndpoint source;
                for (int count = 0; count < COM_PUMP_MAX_PACKETS && NET_PollPacket(&source, &drop); count++)
                    MSG_InitBuffer(&drop, com_dropPacketData, sizeof(com_dropPacketData));
            }
            Com_PumpServerPackets();
            // The note holds for this pump only; later reads must ask the socket again.
            NET_NoteSocketQuiet(false);
            return;
        }
        case SYS_EVENT_CONSOLE:
            Cbuf_AddText(0, static_cast<const char *>(event.data));
            // The event's text block belongs to this loop once the event is taken, so it is freed
            // here after its last use.
            Z_FreeBlock(event.data);
            Cbuf_AddText(0, "\n");
            break;
        default:
            Com_RaiseError(ERR_FATAL, "\025Com_EventLoop: bad event type %i", event.type);
        }
    }
}

int Com_PumpServerPackets(int limit)
{
    MsgBuffer msg;
    NetEndpoint source;
    MSG_InitBuffer(&msg, com_serverPacketData, sizeof(com_serverPacketData));
    int socketCount = 0;
    if (Dvar_GetBool(com_svRunning))
    {
        for (; socketCount < limit && NET_PollServerPacket(&source, &msg); socketCount++)
            SV_ProcessPacket(source, &msg);
    }
    // The loopback queue is emptied even with no server running; its packets are then dropped. It
    // has its own limit, so the result can reach twice limit.
    int loopbackCount = 0;
    for (; loopbackCount < limit && NET_ReadLoopbackPacket(1, &source, &msg); loopbackCount++)
    {
        if (Dvar_GetBool(com_svRunning))
            SV_ProcessPacket(source, &msg);
    }
    return socketCount + loopbackCount;
}

void Com_DrainClientPackets()
{
    // A running server needs these packets, so they are left for its own pump.
    if (Dvar_GetBool(com_svRunning))
        return;
    MsgBuffer msg;
    NetEndpoint source;
    MSG_InitBuffer(&msg, com_dropPacketData, sizeof(com_dropPacketData));
    for (int count = 0; count < COM_PUMP_MAX_PACKETS && NET_PollPacket(&source, &msg); count++)
        MSG_InitBuffer(&msg, com_dropPacketData, sizeof(com_dropPacketData));
}

void Com_SetTimeScaleBase(float factor) { com_timeScaleBase = factor; }

float Com_EffectiveTimeScale()
{
    int fixedtime = Dvar_GetInt(com_fixedtime);
    if (fixedtime)
        return static_cast<float>(fixedtime);
    return Dvar_GetFloat(com_timescale) * Dvar_GetFloat(com_timescaleCheat);
}

// Makes the next frame count from now, so time spent before this call is not part of its step.
void Com_ResetFrameTime() { com_lastFrameTime = Sys_ElapsedMilliseconds(); }
