#!/usr/bin/env bash
# Configures and builds into ./build, or into the folder given as $1 with extra CMake options
# after it; CORVANE_BUILD_TARGETS names the only targets to build. Quiet unless something goes
# wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
mkdir -p "$dir"
log="$dir/build.log"
echo "build: $dir"
launcher=()
# A clone elsewhere compiles the same sources: paths below it do not count.
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON "${launcher[@]}" "$@" &&
    cmake --build "$dir" -j2 ${CORVANE_BUILD_TARGETS:+--target $CORVANE_BUILD_TARGETS}; } >"$log" 2>&1; then
    cat "$log"
    echo "build: failed" >&2
    exit 1
fi
