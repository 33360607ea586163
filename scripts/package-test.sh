#!/usr/bin/env bash
# Builds the packages and checks them the way a user meets them, on this machine:
#   the Debian package: lintian on it (ctest checks its desktop entry and metainfo); installed
#   with apt-get; then, as an unprivileged user made for the test, sw40815-cli --version and
#   ports, a read of the simulated converter, and the window started under Xvfb with its desktop entry's
#   command, which makes its folders and Tessaro.xml in the user's data folder, finds a shipped
#   and a user's language and closes cleanly; at the end the package is purged and the user
#   removed, and nothing of ours may be left;
#   the Windows packages under Wine: the ZIP holds the same program folder as the installer and a
#   working sw40815-cli.exe; the installer runs silently, installs exactly that folder and registers
#   itself with version, maker and size; the window, started from the Start-menu entry's target on
#   Xvfb, shows, reads the simulated converter on COM9 (SW40815_READ_CHECK, app/read_check.h) and
#   closes, finds Qt's translations beside itself and, in German, shows Qt's own words in German;
#   the installed command-line tool runs from the search path; the uninstaller takes
#   everything of ours away and leaves the settings, firmware folders and language files that the
#   program and the user made there; a search path too long to change safely is left as it was.
#   The window and what it loads are in the Windows packages when SW_QT_MINGW_ARCHIVE names a Qt
#   for MinGW-w64 (as for scripts/test.sh win64); without it they hold the command-line tool alone.
# It installs a package system-wide (with sudo when not root); a package or user left over by an
# interrupted run is removed first, and everything is removed again on the way out. Every wait is
# bounded. Each check prints PASS or FAIL with its name, the last line the counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@"; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name"
        failed=$((failed + 1))
    fi
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

echo "=== package: build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target sw40815 sw40815-cli sw40815-sim sw_package_files
rm -f build/default/sw40815_*.deb
(cd build/default && cpack -G DEB >/dev/null)
deb=$(ls build/default/sw40815_*.deb)
version=$(dpkg-deb -f "$deb" Version)
# The window goes into the Windows packages with a Qt for MinGW-w64, as in scripts/test.sh win64.
qt_status=0
qt_prefix=$(bash scripts/qt-mingw-prefix.sh build/win64 2>/dev/null) || qt_status=$?
win64_targets=(sw40815-cli windows_program_folder)
if [ $qt_status -eq 0 ]; then
    window=1
    cmake --preset win64 -DSW_BUILD_QT=ON -DSW_QT_MINGW_PREFIX="$qt_prefix" -DCMAKE_PREFIX_PATH="$qt_prefix" \
        -DQT_HOST_PATH=/usr >/dev/null
    # The window reads the simulator through the modem lines that the tests' Linux side preloads.
    win64_targets+=(sw40815 sw_wine_host)
elif [ $qt_status -eq 1 ]; then
    window=0
    why="SW_QT_MINGW_ARCHIVE is not set (the shared toolchains' qt6-mingw-6.4.2.tar.xz or scripts/build-qt6-mingw.sh)"
    [ -n "${SW_QT_MINGW_ARCHIVE:-}" ] && why="there is no Qt for MinGW-w64 at $SW_QT_MINGW_ARCHIVE"
    echo "package: the window is left out of the Windows packages, which hold sw40815-cli.exe alone: $why"
    cmake --preset win64 -DSW_BUILD_QT=OFF -USW_QT_MINGW_PREFIX -UCMAKE_PREFIX_PATH -UQT_HOST_PATH >/dev/null
else
    exit $qt_status
fi
rm -f build/win64/sw40815-*win64.zip build/win64/sw40815-*setup.exe
cmake --build --preset win64 -j "$(nproc)" --target "${win64_targets[@]}" windows_installer
(cd build/win64 && cpack -G ZIP >/dev/null)
zip=$(ls build/win64/sw40815-*win64.zip)
installer=$(ls build/win64/sw40815-*setup.exe)
folder=build/win64/installer/SW40815

app_id=$(sed -n 's/^set(SW_APP_ID \(.*\))$/\1/p' CMakeLists.txt)
user=sw40815-test
home=/home/$user
data=$home/.local/share/sw40815
work=$(mktemp -d)
chmod 755 "$work"
sim_pid=""
wine_dir=build/win64/wine
wine_program_dir="$wine_dir/prefix/drive_c/Program Files/SW40815"
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SW40815'
start_menu_entry="$wine_dir/prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/SW40815 Configurator.lnk"
saved_wine_path=""

wine_run() {
    # A new prefix is made at the first call, which takes the longest.
    timeout 300 scripts/wine-run.sh "$wine_dir" "$@" </dev/null
}
wine_path() {
    wine_run reg query "$environment_key" /v Path 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}
set_wine_path() {
    wine_run reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
}
not_registered() {
    ! wine_run reg query "$uninstall_key" >/dev/null 2>&1
}
registered_value() {
    wine_run reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
wine_uninstall() {
    [ -e "$wine_program_dir/Uninstall.exe" ] || return 0
    wine_run 'C:\Program Files\SW40815\Uninstall.exe' /S
    # The uninstaller goes on from a copy of itself, so that it can delete itself; its last step
    # takes the registration away.
    wait_for 120 not_registered
}
# The files and folders under a folder, one relative path a line.
files_in() {
    (cd "$1" && find . -mindepth 1 | sed 's:^\./::' | LC_ALL=C sort)
}

user_gone() {
    ! id "$user" >/dev/null 2>&1
}
remove_package_and_user() {
    if dpkg-query -W -f='${Status}' sw40815 2>/dev/null | grep -q installed; then
        $sudo timeout 600 apt-get purge -y -qq sw40815 >/dev/null
    fi
    if ! user_gone; then
        # Whatever the test user still runs was started by a test that stopped half-way.
        for pid in $(pgrep -u "$user"); do $sudo kill -KILL "$pid" 2>/dev/null; done
        $sudo userdel --remove "$user" >/dev/null 2>&1 || true
    fi
}
cleanup() {
    [ -n "$sim_pid" ] && $sudo kill "$sim_pid" 2>/dev/null
    remove_package_and_user
    if [ -d "$wine_dir/prefix" ]; then
        wine_uninstall || true
        # What the window made beside itself stays after uninstalling; the test's copy goes.
        rm -rf "$wine_program_dir"
        [ -n "$saved_wine_path" ] && set_wine_path "$saved_wine_path"
        scripts/wine-run.sh "$wine_dir" --stop
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- Debian package: the field's validators ----
echo "=== package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends
check "lintian: no errors or warnings" lintian --fail-on error,warning "$deb"

# ---- Debian package: installed and used by an unprivileged user ----
remove_package_and_user
check "apt-get installs the package" \
    $sudo env DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq "$root/$deb"
$sudo useradd --create-home --user-group --shell /bin/sh "$user"
# The user's own programs with nothing of the caller's environment. setpriv runs the program
# itself (runuser would stay as its parent), so a background program's number is its own.
user_program() {
    $sudo setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/.run" "$@"
}
as_user() {
    user_program timeout 120 "$@"
}
user_program mkdir -m 700 "$home/.run"

for program in sw40815 sw40815-cli sw40815-sim; do
    check "$program --version says $version" test "$(as_user "$program" --version)" = "$program $version"
done
check "sw40815-cli ports" as_user sw40815-cli ports

# The simulated converter, pinned as COM9 in a PORTS folder of the user's.
as_user mkdir "$home/PORTS"
# Its first line is its process number, for stopping it alone.
user_program sh -c 'echo $$; exec sw40815-sim --link "$1"' sh "$home/PORTS/COM9" >"$work/sim.out" &
check "sw40815-sim starts" wait_for 30 $sudo test -L "$home/PORTS/COM9"
sim_pid=$(head -n 1 "$work/sim.out")
ports_out=$(as_user sw40815-cli --ports-dir "$home/PORTS" ports || true)
check "sw40815-cli lists the pinned COM9" grep -q '^COM9' <<<"$ports_out"
read_out=$(as_user sw40815-cli --ports-dir "$home/PORTS" --port COM9 --json read || true)
check "sw40815-cli reads the simulated converter" grep -q '"ok":true' <<<"$read_out"
$sudo kill "$sim_pid"
check "sw40815-sim stops and takes its link away" wait_for 30 $sudo test ! -L "$home/PORTS/COM9"
sim_pid=""

# The window, started as the desktop starts it, closed as its close box closes it.
exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")
cat >"$work/close_window.py" <<'EOF'
# Runs the desktop entry's command, waits for its window to show, then asks the window to close
# the way a window manager's close box does, and ends with the program's exit status.
import shlex
import subprocess
import sys
import time

from Xlib import X, display, protocol

program = subprocess.Popen(shlex.split(sys.argv[1]))
screen = display.Display()
delete = screen.intern_atom("WM_DELETE_WINDOW")
protocols = screen.intern_atom("WM_PROTOCOLS")


def shown_window():
    for window in screen.screen().root.query_tree().children:
        wm_class = window.get_wm_class()
        if wm_class and "sw40815" in wm_class and window.get_attributes().map_state == X.IsViewable:
            return window
    return None


deadline = time.monotonic() + 60
window = None
while window is None:
    if program.poll() is not None:
        sys.exit("the program ended before its window showed, status %d" % program.returncode)
    if time.monotonic() > deadline:
        program.kill()
        sys.exit("no window within 60 seconds")
    time.sleep(0.1)
    window = shown_window()
print("window shown: %s" % window.get_wm_name())
window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                data=(32, [delete, X.CurrentTime, 0, 0, 0])))
screen.flush()
try:
    sys.exit(program.wait(timeout=60))
except subprocess.TimeoutExpired:
    program.kill()
    sys.exit("the window did not close within 60 seconds")
EOF
chmod 644 "$work/close_window.py"
run_window() {
    as_user xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$work/close_window.py" "$exec_line"
}
settings_language() {
    $sudo sed -n 's:.*<language>\(.*\)</language>.*:\1:p' "$data/Tessaro.xml"
}
check "the window starts from '$exec_line' and closes cleanly" run_window
for name in MASTER PROJECTS LANGUAGE Tessaro.xml; do
    check "the window made $name in the user's data folder" $sudo test -e "$data/$name"
done
check "the installed program folder stays as installed" \
    test "$(find /opt/sw40815 | sort)" = "$(dpkg -L sw40815 | grep '^/opt/sw40815' | sort)"
# A language that is found keeps its name in the settings; one that is not becomes English.
$sudo sed -i 's:<language>.*</language>:<language>Deutsch</language>:' "$data/Tessaro.xml"
run_window >/dev/null
check "a shipped language is found in the program folder" test "$(settings_language)" = Deutsch
printf 'STR6 = Connect!\r\n' | as_user tee "$data/LANGUAGE/Testish.lng" >/dev/null
$sudo sed -i 's:<language>.*</language>:<language>Testish</language>:' "$data/Tessaro.xml"
run_window >/dev/null
check "a language the user added is found in the data folder" test "$(settings_language)" = Testish

# ---- Debian package: removed, and nothing of ours left ----
check "apt-get purges the package" $sudo timeout 600 apt-get purge -y -qq sw40815
$sudo userdel --remove "$user" 2>/dev/null || true
left=""
for path in /opt/sw40815 /lib/udev/rules.d/70-sw40815.rules /usr/bin/sw40815 /usr/bin/sw40815-cli \
    /usr/bin/sw40815-sim "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
    /usr/share/doc/sw40815 /usr/share/man/man1/sw40815.1.gz "$home"; do
    [ -e "$path" ] || [ -L "$path" ] && left="$left $path"
done
check "nothing of the package or the user is left:${left:- }" test -z "$left"
check "the test user is gone" user_gone

# ---- Windows: the ZIP and the installer under Wine ----
echo "=== package: $(basename "$zip"), $(stat -c %s "$zip") bytes; $(basename "$installer"), $(stat -c %s "$installer") bytes"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/$zip")
zip_folder=$work/zip
[ $window -eq 1 ] && zip_folder=$work/zip/$(basename "$zip" .zip)
check "the ZIP holds the program folder" test "$(files_in "$zip_folder")" = "$(files_in "$folder")"
check "sw40815-cli.exe from the ZIP runs" \
    test "$(wine_run "$zip_folder/sw40815-cli.exe" --version | tr -d '\r')" = "sw40815-cli $version"

wine_uninstall
rm -rf "$wine_program_dir"
saved_wine_path=$(wine_path)
check "the installer runs silently" wine_run "$root/$installer" /S
check "the installer installs exactly the program folder and its uninstaller" \
    test "$(files_in "$wine_program_dir")" = "$( (files_in "$folder"; echo Uninstall.exe) | LC_ALL=C sort)"
check "the installer registers its uninstaller" wine_run reg query "$uninstall_key" /v QuietUninstallString
check "the registration names the version" test "$(registered_value DisplayVersion)" = "$version"
check "the registration names the maker" test "$(registered_value Publisher)" = Velmora
# The size in KiB, each file's rounded up: at least the bytes, at most one KiB more a file.
read -r file_count size_bytes < <(find "$folder" -type f -printf '%s\n' | awk '{n++; b+=$1} END {print n, b}')
registered_size=$(($(registered_value EstimatedSize)))
check "the registration gives the size: $registered_size KiB for $size_bytes bytes in $file_count files" \
    test $((registered_size * 1024)) -ge "$size_bytes" -a "$registered_size" -le $((size_bytes / 1024 + file_count))
check "sw40815-cli.exe runs from the search path" \
    test "$(wine_run cmd /c 'sw40815-cli --version' | tr -d '\r')" = "sw40815-cli $version"

if [ $window -eq 1 ]; then
    cat >"$work/link_target.py" <<'EOF'
# Prints the local path that a Windows shortcut (.lnk) opens: the LocalBasePath of its LinkInfo.
import struct
import sys

data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
offset = 0x4C
if flags & 0x1:  # HasLinkTargetIDList
    offset += 2 + struct.unpack_from("<H", data, offset)[0]
if not flags & 0x2:  # HasLinkInfo
    sys.exit("the shortcut holds no local path")
base = offset + struct.unpack_from("<I", data, offset + 16)[0]
print(data[base:data.index(b"\0", base)].decode("latin-1"))
EOF
    check "the installer makes the Start-menu entry" test -f "$start_menu_entry"
    target=$(python3 "$work/link_target.py" "$start_menu_entry" || true)
    check "the Start-menu entry opens the installed window: $target" \
        test "$target" = 'C:\Program Files\SW40815\sw40815.exe'
    check "the registration shows the window's icon" test "$(registered_value DisplayIcon)" = "$target"

    # The simulated converter as the Wine prefix's COM9.
    build/default/program/sw40815-sim --link "$wine_dir/ports/COM9" >/dev/null &
    sim_pid=$!
    check "sw40815-sim starts as COM9 of Wine" wait_for 30 test -L "$wine_dir/ports/COM9"
    # The window needs a display: Wine's server and its desktop start on the virtual one and must
    # not outlive it, so the server is ended before and after.
    cat >"$work/read_check.sh" <<'EOF'
wine_dir=$1
target=$2
scripts/wine-run.sh "$wine_dir" --stop
status=0
SW40815_READ_CHECK=COM9 timeout 300 scripts/wine-run.sh "$wine_dir" \
    --preload build/win64/wine-host/libpty_modem_lines.so "$target" </dev/null || status=$?
scripts/wine-run.sh "$wine_dir" --stop
exit $status
EOF
    run_installed_window() {
        xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/read_check.sh" "$wine_dir" "$target" 2>&1 |
            tr -d '\r' | tee "$work/window.out"
        return "${PIPESTATUS[0]}"
    }
    check "the installed window shows, reads the converter on COM9 and closes cleanly" run_installed_window
    check "the installed window finds Qt's translations in its own folder" \
        grep -qx "read check: Qt's translations in C:/Program Files/SW40815/translations" "$work/window.out"
    check "the window keeps its settings beside itself" test -f "$wine_program_dir/Tessaro.xml"
    # In a shipped language, Qt's own words (the buttons of message boxes) follow it.
    sed -i 's:<language>.*</language>:<language>Deutsch</language>:' "$wine_program_dir/Tessaro.xml"
    run_installed_window >/dev/null || true
    check "in German the installed window shows Qt's own words in German" \
        grep -qx "read check: language Deutsch, Qt's Cancel reads Abbrechen" "$work/window.out"
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    printf 'STR6 = Connect!\r\n' >"$wine_program_dir/LANGUAGE/Testish.lng"
    wine_uninstall
    check "the uninstaller leaves alone the settings, the firmware folders and the user's language" \
        test "$(files_in "$wine_program_dir" | grep -v -e '^MASTER/' -e '^PROJECTS/')" \
        = "$(printf '%s\n' LANGUAGE LANGUAGE/Testish.lng MASTER PROJECTS Tessaro.xml)"
    check "the uninstaller removes the Start-menu entry" test ! -e "$start_menu_entry"
    rm -rf "$wine_program_dir"
else
    check "the uninstaller removes the program folder" wine_uninstall
    check "the program folder is gone" test ! -e "$wine_program_dir"
fi
check "the uninstaller removes its registration" not_registered
check "the search path is as before" test "$(wine_path)" = "$saved_wine_path"

# A search path longer than the installer's strings hold must come through untouched.
long_path="$saved_wine_path;C:\\$(printf 'Tools%.0s' $(seq 220))"
set_wine_path "$long_path"
wine_run "$root/$installer" /S
check "with a very long search path the installer still installs" test -f "$wine_program_dir/sw40815-cli.exe"
check "a very long search path is left as it was by the installer" test "$(wine_path)" = "$long_path"
wine_uninstall
check "a very long search path is left as it was by the uninstaller" test "$(wine_path)" = "$long_path"
set_wine_path "$saved_wine_path"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
