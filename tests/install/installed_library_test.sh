#!/usr/bin/env bash
# Installs the library from a build tree, builds the example program against the installed
# package (find_package(meldrix)), and checks that it converts songs in memory to the same bytes
# as the program writes.
# Usage: installed_library_test.sh SOURCE_DIR BUILD_DIR MELDRIX_EXECUTABLE
set -euo pipefail
source_dir=$1 build_dir=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" > /dev/null
cmake -S "$source_dir/examples/library" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/build" > /dev/null

for song in "$source_dir"/examples/*.zuno; do
    "$program" "$song" "$work/program.mid" > /dev/null
    "$work/build/convert_in_memory" "$song" "$work/library.mid"
    cmp "$work/program.mid" "$work/library.mid"
    echo "$(basename "$song"): the same $(stat -c %s "$work/library.mid") bytes"
done
