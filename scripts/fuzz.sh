#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) and runs each for SECONDS (default 30)
# from its seed corpus, two at a time (only the targets named after SECONDS, when any are).
# Fails when any finds something; a crashing input is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
# --build: only build them.
seconds="${1:-30}"
bash scripts/setup.sh fuzz
dir=build-fuzz
mkdir -p "$dir"
echo "build: $dir"
launcher=()
# A clone elsewhere compiles the same sources: paths below it do not count.
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
if ! { CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_SANITIZE=address -DCORVANE_FUZZ=ON -DCORVANE_BENCH=OFF "${launcher[@]}" &&
    cmake --build "$dir" -j2 --target fuzzers; } >"$dir/build.log" 2>&1; then
    cat "$dir/build.log"
    echo "build: failed" >&2
    exit 1
fi
[ "$seconds" = --build ] && exit 0
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target per core at a time; each still runs its full time.
fuzz_one() {
    local name=$1
    local work="$dir/corpus/$name"
    mkdir -p "$work"
    if ! (cd "$dir" && "./fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "corpus/$name" "../fuzz/corpus/$name" 2>"$name.log"); then
        tail -n 40 "$dir/$name.log"
        echo "fuzz: $name found something (input in $dir)" >&2
        return 1
    fi
    echo "fuzz: $name for ${seconds}s"
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$dir/$name.log" | tail -n 3 |
        sed 's/^/  /'
}
status=0
running=0
# Targets named after SECONDS run alone (fuzz_reply_head …); otherwise every one.
targets=("${@:2}")
((${#targets[@]})) || targets=(fuzz/fuzz_*.cpp)
for target in "${targets[@]}"; do
    if ((running == 2)); then
        wait -n || status=1
        running=$((running - 1))
    fi
    fuzz_one "$(basename "$target" .cpp)" &
    running=$((running + 1))
done
while ((running > 0)); do
    wait -n || status=1
    running=$((running - 1))
done
exit $status
