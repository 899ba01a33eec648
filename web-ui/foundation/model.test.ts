import { describe, expect, it } from 'vitest';
import { deepFreeze, lazy, member, model, ModelError, parseOrThrow, type Model, type ModelSpec } from './model.ts';

const errorOf = (m: Model, value: unknown) => {
  const result = m.parse(value);
  return result.tag === 'Err' ? result.error : 'Ok';
};

describe('parse', () => {
  const str = (spec: ModelSpec = {}) => model({ type: 'string', ...spec });
  const cases: [string, Model, unknown, string][] = [
    // enum comes before any type check
    ['enum miss', model({ type: 'string', enum: ['a', 'b'], maxLength: 0 }), 'c', 'expected one of ["a","b"]'],
    ['enum hit skips nothing after it', model({ type: 'string', enum: ['ab'], maxLength: 1 }), 'ab', 'longer than maxLength 1'],
    ['mixed enum', model({ type: 'enum', enum: ['off', 10, 20] }), 10, 'Ok'],
    ['numeric enum takes a big integer', model({ type: 'integer', enum: [1, 2] }), 2n, 'Ok'],
    // strings: type, minLength, maxLength, format, pattern
    ['not a string', str(), 5, 'expected string'],
    ['varchar is a string', model({ type: 'varchar' }), 5, 'expected string'],
    ['too short', str({ minLength: 3, pattern: '^x$' }), 'ab', 'shorter than minLength 3'],
    ['too long', str({ maxLength: 2, format: 'email' }), 'abc', 'longer than maxLength 2'],
    ['format before pattern', str({ format: 'uuid', pattern: '^z' }), 'abc', 'expected format uuid'],
    ['pattern', str({ pattern: '^[0-9]{7}$' }), '123456', 'does not match pattern ^[0-9]{7}$'],
    ['free format is not checked', str({ format: 'mp4' }), 'anything', 'Ok'],
    ['length is not checked', str({ length: 10 }), 'short', 'Ok'],
    // whole numbers
    ['fraction', model({ type: 'integer' }), 1.5, 'expected integer'],
    ['numeric text', model({ type: 'bigint' }), '7', 'expected integer'],
    ['big integer', model({ type: 'snowflake', minimum: 0 }), 2n ** 63n - 1n, 'Ok'],
    ['whole number as bigint', model({ type: 'bigint' }), 42, 'Ok'],
    ['below minimum', model({ type: 'integer', minimum: 1, maximum: 0 }), 0, 'below minimum 1'],
    ['above maximum', model({ type: 'bigint', maximum: 100 }), 101n, 'above maximum 100'],
    ['exclusive minimum', model({ type: 'integer', exclusiveMinimum: 0 }), 0, 'must be > exclusiveMinimum 0'],
    ['exclusive maximum', model({ type: 'integer', exclusiveMaximum: 5 }), 5, 'must be < exclusiveMaximum 5'],
    // numbers
    ['not a number', model({ type: 'number' }), '1', 'expected number'],
    ['numeric bounds', model({ type: 'numeric', maximum: 1 }), 1.5, 'above maximum 1'],
    ['boolean', model({ type: 'boolean' }), 'true', 'expected boolean'],
    ['timestamp as text', model({ type: 'timestamptz' }), '2024-01-01T00:00:00Z', 'Ok'],
    ['timestamp as date', model({ type: 'timestamptz' }), new Date(0), 'Ok'],
    ['timestamp as number', model({ type: 'timestamptz' }), 0, 'expected timestamp'],
    // arrays
    ['not an array', model({ type: 'array' }), {}, 'expected array'],
    ['fewer items', model({ type: 'array', minItems: 2, items: str() }), [1], 'fewer than minItems 2'],
    ['more items', model({ type: 'array', maxItems: 1 }), [1, 2], 'more than maxItems 1'],
    ['first bad item', model({ type: 'array', items: str() }), ['a', 1, 2], 'item[1]: expected string'],
    // types that are only documentation
    ['date', model({ type: 'date' }), 'yesterday', 'Ok'],
    ['json', model({ type: 'jsonb' }), Symbol.iterator, 'Ok'],
    ['oneOf', model({ oneOf: [str()] }), 5, 'Ok'],
    ['no type', model({ description: 'anything' }), null, 'Ok'],
  ];
  it.each(cases)('%s', (_, m, value, want) => {
    expect(errorOf(m, value)).toBe(want);
  });

  it.each([
    ['email', 'ann@example.org', 'ann@example'],
    ['uuid', '123e4567-e89b-12d3-a456-426614174000', '123e4567-e89b-12d3-a456-42661417400'],
    ['uri', 'https://qelt.example/a?b=1', 'not a uri'],
    ['date', '2024-02-29', '2023-02-29'],
    ['date-time', '2024-02-29T12:30:00.5+01:00', '2024-02-29 noon'],
    ['ipv4', '192.168.0.255', '256.1.1.1'],
    ['ipv6', '2001:db8::ff00:42:8329', '2001:db8::ff00::1'],
    ['ipv6', '::ffff:192.0.2.1', '1:2:3:4:5:6:7'],
  ])('format %s accepts %s and refuses %s', (format, good, bad) => {
    const m = model({ type: 'string', format });
    expect(errorOf(m, good)).toBe('Ok');
    expect(errorOf(m, bad)).toBe(`expected format ${format}`);
  });

  describe('objects', () => {
    const otp = model({
      type: 'object',
      properties: {
        code: model({ type: 'string', pattern: '^[0-9]{7}$' }),
        email: model({ type: 'string' }),
        tags: model({ type: 'array', items: model({ type: 'string' }) }),
      },
      required: ['code', 'email'],
    });
    it.each([
      ['an array', [], 'expected object'],
      ['null', null, 'expected object'],
      ['required checks come before members', { code: '1' }, 'missing required field email'],
      ['null counts as missing', { code: '1234567', email: null }, 'missing required field email'],
      ['members in declaration order', { tags: [1], email: 5, code: '1' }, 'code: does not match pattern ^[0-9]{7}$'],
      ['nested path', { code: '1234567', email: 'a', tags: ['x', 2] }, 'tags: item[1]: expected string'],
      ['optional null is not present', { code: '1234567', email: 'a', tags: null }, 'Ok'],
      ['extra members pass', { code: '1234567', email: 'a', other: 1 }, 'Ok'],
    ])('%s', (_, value, want) => {
      expect(errorOf(otp, value)).toBe(want);
    });

    it('treats properties without a type as an object', () => {
      expect(errorOf(model({ properties: { a: model({ type: 'boolean' }) } }), { a: 1 })).toBe('a: expected boolean');
    });
  });

  it('hands back the very value it was given', () => {
    const value = { id: 5n, nested: [1, 2] };
    const result = model({ type: 'object', properties: { id: model({ type: 'bigint' }) } }).parse(value);
    expect(result).toEqual({ tag: 'Ok', value });
    expect(result.tag === 'Ok' && result.value).toBe(value);
  });

  it('throws the same text through parseOrThrow', () => {
    const m = model<string>({ type: 'string', maxLength: 1 });
    expect(parseOrThrow(m, 'a')).toBe('a');
    expect(() => parseOrThrow(m, 'ab')).toThrow(new ModelError('longer than maxLength 1'));
  });
});

describe('lazy models', () => {
  it('points at a model declared after it and builds it on first use', () => {
    let built = 0;
    const idModel = lazy(() => {
      built += 1;
      return member(userModel, 'id');
    });
    const userModel = model({ type: 'object', properties: { id: model({ type: 'bigint', minimum: 1 }) }, required: ['id'] });
    expect(built).toBe(0);
    expect(errorOf(idModel, 0n)).toBe('below minimum 1');
    expect(idModel.type).toBe('bigint');
    expect(idModel.minimum).toBe(1);
    expect(built).toBe(1);
  });

  it('lets a model refer to itself', () => {
    const tree: Model = model({
      type: 'object',
      properties: { children: model({ type: 'array', items: lazy(() => tree) }) },
    });
    expect(errorOf(tree, { children: [{ children: [{ children: 'x' }] }] })).toBe('children: item[0]: children: item[0]: children: expected array');
  });

  it('survives deep freezing before it resolves', () => {
    const later = lazy(() => target);
    deepFreeze({ later });
    const target = model({ type: 'boolean' });
    expect(errorOf(later, 1)).toBe('expected boolean');
  });

  it('refuses an unknown member', () => {
    expect(() => member(model({ type: 'object', properties: {} }), 'id')).toThrow('model has no member id');
  });
});
