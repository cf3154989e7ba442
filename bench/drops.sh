#!/usr/bin/env bash
# A 64 MiB file over a link that drops every 8 MiB: the bytes that reached the run against the
# file's size, and the run's time against an undisturbed one; curl with its own resume
# (--retry with -C -) on the same link for comparison. nginx serves the file; the link is
# tools/cutting_relay.py, which counts the reply bytes each request got. Prints a Markdown
# table (for bench/RESULTS.md). Needs build/ (scripts/build.sh build).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
size=$((64 * 1024 * 1024))
drop_every=$((8 * 1024 * 1024))
# shellcheck source=bench/nginx.sh
source bench/nginx.sh
mkdir -p "$work/htdocs/upd"
head -c "$size" /dev/urandom >"$work/htdocs/upd/big.bin"
printf 'big.bin\r\n' >"$work/htdocs/upd/list.txt"
chmod -R a+rX "$work/htdocs"
start_nginx "access_log off;"
python3 tools/cutting_relay.py --upstream "$port" --least "$drop_every" --most "$drop_every" \
    --log "$work/relay.log" >"$work/relay-port" 2>/dev/null &
also_stop=$!
for _ in $(seq 100); do [ -s "$work/relay-port" ] && break; sleep 0.05; done
direct="http://127.0.0.1:$port/upd"
cutting="http://127.0.0.1:$(cat "$work/relay-port")/upd"

now_ms() { date +%s%3N; }
# One run of the Linux program in a fresh folder; prints its wall time in ms.
corvane_run() { # BASE_URL
    rm -rf "$work/run"
    mkdir -p "$work/run"
    local start end
    start=$(now_ms)
    (cd "$work/run" && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 http_proxy= \
        "$root/build/corvane" "$1/list.txt" >/dev/null 2>&1) || true
    end=$(now_ms)
    cmp -s "$work/run/big.bin" "$work/htdocs/upd/big.bin" || echo "corvane: the file differs" >&2
    echo $((end - start))
}
curl_run() { # BASE_URL
    rm -f "$work/curl.out"
    local start end
    start=$(now_ms)
    curl -s --retry 20 --retry-all-errors --retry-delay 1 -C - -o "$work/curl.out" \
        "$1/big.bin" || true
    end=$(now_ms)
    cmp -s "$work/curl.out" "$work/htdocs/upd/big.bin" || echo "curl: the file differs" >&2
    echo $((end - start))
}
# The reply bytes (heads included) the requests for big.bin got through the relay, and their
# count, once the relay has seen the last connection end.
relayed() { sleep 1; awk '$1 == "/upd/big.bin" { sum += $2; n++ } END { print sum + 0, n + 0 }' "$work/relay.log"; }

quiet_ms=$(corvane_run "$direct")
: >"$work/relay.log"
cut_ms=$(corvane_run "$cutting")
read -r corvane_bytes corvane_requests < <(relayed)
: >"$work/relay.log"
curl_quiet_ms=$(curl_run "$direct")
curl_cut_ms=$(curl_run "$cutting")
read -r curl_bytes curl_requests < <(relayed)

row() { # WHO BYTES REQUESTS CUT_MS QUIET_MS
    local drops=$(($3 - 1)) over goal met=yes
    over=$(($2 - size))
    goal=$((drops * 65536))
    [ "$over" -le "$goal" ] || met="**no**"
    echo "| $1, 64 MiB, a drop every 8 MiB | size + $over bytes ($drops drops) | <= size + $goal | $met | $2 bytes in $3 requests; $4 ms against $5 ms undisturbed |"
}
echo "| Measure | Figure | Goal | Met | Detail |"
echo "|---|---|---|---|---|"
row "Corvane" "$corvane_bytes" "$corvane_requests" "$cut_ms" "$quiet_ms"
row "curl -C - --retry" "$curl_bytes" "$curl_requests" "$curl_cut_ms" "$curl_quiet_ms"
