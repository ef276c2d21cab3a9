'use strict';
// The processor a Windows DLL is built for, from the machine field of its PE file header: a
// 32-bit or ARM64 client cannot be mapped into an x64 process, and Windows says only that the
// file is not a valid image.
const fs = require('node:fs');

const MACHINES = new Map([
  [0x014c, 'x86 (32-bit)'],
  [0x8664, 'x64'],
  [0xaa64, 'ARM64'],
  [0x01c4, 'ARM (32-bit)'],
  [0x0200, 'Itanium'],
]);
const X64 = 0x8664;
const HEADER_BYTES = 4096;

/** The machine field of a PE file's bytes, or null when they hold no PE header. */
function machineOf(bytes) {
  if (bytes.length < 0x40 || bytes.readUInt16LE(0) !== 0x5a4d) return null;  // "MZ"
  const pe = bytes.readUInt32LE(0x3c);
  if (pe + 6 > bytes.length || bytes.readUInt32LE(pe) !== 0x00004550) return null;  // "PE\0\0"
  return bytes.readUInt16LE(pe + 4);
}

/** The machine field of a file's PE header, or null when it cannot be read or holds none. */
function machineOfFile(file) {
  let handle;
  try {
    handle = fs.openSync(file, 'r');
    const bytes = Buffer.alloc(HEADER_BYTES);
    const read = fs.readSync(handle, bytes, 0, HEADER_BYTES, 0);
    return machineOf(bytes.subarray(0, read));
  } catch {
    return null;
  } finally {
    if (handle !== undefined) fs.closeSync(handle);
  }
}

function machineName(machine) {
  return MACHINES.get(machine) || `an unknown processor (machine 0x${machine.toString(16)})`;
}

module.exports = {machineOf, machineOfFile, machineName, X64};
