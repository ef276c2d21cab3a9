'use strict';
// The load commands of a thin little-endian 64-bit Mach-O file that the release reads and writes:
// LC_UUID, LC_CODE_SIGNATURE and the __LINKEDIT segment, each with where it stands in the file. One
// walk of the commands for the UUID's derivation, the signature check and the hand-off, so that
// they never disagree on what a file holds.
const MH_MAGIC_64 = 0xfeedfacf;
const LC_SEGMENT_64 = 0x19;
const LC_UUID = 0x1b;
const LC_CODE_SIGNATURE = 0x1d;

class MachOError extends Error {}

// {commandsEnd, uuid: {offset, value} | null, signature: {command, dataoff, datasize} | null,
//  linkedit: {command, fileoff, filesize} | null}, where offset and command are file offsets (of
// the UUID's 16 bytes, of a load command). Throws MachOError for a file whose header or load
// commands do not hold together.
function loadCommands(bytes) {
  const magic = bytes.length >= 4 ? bytes.readUInt32LE(0) : 0;
  if (magic !== MH_MAGIC_64) {
    throw new MachOError(`not a thin little-endian 64-bit Mach-O file (magic 0x${magic.toString(16)})`);
  }
  if (bytes.length < 32) throw new MachOError('the Mach-O header lies outside the file');
  const ncmds = bytes.readUInt32LE(16);
  const commandsEnd = 32 + bytes.readUInt32LE(20);
  if (commandsEnd > bytes.length) throw new MachOError('the load commands lie outside the file');
  const found = { commandsEnd, uuid: null, signature: null, linkedit: null };
  let offset = 32;
  for (let i = 0; i < ncmds; i++) {
    if (offset + 8 > commandsEnd) throw new MachOError(`load command ${i} lies outside the load commands`);
    const cmd = bytes.readUInt32LE(offset);
    const cmdsize = bytes.readUInt32LE(offset + 4);
    if (cmdsize < 8 || offset + cmdsize > commandsEnd) {
      throw new MachOError(`load command ${i} has a bad size (${cmdsize})`);
    }
    if (cmd === LC_UUID && cmdsize >= 24) {
      found.uuid = { offset: offset + 8, value: bytes.subarray(offset + 8, offset + 24).toString('hex').toUpperCase() };
    } else if (cmd === LC_CODE_SIGNATURE && cmdsize >= 16) {
      if (found.signature) throw new MachOError('more than one LC_CODE_SIGNATURE');
      found.signature = {
        command: offset,
        dataoff: bytes.readUInt32LE(offset + 8),
        datasize: bytes.readUInt32LE(offset + 12),
      };
    } else if (cmd === LC_SEGMENT_64 && cmdsize >= 72 &&
               bytes.subarray(offset + 8, offset + 24).toString('latin1').replace(/\0.*$/s, '') === '__LINKEDIT') {
      found.linkedit = {
        command: offset,
        fileoff: Number(bytes.readBigUInt64LE(offset + 40)),
        filesize: Number(bytes.readBigUInt64LE(offset + 48)),
      };
    }
    offset += cmdsize;
  }
  return found;
}

module.exports = { loadCommands, MachOError, MH_MAGIC_64 };
