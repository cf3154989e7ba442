#!/usr/bin/env bash
# Installs what building, testing and the demo need; quiet when all is present.
set -euo pipefail

PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev googletest
    libssl-dev openssl
    fonts-nanum fontconfig
    xvfb xauth
    unrtf
    apache2 lighttpd
    curl clang-format
)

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
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
