// The scroll walk of the feed benchmark, run the same way in the app's WebKit and in Chromium:
// from the top of the Hot list to its end, 80 px per frame, noting the gaps between frames, the
// long tasks where the engine reports them, and the most post entries the DOM held at once.

export interface Walk {
  gaps: number[];
  longTasks: number[] | null;
  most: number;
  revealed: string;
  frames: number;
}

/** Runs in the page; the walk outlasts one driver call, so it leaves its result in `window.feedWalk`. */
export function startFeedWalk(): void {
  (window as { feedWalk?: unknown }).feedWalk = undefined;
  const scroller = document.querySelector<HTMLElement>('.main-scroller')!;
  const list = document.querySelector<HTMLElement>('.post-list')!;
  scroller.scrollTop = 0;
  const supported = typeof PerformanceObserver === 'function' && (PerformanceObserver.supportedEntryTypes ?? []).includes('longtask');
  const longTasks: number[] = [];
  const observer = supported ? new PerformanceObserver((l) => longTasks.push(...l.getEntries().map((e) => e.duration))) : undefined;
  observer?.observe({ type: 'longtask' });
  const gaps: number[] = [];
  let most = 0;
  let last = performance.now();
  let stillAtBottom = 0;
  const step = (now: number) => {
    gaps.push(now - last);
    last = now;
    most = Math.max(most, document.querySelectorAll('.entry').length);
    const before = scroller.scrollTop;
    scroller.scrollTop += 80;
    const atEnd = scroller.scrollTop === before && list.dataset.revealed === list.dataset.total;
    stillAtBottom = atEnd ? stillAtBottom + 1 : 0;
    if (stillAtBottom > 30 || gaps.length > 20_000) {
      observer?.disconnect();
      (window as { feedWalk?: unknown }).feedWalk = { gaps: gaps.slice(1), longTasks: supported ? longTasks : null, most, revealed: `${list.dataset.revealed}/${list.dataset.total}`, frames: gaps.length };
    } else requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

/** Asks `read` for the walk's result until it is there (4 minutes at most). */
export async function walkResult(read: () => Promise<Walk | null>): Promise<Walk> {
  for (const deadline = Date.now() + 240_000; Date.now() < deadline; await new Promise((r) => setTimeout(r, 1000))) {
    const result = await read();
    if (result) return result;
  }
  throw new Error('the walk to the bottom did not finish');
}

export function describeWalk(walk: Walk): string {
  const sorted = [...walk.gaps].sort((a, b) => a - b);
  const p = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
  const seconds = walk.gaps.reduce((sum, g) => sum + g, 0) / 1000;
  return (
    `scrolling ${walk.revealed} threads in ${walk.frames} frames: ${(walk.gaps.length / seconds).toFixed(1)} fps on average; ` +
    `frame gap median ${p(0.5)} ms, p95 ${p(0.95)} ms, max ${p(1)} ms; gaps over 50 ms: ${walk.gaps.filter((g) => g > 50).length}; ` +
    `long tasks: ${walk.longTasks === null ? 'not reported by this engine' : `${walk.longTasks.length} (max ${Math.max(0, ...walk.longTasks).toFixed(0)} ms)`}; ` +
    `most post entries in the DOM at once: ${walk.most}`
  );
}
