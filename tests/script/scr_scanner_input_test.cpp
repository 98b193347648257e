// The scanner's input, delivered a line at a time from the cursor's text and
// then the pending text, and the lexer reading through it: long lines keep
// their tokens and positions whole, and lexemes longer than the scanner's
// buffer are refused wherever they start.
#include "scr_test_support.h"

#include <string>
#include <vector>

namespace
{
class ScannerInputTest : public ScriptTest
{
protected:
    void TearDown() override
    {
        Scr_LexerEnd();
        Scr_ClearErrorState(inst);
        scr_instance[inst].recordOnly = 0;
        ScriptTest::TearDown();
    }

    // Every delivery of capacity characters until two empty ones in a row.
    std::vector<std::string> Deliveries(int capacity)
    {
        std::vector<std::string> out;
        char buffer[64];
        int empty = 0;
        while (empty < 2 && out.size() < 32)
        {
            const int n = Scr_ScannerInput(inst, buffer, capacity);
            empty = n ? 0 : empty + 1;
            out.emplace_back(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    // The codes and positions of the tokens of text after the mode character.
    std::vector<std::pair<int, int>> Lex(const std::string &text)
    {
        scr_instance[inst].recordOnly = 1;
        std::vector<std::pair<int, int>> out;
        Scr_LexerBegin(inst, 0, '+', text.c_str());
        for (int code; (code = Scr_ScanToken()) != TOK_END;)
            out.push_back({code, Scr_LexerValue().pos});
        Scr_LexerEnd();
        return out;
    }

    std::string Error() const
    {
        const char *m = scr_instance[inst].errorMessage;
        return m ? m : "";
    }
};

TEST_F(ScannerInputTest, LinesAreDeliveredWithTheirNewlineAndThePendingTextTakesOver)
{
    Scr_SetScannerInput(inst, "+", "ab\n\ncdef");
    EXPECT_EQ(Deliveries(8), (std::vector<std::string>{"+", "ab\n", "\n", "cdef", "", ""}));
    Scr_SetScannerInput(inst, "+", "ab\ncd");
    EXPECT_EQ(Deliveries(2), (std::vector<std::string>{"+", "ab", "\n", "cd", "", ""}));
    // An empty text at the cursor gives nothing once, then the pending text.
    Scr_SetScannerInput(inst, "", "x");
    EXPECT_EQ(Deliveries(4), (std::vector<std::string>{"", "x", "", ""}));
    Scr_SetScannerInput(inst, "+", "abc");
    char buffer[4];
    EXPECT_EQ(Scr_ScannerInput(inst, buffer, 0), 0) << "no room, nothing taken";
    EXPECT_EQ(Scr_ScannerInput(inst, buffer, 1), 1);
    EXPECT_EQ(buffer[0], '+');
}

TEST_F(ScannerInputTest, TheModeCharacterIsReadAtPositionMinusOneAndAZeroByteEndsTheText)
{
    const std::string text = std::string("a;\n") + '\0' + "b;";
    const auto tokens = Lex(text);
    const std::vector<std::pair<int, int>> expected = {{TOK_PLUS, -1}, {TOK_IDENTIFIER, 0}, {TOK_SEMICOLON, 1}};
    EXPECT_EQ(tokens, expected);
}

TEST_F(ScannerInputTest, LongLinesKeepTheirTokensAndPositions)
{
    // 40,000 bytes of short tokens on one line, then an identifier of 16,382
    // bytes (the longest lexeme) and a bad byte.
    std::string line;
    while (line.size() < 40000)
        line += "x + ";
    const int identPos = static_cast<int>(line.size());
    line += std::string(16382, 'q');
    line += " @";
    const auto tokens = Lex(line);
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens[tokens.size() - 2], std::make_pair(static_cast<int>(TOK_IDENTIFIER), identPos));
    EXPECT_EQ(tokens.back(), std::make_pair(static_cast<int>(TOK_BAD_TOKEN), identPos + 16383));
    EXPECT_EQ(Error(), "bad token '@'");
    EXPECT_EQ(tokens.size(), 1u + 2u * 10000u + 2u) << "the mode, x and + pairs, the identifier, the bad byte";
}

TEST_F(ScannerInputTest, LexemesLongerThanTheBufferAreRefusedWhereverTheyStart)
{
    std::string padding;
    while (padding.size() < 30001)
        padding += "x ";
    const std::string cases[] = {
        padding + "x" + std::string(16383, 'q'),
        padding + "\"" + std::string(20000, 's') + "\"",
        padding + "&\"" + std::string(20000, 's') + "\"",
        padding + "// " + std::string(20000, 'c'),
    };
    for (const std::string &text : cases)
    {
        Scr_ClearErrorState(inst);
        Lex("x " + text);
        EXPECT_EQ(Error().rfind("lexeme too long", 0), 0u) << text.substr(padding.size(), 4);
    }
}
}  // namespace
