// Which parts of the frame the tiles seen so far paint, in cells of 8 × 8 pixels: a replay
// walks its tiles from the last to the first and decodes only those a later tile does not
// paint over. A cell counts as covered only when one tile covers all of it, so a tile found
// covered is covered for certain; a few covered tiles may be drawn needlessly, never the
// other way round.

const CELL = 8;

export class Coverage {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.columns = Math.ceil(width / CELL);
    this.rows = Math.ceil(height / CELL);
    this.cells = new Uint8Array(this.columns * this.rows);
    this.covered = 0;
  }

  reset() {
    this.cells.fill(0);
    this.covered = 0;
  }

  full() {
    return this.covered === this.cells.length;
  }

  // True when every cell the rectangle touches is covered.
  covers(x, y, w, h) {
    const c0 = Math.floor(x / CELL);
    const c1 = Math.ceil((x + w) / CELL);
    const r0 = Math.floor(y / CELL);
    const r1 = Math.ceil((y + h) / CELL);
    for (let r = r0; r < r1; r++) {
      const row = r * this.columns;
      for (let c = c0; c < c1; c++) if (!this.cells[row + c]) return false;
    }
    return true;
  }

  // Marks the cells the rectangle covers whole (a cell cut by the frame's edge counts whole
  // when the rectangle reaches that edge).
  add(x, y, w, h) {
    const c0 = Math.ceil(x / CELL);
    const c1 = x + w >= this.width ? this.columns : Math.floor((x + w) / CELL);
    const r0 = Math.ceil(y / CELL);
    const r1 = y + h >= this.height ? this.rows : Math.floor((y + h) / CELL);
    for (let r = r0; r < r1; r++) {
      const row = r * this.columns;
      for (let c = c0; c < c1; c++) {
        if (!this.cells[row + c]) {
          this.cells[row + c] = 1;
          this.covered++;
        }
      }
    }
  }
}
