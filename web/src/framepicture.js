// The frame picture: a canvas of the recording's size brought to any frame as the player
// does it. From the last key frame at or before the target (or from the frame shown, when
// that lies between them), the tiles are walked from the last to the first; only the
// pictures of tiles that later tiles do not paint over are decoded, then the tiles are drawn
// in order. Requests come faster than pictures decode: the latest one wins.

import { Coverage } from './coverage.js';

export class FramePicture {
  constructor(recording, pictures) {
    this.recording = recording;
    this.pictures = pictures;
    this.canvas = document.createElement('canvas');
    this.canvas.width = recording.width;
    this.canvas.height = recording.height;
    this.context = this.canvas.getContext('2d', { alpha: false });
    this.context.imageSmoothingEnabled = false;
    this.coverage = new Coverage(recording.width, recording.height);
    this.shown = -1; // the frame the picture shows
    this.wanted = -1;
    this.running = false;
    this.waiters = [];
    this.onShown = null; // called with the frame after each change of the picture
    this.onError = null; // called when the recording's data cannot be read
  }

  // Brings the picture to frame t; resolves when it shows t, or a later request has taken
  // its place.
  request(t) {
    t = this.recording.clampFrame(t);
    this.wanted = t;
    const done = new Promise((resolve) => this.waiters.push({ t, resolve }));
    if (!this.running) {
      this.running = true;
      this.run();
    }
    return done;
  }

  async run() {
    try {
      while (this.wanted !== this.shown) {
        const target = this.wanted;
        const plan = this.plan(target);
        const bitmaps = await this.pictures.acquire(plan.images);
        // Drawing what was decoded is quick, and brings the picture nearer to any later
        // request too.
        try {
          this.draw(plan, bitmaps);
        } finally {
          this.pictures.release(plan.images);
        }
        this.shown = target;
        this.settle();
        if (this.onShown) this.onShown(target);
      }
    } catch (error) {
      // The page's data is damaged: every waiter learns what is shown, nothing more is tried.
      this.wanted = this.shown;
      if (this.onError) this.onError(error);
    } finally {
      this.running = false;
      this.settle();
    }
  }

  settle() {
    const left = [];
    for (const w of this.waiters) {
      if (w.t === this.shown || w.t !== this.wanted) w.resolve(this.shown);
      else left.push(w);
    }
    this.waiters = left;
  }

  // The tiles to draw (in order) and the pictures they need, to bring the picture to target.
  plan(target) {
    const r = this.recording;
    const key = r.keyFrameAtOrBefore(target);
    const from = this.shown >= key && this.shown < target ? this.shown + 1 : key;
    const first = r.frameTiles[from];
    const coverage = this.coverage;
    coverage.reset();
    const tiles = [];
    const images = new Set();
    const rects = r.tileRects;
    for (let i = r.frameTiles[target + 1]; i-- > first && !coverage.full();) {
      const q = i * 6;
      const x = rects[q + 2], y = rects[q + 3], w = rects[q + 4], h = rects[q + 5];
      if (coverage.covers(x, y, w, h)) continue;
      coverage.add(x, y, w, h);
      tiles.push(i);
      images.add(r.tileImage[i]);
    }
    tiles.reverse();
    return { tiles, images };
  }

  draw(plan, bitmaps) {
    const r = this.recording;
    const rects = r.tileRects;
    const c = this.context;
    for (const i of plan.tiles) {
      const bitmap = bitmaps.get(r.tileImage[i]);
      if (!bitmap) continue; // a picture that does not decode leaves its place as it was
      const q = i * 6;
      const w = rects[q + 4], h = rects[q + 5];
      c.drawImage(bitmap, rects[q], rects[q + 1], w, h, rects[q + 2], rects[q + 3], w, h);
    }
  }

  // Starts decoding the pictures of frames (after, until] so that playing on finds them ready.
  prefetch(after, until, maxPictures) {
    const r = this.recording;
    until = Math.min(until, r.frameCount - 1);
    let started = 0;
    for (let f = after + 1; f <= until && started < maxPictures; f++) {
      for (let i = r.frameTiles[f]; i < r.frameTiles[f + 1]; i++) {
        const image = r.tileImage[i];
        if (this.pictures.ready(image)) continue;
        this.pictures.get(image);
        started++;
      }
    }
  }
}
