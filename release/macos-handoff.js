#!/usr/bin/env node
// The macOS launcher's hand-off: the bundle's binary goes to a Mac, is signed there with the
// company's Developer ID (codesign with the hardened runtime and a secure time stamp) and notarized,
// and comes back. Apple's tools run only on macOS; this is the check, on the build machine, that
// what comes back is the binary that was built and is signed the way notarization and Gatekeeper
// require.
//
//   macos-handoff.js check --team-id TEAM BUILT SIGNED
//       SIGNED has the same code as BUILT (every byte before the code signature, but for the
//       three size fields a new signature rewrites), its signature matches every page, and it is a
//       Developer ID signature of team TEAM: a CMS signature over the CodeDirectory by a "Developer
//       ID Application" certificate of that team, with a secure time stamp and the hardened runtime.
//   macos-handoff.js describe FILE
//       "ad hoc" for the bundle's own signature, or the Developer ID signature's signer, team and
//       flags; exits 1 when FILE carries a CMS signature that does not hold.
//
// The CMS signature is checked with openssl: it must sign this CodeDirectory. Its chain to Apple's
// root is not checked here (Apple's roots are not on this machine); a Mac does that, and the
// notarization service did before.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { checkSignature, CheckError } = require('./check-macho-signature');
const { unsignedBytes } = require('./macho-uuid');

const CSSLOT_SIGNATURESLOT = 0x10000;
const CSMAGIC_BLOBWRAPPER = 0xfade0b01;
const CS_ADHOC = 0x2;
const CS_RUNTIME = 0x10000;
const TIME_STAMP_TOKEN = 'id-smime-aa-timeStampToken';

class HandoffError extends Error {}

function openssl(args, input) {
  const run = spawnSync('openssl', args, { input, encoding: 'utf8' });
  if (run.error) throw new HandoffError(`cannot run openssl: ${run.error.message}`);
  return run;
}

// The signature of FILE's bytes, as the kernel would check it; throws naming the first problem.
function signatureOf(bytes, file) {
  let result;
  try {
    result = checkSignature(bytes);
  } catch (error) {
    if (error instanceof CheckError) throw new HandoffError(`${file}: ${error.message}`);
    throw error;
  }
  if (result.problems.length) throw new HandoffError(`${file}: ${result.problems.join('; ')}`);
  return result;
}

// What the signature says about who signed: { adhoc } or { signer, teamId, runtime, timeStamped, identifier }.
function inspect(result, file) {
  const cd = result.directories[0];
  const wrapper = result.blobs.get(CSSLOT_SIGNATURESLOT);
  const cms = wrapper && wrapper.length > 8 && wrapper.readUInt32BE(0) === CSMAGIC_BLOBWRAPPER
    ? wrapper.subarray(8) : null;
  if (!cms) {
    if (!(cd.flags & CS_ADHOC)) throw new HandoffError(`${file}: neither ad hoc nor signed: no CMS signature`);
    return { adhoc: true, identifier: cd.identifier };
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'macos-handoff-'));
  try {
    const cmsFile = path.join(dir, 'signature.der');
    const cdFile = path.join(dir, 'codedirectory');
    const signerFile = path.join(dir, 'signer.pem');
    fs.writeFileSync(cmsFile, cms);
    fs.writeFileSync(cdFile, cd.bytes);
    // The CMS signature must sign this CodeDirectory (its message digest and its signature value);
    // -noverify: the chain to Apple's root is the Mac's to check.
    const verified = openssl(['cms', '-verify', '-noverify', '-binary', '-inform', 'DER', '-in', cmsFile,
      '-content', cdFile, '-signer', signerFile, '-out', path.join(dir, 'content')]);
    if (verified.status !== 0) {
      const reason = `${verified.stdout}${verified.stderr}`.split('\n').find((l) => /error|failure/i.test(l)) || 'no reason given';
      throw new HandoffError(`${file}: the CMS signature does not sign the CodeDirectory: ${reason.trim()}`);
    }
    const subject = openssl(['x509', '-in', signerFile, '-noout', '-subject', '-nameopt', 'multiline,utf8']).stdout;
    const field = (name) => {
      const m = new RegExp(`^\\s*${name}\\s*= (.*)$`, 'm').exec(subject);
      return m ? m[1].trim() : '';
    };
    const printed = openssl(['cms', '-cmsout', '-print', '-inform', 'DER', '-in', cmsFile]).stdout;
    return {
      adhoc: false,
      signer: field('commonName'),
      signerTeam: field('organizationalUnitName'),
      teamId: cd.teamId,
      runtime: (cd.flags & CS_RUNTIME) !== 0,
      adhocFlag: (cd.flags & CS_ADHOC) !== 0,
      timeStamped: printed.includes(TIME_STAMP_TOKEN),
      identifier: cd.identifier,
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The problems of a Developer ID signature for distribution outside the App Store.
function developerIdProblems(info, teamId) {
  const problems = [];
  if (info.adhoc) return ['it carries only an ad hoc signature, not a Developer ID signature'];
  if (info.adhocFlag) problems.push('its CodeDirectory is marked ad hoc');
  if (!info.signer.startsWith('Developer ID Application: ')) {
    problems.push(`it is signed by "${info.signer}", not by a "Developer ID Application" certificate`);
  }
  if (!info.teamId) problems.push('its CodeDirectory names no team identifier');
  else if (teamId && info.teamId !== teamId) problems.push(`its team identifier is ${info.teamId}, not ${teamId}`);
  if (info.signerTeam !== info.teamId) {
    problems.push(`the signing certificate's team (${info.signerTeam || 'none'}) is not the CodeDirectory's (${info.teamId || 'none'})`);
  }
  if (!info.runtime) problems.push('the hardened runtime is off (codesign --options runtime)');
  if (!info.timeStamped) problems.push('the signature has no secure time stamp (codesign --timestamp)');
  return problems;
}

function describe(info) {
  if (info.adhoc) return `ad hoc signature, identifier ${info.identifier} (not yet signed with a Developer ID)`;
  return `Developer ID signature by "${info.signer}", team ${info.teamId || 'none'}, identifier ${info.identifier}` +
    `${info.runtime ? ', hardened runtime' : ''}${info.timeStamped ? ', secure time stamp' : ''}`;
}

// The first difference between the code of two files, or null.
function codeDifference(built, signed) {
  let a;
  let b;
  try {
    a = unsignedBytes(built, 'the built file').copy;
    b = unsignedBytes(signed, 'the returned file').copy;
  } catch (error) {
    throw new HandoffError(error.message);
  }
  if (a.equals(b)) return null;
  const length = Math.min(a.length, b.length);
  let first = 0;
  while (first < length && a[first] === b[first]) first++;
  let count = Math.abs(a.length - b.length);
  for (let i = first; i < length; i++) if (a[i] !== b[i]) count++;
  return a.length !== b.length
    ? `its code is ${b.length} bytes, the built file's ${a.length} (first difference at byte ${first})`
    : `its code differs from the built file's in ${count} byte(s), the first at byte ${first}`;
}

function check(builtFile, signedFile, teamId) {
  const built = fs.readFileSync(builtFile);
  const signed = fs.readFileSync(signedFile);
  signatureOf(built, builtFile);
  const result = signatureOf(signed, signedFile);
  const difference = codeDifference(built, signed);
  if (difference) throw new HandoffError(`${signedFile} is not the built binary: ${difference}`);
  const info = inspect(result, signedFile);
  const problems = developerIdProblems(info, teamId);
  if (problems.length) throw new HandoffError(`${signedFile}: ${problems.join('; ')}`);
  return `${signedFile}: the built code (${result.signature.dataoff} bytes, page hashes match), ${describe(info)}`;
}

function main(argv) {
  const args = argv.slice(2);
  try {
    if (args[0] === 'check' && args[1] === '--team-id' && args.length === 5) {
      if (!/^[A-Z0-9]{10}$/.test(args[2])) {
        process.stderr.write(`--team-id ${args[2]}: a team identifier is ten capital letters and digits\n`);
        return 2;
      }
      process.stdout.write(`${check(args[3], args[4], args[2])}\n`);
      return 0;
    }
    if (args[0] === 'describe' && args.length === 2) {
      const info = inspect(signatureOf(fs.readFileSync(args[1]), args[1]), args[1]);
      const problems = info.adhoc ? [] : developerIdProblems(info, null);
      if (problems.length) throw new HandoffError(`${args[1]}: ${describe(info)}: ${problems.join('; ')}`);
      process.stdout.write(`${args[1]}: ${describe(info)}\n`);
      return 0;
    }
  } catch (error) {
    if (!(error instanceof HandoffError) && error.code !== 'ENOENT') throw error;
    process.stderr.write(`${error.message}\n`);
    return 1;
  }
  process.stderr.write('usage: macos-handoff.js check --team-id TEAM BUILT SIGNED | macos-handoff.js describe FILE\n');
  return 2;
}

if (require.main === module) process.exitCode = main(process.argv);
module.exports = { check, inspect, developerIdProblems, codeDifference };
