// Small picture files for scenarios, made here so that no sample file is needed.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

// A valid PNG of `width` × `height` pixels in one RGB colour.
export function pngBytes(width = 16, height = 9, [r, g, b] = [200, 40, 40]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A valid JPEG of `width` × `height` pixels in one RGB colour (ImageMagick's).
export function jpegBytes(width = 16, height = 9, [r, g, b] = [200, 40, 40]) {
  return execFileSync('convert', ['-size', `${width}x${height}`, `xc:rgb(${r},${g},${b})`, 'jpg:-']);
}

// Writes a picture file of the type its name says (a JPEG for .jpg and .jpeg, else a PNG: the
// back end reads a picture only as its own type) and returns its bytes. `size` pads it with
// zeros to exactly that many bytes.
export function writePicture(file, { size, colour } = {}) {
  let bytes = /\.jpe?g$/i.test(file) ? jpegBytes(16, 9, colour) : pngBytes(16, 9, colour);
  if (size !== undefined) bytes = Buffer.concat([bytes, Buffer.alloc(size - bytes.length)]);
  writeFileSync(file, bytes);
  return bytes;
}
