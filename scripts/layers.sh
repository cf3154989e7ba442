#!/usr/bin/env bash
# Fails when a source file includes a header of a folder on a higher floor than its own, or of
# another folder on the same floor: includes run one way, down the floors.
#   app → window → sequence → download → blockmap, http, signing, text → platform → encoding
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A floor=([app]=6 [window]=5 [sequence]=4 [download]=3 [blockmap]=2 [http]=2 [signing]=2
    [text]=2 [platform]=1 [encoding]=0)
bad=0
while IFS= read -r file; do
    own="${file%%/*}"
    while IFS= read -r included; do
        other="${included%%/*}"
        [ -n "${floor[$other]:-}" ] || continue # a system or library header
        if [ "$other" != "$own" ] && [ "${floor[$other]}" -ge "${floor[$own]}" ]; then
            echo "layers: $file includes $included (floor ${floor[$other]} from ${floor[$own]})" >&2
            bad=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'app/*' 'window/*' 'sequence/*' 'download/*' 'blockmap/*' 'http/*' \
    'signing/*' 'text/*' 'encoding/*' 'platform/*' | grep -E '\.(cpp|h|h\.in)$')
[ "$bad" = 0 ] && echo "layers: every include runs down the floors"
exit "$bad"
