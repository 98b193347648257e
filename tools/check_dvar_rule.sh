#!/usr/bin/env bash
# Keeps the dvar rule of the README: a module reads the dvars it uses through
# the records it keeps (Dvar_GetBool, Dvar_GetInt, Dvar_GetFloat,
# Dvar_GetString, Dvar_GetVector), never by looking a dvar up by name on every
# call, and keeps no null-safe reader of its own that repeats a default.
#
#   tools/check_dvar_rule.sh [source root]
#
# Refuses, in the engine's sources (everything outside tests/, bench/, fuzz/,
# tools/, sample/ and build trees; the dvar module universal/dvar* itself is
# not looked at):
# - a Dvar_Lookup* call without a "by name:" comment on its line or the line
#   before, which says why the dvar can only be found by its name (a console
#   command, a name a script or a caller gives, a dvar that scripts make);
# - a record tested for null and read in the same expression
#   ("dvar ? dvar->current.value : 1.0f", "dvar ? Dvar_GetFloat(dvar) : 1.0f"):
#   Dvar_Get* read a record that is not
#   declared yet as false, 0 or "", so a default is written only where the
#   dvar is declared.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"
mapfile -d '' files < <(find . \( -path ./build -o -path './build-*' -o -path ./.git -o -path ./tests -o -path ./bench \
  -o -path ./fuzz -o -path ./tools -o -path ./sample -o -path './universal/dvar*' \) -prune \
  -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
status=0
if [ ${#files[@]} -gt 0 ]; then
  if ! awk '
    FNR == 1 { previous = "" }
    /Dvar_Lookup[A-Za-z]*\(/ && $0 !~ /by name:/ && previous !~ /by name:/ {
      printf "%s:%d: dvar looked up by name without a \"by name:\" reason: %s\n", FILENAME, FNR, $0
      bad = 1
    }
    { previous = $0 }
    END { exit bad }' "${files[@]}"; then
    status=1
  fi
  if grep -nP '(\b[A-Za-z_][A-Za-z_0-9]*(?:(?:\.|->)[A-Za-z_][A-Za-z_0-9]*)*) *\? *(?:\1->current\.|Dvar_Get[A-Za-z]*\( *\1 *\))' \
    "${files[@]}"; then
    echo "check_dvar_rule: the lines above keep a null-safe reader of their own; read the record with Dvar_Get*" >&2
    status=1
  fi
fi
if [ $status -ne 0 ]; then
  echo "check_dvar_rule: read dvars through the records their modules keep (README, Header rules: Dvars)" >&2
else
  echo "check_dvar_rule: every dvar is read through its record"
fi
exit $status
