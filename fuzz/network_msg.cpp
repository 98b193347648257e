// The bit-stream and delta readers on a message of hostile bytes: the first
// byte of the input says how many of the following bytes are a program of
// reads (one byte each, at most 32), the rest is the message.  The program
// runs over and over until the message is used up or overflowed, each read
// delta-coding against what the last read of its kind produced, as a
// client's reader chains snapshots.  The Huffman decoder runs over the whole
// message too.
#include "fuzz/fuzz.h"
#include "network/huffman.h"
#include "network/msg.h"
#include "network/msg_delta.h"
#include "network/net_fields.h"
#include "network/net_records.h"

#include <cstring>
#include <vector>

namespace
{
// The largest message the server takes.
constexpr int FUZZ_MAX_MESSAGE = 131072;

// Each pair keeps the base in [0] and the fresh result in [1]; after a read the result is copied
// over the base, so the next read of that kind decodes against it. Input bytes fill these records
// only through the readers.
struct Records
{
    InputCommand commands[2];
    EntityNetState entities[2];
    EntitySnapshotRecord archived[2];
    PlayerNetState players[2];
    ClientNetInfo clients[2];
    hudelem hud[2][MAX_HUDELEMS_PER_PLAYER];
};

// One op byte carries both the choice and its parameter: op % 24 picks the read, and op / 24 (0 to
// 10) sets a width or length. Op 50, for instance, is case 2 with 50 / 24 = 2, a keyed read of 3
// bits. The widths therefore run from 1 to 11.
void RunRead(MsgBuffer *msg, uint8_t op, Records *r)
{
    static char text[8192];
    static uint8_t block[512];
    const int32_t key = 0x5A5A1234;
    const int time = 123456;
    switch (op % 24)
    {
    case 0:
        MSG_GetBits(msg, 1 + op / 24 % 32);
        break;
    case 1:
        MSG_ReadSingleBit(msg);
        break;
    case 2:
        MSG_ReadKeyedBits(msg, key, 1 + op / 24 % 32);
        break;
    case 3:
        MSG_ReadUInt8(msg);
        break;
    case 4:
        MSG_ReadInt16(msg);
        break;
    case 5:
        MSG_ReadInt32(msg);
        break;
    case 6:
        MSG_ReadInt64(msg);
        break;
    case 7:
        // Lengths go in steps of 50 up to 10 * 50 = 500, which stays within the 512 bytes of
        // block.
        MSG_ReadBlock(msg, block, op / 24 * 50 % 512);
        break;
    case 8:
        MSG_ReadStringToBuffer(msg, text, 1024);
        break;
    case 9:
        MSG_ReadStringLine(msg, text, 1024);
        break;
    case 10:
        MSG_ReadLongString(msg);
        break;
    case 11:
        MSG_ReadAngle16(msg);
        break;
    case 12:
        MSG_ReadRangedFloat(msg, 1.5f, -100.0f, 100.0f, 0.25f);
        break;
    case 13:
        MSG_ReadDeltaKeyInt16(msg, key, 77);
        break;
    case 14:
        MSG_ReadDeltaKeyUInt8(msg, key, 7);
        break;
    case 15:
        MSG_ReadDeltaKeyBits(msg, key, 3, 1 + op / 24 % 32);
        break;
    case 16:
        MSG_ReadUsercmdDelta(msg, key, &r->commands[0], &r->commands[1]);
        r->commands[0] = r->commands[1];
        break;
    case 17:
        // Bit 5 of the op picks the width: op 17 reads an entity number, op 41 a client number.
        MSG_ReadEntityNumber(msg, op & 32 ? CLIENT_INDEX_BITS : ENTITY_INDEX_BITS);
        break;
    case 18: {
        const int number = MSG_ReadEntityNumber(msg, ENTITY_INDEX_BITS);
        // The number comes from the message, so one outside the index range skips the delta read
        // and leaves the base as it was.
        if (number >= 0 && number < (1 << ENTITY_INDEX_BITS))
        {
            MSG_ReadDeltaEntity(msg, time, &r->entities[0], &r->entities[1], number);
            r->entities[0] = r->entities[1];
        }
        break;
    }
    case 19: {
        const int number = MSG_ReadEntityNumber(msg, ENTITY_INDEX_BITS);
        if (number >= 0 && number < (1 << ENTITY_INDEX_BITS))
        {
            MSG_ReadDeltaArchivedEntity(msg, time, &r->archived[0], &r->archived[1], number);
            r->archived[0] = r->archived[1];
        }
        break;
    }
    case 20:
        // Higher op bits vary the call: 20 decodes against the last state, 44 against no base at
        // all, 68 against the last state with the final argument set, and 116 combines the two.
        MSG_ReadDeltaPlayerState(msg, time, op & 32 ? nullptr : &r->players[0], &r->players[1], op & 64);
        r->players[0] = r->players[1];
        break;
    case 21: {
        const int number = MSG_ReadEntityNumber(msg, CLIENT_INDEX_BITS);
        if (number >= 0 && number < (1 << CLIENT_INDEX_BITS))
        {
            MSG_ReadDeltaClientState(msg, time, &r->clients[0], &r->clients[1], number);
            r->clients[0] = r->clients[1];
        }
        break;
    }
    case 22:
        MSG_ReadDeltaHudElems(msg, time, r->hud[0], r->hud[1], MAX_HUDELEMS_PER_PLAYER);
        // The elements are arrays, which cannot be assigned as the single records above are.
        std::memcpy(r->hud[0], r->hud[1], sizeof(r->hud[0]));
        break;
    case 23:
        MSG_ResetEntityRef(msg);
        break;
    }
}

void Run(const uint8_t *data, size_t size)
{
    Fuzz_InitCore();
    if (size < 1)
        return;
    // The length is capped at the bytes that follow, so the message start never passes the end of
    // the input. A first byte of 5 in an input of 4 bytes gives a program of 3 and an empty
    // message.
    const size_t programLength = data[0] % 33 < size - 1 ? data[0] % 33 : size - 1;
    const uint8_t *program = data + 1;
    std::vector<uint8_t> message(data + 1 + programLength, data + size);
    if (message.size() > FUZZ_MAX_MESSAGE)
        message.resize(FUZZ_MAX_MESSAGE);

    static HuffmanTree tree;
    static bool treeBuilt;
    if (!treeBuilt)
    {
        Huff_BuildFixedTree(&tree);
        treeBuilt = true;
    }
    static uint8_t decoded[FUZZ_MAX_MESSAGE];
    // Decoding comes before the check for an empty program, so an input whose first byte is 0
    // still reaches the decoder.
    Huff_DecodeBuffer(&tree, message.data(), decoded, static_cast<int>(message.size()), sizeof(decoded));

    if (!programLength)
        return;
    static Records records;
    // The records are static and would otherwise carry the last input's bases into this one,
    // making a result depend on what ran before.
    std::memset(&records, 0, sizeof(records));
    // An error raised by a reader ends the whole program of reads; the level it returns is not
    // looked at.
    Fuzz_RunTrapped([&] {
        MsgBuffer msg{};
        // Half the inputs split the message in two, as a fragment's reader
        // does.
        if (data[0] & 0x80 && message.size() > 1)
        {
            // An odd size puts the extra byte in the second part: 5 bytes become 2 and 3. The size
            // test above keeps both parts from being empty.
            const int half = static_cast<int>(message.size() / 2);
            MSG_InitForReadingSplit(&msg, message.data(), half, message.data() + half,
                                    static_cast<int>(message.size()) - half);
        }
        else
        {
            MSG_InitForReading(&msg, message.data(), static_cast<int>(message.size()));
        }
        MSG_StartReading(&msg);
        // The round limit ends programs that consume little: a lone op 1 takes one bit a round, so
        // it stops after 256 bits however long the message is.
        for (int round = 0; round < 256 && !msg.overflowed; round++)
        {
            for (size_t i = 0; i < programLength && !msg.overflowed; i++)
                RunRead(&msg, program[i], &records);
        }
    });
}

std::vector<std::string> Seeds()
{
    std::vector<std::string> seeds;
    // Each seed: a program and a message written with the matching writers.
    auto seed = [&](const std::vector<uint8_t> &program, MsgBuffer &msg) {
        // Run takes this byte modulo 33, so a program of up to 32 ops keeps its length, and bit 7
        // stays clear, which selects the unsplit message.
        std::string bytes(1, static_cast<char>(program.size()));
        bytes.append(program.begin(), program.end());
        bytes.append(reinterpret_cast<const char *>(msg.data), msg.cursize);
        // The bytes are copied out here, which lets the seeds below reuse one buffer.
        seeds.push_back(bytes);
    };
    static uint8_t buffer[FUZZ_MAX_MESSAGE];
    MsgBuffer msg;

    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    MSG_WriteUInt8(&msg, 200);
    MSG_WriteInt16(&msg, -5);
    MSG_WriteInt32(&msg, 123456789);
    MSG_WriteString(&msg, "print \"hello\"\n");
    MSG_WriteLongString(&msg, "a longer text");
    MSG_WriteAngle16(&msg, 90.0f);
    // The ops follow the order of the writes above; each must name the reader that matches its
    // writer.
    seed({3, 4, 5, 8, 10, 11}, msg);

    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    InputCommand from{}, to{};
    to.serverTime = 5000;
    to.buttons = 5;
    to.angles[0] = 100;
    to.forwardMove = 127;
    // The key and the zeroed base must equal what RunRead uses for its first command, or the
    // fields decode to other values.
    MSG_WriteUsercmdDelta(&msg, 0x5A5A1234, &from, &to);
    // Only one command is written; the second op reads on from where the first stopped, with the
    // decoded command as its base.
    seed({16, 16}, msg);

    DeltaWriteContext ctx{};
    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    EntityNetState baseEntity{}, entity{};
    entity.number = 12;
    entity.eType = ET_GENERAL;
    entity.lerp.pos.trBase[0] = 100.0f;
    MSG_WriteEntityDelta(&ctx, &msg, 123456, &baseEntity, &entity, true);
    seed({18}, msg);

    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    PlayerNetState basePlayer{}, player{};
    player.commandTime = 4000;
    player.origin[0] = 12.5f;
    player.clientNum = 3;
    MSG_WritePlayerStateDelta(&ctx, &msg, 123456, &basePlayer, &player);
    // This is op 68: 68 % 24 selects case 20, bit 6 is set and bit 5 clear, so the zeroed first
    // state serves as the base.
    seed({20 + 24 * 2}, msg);

    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    ClientNetInfo baseClient{}, client{};
    client.clientIndex = 5;
    client.team = 2;
    // Case 21 reads a client number before the delta, so the number is written first, in the same
    // width.
    MSG_WriteEntityNumberDelta(&msg, 5, CLIENT_INDEX_BITS);
    MSG_WriteClientStateDelta(&ctx, &msg, 123456, &baseClient, &client, true);
    seed({21}, msg);

    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    static hudelem baseHud[MAX_HUDELEMS_PER_PLAYER], hud[MAX_HUDELEMS_PER_PLAYER];
    hud[0].type = 1;
    hud[0].x = 10.0f;
    hud[1].type = 2;
    MSG_WriteDeltaHudElems(&ctx, &msg, 123456, baseHud, hud, MAX_HUDELEMS_PER_PLAYER);
    seed({22}, msg);

    HuffmanTree tree;
    Huff_BuildFixedTree(&tree);
    const char plain[] = "userinfo \"\\name\\player\"";
    uint8_t coded[256];
    // The length passed leaves out the string's closing zero.
    const int codedLength =
        Huff_EncodeBuffer(&tree, reinterpret_cast<const uint8_t *>(plain), coded, sizeof(plain) - 1, sizeof(coded));
    // The zero first byte means no program: the coded text goes through the Huffman decoder and
    // Run returns before any bit-stream read.
    seeds.push_back(std::string(1, '\0') + std::string(reinterpret_cast<const char *>(coded), codedLength));
    return seeds;
}
}  // namespace

FUZZ_TARGET(network_msg, Run, Seeds);
