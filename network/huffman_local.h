// The buffer coders' choice of form, for the network folder and its tests.
#pragma once

// The buffer coders' main loops take the form that shifts by a register
// without tying up the count register (BMI2), where the processor has it.
// Both forms give the same bytes; tests set this to run each of them.
extern bool huffBmi2;
