import { describe, expect, it } from 'vitest';
import { barHeight, barsFromWaveform, clock, meanLevel, peakBars, reduceWaveform } from './waveform.ts';

describe('waveforms', () => {
  it('draws 48 bars from a 100-sample waveform, bar i taking sample ⌊i × 100 / 48⌋', () => {
    const waveform = Array.from({ length: 100 }, (_, i) => i / 100);
    const bars = barsFromWaveform(waveform);
    expect(bars).toHaveLength(48);
    for (const i of [0, 1, 23, 47]) expect(bars[i]).toBe(waveform[Math.floor((i * 100) / 48)]);
    expect(barsFromWaveform([])).toEqual(Array(48).fill(0.15));
    expect(barsFromWaveform([2, -1, Number.NaN], 3)).toEqual([1, 0, 0]);
  });

  it('sends more than 50 samples as 50 (sample ⌊i × n / 50⌋), each rounded to two decimals', () => {
    const samples = Array.from({ length: 60 }, (_, k) => k / 100 + 0.001);
    const sent = reduceWaveform(samples);
    expect(sent).toHaveLength(50);
    expect([sent[0], sent[5], sent[49]]).toEqual([0, 0.06, 0.58]);
    expect(reduceWaveform([0.123, 1.5])).toEqual([0.12, 1]);
  });

  it('takes each slice’s peak relative to the loudest, flat for silence', () => {
    expect(peakBars([0.1, -0.5, 0.25, 0.2], 2)).toEqual([1, 0.5]);
    expect(peakBars([0, 0, 0, 0], 2)).toEqual([0.15, 0.15]);
  });

  it('raises bars near the pointer by up to 25 points, never past 100 %', () => {
    expect(barHeight(0, 3, undefined)).toBe(10);
    expect(barHeight(0.5, 3, 3)).toBe(75);
    expect(barHeight(0.5, 5, 3)).toBe(65);
    expect(barHeight(0.5, 9, 3)).toBe(50);
    expect(barHeight(0.9, 3, 3)).toBe(100);
  });

  it('reads analyser levels and formats the clock', () => {
    expect(meanLevel([128, 0, 255])).toBeCloseTo((0 + 1 + 127 / 128) / 3);
    expect([clock(0), clock(9.7), clock(65), clock(Number.POSITIVE_INFINITY)]).toEqual(['0:00', '0:09', '1:05', '0:00']);
  });
});
