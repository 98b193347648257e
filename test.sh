#!/usr/bin/env bash
# Installs what is missing, builds the server and every test, and runs the
# tests through CTest.  Then the sanitizer stage: the whole suite again,
# built with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/, and every fuzz target for IRONMARCH_FUZZ_SECONDS (default
# 20) seconds, the targets side by side across the cores.
# IRONMARCH_SKIP_SANITIZE=1 skips the sanitizer stage (CI always runs it).
set -euo pipefail
cd "$(dirname "$0")"
# Private headers (*_local.h) stay inside their folder and its tests.
tools/check_private_headers.sh
source tools/deps.sh
ironmarch_install_deps "${IRONMARCH_PACKAGES[@]}" "${IRONMARCH_BENCH_PACKAGES[@]}" "${IRONMARCH_CHECK_PACKAGES[@]}"
# Every source is in the house style (.clang-format), judged by the pinned formatter.
tools/check_format.sh
# Dvars are read through the records their modules keep (README, Header rules).
tools/check_dvar_rule.sh
# The README's layout table and list of private headers name what the tree holds.
tools/check_readme_layout.sh
jobs=$(ironmarch_configure build)
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" </dev/null

if [ "${IRONMARCH_SKIP_SANITIZE:-0}" = "1" ]; then
  echo "test.sh: sanitizer stage skipped (IRONMARCH_SKIP_SANITIZE=1)"
  exit 0
fi
jobs=$(ironmarch_configure_sanitize build-sanitize)
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" </dev/null
fuzz/run.sh all "${IRONMARCH_FUZZ_SECONDS:-20}"
