// The outgoing ring: a short rising chirp with vibrato and a soft tremolo, synthesised on the fly.

export const CHIRP_SECONDS = 0.18;
export const RING_REPEAT_MS = 3000;
export const SECOND_CHIRP_MS = 220;

/** Sample n of a chirp `length` samples long at `sampleRate`. */
export function chirpSample(n: number, length: number, sampleRate: number): number {
  const t = n / sampleRate;
  const p = n / length;
  const f0 = 500 + 400 * p ** 0.6;
  const depth = 20 * (1 - 0.5 * p);
  const rate = 20 + 30 * p;
  const f = f0 + depth * Math.sin(2 * Math.PI * rate * t);
  const tone =
    0.5 * Math.sin(2 * Math.PI * f * t) +
    0.2 * Math.sin(2 * Math.PI * 2 * f * t) +
    0.08 * Math.sin(2 * Math.PI * 3 * f * t) +
    0.15 * Math.sin(2 * Math.PI * 0.5 * f * t);
  const envelope = p < 0.08 ? (p / 0.08) ** 0.5 : p > 0.6 ? ((1 - p) / 0.4) ** 1.3 : 1;
  const tremolo = 1 - 0.1 * Math.sin(2 * Math.PI * 25 * t) * (1 - p);
  return tone * 0.12 * envelope * tremolo;
}

/** A mono buffer holding one chirp at the context's sample rate. */
export function chirpBuffer(context: BaseAudioContext): AudioBuffer {
  const length = Math.floor(CHIRP_SECONDS * context.sampleRate);
  const buffer = context.createBuffer(1, length, context.sampleRate);
  const data = buffer.getChannelData(0);
  for (let n = 0; n < length; n++) data[n] = chirpSample(n, length, context.sampleRate);
  return buffer;
}

/** Plays one chirp to the context's output. */
export function playChirp(context: BaseAudioContext): void {
  const source = context.createBufferSource();
  source.buffer = chirpBuffer(context);
  source.connect(context.destination);
  source.start();
}
