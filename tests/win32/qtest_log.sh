#!/bin/sh
# Runs a Qt Test program of the Windows build and shows its log:
#   tests/win32/qtest_log.sh LOG EMULATOR... PROGRAM [ARGUMENTS...]
# Qt Test on Windows hands its log to the debugger instead of the standard output when that is no
# console, as under Wine; the log goes to the file LOG instead and is shown from there.
log=$1
shift
rm -f "$log"
status=0
"$@" -o "$log,txt" || status=$?
[ -f "$log" ] && cat "$log"
exit $status
