#!/usr/bin/env bash
# Takes pictures of the real program's windows under a virtual display (Xvfb), for people to
# look at. The program runs in a copy of the program folder with a demonstration image and
# simulated converters pinned as its ports (see app/screenshot_tour.h): COM9 answers at the
# line's pace, COM8 falls silent after the protection reads of Connect and of a command, COM21 and
# on (one for each shipped language) hang up during an update, COM30 hangs up after a read, COM31
# refuses with its protection word, COM32 garbles, COM33 keeps wrong bytes, COM34 never answers
# and another program has it open; /dev/null as COM3 does not open;
# last, the port list reads a made-up system with an FTDI adapter, a CH340 that minicom holds and a
# UART.
#   scripts/screenshots.sh [OUTPUT_DIR]     default: build/screenshots
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if ! command -v xvfb-run >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends xvfb xauth
fi
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target sw40815 sw40815-sim demo_system

out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"
work=$(mktemp -d)
sims=()
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cp -r build/default/program/. "$work/"
rm -rf "$work/PORTS" "$work/MASTER" "$work/Tessaro.xml"
mkdir -p "$work/PORTS" "$work/MASTER"
ln -s /dev/null "$work/PORTS/COM3"
head -c 49152 /dev/urandom > "$work/MASTER/Sim40815.sim"

# sim PORT [OPTIONS...]: a simulated converter pinned as PORT.
sim() {
    local port=$1
    shift
    "$work/sw40815-sim" --link "$work/PORTS/$port" "$@" > "$work/$port.out" &
    sims+=($!)
}
sim COM9 --pace
sim COM8 --pace --fault "silent@3-"
languages=$(find dist/LANGUAGE -name '*.lng' | wc -l)
for i in $(seq "$languages"); do sim "COM$((20 + i))" --pace --hangup-after 4; done
sim COM30 --hangup-after 3
sim COM31 --protection 423
sim COM32 --fault "corrupt@1-"
sim COM33 --fault "flip@3-"
sim COM34 --fault "silent@1-"
for port in COM9 COM8 COM30 COM31 COM32 COM33 COM34; do
    for _ in $(seq 100); do [ -L "$work/PORTS/$port" ] && break; sleep 0.05; done
done
# Another program with COM34 open, which does not keep this program from opening it.
sleep 600 < "$work/PORTS/COM34" &
sims+=($!)

# A made-up system with USB adapters for the pictures of the port box and of the doctor's findings.
build/default/tests-bin/demo_system "$work/system" >/dev/null

SW40815_SCREENSHOTS="$out" SW40815_DEMO_SYSTEM="$work/system" xvfb-run -a -s "-screen 0 1024x768x24" "$work/sw40815"
echo "Pictures in $out"
