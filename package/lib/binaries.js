'use strict';
// Where the Windows binaries are: the platform package @fennorworks/orloclient-native-win32-x64,
// which npm installs beside this one as an optional dependency on Windows x64 only (its manifest
// says os win32, cpu x64), so that this package itself installs everywhere.
const path = require('node:path');
const {codedError} = require('./errors');

const PLATFORM = 'win32-x64';
const PLATFORM_PACKAGE = '@fennorworks/orloclient-native-win32-x64';
const {version: PACKAGE_VERSION} = require('../package.json');

// An application packed into an asar archive runs this file from inside app.asar, but Windows
// loads DLLs and starts programs only from real folders: the packer's asarUnpack option puts the
// platform package into app.asar.unpacked beside the archive, and that is where it is used.
function outsideAsar(file) {
  return file.replace(/([\\/])app\.asar(?=[\\/]|$)/i, '$1app.asar.unpacked');
}

const packageDir = outsideAsar(path.resolve(__dirname, '..'));

// The installed platform package's folder and version, or where npm would have put it (beside this
// package) with version null when it is not installed.
function locate() {
  try {
    const manifest = require.resolve(`${PLATFORM_PACKAGE}/package.json`);
    return {dir: outsideAsar(path.dirname(manifest)), version: require(manifest).version};
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    return {dir: path.join(packageDir, '..', PLATFORM_PACKAGE.split('/')[1]), version: null};
  }
}

const binaries = locate();

function checkPlatform() {
  const here = `${process.platform}-${process.arch}`;
  if (here !== PLATFORM) {
    throw codedError(Error, 'ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM',
        `@fennorworks/orloclient-native runs only on Windows x64 (${PLATFORM}); this process is ${here}`);
  }
}

// The binaries come in the platform package, which npm installs only where its os and cpu match,
// at the version this package names exactly.
function checkPlatformPackage() {
  if (binaries.version === null) {
    throw codedError(Error, 'ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISSING',
        `${PLATFORM_PACKAGE}, which holds the Windows x64 binaries, is not installed (looked for ` +
        `${binaries.dir}). npm installs it with @fennorworks/orloclient-native on Windows x64; it ` +
        'skips it on other machines and with --omit=optional. To install for Windows elsewhere ' +
        '(an application packed on another machine), run npm install --os=win32 --cpu=x64');
  }
  if (binaries.version !== PACKAGE_VERSION) {
    throw codedError(Error, 'ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISMATCH',
        `${PLATFORM_PACKAGE} ${binaries.version} is installed, but @fennorworks/orloclient-native ` +
        `${PACKAGE_VERSION} needs the same version (${binaries.dir}): install both anew`);
  }
}

/** Throws unless this process can use the Windows binaries: Windows x64, platform package in place. */
function checkBinaries() {
  checkPlatform();
  checkPlatformPackage();
}

module.exports = {
  checkPlatform,
  checkPlatformPackage,
  checkBinaries,
  PLATFORM,
  PLATFORM_PACKAGE,
  PACKAGE_VERSION,
  packageDir,
  binariesDir: binaries.dir,
  binariesVersion: binaries.version,
  outsideAsar,
};
