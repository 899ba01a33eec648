import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { msgpackDecode, msgpackEncode } from './msgpack.ts';

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');
const bytes = (text: string) => Uint8Array.from(text.split(/[\s-]+/).filter(Boolean), (h) => parseInt(h, 16));
const repeat = (pattern: string, times: number) => Array(times).fill(pattern).join(' ');

class Money {
  constructor(readonly cents: number) {}
  toJSON() {
    return `${this.cents / 100} EUR`;
  }
}
class Point {
  x = 1;
  y = 2;
}
class SelfJson {
  a = 1;
  toJSON() {
    return this;
  }
}
const nullProto = Object.assign(Object.create(null) as object, { a: 1 });

describe('msgpackEncode', () => {
  it.each<[string, unknown, string]>([
    ['0', 0, '00'],
    ['127 as positive fixint', 127, '7f'],
    ['128', 128, 'cc 80'],
    ['255', 255, 'cc ff'],
    ['256', 256, 'cd 01 00'],
    ['65535', 65535, 'cd ff ff'],
    ['65536', 65536, 'ce 00 01 00 00'],
    ['2^32-1', 4294967295, 'ce ff ff ff ff'],
    ['2^32 as a double', 4294967296, 'cb 41 f0 00 00 00 00 00 00'],
    ['-1', -1, 'ff'],
    ['-32', -32, 'e0'],
    ['-33', -33, 'd0 df'],
    ['-128', -128, 'd0 80'],
    ['-129', -129, 'd1 ff 7f'],
    ['-32768', -32768, 'd1 80 00'],
    ['-32769', -32769, 'd2 ff ff 7f ff'],
    ['-2^31', -2147483648, 'd2 80 00 00 00'],
    ['-2^31-1 as a double', -2147483649, 'cb c1 e0 00 00 00 20 00 00'],
    ['a fraction, never float32', 0.5, 'cb 3f e0 00 00 00 00 00 00'],
    ['NaN', NaN, 'cb 7f f8 00 00 00 00 00 00'],
    ['Infinity', Infinity, 'cb 7f f0 00 00 00 00 00 00'],
    ['big integer 5', 5n, 'd3 00 00 00 00 00 00 00 05'],
    ['big integer -1', -1n, 'd3 ff ff ff ff ff ff ff ff'],
    ['big integer 2^63-1', 2n ** 63n - 1n, 'd3 7f ff ff ff ff ff ff ff'],
    ['big integer -2^63', -(2n ** 63n), 'd3 80 00 00 00 00 00 00 00'],
    ['big integer 2^63 as uint64', 2n ** 63n, 'cf 80 00 00 00 00 00 00 00'],
    ['big integer 2^64-1', 2n ** 64n - 1n, 'cf ff ff ff ff ff ff ff ff'],
    ['true', true, 'c3'],
    ['false', false, 'c2'],
    ['null', null, 'c0'],
    ['undefined', undefined, 'd4 00 00'],
    ['a function', () => 1, 'd4 00 00'],
    ['empty string', '', 'a0'],
    ['31-byte string as fixstr', 'a'.repeat(31), `bf ${repeat('61', 31)}`],
    ['32-byte string as str8', 'a'.repeat(32), `d9 20 ${repeat('61', 32)}`],
    ['11 two-byte characters need str8', 'é'.repeat(16), `d9 20 ${repeat('c3 a9', 16)}`],
    ['256 bytes as str16', 'a'.repeat(256), `da 01 00 ${repeat('61', 256)}`],
    ['three-byte characters crossing into str16', '€'.repeat(86), `da 01 02 ${repeat('e2 82 ac', 86)}`],
    ['a surrogate pair as four bytes', '😀', 'a4 f0 9f 98 80'],
    ['a lone high surrogate as three bytes', 'a\ud800b', 'a5 61 ed a0 80 62'],
    ['a lone low surrogate at the end', '\udc00', 'a3 ed b0 80'],
    ['a lone surrogate in a long string', `${'x'.repeat(70)}\ud83d`, `d9 49 ${repeat('78', 70)} ed a0 bd`],
    ['empty object as map16', {}, 'de 00 00'],
    ['object in insertion order', { b: 1, a: 'x' }, 'de 00 02 a1 62 01 a1 61 a1 78'],
    ['nested undefined is kept', { a: { b: undefined } }, 'de 00 01 a1 61 de 00 01 a1 62 d4 00 00'],
    ['null-prototype object', nullProto, 'de 00 01 a1 61 01'],
    ['class instance as its own properties', new Point(), 'de 00 02 a1 78 01 a1 79 02'],
    ['empty Map as fixmap', new Map(), '80'],
    ['Map keeps key types', new Map<unknown, unknown>([[1, 'a'], [5n, true]]), '82 01 a1 61 d3 00 00 00 00 00 00 00 05 c3'],
    ['empty array', [], '90'],
    ['15 members as fixarray', Array(15).fill(0), `9f ${repeat('00', 15)}`],
    ['16 members as array16', Array(16).fill(0), `dc 00 10 ${repeat('00', 16)}`],
    ['a hole in an array', [, 1], '92 d4 00 00 01'], // eslint-disable-line no-sparse-arrays
    ['Set as array', new Set([1, 2]), '92 01 02'],
    ['Error as [name, message, cause]', new TypeError('bad'), '93 a9 54 79 70 65 45 72 72 6f 72 a3 62 61 64 d4 00 00'],
    ['RegExp as [source, flags]', /a+/gi, '92 a2 61 2b a2 67 69'],
    ['Uint8Array as bin8', new Uint8Array([1, 2]), 'c4 02 01 02'],
    ['typed array as its raw bytes', new Uint16Array([0x0102]), 'c4 02 02 01'],
    ['ArrayBuffer', new Uint8Array([7]).buffer, 'c4 01 07'],
    ['DataView window', new DataView(new Uint8Array([1, 2, 3]).buffer, 1, 1), 'c4 01 02'],
    ['256 bytes as bin16', new Uint8Array(256), `c5 01 00 ${repeat('00', 256)}`],
    ['toJSON result', new Money(250), 'a7 32 2e 35 20 45 55 52'],
    ['toJSON returning itself, without its inherited method', new SelfJson(), 'de 00 01 a1 61 01'],
    ['whole-second date', new Date(1_700_000_000_000), 'd6 ff 65 53 f1 00'],
    ['date with milliseconds', new Date(1_700_000_000_250), 'd7 ff 3b 9a ca 00 65 53 f1 00'],
    ['the epoch', new Date(0), 'd6 ff 00 00 00 00'],
    ['before the epoch', new Date(-1), 'c7 0c ff 3b 8b 87 c0 ff ff ff ff ff ff ff ff'],
    ['at 2^32 seconds', new Date(2 ** 32 * 1000), 'c7 0c ff 00 00 00 00 00 00 00 01 00 00 00 00'],
    ['invalid date', new Date(NaN), 'd4 ff ff'],
  ])('%s', (_, value, want) => {
    expect(hex(msgpackEncode(value))).toBe(hex(bytes(want)));
  });

  const big = 65536;
  it.each<[string, () => unknown, string, number]>([
    ['str32', () => 'a'.repeat(big), 'db 00 01 00 00 61', big + 5],
    ['array32', () => new Array<number>(big).fill(1), 'dd 00 01 00 00 01', big + 5],
    ['map32 for a large Map', () => new Map(Array.from({ length: big }, (_, i) => [i, 0])), 'df 00 01 00 00 00', 5 + 128 + 2 * 128 + 3 * (big - 256) + big],
    ['bin32', () => new Uint8Array(big), 'c6 00 01 00 00 00', big + 5],
  ])('writes %s above 65 535 members', (_, make, head, length) => {
    const encoded = msgpackEncode(make());
    expect(hex(encoded.subarray(0, 6))).toBe(head);
    expect(encoded.length).toBe(length);
  });

  it.each<[string, unknown, RegExp | typeof RangeError]>([
    ['a big integer above 64 bits', 2n ** 64n, RangeError],
    ['a big integer below -2^63', -(2n ** 63n) - 1n, RangeError],
    ['an object with 65 536 properties', Object.fromEntries(Array.from({ length: 65536 }, (_, i) => [`k${i}`, 0])), /65535/],
  ])('refuses %s', (_, value, error) => {
    expect(() => msgpackEncode(value)).toThrow(error);
  });

  it('hands out copies, not the reused scratch buffer', () => {
    const first = msgpackEncode({ a: 'first' });
    const second = msgpackEncode({ a: 'other' });
    expect(msgpackDecode(first)).toEqual({ a: 'first' });
    expect(msgpackDecode(second)).toEqual({ a: 'other' });
    expect(first.buffer).not.toBe(second.buffer);
    expect(first.byteLength).toBe(first.buffer.byteLength);
  });

  it('recovers after a failed encode and after growing far beyond the scratch size', () => {
    expect(() => msgpackEncode({ a: [1, 2n ** 70n] })).toThrow(RangeError);
    expect(hex(msgpackEncode([1]))).toBe('91 01');
    const big = new Uint8Array(3 << 20).fill(9);
    expect(msgpackEncode(big).length).toBe(big.length + 5);
    expect(hex(msgpackEncode({}))).toBe('de 00 00');
  });

  it('lets toJSON encode on its own without corrupting the outer value', () => {
    const inner = { toJSON: () => hex(msgpackEncode({ deep: 1 })) };
    const holder = new (class Holder {
      toJSON() {
        return inner.toJSON();
      }
    })();
    expect(msgpackDecode(msgpackEncode({ x: 'before', h: holder, y: 'after' }))).toEqual({
      x: 'before',
      h: 'de 00 01 a4 64 65 65 70 01',
      y: 'after',
    });
  });
});

describe('msgpackDecode', () => {
  it.each<[string, string, unknown]>([
    ['D3 as a big integer even when small', 'd3 00 00 00 00 00 00 00 05', 5n],
    ['CF as a big integer', 'cf 00 00 00 00 00 00 00 05', 5n],
    ['CC as a number', 'cc 05', 5],
    ['D0 sign-extended', 'd0 80', -128],
    ['CA float32', 'ca 3f c0 00 00', 1.5],
    ['fixmap', '81 a1 61 01', { a: 1 }],
    ['integer key as its decimal text', '81 01 a1 78', { 1: 'x' }],
    ['negative and big integer keys', '82 ff 01 d3 00 00 00 00 00 00 00 07 02', { '-1': 1, 7: 2 }],
    ['boolean and nil keys', '82 c3 01 c0 02', { true: 1, null: 2 }],
    ['long string key', `81 d9 21 ${repeat('6b', 33)} 01`, { ['k'.repeat(33)]: 1 }],
    ['"__proto__" stored as "__proto_"', '81 a9 5f 5f 70 72 6f 74 6f 5f 5f 81 a1 78 01', { __proto_: { x: 1 } }],
    ['"__proto__" as a value unchanged', '92 a9 5f 5f 70 72 6f 74 6f 5f 5f 81 a9 5f 5f 70 72 6f 74 6f 5f 5f c0', ['__proto__', { __proto_: null }]],
    ['a repeated short value', '93 a4 75 73 65 72 a4 75 73 65 72 a4 75 73 65 73', ['user', 'user', 'uses']],
    ['invalid UTF-8 as U+FFFD', 'a4 61 ff c3 62', 'a\ufffd\ufffdb'],
    ['a surrogate encoding as three U+FFFD', 'a3 ed a0 80', '\ufffd\ufffd\ufffd'],
    ['a truncated sequence as one U+FFFD', 'a2 e2 82', '\ufffd'],
    ['overlong form rejected', 'a2 c0 80', '\ufffd\ufffd'],
    ['invalid UTF-8 in a long string', `d9 40 ${repeat('61', 62)} f0 28`, `${'a'.repeat(62)}\ufffd(`],
    ['bin as a byte array', 'c4 02 01 02', new Uint8Array([1, 2])],
    ['extension 0 as undefined', 'd4 00 00', undefined],
    ['extension 66 as a big integer', 'c7 09 42 01 00 00 00 00 00 00 00 00', 2n ** 64n],
    ['extension 66 negative', 'd5 42 ff 00', -256n],
    ['extension 115 as a Set', 'd4 73 00 92 01 02', new Set([1, 2])],
    ['extension 116 kind 3 as Int16Array', 'c7 07 74 03 01 00 02 00 ff 00', new Int16Array([1, 2, 255])],
    ['extension 116 kind 16 as ArrayBuffer', 'd6 74 10 01 02 03', new Uint8Array([1, 2, 3]).buffer],
    ['extension 120 as a RegExp', 'd4 78 00 92 a2 61 2b a1 67', /a+/g],
    ['timestamp of 4 bytes', 'd6 ff 65 53 f1 00', new Date(1_700_000_000_000)],
    ['timestamp of 8 bytes', 'd7 ff 3b 9a ca 00 65 53 f1 00', new Date(1_700_000_000_250)],
    ['timestamp of 12 bytes', 'c7 0c ff 00 00 00 00 ff ff ff ff ff ff ff ff', new Date(-1000)],
    ['timestamp of another length as invalid', 'd4 ff ff', new Date(NaN)],
  ])('%s', (_, input, want) => {
    expect(msgpackDecode(bytes(input))).toStrictEqual(want);
  });

  it.each<[string, string, ErrorConstructor, string, string, unknown]>([
    ['a standard kind', 'd4 65 00 93 a9 54 79 70 65 45 72 72 6f 72 a1 78 c0', TypeError, 'TypeError', 'x', null],
    ['an unknown kind by name', 'd4 65 00 92 a4 4f 6f 70 73 a2 6e 6f', Error, 'Oops', 'no', undefined],
    ['a map as the message', 'd4 65 00 92 a4 4f 6f 70 73 81 a8 74 6f 53 74 72 69 6e 67 01', Error, 'Oops', '{"toString":1}', undefined],
  ])('decodes extension 101 of %s as an error', (_, input, kind, name, message, cause) => {
    const error = msgpackDecode(bytes(input)) as Error;
    expect(error).toBeInstanceOf(kind);
    expect([error.name, error.message, error.cause]).toEqual([name, message, cause]);
  });

  it('accepts ArrayBuffer and offset views', () => {
    const framed = bytes('ff 81 a1 61 01 ff');
    expect(msgpackDecode(framed.subarray(1, 5))).toEqual({ a: 1 });
    expect(msgpackDecode(framed.slice(1, 5).buffer)).toEqual({ a: 1 });
  });

  it.each<[string, string, string]>([
    ['empty input', '', 'Unexpected end of MessagePack data'],
    ['a truncated uint16', 'cd 01', 'Unexpected end of MessagePack data'],
    ['a truncated string', 'a3 61', 'Unexpected end of MessagePack data'],
    ['an array claiming more members than bytes', 'dd ff ff ff ff 01', 'Unexpected end of MessagePack data'],
    ['a map missing its value', '81 a1 61', 'Unexpected end of MessagePack data'],
    ['a truncated extension', 'c7 08 ff 00', 'Unexpected end of MessagePack data'],
    ['left-over bytes', '92 d3 00 00 00 00 00 00 00 05 a1 61 c0', 'Data read, but end of buffer not reached ["5n","a"]'],
    ['the 0xC1 marker', 'c1', 'Unknown MessagePack token 193'],
    ['an unlisted extension', 'd4 01 00', 'Unknown extension 1'],
    ['a negative unlisted extension', 'd4 fe 00', 'Unknown extension -2'],
    ['the record extension', 'd4 72 00', 'Unknown extension 114'],
    ['an array map key', '81 90 01', 'Map key of kind array cannot become a property name'],
  ])('fails on %s', (_, input, message) => {
    expect(() => msgpackDecode(bytes(input))).toThrow(new Error(message));
  });

  it('decodes arbitrary bytes in strings exactly as TextDecoder does', () => {
    // Short strings take a hand-written decoder; it must agree on every malformed sequence.
    const interesting = [0x00, 0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0x9f, 0xa0, 0x8f, 0x90];
    let seed = 7;
    const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff);
    const decoder = new TextDecoder();
    for (let round = 0; round < 3000; round++) {
      const text = Uint8Array.from({ length: next() % 31 }, () => (next() % 3 ? interesting[next() % interesting.length] : next() % 256));
      const want = decoder.decode(text);
      expect(msgpackDecode(new Uint8Array([0xd9, text.length, ...text])), hex(text)).toBe(want);
      expect(msgpackDecode(new Uint8Array([0x81, 0xa0 | text.length, ...text, 0xc0])), hex(text)).toEqual({ [want === '__proto__' ? '__proto_' : want]: null });
    }
  });

  it('cuts the left-over report at 100 characters', () => {
    const value = 'x'.repeat(200);
    const input = new Uint8Array([...msgpackEncode(value), 0xc0]);
    expect(() => msgpackDecode(input)).toThrow(new Error(`Data read, but end of buffer not reached "${'x'.repeat(99)}`));
  });
});

// Every encoding listed for a value in the shared conformance suite must decode to that value,
// except where our wire format decides otherwise:
// - 20.number-positive, 21.number-negative, 23.number-bignum: every cf-… and d3-… encoding gives
//   the big integer of the value, never a number (ids travel as int64 and must stay exact);
// - 60.ext: all seven cases (types 1 to 7) fail with "Unknown extension N", since only the
//   extension types our wire format defines are accepted;
// - 50.timestamp: dates hold milliseconds, so nanoseconds are rounded down to the millisecond.
describe('conformance suite', () => {
  type Case = Record<string, unknown> & { msgpack: string[] };
  const suite = JSON.parse(
    readFileSync(new URL('../../../shared/testdata/msgpack-test-suite/msgpack-test-suite.json', import.meta.url), 'utf8'),
  ) as Record<string, Case[]>;

  // Our decoder gives a big integer for every CF and D3, whatever its size.
  const int64Token = (encoding: string) => encoding.startsWith('cf') || encoding.startsWith('d3');
  const expected = (c: Case, encoding: string): { value?: unknown; error?: string } => {
    if ('nil' in c) return { value: null };
    if ('bool' in c) return { value: c.bool };
    if ('binary' in c) return { value: bytes(c.binary as string) };
    if ('string' in c) return { value: c.string };
    if ('array' in c) return { value: c.array };
    if ('map' in c) return { value: c.map };
    if ('bignum' in c && int64Token(encoding)) return { value: BigInt(c.bignum as string) };
    if ('number' in c) return { value: int64Token(encoding) ? BigInt(c.number as number) : c.number };
    if ('timestamp' in c) {
      const [seconds, nanoseconds] = c.timestamp as [number, number];
      return { value: new Date(seconds * 1000 + Math.floor(nanoseconds / 1e6)) };
    }
    // Only the extension types our wire format defines are accepted; the suite's 1-7 are not.
    if ('ext' in c) return { error: `Unknown extension ${(c.ext as [number, string])[0]}` };
    throw new Error(`unhandled case ${JSON.stringify(c)}`);
  };
  const cases = Object.entries(suite).flatMap(([file, list]) =>
    list.flatMap((c) => c.msgpack.map((encoding) => [file, encoding, c] as const)),
  );

  it('has cases to run', () => expect(cases.length).toBeGreaterThan(100));

  it.each(cases)('%s: %s', (_, encoding, c) => {
    const want = expected(c, encoding);
    if (want.error) expect(() => msgpackDecode(bytes(encoding))).toThrow(want.error);
    else expect(msgpackDecode(bytes(encoding))).toStrictEqual(want.value);
  });
});

describe('round trip', () => {
  // Small deterministic generator so a failure reproduces.
  let seed = 0x2f6b1d;
  const random = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
    return seed / 0x80000000;
  };
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const randomInt = (max: number) => Math.floor(random() * max);

  // One code point from each UTF-8 length class (1 to 4 bytes), around their boundaries.
  const codePoints = [0x00, 0x41, 0x7f, 0x80, 0xe9, 0x7ff, 0x800, 0x20ac, 0xd7ff, 0xe000, 0xfffd, 0xffff, 0x10000, 0x1f600, 0x10ffff];
  const randomString = () => {
    const length = pick([0, 1, 5, 31, 32, 50, 100, 255, 300]);
    let text = '';
    while (text.length < length) text += String.fromCodePoint(pick(codePoints));
    return text;
  };
  const randomNumber = () =>
    pick([
      () => randomInt(128),
      () => randomInt(2 ** 32),
      () => -randomInt(2 ** 31),
      () => (random() - 0.5) * 1e12,
      () => pick([Number.MAX_SAFE_INTEGER, -Number.MAX_SAFE_INTEGER, 2 ** 53 + 2, -0.25]),
    ])();
  const randomBigInt = () => (BigInt(randomInt(2 ** 32)) << BigInt(randomInt(32))) * pick([1n, -1n]);
  const randomDate = () => new Date(Math.floor((random() - 0.3) * 4e12));

  const randomValue = (depth: number): unknown => {
    const kinds = depth > 3 ? 6 : 8;
    switch (randomInt(kinds)) {
      case 0: return randomString();
      case 1: return randomNumber();
      case 2: return randomBigInt();
      case 3: return randomDate();
      case 4: return pick([true, false, null]);
      case 5: return Uint8Array.from({ length: randomInt(300) }, () => randomInt(256));
      case 6: return Array.from({ length: randomInt(20) }, () => randomValue(depth + 1));
      default:
        return Object.fromEntries(Array.from({ length: randomInt(20) }, () => [randomString(), randomValue(depth + 1)]));
    }
  };

  it.each(Array.from({ length: 200 }, (_, i) => i))('random value %i', () => {
    const value = randomValue(0);
    expect(msgpackDecode(msgpackEncode(value))).toStrictEqual(value);
  });
});
