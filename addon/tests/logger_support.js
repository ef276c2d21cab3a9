'use strict';
// Shared by the logger's script tests: a logger that records what it receives, and a bounded wait
// for lines delivered on a later turn of the event loop.
const assert = require('node:assert/strict');

/** A logger whose four functions record what they receive. */
function recorder(settings = {categoryFilter: {}}) {
  const received = [];
  const logger = {...settings};
  for (const member of ['logTrace', 'logInfo', 'logWarning', 'logError']) {
    // Strict code, so `this` is the receiver exactly as given.
    logger[member] = function(...args) {
      received.push({member, self: this, args});
    };
  }
  return {logger, received};
}

/** Polls every 5 ms, at most `tries` times, then asserts the condition. */
async function waitFor(condition, what, tries = 200) {
  for (let i = 0; i < tries && !condition(); i++) await new Promise((r) => setTimeout(r, 5));
  assert.ok(condition(), `timed out waiting for ${what}`);
}

module.exports = {recorder, waitFor};
