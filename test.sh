#!/usr/bin/env bash
# Sets up the machine, builds every preset and runs the whole test suite: unit tests under ASan and
# UBSan, short fuzz runs, the unit tests of the mipsel (target) build under emulation, then the
# release build's unit tests and lab scenarios. Exits non-zero when anything failed, after a last
# section naming every failed step and test (a log's tail then tells the whole story).
set -uo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
failed=0
what_failed=()

scripts/setup.sh || exit 1

build() {
  cmake --preset "$1" >"build-$1.log" 2>&1 && cmake --build --preset "$1" -j"$jobs" >>"build-$1.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then tail -n 60 "build-$1.log"; echo "build of preset $1 failed"; fi
  return $rc
}

run_tests() {
  echo "=== tests: $1"
  if ! ctest --preset "$1" -j"$jobs" --timeout 900; then
    failed=1
    what_failed+=("tests of preset $1: $(tr '\n' ' ' <"build/$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)")
  fi
}

for preset in dev fuzz mipsel release; do
  mkdir -p build
  build "$preset" || exit 1
done
rm -f build-*.log

run_tests dev
run_tests fuzz
run_tests mipsel
if ! scripts/mipsel-rootfs.sh >/dev/null; then
  failed=1
  what_failed+=("scripts/mipsel-rootfs.sh")
fi
run_tests release
if [ $failed -ne 0 ]; then
  echo "=== failed"
  printf '%s\n' "${what_failed[@]}"
fi
exit $failed
