#!/usr/bin/env bash
# Refuses a folder's private header (<folder>/<name>_local.h) included from
# outside that folder.  Only the folder's own sources, its tests
# (tests/<folder>/), its white-box benchmarks (bench/<folder>_*.cpp) and its
# fuzz targets (fuzz/<folder>_*.cpp) may include it; every other folder, tests/support/ and other benchmarks go
# through the folder's public headers (<folder>/<folder>.h and the per-module
# headers).
#
#   tools/check_private_headers.sh [source root]
#
# Prints one line per offending include and exits 1 when there is any.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"

# Resolves "a/./b/../c" to "a/c".
normalize() {
  local path=$1 part
  local -a parts=() out=()
  IFS=/ read -r -a parts <<<"$path"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) [ ${#out[@]} -gt 0 ] && unset 'out[${#out[@]}-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  local IFS=/
  echo "${out[*]}"
}

# The folder a source belongs to: its first path part, for tests/<folder>/
# the second, for bench/<folder>_<name>.cpp and fuzz/<folder>_<name>.cpp the
# folder its name begins with.
owner_of() {
  local path=$1 first rest
  first=${path%%/*}
  if [ "$first" = bench ] || [ "$first" = fuzz ]; then
    rest=${path#"$first"/}
    case $rest in
      */*) echo "$first" ;;
      *_*) echo "${rest%%_*}" ;;
      *) echo "$first" ;;
    esac
  elif [ "$first" = tests ]; then
    rest=${path#tests/}
    case $rest in
      */*) echo "${rest%%/*}" ;;
      *) echo tests ;;
    esac
  else
    echo "$first"
  fi
}

failures=0
while IFS= read -r match; do
  file=${match%%:*}
  rest=${match#*:}
  line=${rest%%:*}
  text=${rest#*:}
  file=${file#./}
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1/' <<<"$text")
  case $header in
    ./* | ../*) target=$(normalize "$(dirname "$file")/$header") ;;
    */*) target=$(normalize "$header") ;;
    *) target=$(normalize "$(dirname "$file")/$header") ;;
  esac
  folder=${target%%/*}
  if [ "$folder" != "$(owner_of "$file")" ]; then
    echo "$file:$line: includes $header, a private header of $folder/" >&2
    failures=$((failures + 1))
  fi
done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' \
           --exclude-dir=.git --exclude-dir=build --exclude-dir='build-*' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]*_local\.h[">]' . || true)

if [ "$failures" -gt 0 ]; then
  echo "check_private_headers: $failures include(s) of another folder's *_local.h; move what is needed to its public header" >&2
  exit 1
fi
echo "check_private_headers: no private header is included from another folder"
