import { Decoder as MsgpackDecoder, Encoder as MsgpackEncoder } from '@msgpack/msgpack';
import { Packr } from 'msgpackr';
import { bench, describe } from 'vitest';
import { msgpackDecode, msgpackEncode } from './msgpack.ts';

import { chatPage, hotFeedReply } from './msgpack.payloads.ts';

// This machine is shared; longer runs keep one busy moment from deciding the result.
const options = { time: 1500, warmupTime: 300 };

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
    bench('msgpackEncode', () => void msgpackEncode(payload), options);
    bench('msgpackr', () => void packr.pack(payload), options);
    bench('@msgpack/msgpack', () => void msgpackEncoder.encode(payload), options);
  });

  describe(`decode ${name}`, () => {
    bench('msgpackDecode', () => void msgpackDecode(ours), options);
    bench('msgpackr', () => void packr.unpack(theirs), options);
    bench('@msgpack/msgpack', () => void msgpackDecoder.decode(standard), options);
  });
}
