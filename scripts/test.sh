#!/usr/bin/env bash
# The whole test suite: installs what it needs, then builds and runs every test twice, once
# optimised and once under AddressSanitizer + UndefinedBehaviorSanitizer; then the Windows build's
# tests under wine, a build with clang and libc++, the fuzz targets briefly, the browser page in
# headless Chromium, and the .lrc files in real readers (ffmpeg and npm's). Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# run_suite BUILD_DIR TEST_REGEX CMAKE_ARGUMENTS...  (an empty regex runs every test)
run_suite() {
    local dir=$1 tests=$2; shift 2
    cmake -S . -B "$dir" -G Ninja -DMELDRIX_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${tests:+-R "$tests"}
}

echo "== Test suite (optimised build)"
run_suite build/test "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== Test suite (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp \
    run_suite build/asan "" -DCMAKE_BUILD_TYPE=Debug -DMELDRIX_SANITIZE=ON
echo "== The Windows build, under wine"
scripts/windows-test.sh
echo "== clang with libc++"
scripts/libcxx-test.sh
if [[ -x scripts/fuzz-smoke.sh ]]; then
    echo "== Fuzz smoke runs"
    scripts/fuzz-smoke.sh
fi
echo "== The browser page (headless Chromium)"
scripts/web-test.sh
echo "== The .lrc files in real readers (ffmpeg and npm's)"
scripts/lrc-test.sh
