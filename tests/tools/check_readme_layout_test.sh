#!/usr/bin/env bash
# The README-layout check on a small made tree: a tree whose README names every
# folder, source and private header passes; an unnamed folder, an unnamed
# source, a source only a bare module prefix covers, a private header missing
# from the list and a listed header that is gone are each refused.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check_readme_layout.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree"/alpha "$tree"/beta "$tree"/tests "$tree"/build/alpha
printf 'set(ENGINE_FOLDERS alpha\n    beta)\n' >"$tree"/CMakeLists.txt
touch "$tree"/alpha/al_main.cpp "$tree"/alpha/al_local.h "$tree"/beta/be_one.cpp "$tree"/beta/be_two.cpp "$tree"/build/alpha/gen.cpp
write_readme() {
  cat >"$tree"/README.md <<EOR
| folder | subsystem |
| --- | --- |
| \`alpha/\` | alpha (\`al_*\`): its start (\`al_main.cpp\`) |
| \`beta/\` | beta, all of it (\`be_*.cpp\`) |
| \`tests/\` | tests |

Private headers: \`alpha/al_local.h\`$1.

EOR
}
write_readme ""
"$check" "$tree" >/dev/null 2>&1 || { "$check" "$tree"; echo "a true README was refused" >&2; exit 1; }

expect_refused() {
  local what=$1 needle=$2
  if "$check" "$tree" >"$tree/out" 2>&1; then
    echo "not refused: $what" >&2
    exit 1
  fi
  grep -q "$needle" "$tree/out" || { cat "$tree/out" >&2; echo "wrong complaint for: $what" >&2; exit 1; }
}

mkdir "$tree"/gamma
expect_refused "a folder without a row" "gamma/ has no row"
rmdir "$tree"/gamma

touch "$tree"/alpha/al_frame.cpp
expect_refused "a source only the module prefix covers" "alpha/al_frame.cpp is named in no row"
rm "$tree"/alpha/al_frame.cpp

touch "$tree"/beta/be_local.h
expect_refused "a private header missing from the list" "beta/be_local.h is missing"
rm "$tree"/beta/be_local.h

write_readme ", \`beta/be_local.h\`"
expect_refused "a listed header that is not in the tree" "lists beta/be_local.h"
echo "check_readme_layout_test: passed"
