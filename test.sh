#!/usr/bin/env bash
# Installs what is missing, builds the server and every test, and runs the
# tests through CTest.  IRONMARCH_SANITIZE=1 builds with ASan and UBSan into
# build-sanitize instead.
set -euo pipefail
cd "$(dirname "$0")"
# Private headers (*_local.h) stay inside their folder and its tests.
tools/check_private_headers.sh
source tools/deps.sh
ironmarch_install_deps
if [ "${IRONMARCH_SANITIZE:-0}" = "1" ]; then
  dir=build-sanitize
  jobs=$(ironmarch_configure "$dir" -DIRONMARCH_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
else
  dir=build
  jobs=$(ironmarch_configure "$dir")
fi
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure -j"$jobs" </dev/null
