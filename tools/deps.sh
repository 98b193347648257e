#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing, and
# configures the build tree.  Sourced by run.sh and test.sh.
#
# The build and the tests run as many jobs at once as the machine has cores;
# IRONMARCH_JOBS=<n> (a whole number from 1 up) runs n instead, for example
# IRONMARCH_JOBS=4 ./test.sh.
set -euo pipefail

# ironmarch_jobs: IRONMARCH_JOBS when set, else the number of cores.
ironmarch_jobs() {
  local jobs="${IRONMARCH_JOBS:-}"
  if [ -z "$jobs" ]; then
    nproc 2>/dev/null || echo 2
    return 0
  fi
  if ! [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "IRONMARCH_JOBS must be a whole number from 1 to 9999, not \"$jobs\"" >&2
    return 1
  fi
  echo "$jobs"
}

IRONMARCH_PACKAGES=(cmake make g++ g++-multilib lib32z1-dev googletest ccache)
# The sanitizer and fuzzing build (test.sh's second stage, fuzz/run.sh) uses
# clang and its runtime, which carries the 32-bit ASan, UBSan and libFuzzer.
if [ "${IRONMARCH_SKIP_SANITIZE:-0}" != "1" ]; then
  IRONMARCH_PACKAGES+=(clang libclang-rt-14-dev)
fi

# The benchmarks' peers, run as programs of their own: Lua 5.4 for the script
# benchmarks, Bullet (64-bit, built with the host compiler) for the collision
# benchmark.  test.sh installs them before it configures, so that the bench
# target it configures runs every peer.
IRONMARCH_BENCH_PACKAGES=(lua5.4 libbullet-dev)

# The one formatter version that test.sh's format check (tools/check_format.sh)
# judges the sources with.
IRONMARCH_CHECK_PACKAGES=(clang-format-14)

# ironmarch_install_deps [packages...]: the build's packages when none are named.
ironmarch_install_deps() {
  local missing=()
  local pkg
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${IRONMARCH_PACKAGES[@]}")
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q </dev/null
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# ironmarch_configure_sanitize <build dir> [extra cmake args...]
# The clang build with ASan, UBSan and the fuzz targets: the whole test suite
# and fuzz/run.sh run from it.
ironmarch_configure_sanitize() {
  local dir="$1"; shift
  local jobs
  jobs=$(ironmarch_jobs) || return 1
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-clang.cmake -DIRONMARCH_SANITIZE=ON \
    -DIRONMARCH_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" "$@" >/dev/null
  echo "$jobs"
}

# ironmarch_configure <build dir> [extra cmake args...]
ironmarch_configure() {
  local dir="$1"; shift
  local jobs
  jobs=$(ironmarch_jobs) || return 1
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake "$@" >/dev/null
  echo "$jobs"
}
