#!/usr/bin/env bash
# Builds (optimised) and runs the benchmark suite; prints the table and writes bench/RESULTS.md.
# Options are passed on: --runs N (default 5), --memory-runs N (default 5; each run of the
# 256 MiB memory row takes about seven minutes of product pacing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release
build-bench/corvane_bench --out bench/RESULTS.md "$@"
