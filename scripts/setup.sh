#!/usr/bin/env bash
# Installs what building, testing and the demo need; quiet when all is present.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev googletest
    libssl-dev openssl
    fonts-nanum fonts-wine fonts-dejavu-extra fontconfig # the window: Hangul, Tahoma, a bold face
    xvfb xauth
    unrtf
    apache2 lighttpd nginx tinyproxy-bin caddy h2o busybox squid python3
    curl clang-format
    ccache # builds of the same sources, in another leg or a fresh clone, are not compiled again
    zsync time # block maps: scripts/sign-update.sh --zsync, and the peer in bench/
    varnish    # a cache in front of nginx, as a peer in the end-to-end tests
    libzstd-dev zstd # compressed files and patches; the command makes them for a release
    nlohmann-json3-dev # the outcome file's JSON, for both programs (header-only)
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
        dpkg-dev     # apt-get source: Debian's zstd, built for Windows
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

# The Windows program decodes zstd with Debian's own zstd sources, built for MinGW by the
# build: fetched once with apt-get source from Debian's source index.
if [ "${1:-}" = windows ]; then
    zstd_source="$(cd "$(dirname "$0")/.." && pwd)/build-windows/zstd-source"
    if ! compgen -G "$zstd_source/libzstd-*/lib/zstd.h" >/dev/null; then
        SUDO=""
        if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
        if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ &&
            ! grep -qs '^deb-src ' /etc/apt/sources.list; then
            echo "setup: enabling Debian's source index"
            # The release itself: the security archive's sources are not mirrored everywhere.
            . /etc/os-release
            printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$VERSION_CODENAME" | $SUDO tee /etc/apt/sources.list.d/corvane-src.sources >/dev/null
            $SUDO apt-get update -qq
        fi
        echo "setup: fetching Debian's zstd sources"
        mkdir -p "$zstd_source"
        (cd "$zstd_source" && apt-get source -qq zstd 2>&1 | grep -v -e '^W: Download is performed unsandboxed' -e '^dpkg-source: info' >&2 || true)
        compgen -G "$zstd_source/libzstd-*/lib/zstd.h" >/dev/null || {
            echo "setup: no zstd sources from Debian" >&2
            exit 1
        }
    fi
fi
