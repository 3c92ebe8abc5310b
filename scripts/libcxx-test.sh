#!/usr/bin/env bash
# A second Linux build, with clang and LLVM's libc++ in place of GCC's libstdc++ (the nearest to
# macOS this machine can test): it catches code that only libstdc++ accepts. Builds the library,
# the program, the tools and the test suite (GoogleTest built from Debian's googletest source
# against libc++ too, as a program cannot mix the two), then runs the unit and end-to-end tests.
# Installs what it needs when missing. Everything goes to build/libcxx.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(clang libc++-dev libc++abi-dev googletest cmake ninja-build pkg-config libuchardet-dev python3 python3-mido)
scripts/install-deps.sh "${packages[@]}"

build=$PWD/build/libcxx
libcxx=(-G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++)

echo "== GoogleTest with libc++ (build/libcxx/googletest)"
if [[ ! -f "$build/googletest-installed/lib/cmake/GTest/GTestConfig.cmake" ]]; then
    cmake -S /usr/src/googletest -B "$build/googletest" "${libcxx[@]}" -DCMAKE_C_COMPILER=clang \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
        -DCMAKE_INSTALL_PREFIX="$build/googletest-installed" >/dev/null
    cmake --build "$build/googletest" -j "$(nproc)"
    cmake --install "$build/googletest" >/dev/null
fi

echo "== MELDRIX with clang and libc++ (build/libcxx/meldrix)"
cmake -S . -B "$build/meldrix" "${libcxx[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELDRIX_WERROR=ON \
    -DGTest_DIR="$build/googletest-installed/lib/cmake/GTest" >/dev/null
cmake --build "$build/meldrix" -j "$(nproc)"

# Built against libc++ indeed: the program itself would need libstdc++ after any mistake in the
# flags. (The system's uchardet, reached through its C interface alone, brings its own libstdc++
# into the process; no object of either library crosses to the other.)
needed=$(readelf -d "$build/meldrix/MELDRIX" | grep NEEDED)
if grep -q 'libstdc++' <<<"$needed" || ! grep -q 'libc++' <<<"$needed"; then
    echo "build/libcxx/meldrix/MELDRIX uses libstdc++, not libc++" >&2
    exit 1
fi

# The unit and end-to-end tests. Not the installed-library test: it builds another project with
# the default compiler and its libstdc++, which cannot link a libc++ library.
echo "== The test suite (libc++)"
ctest --test-dir "$build/meldrix" --output-on-failure -j "$(nproc)" -E '^InstalledLibrary[.]'
