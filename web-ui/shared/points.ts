// Short point counts for tight spaces: digits are cut, never rounded, so a user never sees
// a figure they have not reached yet.

const UNITS: ReadonlyArray<readonly [number, string]> = [[9, 'B'], [6, 'M'], [3, 'k']];

export function shortenPoints(points: bigint | number): string {
  const digits = (typeof points === 'bigint' ? points : BigInt(Math.trunc(points))).toString();
  const negative = digits.startsWith('-');
  const body = negative ? digits.slice(1) : digits;
  if (body.length <= 3) return digits;
  const [cut, unit] = UNITS.find(([size]) => body.length > size) ?? UNITS[2];
  const whole = body.slice(0, body.length - cut);
  const tenth = body[body.length - cut];
  return `${negative ? '-' : ''}${whole}.${tenth}${unit}`;
}
