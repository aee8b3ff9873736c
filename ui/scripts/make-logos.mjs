// Draws the product's logo files from a small stroke alphabet, so the artwork can be
// rebuilt and reviewed as code: `node scripts/make-logos.mjs` (writes into public/).
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const PUBLIC = join(dirname(fileURLToPath(import.meta.url)), '..', 'public');

// Glyphs on a box of width w and height 1 (y down); each stroke is a polyline.
const GLYPHS = {
  T: { w: 0.8, strokes: [[[0, 0], [0.8, 0]], [[0.4, 0], [0.4, 1]]] },
  E: { w: 0.62, strokes: [[[0.62, 0], [0, 0], [0, 1], [0.62, 1]], [[0, 0.5], [0.5, 0.5]]] },
  S: {
    w: 0.7,
    strokes: [[[0.7, 0.12], [0.58, 0], [0.12, 0], [0, 0.12], [0, 0.38], [0.12, 0.5],
      [0.58, 0.5], [0.7, 0.62], [0.7, 0.88], [0.58, 1], [0.12, 1], [0, 0.88]]],
  },
  A: { w: 0.8, strokes: [[[0, 1], [0.4, 0], [0.8, 1]], [[0.16, 0.6], [0.64, 0.6]]] },
  V: { w: 0.8, strokes: [[[0, 0], [0.4, 1], [0.8, 0]]] },
  I: { w: 0, strokes: [[[0, 0], [0, 1]]] },
  K: { w: 0.66, strokes: [[[0, 0], [0, 1]], [[0.66, 0], [0, 0.6]], [[0.24, 0.4], [0.66, 1]]] },
  O: {
    w: 0.8,
    strokes: [[[0.14, 0], [0.66, 0], [0.8, 0.14], [0.8, 0.86], [0.66, 1], [0.14, 1], [0, 0.86],
      [0, 0.14], [0.14, 0]]],
  },
  R: {
    w: 0.68,
    strokes: [[[0, 1], [0, 0], [0.56, 0], [0.68, 0.12], [0.68, 0.38], [0.56, 0.5], [0, 0.5]],
      [[0.36, 0.5], [0.68, 1]]],
  },
  B: {
    w: 0.68,
    strokes: [[[0, 0.5], [0.52, 0.5], [0.64, 0.38], [0.64, 0.12], [0.52, 0], [0, 0], [0, 1],
      [0.56, 1], [0.68, 0.88], [0.68, 0.62], [0.56, 0.5]]],
  },
  L: { w: 0.6, strokes: [[[0, 0], [0, 1], [0.6, 1]]] },
  ' ': { w: 0.4, strokes: [] },
};

/** Segments in pixels for `text` laid out in a box, letters spread by `gap` (in heights). */
function layout(text, { width, height, glyphHeight, gap, stroke }) {
  const widths = [...text].map((ch) => GLYPHS[ch].w);
  const natural = widths.reduce((a, b) => a + b, 0) + gap * (text.length - 1);
  const scale = glyphHeight;
  let x = (width - natural * scale) / 2;
  const y = (height - glyphHeight) / 2;
  const polylines = [];
  [...text].forEach((ch, i) => {
    for (const line of GLYPHS[ch].strokes) {
      polylines.push(line.map(([px, py]) => [x + px * scale, y + py * scale]));
    }
    x += (widths[i] + gap) * scale;
  });
  return { polylines, stroke, width, height };
}

function distanceToSegment(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len2));
  const ex = ax + t * dx - px;
  const ey = ay + t * dy - py;
  return Math.sqrt(ex * ex + ey * ey);
}

/** White strokes on transparent, 4 × 4 samples a pixel for smooth edges. */
function rasterize({ polylines, stroke, width, height }) {
  const half = stroke / 2;
  const segments = polylines.flatMap((line) => line.slice(1).map((p, i) => [line[i], p]));
  const rgba = Buffer.alloc(width * height * 4);
  const SS = 4;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const near = segments.filter(
        ([a, b]) =>
          x + 1 >= Math.min(a[0], b[0]) - half && x <= Math.max(a[0], b[0]) + half &&
          y + 1 >= Math.min(a[1], b[1]) - half && y <= Math.max(a[1], b[1]) + half,
      );
      if (near.length === 0) continue;
      let hits = 0;
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const px = x + (sx + 0.5) / SS;
          const py = y + (sy + 0.5) / SS;
          if (near.some(([a, b]) => distanceToSegment(px, py, a, b) <= half)) hits++;
        }
      }
      if (hits === 0) continue;
      const o = (y * width + x) * 4;
      rgba[o] = rgba[o + 1] = rgba[o + 2] = 255;
      rgba[o + 3] = Math.round((hits * 255) / (SS * SS));
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0; // no filter
    rgba.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const round = (n) => Math.round(n * 10) / 10;

function strokeSvg({ polylines, stroke, width, height }, colour, encoding) {
  const lines = polylines
    .map((line) => `  <polyline points="${line.map(([x, y]) => `${round(x)},${round(y)}`).join(' ')}"/>`)
    .join('\n');
  return (
    `<?xml version="1.0" encoding="${encoding}"?>\n` +
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">\n` +
    ` <g fill="none" stroke="${colour}" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round">\n` +
    `${lines}\n </g>\n</svg>\n`
  );
}

// The symbol: a small planet on a tilted orbit.
function markSvg(size, planet, orbit, encoding) {
  return (
    `<?xml version="1.0" encoding="${encoding}"?>\n` +
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 100 100">\n` +
    ` <circle cx="50" cy="50" r="20" fill="${planet}"/>\n` +
    ` <path d="M90.2 32.1A44 16 -24 1 0 9.8 67.9A44 16 -24 1 0 90.2 32.1Z" fill="none" stroke="${orbit}" stroke-width="6"/>\n` +
    ` <circle cx="90.2" cy="32.1" r="6" fill="${orbit}"/>\n` +
    `</svg>\n`
  );
}

// The word marks are kept as UTF-16 text with a byte-order mark.
function utf16(text) {
  return Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
}

function write(path, bytes) {
  const target = join(PUBLIC, path);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, bytes);
  console.log(`${path}: ${bytes.length} bytes`);
}

const logo = layout('TESSAVIK', { width: 960, height: 98, glyphHeight: 70, gap: 0.9, stroke: 12 });
write('logos/logo.png', encodePng(960, 98, rasterize(logo)));

const wordmark = layout('TESSAVIK ORBEL', { width: 1122, height: 181, glyphHeight: 76, gap: 0.32, stroke: 12 });
write('logos/logotipo_white.png', encodePng(1122, 181, rasterize(wordmark)));
write('logos/logotipo_white.svg', utf16(strokeSvg(wordmark, '#ffffff', 'UTF-16')));
write('logos/isotipo_white.svg', utf16(markSvg(100, '#ffffff', '#ffffff', 'UTF-16')));

write('orbel-mark.svg', Buffer.from(markSvg(64, '#f6f6f6', '#1971ea', 'UTF-8')));
const small = layout('ORBEL', { width: 320, height: 64, glyphHeight: 40, gap: 0.4, stroke: 6 });
write('orbel-wordmark.svg', Buffer.from(strokeSvg(small, '#1971ea', 'UTF-8')));
