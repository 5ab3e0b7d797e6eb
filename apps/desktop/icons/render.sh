#!/usr/bin/env bash
# Renders the application icon from app-icon.svg: one PNG per size and icon.ico with the Windows sizes.
# The outputs are committed; run this by hand after changing the artwork (needs rsvg-convert from
# librsvg2-bin and python3). 256x256.png is also the front end's app-icon asset.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" app-icon.svg --output "${size}x${size}.png"
done

# An ICO whose images are stored as PNG streams (Windows Vista and later read them), in the order of
# the application icon resource: 16, 24, 32, 48, 64, 256.
python3 - 16 24 32 48 64 256 <<'PY'
import struct, sys

sizes = [int(s) for s in sys.argv[1:]]
images = [open(f"{s}x{s}.png", "rb").read() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    side = 0 if size >= 256 else size  # 0 stands for 256 in an ICO directory entry
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("icon.ico", "wb") as out:
    out.write(header + entries + b"".join(images))
PY
