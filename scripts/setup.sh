#!/usr/bin/env bash
# Installs what building, testing and the demo need; quiet when all is present.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev googletest
    libssl-dev openssl
    fonts-nanum fonts-wine fontconfig
    xvfb xauth
    unrtf
    apache2 lighttpd nginx tinyproxy-bin caddy h2o busybox squid python3
    curl clang-format
    ccache # builds of the same sources, in another leg or a fresh clone, are not compiled again
    zsync time # block maps: scripts/sign-update.sh --zsync, and the peer in bench/
    varnish    # a cache in front of nginx, as a peer in the end-to-end tests
)
# Node's static servers (from the npm registry, below) need node and npm; any install will do.
if ! command -v npm >/dev/null; then
    PACKAGES+=(nodejs npm)
fi

# "windows": what cross-building and testing the Windows program needs as well.
if [ "${1:-}" = windows ]; then
    PACKAGES+=(
        g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
        wine wine64 libgnutls30 fonts-wine imagemagick locales
        winbind # its ntlm_auth carries Wine's NTLM, for the proxy logon test
        osslsigncode # scripts/sign-exe.sh
    )
fi

# "fuzz": clang with libFuzzer and the sanitizer runtimes.
if [ "${1:-}" = fuzz ]; then
    PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node's static servers for the end-to-end tests, at the versions the lock file names.
peers="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e/servers/node"
if [ ! -f "$peers/node_modules/.package-lock.json" ] ||
    [ "$peers/package-lock.json" -nt "$peers/node_modules/.package-lock.json" ]; then
    echo "setup: installing node's test servers (npm ci)"
    npm ci --prefix "$peers" --no-audit --no-fund --silent >/dev/null
fi
