#!/usr/bin/env bash
# Signs an update folder for Corvane: writes FOLDER/SHA256SUMS (sha256sum of every regular
# file under FOLDER, sorted, paths relative to it) and FOLDER/SHA256SUMS.sig (its DER
# signature with the publisher's ECDSA P-256 key). Upload both with the release.
#   bash scripts/sign-update.sh publisher.key FOLDER
set -euo pipefail
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
    echo "usage: sign-update.sh KEY FOLDER" >&2
    exit 2
fi
key="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$2"
sums="$(mktemp)"
trap 'rm -f "$sums"' EXIT
find . -type f ! -path ./SHA256SUMS ! -path ./SHA256SUMS.sig -printf '%P\0' |
    LC_ALL=C sort -z | xargs -0 -r sha256sum -- >"$sums"
cat "$sums" >SHA256SUMS
openssl dgst -sha256 -sign "$key" -out SHA256SUMS.sig SHA256SUMS
echo "sign-update: $(wc -l <SHA256SUMS) files in $(pwd)/SHA256SUMS, signed in SHA256SUMS.sig"
