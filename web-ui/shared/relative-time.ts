// The age of a moment as a whole number and a unit ("90 s ago" reads 1m), as message, chat and
// post times show it.

export type AgeUnit = 's' | 'm' | 'h' | 'd' | 'w' | 'mo' | 'y';

const SECOND = 1_000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;
const MONTH = 30.44 * DAY;
const YEAR = 365.25 * DAY;

// Each unit is used while the age stays under the limit; years take the rest.
const STEPS: ReadonlyArray<readonly [AgeUnit, number, number]> = [
  ['s', SECOND, MINUTE],
  ['m', MINUTE, HOUR],
  ['h', HOUR, DAY],
  ['d', DAY, WEEK],
  ['w', WEEK, 4 * WEEK],
  ['mo', MONTH, 12 * MONTH],
];

// Four weeks are 28 days but a month is 30.44, so the first days past four weeks would read
// "0mo"; a unit beyond weeks counts at least one.
function whole(age: number, size: number, unit: AgeUnit): number {
  const count = Math.floor(age / size);
  return unit === 'mo' || unit === 'y' ? Math.max(1, count) : count;
}

/** Whole units of age, rounded down. A moment in the future (a fast clock elsewhere) is 0 s old. */
export function relativeAge(then: Date, now: Date = new Date()): { count: number; unit: AgeUnit } {
  const age = Math.max(0, now.getTime() - then.getTime());
  for (const [unit, size, limit] of STEPS) if (age < limit) return { count: whole(age, size, unit), unit };
  return { count: whole(age, YEAR, 'y'), unit: 'y' };
}

/** The age as compact English text: 90 s → "1m". Views show the phrase of `relativeAge` instead. */
export function relativeTime(then: Date, now: Date = new Date()): string {
  const { count, unit } = relativeAge(then, now);
  return `${count}${unit}`;
}

/** Phrase key of each unit; the phrase takes {count}. */
export const AGE_PHRASES: Record<AgeUnit, string> = {
  s: 'relativeSeconds', m: 'relativeMinutes', h: 'relativeHours', d: 'relativeDays', w: 'relativeWeeks', mo: 'relativeMonths', y: 'relativeYears',
};
