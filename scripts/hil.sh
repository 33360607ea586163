#!/usr/bin/env bash
# The hardware-in-the-loop run: the command-line tool and the serial port's tests inside a QEMU guest,
# on a 16550 UART (Linux's 8250 driver) and an FTDI USB adapter (ftdi_sio), each wired to a
# simulated converter or an echo on this machine.
#   scripts/hil.sh [BUILD_DIR] [RUNNER OPTIONS]   BUILD_DIR: a built tree, default build/default
#                                                 e.g. scripts/hil.sh build/default --only usb.
# The guest runs Debian's own kernel (linux-image-amd64, downloaded once with apt-get download and
# kept in build/hil/kernel) and a busybox initramfs with the programs and their libraries, rebuilt on
# every run. The cases are tests/hil/cases.txt; logs land in build/hil/run.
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
    local package version
    package=$(apt-cache depends linux-image-amd64 2> /dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
    [ -n "$package" ] || return 1
    version=$(apt-cache policy "$package" | awk '/Candidate:/ { print $2 }')
    [ -n "$version" ] && [ "$version" != "(none)" ] && echo "${package}_${version}"
}
wanted=$(kernel_package || true)
if [ -z "$wanted" ]; then
    echo "hil: refreshing the package lists to find linux-image-amd64"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq || true
    wanted=$(kernel_package || true)
fi
if [ -n "$wanted" ] && [ ! -f "$hil/kernel/$wanted/ready" ]; then
    echo "hil: fetching ${wanted%_*} (once; kept in $hil/kernel)"
    unpack=$(mktemp -d "$hil/kernel/unpack.XXXXXX")
    trap 'rm -rf "$unpack"' EXIT
    # As root, apt would hand the download to its own unprivileged user, who cannot write here.
    sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$unpack" && apt-get download -qq "${sandbox[@]}" "${wanted%_*}=${wanted#*_}")
    dpkg-deb -x "$unpack"/*.deb "$unpack/root"
    release=$(ls "$unpack/root/lib/modules")
    busybox depmod -b "$unpack/root" "$release"
    # The USB host controller and the FTDI driver with what they need, in loading order: modules.dep
    # names each module's dependencies, the one loaded last first.
    target="$hil/kernel/$wanted"
    rm -rf "$target"
    mkdir -p "$target/modules"
    cp "$unpack/root/boot/vmlinuz-$release" "$target/vmlinuz"
    # Started as a plain ELF file through its PVH entry, the kernel skips its own decompression,
    # five seconds without KVM. Debian packs it with xz; without such an entry vmlinuz boots.
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$target/vmlinuz" | head -1 | cut -d: -f1 || true)
    if [ -n "$offset" ]; then
        tail -c +$((offset + 1)) "$target/vmlinuz" | xz -dcq > "$target/vmlinux" 2> /dev/null || true
        readelf -n "$target/vmlinux" 2> /dev/null | grep -q 'Xen.*(0x00000012)' || rm -f "$target/vmlinux"
    fi
    for module in xhci-pci ftdi_sio; do
        grep -E "/$module\.ko:" "$unpack/root/lib/modules/$release/modules.dep" |
            awk -F': *' '{ n = split($2, dep, " "); for (i = n; i >= 1; i--) print dep[i]; print $1 }'
    done | awk '!seen[$0]++' > "$target/load-order"
    while read -r module; do
        mkdir -p "$target/modules/$(dirname "$module")"
        cp "$unpack/root/lib/modules/$release/$module" "$target/modules/$module"
    done < "$target/load-order"
    touch "$target/ready"
    rm -rf "$unpack"
    trap - EXIT
fi
if [ -z "$wanted" ] || [ ! -f "$hil/kernel/$wanted/ready" ]; then
    wanted=$(ls -t "$hil/kernel" 2> /dev/null | grep -v '^unpack' | head -1 || true)
    [ -n "$wanted" ] && [ -f "$hil/kernel/$wanted/ready" ] || { echo "hil: no guest kernel" >&2; exit 2; }
    echo "hil: using the cached kernel $wanted"
fi
kernel="$hil/kernel/$wanted"
boot="$kernel/vmlinuz"
[ -f "$kernel/vmlinux" ] && boot="$kernel/vmlinux"

# The initramfs: busybox, the init and helper scripts, the modules, the programs (stripped) with the
# shared libraries they load, and two firmware images.
root="$hil/initramfs"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,hil,data,lib/modules}
cp "$(command -v busybox)" "$root/bin/busybox"
cp tests/hil/guest/init "$root/init"
cp tests/hil/guest/*.sh "$root/hil/"
cp -r "$kernel/modules/." "$root/lib/modules/"
cp "$kernel/load-order" "$root/lib/modules/load-order"
for program in "$build/program/sw40815-cli" "$build/tests-bin/serial_tests"; do
    strip -o "$root/hil/$(basename "$program")" "$program"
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
