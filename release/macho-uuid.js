#!/usr/bin/env node
// The LC_UUID of the shipped Mach-O file, made from the bytes that ship.
//
// zig's linker hashes the whole linked file into LC_UUID, debug map included, and that debug map
// names the folder zig's libc++ was compiled in (an absolute path in the checkout). Builds of one
// commit in two folders would ship different UUIDs. tools/release therefore derives the UUID from
// the stripped file, sets it in the linked file, and makes both the dSYM and the shipped file from
// that.
//
// The derivation reads only what a code signature leaves alone: the bytes before the signature,
// without the UUID itself and without the three fields that every new signature rewrites (the
// signature's size in LC_CODE_SIGNATURE, and the file and memory size of __LINKEDIT, which ends
// with the signature). So the binary signed on a Mac with a Developer ID, whose signature is
// larger than the ad hoc one, derives the same UUID, and its dSYM still matches.
//
//   macho-uuid.js derive FILE        print the UUID derived from FILE (32 hex digits)
//   macho-uuid.js set UUID IN OUT    write IN to OUT with its LC_UUID set to UUID
'use strict';
const fs = require('node:fs');
const crypto = require('node:crypto');

const { loadCommands } = require('./macho');

// Offsets of what the signature depends on: the UUID's 16 bytes, the LC_CODE_SIGNATURE command,
// the __LINKEDIT segment command, and where the signature starts (the file's end when unsigned).
function layout(bytes, file) {
  let commands;
  try {
    commands = loadCommands(bytes);
  } catch (error) {
    throw new Error(`${file}: ${error.message}`);
  }
  const found = { codeEnd: bytes.length };
  if (commands.uuid) found.uuid = commands.uuid.offset;
  if (commands.signature) {
    found.signatureCommand = commands.signature.command;
    found.codeEnd = commands.signature.dataoff;
  }
  if (commands.linkedit) found.linkeditCommand = commands.linkedit.command;
  if (found.codeEnd > bytes.length || found.codeEnd < commands.commandsEnd) {
    throw new Error(`${file}: the code signature's offset ${found.codeEnd} does not fit the file`);
  }
  return found;
}

// The bytes a later signature does not change, with the fields it rewrites set to zero.
function unsignedBytes(bytes, file = 'file') {
  const at = layout(bytes, file);
  const copy = Buffer.from(bytes.subarray(0, at.codeEnd));
  if (at.signatureCommand !== undefined) copy.fill(0, at.signatureCommand + 12, at.signatureCommand + 16);
  if (at.linkeditCommand !== undefined) {
    copy.fill(0, at.linkeditCommand + 32, at.linkeditCommand + 40); // vmsize
    copy.fill(0, at.linkeditCommand + 48, at.linkeditCommand + 56); // filesize
  }
  return { copy, at };
}

function derive(bytes, file = 'file') {
  const { copy, at } = unsignedBytes(bytes, file);
  if (at.uuid === undefined) throw new Error(`${file}: no LC_UUID`);
  copy.fill(0, at.uuid, at.uuid + 16);
  return crypto.createHash('sha256').update(copy).digest().subarray(0, 16).toString('hex').toUpperCase();
}

function main(argv) {
  const [mode, ...args] = argv.slice(2);
  try {
    if (mode === 'derive' && args.length === 1) {
      process.stdout.write(`${derive(fs.readFileSync(args[0]), args[0])}\n`);
      return 0;
    }
    if (mode === 'set' && args.length === 3 && /^[0-9A-Fa-f]{32}$/.test(args[0])) {
      const bytes = fs.readFileSync(args[1]);
      const { uuid } = layout(bytes, args[1]);
      if (uuid === undefined) throw new Error(`${args[1]}: no LC_UUID`);
      Buffer.from(args[0], 'hex').copy(bytes, uuid);
      fs.writeFileSync(args[2], bytes, { mode: fs.statSync(args[1]).mode });
      return 0;
    }
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    return 1;
  }
  process.stderr.write('usage: macho-uuid.js derive FILE | macho-uuid.js set UUID IN OUT\n');
  return 2;
}

if (require.main === module) process.exitCode = main(process.argv);
module.exports = { derive, unsignedBytes };
