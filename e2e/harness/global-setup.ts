// Safety net for the whole run: every test file records the process groups it starts and keeps its
// files under one run folder; whatever is still alive when the run ends (a worker killed mid-file)
// is killed here, and the folder goes.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export default async function setup(): Promise<() => Promise<void>> {
  const dir = await mkdtemp(join(tmpdir(), 'qelt-e2e-run-'));
  const file = join(dir, 'pgids');
  process.env.QELT_E2E_PGIDS = file;
  process.env.QELT_E2E_RUN_DIR = dir;
  return async () => {
    const groups = (await readFile(file, 'utf8').catch(() => '')).split('\n').filter(Boolean).map(Number);
    for (const pgid of groups) {
      try {
        process.kill(-pgid, 'SIGKILL');
      } catch {
        // Ended normally.
      }
    }
    await rm(dir, { recursive: true, force: true });
  };
}
