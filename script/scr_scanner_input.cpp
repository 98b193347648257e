// The scanner's input: the characters at a cursor into the text being
// scanned, delivered up to and including each newline, then those of a
// pending text that takes over when the cursor reaches the end.  The loader
// puts the mode character at the cursor and the file's text behind it.
#include "script/scr_local.h"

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
    int delivered = 0;
    while (delivered < capacity)
    {
        const char c = *input.cursor;
        if (c == '\0')
        {
            if (input.pending)
            {
                input.cursor = input.pending;
                input.pending = nullptr;
            }
            return delivered;
        }
        buffer[delivered++] = c;
        input.cursor++;
        if (c == '\n')
            break;
    }
    return delivered;
}
