// The prone turn's outcome on fixed scenes: a prone player flicking the view
// beside walls, over a ledge and on open ground.  The recorded states are
// the turn loop's outcome before its prone-space tests were made cheaper;
// any change of the loop's work must keep every one of them bit for bit.
#include "tests/playersim/pm_test_support.h"

#include <iterator>
#include <string>

namespace
{
// Adds nothing to PmTest; it gives these tests a suite name of their own.
class PmProneTurnTest : public PmTest
{};

struct ProneScene
{
    const char *name;
    // When false, the default floor is removed and the boxes are the only ground.
    bool floor;
    // How many of the two boxes count; the rest of the array is zero and is not added to the
    // world.
    int boxCount;
    float boxes[2][6];  // mins, maxs
};

// The player starts at the origin with the body along +x, so the legs lie towards -x. The walls
// stand beside the legs, the step is a 14-unit block under them, and the ledge ends at x = -24 so
// that they reach over empty space.
const ProneScene PRONE_SCENES[] = {
    {"open ground", true, 0, {}},
    {"wall on the left", true, 1, {{-80, 8, 0, -16, 60, 100}}},
    {"walls on both sides", true, 2, {{-80, 8, 0, -16, 60, 100}, {-80, -60, 0, -16, -8, 100}}},
    {"step behind the feet", true, 1, {{-90, -40, 0, -30, 40, 14}}},
    {"ledge behind the feet", false, 1, {{-24, -500, -100, 500, 500, 0}}},
};

// The yaw is the view the player asks for, not a change from the one before.
struct ProneCommand
{
    int msec;
    int forward;
    float yaw;
};

const ProneCommand PRONE_COMMANDS[] = {
    {50, 0, -84.0f}, {16, 0, -120.0f},   {50, 127, -30.0f}, {50, 0, 84.0f},
    {16, 0, 170.0f}, {50, -127, 100.0f}, {50, 0, -10.0f},   {66, 0, -90.0f},
};

// After each command: proneDirection, view yaw, delta yaw, fTorsoPitch,
// fWaistPitch, and whether the stance was blocked.
struct ProneOutcome
{
    // Stored from 0 to 360. The first entry on open ground is 0x1.654p+8 = 357.25, which is the
    // start direction 0 turned 2.75 degrees to the right.
    float proneDirection;
    // The view goes through the command's 65536 steps to the circle, so a request for -84 is
    // recorded as about -83.996.
    float viewYaw;
    float deltaYaw;
    float torsoPitch;
    float waistPitch;
    // 1 when PMF_STANCE_BLOCKED is set after the command, otherwise 0.
    int blocked;
};

// The first index is the scene and the second the command, in the order of the two tables above. A
// new scene or command needs its outcomes at the matching place, because entries left out would be
// filled with zeros. The floats are written in hexadecimal so that no digit is lost to decimal
// rounding.
const ProneOutcome PRONE_OUTCOMES[std::size(PRONE_SCENES)][std::size(PRONE_COMMANDS)] = {
    {
        {0x1.654p+8, -0x1.4ffbep+6, 0x0p+0, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.645eb8p+8, 0x1.0f5eb8p+8, 0x1.f5e3f8p+4, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.671eb8p+8, 0x1.5eb78p+0, 0x1.f5e3f8p+4, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.deb7ep+0, 0x1.5b7aep+6, 0x1.6fep+1, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.5fffcap+1, 0x1.5fp+6, -0x1.48fce2p+6, 0x1.976fb2p-4, -0x0p+0, 0},
        {0x1.5fffe6p+2, 0x1.1c0278p+4, -0x1.48fce2p+6, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.5fffcap+1, 0x1.15cp+8, -0x1.21028p+6, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.671eb8p+8, 0x1.121eb8p+8, 0x1.07ae2p+2, 0x1.976faep-4, -0x0p+0, 0},
    },
    {
        {0x0p+0, -0x1.fef9c6p+0, 0x1.47fffap+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, -0x1.ff89dep+0, 0x1.d7fffap+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.600002p+1, 0x1.5fp+6, 0x1.d6fe2p+6, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.600002p+1, -0x1.06553p-2, 0x1.13bf84p+8, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.d0a3dap+1, 0x1.56faf4p+6, 0x1.13bf84p+8, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.9851fp+2, 0x1.f7dca2p+3, 0x1.13bf84p+8, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.9851fp+2, -0x1.3fdfe8p+0, 0x1.70bf84p+8, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.9851fp+2, -0x1.407d68p+0, 0x1.c0bf84p+8, 0x1.976faep-4, -0x0p+0, 1},
    },
    {
        {0x0p+0, -0x1.fef9c6p+0, 0x1.47fffap+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, -0x1.ff89dep+0, 0x1.d7fffap+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, 0x1.003c54p+1, 0x1.fffffp+4, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, 0x1.003898p+1, -0x1.47fa1cp+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, 0x1.0059cp+1, -0x1.4ffd0cp+7, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, -0x1.ff280cp+0, -0x1.97fa18p+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, -0x1.ff21dcp+0, 0x1.0007d4p+3, 0x1.976faep-4, -0x0p+0, 1},
        {0x0p+0, -0x1.ffc446p+0, 0x1.6000f2p+6, 0x1.976faep-4, -0x0p+0, 1},
    },
    {
        {0x1.150108p+8, -0x1.4bfbep+6, 0x1p+0, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.150108p+8, -0x1.dbfe22p+6, 0x1p+0, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.17c108p+8, -0x1.cff88p+4, 0x1p+0, 0x1.976faep-4, 0x1.d50a86p+4, 0},
        {0x1.1a8108p+8, 0x1.e04254p+2, -0x1.31f7bap+6, 0x1.976faep-4, 0x1.fc29c8p+4, 0},
        {0x1.1b625p+8, 0x1.0c49f4p+3, -0x1.4339dp+7, 0x1.976faep-4, 0x1.ff0fbcp+4, 0},
        {0x1.1e225p+8, -0x1.ecec4p+5, -0x1.4339dp+7, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.1b625p+8, 0x1.8cc4ap+7, -0x1.2f3cap+7, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.17c108p+8, 0x1.858212p+7, -0x1.2cfbdcp+6, 0x1.976faep-4, -0x0p+0, 0},
    },
    {
        {0x1.150108p+8, -0x1.4bfbep+6, 0x1p+0, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.150108p+8, -0x1.dbfe22p+6, 0x1p+0, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.150108p+8, -0x1.27fc4p+5, -0x1.cp+2, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.150108p+8, -0x1.100834p+5, -0x1.d7fffap+6, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.150108p+8, -0x1.100628p+5, -0x1.97fffcp+7, 0x1.976faep-4, -0x0p+0, 1},
        {0x1.124108p+8, -0x1.a0027ap+6, -0x1.97fffcp+7, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.0f8108p+8, 0x1.75021p+7, -0x1.46ff3p+7, 0x1.976faep-4, -0x0p+0, 0},
        {0x1.0bdfcp+8, 0x1.6dbf8p+7, -0x1.5c80fcp+6, 0x1.976faep-4, -0x0p+0, 0},
    },
};

// Within a scene the commands build on each other: the direction and delta yaw left by one are the
// start of the next. One wrong step therefore tends to show in the later ones too, and the first
// failing command is the one to look at.
TEST_F(PmProneTurnTest, TheTurnReachesTheRecordedStatesBitForBit)
{
    for (size_t s = 0; s < std::size(PRONE_SCENES); s++)
    {
        const ProneScene &scene = PRONE_SCENES[s];
        // Each scene starts with a fresh player and world, so nothing carries over from the scene
        // before.
        SetUp();
        if (!scene.floor)
            world.ClearFloor();
        // The six numbers of a box are passed as two pointers, the mins from index 0 and the maxs
        // from index 3.
        for (int b = 0; b < scene.boxCount; b++)
            world.AddBox(&scene.boxes[b][0], &scene.boxes[b][3]);
        const int buttons = SetStance(11);
        // Sets the known start direction that all the recorded states count from.
        ps->proneDirection = 0.0f;
        for (size_t c = 0; c < std::size(PRONE_COMMANDS); c++)
        {
            const ProneCommand &command = PRONE_COMMANDS[c];
            // The stance buttons go with each command, together with the forward move and the
            // requested view; there is no sideways move.
            RunCommand(command.msec, command.forward, 0, buttons, command.yaw);
            const ProneOutcome &want = PRONE_OUTCOMES[s][c];
            // Adds the scene and the number of the command to a failure, which the bare values
            // would not tell.
            SCOPED_TRACE(std::string(scene.name) + ", command " + std::to_string(c));
            // Plain equality and no tolerance, here and below: even a difference in the last bit
            // of a float counts as a changed outcome.
            EXPECT_EQ(ps->proneDirection, want.proneDirection);
            EXPECT_EQ(ps->viewangles[1], want.viewYaw);
            EXPECT_EQ(ps->delta_angles[1], want.deltaYaw);
            EXPECT_EQ(ps->fTorsoPitch, want.torsoPitch);
            EXPECT_EQ(ps->fWaistPitch, want.waistPitch);
            // Both sides are turned into truth values first, since the flag's bit is not the 1
            // that the table holds.
            EXPECT_EQ((ps->pm_flags & PMF_STANCE_BLOCKED) != 0, want.blocked != 0);
        }
    }
}
}  // namespace
