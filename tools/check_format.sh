#!/usr/bin/env bash
# Refuses C++ sources that the house style (.clang-format) would change.
# The formatter is one pinned version, clang-format 14 (installed by
# tools/deps.sh), so that every machine judges the same way.
#
#   tools/check_format.sh [source root]
#
# Prints the formatter's complaints and exits 1 when any file would change.
# Build trees (build/, build-*/) and fuzz corpora are not looked at.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"
format=${IRONMARCH_CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check_format: $format not found (tools/deps.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(find . \( -path ./build -o -path './build-*' -o -path ./.git -o -path ./fuzz/corpus \) -prune \
  -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#files[@]} -eq 0 ] && exit 0
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc 2>/dev/null || echo 2)" "$format" --dry-run -Werror --style=file \
  || status=1
if [ $status -ne 0 ]; then
  echo "check_format: files above are not formatted; run: $format -i --style=file <file>" >&2
fi
[ $status -eq 0 ] && echo "check_format: every source is formatted"
exit $status
