// The physics attachment a rope's map constraint keeps: an engine attachment
// constraint held in the record's run-time word beside its attached flag.
#include "collision/collision.h"
#include "database/db_records.h"
#include "physics/physics.h"
#include "physobjects/physobjects.h"

#include <cstring>

namespace
{
// The run-time word after the attached flag (bytes 148..151 of the record).
constexpr size_t ATTACHMENT_WORD = 3;
static_assert(sizeof(phys_attach_constraint *) == 4, "the record keeps the attachment in one 32-bit word");
static_assert(ATTACHMENT_WORD + sizeof(phys_attach_constraint *) <= sizeof(PhysConstraint::unused2));

PhysConstraint *RopeConstraint(int constraintIndex)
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
}  // namespace

void MapConstraint_SetAttachment(int constraintIndex, phys_attach_constraint *attachment)
{
    PhysConstraint *constraint = RopeConstraint(constraintIndex);
    if (!constraint)
        return;
    StoreWord(constraint, attachment);
    constraint->attached = attachment ? 1 : 0;
}

phys_attach_constraint *MapConstraint_GetAttachment(int constraintIndex)
{
    PhysConstraint *constraint = RopeConstraint(constraintIndex);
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
