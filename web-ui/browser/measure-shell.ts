// Render costs of the shell in Chromium at 1280 × 800 against dev-platform:
// the background's drawing time per frame (sky and drifting particles) and the time from
// mounting the root to its first frame. Run: npm run build && npm run measure:shell
import { launchChromium, startPlatform } from './harness.ts';

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const percentile = (values: number[], p: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

const platform = await startPlatform();
const browser = await launchChromium();
try {
  for (const theme of ['cosmic', 'default']) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript((chosen) => {
      localStorage.setItem('theme', chosen);
      localStorage.setItem('mode', chosen === 'cosmic' ? 'twilight' : 'dark');
      window.__qeltFrameTimes = [];
    }, theme);
    const page = await context.newPage();
    await page.goto(`${platform.url}/`);
    await page.locator('.desktop-wrapper').waitFor();
    await page.mouse.move(640, 400);
    await page.waitForTimeout(1000);
    await page.evaluate(() => (window.__qeltFrameTimes = []));
    // Sweep the pointer so constellation lines and glows are part of the cost.
    for (let i = 0; i < 40; i++) {
      await page.mouse.move(200 + i * 20, 200 + (i % 10) * 40);
      await page.waitForTimeout(100);
    }
    const times = await page.evaluate(() => window.__qeltFrameTimes ?? []);
    console.log(`background ${theme === 'cosmic' ? 'sky' : 'particles'} (${theme}): median ${median(times).toFixed(2)} ms, p95 ${percentile(times, 0.95).toFixed(2)} ms over ${times.length} frames`);
    await context.close();
  }

  const firstRender: number[] = [];
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  for (let i = 0; i < 12; i++) {
    await page.goto(`${platform.url}/`);
    // A string, not a function: tsx's helpers would not exist inside the page.
    const ms = await page.evaluate<number>(`new Promise((resolve) => {
      const check = () => {
        const [start] = performance.getEntriesByName('qelt:mount-start');
        const [frame] = performance.getEntriesByName('qelt:first-frame');
        if (start && frame) resolve(frame.startTime - start.startTime);
        else setTimeout(check, 10);
      };
      check();
    })`);
    if (i >= 2) firstRender.push(ms); // the first loads warm the caches
  }
  console.log(`main page mount to first frame: median ${median(firstRender).toFixed(1)} ms over ${firstRender.length} loads`);
} finally {
  await browser.close();
  await platform.stop();
}
