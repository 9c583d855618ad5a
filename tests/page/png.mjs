// Reads the 8-bit RGB(A), non-interlaced PNGs that Chromium's screenshots are, to look at pixels.
import { inflateSync } from 'node:zlib';

export const PNG = {
  decode(buffer) {
    let pos = 8;
    let width = 0;
    let height = 0;
    let channels = 0;
    const data = [];
    while (pos < buffer.length) {
      const length = buffer.readUInt32BE(pos);
      const type = buffer.toString('latin1', pos + 4, pos + 8);
      const body = buffer.subarray(pos + 8, pos + 8 + length);
      if (type === 'IHDR') {
        width = body.readUInt32BE(0);
        height = body.readUInt32BE(4);
        const [depth, colourType, , , interlace] = body.subarray(8);
        if (depth !== 8 || interlace !== 0 || (colourType !== 2 && colourType !== 6)) {
          throw new Error('unsupported PNG');
        }
        channels = colourType === 6 ? 4 : 3;
      } else if (type === 'IDAT') {
        data.push(body);
      }
      pos += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; y++) {
      const filter = raw[y * (stride + 1)];
      const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
      for (let x = 0; x < stride; x++) {
        const a = x >= channels ? pixels[y * stride + x - channels] : 0;
        const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
        const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
        let v = line[x];
        if (filter === 1) v += a;
        else if (filter === 2) v += b;
        else if (filter === 3) v += (a + b) >> 1;
        else if (filter === 4) {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        pixels[y * stride + x] = v & 0xff;
      }
    }
    return {
      width,
      height,
      pixel(x, y) {
        const i = y * stride + x * channels;
        return [pixels[i], pixels[i + 1], pixels[i + 2]];
      },
    };
  },
};
