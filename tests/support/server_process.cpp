/*
 * Runs the server binary as a child process with its standard streams on pipes, and holds the
 * folder, file, port and /proc helpers that go with it. Output reaches out_ and err_ through Pump,
 * so the waiting methods keep calling it; a child whose pipe fills up unread would block. Running
 * reaps the child and stores the status that Wait turns into a result, and the destructor kills a
 * child that has not been reaped.
 */
#include "tests/support/server_process.h"

#include "tests/support/fs_test_base.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string TestProcess_FreeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    // Without a port from the system, one from the process number.
    return std::to_string(port ? port : 40000 + getpid() % 20000);
}

std::string MakeTempFolder(const char *tag)
{
    std::string pattern = std::string("/tmp/ironmarch_") + tag + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // mkdtemp replaces the X's in place, hence the writable, terminated copy. Failure gives an
    // empty string.
    if (!mkdtemp(buffer.data()))
        return std::string();
    return std::string(buffer.data());
}

void RemoveTree(const std::string &path)
{
    // An empty path is what MakeTempFolder returns on failure.
    if (path.empty() || path == "/")
        return;
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0)
    {}
}

int ServerProcess_OpenedPort(const std::string &printed)
{
    const std::string marker = "Opening IP socket: localhost:";
    const size_t at = printed.find(marker);
    // Gives 0 while the line has not been printed; atoi stops at the first character after the
    // digits.
    return at == std::string::npos ? 0 : std::atoi(printed.c_str() + at + marker.size());
}

std::string ReadWholeFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string &path, const std::string &contents)
{
    // Makes each parent folder in turn: for "/tmp/a/b.txt" first /tmp, then /tmp/a. For one that
    // exists mkdir merely fails, which is ignored.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

ServerProcess::ServerProcess(const std::vector<std::string> &args, const std::string &home, bool stdinFromNull)
{
    home_ = home;
    if (home_.empty())
    {
        home_ = MakeTempFolder("home");
        ownHome_ = true;
        // The child runs in this folder, which is therefore its base path:
        // give it the least installation the file system starts on.
        TestFs_WriteMinimalBase(home_);
    }
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return;
    pid_ = fork();
    if (pid_ == 0)
    {
        if (stdinFromNull)
        {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        else
        {
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep its copy of in[1]: its own open write end would stop it from
        // ever seeing the end of its input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        setenv("HOME", home_.c_str(), 1);
        // _exit skips the exit handlers and stream buffers inherited from the test program. Codes
        // 125 and 127 tell a failed chdir from a failed execv.
        if (chdir(home_.c_str()) != 0)
            _exit(125);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(IRONMARCH_BINARY));
        // The minimal installation has no zone files: unless a test chooses
        // otherwise, the server reads its data from files instead.
        static char fastFileOff[] = "+set useFastFile 0";
        bool choosesFastFile = false;
        for (const std::string &arg : args)
            choosesFastFile = choosesFastFile || arg.find("useFastFile") != std::string::npos;
        // A version query is passed on as the sole argument.
        bool versionQuery = args.size() == 1 && (args[0] == "--version" || args[0] == "-v");
        if (!choosesFastFile && !versionQuery)
            argv.push_back(fastFileOff);
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(IRONMARCH_BINARY, argv.data());
        _exit(127);
    }
    // As long as the parent held the write ends of the output pipes, they would never report a
    // hang-up.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    stderrFd_ = err[0];
    if (stdinFromNull)
        CloseInput();
    // Lets a write to a child that is gone fail in Send instead of ending the test program. It
    // holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
}

ServerProcess::~ServerProcess()
{
    // Once reaped, the process number may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !exited_)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    CloseInput();
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
    if (stderrFd_ >= 0)
        close(stderrFd_);
    if (ownHome_)
        RemoveTree(home_);
}

void ServerProcess::Send(const std::string &text)
{
    if (stdinFd_ < 0)
        return;
    size_t done = 0;
    while (done < text.size())
    {
        // A pipe may take only part of the text. On an error the rest is dropped.
        ssize_t n = write(stdinFd_, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void ServerProcess::CloseInput()
{
    if (stdinFd_ >= 0)
    {
        close(stdinFd_);
        // Makes a second call harmless and turns later Sends into no-ops.
        stdinFd_ = -1;
    }
}

void ServerProcess::Pump(int timeoutMs)
{
    pollfd fds[2] = {{stdoutFd_, POLLIN, 0}, {stderrFd_, POLLIN, 0}};
    int count = poll(fds, 2, timeoutMs);
    if (count <= 0)
        return;
    char buffer[4096];
    for (int i = 0; i < 2; i++)
    {
        // A hang-up is read too, because output can remain in the pipe after the child's end. Each
        // call takes at most 4,096 bytes per stream, so long output needs several.
        if (fds[i].revents & (POLLIN | POLLHUP))
        {
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0)
                (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
        }
    }
}

bool ServerProcess::Running()
{
    if (exited_ || pid_ <= 0)
        return false;
    // Returns 0 while the child runs. At its end this call reaps it and fills status_, which works
    // only once, hence exited_.
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        exited_ = true;
    return !exited_;
}

bool ServerProcess::WaitForStderr(const std::string &text, int timeoutMs)
{
    return WaitForStderrCount(text, 1, timeoutMs);
}

bool ServerProcess::WaitForStderrCount(const std::string &text, int count, int timeoutMs)
{
    // Counts no further than needed: standard error can grow long.
    const auto enough = [this, &text, count] {
        int found = 0;
        for (size_t at = err_.find(text); at != std::string::npos && found < count; at = err_.find(text, at + 1))
            found++;
        return found >= count;
    };
    long long deadline = NowMs() + timeoutMs;
    while (!enough())
    {
        if (NowMs() > deadline)
            return false;
        Pump(20);
        if (!Running())
        {
            // The child may have printed between the last pump and its end, so the pipes are read
            // again before the final count.
            Pump(0);
            Pump(0);
            return enough();
        }
    }
    return true;
}

int TestProcess_Occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    // Overlapping matches count: "aa" occurs twice in "aaa". An empty part gives 0.
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

int ServerProcess::Wait(int timeoutMs)
{
    long long deadline = NowMs() + timeoutMs;
    while (Running())
    {
        if (NowMs() > deadline)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            // Outside the range of exit codes and signal results, so a timeout cannot be mistaken
            // for either.
            return -1000;
        }
        Pump(20);
    }
    // Collect what is left in the pipes.
    for (int i = 0; i < 100; i++)
    {
        // Stops at the first round that brings nothing new.
        size_t before = out_.size() + err_.size();
        Pump(0);
        if (out_.size() + err_.size() == before)
            break;
    }
    if (WIFEXITED(status_))
        return WEXITSTATUS(status_);
    // As shells report it: a child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status_))
        return 128 + WTERMSIG(status_);
    return -1;
}

const std::string &ServerProcess::Stdout()
{
    // Adds what is ready without waiting. The reference is to the live buffer, which later pumps
    // extend.
    Pump(0);
    return out_;
}

const std::string &ServerProcess::Stderr()
{
    Pump(0);
    return err_;
}

long TestProcess_StatField(int pid, int field)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || field < 3)
        return -1;
    // Skips the parenthesis and the space, which leaves field 3 first; fields 1 and 2 are refused
    // above.
    std::istringstream fields(text.substr(close + 2));
    std::string value;
    for (int index = 3; fields >> value; index++)
    {
        if (index == field)
            return std::atol(value.c_str());
    }
    return -1;
}
