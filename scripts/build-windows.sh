#!/usr/bin/env bash
# Installs what is missing, then cross-builds the Windows program and its tests into
# ./build-windows (corvane.exe stripped). Quiet unless something goes wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
dir=build-windows
mkdir -p "$dir"
log="$dir/build.log"
echo "build: $dir"
launcher=()
# A clone elsewhere compiles the same sources: paths below it do not count.
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
zstd_source="$(compgen -G "$PWD/$dir/zstd-source/libzstd-*/lib/zstd.h" | head -n 1)"
if ! { cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCORVANE_ZSTD_SOURCE="${zstd_source%/lib/zstd.h}" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCORVANE_WERROR=ON "${launcher[@]}" "$@" &&
    cmake --build "$dir" -j2 &&
    x86_64-w64-mingw32-strip "$dir/corvane.exe"; } >"$log" 2>&1; then
    cat "$log"
    echo "build: failed" >&2
    exit 1
fi
ls -l "$dir/corvane.exe" | awk '{print "build: " $NF ", " $5 " bytes"}'
