import { Decoder as MsgpackDecoder, Encoder as MsgpackEncoder } from '@msgpack/msgpack';
import { Packr } from 'msgpackr';
import { bench, describe } from 'vitest';
import { msgpackDecode, msgpackEncode } from './msgpack.ts';

import { chatPage, hotFeedReply } from './msgpack.payloads.ts';

const packr = new Packr({ useRecords: false, mapsAsObjects: true });
const msgpackEncoder = new MsgpackEncoder({ useBigInt64: true });
const msgpackDecoder = new MsgpackDecoder({ useBigInt64: true });

for (const [name, payload] of [
  ['hot feed, 200 posts', hotFeedReply()],
  ['chat page, 50 messages', chatPage()],
] as const) {
  const ours = msgpackEncode(payload);
  const theirs = packr.pack(payload);
  const standard = msgpackEncoder.encode(payload);

  describe(`encode ${name} (${ours.length} bytes)`, () => {
    bench('msgpackEncode', () => void msgpackEncode(payload));
    bench('msgpackr', () => void packr.pack(payload));
    bench('@msgpack/msgpack', () => void msgpackEncoder.encode(payload));
  });

  describe(`decode ${name}`, () => {
    bench('msgpackDecode', () => void msgpackDecode(ours));
    bench('msgpackr', () => void packr.unpack(theirs));
    bench('@msgpack/msgpack', () => void msgpackDecoder.decode(standard));
  });
}
