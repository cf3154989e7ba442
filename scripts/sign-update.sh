#!/usr/bin/env bash
# Signs an update folder for Corvane: writes FOLDER/SHA256SUMS (sha256sum of every regular
# file under FOLDER, sorted, paths relative to it) and FOLDER/SHA256SUMS.sig (its DER
# signature with the publisher's ECDSA P-256 key). Upload both with the release.
#   bash scripts/sign-update.sh [--expires DAYS] publisher.key FOLDER
# SHA256SUMS starts with "# corvane release TIME" (UTC; the signing time, or SOURCE_DATE_EPOCH
# when set): Corvane then refuses any release signed earlier than the one installed. With
# --expires it also says "# corvane expires TIME", DAYS after the release, after which Corvane
# refuses it. `sha256sum -c SHA256SUMS` skips both lines.
set -euo pipefail
usage() {
    echo "usage: sign-update.sh [--expires DAYS] KEY FOLDER" >&2
    exit 2
}
days=""
if [ "${1:-}" = "--expires" ]; then
    [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || usage
    days="$2"
    shift 2
fi
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
    usage
fi
key="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$2"
released="${SOURCE_DATE_EPOCH:-$(date -u +%s)}"
stamp() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }
sums="$(mktemp)"
trap 'rm -f "$sums"' EXIT
echo "# corvane release $(stamp "$released")" >"$sums"
if [ -n "$days" ]; then
    echo "# corvane expires $(stamp $((released + days * 86400)))" >>"$sums"
fi
find . -type f ! -path ./SHA256SUMS ! -path ./SHA256SUMS.sig -printf '%P\0' |
    LC_ALL=C sort -z | xargs -0 -r sha256sum -- >>"$sums"
cat "$sums" >SHA256SUMS
openssl dgst -sha256 -sign "$key" -out SHA256SUMS.sig SHA256SUMS
echo "sign-update: $(grep -vc '^#' SHA256SUMS) files in $(pwd)/SHA256SUMS, signed in SHA256SUMS.sig"
