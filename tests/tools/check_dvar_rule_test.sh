#!/usr/bin/env bash
# The dvar-rule check on a small made tree: reads through records pass, a
# lookup by name with its reason passes, a lookup by name without one and a
# null-safe reader that repeats a default are refused; tests and the dvar
# module itself are not looked at.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check_dvar_rule.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree"/alpha "$tree"/universal "$tree"/tests/alpha
printf 'float Alpha_Speed() { return Dvar_GetFloat(alpha_speed); }\n' >"$tree"/alpha/al_speed.cpp
printf '// by name: the console command names it\nconst DvarRecord *d = Dvar_Lookup(Cmd_Argument(1));\n' >"$tree"/alpha/al_cmds.cpp
printf 'int x = Dvar_LookupInt("alpha_x");  // by name: made by scripts\n' >"$tree"/alpha/al_script.cpp
printf 'float Dvar_LookupFloat(const char *name) { const DvarRecord *d = Dvar_Lookup(name); return d ? d->current.value : 0.0f; }\n' >"$tree"/universal/dvar.cpp
printf 'float f = Dvar_LookupFloat("alpha_speed");\n' >"$tree"/tests/alpha/al_test.cpp
"$check" "$tree" >/dev/null 2>&1 || { "$check" "$tree"; echo "a tree that keeps the rule was refused" >&2; exit 1; }

# expect_refused <file> <line of C++> <what>: the check refuses the tree
# with the file in it, naming its line, and the file goes again.
expect_refused() {
  printf '%s\n' "$2" >"$tree/alpha/$1"
  if "$check" "$tree" >"$tree/out" 2>&1; then
    echo "$3 was not refused" >&2
    exit 1
  fi
  grep -q "$1:1" "$tree/out" || { cat "$tree/out" >&2; exit 1; }
  rm "$tree/alpha/$1"
}
expect_refused al_rate.cpp 'float Alpha_Rate() { return Dvar_LookupFloat("alpha_rate"); }' \
  "a lookup by name without a reason"
expect_refused al_scale.cpp 'float Alpha_Scale() { return alphaDvars.scale ? alphaDvars.scale->current.value : 1.0f; }' \
  "a null-safe reader with its own default"
expect_refused al_spin.cpp 'float Alpha_Spin() { return alpha_spin ? Dvar_GetFloat(alpha_spin) : 3.0f; }' \
  "a null test in front of Dvar_Get* with its own default"

printf 'bool On(int n) { return n < 64 ? Dvar_GetBool(player_hand) : Dvar_GetBool(ai_hand); }\n' >"$tree"/alpha/al_pick.cpp
"$check" "$tree" >/dev/null 2>&1 || { "$check" "$tree"; echo "a choice between two records was refused" >&2; exit 1; }
echo "check_dvar_rule_test: passed"
