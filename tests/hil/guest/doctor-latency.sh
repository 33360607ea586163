#!/bin/sh
# The doctor on an FTDI adapter whose latency timer is at 16 ms. On a free port it finds that the
# driver goes to 1 ms when asked for low latency, and leaves the timer as it found it; on a port
# another program holds it names that program and does not try.
timer=/sys/class/tty/${DEV##*/}/device/latency_timer
echo 16 > "$timer" || exit 1
sw40815-cli --json -p "$DEV" doctor > /tmp/free.json
free=$?
after=$(cat "$timer")
sleep 60 < "$DEV" &
holder=$!
sw40815-cli --json -p "$DEV" doctor > /tmp/held.json
held=$?
kill $holder
cat /tmp/free.json /tmp/held.json
echo "doctor exit $free on the free port, $held on the held one; latency_timer $after after"
grep -qF '"id":"latency-asked","params":{"device":"'"$DEV"'","ms":"16"}' /tmp/free.json || exit 1
grep -qF '"id":"held-open","params":{"device":"'"$DEV"'","pid":"'$holder'","program":"sleep"}' /tmp/held.json || exit 1
grep -qF '"id":"latency-high","params":{"attribute":"'"$timer"'","device":"'"$DEV"'","ms":"16"}' /tmp/held.json || exit 1
[ "$after" = 16 ] && [ $free -eq 0 ] && [ $held -eq 13 ]
