// Printing: every line is formatted on a console channel and dispatched to a
// caller's redirect buffer, or else to the terminal and the console log.
#include "universal/com_print.h"

#include "universal/com_startup.h"

#include "universal/cmd.h"
#include "universal/com_build.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"
#include "filesystem/filesystem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
constexpr const char *COM_LOG_FILE_NAME = "console_mp.log";

// The print redirect (lock CRITSECT_PRINT_REDIRECT).
char *com_redirectBuffer;
int32_t com_redirectSize;
ComRedirectFlush com_redirectFlush;
// Set while the flush routine runs: what it prints (a packet trace, say) goes
// to the console and the log, never back into the buffer being sent.
bool com_redirectFlushing;

void Com_FlushRedirectBuffer()
{
    com_redirectFlushing = true;
    com_redirectFlush(com_redirectBuffer);
    com_redirectFlushing = false;
}

// The console log (lock CRITSECT_PRINT).
FileHandle com_logFile;
int32_t com_logOpening;

int32_t com_lastDotTime;

// Formats behind a prefix into a 4,096-byte buffer; the prefix counts toward
// the 4,095-character limit.
void Com_FormatWithPrefix(char *buffer, const char *prefix, const char *fmt, va_list args)
{
    I_CopyBounded(buffer, prefix, COM_PRINT_BUFFER_SIZE);
    int used = static_cast<int>(std::strlen(buffer));
    Com_FormatBufferV(buffer + used, COM_PRINT_BUFFER_SIZE - used, fmt, args);
}

bool Com_FormatMentionsError(const char *fmt) { return fmt && I_FindCaseless(fmt, "error") != nullptr; }

void Com_WriteToLog(const char *text)
{
    Sys_AcquireLock(CRITSECT_PRINT);
    if (FS_Initialized())
    {
        if (!com_logFile)
            Com_OpenLogFile();
        if (com_logFile)
        {
            FS_WriteLogData(text, static_cast<int>(std::strlen(text)), com_logFile);
            if (Dvar_GetInt(com_logfile) > 1)
                FS_HandleFlush(com_logFile);
        }
    }
    Sys_ReleaseLock(CRITSECT_PRINT);
}

// Copies one part of an info string (up to the next '\' or the end) into a
// 512-byte buffer; a longer part is cut, and the rest of it skipped.
const char *Info_CopyPart(const char *cursor, char *part, int size)
{
    int length = 0;
    while (*cursor && *cursor != '\\')
    {
        if (length < size - 1)
            part[length++] = *cursor;
        cursor++;
    }
    part[length] = 0;
    return cursor;
}
}  // namespace

void Com_DispatchPrintText(int channel, const char *text)
{
    if (!text)
        return;

    if (com_redirectBuffer && !com_redirectFlushing)
    {
        if (channel == CON_CHANNEL_LOGFILEONLY)
            return;
        Sys_AcquireLock(CRITSECT_PRINT_REDIRECT);
        // Checked again under the lock: the redirect may have stopped meanwhile.
        if (com_redirectBuffer && !com_redirectFlushing)
        {
            if (static_cast<int>(std::strlen(text) + std::strlen(com_redirectBuffer)) > com_redirectSize - 1)
            {
                Com_FlushRedirectBuffer();
                com_redirectBuffer[0] = 0;
            }
            I_strncat(com_redirectBuffer, com_redirectSize, text);
            Sys_ReleaseLock(CRITSECT_PRINT_REDIRECT);
            return;
        }
        Sys_ReleaseLock(CRITSECT_PRINT_REDIRECT);
    }

    // Only one leading colour code is removed.
    if (text[0] == '^' && text[1])
        text += 2;

    if (channel != CON_CHANNEL_LOGFILEONLY)
    {
        if (!Dvar_GetBool(com_filterOutput) || Con_IsChannelVisible(CON_DEST_CONSOLE, channel, 3))
            Sys_PrintText(text);
    }
    if (channel == CON_CHANNEL_CONSOLEONLY)
        return;

    if (Dvar_GetInt(com_logfile))
        Com_WriteToLog(text);
}

void Com_PrintToChannel(int channel, const char *fmt, ...)
{
    char text[COM_PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatWithPrefix(text, "", fmt, args);
    va_end(args);
    Com_DispatchPrintText(channel, text);
}

void Com_PrintToDefaultChannel(const char *fmt, ...)
{
    char text[COM_PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatWithPrefix(text, "", fmt, args);
    va_end(args);
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER, text);
}

void Com_PrintWarningToChannel(int channel, const char *fmt, ...)
{
    char text[COM_PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatWithPrefix(text, "^3", fmt, args);
    va_end(args);
    Com_DispatchPrintText(channel, text);
}

void Com_PrintErrorToChannel(int channel, const char *fmt, ...)
{
    char text[COM_PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatWithPrefix(text, Com_FormatMentionsError(fmt) ? "^1" : "^1Error: ", fmt, args);
    va_end(args);
    Com_DispatchPrintText(channel, text);
}

void Com_PrintDeveloperToChannel(int channel, const char *fmt, ...)
{
    if (!Dvar_GetInt(com_developer))
        return;
    char text[COM_PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatWithPrefix(text, "", fmt, args);
    va_end(args);
    Com_PrintToChannel(channel, "%s", text);
}

void Com_PrintDeveloperErrorToChannel(int channel, const char *fmt, ...)
{
    if (!Dvar_GetInt(com_developer))
        return;
    char text[COM_PRINT_BUFFER_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatWithPrefix(text, "^1", fmt, args);
    va_end(args);
    Com_DispatchPrintText(channel, text);
}

void Com_StartPrintRedirect(char *buffer, int size, ComRedirectFlush flush)
{
    if (!buffer || size <= 0 || !flush)
        return;
    Sys_AcquireLock(CRITSECT_PRINT_REDIRECT);
    com_redirectBuffer = buffer;
    com_redirectSize = size;
    com_redirectFlush = flush;
    buffer[0] = 0;
    Sys_ReleaseLock(CRITSECT_PRINT_REDIRECT);
}

void Com_StopPrintRedirect()
{
    Sys_AcquireLock(CRITSECT_PRINT_REDIRECT);
    if (com_redirectFlush && com_redirectBuffer && !com_redirectFlushing)
        Com_FlushRedirectBuffer();
    com_redirectBuffer = nullptr;
    com_redirectSize = 0;
    com_redirectFlush = nullptr;
    Sys_ReleaseLock(CRITSECT_PRINT_REDIRECT);
}

void Com_OpenLogFile()
{
    if (!Sys_OnMainThread() || com_logOpening)
        return;
    com_logOpening = 1;

    time_t now = time(nullptr);
    struct tm local;
    char when[64] = "";
    if (localtime_r(&now, &local))
        asctime_r(&local, when);

    if (Dvar_GetBool(com_logAppend))
        com_logFile = FS_FOpenFileAppend(COM_LOG_FILE_NAME);
    else
        com_logFile = FS_FOpenFileWrite(COM_LOG_FILE_NAME);
    // Every map start restarts the file system; the log goes on regardless.
    FS_KeepOpenAcrossRestarts(com_logFile);

    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Build %s\nlogfile opened on %s\n", Com_LogBuildString(), when);
    com_logOpening = 0;
}

void Com_CloseLogFile()
{
    Sys_AcquireLock(CRITSECT_PRINT);
    if (com_logFile)
    {
        FS_CloseHandle(com_logFile);
        com_logFile = 0;
    }
    Sys_ReleaseLock(CRITSECT_PRINT);
}

bool Com_IsLogFileOpen() { return com_logFile != 0; }

void Info_PrintPairs(const char *info)
{
    if (!info)
        return;
    constexpr int PART_SIZE = 512;
    constexpr int KEY_COLUMNS = 20;
    char key[PART_SIZE];
    char value[PART_SIZE];

    const char *cursor = info;
    if (*cursor == '\\')
        cursor++;
    while (*cursor)
    {
        cursor = Info_CopyPart(cursor, key, PART_SIZE);
        int length = static_cast<int>(std::strlen(key));
        if (length < KEY_COLUMNS)
        {
            std::memset(key + length, ' ', static_cast<size_t>(KEY_COLUMNS - length));
            key[KEY_COLUMNS] = 0;
        }
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", key);
        if (!*cursor)
        {
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "MISSING VALUE\n");
            return;
        }
        cursor = Info_CopyPart(cursor + 1, value, PART_SIZE);
        if (*cursor)
            cursor++;
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", value);
    }
}

void Com_PrintProgressDot()
{
    int32_t now = Sys_ElapsedMilliseconds();
    if (now - com_lastDotTime > 1000)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, ".");
        com_lastDotTime = now;
    }
}

int Com_AppendCommandToken(const char *token, char *buffer, int position, int end, bool quoteIfNeeded)
{
    if (!token || !buffer)
        return position;
    bool quoted = false;
    if (quoteIfNeeded)
    {
        // A token holding "//" or "/*" is quoted as well: bare, the tokeniser
        // that reads the text again would cut it there as a comment.
        bool needsQuotes = !token[0] || Cmd_TextOpensComment(token);
        for (int i = 0; !needsQuotes && token[i] && i < end - position; i++)
        {
            // Compared as a signed byte: bytes of 128 and above count as well.
            if (static_cast<signed char>(token[i]) <= 32)
                needsQuotes = true;
        }
        if (needsQuotes && position < end)
        {
            buffer[position++] = '"';
            quoted = true;
        }
    }
    const char *cursor = token;
    while (*cursor && position < end)
        buffer[position++] = *cursor++;
    if (quoted && !*cursor && position < end)
        buffer[position++] = '"';
    return position;
}

int Com_FormatFloat(float value, char *buffer, int size, int decimals)
{
    if (!buffer || size <= 0)
        return 0;
    int result = std::snprintf(buffer, static_cast<size_t>(size), "%.*f", decimals, static_cast<double>(value));
    buffer[size - 1] = 0;
    return result;
}
