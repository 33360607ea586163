#!/bin/sh
# Plugs a USB adapter in or pulls it out as a hand would: usb-plug.sh in|out ADAPTER, where ADAPTER
# is one the host knows ("ftdi", plugged in at start as ttyUSB0, or "spare"). The host does it
# through QEMU's monitor; this returns at once, and the guest sees the change when its USB host
# controller does.
printf '\n@@HIL plug %s %s\n' "$1" "$2" > /dev/ttyS0
