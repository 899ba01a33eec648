import { defaultConfig, type PlatformConfig } from './config.ts';
import { Platform } from './platform.ts';
import { seed } from './seed.ts';
import { startServer } from './server.ts';

export interface RunningPlatform {
  platform: Platform;
  url: string;
  close(): Promise<void>;
}

/** Starts a platform (tests pass `port: 0`, `memory: true`); seeds after listening so addresses carry the port. */
export async function startPlatform(overrides: Partial<PlatformConfig> = {}): Promise<RunningPlatform> {
  const platform = new Platform({ ...defaultConfig(), ...overrides });
  try {
    const server = await startServer(platform);
    if (platform.config.seed) seed(platform);
    return {
      platform,
      url: server.url,
      async close() {
        await server.close();
        platform.close();
      },
    };
  } catch (err) {
    platform.close();
    throw err;
  }
}
