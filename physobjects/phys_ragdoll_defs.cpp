// Ragdoll definitions: the bones, joints, limits, pinned and base-lerp bones
// and self-collision pairs of the two definitions, built by console commands,
// the ragdoll dvars and the binding of bone names to script strings.
#include "physobjects/phys_obj_local.h"

#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The pointers are null until Ragdoll_RegisterDvars has run.
RagdollDvars ragdoll_dvars;

namespace
{
// Zeroed at start. A definition with no bones counts as empty, and Ragdoll_BindDefinition refuses
// it.
RagdollDef ragdollDefs[RAGDOLL_DEF_COUNT];
bool ragdollStarted;

void Print(const char *fmt, ...) ATTR_PRINTF(1, 2);
void Print(const char *fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign from a name typed at the console is
    // not read as a format. Longer messages are cut at 1023 characters.
    Com_PrintToChannel(CON_CHANNEL_CLIENT, "%s", text);
}

// A word that is no number reads as 0, which is a valid definition or bone index, so range tests
// do not catch it.
int32_t IntArgument(int n) { return static_cast<int32_t>(std::strtol(Cmd_Argument(n), nullptr, 10)); }
float FloatArgument(int n) { return static_cast<float>(std::strtod(Cmd_Argument(n), nullptr)); }

// The definition a command names, or null (the command then does nothing)
// when it has too few words or names no definition.
RagdollDef *CommandDefinition(int minimumWords)
{
    // The count includes the command itself as word 0; word 1 is the definition index, and the
    // command's own values start at word 2.
    if (Cmd_ArgumentCount() < minimumWords)
        return nullptr;
    return Ragdoll_Definition(IntArgument(1));
}

// strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
// Names are cut at 19 characters, and the cut copy is what gets looked up when the definition is
// bound.
void CopyName(char (&out)[20], const char *name)
{
    std::strncpy(out, name, sizeof(out) - 1);
    out[sizeof(out) - 1] = '\0';
}

// The definition a command names while its list (the count, at most max
// entries) has room for one more; null when the list is full, with the
// message that says so.
template <typename Count>
RagdollDef *DefinitionWithRoom(int minimumWords, Count RagdollDef::*count, int32_t max, const char *fullMessage)
{
    RagdollDef *def = CommandDefinition(minimumWords);
    // The member pointer picks the list to test, and its type is a template parameter, so counts
    // of different widths can share this function.
    if (def && def->*count == max)
    {
        Print(fullMessage, max);
        return nullptr;
    }
    return def;
}

// The index of the word among the names (case ignored; with prefix, the
// first name the word begins with), or -1.
template <size_t N>
int32_t IndexOfWord(const char *word, const char *const (&names)[N], bool prefix = false)
{
    for (size_t i = 0; i < N; i++)
    {
        // With prefix only the name's own length is compared, so the word may be longer: "capsule"
        // matches "cap". The first hit wins, so a name that begins with another must stand before
        // it.
        if (prefix ? !strncasecmp(word, names[i], std::strlen(names[i])) : !strcasecmp(word, names[i]))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Converts to radians and limits the result to half a turn either way: 90 gives about 1.571, while
// 270 would be 4.712 and is held at 3.142.
float ClampAngle(float degrees)
{
    const float radians = degrees * static_cast<float>(MATH_DEG2RAD);
    return radians < -MATH_PI ? -MATH_PI : (radians > MATH_PI ? MATH_PI : radians);
}

void Ragdoll_Clear_f()
{
    RagdollDef *def = CommandDefinition(2);
    if (!def)
        return;
    // This also clears the bound flag and the bone count, so no ragdoll can be allocated from the
    // definition until bones are added and bound again.
    std::memset(def, 0, sizeof(*def));
    Ragdoll_RebuildBodies();
}

// Fills the slot just past the last bone and counts it only once every test has passed. A command
// that fails leaves its values in a slot that nobody reads and that the next bone command writes
// over.
void Ragdoll_Bone_f()
{
    RagdollDef *def =
        DefinitionWithRoom(12, &RagdollDef::boneCount, RAGDOLL_MAX_BONES, "Ragdoll: Too many ragdoll bones, max %d\n");
    if (!def)
        return;
    RagdollBoneDef *bone = &def->bones[def->boneCount];
    CopyName(bone->name, Cmd_Argument(2));
    CopyName(bone->endName, Cmd_Argument(3));
    // The ids are filled in by Ragdoll_BindDefinition, since the names need not exist as script
    // strings yet.
    bone->nameId = 0;
    bone->endNameId = 0;
    bone->radius = FloatArgument(4);
    bone->extra = FloatArgument(5);
    // The word is scaled by a thousandth before it is stored, so 5000 gives a mass of 5.
    bone->mass = FloatArgument(6) * 0.001f;
    bone->friction = FloatArgument(7);
    const int32_t parent = IntArgument(8);
    // Parent -1 marks a bone without one. Any other parent must already be in the list, so the
    // first bone can only take -1, and a walk in index order meets parents before their children.
    if (parent != -1 && (parent < 0 || parent >= def->boneCount))
    {
        Print("Ragdoll: Child bones must come after parent bones: %d\n", parent);
        return;
    }
    bone->parent = parent;
    bone->flip = IntArgument(9) != 0;
    // The index is stored as the geometry type, so the order is part of the data. "brushmodel"
    // must come before "brush", which would otherwise match it as a prefix.
    static const char *const geomTypes[] = {"n", "box", "brushmodel", "brush", "cyl", "cap"};
    const char *geom = Cmd_Argument(10);
    const int32_t geomType = IndexOfWord(geom, geomTypes, true);
    if (geomType < 0)
    {
        Print("Ragdoll: Unknown bone geom type %s\n", geom);
        return;
    }
    bone->geomType = geomType;
    bone->buoyancy = FloatArgument(11);
    if (!Ragdoll_ValidateBone(def, bone))
    {
        Print("Ragdoll: Bone %d validation failed\n", def->boneCount);
        return;
    }
    def->boneCount++;
    Ragdoll_RebuildBodies();
}

// Unlike the base-lerp command, this needs the name to be a script string already and the bone to
// be defined, so it has to come after the bone commands.
void Ragdoll_PinBone_f()
{
    RagdollDef *def = DefinitionWithRoom(3, &RagdollDef::pinCount, RAGDOLL_MAX_PINS,
                                         "Ragdoll: Too many base pose lerping bones, max %d\n");
    if (!def)
        return;
    const char *name = Cmd_Argument(2);
    const ScriptString nameId = Scr_FindString(name, 0);
    if (!nameId)
    {
        Print("Ragdoll: Couldn't find pinned bone named %s\n", name);
        return;
    }
    const int32_t boneIndex = IntArgument(3);
    // The unsigned comparison refuses negative indices as well: -1 becomes the largest value.
    if (static_cast<uint32_t>(boneIndex) >= static_cast<uint32_t>(def->boneCount))
    {
        Print("Ragdoll: Pinned bone has invalid parent index %d\n", boneIndex);
        return;
    }
    RagdollPinDef *pin = &def->pins[def->pinCount++];
    CopyName(pin->name, name);
    pin->nameId = nameId;
    pin->boneIndex = boneIndex;
    // Time 0 sets a pinned bone apart from the base-lerp bones in the same list, whose times are
    // at least 100.
    pin->time = 0;
}

// Shares the pin list with the pinned bones, so the maximum covers both kinds together. The name
// is only stored here and is looked up when the definition is bound.
void Ragdoll_BaselerpBone_f()
{
    RagdollDef *def = DefinitionWithRoom(3, &RagdollDef::pinCount, RAGDOLL_MAX_PINS,
                                         "Ragdoll: Too many base pose lerping bones, max %d\n");
    if (!def)
        return;
    RagdollPinDef *pin = &def->pins[def->pinCount++];
    CopyName(pin->name, Cmd_Argument(2));
    pin->nameId = 0;
    if (Cmd_ArgumentCount() > 3)
    {
        const int32_t time = IntArgument(3);
        // Held to the range the dvar allows: 50 becomes 100 and 9000 becomes 6000.
        pin->time = time < 100 ? 100 : (time > 6000 ? 6000 : time);
    }
    else
    {
        // Read once, now: a later change of the dvar does not reach bones already defined.
        pin->time = Dvar_GetInt(ragdoll_dvars.baselerpTime);
    }
    // Index 0 asks Ragdoll_BindDefinition to find the bone by its end name.
    pin->boneIndex = Cmd_ArgumentCount() > 4 ? IntArgument(4) : 0;
}

void Ragdoll_Joint_f()
{
    RagdollDef *def = DefinitionWithRoom(4, &RagdollDef::jointCount, RAGDOLL_MAX_JOINTS,
                                         "Ragdoll: Too many ragdoll joints, max %d\n");
    if (!def)
        return;
    const uint8_t bone = static_cast<uint8_t>(IntArgument(2));
    if (bone >= def->boneCount)
    {
        Print("Ragdoll: Joint referenced nonexistent bone\n");
        return;
    }
    // A joint ties a bone to its parent, and the first bone can have none.
    if (bone == 0)
    {
        Print("Ragdoll: Joint referenced bone with no parent (0)\n");
        return;
    }
    // The position is the stored type: none 0, hinge 1, swivel 2. The word must match in full,
    // apart from case.
    static const char *const types[] = {"none", "hinge", "swivel"};
    const char *typeName = Cmd_Argument(3);
    const int32_t type = IndexOfWord(typeName, types);
    if (type < 0)
    {
        Print("Ragdoll: Unknown joint type %s\n", typeName);
        return;
    }
    RagdollJointDef *joint = &def->joints[def->jointCount++];
    // Starts the joint with no limits; ragdoll_limit adds them one at a time, so it has to come
    // after this command.
    std::memset(joint, 0, sizeof(*joint));
    joint->bone = bone;
    joint->type = type;
    Ragdoll_RebuildBodies();
}

void Ragdoll_Limit_f()
{
    RagdollDef *def = CommandDefinition(7);
    if (!def)
        return;
    const int32_t jointIndex = IntArgument(2);
    if (jointIndex < 0 || jointIndex >= def->jointCount)
    {
        Print("Ragdoll: Angular limit added to nonexistent joint %d\n", jointIndex);
        return;
    }
    RagdollJointDef *joint = &def->joints[jointIndex];
    // Each joint holds its own short list of limits, kept in parallel arrays that share the index
    // limitCount.
    if (joint->limitCount == RAGDOLL_MAX_LIMITS)
    {
        Print("Ragdoll: Too many limit axes for joint %d, max %d\n", jointIndex, RAGDOLL_MAX_LIMITS);
        return;
    }
    const char *axisName = Cmd_Argument(3);
    // A leading minus turns the axis round: "-y" stores the y axis with -1.
    const bool negated = axisName[0] == '-';
    if (negated)
        axisName++;
    static const char *const names[] = {"x", "y", "z", "n"};
    // In the same order as the names; "n" gives a zero vector, that is, no axis.
    static const float axes[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    const int32_t axis = IndexOfWord(axisName, names);
    if (axis < 0)
    {
        Print("Ragdoll: Unknown bone axis %s\n", axisName);
        return;
    }
    const int32_t limit = joint->limitCount;
    for (int32_t k = 0; k < 3; k++)
        joint->axes[limit][k] = negated ? -axes[axis][k] : axes[axis][k];
    joint->frictions[limit] = FloatArgument(4);
    // Typed in degrees and stored in radians: -45 becomes about -0.785.
    joint->minAngles[limit] = ClampAngle(FloatArgument(5));
    joint->maxAngles[limit] = ClampAngle(FloatArgument(6));
    joint->limitCount++;
    Ragdoll_RebuildBodies();
}

void Ragdoll_SelfPair_f()
{
    RagdollDef *def = DefinitionWithRoom(4, &RagdollDef::selfPairCount, RAGDOLL_MAX_SELF_PAIRS,
                                         "Ragdoll: Too many ragdoll self collision pairs, max %d\n");
    if (!def)
        return;
    const uint8_t bones[2] = {static_cast<uint8_t>(IntArgument(2)), static_cast<uint8_t>(IntArgument(3))};
    // Both bones are tested before a slot is taken, so a bad second index does not leave half a
    // pair behind.
    for (uint8_t bone : bones)
    {
        if (bone >= def->boneCount)
        {
            Print("Ragdoll: Bad self collision pair bone %d\n", bone);
            return;
        }
    }
    RagdollSelfPair *pair = &def->selfPairs[def->selfPairCount++];
    pair->boneA = bones[0];
    pair->boneB = bones[1];
    Ragdoll_RebuildBodies();
}

// Looks a bone name up as a script string: "none" is no bone (0); false when
// the name is no existing script string.
bool BindName(const char *name, uint32_t *id)
{
    if (!strcasecmp(name, "none"))
    {
        *id = 0;
        return true;
    }
    *id = Scr_FindString(name, 0);
    return *id != 0;
}
}  // namespace

// The pointer leads into a fixed array, so it stays valid, though ragdoll_clear can empty what it
// points to.
RagdollDef *Ragdoll_Definition(int32_t index)
{
    if (index < 0 || index >= RAGDOLL_DEF_COUNT)
        return nullptr;
    return &ragdollDefs[index];
}

bool Ragdoll_ValidateBone(const RagdollDef *, const RagdollBoneDef *bone)
{
    // Tests the size of the mass, not its sign, and refuses anything too close to zero. The mass
    // has been scaled by then, so the word typed must be about 0.001 or more in size.
    return bone->mass >= 0.000001f || bone->mass <= -0.000001f;
}

// Looks up the names once and remembers success in the bound flag. A failure leaves the flag
// unset, so the next allocation tries again from the first bone; ids already found are simply
// written again. This lets a definition be made before its names exist as script strings.
bool Ragdoll_BindDefinition(int32_t index)
{
    RagdollDef *def = Ragdoll_Definition(index);
    if (!def || def->boneCount == 0)
        return false;
    if (def->bound)
        return true;
    for (int32_t i = 0; i < def->boneCount; i++)
    {
        RagdollBoneDef *bone = &def->bones[i];
        if (!BindName(bone->name, &bone->nameId) || !BindName(bone->endName, &bone->endNameId))
            return false;
    }
    for (int32_t i = 0; i < def->pinCount; i++)
    {
        RagdollPinDef *pin = &def->pins[i];
        pin->nameId = Scr_FindString(pin->name, 0);
        if (!pin->nameId)
            return false;
        // Index 0 means that no bone was given, so the first bone that ends at the pin's name is
        // taken: if bone 3 is the first with that end name, the index becomes 3. With no such bone
        // the definition cannot be bound.
        if (pin->boneIndex == 0)
        {
            int32_t found = -1;
            for (int32_t b = 0; b < def->boneCount && found < 0; b++)
            {
                if (def->bones[b].endNameId == pin->nameId)
                    found = b;
            }
            if (found < 0)
                return false;
            pin->boneIndex = found;
        }
    }
    def->bound = true;
    return true;
}

void Ragdoll_RegisterDvars()
{
    RagdollDvars &d = ragdoll_dvars;
    d.enable = Dvar_DeclareBool("ragdoll_enable", true, DVAR_FLAG_NONE, "Turn on ragdoll death animations");
    d.debug = Dvar_DeclareInt("ragdoll_debug", 0, 0, 2147483647, DVAR_FLAG_CHEAT, "Draw ragdoll debug info (bitflags)");
    d.fps = Dvar_DeclareInt("ragdoll_fps", 20, 0, 100, DVAR_FLAG_CHEAT, "Ragdoll update frames per second");
    d.maxLife = Dvar_DeclareInt("ragdoll_max_life", 9000, 0, 2147483647, DVAR_FLAG_CHEAT,
                                "Max lifetime of a ragdoll system in msec");
    // With 0, Ragdoll_AllocBody always refuses, since a count of 0 already meets the limit. The
    // upper bound equals the number of records in the pool.
    d.maxSimulating = Dvar_DeclareInt("ragdoll_max_simulating", 16, 0, 32, DVAR_FLAG_ARCHIVE,
                                      "Max number of simultaneous active ragdolls");
    d.explodeForce = Dvar_DeclareFloat("ragdoll_explode_force", 18000.0f, 0.0f, 60000.0f, DVAR_FLAG_CHEAT,
                                       "Explosive force applied to ragdolls");
    d.explodeUpbias = Dvar_DeclareFloat("ragdoll_explode_upbias", 0.8f, 0.0f, 2.0f, DVAR_FLAG_CHEAT,
                                        "Upwards bias applied to ragdoll explosion effects");
    d.bulletForce = Dvar_DeclareFloat("ragdoll_bullet_force", 500.0f, 0.0f, 10000.0f, DVAR_FLAG_CHEAT,
                                      "Bullet force applied to ragdolls");
    d.bulletUpbias = Dvar_DeclareFloat("ragdoll_bullet_upbias", 0.5f, 0.0f, 10000.0f, DVAR_FLAG_CHEAT,
                                       "Upward bias applied to ragdoll bullet effects");
    // The bounds match the clamp in Ragdoll_BaselerpBone_f; keep the two in step.
    d.baselerpTime = Dvar_DeclareInt("ragdoll_baselerp_time", 1000, 100, 6000, DVAR_FLAG_CHEAT,
                                     "Default time ragdoll baselerp bones take to reach the base pose");
    d.jointlerpTime = Dvar_DeclareInt("ragdoll_jointlerp_time", 3000, 100, 6000, DVAR_FLAG_CHEAT,
                                      "Default time taken to lerp down ragdoll joint friction");
    d.rotvelScale = Dvar_DeclareFloat("ragdoll_rotvel_scale", 1.0f, 0.0f, 2000.0f, DVAR_FLAG_CHEAT,
                                      "Ragdoll rotational velocity estimate scale");
    d.jitterScale = Dvar_DeclareFloat("ragdoll_jitter_scale", 1.0f, 0.0f, 10.0f, DVAR_FLAG_CHEAT,
                                      "Scale up or down the effect of physics jitter on ragdolls");
    d.selfCollisionScale = Dvar_DeclareFloat(
        "ragdoll_self_collision_scale", 1.2f, 0.1f, 10.0f, DVAR_FLAG_CHEAT,
        "Scale the size of the collision capsules used to prevent ragdoll limbs from interpenetrating");
    d.dumpAnims =
        Dvar_DeclareBool("ragdoll_dump_anims", false, DVAR_FLAG_NONE, "Dump animation data when ragdoll fails");
}

void Ragdoll_RegisterCommands()
{
    // Static because the command system is handed pointers to the nodes, which must outlive this
    // call. Each command needs a node of its own, so a new command means a larger array.
    static CommandNode nodes[7];
    Cmd_AddCommand("ragdoll_clear", Ragdoll_Clear_f, &nodes[0]);
    Cmd_AddCommand("ragdoll_bone", Ragdoll_Bone_f, &nodes[1]);
    Cmd_AddCommand("ragdoll_pin_bone", Ragdoll_PinBone_f, &nodes[2]);
    Cmd_AddCommand("ragdoll_baselerp_bone", Ragdoll_BaselerpBone_f, &nodes[3]);
    Cmd_AddCommand("ragdoll_joint", Ragdoll_Joint_f, &nodes[4]);
    Cmd_AddCommand("ragdoll_limit", Ragdoll_Limit_f, &nodes[5]);
    Cmd_AddCommand("ragdoll_selfpair", Ragdoll_SelfPair_f, &nodes[6]);
}

// The dvars come first because ragdoll_baselerp_bone reads one of them for its default time.
void Ragdoll_Init()
{
    Ragdoll_RegisterDvars();
    Ragdoll_RegisterCommands();
    ragdollStarted = true;
}
