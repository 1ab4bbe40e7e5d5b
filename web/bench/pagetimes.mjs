// The share page's start and seek times in Debian's chromium (headless, through
// playwright-core), as medians:
//
//   start   from the start of the page's navigation to its first frame drawn, over --loads
//           fresh loads;
//   seek    around the page's own seek (performance.now before and after), over --seeks
//           seeks to frames spread over the recording, each with the decoded pictures
//           dropped first (cold) and again right after (warm: to a nearby frame).
//
//   node web/bench/pagetimes.mjs PAGE.html [--loads 7] [--seeks 41]
//
// On a machine shared with other work the times grow with its load; the CPU time the browser's
// processes spend (from /proc, all of them together) is given beside them: on an idle machine
// with one core a seek takes about that long, with several cores less.
//
// CHROMIUM names another browser program (a wrapper that runs it at a higher priority, say).

import { chromium } from 'playwright-core';
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const page = args.find((a) => a.endsWith('.html'));
if (!page) {
  console.error('usage: node pagetimes.mjs PAGE.html [--loads N] [--seeks N]');
  process.exit(2);
}
const loads = option('--loads', 7);
const seeks = option('--seeks', 41);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// CPU time (ms) of a process and all its descendants, from /proc.
function cpuMs(root) {
  const parents = new Map();
  const times = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
      times.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // The process ended meanwhile.
    }
  }
  let ticks = 0;
  for (const [pid, t] of times) {
    for (let p = pid; p > 1; p = parents.get(p)) {
      if (p === root) {
        ticks += t;
        break;
      }
      if (!parents.has(p)) break;
    }
  }
  return (ticks * 1000) / 100; // USER_HZ is 100 on Linux
}

const server = await chromium.launchServer({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const browser = await chromium.connect(server.wsEndpoint());
const root = server.process().pid;
const url = `file://${resolve(page)}#t=0`;
const starts = [];
const startCpu0 = cpuMs(root);
for (let i = 0; i < loads; i++) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const p = await context.newPage();
  await p.goto(url, { timeout: 600000 });
  await p.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 600000 });
  starts.push(await p.evaluate(() => window.recplayPage.startMs));
  await context.close();
}
const startCpu = (cpuMs(root) - startCpu0) / loads;
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
const p = await context.newPage();
await p.goto(url, { timeout: 600000 });
await p.waitForFunction(() => document.documentElement.dataset.ready === 'true', null, { timeout: 600000 });
// Every segment of the block decoded, as it is a few seconds after the page opens.
await p.evaluate(() => { const d = window.recplayPage.frame.pictures.data; while (d.decodeAhead(1000)); });
const seekCpu0 = cpuMs(root);
const result = await p.evaluate(async (n) => {
  const page = window.recplayPage;
  const store = page.frame.pictures;
  const count = page.frame.recording.frameCount;
  const drop = () => {
    const budget = store.budget;
    store.budget = 0;
    store.trim();
    store.budget = budget;
  };
  const cold = [];
  const warm = [];
  for (let i = 0; i < n; i++) {
    const t = Math.floor(((i + 0.5) * count) / n);
    drop();
    await new Promise((r) => setTimeout(r, 30));
    let t0 = performance.now();
    await page.seek(t);
    cold.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 30));
    t0 = performance.now();
    await page.seek(Math.max(0, t - 3));
    warm.push(performance.now() - t0);
  }
  return { cold, warm, frames: count };
}, seeks);
// The cold seeks' share: a warm seek costs next to nothing, the pauses nothing.
const seekCpu = (cpuMs(root) - seekCpu0) / seeks;
await browser.close();
await server.close();
console.log(JSON.stringify({
  page,
  frames: result.frames,
  startMs: Math.round(median(starts)),
  coldSeekMs: Math.round(median(result.cold)),
  coldSeekP90Ms: Math.round([...result.cold].sort((a, b) => a - b)[Math.floor(result.cold.length * 0.9)]),
  warmSeekMs: Math.round(median(result.warm)),
  startCpuMs: Math.round(startCpu),
  coldSeekCpuMs: Math.round(seekCpu),
  load: Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]),
}));
