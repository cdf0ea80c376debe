#!/usr/bin/python3
# A slow TFTP reader, like a module's boot loader that writes each block to
# flash before it acknowledges it: lock-step, no options, one acknowledgement
# every --ack-delay-ms. Once its own transfer has started (the first block is
# in) it can let a second client try the same server from the same address:
# --second runs that command line and reports how it ended.
#
#   slow_tftp_get.py SERVER PORT FILE OUT [--local-port N] [--ack-delay-ms MS]
#                    [--stop-after BLOCKS] [--second CMD...]
#
# Prints "first block", "second exit CODE", then "done BYTES" (exit 0) when the
# last block is acknowledged, "stopped BYTES" after --stop-after blocks, or
# "failed: WHY" (exit 1).
import argparse
import socket
import struct
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("port", type=int)
    ap.add_argument("file")
    ap.add_argument("out")
    ap.add_argument("--local-port", type=int, default=0)
    ap.add_argument("--ack-delay-ms", type=int, default=10)
    ap.add_argument("--stop-after", type=int, default=0)
    ap.add_argument("--second", nargs=argparse.REMAINDER, default=[])
    a = ap.parse_args()

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", a.local_port))
    s.settimeout(10)
    s.sendto(struct.pack("!H", 1) + a.file.encode() + b"\0octet\0", (a.server, a.port))
    data = bytearray()
    have = 0  # blocks received in order
    tid = None
    second = None
    while True:
        try:
            pkt, peer = s.recvfrom(65536)
        except socket.timeout:
            print("failed: no answer after block %d" % have, flush=True)
            return 1
        if tid is None:
            tid = peer
        if peer != tid:
            continue
        op = struct.unpack("!H", pkt[:2])[0]
        if op == 5:
            code = struct.unpack("!H", pkt[2:4])[0]
            print("failed: error %d %s" % (code, pkt[4:].split(b"\0")[0].decode(errors="replace")), flush=True)
            return 1
        if op != 3:
            continue
        block = struct.unpack("!H", pkt[2:4])[0]
        if block != (have + 1) & 0xFFFF:
            continue  # a copy of a block we have: the next acknowledgement answers it
        have += 1
        data += pkt[4:]
        if have == 1:
            print("first block", flush=True)
            if a.second:
                second = subprocess.Popen(a.second, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if a.stop_after and have >= a.stop_after:
            break
        time.sleep(a.ack_delay_ms / 1000.0)
        s.sendto(struct.pack("!HH", 4, block), tid)
        if len(pkt) - 4 < 512:
            break
    if second is not None:
        print("second exit %d" % second.wait(), flush=True)
    with open(a.out, "wb") as f:
        f.write(data)
    if a.stop_after and have >= a.stop_after:
        print("stopped %d" % len(data), flush=True)
        return 0
    print("done %d" % len(data), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
