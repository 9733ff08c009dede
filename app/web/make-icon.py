#!/usr/bin/env python3
"""Draws the web app's icon (a ship's chevron over three lanes) as a PNG: make-icon.py SIZE FILE.
Plain Python (zlib), so that the build needs no image library."""
import struct
import sys
import zlib


def inside_chevron(x, y):
    # A chevron pointing up, in unit coordinates (0..1, y down), with its notch at the bottom.
    if not 0.18 <= y <= 0.78:
        return False
    half = (y - 0.18) * 0.62
    if abs(x - 0.5) > half:
        return False
    notch = max(0.0, (y - 0.56)) * 1.6
    return abs(x - 0.5) >= notch


def pixel(x, y):
    lane = any(abs(x - c) < 0.012 and y > 0.62 for c in (0.3, 0.5, 0.7))
    if inside_chevron(x, y):
        glow = 1.0 - abs(x - 0.5) * 1.2
        return (int(90 + 120 * glow), int(170 + 60 * glow), 255)
    if lane:
        return (60, 90, 170)
    shade = int(15 + 25 * (1.0 - y))
    return (shade // 2, shade // 2 + 3, shade + 10)


def main():
    size, path = int(sys.argv[1]), sys.argv[2]
    rows = bytearray()
    for j in range(size):
        rows.append(0)
        for i in range(size):
            rows.extend(pixel((i + 0.5) / size, (j + 0.5) / size))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b'')
    with open(path + '.tmp', 'wb') as f:
        f.write(png)
    import os
    os.replace(path + '.tmp', path)


if __name__ == '__main__':
    main()
