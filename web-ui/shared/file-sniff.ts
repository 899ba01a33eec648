// What a file really is, by its first bytes; a name or a claimed type says nothing.

export type SniffedImage = 'image/png' | 'image/jpeg' | 'image/gif' | 'image/webp';

export function sniffImage(bytes: Uint8Array): SniffedImage | undefined {
  const starts = (...sig: number[]) => sig.every((b, i) => bytes[i] === b);
  const ascii = (at: number, text: string) => {
    for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
    return true;
  };
  if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'image/png';
  if (starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
  if (ascii(0, 'GIF87a') || ascii(0, 'GIF89a')) return 'image/gif';
  if (ascii(0, 'RIFF') && ascii(8, 'WEBP')) return 'image/webp';
  return undefined;
}

// Boxes an MP4 or QuickTime file may start with.
const MOVIE_BOXES = ['ftyp', 'moov', 'mdat', 'wide', 'free', 'skip', 'pnot'];

/** Whether the bytes start like an MP4 or QuickTime file (a box size, then a known box name). */
export function looksLikeMovie(bytes: Uint8Array): boolean {
  if (bytes.length < 8) return false;
  const name = String.fromCharCode(...bytes.subarray(4, 8));
  return MOVIE_BOXES.includes(name);
}
