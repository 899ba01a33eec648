// Where an emoji's picture lives among the shipped images (`/emoji/<file>.svg`). The image set
// names files by the emoji's code points in lower-case hex joined by "-", leaving out the
// variation selector U+FE0F unless the emoji is a joined (U+200D) sequence.
export const EMOJI_FOLDER = '/emoji/';

export function emojiFileName(unicode: string): string {
  const text = unicode.includes('\u200d') ? unicode : unicode.replaceAll('\ufe0f', '');
  const points: string[] = [];
  for (let i = 0; i < text.length; ) {
    const point = text.codePointAt(i) ?? 0;
    points.push(point.toString(16));
    i += point > 0xffff ? 2 : 1;
  }
  return points.join('-');
}

export function emojiImagePath(unicode: string): string {
  return `${EMOJI_FOLDER}${emojiFileName(unicode)}.svg`;
}

/**
 * The emoji of a hexcode, written the way it is meant to show: a lone character that is text by
 * default gets the variation selector that asks for the emoji form.
 */
export function emojiFromHexcode(hexcode: string): string {
  const text = String.fromCodePoint(...hexcode.split('-').map((hex) => Number.parseInt(hex, 16)));
  return !hexcode.includes('-') && !/\p{Emoji_Presentation}/u.test(text) ? `${text}\ufe0f` : text;
}
