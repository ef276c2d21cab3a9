'use strict';
// tools/release refuses what it cannot do well, before the long build: bad options, a key that the
// password does not open, a certificate that is expired, not yet valid, not for code signing or
// without its intermediate, roots that do not reach it, a time-stamp authority that does not answer
// or whose time stamps do not verify, a missing signing tool, a work tree with uncommitted changes.
// Every failure names its step and what to do, and leaves dist/release alone. The runs happen in a
// scratch clone of the commit with this tree's tools/ and release/ committed on top (so the clone is
// clean), and this tree's bundle and logs stay as they are. The keys are a throwaway company PKI
// (company-chain.js) with a local time-stamp authority (tsa-server.js).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const bundle = require('./bundle');
const { makeCompanyChain } = require('./company-chain');
const { startTsa } = require('./tsa');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'release-cli-'));
const authorities = [];
test.after(() => {
  for (const authority of authorities) authority.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
});

function git(...args) {
  const result = spawnSync('git', args, { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}
const clone = path.join(scratch, 'clone of the tree');
git('clone', '--quiet', '--shared', '--no-checkout', bundle.sourceDir, clone);
git('-C', clone, 'checkout', '--quiet', '--detach', git('-C', bundle.sourceDir, 'rev-parse', 'HEAD').trim());
// The scripts under test are this tree's, whatever the commit holds; committed, so that the clone
// is a clean work tree, as a release signed with a real key needs.
for (const folder of ['tools', 'release']) {
  fs.rmSync(path.join(clone, folder), { recursive: true, force: true });
  fs.cpSync(path.join(bundle.sourceDir, folder), path.join(clone, folder), { recursive: true });
}
git('-C', clone, 'add', '--all', 'tools', 'release');
git('-C', clone, '-c', 'user.name=release tests', '-c', 'user.email=tests@invalid', 'commit', '--quiet',
  '--allow-empty', '-m', 'the tools under test');
const release = path.join(clone, 'tools', 'release');
const cloneBundle = path.join(clone, 'dist', 'release');

function run(args, options = {}) {
  return spawnSync(release, args, { encoding: 'utf8', timeout: 120000, cwd: clone, ...options });
}

const chain = makeCompanyChain(path.join(scratch, 'company'));
const wrongPassword = path.join(scratch, 'wrong');
fs.writeFileSync(wrongPassword, 'battery staple\n');
const key = (p12, ...more) => ['--pkcs12', p12, '--password-file', chain.password, ...more];
const good = chain.pkcs12.good;

let tsa;
let rogueTsa;
let htmlTsa;
test.before(async () => {
  tsa = await startTsa(chain.tsa);
  rogueTsa = await startTsa(chain.rogueTsa);
  htmlTsa = await startTsa(chain.tsa, ['--html']);
  authorities.push(tsa, rogueTsa, htmlTsa);
});

const usageCases = [
  { args: ['--bogus'], error: /tools\/release: unknown argument: --bogus/ },
  { args: ['--pkcs12'], error: /--pkcs12 needs a value/ },
  { args: ['--pkcs12', good], error: /--pkcs12 needs --password-file/ },
  { args: ['--password-file', chain.password], error: /--password-file belongs to --pkcs12/ },
  { args: ['--ca', chain.root], error: /--ca belongs to --pkcs12/ },
  { args: ['--timestamp-url', 'http://127.0.0.1:1/'], error: /--timestamp-url needs --pkcs12/ },
  { args: key(good, '--tsa-ca', chain.tsaRoot), error: /--tsa-ca belongs to --timestamp-url/ },
  { args: key(good, '--allow-dirty'), error: /--allow-dirty is for test-signed bundles only/ },
  { args: key(good, '--ca', path.join(scratch, 'none.pem')), error: /--ca .*none\.pem: no such file/ },
  { args: key(good, '--ca', chain.password), error: /--ca .*password holds no PEM certificate/ },
  { args: ['--jobs', '0'], error: /--jobs needs a positive number, not '0'/ },
  { args: ['--jobs', 'two'], error: /--jobs needs a positive number, not 'two'/ },
  { args: ['--team-id', 'ABCDE12345'], error: /--team-id belongs to --macos-signed/ },
  { args: ['--macos-signed', chain.leaf], error: /--macos-signed needs --team-id/ },
  { args: ['--macos-signed', chain.leaf, '--team-id', 'abc'], error: /--team-id abc: a team identifier is ten/ },
  { args: ['--macos-signed', path.join(scratch, 'none'), '--team-id', 'ABCDE12345'], error: /--macos-signed .*none: no such file/ },
  { args: ['--out', chain.dir], error: /--out .* holds files that are not a release bundle/ },
];
for (const c of usageCases) {
  test(`usage error: ${c.args.map((a) => path.basename(a)).join(' ')}`, () => {
    const result = run(c.args);
    assert.equal(result.status, 2, result.stderr);
    assert.match(result.stderr, c.error);
    assert.match(result.stderr, /Run tools\/release --help for the options\./);
  });
}

test('--help prints the usage and exits 0', () => {
  const result = run(['--help']);
  assert.equal(result.status, 0);
  assert.match(result.stdout, /^usage: tools\/release \[--pkcs12 FILE --password-file FILE \[--ca FILE\]/);
  assert.match(result.stdout, /--macos-signed FILE --team-id TEAM/);
  assert.match(result.stdout, /test certificate in release\/test-signing\//);
});

// Each is refused in the signing-key step, with what is wrong and what to do.
const signingCases = [
  { name: 'a wrong password', args: ['--pkcs12', good, '--password-file', wrongPassword],
    error: /cannot open .*good\.p12 with the password in .*wrong/ },
  { name: 'a missing PKCS#12 file', args: key(path.join(scratch, 'none.p12')), error: /--pkcs12 .*none\.p12: no such file/ },
  { name: 'a missing password file', args: ['--pkcs12', good, '--password-file', path.join(scratch, 'none')],
    error: /--password-file .*none: no such file/ },
  { name: 'an expired certificate', args: key(chain.pkcs12.expired, '--ca', chain.root),
    error: /the certificate 'CN = Kestrine Expired Signing.*' expired on 2021-01-01T00:00:00Z; renew it/ },
  { name: 'a certificate not valid yet', args: key(chain.pkcs12.future, '--ca', chain.root),
    error: /the certificate 'CN = Kestrine Future Signing.*' is not valid before 2099-01-01T00:00:00Z/ },
  { name: 'a certificate without the code-signing usage', args: key(chain.pkcs12.noCodeSigning, '--ca', chain.root),
    error: /'CN = www\.kestrine\.example.*' is not a code-signing certificate: its extended key usage is 'TLS Web Server Authentication', not Code Signing/ },
  { name: 'a PKCS#12 file without the intermediate', args: key(chain.pkcs12.noIntermediate, '--ca', chain.root),
    error: /its issuer 'CN = Kestrine Test Code Signing CA.*' is neither in no-intermediate\.p12 nor in .*root\.pem\. If .* is an intermediate, export the certificate with its whole chain/ },
  { name: 'the intermediate only in --ca', args: key(chain.pkcs12.noIntermediate, '--ca', chain.rootAndIntermediate),
    error: /the intermediate certificate 'CN = Kestrine Test Code Signing CA.*' is in .*root-and-intermediate\.pem but not in no-intermediate\.p12: the signatures carry only/ },
  { name: 'no --ca: the company root is not in the system store', args: key(good),
    error: /its issuer 'CN = Kestrine Test Root CA.*' is not in \/etc\/ssl\/certs\/ca-certificates\.crt; pass the root with --ca/ },
  { name: 'a --ca of someone else', args: key(good, '--ca', chain.otherRoot),
    error: /its issuer 'CN = Kestrine Test Root CA.*' is not in .*other-root\.pem; pass the root with --ca/ },
  { name: 'a time-stamp authority that does not answer', args: () => key(good, '--ca', chain.root, '--timestamp-url', 'http://127.0.0.1:1/', '--tsa-ca', chain.tsaRoot),
    error: /the time-stamp authority at http:\/\/127\.0\.0\.1:1\/ did not answer an RFC 3161 request: HTTP failure: Failed to get data from http:\/\/127\.0\.0\.1:1\/; Connection refused/ },
  { name: 'a time-stamp URL that answers with a web page', args: () => key(good, '--ca', chain.root, '--timestamp-url', htmlTsa.url, '--tsa-ca', chain.tsaRoot),
    error: /did not answer an RFC 3161 request: .*unexpected content type \(expected=application\/timestamp-reply, actual=text\/html\)/ },
  { name: 'time stamps that do not chain to --tsa-ca', args: () => key(good, '--ca', chain.root, '--timestamp-url', rogueTsa.url, '--tsa-ca', chain.tsaRoot),
    error: /the time stamp from http:\/\/127\.0\.0\.1:\d+\/ does not verify: .*Pass the time-stamp authority's root with --tsa-ca/ },
  { name: 'no --tsa-ca: the authority\'s root is not in the system store', args: () => key(good, '--ca', chain.root, '--timestamp-url', tsa.url),
    error: /the time stamp .* does not verify against \/etc\/ssl\/certs\/ca-certificates\.crt/ },
];
for (const c of signingCases) {
  test(`refused before building: ${c.name}`, () => {
    const args = typeof c.args === 'function' ? c.args() : c.args;
    const result = run(['--no-bootstrap', '--check', ...args]);
    assert.equal(result.status, 1, result.stdout + result.stderr);
    assert.match(result.stderr, new RegExp(`step 'signing key' failed: .*${c.error.source}`));
    assert.doesNotMatch(result.stdout, /ready to build|== release: build/);
    assert.ok(!fs.existsSync(cloneBundle));
  });
}

test('a refused signing key fails the release itself the same way, before the build', () => {
  const result = run(['--no-bootstrap', ...key(chain.pkcs12.expired, '--ca', chain.root)]);
  assert.equal(result.status, 1, result.stdout + result.stderr);
  assert.match(result.stderr, /step 'signing key' failed: the certificate .* expired/);
  assert.doesNotMatch(result.stdout, /== release: build/);
});

for (const [what, file] of [['a current', good], ['a legacy (RC2, 3DES)', chain.pkcs12.legacy]]) {
  test(`--check: ${what} PKCS#12 file with its intermediate, --ca and a time-stamp authority pass; nothing is built`, () => {
    const result = run(['--no-bootstrap', '--check',
      ...key(file, '--ca', chain.root, '--timestamp-url', tsa.url, '--tsa-ca', chain.tsaRoot)]);
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.match(result.stdout, /work tree clean/);
    assert.match(result.stdout, /signing with CN = Kestrine Release Signing, O = Kestrine Test PKI \(SHA-256 fingerprint [0-9A-F:]{95}\)/);
    assert.match(result.stdout, new RegExp(`the chain reaches a root in .*root\\.pem; ${tsa.url} answers with time stamps that verify against .*tsa-root\\.pem`));
    assert.match(result.stdout, /WARNING: the certificate expires on/); // it is valid for 30 days
    assert.match(result.stdout, /ready to build/);
    assert.doesNotMatch(result.stdout, /== release: build/);
  });
}

test('--check without a time stamp warns that the signatures end with the certificate', () => {
  const result = run(['--no-bootstrap', '--check', ...key(good, '--ca', chain.root)]);
  assert.equal(result.status, 0, result.stdout + result.stderr);
  assert.match(result.stdout, /WARNING: no --timestamp-url: the signatures stop verifying when the certificate expires/);
});

test('a clean work tree passes with the test certificate', () => {
  const result = run(['--no-bootstrap', '--check']);
  assert.equal(result.status, 0, result.stdout + result.stderr);
  assert.match(result.stdout, /work tree clean/);
  assert.match(result.stdout, /signing with the TEST certificate/);
  assert.match(result.stdout, /the chain reaches a root in .*release\/test-signing\/ca\.pem/);
});

test('a missing osslsigncode fails the tools step, naming the package', () => {
  // A PATH with every program of the machine except osslsigncode.
  const bin = path.join(scratch, 'bin');
  fs.mkdirSync(bin);
  for (const dir of ['/usr/local/bin', '/usr/bin', '/bin']) {
    if (!fs.existsSync(dir)) continue;
    for (const name of fs.readdirSync(dir)) {
      if (name === 'osslsigncode' || fs.existsSync(path.join(bin, name))) continue;
      fs.symlinkSync(path.join(dir, name), path.join(bin, name));
    }
  }
  const result = run(['--no-bootstrap', '--allow-dirty'], { env: { ...process.env, PATH: bin } });
  assert.equal(result.status, 1, result.stdout + result.stderr);
  assert.match(result.stderr,
    /step 'tools' failed: osslsigncode is missing \(Debian package osslsigncode; tools\/bootstrap installs it\)/);
});

test('a work tree with uncommitted changes is refused: --allow-dirty only for the test certificate', () => {
  fs.writeFileSync(path.join(clone, 'stray.txt'), 'not committed\n');
  const plain = run(['--no-bootstrap']);
  assert.equal(plain.status, 1, plain.stdout + plain.stderr);
  assert.match(plain.stderr, /\?\? stray\.txt/);
  assert.match(plain.stderr, /step 'source' failed: the work tree has uncommitted changes; commit them, or pass --allow-dirty/);
  const signed = run(['--no-bootstrap', '--check', ...key(good, '--ca', chain.root)]);
  assert.equal(signed.status, 1, signed.stdout + signed.stderr);
  assert.match(signed.stderr, /step 'source' failed: the work tree has uncommitted changes; commit them: a release signed with --pkcs12 is built from a commit only/);
  assert.ok(!fs.existsSync(path.join(clone, 'dist')));
});
