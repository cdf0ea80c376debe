#!/usr/bin/python3
"""A pymodbus slave for the command-line tests.

  pymodbus_slave.py tcp                  RTU frames over TCP on 127.0.0.1, a free port;
                                         prints "tcp PORT" once listening
  pymodbus_slave.py serial PATH ID...    RTU on a serial device, one slave per id;
                                         prints "ready" once the device is open

Every slave holds the device name "PYMODBUS-<id>" at register 4232 (and 25052),
DI 1 and 3 on, DO 2 on, and a few recognisable holding registers.
"""
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer

REGISTERS = 26000


def name_registers(text, count=16):
    raw = text.encode("utf-8")[: count * 2].ljust(count * 2, b"\0")
    return [(raw[i] << 8) | raw[i + 1] for i in range(0, count * 2, 2)]


def slave(dev_id):
    hr = [0] * REGISTERS
    name = name_registers("PYMODBUS-%d" % dev_id)
    hr[4232:4248] = name
    hr[25052:25068] = name
    hr[174:176] = [0x0025, 0x8003]  # 9600 baud, 8N1
    hr[177] = dev_id
    hr[180] = 0x0123
    hr[181] = 0x0210
    hr[106:110] = [0x1912, 0x0409, 0x5645, 0x0003]
    hr[4213] = 502
    di = [0] * 2048
    di[32] = di[34] = 1
    co = [0] * 2048
    co[1] = 1
    return ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, di),
        co=ModbusSequentialDataBlock(0, co),
        hr=ModbusSequentialDataBlock(0, hr),
        ir=ModbusSequentialDataBlock(0, [0] * 32768),
        zero_mode=True,
    )


async def run_tcp():
    context = ModbusServerContext(slaves={1: slave(1)}, single=False)
    server = ModbusTcpServer(context, framer=ModbusRtuFramer, address=("127.0.0.1", 0),
                             ignore_missing_slaves=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("tcp %d" % server.server.sockets[0].getsockname()[1], flush=True)
    await task


async def run_serial(path, ids):
    context = ModbusServerContext(slaves={i: slave(i) for i in ids}, single=False)
    server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=path, baudrate=9600,
                                ignore_missing_slaves=True)
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "tcp":
        asyncio.run(run_tcp())
    elif len(sys.argv) >= 4 and sys.argv[1] == "serial":
        asyncio.run(run_serial(sys.argv[2], [int(a) for a in sys.argv[3:]]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
