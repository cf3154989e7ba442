#!/usr/bin/env bash
# Configures and builds into ./build, or into the folder given as $1 with extra CMake options
# after it. Quiet unless something goes wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
mkdir -p "$dir"
log="$dir/build.log"
echo "build: $dir"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON "${launcher[@]}" "$@" &&
    cmake --build "$dir" -j2; } >"$log" 2>&1; then
    cat "$log"
    echo "build: failed" >&2
    exit 1
fi
