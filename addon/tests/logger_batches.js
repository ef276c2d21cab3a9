'use strict';
// Lines from other threads, which the bridge queues per installed logger and delivers in batches
// on the logger's script thread: order across batches and calls, every line's member and text
// within a batch, and Workers torn down with lines still queued for them.
const test = require('node:test');
const assert = require('node:assert/strict');
const {Worker, isMainThread, parentPort} = require('node:worker_threads');
const sim = require('./simulator');
const {recorder, waitFor: waitForTries} = require('./logger_support');

const DURING = 'OrloApi_IsRunning';

if (!isMainThread) {
  // Installs a logger that tells the main thread about any line it gets, then keeps its script
  // thread busy, so that nothing queued for it can be delivered, until it is terminated.
  const native = sim.load();
  native.logger = {
    categoryFilter: {},
    logInfo: (category, message) => parentPort.postMessage({message}),
  };
  parentPort.postMessage('installed');
  const end = Date.now() + 60_000;
  while (Date.now() < end) { /* busy until terminated */ }
  return;
}

const native = sim.load();
const {api} = sim.initializedApi(native);

/** One client call whose lines come from `threads` other threads, `repeat` copies each. */
function emitFromOtherThreads(lines) {
  sim.configure({logs: lines.map((l) => ({during: DURING, thread: 'other', ...l}))});
  assert.equal(api.isRunning(), true);
  sim.configure();
}

// Batches of thousands of lines take longer to arrive than the single lines of logger.js.
const waitFor = (condition, what) => waitForTries(condition, what, 400);

test('order holds across batches and across client calls made before a drain', async () => {
  const {logger, received} = recorder();
  native.logger = logger;
  // Three calls in a row queue their lines before any is delivered; a fourth comes after a drain.
  // 1000 lines make a batch of many handle scopes.
  emitFromOtherThreads([{level: -3, text: 'a', repeat: 1000}]);
  emitFromOtherThreads([{level: -3, text: 'b', repeat: 40}]);
  emitFromOtherThreads([{level: -3, text: 'c', repeat: 3}]);
  assert.equal(received.length, 0, 'queued, not delivered during the calls');
  await waitFor(() => received.length === 1043, 'the first three calls\' lines');
  emitFromOtherThreads([{level: -3, text: 'd', repeat: 5}]);
  await waitFor(() => received.length === 1048, 'the fourth call\'s lines');
  const expected = [];
  for (const [text, count] of [['a', 1000], ['b', 40], ['c', 3], ['d', 5]]) {
    for (let i = 0; i < count; i++) expected.push(`${text} 0.${i}`);
  }
  assert.deepEqual(received.map((r) => r.args[1]), expected);
  for (const r of received) {
    assert.equal(r.self, undefined);
    assert.equal(r.args.length, 2);
    assert.equal(r.args[0], 'orloapi');
  }
});

test('within a batch each line reaches its own member with its own text', async () => {
  const {logger, received} = recorder();
  native.logger = logger;
  const lines = [];
  // Every level, Latin-1 and wider texts, surrogate pairs, the empty text, in one batch and more
  // than one handle scope's worth.
  const texts = [
    {text: 'plain ASCII'}, {text: ''}, {units: [0x4A, 0x6F, 0x73, 0xE9, 0xFF]},
    {units: [0x65E5, 0x672C]}, {units: [0x61, 0xD83D, 0xDE00, 0x62]}, {units: [0x100]},
  ];
  const decode = (t) => t.text ?? String.fromCharCode(...t.units);
  for (let i = 0; i < 90; i++) {
    lines.push({level: [-5, -4, -3, -2, -1, 0][i % 6], ...texts[i % texts.length]});
  }
  emitFromOtherThreads(lines);
  await waitFor(() => received.length === lines.length, 'the batch');
  const member = {'-5': 'logTrace', '-4': 'logError', '-3': 'logInfo', '-2': 'logWarning',
    '-1': 'logError', '0': 'logError'};
  assert.deepEqual(received.map((r) => [r.member, ...r.args]),
      lines.map((l) => [member[l.level], 'orloapi', decode(l)]));
});

test('in a batch the member is read afresh for every line; failures stay with their line',
    async () => {
      const got = [];
      const warnings = [];
      const onWarning = (w) => warnings.push(w);
      process.on('warning', onWarning);
      let reads = 0;
      const logger = {categoryFilter: {}};
      Object.defineProperty(logger, 'logInfo', {
        get() {
          reads++;
          // The fifth read: the function goes away; the seventh: the read throws.
          if (reads === 5) return undefined;
          if (reads === 7) throw new Error('seventh read');
          return (c, m) => got.push(m);
        },
      });
      native.logger = logger;
      const lines = Array.from({length: 10}, (_, i) => ({level: -3, text: `line ${i}`}));
      // The fourth line is not well-formed UTF-16: reported before its member would be read.
      lines[3] = {level: -3, units: [0x61, 0xDC00]};
      emitFromOtherThreads(lines);
      await waitFor(() => got.length === 7, 'the lines that can be delivered');
      await new Promise((r) => setImmediate(r));
      process.off('warning', onWarning);
      assert.equal(reads, 9, 'one read per well-formed line');
      assert.deepEqual(got, ['line 0', 'line 1', 'line 2', 'line 4', 'line 6', 'line 8', 'line 9']);
      assert.deepEqual(warnings.map((w) => w.message), ['bad conversion', 'seventh read']);
    });

test('a Worker torn down with lines queued for it: they are dropped, nowhere delivered',
    async () => {
      // Lines queued for a Worker whose script thread never gets to them. A queue that outlived
      // its Worker would hand them to the next logger or keep their memory: many rounds of many
      // lines make either visible.
      const rounds = 8;
      const perRound = 100_000;
      let rssAfterWarmUp = 0;
      for (let round = 0; round < rounds; round++) {
        const worker = new Worker(__filename);
        const messages = [];
        worker.on('message', (m) => messages.push(m));
        const exited = new Promise((resolve) => worker.once('exit', resolve));
        await waitFor(() => messages.includes('installed'), 'the worker to install its logger');
        emitFromOtherThreads([
          {level: -3, text: `queued${round}`, threads: 4, repeat: perRound / 4},
        ]);
        await worker.terminate();
        await exited;
        assert.deepEqual(messages, ['installed'], 'nothing reached the blocked worker');
        assert.equal(native.logger, undefined);
        if (round === 1) rssAfterWarmUp = process.memoryUsage().rss;
      }
      // Each queued line takes over 60 bytes: kept, the rounds after the warm-up would hold over
      // 36 MB of them.
      const grown = process.memoryUsage().rss - rssAfterWarmUp;
      assert.ok(grown < 16 * 1024 * 1024,
          `memory grew by ${grown} bytes over ${rounds - 2} rounds`);

      const {logger, received} = recorder();
      native.logger = logger;
      emitFromOtherThreads([{level: -3, text: 'after'}]);
      await waitFor(() => received.length === 1, 'the new logger\'s line');
      await new Promise((r) => setTimeout(r, 20));
      assert.deepEqual(received.map((r) => r.args[1]), ['after']);
    });
