import { expect, it } from 'vitest';
import { EventBus } from './event-bus.ts';

it('calls listeners of the event in registration order until they unsubscribe', () => {
  const bus = new EventBus();
  const calls: string[] = [];
  const first = bus.subscribe('x', (v) => calls.push(`a${String(v)}`));
  bus.subscribe('x', (v) => calls.push(`b${String(v)}`));
  bus.subscribe('y', () => calls.push('y'));
  bus.emit('x', 1);
  expect(bus.unsubscribe(first)).toBe(true);
  expect(bus.unsubscribe(first)).toBe(false);
  bus.emit('x', 2);
  expect(calls).toEqual(['a1', 'b1', 'b2']);
});
