#include "tests/support/print_capture.h"

#include "universal/com_print.h"

PrintCapture::PrintCapture()
{
    buffer_[0] = 0;
    active = this;
    Com_StartPrintRedirect(buffer_, sizeof(buffer_), Flush);
}

PrintCapture::~PrintCapture()
{
    if (!stopped_)
        Text();
}

void PrintCapture::Flush(char *chunk)
{
    if (!active)
        return;
    active->text_ += chunk;
    // Taken: the text is not read again from the buffer when the capture ends.
    chunk[0] = 0;
}

std::string PrintCapture::Text()
{
    if (!stopped_)
    {
        stopped_ = true;
        if (active == this)
            active = nullptr;
        // What is still in the buffer is read below, so the final flush is
        // ignored.
        Com_StopPrintRedirect();
    }
    return text_ + buffer_;
}
