#!/usr/bin/env node
// One Authenticode signature checked the way a release needs it, with osslsigncode: the signature
// verifies and chains up to the given roots, and a time stamp, when there is one, verifies against
// the time-stamp authority's roots. osslsigncode alone passes a file whose time stamp fails ("Timestamp
// Server Signature verification: failed", exit 0) and gives its reasons only somewhere in a long
// report; this prints one line with the reason, and keeps the whole report when asked.
//
//   check-authenticode.js [--ca FILE] [--tsa-ca FILE] [--timestamped] [--log FILE] SIGNED
//
// --ca: roots for the signing chain (default: the system's CA store). --tsa-ca: roots for time
// stamps (default: the system's CA store). --timestamped: a time stamp must be there. --log: write
// osslsigncode's whole output there. Exits 0 and prints a summary when everything holds, 1 with the
// reasons when not, 2 on a usage error.
'use strict';
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

// The lines of osslsigncode's report that say why, each turned into a short reason.
function reasons(report) {
  const found = [];
  // osslsigncode often says one thing twice, once with more words: keep the longer.
  const add = (text) => {
    if (found.some((known) => known.includes(text))) return;
    const shorter = found.findIndex((known) => text.includes(known));
    if (shorter >= 0) found[shorter] = text;
    else found.push(text);
  };
  for (const line of report.split('\n')) {
    let m;
    if ((m = /Verify error: (.+)$/.exec(line))) add(m[1].trim());
    else if ((m = /^\s*Error: (.+)$/.exec(line))) add(m[1].trim());
    else if ((m = /^Unsupported Signer's certificate purpose (\S+)/.exec(line))) {
      add(`the signer's certificate is not for code signing (${m[1]})`);
    } else if (/MISMATCH/.test(line)) add('the file changed after it was signed (its digest does not match the signature)');
    else if (/^No signature found/.test(line)) add('the file is not signed');
  }
  return found;
}

function check(file, { ca, tsaCa, timestamped }) {
  const args = ['verify'];
  if (ca) args.push('-CAfile', ca);
  if (tsaCa) args.push('-TSA-CAfile', tsaCa);
  args.push('-in', file);
  const run = spawnSync('osslsigncode', args, { encoding: 'utf8' });
  if (run.error) return { ok: false, report: String(run.error), problems: [`cannot run osslsigncode: ${run.error.message}`] };
  const report = `$ osslsigncode ${args.join(' ')}\n${run.stdout}${run.stderr}exit status ${run.status}\n`;
  const problems = [];
  const signatureOk = run.status === 0 && /^Signature verification: ok$/m.test(run.stdout);
  const timestamp = /^Timestamp is not available/m.test(run.stdout) ? 'none'
    : /^Timestamp Server Signature verification: ok$/m.test(run.stdout) ? 'ok'
      : /^Timestamp Server Signature verification: failed$/m.test(run.stdout) ? 'failed' : 'unknown';
  const why = reasons(`${run.stdout}\n${run.stderr}`);
  if (!signatureOk) problems.push(`the signature does not verify${why.length ? `: ${why.join('; ')}` : ''}`);
  if (timestamp === 'failed') {
    problems.push(`the time stamp does not verify against ${tsaCa || 'the system\'s CA store'}` +
      `${why.length ? `: ${why.join('; ')}` : ''}`);
  } else if (timestamp === 'unknown' && signatureOk) {
    problems.push('osslsigncode says nothing about a time stamp');
  }
  if (timestamped && timestamp === 'none') problems.push('it carries no time stamp');
  const stamped = /^\s*Timestamp time: (.+)$/m.exec(run.stdout);
  const subject = /^\s*Subject: (.+)$/m.exec(run.stdout);
  return {
    ok: problems.length === 0,
    problems,
    report,
    summary: `Authenticode signature verifies${ca ? ` against ${ca}` : ''}` +
      `${subject ? ` (signer ${subject[1].trim()})` : ''}` +
      (timestamp === 'ok' ? `, time-stamped ${stamped ? stamped[1].trim() : ''} (verified${tsaCa ? ` against ${tsaCa}` : ''})` : ', no time stamp'),
  };
}

function main(argv) {
  const args = argv.slice(2);
  const options = {};
  let log;
  while (args.length > 1 && args[0].startsWith('--')) {
    const option = args.shift();
    if (option === '--timestamped') options.timestamped = true;
    else if (option === '--ca' && args.length > 1) options.ca = args.shift();
    else if (option === '--tsa-ca' && args.length > 1) options.tsaCa = args.shift();
    else if (option === '--log' && args.length > 1) log = args.shift();
    else { args.unshift(option); break; }
  }
  if (args.length !== 1 || args[0].startsWith('-')) {
    process.stderr.write('usage: check-authenticode.js [--ca FILE] [--tsa-ca FILE] [--timestamped] [--log FILE] SIGNED\n');
    return 2;
  }
  const result = check(args[0], options);
  if (log) fs.writeFileSync(log, result.report);
  if (!result.ok) {
    process.stderr.write(`${args[0]}: ${result.problems.join('; ')}\n`);
    return 1;
  }
  process.stdout.write(`${args[0]}: ${result.summary}\n`);
  return 0;
}

if (require.main === module) process.exitCode = main(process.argv);
module.exports = { check, reasons };
