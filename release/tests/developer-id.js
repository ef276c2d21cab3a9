'use strict';
// What a Mac does to the bundle's launcher, done here for tests: `codesign --force --options runtime
// --timestamp --sign "Developer ID Application: ..."` replaces the ad hoc signature with a larger
// one, a CodeDirectory with the team identifier and the hardened-runtime flag, a requirement set,
// and a CMS signature over the CodeDirectory by the Developer ID certificate that carries a time
// stamp from a time-stamp authority. The code before the signature stays as it is, but for the
// signature's size in LC_CODE_SIGNATURE and the size of __LINKEDIT, which the new signature ends.
//
// Options turn each part off or wrong, so that a test can hand the hand-off check every kind of
// returned file: a different team, no hardened runtime, no time stamp, another kind of
// certificate, a changed byte of code, a CodeDirectory changed after the CMS signature was made.
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawnSync } = require('node:child_process');
const { checkSignature } = require('../check-macho-signature');

const CS_RUNTIME = 0x10000;
const CS_EXECSEG_MAIN_BINARY = 0x1;

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'buffer', ...options });
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// --- DER, as far as a CMS SignerInfo needs it ------------------------------------------------------
function length(n) {
  if (n < 0x80) return Buffer.from([n]);
  const bytes = [];
  for (let v = n; v > 0; v >>= 8) bytes.unshift(v & 0xff);
  return Buffer.from([0x80 | bytes.length, ...bytes]);
}
function der(tag, ...content) {
  const body = Buffer.concat(content);
  return Buffer.concat([Buffer.from([tag]), length(body.length), body]);
}
function parse(buffer, offset = 0) {
  const tag = buffer[offset];
  let size = buffer[offset + 1];
  let header = 2;
  if (size & 0x80) {
    const count = size & 0x7f;
    size = 0;
    for (let i = 0; i < count; i++) size = size * 256 + buffer[offset + 2 + i];
    header += count;
  }
  const content = buffer.subarray(offset + header, offset + header + size);
  const node = { tag, content, end: offset + header + size };
  if (tag & 0x20) {
    node.children = [];
    for (let at = 0; at < content.length;) {
      const child = parse(content, at);
      node.children.push(child);
      at = child.end;
    }
  }
  return node;
}
function encode(node) {
  return node.children ? der(node.tag, ...node.children.map(encode)) : der(node.tag, node.content);
}
const TIME_STAMP_TOKEN_OID = Buffer.from('060b2a864886f70d010910020e', 'hex'); // 1.2.840.113549.1.9.16.2.14

// The CMS signature with a time-stamp token over its signature value, as an unsigned attribute.
function addTimeStamp(cms, tsa, scratch) {
  const root = parse(cms);
  const signedData = root.children[1].children[0];
  const signerInfos = signedData.children[signedData.children.length - 1];
  const signerInfo = signerInfos.children[0];
  const value = signerInfo.children.filter((c) => c.tag === 0x04).pop().content;
  const data = path.join(scratch, 'signature-value');
  fs.writeFileSync(data, value);
  run('openssl', ['ts', '-query', '-data', data, '-sha256', '-cert', '-out', path.join(scratch, 'query.tsq')]);
  run('openssl', ['ts', '-reply', '-config', tsa.config, '-queryfile', path.join(scratch, 'query.tsq'),
    '-signer', tsa.cert, '-inkey', tsa.key, '-chain', tsa.chain, '-token_out', '-out', path.join(scratch, 'token.der')],
  { cwd: path.dirname(tsa.config) });
  const token = fs.readFileSync(path.join(scratch, 'token.der'));
  signerInfo.children.push(parse(der(0xa1, der(0x30, TIME_STAMP_TOKEN_OID, der(0x31, token)))));
  return encode(root);
}

// --- Code signature ---------------------------------------------------------------------------------
function blob(magic, body) {
  const header = Buffer.alloc(8);
  header.writeUInt32BE(magic, 0);
  header.writeUInt32BE(8 + body.length, 4);
  return Buffer.concat([header, body]);
}

function codeDirectory({ code, pageSize, identifier, teamId, flags, requirementsHash, textSize }) {
  const hashSize = 32;
  const nSpecialSlots = 2;
  const nCodeSlots = Math.ceil(code.length / pageSize);
  const fixed = 96;
  const identOffset = fixed;
  const ident = Buffer.from(`${identifier}\0`);
  const teamOffset = identOffset + ident.length;
  const team = Buffer.from(teamId ? `${teamId}\0` : '');
  const hashOffset = teamOffset + team.length + nSpecialSlots * hashSize;
  const cd = Buffer.alloc(hashOffset + nCodeSlots * hashSize);
  cd.writeUInt32BE(0xfade0c02, 0);
  cd.writeUInt32BE(cd.length, 4);
  cd.writeUInt32BE(0x20500, 8);
  cd.writeUInt32BE(flags, 12);
  cd.writeUInt32BE(hashOffset, 16);
  cd.writeUInt32BE(identOffset, 20);
  cd.writeUInt32BE(nSpecialSlots, 24);
  cd.writeUInt32BE(nCodeSlots, 28);
  cd.writeUInt32BE(code.length, 32);
  cd.writeUInt8(hashSize, 36);
  cd.writeUInt8(2, 37); // SHA-256
  cd.writeUInt8(Math.log2(pageSize), 39);
  cd.writeUInt32BE(teamId ? teamOffset : 0, 48);
  cd.writeBigUInt64BE(0n, 64); // executable segment: __TEXT from the start of the file
  cd.writeBigUInt64BE(BigInt(textSize), 72);
  cd.writeBigUInt64BE(BigInt(CS_EXECSEG_MAIN_BINARY), 80);
  cd.writeUInt32BE(flags & CS_RUNTIME ? 0x000c0000 : 0, 88); // hardened runtime of macOS 12
  ident.copy(cd, identOffset);
  team.copy(cd, teamOffset);
  requirementsHash.copy(cd, hashOffset - 2 * hashSize); // special slot -2
  for (let page = 0; page < nCodeSlots; page++) {
    const bytes = code.subarray(page * pageSize, Math.min((page + 1) * pageSize, code.length));
    crypto.createHash('sha256').update(bytes).digest().copy(cd, hashOffset + page * hashSize);
  }
  return cd;
}

// The load-command offsets that a signature changes.
function commands(bytes) {
  const found = {};
  let offset = 32;
  for (let i = 0; i < bytes.readUInt32LE(16); i++) {
    const cmd = bytes.readUInt32LE(offset);
    if (cmd === 0x1d) found.signature = offset;
    if (cmd === 0x19) {
      const name = bytes.subarray(offset + 8, offset + 24).toString('latin1').replace(/\0.*$/s, '');
      if (name === '__LINKEDIT') found.linkedit = offset;
      if (name === '__TEXT') found.textSize = Number(bytes.readBigUInt64LE(offset + 48));
    }
    offset += bytes.readUInt32LE(offset + 4);
  }
  return found;
}

// A Developer ID certificate ("Developer ID Application: <name> (<team>)", OU the team), made here.
function developerIdCertificate(scratch, { team, commonName }) {
  const key = path.join(scratch, 'developer-id.key');
  const cert = path.join(scratch, 'developer-id.pem');
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', key, '-out', cert, '-days', '30',
    '-subj', `/UID=${team}/CN=${commonName}/OU=${team}/O=Kestrine/C=US`]);
  return { key, cert };
}

// Signs the ad hoc signed Mach-O `input` anew, as codesign on a Mac would; returns the bytes.
function signLikeCodesign(input, scratch, tsa, options = {}) {
  const {
    teamId = 'ABCDE12345', certificateTeam = teamId, runtime = true, timeStamp = true,
    commonName = `Developer ID Application: Kestrine (${certificateTeam})`,
    identifier = 'com.kestrine.FennorWorks', changeCode = null, tamperCodeDirectory = false,
  } = options;
  fs.mkdirSync(scratch, { recursive: true });
  const original = fs.readFileSync(input);
  const old = checkSignature(original);
  const { dataoff } = old.signature;
  const pageSize = old.directories[0].pageSize;
  const at = commands(original);

  const requirements = blob(0xfade0c01, Buffer.from([0, 0, 0, 0]));
  const requirementsHash = crypto.createHash('sha256').update(requirements).digest();
  const { key, cert } = developerIdCertificate(scratch, { team: certificateTeam, commonName });

  // The sizes depend on the signature, the signature on the code's hashes, which cover the sizes:
  // reserve a generous size first (as codesign does), then fill it.
  const reserved = 24 * 1024;
  const code = Buffer.from(original.subarray(0, dataoff));
  if (changeCode) changeCode(code);
  code.writeUInt32LE(reserved, at.signature + 12);
  const linkeditOffset = Number(code.readBigUInt64LE(at.linkedit + 40));
  const linkeditSize = dataoff + reserved - linkeditOffset;
  code.writeBigUInt64LE(BigInt(linkeditSize), at.linkedit + 48);
  code.writeBigUInt64LE(BigInt(Math.ceil(linkeditSize / 0x4000) * 0x4000), at.linkedit + 32);

  const flags = runtime ? CS_RUNTIME : 0;
  const cd = codeDirectory({ code, pageSize, identifier, teamId, flags, requirementsHash, textSize: at.textSize });
  const cdFile = path.join(scratch, 'codedirectory');
  fs.writeFileSync(cdFile, cd);
  let cms = run('openssl', ['cms', '-sign', '-binary', '-nosmimecap', '-md', 'sha256', '-in', cdFile,
    '-signer', cert, '-inkey', key, '-outform', 'DER']);
  if (timeStamp) cms = addTimeStamp(cms, tsa, scratch);
  const stored = Buffer.from(cd);
  if (tamperCodeDirectory) stored[96] ^= 0x01; // the identifier, after signing: no page hash covers it

  const parts = [[0, stored], [2, requirements], [0x10000, blob(0xfade0b01, cms)]];
  const indexSize = 12 + parts.length * 8;
  let offset = indexSize;
  const index = Buffer.alloc(indexSize);
  index.writeUInt32BE(0xfade0cc0, 0);
  index.writeUInt32BE(parts.length, 8);
  parts.forEach(([type, bytes], i) => {
    index.writeUInt32BE(type, 12 + i * 8);
    index.writeUInt32BE(offset, 16 + i * 8);
    offset += bytes.length;
  });
  index.writeUInt32BE(offset, 4);
  const superBlob = Buffer.concat([index, ...parts.map(([, bytes]) => bytes)]);
  if (superBlob.length > reserved) throw new Error(`the signature (${superBlob.length} bytes) outgrew its room`);
  return Buffer.concat([code, superBlob, Buffer.alloc(reserved - superBlob.length)]);
}

module.exports = { signLikeCodesign };
