// Measures of the solver's rows (their closing velocities and position
// errors, read from the bodies' current state) and the broadphase's test of
// whether two entries may collide.
#include "physics/phys_local.h"

namespace
{
void Phys_SideVelocity(const phys_solver_body *record, const float arm[3], float out[3])
{
    const phys_body *body = record->body;
    float turn[3];
    Math_CrossVec3(body->angular_velocity, arm, turn);
    Math_AddVec3(body->velocity, turn, out);
}
}  // namespace

float phys_row_closing_velocity(const phys_row *row) { return phys_row_relative_velocity(row); }

void phys_point_row_velocity(const phys_point_row *row, float out[3])
{
    float a[3], b[3];
    Phys_SideVelocity(row->body_a, row->arm_a, a);
    if (row->body_b)
        Phys_SideVelocity(row->body_b, row->arm_b, b);
    else
        Math_CopyVec3(row->response[1], b);  // side B's point velocity, stored by the row
    Math_SubtractVec3(a, b, out);
}

void phys_point_row_error(const phys_point_row *row, float out[3])
{
    float a[3], b[3];
    Math_AddVec3(row->body_a->body->position, row->arm_a, a);
    if (row->body_b)
        Math_AddVec3(row->body_b->body->position, row->arm_b, b);
    else
        Math_CopyVec3(row->arm_b, b);  // side B's world point
    Math_SubtractVec3(a, b, out);
}

float phys_angular_row_velocity(const phys_angular_row *row)
{
    float relative[3];
    Math_SubtractVec3(row->body_a->body->angular_velocity,
                      row->body_b ? row->body_b->body->angular_velocity : row->ang_b, relative);
    return Math_DotVec3(relative, row->axis);
}

bool bp_env_may_collide(const bp_geom_inst *first, const bp_geom_inst *second)
{
    return !((first->flags & BP_ENTRY_SKIPS_FRAMED) && second->owner && (second->owner->flags & PHYS_BODY_FRAMED));
}
