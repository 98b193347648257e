// The process on Linux: entry, the system event queue through which console
// lines reach the frame, terminal output, and the ways the process ends.
#include "universal/sys_main.h"

#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_frame.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"
#include "filesystem/filesystem.h"
#include "online/online.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define SYS_LEAK_CHECK_AT_EXIT 1
#endif
#endif

namespace
{
constexpr int CONSOLE_READ_SIZE = 256;
constexpr const char *BANNER_RULE = "==============================================================";

SysEvent sys_eventRing[SYS_EVENT_RING_SIZE];
int32_t sys_eventsQueued;
int32_t sys_eventsConsumed;

int sys_consoleFd = 0;
bool sys_consoleOpen = true;
char sys_consoleRead[CONSOLE_READ_SIZE];
// The part of a console line read so far, waiting for its line break.
char sys_consolePending[SYS_CONSOLE_LINE_MAX];
int sys_consolePendingLength;
bool sys_consoleDiscarding;
// The line handed out by Sys_ConsoleInput.
char sys_consoleLine[SYS_CONSOLE_LINE_MAX];
// The network socket asked about with the console, and what the last poll
// found on it.
int sys_polledSocket = -1;
bool sys_polledSocketQuiet;

// The console and the socket in one epoll set.  A wait that does not wait
// reads the set's ready list only, where a poll asks each descriptor's
// driver again, and after the loop's sleep all that is cold.  The set is
// made once and its members follow the descriptors given; a descriptor
// that epoll does not take (a regular file, /dev/null, one not open) leaves
// the set unused for that pair, and the poll asks instead.
int sys_pollSet = -1;
bool sys_pollSetStale = true;
bool sys_pollSetUsable;
int sys_pollSetMembers[2] = {-1, -1};  // the console's and the socket's, as registered

// The program to start at exit: its arguments one after another, each with
// its terminator; empty when there is none.
char sys_deferredProgram[1024];
int sys_deferredArgumentCount;

// In the child: runs the program with exactly these arguments.  No shell
// sees them, so no character of an argument has any meaning but itself.
ATTR_NORETURN void Sys_RunChildProgram(const char *const *arguments)
{
    if (arguments && arguments[0])
        execv(arguments[0], const_cast<char *const *>(arguments));
    _exit(127);
}

// Copies the argument vector into the deferred program; false when it does
// not fit.
bool Sys_StoreDeferredProgram(const char *const *arguments)
{
    int used = 0;
    int count = 0;
    for (; arguments[count]; count++)
    {
        if (count >= SYS_PROCESS_MAX_ARGUMENTS)
            return false;
        const int length = static_cast<int>(std::strlen(arguments[count])) + 1;
        if (used + length > static_cast<int>(sizeof(sys_deferredProgram)))
            return false;
        std::memcpy(sys_deferredProgram + used, arguments[count], static_cast<size_t>(length));
        used += length;
    }
    sys_deferredArgumentCount = count;
    return count > 0;
}

// Takes the next complete line out of the pending console text into out;
// false when no line break has arrived yet.
bool Sys_TakeConsoleLine(char *out, int outSize)
{
    for (int i = 0; i < sys_consolePendingLength; i++)
    {
        if (sys_consolePending[i] != '\n')
            continue;
        int length = i;
        if (length > 0 && sys_consolePending[length - 1] == '\r')
            length--;
        if (length > outSize - 1)
            length = outSize - 1;
        std::memcpy(out, sys_consolePending, static_cast<size_t>(length));
        out[length] = 0;
        std::memmove(sys_consolePending, sys_consolePending + i + 1,
                     static_cast<size_t>(sys_consolePendingLength - i - 1));
        sys_consolePendingLength -= i + 1;
        return true;
    }
    return false;
}

// Appends freshly read bytes to the pending line.  A line longer than the
// pending buffer keeps its first part; the rest up to its line break is
// dropped with a warning, so it never turns into a second command.
void Sys_AppendConsoleBytes(const char *bytes, int count)
{
    for (int i = 0; i < count; i++)
    {
        char c = bytes[i];
        if (sys_consoleDiscarding)
        {
            if (c == '\n')
                sys_consoleDiscarding = false;
            else
                continue;
        }
        if (c == 0)
            continue;
        if (sys_consolePendingLength >= SYS_CONSOLE_LINE_MAX - 1 && c != '\n')
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "console line longer than %i characters cut\n",
                                      SYS_CONSOLE_LINE_MAX - 2);
            sys_consolePending[sys_consolePendingLength++] = '\n';
            sys_consoleDiscarding = true;
            continue;
        }
        sys_consolePending[sys_consolePendingLength++] = c;
    }
}

bool Sys_DescriptorIsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// Makes the set hold the console and, when given, the socket.
void Sys_UpdatePollSet(int socket)
{
    sys_pollSetStale = false;
    sys_pollSetUsable = false;
    for (int &member : sys_pollSetMembers)
    {
        // A member closed since fails to leave; the set dropped it already.
        if (member >= 0 && sys_pollSet >= 0)
            epoll_ctl(sys_pollSet, EPOLL_CTL_DEL, member, nullptr);
        member = -1;
    }
    // The set is made only beside open descriptors, so that it never takes
    // the number of one of them that is closed (which the poll must find
    // closed).
    if (!Sys_DescriptorIsOpen(sys_consoleFd) || (socket >= 0 && !Sys_DescriptorIsOpen(socket)))
        return;
    if (sys_pollSet < 0)
        sys_pollSet = epoll_create1(EPOLL_CLOEXEC);
    if (sys_pollSet < 0)
        return;
    // Member 0 is the console, member 1 the socket; the event names its member.
    auto add = [](int fd, uint32_t member) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = member;
        if (epoll_ctl(sys_pollSet, EPOLL_CTL_ADD, fd, &event) != 0)
            return false;
        sys_pollSetMembers[member] = fd;
        return true;
    };
    if (!add(sys_consoleFd, 0) || (socket >= 0 && !add(socket, 1)))
        return;
    sys_pollSetUsable = true;
}

// One poll of the console descriptor without waiting.  Returns a complete
// line (valid until the next poll) or null.
const char *Sys_PollConsoleLine()
{
    sys_polledSocketQuiet = false;
    if (Sys_TakeConsoleLine(sys_consoleLine, sizeof(sys_consoleLine)))
        return sys_consoleLine;
    if (!sys_consoleOpen)
        return nullptr;

    // The same poll answers for the network socket: one system call per
    // poll instead of a second, failing receive when nothing came.  A
    // descriptor counts as readable as select counts it (data, end of file,
    // a hang-up or an error: a read would not wait), and a descriptor that
    // is not open fails the whole poll, as it fails select.
    const int socket = sys_polledSocket;
    const bool withSocket = socket >= 0 && socket < FD_SETSIZE && socket != sys_consoleFd;
    constexpr uint32_t READABLE = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
    if (sys_pollSetStale)
        Sys_UpdatePollSet(withSocket ? socket : -1);
    if (sys_pollSetUsable)
    {
        // The same answers from the set: epoll reports the bits poll would
        // (both ask the driver the same way, and add the hang-up and error).
        epoll_event events[2];
        const int ready = epoll_wait(sys_pollSet, events, 2, 0);
        if (ready < 0)
            return nullptr;
        uint32_t consoleEvents = 0;
        uint32_t socketEvents = 0;
        for (int i = 0; i < ready; i++)
            (events[i].data.u32 == 0 ? consoleEvents : socketEvents) |= events[i].events;
        sys_polledSocketQuiet = withSocket && !(socketEvents & READABLE);
        if (!(consoleEvents & READABLE))
            return nullptr;
    }
    else
    {
        pollfd polled[2] = {{sys_consoleFd, POLLIN, 0}, {socket, POLLIN, 0}};
        const int ready = poll(polled, withSocket ? 2 : 1, 0);
        if (ready < 0 || sys_consoleFd < 0 || ((polled[0].revents | polled[1].revents) & POLLNVAL))
            return nullptr;
        sys_polledSocketQuiet = withSocket && !(polled[1].revents & READABLE);
        if (ready == 0 || !(polled[0].revents & READABLE))
            return nullptr;
    }

    ssize_t count = read(sys_consoleFd, sys_consoleRead, sizeof(sys_consoleRead));
    if (count < 0)
        return nullptr;
    if (count == 0)
    {
        // End of input: never poll again.  A last line without its line
        // break still counts as a line.
        sys_consoleOpen = false;
        if (sys_consolePendingLength > 0 && !sys_consoleDiscarding)
            Sys_AppendConsoleBytes("\n", 1);
    }
    else
    {
        Sys_AppendConsoleBytes(sys_consoleRead, static_cast<int>(count));
    }
    if (Sys_TakeConsoleLine(sys_consoleLine, sizeof(sys_consoleLine)))
        return sys_consoleLine;
    return nullptr;
}

}  // namespace

void Sys_RestoreDefaultFloatState()
{
    // Rounding to nearest, every floating-point exception masked, extended
    // precision for the x87 unit: the C library's default environment, as
    // fesetenv (FE_DFL_ENV) installs it.  That call stores and reloads the
    // whole x87 environment, which is slow, and it runs before every frame
    // while the state nearly always is the default already, but for the
    // exception flags that the last frame's arithmetic raised.  So the
    // control and status words are read first: when both units hold their
    // default controls, only the flags are cleared, in place; any other
    // state goes through fesetenv.
#if defined(__i386__) || defined(__x86_64__)
    constexpr uint16_t X87_DEFAULT_CONTROL = 0x037F;  // extended precision, to nearest, all masked
    constexpr uint16_t X87_FLAGS = 0x003F;
    constexpr uint16_t X87_STACK_FAULT_AND_SUMMARY = 0x00C0;
    constexpr uint32_t SSE_DEFAULT_CONTROL = 0x1F80;  // to nearest, all masked, no flush to zero
    constexpr uint32_t SSE_FLAGS = 0x003F;
    uint16_t control;
    uint16_t status;
    uint32_t media;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    __asm__ volatile("fnstsw %0" : "=m"(status));
    __asm__ volatile("stmxcsr %0" : "=m"(media));
    if (control == X87_DEFAULT_CONTROL && !(status & X87_STACK_FAULT_AND_SUMMARY) &&
        (media & ~SSE_FLAGS) == SSE_DEFAULT_CONTROL)
    {
        // With the stack-fault and summary bits clear, clearing the flags
        // leaves the status word that fesetenv leaves.
        if (status & X87_FLAGS)
            __asm__ volatile("fnclex" : : : "memory");
        if (media != SSE_DEFAULT_CONTROL)
            __asm__ volatile("ldmxcsr %0" : : "m"(SSE_DEFAULT_CONTROL) : "memory");
        return;
    }
#endif
    std::fesetenv(FE_DFL_ENV);
}

char *Sys_JoinCommandLine(int argc, char **argv)
{
    // An argument holding "//" or "/*" (a value such as "http://host/" that
    // the shell has already unquoted) goes between double quotes, so that the
    // tokeniser keeps it whole instead of cutting it as a comment; one that
    // holds a double quote itself is left as it is.
    auto quoted = [argv](int i) { return Cmd_TextOpensComment(argv[i]) && !std::strchr(argv[i], '"'); };
    size_t length = 1;
    for (int i = 1; i < argc; i++)
        length += std::strlen(argv[i]) + 1 + (quoted(i) ? 2 : 0);
    char *text = static_cast<char *>(std::malloc(length));
    if (!text)
        Sys_OutOfMemory("universal/sys_main", __LINE__);
    text[0] = 0;
    size_t position = 0;
    for (int i = 1; i < argc; i++)
    {
        const bool quote = quoted(i);
        if (quote)
            text[position++] = '"';
        size_t part = std::strlen(argv[i]);
        std::memcpy(text + position, argv[i], part);
        position += part;
        if (quote)
            text[position++] = '"';
        if (i + 1 < argc)
            text[position++] = ' ';
    }
    text[position] = 0;
    return text;
}

void Sys_Main(int argc, char **argv)
{
    LiveStorage_GetStatsClock();
    if (geteuid() != getuid() && seteuid(getuid()) != 0)
    {
        std::fputs("Sys_Error: could not give up elevated rights\n", stderr);
        _exit(1);
    }

    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    Dvar_Startup();

    Sys_PrintVersionBanner(argc, argv);
    Sys_SetCdPath("");

    char *commandLine = Sys_JoinCommandLine(argc, argv);
    Sys_ClearEventQueue();
    Sys_ElapsedMilliseconds();

    Com_Startup(commandLine);

    Sys_EnableTtyConsole();
    int flags = fcntl(sys_consoleFd, F_GETFL, 0);
    if (flags != -1)
        fcntl(sys_consoleFd, F_SETFL, flags | O_NONBLOCK);

    for (;;)
    {
        Sys_RestoreDefaultFloatState();
        Sys_SleepMicroseconds(5000);
        Com_FrameWithRecovery();
    }
}

void Sys_PrintBanner(const char *install)
{
    std::printf("\n\n%s\n", BANNER_RULE);
    std::printf("Linux QEL4 Dedicated Server [%s %s]\n", __DATE__, __TIME__);
    std::printf(" local install: %s\n", install);
    std::printf("%s\n\n", BANNER_RULE);
}

void Sys_PrintVersionBanner(int argc, char **argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "--version") && std::strcmp(argv[1], "-v")))
        return;
    Sys_PrintBanner(argv[0]);
    // The immediate exit flushes nothing itself: make sure the banner reaches
    // a pipe or a file.
    std::fflush(stdout);
    Sys_ExitProcess(0);
}

void Sys_ClearEventQueue()
{
    std::memset(sys_eventRing, 0, sizeof(sys_eventRing));
    sys_eventsQueued = 0;
    sys_eventsConsumed = 0;
}

int Sys_PendingEventCount() { return sys_eventsQueued - sys_eventsConsumed; }

void Sys_QueEvent(int time, int type, int value, int value2, int dataLength, void *data)
{
    if (sys_eventsQueued - sys_eventsConsumed >= SYS_EVENT_RING_SIZE)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_QueEvent: overflow\n");
        SysEvent &oldest = sys_eventRing[sys_eventsConsumed & (SYS_EVENT_RING_SIZE - 1)];
        if (oldest.data)
            Z_FreeBlock(oldest.data);
        oldest.data = nullptr;
        sys_eventsConsumed++;
    }
    SysEvent &event = sys_eventRing[sys_eventsQueued & (SYS_EVENT_RING_SIZE - 1)];
    event.time = time ? time : Sys_ElapsedMilliseconds();
    event.type = type;
    event.value = value;
    event.value2 = value2;
    event.dataLength = dataLength;
    event.data = data;
    sys_eventsQueued++;
}

bool Sys_TakeQueuedEvent(SysEvent *event)
{
    if (sys_eventsConsumed >= sys_eventsQueued)
    {
        if (const char *line = Sys_PollConsoleLine())
        {
            int length = static_cast<int>(std::strlen(line));
            char *block = static_cast<char *>(Z_Malloc(length + 1));
            std::memcpy(block, line, static_cast<size_t>(length) + 1);
            Sys_QueEvent(Sys_ElapsedMilliseconds(), SYS_EVENT_CONSOLE, 0, 0, length + 1, block);
        }
    }
    if (sys_eventsConsumed >= sys_eventsQueued)
        return false;
    *event = sys_eventRing[sys_eventsConsumed & (SYS_EVENT_RING_SIZE - 1)];
    sys_eventsConsumed++;
    return true;
}

SysEvent Sys_NextEvent()
{
    SysEvent event;
    if (Sys_TakeQueuedEvent(&event))
        return event;
    SysEvent none = {};
    none.time = Sys_ElapsedMilliseconds();
    none.type = SYS_EVENT_NONE;
    return none;
}

const char *Sys_ConsoleInput() { return Sys_PollConsoleLine(); }

void Sys_DrainConsoleInput()
{
    char byte;
    while (read(sys_consoleFd, &byte, 1) == 1)
    {}
}

void Sys_SetConsoleInputDescriptor(int fd)
{
    sys_consoleFd = fd;
    sys_pollSetStale = true;
    sys_consoleOpen = true;
    sys_consolePendingLength = 0;
    sys_consoleDiscarding = false;
}

bool Sys_ConsoleInputOpen() { return sys_consoleOpen; }

void Sys_SetPolledSocket(int fd)
{
    sys_polledSocket = fd;
    sys_polledSocketQuiet = false;
    sys_pollSetStale = true;
}

bool Sys_PolledSocketWasQuiet() { return sys_polledSocketQuiet; }

void Sys_PrintText(const char *text) { std::fputs(text, stderr); }

void Sys_PrintWarning(const char *fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    std::fprintf(stderr, "Warning: %s", message);
}

void Sys_SetStdinBlocking(bool blocking)
{
    int flags = fcntl(sys_consoleFd, F_GETFL, 0);
    if (flags == -1)
        return;
    fcntl(sys_consoleFd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void Sys_Error(const char *fmt, ...)
{
    Sys_SetStdinBlocking(true);
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    std::fprintf(stderr, "Sys_Error: %s\n", message);
    Sys_ExitProcess(1);
}

void Sys_ExitProcess(int status)
{
    if (sys_deferredArgumentCount > 0)
    {
        const char *arguments[SYS_PROCESS_MAX_ARGUMENTS + 1] = {};
        const char *cursor = sys_deferredProgram;
        for (int i = 0; i < sys_deferredArgumentCount; i++)
        {
            arguments[i] = cursor;
            cursor += std::strlen(cursor) + 1;
        }
        sleep(1);
        pid_t child = fork();
        if (child == 0)
            Sys_RunChildProgram(arguments);
        sleep(1);
    }
    // Buffered output (the console log among it) is written out before the
    // immediate exit, so a fatal error loses no logged line.
    std::fflush(nullptr);
#ifdef SYS_LEAK_CHECK_AT_EXIT
    // The immediate exit skips the leak checker's own run at exit; in an
    // AddressSanitizer build it runs here (and ends the process with its
    // own status when it finds a leak).
    __lsan_do_leak_check();
#endif
    _exit(status);
}

void Sys_OutOfMemory(const char *file, int line)
{
    std::fprintf(stderr, "OUT OF MEMORY! ABORTING!!! (%s:%d)\n", file, line);
    std::exit(-1);
}

void Sys_EnableTtyConsole()
{
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    const DvarRecord *ttycon = Dvar_DeclareBool("ttycon", true, DVAR_FLAG_WRITE_PROTECTED, "use tty console");
    // The server reads plain lines: the terminal line editor stays off.
    Dvar_AssignBool(ttycon, false);
}

void Sys_DisableTtyConsole() {}

void *Sys_LoadDll(const char *name, char *pathOut, void **entryOut, int argument)
{
    char fileName[256];
    Com_FormatBuffer(fileName, sizeof(fileName), "%s.mp.i386.so", name);
    // Code is loaded from the installation only: the home path holds what
    // the server itself writes (configurations, logs, downloads), and a
    // library placed there must never run.
    const char *basePath = Dvar_GetString(fs_basepath);
    const char *game = Dvar_GetString(fs_gameDvar);
    char path[256] = {};
    if (game && game[0])
        Com_FormatBuffer(path, sizeof(path), "%s/%s/%s", basePath, game, fileName);
    else
        Com_FormatBuffer(path, sizeof(path), "%s/%s", basePath, fileName);
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_LoadDll(%s)... ", path);
    void *library = dlopen(path, RTLD_NOW);
    if (!library)
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "failed\n");
    if (!library)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "\nSys_LoadDll(%s) failed:\n\"%s\"\n", path, dlerror());
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_LoadDll(%s) failed dlopen() completely!\n", name);
        return nullptr;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "ok\n");
    I_CopyBounded(pathOut, path, 64);
    void (*dllEntry)(int) = reinterpret_cast<void (*)(int)>(dlsym(library, "dllEntry"));
    *entryOut = dlsym(library, "vmMain");
    if (!dllEntry || !*entryOut)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_LoadDll(%s) failed dlsym(vmMain):\n\"%s\" !\n", name, dlerror());
        if (dlclose(library))
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_LoadDll(%s) failed dlclose:\n\"%s\"\n", name, dlerror());
        return nullptr;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_LoadDll(%s) found **vmMain** at  %p  \n", name, *entryOut);
    dllEntry(argument);
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_LoadDll(%s) succeeded!\n", name);
    return library;
}

void Sys_UnloadDll(void *library)
{
    if (!library)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_UnloadDll(NULL)\n");
        return;
    }
    if (dlclose(library))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_UnloadGame failed on dlclose: \"%s\"!\n", dlerror());
}

void Sys_UnableToLoadLibrary()
{
    Com_RaiseError(ERR_FATAL, "Unable to load shared library\n");
    Sys_Error("Unable to load shared library\n");
}

void Sys_StartProcess(const char *const *arguments, bool atExit)
{
    if (!arguments || !arguments[0])
        return;
    if (atExit)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "Sys_StartProcess %s (delaying to final exit)\n", arguments[0]);
        if (!Sys_StoreDeferredProgram(arguments))
        {
            sys_deferredArgumentCount = 0;
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Sys_StartProcess: the arguments of %s are too long\n",
                                    arguments[0]);
            return;
        }
        Cbuf_AddText(0, "quit\n");
        return;
    }
    Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "Sys_StartProcess %s\n", arguments[0]);
    Sys_ForkProcess(arguments);
}

int Sys_ForkProcess(const char *const *arguments)
{
    if (!arguments || !arguments[0])
        return -1;
    pid_t child = fork();
    if (child == 0)
        Sys_RunChildProgram(arguments);
    return child;
}

void Sys_OpenURL(const char *url, bool atExit)
{
    static const char *script = "openurl.sh";
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sys_OpenURL %s\n", url);
    // Not the home path: a script the server could have written there itself
    // must never run.
    const char *bases[] = {Sys_CurrentDirectory(), Dvar_GetString(fs_basepath)};
    char path[256];
    bool found = false;
    for (const char *base : bases)
    {
        Com_FormatBuffer(path, sizeof(path), "%s/%s", base ? base : "", script);
        if (access(path, X_OK) == 0)
        {
            found = true;
            break;
        }
        Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "%s not found\n", path);
    }
    if (!found)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                           "Can't find script '%s' to open requested URL (use +set developer 1 for more verbosity)\n",
                           script);
        return;
    }
    Com_PrintDeveloperToChannel(CON_CHANNEL_SYSTEM, "URL script: %s\n", path);
    // The address is the script's one argument, passed as it is: no shell
    // reads it.  The child runs on its own; nobody waits for it.
    const char *arguments[] = {path, url, nullptr};
    Sys_StartProcess(arguments, atExit);
}

void Sys_IgnoreFloatSignal(int sig) { signal(sig, Sys_IgnoreFloatSignal); }
