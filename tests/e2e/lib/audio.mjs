// Song recordings for scenarios: playable WAV files made here, the cache name the back end gives
// an address, and the recording rows of the page.
import { createHash } from 'node:crypto';

// A mono 16-bit PCM WAV of `seconds` seconds: a quiet tone.
export function wavBytes(seconds, { rate = 8000, hz = 440 } = {}) {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++)
    data.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'ascii');
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8, 'ascii');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36, 'ascii');
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// The name of an address's file in audio_cache/ (16 hex digits of its SHA-256 and its extension).
export function cacheName(url) {
  const stem = createHash('sha256').update(url, 'utf8').digest('hex').slice(0, 16);
  const name = url.replace(/\/+$/, '').split('/').pop();
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 ? name.slice(dot + 1).split('?')[0] : 'mp3';
  return `${stem}.${ext}`;
}

// A fake route serving a recording with its type and byte ranges.
export function recordingRoute(path, bytes, extra = {}) {
  return {
    method: 'GET',
    path,
    bodyBase64: bytes.toString('base64'),
    ranges: true,
    headers: { 'Content-Type': 'audio/wav' },
    ...extra,
  };
}

// The back end's own requests (libcurl sends no User-Agent) and the media player's (WebKit's).
export const isBackEnd = (req) => !req.headers['user-agent'];
export const isMedia = (req) => /WebKit/.test(req.headers['user-agent'] ?? '');

// The now-playing bar as the operator sees it, or null when it is not drawn.
export function barState(app) {
  return app.session.execute(`const bar = document.querySelector('.now-playing-bar');
    if (!bar) return null;
    const buttons = [...bar.querySelectorAll('button')];
    return {
      play: buttons[0].getAttribute('aria-label'),
      playDisabled: buttons[0].disabled,
      goTo: buttons[1].getAttribute('aria-label'),
      time: bar.querySelector('.audio-current-time').textContent,
      total: bar.querySelector('.audio-duration').textContent,
    };`);
}
