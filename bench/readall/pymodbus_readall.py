#!/usr/bin/python3
"""Reads the given Modbus blocks one after another with pymodbus' serial
client and prints the wall time of the loop as JSON.

usage: pymodbus_readall.py PORT BAUD BLOCKS_JSON   (BLOCKS_JSON: [[fc, addr, count], ...])
"""
import json
import sys
import time

from pymodbus.client import ModbusSerialClient


def main():
    port, baud, blocks = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
    client = ModbusSerialClient(port=port, baudrate=baud, timeout=2)
    if not client.connect():
        print(json.dumps({"error": "cannot open " + port}))
        return 1
    readers = {
        1: client.read_coils,
        2: client.read_discrete_inputs,
        3: client.read_holding_registers,
        4: client.read_input_registers,
    }
    errors = 0
    start = time.perf_counter()
    for fc, addr, count in blocks:
        reply = readers[fc](addr, count, slave=1)
        if reply.isError():
            errors += 1
    seconds = time.perf_counter() - start
    client.close()
    print(json.dumps({"seconds": seconds, "errors": errors, "requests": len(blocks)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
