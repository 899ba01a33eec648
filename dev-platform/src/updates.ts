import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Platform } from './platform.ts';

/** Compares dotted versions numerically ("1.10.0" > "1.9.3"); a pre-release tail sorts before none. */
export function compareVersions(a: string, b: string): number {
  const split = (v: string) => {
    const [core, pre] = v.replace(/^v/, '').split('-', 2);
    return { parts: core.split('.').map((n) => Number.parseInt(n, 10) || 0), pre };
  };
  const x = split(a);
  const y = split(b);
  for (let i = 0; i < Math.max(x.parts.length, y.parts.length); i++) {
    const d = (x.parts[i] ?? 0) - (y.parts[i] ?? 0);
    if (d) return Math.sign(d);
  }
  if (x.pre === y.pre) return 0;
  if (x.pre === undefined) return 1;
  if (y.pre === undefined) return -1;
  return x.pre < y.pre ? -1 : 1;
}

/** The manifest a developer or a test put in place: set through /dev, else `update-manifest.json` in the data folder. */
export function currentManifest(platform: Platform): Record<string, unknown> | undefined {
  if (platform.updateManifest) return platform.updateManifest;
  if (platform.config.memory) return undefined;
  const file = join(platform.config.dataDir, 'update-manifest.json');
  if (!existsSync(file)) return undefined;
  try {
    return JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>;
  } catch (err) {
    console.error(`unreadable ${file}:`, err);
    return undefined;
  }
}

/** The update check's answer: the manifest when it offers a newer version than `current`, else nothing (204). */
export function updateFor(platform: Platform, current: string): Record<string, unknown> | undefined {
  const manifest = currentManifest(platform);
  if (!manifest || typeof manifest.version !== 'string') return undefined;
  return compareVersions(manifest.version, current) > 0 ? manifest : undefined;
}
