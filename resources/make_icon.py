#!/usr/bin/env python3
"""Writes the application icon: a stopwatch, drawn from geometry so the files
are the same on every run.

- app.ico: three images, as old Windows shells want them: 32x32 in 2 colours,
  32x32 in 16 colours, 16x16 in 16 colours.
- sleep-accuracy.png: the 16-colour 32x32 image, the Linux window's own icon.
- icons/hicolor/SIZExSIZE/apps/ID.png at 16, 32, 48, 64, 128 and 256 px,
  smoothed (4x4 samples a pixel), and icons/hicolor/scalable/apps/ID.svg:
  the same stopwatch for desktop menus.

Usage: make_icon.py [OUTPUT-FOLDER]
"""
import math
import os
import struct
import sys
import zlib

# The 16-colour VGA palette in Windows order, as (R, G, B).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_GREY, LIGHT_GREY, RED, WHITE, BLUE = 0, 8, 7, 9, 15, 12
TRANSPARENT = None


def stopwatch(size, colours):
    """Rows of palette indices (or TRANSPARENT), top row first."""
    centre = (size - 1) / 2.0
    cy = centre + size / 16.0
    radius = size * 0.40
    rim = max(1.0, size / 16.0)
    pixels = [[TRANSPARENT] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - centre, y - cy)
            if d <= radius - rim:
                pixels[y][x] = colours["face"]
            elif d <= radius + 0.5:
                pixels[y][x] = colours["rim"]
    # The crown on top and the two hands (to 12 and to 2 o'clock).
    crown = max(1, size // 16)
    for y in range(int(cy - radius - 2 * crown), int(cy - radius + 1)):
        for x in range(int(centre - crown), int(centre + crown) + 1):
            pixels[y][x] = colours["rim"]
    for length, angle, key in ((radius * 0.75, 0.0, "hand"), (radius * 0.55, 60.0, "second")):
        steps = int(length * 4)
        for step in range(steps + 1):
            t = length * step / steps
            x = round(centre + t * math.sin(math.radians(angle)))
            y = round(cy - t * math.cos(math.radians(angle)))
            pixels[y][x] = colours[key]
    return pixels


def dib(pixels, bits, palette):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)

    def packed_rows(value_of, depth):
        rows = []
        for row in reversed(pixels):  # bottom-up
            bitstring = 0
            for px in row:
                bitstring = (bitstring << depth) | value_of(px)
            width_bits = size * depth
            padded = (width_bits + 31) // 32 * 32
            bitstring <<= padded - width_bits
            rows.append(bitstring.to_bytes(padded // 8, "big"))
        return b"".join(rows)

    xor = packed_rows(lambda px: 0 if px is TRANSPARENT else px, bits)
    mask = packed_rows(lambda px: 1 if px is TRANSPARENT else 0, 1)
    return header + table + xor + mask


def png(pixels, palette):
    size = len(pixels)
    raw = b""
    for row in pixels:
        raw += b"\x00"  # no filter
        for px in row:
            raw += bytes(palette[px]) + b"\xff" if px is not TRANSPARENT else b"\x00\x00\x00\x00"
    return rgba_png(size, raw)


APP_ID = "org.sleepaccuracy.SleepAccuracy"
HICOLOR_SIZES = (16, 32, 48, 64, 128, 256)
RGB = {"face": VGA[WHITE], "rim": VGA[BLUE], "hand": VGA[BLACK], "second": VGA[RED]}
HANDS = ((0.75, 0.0, "hand"), (0.55, 60.0, "second"))  # length (of the radius), angle, colour


def design(size):
    """The stopwatch in continuous coordinates, scaled from its 32 px design."""
    centre = size / 2.0
    cy = centre + size / 16.0
    radius = size * 0.40
    return centre, cy, radius, size / 16.0, size / 64.0


def shape_at(size, x, y):
    """The colour key at a point, or None outside the stopwatch."""
    centre, cy, radius, rim, half_stroke = design(size)
    found = None
    d = math.hypot(x - centre, y - cy)
    if d <= radius - rim:
        found = "face"
    elif d <= radius + half_stroke:
        found = "rim"
    if centre - rim <= x <= centre + rim and cy - radius - 2 * rim <= y <= cy - radius + half_stroke * 2:
        found = "rim"  # the crown
    for length, angle, key in HANDS:
        ex = centre + length * radius * math.sin(math.radians(angle))
        ey = cy - length * radius * math.cos(math.radians(angle))
        # Distance from the point to the hand's segment, ends rounded.
        vx, vy = ex - centre, ey - cy
        t = max(0.0, min(1.0, ((x - centre) * vx + (y - cy) * vy) / (vx * vx + vy * vy)))
        if math.hypot(x - centre - t * vx, y - cy - t * vy) <= half_stroke:
            found = key
    return found


def smooth_png(size, samples=4):
    raw = b""
    for py in range(size):
        raw += b"\x00"
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    key = shape_at(size, px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    if key is not None:
                        cr, cg, cb = RGB[key]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            if a:
                raw += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / samples ** 2)))
            else:
                raw += b"\x00\x00\x00\x00"
    return rgba_png(size, raw)


def rgba_png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def svg():
    size = 32
    centre, cy, radius, rim, half_stroke = design(size)
    colour = {key: "#%02x%02x%02x" % rgb for key, rgb in RGB.items()}
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % ((size,) * 4),
        '  <title>Sleep精度</title>',
        '  <rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
        % (centre - rim, cy - radius - 2 * rim, 2 * rim, rim * 2 + half_stroke * 2, colour["rim"]),
        '  <circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (centre, cy, radius + half_stroke, colour["rim"]),
        '  <circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (centre, cy, radius - rim, colour["face"]),
    ]
    for length, angle, key in HANDS:
        ex = centre + length * radius * math.sin(math.radians(angle))
        ey = cy - length * radius * math.cos(math.radians(angle))
        parts.append('  <line x1="%g" y1="%g" x2="%.3f" y2="%.3f" stroke="%s" stroke-width="%g" '
                     'stroke-linecap="round"/>' % (centre, cy, ex, ey, colour[key], 2 * half_stroke))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def hicolor_files():
    """(relative path, bytes) of every desktop icon."""
    files = []
    for size in HICOLOR_SIZES:
        files.append(("icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID), smooth_png(size)))
    files.append(("icons/hicolor/scalable/apps/%s.svg" % APP_ID, svg().encode("utf-8")))
    return files


def main(folder):
    mono_colours = {"face": 1, "rim": 0, "hand": 0, "second": 0}
    mono = [(0, 0, 0), (255, 255, 255)]
    vga_colours = {"face": WHITE, "rim": BLUE, "hand": BLACK, "second": RED}
    images = [
        (32, 2, dib(stopwatch(32, mono_colours), 1, mono)),
        (32, 16, dib(stopwatch(32, vga_colours), 4, VGA)),
        (16, 16, dib(stopwatch(16, vga_colours), 4, VGA)),
    ]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, colour_count, data in images:
        bits = 1 if colour_count == 2 else 4
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(data), offset)
        offset += len(data)
    with open(os.path.join(folder, "app.ico"), "wb") as icon:
        icon.write(directory + entries + b"".join(data for _, _, data in images))
    with open(os.path.join(folder, "sleep-accuracy.png"), "wb") as picture:
        picture.write(png(stopwatch(32, vga_colours), VGA))
    for path, data in hicolor_files():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
