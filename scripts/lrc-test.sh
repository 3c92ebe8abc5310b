#!/usr/bin/env bash
# The .lrc files read by real readers: Debian's ffmpeg and six npm packages (tests/lrc, pinned by
# its package-lock.json) read the program's .lrc of a song with stanza breaks, brackets, angle
# brackets and control bytes. What is missing is installed first.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(ffmpeg cmake ninja-build pkg-config libuchardet-dev)
command -v npm >/dev/null || packages+=(nodejs npm)
scripts/install-deps.sh "${packages[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELDRIX_TESTS=OFF >/dev/null
cmake --build build/release --target MELDRIX
# The readers as the lock file pins them, installed again only when the lock file changes.
if [[ ! tests/lrc/node_modules/.package-lock.json -nt tests/lrc/package-lock.json ]]; then
    (cd tests/lrc && npm ci --no-audit --no-fund --loglevel=error)
fi
MELDRIX="$PWD/build/release/MELDRIX" node --test tests/lrc/
