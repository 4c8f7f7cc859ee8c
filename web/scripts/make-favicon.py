#!/usr/bin/env python3
"""Draws the brand mark (a rounded square with a rising curve, as in the
page's logo) into web/public/favicon.png at 96 x 96 pixels, anti-aliased by
4 x 4 supersampling. Standard library only: run it again after changing the
mark."""

import struct
import zlib
from pathlib import Path

SIZE = 96
SAMPLES = 4
VIEW = 512.0
ACCENT = (0x3D, 0x6F, 0xD6)
WHITE = (0xFF, 0xFF, 0xFF)
RADIUS = 112.0
STROKE = 44.0
DOT = (408.0, 136.0, 30.0)


def bezier(p0, p1, p2, p3, steps=64):
    points = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        x = u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0]
        y = u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]
        points.append((x, y))
    return points


# The path "M104 372 C 180 360, 220 300, 262 250 S 352 150, 408 136": the
# smooth segment's first control point mirrors the previous one.
FIRST = bezier((104, 372), (180, 360), (220, 300), (262, 250))
SECOND = bezier((262, 250), (304, 200), (352, 150), (408, 136))
CURVE = FIRST + SECOND[1:]
SEGMENTS = list(zip(CURVE, CURVE[1:]))


def inside_rounded_square(x, y):
    if x < 0 or y < 0 or x > VIEW or y > VIEW:
        return False
    cx = min(max(x, RADIUS), VIEW - RADIUS)
    cy = min(max(y, RADIUS), VIEW - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def near_curve(x, y):
    limit = (STROKE / 2) ** 2
    for (ax, ay), (bx, by) in SEGMENTS:
        dx, dy = bx - ax, by - ay
        length = dx * dx + dy * dy
        t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
        px, py = ax + t * dx, ay + t * dy
        if (x - px) ** 2 + (y - py) ** 2 <= limit:
            return True
    return False


def pixel(px, py):
    square = white = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * VIEW / SIZE
            y = (py + (sy + 0.5) / SAMPLES) * VIEW / SIZE
            if not inside_rounded_square(x, y):
                continue
            square += 1
            if near_curve(x, y) or (x - DOT[0]) ** 2 + (y - DOT[1]) ** 2 <= DOT[2] ** 2:
                white += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    share = white / square
    colour = [round(ACCENT[i] * (1 - share) + WHITE[i] * share) for i in range(3)]
    return (*colour, round(255 * square / total))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    raw = b''.join(b'\x00' + bytes(value for rgba in row for value in rgba) for row in rows)
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    target = Path(__file__).resolve().parent.parent / 'public' / 'favicon.png'
    target.write_bytes(png(SIZE, SIZE, rows))
    print(f'wrote {target} ({SIZE} x {SIZE})')


if __name__ == '__main__':
    main()
