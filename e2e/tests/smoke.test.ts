// The packaged app as a user gets it: pages from the embedded table under the content policy, the
// command bridge with its refusals, and a window close that leaves the process in the tray.
import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { pidsWithArgument, waitFor } from '../harness/processes.ts';

let env: Environment;
let app: Desktop;

beforeAll(async () => {
  env = await startEnvironment('smoke');
  app = await env.launch();
});
afterAll(async () => env?.close());

/** Reads a path of the app's origin from inside the page. */
async function get(path: string): Promise<{ status: number; type: string | null; policy: string | null; body: string }> {
  return app.evaluate(async (path: string) => {
    const response = await fetch(path);
    return {
      status: response.status,
      type: response.headers.get('content-type'),
      policy: response.headers.get('content-security-policy'),
      body: await response.text(),
    };
  }, path);
}

// Every HTML response carries a fresh nonce; the rest of the page is the same each time.
const withoutNonces = (html: string) => html.replace(/nonce="[^"]*"/g, 'nonce=""');

describe('pages', () => {
  it('serves the main page from the app origin and mounts the root', async () => {
    const page = await app.evaluate(() => ({
      href: document.location.href,
      title: document.title,
      mounted: document.querySelector('#app')?.childElementCount ?? 0,
    }));
    expect(page.href).toBe('app://localhost/index.html');
    expect(page.title).toBe('QELT');
    expect(page.mounted).toBeGreaterThan(0);
  });

  it.each(['/', '/chats/42', '/settings/display', '/assets/no-such-file.js'])(
    'answers %s with the index page',
    async (path) => {
      const index = await get('/index.html');
      const answer = await get(path);
      expect(answer.status).toBe(200);
      expect(answer.type).toMatch(/^text\/html/);
      expect(withoutNonces(answer.body)).toBe(withoutNonces(index.body));
    },
  );

  it('serves the overlay page as itself, not the index', async () => {
    const [index, overlay] = [await get('/index.html'), await get('/toast-overlay.html')];
    expect(overlay.status).toBe(200);
    expect(withoutNonces(overlay.body)).not.toBe(withoutNonces(index.body));
  });
});

describe('content policy', () => {
  it('comes with every HTML page and admits the configured platform', async () => {
    const { policy } = await get('/index.html');
    expect(policy).toBeTruthy();
    const directives = new Map(
      policy!.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...sources]) => [name, sources] as const),
    );
    expect([...directives.keys()]).toEqual([
      'default-src', 'img-src', 'connect-src', 'style-src', 'script-src', 'media-src', 'font-src',
      'base-uri', 'form-action', 'object-src',
    ]);
    for (const name of ['base-uri', 'form-action', 'object-src']) expect(directives.get(name)).toEqual(["'none'"]);
    expect(directives.get('script-src')).not.toContain("'unsafe-eval'");
    expect(policy).not.toMatch(/\*\.r2\.dev/);
    // The platform origin reached the app through the driver's environment.
    const ws = env.platformUrl.replace(/^http/, 'ws');
    expect(directives.get('connect-src')).toEqual(expect.arrayContaining([env.platformUrl, ws]));
    expect(directives.get('script-src')).toContain("'self'");
    expect(directives.get('script-src')!.some((s) => s.startsWith("'nonce-"))).toBe(true);
  });

  it('gives each response its own nonce', async () => {
    const [a, b] = [await get('/index.html'), await get('/index.html')];
    const nonce = (p: string | null) => /'nonce-([^']+)'/.exec(p ?? '')?.[1];
    expect(nonce(a.policy)).toBeTruthy();
    expect(nonce(a.policy)).not.toBe(nonce(b.policy));
  });

  describe('with another origin on this machine', () => {
    let other: Server;
    let otherUrl: string;
    let requests = 0;
    beforeAll(async () => {
      // Open to every origin, so only the page's own policy can keep the page out.
      other = createServer((_req, res) => {
        requests++;
        res.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('reached');
      });
      await new Promise<void>((r) => other.listen(0, '127.0.0.1', r));
      otherUrl = `http://127.0.0.1:${(other.address() as { port: number }).port}/`;
    });
    afterAll(() => new Promise<void>((r) => other.close(() => r())));

    const pageFetch = (url: string) =>
      app.evaluate(async (u: string) => {
        try {
          return `${(await fetch(u)).status}`;
        } catch (err) {
          return `failed: ${err}`;
        }
      }, url);

    it('lets the page reach the configured platform and nothing else', async () => {
      expect(await pageFetch(`${env.platformUrl}/dev/mailbox`)).toBe('200');
      expect(await pageFetch(otherUrl)).toMatch(/^failed/);
      expect(requests).toBe(0);
    });
  });

  it('blocks an inline script that has no nonce', async () => {
    const ran = await app.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__e2eInline = true;';
      document.head.append(script);
      await new Promise((r) => setTimeout(r, 50));
      return (window as any).__e2eInline === true;
    });
    expect(ran).toBe(false);
  });
});

describe('commands', () => {
  it.each([
    ['no_such_command', 'command no_such_command not found'],
    // Names match exactly: a host command in other letter case is not one.
    ['Get_Session', 'command Get_Session not found'],
  ])('rejects %s with the shell text', async (command, text) => {
    expect(await app.invoke(command)).toEqual({ ok: false, error: text });
  });

  it.each([
    ['plugin:fs|remove', { path: '/tmp/x' }, 'fs.remove not allowed on window "main"'],
    ['plugin:shell|execute', { program: 'sh' }, 'shell.execute not allowed on window "main"'],
  ])('refuses %s, which main is not granted', async (command, args, text) => {
    expect(await app.invoke(command, args)).toEqual({ ok: false, error: text });
  });

  it('lets main use the window commands it is granted', async () => {
    expect(await app.invoke('plugin:window|hide', { label: 'main' })).toEqual({ ok: true, value: null });
    expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: false });
    await waitFor('main window still mapped', async () => ((await env.visibleWindows('QELT')).length === 0 ? true : undefined));
    expect(await app.invoke('plugin:window|show', { label: 'main' })).toEqual({ ok: true, value: null });
    expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true });
    await waitFor('main window not mapped again', async () => ((await env.visibleWindows('QELT')).length === 1 ? true : undefined));
  });

  it('answers host commands from the main page', async () => {
    expect(await app.invoke('get_session')).toEqual({ ok: true, value: null });
  });

  it('keeps the window key out of the page globals', async () => {
    expect(await app.evaluate(() => Object.getOwnPropertyNames((window as any).__QELT_INTERNALS__))).toEqual(['dispatch']);
  });
});

describe('closing the main window', () => {
  it('hides it while the process lives on', async () => {
    const before = await pidsWithArgument(app.dataDir);
    expect(before).toHaveLength(1);
    await waitFor('main window never mapped', async () => ((await env.visibleWindows('QELT')).length === 1 ? true : undefined));

    expect(await app.invoke('plugin:window|close')).toEqual({ ok: true, value: null });
    expect(await app.invoke('plugin:window|is_visible')).toEqual({ ok: true, value: false });
    await waitFor('closed window still mapped', async () => ((await env.visibleWindows('QELT')).length === 0 ? true : undefined));
    // Same process, same page: the session still answers and the command bridge still works.
    expect(await pidsWithArgument(app.dataDir)).toEqual(before);
    expect(await app.browser.getUrl()).toBe('app://localhost/index.html');
    expect(await app.invoke('get_session')).toEqual({ ok: true, value: null });

    expect(await app.invoke('plugin:window|show')).toEqual({ ok: true, value: null });
    await waitFor('window not shown again', async () => ((await env.visibleWindows('QELT')).length === 1 ? true : undefined));
  });
});
