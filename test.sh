#!/bin/sh
# ./test.sh: installs what is missing, builds, and runs every test, once in a
# Release build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -u
cd "$(dirname "$0")"
scripts/install-deps.sh || exit 1
jobs=$(nproc)
status=0
run_suite() {
  dir=$1; shift
  echo "== $dir"
  cmake -S . -B "$dir" "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" || return 1
  (cd "$dir" && ctest --output-on-failure -j"$jobs")
}
run_suite build -DCMAKE_BUILD_TYPE=Release || status=1
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBO_SANITIZE=ON || status=1
[ $status -eq 0 ] && echo "All tests passed." || echo "Some tests FAILED."
exit $status
