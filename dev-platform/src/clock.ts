/** Wall clock that tests can move forward (code and session expiry, rate-limit windows). */
export class Clock {
  private offset = 0;
  now(): number {
    return Date.now() + this.offset;
  }
  advance(ms: number): void {
    this.offset += ms;
  }
}
