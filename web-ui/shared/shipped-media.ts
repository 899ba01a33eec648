// Files the media filters load at run time (models, wasm, worklets), all served from the app's own
// origin and checked against the digests this build recorded for them.
import digests from 'virtual:shipped-media';

export type DigestTable = Readonly<Record<string, string>>;

function hex(bytes: ArrayBuffer): string {
  return [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The Subresource Integrity form ("sha256-<base64>") of a hex digest, for a script element. */
export function integrityOf(hexDigest: string): string {
  const bytes = hexDigest.match(/../g)?.map((pair) => Number.parseInt(pair, 16)) ?? [];
  return `sha256-${btoa(String.fromCharCode(...bytes))}`;
}

/** The bytes of a shipped file, refused when they are not the ones this build recorded. */
export async function fetchVerified(path: string, table: DigestTable = digests, fetcher: typeof fetch = fetch): Promise<ArrayBuffer> {
  const want = table[path];
  if (!want) throw new Error(`No digest recorded for ${path}`);
  const response = await fetcher(path);
  if (!response.ok) throw new Error(`${path} answered ${response.status}`);
  const bytes = await response.arrayBuffer();
  const got = hex(await crypto.subtle.digest('SHA-256', bytes));
  if (got !== want) throw new Error(`Digest mismatch for ${path}`);
  return bytes;
}

export function shippedDigest(path: string, table: DigestTable = digests): string | undefined {
  return table[path];
}
