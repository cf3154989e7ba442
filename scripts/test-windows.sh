#!/usr/bin/env bash
# The Windows leg: installs what is missing, cross-builds corvane.exe and its tests, runs the
# tests under Wine (in a virtual display, for the window tests), then whole runs of
# corvane.exe under Wine against the scripted server of the Linux build.
# With --prepare it only builds and makes the Wine prefix (scripts/test.sh does that while the
# Linux tests run, and then runs this with CORVANE_WINDOWS_PREPARED=1).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
export WINEPREFIX="$root/build-windows/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# A Korean user locale for Wine needs the locale on this side.
export KOREAN_LOCPATH="$root/build-windows/locales"
if [ "${CORVANE_WINDOWS_PREPARED:-0}" != 1 ]; then
    bash scripts/build-windows.sh
    bash scripts/build.sh build
    wineserver -k 2>/dev/null || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: making the test prefix"
        wine wineboot --init >/dev/null 2>&1 || true
        wineserver -w
    fi
    # Hangul in the window: Korean Windows draws its UI in Malgun Gothic; here Nanum stands in.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v "Malgun Gothic" /t REG_SZ /d NanumGothic /f >/dev/null 2>&1
    wineserver -w
    if [ ! -d "$KOREAN_LOCPATH/ko_KR.UTF-8" ]; then
        mkdir -p "$KOREAN_LOCPATH"
        localedef -i ko_KR -f UTF-8 "$KOREAN_LOCPATH/ko_KR.UTF-8"
    fi
fi
[ "${1:-}" != --prepare ] || exit 0
wineserver -k 2>/dev/null || true
export CORVANE_EXE="$root/build-windows/corvane.exe"
export WINDOWS_HELPERS="$root/build-windows/tests/windows"

# One display and one wineserver started inside it for everything: a window program hangs
# on a server started without a display, and a running server saves seconds per start.
# Large enough for the window at 200 % (1098 x 704 and its frame).
xvfb-run -a -s "-screen 0 2048x1536x24" bash -c '
    set -e
    wineserver -p
    wine cmd /c exit
    status=0
    (cd build-windows && ctest --output-on-failure -j2) || status=1
    build/tests/windows_e2e_tests || status=1
    wineserver -k
    exit $status'
