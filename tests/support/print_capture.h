// Collects what the engine prints while a capture lives, through the print
// redirect.  Text() ends the capture (once; later calls give the same text)
// and returns everything printed, including what was still in the capture's
// buffer when another redirect (the remote console's) took over.
#pragma once

#include <string>

class PrintCapture
{
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    std::string Text();

private:
    static void Flush(char *chunk);
    static inline PrintCapture *active;
    char buffer_[65536];
    std::string text_;
    bool stopped_ = false;
};
