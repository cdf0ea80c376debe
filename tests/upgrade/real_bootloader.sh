#!/bin/sh
# A module's boot loader made of real clients, run inside the module's network
# namespace: it waits for the upgrade trigger on UDP port 9, drops its address
# like a module restarting into its loader, asks for an address with bootpc
# (from 0.0.0.0:68), takes the address it is given and fetches the firmware
# with curl from the server the reply names.
#
#   real_bootloader.sh IFACE MAC OUT [CURL-OPTION...]
#
# Prints "ready" once it listens, then "trigger", "bootp IPADDR SERVER", "done".
set -eu
dev=$1
mac=$2
out=$3
shift 3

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
# Removing the last address took the device's routes with it; the loader's
# broadcast needs one.
ip route replace 255.255.255.255/32 dev "$dev"
vars=$(bootpc --dev "$dev" --returniffail --timeoutwait 20)
eval "$vars"
echo "bootp $IPADDR $SERVER"
ip addr add "$IPADDR/${prefix:-24}" dev "$dev"
curl -s -S -o "$out" "$@" "tftp://$SERVER/firmware.bin"
echo done
