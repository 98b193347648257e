// Runs the real server program as a child process with a private HOME, a
// pipe on its standard input and its standard output and error captured.
#pragma once

#include <string>
#include <vector>

class ServerProcess
{
public:
    // Starts build/ironmarch_mp with the arguments, in its HOME folder (which
    // is also its base path).  Unless a folder is given, HOME is a new
    // temporary folder holding a minimal installation.  Unless an argument
    // names useFastFile (or the only argument is a version query), the
    // command line begins with "+set useFastFile 0": the minimal
    // installation has no zone files.
    explicit ServerProcess(const std::vector<std::string> &args, const std::string &home = std::string(),
                           bool stdinFromNull = false);
    ~ServerProcess();

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Writes raw bytes to the child's standard input.
    void Send(const std::string &text);
    // Closes the child's standard input (end of file).
    void CloseInput();
    // Waits until standard error contains the text; false on time-out or exit.
    bool WaitForStderr(const std::string &text, int timeoutMs = 10000);
    // Waits until standard error holds the text at least count times.
    bool WaitForStderrCount(const std::string &text, int count, int timeoutMs = 60000);
    // Waits for the child to end; returns its exit status, or -1000 on a
    // time-out (the child is then killed).
    int Wait(int timeoutMs = 10000);
    bool Running();

    const std::string &Stdout();
    const std::string &Stderr();
    const std::string &Home() const { return home_; }
    int Pid() const { return pid_; }

private:
    void Pump(int timeoutMs);

    int pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    int status_ = -1;
    bool exited_ = false;
    bool ownHome_ = false;
    std::string home_;
    std::string out_;
    std::string err_;
};

// The port a server program opened, from its start-up line
// "Opening IP socket: localhost:<port>" in what it printed; 0 when none.
int ServerProcess_OpenedPort(const std::string &printed);

// A UDP port no socket of this machine holds now, as the system hands one
// out, for a server process a test starts (tests that run at once get
// different ports).
std::string TestProcess_FreeUdpPort();
// Field number of /proc/<pid>/stat (counted from 1, as proc(5) does; the
// fields after the program's name, from 3 on) as a number; -1 when the
// process or the field is not there.
long TestProcess_StatField(int pid, int field);
// How many times part occurs in text (occurrences may overlap).
int TestProcess_Occurrences(const std::string &text, const std::string &part);
// A new empty temporary folder; removed by RemoveTree.
std::string MakeTempFolder(const char *tag);
void RemoveTree(const std::string &path);
std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &contents);
