// The entity methods that dress an entity with models on its tags, hang it
// on another entity, and hide or show single bones of its model.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "vehicles/vehicles.h"

#include <cstring>

namespace
{
constexpr int SERVER_INSTANCE = 0;
// gentity flags: the entity may be linked to another (enablelinkto, and the
// spawn code of the entity kinds that support it).
constexpr int FL_LINKTO_ENABLED = 0x1000;
// Player-state eFlags: the player sits in a vehicle.
constexpr int PS_EFLAG_IN_VEHICLE = 0x4000;
// Four 32-bit words hold one bit per bone, which covers bones 0 to 127. Copies between a local
// array of this size and s.partBits move 16 bytes.
constexpr int PART_BITS_WORDS = 4;
// A bone cache that has not looked for its bone yet.
constexpr uint8_t BONE_CACHE_UNKNOWN = 254;

// The tag argument: lower-cased, the empty text when it is not given.
uint32_t OptionalTagArg(int argIndex)
{
    // The count is tested first, so a tag argument that was left out is never read. An absent tag
    // becomes the id of the empty text, not id 0.
    return Scr_ArgCount(SERVER_INSTANCE) > argIndex ? Scr_ArgLowercaseStringId(argIndex, SERVER_INSTANCE)
                                                    : scr_const.emptystring;
}

// The used slot named by argument 0; "bad index" for a slot above 18
// (negative ones included) or an empty one.
int AttachedSlotArg(const gentity *ent)
{
    const int slot = Scr_ArgInt(0, SERVER_INSTANCE);
    // The cast folds both range checks into one: slot -1 becomes 4294967295 and fails the same
    // comparison as a slot that is too high. The range test has to stay on the left, because it
    // keeps the array read from running with a bad index.
    if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(MAX_ATTACHED_MODELS) || !ent->attachedModels[slot])
    {
        Scr_RaiseArgError(0, "bad index", SERVER_INSTANCE);
        // Callers push a result only for a slot of 0 or more, so -1 makes them push nothing after
        // the error.
        return -1;
    }
    return slot;
}

// Sets (hide) or clears (show) the bit of the bone the arguments name.
void SetPartHidden(uint32_t entref, bool hide)
{
    gentity *ent = G_MethodEntity(entref);
    DObj *instance = DObj_FindForServerEntity(G_EntityNumber(ent));
    if (!instance)
    {
        Scr_RaiseError("entity has no model", SERVER_INSTANCE);
        return;
    }
    const uint32_t tag = Scr_ArgLowercaseStringId(0, SERVER_INSTANCE);
    // The lookup takes this byte as both its cache and its output. It starts as "not looked up
    // yet", so no bone number is mistaken for an earlier result.
    uint8_t bone = BONE_CACHE_UNKNOWN;
    if (Scr_ArgCount(SERVER_INSTANCE) == 1)
    {
        if (!DObj_FindBoneIndexCached(instance, tag, &bone))
        {
            Scr_RaiseError(Com_FormatTemp("cannot find part '%s' in entity model", G_ScriptStringText(tag)),
                           SERVER_INSTANCE);
            return;
        }
    }
    else
    {
        // With a second argument the search is confined to the named model, which matters when
        // several models on the entity have a bone of the same name.
        const char *modelName = Scr_ArgString(1, SERVER_INSTANCE);
        if (!DObj_FindBoneIndexInModelCached(instance, modelName, tag, &bone))
        {
            Scr_RaiseError(
                Com_FormatTemp("cannot find part '%s' in entity model '%s'", G_ScriptStringText(tag), modelName),
                SERVER_INSTANCE);
            return;
        }
    }
    // A bone from 128 up has no bit in the four words. The call then ends without an error and
    // changes nothing; going on would index past the end of bits.
    if (bone >= PART_BITS_WORDS * 32)
        return;
    // The change is made on a copy of the current bits, so bones hidden by earlier calls keep
    // their state.
    uint32_t bits[PART_BITS_WORDS];
    std::memcpy(bits, ent->s.partBits, sizeof(bits));
    // Bones count from the highest bit of each word down. Bone 37 lies in word 37 >> 5 = 1, at bit
    // 37 & 31 = 5 from the top, which gives the mask 0x04000000.
    const uint32_t bit = 0x80000000u >> (bone & 31);
    if (hide)
        bits[bone >> 5] |= bit;
    else
        bits[bone >> 5] &= ~bit;
    // The same words go to the model instance and to the entity state. Both have to be written, or
    // the two would disagree about which bones are hidden.
    DObj_StoreHiddenBoneBits(instance, bits);
    std::memcpy(ent->s.partBits, bits, sizeof(bits));
}

// Why linkto failed, raised as the script error of the call.
void RaiseLinkFailure(gentity *parent, uint32_t tag)
{
    // The link call reports only that it failed, so the cause is worked out here by testing the
    // parent again: first its model instance, then the tag, and last a general message.
    if (!SV_EntityHasDObj(parent))
    {
        // Model index 0 means that no model was set. With another index the parent names a model
        // but has no instance of it, so the message gives the name.
        if (!parent->model)
            Scr_RaiseServerError("failed to link entity since parent has no model", false);
        Scr_RaiseServerError(Com_FormatTemp("failed to link entity since parent model '%s' is invalid",
                                            G_ScriptStringText(G_ModelNameForIndex(parent->model))),
                             false);
    }
    // Tag 0 stands for a link without a tag, so there is no bone to look for. A negative bone
    // index means the parent's model lacks the tag.
    if (tag && SV_GetEntityBoneIndex(parent, tag) < 0)
    {
        SV_PrintEntityModelInfo(parent);
        Scr_RaiseServerError(Com_FormatTemp("failed to link entity since tag '%s' does not exist in parent model '%s'",
                                            G_ScriptStringText(tag),
                                            G_ScriptStringText(G_ModelNameForIndex(parent->model))),
                             false);
    }
    Scr_RaiseServerError("failed to link entity", false);
}
}  // namespace

// Id 0 stands for no string and gives empty text, so callers can hand the result straight to a %s
// format.
const char *G_ScriptStringText(uint32_t stringId) { return stringId ? Scr_StringText(stringId, SERVER_INSTANCE) : ""; }

// Arguments are the model name, an optional tag and an optional ignore-collision value that
// defaults to 0. The same model on the same tag counts as a duplicate and raises an error; the
// same model on another tag is a separate attachment.
void ScriptEntCmd_attach(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const char *modelName = Scr_ArgString(0, SERVER_INSTANCE);
    const uint32_t tag = OptionalTagArg(1);
    const int ignoreCollision = Scr_ArgCount(SERVER_INSTANCE) >= 3 ? Scr_ArgInt(2, SERVER_INSTANCE) : 0;
    // An attach of what is already there takes it off again.
    if (G_RemoveAttachedModel(ent, modelName, tag))
    {
        Scr_RaiseError(Com_FormatTemp("model '%s' already attached to tag '%s'", modelName, G_ScriptStringText(tag)),
                       SERVER_INSTANCE);
        return;
    }
    if (!G_AttachModel(ent, modelName, tag, ignoreCollision))
        Scr_RaiseError(Com_FormatTemp("failed to attach model '%s' to tag '%s'", modelName, G_ScriptStringText(tag)),
                       SERVER_INSTANCE);
}

// The model and the tag must both match an attachment, with a missing tag read as the empty text.
// When nothing matches, the current attachments are printed before the error is raised, so the
// script writer can compare names.
void ScriptEntCmd_detach(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const char *modelName = Scr_ArgString(0, SERVER_INSTANCE);
    const uint32_t tag = OptionalTagArg(1);
    if (G_RemoveAttachedModel(ent, modelName, tag))
        return;
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Current attachments:\n");
    for (int slot = 0; slot < MAX_ATTACHED_MODELS; slot++)
    {
        // Only slots with both a model and a tag id are listed.
        if (ent->attachedModels[slot] && ent->attachedTags[slot])
            Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "model: '%s', tag: '%s'\n",
                               G_ScriptStringText(G_ModelNameForIndex(ent->attachedModels[slot])),
                               G_ScriptStringText(ent->attachedTags[slot]));
    }
    Scr_RaiseError(Com_FormatTemp("failed to detach model '%s' from tag '%s'", modelName, G_ScriptStringText(tag)),
                   SERVER_INSTANCE);
}

void ScriptEntCmd_detachall(uint32_t entref, int) { G_DetachAllModels(G_MethodEntity(entref)); }

// The result is the number of used slots before the first empty one, so it relies on used slots
// being packed from slot 0. With slots 0 to 2 filled it pushes 3, and a full table gives
// MAX_ATTACHED_MODELS.
void ScriptEntCmd_getattachsize(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    int used = 0;
    while (used < MAX_ATTACHED_MODELS && ent->attachedModels[used])
        used++;
    Scr_PushInt(used, SERVER_INSTANCE);
}

void ScriptEntCmd_getattachmodelname(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    const int slot = AttachedSlotArg(ent);
    if (slot >= 0)
        Scr_PushStringId(G_ModelNameForIndex(ent->attachedModels[slot]), SERVER_INSTANCE);
}

void ScriptEntCmd_getattachtagname(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    const int slot = AttachedSlotArg(ent);
    if (slot >= 0)
        Scr_PushStringId(ent->attachedTags[slot], SERVER_INSTANCE);
}

// attachedModelFlags keeps one bit per slot, at the slot's own number. For slot 3 and flags 0x8,
// the shift leaves 1 and the script gets true.
void ScriptEntCmd_getattachignorecollision(uint32_t entref, int)
{
    const gentity *ent = G_MethodEntity(entref);
    const int slot = AttachedSlotArg(ent);
    if (slot >= 0)
        Scr_PushBool((ent->attachedModelFlags >> slot) & 1u, SERVER_INSTANCE);
}

void ScriptEntCmd_hidepart(uint32_t entref, int) { SetPartHidden(entref, true); }

void ScriptEntCmd_showpart(uint32_t entref, int) { SetPartHidden(entref, false); }

// Clears the hidden bits of all bones at once, in the model instance and in the entity state, the
// same two places SetPartHidden keeps in step.
void ScriptEntCmd_showallparts(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    DObj *instance = DObj_FindForServerEntity(G_EntityNumber(ent));
    if (!instance)
    {
        Scr_RaiseError("entity has no model", SERVER_INSTANCE);
        return;
    }
    const uint32_t none[PART_BITS_WORDS] = {};
    DObj_StoreHiddenBoneBits(instance, none);
    std::memset(ent->s.partBits, 0, sizeof(ent->s.partBits));
}

// Takes the parent, an optional tag and an optional pair of offsets. The entity must carry
// FL_LINKTO_ENABLED, which enablelinkto sets.
void ScriptEntCmd_linkto(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (Scr_ArgType(0, SERVER_INSTANCE) != VAR_OBJECT || Scr_ArgObjectKind(0, SERVER_INSTANCE) != VAR_ENTITY)
        Scr_RaiseArgError(0, "not an entity", SERVER_INSTANCE);
    if (!(ent->flags & FL_LINKTO_ENABLED))
        Scr_RaiseError(Com_FormatTemp("entity (classname: '%s') does not currently support linkTo",
                                      G_ScriptStringText(ent->classname)),
                       SERVER_INSTANCE);
    gentity *parent = G_ScriptArgEntity(0);
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    uint32_t tag = count >= 2 ? Scr_ArgLowercaseStringId(1, SERVER_INSTANCE) : 0;
    // An empty tag text means the same as no tag. Turning it into 0 here gives the link calls and
    // RaiseLinkFailure a single value to test for.
    if (tag == scr_const.emptystring)
        tag = 0;
    int linked;
    // The origin and angle offsets are read as a pair as soon as there is a third argument. With
    // one or two arguments the entity is linked by the call that keeps its present offset.
    if (count > 2)
    {
        float originOffset[3];
        float angleOffset[3];
        Scr_ArgFiniteVector(2, originOffset, SERVER_INSTANCE);
        Scr_ArgFiniteVector(3, angleOffset, SERVER_INSTANCE);
        linked = G_AttachEntityToTagWithOffset(ent, parent, tag, originOffset, angleOffset);
    }
    else
    {
        linked = G_AttachEntityToTagKeepOffset(ent, parent, tag);
    }
    if (!linked)
        RaiseLinkFailure(parent, tag);
}

// A player sitting in a vehicle is released through the vehicle code; other entities, players on
// foot included, are taken off their parent tag directly.
void ScriptEntCmd_unlink(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    // The client pointer is tested first because only entities with a client have a player state
    // to read.
    if (ent->client && (ent->client->ps.eFlags & PS_EFLAG_IN_VEHICLE))
        VEH_UnlinkPlayer(ent, 0, "ScrCmd_Unlink");
    else
        G_DetachFromParentTag(ent);
}

void ScriptEntCmd_enablelinkto(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->flags & FL_LINKTO_ENABLED)
        Scr_RaiseError("entity already has linkTo enabled", SERVER_INSTANCE);
    // Only general entities without a physics item qualify here. The flag set below is the one
    // linkto tests.
    if (ent->s.eType != ET_GENERAL || ent->physicsItem)
        Scr_RaiseError(Com_FormatTemp("entity (classname: '%s') does not currently support enableLinkTo",
                                      G_ScriptStringText(ent->classname)),
                       SERVER_INSTANCE);
    ent->flags |= FL_LINKTO_ENABLED;
}
