#!/usr/bin/env bash
# Builds an optimised MELDRIX with the benchmarks (build/bench) and prints the figures:
#   1. the Google Benchmark results (medians of 5 repetitions): LZW decoding, the conversions,
#      the note-off schedule, whole songs in memory;
#   2. the targets, each a ratio of two commands timed side by side, run after run (medians of
#      BENCH_RUNS runs, default 15), against ncompress's `uncompress` (uncompress.real on Debian) on the same
#      decoded bytes.
# Times are wall-clock; the processor time (user + system) is shown beside them, as it is what a
# busy machine disturbs least. Needs ncompress and libbenchmark-dev (installed if missing).
# (Debian builds Google Benchmark itself without NDEBUG, hence the warning it prints, left out
# here; the code measured is built as Release.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

runs=${BENCH_RUNS:-15}
build=build/bench
data=$build/data

echo "== Building the release with benchmarks ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELDRIX_BENCH=ON -DMELDRIX_TESTS=OFF >/dev/null
cmake --build "$build" --target MELDRIX meldrix_benchmarks decode_song time_commands generate_song

meldrix=$build/MELDRIX
# ncompress's own decompressor. On Debian the `uncompress` on the PATH is gzip's script (gzip -d,
# a shell and another LZW decoder); ncompress installs its `uncompress` as uncompress.real, the
# same program as `compress -d`.
if command -v uncompress.real >/dev/null; then uncompress=(uncompress.real); else uncompress=(compress -d); fi
timer=$build/bench/time_commands
generate=$build/tools/generate_song
mkdir -p "$data"

echo
echo "== Benchmarks (bytes_per_second: decoded or written bytes; items_per_second: records)"
"$build/bench/meldrix_benchmarks" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
    --benchmark_display_aggregates_only=true 2>&1 | grep -v -E '_(mean|stddev|cv) |Library was built as DEBUG'

# Song files and, for ncompress, their decoded bytes compressed by `compress`.
song() {  # name, then generate_song's options
    local name=$1; shift
    if [[ ! "$data/$name.zuno" -nt "$generate" ]]; then
        "$generate" "$@" --decoded "$data/$name.raw" "$data/$name.zuno"
        compress -c "$data/$name.raw" >"$data/$name.Z"
    fi
}
echo
echo "== Generating the songs ($data)"
song lzw --music 4000000 --lyrics 1000000
song million --music 1000000 --lyrics 200000
song typical --music 5000 --lyrics 2000
song small --music 166667 --lyrics 33333
song medium --music 333334 --lyrics 66666
song large --music 1666667 --lyrics 333333
song at_once_200k --kind all-at-once --music 200000 --lyrics 0
song realistic_200k --music 200000 --lyrics 0

# Times commands side by side (separated by ---); prints the timer's lines and keeps them.
timed=""
measure() {
    timed=$("$timer" "$runs" "$@")
    echo "$timed" | sed 's/^/    /'
}
# A field of the timer's line for one command: field INDEX NAME.
field() { echo "$timed" | awk -v i="$1" -v f="$2" '$1 == "command" && $2 == i { for (k = 3; k < NF; k += 2) if ($k == f) print $(k + 1) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bytes() { stat -c %s "$1"; }
megabytes_per_second() { awk -v b="$1" -v ms="$2" 'BEGIN { printf "%.0f", b / 1e6 / (ms / 1e3) }'; }
verdict() { awk -v r="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == ">=") ? r >= t : r <= t; print ok ? "met" : "NOT met" }'; }
# Prints a target line from the wall and processor ratios.
target() {  # text, wall ratio, cpu ratio, operator, threshold
    printf '  %-68s wall %s  cpu %s  (target %s %s: %s)\n' "$1" "$2" "$3" "$4" "$5" "$(verdict "$2" "$4" "$5")"
}

echo
echo "== Targets (medians of $runs runs, side by side)"

echo
echo "-- LZW decoding vs uncompress, on $(bytes "$data/lzw.raw") decoded bytes of a realistic song"
"$build/bench/decode_song" "$data/lzw.zuno" | cmp -s - "$data/lzw.raw" || { echo "decode_song does not give the song's bytes"; exit 1; }
measure "${uncompress[@]}" -c "$data/lzw.Z" --- "$build/bench/decode_song" "$data/lzw.zuno"
raw=$(bytes "$data/lzw.raw")
echo "    uncompress $(megabytes_per_second "$raw" "$(field 0 median_ms)") MB/s, MELDRIX's decoder $(megabytes_per_second "$raw" "$(field 1 median_ms)") MB/s"
target "decoded bytes per second, MELDRIX's decoder / uncompress" \
    "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" ">=" 3

echo
echo "-- A whole run on 1000000 music and 200000 lyric records vs uncompress -c of the same decoded bytes"
echo "   output to files:"
measure "$meldrix" "$data/million.zuno" "$data/million.mid" --- "--stdout=$data/million.out" "${uncompress[@]}" -c "$data/million.Z"
target "whole run / uncompress, both writing a file" \
    "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" "<=" 1.5
peak_kb=$(field 0 peak_kb)
echo
echo "-- Peak memory of that run vs its decoded sections + 8 MB"
bound_kb=$(awk -v d="$(bytes "$data/million.raw")" 'BEGIN { printf "%d", (d + 8 * 1048576) / 1024 }')
echo "    peak ${peak_kb} KB, bound ${bound_kb} KB"
printf '  %-68s %s  (target <= 1: %s)\n' "peak memory / bound" "$(ratio "$peak_kb" "$bound_kb")" "$(verdict "$(ratio "$peak_kb" "$bound_kb")" "<=" 1)"

echo
echo "-- A typical song (5000 music, 2000 lyric records) vs MELDRIX printing its usage"
measure "$meldrix" "$data/typical.zuno" "$data/typical.mid" --- "$meldrix"
target "typical conversion / usage" \
    "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" "<=" 1.3

echo
echo "-- Cost per record: 2000000 vs 200000 records (5 music to 1 lyric), less the start-up"
echo "   (the time of MELDRIX printing its usage, measured alongside, is a cost of no record)"
measure "$meldrix" "$data/large.zuno" "$data/large.mid" --- "$meldrix" "$data/small.zuno" "$data/small.mid" --- "$meldrix" \
    --- "$meldrix" "$data/medium.zuno" "$data/medium.mid" --- "$meldrix" "$data/million.zuno" "$data/million.mid"
per_record() { awk -v ms="$1" -v start="$2" -v n="$3" 'BEGIN { print (ms - start) / n * 1e6 }'; }  # in ns
large_wall=$(per_record "$(field 0 median_ms)" "$(field 2 median_ms)" 2000000)
small_wall=$(per_record "$(field 1 median_ms)" "$(field 2 median_ms)" 200000)
large_cpu=$(per_record "$(field 0 median_cpu_ms)" "$(field 2 median_cpu_ms)" 2000000)
small_cpu=$(per_record "$(field 1 median_cpu_ms)" "$(field 2 median_cpu_ms)" 200000)
printf '    per record (wall): %.1f ns at 2 million, %.1f ns at 200 thousand\n' "$large_wall" "$small_wall"
# A bigger song may cost less per record, never more.
target "cost per record at 2 million / at 200 thousand" "$(ratio "$large_wall" "$small_wall")" \
    "$(ratio "$large_cpu" "$small_cpu")" "<=" 1.2
# The same cost as a slope, free of every cost a run has whatever its records (start-up, files,
# first touches of memory): what 200000 more records add at 200 thousand (200k -> 400k records)
# and what 800000 more add at 2 million (1.2M -> 2M).
slope() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { print (b - a) / n * 1e6 }'; }  # in ns
small_slope_wall=$(slope "$(field 1 median_ms)" "$(field 3 median_ms)" 200000)
large_slope_wall=$(slope "$(field 4 median_ms)" "$(field 0 median_ms)" 800000)
printf '    each record added (wall): %.1f ns at 2 million, %.1f ns at 200 thousand\n' "$large_slope_wall" "$small_slope_wall"

echo
echo "-- 200000 note-ons sounding at once vs 200000 realistic music records"
measure "$meldrix" "$data/at_once_200k.zuno" "$data/at_once_200k.mid" --- "$meldrix" "$data/realistic_200k.zuno" "$data/realistic_200k.mid"
target "all at once / realistic" \
    "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" "<=" 1.5

echo
echo "-- 2000 typical songs: --out-dir (2 threads) vs xargs -P2 running one MELDRIX per song, and vs 1 thread"
collection=$data/collection
if [[ ! -d "$collection/songs" || "$generate" -nt "$collection/songs" ]]; then
    rm -rf "$collection"
    mkdir -p "$collection/songs" "$collection/xargs"
    for seed in $(seq 1 2000); do
        "$generate" --music 5000 --lyrics 2000 --seed "$seed" "$collection/songs/song $seed.zuno"
    done
fi
collection_runs=$(( runs < 5 ? runs : 5 ))
xargs_command="find '$collection/songs' -name '*.zuno' -print0 | xargs -0 -n 1 -P 2 sh -c '\"$meldrix\" \"\$1\" \"$collection/xargs/\$(basename \"\$1\" .zuno).mid\" > /dev/null' sh"
timed=$("$timer" "$collection_runs" sh -c "$xargs_command" --- "$meldrix" --out-dir "$collection/out2" -j 2 "$collection/songs" \
    --- "$meldrix" --out-dir "$collection/out1" -j 1 "$collection/songs")
echo "$timed" | sed 's/^/    /'
target "songs per second, --out-dir / xargs -P2" \
    "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" ">=" 4
target "songs per second, --out-dir on 2 threads / on 1" \
    "$(ratio "$(field 2 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 2 median_cpu_ms)" "$(field 1 median_cpu_ms)")" ">=" 1.8

echo
echo "-- 1000 typical songs with --kar --lrc: into a folder on this disk vs into memory (tmpfs)"
echo "   (the disk pays for durability once a batch of songs; tmpfs has none to pay for)"
tmpfs=/dev/shm
if [[ -d "$tmpfs" && -w "$tmpfs" ]]; then
    thousand=$data/thousand
    if [[ ! -d "$thousand" || "$generate" -nt "$thousand" ]]; then
        rm -rf "$thousand" && mkdir -p "$thousand"
        for seed in $(seq 1 1000); do "$generate" --music 5000 --lyrics 2000 --seed "$seed" "$thousand/song $seed.zuno"; done
    fi
    memory_out=$(mktemp -d "$tmpfs/meldrix-bench.XXXXXX")
    measure "$meldrix" --kar --lrc --out-dir "$data/thousand-out" "$thousand" --- "$meldrix" --kar --lrc --out-dir "$memory_out" "$thousand"
    rm -rf "$memory_out"
    target "collection onto the disk / into tmpfs" \
        "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" "<=" 1.5
else
    echo "    (no tmpfs at $tmpfs: skipped)"
fi

echo
echo "-- A song of 100 MB of words (25000000 lyric records): every text option vs the plain run"
song words --music 5000 --lyrics 25000000
measure "$meldrix" --kar --lrc --encoding auto --utf8 "$data/words.zuno" "$data/words.kar" --- "$meldrix" "$data/words.zuno" "$data/words.mid"
target "--kar --lrc --encoding auto --utf8 / plain" \
    "$(ratio "$(field 0 median_ms)" "$(field 1 median_ms)")" "$(ratio "$(field 0 median_cpu_ms)" "$(field 1 median_cpu_ms)")" "<=" 3
options_kb=$(field 0 peak_kb)
plain_kb=$(field 1 peak_kb)
decoded_kb=$(( $(bytes "$data/words.raw") / 1024 ))
echo "    peak ${options_kb} KB with the options, ${plain_kb} KB plain; decoded sections ${decoded_kb} KB"
printf '  %-68s %s  (target <= 1.05: %s)\n' "peak memory with the options / plain run" "$(ratio "$options_kb" "$plain_kb")" \
    "$(verdict "$(ratio "$options_kb" "$plain_kb")" "<=" 1.05)"
printf '  %-68s %s  (target <= 1: %s)\n' "(peak memory with the options - 8 MB) / decoded bytes" \
    "$(ratio "$(( options_kb - 8192 ))" "$decoded_kb")" "$(verdict "$(ratio "$(( options_kb - 8192 ))" "$decoded_kb")" "<=" 1)"

echo
echo "-- Audio: a song's mix and its instrumental (Ogg Vorbis, --ultrastar): processor time against the song's length"
echo "   (the audio's time is the --ultrastar run's less the plain run's, measured side by side)"
cp examples/twinkle.zuno "$data/example.zuno"
for name in example typical; do
    measure "$meldrix" --ultrastar "$data/$name.zuno" "$data/$name-sing.mid" --- "$meldrix" "$data/$name.zuno" "$data/$name-plain.mid"
    seconds=$(/usr/bin/python3 -c 'import mido, sys; print(mido.MidiFile(sys.argv[1]).length)' "$data/$name-plain.mid")
    audio_cpu=$(awk -v a="$(field 0 median_cpu_ms)" -v b="$(field 1 median_cpu_ms)" 'BEGIN { print a - b }')
    audio_wall=$(awk -v a="$(field 0 median_ms)" -v b="$(field 1 median_ms)" 'BEGIN { print a - b }')
    speed_cpu=$(awk -v s="$seconds" -v ms="$audio_cpu" 'BEGIN { printf "%.1f", s * 1000 / ms }')
    speed_wall=$(awk -v s="$seconds" -v ms="$audio_wall" 'BEGIN { printf "%.1f", s * 1000 / ms }')
    printf '    %s: %.1f s of music, its audio in %.0f ms of processor time\n' "$name" "$seconds" "$audio_cpu"
    target "times faster than the song plays, $name song (mix and instrumental)" "$speed_wall" "$speed_cpu" ">=" 40
done
# Where a render's time goes: the example song's backing track written as WAV (synthesis alone)
# against as Ogg Vorbis (synthesis and libvorbis encoding).
measure "$meldrix" --audio wav "$data/example.zuno" "$data/example-wav.mid" --- "$meldrix" --audio ogg "$data/example.zuno" "$data/example-ogg.mid"
echo "    the example song's mix: $(field 0 median_cpu_ms) ms of processor time as WAV, $(field 1 median_cpu_ms) ms as Ogg Vorbis" \
    "(encoding $(awk -v a="$(field 1 median_cpu_ms)" -v b="$(field 0 median_cpu_ms)" 'BEGIN { printf "%.0f", a - b }') ms a render)"

echo
echo "-- 20 typical songs with --ultrastar: every core (-j $(nproc)) against -j 1, and the peak memory at -j 4"
sing=$data/sing
if [[ ! -d "$sing/songs" || "$generate" -nt "$sing/songs" ]]; then
    rm -rf "$sing" && mkdir -p "$sing/songs"
    for seed in $(seq 1 20); do "$generate" --music 5000 --lyrics 2000 --seed "$seed" "$sing/songs/song $seed.zuno"; done
fi
timed=$("$timer" 1 "$meldrix" --ultrastar -j "$(nproc)" --out-dir "$sing/every" "$sing/songs" \
    --- "$meldrix" --ultrastar -j 1 --out-dir "$sing/one" "$sing/songs" \
    --- "$meldrix" --ultrastar -j 4 --out-dir "$sing/four" "$sing/songs")
echo "$timed" | sed 's/^/    /'
target "songs per second, -j $(nproc) / -j 1" \
    "$(ratio "$(field 1 median_ms)" "$(field 0 median_ms)")" "$(ratio "$(field 1 median_cpu_ms)" "$(field 0 median_cpu_ms)")" ">=" 1.8
echo "    peak memory at -j 4 with the default soundfont: $(field 2 peak_kb) KB (at -j 1: $(field 1 peak_kb) KB)"
