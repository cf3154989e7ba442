#!/usr/bin/env bash
# Bytes a signed run fetches for a changed or new file when the release publishes every way
# (patches from the old release, block maps, compressed files: sign-update.sh --zsync
# --compress --from), against the zstd command's own output and the zsync client; and the
# cost of applying a patch to a 256 MiB file against `zstd -d --patch-from`. nginx serves; its
# log gives the body bytes. Prints a Markdown table (for bench/RESULTS.md). Needs build/
# (scripts/build.sh build), zstd and zsync.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
# shellcheck source=bench/nginx.sh
source bench/nginx.sh
start_nginx "log_format bytes '\$request\t\$status\t\$body_bytes_sent';
    access_log $work/access.log bytes;"
program="$work/program"
mkdir -p "$program"
cp build/corvane "$program/corvane"
cp tests/fixtures/signing/publisher.pub "$program/corvane.pub"

mark() { wc -l <"$work/access.log"; }
# Body bytes nginx sent since the mark for requests whose line matches.
bodies_since() { tail -n +"$(($1 + 1))" "$work/access.log" | awk -F'\t' -v p="$2" '$1 ~ p {b += $3} END {print b + 0}'; }

# A release NAME of the files in NEW_DIR, with patches from OLD_DIR; one run in RUN_DIR.
corvane_bytes() { # NAME NEW_DIR OLD_DIR RUN_DIR PATTERN
    cp -r "$2" "$work/htdocs/$1"
    chmod -R a+rX "$work/htdocs"
    bash scripts/sign-update.sh --zsync --compress --from "$3" tests/fixtures/signing/publisher.key \
        "$work/htdocs/$1" >/dev/null
    chmod -R a+rX "$work/htdocs"
    local before
    before=$(mark)
    (cd "$4" && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 http_proxy= "$program/corvane" "$url/$1/list.txt" >/dev/null 2>&1)
    for file in "$2"/*; do
        [ "$(basename "$file")" != list.txt ] || continue
        cmp -s "$file" "$4/$(basename "$file")" || echo "corvane made a different $(basename "$file")" >&2
    done
    sleep 0.3
    bodies_since "$before" "^GET /$1/$5"
}
zsync_bytes() { # NAME FILE OLD
    local before
    before=$(mark)
    (cd "$work" && zsync -q -i "$3" -o "$work/z.out" "$url/$1/$2.zsync" >/dev/null 2>&1)
    rm -f "$work/z.out" "$work/z.out.part"
    bodies_since "$before" "^GET /$1/$2"
}
row() { # NAME CORVANE ZSTD ZSYNC FACTOR
    local goal met=yes
    goal=$(awk -v z="$3" -v f="$5" 'BEGIN {printf "%d", z * f + 1024}')
    [ "$2" -le "$goal" ] || met="**no**"
    echo "| $1 | $(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.3f", a / b}') x zstd | <= $5 x + 1 KiB | $met | Corvane $2 bytes, the zstd command $3, the zsync client ${4:--} |"
}

echo "| Measure | Figure | Goal | Met | Detail |"
echo "|---|---|---|---|---|"

# 1. 20 MiB: five 4 KiB blocks overwritten, three 100-byte insertions.
mkdir -p "$work/a-old" "$work/a-new" "$work/a-run"
python3 bench/make_pair.py $((20 * 1024 * 1024)) 1 "$work/pair"
cp "$work/pair.old" "$work/a-old/big.bin"
cp "$work/pair.new" "$work/a-new/big.bin"
cp "$work/pair.old" "$work/a-run/big.bin"
printf 'big.bin\r\n' >"$work/a-new/list.txt"
cp "$work/a-new/list.txt" "$work/a-old/list.txt"
zstd -q -19 --long --patch-from="$work/pair.old" "$work/pair.new" -o "$work/a.patch" 2>/dev/null
c=$(corvane_bytes a "$work/a-new" "$work/a-old" "$work/a-run" "big\\.bin")
z=$(zsync_bytes a big.bin "$work/pair.old")
row "20 MiB, 5 blocks overwritten, 3 insertions" "$c" "$(stat -c %s "$work/a.patch")" "$z" 1.15

# 2. corvane.exe against itself with a few constants changed and 2 KiB of text inserted.
exe="$root/build-windows/corvane.exe"
if [ -f "$exe" ]; then
    mkdir -p "$work/b-old" "$work/b-new" "$work/b-run"
    cp "$exe" "$work/b-old/app.exe"
    python3 - "$exe" "$work/b-new/app.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for at in (0x2000, 0x40000, 0x90000, 0x100000):
    data[at:at + 4] = (0x12345678 + at).to_bytes(4, "little")
middle = len(data) // 2
notes = "".join(f"Note {i}: module {i * 37 % 101} now checks case {i * i % 997}.\n" for i in range(40))
data[middle:middle] = notes.encode()[:2048]
open(sys.argv[2], "wb").write(data[:len(data)])
PY
    printf 'notes.txt app.exe\r\n' >"$work/b-new/list.txt"
    echo notes >"$work/b-new/notes.txt"
    cp "$work/b-new/list.txt" "$work/b-new/notes.txt" "$work/b-old/"
    cp "$work/b-old/app.exe" "$work/b-old/notes.txt" "$work/b-run/"
    zstd -q -19 --long --patch-from="$work/b-old/app.exe" "$work/b-new/app.exe" -o "$work/b.patch" 2>/dev/null
    c=$(corvane_bytes b "$work/b-new" "$work/b-old" "$work/b-run" "app\\.exe")
    z=$(zsync_bytes b app.exe "$work/b-old/app.exe")
    row "corvane.exe with 4 constants changed and 2 KiB of text inserted" "$c" "$(stat -c %s "$work/b.patch")" "$z" 1.15
fi

# 3. 20 files of 1 MiB, one changed.
mkdir -p "$work/c-old" "$work/c-new" "$work/c-run"
names=()
for i in $(seq -w 1 20); do
    python3 bench/make_pair.py $((1024 * 1024)) "$i" "$work/f$i"
    names+=("f$i.bin")
    cp "$work/f$i.old" "$work/c-old/f$i.bin"
    cp "$work/f$i.old" "$work/c-new/f$i.bin"
    cp "$work/f$i.old" "$work/c-run/f$i.bin"
done
cp "$work/f07.new" "$work/c-new/f07.bin"
printf '%s\r\n' "${names[*]}" >"$work/c-new/list.txt"
cp "$work/c-new/list.txt" "$work/c-old/list.txt"
zstd -q -19 --long --patch-from="$work/f07.old" "$work/f07.new" -o "$work/c.patch" 2>/dev/null
c=$(corvane_bytes c "$work/c-new" "$work/c-old" "$work/c-run" "f[0-9]+\\.bin")
row "20 files of 1 MiB, one changed" "$c" "$(stat -c %s "$work/c.patch")" "" 1.15

# 4. A first install of corvane.exe.
if [ -f "$exe" ]; then
    mkdir -p "$work/d-old" "$work/d-new" "$work/d-run"
    cp "$exe" "$work/d-new/app.exe"
    printf 'notes.txt app.exe\r\n' >"$work/d-new/list.txt"
    echo notes >"$work/d-new/notes.txt"
    zstd -q -19 "$exe" -o "$work/d.zst"
    c=$(corvane_bytes d "$work/d-new" "$work/d-old" "$work/d-run" "app\\.exe")
    row "a first install of corvane.exe ($(stat -c %s "$exe") bytes)" "$c" "$(stat -c %s "$work/d.zst")" "" 1.03
fi

# 5. Applying a patch to a 256 MiB file.
python3 bench/make_pair.py $((256 * 1024 * 1024)) 5 "$work/big"
zstd -q -3 --long=31 --patch-from="$work/big.old" "$work/big.new" -o "$work/big.patch" 2>/dev/null
measure() { /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>&1; awk '{printf "%d %d\n", ($1 + $2) * 1000, $3 / 1024}' "$work/time"; }
read -r ours_cpu ours_mib < <(measure build/bench/bench_apply_patch "$work/big.old" "$work/big.patch" "$work/ours.out")
read -r zstd_cpu zstd_mib < <(measure zstd -d -q -f --long=31 --patch-from="$work/big.old" "$work/big.patch" -o "$work/zstd.out")
cmp -s "$work/ours.out" "$work/big.new" || echo "bench_apply_patch made a different file" >&2
met=yes
awk -v a="$ours_cpu" -v b="$zstd_cpu" 'BEGIN {exit !(a <= b * 1.2)}' || met="**no**"
echo "| Applying a patch to a 256 MiB file: CPU | $(awk -v a="$ours_cpu" -v b="$zstd_cpu" 'BEGIN {printf "%.2f", a / b}') x zstd | <= 1.2 | $met | $ours_cpu ms vs \`zstd -d --patch-from\` $zstd_cpu ms |"
met=yes
[ "$ours_mib" -le $((256 + 256 + 64)) ] || met="**no**"
echo "| Applying a patch to a 256 MiB file: peak memory | $ours_mib MiB | <= old + new + 64 MiB (576) | $met | zstd -d: $zstd_mib MiB |"
