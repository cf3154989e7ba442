#!/usr/bin/env bash
# The block search on files with long runs of one byte: a new file of N MiB of zeros and 4 MiB
# of random bytes against an installed 2N MiB of zeros and the same 4 MiB, for N = 8 to 128.
# Prints a Markdown table of the search's CPU (for bench/RESULTS.md). Needs build/ and zsyncmake.
set -euo pipefail
cd "$(dirname "$0")/.."
search="$PWD/build/bench/bench_block_search"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c $((4 * 1024 * 1024)) /dev/urandom >"$work/tail"
echo "| Measure | Figure | Goal | Met | Detail |"
echo "|---|---|---|---|---|"
previous=
for n in 8 16 32 64 128; do
    { head -c $((n * 1024 * 1024)) /dev/zero; cat "$work/tail"; } >"$work/new"
    { head -c $((2 * n * 1024 * 1024)) /dev/zero; cat "$work/tail"; } >"$work/old"
    zsyncmake -b 2048 -u new -o "$work/new.zsync" "$work/new" 2>/dev/null
    read -r cpu held blocks < <("$search" "$work/new.zsync" "$work/old")
    growth=
    [ -n "$previous" ] && growth=" ($(awk -v a="$cpu" -v b="$previous" 'BEGIN {printf "%.2f", a / b}') x the size before)"
    goal="linear" met=yes
    if [ "$n" = 8 ]; then
        goal="< 2000 ms"
        [ "$(awk -v a="$cpu" 'BEGIN {print (a < 2000)}')" = 1 ] || met="**no**"
    fi
    echo "| Block search, $((2 * n)) MiB zeros + 4 MiB installed, $n MiB zeros + 4 MiB new | $cpu ms CPU$growth | $goal | $met | $held of $blocks blocks held |"
    previous="$cpu"
done
