#!/bin/sh
# The FTDI adapter's latency timer reads 1 ms while sw40815-cli has the port open, and its own value
# again once the command has ended.
timer=/sys/class/tty/${DEV##*/}/device/latency_timer
before=$(cat "$timer") || exit 1
sw40815-cli -p "$DEV" update --verify /data/img16k > /tmp/latency.out 2>&1 &
pid=$!
during=
while kill -0 $pid 2> /dev/null; do
    now=$(cat "$timer")
    case " $during " in *" $now "*) ;; *) during="$during $now" ;; esac
    sleep 0.05
done
wait $pid
status=$?
after=$(cat "$timer")
echo "latency_timer: $before before, seen while running:$during, $after after; sw40815-cli exit $status"
case " $during " in *" 1 "*) ;; *) exit 1 ;; esac
[ $status -eq 0 ] && [ "$before" != 1 ] && [ "$after" = "$before" ]
