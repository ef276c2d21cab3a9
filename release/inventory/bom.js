#!/usr/bin/env node
// Writes the third-party notices and the CycloneDX bill of materials of a folder about to be handed
// out (the release bundle, the npm package's staging folder).
//
//   bom.js --root DIR --name NAME --version VERSION --date ISO-TIME
//          --binary PATH=BUILD-DIR:TARGET ...   a file of DIR and the build target it was made from
//          [--application PATH ...]           a file that is a program (the rest are libraries or files)
//          [--exclude PATH ...]               files of DIR the bill leaves out (SHA256SUMS)
//          [--tool-deb PACKAGE ...] [--tool-npm PACKAGE ...]   what built the files
//          --notices PATH --sbom PATH          where in DIR the two documents go
//          [--source DIR]                      the checkout (default: this one)
//
//   bom.js --rehash --root DIR --sbom PATH [--exclude PATH ...]
//          the sums of an existing bill brought up to date (a file re-signed since, same code)
//
// The notices are written first, so the bill lists them with their sum. Exit 1 with a message when
// an input of a build matches no known component, or a binary is not the file its build made
// (after stripping and signing it cannot be compared, so --binary PATH=...:TARGET~ skips that).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {deriveTarget, loadCatalog, InventoryError} = require('./inventory');
const documents = require('./documents');

function parse(argv) {
  const options = {binary: [], application: [], exclude: [], toolDeb: [], toolNpm: []};
  const lists = {'--binary': 'binary', '--application': 'application', '--exclude': 'exclude',
    '--tool-deb': 'toolDeb', '--tool-npm': 'toolNpm'};
  const single = {'--root': 'root', '--name': 'name', '--version': 'version', '--date': 'date',
    '--notices': 'notices', '--sbom': 'sbom', '--source': 'source'};
  if (argv[0] === '--rehash') {
    options.rehash = true;
    argv = argv.slice(1);
  }
  for (let i = 0; i < argv.length; i += 2) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new InventoryError(`${flag} needs a value`);
    if (lists[flag]) options[lists[flag]].push(value);
    else if (single[flag]) options[single[flag]] = value;
    else throw new InventoryError(`unknown argument ${flag}`);
  }
  for (const required of options.rehash ? ['root', 'sbom'] : ['root', 'name', 'version', 'date', 'notices', 'sbom']) {
    if (!options[required]) throw new InventoryError(`--${required} is missing`);
  }
  return options;
}

function allFiles(root) {
  const files = new Map();
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) files.set(path.relative(root, full).split(path.sep).join('/'), full);
    }
  };
  walk(root);
  return files;
}

function main() {
  const options = parse(process.argv.slice(2));
  const sourceDir = path.resolve(options.source || path.join(__dirname, '..', '..'));
  const root = path.resolve(options.root);
  if (options.rehash) {
    const files = allFiles(root);
    for (const left of [options.sbom, ...options.exclude]) files.delete(left);
    const bill = path.join(root, options.sbom);
    fs.writeFileSync(bill, documents.rehash(fs.readFileSync(bill, 'utf8'), files));
    return;
  }
  const catalog = loadCatalog();
  const binaries = options.binary.map((argument) => {
    const match = /^([^=]+)=(.+):([^:~]+)(~?)$/.exec(argument);
    if (!match) throw new InventoryError(`--binary ${argument}: expected PATH=BUILD-DIR:TARGET`);
    const [, where, buildDir, target, changed] = match;
    const inventory = deriveTarget(buildDir, target, {sourceDir, catalog});
    const shipped = path.join(root, where);
    if (!fs.existsSync(shipped)) throw new InventoryError(`${where} is not in ${root}`);
    if (!changed && documents.sha256(shipped) !== documents.sha256(path.resolve(buildDir, inventory.file))) {
      throw new InventoryError(`${where} is not the file ${target} of ${buildDir}: rebuild, or pack what was built`);
    }
    return {path: where, inventory};
  });
  const described = documents.collect(binaries, sourceDir);
  const title = `${options.name} ${options.version}`;
  fs.writeFileSync(path.join(root, options.notices), documents.notices({title, described}));

  const files = allFiles(root);
  for (const left of [options.sbom, ...options.exclude]) files.delete(left);
  const tools = [
    ...options.toolDeb.map((name) => documents.debTool(name)),
    ...options.toolNpm.map((name) => documents.npmTool(sourceDir, name)),
  ];
  fs.writeFileSync(path.join(root, options.sbom), documents.cyclonedx({
    name: options.name, version: options.version, date: options.date, described, files, tools,
    applications: new Set(options.application),
  }));
  for (const file of described) {
    const names = file.components.filter((c) => c.contained).map((c) => `${c.name} ${c.version}`);
    console.log(`${file.path}: ${names.join(', ') || 'no outside component'}`);
  }
}

if (require.main === module) {
  try {
    main();
  } catch (error) {
    console.error(`inventory: ${error instanceof InventoryError ? error.message : error.stack}`);
    process.exit(1);
  }
}

