// The Vidirazi shop. Payment is emulated: a checkout leads to a page of this platform that the
// system browser shows, where the buyer completes or cancels; completing credits the pack and
// tells the buyer's app over the notifications topic.
import { createHash, randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Row } from '../db/database.ts';
import { ApiFailure, badRequest, notFound } from '../failure.ts';
import { readBody } from '../http-util.ts';
import type { Platform } from '../platform.ts';
import { compact, type WireRecord } from '../records.ts';
import type { Registry } from '../registry.ts';
import { requireUser, toId } from './common.ts';
import { createNotification } from './notifications.ts';

export interface Pack {
  id: bigint;
  name: string;
  description: string;
  vidirazi: number;
  /** Cents. */
  price: number;
  salePrice?: number;
  currency: string;
}

export const PACKS: readonly Pack[] = [
  { id: 1n, name: 'Pocketful', description: 'A few coins for a sticker or two.', vidirazi: 100, price: 99, currency: 'USD' },
  { id: 2n, name: 'Pouch', description: 'Enough for a new name colour.', vidirazi: 550, price: 499, currency: 'USD' },
  { id: 3n, name: 'Chest', description: 'The favourite: bonus coins included.', vidirazi: 1200, price: 999, salePrice: 799, currency: 'USD' },
  { id: 4n, name: 'Vault', description: 'For the collectors.', vidirazi: 6500, price: 4999, salePrice: 3999, currency: 'USD' },
];

/** An unfinished checkout stops being payable after this long. */
export const CHECKOUT_TTL_MS = 30 * 60_000;

function hashToken(token: string): string {
  return createHash('sha256').update(token).digest('base64url');
}

function packRecord(pack: Pack): WireRecord {
  return compact({ ...pack });
}

function purchaseRecord(r: Row): WireRecord {
  return compact({
    id: BigInt(r.id as bigint),
    packId: BigInt(r.pack as bigint),
    name: String(r.name),
    vidirazi: Number(r.vidirazi),
    price: Number(r.price),
    currency: String(r.currency),
    status: String(r.status),
    created: new Date(Number(r.created)),
    completed: r.completed === null ? undefined : new Date(Number(r.completed)),
  });
}

function balanceOf(platform: Platform, user: bigint): number {
  return Number(platform.db.get<{ vidirazi: bigint }>('SELECT vidirazi FROM users WHERE id = ?', user)?.vidirazi ?? 0);
}

export function register(r: Registry): void {
  r.operation('getVidiraziPrices', () => ({ packs: PACKS.map(packRecord) }));

  r.operation('getVidiraziBalance', (_req, caller, platform) => ({ balance: balanceOf(platform, requireUser(caller)) }));

  r.operation('getMyPurchases', (_req, caller, platform) => {
    const me = requireUser(caller);
    const rows = platform.db.all("SELECT * FROM vidirazi_purchases WHERE user = ? AND status <> 'open' ORDER BY id DESC LIMIT 50", me);
    return { purchases: rows.map(purchaseRecord) };
  });

  r.operation('createVidiraziCheckout', (req: { packId?: unknown } | undefined, caller, platform) => {
    const me = requireUser(caller);
    const packId = toId(req?.packId);
    if (packId === undefined) throw badRequest('packId: expected a pack id');
    const pack = PACKS.find((p) => p.id === packId);
    if (!pack) throw notFound('No such pack');
    const now = platform.clock.now();
    const id = platform.ids.next(now);
    // The address is the only key to the checkout page; the database keeps its hash.
    const token = randomBytes(24).toString('base64url');
    platform.db.run(
      `INSERT INTO vidirazi_purchases (id, user, pack, name, vidirazi, price, currency, status, token_hash, created)
       VALUES (?, ?, ?, ?, ?, ?, ?, 'open', ?, ?)`,
      id, me, pack.id, pack.name, pack.vidirazi, pack.salePrice ?? pack.price, pack.currency, hashToken(token), now,
    );
    return { checkoutId: id, url: `${platform.publicUrl}/checkout/${token}` };
  });
}

const money = (cents: number, currency: string) => new Intl.NumberFormat('en', { style: 'currency', currency }).format(cents / 100);

const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(res: ServerResponse, status: number, title: string, body: string): void {
  const html = `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width"><title>${escapeHtml(title)}</title></head>
<body style="font-family: system-ui, sans-serif; max-width: 30rem; margin: 3rem auto; line-height: 1.5">
<p style="color:#555">QELT checkout (local development: no money moves)</p>
<h1>${escapeHtml(title)}</h1>
${body}
</body>
</html>
`;
  res.writeHead(status, {
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': Buffer.byteLength(html),
    'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'",
    'Cache-Control': 'no-store',
    'Referrer-Policy': 'no-referrer',
  });
  res.end(html);
}

function openCheckout(platform: Platform, token: string): Row | undefined {
  const row = platform.db.get('SELECT * FROM vidirazi_purchases WHERE token_hash = ?', hashToken(token));
  if (row && row.status === 'open' && platform.clock.now() - Number(row.created) > CHECKOUT_TTL_MS) {
    platform.db.run("UPDATE vidirazi_purchases SET status = 'expired' WHERE id = ?", row.id);
    return { ...row, status: 'expired' };
  }
  return row;
}

/** Ends an open checkout; completing credits the pack once, however often the form is sent. */
export function finishCheckout(platform: Platform, token: string, outcome: 'completed' | 'cancelled'): Row {
  const result = platform.db.transaction(() => {
    const row = openCheckout(platform, token);
    if (!row) throw notFound('This checkout does not exist');
    if (row.status !== 'open') return { row, changed: false };
    const now = platform.clock.now();
    platform.db.run('UPDATE vidirazi_purchases SET status = ?, completed = ? WHERE id = ?', outcome, now, row.id);
    if (outcome === 'completed') platform.db.run('UPDATE users SET vidirazi = vidirazi + ? WHERE id = ?', row.vidirazi, row.user);
    return { row: platform.db.get('SELECT * FROM vidirazi_purchases WHERE id = ?', row.id)!, changed: true };
  });
  if (result.changed && outcome === 'completed') {
    const row = result.row;
    createNotification(platform, row.user as bigint, {
      title: 'Purchase complete',
      body: `${Number(row.vidirazi).toLocaleString('en')} Vidirazi were added to your balance.`,
      category: 'marketplace',
      href: '/shop',
    });
  }
  return result.row;
}

const DONE: Record<string, [string, string]> = {
  completed: ['Payment complete', 'Your Vidirazi are on their way to QELT. You can close this page.'],
  cancelled: ['Checkout cancelled', 'Nothing was charged. You can close this page.'],
  expired: ['Checkout expired', 'This checkout was left open too long. Start a new one in QELT.'],
};

/** GET /checkout/<token> shows the payment page; POST /checkout/<token>/complete or /cancel ends it. */
export async function handleCheckout(platform: Platform, path: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const m = /^\/checkout\/([A-Za-z0-9_-]{16,64})(?:\/(complete|cancel))?$/.exec(path);
  if (!m) throw notFound('Not found');
  const [, token, action] = m;
  if (action) {
    if (req.method !== 'POST') throw new ApiFailure(405, 'Method not allowed');
    // The page's own form only: another site may not finish someone's checkout.
    const origin = req.headers.origin;
    if (origin !== undefined && origin !== 'null' && origin !== platform.publicUrl) throw new ApiFailure(403, 'Origin not allowed');
    await readBody(req, 1024);
    const row = finishCheckout(platform, token, action === 'complete' ? 'completed' : 'cancelled');
    const [title, text] = DONE[String(row.status)];
    return page(res, 200, title, `<p id="outcome" data-status="${escapeHtml(String(row.status))}">${escapeHtml(text)}</p>`);
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') throw new ApiFailure(405, 'Method not allowed');
  const row = openCheckout(platform, token);
  if (!row) throw notFound('This checkout does not exist');
  if (row.status !== 'open') {
    const [title, text] = DONE[String(row.status)];
    return page(res, 200, title, `<p id="outcome" data-status="${escapeHtml(String(row.status))}">${escapeHtml(text)}</p>`);
  }
  const total = money(Number(row.price), String(row.currency));
  return page(
    res,
    200,
    `Buy ${row.name}`,
    `<p>${Number(row.vidirazi).toLocaleString('en')} Vidirazi for <strong>${escapeHtml(total)}</strong>.</p>
<form method="post" action="/checkout/${token}/complete" style="display:inline"><button id="pay" type="submit">Pay ${escapeHtml(total)}</button></form>
<form method="post" action="/checkout/${token}/cancel" style="display:inline"><button id="cancel" type="submit">Cancel</button></form>`,
  );
}
