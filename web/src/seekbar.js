// The seek bar: the position over the recording's length with a tick every minute (or every
// few minutes of a long recording), the clicks as orange marks above the groove, the idle
// stretches when they are skipped, and a handle. Dragging it moves the picture; hovering it
// shows the frame under the pointer (over a click mark, the click's frame) with its time.

import { timeText } from './timetext.js';

const PREVIEW_WIDTH = 240;
const PREVIEW_CACHE = 64;
const TICK_STEPS_MIN = [1, 5, 10, 15, 30, 60, 120];

export class SeekBar {
  constructor(element, recording, player, previewPicture) {
    this.element = element;
    this.canvas = element.querySelector('canvas');
    this.recording = recording;
    this.player = player;
    this.previewPicture = previewPicture; // a FramePicture of the preview's own
    this.previewBox = element.querySelector('.preview');
    this.previewCanvas = this.previewBox.querySelector('canvas');
    this.previewTime = this.previewBox.querySelector('.preview-time');
    this.previews = new Map(); // frame -> ImageBitmap, oldest first
    this.hovered = -1;
    this.dragging = false;
    this.resumeAfterDrag = false;
    this.drawnKey = '';
    this.overlay = null; // the overlay text's picture, drawn over the previews
    const r = recording;
    this.previewCanvas.width = PREVIEW_WIDTH;
    this.previewCanvas.height = Math.max(1, Math.round((PREVIEW_WIDTH * r.height) / r.width));
    element.setAttribute('aria-valuemin', '0');
    element.setAttribute('aria-valuemax', String(Math.round(r.duration / 1000)));
    element.addEventListener('pointerdown', (e) => this.down(e));
    element.addEventListener('pointermove', (e) => this.move(e));
    element.addEventListener('pointerup', (e) => this.up(e));
    element.addEventListener('pointercancel', (e) => this.up(e));
    element.addEventListener('pointerleave', () => this.hidePreview());
  }

  // The frame at a pointer's place: a key frame lying within a pixel is taken instead.
  frameAtX(clientX) {
    const r = this.recording;
    const box = this.canvas.getBoundingClientRect();
    const at = Math.min(Math.max((clientX - box.left) / box.width, 0), 1);
    const frame = r.clampFrame(at * r.frameCount);
    const perPixel = r.frameCount / box.width;
    const before = r.keyFrameAtOrBefore(frame);
    const keys = r.keyFrames;
    let lo = 0;
    let hi = keys.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (keys[mid] <= frame) lo = mid + 1;
      else hi = mid;
    }
    const after = lo < keys.length ? keys[lo] : -1;
    if (frame - before <= perPixel) return before;
    if (after >= 0 && after - frame <= perPixel) return after;
    return frame;
  }

  // The click whose mark lies within two pixels of the pointer, or null.
  clickNear(clientX) {
    const r = this.recording;
    const box = this.canvas.getBoundingClientRect();
    let best = null;
    for (const c of r.clicks) {
      const x = box.left + ((c.frame + 0.5) / r.frameCount) * box.width;
      const d = Math.abs(x - clientX);
      if (d <= 2 && (!best || d < best.d)) best = { c, d };
    }
    return best ? best.c : null;
  }

  down(e) {
    if (e.button !== 0) return;
    this.element.setPointerCapture(e.pointerId);
    this.dragging = true;
    this.resumeAfterDrag = this.player.playing;
    this.player.pause();
    this.hidePreview();
    this.player.seekFrame(this.frameAtX(e.clientX));
    e.preventDefault();
  }

  move(e) {
    if (this.dragging) {
      this.player.seekFrame(this.frameAtX(e.clientX));
      return;
    }
    if (e.pointerType === 'touch') return;
    const click = this.clickNear(e.clientX);
    this.showPreview(click ? click.frame : this.frameAtX(e.clientX), e.clientX);
  }

  up(e) {
    if (!this.dragging) return;
    this.dragging = false;
    this.player.seekFrame(this.frameAtX(e.clientX));
    if (this.resumeAfterDrag) this.player.play();
  }

  showPreview(frame, clientX) {
    const box = this.element.getBoundingClientRect();
    const half = this.previewBox.offsetWidth / 2;
    const x = Math.min(Math.max(clientX - box.left, half), box.width - half);
    this.previewBox.style.left = `${x}px`;
    this.previewBox.hidden = false;
    this.previewTime.textContent = timeText(frame * this.recording.interval);
    if (frame === this.hovered) return;
    this.hovered = frame;
    const cached = this.previews.get(frame);
    if (cached) {
      this.drawPreview(cached);
      return;
    }
    this.previewPicture.request(frame).then(async (shown) => {
      if (shown !== frame) return;
      const bitmap = await createImageBitmap(this.previewPicture.canvas, {
        resizeWidth: this.previewCanvas.width,
        resizeHeight: this.previewCanvas.height,
        resizeQuality: 'high',
      });
      this.previews.set(frame, bitmap);
      if (this.previews.size > PREVIEW_CACHE) {
        const [oldest, old] = this.previews.entries().next().value;
        this.previews.delete(oldest);
        old.close();
      }
      if (this.hovered === frame && !this.previewBox.hidden) this.drawPreview(bitmap);
    });
  }

  drawPreview(bitmap) {
    const c = this.previewCanvas.getContext('2d');
    c.drawImage(bitmap, 0, 0);
    const overlay = this.overlay;
    if (overlay) {
      const r = this.recording;
      const s = this.previewCanvas.width / r.width;
      c.drawImage(overlay, r.overlay.x * s, r.overlay.y * s, overlay.width * s, overlay.height * s);
    }
  }

  hidePreview() {
    this.previewBox.hidden = true;
    this.hovered = -1;
  }

  // Redraws the bar for the frame shown.
  draw(frame) {
    const r = this.recording;
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = this.canvas.clientWidth;
    const cssHeight = this.canvas.clientHeight;
    const key = `${frame}:${cssWidth}:${cssHeight}:${ratio}:${this.player.skipIdle}`;
    if (key === this.drawnKey) return;
    this.drawnKey = key;
    const width = Math.max(1, Math.round(cssWidth * ratio));
    const height = Math.max(1, Math.round(cssHeight * ratio));
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const c = this.canvas.getContext('2d');
    c.clearRect(0, 0, width, height);
    const d = ratio;
    const groove = Math.round(height / 2);
    const xOf = (f) => (f / r.frameCount) * width;
    c.fillStyle = '#5b5f66';
    c.fillRect(0, groove - 2 * d, width, 4 * d);
    if (this.player.skipIdle) {
      c.fillStyle = '#8a8f99';
      for (const s of r.idle) c.fillRect(xOf(s.first), groove - 2 * d, Math.max(d, xOf(s.end) - xOf(s.first)), 4 * d);
    }
    const played = xOf(frame + 1);
    c.fillStyle = '#4c9aff';
    c.fillRect(0, groove - 2 * d, played, 4 * d);
    // Minute ticks, a few minutes apart on a long recording.
    const minuteWidth = (60000 / r.duration) * width;
    const step = TICK_STEPS_MIN.find((m) => m * minuteWidth >= 8 * d) || 240;
    c.fillStyle = '#c8ccd2';
    for (let m = step; m * 60000 < r.duration; m += step) {
      const x = Math.round((m * 60000 * width) / r.duration);
      c.fillRect(x, groove + 4 * d, Math.max(1, d), 4 * d);
    }
    c.fillStyle = '#ff8c1a';
    for (const click of r.clicks) {
      const x = xOf(click.frame + 0.5);
      c.fillRect(Math.round(x - d), groove - 9 * d, 2 * d, 5 * d);
    }
    c.fillStyle = '#f2f4f7';
    c.beginPath();
    c.arc(Math.min(Math.max(played, 6 * d), width - 6 * d), groove, 6 * d, 0, 2 * Math.PI);
    c.fill();
    const ms = frame * r.interval;
    this.element.setAttribute('aria-valuenow', String(Math.round(ms / 1000)));
    this.element.setAttribute('aria-valuetext', `${timeText(ms)} of ${timeText(r.duration)}`);
  }
}
