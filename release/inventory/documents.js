'use strict';
// The two documents a release engineer hands over with the files: the third-party notices (what each
// file contains, with every licence text as its package installed it) and the CycloneDX 1.6 bill of
// materials. Both depend only on their inputs: no clock, no random number; the serial number is
// derived from the document's own content.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {execFileSync} = require('node:child_process');
const {InventoryError} = require('./inventory');

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

function debianRelease() {
  const text = fs.readFileSync('/etc/os-release', 'utf8');
  const id = /^ID=(.*)$/m.exec(text);
  const version = /^VERSION_ID="?([^"\n]*)"?$/m.exec(text);
  return `${id ? id[1] : 'debian'}-${version ? version[1] : 'unknown'}`;
}

const debCache = new Map();
function debPackage(name) {
  if (!debCache.has(name)) {
    let fields;
    try {
      fields = execFileSync('dpkg-query', ['-W', '-f', '${Version}\t${Architecture}', name], {encoding: 'utf8'}).split('\t');
    } catch (error) {
      throw new InventoryError(`Debian package ${name} is not installed: ${error.message}`);
    }
    const [version, arch] = fields;
    const distro = debianRelease();
    debCache.set(name, {
      version, arch,
      purl: `pkg:deb/${distro.split('-')[0]}/${name}@${encodeURIComponent(version)}?arch=${arch}&distro=${distro}`,
      licenseText: `/usr/share/doc/${name}/copyright`,
      from: `Debian package ${name}`,
    });
  }
  return debCache.get(name);
}

function npmPurl(name, version, subpath) {
  const encoded = name.startsWith('@') ? `%40${name.slice(1)}` : name;
  return `pkg:npm/${encoded}@${encodeURIComponent(version)}${subpath ? `#${subpath}` : ''}`;
}

function npmPackage(sourceDir, name) {
  const folder = path.join(sourceDir, 'node_modules', name);
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
  return {folder, version: manifest.version, license: manifest.license, from: `npm package ${name}`};
}

// "#define NAME value" in a file of the component's package; "llvm" turns 190100 into 19.1.0.
function definedVersion(folder, definition) {
  const text = fs.readFileSync(path.join(folder, definition.file), 'utf8');
  const match = new RegExp(`#\\s*define\\s+${definition.define}\\s+"?([^"\\s]+)"?`).exec(text);
  if (!match) throw new InventoryError(`${definition.file} defines no ${definition.define}`);
  if (definition.format === 'llvm') {
    const n = Number(match[1]);
    return `${Math.floor(n / 10000)}.${Math.floor(n / 100) % 100}.${n % 100}`;
  }
  return match[1];
}

// Everything the documents say about one component: name, version, licence, package URL, where its
// licence text is.
function describe(entry, sourceDir) {
  const {component} = entry;
  const match = component.match;
  if (match.deb) {
    const deb = debPackage(match.deb);
    return {id: component.id, name: component.name, description: component.description, contained: component.contained,
      license: component.license, version: deb.version, purl: deb.purl, licenseText: deb.licenseText,
      from: [...entry.origins].sort().join(' and ')};
  }
  const npm = npmPackage(sourceDir, match.npm);
  const subpath = component.subpath || '';
  return {
    id: component.id, name: component.name, description: component.description, contained: component.contained,
    license: component.license,
    version: component.version ? definedVersion(npm.folder, component.version) : npm.version,
    purl: npmPurl(match.npm, npm.version, subpath),
    from: `${npm.from} ${npm.version}${subpath ? `, ${subpath}/` : ''}`,
    licenseText: component.licenseFile ? path.join(npm.folder, component.licenseFile) : null,
    // As the notices name it: inside the checkout, whichever folder that is.
    licenseShown: component.licenseFile ? path.posix.join('node_modules', match.npm, component.licenseFile) : null,
  };
}

// Evidence paths as any machine would write them: node_modules and zig's cache relative, Debian's
// files absolute.
function evidencePath(file, sourceDir) {
  const relative = path.relative(sourceDir, file);
  if (relative.startsWith('node_modules/')) return relative;
  const zig = /zig-cache[^/]*\/o\/[0-9a-f]+\/([^/]+)$/.exec(file);
  if (zig) return `zig cache: ${zig[1]}`;
  return file;
}

// binaries: [{path (in the bundle), inventory (deriveTarget's result)}]
// files: every file of the bundle the bill lists, path -> absolute file (binaries included).
function collect(binaries, sourceDir) {
  return binaries.map(({path: where, inventory}) => ({
    path: where,
    components: inventory.components.map((entry) => ({
      ...describe(entry, sourceDir),
      evidence: [...entry.evidence].map((file) => evidencePath(file, sourceDir)).sort(),
    })).sort((a, b) => (a.contained === b.contained ? compare(a.name, b.name) : a.contained ? -1 : 1)),
  })).sort((a, b) => compare(a.path, b.path));
}

// An order that depends on nothing but the two strings (no locale).
function compare(a, b) {
  const [x, y] = [a.toLowerCase(), b.toLowerCase()];
  return x < y ? -1 : x > y ? 1 : a < b ? -1 : a > b ? 1 : 0;
}

function notices({title, described}) {
  const texts = new Map(); // real path of a licence text -> its label
  const label = (file, shown) => {
    const real = fs.realpathSync(file);
    if (!texts.has(real)) texts.set(real, {n: texts.size + 1, shown: shown || file});
    return `[${texts.get(real).n}]`;
  };
  const lines = [
    `THIRD-PARTY NOTICES: ${title}`,
    '',
    'Besides our own code, the files below contain the outside components listed under each, as the',
    'build linked and compiled them: every component comes from the package named, in the version given,',
    'under the licence whose full text, as that package installed it, is quoted at the end under the',
    'number shown. The bill of materials (sbom.cdx.json, CycloneDX 1.6) says the same with package URLs',
    'and the files\' SHA-256 sums.',
    '',
  ];
  for (const file of described) {
    lines.push(file.path);
    const contained = file.components.filter((c) => c.contained);
    const interfaces = file.components.filter((c) => !c.contained);
    if (!contained.length) lines.push('  (no outside component)');
    for (const c of contained) {
      const text = c.licenseText ? ` ${label(c.licenseText, c.licenseShown)}` : '';
      lines.push(`  - ${c.name} ${c.version}: ${c.license}${text}`);
      lines.push(`    ${c.description}; from ${c.from}`);
    }
    if (interfaces.length) {
      lines.push(`  compiled against, without code of its own in the file: ${interfaces.map((c) =>
        `${c.name} (${c.license}; ${c.from})`).join('; ')}`);
    }
    lines.push('');
  }
  lines.push('LICENCE TEXTS', '');
  for (const [real, {n, shown}] of texts) {
    lines.push(`===== [${n}] ${shown} =====`, '');
    lines.push(fs.readFileSync(real, 'utf8').replace(/\s+$/, ''), '');
  }
  return `${lines.join('\n')}\n`;
}

const SERIAL_NAMESPACE = '6f1c2e8a-4b7d-5e21-9a3c-0d5b8e7f4a12';

// A name-based (version 5) UUID of the document's content.
function uuidFor(content) {
  const namespace = Buffer.from(SERIAL_NAMESPACE.replace(/-/g, ''), 'hex');
  const hash = crypto.createHash('sha1').update(namespace).update(content).digest();
  hash[6] = (hash[6] & 0x0f) | 0x50;
  hash[8] = (hash[8] & 0x3f) | 0x80;
  const hex = hash.subarray(0, 16).toString('hex');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function fileType(where) {
  if (/\.(dll|node|so|dylib)$/.test(where)) return 'library';
  return 'file';
}

// tools: [{name, version, purl, description}]
function cyclonedx({name, version, date, described, files, tools, applications}) {
  const byPath = new Map(described.map((file) => [file.path, file]));
  const components = [...files.keys()].sort().map((where) => {
    const file = byPath.get(where);
    const component = {
      type: applications.has(where) ? 'application' : fileType(where),
      'bom-ref': where,
      name: where,
      version,
      hashes: [{alg: 'SHA-256', content: sha256(files.get(where))}],
    };
    if (file) {
      component.components = file.components.map((c) => ({
        type: 'library',
        'bom-ref': `${where}#${c.id}`,
        name: c.name,
        version: c.version,
        description: c.description,
        scope: c.contained ? 'required' : 'excluded',
        licenses: [{expression: c.license}],
        purl: c.purl,
        properties: [
          {name: 'fennorworks:source', value: c.from},
          {name: 'fennorworks:contained', value: c.contained ? 'linked or compiled into the file' :
            'declarations compiled against; no code of their own in the file'},
        ],
        evidence: {occurrences: c.evidence.map((location) => ({location}))},
      }));
    }
    return component;
  });
  const bom = {
    $schema: 'http://cyclonedx.org/schema/bom-1.6.schema.json',
    bomFormat: 'CycloneDX',
    specVersion: '1.6',
    serialNumber: '',
    version: 1,
    metadata: {
      timestamp: date,
      lifecycles: [{phase: 'build'}],
      tools: {components: tools.map((tool) => ({type: 'application', ...tool}))},
      component: {type: 'application', 'bom-ref': 'product', name, version},
    },
    components,
    dependencies: [{ref: 'product', dependsOn: components.map((c) => c['bom-ref'])}],
  };
  const withoutSerial = JSON.stringify({...bom, serialNumber: undefined});
  bom.serialNumber = `urn:uuid:${uuidFor(withoutSerial)}`;
  return `${JSON.stringify(bom, null, 2)}\n`;
}

// The same bill with the sums of the files as they are now (a file re-signed after the build, its
// code unchanged), and the serial number that goes with the new content. The files must be the
// ones the bill lists.
function rehash(bomText, files) {
  const bom = JSON.parse(bomText);
  const listed = bom.components.map((c) => c.name).sort();
  const present = [...files.keys()].sort();
  if (JSON.stringify(listed) !== JSON.stringify(present)) {
    throw new InventoryError(`the bill lists ${listed.join(', ')}; the folder holds ${present.join(', ')}`);
  }
  for (const component of bom.components) {
    component.hashes = [{alg: 'SHA-256', content: sha256(files.get(component.name))}];
  }
  const withoutSerial = JSON.stringify({...bom, serialNumber: undefined});
  bom.serialNumber = `urn:uuid:${uuidFor(withoutSerial)}`;
  return `${JSON.stringify(bom, null, 2)}\n`;
}

function debTool(packageName, description) {
  const deb = debPackage(packageName);
  return {name: packageName, version: deb.version, purl: deb.purl, description};
}

function npmTool(sourceDir, packageName, description) {
  const npm = npmPackage(sourceDir, packageName);
  return {name: packageName, version: npm.version, purl: npmPurl(packageName, npm.version), description};
}

module.exports = {collect, notices, cyclonedx, rehash, debTool, npmTool, sha256, uuidFor, describe};
