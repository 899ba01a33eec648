/** Sliding-window counters: at most `requests` calls per `windowMs` for each key. */
export class RateLimiter {
  private readonly hits = new Map<string, number[]>();

  constructor(private readonly now: () => number) {}

  /** Records a call and returns 0 when allowed, else the milliseconds until one is allowed again. */
  take(key: string, requests: number, windowMs: number): number {
    const now = this.now();
    const since = now - windowMs;
    const list = (this.hits.get(key) ?? []).filter((t) => t > since);
    if (list.length >= requests) {
      this.hits.set(key, list);
      return list[0] + windowMs - now;
    }
    list.push(now);
    this.hits.set(key, list);
    return 0;
  }

  reset(): void {
    this.hits.clear();
  }
}
