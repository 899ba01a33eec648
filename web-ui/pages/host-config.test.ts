import { afterEach, expect, it } from 'vitest';
import { resetTransport } from '../foundation/transport.ts';
import { configureImages, imageAddress } from '../shared/image-address.ts';
import { applyHostConfig } from './host-config.ts';

afterEach(() => {
  configureImages({ base: '', account: '', defaultImage: '' });
  resetTransport();
});

it.each([
  ['the host\'s image settings', { platformUrl: 'http://127.0.0.1:8787', imageUrl: 'http://127.0.0.1:8787/img', imageAccount: 'dev', defaultImageId: 'nobody' },
    'http://127.0.0.1:8787/img/dev/avatar-ann/avatar', 'http://127.0.0.1:8787/img/dev/nobody/avatar'],
  ['no image host (a plain browser)', undefined, null, null],
])('takes pictures from %s', (_, config, ann, nobody) => {
  applyHostConfig(config);
  expect(imageAddress('avatar-ann', 'avatar')).toBe(ann);
  expect(imageAddress(undefined, 'avatar')).toBe(nobody);
});
