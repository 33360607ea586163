#!/usr/bin/env bash
# Runs a Windows program of the win64 build under Wine, in a Wine prefix of the build's own:
#   scripts/wine-run.sh WINE_DIR PROGRAM [ARGUMENTS...]
#   scripts/wine-run.sh WINE_DIR --preload LIBRARY PROGRAM [ARGUMENTS...]
#                                            the same with LIBRARY preloaded into Wine
#   scripts/wine-run.sh WINE_DIR --stop      ends the prefix's Wine server
# WINE_DIR holds the prefix, the Wine server's log and the folder ports/: the prefix presents
# ports/COM5 to ports/COM9 as the COM ports of the same names, so a link made there to a
# pseudo-terminal (the simulated converter's) is a COM port for the Windows programs. A new
# prefix registers the ports that SW_WINE_PORTS names instead, when it is set ("COM3 COM8 ...").
set -eEuo pipefail

# Whatever stops the script before it hands over to Wine says so: a test that ends here would
# otherwise fail with no word of its own.
trap 'echo "wine-run.sh: \"$BASH_COMMAND\" failed with status $? (line $LINENO)" >&2' ERR

mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer at prefix creation: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine keeps the variables named QT_... to its own Linux side; WINEQT_... reaches the Windows
# programs as QT_..., so that e.g. QT_QPA_PLATFORM=offscreen chooses their platform too.
while IFS= read -r var; do
    case $var in QT_*) export "WINE$var=${!var}" ;; esac
done < <(compgen -e)
sim_ports=(${SW_WINE_PORTS:-COM5 COM6 COM7 COM8 COM9})

if [ "${1:-}" = "--stop" ]; then
    [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
    exit 0
fi

# One persistent server for all programs of a test run. Wine's server opens the ports itself, so
# if it led a session of its own (as it does when it puts itself in the background), the first
# port it opened would become its controlling terminal, and each simulator ending would hang that
# up and send it SIGHUP, on which it stops serving to dump all its objects. It runs in the
# foreground instead, as the child of a shell that leads a new session: it can take no terminal.
# Exit status 0: a new server; 2: one serves the prefix already; otherwise it could not start.
serve() {
    wineserver -f -p </dev/null >>"$1" 2>&1 &
    local pid=$! state
    # It serves once it holds the prefix's server lock (a program that comes before its socket
    # waits for that on its own); if another server holds it, it ends with status 2.
    local end=$((SECONDS + 120))
    until grep -Eq "^[0-9]+: POSIX +ADVISORY +WRITE +$pid " /proc/locks; do
        # The process's state from /proc (procps may not be installed): gone or a zombie has ended.
        state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null || true)
        if [ -z "$state" ] || [ "${state:0:1}" = Z ]; then
            wait "$pid" && return 1 || return $?
        fi
        if [ $SECONDS -ge $end ]; then
            echo "wine-run.sh: the Wine server took no lock within 120 s" >&2
            kill "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.05
    done
}
start_server() {
    setsid --wait bash -c "$(declare -f serve); serve \"\$1\"" bash "$dir/wineserver.log" </dev/null 9>&-
}

# Starts the server unless one serves the prefix already; exit status 0: a new server.
new_server() {
    local status=0
    start_server || status=$?
    case $status in
    0) return 0 ;;
    2) return 1 ;;
    esac
    echo "wine-run.sh: no Wine server for $WINEPREFIX (status $status); the end of $dir/wineserver.log:" >&2
    tail -n 20 "$dir/wineserver.log" >&2 || true
    exit 1
}

# The first program on a new server starts Wine's own services, which keep every descriptor they
# inherit open as long as the server lives (a test runner's pipes would never close): that
# program runs with all of them on /dev/null.
warm_up() {
    wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&-
}

prepare_prefix() {
    mkdir -p "$WINEPREFIX" "$dir/ports"
    new_server || true
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    for port in "${sim_ports[@]}"; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$dir/ports/$port" /f \
            </dev/null >/dev/null 2>&1 9>&-
    done
    # The ports take effect when Wine's services start again.
    wineserver -k 9>&- || true
    wineserver -w 9>&- || true
    touch "$dir/prepared"
}

# Windows always has its dialog font (Tahoma for Wine's "MS Shell Dlg"); Wine's own fonts are
# not found where Debian keeps them, so a window would fall back to any font the system has. The
# prefix gets them in its Fonts folder, where Wine looks.
wine_fonts=/usr/share/wine/fonts
add_fonts() {
    [ -f "$wine_fonts/tahoma.ttf" ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/tahoma.ttf" ] || return 0
    cp "$wine_fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
}

# The lock is held on descriptor 9, which no program that outlives this script may inherit.
exec 9>"$dir/lock"
flock 9
[ -f "$dir/prepared" ] && [ -f "$WINEPREFIX/system.reg" ] || prepare_prefix
add_fonts
if new_server; then warm_up; fi
exec 9>&-

if [ "${1:-}" = "--preload" ]; then
    export LD_PRELOAD="$2"
    shift 2
fi
exec wine "$@"
