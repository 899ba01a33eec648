import { operations } from '../../web-ui/foundation/operations.ts';

/** The parts of an operation entry the platform acts on; the rest is documentation. */
export interface ParsingModel {
  parse(value: unknown): { tag: 'Ok'; value: unknown } | { tag: 'Err'; error: string };
  readonly type?: string;
  readonly properties?: Readonly<Record<string, ParsingModel>>;
  readonly required?: readonly string[];
  readonly items?: ParsingModel;
}

export interface RateLimit {
  requests: number;
  period: string;
  scope: 'user' | 'ip';
}

export interface OperationEntry {
  request?: ParsingModel;
  response?: ParsingModel;
  authenticated: boolean;
  path?: string;
  method?: string;
  stream?: true | { tweakRequest?: ParsingModel };
  rateLimit?: RateLimit;
}

export interface Operation {
  name: string;
  path: string;
  entry: OperationEntry;
}

/** "/" + the name with each capital turned into "-" + its lower case: getCurrentUser → /get-current-user. */
export function derivedPath(name: string): string {
  return '/' + name.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
}

function isEntry(value: unknown): value is OperationEntry {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && typeof (value as OperationEntry).authenticated === 'boolean';
}

function build(): { byName: Map<string, Operation>; byPath: Map<string, Operation> } {
  const byName = new Map<string, Operation>();
  const byPath = new Map<string, Operation>();
  // The table also holds a few lists and models that are not operations; they have no `authenticated`.
  for (const [name, entry] of Object.entries(operations as Record<string, unknown>)) {
    if (!isEntry(entry)) continue;
    const op = { name, path: entry.path ?? derivedPath(name), entry };
    byName.set(name, op);
    byPath.set(op.path, op);
  }
  return { byName, byPath };
}

export const catalogue = build();

export function operation(name: string): Operation {
  const op = catalogue.byName.get(name);
  if (!op) throw new Error(`operation ${name} is not in the catalogue`);
  return op;
}

const PERIOD_UNITS: Record<string, number> = { second: 1000, minute: 60_000, hour: 3_600_000, day: 86_400_000 };

/** "5 minutes" → 300000. */
export function periodMs(period: string): number {
  const m = /^\s*(\d+)\s*(second|minute|hour|day)s?\s*$/i.exec(period);
  if (!m) throw new Error(`unreadable rate-limit period "${period}"`);
  return Number(m[1]) * PERIOD_UNITS[m[2].toLowerCase()];
}
