#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/test.sh          plain build, then the hardware-in-the-loop run with its programs, then
#                            AddressSanitizer+UBSan, then ThreadSanitizer, then the fuzz targets
#                            (clang, libFuzzer), each for a bounded time, then the Windows build
#                            with MinGW-w64 and its tests under Wine, then the packages: the Debian
#                            package installed and used on this machine, the Windows installer under
#                            Wine (scripts/package-test.sh)
#   scripts/test.sh default  plain build only (likewise: hil, asan, tsan, fuzz, win64, package)
# The Windows build includes the window when SW_QT_MINGW_ARCHIVE names a Qt for MinGW-w64 archive
# (qt6-mingw-<version>.tar.xz, as scripts/build-qt6-mingw.sh makes it); without it the window is
# left out of that build.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default hil asan tsan fuzz win64 package)
bash scripts/deps.sh "${presets[@]}"
jobs=$(nproc)
for preset in "${presets[@]}"; do
    if [ "$preset" = package ]; then
        bash scripts/package-test.sh
        continue
    fi
    # The run in a virtual machine takes the plain build's programs and test binaries.
    build=$preset
    [ "$preset" = hil ] && build=default
    echo "=== ${preset}: configure and build"
    configure=()
    if [ "$preset" = win64 ]; then
        qt_status=0
        qt_prefix=$(bash scripts/qt-mingw-prefix.sh build/win64) || qt_status=$?
        if [ $qt_status -eq 0 ]; then
            configure=(-DSW_BUILD_QT=ON -DSW_QT_MINGW_PREFIX="$qt_prefix" -DCMAKE_PREFIX_PATH="$qt_prefix"
                       -DQT_HOST_PATH=/usr)
        elif [ $qt_status -eq 1 ]; then
            configure=(-DSW_BUILD_QT=OFF -USW_QT_MINGW_PREFIX -UCMAKE_PREFIX_PATH -UQT_HOST_PATH)
        else
            exit $qt_status
        fi
    fi
    cmake --preset "$build" "${configure[@]}" >/dev/null
    cmake --build --preset "$build" -j "$jobs"
    echo "=== ${preset}: tests"
    if [ "$preset" = hil ]; then
        scripts/hil.sh build/default
    elif [ "$preset" = win64 ]; then
        # The tests share one Wine server, which their last one ends, and the simulator's COM
        # ports, so they run one at a time (the preset says so).
        ctest --preset win64
    else
        QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs"
    fi
done
