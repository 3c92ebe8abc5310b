# Sourced by scripts/web-test.sh and scripts/web-bench.sh: serve_page LOG starts a static server
# for build/web on a free port of 127.0.0.1 (its output in LOG), stopped when the script exits,
# and sets `port`.
serve_page() {
    local log=$1
    /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory build/web >"$log" 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null || true' EXIT
    port=""
    for _ in $(seq 100); do
        port=$(grep -oE 'port [0-9]+' "$log" | grep -oE '[0-9]+' || true)
        [[ -n "$port" ]] && break
        kill -0 "$server" 2>/dev/null || { cat "$log"; exit 1; }
        sleep 0.1
    done
    [[ -n "$port" ]] || { echo "the page's server did not start" >&2; exit 1; }
}
