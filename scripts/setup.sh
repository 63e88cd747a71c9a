#!/usr/bin/env bash
# Installs every Debian package Lindora needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    clang libclang-rt-14-dev clang-format
    qt6-base-dev qt6-svg-dev libqt6svg6 libgl-dev libxkbcommon-dev qt6-translations-l10n
    libcurl4-openssl-dev libssl-dev
    libzip-dev libpugixml-dev libxml2-dev libuchardet-dev
    libcpp-httplib-dev libmicrohttpd-dev libcli11-dev libsqlite3-dev sqlite3
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    wv libreoffice-writer-nogui catdoc
    fonts-wqy-zenhei fonts-hanazono xvfb xauth
    iputils-ping curl ca-certificates openssl
    librsvg2-bin desktop-file-utils systemd dpkg-dev file
    opencc
    postgresql-15 postgresql-contrib libpq-dev
    python3-translate
)

missing=()
# npm may come with a Node.js build that is not Debian's; only ask Debian when it is absent
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
