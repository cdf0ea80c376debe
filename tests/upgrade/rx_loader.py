#!/usr/bin/python3
"""A module's firmware loader in front of lrzsz's rx, for the upgrade tests.

Reads the line on standard input and answers on standard output: the menu on
"H", the confirmation on "F" (after the menu), and on "Y" (after the
confirmation) it hands the line over to "rx -c -b OUT", whose XModem-CRC
receiver then asks for the image with "C".

    socat PTY,raw,echo=0,link=TTY EXEC:"/usr/bin/python3 rx_loader.py OUT"
"""
import os
import sys

MENU = b"\r\nBoot loader\r\n'F': update firmware\r\n'R': run application\r\n>"
CONFIRM = b"Sure to update, 'Y' or 'N'\r\n>"


def main():
    out = sys.argv[1]
    state = "idle"
    while True:
        c = os.read(0, 1)  # one byte at a time: nothing meant for rx is taken
        if not c:
            return 1
        if c == b"H":
            os.write(1, MENU)
            state = "menu"
        elif c == b"F" and state == "menu":
            os.write(1, CONFIRM)
            state = "confirm"
        elif c == b"Y" and state == "confirm":
            os.execvp("rx", ["rx", "-q", "-c", "-b", out])


if __name__ == "__main__":
    sys.exit(main())
