#!/usr/bin/env node
'use strict';
// Checks the npm packages of a release bundle (npm/), as a team is about to publish them: exactly
// the main package and its win32-x64 package at the bundle's version, neither a development build,
// the main package naming the other exactly, and every binary of the win32-x64 package the
// bundle's own signed file, byte for byte (no symbols, no unsigned copy).
//
//   node release/check-npm-packages.js BUNDLE
//
// Prints one line per check passed; exits 1 naming the first that failed.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const MAIN = '@fennorworks/orloclient-native';
const PLATFORM = '@fennorworks/orloclient-native-win32-x64';
// The win32-x64 package's binaries and where the bundle has them.
const BINARIES = {
  'orloclient-addon.node': 'windows-x64/orloclient-addon.node',
  'orloclient-loader.node': 'windows-x64/orloclient-loader.node',
  'HostShim.dll': 'windows-x64/HostShim.dll',
  'orlo-protocolhandler.exe': 'windows-x64/orlo-protocolhandler.exe',
  'sim/OrloApi.dll': 'windows-x64/sim/OrloApi.dll',
  'sim/KestrineAllocator.dll': 'windows-x64/sim/KestrineAllocator.dll',
};

/** The files of a .tgz as npm pack writes it: name (without "package/") to bytes. */
function readTarball(file) {
  const data = zlib.gunzipSync(fs.readFileSync(file));
  const files = new Map();
  for (let at = 0; at + 512 <= data.length;) {
    const header = data.subarray(at, at + 512);
    if (header.every((byte) => byte === 0)) break;
    const field = (offset, length) => header.toString('utf8', offset, offset + length).replace(/\0.*$/s, '');
    const size = parseInt(field(124, 12).trim() || '0', 8);
    const prefix = field(345, 155);
    const name = prefix ? `${prefix}/${field(0, 100)}` : field(0, 100);
    if (!name.startsWith('package/')) throw new Error(`${file}: ${name} lies outside package/`);
    files.set(name.slice('package/'.length), data.subarray(at + 512, at + 512 + size));
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return files;
}

function check(bundle) {
  const version = /^version: (.+)$/m.exec(fs.readFileSync(path.join(bundle, 'BUILDINFO'), 'utf8'))?.[1];
  if (!version) throw new Error('BUILDINFO names no version');
  const folder = path.join(bundle, 'npm');
  const expected = [`fennorworks-orloclient-native-${version}.tgz`,
    `fennorworks-orloclient-native-win32-x64-${version}.tgz`];
  const present = fs.readdirSync(folder).sort();
  if (JSON.stringify(present) !== JSON.stringify([...expected].sort())) {
    throw new Error(`npm/ holds ${present.join(', ')}, not ${expected.join(' and ')}`);
  }
  const [main, platform] = expected.map((name) => readTarball(path.join(folder, name)));
  const mainManifest = JSON.parse(main.get('package.json'));
  const platformManifest = JSON.parse(platform.get('package.json'));
  for (const [manifest, name] of [[mainManifest, MAIN], [platformManifest, PLATFORM]]) {
    if (manifest.name !== name || manifest.version !== version) {
      throw new Error(`${manifest.name}@${manifest.version} is not ${name}@${version}`);
    }
    if (/DEVELOPMENT/.test(manifest.description)) throw new Error(`${name} is a development build`);
    if (manifest.scripts) throw new Error(`${name} has scripts`);
  }
  console.log(`ok: npm/ holds ${MAIN} and ${PLATFORM}, version ${version}, neither a development build`);
  if (JSON.stringify(mainManifest.optionalDependencies) !== JSON.stringify({[PLATFORM]: version}) ||
      mainManifest.os || mainManifest.cpu) {
    throw new Error(`${MAIN} must name ${PLATFORM} ${version} as its one optional dependency, for every os and cpu`);
  }
  if (JSON.stringify(platformManifest.os) !== '["win32"]' || JSON.stringify(platformManifest.cpu) !== '["x64"]') {
    throw new Error(`${PLATFORM} must be for win32 x64 only`);
  }
  console.log(`ok: ${MAIN} names ${PLATFORM} ${version} exactly; that one is for win32 x64 only`);
  const binaryNames = [...platform.keys()].filter((name) => /\.(node|dll|exe|debug|pdb)$/i.test(name)).sort();
  if (JSON.stringify(binaryNames) !== JSON.stringify(Object.keys(BINARIES).sort())) {
    throw new Error(`${PLATFORM} holds the binaries ${binaryNames.join(', ')}`);
  }
  for (const [inPackage, inBundle] of Object.entries(BINARIES)) {
    if (!platform.get(inPackage).equals(fs.readFileSync(path.join(bundle, inBundle)))) {
      throw new Error(`${PLATFORM}'s ${inPackage} is not the bundle's ${inBundle}`);
    }
  }
  const strays = [...main.keys()].filter((name) => /\.(node|dll|exe|debug|pdb)$/i.test(name));
  if (strays.length) throw new Error(`${MAIN} holds binaries: ${strays.join(', ')}`);
  console.log(`ok: every binary of ${PLATFORM} is the bundle's signed file; ${MAIN} holds none`);
}

try {
  if (process.argv.length !== 3) throw new Error('usage: node release/check-npm-packages.js BUNDLE');
  check(path.resolve(process.argv[2]));
} catch (error) {
  console.error(`FAILED: ${error.message}`);
  process.exit(1);
}
