// Times as the page shows them and as an address carries them (#t=1:05, #t=65, #t=1:02:03.5).

export function timeText(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const s = total % 60;
  const m = Math.floor(total / 60) % 60;
  const h = Math.floor(total / 3600);
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

// The time of an address: m:ss with the tenths or hundredths a frame's time needs.
export function addressTime(ms) {
  const whole = timeText(ms);
  const rest = Math.round(ms % 1000);
  if (rest === 0) return whole;
  return `${whole}.${String(rest).padStart(3, '0').replace(/0+$/, '')}`;
}

// Milliseconds of a time written as seconds or [h:]m:ss with an optional fraction; null for
// anything else.
export function parseTime(text) {
  const m = /^(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?)$/.exec(text.trim());
  if (!m) return null;
  const [, h, min, sec] = m;
  if ((h !== undefined || min !== undefined) && Number(sec) >= 60) return null;
  return Math.round(((Number(h || 0) * 60 + Number(min || 0)) * 60 + Number(sec)) * 1000);
}

// The time an address's fragment asks for (#t=...), or null.
export function hashTime(hash) {
  const m = /^#?(?:.*&)?t=([^&]*)/.exec(hash || '');
  return m ? parseTime(decodeURIComponent(m[1])) : null;
}
