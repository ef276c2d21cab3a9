'use strict';
// The package's loader in node.exe: where it finds the client's DLLs, what it says when one is
// missing, damaged or built for another processor, and that a process holds one client on every
// thread. The failures come first: once the addon has loaded, its DLLs stay mapped for the life of
// the process. (Stray clients in the current folder and on PATH need fresh processes: see
// client_mapping.js.)
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {Worker, SHARE_ENV} = require('node:worker_threads');
const t = require('./support');

const {pkg} = t;
const simDir = path.join(t.platformDir, 'sim');
const prebuilds = t.platformDir;

/** A folder standing in for a client install: files copied from the simulator or given paths. */
function clientFolder(name, files) {
  const folder = path.join(t.dir, name);
  fs.mkdirSync(folder, {recursive: true});
  for (const [target, source] of Object.entries(files)) {
    fs.copyFileSync(path.isAbsolute(source) ? source : path.join(simDir, source),
        path.join(folder, target));
  }
  return folder;
}

// A ";" is no trouble for a folder that is mapped by full path.
const installedClient = clientFolder('installed; client', {
  'OrloApi.dll': 'OrloApi.dll', 'KestrineAllocator.dll': 'KestrineAllocator.dll'});

function loadFails(load, options, check) {
  const pathBefore = process.env.PATH;
  assert.throws(() => load(options), check);
  assert.equal(process.env.PATH, pathBefore, 'PATH is left alone');
  assert.equal(pkg.loadedClientLibraries(), null, 'a failed load leaves no client mapped');
}

test('bad options are a TypeError before anything is looked at', () => {
  const cases = [null, 5, 'sim', {simulator: 'yes'}, {clientLibraryDir: ''},
    {clientLibraryDir: 7}, {clientLibraryDir: installedClient, simulator: true},
    {clientLibraryDirectory: installedClient}];
  for (const options of cases) {
    loadFails(pkg.load, options, (error) => error.constructor === TypeError &&
        ['ERR_INVALID_ARG_TYPE', 'ERR_INVALID_ARG_VALUE'].includes(error.code));
  }
});

test('a client folder without one of its DLLs: the error names the file and the folder', () => {
  const cases = [
    {files: {'KestrineAllocator.dll': 'KestrineAllocator.dll'}, missing: 'OrloApi.dll'},
    {files: {'OrloApi.dll': 'OrloApi.dll'}, missing: 'KestrineAllocator.dll'},
    {files: {}, missing: 'OrloApi.dll'},
  ];
  cases.forEach(({files, missing}, i) => {
    const folder = clientFolder(`incomplete client ${i}`, files);
    loadFails(pkg.load, {clientLibraryDir: folder}, (error) => {
      assert.ok(error instanceof pkg.LibraryNotFoundError);
      assert.equal(error.code, 'ERR_ORLOCLIENT_LIBRARY_NOT_FOUND');
      assert.equal(error.file, missing);
      assert.deepEqual(error.searched, [folder]);
      assert.ok(error.message.startsWith(`${missing} was not found; looked in ${folder}`), error.message);
      assert.doesNotMatch(error.message, /could not be found|Module not found/);
      return true;
    });
  });
  const nowhere = path.join(t.dir, 'no such folder');
  loadFails(pkg.load, {clientLibraryDir: nowhere},
      {name: 'LibraryNotFoundError', file: 'OrloApi.dll', searched: [nowhere]});
});

test('without a client folder, a failed load names the missing DLL and every folder searched', () => {
  // This test process has no client on its PATH, so the system's search finds none.
  loadFails(pkg.load, undefined, (error) => {
    assert.ok(error instanceof pkg.LibraryNotFoundError);
    assert.equal(error.file, 'OrloApi.dll');
    assert.equal(error.searched[0], prebuilds);
    assert.ok(error.searched.some((folder) => /system32$/i.test(folder)));
    const searched = error.searched.map((folder) => folder.toLowerCase());
    for (const entry of process.env.PATH.split(';').filter(Boolean)) {
      assert.ok(searched.includes(entry.toLowerCase()), entry);
    }
    assert.equal(new Set(searched).size, searched.length, 'each folder once');
    assert.match(error.message, /clientLibraryDir/);
    assert.equal(error.cause.code, 'ERR_DLOPEN_FAILED');
    return true;
  });
});

test('a client DLL that Windows will not map: damaged, or built for another processor', () => {
  // (A DLL that lacks an imported function would be another case, but Wine, unlike Windows,
  // loads it anyway and stops the process at the first call.)
  const damaged = clientFolder('damaged client', {'KestrineAllocator.dll': 'KestrineAllocator.dll'});
  fs.writeFileSync(path.join(damaged, 'OrloApi.dll'), Buffer.from('MZ but nothing like a DLL'));
  const x86 = clientFolder('x86 client', {'KestrineAllocator.dll': 'KestrineAllocator.dll',
    'OrloApi.dll': path.join(t.plantedX86Dir, 'OrloApi.dll')});
  const cases = [
    {folder: damaged, code: 'ERR_ORLOCLIENT_LOAD_FAILED', message: /is not a valid x64 DLL: the file is damaged/},
    {folder: x86, code: 'ERR_ORLOCLIENT_WRONG_ARCHITECTURE', machine: 'x86 (32-bit)',
      message: /is built for x86 \(32-bit\), but this process is x64: it needs the x64 build/},
  ];
  for (const {folder, code, machine, message} of cases) {
    const file = path.join(folder, 'OrloApi.dll');
    loadFails(pkg.load, {clientLibraryDir: folder}, (error) => {
      assert.ok(error instanceof pkg.ClientLibraryError, error.stack);
      assert.equal(error.name, 'ClientLibraryError');
      assert.equal(error.code, code);
      assert.equal(error.file, file);
      assert.equal(error.machine, machine);
      assert.ok(error.message.startsWith(`${file} `), error.message);
      assert.match(error.message, message);
      if (machine) assert.doesNotMatch(error.message, /damaged/);
      assert.equal(error.cause.errno, 193, 'Windows\' own answer: not a valid image');
      return true;
    });
  }
});

// A copy of both installed packages in an application folder of its own, changed by `change`.
function copyOfPackages(name, change) {
  const scope = path.join(t.dir, name, 'node_modules', '@fennorworks');
  fs.cpSync(path.dirname(t.packageDir), scope, {recursive: true});
  change(path.join(scope, 'orloclient-native-win32-x64'));
  return path.join(scope, 'orloclient-native');
}

test('the binaries\' package missing or of another version: named before anything is loaded', () => {
  const cases = [
    {name: 'without the platform package', code: 'ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISSING',
      change: (platform) => fs.rmSync(platform, {recursive: true}),
      message: /orloclient-native-win32-x64, which holds the Windows x64 binaries, is not installed .*npm install --os=win32 --cpu=x64/},
    {name: 'with another version of it', code: 'ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISMATCH',
      change: (platform) => {
        const manifest = path.join(platform, 'package.json');
        fs.writeFileSync(manifest, JSON.stringify({...JSON.parse(fs.readFileSync(manifest, 'utf8')),
          version: '9.9.9'}));
      },
      message: /orloclient-native-win32-x64 9\.9\.9 is installed, but @fennorworks\/orloclient-native \S+ needs the same version/},
  ];
  for (const {name, code, change, message} of cases) {
    const copy = require(copyOfPackages(name, change));
    for (const call of [() => copy.load({simulator: true}), () => copy.loadedClientLibraries()]) {
      assert.throws(call, (error) => error.code === code && message.test(error.message), name);
    }
  }
});

test('a damaged package: a file missing beside the addon is named', () => {
  for (const file of ['HostShim.dll', 'orloclient-loader.node']) {
    let platform;
    const damaged = require(copyOfPackages(`damaged without ${file}`, (dir) => {
      platform = dir;
      fs.rmSync(path.join(dir, file));
    }));
    const named = (error) => {
      assert.equal(error.file, file);
      assert.equal(error.code, 'ERR_ORLOCLIENT_LIBRARY_NOT_FOUND');
      assert.deepEqual(error.searched, [platform]);
      assert.match(error.message, /reinstall/);
      return true;
    };
    loadFails(damaged.load, {simulator: true}, named);
    if (file === 'orloclient-loader.node') assert.throws(() => damaged.loadedClientLibraries(), named);
  }
});

function inWorker(env, options) {
  const script = `
    const {parentPort, workerData} = require('node:worker_threads');
    const pkg = require(workerData.packageDir);
    try {
      const addon = pkg.load(workerData.options);
      const api = new addon.OrloApi();
      api.initialize();
      parentPort.postMessage({running: api.isRunning(), files: pkg.loadedClientLibraries()});
    } catch (error) {
      parentPort.postMessage({code: error.code, message: error.message});
    }`;
  return new Promise((resolve, reject) => {
    const worker = new Worker(script, {eval: true, env, workerData: {packageDir: t.packageDir, options}});
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

const installedFiles = {
  orloApi: path.join(installedClient, 'OrloApi.dll'),
  kestrineAllocator: path.join(installedClient, 'KestrineAllocator.dll'),
};

test('a client folder: the addon loads, with exports unchanged, bound to that folder\'s DLLs', () => {
  const pathBefore = process.env.PATH;
  const addon = pkg.load({clientLibraryDir: installedClient});
  assert.equal(process.env.PATH, pathBefore);
  assert.equal(addon, require(path.join(prebuilds, 'orloclient-addon.node')));
  assert.deepEqual(Object.keys(addon), ['OrloApi', 'registerProtocolHandler',
    'isProtocolHandlerRegistered', 'getWendraRegionCode', 'version']);
  const api = new addon.OrloApi();
  api.initialize();
  assert.equal(api.isRunning(), true);
  assert.deepEqual(pkg.loadedClientLibraries(), installedFiles);
  // Again with the same folder (spelled differently): the same exports.
  assert.equal(pkg.load({clientLibraryDir: `${installedClient.toUpperCase()}\\.`}), addon);
});

test('once loaded, a load that asks for another client library is refused', () => {
  for (const options of [{simulator: true}, undefined, {clientLibraryDir: simDir}]) {
    assert.throws(() => pkg.load(options), {code: 'ERR_ORLOCLIENT_ALREADY_LOADED',
      message: /already loaded with clientLibraryDir/});
  }
});

test('Workers get the same client, with or without their own environment, and no other', async () => {
  for (const env of [undefined, SHARE_ENV]) {
    assert.deepEqual(await inWorker(env, {clientLibraryDir: installedClient}),
        {running: true, files: installedFiles});
  }
  // The process holds one client: a Worker cannot get another one either.
  for (const options of [{simulator: true}, {clientLibraryDir: simDir}, undefined]) {
    const answer = await inWorker(undefined, options);
    assert.equal(answer.running, undefined, JSON.stringify(options));
    assert.match(answer.message, new RegExp('already loaded with clientLibraryDir ' +
        `${installedClient.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&')}; a process uses one client library`));
  }
  assert.deepEqual(pkg.loadedClientLibraries(), installedFiles);
});

test('protocolHandlerPath is the absolute path of the packaged handler', () => {
  assert.equal(pkg.protocolHandlerPath, path.join(prebuilds, 'orlo-protocolhandler.exe'));
  assert.ok(path.isAbsolute(pkg.protocolHandlerPath));
  assert.ok(fs.statSync(pkg.protocolHandlerPath).isFile());
});
