// What the page shows of the recording: the frame picture with its overlay text, fitted to the
// window with its proportions or at 1:1 (one recording pixel per device pixel), and above it
// on a canvas of its own the cursor, gliding between frames, and the click marks.

const NO_CURSOR = -1000;
const CLICK_RADIUS = 15;
const OUTER_CLICK_RADIUS = 20;
const CLICK_PEN = 2;

export class View {
  constructor(recording, pictures, frame, elements) {
    this.recording = recording;
    this.pictures = pictures;
    this.frame = frame; // the FramePicture
    this.viewport = elements.viewport;
    this.surface = elements.surface;
    this.picture = elements.picture;
    this.marks = elements.marks;
    this.pictureContext = this.picture.getContext('2d', { alpha: false });
    this.marksContext = this.marks.getContext('2d');
    this.fit = recording.info.fit !== false;
    this.background = recording.info.background || '#202020';
    this.shapes = [];
    this.overlay = null;
    this.dirty = []; // rectangles of the marks canvas drawn last time
    this.scale = 1;
    this.offsetX = 0;
    this.offsetY = 0;
    this.pictureFrame = -2; // the frame the picture canvas shows
    this.layoutKey = '';
    this.marksKey = '';
    this.onChange = null; // called when something to be drawn changed
  }

  // Decodes the cursor shapes and the overlay text once.
  async load() {
    const r = this.recording;
    this.shapes = await Promise.all(r.shapes.map((i) => this.pictures.decode(i)));
    if (r.overlay) this.overlay = await this.pictures.decode(r.overlay.image);
  }

  setFit(fit) {
    this.fit = fit;
    this.layoutKey = '';
    if (this.onChange) this.onChange();
  }

  // Sizes the canvases to the window (and the device's pixels); true when anything changed.
  layout() {
    const r = this.recording;
    const ratio = window.devicePixelRatio || 1;
    const vw = this.viewport.clientWidth;
    const vh = this.viewport.clientHeight;
    const key = `${this.fit}:${ratio}:${vw}:${vh}`;
    if (key === this.layoutKey) return false;
    this.layoutKey = key;
    let width, height, cssWidth, cssHeight;
    if (this.fit) {
      cssWidth = vw;
      cssHeight = vh;
      width = Math.max(1, Math.round(vw * ratio));
      height = Math.max(1, Math.round(vh * ratio));
      this.scale = Math.min(width / r.width, height / r.height);
      this.offsetX = Math.round((width - r.width * this.scale) / 2);
      this.offsetY = Math.round((height - r.height * this.scale) / 2);
    } else {
      width = r.width;
      height = r.height;
      cssWidth = r.width / ratio;
      cssHeight = r.height / ratio;
      this.scale = 1;
      this.offsetX = 0;
      this.offsetY = 0;
    }
    this.viewport.classList.toggle('one-to-one', !this.fit);
    for (const el of [this.surface, this.picture, this.marks]) {
      el.style.width = `${cssWidth}px`;
      el.style.height = `${cssHeight}px`;
    }
    for (const c of [this.picture, this.marks]) {
      c.width = width;
      c.height = height;
    }
    this.dirty = [];
    this.pictureFrame = -2;
    return true;
  }

  // Draws the frame picture (when it changed) and the cursor and click mark of frame f, the
  // cursor `glide` (0 … 1) of the way to its place in the next frame.
  render(f, glide, clickMarks) {
    const moved = this.layout();
    if (this.pictureFrame !== this.frame.shown) this.drawPicture();
    const key = `${f}:${glide}:${clickMarks}`;
    if (!moved && key === this.marksKey) return;
    this.marksKey = key;
    this.drawMarks(f, glide, clickMarks);
  }

  drawPicture() {
    const c = this.pictureContext;
    const r = this.recording;
    const s = this.scale;
    c.fillStyle = this.background;
    c.fillRect(0, 0, this.picture.width, this.picture.height);
    c.imageSmoothingEnabled = s !== 1;
    c.imageSmoothingQuality = 'high';
    if (this.frame.shown >= 0)
      c.drawImage(this.frame.canvas, this.offsetX, this.offsetY, r.width * s, r.height * s);
    if (this.overlay) {
      c.drawImage(this.overlay, this.offsetX + r.overlay.x * s, this.offsetY + r.overlay.y * s,
                  this.overlay.width * s, this.overlay.height * s);
    }
    this.pictureFrame = this.frame.shown;
  }

  drawMarks(f, glide, clickMarks) {
    const c = this.marksContext;
    for (const [x, y, w, h] of this.dirty) c.clearRect(x, y, w, h);
    this.dirty = [];
    if (f < 0) return;
    const r = this.recording;
    const s = this.scale;
    const ox = this.offsetX;
    const oy = this.offsetY;
    const click = r.clickAt.get(f);
    if (click && clickMarks) {
      const radius = click.kind === 2 ? OUTER_CLICK_RADIUS : CLICK_RADIUS;
      c.lineWidth = Math.max(1, CLICK_PEN * s);
      c.strokeStyle = click.kind === 1 ? 'rgb(255,255,0)' : 'rgb(255,0,0)';
      const cx = ox + click.x * s;
      const cy = oy + click.y * s;
      for (const radiusOf of click.kind === 2 ? [OUTER_CLICK_RADIUS, CLICK_RADIUS] : [CLICK_RADIUS]) {
        c.beginPath();
        c.arc(cx, cy, radiusOf * s, 0, 2 * Math.PI);
        c.stroke();
      }
      const reach = (radius + CLICK_PEN) * s + 2;
      this.dirty.push([cx - reach, cy - reach, 2 * reach, 2 * reach]);
    }
    const shape = this.shapes[r.cursorShape[f]];
    let x = r.cursorX[f];
    let y = r.cursorY[f];
    if (!shape || (x === NO_CURSOR && y === NO_CURSOR)) return;
    const next = f + 1 < r.frameCount ? f + 1 : f;
    const nx = r.cursorX[next];
    const ny = r.cursorY[next];
    if (glide > 0 && !(nx === NO_CURSOR && ny === NO_CURSOR)) {
      x += (nx - x) * glide;
      y += (ny - y) * glide;
    }
    const dx = Math.floor(ox + x * s);
    const dy = Math.floor(oy + y * s);
    const dw = Math.ceil(shape.width * s);
    const dh = Math.ceil(shape.height * s);
    c.imageSmoothingEnabled = s !== 1;
    c.drawImage(shape, dx, dy, dw, dh);
    this.dirty.push([dx - 1, dy - 1, dw + 2, dh + 2]);
  }

  // Picture coordinates of a point of the page (for the 1:1 view's following of the cursor).
  followCursor(f) {
    if (this.fit) return;
    const r = this.recording;
    const x = r.cursorX[f];
    const y = r.cursorY[f];
    if (x === NO_CURSOR && y === NO_CURSOR) return;
    const ratio = window.devicePixelRatio || 1;
    const v = this.viewport;
    // The view moves when the cursor leaves its middle third, as the player's 1:1 view does.
    const follow = (at, scroll, size) => {
      const centre = scroll + size / 2;
      return Math.abs(at - centre) > size / 3 ? at - size / 2 : scroll;
    };
    const left = follow(x / ratio, v.scrollLeft, v.clientWidth);
    const top = follow(y / ratio, v.scrollTop, v.clientHeight);
    if (left !== v.scrollLeft || top !== v.scrollTop) v.scrollTo(left, top);
  }
}
