// The recording as the page holds it: its description (the info block) and the tables of the
// binary block, read as typed arrays over the block's bytes.

export class Recording {
  constructor(info, data) {
    this.info = info;
    this.width = info.width;
    this.height = info.height;
    this.interval = info.interval;
    this.frameCount = info.frames;
    this.duration = info.frames * info.interval;
    this.title = info.title;
    const t = info.tables;
    const n = info.frames;
    const tiles = info.tiles;
    const images = info.images;
    const table = (Type, offset, count) => {
      data.view(offset, count * Type.BYTES_PER_ELEMENT);
      return new Type(data.bytes.buffer, data.bytes.byteOffset + offset, count);
    };
    this.frameTiles = table(Uint32Array, t.frameTiles, n + 1);
    this.cursorX = table(Int32Array, t.cursorX, n);
    this.cursorY = table(Int32Array, t.cursorY, n);
    this.cursorShape = table(Int32Array, t.cursorShape, n);
    this.tileImage = table(Uint32Array, t.tileImage, tiles);
    this.tileRects = table(Uint16Array, t.tileRects, tiles * 6); // sx, sy, dx, dy, w, h
    this.imageOffset = table(Uint32Array, t.imageOffset, images);
    this.imageLength = table(Uint32Array, t.imageLength, images);
    this.imageKind = table(Uint8Array, t.imageKind, images);
    if (this.frameTiles[n] !== tiles) throw new Error('the recording in this page is damaged');
    for (let i = 0; i < tiles; i++)
      if (this.tileImage[i] >= images) throw new Error('the recording in this page is damaged');
    this.keyFrames = Int32Array.from(info.keyFrames);
    if (this.keyFrames[0] !== 0) throw new Error('the recording in this page is damaged');
    this.shapes = info.shapes;
    this.overlay = info.overlay;
    this.clicks = info.clicks.map(([frame, x, y, kind]) => ({ frame, x, y, kind }));
    this.clickAt = new Map(this.clicks.map((c) => [c.frame, c]));
    this.idle = info.idle.map(([first, end]) => ({ first, end }));
    this.sound = info.sound;
  }

  // The last key frame at or before frame t.
  keyFrameAtOrBefore(t) {
    const k = this.keyFrames;
    let lo = 0;
    let hi = k.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (k[mid] <= t) lo = mid;
      else hi = mid - 1;
    }
    return k[lo];
  }

  clampFrame(t) {
    return Math.min(Math.max(Math.trunc(t), 0), this.frameCount - 1);
  }

  // The frame shown at a time (ms).
  frameAt(ms) {
    return this.clampFrame(Math.floor(ms / this.interval + 1e-9));
  }
}
