#!/usr/bin/env bash
# The format check on a small made tree: a formatted source passes, a source
# the house style would change is refused, and build trees are not looked at.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
check="$top/tools/check_format.sh"
command -v "${IRONMARCH_CLANG_FORMAT:-clang-format-14}" >/dev/null || { echo "check_format_test: no formatter" >&2; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

cp "$top/.clang-format" "$tree/"
mkdir -p "$tree"/alpha "$tree"/build/alpha "$tree"/build-sanitize
printf 'int Alpha_Add(int a, int b)\n{\n    const int sum = a + b;\n    return sum;\n}\n' >"$tree"/alpha/al_add.cpp
# Build trees hold generated sources that are not ours to format.
printf 'int  x ;\n' >"$tree"/build/alpha/gen.cpp
printf 'int  x ;\n' >"$tree"/build-sanitize/gen.h
"$check" "$tree" >/dev/null 2>&1 || { "$check" "$tree"; echo "formatted tree refused" >&2; exit 1; }

# A long error text stays whole on its line: the style does not break string literals.
printf 'void Alpha_Fail()\n{\n    Alpha_Error(\n        "%s");\n    Alpha_Stop();\n}\n' "$(printf 'x%.0s' $(seq 1 130))" >"$tree"/alpha/al_fail.cpp
"$check" "$tree" >/dev/null 2>&1 || { echo "a long string literal was judged unformatted" >&2; exit 1; }

printf 'int Alpha_Sub(int a,int b){return a-b;}\n' >"$tree"/alpha/al_sub.cpp
if "$check" "$tree" >/dev/null 2>"$tree/out"; then
  echo "unformatted source not refused" >&2
  exit 1
fi
grep -q 'al_sub.cpp' "$tree/out" || { cat "$tree/out" >&2; exit 1; }
echo "check_format_test: passed"
