#!/usr/bin/env node
'use strict';
// A stand-in for the npm registry a team publishes to, serving the given package tarballs and
// nothing else, on 127.0.0.1: `npm install` against it resolves the packages, and the optional
// dependency by its os and cpu, exactly as it would against a real registry.
//
//   node tools/npm-registry.js --port-file FILE TARBALL...
//
// Writes the registry's URL to FILE once it listens, and serves until it is stopped (SIGTERM).
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');

/** package/package.json of a tarball as npm pack writes it. */
function manifestOf(tarball) {
  const data = zlib.gunzipSync(fs.readFileSync(tarball));
  for (let at = 0; at + 512 <= data.length;) {
    const header = data.subarray(at, at + 512);
    if (header.every((byte) => byte === 0)) break;
    const name = header.toString('utf8', 0, 100).replace(/\0.*$/s, '');
    const size = parseInt(header.toString('latin1', 124, 136).replace(/\0.*$/, '').trim() || '0', 8);
    if (name === 'package/package.json') {
      return JSON.parse(data.subarray(at + 512, at + 512 + size).toString('utf8'));
    }
    at += 512 + Math.ceil(size / 512) * 512;
  }
  throw new Error(`${tarball} holds no package/package.json`);
}

function main(argv) {
  if (argv[0] !== '--port-file' || argv.length < 3) {
    console.error('usage: node tools/npm-registry.js --port-file FILE TARBALL...');
    process.exit(2);
  }
  const portFile = argv[1];
  const packages = new Map();
  const files = new Map();
  for (const tarball of argv.slice(2)) {
    const bytes = fs.readFileSync(tarball);
    const manifest = manifestOf(tarball);
    const file = path.basename(tarball);
    files.set(file, bytes);
    const entry = packages.get(manifest.name) || {name: manifest.name, 'dist-tags': {}, versions: {}};
    entry.versions[manifest.version] = {
      ...manifest,
      _id: `${manifest.name}@${manifest.version}`,
      dist: {
        tarball: `/-/${file}`,
        shasum: crypto.createHash('sha1').update(bytes).digest('hex'),
        integrity: `sha512-${crypto.createHash('sha512').update(bytes).digest('base64')}`,
      },
    };
    entry['dist-tags'].latest = manifest.version;
    packages.set(manifest.name, entry);
  }
  let base = '';
  const server = http.createServer((request, response) => {
    const url = decodeURIComponent(new URL(request.url, base).pathname);
    const name = url.slice(1);
    if (url.startsWith('/-/') && files.has(url.slice(3))) {
      response.writeHead(200, {'content-type': 'application/octet-stream'});
      response.end(files.get(url.slice(3)));
    } else if (packages.has(name)) {
      const entry = packages.get(name);
      const versions = Object.fromEntries(Object.entries(entry.versions).map(([version, manifest]) =>
        [version, {...manifest, dist: {...manifest.dist, tarball: base + manifest.dist.tarball}}]));
      response.writeHead(200, {'content-type': 'application/json'});
      response.end(JSON.stringify({...entry, _id: name, versions}));
    } else {
      response.writeHead(404, {'content-type': 'application/json'});
      response.end('{"error":"not found"}');
    }
  });
  server.listen(0, '127.0.0.1', () => {
    base = `http://127.0.0.1:${server.address().port}`;
    fs.writeFileSync(portFile, `${base}/\n`);
  });
  process.on('SIGTERM', () => server.close(() => process.exit(0)));
}

main(process.argv.slice(2));
