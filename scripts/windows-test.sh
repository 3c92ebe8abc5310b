#!/usr/bin/env bash
# The Windows build's tests, run under wine:
# 1. the unit tests, cross-built with MinGW-w64 against GoogleTest built from Debian's googletest
#    source by the same compiler (tests/windows), the Windows side of the OS interface among them;
# 2. build/windows/MELDRIX.exe (scripts/windows.sh) against the Linux build: on the example song,
#    on songs made by tools/generate_song and on damaged ones, the two must leave the same files
#    with the same bytes, end with the same status and print the same text (CRLF line ends on
#    Windows); then what only Windows has: names in other scripts, backslashes and drive letters,
#    NUL, the song under other spellings, and Ctrl+C; then songs and folders dropped on it as
#    Explorer starts it (tests/windows/drop_test.sh).
# Installs what it needs (Debian's wine, MinGW-w64, googletest) when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(wine wine64 googletest g++ cmake ninja-build pkg-config libuchardet-dev xvfb xauth xdotool x11-apps imagemagick)
scripts/install-deps.sh "${packages[@]}"

tests=$root/build/windows-tests
echo "== MELDRIX.exe (build/windows)"
scripts/windows.sh
echo "== The unit tests for Windows (build/windows-tests/mingw)"
cmake -S tests/windows -B "$tests/mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELDRIX_WERROR=ON >/dev/null
cmake --build "$tests/mingw" -j "$(nproc)"
echo "== The Linux build to compare with (build/windows-tests/linux)"
cmake -S . -B "$tests/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELDRIX_TESTS=OFF >/dev/null
cmake --build "$tests/linux" -j "$(nproc)" --target MELDRIX generate_song make_example_song

# wine with a folder of its own, quiet, offering to install neither .NET nor a browser engine;
# the names on its command line are read as UTF-8.
export WINEPREFIX=$tests/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
[[ -d "$WINEPREFIX" ]] || { echo "(making the wine folder)"; wineboot --init >/dev/null 2>&1; }

echo "== The unit tests under wine"
wine "$tests/mingw/meldrix_unit_tests.exe" --gtest_brief=1

linux_meldrix=$tests/linux/MELDRIX
windows_meldrix=$root/build/windows/MELDRIX.exe
generate_song=$tests/linux/tools/generate_song
songs=$tests/songs
runs=$tests/runs
rm -rf "$songs" "$runs"
mkdir -p "$songs" "$runs/linux" "$runs/windows"

passed=0
failed=0
# check DESCRIPTION COMMAND...: counts whether the command succeeds.
check() {
    if "${@:2}"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
    fi
}

# prepare CASE [SONG]: the case's folder on each side, with SONG as song.zuno.
prepare() {
    local side
    for side in linux windows; do
        mkdir -p "$runs/$side/$1"
        [[ -z "${2:-}" ]] || cp "$2" "$runs/$side/$1/song.zuno"
    done
}
# older_output CASE: an earlier conversion in out.mid on each side, which a stop must keep.
older_output() { printf 'an older conversion' | tee "$runs/linux/$1/out.mid" >"$runs/windows/$1/out.mid"; }

# run SIDE CASE ARGUMENTS...: the side's program in the case's folder; its text goes to
# CASE.txt, its exit status to CASE.status.
run() {
    local side=$1 folder=$runs/$1/$2 status=0
    shift 2
    if [[ $side == linux ]]; then
        (cd "$folder" && "$linux_meldrix" "$@") >"$folder.txt" || status=$?
    else
        (cd "$folder" && wine "$windows_meldrix" "$@") >"$folder.txt" || status=$?
        # Every run prints the banner at least. Once in a while (seen once in many runs, with a
        # fresh wine folder) wine hands a short run's standard output to nothing: such a run is
        # made again, and said so, rather than failing the comparison for wine's sake.
        if [[ ! -s "$folder.txt" ]]; then
            echo "  (wine lost the text of a run in '$(basename "$folder")': run again)"
            status=0
            (cd "$folder" && wine "$windows_meldrix" "$@") >"$folder.txt" || status=$?
        fi
    fi
    echo "$status" >"$folder.status"
}

# same_as_linux CASE [SED]: both sides left the same files with the same bytes, ended with the
# same status and printed the same text, the Windows one with CRLF line ends (and SED applied to
# the Linux text, for a name spelled the Windows way).
same_as_linux() {
    local linux=$runs/linux/$1 windows=$runs/windows/$1
    if ! diff -r "$linux" "$windows" >/dev/null; then
        echo "  files differ:"
        diff -rq "$linux" "$windows" | sed 's/^/    /' | head -5
        return 1
    fi
    if ! cmp -s "$linux.status" "$windows.status"; then
        echo "  exit status $(cat "$linux.status") on Linux, $(cat "$windows.status") on Windows"
        return 1
    fi
    if ! cmp -s <(sed -e "${2:-}" -e 's/$/\r/' "$linux.txt") "$windows.txt"; then
        echo "  the text differs:"
        diff <(sed -e "${2:-}" -e 's/$/\r/' "$linux.txt") "$windows.txt" | cat -A | sed 's/^/    /' | head -10
        return 1
    fi
}

# compare CASE SONG [older]: converts SONG into out.mid on both sides, over an older out.mid when
# asked.
compare() {
    prepare "$1" "$2"
    [[ -z "${3:-}" ]] || older_output "$1"
    run linux "$1" song.zuno out.mid
    run windows "$1" song.zuno out.mid
    check "$1: as on Linux" same_as_linux "$1"
}

# A copy of a song with bytes replaced: damaged_copy SONG NAME OFFSET HEX...
damaged_copy() {
    local copy=$songs/$2.zuno offset=$3
    cp "$songs/$1.zuno" "$copy"
    shift 3
    printf "$(printf '\\x%s' "$@")" | dd of="$copy" bs=1 seek="$offset" conv=notrunc status=none
}
# Where the lyric section ends and the music section's header starts.
lyric_end() { echo $((12 + 0x$(od -An -tx1 -N4 "$songs/$1.zuno" | tr -d ' \n'))); }

echo "== MELDRIX.exe against the Linux build"
cp examples/twinkle.zuno "$songs/twinkle.zuno"
"$generate_song" "$songs/realistic.zuno"
"$generate_song" --kind all-at-once --music 3000 "$songs/all-at-once.zuno"
"$generate_song" --kind long-chains --music 20000 "$songs/long-chains.zuno"
"$generate_song" --kind random --music 20000 --seed 7 "$songs/random.zuno"
# Both tracks pass the writer's buffer: chunk lengths are filled in after later bytes.
"$generate_song" --music 400000 --lyrics 150000 --seed 3 "$songs/large.zuno"
for song in twinkle realistic all-at-once long-chains random large; do
    compare "$song" "$songs/$song.zuno"
done

# Damaged songs, each over an older output that a stop must keep.
twinkle_end=$(lyric_end twinkle)
large_end=$(lyric_end large)
for length in 0 3 12 600 "$twinkle_end" $((twinkle_end + 6)) $(($(wc -c <"$songs/twinkle.zuno") - 1)); do
    head -c "$length" "$songs/twinkle.zuno" >"$songs/twinkle-cut-$length.zuno"
done
# Cut in the music header and in the music stream: the lyric track is in the temporary file then.
head -c $((large_end + 2)) "$songs/large.zuno" >"$songs/large-cut-in-header.zuno"
head -c $(($(wc -c <"$songs/large.zuno") / 2)) "$songs/large.zuno" >"$songs/large-cut-in-music.zuno"
damaged_copy twinkle bad-lyric-compressed-length 0 80
damaged_copy twinkle bad-lyric-decoded-length 4 80
damaged_copy twinkle bad-music-compressed-length "$twinkle_end" 80
damaged_copy twinkle bad-music-decoded-length $((twinkle_end + 4)) ff ff ff ff
damaged_copy twinkle lyric-declared-longer 4 00 00 06 00
damaged_copy twinkle lyric-declared-shorter 4 00 00 01 00
damaged_copy twinkle damaged-lyric-stream 100 ff ff
damaged_copy twinkle damaged-music-stream $((twinkle_end + 80)) ff
for song in "$songs"/twinkle-cut-*.zuno "$songs"/large-cut-*.zuno "$songs"/bad-*.zuno "$songs"/lyric-*.zuno \
    "$songs"/damaged-*.zuno; do
    name=$(basename "$song" .zuno)
    compare "$name" "$song" older
done

echo "== Command lines"
for arguments in "" "song.zuno" "--help" "--version" "missing.zuno out.mid"; do
    name="arguments (${arguments:-none})"
    prepare "$name" "$songs/twinkle.zuno"
    # shellcheck disable=SC2086  # the words of the command line
    run linux "$name" $arguments
    # shellcheck disable=SC2086
    run windows "$name" $arguments
    check "$name: as on Linux" same_as_linux "$name"
done

echo "== Words in their code page"
# Songs whose words are Russian in Windows-1251 and Japanese in Shift-JIS (made with the
# project's example-song tool from a description in that code page): Windows' converter and
# iconv must give the same bytes.
words_song() {  # code page, words (UTF-8), song file
    printf 'part voice channel 1 program 1 volume 100 velocity 90\nvoice: C4 D4 E4 F4 G4 A4\nlyrics: %s\n' "$2" |
        iconv -f UTF-8 -t "$1" >"$songs/$3.song"
    "$tests/linux/tools/make_example_song" "$songs/$3.song" "$songs/$3.zuno" >/dev/null
}
words_song CP1251 "При-вет ми-ру да" russian
words_song CP932 "さく-ら さ-く ら" japanese
for arguments in "russian --encoding cp1251" "russian --encoding cp1251 --utf8" "russian --kar --encoding windows-1251" \
    "japanese --encoding shift_jis" "japanese --encoding SJIS --utf8" "japanese --kar --encoding cp932 --utf8"; do
    read -r song options <<<"$arguments"
    name="words: $arguments"
    prepare "$name" "$songs/$song.zuno"
    # shellcheck disable=SC2086  # the options, word by word
    run linux "$name" $options song.zuno out.mid
    # shellcheck disable=SC2086
    run windows "$name" $options song.zuno out.mid
    check "$name: as on Linux" same_as_linux "$name"
done

echo "== Names in other scripts (Cyrillic, Japanese, accented)"
for stem in "Песня" "きらきら星" "Chanson d'été" "Ünïcödé 歌 песня"; do
    name="names $stem"
    prepare "$name"
    cp "$songs/twinkle.zuno" "$runs/linux/$name/$stem.zuno"
    cp "$songs/twinkle.zuno" "$runs/windows/$name/$stem.zuno"
    run linux "$name" "$stem.zuno" "$stem.mid"
    run windows "$name" "$stem.zuno" "$stem.mid"
    check "$name: converted as on Linux" same_as_linux "$name"
    # A missing song: its name in the console text.
    run linux "$name" "Нет $stem.zuno" "$stem.mid"
    run windows "$name" "Нет $stem.zuno" "$stem.mid"
    check "$name: a missing song's name printed as on Linux" same_as_linux "$name"
done

# In a console (wine makes one on a terminal: script(1) gives it one), the text goes as UTF-16 and
# a name in any script shows as it is; the UTF-8 bytes written as they are would show as the
# console's code page reads them. (Standard input not the terminal: a program whose console is
# its own and is its input takes its names as dropped on it.)
console_shows_names() {
    local shown
    local command="wine '$windows_meldrix' 'Нет きらきら星 été.zuno' out.mid </dev/null"
    # (script needs a standard input that is open, if empty.)
    shown=$(cd "$runs/windows" && timeout 60 script -qec "$command" /dev/null </dev/null) || true
    grep -qF 'Cannot open input file Нет きらきら星 été.zuno' <<<"$shown" ||
        { echo "  the console showed:"; cat -A <<<"$shown" | sed 's/^/    /' | head -5; return 1; }
}
check "a console shows a name in other scripts as it is" console_shows_names

echo "== Twice in a row over an existing output"
prepare twice "$songs/realistic.zuno"
older_output twice
for time in first second; do
    run linux twice song.zuno out.mid
    run windows twice song.zuno out.mid
    check "twice: the $time run as on Linux" same_as_linux twice
done

echo "== Folders: backslashes, slashes, a drive letter"
folder_z="Z:$(printf '%s' "$runs/windows/folders" | tr / '\\')"
for output in 'sub\dir\out.mid' 'sub/dir/out.mid' 'sub\dir/out.mid' "$folder_z\\sub\\dir\\out.mid"; do
    name="folders"
    rm -rf "$runs/linux/$name" "$runs/windows/$name"
    prepare "$name" "$songs/realistic.zuno"
    mkdir -p "$runs/linux/$name/sub/dir" "$runs/windows/$name/sub/dir"
    run linux "$name" song.zuno sub/dir/out.mid
    run windows "$name" song.zuno "$output"
    check "output $output: as on Linux" same_as_linux "$name"
done
# A folder that is not there: refused before anything is read, nothing made.
prepare "missing folder" "$songs/twinkle.zuno"
run linux "missing folder" song.zuno missing/dir/out.mid
run windows "missing folder" song.zuno 'missing\dir\out.mid'
check "output missing\\dir\\out.mid: refused as on Linux" same_as_linux "missing folder" 's#missing/dir/out.mid#missing\\dir\\out.mid#'

echo "== The song as its own output, under other spellings"
for output in 'song.zuno' '.\song.zuno' 'SONG.ZUNO' 'sub\..\song.zuno' "Z:$(printf '%s' "$runs/windows/own" | tr / '\\')\\song.zuno" 'linked.zuno'; do
    name=own
    rm -rf "$runs/linux/$name" "$runs/windows/$name"
    prepare "$name" "$songs/twinkle.zuno"
    mkdir -p "$runs/linux/$name/sub" "$runs/windows/$name/sub"
    ln "$runs/linux/$name/song.zuno" "$runs/linux/$name/linked.zuno"
    ln "$runs/windows/$name/song.zuno" "$runs/windows/$name/linked.zuno"
    run linux "$name" song.zuno song.zuno
    run windows "$name" song.zuno "$output"
    escaped=$(printf '%s' "$output" | sed 's/[\\&#]/\\&/g')
    check "output $output: refused as on Linux" same_as_linux "$name" "s#file song.zuno\$#file $escaped#"
done

echo "== The null device"
for output in NUL nul; do
    name="device $output"
    prepare "$name" "$songs/realistic.zuno"
    run linux "$name" song.zuno /dev/null
    run windows "$name" song.zuno "$output"
    check "output $output: as /dev/null on Linux" same_as_linux "$name"
done

echo "== A collection"
# Songs named by a path with backslashes and by a folder: the same files and report as on Linux.
name=collection
rm -rf "$runs/linux/$name" "$runs/windows/$name"
prepare "$name" "$songs/twinkle.zuno"
for side in linux windows; do
    mkdir -p "$runs/$side/$name/songs/sub"
    cp "$songs/realistic.zuno" "$runs/$side/$name/songs/sub/Realistic.ZUNO"
    cp "$songs/twinkle.zuno" "$runs/$side/$name/songs/twinkle.zuno"
done
run linux "$name" --kar --out-dir out -j 2 ./song.zuno songs/
run windows "$name" --kar --out-dir out -j 2 '.\song.zuno' 'songs\'
check "--out-dir with a song and a folder, named the Windows way: as on Linux" same_as_linux "$name"

echo "== A collection that Windows' names could trick"
# Links back up the tree, songs named like devices, two songs whose outputs differ only in letter
# case (one file to Windows), and the same tree named by its \\?\ path.
tricky=$runs/windows/tricky
rm -rf "$tricky"
mkdir -p "$tricky/songs/sub" "$tricky/other"
for song in songs/a songs/sub/b other/A songs/aux songs/com1 songs/con songs/prn songs/lpt1 songs/nul; do
    cp "$songs/twinkle.zuno" "$tricky/$song.zuno"
done
mv "$tricky/other/A.zuno" "$tricky/other/A.ZUNO"
ln -s . "$tricky/songs/l1"
ln -s .. "$tricky/songs/sub/up"
"$linux_meldrix" "$songs/twinkle.zuno" "$runs/twinkle.mid" >/dev/null
# collection_gives NAME EXPECTED_STATUS EXPECTED_TEXT ARGUMENTS...: a run in the tricky folder
# (out/ made anew) that ends as expected, says exactly the text, and leaves every song's MIDI
# file, nothing else, and the songs as they were.
collection_gives() {
    local status=0 text expected=$3 name=$1 wanted=$2
    shift 3
    rm -rf "$tricky/out"
    text=$(cd "$tricky" && timeout 120 wine "$windows_meldrix" "$@" | tr -d '\r') || status=$?
    local outputs
    outputs=$(cd "$tricky/out" && find . -type f | sort | tr '\n' ' ')
    local wrong=""
    for output in $outputs; do cmp -s "$tricky/out/$output" "$runs/twinkle.mid" || wrong+=" $output"; done
    for song in songs/a songs/sub/b songs/aux songs/nul; do
        cmp -s "$tricky/$song.zuno" "$songs/twinkle.zuno" || wrong+=" $song.zuno"
    done
    [[ $status -eq $wanted && "$text" == "$expected" && -z "$wrong" &&
        "$outputs" == "./a.mid ./aux.mid ./com1.mid ./con.mid ./lpt1.mid ./nul.mid ./prn.mid ./sub/b.mid " ]] ||
        { echo "  $name: exit status $status; outputs: $outputs; changed:$wrong; the text:"; sed 's/^/    /' <<<"$text"; return 1; }
}
banner='ZUNO (TARVIK Karaoke File Format) to MIDI Converter, version 1.0.0
'
check "a collection: loops skipped, device names as files, a letter-case clash reported" collection_gives tricky 1 \
    "$banner
songs\\l1: skipped: the same folder as songs
songs\\sub\\up: skipped: the same folder as songs
other\\A.ZUNO: another song already converts to out\\A.mid
9 songs: 8 converted, 0 converted with warnings, 1 failed" --out-dir out -j 1 songs other
long_name="\\\\?\\Z:$(printf '%s' "$tricky" | tr / '\\')\\songs"
check "a collection named by its \\\\?\\ path: its subfolders searched" collection_gives "tricky \\\\?\\" 0 \
    "$banner
$long_name\\l1: skipped: the same folder as $long_name
$long_name\\sub\\up: skipped: the same folder as $long_name
8 songs: 8 converted, 0 converted with warnings, 0 failed" --out-dir out -j 2 "$long_name"

echo "== Ctrl+C"
# The song comes through a pipe that stops after the lyric section: the run waits there with the
# lyric track in its temporary file, and is interrupted.
ctrl_c_removes_the_temporary_file() {
    local folder=$runs/windows/ctrl-c status=0 waited=0
    mkdir -p "$folder"
    printf 'an older conversion' >"$folder/out.mid"
    mkfifo "$folder/song.fifo"
    exec 7<>"$folder/song.fifo"  # held open for writing, so the program sees no end
    (cd "$folder" && exec wine "$windows_meldrix" song.fifo out.mid) >"$folder.txt" &
    local program=$!
    timeout 60 head -c $((large_end + 2)) "$songs/large.zuno" >&7 || true
    until compgen -G "$folder/.out.mid.*" >/dev/null || ((waited >= 300)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -INT "$program"
    wait "$program" || status=$?
    exec 7>&-
    local left
    left=$(ls -A "$folder" | tr '\n' ' ')
    # 58: the low byte of STATUS_CONTROL_C_EXIT (0xC000013A), as wine gives it to Linux.
    [[ $waited -lt 300 && $status -eq 58 && "$left" == "out.mid song.fifo " ]] &&
        [[ "$(cat "$folder/out.mid")" == "an older conversion" ]] ||
        { echo "  waited ${waited}x0.1 s for the temporary file; exit status $status; left: $left"; return 1; }
}
check "Ctrl+C: the temporary file removed, the older output kept" ctrl_c_removes_the_temporary_file

echo "== Dropped on MELDRIX.exe, as Explorer starts it (wine start /unix, in an X display of its own)"
wineserver -w
drop_checks() {
    xvfb-run -a -s "-screen 0 1024x768x24" tests/windows/drop_test.sh "$windows_meldrix" "$root/examples/twinkle.zuno" \
        "$runs/drop" "$tests/dropped-window.png"
}
mkdir -p "$runs/drop"
check "songs and a folder dropped, a double-click, an options file; nothing waits without a console" drop_checks

wineserver -w
echo "$passed passed, $failed failed"
((failed == 0))
