import { startPlatform } from './app.ts';
import { configFromEnvironment } from './config.ts';
import { coverage, servedBy, summaryLine } from './coverage.ts';

const started = performance.now();
let config;
try {
  config = configFromEnvironment(process.argv.slice(2));
} catch (err) {
  console.error((err as Error).message);
  process.exit(2);
}

const running = await startPlatform(config);
const where = config.memory ? 'in memory' : `${config.dataDir}/platform.sqlite`;
console.log(`dev-platform listening on ${running.url} (database ${where}${config.dev ? ', development mode' : ''}) in ${Math.round(performance.now() - started)} ms`);
running.platform.log(summaryLine(coverage(servedBy(running.platform.registry))));

let stopping = false;
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.on(signal, () => {
    if (stopping) return;
    stopping = true;
    running.close().then(() => process.exit(0));
  });
}
