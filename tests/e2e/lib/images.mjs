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

// Writes a picture file of the type its name says (a JPEG for .jpg and .jpeg, else a PNG) and
// returns its bytes. `size` pads it with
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
  parts.push(
    jpegMarker(
      0xc4,
      Buffer.from([0x10, 0, 0, 0, 15, ...Array(12).fill(0), ...Array.from({ length: 15 }, (_, r) => r << 4)]),
    ),
  );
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

// ---------------------------------------------------------------- WebP written by hand

const le = (value, bytes) => Buffer.from(Array.from({ length: bytes }, (_, i) => (value >>> (8 * i)) & 0xff));

function webpChunk(tag, data) {
  return Buffer.concat([Buffer.from(tag, 'ascii'), le(data.length, 4), data, Buffer.alloc(data.length % 2)]);
}

const riffWebp = (chunks) =>
  Buffer.concat([Buffer.from('RIFF'), le(chunks.length + 4, 4), Buffer.from('WEBP'), chunks]);

// The bits of a lossless WebP of `width` × `height` without alpha, least significant first.
function losslessBits(width, height) {
  const out = [0x2f];
  let acc = 0;
  let n = 0;
  const put = (value, bits) => {
    for (let i = 0; i < bits; i++) {
      acc |= ((value >>> i) & 1) << n;
      if (++n === 8) {
        out.push(acc);
        acc = 0;
        n = 0;
      }
    }
  };
  put(width - 1, 14);
  put(height - 1, 14);
  put(0, 4); // no alpha, version 0
  return {
    put,
    // A code of one eight-bit symbol.
    simpleCode(symbol) {
      put(1, 1);
      put(0, 1);
      put(1, 1);
      put(symbol, 8);
    },
    file() {
      if (n) out.push(acc);
      return riffWebp(webpChunk('VP8L', Buffer.from(out)));
    },
  };
}

// A lossless WebP of `width` × `height` in one colour: every code has a single symbol, so the file
// is a few bytes whatever its size.
export function flatLosslessWebp(width, height, [r, g, b]) {
  const bits = losslessBits(width, height);
  bits.put(0, 3); // no transform, no colour cache, one set of codes
  for (const symbol of [g, r, b, 255, 0]) bits.simpleCode(symbol);
  return bits.file();
}

// A lossless WebP of `width` × `height` whose pixels are spread over `groups` sets of codes (one
// set per 4 × 4 block, the last block taking the last set): each set costs the file a few bytes
// and a decoder its own tables, so a frame of 480 KB with 65,536 of them makes a decoder that
// trusts it hold hundreds of megabytes.
export function codeGroupsWebp(width, height, groups) {
  const bits = losslessBits(width, height);
  const everyByte = () => {
    // a code of the 256 byte values, eight bits each
    bits.put(0, 1);
    bits.put(8, 4); // twelve code-length codes, of which only the one for length 8 is used
    for (let i = 0; i < 12; i++) bits.put(i === 11 ? 1 : 0, 3);
    bits.put(1, 1); // a last symbol is given:
    bits.put(3, 3); // in eight bits,
    bits.put(254, 8); // the 256th
  };
  const reversed = (byte) => {
    // a code read from its first bit
    let r = 0;
    for (let i = 0; i < 8; i++) r |= ((byte >>> i) & 1) << (7 - i);
    return r;
  };
  bits.put(0, 1); // no transform
  bits.put(0, 1); // no colour cache
  bits.put(1, 1); // sets of codes by block,
  bits.put(0, 3); // of 4 × 4 pixels: the blocks' picture, its set numbers in green and red
  bits.put(0, 1);
  everyByte();
  everyByte();
  for (let i = 0; i < 3; i++) bits.simpleCode(0);
  const blocks = Math.ceil(width / 4) * Math.ceil(height / 4);
  for (let i = 0; i < blocks; i++) {
    const set = i + 1 === blocks ? groups - 1 : i % groups;
    bits.put(reversed(set & 0xff), 8);
    bits.put(reversed(set >>> 8), 8);
  }
  for (let g = 0; g < groups; g++) for (const symbol of [100, 200, 50, 255, 0]) bits.simpleCode(symbol);
  return bits.file();
}

// An animated WebP of `width` × `height` whose frames are the lossless WebP files `frames`, each
// as large as the canvas and shown 100 ms.
export function animatedWebp(width, height, frames) {
  const header = Buffer.concat([Buffer.from([0x02, 0, 0, 0]), le(width - 1, 3), le(height - 1, 3)]);
  const chunks = [webpChunk('VP8X', header), webpChunk('ANIM', Buffer.alloc(6))];
  for (const still of frames) {
    const place = Buffer.concat([Buffer.alloc(6), le(width - 1, 3), le(height - 1, 3), le(100, 3), Buffer.alloc(1)]);
    chunks.push(webpChunk('ANMF', Buffer.concat([place, still.subarray(12)])));
  }
  return riffWebp(Buffer.concat(chunks));
}
