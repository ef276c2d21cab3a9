'use strict';
// The npm packages of the bundle (npm/), as a team publishes and installs them: on this Linux
// machine npm installs the main package and skips the binaries' package, whose files are the
// bundle's signed ones; the check of verify-bundle refuses packages that are not.
const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const bundle = require('./bundle');

const version = /^version: (\S+)$/m.exec(fs.readFileSync(bundle.file('BUILDINFO'), 'utf8'))[1];
const mainTarball = bundle.file(`npm/fennorworks-orloclient-native-${version}.tgz`);
const platformTarball = bundle.file(`npm/fennorworks-orloclient-native-win32-x64-${version}.tgz`);
const checker = path.join(bundle.sourceDir, 'release', 'check-npm-packages.js');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'release-npm-'));
test.after(() => fs.rmSync(scratch, {recursive: true, force: true}));

test('installed from a registry on Linux: the main package, no binaries, the platform error', () => {
  const app = path.join(scratch, 'app');
  execFileSync(path.join(bundle.sourceDir, 'tools', 'install-package'), [app, mainTarball, platformTarball],
      {stdio: 'pipe'});
  assert.deepEqual(fs.readdirSync(path.join(app, 'node_modules', '@fennorworks')), ['orloclient-native']);
  const installed = JSON.parse(fs.readFileSync(
      path.join(app, 'node_modules', '@fennorworks', 'orloclient-native', 'package.json'), 'utf8'));
  assert.equal(installed.version, version);
  const run = spawnSync(process.execPath, ['-e',
    'try { require("@fennorworks/orloclient-native").load(); } catch (e) { console.log(e.code); }'],
  {cwd: app, encoding: 'utf8'});
  assert.equal(run.stdout.trim(), 'ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM', run.stderr);
});

// A copy of the bundle's BUILDINFO and npm/, with one package unpacked, changed and packed again.
function doctored(name, change) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(path.join(dir, 'npm'), {recursive: true});
  fs.cpSync(bundle.file('windows-x64'), path.join(dir, 'windows-x64'), {recursive: true});
  fs.copyFileSync(bundle.file('BUILDINFO'), path.join(dir, 'BUILDINFO'));
  fs.copyFileSync(mainTarball, path.join(dir, 'npm', path.basename(mainTarball)));
  const work = path.join(dir, 'work');
  fs.mkdirSync(work);
  execFileSync('tar', ['-xzf', platformTarball, '-C', work]);
  change(path.join(work, 'package'));
  execFileSync('tar', ['-czf', path.join(dir, 'npm', path.basename(platformTarball)), '-C', work, 'package']);
  fs.rmSync(work, {recursive: true});
  return dir;
}

test('the check passes the bundle\'s packages, and fails packages that are not the bundle\'s', () => {
  const good = spawnSync(process.execPath, [checker, bundle.bundleDir], {encoding: 'utf8'});
  assert.equal(good.status, 0, good.stdout + good.stderr);
  assert.equal(good.stdout.split('\n').filter((line) => line.startsWith('ok: ')).length, 3);
  const manifest = (dir, edit) => {
    const file = path.join(dir, 'package.json');
    fs.writeFileSync(file, JSON.stringify(edit(JSON.parse(fs.readFileSync(file, 'utf8')))));
  };
  const cases = [
    ['unsigned', (dir) => {
      // An addon with one byte of its signature changed is not the bundle's file.
      const addon = path.join(dir, 'orloclient-addon.node');
      const bytes = fs.readFileSync(addon);
      bytes[bytes.length - 10] ^= 1;
      fs.writeFileSync(addon, bytes);
    }, /orloclient-addon\.node is not the bundle's windows-x64\/orloclient-addon\.node/],
    ['symbols', (dir) => fs.writeFileSync(path.join(dir, 'HostShim.dll.debug'), 'x'), /holds the binaries/],
    ['development', (dir) => manifest(dir, (m) => ({...m, description: `DEVELOPMENT BUILD: ${m.description}`})),
      /is a development build/],
    ['other-version', (dir) => manifest(dir, (m) => ({...m, version: '9.9.9'})), /is not @fennorworks\/orloclient-native-win32-x64@/],
    ['any-os', (dir) => manifest(dir, (m) => ({...m, os: undefined})), /must be for win32 x64 only/],
  ];
  for (const [name, change, message] of cases) {
    const result = spawnSync(process.execPath, [checker, doctored(name, change)], {encoding: 'utf8'});
    assert.equal(result.status, 1, name);
    assert.match(result.stderr, message, name);
  }
});
