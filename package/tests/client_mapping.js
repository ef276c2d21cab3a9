'use strict';
// Which client a load maps when a stray one lies where Windows looks for DLLs: in the current
// folder (an application started from a Downloads folder, an old simulator copy in a project) or
// in a folder on PATH. Every scenario is a fresh node.exe (a mapped client stays for the life of
// its process), started with the scenario's current folder and PATH; it reports the discovery URL
// its client answers (the stray OrloApi.dll answers its own) and what loadedClientLibraries says.
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFile} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const t = require('./support');

const CHILD = path.join(__dirname, 'client_mapping_child.js');
const SIM_AUTH_URL = 'https://login.orlo.example/federated/signin';
const simDir = path.join(t.platformDir, 'sim');

function copyFolder(from, name) {
  const folder = path.join(t.dir, name);
  fs.cpSync(from, folder, {recursive: true});
  return folder;
}

// Copies, so that nothing here depends on or changes the build's own files.
const strayInCurrentFolder = copyFolder(t.plantedDir, 'Downloads');
const strayOnPath = copyFolder(t.plantedDir, 'tools on PATH');
const installedClient = copyFolder(simDir, 'installed client');
// Both packages, as a second application installed them.
const secondPackage = path.join(copyFolder(path.dirname(t.packageDir),
    path.join('second copy', 'node_modules', '@fennorworks')), 'orloclient-native');
const x86InCurrentFolder = copyFolder(t.plantedX86Dir, 'old x86 download');

const filesIn = (folder) => ({orloApi: path.join(folder, 'OrloApi.dll'),
  kestrineAllocator: path.join(folder, 'KestrineAllocator.dll')});
const named = (folder) => ({authUrl: SIM_AUTH_URL, files: filesIn(folder)});
const stray = (folder) => ({authUrl: t.PLANTED_AUTH_URL, files: filesIn(folder)});

let runs = 0;
function run({cwd = t.dir, pathFirst, steps}) {
  runs += 1;
  const scenarioFile = path.join(t.dir, `scenario-${runs}.json`);
  const resultFile = path.join(t.dir, `result-${runs}.json`);
  fs.writeFileSync(scenarioFile, JSON.stringify({steps: steps.map((step) =>
    ({packageDir: t.packageDir, ...step}))}));
  const env = {...process.env};
  if (pathFirst) env.PATH = `${pathFirst};${env.PATH}`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [CHILD, scenarioFile, resultFile], {cwd, env, timeout: 120000},
        (error) => {
          if (error && !fs.existsSync(resultFile)) {
            reject(error);
            return;
          }
          resolve(JSON.parse(fs.readFileSync(resultFile, 'utf8')));
        });
  });
}

test('a named client is the one mapped, whatever the current folder and PATH hold', async () => {
  const cases = [
    {what: 'simulator: true, a stray client in the current folder', cwd: strayInCurrentFolder,
      options: {simulator: true}, expect: named(simDir)},
    {what: 'clientLibraryDir, a stray client in the current folder', cwd: strayInCurrentFolder,
      options: {clientLibraryDir: installedClient}, expect: named(installedClient)},
    {what: 'simulator: true, a stray client on PATH', pathFirst: strayOnPath,
      options: {simulator: true}, expect: named(simDir)},
    {what: 'clientLibraryDir, stray clients in the current folder and on PATH',
      cwd: strayInCurrentFolder, pathFirst: strayOnPath,
      options: {clientLibraryDir: installedClient}, expect: named(installedClient)},
  ];
  for (const {what, cwd, pathFirst, options, expect} of cases) {
    assert.deepEqual(await run({cwd, pathFirst, steps: [{options}]}), [expect], what);
  }
});

test('with neither option the system\'s search decides, and loadedClientLibraries says what it found',
    async () => {
      const cases = [
        {what: 'a stray client in the current folder, the simulator on PATH',
          cwd: strayInCurrentFolder, pathFirst: simDir, expect: stray(strayInCurrentFolder)},
        {what: 'a stray client on PATH', pathFirst: strayOnPath, expect: stray(strayOnPath)},
        {what: 'the simulator on PATH', pathFirst: simDir, expect: named(simDir)},
        // No other client anywhere. (With one further on, Wine passes over the 32-bit file.)
        {what: 'a 32-bit client in the current folder', cwd: x86InCurrentFolder,
          expect: {error: {name: 'ClientLibraryError', code: 'ERR_ORLOCLIENT_WRONG_ARCHITECTURE',
            file: path.join(x86InCurrentFolder, 'OrloApi.dll'),
            message: `${path.join(x86InCurrentFolder, 'OrloApi.dll')} is built for x86 (32-bit), but ` +
              'this process is x64: it needs the x64 build of the client'}}},
      ];
      for (const {what, cwd, pathFirst, expect} of cases) {
        assert.deepEqual(await run({cwd, pathFirst, steps: [{options: undefined}]}), [expect], what);
      }
    });

test('a Worker may load first, with its own environment; the process keeps its client', async () => {
  const [inWorker, other, same] = await run({cwd: strayInCurrentFolder, steps: [
    {worker: true, options: {clientLibraryDir: installedClient}},
    {options: {simulator: true}},
    {options: {clientLibraryDir: installedClient}},
  ]});
  assert.deepEqual(inWorker, named(installedClient));
  assert.match(other.error.message, /already loaded with clientLibraryDir .*installed client; a process uses one client library, so it cannot be loaded again with the simulator/);
  assert.deepEqual(same, named(installedClient));
});

test('a second copy of the package cannot bind another client to its addon', async () => {
  const [first, second] = await run({steps: [
    {packageDir: secondPackage, options: {clientLibraryDir: strayOnPath}},
    {options: {simulator: true}},
  ]});
  assert.deepEqual(first, stray(strayOnPath));
  assert.equal(second.error.name, 'ClientLibraryError');
  assert.equal(second.error.code, 'ERR_ORLOCLIENT_CLIENT_CONFLICT');
  assert.equal(second.error.file, path.join(strayOnPath, 'KestrineAllocator.dll'));
  assert.match(second.error.message, /KestrineAllocator\.dll is already mapped in this process from .*tools on PATH.*KestrineAllocator\.dll, so the addon would bind to that file instead of .*sim\\KestrineAllocator\.dll/);
});
