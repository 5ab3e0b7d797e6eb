// Pictures shaped like screenshots, as PNG: large flat areas whose colours differ from picture to picture (so
// that no two share a fingerprint), with fine noise in a part of the rows, about 1 MB at 1920 × 1080, the
// shape of bench/peer_latency.cpp's pictures.

import { randomBytes } from "node:crypto";
import { crc32, deflateSync } from "node:zlib";

const width = 1920;
const height = 1080;
const blockRows = 8;
const blockColumns = 9;

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const typed = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const check = Buffer.alloc(4);
  check.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, check]);
}

// A PNG of 8-bit RGBA rows, each with the sub filter (a byte less the same channel's byte of the pixel to its
// left), which leaves the flat areas and the opaque alpha zeros, as a real encoder's choice of filter does: the
// encoder these pictures need, and nothing more.
function encodePng(rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const stride = width * 4;
  const rows = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; ++y) {
    const row = y * stride;
    const out = y * (stride + 1);
    rows[out] = 1; // sub
    for (let i = 0; i < stride; ++i) rows[out + 1 + i] = rgba[row + i] - (i >= 4 ? rgba[row + i - 4] : 0);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export function screenshotLikePng() {
  const colours = randomBytes(blockRows * blockColumns * 3);
  const noise = randomBytes(width * height * 3);
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const noisy = Math.floor(y / 8) % 5 === 0;
    const blockRow = Math.floor((y * blockRows) / height);
    for (let x = 0; x < width; ++x) {
      const colour = (blockRow * blockColumns + Math.floor((x * blockColumns) / width)) * 3;
      const pixel = (y * width + x) * 4;
      for (let c = 0; c < 3; ++c) rgba[pixel + c] = colours[colour + c] ^ (noisy ? noise[(y * width + x) * 3 + c] & 15 : 0);
      rgba[pixel + 3] = 255;
    }
  }
  return encodePng(rgba);
}
