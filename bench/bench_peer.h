// A peer program run as a process of its own and spoken to through pipes: it
// reads one request per line on its standard input and answers on its
// standard output.  Started after Bench_StayOnThisCpu, it inherits the
// benchmark's processor, so that the two sides take turns on one processor.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct BenchPeer
{
    pid_t pid = -1;
    FILE *requests = nullptr;  // to the peer
    FILE *replies = nullptr;   // from the peer
};

// argv[0] is the program (searched on PATH when it holds no '/'), the rest
// its arguments.  A peer that dies leaves a closed pipe: requests then fail
// instead of ending the benchmark.
inline bool BenchPeer_Start(BenchPeer *peer, const std::vector<std::string> &argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    int toPeer[2], fromPeer[2];
    if (pipe(toPeer) != 0 || pipe(fromPeer) != 0)
        return false;
    peer->pid = fork();
    if (peer->pid < 0)
        return false;
    if (peer->pid == 0)
    {
        dup2(toPeer[0], 0);
        dup2(fromPeer[1], 1);
        close(toPeer[0]);
        close(toPeer[1]);
        close(fromPeer[0]);
        close(fromPeer[1]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(toPeer[0]);
    close(fromPeer[1]);
    peer->requests = fdopen(toPeer[1], "w");
    peer->replies = fdopen(fromPeer[0], "r");
    return peer->requests && peer->replies;
}

// Sends one request line (the newline is added); false when the peer is gone.
inline bool BenchPeer_Request(BenchPeer *peer, const std::string &line)
{
    return std::fprintf(peer->requests, "%s\n", line.c_str()) > 0 && std::fflush(peer->requests) == 0;
}

// Closes the pipes (after a last request line, when one is given) and waits
// for the peer to end.
inline void BenchPeer_Stop(BenchPeer *peer, const char *last = nullptr)
{
    if (peer->requests)
    {
        if (last)
            BenchPeer_Request(peer, last);
        std::fclose(peer->requests);
        peer->requests = nullptr;
    }
    if (peer->replies)
    {
        std::fclose(peer->replies);
        peer->replies = nullptr;
    }
    if (peer->pid > 0)
        waitpid(peer->pid, nullptr, 0);
    peer->pid = -1;
}

// The Bullet peer program a benchmark target is built with (its cmake file
// names it), or null on a machine without libbullet-dev.
#ifdef BULLET_PEER_PATH
#define BENCH_BULLET_PEER BULLET_PEER_PATH
#else
#define BENCH_BULLET_PEER nullptr
#endif

// Runs a peer program once with its arguments and reads the first line it
// prints (its figures); false without a program or a line.
inline bool BenchPeer_RunOnce(const char *program, const std::string &arguments, char *line, int size)
{
    if (!program)
        return false;
    FILE *pipe = popen((std::string(program) + " " + arguments).c_str(), "r");
    if (!pipe)
        return false;
    const bool read = std::fgets(line, size, pipe) != nullptr;
    pclose(pipe);
    return read;
}
