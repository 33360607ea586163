#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. Safe to run again.
#   scripts/deps.sh          what the Linux build needs
#   scripts/deps.sh win64    that and the Windows build with its tests under Wine
#   scripts/deps.sh hil      that and the hardware-in-the-loop run (scripts/hil.sh)
#   scripts/deps.sh package  that and the checks of the packages (scripts/package-test.sh)
# Several may be named at once; other words are ignored.
set -euo pipefail
packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libqt6opengl6-dev libgl-dev
    qt6-translations-l10n
    libcurl4-openssl-dev libcli11-dev nlohmann-json3-dev libudev-dev libacl1-dev
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    # the window's button pictures and the Debian package's icons, drawn from SVG files at build time
    librsvg2-bin
    # the manual pages of the Debian package, and the validators of its desktop entry and metainfo
    help2man desktop-file-utils appstream
)
# MinGW-w64 with posix threads, GoogleTest's source to build for Windows, 64-bit Wine with its own
# fonts (the windows' dialog font), xz for the Qt for MinGW-w64 archive, icoutils for the window's
# icon, fonts for the window's tests offscreen.
win64_packages=(g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine xz-utils icoutils fonts-dejavu-core)
for what in "$@"; do
    case "$what" in
    win64) packages+=("${win64_packages[@]}") ;;
    # QEMU, and what the guest is made of: busybox, cpio, xz for unpacking the kernel, and the
    # libraries of the guest's udevd (its package is downloaded, not installed).
    hil) packages+=(qemu-system-x86 busybox-static cpio xz-utils binutils
                    libkmod2 libacl1 libblkid1 libcap2 libselinux1 libzstd1 liblzma5 libssl3 libpcre2-8-0) ;;
    package)
        # The Windows installer and, for the Debian package, the field's validators, a virtual
        # display for the window and the X library that closes it as a window manager would.
        packages+=("${win64_packages[@]}" nsis lintian xvfb xauth python3-xlib)
        ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
