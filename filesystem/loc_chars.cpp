// Characters of the current language's encoding: the double-byte codes of
// Korean, Taiwanese, Japanese and Chinese, punctuation, shown-character
// counts and glyph indices.
#include "filesystem/loc.h"

namespace
{
// Bounds are inclusive. A language with a single range repeats it in both slots, so the range test
// needs no special case. The punctuation pair 0, -1 is an empty range that no code can meet.
struct DoubleByteRanges
{
    int firstLow1, firstHigh1, firstLow2, firstHigh2;      // first byte: one or two ranges
    int secondLow1, secondHigh1, secondLow2, secondHigh2;  // second byte
    int punctuationLow, punctuationHigh;                   // 0, -1: none
};

// Indexed by language - 8 (korean, taiwanese, japanese, chinese).
const DoubleByteRanges loc_doubleByteRanges[4] = {
    {0xB0, 0xC8, 0xB0, 0xC8, 0xA1, 0xFE, 0xA1, 0xFE, 0, -1},
    {0xA1, 0xC6, 0xC9, 0xF9, 0x40, 0x7E, 0xA1, 0xFE, 0xA140, 0xA153},
    {0x81, 0x9F, 0xE0, 0xEF, 0x40, 0x7E, 0x80, 0xFC, 0x8140, 0x8151},
    {0x81, 0xFE, 0x81, 0xFE, 0x41, 0xFE, 0x41, 0xFE, 0x8141, 0x814D},
};

bool Loc_InRange(int value, int low, int high) { return value >= low && value <= high; }

bool Loc_FitsRanges(const DoubleByteRanges &ranges, int c1, int c2)
{
    bool first =
        Loc_InRange(c1, ranges.firstLow1, ranges.firstHigh1) || Loc_InRange(c1, ranges.firstLow2, ranges.firstHigh2);
    bool second = Loc_InRange(c2, ranges.secondLow1, ranges.secondHigh1) ||
                  Loc_InRange(c2, ranges.secondLow2, ranges.secondHigh2);
    return first && second;
}

// The language must be 8 to 11, since it indexes the table unchecked. The 0xFFFF limit catches the
// bits that the masks drop: 0x1B0A1 would otherwise pass as 0xB0A1.
bool Loc_CodeFits(int language, int code)
{
    return Loc_FitsRanges(loc_doubleByteRanges[language - 8], (code >> 8) & 0xFF, code & 0xFF) && code <= 0xFFFF;
}

bool Loc_IsSingleBytePunctuation(int c) { return c == '!' || c == '?' || c == ',' || c == '.' || c == ';' || c == ':'; }
}  // namespace

int Loc_DecodeChar(int c1, int c2, int *sizeOut, int *isPunctuationOut)
{
    // A byte passed as a signed char arrives negative, 0xB0 as -80 for example; the mask restores
    // 176 before the range tests.
    c1 &= 0xFF;
    c2 &= 0xFF;
    int language = Loc_GetLanguage();
    if (Loc_IsMultiByteLanguage() && language >= 8 && language <= 11)
    {
        const DoubleByteRanges &ranges = loc_doubleByteRanges[language - 8];
        if (Loc_FitsRanges(ranges, c1, c2))
        {
            int code = c1 * 256 + c2;
            *sizeOut = 2;
            if (isPunctuationOut)
                *isPunctuationOut = Loc_InRange(code, ranges.punctuationLow, ranges.punctuationHigh) ? 1 : 0;
            return code;
        }
    }
    *sizeOut = 1;
    if (isPunctuationOut)
        *isPunctuationOut = Loc_IsSingleBytePunctuation(c1) ? 1 : 0;
    return c1;
}

int Loc_ReadCharAdvance(const char **cursor, int *isPunctuationOut)
{
    const unsigned char *text = reinterpret_cast<const unsigned char *>(*cursor);
    int size = 1;
    // A terminator is never taken as the second byte of a pair.
    int code = Loc_DecodeChar(text[0], text[0] ? text[1] : 0, &size, isPunctuationOut);
    *cursor += size;
    return code;
}

int Loc_ReadCharBack(const char **cursor, int *isPunctuationOut)
{
    const unsigned char *text = reinterpret_cast<const unsigned char *>(*cursor);
    int size = 1;
    int code = Loc_DecodeChar(text[0], text[0] ? text[1] : 0, &size, isPunctuationOut);
    *cursor -= size;
    return code;
}

int Loc_CountPrintableChars(const char *text)
{
    if (!text)
        return 0;
    int count = 0;
    while (*text)
    {
        if (*text == '\n' || *text == '\r')
        {
            text++;
            continue;
        }
        // A colour code is '^' and one digit, so "^1Ab" counts 2; a '^' without a digit counts as
        // a character.
        if (*text == '^' && text[1] >= '0' && text[1] <= '9')
        {
            text += 2;
            continue;
        }
        // Stepping by whole characters matters here: 0x5E, the byte of '^', is a valid second byte
        // in three of the encodings and must not be tested as a colour code.
        Loc_ReadCharAdvance(&text, nullptr);
        count++;
    }
    return count;
}

// Rows of 96 per first byte: 0xB0A1 gives 1 and 0xC8FE gives 24 * 96 + 94 = 2398. No valid code
// gives 0, so 0 means a rejected one.
int Loc_KoreanGlyphIndex(int code)
{
    if (!Loc_CodeFits(8, code))
        return 0;
    return (((code >> 8) & 0xFF) - 0xB0) * 96 + ((code & 0xFF) - 0xA0);
}

// Rows of 160 per first byte. The second byte's upper range moves down to follow the lower one:
// 0x7E gives column 62, 0xA1 column 65. Code 0xA140 gives 0, as a rejected code does.
int Loc_TaiwaneseGlyphIndex(int code)
{
    if (!Loc_CodeFits(9, code))
        return 0;
    int c1 = (code >> 8) & 0xFF;
    int c2 = code & 0xFF;
    return (c1 - 0xA1) * 160 + (c2 <= 0x7E ? c2 - 0x40 : c2 - 0x60);
}

int Loc_JapaneseGlyphIndex(int code)
{
    if (!Loc_CodeFits(10, code))
        return 0;
    // Second bytes above 0x7F skip the unused 0x7F; first bytes from 0xE0 on
    // skip the 0xA0 to 0xDF gap.
    int value = code - 0x8140;
    if ((value & 0xFF) > 0x3F)
        value = code - 0x8141;
    if (((value >> 8) & 0xFF) > 0x5E)
        value -= 0x4000;
    // Rows hold 188 columns. 0x9FFC becomes 0x1EBB, index 30 * 188 + 187 = 5827, and 0xE040
    // becomes 0x1F00, index 5828, so the numbering runs on across the gap.
    return ((value >> 8) & 0xFF) * 188 + (value & 0xFF);
}

int Loc_ChineseGlyphIndex(int code)
{
    if (!Loc_CodeFits(11, code))
        return 0;
    return (((code >> 8) & 0xFF) - 0x81) * 95 + ((code & 0xFF) - 0x40);
}
