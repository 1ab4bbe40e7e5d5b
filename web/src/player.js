// The page's playback: a clock of the recording's time that runs at the chosen speed, the
// frame picture following it, the sound in step with it (the pictures follow the sound where
// they drift apart), idle stretches skipped when asked, and the end of the recording.

import { timeText } from './timetext.js';

export const SPEEDS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
export const NORMAL_SPEED = 3;

// The sound and the pictures may drift this far apart before the pictures are moved.
const DRIFT_MS = 30;
// Playing into an idle stretch goes on this long before its end.
const IDLE_LEAD_MS = 500;
// Playing decodes the pictures of this much time ahead.
const PREFETCH_MS = 1500;
const PREFETCH_PICTURES = 48;

export class Player {
  constructor(recording, frame, sound) {
    this.recording = recording;
    this.frame = frame; // FramePicture
    this.sound = sound; // an audio element, or null
    this.playing = false;
    this.speedStep = NORMAL_SPEED;
    this.skipIdle = false;
    this.anchorMs = 0; // the recording's time at anchorNow
    this.anchorNow = performance.now();
    this.target = 0; // the frame the picture is brought to
    this.listeners = new Set();
    this.notice = null; // called with a short text to show over the picture
    if (sound) {
      sound.preservesPitch = true;
      sound.mozPreservesPitch = true;
      sound.webkitPreservesPitch = true;
    }
  }

  get speed() {
    return SPEEDS[this.speedStep];
  }

  // The recording's time now (ms).
  time() {
    if (!this.playing) return this.anchorMs;
    return this.anchorMs + (performance.now() - this.anchorNow) * this.speed;
  }

  // Tells the listeners (the controls) that something they show changed.
  changed() {
    for (const l of this.listeners) l();
  }

  setClock(ms) {
    this.anchorMs = ms;
    this.anchorNow = performance.now();
  }

  soundCovers(ms) {
    const s = this.sound;
    return !!s && (Number.isNaN(s.duration) || ms < s.duration * 1000);
  }

  // Starts the sound at the clock's time (when it reaches that far).
  startSound() {
    const s = this.sound;
    if (!s) return;
    const ms = this.time();
    if (!this.soundCovers(ms)) {
      s.pause();
      return;
    }
    s.playbackRate = this.speed;
    if (Math.abs(s.currentTime * 1000 - ms) > DRIFT_MS) s.currentTime = ms / 1000;
    const started = s.play();
    if (started)
      started.catch((error) => {
        // The browser wants a click or a key before it plays sound: wait for one.
        if (error && error.name === 'NotAllowedError' && this.playing) this.pause(true);
      });
  }

  play() {
    if (this.playing) return;
    const r = this.recording;
    if (this.frame.shown >= r.frameCount - 1 && this.target >= r.frameCount - 1) this.seekFrame(0);
    this.setClock(this.target * r.interval);
    this.playing = true;
    this.blocked = false;
    this.startSound();
    this.changed();
  }

  // blocked: the browser refused to play sound without a gesture.
  pause(blocked = false) {
    if (!this.playing) return;
    // Paused, the clock stands at the frame shown.
    this.setClock(this.target * this.recording.interval);
    this.playing = false;
    this.blocked = blocked;
    if (this.sound) this.sound.pause();
    this.changed();
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
  }

  // Shows frame t (playing on from there, or paused there).
  seekFrame(t) {
    const r = this.recording;
    t = r.clampFrame(t);
    this.target = t;
    this.setClock(t * r.interval);
    const shown = this.frame.request(t);
    if (this.sound) {
      if (this.playing) this.startSound();
      else if (this.soundCovers(t * r.interval)) this.sound.currentTime = (t * r.interval) / 1000;
    }
    this.changed();
    return shown;
  }

  seekBy(ms) {
    return this.seekFrame(this.target + Math.round(ms / this.recording.interval));
  }

  setSpeedStep(step) {
    step = Math.min(Math.max(step, 0), SPEEDS.length - 1);
    if (step === this.speedStep) return;
    this.setClock(this.time());
    this.speedStep = step;
    if (this.sound) this.sound.playbackRate = this.speed;
    this.changed();
  }

  setSkipIdle(on) {
    this.skipIdle = on;
    this.changed();
  }

  // The idle stretch frame f begins playing into, or null.
  idleStretchAt(from, to) {
    for (const s of this.recording.idle) if (s.first > from && s.first <= to) return s;
    return null;
  }

  // One step of the page's animation: moves the picture to the clock's frame, keeps the
  // sound in step and ends the recording. Returns the glide of the cursor (0 … 1).
  tick() {
    const r = this.recording;
    if (!this.playing) return 0;
    const s = this.sound;
    const ms = this.time();
    // The pictures follow the sound while it plays.
    if (s && !s.paused && !s.seeking && s.readyState >= 3 && this.soundCovers(ms)) {
      const heard = s.currentTime * 1000;
      if (Math.abs(heard - ms) > DRIFT_MS) this.setClock(heard);
    }
    let now = this.time();
    let f = Math.floor(now / r.interval);
    if (f >= r.frameCount) {
      if (r.info.repeat) {
        this.seekFrame(0);
        return 0;
      }
      this.target = r.frameCount - 1;
      this.frame.request(this.target);
      this.pause();
      this.changed();
      return 0;
    }
    if (this.skipIdle) {
      const stretch = this.idleStretchAt(this.target, f);
      if (stretch) {
        const lead = Math.ceil(IDLE_LEAD_MS / r.interval);
        const to = Math.max(stretch.first, stretch.end - lead);
        if (to > f) {
          if (this.notice) this.notice(`skipped ${timeText((to - stretch.first) * r.interval)}`);
          this.seekFrame(to);
          now = this.time();
          f = to;
        }
      }
    }
    // Playing never asks for an earlier frame than the one shown: the clock catches up.
    if (f > this.target) {
      this.target = f;
      this.frame.request(f);
      this.changed();
    }
    if (s && s.paused && this.soundCovers(now) && !this.blocked && s.readyState >= 1 && !s.ended) this.startSound();
    this.frame.prefetch(this.target, Math.floor((now + PREFETCH_MS * this.speed) / r.interval), PREFETCH_PICTURES);
    const shown = this.frame.shown;
    if (shown !== this.target) return 0;
    const into = (now - shown * r.interval) / r.interval;
    // The cursor rests on a clicked point for the first half of the frame, then glides.
    const g = r.clickAt.has(shown) ? (into - 0.5) * 2 : into;
    return Math.min(Math.max(g, 0), 1);
  }
}
