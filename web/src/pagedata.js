// The recording's bytes. recpack writes them as one binary block in text form: 7 bits a
// character, the three values an HTML parser would not keep (NUL, CR, '<') written as the
// characters U+00C0, U+00C1 and U+00C2 (media/pagetext in recpack). The block is
// cut into segments that are decoded the first time one of their bytes is needed, so that
// the first picture shows without waiting for the whole block.

const ESCAPES = [0x00, 0x0d, 0x3c];
const ESCAPE_BASE = 0xc0;

// Decodes the characters [from, to) of text into byteCount bytes of out from outStart;
// throws when the text is not of this coding or holds too few bits.
export function decodePageText(text, from, to, out, outStart, byteCount) {
  const end = outStart + byteCount;
  let o = outStart;
  let bits = 0;
  let count = 0;
  for (let i = from; i < to && o < end; i++) {
    const c = text.charCodeAt(i);
    let group = c;
    if (c >= 0x80) {
      group = ESCAPES[c - ESCAPE_BASE];
      if (group === undefined) throw new Error('the recording in this page is damaged');
    }
    bits = (bits << 7) | group;
    count += 7;
    while (count >= 8 && o < end) {
      count -= 8;
      out[o++] = (bits >>> count) & 0xff;
    }
    bits &= (1 << count) - 1;
  }
  if (o !== end) throw new Error('the recording in this page is incomplete');
}

export class PageData {
  constructor(info, text) {
    const segments = info.segments;
    const size = info.segmentBytes;
    if (!Array.isArray(segments) || !(size > 0) || segments.length !== Math.ceil(info.bytes / size) ||
        text.length !== info.characters)
      throw new Error('the recording in this page is incomplete');
    this.text = text;
    this.bytes = new Uint8Array(info.bytes);
    this.segmentBytes = size;
    this.starts = segments;
    this.decoded = new Uint8Array(segments.length);
    this.left = segments.length;
  }

  // The bytes [offset, offset + length) of the block (a view, not a copy).
  view(offset, length) {
    if (!(offset >= 0 && length >= 0 && offset + length <= this.bytes.length))
      throw new Error('the recording in this page is damaged');
    if (length > 0) {
      const last = Math.floor((offset + length - 1) / this.segmentBytes);
      for (let s = Math.floor(offset / this.segmentBytes); s <= last; s++) this.decodeSegment(s);
    }
    return this.bytes.subarray(offset, offset + length);
  }

  decodeSegment(s) {
    if (this.decoded[s]) return;
    const from = this.starts[s];
    const to = s + 1 < this.starts.length ? this.starts[s + 1] : this.text.length;
    const start = s * this.segmentBytes;
    decodePageText(this.text, from, to, this.bytes, start, Math.min(this.segmentBytes, this.bytes.length - start));
    this.decoded[s] = 1;
    // Once every segment is decoded the text is no longer needed.
    if (--this.left === 0) this.text = null;
  }

  // Decodes segments not needed yet until the time budget (ms) is spent; false when none is left.
  decodeAhead(budgetMs) {
    const until = performance.now() + budgetMs;
    for (let s = 0; s < this.decoded.length; s++) {
      if (this.decoded[s]) continue;
      this.decodeSegment(s);
      if (performance.now() >= until) break;
    }
    return this.left > 0;
  }
}
