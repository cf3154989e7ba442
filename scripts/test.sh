#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same under ASan+UBSan, and
# the threaded parts (worker, run, window hand-over, HTTP client) under ThreadSanitizer; then
# the Windows program, cross-built and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j2)

if [ "${CORVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
    bash scripts/build.sh build-asan -DCORVANE_SANITIZE=address
    (cd build-asan && ctest --output-on-failure -j2)

    bash scripts/build.sh build-tsan -DCORVANE_SANITIZE=thread
    # The run's tests need no Qt; for the window's, only calls from inside Qt's own
    # (uninstrumented) libraries are left out.
    (cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp halt_on_error=1" \
        ctest --output-on-failure -j2 \
        -R "DownloadThread|UpdateSequence|PatchedUpdate|ClientTest|MainWindow|StreamedBody|ThreadSanitizer")
fi

if [ "${CORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
    bash scripts/test-windows.sh
fi
