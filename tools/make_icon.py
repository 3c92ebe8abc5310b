#!/usr/bin/env python3
"""Draws MELDRIX's icon for Windows, cli/windows/meldrix.ico: a white eighth note on a round
field of the page's blue, at 16, 32 and 48 pixels, 32-bit with transparency. Run it again only
to change the icon; the build takes the file as it is.

    tools/make_icon.py cli/windows/meldrix.ico
"""
import struct
import sys

FIELD = (0x1f, 0x5f, 0xbf)  # blue
NOTE = (0xff, 0xff, 0xff)


def pixel(x, y, size):
    """The colour (r, g, b, a) at the centre of pixel (x, y), y from the top."""
    u, v = (x + 0.5) / size, (y + 0.5) / size  # 0..1
    inside = (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.47 ** 2
    if not inside:
        return (0, 0, 0, 0)
    head = ((u - 0.42) / 0.14) ** 2 + ((v - 0.70) / 0.10) ** 2 <= 1
    stem = 0.52 <= u <= 0.58 and 0.22 <= v <= 0.70
    flag = 0.58 <= u <= 0.72 and 0.22 <= v <= 0.22 + (0.72 - u) * 1.1 + 0.06 and v >= 0.22 + (u - 0.58) * 1.2
    return NOTE + (255,) if head or stem or flag else FIELD + (255,)


def image(size):
    """One icon image: a BITMAPINFOHEADER, the pixels bottom row first (BGRA), the AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        rows.append(b''.join(struct.pack('BBBB', b, g, r, a) for r, g, b, a in (pixel(x, y, size) for x in range(size))))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel says what shows
    return header + b''.join(rows) + mask


def icon(sizes):
    images = [image(size) for size in sizes]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for size, data in zip(sizes, images):
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b''.join(images)


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as out:
        out.write(icon([16, 32, 48]))
