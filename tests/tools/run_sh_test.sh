#!/usr/bin/env bash
# run.sh on a made tree whose dependency set-up, cmake and programs only
# record what they were asked: with no arguments it writes the sample
# installation into build/sample/ and starts a free-for-all match on mp_sample
# inside it; with arguments it runs the server with exactly those.
set -euo pipefail
source_run="$(cd "$(dirname "$0")/../.." && pwd)/run.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/tools" "$tree/build" "$tree/bin"
cp "$source_run" "$tree/run.sh"
cat >"$tree/tools/deps.sh" <<'STUB'
ironmarch_install_deps() { :; }
ironmarch_configure() { echo 1; }
STUB
printf '#!/usr/bin/env bash\necho "cmake $*" >>"%s/log"\n' "$tree" >"$tree/bin/cmake"
printf '#!/usr/bin/env bash\nmkdir -p "$1"\necho "sample $*" >>"%s/log"\n' "$tree" >"$tree/build/ironmarch_sample"
printf '#!/usr/bin/env bash\necho "server in $PWD: $*" >>"%s/log"\n' "$tree" >"$tree/build/ironmarch_mp"
chmod +x "$tree/bin/cmake" "$tree/build/ironmarch_sample" "$tree/build/ironmarch_mp"

expect_log() {
  if [ "$(cat "$tree/log")" != "$1" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$1" "$(cat "$tree/log")" >&2
    exit 1
  fi
  rm "$tree/log"
}

PATH="$tree/bin:$PATH" "$tree/run.sh" </dev/null
root=$(cd "$tree" && pwd)
expect_log "cmake --build build -j1 --target ironmarch_mp ironmarch_sample
sample build/sample
server in $root/build/sample: +set fs_basepath $root/build/sample +set g_gametype dm +map mp_sample"

PATH="$tree/bin:$PATH" "$tree/run.sh" +set sv_maxclients 16 +map mp_other </dev/null
expect_log "cmake --build build -j1 --target ironmarch_mp
server in $root: +set sv_maxclients 16 +map mp_other"
