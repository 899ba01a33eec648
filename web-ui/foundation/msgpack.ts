// MessagePack codec for request bodies, replies and stream frames.
//
// The encoding is deliberately narrow and fixed: plain objects are always map16, big
// integers always 64-bit, undefined is an extension — the Platform API decodes exactly
// these forms, so nothing here is configurable.

// ---------------------------------------------------------------------------------------------
// Encoder

const INITIAL_SCRATCH = 8192;
// A large upload grows the scratch buffer; don't keep megabytes alive for the next small call.
const MAX_KEPT_SCRATCH = 1 << 20;
// Every value's header (and a whole number, bigint or date) fits in this many bytes.
const HEADER_ROOM = 16;

let target: Uint8Array<ArrayBuffer> = new Uint8Array(INITIAL_SCRATCH);
let targetView = new DataView(target.buffer);
let position = 0;
let encoding = false;

const textEncoder = new TextEncoder();
// Only ever called as hasOwn.call(object, key).
// eslint-disable-next-line @typescript-eslint/unbound-method
const hasOwn = Object.prototype.hasOwnProperty;
const isWellFormed = (String.prototype as { isWellFormed?: () => boolean }).isWellFormed;

/** Encodes `value` into a fresh byte array. */
export function msgpackEncode(value: unknown): Uint8Array<ArrayBuffer> {
  // A toJSON that encodes on its own must not write into the buffer we are filling.
  if (encoding) return encodeNested(value);
  encoding = true;
  position = 0;
  try {
    encode(value);
    return target.slice(0, position);
  } finally {
    encoding = false;
    if (target.length > MAX_KEPT_SCRATCH) setTarget(new Uint8Array(INITIAL_SCRATCH));
  }
}

function encodeNested(value: unknown): Uint8Array<ArrayBuffer> {
  const savedTarget = target;
  const savedPosition = position;
  setTarget(new Uint8Array(256));
  position = 0;
  try {
    encode(value);
    return target.slice(0, position);
  } finally {
    setTarget(savedTarget);
    position = savedPosition;
  }
}

function setTarget(buffer: Uint8Array<ArrayBuffer>): void {
  target = buffer;
  targetView = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
}

function grow(needed: number): void {
  const size = Math.max(target.length * 2, position + needed);
  const bigger = new Uint8Array(size);
  bigger.set(target.subarray(0, position));
  setTarget(bigger);
}

function encode(value: unknown): void {
  if (position + HEADER_ROOM > target.length) grow(HEADER_ROOM);
  switch (typeof value) {
    case 'string':
      writeString(value);
      return;
    case 'number':
      writeNumber(value);
      return;
    case 'object':
      if (value === null) target[position++] = 0xc0;
      else writeObject(value);
      return;
    case 'boolean':
      target[position++] = value ? 0xc3 : 0xc2;
      return;
    case 'bigint':
      writeBigInt(value);
      return;
    default:
      // undefined, functions and symbols all travel as the "undefined" extension.
      target[position++] = 0xd4;
      target[position++] = 0;
      target[position++] = 0;
  }
}

function writeNumber(value: number): void {
  const t = target;
  let p = position;
  if (value >>> 0 === value) {
    if (value < 0x80) {
      t[p++] = value;
    } else if (value < 0x100) {
      t[p++] = 0xcc;
      t[p++] = value;
    } else if (value < 0x10000) {
      t[p++] = 0xcd;
      t[p++] = value >> 8;
      t[p++] = value;
    } else {
      t[p++] = 0xce;
      t[p++] = value >>> 24;
      t[p++] = value >> 16;
      t[p++] = value >> 8;
      t[p++] = value;
    }
  } else if (value >> 0 === value) {
    // Only negatives reach here: every non-negative int32 passed the unsigned test.
    if (value >= -0x20) {
      t[p++] = value & 0xff;
    } else if (value >= -0x80) {
      t[p++] = 0xd0;
      t[p++] = value;
    } else if (value >= -0x8000) {
      t[p++] = 0xd1;
      t[p++] = value >> 8;
      t[p++] = value;
    } else {
      t[p++] = 0xd2;
      t[p++] = value >> 24;
      t[p++] = value >> 16;
      t[p++] = value >> 8;
      t[p++] = value;
    }
  } else {
    t[p++] = 0xcb;
    targetView.setFloat64(p, value);
    p += 8;
  }
  position = p;
}

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;
const UINT64_MAX = 2n ** 64n - 1n;

function writeBigInt(value: bigint): void {
  if (value >= INT64_MIN && value <= INT64_MAX) {
    target[position] = 0xd3;
    targetView.setBigInt64(position + 1, value);
  } else if (value > 0n && value <= UINT64_MAX) {
    target[position] = 0xcf;
    targetView.setBigUint64(position + 1, value);
  } else {
    throw new RangeError(`BigInt ${value} does not fit in 64 bits`);
  }
  position += 9;
}

function writeString(value: string): void {
  const length = value.length;
  const maxBytes = length * 3;
  if (position + maxBytes + 5 > target.length) grow(maxBytes + 5);
  // Guess the header from the character count (a lower bound on the byte count) and
  // move the bytes up if the UTF-8 form turns out to need a longer header.
  const guess = length < 0x20 ? 1 : length < 0x100 ? 2 : length < 0x10000 ? 3 : 5;
  const start = position + guess;
  let byteLength: number;
  if (length > 64 && isWellFormed !== undefined && isWellFormed.call(value)) {
    byteLength = textEncoder.encodeInto(value, target.subarray(start)).written;
  } else {
    byteLength = writeUtf8(value, start);
  }
  const t = target;
  let p = position;
  if (byteLength < 0x20) {
    t[p++] = 0xa0 | byteLength;
  } else if (byteLength < 0x100) {
    if (guess < 2) t.copyWithin(p + 2, start, start + byteLength);
    t[p++] = 0xd9;
    t[p++] = byteLength;
  } else if (byteLength < 0x10000) {
    if (guess < 3) t.copyWithin(p + 3, start, start + byteLength);
    t[p++] = 0xda;
    t[p++] = byteLength >> 8;
    t[p++] = byteLength;
  } else {
    if (guess < 5) t.copyWithin(p + 5, start, start + byteLength);
    t[p++] = 0xdb;
    t[p++] = byteLength >>> 24;
    t[p++] = byteLength >> 16;
    t[p++] = byteLength >> 8;
    t[p++] = byteLength;
  }
  position = p + byteLength;
}

// UTF-8 by hand: faster than TextEncoder for short strings, and it keeps a lone surrogate
// as its own 3-byte sequence where TextEncoder would substitute U+FFFD.
function writeUtf8(value: string, at: number): number {
  const t = target;
  const length = value.length;
  let p = at;
  for (let i = 0; i < length; i++) {
    let c = value.charCodeAt(i);
    if (c < 0x80) {
      t[p++] = c;
    } else if (c < 0x800) {
      t[p++] = 0xc0 | (c >> 6);
      t[p++] = 0x80 | (c & 0x3f);
    } else {
      if ((c & 0xfc00) === 0xd800 && i + 1 < length) {
        const next = value.charCodeAt(i + 1);
        if ((next & 0xfc00) === 0xdc00) {
          c = 0x10000 + ((c & 0x3ff) << 10) + (next & 0x3ff);
          i++;
          t[p++] = 0xf0 | (c >> 18);
          t[p++] = 0x80 | ((c >> 12) & 0x3f);
          t[p++] = 0x80 | ((c >> 6) & 0x3f);
          t[p++] = 0x80 | (c & 0x3f);
          continue;
        }
      }
      t[p++] = 0xe0 | (c >> 12);
      t[p++] = 0x80 | ((c >> 6) & 0x3f);
      t[p++] = 0x80 | (c & 0x3f);
    }
  }
  return p - at;
}

function writeObject(value: object): void {
  const constructor = value.constructor;
  if (constructor === Object || constructor === undefined) {
    writePlainObject(value as Record<string, unknown>);
  } else if (Array.isArray(value)) {
    writeArrayHeader(value.length);
    for (let i = 0; i < value.length; i++) encode(value[i]);
  } else if (value instanceof Date) {
    writeDate(value);
  } else if (value instanceof Map) {
    writeMapHeader(value.size);
    for (const [key, member] of value) {
      encode(key);
      encode(member);
    }
  } else if (value instanceof Set) {
    writeArrayHeader(value.size);
    for (const member of value) encode(member);
  } else if (value instanceof Error) {
    writeArrayHeader(3);
    encode(value.name);
    encode(value.message);
    encode((value as { cause?: unknown }).cause);
  } else if (value instanceof RegExp) {
    writeArrayHeader(2);
    encode(value.source);
    encode(value.flags);
  } else if (ArrayBuffer.isView(value)) {
    writeBinary(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
  } else if (value instanceof ArrayBuffer) {
    writeBinary(new Uint8Array(value));
  } else {
    const toJSON = (value as { toJSON?: unknown }).toJSON;
    if (typeof toJSON === 'function') {
      const json: unknown = toJSON.call(value);
      if (json !== value) {
        encode(json);
        return;
      }
    }
    writePlainObject(value as Record<string, unknown>);
  }
}

function writePlainObject(value: Record<string, unknown>): void {
  // The count goes in front but is known only afterwards; map16 has a fixed-size header.
  const header = position;
  position += 3;
  let count = 0;
  if (value.hasOwnProperty === hasOwn) {
    // V8 compiles this exact for-in/hasOwnProperty shape to a cheap check; going through
    // Object.keys or hasOwnProperty.call costs about half the encoder's speed.
    for (const key in value) {
      // eslint-disable-next-line no-prototype-builtins -- guarded above: this is Object.prototype's own method
      if (!value.hasOwnProperty(key)) continue;
      writeString(key);
      encode(value[key]);
      count++;
    }
  } else {
    // Null-prototype objects, or a key that shadows hasOwnProperty.
    const keys = Object.keys(value);
    for (; count < keys.length; count++) {
      writeString(keys[count]);
      encode(value[keys[count]]);
    }
  }
  if (count > 0xffff) throw new RangeError(`Object has ${count} properties; at most 65535 can be encoded`);
  target[header] = 0xde;
  target[header + 1] = count >> 8;
  target[header + 2] = count;
}

function writeArrayHeader(length: number): void {
  const t = target;
  if (length < 0x10) {
    t[position++] = 0x90 | length;
  } else if (length < 0x10000) {
    t[position++] = 0xdc;
    t[position++] = length >> 8;
    t[position++] = length;
  } else {
    t[position] = 0xdd;
    targetView.setUint32(position + 1, length);
    position += 5;
  }
}

function writeMapHeader(size: number): void {
  const t = target;
  if (size < 0x10) {
    t[position++] = 0x80 | size;
  } else if (size < 0x10000) {
    t[position++] = 0xde;
    t[position++] = size >> 8;
    t[position++] = size;
  } else {
    t[position] = 0xdf;
    targetView.setUint32(position + 1, size);
    position += 5;
  }
}

function writeBinary(bytes: Uint8Array): void {
  const length = bytes.length;
  if (position + length + 5 > target.length) grow(length + 5);
  if (length < 0x100) {
    target[position++] = 0xc4;
    target[position++] = length;
  } else if (length < 0x10000) {
    target[position++] = 0xc5;
    target[position++] = length >> 8;
    target[position++] = length;
  } else {
    target[position] = 0xc6;
    targetView.setUint32(position + 1, length);
    position += 5;
  }
  target.set(bytes, position);
  position += length;
}

function writeDate(date: Date): void {
  const ms = date.getTime();
  const seconds = ms / 1000;
  const t = target;
  if (ms !== ms) {
    // Invalid date: a timestamp extension with one byte of data, which no reader takes as a time.
    t[position++] = 0xd4;
    t[position++] = 0xff;
    t[position++] = 0xff;
    return;
  }
  const millis = ms - Math.floor(seconds) * 1000;
  if (millis === 0 && seconds >= 0 && seconds < 0x100000000) {
    t[position] = 0xd6;
    t[position + 1] = 0xff;
    targetView.setUint32(position + 2, seconds);
    position += 6;
  } else if (seconds > 0 && seconds < 0x100000000) {
    t[position] = 0xd7;
    t[position + 1] = 0xff;
    targetView.setUint32(position + 2, millis * 4_000_000);
    targetView.setUint32(position + 6, Math.floor(seconds));
    position += 10;
  } else {
    t[position] = 0xc7;
    t[position + 1] = 12;
    t[position + 2] = 0xff;
    targetView.setUint32(position + 3, millis * 1_000_000);
    targetView.setBigInt64(position + 7, BigInt(Math.floor(seconds)));
    position += 15;
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder

const EMPTY = new Uint8Array(0);
const EMPTY_VIEW = new DataView(EMPTY.buffer);
let src: Uint8Array = EMPTY;
let srcView: DataView = EMPTY_VIEW;
let pos = 0;
let end = 0;

const textDecoder = new TextDecoder();

function endOfData(): Error {
  return new Error('Unexpected end of MessagePack data');
}

/** Decodes exactly one value from `bytes`; leftover bytes are an error. */
export function msgpackDecode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): unknown {
  const input =
    bytes instanceof Uint8Array
      ? bytes
      : ArrayBuffer.isView(bytes)
        ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
        : new Uint8Array(bytes);
  src = input;
  srcView = new DataView(input.buffer, input.byteOffset, input.byteLength);
  pos = 0;
  end = input.length;
  try {
    const value = read();
    if (pos !== end) {
      throw new Error(`Data read, but end of buffer not reached ${jsonView(value)}`);
    }
    return value;
  } finally {
    // Don't pin the caller's buffer until the next decode.
    src = EMPTY;
    srcView = EMPTY_VIEW;
  }
}

function jsonView(value: unknown): string {
  // JSON.stringify returns undefined for undefined and functions, whatever its type says.
  const json = JSON.stringify(value, (_key, member: unknown) =>
    typeof member === 'bigint' ? `${member}n` : member,
  ) as string | undefined;
  return (json ?? 'undefined').slice(0, 100);
}

function read(): unknown {
  if (pos >= end) throw endOfData();
  const token = src[pos++];
  if (token < 0xa0) {
    if (token < 0x80) return token;
    if (token < 0x90) return readMap(token & 0x0f);
    return readArray(token & 0x0f);
  }
  if (token < 0xc0) {
    const length = token & 0x1f;
    return length <= MAX_CACHED_VALUE ? readCached(length, valueCache, false) : readString(length);
  }
  if (token >= 0xe0) return token - 0x100;
  let value: unknown;
  switch (token) {
    case 0xc0:
      return null;
    case 0xc2:
      return false;
    case 0xc3:
      return true;
    case 0xc4:
      return readBinary(readLength(1));
    case 0xc5:
      return readBinary(readLength(2));
    case 0xc6:
      return readBinary(readLength(4));
    case 0xc7:
      return readExtension(readLength(1));
    case 0xc8:
      return readExtension(readLength(2));
    case 0xc9:
      return readExtension(readLength(4));
    case 0xca:
      need(4);
      value = srcView.getFloat32(pos);
      pos += 4;
      return value;
    case 0xcb:
      need(8);
      value = srcView.getFloat64(pos);
      pos += 8;
      return value;
    case 0xcc:
      need(1);
      return src[pos++];
    case 0xcd:
      need(2);
      value = (src[pos] << 8) | src[pos + 1];
      pos += 2;
      return value;
    case 0xce:
      need(4);
      value = srcView.getUint32(pos);
      pos += 4;
      return value;
    case 0xcf:
      need(8);
      value = srcView.getBigUint64(pos);
      pos += 8;
      return value;
    case 0xd0:
      need(1);
      return (src[pos++] << 24) >> 24;
    case 0xd1:
      need(2);
      value = srcView.getInt16(pos);
      pos += 2;
      return value;
    case 0xd2:
      need(4);
      value = srcView.getInt32(pos);
      pos += 4;
      return value;
    case 0xd3:
      need(8);
      value = srcView.getBigInt64(pos);
      pos += 8;
      return value;
    case 0xd4:
      return readExtension(1);
    case 0xd5:
      return readExtension(2);
    case 0xd6:
      return readExtension(4);
    case 0xd7:
      return readExtension(8);
    case 0xd8:
      return readExtension(16);
    case 0xd9:
      return readString(readLength(1));
    case 0xda:
      return readString(readLength(2));
    case 0xdb:
      return readString(readLength(4));
    case 0xdc:
      return readArray(readLength(2));
    case 0xdd:
      return readArray(readLength(4));
    case 0xde:
      return readMap(readLength(2));
    case 0xdf:
      return readMap(readLength(4));
    default:
      throw new Error(`Unknown MessagePack token ${token}`);
  }
}

function need(count: number): void {
  if (pos + count > end) throw endOfData();
}

function readLength(size: 1 | 2 | 4): number {
  need(size);
  let length: number;
  if (size === 1) length = src[pos];
  else if (size === 2) length = (src[pos] << 8) | src[pos + 1];
  else length = srcView.getUint32(pos);
  pos += size;
  return length;
}

function readArray(length: number): unknown[] {
  // Every member takes at least one byte: a claimed length beyond that is truncated data,
  // caught before allocating for it.
  if (length > end - pos) throw endOfData();
  const array = new Array<unknown>(length);
  for (let i = 0; i < length; i++) array[i] = read();
  return array;
}

function readMap(size: number): Record<string, unknown> {
  if (size * 2 > end - pos) throw endOfData();
  const object: Record<string, unknown> = {};
  for (let i = 0; i < size; i++) {
    const key = readKey();
    object[key] = read();
  }
  return object;
}

function readKey(): string {
  if (pos >= end) throw endOfData();
  const token = src[pos];
  if (token >= 0xa0 && token < 0xc0) {
    pos++;
    return readCachedKey(token & 0x1f);
  }
  if (token === 0xd9) {
    pos++;
    const length = readLength(1);
    return length <= MAX_CACHED_KEY ? readCachedKey(length) : keyText(readString(length));
  }
  const key = read();
  switch (typeof key) {
    case 'string':
      return keyText(key);
    case 'number':
    case 'bigint':
    case 'boolean':
      return String(key);
    default:
      if (key === null) return 'null';
      throw new Error(`Map key of kind ${describeKind(key)} cannot become a property name`);
  }
}

function describeKind(key: unknown): string {
  if (key === undefined) return 'undefined';
  if (Array.isArray(key)) return 'array';
  if (key instanceof Uint8Array) return 'binary';
  return typeof key;
}

// Assigning "__proto__" would replace the object's prototype instead of adding a property.
function keyText(key: string): string {
  return key === '__proto__' ? '__proto_' : key;
}

// Replies repeat themselves: the same keys ("id", "username", "created", ...) in every record
// and the same short values ("user", "image/webp", ...). Remembering short strings by their
// bytes skips decoding and allocating them again; a slot collision only costs a decode.
const MAX_CACHED_KEY = 24;
const MAX_CACHED_VALUE = 12;
const CACHE_SIZE = 4096;

interface StringCache {
  bytes: (Uint8Array | undefined)[];
  text: string[];
}
const newCache = (): StringCache => ({
  bytes: new Array<Uint8Array | undefined>(CACHE_SIZE),
  text: new Array<string>(CACHE_SIZE),
});
const keyCache = newCache();
const valueCache = newCache();

function readCachedKey(length: number): string {
  return readCached(length, keyCache, true);
}

function readCached(length: number, cache: StringCache, isKey: boolean): string {
  if (length === 0) return '';
  need(length);
  const s = src;
  const start = pos;
  const slot =
    ((length << 7) ^ (length > 1 ? (s[start] << 5) ^ s[start + 1] : s[start]) ^ (s[start + length - 1] << 2)) &
    (CACHE_SIZE - 1);
  const cached = cache.bytes[slot];
  if (cached !== undefined && cached.length === length) {
    let i = 0;
    while (i < length && cached[i] === s[start + i]) i++;
    if (i === length) {
      pos += length;
      return cache.text[slot];
    }
  }
  const decoded = readString(length);
  const text = isKey ? keyText(decoded) : decoded;
  cache.bytes[slot] = s.slice(start, start + length);
  cache.text[slot] = text;
  return text;
}

function readString(length: number): string {
  need(length);
  const start = pos;
  pos += length;
  if (length > 24) return textDecoder.decode(src.subarray(start, pos));
  return decodeShortUtf8(src, start, pos);
}

const codeUnits = new Uint16Array(64);
const fromCharCode = String.fromCharCode;

// Decodes UTF-8 the way TextDecoder does (each maximal invalid subpart becomes one U+FFFD),
// without its per-call overhead, which dominates for the short strings of a typical reply.
function decodeShortUtf8(bytes: Uint8Array, start: number, stop: number): string {
  let ascii = true;
  for (let i = start; i < stop; i++) {
    if (bytes[i] >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    let text = '';
    for (let i = start; i < stop; i++) text += String.fromCharCode(bytes[i]);
    return text;
  }
  const units = codeUnits;
  let n = 0;
  let i = start;
  while (i < stop) {
    const b = bytes[i++];
    if (b < 0x80) {
      units[n++] = b;
      continue;
    }
    let needed: number;
    let code: number;
    let lower = 0x80;
    let upper = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) {
      needed = 1;
      code = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      if (b === 0xe0) lower = 0xa0;
      else if (b === 0xed) upper = 0x9f;
      needed = 2;
      code = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      if (b === 0xf0) lower = 0x90;
      else if (b === 0xf4) upper = 0x8f;
      needed = 3;
      code = b & 0x07;
    } else {
      units[n++] = 0xfffd;
      continue;
    }
    let complete = true;
    while (needed > 0) {
      if (i >= stop) {
        complete = false;
        break;
      }
      const next = bytes[i];
      if (next < lower || next > upper) {
        complete = false;
        break;
      }
      lower = 0x80;
      upper = 0xbf;
      code = (code << 6) | (next & 0x3f);
      i++;
      needed--;
    }
    if (!complete) {
      // The offending byte is not consumed: it starts the next sequence.
      units[n++] = 0xfffd;
    } else if (code >= 0x10000) {
      code -= 0x10000;
      units[n++] = 0xd800 | (code >> 10);
      units[n++] = 0xdc00 | (code & 0x3ff);
    } else {
      units[n++] = code;
    }
  }
  // apply takes the typed array as it is; spreading it would walk an iterator per call.
  // eslint-disable-next-line prefer-spread
  return fromCharCode.apply(null, units.subarray(0, n) as unknown as number[]);
}

function readBinary(length: number): Uint8Array {
  need(length);
  const bytes = src.subarray(pos, pos + length);
  pos += length;
  return bytes;
}

const ERROR_KINDS: Record<string, ErrorConstructor> = {
  Error,
  EvalError,
  RangeError,
  ReferenceError,
  SyntaxError,
  TypeError,
  URIError,
};

const TYPED_ARRAYS = [
  Int8Array,
  Uint8Array,
  Uint8ClampedArray,
  Int16Array,
  Uint16Array,
  Int32Array,
  Uint32Array,
  Float32Array,
  Float64Array,
  BigInt64Array,
  BigUint64Array,
] as const;

function readExtension(length: number): unknown {
  need(length + 1);
  const type = (src[pos++] << 24) >> 24;
  const start = pos;
  pos += length;
  switch (type) {
    case -1:
      return readTimestamp(start, length);
    case 0:
      return undefined;
    case 66:
      return readBigIntData(start, length);
    case 101:
      return makeError(read());
    case 115: {
      const members = read();
      if (!Array.isArray(members)) throw new Error('Set extension must be followed by an array');
      return new Set(members);
    }
    case 116:
      return readTypedArray(start, length);
    case 120: {
      const parts = read();
      if (!Array.isArray(parts)) throw new Error('RegExp extension must be followed by an array');
      return new RegExp(String(parts[0]), String(parts[1] ?? ''));
    }
    default:
      throw new Error(`Unknown extension ${type}`);
  }
}

function readTimestamp(start: number, length: number): Date {
  const view = srcView;
  if (length === 4) return new Date(view.getUint32(start) * 1000);
  if (length === 8) {
    const high = view.getUint32(start);
    const nanoseconds = high >>> 2;
    const seconds = (high & 0x3) * 0x100000000 + view.getUint32(start + 4);
    return new Date(seconds * 1000 + Math.floor(nanoseconds / 1e6));
  }
  if (length === 12) {
    const nanoseconds = view.getUint32(start);
    const seconds = Number(view.getBigInt64(start + 4));
    return new Date(seconds * 1000 + Math.floor(nanoseconds / 1e6));
  }
  return new Date(NaN);
}

function readBigIntData(start: number, length: number): bigint {
  let value = 0n;
  for (let i = 0; i < length; i++) value = (value << 8n) | BigInt(src[start + i]);
  if (length > 0 && src[start] & 0x80) value -= 1n << BigInt(length * 8);
  return value;
}

function makeError(data: unknown): Error {
  const [name, message, cause] = Array.isArray(data) ? (data as unknown[]) : [];
  const kind = typeof name === 'string' && hasOwn.call(ERROR_KINDS, name) ? ERROR_KINDS[name] : undefined;
  const options = cause === undefined ? undefined : { cause };
  // The message comes off the wire: anything but a string (a map with no usable toString,
  // say) is printed as JSON rather than handed to String().
  const text = typeof message === 'string' ? message : message == null ? '' : jsonView(message);
  if (kind !== undefined) return new kind(text, options);
  const error = new Error(text, options);
  if (typeof name === 'string') error.name = name;
  return error;
}

function readTypedArray(start: number, length: number): unknown {
  if (length === 0) throw new Error('Typed array extension without a kind byte');
  const kind = src[start];
  // Copy so the array starts aligned and does not alias the reply buffer.
  const bytes = src.slice(start + 1, start + length);
  if (kind === 16) return bytes.buffer;
  if (kind === 17) return new DataView(bytes.buffer);
  const Kind = TYPED_ARRAYS[kind];
  if (Kind === undefined) throw new Error(`Unknown typed array kind ${kind}`);
  return new Kind(bytes.buffer);
}
