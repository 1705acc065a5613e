#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# hello-smbus2: "HI SMBUS2" on an LCD1602 with a PCF8574 backpack, from Python
# with smbus2: one combined I2C_RDWR transfer per step, each nibble three
# expander bytes (data, data with E high, data with E low).
#   hello-smbus2.py [LINE [ADDRESS]]     (default: line 1, address 0x27)
import sys
import time
from smbus2 import SMBus, i2c_msg

LINE = int(sys.argv[1]) if len(sys.argv) > 1 else 1
ADDRESS = int(sys.argv[2], 0) if len(sys.argv) > 2 else 0x27
RS, EN, BACKLIGHT = 0x01, 0x04, 0x08

def nibbles(value, rs=0):
    pins = []
    for high in (value & 0xF0, (value << 4) & 0xF0):
        p = high | BACKLIGHT | rs
        pins += [p, p | EN, p]
    return pins

with SMBus(LINE) as bus:
    def send(pins):
        bus.i2c_rdwr(i2c_msg.write(ADDRESS, pins))
    # Initialisation by instruction: three times 8-bit mode, then 4-bit.
    for high, wait in ((0x30, 0.0041), (0x30, 0.0001), (0x30, 0), (0x20, 0)):
        send(nibbles(high)[:3])
        time.sleep(wait)
    send(nibbles(0x28) + nibbles(0x0C) + nibbles(0x01))    # 2 lines; display on; clear
    time.sleep(0.00152)
    send(nibbles(0x06) + [p for c in "HI SMBUS2" for p in nibbles(ord(c), RS)])
