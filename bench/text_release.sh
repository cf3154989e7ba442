#!/usr/bin/env bash
# Bytes a signed run costs beyond the list for a real release of many small text files: two
# neighbouring versions of an npm package (default ajv 8.20.0 and 8.21.0; fetched with
# `npm pack` into build/bench-real), every file listed, each version signed with sign-update.sh
# --compress (the newer also --from the older) and served by nginx ($bytes_sent: heads and
# bodies of every request of the run). One run installs the older version, one takes the newer
# (against the bytes of its files' patches), one more finds nothing new. Prints a Markdown table.
#   bash bench/text_release.sh [PACKAGE OLD_VERSION NEW_VERSION]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
name="${1:-ajv}" old="${2:-8.20.0}" new="${3:-8.21.0}"
# shellcheck source=bench/nginx.sh
source bench/nginx.sh
start_nginx "log_format bytes '\$request\t\$status\t\$bytes_sent';
    access_log $work/access.log bytes;"
program="$work/program"
mkdir -p "$program" "$work/run"
cp build/corvane "$program/corvane"
cp tests/fixtures/signing/publisher.pub "$program/corvane.pub"
key=tests/fixtures/signing/publisher.key
cache="$root/build/bench-real"
mkdir -p "$cache"

# A version's files as published, and a list naming every one.
release() { # VERSION FOLDER
    local unpacked="$cache/pkg-$name-$1"
    if [ ! -d "$unpacked" ]; then
        mkdir -p "$unpacked"
        (cd "$cache" && npm pack --silent "$name@$1" >/dev/null && tar -xzf ./*"$1".tgz -C "$unpacked" && rm -f ./*.tgz)
    fi
    mkdir -p "$2"
    cp -r "$unpacked/package/." "$2/"
    (cd "$2" && find . -type f -printf '%P\n' | LC_ALL=C sort >list.txt)
}
run() { # FOLDER: the run's bytes beyond the list
    local before
    before=$(wc -l <"$work/access.log")
    (cd "$work/run" && QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 http_proxy= "$program/corvane" "$url/$1/list.txt" >/dev/null 2>&1)
    sleep 0.3
    tail -n +"$((before + 1))" "$work/access.log" |
        awk -F'\t' '$1 !~ /\/list\.txt / {b += $3} $1 ~ /^GET .*\/list\.txt / {l = $3} END {print b + 0, l + 0}'
}
release "$old" "$work/htdocs/v1"
release "$new" "$work/htdocs/v2"
bash scripts/sign-update.sh --compress "$key" "$work/htdocs/v1" >/dev/null 2>&1
cp -r "$work/htdocs/v1" "$work/v1-as-published"
bash scripts/sign-update.sh --compress --from "$work/v1-as-published" "$key" "$work/htdocs/v2" >/dev/null 2>&1
chmod -R a+rX "$work/htdocs"
files=$(grep -c . "$work/htdocs/v2/list.txt")
changed=$(cd "$work/htdocs/v2" && while IFS= read -r f; do cmp -s "$f" "$work/htdocs/v1/$f" || echo "$f"; done <list.txt | grep -c .)
patches=$(find "$work/htdocs/v2" -name '*.from-*.zst' ! -name 'SHA256SUMS.*' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
sums=$(stat -c %s "$work/htdocs/v2/SHA256SUMS")

read -r first _ < <(run v1)
read -r taken list < <(run v2)
diff -r --exclude='corvane*' --exclude='updated_*' "$work/run" "$work/v1-as-published" >/dev/null 2>&1 && echo "the run did not take v2" >&2
read -r again _ < <(run v2)
goal=$((patches * 3 / 2 + 1024))
echo "| Measure | Figure | Goal | Met | Detail |"
echo "|---|---|---|---|---|"
echo "| $name $old to $new ($files files, $changed changed): the update | $taken bytes beyond the list | <= 1.5 x patches + 1 KiB ($goal) | $([ "$taken" -le "$goal" ] && echo yes || echo '**no**') | patches $patches bytes; SHA256SUMS $sums bytes; the list $list; the first install $first beyond its list |"
echo "| $name $new, nothing changed | $again bytes beyond the list | <= 1024 | $([ "$again" -le 1024 ] && echo yes || echo '**no**') | the check, the signature and their heads |"
