// Message scrambling and the server's wrappers around the net channel.
//
// Client and server messages are Huffman-coded and, on top of that, XORed
// with a key stream that both sides derive from what they share: the
// client's challenge, sequence numbers and the text of the last command each
// side has seen from the other.  It is not a cipher; it ties every message to
// the connection's recent history.
#include "server/sv_local.h"

#include <cstddef>
#include <cstring>
#include <emmintrin.h>

namespace
{
// The longest key text scrambled sixteen bytes a step (a command text); a
// longer one goes a byte at a time.
constexpr size_t SCRAMBLE_TEXT_MAX = 1024;

// Starts the snapshot frame that the channel's next message will carry.  Its
// player state is left as it is: the snapshot build fills it (with zeros
// where it builds none) before any message codes it, and a frame whose
// message carried no snapshot (server time 0) is never a delta base.
void SV_ResetOutgoingFrame(ServerClient *client)
{
    const int slot = client->netchan.outgoingSequence & (PACKET_BACKUP - 1);
    ClientSnapshotFrame *frame = &client->frames[slot];
    static_assert(offsetof(ClientSnapshotFrame, ps) == 0);
    std::memset(&frame->num_entities, 0, sizeof(*frame) - sizeof(frame->ps));
    client->frameTimes[slot] = {};
    frame->first_entity = svs.nextSnapshotEntities;
    frame->first_client = svs.nextSnapshotClients;
}

// The key stream over bytes[k..length), k even, from the characters at
// chars[index..] (index below period, the text repeating from its start
// every period characters; chars holds fifteen more after each place read,
// so that sixteen from any place are one read) and the running key.
void SV_ScrambleFrom(const uint8_t *chars, int period, int index, uint32_t key, uint8_t *bytes, int k, int length)
{
    // Sixteen bytes a step: the characters of odd bytes shifted up within
    // their own byte, the running key of each byte the XOR of those up to it
    // (four shifted XORs) and of the key before the step.  The key after the
    // step is the key before it XOR the step's last prefix byte, which does
    // not depend on the key: only that one XOR links one step to the next,
    // so the steps' vector work overlaps.
    //
    // A step moves the place in the text by sixteen characters, which is
    // (16 mod period) once the whole turns of a short text are taken out:
    // that remainder is worked out once, so a step needs one subtraction at
    // most and no division (key texts shorter than sixteen characters are the
    // usual ones).
    //
    // The running key is kept in every byte of a vector, and the step's last
    // prefix byte is spread over a vector off that link, so the link is one
    // vector XOR instead of a move to a scalar and a broadcast back.  (The key
    // is a byte: it starts as one and only bytes are XORed into it.)
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const __m128i oddLowBits = _mm_set1_epi16(0x7F00);
    const int stepAdvance = k + 16 <= length ? 16 % period : 0;
    __m128i keyBytes = _mm_set1_epi8(static_cast<char>(key));
    const bool stepped = k + 16 <= length;
    for (; k + 16 <= length; k += 16)
    {
        const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + index));
        index += stepAdvance;
        if (index >= period)
            index -= period;
        __m128i prefix = _mm_or_si128(_mm_and_si128(characters, evenBytes),
                                      _mm_slli_epi16(_mm_and_si128(characters, oddLowBits), 1));
        prefix = _mm_xor_si128(prefix, _mm_slli_si128(prefix, 1));
        prefix = _mm_xor_si128(prefix, _mm_slli_si128(prefix, 2));
        prefix = _mm_xor_si128(prefix, _mm_slli_si128(prefix, 4));
        prefix = _mm_xor_si128(prefix, _mm_slli_si128(prefix, 8));
        const __m128i keys = _mm_xor_si128(prefix, keyBytes);
        __m128i *at = reinterpret_cast<__m128i *>(bytes + k);
        _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), keys));
        // Byte 15 into every byte: bytes 8..15 doubled into words, word 7
        // over the upper half, then its double word over all four.
        const __m128i last = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(prefix, prefix), 0xFF), 0xFF);
        keyBytes = _mm_xor_si128(keyBytes, last);
    }
    if (stepped)
        key = static_cast<uint32_t>(_mm_cvtsi128_si32(keyBytes)) & 0xFF;
    // Then four bytes a step, the same way in one word.
    for (; k + 4 <= length; k += 4)
    {
        uint32_t characters;
        std::memcpy(&characters, chars + index, 4);
        index += 4;
        while (index >= period)
            index -= period;
        uint32_t keys = (characters & 0x00FF00FFu) | ((characters & 0x7F007F00u) << 1);
        keys ^= keys << 8;
        keys ^= keys << 16;
        keys ^= key * 0x01010101u;
        uint32_t word;
        std::memcpy(&word, bytes + k, 4);
        word ^= keys;
        std::memcpy(bytes + k, &word, 4);
        key = keys >> 24;
    }
    for (; k < length; k++)
    {
        key ^= (static_cast<uint32_t>(chars[index]) << (k & 1)) & 0xFF;
        bytes[k] ^= static_cast<uint8_t>(key);
        if (++index == period)
            index = 0;
    }
}
}  // namespace

void SV_ScrambleBytes(int startKey, const char *keyText, uint8_t *bytes, int length)
{
    // The key takes in the text's characters one a byte, those of odd bytes
    // shifted up by one, and the text repeats from its start.
    const uint8_t *text = reinterpret_cast<const uint8_t *>(keyText);
    uint32_t key = static_cast<uint8_t>(startKey);
    if (length <= 0)
        return;
    // A text at least as long as the bytes never repeats: its characters are
    // read where they are, and its length beyond that is not needed.
    const size_t textLength = strnlen(keyText, static_cast<size_t>(length));
    if (textLength == static_cast<size_t>(length))
    {
        // Every read (sixteen, four or one character) ends at or before the
        // character of the last byte.
        SV_ScrambleFrom(text, length, 0, key, bytes, 0, length);
        return;
    }
    if (textLength == 0)
    {
        // An empty text adds nothing: one key for every byte.
        for (int k = 0; k < length; k++)
            bytes[k] ^= static_cast<uint8_t>(key);
        return;
    }
    if (textLength > SCRAMBLE_TEXT_MAX)
    {
        size_t index = 0;
        for (int k = 0; k < length; k++)
        {
            key ^= (static_cast<uint32_t>(text[index]) << (k & 1)) & 0xFF;
            bytes[k] ^= static_cast<uint8_t>(key);
            if (++index == textLength)
                index = 0;
        }
        return;
    }

    // The text once and the fifteen characters after its end again.
    const int period = static_cast<int>(textLength);
    uint8_t repeated[SCRAMBLE_TEXT_MAX + 15];
    if (period >= 15)
    {
        std::memcpy(repeated, text, textLength);
        std::memcpy(repeated + period, repeated, 15);
    }
    else
    {
        // A short text repeats within these too.  The first sixteen bytes
        // stored at the end of the run that holds the text whole so far
        // double that run: it starts at a multiple of the text's length, and
        // up to sixteen long the whole run is within them; once longer, the
        // one store reaches past the fifteen.  (The bytes after the text are
        // cleared first only so that no copy reads unset memory.)
        std::memset(repeated, 0, 16);
        std::memcpy(repeated, text, textLength);
        for (int whole = period; whole < period + 15; whole *= 2)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(repeated + whole),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(repeated)));
    }
    SV_ScrambleFrom(repeated, period, 0, key, bytes, 0, length);
}

void SV_UnscrambleClientMessage(const ServerClient *client, uint8_t *bytes, int length)
{
    const int startKey = client->challenge ^ client->serverId ^ client->messageAcknowledge;
    const ReliableCommand &acknowledged =
        client->reliableCommands[client->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    SV_ScrambleBytes(startKey, acknowledged.text, bytes, length);
}

bool SV_ScrambleAndTransmit(ServerClient *client, uint8_t *data, int length)
{
    // The leading lastClientCommand word travels plain.
    if (length > 4)
        SV_ScrambleBytes(client->challenge ^ client->netchan.outgoingSequence, client->lastClientCommandText, data + 4,
                         length - 4);
    const bool sent = Netchan_Transmit(&client->netchan, length, data);
    if (!client->netchan.sendingFragments)
        SV_ResetOutgoingFrame(client);
    return sent;
}

bool SV_SendPendingFragment(ServerClient *client, NetChannel *netchan)
{
    const bool sent = Netchan_SendNextFragment(netchan);
    if (!netchan->sendingFragments)
        SV_ResetOutgoingFrame(client);
    return sent;
}

void SV_NetProfileRecordPacket(int) { NET_UpdateProfileState(); }

void SV_PrintNetProfile() {}
