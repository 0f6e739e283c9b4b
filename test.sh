#!/usr/bin/env bash
# Sets up the machine, builds every preset and runs the whole test suite: unit tests under ASan and
# UBSan, short fuzz runs, the unit tests of the mipsel (target) build under emulation, then the lab's
# own checks and its scenarios on the release build (which builds what the lab installs, no tests). Exits non-zero when anything failed, after a last
# section naming every failed step and test (a log's tail then tells the whole story). Each phase
# ends with its wall time and the CPU time the whole machine spent meanwhile (user + system).
set -uo pipefail
cd "$(dirname "$0")"
[ "$(id -u)" -eq 0 ] || { echo "test.sh: needs root (it installs packages, and the lab uses namespaces and mounts)" >&2; exit 1; }
jobs=$(nproc)
failed=0
what_failed=()
phase_times=()

# The machine's CPU seconds so far (user and system, every core), from /proc/stat.
cpu_seconds() {
  local hz
  hz=$(getconf CLK_TCK)
  awk -v hz="$hz" '/^cpu /{printf "%d %d\n", ($2+$3)/hz, ($4+$7+$8)/hz}' /proc/stat
}

# Runs CMD as the phase NAME and records its times; returns CMD's status.
phase() {
  local name=$1 start user0 sys0 user1 sys1 rc
  shift
  start=$SECONDS
  read -r user0 sys0 < <(cpu_seconds)
  "$@"
  rc=$?
  read -r user1 sys1 < <(cpu_seconds)
  phase_times+=("$(printf '%-14s wall %5d s  cpu %6d s (user %d, system %d)' "$name" \
    $((SECONDS - start)) $((user1 - user0 + sys1 - sys0)) $((user1 - user0)) $((sys1 - sys0)))")
  echo "=== ${phase_times[-1]}"
  return $rc
}

build() {
  cmake --preset "$1" >"build-$1.log" 2>&1 && cmake --build --preset "$1" -j"$jobs" >>"build-$1.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then tail -n 60 "build-$1.log"; echo "build of preset $1 failed"; fi
  return $rc
}

# The cases that failed in the last ctest run of preset $1, among them those of binaries run whole.
failed_cases() {
  local dir=build/$1/Testing/Temporary
  {
    cut -d: -f2- "$dir/LastTestsFailed.log"
    grep -o '^\[  FAILED  \] [^ ,]*\.[^ ,]*' "$dir/LastTest.log" | cut -c14-
  } 2>/dev/null | sort -u | tr '\n' ' '
}

# Runs the tests of preset $1 with ctest's further options; a failure is noted, not fatal.
run_tests() {
  local preset=$1
  shift
  echo "=== tests: $preset $*"
  if ! ctest --preset "$preset" --timeout 900 "$@"; then
    failed=1
    what_failed+=("tests of preset $preset: $(failed_cases "$preset")")
  fi
}

# A lab scenario mostly waits on its peers and timers (about a tenth of a core on average, its boot
# a burst), so four run per core; ctest starts no new one while the load average is above twice the
# cores (a lab's namespaces and short-lived commands add about half a point each).
lab_jobs=$((jobs * 4))
lab_load=$((jobs * 2))

phase setup scripts/setup.sh || exit 1
for preset in dev fuzz mipsel release; do
  mkdir -p build
  phase "build $preset" build "$preset" || exit 1
done
rm -f build-*.log

phase "tests dev" run_tests dev -j"$jobs"
phase "tests fuzz" run_tests fuzz -j"$jobs"
phase "tests mipsel" run_tests mipsel -j"$jobs"
# The root file system's listing is long and says nothing a failure would not.
quietly() { "$@" >/dev/null; }
if ! phase "mipsel rootfs" quietly scripts/mipsel-rootfs.sh; then
  failed=1
  what_failed+=("scripts/mipsel-rootfs.sh")
fi
phase "tests release" run_tests release -j"$jobs" -LE '^lab$'
phase "lab" run_tests release -j"$lab_jobs" --test-load "$lab_load" -L '^lab$'
echo "=== times"
printf '%s\n' "${phase_times[@]}"
if [ $failed -ne 0 ]; then
  echo "=== failed"
  printf '%s\n' "${what_failed[@]}"
fi
exit $failed
