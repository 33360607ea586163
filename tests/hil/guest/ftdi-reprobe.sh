#!/bin/sh
# Gives $DEV a freshly probed FTDI driver. Such a driver takes all modem lines for low until the
# adapter's first status says otherwise, and the emulated adapter reports CTS, DSR and DCD high with
# the next bytes it delivers: the one modem-line change that can be made here.
name=${DEV##*/}
interface=$(basename "$(readlink -f "/sys/class/tty/$name/device/..")")
echo "$interface" > /sys/bus/usb/drivers/ftdi_sio/unbind || exit 1
echo "$interface" > /sys/bus/usb/drivers/ftdi_sio/bind || exit 1
tries=0
while [ ! -c "$DEV" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -c "$DEV" ] && echo 16 > "/sys/class/tty/$name/device/latency_timer"
