#!/usr/bin/env bash
# Installs, from Debian packages, whatever the build and the tests need and is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-translations-l10n
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-liberation2 xvfb xauth
    clang libclang-rt-14-dev g++-mingw-w64-i686-posix
    iproute2 nftables
    libsqlite3-dev
    help2man desktop-file-utils lintian locales
    ccache
    # The capture tests: tshark reads Brevast's captures with its Lua dissector, tcpdump
    # captures a real loopback session, libpcap reads a capture back.
    tshark tcpdump libpcap-dev
    # The gateway: its MQTT client library, the broker and clients its tests run, the test
    # CA (openssl) and the check of its systemd unit (systemd-analyze).
    libmosquitto-dev mosquitto mosquitto-clients openssl systemd
    # Spreadsheets: .xlsx written with libxlsxwriter and read with libzip (both on zlib, whose
    # installed version the Windows build also takes the source of); LibreOffice Calc,
    # headless, opens what Brevast writes in the spreadsheet tests.
    libxlsxwriter-dev libzip-dev zlib1g-dev libreoffice-calc-nogui
    # Windows: the 64-bit MinGW cross-compiler, Qt's host tools, Debian's sources of the
    # libraries built for it (dpkg-dev, tcl for SQLite; xz-utils unpacks them and the prebuilt
    # Qt), googletest's sources, the icon, the installer and Wine to run it all.
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev-tools
    dpkg-dev tcl googletest xz-utils
    librsvg2-bin icoutils nsis wine64
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
