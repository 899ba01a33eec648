// Leaderboard time frames: where a frame starts and ends, in the platform's zone (which scores
// count) and on the device's clock (the countdown beside the selector).

export type TimeFrame = 'day' | 'week' | 'month' | 'year' | 'all';
export const TIME_FRAMES: readonly TimeFrame[] = ['day', 'week', 'month', 'year', 'all'];

/** The zone leaderboards count their days in. */
export const LEADERBOARD_ZONE = 'America/New_York';

const ALL_START = Date.UTC(1970, 0, 1);
const ALL_END = Date.UTC(2050, 0, 1);

interface WallTime {
  year: number;
  month: number; // 1–12
  day: number;
  weekday: number; // 1 Monday … 7 Sunday
}

const partsFormats = new Map<string, Intl.DateTimeFormat>();

function formatFor(zone: string): Intl.DateTimeFormat {
  let format = partsFormats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
    });
    partsFormats.set(zone, format);
  }
  return format;
}

/** The zone's offset from UTC at `ms`, in milliseconds (New York in winter: −5 h). */
function offsetAt(ms: number, zone: string): number {
  const parts = Object.fromEntries(formatFor(zone).formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  const asUtc = Date.UTC(Number(parts.year), Number(parts.month) - 1, Number(parts.day), Number(parts.hour), Number(parts.minute), Number(parts.second));
  return asUtc - (ms - (ms % 1000 + 1000) % 1000);
}

function wallTime(ms: number, zone: string): WallTime {
  const local = new Date(ms + offsetAt(ms, zone));
  const weekday = local.getUTCDay();
  return { year: local.getUTCFullYear(), month: local.getUTCMonth() + 1, day: local.getUTCDate(), weekday: weekday === 0 ? 7 : weekday };
}

/** The instant the zone's clocks show midnight starting that date (days may overflow, as in Date.UTC). */
function zoneMidnight(year: number, month: number, day: number, zone: string): number {
  const guess = Date.UTC(year, month - 1, day);
  // Two passes settle the offset across a daylight-saving change.
  let ms = guess - offsetAt(guess, zone);
  ms = guess - offsetAt(ms, zone);
  return ms;
}

/** Every frame size the platform counts scores in; the client offers day to year and all. */
export type FrameSize = TimeFrame | 'hour' | 'quarter';

/** [start, end) of the frame holding `now`, counted in `zone`. */
export function zoneFrame(frame: FrameSize, now: number, zone: string = LEADERBOARD_ZONE): [number, number] {
  if (frame === 'all') return [ALL_START, ALL_END];
  if (frame === 'hour') {
    const start = now - (((now + offsetAt(now, zone)) % 3_600_000) + 3_600_000) % 3_600_000;
    return [start, start + 3_600_000];
  }
  const w = wallTime(now, zone);
  switch (frame) {
    case 'quarter': {
      const first = w.month - ((w.month - 1) % 3);
      return [zoneMidnight(w.year, first, 1, zone), zoneMidnight(w.year, first + 3, 1, zone)];
    }
    case 'day':
      return [zoneMidnight(w.year, w.month, w.day, zone), zoneMidnight(w.year, w.month, w.day + 1, zone)];
    case 'week': {
      const monday = w.day - (w.weekday - 1);
      return [zoneMidnight(w.year, w.month, monday, zone), zoneMidnight(w.year, w.month, monday + 7, zone)];
    }
    case 'month':
      return [zoneMidnight(w.year, w.month, 1, zone), zoneMidnight(w.year, w.month + 1, 1, zone)];
    case 'year':
      return [zoneMidnight(w.year, 1, 1, zone), zoneMidnight(w.year + 1, 1, 1, zone)];
  }
}

/** Whether `at` lies in the current frame counted in the leaderboard zone. */
export function inZoneFrame(frame: TimeFrame, at: number, now: number, zone: string = LEADERBOARD_ZONE): boolean {
  const [start, end] = zoneFrame(frame, now, zone);
  return at >= start && at < end;
}

/** Start and last millisecond of the frame on the device's own clock. */
export function localFrame(frame: Exclude<TimeFrame, 'all'>, now: Date): [Date, Date] {
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  switch (frame) {
    case 'day':
      return [new Date(y, m, d), new Date(y, m, d, 23, 59, 59, 999)];
    case 'week': {
      // Sunday is the week's seventh day.
      const back = (now.getDay() + 6) % 7;
      return [new Date(y, m, d - back), new Date(y, m, d - back + 6, 23, 59, 59, 999)];
    }
    case 'month':
      return [new Date(y, m, 1), new Date(y, m + 1, 0, 23, 59, 59, 999)];
    case 'year':
      return [new Date(y, 0, 1), new Date(y, 11, 31, 23, 59, 59, 999)];
  }
}

export interface Countdown {
  text: string;
  /** Share of the frame still to come, 0–100. */
  percent: number;
  colour: string;
}

const two = (n: number) => String(n).padStart(2, '0');

export function countdownColour(percent: number): string {
  if (percent > 50) return '#22c55e';
  if (percent > 25) return '#eab308';
  if (percent > 10) return '#f97316';
  return '#ef4444';
}

/** The time left in the frame, "Expired" once over; `expired` is the phrase for that word. */
export function frameCountdown(frame: TimeFrame, now: Date, expired = 'Expired'): Countdown {
  if (frame === 'all') return { text: '∞', percent: 100, colour: '#22c55e' };
  const [start, end] = localFrame(frame, now);
  const remaining = end.getTime() - now.getTime();
  const percent = Math.min(100, Math.max(0, (remaining / (end.getTime() - start.getTime())) * 100));
  const colour = countdownColour(percent);
  if (remaining <= 0) return { text: expired, percent, colour };
  const seconds = Math.floor(remaining / 1000);
  const days = Math.floor(seconds / 86_400);
  const weeks = Math.floor(days / 7);
  const hours = Math.floor((seconds % 86_400) / 3600);
  let text: string;
  if (weeks >= 1) text = `${two(weeks)}w ${two(days % 7)}d`;
  else if (days >= 1) text = `${two(days)}d ${two(hours)}h`;
  else text = `${two(hours)}:${two(Math.floor((seconds % 3600) / 60))}:${two(seconds % 60)}`;
  return { text, percent, colour };
}
