// The per-kind work of the constraint kinds inside the step and the island
// solve: limit choice before the substeps, rows every substep, the advance of
// moving targets after each substep and the measures after the island solve.
#include "physics/phys_local.h"

// The kind alone decides which type the untyped record is cast to, so the two must match; nothing
// here checks it. Only hinge constraints, hinge joints and rays have work to do before the rows
// are made. The other kinds fall through to the default untouched.
void phys_constraint_presolve(int32_t kind, void *record, phys_solver_context *)
{
    switch (kind)
    {
    case PHYS_KIND_HINGE_CONSTRAINT:
        phys_hinge_constraint_prepare(static_cast<phys_hinge_constraint *>(record));
        break;
    case PHYS_KIND_HINGE_JOINT:
        phys_joint_prepare(static_cast<phys_hinge_joint *>(record));
        break;
    case PHYS_KIND_RAY:
        phys_wheel_prepare(static_cast<phys_ray *>(record));
        break;
    default:
        break;
    }
}

// Has the record add its rows to the solver context for one substep. A kind without a case
// contributes no rows and raises no error, so a new constraint kind has to be added here to have
// any effect.
void phys_constraint_emit_rows(int32_t kind, void *record, phys_solver_context *context, float substep_time)
{
    switch (kind)
    {
    case PHYS_KIND_POINT:
        phys_point_emit_rows(static_cast<phys_point_constraint *>(record), context, substep_time);
        break;
    case PHYS_KIND_HINGE_CONSTRAINT:
        phys_hinge_constraint_emit_rows(static_cast<phys_hinge_constraint *>(record), context, substep_time);
        break;
    case PHYS_KIND_ATTACH:
        phys_attach_emit_rows(static_cast<phys_attach_constraint *>(record), context, substep_time);
        break;
    case PHYS_KIND_HINGE_JOINT:
        phys_joint_emit_rows(static_cast<phys_hinge_joint *>(record), context, substep_time);
        break;
    case PHYS_KIND_RAY:
        phys_wheel_emit_rows(static_cast<phys_ray *>(record), context, substep_time);
        break;
    case PHYS_KIND_ACTUATOR:
        phys_actuator_emit_rows(static_cast<phys_actuator_constraint *>(record), context, substep_time);
        break;
    case PHYS_KIND_SPARE:
        phys_align_emit_rows(static_cast<phys_spare_constraint *>(record), context, substep_time);
        break;
    // Contacts use the same route as the joints: phys_pair_emit_rows adds one block for each
    // usable manifold of the pair.
    case PHYS_KIND_PAIR:
        phys_pair_emit_rows(static_cast<phys_body_pair *>(record), context, substep_time);
        break;
    case PHYS_KIND_UPRIGHT:
        phys_upright_emit_rows(static_cast<phys_upright_constraint *>(record), context, substep_time);
        break;
    case PHYS_KIND_FOLLOW:
        phys_follow_emit_rows(static_cast<phys_follow_constraint *>(record), context, substep_time);
        break;
    default:
        break;
    }
}

// Attach and actuator records carry targets that move with time, so they advance by the substep
// just solved. The same two kinds get the begin and end calls in phys_constraint_pre_step and
// phys_constraint_post_step.
void phys_constraint_after_substep(int32_t kind, void *record, float substep_time)
{
    if (kind == PHYS_KIND_ATTACH)
        phys_attach_advance(static_cast<phys_attach_constraint *>(record), substep_time);
    else if (kind == PHYS_KIND_ACTUATOR)
        phys_actuator_advance(static_cast<phys_actuator_constraint *>(record), substep_time);
}

// Receives the time of the whole step, not of a substep. Point constraints store their load
// without needing it.
void phys_constraint_finish(int32_t kind, void *record, float step_time)
{
    if (kind == PHYS_KIND_POINT)
        phys_point_store_load(static_cast<phys_point_constraint *>(record));
    else if (kind == PHYS_KIND_RAY)
        phys_wheel_finish(static_cast<phys_ray *>(record), step_time);
    else if (kind == PHYS_KIND_SPARE)
        phys_align_measure(static_cast<phys_spare_constraint *>(record), step_time);
}

// Walks the world's pools directly instead of dispatching on a kind, so every attach point and
// actuator in them is reached. The attach points come first, each with the whole step time.
void phys_constraint_pre_step(phys_world *world, float step_time)
{
    for (phys_attach_constraint *record = phys_pool_first<phys_attach_constraint>(&world->attach_points); record;
         record = record->next)
        phys_attach_begin_step(record, step_time);
    for (phys_actuator_constraint *record = phys_pool_first<phys_actuator_constraint>(&world->actuators); record;
         record = record->next)
        phys_actuator_begin_step(record, step_time);
}

// Closes what phys_constraint_pre_step opened, over the same two pools in the same order. A kind
// added to one loop most likely needs its partner in the other.
void phys_constraint_post_step(phys_world *world, float)
{
    for (phys_attach_constraint *record = phys_pool_first<phys_attach_constraint>(&world->attach_points); record;
         record = record->next)
        phys_attach_end_step(record);
    for (phys_actuator_constraint *record = phys_pool_first<phys_actuator_constraint>(&world->actuators); record;
         record = record->next)
        phys_actuator_end_step(record);
}
