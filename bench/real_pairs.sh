#!/usr/bin/env bash
# Bytes a signed run fetches for real Windows executables: two neighbouring versions each from
# public npm packages (fetched with `npm pack` into build/bench-real), signed with
# sign-update.sh and served by nginx (its $bytes_sent: heads and bodies). For each pair: the
# installed version with its patch (--from) against the zstd command's patch; without it
# against `zstd -19` of the new file; a first install; and, from a server that answers several
# ranges with one part to the file's end (bench/one_part_server.py), the block map way against
# the whole file and its map. Prints a Markdown table. Needs build/ (scripts/build.sh build).
#   bash bench/real_pairs.sh [esbuild|biome]...   (default: esbuild)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
# shellcheck source=bench/nginx.sh
source bench/nginx.sh
start_nginx "log_format bytes '\$request\t\$status\t\$bytes_sent';
    access_log $work/access.log bytes;"
program="$work/program"
mkdir -p "$program"
cp build/corvane "$program/corvane"
cp tests/fixtures/signing/publisher.pub "$program/corvane.pub"
key=tests/fixtures/signing/publisher.key
cache="$root/build/bench-real"
mkdir -p "$cache"

# PACKAGE@VERSION unpacked in the cache; prints the folder.
package() {
    local name="pkg${1//[@\/]/-}"
    if [ ! -d "$cache/$name" ]; then
        (cd "$cache" && npm pack --silent "$1" >/dev/null && mkdir -p "$name" &&
            tar -xzf ./*"${1##*@}".tgz -C "$name" && rm -f ./*.tgz)
    fi
    echo "$cache/$name/package"
}
# A release folder NAME under htdocs holding FILE as EXE and a list naming it.
release() { # NAME FILE EXE
    mkdir -p "$work/htdocs/$1"
    cp "$2" "$work/htdocs/$1/$3"
    echo "$3" >"$work/htdocs/$1/list.txt"
}
mark() { wc -l <"$1"; }
bytes_since() { tail -n +"$(($2 + 1))" "$1" | awk -F'\t' -v p="$3" '$1 ~ p {b += $3} END {print b + 0}'; }
# One signed run of BASE/NAME/list.txt in RUN_DIR; checks the result against FILE.
run() { # BASE NAME RUN_DIR FILE EXE
    (cd "$3" && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 http_proxy= "$program/corvane" "$1/$2/list.txt" >/dev/null 2>&1)
    cmp -s "$4" "$3/$5" || echo "corvane made a different $5" >&2
    sleep 0.3
}
row() { # MEASURE CORVANE PEER PEER_NAME FACTOR
    local goal met=yes
    goal=$(awk -v z="$3" -v f="$5" 'BEGIN {printf "%d", z * f + 1024}')
    [ "$2" -le "$goal" ] || met="**no**"
    echo "| $1 | $(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.3f", a / b}') x $4 | <= $5 x + 1 KiB | $met | Corvane $2 bytes, $4 $3 |"
}

measure_pair() { # LABEL OLD NEW EXE
    local label=$1 old=$2 new=$3 exe=$4 before dir
    local patch plain
    patch=$(zstd -q -19 --single-thread --patch-from="$old" -c "$new" | wc -c)
    plain=$(zstd -q -19 --single-thread -c "$new" | wc -c)

    release "$label-patched" "$new" "$exe"
    mkdir -p "$work/old-$label"
    cp "$old" "$work/old-$label/$exe"
    echo "$exe" >"$work/old-$label/list.txt"
    bash scripts/sign-update.sh --zsync --compress --from "$work/old-$label" "$key" "$work/htdocs/$label-patched" >/dev/null
    release "$label-unpatched" "$new" "$exe"
    bash scripts/sign-update.sh --zsync --compress "$key" "$work/htdocs/$label-unpatched" >/dev/null
    release "$label-map" "$new" "$exe"
    bash scripts/sign-update.sh --zsync "$key" "$work/htdocs/$label-map" >/dev/null
    chmod -R a+rX "$work/htdocs"

    dir="$work/run-$label-1" && mkdir -p "$dir" && cp "$old" "$dir/$exe"
    before=$(mark "$work/access.log")
    run "$url" "$label-patched" "$dir" "$new" "$exe"
    row "$label, installed version with its patch" "$(bytes_since "$work/access.log" "$before" "^GET /$label-patched/$exe")" "$patch" "the zstd command's patch" 1.05

    dir="$work/run-$label-2" && mkdir -p "$dir" && cp "$old" "$dir/$exe"
    before=$(mark "$work/access.log")
    run "$url" "$label-unpatched" "$dir" "$new" "$exe"
    row "$label, installed version without its patch" "$(bytes_since "$work/access.log" "$before" "^GET /$label-unpatched/$exe")" "$plain" "zstd -19" 1.05

    dir="$work/run-$label-3" && mkdir -p "$dir"
    before=$(mark "$work/access.log")
    run "$url" "$label-unpatched" "$dir" "$new" "$exe"
    row "$label, first install" "$(bytes_since "$work/access.log" "$before" "^GET /$label-unpatched/$exe")" "$plain" "zstd -19" 1.05

    # One part to the end: no .zst is published, so the map is the cheapest way.
    local port2=$((port + 1)) log2="$work/one-part.log"
    python3 bench/one_part_server.py "$work/htdocs" "$port2" "$log2" &
    also_stop="$also_stop $!"
    sleep 0.5
    : >>"$log2"
    dir="$work/run-$label-4" && mkdir -p "$dir" && cp "$old" "$dir/$exe"
    before=$(mark "$log2")
    run "http://127.0.0.1:$port2" "$label-map" "$dir" "$new" "$exe"
    local whole map
    whole=$(stat -c %s "$new")
    map=$(stat -c %s "$work/htdocs/$label-map/$exe.zsync")
    row "$label, block map from a server sending one part to the end" "$(bytes_since "$log2" "$before" "^GET /$label-map/$exe")" "$((whole + map))" "the whole file + its map" 1.00
}

echo "| Measure | Figure | Goal | Met | Detail |"
echo "|---|---|---|---|---|"
for pair in "${@:-esbuild}"; do
    case "$pair" in
    esbuild) measure_pair esbuild "$(package @esbuild/win32-x64@0.28.1)/esbuild.exe" \
        "$(package @esbuild/win32-x64@0.28.2)/esbuild.exe" esbuild.exe ;;
    biome) measure_pair biome "$(package @biomejs/cli-win32-x64@2.6.11)/biome.exe" \
        "$(package @biomejs/cli-win32-x64@2.6.12)/biome.exe" biome.exe ;;
    *) echo "unknown pair $pair" >&2; exit 2 ;;
    esac
done
