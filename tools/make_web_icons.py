#!/usr/bin/env python3
"""Draws the page's app icons, web/icon-192.png and web/icon-512.png: the program's icon (the
eighth note on a round blue field that tools/make_icon.py draws), each pixel the mean of 4x4
samples so its edges are smooth. Run it again only to change the icons; the build copies them.

    tools/make_web_icons.py web
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_icon import pixel  # noqa: E402  (the one drawing of the icon)

SAMPLES = 4


def rows(size):
    """The image's rows, top first, as RGBA bytes."""
    fine = size * SAMPLES
    for y in range(size):
        row = bytearray()
        for x in range(size):
            total = [0, 0, 0, 0]
            for dy in range(SAMPLES):
                for dx in range(SAMPLES):
                    r, g, b, a = pixel(x * SAMPLES + dx, y * SAMPLES + dy, fine)
                    # Colours weighed by their cover, so the field's edge does not darken.
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3]
            colour = [round(channel / alpha) if alpha else 0 for channel in total[:3]]
            row += bytes(colour + [round(alpha / SAMPLES ** 2)])
        yield bytes(row)


def png(size):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    pixels = b''.join(b'\0' + row for row in rows(size))
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(pixels, 9)) + chunk(b'IEND', b'')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'web'
    for size in (192, 512):
        with open(os.path.join(folder, f'icon-{size}.png'), 'wb') as out:
            out.write(png(size))


if __name__ == '__main__':
    main()
