// The GIF service as the client calls it, under /klipy: trending and search lists at
// /klipy/api/v1/<key>/gifs/{trending,search}, and the pictures at /klipy/files/<slug>.{gif,jpg}.
// The GIFs are drawn by ffmpeg's generated sources on first request and kept in the cache folder,
// like the demo videos, so no media is downloaded and seeding stays quick.
import { mkdir, readFile, rename, rm, stat } from 'node:fs/promises';
import { homedir } from 'node:os';
import { join } from 'node:path';
import type { ServerResponse } from 'node:http';
import { ApiFailure } from './failure.ts';
import { sendJson } from './http-util.ts';
import { runTool } from './media.ts';

/** The key the local GIF service takes; `scripts/run` and the e2e harness hand it to the app. */
export const DEV_GIF_KEY = 'qelt-dev-gifs';

export interface DemoGif {
  slug: string;
  title: string;
  /** An ffmpeg lavfi source, drawn at 160 × 120 and 8 frames a second for 1.5 s. */
  source: string;
  /** Listed by the service as an advertisement, which clients drop. */
  ad?: boolean;
}

const plasma = (r: string, g: string, b: string) =>
  `color=c=black:size=160x120:rate=8,format=rgb24,geq=r='${r}':g='${g}':b='${b}'`;

export const DEMO_GIFS: readonly DemoGif[] = [
  { slug: 'mandelbrot-zoom', title: 'Mandelbrot zoom', source: 'mandelbrot=size=160x120:rate=8' },
  { slug: 'game-of-life', title: 'Game of life', source: 'life=size=160x120:rate=8:mold=10:ratio=0.2:death_color=#1b2236:life_color=#51cf66' },
  { slug: 'test-card', title: 'Test card', source: 'testsrc2=size=160x120:rate=8' },
  { slug: 'colour-bars', title: 'Colour bars party', source: 'smptebars=size=160x120:rate=8,hue=h=t*240' },
  { slug: 'plasma', title: 'Plasma wave', source: plasma('128+127*sin(X/16+T*4)', '128+127*sin(Y/12+T*3)', '128+127*sin((X+Y)/20+T*5)') },
  { slug: 'rule-30', title: 'Cellular rule 30', source: 'cellauto=rule=30:size=160x120:rate=8' },
  { slug: 'sierpinski', title: 'Sierpinski carpet', source: 'sierpinski=size=160x120:rate=8' },
  { slug: 'rainbow-gradient', title: 'Rainbow gradient', source: 'gradients=size=160x120:rate=8:speed=0.05' },
  { slug: 'rgb-spin', title: 'RGB spin', source: 'rgbtestsrc=size=160x120:rate=8,hue=h=t*360' },
  { slug: 'frame-counter', title: 'Countdown counter', source: 'testsrc=size=160x120:rate=8' },
  { slug: 'ripples', title: 'Ripples', source: plasma('128+127*sin(hypot(X-80,Y-60)/6-T*6)', '90', '160+90*sin(hypot(X-80,Y-60)/6-T*6)') },
  { slug: 'sunset-fade', title: 'Sunset fade', source: plasma('200+55*sin(T*3)', '60+Y', '120-Y/2') },
  { slug: 'sponsored', title: 'Sponsored', source: 'testsrc2=size=160x120:rate=8', ad: true },
];

const FILE = /^\/klipy\/files\/([a-z0-9-]+)\.(gif|jpg)$/;
const LIST = /^\/klipy\/api\/v1\/([^/]+)\/gifs\/(trending|search)$/;

export function gifCacheDir(): string {
  const base = process.env.XDG_CACHE_HOME || join(homedir(), '.cache');
  return join(base, 'qelt-dev-platform', 'gifs');
}

/** One list item in the service's shape: sizes `md` (the animated GIF) and `sm` (a still). */
export function gifItem(publicUrl: string, gif: DemoGif, index: number) {
  const file = (kind: 'gif' | 'jpg', width: number, height: number) => ({ url: `${publicUrl}/klipy/files/${gif.slug}.${kind}`, width, height });
  return {
    id: 1000 + index,
    slug: gif.slug,
    title: gif.title,
    type: gif.ad ? 'ad' : 'gif',
    file: { md: { gif: file('gif', 160, 120) }, sm: { jpg: file('jpg', 120, 90) } },
  };
}

/** Items matching `query` (every word a prefix of a title word), or the trending list without one. */
export function findGifs(query: string | undefined, perPage: number): DemoGif[] {
  const words = (query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  const found = words.length === 0
    ? DEMO_GIFS
    : DEMO_GIFS.filter((g) => !g.ad && words.every((w) => g.title.toLowerCase().split(/\s+/).some((t) => t.startsWith(w))));
  return found.slice(0, perPage);
}

async function make(gif: DemoGif, dir: string): Promise<void> {
  const building = `${dir}.building-${process.pid}`;
  await rm(building, { recursive: true, force: true });
  await mkdir(building, { recursive: true });
  try {
    // One pass: a palette made from all frames for the animation, and a smaller still.
    await runTool('ffmpeg', [
      '-t', '1.5', '-f', 'lavfi', '-i', gif.source,
      '-filter_complex', '[0:v]split[a][b];[a]split[c][d];[c]palettegen=max_colors=32[p];[d][p]paletteuse=dither=none[g];[b]scale=120:-2[s]',
      '-map', '[g]', join(building, 'anim.gif'), '-map', '[s]', '-frames:v', '1', join(building, 'still.jpg'),
    ], 60_000);
    await rm(dir, { recursive: true, force: true });
    await rename(building, dir);
  } catch (err) {
    await rm(building, { recursive: true, force: true });
    throw err;
  }
}

const making = new Map<string, Promise<string>>();

function gifFolder(gif: DemoGif): Promise<string> {
  const dir = join(gifCacheDir(), gif.slug);
  let ready = making.get(gif.slug);
  if (!ready) {
    ready = stat(join(dir, 'still.jpg')).then(() => dir, () => make(gif, dir).then(() => dir));
    // A failure is not kept: the next request tries again.
    ready.catch(() => making.delete(gif.slug));
    making.set(gif.slug, ready);
  }
  return ready;
}

/** Answers the GIF service's routes under /klipy; `publicUrl` is where the files are reached. */
export async function handleGifService(publicUrl: string, url: URL, res: ServerResponse): Promise<void> {
  const file = FILE.exec(url.pathname);
  if (file) {
    const gif = DEMO_GIFS.find((g) => g.slug === file[1]);
    if (!gif) throw new ApiFailure(404, 'Not found');
    const body = await readFile(join(await gifFolder(gif), file[2] === 'gif' ? 'anim.gif' : 'still.jpg'));
    res.writeHead(200, {
      'Content-Type': file[2] === 'gif' ? 'image/gif' : 'image/jpeg',
      'Content-Length': body.length,
      'Cache-Control': 'public, max-age=86400',
      'X-Content-Type-Options': 'nosniff',
    });
    res.end(body);
    return;
  }
  const list = LIST.exec(url.pathname);
  if (!list) throw new ApiFailure(404, 'Not found');
  if (list[1] !== DEV_GIF_KEY) return sendJson(res, 401, { result: false, errors: { message: 'Invalid API key' } });
  const perPage = Number(url.searchParams.get('per_page') ?? 24);
  if (!Number.isInteger(perPage) || perPage < 1 || perPage > 50) throw new ApiFailure(400, 'per_page must be 1 to 50');
  const query = list[2] === 'search' ? url.searchParams.get('q') ?? '' : undefined;
  if (query !== undefined && query.length > 100) throw new ApiFailure(400, 'q is too long');
  const gifs = findGifs(query, perPage);
  sendJson(res, 200, {
    result: true,
    data: { data: gifs.map((g) => gifItem(publicUrl, g, DEMO_GIFS.indexOf(g))), current_page: 1, per_page: perPage, has_next: false },
  });
}
