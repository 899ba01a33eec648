import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { RunningPlatform } from '../src/app.ts';
import { start } from './helpers.ts';

let p: RunningPlatform;
let root: string;
beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'dev-platform-static-'));
  mkdirSync(join(root, 'dist/assets'), { recursive: true });
  writeFileSync(join(root, 'dist/index.html'), '<!doctype html><title>QELT</title>');
  writeFileSync(join(root, 'dist/toast-overlay.html'), '<!doctype html><title>QELT Notifications</title>');
  writeFileSync(join(root, 'dist/assets/app.js'), 'console.log(1)');
  writeFileSync(join(root, 'secret.txt'), 'outside');
  p = await start({ seed: false, staticDir: join(root, 'dist') });
});
afterAll(async () => {
  await p.close();
  rmSync(root, { recursive: true, force: true });
});

it.each([
  ['/', 200, 'text/html; charset=utf-8', 'QELT</title>'],
  ['/toast-overlay.html', 200, 'text/html; charset=utf-8', 'QELT Notifications'],
  ['/assets/app.js', 200, 'text/javascript; charset=utf-8', 'console.log(1)'],
  ['/messages/123', 200, 'text/html; charset=utf-8', 'QELT</title>'],
  ['/assets/missing.js', 404, 'text/plain; charset=utf-8', 'Not found'],
  ['/%2e%2e/secret.txt', 404, 'text/plain; charset=utf-8', 'Not found'],
  ['/..%2fsecret.txt', 404, 'text/plain; charset=utf-8', 'Not found'],
])('GET %s', async (path, status, type, body) => {
  const res = await fetch(p.url + path);
  expect(res.status).toBe(status);
  expect(res.headers.get('content-type')).toBe(type);
  expect(await res.text()).toContain(body);
});
