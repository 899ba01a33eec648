// Child processes of one test file: each in its own process group, logged to a file, and all of
// them killed when the file's environment closes — or, as a last resort, when this worker exits.
import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process';
import { appendFileSync, createWriteStream, type WriteStream } from 'node:fs';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export interface Child {
  name: string;
  process: ChildProcess;
  log: string;
  /** Resolves with the exit code (or the signal's name) once the process has ended. */
  exited: Promise<number | string>;
  /** The last lines the process printed, for error messages. */
  tail(): string;
}

const live = new Set<Child>();

// Workers that die without running their hooks still take their children with them.
process.once('exit', () => {
  for (const child of live) killGroup(child, 'SIGKILL');
});

/** Where the global set-up wants process groups recorded, so that its teardown can sweep them. */
function recordGroup(pid: number): void {
  const file = process.env.QELT_E2E_PGIDS;
  if (file) appendFileSync(file, `${pid}\n`);
}

export function start(name: string, command: string, args: string[], options: SpawnOptions & { logDir: string }): Child {
  const { logDir, ...spawnOptions } = options;
  const log = join(logDir, `${name}.log`);
  const out: WriteStream = createWriteStream(log, { flags: 'a' });
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...spawnOptions, detached: true });
  const recent: string[] = [];
  const keep = (chunk: Buffer) => {
    out.write(chunk);
    recent.push(...chunk.toString('utf8').split('\n').filter(Boolean));
    if (recent.length > 40) recent.splice(0, recent.length - 40);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  const exited = new Promise<number | string>((resolve) => {
    child.once('error', (err) => {
      keep(Buffer.from(`${name}: ${err.message}\n`));
      resolve(-1);
    });
    child.once('exit', (code, signal) => resolve(code ?? signal ?? -1));
  });
  const entry: Child = { name, process: child, log, exited, tail: () => recent.join('\n') };
  if (child.pid) {
    recordGroup(child.pid);
    live.add(entry);
  }
  void exited.then(() => {
    live.delete(entry);
    out.end();
  });
  return entry;
}

function killGroup(child: Child, signal: NodeJS.Signals): void {
  if (!child.process.pid) return;
  try {
    process.kill(-child.process.pid, signal);
  } catch {
    // Already gone.
  }
}

/** Ends the process and everything it started: SIGTERM, then SIGKILL after `graceMs`. */
export async function stop(child: Child, graceMs = 3000): Promise<void> {
  killGroup(child, 'SIGTERM');
  const ended = await Promise.race([child.exited.then(() => true), sleep(graceMs).then(() => false)]);
  // The group may outlive its leader (a launched app, a bus-activated service): kill it either way.
  killGroup(child, 'SIGKILL');
  if (!ended) await Promise.race([child.exited, sleep(2000)]);
}

/** Polls `probe` until it returns a value other than undefined, or fails after `timeoutMs`. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined> | T | undefined,
  { timeoutMs = 20_000, intervalMs = 100, child }: { timeoutMs?: number; intervalMs?: number; child?: Child } = {},
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  let ended: number | string | undefined;
  void child?.exited.then((code) => (ended = code));
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (err) {
      lastError = err;
    }
    if (ended !== undefined) {
      throw new Error(`${what}: ${child!.name} exited (${ended})\n${child!.tail()}`);
    }
    if (Date.now() > deadline) {
      const detail = lastError ? ` (last error: ${String(lastError)})` : '';
      throw new Error(`${what}: gave up after ${timeoutMs} ms${detail}${child ? `\n${child.tail()}` : ''}`);
    }
    await sleep(intervalMs);
  }
}

/** Pids of processes whose command line contains `needle` as one argument. */
export async function pidsWithArgument(needle: string): Promise<number[]> {
  const pids: number[] = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = (await readFile(`/proc/${entry}/cmdline`, 'utf8')).split('\0');
      if (args.includes(needle)) pids.push(Number(entry));
    } catch {
      // Ended while we looked.
    }
  }
  return pids;
}

/** Proportional set size in MiB of the web process of the app whose data folder is `dataDir`. */
export async function webProcessMiB(dataDir: string): Promise<number> {
  const [appPid] = await pidsWithArgument(dataDir);
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const status = await readFile(`/proc/${entry}/status`, 'utf8').catch(() => '');
    if (!/^Name:\s*WebKitWebProces/m.test(status) || !new RegExp(`^PPid:\\s*${appPid}$`, 'm').test(status)) continue;
    const rollup = await readFile(`/proc/${entry}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
  }
  throw new Error('no web process found for the app');
}
