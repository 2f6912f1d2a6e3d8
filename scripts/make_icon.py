#!/usr/bin/env python3
"""Draws QRN's program icon (resources/qrn.ico): a slate tile holding a stack
of records, the lowest one mended in the accent colour. 16, 32 and 48 pixels,
32-bit images with alpha, stored as DIBs so every Windows version reads them."""
import struct
import sys

SLATE = (0x2B, 0x3A, 0x4A)
LIGHT = (0xE8, 0xEE, 0xF3)
ACCENT = (0x1F, 0xA8, 0x8F)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def pixel(x, y, n):
    """Colour and alpha at the centre of pixel (x, y) of an n x n icon."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    if not inside_round_rect(u, v, 0.03, 0.03, 0.97, 0.97, 0.18):
        return (0, 0, 0, 0)
    bars = [(0.22, LIGHT), (0.42, LIGHT), (0.62, ACCENT)]
    for top, colour in bars:
        if inside_round_rect(u, v, 0.2, top, 0.8, top + 0.13, 0.06):
            return colour + (255,)
    return SLATE + (255,)


def image(n):
    rows = []
    for y in reversed(range(n)):  # DIBs are stored bottom-up
        row = b""
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    mask = b"\0" * (mask_row * n)  # alpha decides; the mask stays clear
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main(out):
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/qrn.ico")
