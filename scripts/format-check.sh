#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || {
    echo "format-check: clang-format missing (bash scripts/setup.sh installs it)" >&2
    exit 1
}
files=$(git ls-files '*.cpp' '*.h')
[ -z "$files" ] || clang-format --dry-run --Werror $files
