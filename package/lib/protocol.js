'use strict';
// The URL-protocol registration from script, whole: register (through the loaded addon), remove
// (through the handler's --unregister, the same code an uninstaller runs) and ask which command
// Windows would run for a scheme.
//
// Windows opens a URL through the merged view of the current user's and the local machine's
// classes, in which the current user's values win: a command under HKCU is the one that runs, and
// the local machine's counts only where the user's command key holds no command. queryProtocol
// reads both with reg.exe's export, which writes the values as UTF-16 (its console output would
// go through the console's code page and lose every character outside it).
const {execFile} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {codedError} = require('./errors');
const {checkBinaries} = require('./binaries');
const {protocolHandlerPath} = require('./load');

// URI scheme syntax (an ASCII letter, then letters, digits, "+", "-", "."), which the registry
// library and the handler require too: the scheme becomes a registry key name.
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*$/;
// Schemes a browser opens itself, or that other programs own system-wide: registering one would
// send the user's web links to the sign-in handler.
const BROWSER_SCHEMES = new Set(['http', 'https', 'file', 'ftp', 'ws', 'wss', 'about', 'blob',
  'data', 'javascript', 'view-source']);
const OPEN_URL_SUFFIX = ' --open-url "%1"';
const REGISTERED_ELSEWHERE = 'Protocol is registered for another program';

function schemeOf(uri, caller) {
  if (typeof uri !== 'string') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', `${caller}: uri must be a string`);
  }
  const end = uri.indexOf('://');
  const scheme = end === -1 ? '' : uri.slice(0, end);
  if (!SCHEME.test(scheme)) {
    throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `${caller}: ${JSON.stringify(uri)} does ` +
        'not begin with a scheme and "://" (a scheme is an ASCII letter followed by letters, ' +
        'digits, "+", "-" and ".")');
  }
  return scheme;
}

// Drive-absolute (C:\...) or UNC (\\server\share\...), with backslashes: the form Windows' own
// module path has, which the registered command is compared against later.
function isAbsoluteWindowsPath(file) {
  return /^[A-Za-z]:\\[^\\]|^\\\\[^\\]+\\[^\\]+\\[^\\]/.test(file) && !/["\0-\x1f]/.test(file);
}

/**
 * Registers the scheme of `uri` for the current user so that Windows starts the handler
 * (this package's protocol handler unless options.handlerPath names another) with --open-url and
 * the URL. Refuses the schemes a browser handles itself unless options.force, and a handler path
 * that is not absolute or names no file. Throws when the registry refuses the write.
 */
function registerProtocol(addon, uri, options = {}) {
  if (addon === null || typeof addon !== 'object' || typeof addon.registerProtocolHandler !== 'function') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE',
        'registerProtocol: addon must be the exports of load()');
  }
  const scheme = schemeOf(uri, 'registerProtocol');
  if (options === null || typeof options !== 'object') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', 'registerProtocol: options must be an object');
  }
  for (const key of Object.keys(options)) {
    if (key !== 'handlerPath' && key !== 'force') {
      throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `registerProtocol: unknown option "${key}"`);
    }
  }
  const {handlerPath = protocolHandlerPath, force = false} = options;
  if (typeof force !== 'boolean') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', 'registerProtocol: force must be a boolean');
  }
  if (typeof handlerPath !== 'string' || !isAbsoluteWindowsPath(handlerPath)) {
    throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', 'registerProtocol: handlerPath must be an ' +
        `absolute Windows path (C:\\... or \\\\server\\share\\...), not ${JSON.stringify(handlerPath)}`);
  }
  if (BROWSER_SCHEMES.has(scheme.toLowerCase()) && !force) {
    throw codedError(Error, 'ERR_ORLOCLIENT_BROWSER_SCHEME', `registerProtocol: ${scheme} is a ` +
        'scheme the browser handles itself; registering it would send the user\'s links to the ' +
        'sign-in handler. Use a scheme of your own (pass {force: true} if you really mean it)');
  }
  let isFile = false;
  try {
    isFile = fs.statSync(handlerPath).isFile();
  } catch {
    // Reported below.
  }
  if (!isFile) {
    throw codedError(Error, 'ERR_ORLOCLIENT_HANDLER_NOT_FOUND',
        `registerProtocol: there is no program at ${handlerPath}`);
  }
  if (addon.registerProtocolHandler(uri, handlerPath) !== true) {
    throw codedError(Error, 'ERR_ORLOCLIENT_REGISTRATION_FAILED', `registerProtocol: the ` +
        `registration of ${scheme} for ${handlerPath} could not be written (the registry's reason ` +
        'is on standard error)');
  }
}

// reg.exe and the handler answer in well under a second; one that hangs must not hang the caller.
const RUN_LIMIT_MS = 30000;

function run(file, args) {
  return new Promise((resolve) => {
    const options = {windowsHide: true, encoding: 'utf8', timeout: RUN_LIMIT_MS};
    execFile(file, args, options, (error, stdout, stderr) => {
      resolve({error, status: error ? error.code : 0, stdout, stderr});
    });
  });
}

/**
 * Removes the current user's registration of the scheme of `uri` when it starts this package's
 * handler, through the handler's --unregister. Resolves when it is gone or none was there.
 */
async function unregisterProtocol(uri) {
  const scheme = schemeOf(uri, 'unregisterProtocol');
  checkBinaries();
  const {status, stderr, error} = await run(protocolHandlerPath, ['--unregister', uri]);
  if (status === 0) return;
  const reason = String(stderr).trim().split(/\r?\n/).at(-1) || (error && error.message);
  if (String(stderr).includes(REGISTERED_ELSEWHERE)) {
    throw codedError(Error, 'ERR_ORLOCLIENT_REGISTERED_ELSEWHERE', `unregisterProtocol: ${scheme} ` +
        'is registered for another program, not this package\'s handler; nothing was removed');
  }
  throw codedError(Error, 'ERR_ORLOCLIENT_UNREGISTRATION_FAILED',
      `unregisterProtocol: ${scheme} could not be unregistered: ${reason}`, error || undefined);
}

// The default value of a key as reg.exe exported it: a .reg file in UTF-16, whose first section is
// the key itself (its subkeys follow). Null when the key has no default value.
function defaultValueOf(exported) {
  const lines = exported.replace(/^\uFEFF/, '').split(/\r?\n/);
  const start = lines.findIndex((line) => line.startsWith('['));
  for (let i = start + 1; i > 0 && i < lines.length && !lines[i].startsWith('['); i += 1) {
    if (!lines[i].startsWith('@=')) continue;
    let entry = lines[i].slice(2);
    // Long hex values go on over lines ending in a backslash.
    while (/^hex/.test(entry) && entry.endsWith('\\') && i + 1 < lines.length) {
      entry = entry.slice(0, -1) + lines[++i].trim();
    }
    return parseRegValue(entry);
  }
  return null;
}

function parseRegValue(entry) {
  if (entry.startsWith('"')) {
    const text = entry.slice(1, entry.lastIndexOf('"'))
        .replace(/\\(.)/g, (_, c) => ({n: '\n', r: '\r', 0: '\0'}[c] ?? c));
    return {type: 'REG_SZ', text};
  }
  const hex = /^hex(?:\(([0-9a-f]+)\))?:(.*)$/i.exec(entry);
  if (hex) {
    const kind = hex[1] === undefined ? 3 : parseInt(hex[1], 16);
    const bytes = Buffer.from(hex[2].replace(/[^0-9a-f]/gi, ''), 'hex');
    // REG_SZ (1) and REG_EXPAND_SZ (2): UTF-16 text up to its terminator. reg.exe writes a REG_SZ
    // this way when it is not terminated as it should be.
    if (kind === 1 || kind === 2) {
      const text = bytes.subarray(0, bytes.length - (bytes.length % 2)).toString('utf16le');
      const end = text.indexOf('\0');
      return {type: kind === 1 ? 'REG_SZ' : 'REG_EXPAND_SZ', text: end === -1 ? text : text.slice(0, end)};
    }
  }
  // A DWORD, binary or list value: it holds the command's place, but is no command.
  return {type: 'other', text: null};
}

const REG_EXE = () => path.join(process.env.SystemRoot || 'C:\\Windows', 'System32', 'reg.exe');

// The default value of a command key under one root; null when the key is not there or holds none.
async function commandUnder(root, scheme, work) {
  const key = `${root}\\Software\\Classes\\${scheme}\\shell\\open\\command`;
  const file = path.join(work, `${root}.reg`);
  const {status, error, stdout, stderr} = await run(REG_EXE(), ['export', key, file, '/y']);
  if (typeof status !== 'number') {
    throw codedError(Error, 'ERR_ORLOCLIENT_REGISTRY_QUERY_FAILED',
        `queryProtocol: cannot run ${REG_EXE()}: ${error.message}`, error);
  }
  // reg.exe answers 1 for a key that is not there.
  if (status === 1) return null;
  if (status !== 0) {
    throw codedError(Error, 'ERR_ORLOCLIENT_REGISTRY_QUERY_FAILED', `queryProtocol: reg export ` +
        `${key} failed with exit code ${status}: ${`${stdout}${stderr}`.trim()}`, error);
  }
  const bytes = fs.readFileSync(file);
  const text = bytes[0] === 0xff && bytes[1] === 0xfe ? bytes.toString('utf16le') : bytes.toString('utf8');
  return defaultValueOf(text);
}

// ASCII letters folded, nothing else: the comparison the registry library and the handler make.
const foldAscii = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

/**
 * The command Windows would run for the scheme of `uri`, {command, ours, scope}: command is the
 * open command (null when there is none), ours whether it starts this package's handler, scope
 * "user" or "machine" for where it is registered (null when nowhere).
 */
async function queryProtocol(uri) {
  const scheme = schemeOf(uri, 'queryProtocol');
  checkBinaries();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orloclient-query-'));
  try {
    for (const [root, scope] of [['HKCU', 'user'], ['HKLM', 'machine']]) {
      const value = await commandUnder(root, scheme, work);
      if (value === null) continue;
      const expected = `"${protocolHandlerPath}"${OPEN_URL_SUFFIX}`;
      const ours = value.type === 'REG_SZ' && foldAscii(value.text).startsWith(foldAscii(expected));
      return {command: value.text, ours, scope};
    }
    return {command: null, ours: false, scope: null};
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

module.exports = {registerProtocol, unregisterProtocol, queryProtocol, BROWSER_SCHEMES,
  defaultValueOf};
