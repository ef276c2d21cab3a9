#!/usr/bin/env node
// A local RFC 3161 time-stamp authority for the release tests: an HTTP server on 127.0.0.1 that
// answers each time-stamp query with `openssl ts -reply`, signed by the given certificate. Prints
// "listening http://127.0.0.1:PORT/" once it listens, and a line per query on standard error and,
// with --log, in that file (written before the answer, so a test that waited for a command can
// count the queries without reading a pipe).
//
//   tsa-server.js --cert PEM --key PEM --chain PEM --config CNF [--answer N] [--html] [--log FILE]
//
// --answer N: answer the first N queries, then fail every later one with HTTP 500 (an authority
// that goes away in the middle of a release). --html: answer every query with a web page instead.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const options = { answer: Infinity, html: false };
const args = process.argv.slice(2);
while (args.length) {
  const name = args.shift();
  if (name === '--html') options.html = true;
  else if (name === '--answer') options.answer = Number(args.shift());
  else options[name.replace(/^--/, '')] = args.shift();
}
for (const needed of ['cert', 'key', 'chain', 'config']) {
  if (!options[needed]) {
    process.stderr.write('usage: tsa-server.js --cert PEM --key PEM --chain PEM --config CNF [--answer N] [--html]\n');
    process.exit(2);
  }
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tsa-'));
let served = 0;
const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    served += 1;
    const line = `tsa-server: query ${served}, ${request.headers['content-type']}\n`;
    process.stderr.write(line);
    if (options.log) fs.appendFileSync(options.log, line);
    if (options.html) {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<html><body>Time-stamp service: please use our web form.</body></html>');
      return;
    }
    if (served > options.answer) {
      response.writeHead(500, { 'Content-Type': 'text/plain' });
      response.end('the authority is not available');
      return;
    }
    const query = path.join(scratch, `query-${served}.tsq`);
    const reply = path.join(scratch, `reply-${served}.tsr`);
    fs.writeFileSync(query, Buffer.concat(chunks));
    const made = spawnSync('openssl', ['ts', '-reply', '-config', options.config, '-queryfile', query,
      '-signer', options.cert, '-inkey', options.key, '-chain', options.chain, '-out', reply],
    { cwd: path.dirname(options.config), encoding: 'utf8' });
    if (made.status !== 0) {
      process.stderr.write(`tsa-server: openssl ts -reply failed: ${made.stderr}\n`);
      response.writeHead(400, { 'Content-Type': 'text/plain' });
      response.end('bad query');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/timestamp-reply' });
    response.end(fs.readFileSync(reply));
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening http://127.0.0.1:${server.address().port}/\n`);
});
const stop = () => {
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
