"""Writes an X window dump (xwd, TrueColor at 24 or 32 bits a pixel, least
significant byte first) as PNG."""

import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
header_size, width, height, bits_per_pixel, line_bytes, colours = (
    header[0], header[4], header[5], header[11], header[12], header[19])
if bits_per_pixel not in (24, 32):
    sys.exit(f"{bits_per_pixel} bits a pixel: only 24 and 32 are read")
step = bits_per_pixel // 8
pixels = data[header_size + colours * 12:]
rows = b"".join(
    b"\0" + b"".join(bytes((pixels[at + 2], pixels[at + 1], pixels[at]))
                     for at in range(y * line_bytes, y * line_bytes + width * step, step))
    for y in range(height))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(sys.argv[2], "wb") as png:
    png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
