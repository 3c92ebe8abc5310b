#!/usr/bin/env bash
# Builds the browser page into build/web (make web): index.html, its scripts and stylesheet, the
# library compiled to WebAssembly (meldrix.js, meldrix.wasm) with Debian's Emscripten, and what
# the page plays songs with: spessasynth_lib (npm, pinned by web/package-lock.json) and Debian's
# TimGM6mb General MIDI sound set compressed to SF3; jschardet and fflate (npm) for the code page
# guesser and the zip; the service worker that keeps all of it for use offline, and the app's
# manifest and icons. What is missing is installed first. The page loads nothing from elsewhere;
# serve the folder with scripts/serve.sh (make serve).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(emscripten cmake ninja-build timgm6mb-soundfont sf3convert)
command -v npm >/dev/null || packages+=(nodejs npm)
scripts/install-deps.sh "${packages[@]}"

# Emscripten's JavaScript optimiser needs acorn, which Debian installs under /usr/share/nodejs: a
# Node.js that does not come from Debian does not look there by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The player's modules, installed again only when the lock file changes.
if [[ ! web/node_modules/.package-lock.json -nt web/package-lock.json ]]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi

emcmake cmake -S web -B build/web-build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELDRIX_WEB_OUTPUT="$PWD/build/web" >/dev/null
cmake --build build/web-build -j "$(nproc)"
echo "The page is in build/web; make serve serves it on http://127.0.0.1:8000/"
