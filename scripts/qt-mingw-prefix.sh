#!/usr/bin/env bash
# Unpacks the Qt for MinGW-w64 that SW_QT_MINGW_ARCHIVE names (a qt6-mingw-<version>.tar.xz, as
# scripts/build-qt6-mingw.sh makes it) into BUILD_DIR and prints the unpacked prefix:
#   scripts/qt-mingw-prefix.sh BUILD_DIR
# It unpacks again only when the archive changed (a stamp keeps its checksum). Without the
# variable or the archive it says how to get one and exits 1; a broken archive exits 2.
set -euo pipefail
build_dir=$1
archive=${SW_QT_MINGW_ARCHIVE:-}
if [ -z "$archive" ] || [ ! -f "$archive" ]; then
    echo "win64: the window is skipped (no Qt for MinGW-w64${archive:+ at $archive}); to build it, set" \
         "SW_QT_MINGW_ARCHIVE to the shared toolchains' qt6-mingw-6.4.2.tar.xz or to the archive that" \
         "scripts/build-qt6-mingw.sh makes" >&2
    exit 1
fi
name=$(basename "$archive" .tar.xz)
prefix=$build_dir/$name
stamp=$build_dir/$name.sha256
sum=$(sha256sum "$archive" | cut -d' ' -f1)
if [ ! -d "$prefix" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$sum" ]; then
    echo "win64: unpacking $archive" >&2
    rm -rf "$prefix" "$stamp"
    mkdir -p "$build_dir"
    tar -C "$build_dir" -xJf "$archive"
    [ -d "$prefix/lib/cmake/Qt6" ] || { echo "win64: $archive holds no $name/lib/cmake/Qt6" >&2; exit 2; }
    echo "$sum" >"$stamp"
fi
(cd "$prefix" && pwd)
