#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for SECONDS (default 30)
# from its seed corpus. Fails on the first finding; a crashing input is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
bash scripts/setup.sh fuzz
dir=build-fuzz
mkdir -p "$dir"
echo "build: $dir"
if ! { CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_SANITIZE=address -DCORVANE_FUZZ=ON &&
    cmake --build "$dir" -j2 --target fuzzers; } >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    echo "build: failed" >&2
    exit 1
fi
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in fuzz/fuzz_*.cpp; do
    name="$(basename "$target" .cpp)"
    work="$dir/corpus/$name"
    mkdir -p "$work"
    echo "fuzz: $name for ${seconds}s"
    (cd "$dir" && "./fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "corpus/$name" "../fuzz/corpus/$name" 2>"$name.log") || {
        tail -n 40 "$dir/$name.log"
        echo "fuzz: $name found something (input in $dir)" >&2
        exit 1
    }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$dir/$name.log" | tail -n 3 |
        sed 's/^/  /'
done
