// The per-kind work of the constraint kinds inside the step and the island
// solve.  Each kind's rows and its before- and after-step work plug in here.
#include "physics/phys_local.h"

// STAND-IN(physics): no constraint kind chooses limit rows yet.
void phys_constraint_presolve(int32_t, void *, phys_solver_context *) {}

// STAND-IN(physics): no constraint kind or contact emits rows yet; joints and
// contacts do not act until their kinds are built.
void phys_constraint_emit_rows(int32_t, void *, phys_solver_context *, float) {}

// STAND-IN(physics): attach constraints and actuators do not advance yet.
void phys_constraint_after_substep(int32_t, void *, float) {}

// STAND-IN(physics): point loads, wheel state and alignment angles are not measured yet.
void phys_constraint_finish(int32_t, void *, float) {}

// STAND-IN(physics): attach constraints and actuators have no before-step work yet.
void phys_constraint_pre_step(phys_world *, float) {}

// STAND-IN(physics): attach constraints and actuators have no after-step work yet.
void phys_constraint_post_step(phys_world *, float) {}
