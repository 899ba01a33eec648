import { fork, type ChildProcess } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { paintLogo, paintPortrait, type Look } from './avatars.ts';
import { encodePng, generatedPicture } from './images.ts';
import type { Canvas } from './paint.ts';
import { paintScene } from './scenes.ts';

/** One picture to paint; plain data, so it can cross to the painting process. */
export type Painting =
  | { kind: 'logo'; size: number }
  | { kind: 'portrait'; look: Look; color: string; size: number }
  | { kind: 'scene'; name: string; width: number }
  | { kind: 'pattern'; id: string; size: number };

const png = (canvas: Canvas) => encodePng(canvas.width, canvas.height, canvas.bytes());

export function paint(job: Painting): Buffer {
  switch (job.kind) {
    case 'logo':
      return png(paintLogo(job.size));
    case 'portrait':
      return png(paintPortrait(job.look, job.color, job.size));
    case 'scene':
      return png(paintScene(job.name, job.width));
    case 'pattern':
      return generatedPicture(job.id, job.size);
  }
}

/*
 * A large scene takes a few hundred milliseconds: painting happens in a process of its own, so the
 * platform keeps answering requests and streams meanwhile. (A worker thread would do, but Node 20
 * does not hand the TypeScript loader on to worker threads.)
 */
type Reply = { id: number; png: Uint8Array } | { id: number; failure: string };

const PAINTER_FLAG = '--painter';
let painterProcess: ChildProcess | undefined;
let nextId = 1;
const pending = new Map<number, { resolve: (png: Buffer) => void; reject: (err: Error) => void }>();

function failAll(err: Error): void {
  painterProcess = undefined;
  for (const waiter of pending.values()) waiter.reject(err);
  pending.clear();
}

/** Lets the platform's process end while nothing is being painted. */
function hold(child: ChildProcess, busy: boolean): void {
  const handles = [child, child.channel].filter(Boolean) as { ref(): void; unref(): void }[];
  for (const handle of handles) {
    if (busy) handle.ref();
    else handle.unref();
  }
}

function painter(): ChildProcess {
  if (painterProcess) return painterProcess;
  const tsx = pathToFileURL(createRequire(import.meta.url).resolve('tsx')).href;
  const child = fork(fileURLToPath(import.meta.url), [PAINTER_FLAG], { execArgv: ['--import', tsx], serialization: 'advanced', stdio: 'inherit' });
  child.on('message', (reply: Reply) => {
    const waiter = pending.get(reply.id);
    pending.delete(reply.id);
    if (pending.size === 0) hold(child, false);
    if (!waiter) return;
    if ('png' in reply) waiter.resolve(Buffer.from(reply.png.buffer, reply.png.byteOffset, reply.png.byteLength));
    else waiter.reject(new Error(reply.failure));
  });
  child.on('error', (err) => failAll(err));
  child.on('exit', (code, signal) => failAll(new Error(`the painting process stopped (${signal ?? code})`)));
  painterProcess = child;
  return child;
}

/** Paints `job` in the painting process. */
export function paintAway(job: Painting): Promise<Buffer> {
  const child = painter();
  const id = nextId++;
  hold(child, true);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    child.send({ id, job });
  });
}

if (process.argv.includes(PAINTER_FLAG) && process.send) {
  process.on('message', ({ id, job }: { id: number; job: Painting }) => {
    let reply: Reply;
    try {
      reply = { id, png: paint(job) };
    } catch (err) {
      reply = { id, failure: String(err) };
    }
    process.send!(reply);
  });
  // The platform has gone: so do we.
  process.on('disconnect', () => process.exit(0));
}
