#!/usr/bin/env bash
# Builds the fuzz targets (clang, -m32, ASan and UBSan, libFuzzer) and runs
# them, each from its working corpus fuzz/corpus/<target>/ and a fresh seed
# corpus written by the target itself.
#
#   fuzz/run.sh [target|all] [seconds]
#
# target: a name such as server_connectionless (the program fuzz_<name>), or
# "all" (the default); seconds: how long each target runs (default 60).
# Targets run concurrently, FUZZ_JOBS at a time (default: the number of
# cores).  An input that crashes, hangs or runs out of memory is left under
# fuzz/crashes/<target>/; the test suite (test_fuzz_regressions) runs every
# input kept there, so commit it with the fix.  Logs are kept in
# <build>/fuzz/logs/; the build tree is FUZZ_BUILD (default build-sanitize),
# built with IRONMARCH_JOBS jobs (default: the number of cores).
# Extra libFuzzer flags can be given in FUZZ_FLAGS.  Exits 1 when any target
# found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:-all}
seconds=${2:-60}
build=${FUZZ_BUILD:-build-sanitize}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

source tools/deps.sh
ironmarch_install_deps
ironmarch_configure_sanitize "$build" >/dev/null
if [ "$target" = all ]; then
  cmake --build "$build" -j"$(ironmarch_jobs)" --target fuzz_all
  mapfile -t targets < <(cd "$build/fuzz" && ls fuzz_* | sed -n 's/^fuzz_\(.*\)$/\1/p' | sort)
else
  cmake --build "$build" -j"$(ironmarch_jobs)" --target "fuzz_$target"
  targets=("$target")
fi

logs="$build/fuzz/logs"
mkdir -p "$logs"

run_one() {
  local name=$1 program="$build/fuzz/fuzz_$1"
  local corpus="fuzz/corpus/$name" seeds="$build/fuzz/seeds/$name" crashes="fuzz/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  rm -rf "$seeds" && mkdir -p "$seeds"
  IRONMARCH_FUZZ_SEEDS="$seeds" "$program" >/dev/null
  # The engine's console text is dropped (-close_fd_mask=3); libFuzzer and
  # the sanitizers still report on a copy of stderr.  The home folder is a fresh one, so that
  # nothing of the developer's own installation is read.
  local home
  home=$(mktemp -d)
  set +e
  HOME="$home" ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$root/$crashes/" ${FUZZ_FLAGS:-} \
    "$corpus" "$seeds" >"$logs/$name.log" 2>&1 </dev/null
  local status=$?
  set -e
  rm -rf "$home"
  local runs coverage
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$logs/$name.log" | tail -1)
  echo "$status" >"$logs/$name.status"
  if [ "$status" -eq 0 ]; then
    printf 'fuzz %-28s ok     %10s inputs  %s\n' "$name" "${runs:-?}" "${coverage:-}"
  else
    printf 'fuzz %-28s FAILED %10s inputs  %s  (see %s; input kept in %s/)\n' "$name" "${runs:-?}" \
      "${coverage:-}" "$logs/$name.log" "$crashes" >&2
    return 1
  fi
}

for name in "${targets[@]}"; do
  rm -f "$logs/$name.status"
done
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait || true
failed=0
for name in "${targets[@]}"; do
  if [ "$(cat "$logs/$name.status" 2>/dev/null || echo 1)" != 0 ]; then
    failed=1
  fi
done
exit $failed
