// The share page in a real browser: Debian's chromium, headless, driven through the DevTools
// protocol by playwright-core (which speaks it for us and reports every request the page
// makes). recpack exports the player files tests/web/page_fixtures writes; the pages must show
// what `recpack frames` writes, place the cursor and the click marks, answer the keys and
// buttons, keep the sound with the pictures, open at #t=, make no request, and stay usable in a
// small window.
//
//   RECPACK=… PAGE_FIXTURES=… node web/tests/pagetests.mjs   (ctest: share_page_browser)

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// Without a browser: a skip on a developer machine (exit 77, saying why), a failure in CI ($CI
// set), where a skip would hide a broken setup.
if (!existsSync(CHROMIUM)) {
  const why = `no browser at ${CHROMIUM} (scripts/setup.sh installs Debian's chromium)`;
  if (process.env.CI) {
    console.log(`share page tests failed: ${why}`);
    process.exit(1);
  }
  console.log(`share page tests skipped: ${why}`);
  process.exit(77);
}
const { chromium } = await import('playwright-core');
const RECPACK = process.env.RECPACK;
const FIXTURES = process.env.PAGE_FIXTURES;
assert.ok(RECPACK && FIXTURES, 'RECPACK and PAGE_FIXTURES name the programs (ctest sets them)');

const folder = mkdtempSync(join(tmpdir(), 'recplay-page-'));
let truth;
let browser;

function recpack(...args) {
  return execFileSync(RECPACK, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
}
const frameFile = (dir, f) => join(folder, dir, `frame-${String(f).padStart(6, '0')}.png`);

before(async () => {
  execFileSync(FIXTURES, [folder]);
  truth = JSON.parse(readFileSync(join(folder, 'truth.json'), 'utf8'));
  recpack('export', join(folder, 'desktop'), '-o', join(folder, 'desktop.html'));
  recpack('export', join(folder, 'photos'), '-o', join(folder, 'photos.html'), '--password', 'page pass');
  recpack('frames', join(folder, 'desktop'), '--out', join(folder, 'desktop-frames'));
  recpack('frames', join(folder, 'photos'), '--password', 'page pass', '--out', join(folder, 'photos-frames'));
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
});

after(async () => {
  if (browser) await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

// Opens a page and waits for its first frame. Every request it makes is recorded, and so is
// every breach of its Content-Security-Policy; close() checks that there were none but the
// page's own file and the sound it makes from its own bytes.
async function open(name, { hash = '', viewport = { width: 1000, height: 700 }, scale = 1 } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: scale });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.violatedDirective));
  });
  const url = `file://${join(folder, name)}${hash}`;
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 60000 });
  page.close = async () => {
    const violations = await page.evaluate(() => window.violations);
    await context.close();
    assert.deepEqual(errors, []);
    assert.deepEqual(violations, []);
    const others = requests.filter((u) => u.split('#')[0] !== url.split('#')[0] && !u.startsWith('blob:'));
    assert.deepEqual(others, [], 'the page made requests');
  };
  return page;
}

const state = (page) => page.evaluate(() => window.recplayPage.state());
const seek = (page, f) => page.evaluate((f) => window.recplayPage.seek(f), f);
const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 20000, polling: 20 });

// The page's frame picture (with its overlay text) against a picture recpack frames wrote:
// the pixels that differ and the PSNR.
async function compare(page, png) {
  return page.evaluate(async (b64) => {
    const got = window.recplayPage.pixels();
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const want = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let differ = 0;
    let squares = 0;
    for (let i = 0; i < want.length; i += 4) {
      let d = 0;
      for (let k = 0; k < 3; k++) {
        const e = want[i + k] - got.data[i + k];
        squares += e * e;
        if (e) d = 1;
      }
      differ += d;
    }
    const mse = squares / ((want.length / 4) * 3);
    return { differ, psnr: mse ? 10 * Math.log10((255 * 255) / mse) : 99, sameSize: got.width === bitmap.width };
  }, readFileSync(png).toString('base64'));
}

describe('a lossless recording', () => {
  test('shows exactly the pictures recpack frames writes, after seeks and after playing', async () => {
    const page = await open('desktop.html', { hash: '#t=0' });
    assert.equal(await page.title(), 'Desktop <test> & co');
    // Key frames (0, 60, 120), the frames around them, the idle stretch, the end, and back.
    for (const f of [0, 1, 59, 60, 61, 79, 100, 139, 150, 159, 45, 3]) {
      await seek(page, f);
      assert.equal((await state(page)).frame, f);
      const r = await compare(page, frameFile('desktop-frames', f));
      assert.ok(r.sameSize);
      assert.equal(r.differ, 0, `frame ${f}: ${r.differ} pixels differ`);
    }
    await seek(page, 10);
    await page.keyboard.press('Space');
    await waitFor(page, () => window.recplayPage.state().frame >= 18);
    await page.keyboard.press('k');
    const s = await state(page);
    assert.equal(s.playing, false);
    await waitFor(page, (t) => window.recplayPage.state().frame === t, s.target);
    assert.equal((await compare(page, frameFile('desktop-frames', s.target))).differ, 0);
    await page.close();
  });

  test('draws the cursor at its place and the click marks at the clicks', async () => {
    const d = truth.desktop;
    const page = await open('desktop.html', { hash: '#t=0', viewport: { width: 900, height: 600 } });
    await page.keyboard.press('z'); // 1:1
    const marks = (f) =>
      page.evaluate(async (f) => {
        await window.recplayPage.seek(f);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const c = document.getElementById('marks');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height);
        return { width: c.width, height: c.height, data: Array.from(data.data) };
      }, f);
    const clickFrames = new Set(d.clicks.map((c) => c[0]));
    const plain = [...Array(80).keys()].filter((f) => !clickFrames.has(f) && d.cursors[f][0] > 0 && d.cursors[f][1] > 0 &&
      d.cursors[f][2] < d.width && d.cursors[f][3] < d.height);
    for (const f of [plain[5], plain[30], plain[plain.length - 2]]) {
      const m = await marks(f);
      assert.equal(m.width, d.width);
      let left = Infinity, top = Infinity, right = -1, bottom = -1;
      for (let y = 0; y < m.height; y++)
        for (let x = 0; x < m.width; x++)
          if (m.data[(y * m.width + x) * 4 + 3] > 0) {
            left = Math.min(left, x); top = Math.min(top, y);
            right = Math.max(right, x); bottom = Math.max(bottom, y);
          }
      assert.deepEqual([left, top, right, bottom], d.cursors[f], `frame ${f}: the cursor's pixels`);
    }
    for (const [frame, x, y, kind] of d.clicks.slice(0, 3)) {
      const m = await marks(frame);
      const colour = kind === '2' ? [255, 255, 0] : [255, 0, 0];
      const [cl, ct, cr, cb] = d.cursors[frame];
      // Points of the circle of radius 15 around the click that lie on the picture, but not
      // those the cursor lies over.
      let hits = 0;
      let points = 0;
      for (let a = 0; a < 16; a++) {
        const px = Math.round(x + 15 * Math.cos((a * Math.PI) / 8));
        const py = Math.round(y + 15 * Math.sin((a * Math.PI) / 8));
        if (px >= cl - 2 && px <= cr + 2 && py >= ct - 2 && py <= cb + 2) continue;
        if (px < 1 || py < 1 || px >= m.width - 1 || py >= m.height - 1) continue;
        points++;
        let near = false;
        for (let dy = -1; dy <= 1; dy++)
          for (let dx = -1; dx <= 1; dx++) {
            const i = ((py + dy) * m.width + px + dx) * 4;
            if (m.data[i + 3] > 200 && colour.every((v, k) => Math.abs(m.data[i + k] - v) < 30)) near = true;
          }
        if (near) hits++;
      }
      assert.ok(points >= 5 && hits === points, `frame ${frame}: the click mark shows at ${hits} of ${points} points of its circle`);
    }
    await page.close();
  });

  test('answers the keys and the buttons', async () => {
    const d = truth.desktop;
    const page = await open('desktop.html', { hash: '#t=0' });
    const target = async () => (await state(page)).target;
    await page.keyboard.press('Space');
    assert.equal((await state(page)).playing, true);
    await page.keyboard.press('k');
    assert.equal((await state(page)).playing, false);
    const keys = [
      ['Home', 0], ['l', 50], ['j', 0], ['ArrowRight', 1], ['.', 2], [',', 1], ['Shift+ArrowRight', 11],
      ['Shift+ArrowLeft', 1], ['5', 80], ['ArrowUp', 159], ['ArrowDown', 0], ['End', 159], ['Home', 0],
    ];
    for (const [key, want] of keys) {
      await page.keyboard.press(key);
      assert.equal(await target(), want, key);
    }
    // N and P: a second (10 frames) before the next and the previous click.
    const clicks = d.clicks.map((c) => c[0]);
    const next = (from) => clicks.find((c) => c - 10 > from) - 10;
    const one = next(0);
    await page.keyboard.press('n');
    assert.equal(await target(), one);
    await page.keyboard.press('n');
    assert.equal(await target(), next(one));
    await page.keyboard.press('p');
    assert.equal(await target(), one);
    await page.keyboard.press(']');
    await page.keyboard.press(']');
    assert.equal((await state(page)).speed, 1.5);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('sound').playbackRate,
      document.getElementById('sound').preservesPitch]), [1.5, true]);
    await page.keyboard.press('Backspace');
    assert.equal((await state(page)).speed, 1);
    // The seek bar: a click at its middle goes to the middle.
    const bar = await page.locator('#seek').boundingBox();
    await page.mouse.click(bar.x + bar.width / 2, bar.y + bar.height / 2);
    assert.ok(Math.abs((await target()) - 80) <= 2);
    await page.click('#play');
    assert.equal((await state(page)).playing, true);
    await page.click('#play');
    assert.equal((await state(page)).playing, false);
    await page.click('#idle');
    assert.equal(await page.getAttribute('#idle', 'aria-pressed'), 'true');
    await page.keyboard.press('t');
    assert.equal(await page.isVisible('#counter'), true);
    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), true);
    assert.ok((await page.locator('#help-keys tr').count()) >= 14);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#help'), false);
    await page.close();
  });

  test('skips the idle stretch only when asked', async () => {
    const [first, end] = truth.desktop.idle;
    for (const skip of [false, true]) {
      const page = await open('desktop.html', { hash: `#t=${(first - 5) / 10}` });
      if (skip) await page.click('#idle');
      await page.keyboard.press('Space');
      const seen = await page.evaluate(async ([first, end]) => {
        const frames = new Set();
        while (window.recplayPage.state().frame < end) {
          frames.add(window.recplayPage.state().frame);
          await new Promise((r) => requestAnimationFrame(r));
        }
        return [...frames];
      }, [first, end]);
      const inside = seen.filter((f) => f > first + 2 && f < end - 10);
      if (skip) assert.deepEqual(inside, [], 'frames of the idle stretch were shown');
      else assert.ok(inside.length > 10, 'the idle stretch plays when it is not skipped');
      if (skip) assert.match(await page.textContent('#notice'), /skipped/);
      await page.close();
    }
  });

  test('keeps the sound with the pictures after seeks and speed changes', async () => {
    const page = await open('desktop.html', { hash: '#t=0' });
    await page.keyboard.press('Space');
    // The sound's time against the pictures' clock, once both have settled.
    const apart = async () => {
      await page.waitForTimeout(800);
      return page.evaluate(async () => {
        const gaps = [];
        for (let i = 0; i < 5; i++) {
          const s = window.recplayPage.state();
          if (!s.soundPaused) gaps.push(Math.abs(s.soundMs - s.timeMs));
          await new Promise((r) => setTimeout(r, 50));
        }
        gaps.sort((a, b) => a - b);
        return gaps.length ? gaps[gaps.length >> 1] : Infinity;
      });
    };
    assert.ok((await apart()) <= 100);
    await page.keyboard.press('l');
    assert.ok((await apart()) <= 100, 'after a seek');
    await page.keyboard.press(']');
    await page.keyboard.press(']');
    assert.ok((await apart()) <= 100, 'at 1.5x');
    await page.keyboard.press('j');
    assert.ok((await apart()) <= 100, 'after a seek back at 1.5x');
    await page.close();
  });

  test('opens paused at the time its address names, and carries the time shown', async () => {
    const page = await open('desktop.html', { hash: '#t=0:03.5' });
    const s = await state(page);
    assert.equal(s.playing, false);
    assert.equal(s.frame, 35);
    assert.equal((await compare(page, frameFile('desktop-frames', 35))).differ, 0);
    await page.keyboard.press('.');
    await page.waitForFunction(() => location.hash === '#t=0:03.6', null, { timeout: 5000 });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => location.hash === '', null, { timeout: 5000 });
    await page.close();
    const seconds = await open('desktop.html', { hash: '#t=12' });
    assert.equal((await state(seconds)).frame, 120);
    await seconds.close();
  });

  test('stays usable at 200 % zoom and in a phone-sized window', async () => {
    for (const [viewport, scale] of [[{ width: 500, height: 350 }, 2], [{ width: 360, height: 640 }, 3]]) {
      const page = await open('desktop.html', { hash: '#t=1', viewport, scale });
      const controls = ['#play', '#seek', '#speed', '#idle', '#mute', '#fit', '#help-button'];
      const boxes = [];
      for (const c of controls) {
        const box = await page.locator(c).boundingBox();
        assert.ok(box, `${c} is shown`);
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width + 0.5 &&
          box.y + box.height <= viewport.height + 0.5, `${c} lies inside the window`);
        assert.ok(box.width >= 32 && box.height >= 32, `${c} is large enough to touch`);
        for (const [other, b] of boxes)
          assert.ok(box.x >= b.x + b.width || b.x >= box.x + box.width || box.y >= b.y + b.height ||
            b.y >= box.y + box.height, `${c} overlaps ${other}`);
        boxes.push([c, box]);
      }
      const stage = await page.locator('#stage').boundingBox();
      assert.ok(stage.height >= 100, 'the picture keeps room');
      // Every control is reached with Tab and has a name.
      const names = [];
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        names.push(await page.evaluate(() => {
          const e = document.activeElement;
          return e.getAttribute('aria-label') || (e.labels && e.labels[0] && e.labels[0].textContent) || e.textContent.trim();
        }));
      }
      for (const want of ['Play', 'Position', 'Speed', 'Skip idle', 'Sound', '1:1', 'Full screen', 'Keys'])
        assert.ok(names.some((n) => n && n.includes(want)), `${want} is reached by Tab (${names.join(' | ')})`);
      if (process.env.PAGE_SCREENSHOTS)
        await page.screenshot({ path: join(process.env.PAGE_SCREENSHOTS, `small-${viewport.width}x${viewport.height}.png`) });
      await page.close();
    }
  });
});

describe('a JPEG recording locked by a password', () => {
  test('is written unlocked and shows the pictures recpack frames writes', async () => {
    const html = readFileSync(join(folder, 'photos.html'));
    assert.equal(html.includes('page pass'), false, 'the page holds the password');
    const page = await open('photos.html', { hash: '#t=0' });
    for (const f of [0, 13, 20, 37, 59]) {
      await seek(page, f);
      const r = await compare(page, frameFile('photos-frames', f));
      assert.ok(r.psnr >= 35, `frame ${f}: PSNR ${r.psnr.toFixed(1)} dB`);
    }
    await page.close();
  });
});

describe('a recording of 288,000 tiles and one key frame', () => {
  test('becomes a page whose seeks stay short', async () => {
    recpack('export', join(folder, 'manytiles'), '-o', join(folder, 'manytiles.html'));
    const page = await open('manytiles.html', { hash: '#t=0' });
    const r = await page.evaluate(() => {
      const fp = window.recplayPage.frame;
      const count = fp.recording.frameCount;
      const worst = { pictures: 0, pixels: 0 };
      for (let t = 7; t < count; t += 97) {
        fp.shown = -1; // a seek from far away
        const plan = fp.plan(t);
        let pixels = 0;
        for (const i of plan.tiles) pixels += fp.recording.tileRects[i * 6 + 4] * fp.recording.tileRects[i * 6 + 5];
        worst.pictures = Math.max(worst.pictures, plan.images.size);
        worst.pixels = Math.max(worst.pixels, pixels);
      }
      return worst;
    });
    assert.ok(r.pictures <= 8, `a seek decodes ${r.pictures} pictures`);
    assert.ok(r.pixels <= 8 * 400 * 300, `a seek draws ${r.pixels} pixels`);
    for (const f of [1499, 2999]) {
      recpack('frames', join(folder, 'manytiles'), '--from', String(f), '--to', String(f), '--out', join(folder, `many-${f}`));
      await seek(page, f);
      const c = await compare(page, join(folder, `many-${f}`, `frame-${String(f).padStart(6, '0')}.png`));
      assert.equal(c.differ, 0, `frame ${f}`);
    }
    await page.close();
  });
});
