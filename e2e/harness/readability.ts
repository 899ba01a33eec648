// Readability checks on the real app: axe-core injected into the page, and the contrast of every
// visible text against the pixels actually drawn behind it (axe cannot see a canvas background).
import { readFile, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { PNG } from 'pngjs';
import type { Desktop } from './desktop.ts';

const require = createRequire(import.meta.url);
let axeSource: Promise<string> | undefined;

export interface AxeFinding {
  id: string;
  impact: string;
  nodes: string[];
}

/** axe-core's serious and critical findings inside `context` (a selector; the whole page when left out). */
export async function axeFindings(app: Desktop, context = 'html'): Promise<AxeFinding[]> {
  axeSource ??= readFile(require.resolve('axe-core/axe.min.js'), 'utf8');
  const loaded = await app.evaluate(() => typeof (window as { axe?: unknown }).axe === 'object');
  if (!loaded) await app.browser.execute(`${await axeSource};return true;`);
  return app.evaluate(async (selector: string) => {
    const axe = (window as unknown as { axe: { run(context: Element, options: object): Promise<{ violations: { id: string; impact: string; nodes: { target: string[] }[] }[] }> } }).axe;
    const result = await axe.run(document.querySelector(selector)!, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
  }, context);
}

interface TextBox {
  text: string;
  x: number;
  y: number;
  width: number;
  height: number;
  /** The text colour as drawn: RGB and its alpha after every ancestor's opacity. */
  color: [number, number, number, number];
}

const HIDE_TEXT = 'qelt-readability-hide-text';
/** Saves a screenshot for a person to look at. */
export async function saveScreenshot(app: Desktop, path: string): Promise<void> {
  await writeFile(path, Buffer.from(await app.browser.takeScreenshot(), 'base64'));
}

/**
 * Every visible text run inside `selector` (on screen, not covered, not disabled), and then the
 * same area with all text made transparent: what is left in the picture is what lies behind.
 */
async function textAndBackground(app: Desktop, selector: string): Promise<{ boxes: TextBox[]; ratio: number }> {
  const boxes = await app.evaluate((rootSelector: string) => {
    const root = document.querySelector(rootSelector);
    if (!root) return [];
    const found: TextBox[] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const parse = (css: string) => (css.match(/[\d.]+/g) ?? []).map(Number);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim() ?? '';
      const parent = node.parentElement;
      if (!text || !parent || !/[\p{L}\p{N}]/u.test(text)) continue;
      if (parent.closest('[disabled], [aria-disabled="true"], .visually-hidden, svg, script, style')) continue;
      const style = getComputedStyle(parent);
      if (style.visibility !== 'visible') continue;
      let alpha = parse(style.color)[3] ?? 1;
      for (let el: Element | null = parent; el; el = el.parentElement) alpha *= Number(getComputedStyle(el).opacity);
      if (alpha < 0.05) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) {
        if (rect.width < 2 || rect.height < 2 || rect.bottom <= 0 || rect.right <= 0 || rect.top >= innerHeight || rect.left >= innerWidth) continue;
        const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
        if (!hit || !(parent.contains(hit) || hit.contains(parent))) continue;
        const [r, g, b] = parse(style.color);
        found.push({ text: text.slice(0, 40), x: rect.left, y: rect.top, width: rect.width, height: rect.height, color: [r, g, b, alpha] });
      }
    }
    return found;
  }, selector);
  const ratio = await app.evaluate((id: string) => {
    const style = document.createElement('style');
    style.id = id;
    style.textContent = '*, *::before, *::after, *::placeholder { color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent !important; }';
    document.head.append(style);
    return new Promise<number>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(devicePixelRatio))));
  }, HIDE_TEXT);
  return { boxes, ratio };
}

const channel = (v: number) => {
  const c = v / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};
const luminance = (r: number, g: number, b: number) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);

export interface LowContrast {
  text: string;
  ratio: number;
}

/**
 * Texts inside `selector` whose contrast against the pixels behind them is below `minimum`. A text
 * is judged by the 5th-percentile ratio over its box, so a drifting background particle or an
 * anti-aliased border under a few pixels does not count, while a pale surface under the text does.
 */
export async function lowContrastTexts(app: Desktop, selector: string, minimum = 3): Promise<LowContrast[]> {
  const { boxes, ratio } = await textAndBackground(app, selector);
  let shot: PNG;
  try {
    shot = PNG.sync.read(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
  } finally {
    await app.evaluate((id: string) => document.getElementById(id)?.remove(), HIDE_TEXT);
  }
  const failures: LowContrast[] = [];
  for (const box of boxes) {
    const [tr, tg, tb, ta] = box.color;
    const ratios: number[] = [];
    const x0 = Math.max(0, Math.floor(box.x * ratio));
    const y0 = Math.max(0, Math.floor(box.y * ratio));
    const x1 = Math.min(shot.width, Math.ceil((box.x + box.width) * ratio));
    const y1 = Math.min(shot.height, Math.ceil((box.y + box.height) * ratio));
    const step = Math.max(1, Math.floor(Math.min(x1 - x0, y1 - y0) / 12));
    for (let y = y0; y < y1; y += step) {
      for (let x = x0; x < x1; x += step) {
        const at = (y * shot.width + x) * 4;
        const [br, bg, bb] = [shot.data[at], shot.data[at + 1], shot.data[at + 2]];
        // The text's own colour lands on that pixel with its opacity.
        const fg = luminance(tr * ta + br * (1 - ta), tg * ta + bg * (1 - ta), tb * ta + bb * (1 - ta));
        const back = luminance(br, bg, bb);
        ratios.push((Math.max(fg, back) + 0.05) / (Math.min(fg, back) + 0.05));
      }
    }
    if (ratios.length === 0) continue;
    ratios.sort((a, b) => a - b);
    const worst = ratios[Math.floor(ratios.length * 0.05)];
    if (worst < minimum) failures.push({ text: box.text, ratio: Math.round(worst * 100) / 100 });
  }
  return failures;
}

/** The themes the views are looked at in: one light, one dark. */
export const LOOK_THEMES = [['winter', 'light'], ['default', 'dark']] as const;

/**
 * Stores a theme and mode as the settings page would and reloads the page to draw in them. Returns once
 * the new document has loaded: a check made earlier could pass on the old page and then be cut off by
 * its unload.
 */
export async function reloadInTheme(app: Desktop, theme: string, mode: string): Promise<void> {
  await app.evaluate(
    (t: string, m: string) => {
      localStorage.setItem('theme', t);
      localStorage.setItem('mode', m);
      (window as { reloading?: boolean }).reloading = true;
      setTimeout(() => location.reload(), 0);
    },
    theme,
    mode,
  );
  const deadline = Date.now() + 20_000;
  for (;;) {
    const fresh = await app
      .evaluate(() => !(window as { reloading?: boolean }).reloading && document.readyState === 'complete')
      .catch(() => false);
    if (fresh) return;
    if (Date.now() > deadline) throw new Error(`the page did not reload in ${theme} ${mode}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
