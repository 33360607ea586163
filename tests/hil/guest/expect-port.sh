#!/bin/sh
# Checks what 'sw40815-cli ports' says of one device: expect-port.sh DEVICE TEXT...; each TEXT must
# be part of a line of that device's entry (its first line, tabs read as blanks, or a detail line).
device=$1
shift
sw40815-cli ports > /tmp/ports.out || exit 1
cat /tmp/ports.out
tr '\t' ' ' < /tmp/ports.out | awk -v d="$device" '/^COM/ { show = ($2 == d) } show' > /tmp/port.out
for text; do
    grep -qF "$text" /tmp/port.out || { echo "expect-port.sh: no '$text' for $device"; exit 1; }
done
