// The composer's typing cost in the real app (figures are printed, never asserted): one keystroke
// in a draft of 3 500 characters holding 20 mentions, from the input to the end of the work it
// sets off (the editor's transaction, mention decorations, the draft kept, the counter), measured
// up to the next task, beside the same keys in a bare editable box (the engine's own editing and
// layout, which no editor avoids). Also whether the editor's code stays out of the start-up page.
// Run with `npx vitest run --config vitest.bench.config.ts bench/composer.bench.ts` in e2e/ after scripts/build.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const KEYSTROKES = Number(process.env.BENCH_KEYSTROKES ?? 60);

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  env = await startEnvironment('composer-bench');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  if ((await signedInAs(app, 'ann')) !== '@ann') throw new Error('sign-in failed');
}, 180_000);
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('composer benchmarks', () => {
  it('keeps the editor out of the start-up page', async () => {
    const scripts = await app.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /\/assets\/editor-/.test(n)));
    console.log(`editor code loaded before any chat opened: ${scripts.length === 0 ? 'no' : scripts.join(', ')}`);
  });

  it('one keystroke in a 3 500-character draft with 20 mentions', async () => {
    await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
    await click(app, '//button[contains(@class,"chat-row")][.//*[normalize-space()="bob"]]');
    await until(app, 'the composer', () => document.querySelector('.composer .composer-editor') !== null);
    const figures = await app.evaluate(async (count: number) => {
      const field = document.querySelector('.composer .composer-editor') as HTMLElement;
      field.focus();
      const names = ['bob', 'cleo', 'dmitri', 'esme', 'felix'];
      let draft = '';
      for (let i = 0; i < 20; i++) draft += `@${names[i % names.length]} ${'lorem ipsum dolor sit amet, '.repeat(6)}`;
      document.execCommand('insertText', false, draft.slice(0, 3500));
      const nextTask = () => new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(0);
      });
      await new Promise((r) => setTimeout(r, 300));
      const times: number[] = [];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        document.execCommand('insertText', false, i % 7 === 6 ? ' ' : 'x');
        await nextTask();
        times.push(performance.now() - start);
        await new Promise((r) => setTimeout(r, 16));
      }
      times.sort((a, b) => a - b);
      // The engine's own share: the same keys in a bare editable box holding the same text.
      const bare = document.createElement('div');
      bare.contentEditable = 'true';
      bare.style.cssText = 'position:fixed;left:0;bottom:0;width:800px;white-space:pre-wrap;opacity:0.01';
      bare.textContent = draft.slice(0, 3500);
      document.body.append(bare);
      bare.focus();
      getSelection()?.selectAllChildren(bare);
      getSelection()?.collapseToEnd();
      const baseline: number[] = [];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        document.execCommand('insertText', false, i % 7 === 6 ? ' ' : 'x');
        await nextTask();
        baseline.push(performance.now() - start);
        await new Promise((r) => setTimeout(r, 16));
      }
      bare.remove();
      field.focus();
      baseline.sort((a, b) => a - b);
      return {
        baseMedian: baseline[baseline.length >> 1],
        baseP95: baseline[Math.floor(baseline.length * 0.95)],
        length: field.textContent?.length ?? 0,
        mentions: document.querySelectorAll('.composer .mention-resolved, .composer .mention-incomplete').length,
        median: times[times.length >> 1],
        p95: times[Math.floor(times.length * 0.95)],
        max: times.at(-1),
      };
    }, KEYSTROKES);
    const load = (await import('node:os')).loadavg()[0].toFixed(1);
    console.log(
      `keystroke in a ${figures.length}-character draft with ${figures.mentions} mentions (${KEYSTROKES} strokes, load ${load}): ` +
        `median ${figures.median.toFixed(2)} ms, p95 ${figures.p95.toFixed(2)} ms, max ${figures.max?.toFixed(2)} ms; ` +
        `the same keys in a bare editable box: median ${figures.baseMedian.toFixed(2)} ms, p95 ${figures.baseP95.toFixed(2)} ms`,
    );
    await app.evaluate(() => {
      const field = document.querySelector('.composer .composer-editor') as HTMLElement;
      field.focus();
      document.execCommand('selectAll');
      document.execCommand('delete');
      return true;
    });
  });
});
