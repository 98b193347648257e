// The physics attachment a rope's map constraint keeps: an engine attachment
// constraint held in the record's run-time word beside its attached flag,
// and its making between the entities the rope's ends name.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "game/g_world.h"
#include "game/game.h"
#include "physics/physics.h"
#include "physobjects/physobjects.h"
#include "universal/math_vector.h"

#include <cstring>
#include <utility>

namespace
{
// The run-time word after the attached flag (bytes 148..151 of the record).
constexpr size_t ATTACHMENT_WORD = 3;
static_assert(sizeof(phys_attach_constraint *) == 4, "the record keeps the attachment in one 32-bit word");
static_assert(ATTACHMENT_WORD + sizeof(phys_attach_constraint *) <= sizeof(PhysConstraint::unused2));

PhysConstraint *MapRopeConstraint(int constraintIndex)
{
    if (!cm.constraints || constraintIndex < 0 || constraintIndex >= cm.numConstraints)
        return nullptr;
    PhysConstraint *constraint = &cm.constraints[constraintIndex];
    return constraint->type == PHYS_CONSTRAINT_ROPE ? constraint : nullptr;
}

void StoreWord(PhysConstraint *constraint, phys_attach_constraint *attachment)
{
    std::memcpy(constraint->unused2 + ATTACHMENT_WORD, &attachment, sizeof(attachment));
}

// One end of the attachment: the simulation body and the anchor in its frame.
struct AttachEnd
{
    phys_body *body;
    float anchor[3];
};

// An end held by an entity named by its targetname: the first such entity
// of the level, its body made when it has none yet, and the record's local
// point carried by the body's placement.  False when no entity has the name
// or its body cannot be made: the local point means nothing without it.
bool EntityEnd(int32_t *entityNum, uint16_t name, const float local[3], AttachEnd *end)
{
    gentity *ent = nullptr;
    for (int i = 0; i < level.num_entities && name && !ent; i++)
        if (g_entities[i].targetname == name)
            ent = &g_entities[i];
    if (!ent)
        return false;
    *entityNum = ent->s.number;
    if (ent->physicsBody == 0)
        G_CreateEntityPhysicsBody(ent);
    PhysBody *body = Phys_BodyOfHandle(ent->physicsBody);
    if (!body)
        return false;
    float position[3];
    float axes[3][3];
    Phys_GetBodyTransformNow(body, position, axes);
    float world[3];
    for (int k = 0; k < 3; k++)
        world[k] = position[k] + local[0] * axes[0][k] + local[1] * axes[1][k] + local[2] * axes[2][k];
    end->body = PhysBody_SimBody(body);
    Phys_WorldPointToBody(end->body, world, end->anchor);
    return true;
}
}  // namespace

void MapConstraint_SetAttachment(int constraintIndex, phys_attach_constraint *attachment)
{
    PhysConstraint *constraint = MapRopeConstraint(constraintIndex);
    if (!constraint)
        return;
    StoreWord(constraint, attachment);
    constraint->attached = attachment ? 1 : 0;
}

phys_attach_constraint *MapConstraint_GetAttachment(int constraintIndex)
{
    PhysConstraint *constraint = MapRopeConstraint(constraintIndex);
    // The game's shutdown clears the attached flag alone: the word is then
    // stale.
    if (!constraint || !constraint->attached)
        return nullptr;
    phys_attach_constraint *attachment = nullptr;
    std::memcpy(&attachment, constraint->unused2 + ATTACHMENT_WORD, sizeof(attachment));
    return attachment;
}

void MapConstraint_FreeAttachment(int constraintIndex)
{
    phys_attach_constraint *attachment = MapConstraint_GetAttachment(constraintIndex);
    if (!attachment)
        return;
    phys_world_free_attach_constraint(attachment);
    MapConstraint_SetAttachment(constraintIndex, nullptr);
}

void G_CreateMapAttachConstraint(int constraintIndex)
{
    PhysConstraint *constraint = MapRopeConstraint(constraintIndex);
    if (!constraint || MapConstraint_GetAttachment(constraintIndex))
        return;
    MapConstraintExtra *extra = MapConstraint_Extra(constraint);
    AttachEnd one{phys_world_fixed_body(), {constraint->offsetX, constraint->offsetY, constraint->offsetZ}};
    AttachEnd two{phys_world_fixed_body(), {extra->pos2[0], extra->pos2[1], extra->pos2[2]}};
    if (constraint->attach1Type == MAP_ATTACH_SCRIPT_MODEL &&
        !EntityEnd(&constraint->attach1Index, constraint->attach1Name, one.anchor, &one))
        return;
    if (constraint->attach2Type == MAP_ATTACH_SCRIPT_MODEL &&
        !EntityEnd(&constraint->attach2Index, constraint->attach2Name, two.anchor, &two))
        return;
    // The world's fixed body goes second.
    if (one.body == phys_world_fixed_body())
        std::swap(one, two);
    phys_attach_constraint *attachment = phys_world_create_attach_constraint(one.body, two.body);
    if (attachment)
        phys_attach_init(attachment, one.anchor, two.anchor, 0.0f, extra->length);
    MapConstraint_SetAttachment(constraintIndex, attachment);
}
