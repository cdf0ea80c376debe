#!/bin/sh
# A module's boot loader that reads its firmware slowly, run inside the module's
# network namespace: it waits for the upgrade trigger on UDP port 9, drops its
# address, asks for one with bootpc (from 0.0.0.0:68), takes the address it is
# given and reads the firmware with slow_tftp_get.py from the server the reply
# names. The options after OUT go to slow_tftp_get.py (--local-port,
# --ack-delay-ms, --stop-after, --second CMD...).
#
#   slow_bootloader.sh IFACE MAC OUT [slow_tftp_get OPTION...]
#
# Prints "ready" once it listens, then "trigger", "bootp IPADDR SERVER" and the
# lines of slow_tftp_get.py; exits with its code.
set -eu
dev=$1
mac=$2
out=$3
shift 3
here=$(dirname "$0")

/usr/bin/python3 - "$mac" <<'PY'
import socket, sys
want = b"\xaa" * 6 + bytes.fromhex(sys.argv[1]) * 4
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 9))
s.settimeout(60)
print("ready", flush=True)
while True:
    data, _ = s.recvfrom(1500)
    if data == want:
        break
PY
echo trigger

prefix=$(ip -4 -o addr show dev "$dev" | awk '{print $4}' | head -n 1 | cut -d/ -f2)
ip addr flush dev "$dev"
ip route replace 255.255.255.255/32 dev "$dev"
vars=$(bootpc --dev "$dev" --returniffail --timeoutwait 20)
eval "$vars"
echo "bootp $IPADDR $SERVER"
ip addr add "$IPADDR/${prefix:-24}" dev "$dev"
exec /usr/bin/python3 "$here/slow_tftp_get.py" "$SERVER" 69 firmware.bin "$out" "$@"
