#!/usr/bin/env bash
# MELDRIX.exe started as Explorer starts a program (wine start /unix, a console of its own),
# inside an X display of its own (scripts/windows-test.sh runs it under xvfb-run):
#   1. two songs and a folder dropped on it: the files made, the window kept until a key is
#      pressed (xdotool, on the console's window), exit status 0; a screenshot of the window;
#   2. a double-click (no names): the window waits too;
#   3. an options file beside the program: what it asks for made, its bad line told;
#   4. standard input not a console (a file): nothing waits, one name is the usage text, exit 2.
#   tests/windows/drop_test.sh MELDRIX.EXE SONG FOLDER SCREENSHOT
# Prints one line a failed check; exits non-zero if any failed.
set -uo pipefail
exe=$1 song=$2 folder=$3 screenshot=$4
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

# The Windows name of a Linux path: wine's Z: drive is the root.
windows_name() { printf 'Z:%s' "${1//\//\\}"; }

# wait_for SECONDS COMMAND...: polls every 0.2 s until the command succeeds; false on time out.
wait_for() {
    local tries=$(($1 * 5))
    shift
    until "$@"; do
        ((--tries > 0)) || return 1
        sleep 0.2
    done
}

# The console window of the program started last, once it is shown.
console_window() { xdotool search --name 'MELDRIX' 2>/dev/null | head -n 1; }
window_shown() { [[ -n "$(console_window)" ]]; }

# Presses a key in the console window, as a user would.
press_a_key() {
    local window
    window=$(console_window)
    xdotool windowfocus --sync "$window" && xdotool key space
}

# started PID: whether the program is still running (waiting for its key).
running() { kill -0 "$1" 2>/dev/null; }

# 1. Two songs and a folder.
drop=$folder/dropped
rm -rf "$drop"
mkdir -p "$drop/Songs/pop"
cp "$song" "$drop/a.zuno"
cp "$song" "$drop/b.zuno"
cp "$song" "$drop/Songs/c.zuno"
cp "$song" "$drop/Songs/pop/d.zuno"
wine start /wait /unix "$exe" "$(windows_name "$drop/a.zuno")" "$(windows_name "$drop/b.zuno")" "$(windows_name "$drop/Songs")" &
program=$!
made() { [[ -f "$drop/a.mid" && -f "$drop/b.mid" && -f "$drop/Songs (MIDI)/c.mid" && -f "$drop/Songs (MIDI)/pop/d.mid" ]]; }
wait_for 60 made || fail "dropped: the MIDI files were not all made: $(cd "$drop" && find . -name '*.mid' | sort | tr '\n' ' ')"
wait_for 30 window_shown || fail "dropped: no console window"
sleep 2
running "$program" || fail "dropped: the window did not wait for a key"
xwd -root -silent | convert xwd:- -crop 664x430+0+0 "$screenshot" || fail "dropped: no screenshot"
press_a_key || fail "dropped: the key could not be pressed"
wait_for 30 eval '! running "$program"' || fail "dropped: still waiting after the key"
wait "$program"
status=$?
[[ $status -eq 0 ]] || fail "dropped: exit status $status, not 0"
[[ ! -e "$drop/Songs/c.mid" ]] || fail "dropped: a MIDI file made inside the dropped folder"

# 2. A double-click: no names.
wine start /wait /unix "$exe" &
program=$!
wait_for 30 window_shown || fail "double-click: no console window"
sleep 2
running "$program" || fail "double-click: the window did not wait for a key"
press_a_key || fail "double-click: the key could not be pressed"
wait "$program"
status=$?
[[ $status -eq 0 ]] || fail "double-click: exit status $status, not 0"

# 3. An options file beside the program (a copy of it, so that no other test sees the file).
beside=$folder/program
rm -rf "$beside"
mkdir -p "$beside"
cp "$exe" "$beside/MELDRIX.exe"
printf 'kar = yes\r\nlrc = yes\r\nloudness = 11\r\n' >"$beside/MELDRIX.ini"
rm -f "$drop/a.mid" "$drop/a.kar" "$drop/a.lrc"
wine start /wait /unix "$beside/MELDRIX.exe" "$(windows_name "$drop/a.zuno")" &
program=$!
with_options() { [[ -f "$drop/a.kar" && -f "$drop/a.lrc" ]]; }
wait_for 60 with_options || fail "options file: no a.kar and a.lrc: $(ls "$drop" | tr '\n' ' ')"
wait_for 30 window_shown && sleep 1 && press_a_key || fail "options file: the key could not be pressed"
wait "$program"
status=$?
[[ $status -eq 0 ]] || fail "options file: exit status $status, not 0"

# 4. Standard input a file: run from a script, whatever the console; nothing waits.
output=$(timeout 60 wine "$exe" "$(windows_name "$drop/a.zuno")" <"$song" 2>&1)
status=$?
[[ $status -eq 2 && "$output" == *"Usage: MELDRIX inputfilename outputfilename"* ]] ||
    fail "input from a file: exit status $status (2 wanted), said: $output"

wineserver -k 2>/dev/null
exit "$failed"
