/**
 * The schema language of the operation table: a model describes a value the Platform API
 * takes or gives, and `parse` checks a value against it.
 *
 * Using `parse`:
 *
 *   const result = operations.attemptOtp.request!.parse(body);
 *   if (result.tag === 'Err') return reply(400, result.error);   // "code: does not match pattern ^[0-9]{7}$"
 *   use(result.value);                                           // the same value, unchanged, now typed
 *
 * `parse` never throws and never copies or coerces: `Ok` carries the value it was given, `Err`
 * carries the first failure only, as a text ready to send back as a 400 body. Nested failures
 * are prefixed with the member name ("code: ...") or the item position ("item[2]: ...").
 * Callers that prefer an exception use `parseOrThrow`, which throws a `ModelError` with the
 * same text as its message. An entry without `request` takes any value. A call made without
 * parameters arrives as `undefined`, which an object model refuses with "expected object".
 *
 * What is checked, in this order: `enum`; then by `type` — strings (type, minLength, maxLength,
 * the seven checked formats, pattern), whole numbers (integer / bigint / snowflake), numbers,
 * booleans, timestamps (timestamptz), arrays (minItems, maxItems, then items), objects
 * (required members, then present members in declaration order). Everything else — `date`,
 * `json`, `oneOf`, `additionalProperties`, `length`, free formats such as "mp4" — is
 * documentation only and passes. Absent and null members count as not present.
 */

export type ModelType =
  | 'object'
  | 'array'
  | 'string'
  | 'bigint'
  | 'integer'
  | 'number'
  | 'boolean'
  | 'date'
  | 'enum'
  | 'varchar'
  | 'text'
  | 'char'
  | 'snowflake'
  | 'timestamptz'
  | 'numeric'
  | 'json'
  | 'jsonb';

export type ModelFormat = 'email' | 'uuid' | 'uri' | 'date' | 'date-time' | 'ipv4' | 'ipv6' | (string & {});

export type EnumValue = string | number | boolean | null;

export interface ModelSpec {
  readonly type?: ModelType;
  readonly properties?: Readonly<Record<string, Model>>;
  readonly required?: readonly string[];
  readonly additionalProperties?: false | Model;
  readonly items?: Model;
  readonly minItems?: number;
  readonly maxItems?: number;
  readonly minLength?: number;
  readonly maxLength?: number;
  readonly length?: number;
  readonly pattern?: string;
  readonly format?: ModelFormat;
  readonly minimum?: number;
  readonly maximum?: number;
  readonly exclusiveMinimum?: number;
  readonly exclusiveMaximum?: number;
  readonly enum?: readonly EnumValue[];
  readonly default?: unknown;
  readonly description?: string;
  readonly unique?: boolean;
  readonly oneOf?: readonly Model[];
  readonly version?: string;
  readonly example?: unknown;
}

export type ParseResult<T> = { readonly tag: 'Ok'; readonly value: T } | { readonly tag: 'Err'; readonly error: string };

/** A model with its checker. `T` is the TypeScript shape of a value that passes. */
export interface Model<T = unknown> extends ModelSpec {
  parse(value: unknown): ParseResult<T>;
  /** Never set: carries `T` for type inference only. */
  readonly __type?: T;
}

export class ModelError extends Error {
  override name = 'ModelError';
}

/** `parse`, but the failure is thrown as a `ModelError` whose message is the failure text. */
export function parseOrThrow<T>(m: Model<T>, value: unknown): T {
  const result = m.parse(value);
  if (result.tag === 'Err') throw new ModelError(result.error);
  return result.value;
}

const STRING_TYPES = new Set<ModelType>(['string', 'varchar', 'text', 'char']);
const WHOLE_TYPES = new Set<ModelType>(['integer', 'bigint', 'snowflake']);
const NUMBER_TYPES = new Set<ModelType>(['number', 'numeric']);

const IPV4_PART = '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';
const IPV4 = new RegExp(`^${IPV4_PART}(?:\\.${IPV4_PART}){3}$`);
const HEX_GROUP = /^[0-9a-fA-F]{1,4}$/;

function isIpv6(text: string): boolean {
  // Up to eight hex groups, one "::" standing for one or more zero groups, and an
  // IPv4 tail counting as two groups.
  const halves = text.split('::');
  if (halves.length > 2) return false;
  const groups = (half: string) => (half === '' ? [] : half.split(':'));
  const parts = halves.flatMap(groups);
  let count = 0;
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    const last = i === parts.length - 1;
    if (last && part.includes('.')) {
      if (!IPV4.test(part) || (halves.length === 2 && halves[1] === '')) return false;
      count += 2;
    } else if (HEX_GROUP.test(part)) {
      count += 1;
    } else {
      return false;
    }
  }
  return halves.length === 2 ? count < 8 : count === 8;
}

function isDateText(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

const FORMAT_CHECKS: Record<string, (text: string) => boolean> = {
  email: (t) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(t),
  uuid: (t) => /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(t),
  uri: (t) => {
    if (!/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(t)) return false;
    try {
      new URL(t);
      return true;
    } catch {
      return false;
    }
  },
  date: isDateText,
  'date-time': (t) =>
    /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:[Zz]|[+-]\d{2}:\d{2})$/.test(t) &&
    isDateText(t.slice(0, 10)) &&
    !Number.isNaN(Date.parse(t.replace(' ', 'T'))),
  ipv4: (t) => IPV4.test(t),
  ipv6: isIpv6,
};

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function enumHas(list: readonly EnumValue[], value: unknown): boolean {
  // Ids arrive as big integers; a numeric enum member still matches them.
  return list.some((e) => e === value || (typeof value === 'bigint' && typeof e === 'number' && Number.isInteger(e) && BigInt(e) === value));
}

type Check = (value: unknown) => string | undefined;

function checkBounds(spec: ModelSpec, value: number | bigint): string | undefined {
  if (spec.minimum !== undefined && value < spec.minimum) return `below minimum ${spec.minimum}`;
  if (spec.maximum !== undefined && value > spec.maximum) return `above maximum ${spec.maximum}`;
  if (spec.exclusiveMinimum !== undefined && !(value > spec.exclusiveMinimum)) return `must be > exclusiveMinimum ${spec.exclusiveMinimum}`;
  if (spec.exclusiveMaximum !== undefined && !(value < spec.exclusiveMaximum)) return `must be < exclusiveMaximum ${spec.exclusiveMaximum}`;
  return undefined;
}

function typeCheck(spec: ModelSpec): Check | undefined {
  const type = spec.type ?? (spec.properties ? 'object' : undefined);
  if (type === undefined) return undefined;
  if (STRING_TYPES.has(type)) {
    const pattern = spec.pattern === undefined ? undefined : new RegExp(spec.pattern);
    const format = spec.format === undefined ? undefined : FORMAT_CHECKS[spec.format];
    return (value) => {
      if (typeof value !== 'string') return 'expected string';
      if (spec.minLength !== undefined && value.length < spec.minLength) return `shorter than minLength ${spec.minLength}`;
      if (spec.maxLength !== undefined && value.length > spec.maxLength) return `longer than maxLength ${spec.maxLength}`;
      if (format && !format(value)) return `expected format ${spec.format}`;
      if (pattern && !pattern.test(value)) return `does not match pattern ${spec.pattern}`;
      return undefined;
    };
  }
  if (WHOLE_TYPES.has(type)) {
    return (value) => {
      if (typeof value === 'bigint' || (typeof value === 'number' && Number.isInteger(value))) return checkBounds(spec, value);
      return 'expected integer';
    };
  }
  if (NUMBER_TYPES.has(type)) {
    return (value) => (typeof value === 'number' ? checkBounds(spec, value) : 'expected number');
  }
  if (type === 'boolean') {
    return (value) => (typeof value === 'boolean' ? undefined : 'expected boolean');
  }
  if (type === 'timestamptz') {
    return (value) => (typeof value === 'string' || value instanceof Date ? undefined : 'expected timestamp');
  }
  if (type === 'array') {
    return (value) => {
      if (!Array.isArray(value)) return 'expected array';
      if (spec.minItems !== undefined && value.length < spec.minItems) return `fewer than minItems ${spec.minItems}`;
      if (spec.maxItems !== undefined && value.length > spec.maxItems) return `more than maxItems ${spec.maxItems}`;
      if (spec.items) {
        for (let i = 0; i < value.length; i++) {
          const result = spec.items.parse(value[i]);
          if (result.tag === 'Err') return `item[${i}]: ${result.error}`;
        }
      }
      return undefined;
    };
  }
  if (type === 'object') {
    return (value) => {
      if (!isPlainRecord(value)) return 'expected object';
      for (const name of spec.required ?? []) {
        if (value[name] === undefined || value[name] === null) return `missing required field ${name}`;
      }
      for (const [name, member] of Object.entries(spec.properties ?? {})) {
        const present = value[name];
        if (present === undefined || present === null) continue;
        const result = member.parse(present);
        if (result.tag === 'Err') return `${name}: ${result.error}`;
      }
      return undefined;
    };
  }
  return undefined;
}

/** Wraps a schema description into a model; its own fields stay readable on the model. */
export function model<T = unknown>(spec: ModelSpec): Model<T> {
  // Built on first parse: the operation table makes thousands of models at start and parses few.
  let check: Check | undefined | null = null;
  const parse = (value: unknown): ParseResult<T> => {
    if (spec.enum !== undefined && !enumHas(spec.enum, value)) {
      return { tag: 'Err', error: `expected one of ${JSON.stringify(spec.enum)}` };
    }
    if (check === null) check = typeCheck(spec);
    const error = check?.(value);
    return error === undefined ? { tag: 'Ok', value: value as T } : { tag: 'Err', error };
  };
  return { ...spec, parse };
}

const SPEC_KEYS = [
  'type', 'properties', 'required', 'additionalProperties', 'items', 'minItems', 'maxItems', 'minLength',
  'maxLength', 'length', 'pattern', 'format', 'minimum', 'maximum', 'exclusiveMinimum', 'exclusiveMaximum',
  'enum', 'default', 'description', 'unique', 'oneOf', 'version', 'example',
] as const satisfies readonly (keyof ModelSpec)[];

/**
 * A model that stands for one built later: `resolve` runs on first use (a field read or a
 * `parse`), so a model may point at one declared after it, or at a member of it.
 */
export function lazy<T = unknown>(resolve: () => Model<T>): Model<T> {
  let target: Model<T> | undefined;
  const get = () => (target ??= resolve());
  const proxy = { parse: (value: unknown) => get().parse(value) } as Model<T>;
  for (const key of SPEC_KEYS) {
    Object.defineProperty(proxy, key, { get: () => get()[key], enumerable: false });
  }
  return proxy;
}

/** The model of member `name` of an object model (the user id model is `member(user, 'id')`). */
export function member<T = unknown>(owner: Model, name: string): Model<T> {
  const found = owner.properties?.[name];
  if (!found) throw new Error(`model has no member ${name}`);
  return found as Model<T>;
}

export interface RateLimit {
  readonly requests: number;
  readonly period: string;
  readonly scope: 'user' | 'ip';
}

export interface OperationExample {
  readonly title: string;
  readonly description?: string;
  readonly request?: unknown;
  readonly response?: unknown;
  readonly status: number;
}

export interface OperationError {
  readonly code: number;
  readonly title: string;
  readonly description?: string;
  readonly example?: { readonly error: string; readonly message: string };
  readonly resolution?: string;
}

/**
 * One operation of the Platform API. The client reads `path`, `method`, `stream` and `response`;
 * the rest documents the operation. `Req` and `Res` are the shapes of the parameter and the reply.
 */
export interface OperationEntry<Req = unknown, Res = unknown> {
  readonly request?: Model<Req>;
  readonly response?: Model<Res>;
  readonly authenticated: boolean;
  readonly throws?: readonly number[];
  readonly title?: string;
  readonly description?: string;
  readonly category?: string;
  readonly tags?: readonly string[];
  readonly examples?: readonly OperationExample[];
  readonly errors?: readonly OperationError[];
  readonly notes?: readonly string[];
  readonly relatedEndpoints?: readonly string[];
  readonly since?: string;
  readonly rateLimit?: RateLimit;
  readonly path?: string;
  readonly method?: 'POST';
  readonly stream?: true | { readonly tweakRequest: Model };
}

/** An operation answered over HTTP. */
export interface RequestOperation<Req = unknown, Res = unknown> extends OperationEntry<Req, Res> {
  readonly stream?: undefined;
}

/** An operation that opens a WebSocket and delivers `Res` messages. */
export interface StreamOperation<Req = unknown, Res = unknown> extends OperationEntry<Req, Res> {
  readonly stream: true | { readonly tweakRequest: Model };
}

/** How the client reads a 2xx reply: not at all, as text, or as decoded MessagePack. */
export type ReplyKind = 'none' | 'text' | 'msgpack';

/**
 * An operation as the operation index records it: its reply kind alone, or with the fields that
 * differ from the defaults (path derived from the name, POST, not a stream).
 */
export type OperationIndexEntry =
  | ReplyKind
  | { readonly reply: ReplyKind; readonly path?: string; readonly method?: 'POST'; readonly stream?: true };

/** Typed identity helpers the generated table is written with. */
export const requestOperation = <Req = unknown, Res = void>(entry: RequestOperation<Req, Res>) => entry;
export const streamOperation = <Req = unknown, Res = unknown>(entry: StreamOperation<Req, Res>) => entry;

/** True for an operation entry; false for the table's other members (text lists and models). */
export function isOperationEntry(value: unknown): value is OperationEntry {
  return typeof value === 'object' && value !== null && typeof (value as { authenticated?: unknown }).authenticated === 'boolean';
}

/** Freezes a value and everything reachable through its own data properties. */
export function deepFreeze<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  Object.freeze(value);
  for (const key of Reflect.ownKeys(value)) {
    const descriptor = Object.getOwnPropertyDescriptor(value, key);
    if (descriptor && 'value' in descriptor) deepFreeze(descriptor.value);
  }
  return value;
}
