#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same under ASan+UBSan, and
# the threaded parts (worker, run, window hand-over, HTTP client) under ThreadSanitizer; then
# the Windows program, cross-built and tested under Wine; then each fuzz target briefly. Each
# leg builds only what it runs, and its time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

times=()
report() {
    local status=$?
    ((${#times[@]})) && printf 'time: %s\n' "${times[@]}"
    exit $status
}
trap report EXIT
# Runs a leg and keeps its wall time.
leg() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    times+=("$(printf '%-8s %4ds' "$name" $((SECONDS - start)))")
}

plain() {
    bash scripts/build.sh build
    (cd build && ctest --output-on-failure -j2)
}

address() {
    bash scripts/build.sh build-asan -DCORVANE_SANITIZE=address -DCORVANE_BENCH=OFF
    (cd build-asan && ctest --output-on-failure -j2)
}

# The run's tests need no Qt; for the window's, only calls from inside Qt's own
# (uninstrumented) libraries are left out.
thread() {
    CORVANE_BUILD_TARGETS="sequence_tests download_worker_tests http_tests tls_tests window_tests tsan_probe_tests" \
        bash scripts/build.sh build-tsan -DCORVANE_SANITIZE=thread -DCORVANE_BENCH=OFF
    (cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp halt_on_error=1" \
        ctest --output-on-failure -j2 \
        -R "DownloadThread|UpdateSequence|PatchedUpdate|ClientTest|MainWindow|StreamedBody|ThreadSanitizer")
}

leg plain plain
if [ "${CORVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
    leg asan address
    leg tsan thread
fi
if [ "${CORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
    leg windows bash scripts/test-windows.sh
fi
# A crash on an easy input fails the run; long fuzzing is done by hand.
if [ "${CORVANE_SKIP_FUZZ:-0}" != 1 ]; then
    leg fuzz bash scripts/fuzz.sh "${CORVANE_FUZZ_SECONDS:-10}"
fi
