// The GIF picker's lists: trending at once, a search 300 ms after the typing pauses (an empty query
// goes back to trending), and only the newest request's answer shown.

export interface GifItem {
  id: string;
  title: string;
  /** The still shown in the grid. */
  still: string;
  /** The animated file that is downloaded and uploaded when picked. */
  animated: string;
  /** The picked file's name: slug (or id) + ".gif". */
  fileName: string;
}

type Formats = Partial<Record<'gif' | 'jpg' | 'webp', { url?: unknown }>>;
interface RawItem {
  id?: unknown;
  slug?: unknown;
  title?: unknown;
  type?: unknown;
  file?: Partial<Record<'hd' | 'md' | 'sm', Formats>>;
}

function firstUrl(file: RawItem['file'], sizes: readonly ('hd' | 'md' | 'sm')[], formats: readonly ('gif' | 'jpg' | 'webp')[]): string | undefined {
  for (const size of sizes) {
    const variants = file?.[size];
    if (!variants) continue;
    for (const format of formats) {
      const url = variants[format]?.url;
      if (typeof url === 'string' && /^https?:\/\//.test(url)) return url;
    }
  }
  return undefined;
}

/** The service's reply as grid items: advertisements and items without a still or an animation are left out. */
export function gifItems(reply: unknown): GifItem[] {
  const list = (reply as { data?: { data?: unknown } } | null)?.data?.data;
  if (!Array.isArray(list)) throw new Error('GIF reply without data.data');
  const items: GifItem[] = [];
  for (const raw of list as RawItem[]) {
    if (!raw || typeof raw !== 'object' || raw.type === 'ad') continue;
    const still = firstUrl(raw.file, ['sm', 'md', 'hd'], ['jpg', 'webp', 'gif']);
    const animated = firstUrl(raw.file, ['md', 'hd', 'sm'], ['gif']);
    if (!still || !animated) continue;
    const id = typeof raw.id === 'string' || typeof raw.id === 'number' ? String(raw.id) : '';
    const slug = typeof raw.slug === 'string' && raw.slug ? raw.slug : id;
    // The name ends up on the platform's file record: keep it a plain file name.
    const safe = slug.replace(/[^\w.-]+/g, '-').slice(0, 80) || 'gif';
    items.push({ id: id || slug, title: typeof raw.title === 'string' ? raw.title : '', still, animated, fileName: `${safe}.gif` });
  }
  return items;
}

/** `GET <base>/api/v1/<key>/gifs/trending|search?…&per_page=20`. */
export function gifListAddress(base: string, key: string, query: string): string {
  const root = `${base.replace(/\/+$/, '')}/api/v1/${encodeURIComponent(key)}/gifs`;
  return query ? `${root}/search?q=${encodeURIComponent(query)}&per_page=20` : `${root}/trending?per_page=20`;
}

export interface GifSearchDeps {
  /** Resolves with the parsed JSON of a 2xx reply; rejects otherwise. */
  getJson(address: string): Promise<unknown>;
  base: string;
  key: string;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export const GIF_SEARCH_DELAY_MS = 300;

export class GifSearch {
  items = $state.raw<GifItem[]>([]);
  loading = $state(false);
  failed = $state(false);
  /** The query whose answer is shown ('' for trending). */
  shownQuery = $state('');

  private timer: unknown;
  private ticket = 0;
  private typed = '';

  constructor(private readonly deps: GifSearchDeps) {}

  trending(): Promise<void> {
    this.typed = '';
    return this.load('');
  }

  /** The search text changed. */
  type(query: string): void {
    const next = query.trim();
    if (next === this.typed) return;
    this.typed = next;
    this.cancelPending();
    // Nothing shown belongs to the new text any more; an answer still on its way is dropped.
    this.ticket++;
    this.loading = true;
    this.timer = this.deps.setTimer(() => {
      this.timer = undefined;
      void this.load(next);
    }, GIF_SEARCH_DELAY_MS);
  }

  private async load(query: string): Promise<void> {
    const ticket = ++this.ticket;
    this.loading = true;
    this.failed = false;
    try {
      const items = gifItems(await this.deps.getJson(gifListAddress(this.deps.base, this.deps.key, query)));
      if (ticket !== this.ticket) return;
      this.items = items;
    } catch (err) {
      if (ticket !== this.ticket) return;
      console.error('Failed to load GIFs:', err);
      this.items = [];
      this.failed = true;
    }
    this.shownQuery = query;
    this.loading = false;
  }

  cancelPending(): void {
    if (this.timer !== undefined) this.deps.clearTimer(this.timer);
    this.timer = undefined;
  }
}
