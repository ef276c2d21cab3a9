'use strict';
// The bundle's third-party notices and bill of materials, checked against the files and against the
// release builds that made them (release/inventory/check.js says how, without trusting the writer).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {sourceDir, bundleDir, file} = require('./bundle');
const check = require('../inventory/check');

// Each shipped binary (and the client stand-ins the npm package carries) and the release build and
// target it was linked from.
const binaries = {
  'windows-x64/orloclient-addon.node': ['release-windows', 'orloclient-addon'],
  'windows-x64/orloclient-loader.node': ['release-windows', 'orloclient-loader'],
  'windows-x64/HostShim.dll': ['release-windows', 'HostShim'],
  'windows-x64/orlo-protocolhandler.exe': ['release-windows', 'orlo-protocolhandler'],
  'windows-x64/sim/OrloApi.dll': ['release-windows', 'standins_orloapi'],
  'windows-x64/sim/KestrineAllocator.dll': ['release-windows', 'KestrineAllocator'],
  'linux-x64/FennorWorks': ['release-linux', 'fennorworks-launcher'],
  'macos-arm64/FennorWorks': ['release-macos', 'fennorworks-launcher'],
};
const builds = Object.fromEntries(Object.entries(binaries).map(([where, [preset, target]]) =>
  [where, {buildDir: path.join(sourceDir, 'build', preset), target}]));

const bom = JSON.parse(fs.readFileSync(file('sbom.cdx.json'), 'utf8'));
const notices = fs.readFileSync(file('THIRD-PARTY-NOTICES.txt'), 'utf8');

test('the bill of materials is valid CycloneDX 1.6 by the format\'s own schema', () => {
  assert.deepEqual(check.validateSchema(bom), []);
  assert.equal(bom.specVersion, '1.6');
  assert.match(bom.serialNumber, /^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const info = fs.readFileSync(file('BUILDINFO'), 'utf8');
  assert.equal(bom.metadata.timestamp, /^source date: (\S+)/m.exec(info)[1]);
  assert.equal(bom.metadata.component.version, /^version: (\S+)/m.exec(info)[1]);
});

test('it lists every file of the bundle with its SHA-256, and SHA256SUMS lists it', () => {
  assert.deepEqual(check.checkHashes(bundleDir, bom, 'sbom.cdx.json', ['SHA256SUMS', 'SHA256SUMS.p7s']), []);
  const sums = fs.readFileSync(file('SHA256SUMS'), 'utf8');
  assert.match(sums, /^[0-9a-f]{64} {2}sbom\.cdx\.json$/m);
  assert.match(sums, /^[0-9a-f]{64} {2}THIRD-PARTY-NOTICES\.txt$/m);
});

test('every package that went into a shipped file is named for that file, in both documents', () => {
  assert.deepEqual(check.checkContents(bundleDir, notices, bom, builds), []);
});

test('every licence text cited is quoted, as its package installed it', () => {
  assert.deepEqual(check.checkLicenceTexts(notices), []);
});

test('what each shipped file is known to carry', () => {
  const named = (where) => {
    const part = check.noticeSection(notices, where);
    assert.ok(part, `${where} has no part in the notices`);
    return [...part.matchAll(/^ {2}- (.+?) \S+: /gm)].map((m) => m[1]);
  };
  for (const where of ['windows-x64/orloclient-addon.node', 'windows-x64/orloclient-loader.node',
    'windows-x64/HostShim.dll', 'windows-x64/orlo-protocolhandler.exe']) {
    for (const name of ['libgcc', 'libstdc++', 'mingw-w64 runtime']) {
      assert.ok(named(where).includes(name), `${where}: ${name}`);
    }
  }
  // libstdc++'s threads take winpthreads along (HostShim has none of them).
  for (const where of ['windows-x64/orloclient-addon.node', 'windows-x64/orlo-protocolhandler.exe']) {
    assert.ok(named(where).includes('winpthreads'), `${where}: winpthreads`);
  }
  assert.ok(named('windows-x64/orlo-protocolhandler.exe').includes('RapidJSON'));
  for (const name of ['node-addon-api', 'node-api-headers']) {
    assert.ok(named('windows-x64/orloclient-addon.node').includes(name), name);
  }
  for (const name of ['musl', 'libc++', 'libc++abi']) {
    assert.ok(named('linux-x64/FennorWorks').includes(name), `linux: ${name}`);
  }
  for (const name of ['libc++', 'libc++abi']) assert.ok(named('macos-arm64/FennorWorks').includes(name), `macos: ${name}`);
  // No glibc, no LGPL code in the Linux launcher.
  assert.ok(!/LGPL/.test(check.noticeSection(notices, 'linux-x64/FennorWorks')));
});

test('the Linux launcher is static, and glibc is not in it', () => {
  const {execFileSync} = require('node:child_process');
  const headers = execFileSync('llvm-readelf-14', ['--program-headers', '--sections', file('linux-x64/FennorWorks')],
      {encoding: 'utf8'});
  assert.doesNotMatch(headers, /\bINTERP\b|\bDYNAMIC\b/, 'no program interpreter, nothing linked dynamically');
  // glibc's start files mark every program they start with this note ("for GNU/Linux 3.2.0").
  assert.doesNotMatch(headers, /\.note\.ABI-tag/);
  const bytes = fs.readFileSync(file('linux-x64/FennorWorks'));
  for (const pattern of ['GLIBC_', 'GNU C Library', 'glibc']) assert.ok(!bytes.includes(pattern), pattern);
});

test('a doctored notices file or bill fails the checks', () => {
  const where = 'windows-x64/orlo-protocolhandler.exe';
  const withoutRapidJson = notices.replace(/^ {2}- RapidJSON .*\n.*\n/m, '');
  assert.notEqual(withoutRapidJson, notices);
  const problems = check.checkContents(bundleDir, withoutRapidJson, bom, {[where]: builds[where]});
  assert.ok(problems.some((p) => /rapidjson-dev, which its part does not name/.test(p)), problems.join('\n'));

  const withoutWinpthreads = notices.replace(/^ {2}- winpthreads .*\n.*\n/gm, '');
  const fromBytes = check.checkContents(bundleDir, withoutWinpthreads, bom, {[where]: builds[where]});
  // The package that installed it is still named (by the mingw-w64 runtime); the bytes give it away.
  assert.deepEqual(fromBytes, [`${where} contains "winpthreads/src/" (winpthreads), which its notices do not name`]);

  const changedText = notices.replace(/Permission is hereby granted/, 'Permission is hereby refused');
  assert.ok(check.checkLicenceTexts(changedText).length > 0);

  const wrongSum = JSON.parse(JSON.stringify(bom));
  wrongSum.components[0].hashes[0].content = '0'.repeat(64);
  assert.equal(check.checkHashes(bundleDir, wrongSum, 'sbom.cdx.json', ['SHA256SUMS', 'SHA256SUMS.p7s']).length, 1);

  const invalid = JSON.parse(JSON.stringify(bom));
  invalid.components.find((c) => c.components).components[0].licenses = [{license: {id: 'Not-A-Licence'}}];
  assert.ok(check.validateSchema(invalid).length > 0);
});
