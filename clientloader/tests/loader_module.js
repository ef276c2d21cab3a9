'use strict';
// orloclient-loader.node in node.exe (and in node.exe under an application's name): its script
// interface, the claim shared by every thread, and the addon of this build binding to the client
// the module mapped while a stray client sits in the current folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {Worker} = require('node:worker_threads');

// Unix paths are on drive Z: under Wine.
const windowsPath = (unix) => path.resolve(unix.startsWith('/') ? `Z:${unix}` : unix);
const loaderPath = windowsPath(process.env.ORLOCLIENT_LOADER);
const addonPath = windowsPath(process.env.ORLOCLIENT_ADDON);
const bin = windowsPath(process.env.ORLOCLIENT_BIN);
const simDir = path.join(bin, 'sim');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'clientloader-'));
const strayDir = path.join(scratch, 'Downloads');
fs.cpSync(path.join(bin, 'planted'), strayDir, {recursive: true});

const loader = require(loaderPath);
const simFiles = ['KestrineAllocator.dll', 'OrloApi.dll'].map((name) => path.join(simDir, name));
const lower = (files) => files.map((file) => file.toLowerCase());

test('the module offers four functions and checks their arguments', () => {
  assert.deepEqual(Object.keys(loader).sort(),
      ['claimClient', 'mappedElsewhere', 'modulesNamed', 'releaseClaim']);
  const cases = [
    [() => loader.claimClient(5, 'via', null), 'key must be a string'],
    [() => loader.claimClient('k', undefined, null), 'via must be a string'],
    [() => loader.claimClient('k', 'via', {}), 'folder must be a string'],
    [() => loader.releaseClaim('k'), 'addonPath must be a string'],
    [() => loader.modulesNamed(), 'name must be a string'],
    [() => loader.mappedElsewhere(null), 'folder must be a string'],
  ];
  for (const [call, message] of cases) assert.throws(call, {name: 'TypeError', message});
  assert.deepEqual(loader.modulesNamed('OrloApi.dll'), [], 'nothing mapped yet');
  assert.equal(loader.releaseClaim('k', addonPath), false, 'nothing to give up');
});

test('a failed claim maps nothing and holds nothing', () => {
  const answer = loader.claimClient('nowhere', 'a missing folder', path.join(scratch, 'none'));
  assert.equal(answer.status, 'map-failed');
  assert.equal(answer.name, 'KestrineAllocator.dll');
  assert.equal(answer.error, 126);
  assert.match(answer.systemMessage, /\S/);
  assert.deepEqual(loader.modulesNamed('KestrineAllocator.dll'), []);
});

function claimInWorker(key, via, folder) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(`
      const {parentPort, workerData: {loaderPath, key, via, folder}} = require('node:worker_threads');
      parentPort.postMessage(require(loaderPath).claimClient(key, via, folder));`,
    {eval: true, workerData: {loaderPath, key, via, folder}});
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

test('a claim made by a Worker outlives it; with a stray client in the current folder, the addon ' +
    'binds to the mapped one', async () => {
  // Node unloads an addon that only a Worker loaded when the Worker ends: the claim must stay.
  const inWorker = await claimInWorker(simDir.toLowerCase(), 'the simulator', simDir);
  assert.equal(inWorker.status, 'claimed');
  assert.deepEqual(lower(inWorker.files), lower(simFiles));
  const before = process.cwd();
  process.chdir(strayDir);
  try {
    const claimed = loader.claimClient(simDir.toLowerCase(), 'the simulator again', simDir);
    assert.equal(claimed.status, 'already-held');
    assert.deepEqual(lower(claimed.files), lower(simFiles));
    const addon = require(addonPath);
    const api = new addon.OrloApi();
    api.initialize();
    assert.equal(api.getAuthUrl(), 'https://login.orlo.example/federated/signin');
  } finally {
    process.chdir(before);
  }
  assert.deepEqual(lower(loader.modulesNamed('OrloApi.dll')), lower([simFiles[1]]));
  assert.deepEqual(lower(loader.modulesNamed('kestrineallocator.DLL')), lower([simFiles[0]]));
  // The same folder spelled otherwise is the same files; another folder's are not.
  assert.equal(loader.mappedElsewhere(`${simDir.toUpperCase()}\\..\\sim\\`), null);
  const other = loader.mappedElsewhere(strayDir);
  assert.equal(other.name, 'KestrineAllocator.dll');
  assert.equal(other.file.toLowerCase(), simFiles[0].toLowerCase());
  // The addon holds the client now: the claim stays.
  assert.equal(loader.releaseClaim(simDir.toLowerCase(), addonPath), false);
});

test('the claim is the process\'s: the same client again, another refused, on every thread', async () => {
  const same = loader.claimClient(simDir.toLowerCase(), 'the simulator again', simDir);
  assert.equal(same.status, 'already-held');
  assert.deepEqual(lower(same.files), lower(simFiles));
  assert.deepEqual(loader.claimClient(strayDir.toLowerCase(), 'the stray client', strayDir),
      {status: 'other-client', via: 'the simulator', files: []});
  assert.deepEqual(loader.claimClient(null, 'the system\'s DLL search', null),
      {status: 'other-client', via: 'the simulator', files: []});

  assert.deepEqual(await claimInWorker(strayDir.toLowerCase(), 'a Worker', strayDir),
      {status: 'other-client', via: 'the simulator', files: []});
  assert.deepEqual(lower(loader.modulesNamed('OrloApi.dll')), lower([simFiles[1]]));
});
