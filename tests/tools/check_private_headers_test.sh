#!/usr/bin/env bash
# The private-header check on a small made tree: a folder's own sources and
# its tests, benchmarks and fuzz targets may include its *_local.h; another folder,
# tests/support/, another folder's tests and benchmarks may not.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check_private_headers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree"/alpha "$tree"/beta "$tree"/tests/alpha "$tree"/tests/support "$tree"/build/alpha "$tree"/bench "$tree"/fuzz
printf '#pragma once\n' >"$tree"/alpha/al_local.h
printf '#include "alpha/al_local.h"\n' >"$tree"/alpha/al_one.cpp
printf '#include "al_local.h"\n' >"$tree"/alpha/al_two.cpp
printf '#include "alpha/al_local.h"\n' >"$tree"/tests/alpha/al_test.cpp
printf '#include "alpha/al_local.h"\n' >"$tree"/bench/alpha_frame.cpp
printf '#include "alpha/al_local.h"\n' >"$tree"/fuzz/alpha_packets.cpp
# A build tree is not looked at.
printf '#include "alpha/al_local.h"\n' >"$tree"/build/alpha/copy.cpp
printf '#include "beta/beta.h"\n' >"$tree"/beta/be_one.cpp
"$check" "$tree" >/dev/null

expect_refused() {
  local file=$1 line=$2
  printf '%s\n' "$line" >"$tree/$file"
  if "$check" "$tree" >/dev/null 2>"$tree/out"; then
    echo "not refused: $line in $file" >&2
    exit 1
  fi
  grep -q "^$file:1: includes " "$tree/out" || { cat "$tree/out" >&2; exit 1; }
  rm "$tree/$file"
}
expect_refused beta/be_two.cpp '#include "alpha/al_local.h"'
expect_refused beta/be_two.h '  #  include <alpha/al_local.h>'
expect_refused beta/be_two.cpp '#include "../alpha/al_local.h"'
expect_refused tests/support/helper.cpp '#include "alpha/al_local.h"'
mkdir -p "$tree"/tests/beta
expect_refused tests/beta/be_test.cpp '#include "alpha/al_local.h"'
expect_refused bench/beta_frame.cpp '#include "alpha/al_local.h"'
expect_refused bench/frame.cpp '#include "alpha/al_local.h"'
expect_refused fuzz/beta_packets.cpp '#include "alpha/al_local.h"'
expect_refused fuzz/packets.cpp '#include "alpha/al_local.h"'
"$check" "$tree" >/dev/null

# Other headers of a subsystem folder: only the entry header, the per-module
# headers of universal/, network/ and filesystem/, and those the README names
# public cross folders.
mkdir -p "$tree"/server "$tree"/database "$tree"/universal "$tree"/tests/server
printf '#pragma once\n' >"$tree"/database/database.h
printf '#pragma once\n' >"$tree"/database/db_records.h
printf '#pragma once\n' >"$tree"/database/db_hidden.h
printf '#include "database/db_hidden.h"\n' >"$tree"/database/db_one.cpp
printf '#include "database/database.h"\n#include "universal/dvar.h"\n' >"$tree"/server/sv_one.cpp
printf '# Tree\n\n- Other public headers: `database/db_records.h` (the\n  asset records).\n- Next rule: `database/db_hidden.h` is not named here.\n' >"$tree"/README.md
printf '#include "database/db_records.h"\n' >"$tree"/server/sv_two.cpp
"$check" "$tree" >/dev/null
expect_refused server/sv_three.cpp '#include "database/db_hidden.h"'
expect_refused tests/server/sv_test.cpp '#include "database/db_hidden.h"'
rm "$tree"/README.md
expect_refused server/sv_three.cpp '#include "database/db_records.h"'
echo "check_private_headers_test: passed"
