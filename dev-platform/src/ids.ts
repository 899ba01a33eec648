/**
 * 64-bit, time-ordered ids: milliseconds since 2020-01-01 in the top 42 bits, then a 22-bit
 * sequence, so ids sort like their creation times and two made in the same millisecond differ.
 */
export const ID_EPOCH = 1_577_836_800_000;
const SEQUENCE_BITS = 22n;
const SEQUENCE_MAX = (1 << 22) - 1;

export function idAt(ms: number, sequence = 0): bigint {
  return (BigInt(Math.max(0, Math.floor(ms) - ID_EPOCH)) << SEQUENCE_BITS) | BigInt(sequence & SEQUENCE_MAX);
}

export function timeOfId(id: bigint): number {
  return Number(id >> SEQUENCE_BITS) + ID_EPOCH;
}

export class IdGenerator {
  private lastMs = 0;
  private sequence = 0;
  constructor(private readonly now: () => number) {}

  next(at?: number): bigint {
    let ms = Math.floor(at ?? this.now());
    if (ms < this.lastMs) ms = this.lastMs; // clock stepped back: keep ids increasing
    if (ms === this.lastMs) {
      this.sequence += 1;
      if (this.sequence > SEQUENCE_MAX) {
        ms += 1;
        this.sequence = 0;
      }
    } else {
      this.sequence = 0;
    }
    this.lastMs = ms;
    return idAt(ms, this.sequence);
  }
}
