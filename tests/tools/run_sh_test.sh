#!/usr/bin/env bash
# run.sh on a made tree whose dependency set-up, cmake and programs only
# record what they were asked: it writes the sample installation into
# build/sample/ and starts the server inside it, on the sample's defaults
# followed by the given arguments, with +map mp_sample unless they start a
# map; asked to print, it runs nothing and prints the folder and the command
# line.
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
defaults="+set fs_basepath $root/build/sample +set useFastFile 1 +set g_gametype dm"
expect_log "cmake --build build -j1 --target ironmarch_mp ironmarch_sample
sample build/sample
server in $root/build/sample: $defaults +map mp_sample"

PATH="$tree/bin:$PATH" "$tree/run.sh" +set sv_maxclients 16 +map mp_sample_yard </dev/null
expect_log "cmake --build build -j1 --target ironmarch_mp ironmarch_sample
sample build/sample
server in $root/build/sample: $defaults +set sv_maxclients 16 +map mp_sample_yard"

for starts in +devmap +map_rotate; do
  PATH="$tree/bin:$PATH" "$tree/run.sh" +set g_gametype tdm "$starts" </dev/null
  expect_log "cmake --build build -j1 --target ironmarch_mp ironmarch_sample
sample build/sample
server in $root/build/sample: $defaults +set g_gametype tdm $starts"
done

# A setting alone keeps the default map.
PATH="$tree/bin:$PATH" "$tree/run.sh" +set sv_hostname "two words" </dev/null
expect_log "cmake --build build -j1 --target ironmarch_mp ironmarch_sample
sample build/sample
server in $root/build/sample: $defaults +set sv_hostname two words +map mp_sample"

printed=$(IRONMARCH_RUN_PRINT=1 PATH="$tree/bin:$PATH" "$tree/run.sh" +set sv_hostname "two words" </dev/null)
expected="$root/build/sample
$root/build/ironmarch_mp
+set
fs_basepath
$root/build/sample
+set
useFastFile
1
+set
g_gametype
dm
+set
sv_hostname
two words
+map
mp_sample"
if [ "$printed" != "$expected" ] || [ -e "$tree/log" ]; then
  printf 'expected the print:\n%s\ngot:\n%s\n' "$expected" "$printed" >&2
  exit 1
fi
