// The page's controls: the buttons, the speed, the keys (as in recplay), the mouse wheel, the
// help, the notices over the picture, and the address, which carries the time shown while
// playback is paused (#t=1:05) so that a moment can be shared.

import { SPEEDS, NORMAL_SPEED } from './player.js';
import { addressTime, hashTime, timeText } from './timetext.js';

const WHEEL_STEP_MS = 5000;
const WHEEL_PIXELS = 50;
const NOTICE_MS = 1600;
const ADDRESS_DELAY_MS = 300;

export const HELP = [
  ['Space, K', 'Play / pause'],
  ['→ or . / ← or ,', 'One frame forward / back (paused)'],
  ['Shift+→ / Shift+←', '1 second forward / back'],
  ['L / J', '5 seconds forward / back'],
  ['↑ / ↓', '1 minute forward / back'],
  ['0 … 9', 'Go to 0 % … 90 % of the recording'],
  ['Home / End', 'The first frame / the last frame (paused)'],
  ['N / P', 'A second before the next / previous click'],
  ['] / [ / Backspace', 'Faster / slower / normal speed (0.25× … 4×)'],
  ['M', 'Sound off / on'],
  ['F', 'Full screen on / off'],
  ['Z', 'Fit to the window / 1:1'],
  ['T', 'Frame counter'],
  ['?', 'This help (Esc closes it)'],
  ['Wheel', '5 seconds forward / back, over the picture or the seek bar'],
  ['Double-click', 'Full screen on / off'],
];

export class Controls {
  constructor(els, recording, player, view, seekBar) {
    this.els = els;
    this.recording = recording;
    this.player = player;
    this.view = view;
    this.seekBar = seekBar;
    this.counter = false;
    this.noticeTimer = 0;
    this.addressTimer = 0;
    this.address = '';
    this.helpReturn = null;
    this.wheel = 0;
    this.shownKey = '';
    this.started = false; // played, or moved by the viewer, since the page opened
    player.notice = (text) => this.notice(text);
    player.listeners.add(() => this.update());
    this.build();
  }

  build() {
    const { els, player, recording: r } = this;
    const press = (button, action) => {
      // A mouse click leaves the focus where it was, so that Space goes on pausing.
      button.addEventListener('mousedown', (e) => e.preventDefault());
      button.addEventListener('click', action);
    };
    press(els.play, () => player.toggle());
    press(els.bigPlay, () => player.play());
    press(els.idle, () => this.toggleIdle());
    press(els.mute, () => this.toggleMute());
    press(els.fit, () => this.toggleFit());
    press(els.full, () => this.toggleFullScreen());
    press(els.helpButton, () => this.toggleHelp());
    press(els.helpClose, () => this.toggleHelp(false));
    els.idle.disabled = r.idle.length === 0;
    if (r.idle.length === 0) els.idle.title = 'This recording has no idle stretches';
    els.mute.hidden = !player.sound;
    els.full.hidden = !document.fullscreenEnabled;
    for (let i = 0; i < SPEEDS.length; i++) {
      const option = document.createElement('option');
      option.value = String(i);
      option.textContent = `${SPEEDS[i]}×`;
      els.speed.append(option);
    }
    els.speed.addEventListener('change', () => player.setSpeedStep(Number(els.speed.value)));
    const rows = els.helpTable;
    for (const [keys, what] of HELP) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = keys;
      const td = document.createElement('td');
      td.textContent = what;
      tr.append(th, td);
      rows.append(tr);
    }
    window.addEventListener('keydown', (e) => this.key(e));
    els.stage.addEventListener('dblclick', () => this.toggleFullScreen());
    els.stage.addEventListener('wheel', (e) => this.wheelOver(e), { passive: false });
    els.seek.addEventListener('wheel', (e) => this.wheelOver(e), { passive: false });
    window.addEventListener('hashchange', () => this.goToAddress());
    document.addEventListener('fullscreenchange', () => this.update());
    this.update();
  }

  // Opens the page at the time its address asks for, paused; false when it asks for none.
  goToAddress() {
    const ms = hashTime(location.hash);
    if (ms === null) return false;
    this.started = true;
    this.player.pause();
    this.player.seekFrame(this.recording.frameAt(ms));
    return true;
  }

  key(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target;
    const { player, recording: r } = this;
    if (!this.els.help.hidden) {
      if (e.key === 'Escape' || e.key === '?') {
        this.toggleHelp(false);
        e.preventDefault();
      }
      return;
    }
    // A focused button takes Space and Enter itself; the speed list takes its own keys.
    if ((e.key === ' ' || e.key === 'Enter') && t instanceof HTMLButtonElement) return;
    if (t instanceof HTMLSelectElement && e.key !== 'Escape') return;
    const second = 1000;
    const click = (direction) => {
      // A second before the next (previous) click, as recplay goes there.
      const lead = Math.max(1, Math.round(second / r.interval));
      const shown = player.target;
      const frames = r.clicks.map((c) => c.frame);
      const target =
        direction > 0
          ? frames.find((c) => c - lead > shown)
          : [...frames].reverse().find((c) => c - lead < shown);
      if (target !== undefined) player.seekFrame(Math.max(target - lead, 0));
    };
    const step = (n) => {
      player.pause();
      player.seekFrame(player.target + n);
    };
    switch (e.key) {
      case ' ':
      case 'k':
      case 'K':
        player.toggle();
        break;
      case 'ArrowRight':
        if (e.shiftKey) player.seekBy(second);
        else step(1);
        break;
      case 'ArrowLeft':
        if (e.shiftKey) player.seekBy(-second);
        else step(-1);
        break;
      case '.':
        step(1);
        break;
      case ',':
        step(-1);
        break;
      case 'l':
      case 'L':
        player.seekBy(5 * second);
        break;
      case 'j':
      case 'J':
        player.seekBy(-5 * second);
        break;
      case 'ArrowUp':
        player.seekBy(60 * second);
        break;
      case 'ArrowDown':
        player.seekBy(-60 * second);
        break;
      case 'Home':
        player.pause();
        player.seekFrame(0);
        break;
      case 'End':
        player.pause();
        player.seekFrame(r.frameCount - 1);
        break;
      case 'n':
      case 'N':
        click(1);
        break;
      case 'p':
      case 'P':
        click(-1);
        break;
      case ']':
        player.setSpeedStep(player.speedStep + 1);
        this.notice(`Speed ${player.speed}×`);
        break;
      case '[':
        player.setSpeedStep(player.speedStep - 1);
        this.notice(`Speed ${player.speed}×`);
        break;
      case 'Backspace':
        player.setSpeedStep(NORMAL_SPEED);
        this.notice('Speed 1×');
        break;
      case 'm':
      case 'M':
        this.toggleMute();
        break;
      case 'f':
      case 'F':
        this.toggleFullScreen();
        break;
      case 'z':
      case 'Z':
        this.toggleFit();
        break;
      case 't':
      case 'T':
        this.counter = !this.counter;
        this.update();
        break;
      case '?':
        this.toggleHelp(true);
        break;
      default:
        if (/^[0-9]$/.test(e.key)) {
          player.seekFrame(Math.floor((r.frameCount * Number(e.key)) / 10));
          break;
        }
        return;
    }
    this.started = true;
    e.preventDefault();
    this.update();
  }

  wheelOver(e) {
    if (!this.view.fit && e.currentTarget === this.els.stage) return; // the 1:1 view scrolls
    e.preventDefault();
    this.wheel += e.deltaMode === 0 ? e.deltaY : e.deltaY * WHEEL_PIXELS;
    while (Math.abs(this.wheel) >= WHEEL_PIXELS) {
      const away = this.wheel < 0;
      this.wheel += away ? WHEEL_PIXELS : -WHEEL_PIXELS;
      this.player.seekBy(away ? WHEEL_STEP_MS : -WHEEL_STEP_MS);
    }
  }

  toggleIdle() {
    if (this.recording.idle.length === 0) return;
    this.player.setSkipIdle(!this.player.skipIdle);
    this.notice(this.player.skipIdle ? 'Skipping idle stretches' : 'Playing idle stretches');
  }

  toggleMute() {
    const s = this.player.sound;
    if (!s) return;
    s.muted = !s.muted;
    this.notice(s.muted ? 'Sound off' : 'Sound on');
    this.update();
  }

  toggleFit() {
    this.view.setFit(!this.view.fit);
    this.update();
  }

  toggleFullScreen() {
    if (!document.fullscreenEnabled) return;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else this.els.player.requestFullscreen().catch(() => {});
  }

  toggleHelp(open = this.els.help.hidden) {
    const help = this.els.help;
    if (open === !help.hidden) return;
    help.hidden = !open;
    if (open) {
      this.helpReturn = document.activeElement;
      this.els.helpClose.focus();
    } else if (this.helpReturn && this.helpReturn.focus) {
      this.helpReturn.focus();
    }
  }

  notice(text) {
    const n = this.els.notice;
    n.textContent = text;
    n.classList.add('shown');
    clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => n.classList.remove('shown'), NOTICE_MS);
  }

  // Brings what the controls show up to date.
  update() {
    const { els, player, recording: r } = this;
    const frame = player.target;
    const s = player.sound;
    const key = [frame, player.playing, player.speedStep, player.skipIdle, s && s.muted, this.view.fit,
      !!document.fullscreenElement, this.counter, player.blocked].join(':');
    if (key === this.shownKey) return;
    this.shownKey = key;
    const playing = player.playing;
    els.play.setAttribute('aria-label', playing ? 'Pause (Space)' : 'Play (Space)');
    els.play.classList.toggle('playing', playing);
    els.bigPlay.hidden = playing || !(player.blocked || !this.started);
    els.time.textContent = `${timeText(frame * r.interval)} / ${timeText(r.duration)}`;
    els.speed.value = String(player.speedStep);
    els.idle.setAttribute('aria-pressed', String(player.skipIdle));
    if (s) els.mute.setAttribute('aria-pressed', String(s.muted));
    els.mute.setAttribute('aria-label', s && s.muted ? 'Sound on (M)' : 'Sound off (M)');
    els.fit.setAttribute('aria-pressed', String(!this.view.fit));
    els.fit.setAttribute('aria-label', this.view.fit ? 'Show at 1:1 (Z)' : 'Fit to the window (Z)');
    els.fit.textContent = this.view.fit ? '1:1' : 'Fit';
    els.full.setAttribute('aria-pressed', String(!!document.fullscreenElement));
    els.counter.hidden = !this.counter;
    els.counter.textContent = `${timeText((frame + 1) * r.interval)}/${timeText(r.duration)}`;
    if (playing) this.started = true;
    this.scheduleAddress();
  }

  // While paused the address carries the time shown; playing, it carries none.
  scheduleAddress() {
    const p = this.player;
    const wanted = p.playing || !this.started ? '' : `#t=${addressTime(p.target * this.recording.interval)}`;
    clearTimeout(this.addressTimer);
    if (wanted === this.address) return;
    const apply = () => {
      this.address = wanted;
      try {
        history.replaceState(history.state, '', wanted || location.href.split('#')[0]);
      } catch {
        // A page shown where its address cannot change (a sandboxed frame) keeps it.
      }
    };
    // Stepping and dragging while paused change it often: it follows when they pause.
    if (wanted) this.addressTimer = setTimeout(apply, ADDRESS_DELAY_MS);
    else apply();
  }
}
