#!/usr/bin/env bash
# The everyday check (make check): builds the library, the program and their tests in build/check
# and runs the unit and end-to-end tests, warnings as errors. A few minutes on a fresh clone; the
# whole suite (sanitizers, Windows under wine, clang with libc++, fuzzing, the browser page) is
# make test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh g++ make cmake ninja-build pkg-config libuchardet-dev libfluidsynth-dev libsndfile1-dev timgm6mb-soundfont libgtest-dev python3 python3-mido util-linux bsdutils
jobs=$(nproc)
cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELDRIX_WERROR=ON >/dev/null
cmake --build build/check -j "$jobs"
ctest --test-dir build/check --output-on-failure -j "$jobs"
