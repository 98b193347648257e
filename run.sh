#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it with the given
# command line, for example: ./run.sh +set sv_maxclients 16 +map mp_airfield
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
ironmarch_install_deps
jobs=$(ironmarch_configure build)
cmake --build build -j"$jobs" --target ironmarch_mp
exec build/ironmarch_mp "$@"
