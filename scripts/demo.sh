#!/usr/bin/env bash
# Installs what is missing, builds, serves a small sample update on 127.0.0.1 and runs
# Corvane against it in a scratch folder; then shows what was written.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh" "$repo/build"

scratch="$(mktemp -d /tmp/corvane-demo.XXXXXX)"
update="$scratch/server/upd"
mkdir -p "$update/data" "$scratch/run" "$scratch/bin"
printf 'MZ this stands for the vendor installer\n' >"$update/setup.exe"
printf 'Welcome to version 2.\r\n' >"$update/data/readme.txt"
printf 'Fixed: everything.\n' >"$update/release notes.txt"
: >"$update/empty.dat"
printf 'setup.exe\r\ndata/readme.txt\r\n"release notes.txt"\r\nempty.dat\r\n' >"$update/list.txt"

# The first entry is an .exe, so Corvane opens it at the end; the demo only shows that.
cat >"$scratch/bin/xdg-open" <<'STANDIN'
#!/bin/sh
echo "(demo) Corvane asked the desktop to open: $*"
STANDIN
chmod +x "$scratch/bin/xdg-open"

"$repo/build/demo_server" "$scratch/server" >"$scratch/port" 2>"$scratch/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.05; done
port="$(cat "$scratch/port")"
[ -n "$port" ] || { echo "demo server did not start"; cat "$scratch/server.log"; exit 1; }
url="http://127.0.0.1:$port/upd/list.txt"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "No display: running headless."
fi
echo "Running: build/corvane $url (in $scratch/run)"
status=0
(cd "$scratch/run" && PATH="$scratch/bin:$PATH" "$repo/build/corvane" "$url") || status=$?
echo "Corvane exited with status $status."
echo
echo "Requests the server saw:"
sed 's/^/  /' "$scratch/server.log"
echo
echo "Files written:"
(cd "$scratch/run" && find . -type f -printf '  %P (%s bytes)\n' | sort)
echo
for log in "$scratch"/run/updated_*.log; do
    echo "The saved log ($(basename "$log")), as an RTF reader shows it:"
    unrtf --text "$log" 2>/dev/null | grep -v -e '^###' -e '^-----------------$' | sed '/./,$!d' | sed 's/^/  /'
done
