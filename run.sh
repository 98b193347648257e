#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it with the given
# command line, for example: ./run.sh +set sv_maxclients 16 +map mp_airfield
#
# With no arguments it also builds ironmarch_sample, writes the sample
# installation (from sample/) into build/sample/ and starts a free-for-all
# match on its map there: +set fs_basepath build/sample +set g_gametype dm
# +map mp_sample.  The server reads zone files
# below its working folder, so it runs inside build/sample/.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
ironmarch_install_deps
jobs=$(ironmarch_configure build)
if [ $# -gt 0 ]; then
  cmake --build build -j"$jobs" --target ironmarch_mp
  exec build/ironmarch_mp "$@"
fi
cmake --build build -j"$jobs" --target ironmarch_mp ironmarch_sample
build/ironmarch_sample build/sample
cd build/sample
exec ../ironmarch_mp +set fs_basepath "$PWD" +set g_gametype dm +map mp_sample
