#!/usr/bin/env bash
# Keeps the README's source layout true against the tree.
# - Every top-level folder of the tree (but build trees and dot folders) has
#   a row in the layout table ("| `<folder>/` | … |").
# - Every source file (.cpp, .c) of a subsystem folder (one that CMakeLists.txt
#   gathers into the engine) is named in its folder's row, by its file name,
#   or matches a pattern the row states in backticks that ends in ".cpp"
#   (`phys_dynent*.cpp`); a bare module prefix such as `g_*` names no file.
# - The private headers: every "*_local.h" of the tree is on the README's
#   "Private headers" list, and every header on that list exists.
#
#   tools/check_readme_layout.sh [source root]
#
# Prints one line per fault and exits 1 when there is any.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"
readme=README.md
status=0
fault() {
  echo "check_readme_layout: $*" >&2
  status=1
}

# The text of a folder's row, or nothing.
row_of() { grep -E "^\| \`$1/\` \|" "$readme" || true; }

for dir in */; do
  dir=${dir%/}
  case $dir in build | build-*) continue ;; esac
  [ -n "$(row_of "$dir")" ] || fault "the folder $dir/ has no row in the layout table"
done

engine_folders=$(sed -n '/^set(ENGINE_FOLDERS/,/)/p' CMakeLists.txt | sed 's/set(ENGINE_FOLDERS//; s/)//' | tr -s ' \n' '\n' | grep -v '^$')
for folder in $engine_folders; do
  row=$(row_of "$folder")
  [ -n "$row" ] || continue
  # The row's patterns: backticked words with a '*' that end in .cpp.
  mapfile -t patterns < <(grep -oE '`[^`]*\*[^`]*\.cpp`' <<<"$row" | tr -d '`')
  while IFS= read -r -d '' file; do
    name=${file##*/}
    relative=${file#"$folder"/}
    if grep -qF "\`$name\`" <<<"$row" || grep -qF "\`$relative\`" <<<"$row" || grep -qF "\`$folder/$relative\`" <<<"$row"; then
      continue
    fi
    covered=0
    for pattern in "${patterns[@]}"; do
      pattern=${pattern#"$folder"/}
      # shellcheck disable=SC2053
      if [[ $name == $pattern || $relative == $pattern ]]; then
        covered=1
        break
      fi
    done
    [ $covered -eq 1 ] || fault "$file is named in no row of the layout table"
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)
done

# The private-header list: the paragraph that begins "Private headers".
listed=$(sed -n '/^Private headers/,/^$/p' "$readme" | grep -oE '`[^`]*_local\.h`' | tr -d '`' | sort -u)
while IFS= read -r header; do
  header=${header#./}
  grep -qxF "$header" <<<"$listed" || fault "$header is missing from the README's list of private headers"
done < <(find . \( -path ./build -o -path './build-*' -o -path ./.git -o -path ./tests -o -path ./bench -o -path ./fuzz \) \
  -prune -o -type f -name '*_local.h' -print | sort)
while IFS= read -r header; do
  [ -z "$header" ] || [ -f "$header" ] || fault "the README lists $header, which is not in the tree"
done <<<"$listed"

[ $status -eq 0 ] && echo "check_readme_layout: the layout table and the private headers are true"
exit $status
