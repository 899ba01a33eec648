// Waveforms of recorded clips: the levels sent with a recording, the bars a voice bubble draws,
// and the clock it shows. No components, no media.

export const BUBBLE_BARS = 48;
export const SENT_SAMPLES = 50;
const FLAT = 0.15;

/** The bubble's bars from a message's waveform: bar i takes sample ⌊i/bars × n⌋; flat when there is none. */
export function barsFromWaveform(waveform: readonly number[] | undefined, bars = BUBBLE_BARS): number[] {
  const n = waveform?.length ?? 0;
  if (!waveform || n === 0) return Array<number>(bars).fill(FLAT);
  return Array.from({ length: bars }, (_, i) => clamp01(waveform[Math.floor((i / bars) * n)]));
}

/** What a recording sends: more than 50 samples become 50 (sample ⌊i × n / 50⌋), each to two decimals. */
export function reduceWaveform(samples: readonly number[], size = SENT_SAMPLES): number[] {
  const n = samples.length;
  const picked = n > size ? Array.from({ length: size }, (_, i) => samples[Math.floor((i * n) / size)]) : [...samples];
  return picked.map((v) => Math.round(clamp01(v) * 100) / 100);
}

/** Bars from decoded audio: the peak of each of `bars` equal slices, relative to the loudest. */
export function peakBars(channel: ArrayLike<number>, bars = BUBBLE_BARS): number[] {
  const slice = Math.floor(channel.length / bars);
  if (slice === 0) return Array<number>(bars).fill(FLAT);
  const peaks = Array.from({ length: bars }, (_, b) => {
    let peak = 0;
    for (let i = b * slice, end = i + slice; i < end; i++) peak = Math.max(peak, Math.abs(channel[i]));
    return peak;
  });
  const top = Math.max(...peaks);
  return top > 0 ? peaks.map((p) => p / top) : Array<number>(bars).fill(FLAT);
}

/** A bar's height in percent, raised around the bar under the pointer. */
export function barHeight(value: number, index: number, hovered: number | undefined): number {
  const base = Math.max(value * 100, 10);
  if (hovered === undefined) return base;
  const lift = Math.max(0, 1 - Math.abs(index - hovered) / 5) * 25;
  return Math.min(100, base + lift);
}

/** The mean level (0–1) of time-domain bytes centred on 128, as an analyser gives them. */
export function meanLevel(bytes: ArrayLike<number>): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bytes.length; i++) sum += Math.abs(bytes[i] - 128) / 128;
  return clamp01(sum / bytes.length);
}

/** Seconds as minutes:two-digit seconds. */
export function clock(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function clamp01(value: number | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}
