import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { generate, generateIndex, indexPath, loadCatalogue, operationsPath, type Catalogue } from './gen-operations.ts';

const tiny = (over: Partial<Catalogue> = {}): Catalogue => ({
  models: {},
  members: {},
  operations: { ping: { authenticated: false } },
  ...over,
});

describe('gen-operations', () => {
  it('reproduces the committed operation table and index', () => {
    const catalogue = loadCatalogue();
    expect(generate(catalogue)).toBe(readFileSync(operationsPath, 'utf8'));
    expect(generateIndex(catalogue)).toBe(readFileSync(indexPath, 'utf8'));
  });

  it('indexes the reply kind through references, and only the fields that differ from the defaults', () => {
    const text = generateIndex(tiny({
      models: {
        token: { type: 'string' },
        session: { type: 'object', properties: { id: { $ref: 'token' }, user: { type: 'object' } } },
      },
      operations: {
        ping: { authenticated: false },
        getToken: { authenticated: true, response: { $ref: 'session.id' } },
        getUser: { authenticated: true, response: { $ref: 'session.user' }, path: '/get-user-2', method: 'POST' },
        watch: { authenticated: true, stream: { tweakRequest: { type: 'object' } } },
      },
    }));
    expect(text).toContain([
      '  ping: "none",',
      '  getToken: "text",',
      '  getUser: { reply: "msgpack", path: "/get-user-2", method: "POST" },',
      '  watch: { reply: "none", stream: true },',
    ].join('\n'));
    expect(text).not.toMatch(/^import (?!type)/m);
  });

  it('refers to a model declared later through a lazy model, and to earlier ones directly', () => {
    const text = generate(tiny({
      models: {
        ownerId: { $ref: 'owner.id' },
        owner: { type: 'object', properties: { id: { type: 'bigint' }, pet: { $ref: 'pet' } }, required: ['id'] },
        pet: { type: 'object', properties: { owner: { $ref: 'owner' }, self: { $ref: 'pet' } } },
      },
    }));
    expect(text).toContain('export const ownerIdModel: Model<OwnerId> = lazy(() => member(ownerModel, "id"));');
    expect(text).toContain('pet: lazy(() => petModel)');
    expect(text).toContain('owner: ownerModel');
    expect(text).toContain('self: lazy(() => petModel)');
    expect(text).toContain('export type OwnerId = NonNullable<Owner["id"]>;');
    expect(text).toMatch(/export interface Owner \{\n {2}id: bigint;\n {2}pet\?: Pet;\n\}/);
  });

  it('types entries by their models and marks streams', () => {
    const text = generate(tiny({
      operations: {
        ping: { authenticated: false },
        send: { authenticated: true, request: { type: 'object', properties: { text: { type: 'string' } }, required: ['text'] } },
        watch: { authenticated: true, stream: true, response: { type: 'array', items: { type: 'string', enum: ['a', 'b'] } } },
      },
    }));
    expect(text).toContain('ping: requestOperation({ authenticated: false })');
    expect(text).toContain('send: requestOperation<{ text: string }>(');
    expect(text).toContain('watch: streamOperation<unknown, ("a" | "b")[]>(');
  });

  it.each<[string, Partial<Catalogue>, string]>([
    ['an entry without authenticated', { operations: { ping: {} } }, 'operations.ping: authenticated must be true or false'],
    ['an unknown shared model', { operations: { ping: { authenticated: true, response: { $ref: 'nobody' } } } },
      'operations.ping.response: unknown model nobody'],
    ['an unknown member', {
      models: { user: { type: 'object', properties: { id: { type: 'bigint' } } } },
      operations: { ping: { authenticated: true, request: { $ref: 'user.slug' } } },
    }, 'operations.ping.request: model user has no member slug'],
    ['a required name that is no member', {
      models: { user: { type: 'object', properties: {}, required: ['id'] } },
    }, 'models.user: required id is not a member'],
    ['an unknown type', { models: { odd: { type: 'float' } } }, 'models.odd: unknown type float'],
    ['a misspelt model field', { models: { odd: { type: 'string', maxlength: 3 } } }, 'models.odd: unknown model field maxlength'],
    ['a misspelt entry field', { operations: { ping: { authenticated: true, response_: {} } } },
      'operations.ping: unknown entry field response_'],
    ['a method other than POST', { operations: { ping: { authenticated: true, method: 'GET' } } }, 'operations.ping: method must be POST'],
    ['a stream that is neither true nor tweakRequest', { operations: { ping: { authenticated: true, stream: { tweak: {} } } } },
      'operations.ping: stream is true or {tweakRequest}'],
    ['a member that is also an operation', { members: { ping: ['a'] } }, 'operations.ping: also a non-operation member'],
  ])('refuses %s', (_, over, message) => {
    expect(() => generate(tiny(over))).toThrow(message);
  });
});
