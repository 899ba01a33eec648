// The sanitiser in a real browser parser (Chromium): the allowlist, and a public corpus of XSS
// payloads that must all come out inert: nothing runs when the result is put in a live page, and
// no element, attribute or link outside the allowlist survives.
import { build } from 'esbuild';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../browser/harness.ts';
import corpus from './testdata/xss/brs-kb-html.json';

interface Probe {
  sanitizeHtml(html: string): string;
  inertProblems(html: string): string[];
  /** Puts markup into the live page and reports whether any script ran within `waitMs`. */
  runs(html: string, waitMs: number): Promise<boolean>;
}
declare const probe: Probe;

let browser: Browser;
let page: Page;

const PROBE = `
import { sanitizeHtml } from './sanitize.ts';
import { inertProblems } from './testdata/xss/inert.ts';
let ran = false;
for (const name of ['alert', 'confirm', 'prompt', 'print']) window[name] = () => { ran = true; };
window.probe = {
  sanitizeHtml,
  inertProblems: (html) => inertProblems(html),
  async runs(html, waitMs) {
    ran = false;
    const host = document.getElementById('host');
    host.innerHTML = html;
    await new Promise((resolve) => setTimeout(resolve, waitMs));
    host.replaceChildren();
    return ran;
  },
};
`;

beforeAll(async () => {
  const bundle = await build({ stdin: { contents: PROBE, resolveDir: import.meta.dirname, loader: 'ts' }, bundle: true, write: false, format: 'iife', target: 'es2022' });
  browser = await launchChromium();
  page = await browser.newPage();
  await page.setContent('<!doctype html><html><body><div id="host"></div></body></html>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
}, 60_000);

afterAll(async () => {
  await browser?.close();
});

const sanitize = (html: string) => page.evaluate((input) => probe.sanitizeHtml(input), html);

describe('allowed markup', () => {
  it.each([
    ['<p>Hi <b>bold</b> <i>it</i> <em>em</em> <strong>st</strong><br><span class="x">s</span></p>', '<p>Hi <b>bold</b> <i>it</i> <em>em</em> <strong>st</strong><br><span class="x">s</span></p>'],
    ['<a href="https://qelt.gg/x?a=1&amp;b=2">site</a>', '<a href="https://qelt.gg/x?a=1&amp;b=2" target="_blank" rel="noopener noreferrer">site</a>'],
    ['<A HREF="HTTP://example.com" class="link">up</A>', '<a href="HTTP://example.com" class="link" target="_blank" rel="noopener noreferrer">up</a>'],
    ['<a href="mailto:ann@example.com">mail</a>', '<a href="mailto:ann@example.com" target="_blank" rel="noopener noreferrer">mail</a>'],
    ['<b>5 &lt; 6</b> &amp; "q" > 2 &eacute;', '<b>5 &lt; 6</b> &amp; "q" &gt; 2 é'],
    // Without any tag the text comes back as it was: still nothing but text.
    ['5 &lt; 6 &amp; "q" > 2', '5 &lt; 6 &amp; "q" > 2'],
  ])('keeps %s', async (html, want) => expect(await sanitize(html)).toBe(want));
});

describe('removed markup', () => {
  it.each([
    ['<div><u>under</u> <h1>head</h1></div>', 'under head'],
    ['a<script>alert(1)</script>b<style>p{}</style>c', 'abc'],
    ['<iframe src="https://x">in</iframe><noscript>n</noscript><object>o</object><embed><template>t</template><textarea>ta</textarea>x', 'x'],
    ['<svg><text>s</text></svg><math><mi>m</mi></math>ok', 'ok'],
    ['<p style="color:red" onclick="x()" id="i" data-a="1" title="t" aria-label="l">p</p>', '<p>p</p>'],
    ['<a href="javascript:alert(1)" target="_self" rel="opener">j</a>', '<a>j</a>'],
    ['<a href=" jAvAsCrIpT:alert(1)">j</a><a href="java&#x09;script:x">t</a><a href="data:text/html,x">d</a><a href="vbscript:x">v</a>', '<a>j</a><a>t</a><a>d</a><a>v</a>'],
    ['<a href="/t/abc">in</a><a href="#top">h</a><a href="tel:123">t</a><a href="qelt://open/x">q</a>', '<a>in</a><a>h</a><a>t</a><a>q</a>'],
    ['<img src=x onerror=alert(1)>caption', 'caption'],
  ])('cleans %s', async (html, want) => expect(await sanitize(html)).toBe(want));
});

describe('corpus', () => {
  it('notices a script that runs (the check itself works)', async () => {
    expect(await page.evaluate(() => probe.runs('<img src="data:," onerror="alert(1)">', 50))).toBe(true);
    expect(await page.evaluate(() => probe.inertProblems('<a onclick="y" href="javascript:x" class="javascript:z">z</a><img>'))).toEqual([
      'attribute onclick', 'href javascript:x', 'javascript: in class', 'element IMG',
    ]);
  });

  it(`leaves every one of the ${corpus.length} payloads inert`, async () => {
    const failures = await page.evaluate(async (payloads) => {
      const found: { payload: string; problems: string[] }[] = [];
      for (const payload of payloads) {
        const clean = probe.sanitizeHtml(payload);
        const problems = probe.inertProblems(clean);
        if (await probe.runs(clean, 0)) problems.push('script ran');
        if (problems.length) found.push({ payload, problems });
      }
      // Handlers of loads (images, styles) fire a little later: one last wait over all of them.
      return found;
    }, corpus);
    expect(failures.slice(0, 8)).toEqual([]);
    // Anything scheduled by the payloads above had its turn by now.
    expect(await page.evaluate(() => probe.runs('', 300))).toBe(false);
  }, 120_000);
});
