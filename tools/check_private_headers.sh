#!/usr/bin/env bash
# Checks which headers cross folders.
# - A folder's private header (<folder>/<name>_local.h) is included only from
#   that folder: its own sources, its tests (tests/<folder>/), its white-box
#   benchmarks (bench/<folder>_*.cpp) and its fuzz targets
#   (fuzz/<folder>_*.cpp); every other folder, tests/support/ and other
#   benchmarks go through the folder's public headers.
# - Of a subsystem folder's other headers, another folder includes only the
#   entry header <folder>/<folder>.h, any header of universal/, network/ and
#   filesystem/ (one public header per module), and the headers the README
#   names on its "- Other public headers:" line.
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

# The subsystem folders: the headers of any other top folder (tests/, tools/,
# bench/, fuzz/) are not judged by the second rule.
subsystems=" universal filesystem network server database script collision animation playersim game vehicles ai physics physobjects effects online "
per_module=" universal network filesystem "
# The headers the README names as public besides the entry headers.
public_named=" $( [ -f README.md ] && awk '/^- Other public headers:/ {on = 1} on && /^$/ {exit} on && /^- / && !/^- Other public headers:/ {exit} on {print}' README.md |
  grep -oE '`[a-z]+/[A-Za-z0-9_]+\.h`' | tr -d '`' | tr '\n' ' ' || true) "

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

private_failures=$failures
while IFS= read -r match; do
  file=${match%%:*}
  rest=${match#*:}
  line=${rest%%:*}
  text=${rest#*:}
  file=${file#./}
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
  target=$(normalize "$header")
  folder=${target%%/*}
  case $subsystems in *" $folder "*) ;; *) continue ;; esac
  case $per_module in *" $folder "*) continue ;; esac
  case $target in */*_local.h | "$folder/$folder.h") continue ;; esac
  case $public_named in *" $target "*) continue ;; esac
  [ "$folder" = "$(owner_of "$file")" ] && continue
  echo "$file:$line: includes $header, which is neither $folder/$folder.h nor named public in the README" >&2
  failures=$((failures + 1))
done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' \
           --exclude-dir=.git --exclude-dir=build --exclude-dir='build-*' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/[^"]*\.h"' . || true)

if [ "$private_failures" -gt 0 ]; then
  echo "check_private_headers: $private_failures include(s) of another folder's *_local.h; move what is needed to its public header" >&2
fi
if [ "$failures" -gt "$private_failures" ]; then
  echo "check_private_headers: $((failures - private_failures)) include(s) of a header that is not public; include the entry header or name the header on the README's \"Other public headers\" line" >&2
fi
[ "$failures" -gt 0 ] && exit 1
echo "check_private_headers: no private header is included from another folder, and only public headers cross folders"
