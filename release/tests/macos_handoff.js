'use strict';
// The macOS hand-off: the bundle's launcher signed as a Mac signs it (developer-id.js: a larger
// Developer ID signature over the same code) is taken back; every other kind of returned file is
// refused with its reason and leaves the bundle as it was. The UUID, and so the dSYM, stay the
// same under the new signature. The bundle changed is a copy of this tree's (tools/release --out).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bundle = require('./bundle');
const { makeCompanyChain } = require('./company-chain');
const { signLikeCodesign } = require('./developer-id');
const { derive } = require('../macho-uuid');

const here = path.join(__dirname, '..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'macos-handoff-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const shipped = bundle.file('macos-arm64/FennorWorks');
const chain = makeCompanyChain(path.join(scratch, 'company'));
const TEAM = 'ABCDE12345';

let made = 0;
// A returned file, signed with these options; written to the scratch folder.
function returned(options = {}, input = shipped) {
  made += 1;
  const file = path.join(scratch, `returned-${made}`, 'FennorWorks');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, signLikeCodesign(input, path.join(scratch, `signing-${made}`), chain.tsa, options), { mode: 0o755 });
  return file;
}

function handoff(...args) {
  return spawnSync(process.execPath, [path.join(here, 'macos-handoff.js'), ...args], { encoding: 'utf8' });
}

const good = returned();

test('a Developer ID signature over the same code keeps the UUID the dSYM carries', () => {
  const before = fs.readFileSync(shipped);
  const after = fs.readFileSync(good);
  assert.ok(after.length > before.length, 'the simulated signature is larger than the ad hoc one');
  assert.equal(derive(after), derive(before));
  const uuid = (file) => spawnSync(process.execPath, [path.join(here, 'check-macho-signature.js'), '--uuid', file],
    { encoding: 'utf8' });
  const signedUuid = uuid(good);
  assert.equal(signedUuid.status, 0, signedUuid.stderr);
  assert.equal(signedUuid.stdout, uuid(shipped).stdout);
  assert.equal(derive(after), signedUuid.stdout.trim());
});

test('describe: the bundle\'s own file is ad hoc, the returned one a Developer ID signature', () => {
  const own = handoff('describe', shipped);
  assert.equal(own.status, 0, own.stderr);
  assert.match(own.stdout, /ad hoc signature, identifier FennorWorks \(not yet signed with a Developer ID\)/);
  const signed = handoff('describe', good);
  assert.equal(signed.status, 0, signed.stderr);
  assert.match(signed.stdout, /Developer ID signature by "Developer ID Application: Kestrine \(ABCDE12345\)", team ABCDE12345, identifier com\.kestrine\.FennorWorks, hardened runtime, secure time stamp/);
});

test('check: the returned file has the built code and a Developer ID signature of the team', () => {
  const result = handoff('check', '--team-id', TEAM, shipped, good);
  assert.equal(result.status, 0, result.stderr);
  assert.match(result.stdout, /the built code \(\d+ bytes, page hashes match\), Developer ID signature/);
});

const refused = [
  { name: 'changed code (one byte of __TEXT, signed properly)', options: { changeCode: (code) => { code[0x4000 + 17] ^= 0x01; } },
    error: /is not the built binary: its code differs from the built file's in 1 byte\(s\), the first at byte 16401/ },
  { name: 'only the bundle\'s own ad hoc signature', file: () => shipped,
    error: /it carries only an ad hoc signature, not a Developer ID signature/ },
  { name: 'another team', options: { teamId: 'ZYXWV98765' }, error: /its team identifier is ZYXWV98765, not ABCDE12345/ },
  { name: 'a certificate of another team than the CodeDirectory\'s', options: { certificateTeam: 'ZYXWV98765' },
    error: /the signing certificate's team \(ZYXWV98765\) is not the CodeDirectory's \(ABCDE12345\)/ },
  { name: 'no hardened runtime', options: { runtime: false }, error: /the hardened runtime is off \(codesign --options runtime\)/ },
  { name: 'no secure time stamp', options: { timeStamp: false }, error: /the signature has no secure time stamp \(codesign --timestamp\)/ },
  { name: 'a development certificate', options: { commonName: 'Apple Development: Someone (ABCDE12345)' },
    error: /not by a "Developer ID Application" certificate/ },
  { name: 'a CodeDirectory changed after the CMS signature', options: { tamperCodeDirectory: true },
    error: /the CMS signature does not sign the CodeDirectory/ },
  { name: 'a page changed after signing', file: () => {
    const bytes = fs.readFileSync(good);
    bytes[0x4000 + 99] ^= 0x01;
    const file = path.join(scratch, 'page-changed');
    fs.writeFileSync(file, bytes);
    return file;
  }, error: /page 4 \(bytes 16384-20479\) hashes to/ },
];
for (const c of refused) {
  test(`check refuses ${c.name}`, () => {
    let file;
    if (c.file) file = c.file();
    else file = returned(c.options);
    const result = handoff('check', '--team-id', TEAM, shipped, file);
    assert.equal(result.status, 1, result.stdout + result.stderr);
    assert.match(result.stderr, c.error);
  });
}

// tools/release --macos-signed on a copy of this tree's bundle (signed with the test certificate,
// so the take-back signs SHA256SUMS with it again).
const copy = path.join(scratch, 'bundle');
fs.cpSync(bundle.bundleDir, copy, { recursive: true, preserveTimestamps: true });
function takeBack(file, ...more) {
  return spawnSync(path.join(bundle.sourceDir, 'tools', 'release'),
    ['--no-bootstrap', '--out', copy, '--macos-signed', file, '--team-id', TEAM, ...more],
    { encoding: 'utf8', timeout: 300000, cwd: bundle.sourceDir });
}
function snapshot() {
  const files = {};
  for (const name of fs.readdirSync(copy, { recursive: true })) {
    const full = path.join(copy, name);
    if (fs.statSync(full).isFile()) files[name] = fs.readFileSync(full).toString('base64');
  }
  return files;
}

test('tools/release --macos-signed refuses changed code and leaves the bundle as it was', () => {
  const before = snapshot();
  const result = takeBack(returned({ changeCode: (code) => { code[0x4000 + 5] ^= 0x10; } }));
  assert.equal(result.status, 1, result.stdout + result.stderr);
  assert.match(result.stderr, /step 'take back macOS' failed: .*is not the built binary: its code differs/);
  assert.deepEqual(snapshot(), before);
});

test('tools/release --macos-signed --check checks and changes nothing', () => {
  const before = snapshot();
  const result = takeBack(good, '--check');
  assert.equal(result.status, 0, result.stdout + result.stderr);
  assert.match(result.stdout, /ready to take back/);
  assert.deepEqual(snapshot(), before);
});

test('tools/release --macos-signed takes the signed file back: BUILDINFO, sums and their signature anew', () => {
  const before = snapshot();
  const result = takeBack(good);
  assert.equal(result.status, 0, result.stdout + result.stderr);
  const after = snapshot();
  assert.deepEqual(fs.readFileSync(path.join(copy, 'macos-arm64', 'FennorWorks')), fs.readFileSync(good));
  const mode = fs.statSync(path.join(copy, 'macos-arm64', 'FennorWorks')).mode & 0o777;
  assert.equal(mode, 0o755);
  // Only the launcher, BUILDINFO, the bill of materials' sums, SHA256SUMS and its signature
  // changed; the dSYM still matches.
  const changed = Object.keys(after).filter((name) => after[name] !== before[name]).sort();
  assert.deepEqual(changed, ['BUILDINFO', 'SHA256SUMS', 'SHA256SUMS.p7s', 'macos-arm64/FennorWorks', 'sbom.cdx.json']);
  const check = require('../inventory/check');
  const bill = JSON.parse(fs.readFileSync(path.join(copy, 'sbom.cdx.json'), 'utf8'));
  assert.deepEqual(check.checkHashes(copy, bill, 'sbom.cdx.json', ['SHA256SUMS', 'SHA256SUMS.p7s']), []);
  assert.deepEqual(check.validateSchema(bill), []);
  const info = fs.readFileSync(path.join(copy, 'BUILDINFO'), 'utf8');
  assert.match(info, /^macos-arm64 signature: Developer ID signature by "Developer ID Application: Kestrine \(ABCDE12345\)", team ABCDE12345, .*hardened runtime, secure time stamp$/m);
  const verify = spawnSync(path.join(here, 'verify-bundle'), ['--ca', path.join(here, 'test-signing', 'ca.pem'), copy],
    { encoding: 'utf8' });
  assert.equal(verify.status, 0, verify.stdout + verify.stderr);
  assert.match(verify.stdout, /macos-arm64\/FennorWorks: Developer ID signature by/);
  assert.match(verify.stdout, /is the dSYM's/);
  assert.match(verify.stdout, /SHA256SUMS\.p7s: signs SHA256SUMS/);
  // Taken back twice: the same result, one signature line.
  const again = takeBack(good);
  assert.equal(again.status, 0, again.stdout + again.stderr);
  assert.equal(fs.readFileSync(path.join(copy, 'BUILDINFO'), 'utf8'), info);
});

test('verify-bundle refuses a launcher that BUILDINFO does not describe', () => {
  // The taken-back bundle with the ad hoc file put back and the sums made to match: the sums
  // no longer match their signature, and the launcher is not the one BUILDINFO names.
  const other = path.join(scratch, 'tampered');
  fs.cpSync(copy, other, { recursive: true });
  fs.copyFileSync(shipped, path.join(other, 'macos-arm64', 'FennorWorks'));
  const sums = spawnSync('sh', ['-c', 'grep -v macos-arm64/FennorWorks SHA256SUMS > s; sha256sum macos-arm64/FennorWorks >> s; LC_ALL=C sort -k2 s > SHA256SUMS; rm s'],
    { cwd: other, encoding: 'utf8' });
  assert.equal(sums.status, 0, sums.stderr);
  const verify = spawnSync(path.join(here, 'verify-bundle'), ['--ca', path.join(here, 'test-signing', 'ca.pem'), other],
    { encoding: 'utf8' });
  assert.equal(verify.status, 1, verify.stdout + verify.stderr);
  assert.match(verify.stderr, /FAILED: macos-arm64\/FennorWorks: ad hoc signature.*BUILDINFO says: Developer ID signature/);
  assert.match(verify.stderr, /FAILED: SHA256SUMS\.p7s: does not verify/);
});
