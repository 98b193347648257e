#!/usr/bin/env bash
# The build's job count (tools/deps.sh): the number of cores, or
# IRONMARCH_JOBS when it is a whole number from 1 up; anything else is
# refused with a message, and the configure step that asks for it fails.
set -euo pipefail
source "$(cd "$(dirname "$0")/../.." && pwd)/tools/deps.sh"

fail() {
  echo "deps_sh_test: $*" >&2
  exit 1
}

[ "$(unset IRONMARCH_JOBS; ironmarch_jobs)" = "$(nproc)" ] || fail "without IRONMARCH_JOBS: not the number of cores"
for jobs in 1 4 9999; do
  [ "$(IRONMARCH_JOBS=$jobs ironmarch_jobs)" = "$jobs" ] || fail "IRONMARCH_JOBS=$jobs not taken"
done
for jobs in 0 -2 x 3x 10000 " 4"; do
  if message=$(IRONMARCH_JOBS=$jobs ironmarch_jobs 2>&1); then
    fail "IRONMARCH_JOBS=\"$jobs\" taken as $message"
  fi
  case "$message" in
    *"IRONMARCH_JOBS must be a whole number"*) ;;
    *) fail "IRONMARCH_JOBS=\"$jobs\": no message, got \"$message\"" ;;
  esac
done
# The configure step hands the count on, and fails on a refused one before
# running cmake.
cmake() { :; }
[ "$(IRONMARCH_JOBS=3 ironmarch_configure build-none)" = 3 ] || fail "ironmarch_configure does not give IRONMARCH_JOBS"
if (IRONMARCH_JOBS=x ironmarch_configure build-none >/dev/null 2>&1); then
  fail "ironmarch_configure runs with a refused IRONMARCH_JOBS"
fi
echo "deps_sh_test: passed"
