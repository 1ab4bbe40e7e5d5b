// The share page's player: reads the recording the page holds, shows its first frame (or the
// time its address asks for) and plays it.

import { PageData } from './pagedata.js';
import { Recording } from './recording.js';
import { PictureStore } from './pictures.js';
import { FramePicture } from './framepicture.js';
import { View } from './view.js';
import { Player } from './player.js';
import { SeekBar } from './seekbar.js';
import { Controls } from './controls.js';
import { hashTime } from './timetext.js';

const $ = (id) => document.getElementById(id);

// Decodes the rest of the recording's segments a little at a time while the page is idle.
function decodeInBackground(data) {
  const step = () => {
    if (data.decodeAhead(8)) setTimeout(step, 40);
  };
  setTimeout(step, 200);
}

function fail(message) {
  $('loading').hidden = true;
  const box = $('failure');
  box.textContent = message;
  box.hidden = false;
}

async function start() {
  const info = JSON.parse($('recording-info').textContent);
  const block = $('recording-data');
  const text = block.textContent;
  block.textContent = ''; // the page's copy of the text is not needed any more
  const data = new PageData(info, text);
  const recording = new Recording(info, data);
  const pictures = new PictureStore(recording, data);
  const frame = new FramePicture(recording, pictures);
  const previewPicture = new FramePicture(recording, pictures);
  frame.onError = previewPicture.onError = (e) => fail(e.message);
  const view = new View(recording, pictures, frame, {
    viewport: $('viewport'),
    surface: $('surface'),
    picture: $('picture'),
    marks: $('marks'),
  });
  // The first picture's decoding starts before anything else is set up.
  const opening = hashTime(location.hash);
  const firstFrame = frame.request(opening === null ? 0 : recording.frameAt(opening));
  const shapes = view.load();

  // The sound is handed to the audio element once the first picture shows: setting up its
  // decoder would compete with the first picture's.
  const sound = recording.sound && $('sound').canPlayType(recording.sound.type) ? $('sound') : null;
  document.title = recording.title || document.title;
  $('title').textContent = recording.title;
  const player = new Player(recording, frame, sound);
  const seekBar = new SeekBar($('seek'), recording, player, previewPicture);
  const controls = new Controls(
    {
      player: $('player'),
      stage: $('stage'),
      play: $('play'),
      bigPlay: $('big-play'),
      seek: $('seek'),
      time: $('time'),
      speed: $('speed'),
      idle: $('idle'),
      mute: $('mute'),
      fit: $('fit'),
      full: $('full'),
      counter: $('counter'),
      notice: $('notice'),
      help: $('help'),
      helpButton: $('help-button'),
      helpClose: $('help-close'),
      helpTable: $('help-keys'),
    },
    recording,
    player,
    view,
    seekBar,
  );
  seekBar.element.addEventListener('pointerdown', () => {
    controls.started = true;
  });

  const page = {
    startMs: null,
    player,
    frame,
    // What the page shows, for tests and tools that drive it.
    state: () => ({
      frame: frame.shown,
      target: player.target,
      timeMs: player.time(),
      playing: player.playing,
      speed: player.speed,
      skipIdle: player.skipIdle,
      fit: view.fit,
      soundMs: sound ? sound.currentTime * 1000 : null,
      soundPaused: sound ? sound.paused : null,
    }),
    // Brings the picture to frame t; resolves when it shows it.
    seek: (t) => player.seekFrame(t),
    // The frame picture with its overlay text, as recpack frames writes it.
    pixels: () => {
      const c = document.createElement('canvas');
      c.width = recording.width;
      c.height = recording.height;
      const g = c.getContext('2d');
      g.drawImage(frame.canvas, 0, 0);
      if (view.overlay) g.drawImage(view.overlay, recording.overlay.x, recording.overlay.y);
      return g.getImageData(0, 0, c.width, c.height);
    },
  };
  window.recplayPage = page;

  await Promise.all([firstFrame, shapes]);
  seekBar.overlay = view.overlay;
  const atAddress = controls.goToAddress();
  if (!atAddress) await player.seekFrame(0);
  else await frame.request(player.target);
  // The page draws on animation frames only while something moves: playing, a picture on its
  // way, or a change the controls or the window asked to be shown. A still page costs nothing.
  let scheduled = false;
  let settle = 0;
  const loop = () => {
    scheduled = false;
    const glide = player.tick();
    view.render(frame.shown, glide, recording.info.clickMarks);
    if (player.playing) view.followCursor(frame.shown);
    seekBar.draw(player.target);
    controls.update();
    const busy = player.playing || frame.running || frame.shown !== frame.wanted;
    // A frame or two more after the last change, for what it set moving.
    settle = busy ? 2 : settle - 1;
    if (settle > 0) schedule();
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(loop);
  };
  const wake = () => {
    settle = 2;
    schedule();
  };
  player.listeners.add(wake);
  frame.onShown = wake;
  view.onChange = wake;
  window.addEventListener('resize', wake);
  new ResizeObserver(wake).observe($('viewport'));
  loop();
  $('loading').hidden = true;
  page.startMs = performance.now();
  performance.mark('recplay-first-frame');
  if (sound) {
    const bytes = data.view(recording.sound.offset, recording.sound.length);
    sound.src = URL.createObjectURL(new Blob([bytes], { type: recording.sound.type }));
  }
  document.documentElement.dataset.ready = 'true';
  if (!atAddress) player.play();
  decodeInBackground(data);
}

start().catch((e) => fail(e && e.message ? e.message : String(e)));
