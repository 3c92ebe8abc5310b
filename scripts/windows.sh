#!/usr/bin/env bash
# Cross-builds MELDRIX for 64-bit Windows (make windows): build/windows/MELDRIX.exe, one static
# executable that needs no DLL beyond Windows' own. Uses Debian's MinGW-w64, installed first
# when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build)
scripts/install-deps.sh "${packages[@]}"

cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$(nproc)" --target MELDRIX

# Only Windows' own DLLs: a MinGW one (libstdc++-6.dll, libwinpthread-1.dll, ...) would be
# missing on the user's machine.
exe=build/windows/MELDRIX.exe
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
for dll in $dlls; do
    case "${dll,,}" in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | shell32.dll | user32.dll | advapi32.dll | api-ms-win-*.dll) ;;
        *) echo "$exe needs $dll, which Windows does not have" >&2; exit 1 ;;
    esac
done
echo "Built $exe ($(wc -c <"$exe") bytes; it needs only Windows' own ${dlls% })"
