'use strict';
// Starts tsa-server.js as a child process, for tests that run tools/release (synchronously) against
// a local time-stamp authority: { url, stop(), queries() }, queries() counting the queries answered
// or refused so far.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

let started = 0;
function startTsa(authority, extra = []) {
  started += 1;
  const queryLog = path.join(path.dirname(authority.config), `tsa-queries-${process.pid}-${started}.log`);
  fs.writeFileSync(queryLog, '');
  const child = spawn(process.execPath, [path.join(__dirname, 'tsa-server.js'), '--cert', authority.cert,
    '--key', authority.key, '--chain', authority.chain, '--config', authority.config, '--log', queryLog, ...extra],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  return new Promise((resolve, reject) => {
    let out = '';
    child.once('exit', (code) => reject(new Error(`tsa-server.js exited with ${code}: ${log}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /^listening (\S+)$/m.exec(out);
      if (match) {
        child.removeAllListeners('exit');
        resolve({
          url: match[1],
          stop: () => child.kill('SIGTERM'),
          queries: () => (fs.readFileSync(queryLog, 'utf8').match(/^tsa-server: query /gm) || []).length,
        });
      }
    });
  });
}

module.exports = { startTsa };
