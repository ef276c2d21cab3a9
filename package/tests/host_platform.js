'use strict';
// The package as npm installed it on this Linux machine (without the Windows binaries' package,
// which npm skips here) in Linux's own node: load refuses the platform, signIn refuses bad
// arguments before it creates or asks for anything, the protocol functions refuse theirs, and the
// asar path mapping.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const appDir = process.env.FENNOR_PACKAGE_LINUX_APP;
const packageDir = path.resolve(appDir, 'node_modules', '@fennorworks', 'orloclient-native');
const pkg = require(packageDir);

test('npm installed the main package here and skipped the Windows binaries\' package', () => {
  const installed = fs.readdirSync(path.join(appDir, 'node_modules', '@fennorworks'));
  assert.deepEqual(installed, ['orloclient-native']);
  const lock = JSON.parse(fs.readFileSync(path.join(appDir, 'package-lock.json'), 'utf8'));
  const platform = lock.packages['node_modules/@fennorworks/orloclient-native-win32-x64'];
  assert.deepEqual([platform.optional, platform.os, platform.cpu], [true, ['win32'], ['x64']]);
});

test('the package exports the loader, the helpers and the error classes, and nothing of lib/', () => {
  assert.deepEqual(Object.keys(pkg).sort(), ['ClientLibraryError', 'FragmentRedirectError',
    'LibraryNotFoundError', 'OAuthError', 'SignInAbortError', 'SignInTimeoutError', 'load',
    'loadedClientLibraries', 'protocolHandlerPath', 'queryProtocol', 'registerProtocol', 'signIn',
    'unregisterProtocol']);
  const fromApp = require('node:module').createRequire(path.join(appDir, 'app.js'));
  assert.equal(fromApp('@fennorworks/orloclient-native'), pkg);
  assert.equal(fromApp('@fennorworks/orloclient-native/package.json').name, '@fennorworks/orloclient-native');
  assert.throws(() => fromApp('@fennorworks/orloclient-native/lib/load'), {code: 'ERR_PACKAGE_PATH_NOT_EXPORTED'});
});

test('ES modules import the same names, as the README\'s example does', async () => {
  const {pathToFileURL} = require('node:url');
  const esm = await import(pathToFileURL(path.join(packageDir, 'index.js')).href);
  for (const name of Object.keys(pkg)) assert.equal(esm[name], pkg[name], name);
});

test('load and the protocol functions on any platform but win32-x64 say so, whatever the options', async () => {
  const platformError = (error) => {
    assert.equal(error.code, 'ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM');
    assert.match(error.message, /runs only on Windows x64 \(win32-x64\); this process is linux-x64/);
    return true;
  };
  for (const call of [() => pkg.load(), () => pkg.load({simulator: true}),
    () => pkg.load({clientLibraryDir: '/opt/client'}), () => pkg.load('bad'),
    () => pkg.loadedClientLibraries()]) {
    assert.throws(call, platformError);
  }
  await assert.rejects(pkg.queryProtocol('myapp://signin'), platformError);
  await assert.rejects(pkg.unregisterProtocol('myapp://signin'), platformError);
});

test('registerProtocol, unregisterProtocol and queryProtocol refuse bad arguments before anything', async () => {
  const calls = [];
  const addon = {registerProtocolHandler: (...args) => {
    calls.push(args);
    return true;
  }};
  const handler = 'C:\\Program Files\\App\\handler.exe';
  const refused = [
    [() => pkg.registerProtocol(null, 'myapp://x'), 'ERR_INVALID_ARG_TYPE'],
    [() => pkg.registerProtocol({}, 'myapp://x'), 'ERR_INVALID_ARG_TYPE'],
    [() => pkg.registerProtocol(addon, 5), 'ERR_INVALID_ARG_TYPE'],
    [() => pkg.registerProtocol(addon, 'x', {handlerPath: handler}), 'ERR_INVALID_ARG_VALUE'],
    // Nothing that is not a scheme may become a key name under the classes root.
    ...['myapp', '://x', '1app://x', 'my app://x', 'my\\app://x', 'my/app://x', 'äpp://x', '%61pp://x']
        .map((uri) => [() => pkg.registerProtocol(addon, uri, {handlerPath: handler}), 'ERR_INVALID_ARG_VALUE']),
    [() => pkg.registerProtocol(addon, 'myapp://x', 'force'), 'ERR_INVALID_ARG_TYPE'],
    [() => pkg.registerProtocol(addon, 'myapp://x', {handler}), 'ERR_INVALID_ARG_VALUE'],
    [() => pkg.registerProtocol(addon, 'myapp://x', {handlerPath: handler, force: 'yes'}), 'ERR_INVALID_ARG_TYPE'],
    // Relative, drive-relative, root-relative, forward slashes, quoted, or not a string.
    ...['handler.exe', 'C:handler.exe', '\\App\\handler.exe', 'C:/App/handler.exe', '"C:\\App\\h.exe"',
      'C:\\App\\h"x.exe', 'C:\\', 5]
        .map((handlerPath) => [() => pkg.registerProtocol(addon, 'myapp://x', {handlerPath}), 'ERR_INVALID_ARG_VALUE']),
    // The schemes a browser opens itself, in any letter case.
    ...['http', 'HTTPS', 'file', 'ftp', 'ws', 'wss', 'about', 'blob', 'data', 'javascript', 'view-source']
        .map((scheme) => [() => pkg.registerProtocol(addon, `${scheme}://x`, {handlerPath: handler}),
          'ERR_ORLOCLIENT_BROWSER_SCHEME']),
    // Absolute, but no file there (on any machine but the one it names).
    [() => pkg.registerProtocol(addon, 'myapp://x', {handlerPath: handler}), 'ERR_ORLOCLIENT_HANDLER_NOT_FOUND'],
    [() => pkg.registerProtocol(addon, 'http://x', {handlerPath: handler, force: true}), 'ERR_ORLOCLIENT_HANDLER_NOT_FOUND'],
  ];
  for (const [call, code] of refused) {
    assert.throws(call, (error) => error.code === code, `${call} ${code}`);
  }
  assert.deepEqual(calls, [], 'the registry is never asked');
  for (const uri of [undefined, 'myapp', 'my app://x']) {
    await assert.rejects(pkg.queryProtocol(uri), {name: 'TypeError'});
    await assert.rejects(pkg.unregisterProtocol(uri), {name: 'TypeError'});
  }
});

test('the registry export a query reads: REG_SZ, escapes, expandable and other values', () => {
  const {defaultValueOf} = require(path.join(packageDir, 'lib', 'protocol.js'));
  const exported = (...lines) => ['\uFEFFWindows Registry Editor Version 5.00', '',
    '[HKEY_CURRENT_USER\\Software\\Classes\\myapp\\shell\\open\\command]', ...lines, '',
    '[HKEY_CURRENT_USER\\Software\\Classes\\myapp\\shell\\open\\command\\sub]',
    '@="not the command"', ''].join('\r\n');
  const utf16 = (text) => [...Buffer.from(`${text}\0`, 'utf16le')].map((b) => b.toString(16).padStart(2, '0'));
  const expand = utf16('"%ProgramFiles%\\h.exe" --open-url "%1"');
  const cases = [
    [exported('@="\\"C:\\\\Apps\\\\h.exe\\" --open-url \\"%1\\""'),
      {type: 'REG_SZ', text: '"C:\\Apps\\h.exe" --open-url "%1"'}],
    [exported('"Other"="x"', '@="C:\\\\Ünïcødé\\\\h.exe"'), {type: 'REG_SZ', text: 'C:\\Ünïcødé\\h.exe'}],
    [exported('@=""'), {type: 'REG_SZ', text: ''}],
    // Long hex values go on over lines ending in a backslash.
    [exported(`@=hex(2):${expand.slice(0, 20).join(',')},\\`, `  ${expand.slice(20).join(',')}`),
      {type: 'REG_EXPAND_SZ', text: '"%ProgramFiles%\\h.exe" --open-url "%1"'}],
    [exported(`@=hex(1):${utf16('x').join(',')}`), {type: 'REG_SZ', text: 'x'}],
    [exported('@=dword:00000001'), {type: 'other', text: null}],
    [exported('@=hex:01,02'), {type: 'other', text: null}],
    // No default value in the key itself: its subkey's does not count.
    [exported('"Other"="x"'), null],
    [exported(), null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(defaultValueOf(text), expected, text);
});

test('the processor of a DLL is read from its PE header', () => {
  const {machineOf, machineName} = require(path.join(packageDir, 'lib', 'pe-machine.js'));
  // A DOS header whose e_lfanew points at "PE\0\0" and the machine field.
  function image(machine, {peAt = 0x80, signature = 'PE\0\0', length = 0x200} = {}) {
    const bytes = Buffer.alloc(length);
    bytes.write('MZ', 0, 'latin1');
    bytes.writeUInt32LE(peAt, 0x3c);
    if (peAt + 6 <= length) {
      bytes.write(signature, peAt, 'latin1');
      bytes.writeUInt16LE(machine, peAt + 4);
    }
    return bytes;
  }
  const cases = [
    [image(0x8664), 0x8664, 'x64'],
    [image(0x014c), 0x014c, 'x86 (32-bit)'],
    [image(0xaa64), 0xaa64, 'ARM64'],
    [image(0x01c4), 0x01c4, 'ARM (32-bit)'],
    [image(0x1234), 0x1234, 'an unknown processor (machine 0x1234)'],
    [Buffer.from('MZ but nothing like a DLL'), null],
    [Buffer.from('no header at all'), null],
    [Buffer.alloc(0), null],
    [image(0x8664, {peAt: 0x1000}), null], // e_lfanew beyond the bytes
    [image(0x8664, {peAt: 0xfffffff0}), null],
    [image(0x8664, {signature: 'NE\0\0'}), null],
    [image(0x8664, {peAt: 0x1fc}), null], // the machine field cut off
  ];
  for (const [bytes, machine, name] of cases) {
    assert.equal(machineOf(bytes), machine);
    if (name) assert.equal(machineName(machine), name);
  }
});

test('signIn rejects bad arguments before it creates, draws or asks for anything', async (t) => {
  const counts = {createServer: 0, connect: 0, randomBytes: 0};
  for (const [object, name] of [[net, 'createServer'], [net, 'connect'], [crypto, 'randomBytes']]) {
    t.mock.method(object, name, function counted(...args) {
      counts[name] += 1;
      throw new Error(`${name} called with ${args.length} arguments`);
    });
  }
  const touched = [];
  const api = new Proxy({initiateTokenRequest() {}}, {
    get(target, key) {
      touched.push(String(key));
      return Reflect.get(target, key);
    },
  });
  const good = {clientId: 'c', scopes: 'openid', redirectUri: 'myapp://signin'};
  const cases = [
    [null, good, TypeError],
    ['api', good, TypeError],
    [{}, good, TypeError], // no initiateTokenRequest
    [{initiateTokenRequest: 'x'}, good, TypeError],
    [api, undefined, TypeError],
    [api, 'options', TypeError],
    [api, {...good, redirectUri: undefined}, TypeError],
    [api, {...good, redirectUri: ''}, TypeError],
    [api, {...good, redirectUri: 'not a url'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin#frag'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin#'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin?state=x'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin?a=1&code=x'}, TypeError],
    // The protocol handler would decode these "state=" instead of the sign-in's.
    [api, {...good, redirectUri: 'myapp://signin?appstate=1'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin?return_state=home'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin/state=x'}, TypeError],
    [api, {...good, redirectUri: 'myapp://signin?next=%2F%3Fstate=1'}, TypeError],
    [api, {...good, redirectUri: 'myapp://state=x@signin'}, TypeError],
    [api, {...good, issuer: ''}, TypeError],
    [api, {...good, issuer: new URL('https://op.example')}, TypeError],
    [api, {...good, issuer: 5}, TypeError],
    [api, {...good, redirectUri: new URL('myapp://signin')}, TypeError],
    [api, {...good, clientId: undefined}, TypeError],
    [api, {...good, clientId: ''}, TypeError],
    [api, {...good, clientId: 5}, TypeError],
    [api, {...good, scopes: undefined}, TypeError],
    [api, {...good, scopes: ['openid', '']}, TypeError],
    [api, {...good, scopes: ['open id']}, TypeError],
    [api, {...good, scopes: ['openid', 5]}, TypeError],
    [api, {...good, timeoutMs: '1000'}, TypeError],
    [api, {...good, timeoutMs: NaN}, TypeError],
    [api, {...good, timeoutMs: 0}, RangeError],
    [api, {...good, timeoutMs: -1}, RangeError],
    [api, {...good, timeoutMs: Infinity}, RangeError],
    // Beyond 32 bits a timer would fire at once.
    [api, {...good, timeoutMs: 2 ** 31}, RangeError],
    [api, {...good, signal: {}}, TypeError],
    [api, {...good, signal: null}, TypeError],
    [api, {...good, onRejected: 'log'}, TypeError],
    [api, {...good, onEvent: 'log'}, TypeError],
    [api, {...good, timeout: 1000}, TypeError], // a misspelt option is not silently ignored
  ];
  for (const [apiArg, options, expected] of cases) {
    touched.length = 0;
    await assert.rejects(pkg.signIn(apiArg, options), (error) => error.constructor === expected,
        JSON.stringify(options));
    assert.ok(touched.every((key) => key === 'initiateTokenRequest'), touched.join());
  }
  // An aborted signal: rejected at once, nothing created either.
  await assert.rejects(pkg.signIn(api, {...good, signal: AbortSignal.abort()}), pkg.SignInAbortError);
  assert.deepEqual(counts, {createServer: 0, connect: 0, randomBytes: 0});
});

test('inside an asar archive the binaries are used from app.asar.unpacked', () => {
  // Both packages, as installed for Windows.
  const scope = path.join(process.env.FENNOR_PACKAGE_APP, 'node_modules', '@fennorworks');
  const resources = fs.mkdtempSync(path.join(os.tmpdir(), 'orloclient-asar-'));
  const inArchive = path.join(resources, 'app.asar', 'node_modules', '@fennorworks');
  fs.cpSync(scope, inArchive, {recursive: true});
  const packed = require(path.join(inArchive, 'orloclient-native'));
  assert.equal(packed.protocolHandlerPath, path.join(resources, 'app.asar.unpacked', 'node_modules',
      '@fennorworks', 'orloclient-native-win32-x64', 'orlo-protocolhandler.exe'));
  // Only a whole path component counts.
  const lookalike = path.join(resources, 'my-app.asar.d', 'node_modules', '@fennorworks');
  fs.cpSync(scope, lookalike, {recursive: true});
  assert.equal(require(path.join(lookalike, 'orloclient-native')).protocolHandlerPath,
      path.join(lookalike, 'orloclient-native-win32-x64', 'orlo-protocolhandler.exe'));
  fs.rmSync(resources, {recursive: true, force: true});
});

test('without the platform package, protocolHandlerPath is where npm would have put it', () => {
  assert.equal(pkg.protocolHandlerPath, path.join(appDir, 'node_modules', '@fennorworks',
      'orloclient-native-win32-x64', 'orlo-protocolhandler.exe'));
});
