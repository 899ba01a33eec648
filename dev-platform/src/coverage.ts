import { pathToFileURL } from 'node:url';
import { catalogue } from './catalogue.ts';
import { FEATURE_OPERATIONS } from './feature-operations.ts';
import { registerAll } from './ops/index.ts';
import { Registry } from './registry.ts';

/** Which catalogue operations the local platform serves, by client feature; the rest answer 501 (streams close at once). */
export interface Coverage {
  total: number;
  served: number;
  features: { name: string; served: string[]; missing: string[] }[];
  /** Operations no feature of the client calls. */
  unused: { served: number; missing: number };
}

export function servedBy(registry: Registry): Set<string> {
  return new Set([...registry.operations.keys(), ...registry.streams.keys()]);
}

export function servedOperations(): Set<string> {
  const registry = new Registry();
  registerAll(registry);
  return servedBy(registry);
}

export function coverage(served: ReadonlySet<string> = servedOperations()): Coverage {
  const names = [...catalogue.byName.keys()];
  const used = new Set<string>();
  const features = Object.entries(FEATURE_OPERATIONS).map(([name, operations]) => {
    for (const op of operations) {
      if (!catalogue.byName.has(op)) throw new Error(`${name} lists ${op}, which is not in the catalogue`);
      used.add(op);
    }
    return { name, served: operations.filter((op) => served.has(op)), missing: operations.filter((op) => !served.has(op)) };
  });
  const unused = names.filter((op) => !used.has(op));
  return {
    total: names.length,
    served: names.filter((op) => served.has(op)).length,
    features,
    unused: { served: unused.filter((op) => served.has(op)).length, missing: unused.filter((op) => !served.has(op)).length },
  };
}

/** One line for the start-up log. */
export function summaryLine(c: Coverage): string {
  const used = c.features.flatMap((f) => [...f.served, ...f.missing]);
  const distinct = new Set(used);
  const servedUsed = new Set(c.features.flatMap((f) => f.served));
  return `catalogue: ${c.served} of ${c.total} operations served, ${servedUsed.size} of the ${distinct.size} the client's features call (npm run coverage lists them)`;
}

function wrapped(label: string, names: readonly string[], width = 100): string[] {
  const lines: string[] = [];
  let line = `  ${label}`;
  for (const name of names) {
    if (line.length + name.length + 1 > width) {
      lines.push(line);
      line = ' '.repeat(label.length + 2);
    }
    line += ` ${name}`;
  }
  lines.push(line);
  return lines;
}

export function report(c: Coverage): string {
  const lines = [summaryLine(c), ''];
  const pad = Math.max(...c.features.map((f) => f.name.length));
  for (const f of c.features) {
    const count = f.served.length + f.missing.length;
    const state = f.missing.length === 0 ? 'complete' : `${f.missing.length} not served`;
    lines.push(`${f.name.padEnd(pad)}  ${String(f.served.length).padStart(2)}/${String(count).padEnd(2)}  ${state}`);
    if (f.served.length) lines.push(...wrapped('served:', f.served));
    if (f.missing.length) lines.push(...wrapped('501:   ', f.missing));
  }
  lines.push(
    '',
    `Operations no client feature calls: ${c.unused.served} served, ${c.unused.missing} not served.`,
    'Operations not served answer 501; streams not served close as soon as they open.',
  );
  return lines.join('\n');
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) console.log(report(coverage()));
