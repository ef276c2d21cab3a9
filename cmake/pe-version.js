'use strict';
// The version resource (VERSIONINFO) of a Windows file, read from its bytes the way Windows'
// version functions read it: the resource directory to the one RT_VERSION entry, then the
// VS_VERSIONINFO tree (fixed file info, string tables, translations). A module for test scripts and
// a command for ctest and release/verify-bundle:
//
//   node cmake/pe-version.js FILE                          print the resource as JSON
//   node cmake/pe-version.js --expect NAME=VALUE... FILE   check it
//
// NAME is a string of the US English / Unicode table (040904B0: CompanyName, FileVersion, ...) or
// one of the fixed fields FILEVERSION and PRODUCTVERSION (four numbers joined by dots) and FILETYPE
// (APP or DLL). Exits 1 naming every value that differs (or a file without a version resource), 2 on
// a usage error.
const fs = require('node:fs');

const RT_VERSION = 16;
const FIXED_SIGNATURE = 0xfeef04bd;
const FILE_TYPES = { 1: 'APP', 2: 'DLL' };

class VersionError extends Error {}

function need(bytes, offset, length, what) {
  if (offset < 0 || length < 0 || offset + length > bytes.length) {
    throw new VersionError(`${what} lies outside the file (offset ${offset}, ${length} bytes)`);
  }
}

// File offset of a relative virtual address, through the section table.
function sectionMapper(bytes) {
  need(bytes, 0, 0x40, 'the DOS header');
  if (bytes.toString('latin1', 0, 2) !== 'MZ') throw new VersionError('not a PE file (no MZ header)');
  const pe = bytes.readUInt32LE(0x3c);
  need(bytes, pe, 24, 'the PE header');
  if (bytes.readUInt32LE(pe) !== 0x4550) throw new VersionError('not a PE file (no PE signature)');
  const sectionCount = bytes.readUInt16LE(pe + 6);
  const optionalSize = bytes.readUInt16LE(pe + 20);
  const optional = pe + 24;
  need(bytes, optional, optionalSize, 'the optional header');
  const magic = bytes.readUInt16LE(optional);
  const directories = magic === 0x20b ? optional + 112 : magic === 0x10b ? optional + 96 : -1;
  if (directories < 0) throw new VersionError(`unknown optional header magic 0x${magic.toString(16)}`);
  const directoryCount = bytes.readUInt32LE(directories - 4);
  const sections = [];
  const table = optional + optionalSize;
  need(bytes, table, sectionCount * 40, 'the section table');
  for (let i = 0; i < sectionCount; i++) {
    const s = table + i * 40;
    sections.push({
      rva: bytes.readUInt32LE(s + 12),
      size: Math.max(bytes.readUInt32LE(s + 8), bytes.readUInt32LE(s + 16)),
      raw: bytes.readUInt32LE(s + 20),
      rawSize: bytes.readUInt32LE(s + 16),
    });
  }
  const resource = directoryCount > 2
    ? { rva: bytes.readUInt32LE(directories + 16), size: bytes.readUInt32LE(directories + 20) }
    : { rva: 0, size: 0 };
  const offsetOf = (rva, length, what) => {
    const s = sections.find((x) => rva >= x.rva && rva + length <= x.rva + x.rawSize);
    if (!s) throw new VersionError(`${what} (RVA 0x${rva.toString(16)}) lies in no section`);
    const offset = s.raw + rva - s.rva;
    need(bytes, offset, length, what);
    return offset;
  };
  return { resource, offsetOf };
}

// Every RT_VERSION leaf of the resource tree: { language, bytes }.
function versionResources(bytes) {
  const { resource, offsetOf } = sectionMapper(bytes);
  if (!resource.rva) throw new VersionError('the file has no resources');
  const base = offsetOf(resource.rva, 16, 'the resource directory');
  const entries = (offset) => {
    need(bytes, base + offset, 16, 'a resource directory');
    const count = bytes.readUInt16LE(base + offset + 12) + bytes.readUInt16LE(base + offset + 14);
    need(bytes, base + offset + 16, count * 8, 'a resource directory');
    const list = [];
    for (let i = 0; i < count; i++) {
      const e = base + offset + 16 + i * 8;
      const name = bytes.readUInt32LE(e);
      const target = bytes.readUInt32LE(e + 4);
      list.push({ id: name & 0x80000000 ? null : name, directory: (target & 0x80000000) !== 0, offset: target & 0x7fffffff });
    }
    return list;
  };
  const found = [];
  for (const type of entries(0)) {
    if (type.id !== RT_VERSION || !type.directory) continue;
    for (const name of entries(type.offset).filter((e) => e.directory)) {
      for (const language of entries(name.offset).filter((e) => !e.directory)) {
        need(bytes, base + language.offset, 16, 'a resource data entry');
        const rva = bytes.readUInt32LE(base + language.offset);
        const size = bytes.readUInt32LE(base + language.offset + 4);
        found.push({ language: language.id, bytes: bytes.subarray(offsetOf(rva, size, 'the version resource')).subarray(0, size) });
      }
    }
  }
  return found;
}

// One node of the VS_VERSIONINFO tree: { key, type, value, children }.
function parseNode(data, offset) {
  need(data, offset, 6, 'a version resource node');
  const length = data.readUInt16LE(offset);
  const valueLength = data.readUInt16LE(offset + 2);
  const type = data.readUInt16LE(offset + 4);
  const end = offset + length;
  if (length < 6 || end > data.length) throw new VersionError(`a version resource node has a bad length (${length})`);
  let at = offset + 6;
  let key = '';
  for (; at + 1 < end; at += 2) {
    const unit = data.readUInt16LE(at);
    if (unit === 0) break;
    key += String.fromCharCode(unit);
  }
  at = (at + 2 + 3) & ~3;
  // Text values count characters (with their NUL), binary ones bytes.
  const valueBytes = type === 1 ? valueLength * 2 : valueLength;
  if (at + valueBytes > end) throw new VersionError(`the value of "${key}" runs past its node`);
  const value = data.subarray(at, at + valueBytes);
  at = (at + valueBytes + 3) & ~3;
  const children = [];
  while (at + 6 <= end) {
    const child = parseNode(data, at);
    children.push(child.node);
    if (child.next <= at) break;
    at = (child.next + 3) & ~3;
  }
  return { node: { key, type, value, children }, next: end };
}

function text(value) {
  return value.toString('utf16le').replace(/\0.*$/s, '');
}

// { language, fixed: {FILEVERSION, PRODUCTVERSION, FILETYPE, ...}, strings: {table: {name: value}},
//   translations: [[language, codePage], ...] }
function readVersion(bytes) {
  const resources = versionResources(bytes);
  if (resources.length === 0) throw new VersionError('the file has no version resource');
  if (resources.length > 1) throw new VersionError(`the file has ${resources.length} version resources`);
  const { node: root } = parseNode(resources[0].bytes, 0);
  if (root.key !== 'VS_VERSION_INFO') throw new VersionError(`the version resource's key is "${root.key}"`);
  if (root.value.length !== 52 || root.value.readUInt32LE(0) !== FIXED_SIGNATURE) {
    throw new VersionError('the version resource has no VS_FIXEDFILEINFO');
  }
  const word = (i) => root.value.readUInt32LE(i);
  const numbers = (ms, ls) => [ms >>> 16, ms & 0xffff, ls >>> 16, ls & 0xffff].join('.');
  const fixed = {
    FILEVERSION: numbers(word(8), word(12)),
    PRODUCTVERSION: numbers(word(16), word(20)),
    FILEFLAGS: word(28) & word(24),
    FILETYPE: FILE_TYPES[word(36)] || String(word(36)),
    FILEDATE: numbers(word(44), word(48)),
  };
  const strings = {};
  const translations = [];
  for (const block of root.children) {
    if (block.key === 'StringFileInfo') {
      for (const table of block.children) {
        strings[table.key] = {};
        for (const entry of table.children) strings[table.key][entry.key] = text(entry.value);
      }
    } else if (block.key === 'VarFileInfo') {
      for (const variable of block.children.filter((v) => v.key === 'Translation')) {
        for (let i = 0; i + 4 <= variable.value.length; i += 4) {
          translations.push([variable.value.readUInt16LE(i), variable.value.readUInt16LE(i + 2)]);
        }
      }
    }
  }
  return { language: resources[0].language, fixed, strings, translations };
}

// The differences between a file's resource and NAME=VALUE expectations, one text each.
function differences(version, expected) {
  const table = version.strings['040904B0'] || {};
  const problems = [];
  for (const [name, want] of Object.entries(expected)) {
    const have = name in version.fixed ? String(version.fixed[name]) : table[name];
    if (have !== want) problems.push(`${name} is ${have === undefined ? 'missing' : `"${have}"`}, expected "${want}"`);
  }
  return problems;
}

function main(argv) {
  const args = argv.slice(2);
  const expected = {};
  while (args[0] === '--expect' && args.length >= 2) {
    const match = /^([A-Za-z]+)=(.*)$/s.exec(args[1]);
    if (!match) break;
    expected[match[1]] = match[2];
    args.splice(0, 2);
  }
  if (args.length !== 1 || args[0].startsWith('-')) {
    process.stderr.write('usage: node cmake/pe-version.js [--expect NAME=VALUE]... FILE\n');
    return 2;
  }
  const file = args[0];
  let version;
  try {
    version = readVersion(fs.readFileSync(file));
  } catch (error) {
    if (!(error instanceof VersionError) && error.code !== 'ENOENT') throw error;
    process.stderr.write(`${file}: ${error.message}\n`);
    return 1;
  }
  if (Object.keys(expected).length === 0) {
    process.stdout.write(`${JSON.stringify(version, null, 2)}\n`);
    return 0;
  }
  const problems = differences(version, expected);
  if (problems.length) {
    for (const problem of problems) process.stderr.write(`${file}: version resource: ${problem}\n`);
    return 1;
  }
  process.stdout.write(`${file}: version resource ${Object.entries(expected).map(([k, v]) => `${k} "${v}"`).join(', ')}\n`);
  return 0;
}

if (require.main === module) process.exitCode = main(process.argv);
module.exports = { readVersion, differences, VersionError };
