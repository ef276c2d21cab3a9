'use strict';
// A throwaway company PKI made with openssl at test time, shaped like a real one: a root, an
// intermediate, a code-signing certificate under the intermediate in a PKCS#12 file with that
// intermediate (AES, and the RC2/3DES form older Windows exports), the broken keys a release
// engineer may be handed, and a time-stamp authority under a root of its own (served by
// tsa-server.js). Nothing here is kept: every run makes new keys in a scratch folder.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const CONFIG = `
[ ca ]
default_ca = company_ca
[ company_ca ]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[ any ]
commonName = supplied
organizationName = optional
organizationalUnitName = optional
userId = optional
countryName = optional
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ root ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ intermediate ]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ code_signing ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ tls_server ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ time_stamping ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = .
serial = ./tsa-serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
`;

function openssl(dir, args) {
  const result = spawnSync('openssl', args, { cwd: dir, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`openssl ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// Makes the chain in dir; returns the paths of everything a test hands to tools/release.
function makeCompanyChain(dir) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'openssl.cnf'), CONFIG);
  fs.writeFileSync(path.join(dir, 'index.txt'), '');
  fs.writeFileSync(path.join(dir, 'serial'), '1000\n');
  fs.writeFileSync(path.join(dir, 'tsa-serial'), '01\n');
  const file = (name) => path.join(dir, name);

  // The signing keys are RSA, as code-signing keys mostly are (and RSA PKCS#1 v1.5 signatures are
  // deterministic); the authorities' keys are P-256, which is made in a moment. The broken
  // certificates share the good one's key: what is wrong with them is the certificate.
  const key = (name) => {
    if (['expired', 'future', 'tls'].includes(name)) fs.copyFileSync(file('leaf.key'), file(`${name}.key`));
    else if (name === 'leaf') openssl(dir, ['genrsa', '-out', `${name}.key`, '2048']);
    else openssl(dir, ['genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', `${name}.key`]);
  };
  const request = (name, subject) => openssl(dir, ['req', '-new', '-key', `${name}.key`, '-config', 'openssl.cnf',
    '-subj', subject, '-out', `${name}.csr`]);
  // issue(name, issuer or null for self-signed, extensions, [start, end] or days)
  const issue = (name, issuer, extensions, validity = ['-days', '3650']) => openssl(dir, ['ca', '-batch',
    '-config', 'openssl.cnf', ...(issuer ? ['-cert', `${issuer}.pem`, '-keyfile', `${issuer}.key`] : ['-selfsign', '-keyfile', `${name}.key`]),
    '-in', `${name}.csr`, '-extensions', extensions, ...validity, '-notext', '-out', `${name}.pem`]);
  const make = (name, subject, issuer, extensions, validity) => {
    key(name);
    request(name, subject);
    issue(name, issuer, extensions, validity);
  };

  make('root', '/O=Kestrine Test PKI/CN=Kestrine Test Root CA', null, 'root');
  make('intermediate', '/O=Kestrine Test PKI/CN=Kestrine Test Code Signing CA', 'root', 'intermediate');
  make('leaf', '/O=Kestrine Test PKI/CN=Kestrine Release Signing', 'intermediate', 'code_signing', ['-days', '30']);
  make('expired', '/O=Kestrine Test PKI/CN=Kestrine Expired Signing', 'intermediate', 'code_signing',
    ['-startdate', '20200101000000Z', '-enddate', '20210101000000Z']);
  make('future', '/O=Kestrine Test PKI/CN=Kestrine Future Signing', 'intermediate', 'code_signing',
    ['-startdate', '20990101000000Z', '-enddate', '20991231000000Z']);
  make('tls', '/O=Kestrine Test PKI/CN=www.kestrine.example', 'intermediate', 'tls_server');
  make('other-root', '/O=Someone Else/CN=Someone Else Root CA', null, 'root');
  make('tsa-root', '/O=Kestrine Test TSA/CN=Kestrine Test TSA Root', null, 'root');
  make('tsa', '/O=Kestrine Test TSA/CN=Kestrine Test Time Stamping', 'tsa-root', 'time_stamping');
  // A second authority whose root nobody passes: its time stamps must not verify.
  make('rogue-tsa', '/O=Rogue TSA/CN=Rogue Time Stamping', 'other-root', 'time_stamping');

  const password = file('password');
  fs.writeFileSync(password, 'release engineer\'s secret\n');
  const pkcs12 = (name, cert, { chain = ['intermediate.pem'], legacy = false } = {}) => {
    const args = ['pkcs12', '-export', '-in', `${cert}.pem`, '-inkey', `${cert}.key`, '-passout', `file:${password}`,
      '-out', `${name}.p12`];
    if (chain.length) fs.writeFileSync(file(`${name}-chain.pem`), chain.map((c) => fs.readFileSync(file(c))).join(''));
    if (chain.length) args.push('-certfile', `${name}-chain.pem`);
    if (legacy) args.push('-legacy');
    openssl(dir, args);
    return file(`${name}.p12`);
  };
  return {
    dir,
    password,
    root: file('root.pem'),
    intermediate: file('intermediate.pem'),
    leaf: file('leaf.pem'),
    rootAndIntermediate: (() => {
      fs.writeFileSync(file('root-and-intermediate.pem'), fs.readFileSync(file('root.pem')) + fs.readFileSync(file('intermediate.pem')));
      return file('root-and-intermediate.pem');
    })(),
    otherRoot: file('other-root.pem'),
    tsaRoot: file('tsa-root.pem'),
    pkcs12: {
      good: pkcs12('good', 'leaf'),
      legacy: pkcs12('legacy', 'leaf', { legacy: true }),
      expired: pkcs12('expired', 'expired'),
      future: pkcs12('future', 'future'),
      noCodeSigning: pkcs12('tls', 'tls'),
      noIntermediate: pkcs12('no-intermediate', 'leaf', { chain: [] }),
    },
    tsa: { cert: file('tsa.pem'), key: file('tsa.key'), chain: file('tsa-root.pem'), config: file('openssl.cnf') },
    rogueTsa: { cert: file('rogue-tsa.pem'), key: file('rogue-tsa.key'), chain: file('other-root.pem'), config: file('openssl.cnf') },
    openssl: (args) => openssl(dir, args),
  };
}

module.exports = { makeCompanyChain };
