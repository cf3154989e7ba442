#!/usr/bin/env bash
# Signs corvane.exe in place with your code-signing certificate (Authenticode, SHA-256), so
# that Windows and antivirus programs see who published it. Run it after the Windows build,
# before you ship the file.
#   bash scripts/sign-exe.sh CERT KEY [TIMESTAMP_URL]
# CERT is the certificate in PEM (followed by its intermediate certificates, if any), KEY its
# private key in PEM. With TIMESTAMP_URL (an RFC 3161 time-stamping service of your
# certificate authority) the signature stays valid after the certificate expires.
# CORVANE_EXE names another file to sign than build-windows/corvane.exe.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -f "$1" ] || [ ! -f "$2" ]; then
    echo "usage: sign-exe.sh CERT KEY [TIMESTAMP_URL]" >&2
    exit 2
fi
exe="${CORVANE_EXE:-$(dirname "$0")/../build-windows/corvane.exe}"
if [ ! -f "$exe" ]; then
    echo "sign-exe: $exe is missing; run scripts/build-windows.sh first" >&2
    exit 2
fi
command -v osslsigncode >/dev/null || bash "$(dirname "$0")/setup.sh" windows
signed="$(mktemp "$(dirname "$exe")/corvane-signing-XXXXXX.exe")"
trap 'rm -f "$signed"' EXIT
timestamp=()
if [ $# -eq 3 ]; then
    timestamp=(-ts "$3")
fi
# osslsigncode will not write over its input: sign into a file beside it, then take its place.
rm -f "$signed"
osslsigncode sign -certs "$1" -key "$2" -h sha256 -n Corvane "${timestamp[@]}" \
    -in "$exe" -out "$signed" >/dev/null
mv -f "$signed" "$exe"
echo "sign-exe: signed $exe"
