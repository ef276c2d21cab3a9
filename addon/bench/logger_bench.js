// Logger bridge benchmark. What is measured and its baseline alternate in one process, in short
// runs right after one another (a millisecond or so each, taking turns at going first), so that
// both meet the same load. The figures are medians over all runs; each ratio is the median of the
// ratios of the runs taken together, which a machine busy with other work disturbs far less than a
// ratio of medians or of long runs.
//
//   the floor:  a native loop of the least sequence of Node-API calls that delivering one line
//               needs (handle scope, logger from its reference, member read by name and tested for
//               undefined, both strings made from UTF-16, the call with `this` undefined), on the
//               same logInfo, with the message's length known beforehand and no checks
//   delivered:  ClientLogSink on the script thread for a line that reaches logInfo, against the
//               floor (throughput; target >= 0.95)
//   off-thread: lines sent through ClientLogSink from other threads while the script thread waits
//               (as when the client library logs from its own threads during a call), then
//               delivered: the script thread's time from the end of the sending until the last
//               line has arrived, per line, against the floor (target <= 1.10); and what sending a
//               line costs the sending thread, for orientation. Once with one sending thread, once
//               with 8 at once (the wall time of the sending over its lines)
//   no logger:  ClientLogSink for a line that passes the filter with no logger installed, against
//               a line the filter drops (target: at most twice)
//   dropped:    a line the filter drops, against an empty function through the same pointer
//               (target: under 100 ns)
//   bare call:  delivered lines against napi_call_function on ready-made strings, for comparison
'use strict';
const path = require('path');

const addonPath = process.argv[2] || path.join(process.cwd(), 'addon_logger_bench.node');
const bench = require(addonPath);
const rounds = Number(process.env.BENCH_ROUNDS || 15);
const TRACE = -5;
const INFO = -3;
const ERROR = -1;

const pairsPerRound = 20;
const deliveredCount = 1000;  // lines per run
const droppedCount = 100_000;
const offThreadLines = 2000;  // per round, over all sending threads

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Every delivered line, from every path, reaches this one function; it counts and, when a batch of
// queued lines is complete, notes the time.
let received = 0;
let expected = -1;
let completedAt = 0n;
let completed = null;
const logger = {
  categoryFilter: {},
  logInfo() {
    if (++received === expected) {
      completedAt = process.hrtime.bigint();
      completed();
    }
  },
};
const dropping = {
  minLevel: 3,
  categoryFilter: {},
  logTrace() {
    throw new Error('a line below minLevel was delivered');
  },
  logError() {
    throw new Error('a line was delivered with no logger installed');
  },
};

function expectDelivered(count, what) {
  if (received !== count) throw new Error(`${what}: ${received} lines delivered, not ${count}`);
  received = 0;
}

// Sends `threads` x `perThread` lines from other threads; resolves with the script thread's and
// the sending threads' ns per line.
async function offThread(threads, perThread) {
  received = 0;
  expected = threads * perThread;
  let timer;
  const done = new Promise((resolve, reject) => {
    completed = resolve;
    timer = setTimeout(() => reject(new Error(`off-thread: ${received} of ${expected} lines`)),
        10_000);
  });
  const [wallNs, sumNs] = bench.offThread(threads, perThread, INFO);
  const sentAt = process.hrtime.bigint();
  await done;
  clearTimeout(timer);
  expected = -1;
  received = 0;
  return {
    script: Number(completedAt - sentAt) / (threads * perThread),
    client: (threads === 1 ? sumNs : wallNs) / (threads * perThread),
  };
}

function uninstall() {
  try {
    bench.logger = null;
  } catch (e) {
    if (!(e instanceof TypeError)) throw e;
  }
  if (bench.logger !== undefined) throw new Error('a logger is still installed');
}

const m = {floor: [], bridge: [], bare: [], offScript: [], offClient: [], off8Script: [],
  off8Client: [], offFloor: [], dropped: [], empty: [], none: []};
const perLine = (ns, count) => ns / count;

async function round(r) {
  bench.logger = logger;
  for (let k = 0; k < pairsPerRound; k++) {
    // The floor, the bridge and the bare call, each first in turn.
    const runs = [
      () => m.floor.push(perLine(bench.floorLoop(logger, deliveredCount), deliveredCount)),
      () => m.bridge.push(perLine(bench.sinkLoop(deliveredCount, INFO, false), deliveredCount)),
      () => m.bare.push(perLine(bench.callLoop(logger.logInfo, deliveredCount, false),
          deliveredCount)),
    ];
    for (let i = 0; i < runs.length; i++) {
      runs[(i + k + r) % runs.length]();
      expectDelivered(deliveredCount, 'a run of delivered lines');
    }
  }

  const one = await offThread(1, offThreadLines);
  m.offScript.push(one.script);
  m.offClient.push(one.client);
  const eight = await offThread(8, offThreadLines / 8);
  m.off8Script.push(eight.script);
  m.off8Client.push(eight.client);
  // Its lines, for the ratio taken together with them.
  m.offFloor.push(median(m.floor.slice(-pairsPerRound)));

  // A dropped line (and the empty call) and one with no logger installed take turns at going
  // first. The filter keeps the dropping logger's settings when the next assignment fails, so the
  // error lines pass it and find no logger.
  bench.logger = dropping;
  for (let k = 0; k < pairsPerRound / 2; k++) {
    const dropped = () => {
      bench.logger = dropping;
      m.dropped.push(perLine(bench.sinkLoop(droppedCount, TRACE, false), droppedCount));
      m.empty.push(perLine(bench.sinkLoop(droppedCount, TRACE, true), droppedCount));
    };
    const none = () => {
      uninstall();
      m.none.push(perLine(bench.sinkLoop(droppedCount, ERROR, false), droppedCount));
    };
    if ((k + r) % 2) {
      dropped();
      none();
    } else {
      none();
      dropped();
    }
  }
}

(async () => {
  await round(0);  // warm-up, not counted
  for (const key of Object.keys(m)) m[key].length = 0;
  for (let r = 1; r <= rounds; r++) await round(r);

  const f = {};
  for (const key of Object.keys(m)) f[key] = median(m[key]);
  // The median of the rounds' ratios of a to b.
  const r = (a, b) => median(m[a].map((x, i) => x / m[b][i]));
  const ns = (x) => `${x.toFixed(1)} ns`;
  const mps = (x) => `${(1e3 / x).toFixed(3)} M/s`;  // from ns per line
  const delivered = r('floor', 'bridge');  // throughput: the bridge's lines/s over the floor's
  const offThread = r('offScript', 'offFloor');
  const noLogger = r('none', 'dropped');
  const rows = [
    // name, figure, baseline, ratio, target, holds
    ['logger: delivered line vs floor', mps(f.bridge), mps(f.floor), delivered, '>= 0.95',
      delivered >= 0.95],
    ['logger: off-thread line, script-thread cost vs floor', ns(f.offScript), ns(f.floor),
      offThread, '<= 1.10', offThread <= 1.10],
    ['logger: off-thread line, client-thread cost', ns(f.offClient), '-', null, '-', null],
    ['logger: off-thread line from 8 threads, script-thread cost vs floor', ns(f.off8Script),
      ns(f.floor), r('off8Script', 'offFloor'), '-', null],
    ['logger: off-thread line from 8 threads, client-thread cost', ns(f.off8Client), '-', null, '-',
      null],
    ['logger: no logger installed vs dropped line', ns(f.none), ns(f.dropped), noLogger, '<= 2',
      noLogger <= 2],
    ['logger: dropped client line vs empty native call', ns(f.dropped), ns(f.empty),
      r('dropped', 'empty'), '< 100 ns (absolute)', f.dropped < 100],
    ['logger: delivered lines/s vs napi_call_function', mps(f.bridge), mps(f.bare),
      r('bare', 'bridge'), '-', null],
  ];
  console.log(`${rounds} rounds; medians per line: floor ${ns(f.floor)}, ` +
              `delivered ${ns(f.bridge)}, ` +
              `bare call ${ns(f.bare)}, off-thread (script/client) ${ns(f.offScript)}/` +
              `${ns(f.offClient)}, from 8 threads ${ns(f.off8Script)}/${ns(f.off8Client)}, ` +
              `dropped ${ns(f.dropped)}, empty call ${ns(f.empty)}, no logger ${ns(f.none)}`);
  // Lines for tools/bench: name|figure|baseline|ratio|target|holds.
  for (const [name, figure, baseline, ratio, target, holds] of rows) {
    console.log(['BENCH', name, figure, baseline, ratio === null ? '-' : ratio.toFixed(3), target,
      holds === null ? '-' : holds ? 'yes' : 'no'].join('|'));
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
