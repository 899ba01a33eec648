// The rich message composer on the real app, in one launch: ann writes to bob with formatting, a
// mention picked from the suggestions and an emoji completed from its shortcode; attaches a picture
// that bob then receives; sends a GIF found by search and a drawing made with the keyboard and the
// mouse; hits the length limit; and finds her draft again after switching chats
// and reloading. Screenshots with the suggestion list, the emoji, sticker and GIF pickers and the drawing editor open land in
// e2e/logs/composer-screens/.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'composer-screens');
const FIELD = '.composer .composer-editor';
const timeout = 120_000;

let env: Environment;
let app: Desktop;
let chatId: string;

const act = (body: Record<string, unknown>) => devAct(env.platformUrl, body) as Promise<any>;
const press = (...keys: string[]) => app.browser.keys(keys);
const type = async (text: string) => (await app.browser.$(FIELD)).addValue(text);
/** Ann's newest message that passes `ok` (bob's demo answers may land after it). */
const annsNewest = (ok: (m: any) => boolean): Promise<any> =>
  eventually(async () => ((await act({ as: 'bob', op: 'listChatMessages', args: { chat: chatId, limit: 10 } })).messages as any[]).filter(ok).at(-1), Boolean);
const settled = () => app.evaluate(() => new Promise<boolean>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));

async function openChat(name: string) {
  await click(app, `//button[contains(@class,"chat-row")][.//*[normalize-space()="${name}"]]`);
  await until(app, 'the composer', () => document.querySelector('.composer .composer-editor') !== null);
}

async function clearComposer() {
  await click(app, FIELD);
  await press('Control', 'a');
  await press('Backspace');
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('composer');
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
  await click(app, '//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="Messages"]]');
  await openChat('bob');
  chatId = await app.evaluate(() => localStorage.getItem('currentPath')!.split('/').pop()!);
});
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('writing a message', () => {
  it('sends bold text, a picked mention and a completed emoji; the chat shows them formatted', { timeout }, async () => {
    await click(app, FIELD);
    await type('Hello ');
    await press('Control', 'b');
    await type('world');
    await press('Control', 'b');
    await type(' @bob');
    const names = await until(app, 'the user suggestions', () => {
      const options = [...document.querySelectorAll('.suggestions [role="option"]')].map((o) => o.textContent ?? '');
      return options.length ? options : null;
    });
    expect(names!.some((n) => n.includes('@bob'))).toBe(true);
    await press('Enter');
    await until(app, 'the picked mention', () => document.querySelector('.composer .composer-editor')?.textContent?.includes('@bob ') ?? false);
    await type(':grinn');
    await until(app, 'the emoji suggestions', () => document.querySelector('.suggestions [role="option"]')?.textContent?.includes(':grinning:') ?? false);
    await press('Enter');
    await press('Enter');

    const stored = await annsNewest((m) => m.content?.includes('world'));
    expect(stored.content).toContain('<strong>world</strong>');
    expect(stored.content).toContain('<a href="/@bob" class="mention">@bob</a>');
    expect(stored.content).toContain('😀');
    const shown = await until(app, 'the formatted message', () => {
      const body = [...document.querySelectorAll('.message .message-text.rich')].at(-1);
      return body?.querySelector('strong') ? { bold: body.querySelector('strong')?.textContent, mention: body.querySelector('a.mention')?.getAttribute('href'), emoji: body.querySelector('img.emoji')?.getAttribute('src') } : null;
    });
    expect(shown).toEqual({ bold: 'world', mention: '/@bob', emoji: expect.stringContaining('/emoji/1f600') });
    // The composer starts empty and keeps the focus.
    expect(await app.evaluate(() => document.activeElement?.matches('.composer .composer-editor') && document.activeElement.textContent === '')).toBe(true);
  });

  it('attaches a picture, shows it uploading, sends it, and bob receives the file from the image host', { timeout }, async () => {
    // A real PNG, dropped on the composer as a file from the desktop would be.
    await app.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 200;
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#3b82f6';
      g.fillRect(0, 0, 320, 200);
      g.fillStyle = '#fbbf24';
      g.fillRect(40, 40, 120, 120);
      const blob = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), 'image/png'));
      const data = new DataTransfer();
      data.items.add(new File([blob], 'square.png', { type: 'image/png' }));
      const target = document.querySelector('.composer')!;
      target.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      return true;
    });
    await until(app, 'the attachment', () => document.querySelector('.composer .attachment') !== null);
    await until(app, 'the upload to finish', () => {
      const item = document.querySelector('.composer .attachment');
      return item !== null && item.querySelector('[role="status"], [role="alert"]') === null;
    });
    expect(await app.evaluate(() => document.querySelector('.composer .attachment img')?.getAttribute('src'))).toContain('/img/');
    await click(app, '.composer .send');

    const stored = await annsNewest((m) => (m.attachments?.length ?? 0) > 0);
    expect(stored.content).toBe('');
    // What bob's app would load: the picture from the local image host.
    const served = await fetch(`${env.platformUrl}/img/dev/${stored.attachments[0]}/morwenprofile`);
    expect(served.status).toBe(200);
    expect(served.headers.get('content-type')).toMatch(/^image\//);
    const picture = await until(app, 'the picture in the chat', () => {
      const img = [...document.querySelectorAll('.message .attachments img')].at(-1) as HTMLImageElement | undefined;
      return img?.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;
    });
    expect(picture).toContain(`/img/dev/${stored.attachments[0]}/`);
  });

  it('shows a file that only claims to be a PNG as failed with Retry, and sends nothing until it is removed', { timeout }, async () => {
    await app.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>'], 'fake.png', { type: 'image/png' }));
      const target = document.querySelector('.composer')!;
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      return true;
    });
    await until(app, 'the failed upload', () => document.querySelector('.composer .attachment.failed [role="alert"]')?.textContent?.includes('Upload failed') ?? false);
    expect(await app.evaluate(() => (document.querySelector('.composer .send') as HTMLButtonElement).disabled)).toBe(true);
    expect(await app.evaluate(() => document.querySelector('.composer .attachment .retry')?.textContent)).toBe('Retry');
    await click(app, '.composer .attachment button[aria-label="Remove attachment"]');
    await until(app, 'no attachment', () => document.querySelector('.composer .attachment') === null);
  });

  it('sends a sticker from the picker; it shows as its picture', { timeout }, async () => {
    await click(app, '.composer button[aria-label="Send sticker"]');
    await until(app, 'the stickers', () => document.querySelectorAll('.sticker-picker .grid button').length > 0);
    // Two packs: tabs; the second pack's stickers replace the first's.
    expect(await app.evaluate(() => document.querySelectorAll('.sticker-picker [role="tab"]').length)).toBe(2);
    await click(app, '.sticker-picker [role="tab"]:nth-child(2)');
    await until(app, 'the second pack', () => document.querySelector('.sticker-picker .grid button')?.getAttribute('aria-label') === 'gg');
    await click(app, '.sticker-picker .grid button[aria-label="wow"]');
    const stored = await annsNewest((m) => m.messageType === 'sticker');
    expect(stored).toMatchObject({ content: 'wow', metadata: { stickerName: 'wow' } });
    const shown = await until(app, 'the sticker in the chat', () => {
      const img = [...document.querySelectorAll('.message img.sticker')].at(-1) as HTMLImageElement | undefined;
      return img?.complete && img.naturalWidth > 0 ? img.alt : null;
    });
    expect(shown).toBe('wow');
    expect(await app.evaluate(() => document.querySelector('.sticker-picker'))).toBeNull();
  });

  it('searches GIFs, picks one with the keyboard, and sends it as an animated picture', { timeout }, async () => {
    const before = BigInt((await annsNewest(() => true)).id);
    await click(app, '.composer button[aria-label="Add GIF"]');
    const trending = await until(app, 'the trending GIFs', () => {
      const labels = [...document.querySelectorAll('.gif-picker .grid button')].map((b) => b.getAttribute('aria-label'));
      return labels.length ? labels : null;
    });
    expect(trending).toContain('Mandelbrot zoom');
    // The service lists an advertisement too; the picker leaves it out.
    expect(trending).not.toContain('Sponsored');
    await (await app.browser.$('.gif-picker .search')).addValue('mandel');
    await until(app, 'the search answer', () => {
      const labels = [...document.querySelectorAll('.gif-picker .grid button')].map((b) => b.getAttribute('aria-label'));
      return labels.length === 1 && labels[0] === 'Mandelbrot zoom';
    });
    await press('ArrowDown');
    expect(await app.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Mandelbrot zoom');
    await press('Enter');
    await until(app, 'the GIF uploaded', () => {
      const item = document.querySelector('.composer .attachment');
      return item !== null && item.querySelector('[role="status"], [role="alert"]') === null && document.querySelector('.gif-picker') === null;
    });
    await click(app, '.composer .send');

    const stored = await annsNewest((m) => BigInt(m.id) > before && (m.attachments?.length ?? 0) > 0);
    const served = await fetch(`${env.platformUrl}/img/dev/${stored.attachments[0]}/morwenprofile`);
    expect(served.headers.get('content-type')).toBe('image/gif');
    expect(Buffer.from(await served.arrayBuffer()).subarray(0, 6).toString('latin1')).toBe('GIF89a');
    await until(app, 'the GIF in the chat', (id: string) => {
      const img = [...document.querySelectorAll<HTMLImageElement>('.message img')].find((i) => i.getAttribute('src')?.includes(id));
      return (img?.complete && img.naturalWidth > 0) ?? false;
    }, stored.attachments[0]);
  });

  it('draws with the keyboard and the mouse, re-edits the drawing, and sends it as a picture', { timeout }, async () => {
    const before = BigInt((await annsNewest(() => true)).id);
    const inked = () =>
      app.evaluate(() => {
        const layer = document.querySelector<HTMLCanvasElement>('.drawing-dialog canvas.layer')!;
        const pixels = layer.getContext('2d')!.getImageData(0, 0, layer.width, layer.height).data;
        let count = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) count++;
        return count;
      });
    await click(app, '.composer button[aria-label="Draw a picture"]');
    await until(app, 'the drawing area focused', () => document.activeElement?.matches('.drawing-dialog [role="application"]') ?? false);
    // Keyboard: the rectangle tool, put down, five steps right and three down, lift.
    await press('r');
    await press(' ');
    for (let i = 0; i < 5; i++) await press('ArrowRight');
    for (let i = 0; i < 3; i++) await press('ArrowDown');
    await press(' ');
    await settled();
    const afterKeys = await inked();
    expect(afterKeys).toBeGreaterThan(0);
    // Mouse: a pen stroke across the canvas.
    await press('p');
    const canvas = await app.browser.$('.drawing-dialog canvas.layer');
    await app.browser.action('pointer').move({ origin: canvas, x: -120, y: -60 }).down({ button: 0 }).move({ origin: canvas, x: 60, y: 40, duration: 100 }).move({ origin: canvas, x: 140, y: -30, duration: 100 }).up({ button: 0 }).perform();
    await settled();
    expect(await inked()).toBeGreaterThan(afterKeys);
    // Undo takes the stroke away again; redo brings it back.
    await press('Control', 'z');
    await settled();
    expect(await inked()).toBe(afterKeys);
    await click(app, '//div[contains(@class,"drawing-dialog")]//button[normalize-space()="Redo"]');
    await click(app, '//div[contains(@class,"drawing-dialog")]//button[normalize-space()="Done"]');
    const first = await until(app, 'the drawing uploaded', () => {
      const items = document.querySelectorAll('.composer .attachment');
      const img = items[0]?.querySelector('img');
      return items.length === 1 && !items[0].querySelector('[role="status"]') && img?.getAttribute('src')?.includes('/img/') ? img.getAttribute('src') : null;
    });
    // Re-editing replaces the attachment once the edit is uploaded.
    await click(app, '.composer .attachment button[aria-label="Edit attachment"]');
    await until(app, 'the drawing area focused', () => document.activeElement?.matches('.drawing-dialog [role="application"]') ?? false);
    await press(' ');
    await press('ArrowLeft');
    await press(' ');
    await click(app, '//div[contains(@class,"drawing-dialog")]//button[normalize-space()="Done"]');
    await until(app, 'the edit in place of the drawing', (before: string) => {
      const items = document.querySelectorAll('.composer .attachment');
      const src = items[0]?.querySelector('img')?.getAttribute('src');
      return items.length === 1 && !items[0].querySelector('[role="status"]') && src?.includes('/img/') === true && src !== before;
    }, first!);
    await click(app, '.composer .send');
    const stored = await annsNewest((m) => BigInt(m.id) > before && (m.attachments?.length ?? 0) > 0);
    expect(stored.attachments).toHaveLength(1);
    const served = await fetch(`${env.platformUrl}/img/dev/${stored.attachments[0]}/morwenprofile`);
    expect(served.headers.get('content-type')).toBe('image/png');
  });

  it('shows the counter from 3 001 characters, refuses HTML over 2 000 with a note, and text above 4 000', { timeout }, async () => {
    await click(app, FIELD);
    // The size of the HTML is checked a moment after typing, hence the wait.
    const state = (count: number) =>
      app.evaluate((n: number) => {
        document.execCommand('insertText', false, 'x'.repeat(n));
        return new Promise<{ counter: string | null; over: boolean; disabled: boolean; note: string }>((done) =>
          setTimeout(() =>
            requestAnimationFrame(() => {
              const counter = document.querySelector('.composer .counter');
              done({
                counter: counter?.textContent ?? null,
                over: counter?.classList.contains('over') ?? false,
                disabled: (document.querySelector('.composer .send') as HTMLButtonElement).disabled,
                note: document.querySelector('.composer .too-long')?.textContent ?? '',
              });
            }),
          300),
        );
      }, count);
    const note = 'This message is too long to send. Shorten it or split it in two.';
    // One paragraph: `<p>` and `</p>` around the text.
    expect(await state(1993)).toEqual({ counter: null, over: false, disabled: false, note: '' });
    expect(await state(1)).toEqual({ counter: null, over: false, disabled: true, note });
    await press('Enter');
    await new Promise((r) => setTimeout(r, 500));
    expect(await app.evaluate(() => document.querySelector('.composer .composer-editor')?.textContent?.length)).toBe(1994);
    expect(await state(1006)).toEqual({ counter: null, over: false, disabled: true, note });
    expect(await state(1)).toEqual({ counter: '3001/4000', over: false, disabled: true, note });
    expect(await state(1000)).toEqual({ counter: '4001/4000', over: true, disabled: true, note });
    await press('Enter');
    await settled();
    await new Promise((r) => setTimeout(r, 500));
    const long = (await act({ as: 'bob', op: 'listChatMessages', args: { chat: chatId, limit: 10 } })).messages.filter((m: any) => (m.content?.length ?? 0) > 1900);
    expect(long).toEqual([]);
    await clearComposer();
  });

  it('keeps a draft across switching chats and a reload', { timeout }, async () => {
    await click(app, FIELD);
    await type('a draft for bob');
    await openChat('cleo');
    expect(await app.evaluate(() => document.querySelector('.composer .composer-editor')?.textContent)).toBe('');
    await openChat('bob');
    await until(app, 'the draft back', () => document.querySelector('.composer .composer-editor')?.textContent === 'a draft for bob');
    await app.evaluate(() => setTimeout(() => location.reload(), 0));
    await until(app, 'the draft after a reload', () => document.querySelector('.composer .composer-editor')?.textContent === 'a draft for bob');
    await clearComposer();
  });
});

describe('the composer looks right', () => {
  it('passes axe and is captured with the suggestions, the emoji picker and the sticker picker open, light and dark', { timeout }, async () => {
    for (const [theme, mode] of LOOK_THEMES) {
      await reloadInTheme(app, theme, mode);
      await until(app, 'the composer after reload', () => document.querySelector('.composer .composer-editor') !== null && document.querySelectorAll('.message').length > 3);
      await clearComposer();
      await type('Look at **this**, @cle');
      await type('o');
      await until(app, 'the user suggestions', () => document.querySelectorAll('.suggestions [role="option"]').length > 0);
      await settled();
      await saveScreenshot(app, join(SHOTS, `suggestions-${mode}.png`));
      expect(await axeFindings(app, '.composer'), `axe on the composer with suggestions (${mode})`).toEqual([]);
      await press('Escape');
      await click(app, `.composer button[aria-label="Add emoji"]`);
      await until(app, 'the emoji grid', () => document.querySelectorAll('.emoji-picker .grid button').length > 20);
      await new Promise((r) => setTimeout(r, 500));
      await saveScreenshot(app, join(SHOTS, `emoji-${mode}.png`));
      expect(await axeFindings(app, '.composer'), `axe on the composer with the emoji picker (${mode})`).toEqual([]);
      await press('Escape');
      await click(app, '.composer button[aria-label="Send sticker"]');
      await until(app, 'the stickers', () => [...document.querySelectorAll<HTMLImageElement>('.sticker-picker .grid img')].some((img) => img.complete && img.naturalWidth > 0));
      await settled();
      await saveScreenshot(app, join(SHOTS, `stickers-${mode}.png`));
      expect(await axeFindings(app, '.composer'), `axe on the composer with the sticker picker (${mode})`).toEqual([]);
      await press('Escape');
      await click(app, '.composer button[aria-label="Add GIF"]');
      await until(app, 'the GIF stills', () => {
        const imgs = [...document.querySelectorAll<HTMLImageElement>('.gif-picker .grid img')];
        return imgs.length > 6 && imgs.slice(0, 6).every((img) => img.complete && img.naturalWidth > 0);
      });
      await settled();
      await saveScreenshot(app, join(SHOTS, `gifs-${mode}.png`));
      expect(await axeFindings(app, '.composer'), `axe on the composer with the GIF picker (${mode})`).toEqual([]);
      await press('Escape');
      await click(app, '.composer button[aria-label="Draw a picture"]');
      await until(app, 'the drawing area focused', () => document.activeElement?.matches('.drawing-dialog [role="application"]') ?? false);
      await press('o');
      await press(' ');
      for (let i = 0; i < 6; i++) await press('ArrowRight');
      for (let i = 0; i < 4; i++) await press('ArrowDown');
      await press(' ');
      await settled();
      await saveScreenshot(app, join(SHOTS, `drawing-${mode}.png`));
      expect(await axeFindings(app, '.drawing-dialog'), `axe on the drawing editor (${mode})`).toEqual([]);
      await press('Escape');
      await clearComposer();
      await app.evaluate(() => document.execCommand('insertText', false, 'x'.repeat(2100)));
      await until(app, 'the too-long note', () => (document.querySelector('.composer .too-long')?.textContent ?? '') !== '');
      await settled();
      await saveScreenshot(app, join(SHOTS, `too-long-${mode}.png`));
      expect(await axeFindings(app, '.composer'), `axe on the composer with the too-long note (${mode})`).toEqual([]);
      await clearComposer();
    }
  });
});
