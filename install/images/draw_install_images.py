#!/usr/bin/env python3
"""Draws the installation dialog's pictures into OUT_DIR at build time:

  logo.bmp     the product logo (176 x 198, 8 bits with a colour table)
  provest.ico  the icon of "Provést instalaci" (16 x 16, 32 bits with alpha)
  ukoncit.ico  the icon of "Ukončit program" (16 x 16, 32 bits with alpha)

Everything is drawn here from simple shapes; no image comes from elsewhere.
The logo's background is the grey RGB(192, 192, 192), which the program
loads with LR_LOADMAP3DCOLORS, so it becomes the dialog's own face colour
on any colour scheme. No other part of the logo uses one of the three
greys that loading maps (128, 192 and 223)."""

import math
import struct
import sys

SUPERSAMPLE = 4

NAVY = (0, 0, 128)
WHITE = (255, 255, 255)
CYAN = (204, 255, 255)
TEAL = (0, 150, 170)
BACKGROUND = (192, 192, 192)
MAPPED_GREYS = {(128, 128, 128), (192, 192, 192), (223, 223, 223)}


# ---- shapes: functions (x, y) -> bool in pixel coordinates ----------------

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def thick_line(ax, ay, bx, by, width):
    length = math.hypot(bx - ax, by - ay)
    nx, ny = -(by - ay) / length * width / 2, (bx - ax) / length * width / 2
    return polygon([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny),
                    (ax - nx, ay - ny)])


def arc(cx, cy, r_out, r_in, start_deg, end_deg):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in * r_in <= d2 <= r_out * r_out):
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start_deg <= a <= end_deg if start_deg <= end_deg else \
            (a >= start_deg or a <= end_deg)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


# ---- rendering --------------------------------------------------------------

def coverage(shape, px, py):
    """Share of the pixel (px, py) that the shape covers, 0..1."""
    hits = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            if shape(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE):
                hits += 1
    return hits / (SUPERSAMPLE * SUPERSAMPLE)


def blend(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def render_layers(width, height, base_shape, base_colour, layers):
    """Pixels of a picture: `base_shape` in `base_colour` with crisp edges
    on a transparent background (None), and the layers (shape, colour)
    drawn over it with smooth edges, clipped to the base."""
    pixels = []
    for py in range(height):
        row = []
        for px in range(width):
            if coverage(base_shape, px, py) < 0.5:
                row.append(None)
                continue
            colour = base_colour
            for shape, c in layers:
                t = coverage(shape, px, py)
                if t > 0:
                    # Eight steps are plenty at this size and keep the colour
                    # table small.
                    colour = blend(colour, c, round(t * 8) / 8)
            row.append(colour)
        pixels.append(row)
    return pixels


def render_alpha(size, layers):
    """Pixels of an icon with alpha: (r, g, b, a) per pixel."""
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            colour, alpha = (0, 0, 0), 0.0
            for shape, c in layers:
                t = coverage(shape, px, py)
                if t == 0:
                    continue
                # "over" composition of a layer of opacity t
                new_alpha = t + alpha * (1 - t)
                colour = tuple(round((c[i] * t + colour[i] * alpha * (1 - t)) / new_alpha)
                               for i in range(3))
                alpha = new_alpha
            row.append(colour + (round(alpha * 255),))
        pixels.append(row)
    return pixels


# ---- files ------------------------------------------------------------------

def bmp8(pixels):
    """An 8-bit BMP with a colour table; None pixels get the background."""
    height, width = len(pixels), len(pixels[0])
    table = [BACKGROUND]
    index = {BACKGROUND: 0}
    rows = []
    for row in pixels:
        out = bytearray()
        for p in row:
            p = BACKGROUND if p is None else p
            if p not in index:
                if p in MAPPED_GREYS:
                    p = (p[0], p[1], p[2] + 1)  # keep it out of the mapping
                if p not in index:
                    index[p] = len(table)
                    table.append(p)
            out.append(index[p])
        while len(out) % 4:
            out.append(0)
        rows.append(bytes(out))
    if len(table) > 256:
        raise SystemExit("logo: %d colours do not fit a colour table" % len(table))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in table)
    data = b"".join(reversed(rows))  # bottom-up
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 3780, 3780,
                       len(table), 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return header + info + colours + data


def ico32(pixels):
    """A one-image icon file: 32-bit BGRA colour rows and the AND mask."""
    size = len(pixels)
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += struct.pack("<BBBB", b, g, r, a)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0,
                       0, 0)
    image = info + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32,
                                                           len(image), 6 + 16)
    return directory + image


# ---- the pictures -----------------------------------------------------------

def logo():
    width, height = 176, 198
    # A navy tile with rounded corners, and the name in block letters below
    # it. The dialog's link to the maker's web site sits under the name
    # (from y = 159 on), on the plain background.
    tile = rounded_rect(20, 2, 156, 118, 18)
    letters_top, letters_bottom = 126, 152
    h = letters_bottom - letters_top
    stroke = 6

    def letter_t(x):
        return union(rect(x, letters_top, x + 22, letters_top + stroke),
                     rect(x + 8, letters_top, x + 8 + stroke, letters_bottom))

    def letter_a(x):
        outer = polygon([(x, letters_bottom), (x + 11, letters_top), (x + 13, letters_top),
                         (x + 24, letters_bottom)])
        inner = polygon([(x + 7, letters_bottom), (x + 12, letters_top + 12),
                         (x + 17, letters_bottom)])
        return union(minus(outer, inner), rect(x + 6, letters_top + 17, x + 18, letters_top + 21))

    def letter_v(x):
        outer = polygon([(x, letters_top), (x + 7, letters_top), (x + 12, letters_bottom - 12),
                         (x + 17, letters_top), (x + 24, letters_top), (x + 13, letters_bottom),
                         (x + 11, letters_bottom)])
        return outer

    def letter_o(x):
        return minus(ellipse(x + 12, letters_top + h / 2, 12, h / 2),
                     ellipse(x + 12, letters_top + h / 2, 12 - stroke, h / 2 - stroke))

    name = union(letter_t(33), letter_a(61), letter_v(91), letter_o(121))
    # Inside the tile: a white "T" whose stem ends in an arrow pointing
    # down (the client arrives on the workstation), under a cyan arc.
    t_bar = rect(60, 42, 116, 55)
    t_stem = rect(81, 42, 95, 86)
    arrow = polygon([(68, 82), (108, 82), (88, 106)])
    swoosh = arc(88, 82, 60, 52, 205, 335)
    base = union(tile, name)
    pixels = render_layers(width, height, base, NAVY,
                           [(swoosh, CYAN), (union(t_bar, t_stem, arrow), WHITE)])
    return bmp8(pixels)


def icon_install():
    # A teal arrow into an open white tray with a navy outline.
    tray_outline = polygon([(1, 9), (4, 9), (4, 12), (12, 12), (12, 9), (15, 9), (15, 15), (1, 15)])
    tray_inner = polygon([(2.2, 10.2), (2.8, 10.2), (2.8, 13.2), (13.2, 13.2), (13.2, 10.2),
                          (13.8, 10.2), (13.8, 13.8), (2.2, 13.8)])
    stem = rect(6.5, 1, 9.5, 7)
    head = polygon([(3.5, 6), (12.5, 6), (8, 11)])
    return ico32(render_alpha(16, [(tray_outline, NAVY), (tray_inner, WHITE),
                                   (union(stem, head), TEAL)]))


def icon_close():
    # A white cross on a red disc.
    disc = ellipse(8, 8, 7.5, 7.5)
    cross = union(thick_line(4.8, 4.8, 11.2, 11.2, 2.4), thick_line(11.2, 4.8, 4.8, 11.2, 2.4))
    return ico32(render_alpha(16, [(disc, (200, 30, 30)), (cross, WHITE)]))


def main():
    out = sys.argv[1]
    for name, data in (("logo.bmp", logo()), ("provest.ico", icon_install()),
                       ("ukoncit.ico", icon_close())):
        with open("%s/%s" % (out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
