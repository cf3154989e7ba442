#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same under ASan+UBSan, and
# the threaded parts (worker, run, window hand-over, HTTP client) under ThreadSanitizer; then
# the Windows program, cross-built and tested under Wine; then each fuzz target briefly.
# Each leg builds only what it runs. The Linux tests mostly wait (on servers, pauses, time
# limits), so each leg's tests run while the next leg builds (the Windows program and its Wine
# prefix too); the Windows tests and the fuzz run have the machine to themselves. Each step's
# time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

started=$SECONDS
times=()
report() {
    local status=$?
    if ((${#times[@]})); then
        printf 'time: %s\n' "${times[@]}" "$(printf '%-14s %4ds' all $((SECONDS - started)))"
    fi
    exit $status
}
trap report EXIT
note_time() {
    times+=("$(printf '%-14s %4ds' "$1" "$2")")
}
# Runs a step in the foreground and keeps its wall time.
step() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    note_time "$name" $((SECONDS - start))
}

# Tests in the background: their output is shown, and their failure counted, when they end.
background_name=""
background_pid=""
background_start=0
tests_behind() {
    background_name=$1 background_start=$SECONDS
    shift
    mkdir -p build-logs
    "$@" >"build-logs/$background_name.log" 2>&1 &
    background_pid=$!
}
wait_for_tests() {
    [ -n "$background_pid" ] || return 0
    local status=0
    wait "$background_pid" || status=$?
    note_time "$background_name" $((SECONDS - background_start))
    if [ $status != 0 ]; then
        cat "build-logs/$background_name.log"
        echo "test: $background_name failed" >&2
        exit $status
    fi
    grep -E "tests passed|tests failed" "build-logs/$background_name.log" | sed "s/^/$background_name: /"
    background_pid=""
}

tsan_targets="sequence_tests download_worker_tests http_tests tls_tests window_tests tsan_probe_tests"
tsan_tests="DownloadThread|UpdateSequence|PatchedUpdate|ClientTest|MainWindow|StreamedBody|BoundedWait|ThreadSanitizer"

step "layers" bash scripts/layers.sh
step "plain build" bash scripts/build.sh build
tests_behind "plain tests" bash -c 'cd build && ctest --output-on-failure -j2'
if [ "${CORVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
    step "asan build" bash scripts/build.sh build-asan -DCORVANE_SANITIZE=address -DCORVANE_BENCH=OFF
    wait_for_tests
    tests_behind "asan tests" bash -c 'cd build-asan && ctest --output-on-failure -j2'
    step "tsan build" env CORVANE_BUILD_TARGETS="$tsan_targets" \
        bash scripts/build.sh build-tsan -DCORVANE_SANITIZE=thread -DCORVANE_BENCH=OFF
    if [ "${CORVANE_SKIP_FUZZ:-0}" != 1 ]; then
        step "fuzz build" bash scripts/fuzz.sh --build
    fi
    if [ "${CORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
        step "windows build" bash scripts/test-windows.sh --prepare
        export CORVANE_WINDOWS_PREPARED=1
    fi
    wait_for_tests
    # The run's tests need no Qt; for the window's, only calls from inside Qt's own
    # (uninstrumented) libraries are left out.
    step "tsan tests" bash -c "cd build-tsan && TSAN_OPTIONS='suppressions=$PWD/tests/tsan.supp halt_on_error=1' \
        ctest --output-on-failure -j2 -R '$tsan_tests'"
fi
wait_for_tests
if [ "${CORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
    step "windows" bash scripts/test-windows.sh
fi
# A crash on an easy input fails the run; long fuzzing is done by hand.
if [ "${CORVANE_SKIP_FUZZ:-0}" != 1 ]; then
    step "fuzz" bash scripts/fuzz.sh "${CORVANE_FUZZ_SECONDS:-5}"
fi
