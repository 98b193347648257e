// Compile error reports: the message, the file and line, the source line
// with a '*' under the byte at which the error was found, then the error
// that ends the load.
#include "script/scr_local.h"

#include "universal/com_error.h"
#include "universal/com_print.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int CHANNEL_PARSERSCRIPT = 23;
constexpr int MAX_LINE_TEXT = 1023;

// Scr_SetCurrentSource fills this and the two report functions only read it. It owns copies of the
// name and text, so a report does not depend on the caller's buffers still being there.
struct CurrentSource
{
    std::string fileName;
    // The copy keeps every byte in place, so a source position indexes it unchanged. In "a\r\nb"
    // the '\r' stays and the '\n' becomes the zero. A last zero closes the final line.
    std::string text;  // every line break turned into a zero byte
    bool present = false;
};
CurrentSource scr_currentSource[SCRIPT_INSTANCE_COUNT];
// The sources of the files whose compile an included file interrupted.
std::vector<CurrentSource> scr_savedSources[SCRIPT_INSTANCE_COUNT];

// The line holding pos: its number, its start and its printable text.
struct SourceLine
{
    int line;
    int column;
    std::string text;
};

SourceLine LineOf(const char *text, int32_t pos)
{
    SourceLine out{1, 0, ""};
    if (!text)
        return out;
    int start = 0;
    for (int i = 0; i < pos; i++)
    {
        // A zero at pos itself is not counted, so an error at a line break belongs to the line
        // which that break ends.
        if (text[i] == '\0')
        {
            out.line++;
            start = i + 1;
        }
    }
    out.column = pos - start;
    // A tab becomes one space, so each byte takes one column and the '*' printed after column
    // spaces lands under its byte.
    for (int i = start; text[i] != '\0' && static_cast<int>(out.text.size()) < MAX_LINE_TEXT; i++)
        out.text.push_back(text[i] == '\t' ? ' ' : text[i]);
    // Of a "\r\n" pair only the '\n' became a zero, so the '\r' is still at the end of the line.
    if (!out.text.empty() && out.text.back() == '\r')
        out.text.pop_back();
    return out;
}
}  // namespace

void Scr_SetCurrentSource(int instance, const char *fileName, const char *text)
{
    CurrentSource &source = scr_currentSource[instance];
    // Cleared before the early return, so a file without kept source cannot be reported with the
    // text of the file before it.
    source.present = false;
    source.fileName.clear();
    source.text.clear();
    if (!scr_instance[instance].reportFlag || !text)
        return;
    source.fileName = fileName ? fileName : "";
    for (const char *p = text; *p; p++)
    {
        if (*p == '\n' || (*p == '\r' && p[1] != '\n'))
            source.text.push_back('\0');
        else
            source.text.push_back(*p);
    }
    source.text.push_back('\0');
    source.present = true;
}

void Scr_PushCurrentSource(int instance) { scr_savedSources[instance].push_back(scr_currentSource[instance]); }

void Scr_PopCurrentSource(int instance)
{
    std::vector<CurrentSource> &saved = scr_savedSources[instance];
    // A pop with nothing saved leaves an empty source with present false, and reports then print
    // the message alone.
    if (saved.empty())
    {
        scr_currentSource[instance] = CurrentSource{};
        return;
    }
    scr_currentSource[instance] = std::move(saved.back());
    saved.pop_back();
}

void Scr_PrintSourcePos(int, int channel, const char *fileName, const char *text, int32_t pos)
{
    const SourceLine line = LineOf(text, pos < 0 ? 0 : pos);
    char buffer[2048];
    std::snprintf(buffer, sizeof(buffer), "(file '%s'%s, line %d)\n", fileName, "", line.line);
    Com_DispatchPrintText(channel, buffer);
    std::snprintf(buffer, sizeof(buffer), "%s\n", line.text.c_str());
    Com_DispatchPrintText(channel, buffer);
    for (int i = 0; i < line.column; i++)
        Com_DispatchPrintText(channel, " ");
    Com_DispatchPrintText(channel, "*\n");
}

void Scr_ReportCompileError(int instance, int32_t pos, const char *fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);

    // In this mode the function returns to its caller, so code after a call to it must leave the
    // compile state and string references in order.
    if (scr_instance[instance].recordOnly)
    {
        Scr_SetPendingError(instance, message);
        return;
    }
    // The message was formatted above, before the node memory is shut down, because its arguments
    // may point into that memory.
    Scr_ShutdownAllocNode(instance);
    const char *side = instance == 0 ? "Server" : "Client";
    Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "\n");
    Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "******* %s script compile error *******\n", side);
    std::string lineText;
    const CurrentSource &source = scr_currentSource[instance];
    if (scr_instance[instance].reportFlag && source.present)
    {
        Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "%s: ", message);
        Scr_PrintSourcePos(instance, CHANNEL_PARSERSCRIPT, source.fileName.c_str(), source.text.c_str(), pos);
        lineText = LineOf(source.text.c_str(), pos < 0 ? 0 : pos).text;
    }
    else
        Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "%s\n", message);
    Com_PrintToChannel(CHANNEL_PARSERSCRIPT, "************************************\n");
    Com_RaiseError(ERR_SCRIPT_DROP, "\025 %s script compile error\n%s\n%s\n(see console for details)\n", side, message,
                   lineText.c_str());
}
