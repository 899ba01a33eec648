import { expect, it } from 'vitest';
import { DEFAULT_SETTINGS, appliedMode, modeForTheme, readSettings, renderedMode, type SettingName } from './theme-rules.ts';

const reading = (stored: Partial<Record<SettingName, string>>) => readSettings((name) => stored[name] ?? null);

it.each([
  ['nothing stored', {}, DEFAULT_SETTINGS, []],
  ['abyss', { theme: 'abyss' }, { ...DEFAULT_SETTINGS, theme: 'void' }, ['theme']],
  ['an unknown theme', { theme: 'sepia' }, DEFAULT_SETTINGS, ['theme']],
  ['unknown values elsewhere', { mode: 'dusk', postLayout: 'tall', reduceAnimation: 'yes' }, DEFAULT_SETTINGS, []],
  ['known values', { theme: 'nord', mode: 'light', reduceAnimation: 'true', doomscrollLimit: '20' }, { ...DEFAULT_SETTINGS, theme: 'nord', mode: 'light', reduceAnimation: true, doomscrollLimit: '20' }, []],
] as const)('reads %s', (_, stored, settings, rewrite) => expect(reading(stored)).toEqual({ settings, rewrite }));

it.each([
  ['cosmic', 'auto', 'twilight'], ['cosmic', 'light', 'twilight'], ['cosmic', 'midnight', 'midnight'],
  ['nord', 'twilight', 'dark'], ['nord', 'midnight', 'dark'], ['nord', 'light', 'light'],
] as const)('%s with mode %s gives %s', (theme, mode, want) => expect(modeForTheme(theme, mode)).toBe(want));

it('resolves auto from the system preference', () => {
  expect(appliedMode('auto', true)).toBe('dark');
  expect(appliedMode('auto', false)).toBe('light');
  expect(appliedMode('twilight', false)).toBe('twilight');
});

it.each([
  ['cyberpunk', 'light', false, 'dark'], ['goth', 'auto', false, 'dark'], ['default', 'light', true, 'dark'],
  ['nord', 'light', true, 'light'], ['nord', 'auto', false, 'light'], ['winter', 'auto', true, 'dark'],
  ['cosmic', 'midnight', false, 'midnight'], ['cosmic', 'twilight', false, 'twilight'],
] as const)('%s with mode %s (system dark %s) is drawn %s', (theme, mode, systemDark, want) =>
  expect(renderedMode(theme, mode, systemDark)).toBe(want));
