#!/usr/bin/env bash
# The songs Performous (Debian's /usr/games/performous) finds in a folder of UltraStar songs:
# it runs the game on an X server of its own (xvfb-run) with --songlist, waits for the list it
# saves, ends the game and writes one title a line to OUT_FILE, in the list's order.
#
#   performous_songlist.sh SONGS_DIR OUT_FILE [SECONDS]
#
# Exit status: 0 with the list written; 1 when no complete list came within SECONDS (120 by
# default); 2 when the arguments are wrong, the game ended first or its list could not be read.
# The game's lines about songs go to standard error, to show why it passed over a song.
set -u

if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -d "$1" ]; then
  echo "usage: $0 SONGS_DIR OUT_FILE [SECONDS]" >&2
  exit 2
fi
songs_dir=$(cd "$1" && pwd)
out_file=$2
seconds=${3:-120}
performous=${PERFORMOUS:-/usr/games/performous}

work=$(mktemp -d)
runner=""

alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

# Ends the game by its process id, then xvfb-run, which ends its X server when the game ends
# (without waiting for it: the script waits). Whatever of theirs is left after a grace period is
# killed, so nothing outlives the script.
stop() {
  [ -n "$runner" ] || return 0
  local children pid waited
  children=$(pgrep -P "$runner")
  for pid in $(pgrep -P "$runner" -x "$(basename "$performous")"); do kill -TERM "$pid" 2>/dev/null; done
  for waited in $(seq 1 50); do
    alive "$runner" || break
    sleep 0.2
  done
  if alive "$runner"; then
    for pid in $children; do kill -KILL "$pid" 2>/dev/null; done
    kill -KILL "$runner" 2>/dev/null
  fi
  wait "$runner" 2>/dev/null
  runner=""
  for pid in $children; do
    for waited in $(seq 1 25); do
      alive "$pid" || break
      sleep 0.2
    done
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
  done
  return 0
}

finish() {
  stop
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 2' INT TERM

# A home of its own: the game keeps a cache of the songs it has seen there, which would list
# songs from an earlier run, and its settings and logs.
mkdir -p "$work/home" "$work/list"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" \
  xvfb-run -a "$performous" --songlist "$work/list" "$songs_dir" >"$work/output" 2>&1 </dev/null &
runner=$!

# The list is complete once the game has loaded every song and the file holds its closing tag.
list="$work/list/songlist.xml"
deadline=$((SECONDS + seconds))
status=1
while [ $SECONDS -lt $deadline ]; do
  if grep -q "Done Loading" "$work/output" 2>/dev/null && grep -q "</songlist>" "$list" 2>/dev/null; then
    status=0
    break
  fi
  if ! kill -0 "$runner" 2>/dev/null; then
    status=2
    break
  fi
  sleep 0.5
done
stop

grep "^songs/" "$work/output" >&2
case $status in
  1) echo "$0: Performous listed no songs within $seconds s" >&2; exit 1 ;;
  2) echo "$0: Performous ended before listing the songs:" >&2; tail -n 20 "$work/output" >&2; exit 2 ;;
esac

# The titles as the list gives them (each <song> has a <collate> with sort keys, then <artist>
# and <title>).
python3 - "$list" "$out_file" <<'EOF' || exit 2
import sys
import xml.etree.ElementTree as ElementTree

songs = ElementTree.parse(sys.argv[1]).getroot().findall("song")
with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
    for song in songs:
        out.write((song.findtext("title") or "") + "\n")
EOF
