#!/bin/sh
# Runs its arguments with udevd running, as on an installed system: the devices present are
# announced again, so udevd makes the links of their nodes (/dev/serial/by-id, by-path), and port
# events come from udevd after its rules ran. Afterwards udevd ends and its records and links go,
# so later cases meet the kernel's own events again.
/lib/systemd/systemd-udevd --daemon || exit 1
udevadm trigger --action=add --subsystem-match=usb --subsystem-match=usb-serial --subsystem-match=tty
udevadm settle --timeout=30 || echo "with-udev.sh: udevd did not settle within 30 s"
"$@"
status=$?
udevadm control --exit
rm -rf /run/udev /dev/serial
exit $status
