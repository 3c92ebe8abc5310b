#!/usr/bin/env bash
# The page's speed against the program's, side by side in one run (tests/web/bench.mjs): 300
# typical songs converted by `MELDRIX -j 1 --out-dir` and by the page in headless Chromium, and the
# longest task on the page's thread while a song of 2 million records converts. Builds what is
# missing first, as scripts/web-test.sh does. Exits 1 when the page is over 3 times the program's
# time, or holds its thread 0.3 s or more.
set -euo pipefail
cd "$(dirname "$0")/.."
output=build/web-bench
mkdir -p "$output"

packages=(chromium python3 pkg-config libuchardet-dev)
command -v npm >/dev/null || packages+=(nodejs npm)
scripts/install-deps.sh "${packages[@]}"
scripts/web.sh >/dev/null
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELDRIX_TESTS=OFF >/dev/null
cmake --build build/release --target MELDRIX >/dev/null
if [[ ! tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ]]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi

source scripts/page-server.sh
serve_page "$output/server.log"

MELDRIX_PAGE_URL="http://127.0.0.1:$port/" MELDRIX_PROGRAM="$PWD/build/release/MELDRIX" \
    MELDRIX_TEST_OUTPUT="$PWD/$output" MELDRIX_EXAMPLE="$PWD/examples/twinkle.zuno" node tests/web/bench.mjs
