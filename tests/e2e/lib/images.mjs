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

// A PNG whose header claims `width` × `height` pixels but whose data holds a single row: what it
// claims is read from its header, never decoded.
export function pngClaiming(width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([1, 0, 0, 0, 0], 8); // one bit, grey
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.alloc(1 + Math.ceil(width / 8)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A PNG with a sound header whose compressed data is broken past its first bytes: read as a PNG
// of `width` × `height` by any check of its header, yet no decoder can draw it.
export function pngBrokenStream(width = 1920, height = 1080) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  const data = deflateSync(Buffer.alloc((1 + width * 3) * height, 0x80));
  data.fill(0xff, 2); // the zlib header stays, the stream after it does not
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', data),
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

// Entropy-coded bits of a JPEG, most significant first, with the 0xff bytes stuffed.
function jpegBits() {
  const out = [];
  let acc = 0;
  let n = 0;
  const put = (value, bits) => {
    for (let i = bits - 1; i >= 0; i--) {
      acc = ((acc << 1) | ((value >>> i) & 1)) & 0xff;
      if (++n === 8) {
        out.push(acc);
        if (acc === 0xff) out.push(0);
        acc = 0;
        n = 0;
      }
    }
  };
  return {
    put,
    finish() {
      while (n !== 0) put(1, 1);
      return Buffer.from(out);
    },
  };
}

function jpegMarker(code, body) {
  const head = Buffer.from([0xff, code, (body.length + 2) >> 8, (body.length + 2) & 0xff]);
  return Buffer.concat([head, body]);
}

// A grey progressive JPEG of `width` × `height` written by hand: one DC scan, then `scans` scans
// of the whole spectrum, each walking every block of the picture again though it takes only a
// few bytes (runs of empty blocks). Its grey is darker than the grey square of a picture that is
// not decoded.
export function repeatedScanJpeg(width, height, scans) {
  const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
  const parts = [Buffer.from([0xff, 0xd8])];
  parts.push(jpegMarker(0xdb, Buffer.concat([Buffer.from([0]), Buffer.alloc(64, 1)])));
  parts.push(jpegMarker(0xc2, Buffer.from([8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0])));
  // DC: a difference of 0 is "0", one of nine bits "10".
  parts.push(jpegMarker(0xc4, Buffer.from([0x00, 1, 1, ...Array(14).fill(0), 0x00, 0x09])));
  const dc = jpegBits();
  dc.put(0b10, 2);
  dc.put(255, 9); // -256: the first block darker, the rest the same
  for (let i = 1; i < blocks; i++) dc.put(0, 1);
  parts.push(jpegMarker(0xda, Buffer.from([1, 1, 0, 0, 0, 0])), dc.finish());
  // AC: the fifteen runs of empty blocks (2^r of them and r more bits), each a 4-bit code.
  parts.push(jpegMarker(0xc4, Buffer.from([0x10, 0, 0, 0, 15, ...Array(12).fill(0), ...Array.from({ length: 15 }, (_, r) => r << 4)])));
  const ac = jpegBits();
  for (let left = blocks; left > 0;) {
    const run = Math.min(left, 32767);
    const r = Math.floor(Math.log2(run));
    ac.put(r, 4);
    ac.put(run - 2 ** r, r);
    left -= run;
  }
  const scan = Buffer.concat([jpegMarker(0xda, Buffer.from([1, 1, 0, 1, 63, 0])), ac.finish()]);
  for (let i = 0; i < scans; i++) parts.push(scan);
  parts.push(Buffer.from([0xff, 0xd9]));
  return Buffer.concat(parts);
}
