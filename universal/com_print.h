// Printing: formatting on a console channel, the print redirect and the
// console log "console_mp.log".
#pragma once

#include "universal/base.h"
#include "universal/con_channels.h"

constexpr int COM_PRINT_BUFFER_SIZE = 4096;  // every print is cut to 4,095 characters

void Com_PrintToChannel(int channel, const char *fmt, ...) ATTR_PRINTF(2, 3);
void Com_PrintToDefaultChannel(const char *fmt, ...) ATTR_PRINTF(1, 2);
// Prefixes "^3".
void Com_PrintWarningToChannel(int channel, const char *fmt, ...) ATTR_PRINTF(2, 3);
// Prefixes "^1" when the format mentions "error" in any case, else "^1Error: ".
void Com_PrintErrorToChannel(int channel, const char *fmt, ...) ATTR_PRINTF(2, 3);
// Prints only while the dvar "developer" exists and is non-zero.
void Com_PrintDeveloperToChannel(int channel, const char *fmt, ...) ATTR_PRINTF(2, 3);
void Com_PrintDeveloperErrorToChannel(int channel, const char *fmt, ...) ATTR_PRINTF(2, 3);

// Routes one finished text to the redirect buffer, or else to the terminal
// and the console log.
void Com_DispatchPrintText(int channel, const char *text);

// While a redirect is active every print is appended to the caller's buffer
// (and nothing reaches the terminal or the log); flush receives the buffer
// when it is full and when the redirect stops.
typedef void (*ComRedirectFlush)(char *buffer);
void Com_StartPrintRedirect(char *buffer, int size, ComRedirectFlush flush);
void Com_StopPrintRedirect();

void Com_OpenLogFile();
void Com_CloseLogFile();
bool Com_IsLogFileOpen();

// Prints an info string as key lines padded to 20 columns and their values.
void Info_PrintPairs(const char *info);
void Com_PrintProgressDot();

// Appends a token to a command text at buffer[position .. end), quoting it when
// asked and needed; returns the new position.  Writes no terminator.
int Com_AppendCommandToken(const char *token, char *buffer, int position, int end, bool quoteIfNeeded);
int Com_FormatFloat(float value, char *buffer, int size, int decimals);
