#!/usr/bin/env bash
# The browser page's test: builds the page (scripts/web.sh) and the program, serves the page on a
# free port of 127.0.0.1, and runs tests/web in headless Chromium (Debian's) driven by
# puppeteer-core (npm): the page must write the program's bytes, convert a collection, play a
# song in its karaoke view, and keep its memory. Screenshots go to build/web-test.
#   scripts/web-test.sh                 the test
#   scripts/web-test.sh tests/web/X.test.mjs ...   only these of its files
#   scripts/web-test.sh --update-docs   the test, then the screenshots copied to docs/web-page.png,
#                                       docs/web-karaoke.png (the karaoke view, full screen),
#                                       docs/web-queue.png (the queue) and docs/web-audience.png
#                                       (the audience's screen)
set -euo pipefail
cd "$(dirname "$0")/.."
output=build/web-test
mkdir -p "$output"

packages=(chromium python3 python3-mido pkg-config libuchardet-dev)
command -v npm >/dev/null || packages+=(nodejs npm)
scripts/install-deps.sh "${packages[@]}"

echo "== Building the page (build/web) and the program (build/release)"
scripts/web.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELDRIX_TESTS=OFF >/dev/null
cmake --build build/release --target MELDRIX

# puppeteer-core as the lock file pins it, installed again only when the lock file changes.
if [[ ! tests/web/node_modules/.package-lock.json -nt tests/web/package-lock.json ]]; then
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi

echo "== Serving build/web on 127.0.0.1"
source scripts/page-server.sh
serve_page "$output/server.log"

echo "== The page in headless Chromium (http://127.0.0.1:$port/)"
screenshot_to=""
[[ "${1:-}" == "--update-docs" ]] && mkdir -p docs && screenshot_to="$PWD/docs/web-page.png"
tests=("$@")
[[ ${#tests[@]} -eq 0 || "${1:-}" == "--update-docs" ]] && tests=(tests/web/*.test.mjs)
MELDRIX_PAGE_URL="http://127.0.0.1:$port/" MELDRIX_PAGE_FOLDER="$PWD/build/web" MELDRIX_PROGRAM="$PWD/build/release/MELDRIX" \
    MELDRIX_TEST_OUTPUT="$PWD/$output" MELDRIX_EXAMPLE="$PWD/examples/twinkle.zuno" \
    MELDRIX_SCREENSHOT_TO="$screenshot_to" node --test "${tests[@]}"
if [[ -n "$screenshot_to" ]]; then
    cp "$output/karaoke-full-screen.png" docs/web-karaoke.png
    cp "$output/queue.png" docs/web-queue.png
    cp "$output/audience.png" docs/web-audience.png
fi
echo "Screenshots: $output/page.png, $output/page-phone.png, $output/karaoke-full-screen.png, $output/karaoke-phone.png, $output/queue.png, $output/queue-next.png, $output/audience.png"
