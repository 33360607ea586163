#!/usr/bin/env bash
# The hardware-in-the-loop run: the command-line tool and the serial port's tests inside a QEMU guest,
# on a 16550 UART (Linux's 8250 driver) and an FTDI USB adapter (ftdi_sio), each wired to a
# simulated converter or an echo on this machine.
#   scripts/hil.sh [BUILD_DIR] [RUNNER OPTIONS]   BUILD_DIR: a built tree, default build/default
#                                                 e.g. scripts/hil.sh build/default --only usb.
# The guest runs Debian's own kernel (linux-image-amd64, downloaded once with apt-get download and
# kept in build/hil/kernel) and a busybox initramfs with the programs and their libraries and Debian's
# udevd (package udev, kept in build/hil/udev), rebuilt on every run. The cases are tests/hil/cases.txt; logs land in build/hil/run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build=$1
    shift
fi
hil=build/hil
for program in "$build/program/sw40815-cli" "$build/program/sw40815-sim" "$build/tests-bin/serial_tests" \
    "$build/tests-bin/hil_runner"; do
    [ -x "$program" ] || { echo "hil: $program is missing: build $build first" >&2; exit 2; }
done
for tool in qemu-system-x86_64 busybox cpio apt-get dpkg-deb xz readelf strip ldd; do
    command -v "$tool" > /dev/null || { echo "hil: $tool is missing (scripts/deps.sh hil)" >&2; exit 2; }
done
mkdir -p "$hil/kernel" "$hil/run"

# The kernel package that linux-image-amd64 stands for today; the cache holds one folder per version.
kernel_package() {
    local package
    package=$(apt-cache depends linux-image-amd64 2> /dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
    [ -n "$package" ] && candidate "$package"
}
# PACKAGE_VERSION of the version apt would install.
candidate() {
    local version
    version=$(apt-cache policy "$1" 2> /dev/null | awk '/Candidate:/ { print $2 }')
    [ -n "$version" ] && [ "$version" != "(none)" ] && echo "${1}_${version}"
}
# Downloads PACKAGE_VERSION (not installed) and unpacks it into FOLDER/root.
fetch_package() {
    # As root, apt would hand the download to its own unprivileged user, who cannot write here.
    local sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$2" && apt-get download -qq "${sandbox[@]}" "${1%_*}=${1#*_}")
    dpkg-deb -x "$2"/*.deb "$2/root"
}
# The newest ready folder of a cache, when the package lists say nothing.
cached() {
    ls -t "$1" 2> /dev/null | grep -v '^unpack' | while read -r entry; do
        [ -f "$1/$entry/ready" ] && echo "$entry" && break
    done
}
wanted=$(kernel_package || true)
wanted_udev=$(candidate udev || true)
if [ -z "$wanted" ] || [ -z "$wanted_udev" ]; then
    echo "hil: refreshing the package lists to find linux-image-amd64 and udev"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq || true
    wanted=$(kernel_package || true)
    wanted_udev=$(candidate udev || true)
fi
# Puts PACKAGE_VERSION into the folder CACHE/PACKAGE_VERSION once, PREPARE taking from the unpacked
# package (its root, then the folder to fill) what the guest needs, and sets $folder to the cache
# folder to use: that one, or the newest one ready when the package lists name no version.
cached_package() {
    local cache=$1 wanted=$2 prepare=$3
    if [ -n "$wanted" ] && [ ! -f "$cache/$wanted/ready" ]; then
        echo "hil: fetching ${wanted%_*} (once; kept in $cache)"
        mkdir -p "$cache"
        unpack=$(mktemp -d "$cache/unpack.XXXXXX")
        trap 'rm -rf "$unpack"' EXIT
        fetch_package "$wanted" "$unpack"
        rm -rf "${cache:?}/$wanted"
        mkdir -p "$cache/$wanted"
        "$prepare" "$unpack/root" "$cache/$wanted"
        touch "$cache/$wanted/ready"
        rm -rf "$unpack"
        trap - EXIT
    fi
    if [ -z "$wanted" ] || [ ! -f "$cache/$wanted/ready" ]; then
        wanted=$(cached "$cache")
        [ -n "$wanted" ] || { echo "hil: nothing in $cache for the guest" >&2; exit 2; }
        echo "hil: using the cached $wanted"
    fi
    folder="$cache/$wanted"
}

# The kernel, and the USB host controller and the FTDI driver with what they need, in loading order:
# modules.dep names each module's dependencies, the one loaded last first.
prepare_kernel() {
    local release offset
    release=$(ls "$1/lib/modules")
    busybox depmod -b "$1" "$release"
    mkdir -p "$2/modules"
    cp "$1/boot/vmlinuz-$release" "$2/vmlinuz"
    # Started as a plain ELF file through its PVH entry, the kernel skips its own decompression,
    # five seconds without KVM. Debian packs it with xz; without such an entry vmlinuz boots.
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$2/vmlinuz" | head -1 | cut -d: -f1 || true)
    if [ -n "$offset" ]; then
        tail -c +$((offset + 1)) "$2/vmlinuz" | xz -dcq > "$2/vmlinux" 2> /dev/null || true
        readelf -n "$2/vmlinux" 2> /dev/null | grep -q 'Xen.*(0x00000012)' || rm -f "$2/vmlinux"
    fi
    for module in xhci-pci ftdi_sio; do
        grep -E "/$module\.ko:" "$1/lib/modules/$release/modules.dep" |
            awk -F': *' '{ n = split($2, dep, " "); for (i = n; i >= 1; i--) print dep[i]; print $1 }'
    done | awk '!seen[$0]++' > "$2/load-order"
    while read -r module; do
        mkdir -p "$2/modules/$(dirname "$module")"
        cp "$1/lib/modules/$release/$module" "$2/modules/$module"
    done < "$2/load-order"
}
cached_package "$hil/kernel" "$wanted" prepare_kernel
kernel=$folder
boot="$kernel/vmlinuz"
[ -f "$kernel/vmlinux" ] && boot="$kernel/vmlinux"

# udevd, for the cases that need udev's links (/dev/serial/by-id, by-path) and its events: its
# program is udevadm (systemd-udevd is a name of it), whose libraries come from this machine. Only
# the rules that touch serial ports go along.
prepare_udev() {
    mkdir -p "$2/rules.d"
    cp "$1/bin/udevadm" "$2/udevadm"
    for rules in 50-udev-default 60-serial; do
        cp "$1/lib/udev/rules.d/$rules.rules" "$2/rules.d/"
    done
}
cached_package "$hil/udev" "$wanted_udev" prepare_udev
udev=$folder

# The initramfs: busybox, the init and helper scripts, the modules, udevd with its rules, the programs
# (stripped) with the shared libraries they load, the users and groups, and two firmware images.
root="$hil/initramfs"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,etc,proc,run,sys,tmp,hil,data,lib/modules,lib/systemd,lib/udev}
cp "$(command -v busybox)" "$root/bin/busybox"
cp tests/hil/guest/init "$root/init"
cp tests/hil/guest/*.sh "$root/hil/"
cp -r "$kernel/modules/." "$root/lib/modules/"
cp "$kernel/load-order" "$root/lib/modules/load-order"
cp -r "$udev/rules.d" "$root/lib/udev/"
ln -s /hil/udevadm "$root/lib/systemd/systemd-udevd"
printf 'root:x:0:0:root:/root:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\ntty:x:5:\ndialout:x:20:\n' > "$root/etc/group"
for program in "$build/program/sw40815-cli" "$build/tests-bin/serial_tests" "$udev/udevadm"; do
    strip -o "$root/hil/$(basename "$program")" "$program"
    if ldd "$program" | grep 'not found'; then
        echo "hil: $program needs libraries this machine lacks (scripts/deps.sh hil)" >&2
        exit 2
    fi
    ldd "$program" | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r library; do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
done
head -c 16384 /dev/urandom > "$root/data/img16k"
head -c 131072 /dev/urandom > "$root/data/img128k"
(cd "$root" && find . | cpio -o -H newc --quiet) > "$hil/initrd.cpio"

exec "$build/tests-bin/hil_runner" --kernel "$boot" --initrd "$hil/initrd.cpio" \
    --cases tests/hil/cases.txt --sim "$build/program/sw40815-sim" --work "$hil/run" "$@"
