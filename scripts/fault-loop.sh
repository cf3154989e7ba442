#!/usr/bin/env bash
# Fault injection: each round starts Corvane on a sample update, kills it with SIGKILL at a
# random moment, then starts it again in the same folder against a server that is down (which
# puts back what the killed run left). Counts the rounds that left the folder neither the old
# set nor the new set, those that left anything else behind, and those whose log file does not
# tell how the run ended (the new set without its log, or a log with the old set).
#   bash scripts/fault-loop.sh [RUNS]           the Linux program (default 100 rounds)
#   bash scripts/fault-loop.sh [RUNS] --wine    corvane.exe under Wine (build it first)
# Instead of the kill, a round may meet another fault and run to its end:
#   --disk-full   writing stops at a random size (a file-size limit stands in for the disk)
#   --held-file   under Wine, another program holds one listed file open without sharing
# --signed signs the sample (scripts/sign-update.sh with the test key) and puts the key beside
# the program: every changed file is fetched and checked before anything is replaced.
# Every round must end with the old set and no log file, or the new set and a log file.
# --zsync signs with block maps and serves with nginx, the old set being the new one with a
# block changed in each file: changed files are patched from the old ones over Range requests.
# --cutting puts a relay in front of nginx that cuts every connection after a random 50 to
# 600 kB: runs resume; besides the counts above, a file whose bytes came twice in full counts.
# CORVANE_PROGRAM=FILE tests another build of the program (an older one, to compare).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
arguments=("$@")
runs="${1:-100}"
shift || true
wine_mode=0
fault=kill
signed=0
zsync=0
cutting=0
for option in "$@"; do
    case "$option" in
    --wine) wine_mode=1 ;;
    --signed) signed=1 ;;
    --zsync) signed=1 zsync=1 ;;
    --cutting) cutting=1 ;;
    --disk-full) fault=disk-full ;;
    --held-file) fault=held-file wine_mode=1 ;;
    *) echo "fault-loop: unknown option $option" >&2; exit 2 ;;
    esac
done
# The Windows program needs a display, even when nobody looks at it.
if [ "$wine_mode" = 1 ] && [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "${arguments[@]}"
fi
bash "$repo/scripts/build.sh" "$repo/build" >/dev/null

scratch="$(mktemp -d /tmp/corvane-faults.XXXXXX)"
update="$scratch/server/upd"
mkdir -p "$update/lib" "$scratch/old" "$scratch/new/lib"
size=300000
[ "$zsync" = 1 ] && size=1572864 # a block map is made for files of 1 MiB and more
for name in app.dll core.dll; do
    head -c "$size" /dev/urandom >"$update/$name"
    cp "$update/$name" "$scratch/new/$name"
    if [ "$zsync" = 1 ]; then
        cp "$update/$name" "$scratch/old/$name"
        dd if=/dev/urandom of="$scratch/old/$name" bs=4096 count=1 seek=100 conv=notrunc status=none
    else
        printf 'old %s\n' "$name" >"$scratch/old/$name"
    fi
done
head -c 200000 /dev/urandom >"$update/lib/net.dll"
cp "$update/lib/net.dll" "$scratch/new/lib/net.dll"
printf 'app.dll lib/net.dll core.dll\n' >"$update/list.txt"
chmod 640 "$scratch/old/core.dll"
if [ "$signed" = 1 ]; then
    maps=()
    [ "$zsync" = 1 ] && maps=(--zsync)
    bash "$repo/scripts/sign-update.sh" "${maps[@]}" "$repo/tests/fixtures/signing/publisher.key" \
        "$update" >/dev/null
fi

if [ "$zsync" = 1 ] || [ "$cutting" = 1 ]; then
    # nginx serves ranges; its workers read as their own user.
    chmod 755 "$scratch"
    chmod -R a+rX "$scratch/server"
    port=$((20000 + RANDOM % 20000))
    mkdir -p "$scratch/nginx"
    cat >"$scratch/nginx/nginx.conf" <<CONF
daemon off;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 64; }
http {
    access_log $scratch/nginx/access.log;
    client_body_temp_path $scratch/nginx;
    proxy_temp_path $scratch/nginx;
    fastcgi_temp_path $scratch/nginx;
    uwsgi_temp_path $scratch/nginx;
    scgi_temp_path $scratch/nginx;
    server { listen 127.0.0.1:$port; root $scratch/server; }
}
CONF
    nginx -p "$scratch/nginx" -e "$scratch/nginx/error.log" -c "$scratch/nginx/nginx.conf" &
    server=$!
    echo "$port" >"$scratch/port"
    sleep 0.5
else
    "$repo/build/demo_server" "$scratch/server" >"$scratch/port" 2>/dev/null &
    server=$!
fi
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$scratch/port")/upd/list.txt"
# A relay of its own for each round: a killed run's connections end with their round.
relay=
start_relay() {
    : >"$scratch/relay.log"
    rm -f "$scratch/relay-port"
    python3 "$repo/tools/cutting_relay.py" --upstream "$(cat "$scratch/port")" \
        --log "$scratch/relay.log" >"$scratch/relay-port" 2>/dev/null &
    relay=$!
    for _ in $(seq 100); do [ -s "$scratch/relay-port" ] && break; sleep 0.05; done
    url="http://127.0.0.1:$(cat "$scratch/relay-port")/upd/list.txt"
}
stop_relay() {
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
}
if [ "$cutting" = 1 ]; then
    trap 'stop_relay; kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
fi
down="http://127.0.0.1:9/upd/list.txt"

# Copies, so that a build made meanwhile does not change the program under test.
mkdir -p "$scratch/program"
if [ "$wine_mode" = 1 ]; then
    export WINEPREFIX="$repo/build-windows/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    cp "${CORVANE_PROGRAM:-$repo/build-windows/corvane.exe}" "$scratch/program/corvane.exe"
    program=(wine "$scratch/program/corvane.exe")
    wineserver -p 2>/dev/null || true
else
    export QT_QPA_PLATFORM=offscreen
    cp "${CORVANE_PROGRAM:-$repo/build/corvane}" "$scratch/program/corvane"
    program=("$scratch/program/corvane")
fi
if [ "$signed" = 1 ]; then
    cp "$repo/tests/fixtures/signing/publisher.pub" "$scratch/program/corvane.pub"
fi

# The listed files' names and contents, and their permission bits on Linux.
listing() {
    (cd "$1" && for file in app.dll core.dll lib/net.dll; do
        if [ -f "$file" ]; then
            if [ "$wine_mode" = 1 ]; then echo "$file $(sha1sum <"$file")"; else
                echo "$file $(stat -c %a "$file") $(sha1sum <"$file")"; fi
        fi
    done)
}
old_state="$(listing "$scratch/old")"
work="$scratch/work"
mixed=0
leftovers=0
misreported=0
completed_rounds=0
twice=0
cuts=0
# Runs that resume take longer (a retry waits 1, 2, then 4 s).
kill_within=6
[ "$cutting" = 1 ] && kill_within=20

# Through the relay: a file whose bytes reached the run twice in full, or more.
fetched_twice() {
    local name size got
    for name in app.dll core.dll lib/net.dll; do
        size="$(stat -c %s "$update/$name")"
        got="$(awk -v target="/upd/$name" '$1 == target { sum += $2 } END { print sum + 0 }' \
            "$scratch/relay.log")"
        if [ "$got" -ge $((2 * size)) ]; then
            echo "$name: $got bytes for $size"
        fi
    done
}

# One round's fault, ending with the run over.
killed_run() {
    (cd "$work" && exec "${program[@]}" "$url" >/dev/null 2>&1) &
    victim=$!
    sleep "$(awk -v seed="$RANDOM" -v most="$kill_within" 'BEGIN { srand(seed); printf "%.3f", rand() * most }')"
    kill -9 "$victim" 2>/dev/null || true
    wait "$victim" 2>/dev/null || true
    [ "$wine_mode" = 1 ] && sleep 0.5
    (cd "$work" && "${program[@]}" "$down" >/dev/null 2>&1) || true
}
disk_full_run() {
    local limit=$((RANDOM % 1000 + 1)) # KiB: anywhere from the first entry to past the last
    (cd "$work" && trap '' XFSZ && ulimit -f "$limit" &&
        exec "${program[@]}" "$url" >/dev/null 2>&1) || true
}
wine_path() {
    local path="$1"
    echo "Z:${path//\//\\}"
}
held_file_run() {
    local installed=(app.dll core.dll) held
    held="${installed[RANDOM % 2]}"
    rm -f "$scratch/held"
    wine "$repo/build-windows/tests/windows/holder.exe" "$(wine_path "$scratch/held")" \
        "$(wine_path "$work/$held")" >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 200); do [ -f "$scratch/held" ] && break; sleep 0.05; done
    (cd "$work" && "${program[@]}" "$url" >/dev/null 2>&1) || true
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    sleep 0.5
}

for round in $(seq "$runs"); do
    rm -rf "$work"
    cp -a "$scratch/old" "$work"
    [ "$cutting" = 1 ] && start_relay
    case "$fault" in
    kill) killed_run ;;
    disk-full) disk_full_run ;;
    held-file) held_file_run ;;
    esac
    state="$(listing "$work")"
    new_state="$(cd "$work" && for file in app.dll core.dll lib/net.dll; do
        [ -f "$file" ] || continue
        if [ "$wine_mode" = 1 ]; then echo "$file $(sha1sum <"$scratch/new/$file")"; else
            echo "$file $(stat -c %a "$scratch/old/$file" 2>/dev/null || stat -c %a "$file") $(sha1sum <"$scratch/new/$file")"; fi
    done)"
    if [ "$state" != "$old_state" ] && { [ "$state" != "$new_state" ] || [ ! -f "$work/lib/net.dll" ]; }; then
        mixed=$((mixed + 1))
        echo "round $round: neither set"
    fi
    # A signed run that completed records its release.
    # A run that failed keeps what came of a signed file cut short, for the next run.
    # With the record come its kept copy, signature, validators and the install id; every run
    # given a URL leaves its outcome.
    release=./not-left-behind
    partial=./corvane-partial
    if [ "$state" = "$new_state" ] && [ -f "$work/lib/net.dll" ]; then
        release=./corvane-release
        partial=./not-left-behind
    fi
    extra="$(cd "$work" && find . -mindepth 1 ! -name app.dll ! -name core.dll ! -path ./lib \
        ! -path ./lib/net.dll ! -name 'updated_*.log' ! -path "$release" ! -path "$release.sums" \
        ! -path "$release.sig" ! -path "$release.tags" ! -path ./corvane-install-id \
        ! -path ./corvane-outcome.json ! -path "$partial" ! -path "$partial/*" | sort)"
    if [ -n "$extra" ]; then
        leftovers=$((leftovers + 1))
        echo "round $round: left behind: $extra"
    fi
    # Whatever the fault (a kill too, once the next start has put back what it must): a log file
    # with the new set, and only then. A new set without its log is a success nobody can see.
    logs="$(find "$work" -maxdepth 1 -name 'updated_*.log' | wc -l)"
    completed=0
    [ "$state" = "$new_state" ] && [ -f "$work/lib/net.dll" ] && completed=1
    logged=0
    [ "$logs" = 1 ] && logged=1
    completed_rounds=$((completed_rounds + completed))
    if [ "$cutting" = 1 ]; then
        stop_relay
        cuts=$((cuts + $(grep -c . "$scratch/relay.log" || true)))
        doubled="$(fetched_twice)"
        if [ -n "$doubled" ]; then
            twice=$((twice + 1))
            echo "round $round: fetched twice: $doubled"
        fi
    fi
    if [ "$completed" != "$logged" ]; then
        misreported=$((misreported + 1))
        if [ "$completed" = 1 ]; then
            echo "round $round: the new set without its log"
        else
            echo "round $round: a log file with the old set"
        fi
    fi
done
summary="$mixed left neither the old nor the new set, $leftovers left something behind"
summary="$summary, $misreported reported the wrong outcome ($completed_rounds completed)"
[ "$signed" = 1 ] && fault="$fault, signed"
if [ "$zsync" = 1 ]; then
    fault="$fault, patched"
    summary="$summary; nginx answered $(grep -c '" 206 ' "$scratch/nginx/access.log" || true) Range requests"
fi
if [ "$cutting" = 1 ]; then
    fault="$fault, cutting"
    summary="$summary; $twice fetched a file twice in full ($cuts requests through the relay)"
fi
echo "fault loop ($fault): $runs rounds, $summary"
