// The message scramble's key stream.
#include "tests/server/sv_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
TEST(ServerScramble, ScramblingTwiceRestoresEveryByte)
{
    NetBytes original = NetTest_PatternBytes(1000, 11);
    NetBytes bytes = original;
    SV_ScrambleBytes(0x1234, "some command text", bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_NE(bytes, original);
    SV_ScrambleBytes(0x1234, "some command text", bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes, original);
}

TEST(ServerScramble, KeyTextCharactersAlternateAndOddBytesShiftTheirs)
{
    uint8_t bytes[6] = {};
    SV_ScrambleBytes(0, "AB", bytes, 6);
    // 'A' = 0x41 and 'B' << 1 = 0x84, each folded into the running key.
    const uint8_t expected[6] = {0x41, 0xC5, 0x84, 0x00, 0x41, 0xC5};
    EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);

    // The test client derives the same stream on its own.
    uint8_t mirrored[6] = {};
    TestClient::Scramble(0, "AB", mirrored, 6);
    EXPECT_EQ(std::memcmp(mirrored, expected, 6), 0);
}

TEST(ServerScramble, AnEmptyKeyTextLeavesTheStartKey)
{
    uint8_t bytes[5] = {};
    SV_ScrambleBytes(0x1A7, "", bytes, 5);
    for (uint8_t byte : bytes)
        EXPECT_EQ(byte, 0xA7);
}

// Texts of every short length, around a word and at and past the longest
// command, with high characters among them, over messages of every short
// length and long ones: the stream is the test client's, derived a byte at
// a time.
TEST(ServerScramble, EveryTextAndMessageLengthGivesTheByteAtATimeStream)
{
    std::vector<std::string> texts;
    for (int length :
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 32, 33, 64, 1023, 1024, 1025, 1500})
    {
        std::string text;
        for (int i = 0; i < length; i++)
            text.push_back(static_cast<char>(1 + (i * 97 + length * 31) % 255));
        texts.push_back(text);
    }
    std::vector<int> lengths;
    for (int length = 0; length <= 40; length++)
        lengths.push_back(length);
    for (int length : {1000, 1001, 1002, 1003, 4096})
        lengths.push_back(length);
    for (const std::string &text : texts)
    {
        for (int length : lengths)
        {
            for (int startKey : {0, 0xA5, 0x12345678})
            {
                NetBytes bytes = NetTest_PatternBytes(static_cast<size_t>(length), length + 5);
                NetBytes expected = bytes;
                TestClient::Scramble(startKey, text, expected.data(), expected.size());
                SV_ScrambleBytes(startKey, text.c_str(), bytes.data(), length);
                ASSERT_EQ(bytes, expected) << "text of " << text.size() << ", " << length << " bytes, key " << startKey;
            }
        }
    }
}

TEST(ServerScramble, ClientMessagesUseTheAcknowledgedCommandOfTheRing)
{
    static ServerClient client;
    std::memset(&client, 0, sizeof(client));
    client.challenge = 0x11223344;
    client.serverId = 0x21;
    client.messageAcknowledge = 0x0F0F;
    client.reliableAcknowledge = 130;  // slot 2 of the ring
    std::strcpy(client.reliableCommands[2].text, "d 12 value");

    NetBytes bytes = NetTest_PatternBytes(64, 2);
    NetBytes expected = bytes;
    TestClient::Scramble((0x11223344 ^ 0x21 ^ 0x0F0F) & 0xFF, "d 12 value", expected.data(), expected.size());
    SV_UnscrambleClientMessage(&client, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes, expected);
}
}  // namespace
