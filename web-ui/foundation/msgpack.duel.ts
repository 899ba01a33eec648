// Steadier codec comparison than `npm run bench` on a busy machine: the contenders run in
// alternating batches, so a burst of load hits both alike; the median batch (GC included)
// is reported. Run: npx tsx foundation/msgpack.duel.ts
import { Packr } from 'msgpackr';
import { msgpackDecode, msgpackEncode } from './msgpack.ts';
import { chatPage, hotFeedReply } from './msgpack.payloads.ts';

const packr = new Packr({ useRecords: false, mapsAsObjects: true });

function duel(ours: () => unknown, theirs: () => unknown, batch: number, rounds = 40): [number, number] {
  for (let i = 0; i < 100; i++) {
    ours();
    theirs();
  }
  const times: [number[], number[]] = [[], []];
  for (let round = 0; round < rounds; round++) {
    [ours, theirs].forEach((run, which) => {
      const start = performance.now();
      for (let i = 0; i < batch; i++) run();
      times[which].push((performance.now() - start) / batch);
    });
  }
  const median = (list: number[]) => list.sort((a, b) => a - b)[list.length >> 1] * 1000;
  return [median(times[0]), median(times[1])];
}

for (const [name, payload, batch] of [
  ['hot feed, 200 posts', hotFeedReply(), 20],
  ['chat page, 50 messages', chatPage(), 400],
] as const) {
  const ours = msgpackEncode(payload);
  const theirs = packr.pack(payload);
  for (const [what, [a, b]] of [
    ['encode', duel(() => msgpackEncode(payload), () => packr.pack(payload), batch)],
    ['decode', duel(() => msgpackDecode(ours), () => packr.unpack(theirs), batch)],
  ] as const) {
    console.log(`${what} ${name}: msgpackEncode/Decode ${a.toFixed(0)} µs, msgpackr ${b.toFixed(0)} µs, ${(b / a).toFixed(2)}× msgpackr`);
  }
}
