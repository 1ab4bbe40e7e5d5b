// The recording's pictures decoded by the browser (WebP, PNG, JPEG), kept in a cache of
// limited size, the least recently used going first. A picture a replay is about to draw is
// pinned and stays.

const TYPES = ['image/jpeg', 'image/png', 'image/webp'];


export class PictureStore {
  constructor(recording, data, budgetBytes = 192 * 1024 * 1024) {
    this.recording = recording;
    this.data = data;
    this.budget = budgetBytes;
    this.bytes = 0;
    this.entries = new Map(); // image -> { promise, bitmap, pins }, oldest first
  }

  // A decode of picture i of its own, outside the cache (cursor shapes, the overlay text);
  // null when it does not decode.
  decode(i) {
    const r = this.recording;
    const bytes = this.data.view(r.imageOffset[i], r.imageLength[i]);
    const blob = new Blob([bytes], { type: TYPES[r.imageKind[i]] || '' });
    return createImageBitmap(blob).catch(() => null);
  }

  // Picture i, decoded once and kept while room is left.
  get(i) {
    let e = this.entries.get(i);
    if (e) {
      this.entries.delete(i);
      this.entries.set(i, e);
      return e.promise;
    }
    e = { promise: null, bitmap: null, pins: 0 };
    e.promise = this.decode(i).then((bitmap) => {
      if (!bitmap) {
        if (this.entries.get(i) === e) this.entries.delete(i);
        return null;
      }
      e.bitmap = bitmap;
      this.bytes += bitmap.width * bitmap.height * 4;
      this.trim();
      return bitmap;
    });
    this.entries.set(i, e);
    return e.promise;
  }

  // Whether picture i is decoded and waiting in the cache.
  ready(i) {
    const e = this.entries.get(i);
    return !!(e && e.bitmap);
  }

  // The pictures, pinned until release(): a Map from image to bitmap (or null).
  async acquire(images) {
    const list = [...images];
    const promises = list.map((i) => this.get(i));
    for (const i of list) this.entries.get(i).pins++;
    const bitmaps = await Promise.all(promises);
    return new Map(list.map((i, n) => [i, bitmaps[n]]));
  }

  release(images) {
    for (const i of images) {
      const e = this.entries.get(i);
      if (e && e.pins > 0) e.pins--;
    }
    this.trim();
  }

  trim() {
    for (const [i, e] of this.entries) {
      if (this.bytes <= this.budget) return;
      if (!e.bitmap || e.pins > 0) continue;
      this.entries.delete(i);
      this.bytes -= e.bitmap.width * e.bitmap.height * 4;
      e.bitmap.close();
    }
  }
}
