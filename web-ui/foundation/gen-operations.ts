/**
 * Turns catalogue.json into operations.ts, the typed and frozen operation table, and
 * operation-index.ts, the little the client needs to route a call (reply kind, path, method,
 * stream). The page loads only the index at start; the full table is a separate chunk.
 *
 *   npx tsx foundation/gen-operations.ts          (from web-ui/) rewrites both files
 *   npx tsx foundation/gen-operations.ts --check  exits 1 when either is stale
 *
 * The output depends on the catalogue only (no dates, no machine paths), so the committed
 * files can be compared with a fresh run.
 *
 * Catalogue notation: models are written as in model.ts, except that `{"$ref": "user"}` stands
 * for the shared model `user` and `{"$ref": "user.id"}` for its member `id`. A reference to a
 * shared model declared later (or to the model itself) becomes a lazy model.
 */
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type JsonObject = { [key: string]: Json };

export interface Catalogue {
  models: Record<string, JsonObject>;
  members: Record<string, Json>;
  operations: Record<string, JsonObject>;
}

const MODEL_TYPES = new Set([
  'object', 'array', 'string', 'bigint', 'integer', 'number', 'boolean', 'date', 'enum',
  'varchar', 'text', 'char', 'snowflake', 'timestamptz', 'numeric', 'json', 'jsonb',
]);
const MODEL_KEYS = new Set([
  'type', 'properties', 'required', 'additionalProperties', 'items', 'minItems', 'maxItems', 'minLength',
  'maxLength', 'length', 'pattern', 'format', 'minimum', 'maximum', 'exclusiveMinimum', 'exclusiveMaximum',
  'enum', 'default', 'description', 'unique', 'oneOf', 'version', 'example',
]);
const ENTRY_KEYS = new Set([
  'request', 'response', 'authenticated', 'throws', 'title', 'description', 'category', 'tags', 'examples',
  'errors', 'notes', 'relatedEndpoints', 'since', 'rateLimit', 'path', 'method', 'stream',
]);
// Type names that would hide a browser global of the same name in the modules importing them.
const CLASHING_TYPE_NAMES = new Set(['File', 'Notification', 'Event', 'Document', 'Image', 'Audio', 'Text', 'Comment', 'Range', 'Selection']);

const isObject = (v: Json | undefined): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const pascal = (name: string) => name[0].toUpperCase() + name.slice(1);
const typeName = (name: string) => (CLASHING_TYPE_NAMES.has(pascal(name)) ? `${pascal(name)}Record` : pascal(name));
const constName = (name: string) => `${name}Model`;
const key = (name: string) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name));

// ---- printing: a node prints on one line when it fits, otherwise one member per line ----

type Node = string | { open: string; close: string; items: Node[] } | { prefix: string; node: Node };
const WIDTH = 120;

function flat(node: Node): string {
  if (typeof node === 'string') return node;
  if ('prefix' in node) return node.prefix + flat(node.node);
  return node.items.length === 0 ? node.open + node.close : `${node.open}${node.open.endsWith('{') ? ' ' : ''}${node.items.map(flat).join(', ')}${node.close.startsWith('}') ? ' ' : ''}${node.close}`;
}

function print(node: Node, indent: number, column: number): string {
  const one = flat(node);
  if (typeof node === 'string' || column + one.length <= WIDTH) return one;
  if ('prefix' in node) return node.prefix + print(node.node, indent, column + node.prefix.length);
  const pad = '  '.repeat(indent + 1);
  const lines = node.items.map((item) => pad + print(item, indent + 1, pad.length) + ',');
  return `${node.open}\n${lines.join('\n')}\n${'  '.repeat(indent)}${node.close}`;
}

const object = (entries: [string, Node][], open = '{', close = '}'): Node => ({
  open,
  close,
  items: entries.map(([k, v]) => ({ prefix: `${key(k)}: `, node: v })),
});

function literal(value: Json): Node {
  if (Array.isArray(value)) return { open: '[', close: ']', items: value.map(literal) };
  if (isObject(value)) return object(Object.entries(value).map(([k, v]) => [k, literal(v)]));
  return JSON.stringify(value);
}

const nameList = (names: string[]): Node => ({ open: '[', close: '] as const', items: names.map((n) => JSON.stringify(n)) });

// ---- checking the catalogue ----

class CatalogueError extends Error {}

function fail(where: string, message: string): never {
  throw new CatalogueError(`${where}: ${message}`);
}

function checkRef(ref: Json, catalogue: Catalogue, where: string) {
  if (typeof ref !== 'string') fail(where, '$ref must be a text');
  const [name, member, extra] = ref.split('.');
  const target = catalogue.models[name];
  if (!target || extra !== undefined) fail(where, `unknown model ${ref}`);
  if (member !== undefined) {
    const resolved = 'type' in target || 'properties' in target ? target : undefined;
    if (!resolved || !isObject(resolved.properties) || !(member in resolved.properties)) fail(where, `model ${name} has no member ${member}`);
  }
}

function checkModel(m: Json | undefined, catalogue: Catalogue, where: string): void {
  if (!isObject(m)) fail(where, 'a model must be an object');
  if ('$ref' in m) {
    if (Object.keys(m).length !== 1) fail(where, '$ref stands alone');
    return checkRef(m.$ref, catalogue, where);
  }
  for (const k of Object.keys(m)) if (!MODEL_KEYS.has(k)) fail(where, `unknown model field ${k}`);
  if (m.type !== undefined && !MODEL_TYPES.has(m.type as string)) fail(where, `unknown type ${typeof m.type === 'string' ? m.type : JSON.stringify(m.type)}`);
  if (m.properties !== undefined) {
    if (!isObject(m.properties)) fail(where, 'properties must be an object');
    for (const [name, p] of Object.entries(m.properties)) checkModel(p, catalogue, `${where}.${name}`);
  }
  for (const name of (m.required as string[] | undefined) ?? []) {
    if (!isObject(m.properties) || !(name in m.properties)) fail(where, `required ${name} is not a member`);
  }
  if (m.items !== undefined) checkModel(m.items, catalogue, `${where}[]`);
  if (isObject(m.additionalProperties)) checkModel(m.additionalProperties, catalogue, `${where}{}`);
  if (m.oneOf !== undefined) (m.oneOf as Json[]).forEach((alt, i) => checkModel(alt, catalogue, `${where}|${i}`));
  if (m.pattern !== undefined) new RegExp(m.pattern as string);
}

export function checkCatalogue(catalogue: Catalogue): void {
  for (const [name, m] of Object.entries(catalogue.models)) checkModel(m, catalogue, `models.${name}`);
  for (const [name, entry] of Object.entries(catalogue.operations)) {
    const where = `operations.${name}`;
    if (name in catalogue.members) fail(where, 'also a non-operation member');
    for (const k of Object.keys(entry)) if (!ENTRY_KEYS.has(k)) fail(where, `unknown entry field ${k}`);
    if (typeof entry.authenticated !== 'boolean') fail(where, 'authenticated must be true or false');
    if (entry.method !== undefined && entry.method !== 'POST') fail(where, 'method must be POST');
    if (entry.path !== undefined && !/^\/[a-z0-9-]+$/.test(entry.path as string)) fail(where, 'path must be /lower-case-words');
    if (entry.request !== undefined) checkModel(entry.request, catalogue, `${where}.request`);
    if (entry.response !== undefined) checkModel(entry.response, catalogue, `${where}.response`);
    const stream = entry.stream;
    if (stream !== undefined && stream !== true) {
      if (!isObject(stream) || Object.keys(stream).join() !== 'tweakRequest') fail(where, 'stream is true or {tweakRequest}');
      checkModel(stream.tweakRequest, catalogue, `${where}.stream.tweakRequest`);
    }
  }
  for (const [name, value] of Object.entries(catalogue.members)) {
    if (Array.isArray(value)) {
      if (!value.every((v) => typeof v === 'string')) fail(`members.${name}`, 'a list member holds texts');
    } else {
      checkModel(value, catalogue, `members.${name}`);
    }
  }
}

// ---- emitting ----

class Emitter {
  /** Index of the shared model being emitted; references at or past it are lazy. */
  current = Infinity;
  readonly order: Map<string, number>;

  constructor(readonly catalogue: Catalogue) {
    this.order = new Map(Object.keys(catalogue.models).map((name, i) => [name, i]));
  }

  refType(ref: string): string {
    const [name, member] = ref.split('.');
    return member === undefined ? typeName(name) : `NonNullable<${typeName(name)}[${JSON.stringify(member)}]>`;
  }

  type(m: JsonObject): string {
    if ('$ref' in m) return this.refType(m.$ref as string);
    if (Array.isArray(m.oneOf)) return m.oneOf.map((alt) => this.type(alt as JsonObject)).join(' | ');
    if (Array.isArray(m.enum)) return m.enum.map((v) => JSON.stringify(v)).join(' | ');
    const type = m.type ?? (m.properties ? 'object' : undefined);
    switch (type) {
      case 'string': case 'varchar': case 'text': case 'char': return 'string';
      case 'bigint': case 'snowflake': return 'bigint';
      case 'integer': case 'number': case 'numeric': return 'number';
      case 'boolean': return 'boolean';
      case 'date': return 'Date';
      case 'timestamptz': return 'Date | string';
      case 'array': {
        const item = m.items ? this.type(m.items as JsonObject) : 'unknown';
        return /[|&]/.test(item) ? `(${item})[]` : `${item}[]`;
      }
      case 'object': {
        const props = Object.entries((m.properties as JsonObject | undefined) ?? {});
        if (props.length === 0) return 'Record<string, unknown>';
        const required = new Set((m.required as string[] | undefined) ?? []);
        return `{ ${props.map(([k, p]) => `${key(k)}${required.has(k) ? '' : '?'}: ${this.type(p as JsonObject)}`).join('; ')} }`;
      }
      default: return 'unknown';
    }
  }

  /** Multi-line declaration for a shared object model, one-line alias for the rest. */
  typeDeclaration(name: string, m: JsonObject): string {
    const props = isObject(m.properties) ? Object.entries(m.properties) : [];
    if ('$ref' in m || props.length === 0 || (m.type !== undefined && m.type !== 'object')) {
      return `export type ${typeName(name)} = ${this.type(m)};`;
    }
    const required = new Set((m.required as string[] | undefined) ?? []);
    const lines = props.map(([k, p]) => `  ${key(k)}${required.has(k) ? '' : '?'}: ${this.type(p as JsonObject)};`);
    return `export interface ${typeName(name)} {\n${lines.join('\n')}\n}`;
  }

  ref(ref: string): Node {
    const [name, member] = ref.split('.');
    const target = constName(name);
    const expr = member === undefined ? target : `member(${target}, ${JSON.stringify(member)})`;
    return (this.order.get(name) ?? 0) >= this.current ? `lazy(() => ${expr})` : expr;
  }

  model(m: JsonObject): Node {
    if ('$ref' in m) return this.ref(m.$ref as string);
    const entries: [string, Node][] = Object.entries(m).map(([k, v]) => {
      if (k === 'properties') return [k, object(Object.entries(v as JsonObject).map(([p, pm]) => [p, this.model(pm as JsonObject)]))];
      if (k === 'items' || (k === 'additionalProperties' && isObject(v))) return [k, this.model(v as JsonObject)];
      if (k === 'oneOf') return [k, { open: '[', close: ']', items: (v as JsonObject[]).map((alt) => this.model(alt)) }];
      return [k, literal(v)];
    });
    return object(entries, 'model({', '})');
  }

  entry(name: string, e: JsonObject): Node {
    const req = e.request ? this.type(e.request as JsonObject) : 'unknown';
    const res = e.response ? this.type(e.response as JsonObject) : e.stream ? 'unknown' : 'void';
    const helper = e.stream ? 'streamOperation' : 'requestOperation';
    // Trailing type arguments equal to the helper's defaults are left out.
    const args = [req, res];
    const defaults = ['unknown', e.stream ? 'unknown' : 'void'];
    while (args.length && args[args.length - 1] === defaults[args.length - 1]) args.pop();
    const typeArgs = args.length ? `<${args.join(', ')}>` : '';
    const entries: [string, Node][] = Object.entries(e).map(([k, v]) => {
      if (k === 'request' || k === 'response') return [k, this.model(v as JsonObject)];
      if (k === 'stream' && isObject(v)) return [k, object([['tweakRequest', this.model(v.tweakRequest as JsonObject)]])];
      return [k, literal(v)];
    });
    return { prefix: `${key(name)}: `, node: object(entries, `${helper}${typeArgs}({`, '})') };
  }
}

export function generate(catalogue: Catalogue): string {
  checkCatalogue(catalogue);
  const emit = new Emitter(catalogue);
  const out: string[] = [
    '// Generated by foundation/gen-operations.ts from foundation/catalogue.json. Do not edit by hand:',
    '// change the catalogue and run `npx tsx foundation/gen-operations.ts` in web-ui/.',
    "import { deepFreeze, lazy, member, model, requestOperation, streamOperation, type Model } from './model.ts';",
    '',
    'export type {',
    '  Model, ModelSpec, ModelType, ParseResult, OperationEntry, RequestOperation, StreamOperation, RateLimit,',
    "} from './model.ts';",
    "export { isOperationEntry, parseOrThrow, ModelError } from './model.ts';",
    '',
    '// Shared models.',
  ];
  const names = Object.keys(catalogue.models);
  names.forEach((name, i) => {
    const m = catalogue.models[name];
    emit.current = i;
    out.push('', emit.typeDeclaration(name, m));
    const head = `export const ${constName(name)}: Model<${typeName(name)}> = `;
    out.push(head + print(emit.model(m), 0, head.length) + ';');
  });
  emit.current = Infinity;
  out.push('', 'export const models = deepFreeze({', ...names.map((n) => `  ${key(n)}: ${constName(n)},`), '});');

  const members = Object.entries(catalogue.members).map(([name, value]): Node =>
    Array.isArray(value)
      ? { prefix: `${key(name)}: `, node: { open: '[', close: '] as const', items: value.map((v) => JSON.stringify(v)) } }
      : { prefix: `${key(name)}: `, node: emit.model(value as JsonObject) },
  );
  const table: Node = {
    open: 'export const operations = deepFreeze({',
    close: '});',
    items: [...Object.entries(catalogue.operations).map(([n, e]) => emit.entry(n, e)), ...members],
  };
  const opNames = Object.keys(catalogue.operations);
  out.push(
    '',
    '// The operation table: every operation by name, then the members that are not operations.',
    print(table, 0, WIDTH),
    '',
    'export type Operations = typeof operations;',
    '',
    '/** Names of the operations, in catalogue order. */',
    `export const operationNames = Object.freeze(${print(nameList(opNames), 0, WIDTH)});`,
    'export type OperationName = (typeof operationNames)[number];',
    '',
    '/** Names of the table members that are not operations. */',
    `export const nonOperationNames = Object.freeze(${print(nameList(Object.keys(catalogue.members)), 0, WIDTH)});`,
    'export type NonOperationName = (typeof nonOperationNames)[number];',
    '',
  );
  return out.join('\n');
}

/** The model a `$ref` names, following references until one is written out. */
function resolveRef(m: JsonObject, catalogue: Catalogue): JsonObject {
  while ('$ref' in m) {
    const [name, member] = (m.$ref as string).split('.');
    const target = catalogue.models[name];
    m = member === undefined ? target : ((resolveRef(target, catalogue).properties as JsonObject)[member] as JsonObject);
  }
  return m;
}

/** Reply kind as the client reads it: a `string` reply is text, any other declared reply MessagePack. */
function replyKind(entry: JsonObject, catalogue: Catalogue): string {
  if (entry.response === undefined) return 'none';
  return resolveRef(entry.response as JsonObject, catalogue).type === 'string' ? 'text' : 'msgpack';
}

export function generateIndex(catalogue: Catalogue): string {
  checkCatalogue(catalogue);
  const items = Object.entries(catalogue.operations).map(([name, e]): Node => {
    const reply = replyKind(e, catalogue);
    const extra: [string, Node][] = [];
    if (e.path !== undefined) extra.push(['path', JSON.stringify(e.path)]);
    if (e.method !== undefined) extra.push(['method', JSON.stringify(e.method)]);
    if (e.stream) extra.push(['stream', 'true']);
    const node = extra.length === 0 ? JSON.stringify(reply) : object([['reply', JSON.stringify(reply)], ...extra]);
    return { prefix: `${key(name)}: `, node };
  });
  const index: Node = {
    open: 'export const operationIndex = Object.freeze<Record<string, OperationIndexEntry>>({',
    close: '});',
    items,
  };
  return [
    '// Generated by foundation/gen-operations.ts from foundation/catalogue.json. Do not edit by hand:',
    '// change the catalogue and run `npx tsx foundation/gen-operations.ts` in web-ui/.',
    "import type { OperationIndexEntry } from './model.ts';",
    '',
    '// Every operation by name, in catalogue order: the reply kind, or that with what differs from',
    '// the defaults. The models, checks and documentation are in operations.ts, loaded on demand.',
    print(index, 0, WIDTH),
    '',
  ].join('\n');
}

const here = (name: string) => fileURLToPath(new URL(name, import.meta.url));
export const cataloguePath = here('./catalogue.json');
export const operationsPath = here('./operations.ts');
export const indexPath = here('./operation-index.ts');

export function loadCatalogue(path = cataloguePath): Catalogue {
  return JSON.parse(readFileSync(path, 'utf8')) as Catalogue;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const catalogue = loadCatalogue();
  const outputs: [string, string][] = [[operationsPath, generate(catalogue)], [indexPath, generateIndex(catalogue)]];
  if (process.argv.includes('--check')) {
    const stale = outputs.filter(([path, text]) => readFileSync(path, 'utf8') !== text);
    for (const [path] of stale) console.error(`${path} is stale: run npx tsx foundation/gen-operations.ts`);
    process.exit(stale.length ? 1 : 0);
  }
  for (const [path, text] of outputs) writeFileSync(path, text);
}
