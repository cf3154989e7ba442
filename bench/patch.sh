#!/usr/bin/env bash
# Bytes on the wire of a patched update against the zsync client, on the same old file, the
# same block map and the same nginx; and the CPU of the block search on a 256 MiB pair.
# Prints a Markdown table (for bench/RESULTS.md). Needs build/ (scripts/build.sh build) and,
# for the recompiled program, two builds of corvane.exe: OLD_EXE and NEW_EXE.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
corvane="$root/build/corvane"
search="$root/build/bench/bench_block_search"
# shellcheck source=bench/nginx.sh
source bench/nginx.sh
start_nginx "log_format bytes '\$request\t\$http_range\t\$status\t\$bytes_sent\t\$body_bytes_sent';
    access_log $work/access.log bytes;"

# Bytes nginx sent for the requests logged since the mark whose line matches: heads included,
# then bodies alone.
mark() { wc -l <"$work/access.log"; }
sent_since() { tail -n +"$(($1 + 1))" "$work/access.log" | awk -F'\t' -v p="$2" '$1 ~ p {s += $4; b += $5} END {print s + 0, b + 0}'; }

# A release folder: the new files signed with block maps.
publish() { # NAME: the folder under htdocs
    chmod -R a+rX "$work/htdocs"
    bash scripts/sign-update.sh --zsync tests/fixtures/signing/publisher.key "$work/htdocs/$1" >/dev/null
}
program="$work/program"
mkdir -p "$program"
cp "$corvane" "$program/corvane"
cp tests/fixtures/signing/publisher.pub "$program/corvane.pub"

# zsync for each FILE (old copy in DIR/FILE), then one Corvane run in DIR; prints both byte
# counts, Corvane's file requests alone and its whole run.
compare() { # RELEASE DIR FILE...
    local release="$1" dir="$2"
    shift 2
    local before zsync_bytes=0 zsync_body=0 bytes body corvane_file corvane_all
    for file in "$@"; do
        before=$(mark)
        (cd "$work" && zsync -q -i "$dir/$file" -o "$work/z.out" "$url/$release/$file.zsync" >/dev/null 2>&1)
        cmp -s "$work/z.out" "$work/htdocs/$release/$file" || echo "zsync made a different $file" >&2
        rm -f "$work/z.out" "$work/z.out.part"
        read -r bytes body < <(sent_since "$before" "^GET /$release/$file")
        zsync_bytes=$((zsync_bytes + bytes))
        zsync_body=$((zsync_body + body))
    done
    before=$(mark)
    (cd "$dir" && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 http_proxy= "$program/corvane" "$url/$release/list.txt" >/dev/null 2>&1)
    for file in "$@"; do
        cmp -s "$dir/$file" "$work/htdocs/$release/$file" || echo "corvane made a different $file" >&2
    done
    sleep 0.3
    corvane_file=$(sent_since "$before" "^GET /$release/[^ ]*(bin|exe)(\\.zsync)? ")
    corvane_all=$(sent_since "$before" "." | cut -d' ' -f1)
    echo "$zsync_bytes $zsync_body $corvane_file $corvane_all"
}

row() { # NAME ZSYNC ZSYNC_BODIES CORVANE CORVANE_BODIES CORVANE_RUN
    local ratio met=yes
    ratio=$(awk -v a="$4" -v b="$2" 'BEGIN {printf "%.4f", a / b}')
    [ "$4" -le "$2" ] || met="**no**"
    echo "| $1 | $ratio x zsync | <= 1.0000 | $met | $4 vs zsync's $2 bytes (bodies $5 vs $3); whole run $6 bytes |"
}

echo "| Measure | Figure | Goal | Met | Detail |"
echo "|---|---|---|---|---|"

# 1. 20 MiB: five 4 KiB blocks overwritten, three 100-byte insertions.
mkdir -p "$work/htdocs/a" "$work/a"
python3 bench/make_pair.py $((20 * 1024 * 1024)) 1 "$work/pair"
cp "$work/pair.new" "$work/htdocs/a/big.bin"
cp "$work/pair.old" "$work/a/big.bin"
printf 'big.bin\r\n' >"$work/htdocs/a/list.txt"
publish a
read -r z zb c cb all < <(compare a "$work/a" big.bin)
row "20 MiB, 5 blocks overwritten, 3 insertions" "$z" "$zb" "$c" "$cb" "$all"

# 2. A recompiled program.
if [ -f "${OLD_EXE:-}" ] && [ -f "${NEW_EXE:-}" ]; then
    mkdir -p "$work/htdocs/b" "$work/b"
    cp "$NEW_EXE" "$work/htdocs/b/app.exe"
    cp "$OLD_EXE" "$work/b/app.exe"
    # Not the first entry: a run would start it.
    printf 'notes.txt app.exe\r\n' >"$work/htdocs/b/list.txt"
    echo notes >"$work/htdocs/b/notes.txt"
    cp "$work/htdocs/b/notes.txt" "$work/b/notes.txt"
    publish b
    read -r z zb c cb all < <(compare b "$work/b" app.exe)
    row "corvane.exe rebuilt after a one-line change ($(stat -c %s "$NEW_EXE") bytes)" "$z" "$zb" "$c" "$cb" "$all"
fi

# 3. 20 files of 1 MiB, one changed.
mkdir -p "$work/htdocs/c" "$work/c"
names=()
for i in $(seq -w 1 20); do
    python3 bench/make_pair.py $((1024 * 1024)) "$i" "$work/f$i"
    names+=("f$i.bin")
    cp "$work/f$i.old" "$work/c/f$i.bin"
    cp "$work/f$i.old" "$work/htdocs/c/f$i.bin"
done
cp "$work/f07.new" "$work/htdocs/c/f07.bin"
printf '%s\r\n' "${names[*]}" >"$work/htdocs/c/list.txt"
publish c
read -r z zb c cb all < <(compare c "$work/c" "${names[@]}")
row "20 files of 1 MiB, one changed" "$z" "$zb" "$c" "$cb" "$all"

# 4. CPU of the block search, 256 MiB.
mkdir -p "$work/htdocs/d"
python3 bench/make_pair.py $((256 * 1024 * 1024)) 5 "$work/big"
mv "$work/big.new" "$work/htdocs/d/big.bin"
zsyncmake -u big.bin -o "$work/htdocs/d/big.bin.zsync" "$work/htdocs/d/big.bin" 2>/dev/null
ours=() theirs=()
for _ in 1 2 3; do
    read -r cpu held blocks < <("$search" "$work/htdocs/d/big.bin.zsync" "$work/big.old")
    ours+=("$cpu")
    (cd "$work" && /usr/bin/time -f "%U %S" -o "$work/time" zsync -q -i "$work/big.old" -o "$work/z.out" \
        "$url/d/big.bin.zsync" >/dev/null 2>&1)
    theirs+=("$(awk '{printf "%.0f", ($1 + $2) * 1000}' "$work/time")")
    rm -f "$work/z.out"
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
o=$(median "${ours[@]}")
t=$(median "${theirs[@]}")
ratio=$(awk -v a="$o" -v b="$t" 'BEGIN {printf "%.2f", a / b}')
met=yes
[ "$o" -le "$t" ] || met="**no**"
echo "| Block search, 256 MiB pair: CPU | $ratio x zsync | <= 1.00 | $met | search $o ms vs the zsync client's whole run $t ms (median of 3); $held of $blocks blocks held |"
