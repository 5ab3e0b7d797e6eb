"""Writes an icon whose one 32x32 image has 24-bit colours and no alpha: the left half masked out (transparent),
the right half opaque in one colour. The default window icon loader must take its transparency from the mask."""
import struct
import sys

SIDE = 32
COLOUR = (200, 40, 10)  # red, green, blue

rows = []
for _ in range(SIDE):  # bottom-up; every row alike
    row = b"".join(bytes((COLOUR[2], COLOUR[1], COLOUR[0])) if x >= SIDE // 2 else b"\0\0\0" for x in range(SIDE))
    rows.append(row)
colours = b"".join(rows)
# One bit per pixel, 1 = transparent, rows of 32 bits: the left 16 pixels set.
mask = bytes((0xFF, 0xFF, 0x00, 0x00)) * SIDE

header = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE * 2, 1, 24, 0, len(colours) + len(mask), 0, 0, 0, 0)
image = header + colours + mask
directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIDE, SIDE, 0, 0, 1, 24, len(image), 6 + 16)
with open(sys.argv[1], "wb") as out:
    out.write(directory + image)
