'use strict';
// A release signed as the company signs one: a throwaway PKI (root, intermediate, code-signing
// certificate in a PKCS#12 file with its intermediate) passed with --ca, and a local RFC 3161
// time-stamp authority passed with --timestamp-url and --tsa-ca. tools/release runs in this tree
// with --out, so it reuses the release builds of this commit (tools/release ran just before) and
// leaves dist/release alone. A release with a real key is built from a clean work tree only, so the
// test skips in a tree with uncommitted changes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bundle = require('./bundle');
const { makeCompanyChain } = require('./company-chain');
const { startTsa } = require('./tsa');

const root = bundle.sourceDir;
const here = path.join(root, 'release');
const dirty = spawnSync('git', ['-C', root, 'status', '--porcelain'], { encoding: 'utf8' }).stdout !== '';
const skip = dirty && 'the work tree has uncommitted changes, and a release signed with --pkcs12 refuses them';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'company-release-'));
const authorities = [];
test.after(() => {
  for (const authority of authorities) authority.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const chain = makeCompanyChain(path.join(scratch, 'company'));
const out = path.join(scratch, 'bundle');
const NAMES = ['orloclient-addon.node', 'orloclient-loader.node', 'HostShim.dll', 'orlo-protocolhandler.exe',
  'sim/OrloApi.dll', 'sim/KestrineAllocator.dll'];
let tsa;
let flakyTsa;

function release(timestampUrl) {
  return spawnSync(path.join(root, 'tools', 'release'), ['--no-bootstrap', '--out', out,
    '--pkcs12', chain.pkcs12.good, '--password-file', chain.password, '--ca', chain.root,
    '--timestamp-url', timestampUrl, '--tsa-ca', chain.tsaRoot], { encoding: 'utf8', cwd: root, timeout: 1800000 });
}
function verifyBundle(...args) {
  return spawnSync(path.join(here, 'verify-bundle'), [...args, out], { encoding: 'utf8' });
}
function listing(dir) {
  const files = {};
  for (const name of fs.readdirSync(dir, { recursive: true })) {
    const full = path.join(dir, name);
    if (fs.statSync(full).isFile()) files[name] = fs.readFileSync(full).toString('base64');
  }
  return files;
}

test('a leaf + intermediate PKCS#12 with --ca and a time-stamp authority releases and verifies', { skip }, async (t) => {
  tsa = await startTsa(chain.tsa);
  authorities.push(tsa);
  const result = release(tsa.url);
  assert.equal(result.status, 0, `${result.stdout}\n${result.stderr}`);
  assert.match(result.stdout, /every check passed/);
  // One query for the trial signature before the build, one per Windows file.
  assert.equal(tsa.queries(), 1 + NAMES.length);

  const info = fs.readFileSync(path.join(out, 'BUILDINFO'), 'utf8');
  assert.match(info, new RegExp(`^signed with: certificate from good\\.p12: subject=CN = Kestrine Release Signing, O = Kestrine Test PKI sha256 Fingerprint=[0-9A-F:]{95}; time-stamped by ${tsa.url}$`, 'm'));

  await t.test('every signature chains to --ca and carries a time stamp that verifies against --tsa-ca', () => {
    const epoch = bundle.sourceDateEpoch();
    const notBefore = Date.parse(chain.openssl(['x509', '-in', chain.leaf, '-noout', '-startdate']).replace(/^notBefore=/, '').trim()) / 1000;
    for (const name of NAMES) {
      const verified = spawnSync('osslsigncode', ['verify', '-CAfile', chain.root, '-TSA-CAfile', chain.tsaRoot,
        '-in', path.join(out, 'windows-x64', name)], { encoding: 'utf8' });
      assert.equal(verified.status, 0, verified.stdout + verified.stderr);
      assert.match(verified.stdout, /^Timestamp Server Signature verification: ok$/m, name);
      assert.match(verified.stdout, /^Signature verification: ok$/m, name);
      // The signing time: the commit's, but never before the certificate's start (made minutes ago).
      const signingTime = Date.parse(/^\s*Signing time: (.+)$/m.exec(verified.stdout)[1]) / 1000;
      assert.equal(signingTime, Math.max(epoch, notBefore), name);
    }
  });

  await t.test('verify-bundle refuses time stamps it cannot verify, and the signature of another root', () => {
    const cases = [
      { args: ['--ca', chain.root], error: /FAILED: orloclient-addon\.node: the time stamp does not verify against the system's CA store/ },
      { args: ['--ca', chain.root, '--tsa-ca', chain.root], error: /FAILED: HostShim\.dll: the time stamp does not verify against .*root\.pem/ },
      { args: ['--ca', chain.otherRoot, '--tsa-ca', chain.tsaRoot], error: /FAILED: orlo-protocolhandler\.exe: the signature does not verify: unable to get local issuer certificate/ },
    ];
    for (const c of cases) {
      const verified = verifyBundle(...c.args);
      assert.equal(verified.status, 1, verified.stdout + verified.stderr);
      assert.match(verified.stderr, c.error);
    }
    const good = verifyBundle('--ca', chain.root, '--tsa-ca', chain.tsaRoot);
    assert.equal(good.status, 0, good.stdout + good.stderr);
    assert.match(good.stdout, /orloclient-addon\.node: Authenticode signature verifies against .*root\.pem \(signer \/CN=Kestrine Release Signing\/O=Kestrine Test PKI\), time-stamped .* \(verified against .*tsa-root\.pem\)/);
  });

  await t.test('SHA256SUMS.p7s verifies with openssl against the company root, and only for these sums', () => {
    const cms = (ca, content = path.join(out, 'SHA256SUMS')) => spawnSync('openssl', ['cms', '-verify', '-binary',
      '-inform', 'DER', '-in', path.join(out, 'SHA256SUMS.p7s'), '-content', content, '-CAfile', ca, '-purpose', 'any',
      '-out', '/dev/null'], { encoding: 'utf8' });
    const good = cms(chain.root);
    assert.equal(good.status, 0, good.stderr);
    assert.match(good.stderr, /Verification successful/);
    assert.notEqual(cms(path.join(here, 'test-signing', 'ca.pem')).status, 0);
    const changed = path.join(scratch, 'SHA256SUMS');
    fs.writeFileSync(changed, fs.readFileSync(path.join(out, 'SHA256SUMS'), 'utf8').replace(/^./, (c) => (c === '0' ? '1' : '0')));
    assert.notEqual(cms(chain.root, changed).status, 0);
  });

  await t.test('what the signatures do not touch is the test-signed bundle\'s, byte for byte', (t) => {
    const main = fs.readFileSync(path.join(bundle.bundleDir, 'BUILDINFO'), 'utf8');
    if (!main.includes(`commit: ${/^commit: (.*)$/m.exec(info)[1]}`) || /^work tree: MODIFIED/m.test(main)) {
      t.skip('dist/release is not the bundle of this commit');
      return;
    }
    for (const file of ['linux-x64/FennorWorks', 'macos-arm64/FennorWorks', 'symbols/linux-x64/FennorWorks.debug',
      'symbols/windows-x64/orloclient-addon.node.debug', 'symbols/macos-arm64/FennorWorks.dSYM/Contents/Resources/DWARF/FennorWorks']) {
      assert.deepEqual(fs.readFileSync(path.join(out, file)), fs.readFileSync(path.join(bundle.bundleDir, file)), file);
    }
  });
});

test('a time-stamp authority that fails after the key check fails the release in its sign step', { skip }, async () => {
  // It answers the trial signature, then nothing: the release must stop, not ship unstamped files.
  flakyTsa = await startTsa(chain.tsa, ['--answer', '1']);
  authorities.push(flakyTsa);
  const before = fs.existsSync(out) ? listing(out) : null;
  const result = release(flakyTsa.url);
  assert.equal(result.status, 1, `${result.stdout}\n${result.stderr}`);
  assert.match(result.stderr, /tools\/release: step 'sign' failed: osslsigncode exited with an error/);
  assert.match(result.stderr, /RFC 3161 timestamping failed/);
  assert.equal(flakyTsa.queries(), 2);
  assert.deepEqual(fs.existsSync(out) ? listing(out) : null, before, 'the bundle folder is as it was');
});
