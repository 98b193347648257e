// The scanner's input: the characters at a cursor into the text being
// scanned, delivered up to and including each newline, then those of a
// pending text that takes over when the cursor reaches the end.  The loader
// puts the mode character at the cursor and the file's text behind it.
#include "script/scr_local.h"

#include <cstring>

namespace
{
struct ScannerInput
{
    const char *cursor;
    const char *pending;
};

ScannerInput scr_scannerInput[SCRIPT_INSTANCE_COUNT];
}  // namespace

void Scr_SetScannerInput(int instance, const char *text, const char *pending)
{
    scr_scannerInput[instance] = {text, pending};
}

int Scr_ScannerInput(int instance, char *buffer, int capacity)
{
    ScannerInput &input = scr_scannerInput[instance];
    if (capacity < 1 || !input.cursor)
        return 0;
    // The line up to and including its newline, as much of it as fits, or
    // the rest of the text.
    const char *from = input.cursor;
    int length = 0;
    char c = 0;
    while (length < capacity && (c = from[length]) != '\n' && c != '\0')
        length++;
    if (length < capacity && c == '\n')
        length++;
    std::memcpy(buffer, from, static_cast<size_t>(length));
    input.cursor += length;
    if (length < capacity && c == '\0' && input.pending)
    {
        input.cursor = input.pending;
        input.pending = nullptr;
    }
    return length;
}
