'use strict';
// isProtocolHandlerRegistered through the installed package, against the registration Windows
// would really use: the current user's command wins over the local machine's. The packaged
// handler's --register repairs a registration that names another program, and --unregister
// removes its own. Each case has a scheme of its own, removed from both roots afterwards.
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFile, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const t = require('./support');

const {pkg} = t;
const addon = pkg.load({simulator: true});
const handler = pkg.protocolHandlerPath;
// Never a bare "reg": Wine would run a reg.exe from the current folder first.
const REG = 'C:\\windows\\system32\\reg.exe';
const commandOf = (program) => `"${program}" --open-url "%1"`;
const OTHER_PROGRAM = 'C:\\Program Files\\Other Browser Helper\\other.exe';

let count = 0;
const schemes = [];
function newScheme() {
  count += 1;
  const scheme = `fennorworks-regtest-${process.pid}-${count}`;
  schemes.push(scheme);
  return scheme;
}
const commandKey = (root, scheme) => `${root}\\Software\\Classes\\${scheme}\\shell\\open\\command`;

function reg(...args) {
  const result = spawnSync(REG, args, {encoding: 'utf8'});
  assert.equal(result.status, 0, `reg ${args.join(' ')}: ${result.stdout}${result.stderr}`);
}
function setCommand(root, scheme, command) {
  reg('add', commandKey(root, scheme), '/ve', '/d', command, '/f');
}

test.after(() => {
  for (const scheme of schemes) {
    for (const root of ['HKCU', 'HKLM']) {
      spawnSync(REG, ['delete', `${root}\\Software\\Classes\\${scheme}`, '/f']);
    }
  }
});

function runHandler(...args) {
  return new Promise((resolve) => {
    execFile(handler, args, (error, stdout) => resolve({code: error ? error.code : 0, stdout}));
  });
}

// The answer and what the registry library wrote to standard error, from a process of its own.
const CHECKER = path.join(t.dir, 'is-registered.js');
fs.writeFileSync(CHECKER, `
  const pkg = require(process.argv[2]);
  const answer = pkg.load({simulator: true}).isProtocolHandlerRegistered(process.argv[3], pkg.protocolHandlerPath);
  process.stdout.write(String(answer));`);
function checkInOwnProcess(uri) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [CHECKER, t.packageDir, uri], (error, stdout, stderr) => {
      if (error) reject(error);
      else resolve({answer: stdout, stderr});
    });
  });
}

test('another program registered for the current user: not registered, whatever the machine says',
    async () => {
      const scheme = newScheme();
      const uri = `${scheme}://signin`;
      setCommand('HKLM', scheme, commandOf(handler));
      setCommand('HKCU', scheme, commandOf(OTHER_PROGRAM));
      // Windows would start the other program for this scheme.
      assert.equal(addon.isProtocolHandlerRegistered(uri, handler), false);

      // The README's check-then-register flow repairs it, here through the handler itself.
      assert.deepEqual(await runHandler('--register', uri), {code: 0, stdout: ''});
      assert.equal(addon.isProtocolHandlerRegistered(uri, handler), true);

      // Once the user's registration is gone, the user has no command key: false, and the
      // registry library's report on standard error; the machine's is not consulted.
      assert.deepEqual(await runHandler('--unregister', uri), {code: 0, stdout: ''});
      const after = await checkInOwnProcess(uri);
      assert.equal(after.answer, 'false');
      assert.match(after.stderr, new RegExp('^Registry Error: Failed to open key at: ' +
          `"SOFTWARE\\\\Classes\\\\${scheme}\\\\shell\\\\open\\\\command"\\. Error: \\S.*\\n$`, 's'));
    });

test('a current-user command key that holds no command leaves the answer to the machine', async () => {
  const scheme = newScheme();
  const uri = `${scheme}://signin`;
  reg('add', commandKey('HKCU', scheme), '/v', 'DelegateExecute', '/d', '', '/f');
  setCommand('HKLM', scheme, commandOf(handler));
  assert.equal(addon.isProtocolHandlerRegistered(uri, handler), true);
  setCommand('HKLM', scheme, commandOf(OTHER_PROGRAM));
  assert.equal(addon.isProtocolHandlerRegistered(uri, handler), false);
  // The handler's own registration then decides, and removing it hands back to the machine.
  assert.equal((await runHandler('--register', uri)).code, 0);
  assert.equal(addon.isProtocolHandlerRegistered(uri, handler), true);
  assert.equal((await runHandler('--unregister', uri)).code, 0);
  assert.equal((await checkInOwnProcess(uri)).answer, 'false');
});

test('--unregister leaves another program\'s registration alone', async () => {
  const scheme = newScheme();
  const uri = `${scheme}://signin`;
  setCommand('HKCU', scheme, commandOf(OTHER_PROGRAM));
  const refused = await runHandler('--unregister', uri);
  assert.equal(refused.code, 1);
  assert.equal(addon.isProtocolHandlerRegistered(uri, handler), false);
  assert.equal(addon.isProtocolHandlerRegistered(uri, OTHER_PROGRAM), true);
});

// The package's own registration functions against the registry Windows reads.
test('queryProtocol tells the command Windows would run, where it lives and whether it is ours', async () => {
  const cases = [
    {what: 'nothing registered', set: () => {}, expect: {command: null, ours: false, scope: null}},
    {what: 'ours for the current user', set: (s) => setCommand('HKCU', s, commandOf(handler)),
      expect: {command: commandOf(handler), ours: true, scope: 'user'}},
    {what: 'ours, in other letter case, with more after it',
      set: (s) => setCommand('HKCU', s, `${commandOf(handler.toUpperCase())} --more`),
      expect: {command: `${commandOf(handler.toUpperCase())} --more`, ours: true, scope: 'user'}},
    {what: 'another program for the user, ours for the machine: the user\'s wins',
      set: (s) => {
        setCommand('HKLM', s, commandOf(handler));
        setCommand('HKCU', s, commandOf(OTHER_PROGRAM));
      },
      expect: {command: commandOf(OTHER_PROGRAM), ours: false, scope: 'user'}},
    {what: 'the machine\'s only', set: (s) => setCommand('HKLM', s, commandOf(handler)),
      expect: {command: commandOf(handler), ours: true, scope: 'machine'}},
    {what: 'a user command key without a command: the machine\'s',
      set: (s) => {
        reg('add', commandKey('HKCU', s), '/v', 'DelegateExecute', '/d', '', '/f');
        setCommand('HKLM', s, commandOf(OTHER_PROGRAM));
      },
      expect: {command: commandOf(OTHER_PROGRAM), ours: false, scope: 'machine'}},
    {what: 'a program in a folder with letters beyond ASCII, read back as stored',
      set: (s) => setCommand('HKCU', s, commandOf('C:\\Prögrämme\\Ünïcødé 日本\\h.exe')),
      expect: {command: commandOf('C:\\Prögrämme\\Ünïcødé 日本\\h.exe'), ours: false, scope: 'user'}},
    {what: 'an expandable command is never one we wrote',
      set: (s) => reg('add', commandKey('HKCU', s), '/ve', '/t', 'REG_EXPAND_SZ', '/d', commandOf(handler), '/f'),
      expect: {command: commandOf(handler), ours: false, scope: 'user'}},
    {what: 'a value that is no string holds the place of a command',
      set: (s) => {
        reg('add', commandKey('HKCU', s), '/ve', '/t', 'REG_DWORD', '/d', '1', '/f');
        setCommand('HKLM', s, commandOf(handler));
      },
      expect: {command: null, ours: false, scope: 'user'}},
  ];
  for (const {what, set, expect} of cases) {
    const scheme = newScheme();
    set(scheme);
    assert.deepEqual(await pkg.queryProtocol(`${scheme}://signin`), expect, what);
  }
});

test('registerProtocol, then queryProtocol, then unregisterProtocol: ours, then nothing', async () => {
  const scheme = newScheme();
  const uri = `${scheme}://signin`;
  pkg.registerProtocol(addon, uri);
  assert.deepEqual(await pkg.queryProtocol(uri), {command: commandOf(handler), ours: true, scope: 'user'});
  assert.equal(addon.isProtocolHandlerRegistered(uri, handler), true);
  await pkg.unregisterProtocol(uri);
  assert.deepEqual(await pkg.queryProtocol(uri), {command: null, ours: false, scope: null});
  // Nothing registered: removing it again is no failure.
  await pkg.unregisterProtocol(uri);
  // Another existing program as the handler: registered, and not this package's.
  const other = path.join(t.dir, 'Other Händler', 'other.exe');
  fs.mkdirSync(path.dirname(other), {recursive: true});
  fs.copyFileSync(handler, other);
  pkg.registerProtocol(addon, uri, {handlerPath: other});
  assert.deepEqual(await pkg.queryProtocol(uri), {command: commandOf(other), ours: false, scope: 'user'});
  // Which unregisterProtocol, as this package's handler, refuses to remove.
  await assert.rejects(pkg.unregisterProtocol(uri), {code: 'ERR_ORLOCLIENT_REGISTERED_ELSEWHERE'});
  assert.deepEqual(await pkg.queryProtocol(uri), {command: commandOf(other), ours: false, scope: 'user'});
});

test('registerProtocol refuses a browser\'s scheme and a handler that is not there, writing nothing', async () => {
  const scheme = newScheme();
  const missing = path.join(t.dir, 'no such folder', 'handler.exe');
  assert.throws(() => pkg.registerProtocol(addon, `${scheme}://x`, {handlerPath: missing}),
      {code: 'ERR_ORLOCLIENT_HANDLER_NOT_FOUND'});
  assert.throws(() => pkg.registerProtocol(addon, `${scheme}://x`, {handlerPath: t.dir}),
      {code: 'ERR_ORLOCLIENT_HANDLER_NOT_FOUND'}, 'a folder is no program');
  assert.throws(() => pkg.registerProtocol(addon, 'https://example.com'), {code: 'ERR_ORLOCLIENT_BROWSER_SCHEME'});
  assert.deepEqual(await pkg.queryProtocol(`${scheme}://x`), {command: null, ours: false, scope: null});
});
