// The map's attach constraints (the rope records of the clip map's
// constraints) counted by their label.
#include "collision/cm_local.h"

#include "database/db_records.h"

int CM_AttachConstraintOrdinal(int value)
{
    if (!cm.constraints)
        return -1;
    int ordinal = 0;
    for (int i = 0; i < cm.numConstraints; i++)
    {
        const PhysConstraint &constraint = cm.constraints[i];
        if (constraint.type != PHYS_CONSTRAINT_ROPE)
            continue;
        if (constraint.label == value)
            return ordinal;
        ordinal++;
    }
    return -1;
}
