#!/usr/bin/env bash
# Takes the same pictures as scripts/screenshots.sh of the Windows program: sw40815.exe of the
# win64 build, under Wine on a virtual display (Xvfb). The simulated converters are the Linux
# sw40815-sim, each linked into the Wine folder's ports/, which the prefix presents as the COM
# ports of the same names (scripts/wine-run.sh); the port box lists them as Windows finds them.
# The made-up adapters of the Linux tour are a Linux system's, so the tour ends before them.
# It needs the Qt for MinGW-w64 archive that SW_QT_MINGW_ARCHIVE names, as the test command does.
#   scripts/screenshots-windows.sh [OUTPUT_DIR]     default: build/screenshots-windows
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh win64 package
qt_prefix=$(bash scripts/qt-mingw-prefix.sh build/win64)
cmake --preset win64 -DSW_BUILD_QT=ON -DSW_QT_MINGW_PREFIX="$qt_prefix" -DCMAKE_PREFIX_PATH="$qt_prefix" \
    -DQT_HOST_PATH=/usr >/dev/null
cmake --build --preset win64 -j "$(nproc)" --target sw40815 sw_language_files sw_wine_host
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target sw40815-sim

out=$(realpath -m "${1:-build/screenshots-windows}")
mkdir -p "$out"
# The tour's ports, which the prefix of this Wine folder registers.
languages=$(find dist/LANGUAGE -name '*.lng' | wc -l)
language_ports=()
for i in $(seq "$languages"); do language_ports+=("COM$((20 + i))"); done
export SW_WINE_PORTS="COM3 COM5 COM8 COM9 ${language_ports[*]} COM30 COM31 COM32 COM33 COM34"
wine_dir=$(realpath -m build/win64/wine-screenshots)
ports=$wine_dir/ports
work=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
    scripts/wine-run.sh "$wine_dir" --stop
    rm -rf "$work"
}
trap cleanup EXIT
# The prefix is made before the converters start, so that its ports take effect.
timeout 300 scripts/wine-run.sh "$wine_dir" cmd /c exit 0 </dev/null >/dev/null 2>&1
scripts/wine-run.sh "$wine_dir" --stop

cp -r build/win64/program/. "$work/"
rm -rf "$work/MASTER" "$work/PROJECTS" "$work/Tessaro.xml" "$work"/*.exe.dll-links
mkdir -p "$work/MASTER" "$ports"
head -c 49152 /dev/urandom > "$work/MASTER/Sim40815.sim"
rm -f "$ports"/COM*
ln -s /dev/null "$ports/COM3"

# sim PORT [OPTIONS...]: a simulated converter as PORT.
sim() {
    local port=$1
    shift
    build/default/program/sw40815-sim --link "$ports/$port" "$@" > "$work/$port.out" &
    sims+=($!)
}
sim COM9 --pace
sim COM8 --pace --fault "silent@3-"
for port in "${language_ports[@]}"; do sim "$port" --pace --hangup-after 4; done
sim COM30 --hangup-after 3
sim COM31 --protection 423
sim COM32 --fault "corrupt@1-"
sim COM33 --fault "flip@3-"
sim COM34 --fault "silent@1-"
for port in COM9 COM8 "${language_ports[@]}" COM30 COM31 COM32 COM33 COM34; do
    for _ in $(seq 100); do [ -L "$ports/$port" ] && break; sleep 0.05; done
done

# COM5 stands for a port that another program holds, which Windows refuses with "access denied".
# Wine lets any number of programs open a serial device, so the port is a file that the system
# refuses to open for writing: Wine reports that refusal as access denied too.
ln -s /sys/devices/system/cpu/online "$ports/COM5"

# The made-up Windows system: one file of device records per device (ports/win_devices.h).
system=$work/system
mkdir -p "$system/devices"
device() { printf '%s\n' "${@:2}" > "$system/devices/$1"; }
device board 'instance_id=ACPI\PNP0501\0' 'friendly_name=Communications Port (COM1)' 'service=Serial' \
    'mfg=(Standard port types)' 'port_name=COM1'
device ftdi 'instance_id=FTDIBUS\VID_0403+PID_6001+A50285BIA\0000' 'parent_id=USB\VID_0403&PID_6001\A50285BI' \
    'friendly_name=USB Serial Port (COM3)' 'bus_description=FT232R USB UART' 'service=FTDIBUS' 'mfg=FTDI' \
    'location=Port_#0001.Hub_#0001' 'port_name=COM3' 'latency=16'
device bluetooth 'instance_id=BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\7&1A2B&0&001122334455_C00000000' \
    'friendly_name=Standard Serial over Bluetooth link (COM4)' 'service=BTHMODEM' 'mfg=Microsoft' 'port_name=COM4'
device ch340 'instance_id=USB\VID_1A86&PID_7523\5&1F2E3D4C&0&2' 'friendly_name=USB-SERIAL CH340 (COM5)' \
    'service=CH341SER_A64' 'mfg=wch.cn' 'location=Port_#0002.Hub_#0001' 'port_name=COM5'
device ch340-no-driver 'instance_id=USB\VID_1A86&PID_7523\5&1F2E3D4C&0&4' 'bus_description=USB Serial' \
    'location=Port_#0004.Hub_#0001' 'problem=28'
device arduino 'instance_id=USB\VID_2341&PID_8036&MI_00\6&3A1B2C3D&0&0000' 'parent_id=USB\VID_2341&PID_8036\HIDPC' \
    'friendly_name=USB Serial Device (COM7)' 'bus_description=Arduino Leonardo' 'service=usbser' 'mfg=Microsoft' \
    'location=Port_#0003.Hub_#0001' 'port_name=COM7'

# The worker needs the modem lines of a real port on the converters' pseudo-terminals. Wine's
# drive Z: is the Linux root.
SW40815_SCREENSHOTS="Z:${out//\//\\}" SW40815_DEMO_SYSTEM="Z:${system//\//\\}" SW40815_DEMO_HELD_PORT='\\.\COM5' \
    xvfb-run -a -s "-screen 0 1024x768x24" \
    timeout 1200 scripts/wine-run.sh "$wine_dir" --preload "$(pwd)/build/win64/wine-host/libpty_modem_lines.so" \
    "$work/sw40815.exe"
echo "Pictures in $out"
