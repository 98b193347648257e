#!/usr/bin/env bash
# Installs what the build needs when any is missing, builds the server and
# ironmarch_sample, writes the sample installation (from sample/) into
# build/sample/ and starts the server on it, inside that folder (the server
# reads zone files below the folder it starts in).  Its command line is
#   +set fs_basepath <build/sample> +set useFastFile 1 +set g_gametype dm
# then the given arguments, then +map mp_sample unless the arguments start a
# map themselves (+map, +devmap or +map_rotate), for example:
#   ./run.sh +set sv_maxclients 16 +map mp_sample_yard
# IRONMARCH_RUN_PRINT=1 installs, builds and writes nothing: it prints the
# folder the server would start in and then its command line, one word a
# line.  IRONMARCH_JOBS sets the number of build jobs (tools/deps.sh).
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"
install="$root/build/sample"
server=("$root/build/ironmarch_mp" +set fs_basepath "$install" +set useFastFile 1 +set g_gametype dm "$@")
startsMap=0
for word in "$@"; do
  case "$word" in
    +map | +devmap | +map_rotate) startsMap=1 ;;
  esac
done
[ "$startsMap" = 1 ] || server+=(+map mp_sample)

if [ "${IRONMARCH_RUN_PRINT:-0}" = "1" ]; then
  printf '%s\n' "$install" "${server[@]}"
  exit 0
fi
source tools/deps.sh
ironmarch_install_deps
jobs=$(ironmarch_configure build)
cmake --build build -j"$jobs" --target ironmarch_mp ironmarch_sample
build/ironmarch_sample build/sample
cd "$install"
exec "${server[@]}"
