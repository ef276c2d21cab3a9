'use strict';
// Loading orloclient-addon.node with its client library.
//
// The addon imports Node-API from HostShim.dll, which sits beside it, and the client from
// OrloApi.dll and KestrineAllocator.dll, which live wherever the client is installed. Windows
// resolves an import by name: a module already loaded under that name wins, then the addon's own
// folder, the system folders, the current folder and PATH. A stray OrloApi.dll in the current
// folder (a Downloads folder, a project with an old simulator copy) would therefore win over any
// folder put on PATH. So when the caller names the client (clientLibraryDir, or simulator: true),
// the package's loader module maps both DLLs by full path first, and the addon's imports bind to
// them; afterwards the mapped files are checked. The loader module also keeps the process's record
// of its one client, which every thread and Worker asks.
const fs = require('node:fs');
const path = require('node:path');
const {LibraryNotFoundError, ClientLibraryError} = require('./errors');
const {machineOfFile, machineName, X64} = require('./pe-machine');

const ADDON_FILE = 'orloclient-addon.node';
const HOST_SHIM_FILE = 'HostShim.dll';
const LOADER_FILE = 'orloclient-loader.node';
const CLIENT_LIBRARY_FILES = ['OrloApi.dll', 'KestrineAllocator.dll'];
const HANDLER_FILE = 'orlo-protocolhandler.exe';
const PLATFORM = 'win32-x64';
const SYSTEM_SEARCH = 'the system\'s DLL search';

// Windows' own error numbers for a failed LoadLibraryExW.
const ERROR_MOD_NOT_FOUND = 126;
const ERROR_PROC_NOT_FOUND = 127;
const ERROR_BAD_EXE_FORMAT = 193;

// An application packed into an asar archive runs this file from inside app.asar, but Windows
// loads DLLs and starts programs only from real folders: the packer's asarUnpack option puts
// prebuilds/ and sim/ into app.asar.unpacked beside the archive, and that is where they are used.
function outsideAsar(file) {
  return file.replace(/([\\/])app\.asar(?=[\\/]|$)/i, '$1app.asar.unpacked');
}

const packageDir = outsideAsar(path.resolve(__dirname, '..'));
const prebuildsDir = path.join(packageDir, 'prebuilds', PLATFORM);
const simulatorDir = path.join(packageDir, 'sim');
const addonPath = path.join(prebuildsDir, ADDON_FILE);
const loaderPath = path.join(prebuildsDir, LOADER_FILE);
const protocolHandlerPath = path.join(prebuildsDir, HANDLER_FILE);

const ASAR_HINT = 'An application packed into an asar archive must unpack the package\'s ' +
    'prebuilds/ and sim/ folders (asarUnpack)';

// What this environment has loaded, so that a second load answers with the same exports. Which
// client the process holds is the loader module's record, shared by every environment.
let loaded = null;

function checkPlatform() {
  const here = `${process.platform}-${process.arch}`;
  if (here !== PLATFORM) {
    const error = new Error(`@fennorworks/orloclient-native runs only on Windows x64 (${PLATFORM}); ` +
        `this process is ${here}`);
    error.code = 'ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM';
    throw error;
  }
}

function loadOptions(options) {
  if (options === undefined) options = {};
  if (options === null || typeof options !== 'object') {
    throw new TypeError('load: options must be an object');
  }
  for (const key of Object.keys(options)) {
    if (key !== 'clientLibraryDir' && key !== 'simulator') {
      throw new TypeError(`load: unknown option "${key}"`);
    }
  }
  const {clientLibraryDir, simulator} = options;
  if (simulator !== undefined && typeof simulator !== 'boolean') {
    throw new TypeError('load: simulator must be a boolean');
  }
  if (clientLibraryDir !== undefined &&
      (typeof clientLibraryDir !== 'string' || clientLibraryDir === '')) {
    throw new TypeError('load: clientLibraryDir must be a non-empty string');
  }
  if (simulator && clientLibraryDir !== undefined) {
    throw new TypeError('load: clientLibraryDir and simulator: true exclude each other');
  }
  const dir = simulator ? simulatorDir :
    clientLibraryDir === undefined ? null : path.resolve(clientLibraryDir);
  return {dir, simulator: simulator === true,
    via: simulator ? 'the simulator' : dir === null ? SYSTEM_SEARCH : `clientLibraryDir ${dir}`};
}

function isFile(file) {
  try {
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

function firstMissing(files, dir) {
  return files.find((file) => !isFile(path.join(dir, file)));
}

// The folders Windows searches for the addon's DLLs when no client folder is given, in order.
function systemSearchFolders() {
  const systemRoot = process.env.SystemRoot || 'C:\\Windows';
  const folders = [prebuildsDir, path.join(systemRoot, 'System32'), path.join(systemRoot, 'System'),
    systemRoot, process.cwd()];
  for (const entry of (process.env.PATH || '').split(';')) {
    const folder = entry.trim().replace(/^"(.*)"$/, '$1');
    if (folder) folders.push(folder);
  }
  // Folder names compare without regard to case.
  const seen = new Set();
  return folders.filter((folder) => {
    const key = path.resolve(folder).toLowerCase();
    return !seen.has(key) && seen.add(key);
  });
}

function checkPackageFiles(cause) {
  const missing = firstMissing([ADDON_FILE, HOST_SHIM_FILE, LOADER_FILE], prebuildsDir);
  if (missing) {
    throw new LibraryNotFoundError(missing, [prebuildsDir],
        `The package is incomplete: reinstall it. ${ASAR_HINT}`, cause);
  }
}

function checkClientFiles(dir, simulator, cause) {
  const missing = firstMissing(CLIENT_LIBRARY_FILES, dir);
  if (missing) {
    throw new LibraryNotFoundError(missing, [dir], simulator ?
      `The package's simulator is incomplete: reinstall the package. ${ASAR_HINT}` :
      'clientLibraryDir must be the folder of the installed client\'s OrloApi.dll and ' +
      'KestrineAllocator.dll', cause);
  }
}

function requireLoader() {
  try {
    return require(loaderPath);
  } catch (error) {
    const failed = new Error(`Could not load the package's ${LOADER_FILE}: ` +
        `${String(error.message).split(/\r?\n/)[0]}. Reinstall the package`, {cause: error});
    failed.code = 'ERR_ORLOCLIENT_LOAD_FAILED';
    throw failed;
  }
}

function alreadyLoaded(heldVia, via) {
  return new Error(`${ADDON_FILE} is already loaded with ${heldVia}; a process uses one client ` +
      `library, so it cannot be loaded again with ${via}`);
}

/** The error for a DLL that Windows would not map, or that cannot be this process's. */
function wrongFileError(file, cause, what) {
  const machine = machineOfFile(file);
  if (machine !== null && machine !== X64) {
    return new ClientLibraryError('ERR_ORLOCLIENT_WRONG_ARCHITECTURE',
        `${file} is built for ${machineName(machine)}, but this process is x64: it needs the ` +
        'x64 build of the client', {file, machine: machineName(machine), cause});
  }
  return new ClientLibraryError('ERR_ORLOCLIENT_LOAD_FAILED', `${file} ${what}`, {file, cause});
}

function claimFailure(claim, dir, via) {
  switch (claim.status) {
    case 'other-client':
      return alreadyLoaded(claim.via, via);
    case 'conflict': {
      const expected = path.join(dir, claim.name);
      return new ClientLibraryError('ERR_ORLOCLIENT_CLIENT_CONFLICT',
          `${claim.name} is already mapped in this process from ${claim.file}, so the addon would ` +
          `bind to that file instead of ${expected}; a process can hold one ${claim.name}`,
          {file: claim.file, expected});
    }
    case 'map-failed': {
      const cause = Object.assign(new Error(claim.systemMessage || `Windows error ${claim.error}`),
          {errno: claim.error});
      if (claim.error === ERROR_BAD_EXE_FORMAT) {
        return wrongFileError(claim.file, cause, 'is not a valid x64 DLL: the file is damaged, ' +
            'or is no DLL');
      }
      const why = claim.error === ERROR_MOD_NOT_FOUND ?
        `: a DLL that it imports is missing (looked for in ${dir} and the system folders)` :
        claim.error === ERROR_PROC_NOT_FOUND ? ': a function that it imports is missing' :
        ` (Windows error ${claim.error}: ${cause.message})`;
      return new ClientLibraryError('ERR_ORLOCLIENT_LOAD_FAILED',
          `${claim.file} could not be mapped${why}`, {file: claim.file, cause});
    }
    case 'bad-folder':
      return new TypeError(`load: the client library folder ${dir} is not a usable path ` +
          `(${claim.systemMessage || `Windows error ${claim.error}`})`);
    default:
      return new Error(`internal: the loader module answered ${JSON.stringify(claim)}`);
  }
}

// With the DLLs of a named folder mapped first, the addon must have bound to them and to nothing
// else of the same name (compared as files, whatever the spelling of their paths).
function checkMapped(loader, dir) {
  const other = loader.mappedElsewhere(dir);
  if (other === null) return null;
  const expected = path.join(dir, other.name);
  return new ClientLibraryError('ERR_ORLOCLIENT_CLIENT_CONFLICT',
      `${other.name} from ${other.file} was mapped beside ${expected}, and the addon may have bound ` +
      'to it', {file: other.file, expected});
}

// The loader's own answer names neither the file nor the folders; find out which is missing.
function explainLoadFailure(error, dir, via) {
  if (!error || error.code !== 'ERR_DLOPEN_FAILED') return error;
  checkPackageFiles(error);
  if (dir === null) {
    const folders = systemSearchFolders();
    for (const file of CLIENT_LIBRARY_FILES) {
      const found = folders.map((folder) => path.join(folder, file)).find(isFile);
      if (found === undefined) {
        throw new LibraryNotFoundError(file, folders,
            'Pass clientLibraryDir (the installed client\'s folder) or simulator: true', error);
      }
      const machine = machineOfFile(found);
      if (machine !== null && machine !== X64) throw wrongFileError(found, error);
    }
  }
  const reason = String(error.message).split(/\r?\n/)[0].replace(/\.$/, '');
  const explained = new Error(`Could not load ${addonPath} with ${via}: ${reason}. ` +
    `${HOST_SHIM_FILE}, ${CLIENT_LIBRARY_FILES.join(' and ')} are all in place, so a DLL that ` +
    'one of them imports, or a function it imports, is missing, or one of the files is damaged',
  {cause: error});
  explained.code = 'ERR_ORLOCLIENT_LOAD_FAILED';
  return explained;
}

/**
 * Loads orloclient-addon.node and returns its exports, the module PlenxConnectorNative, unchanged.
 * options.clientLibraryDir: the folder of the installed client's OrloApi.dll and
 * KestrineAllocator.dll; options.simulator: true uses the stand-ins in the package's sim/ folder;
 * neither leaves the DLLs to the system's search.
 */
function load(options) {
  checkPlatform();
  const {dir, simulator, via} = loadOptions(options);
  const key = dir === null ? null : dir.toLowerCase();
  if (loaded) {
    if (loaded.key !== key) throw alreadyLoaded(loaded.via, via);
    return loaded.exports;
  }
  checkPackageFiles();
  if (dir !== null) checkClientFiles(dir, simulator);
  const loader = requireLoader();
  const claim = loader.claimClient(key, via, dir);
  if (claim.status !== 'claimed' && claim.status !== 'already-held') {
    throw claimFailure(claim, dir, via);
  }
  let exports;
  try {
    exports = require(addonPath);
  } catch (error) {
    // Nothing bound to the client: the process may still take another one.
    loader.releaseClaim(key, addonPath);
    throw explainLoadFailure(error, dir, via);
  }
  const mismatch = dir === null ? null : checkMapped(loader, dir);
  if (mismatch) throw mismatch;
  loaded = {key, via, exports};
  return exports;
}

/**
 * The client files mapped in this process, {orloApi, kestrineAllocator} (full paths, null for one
 * not mapped), or null when neither is: after a load with neither option, the files the system's
 * search found.
 */
function loadedClientLibraries() {
  checkPlatform();
  if (!isFile(loaderPath)) {
    throw new LibraryNotFoundError(LOADER_FILE, [prebuildsDir],
        `The package is incomplete: reinstall it. ${ASAR_HINT}`);
  }
  const loader = requireLoader();
  const [orloApi = null] = loader.modulesNamed('OrloApi.dll');
  const [kestrineAllocator = null] = loader.modulesNamed('KestrineAllocator.dll');
  return orloApi === null && kestrineAllocator === null ? null : {orloApi, kestrineAllocator};
}

module.exports = {load, loadedClientLibraries, protocolHandlerPath, simulatorDir, prebuildsDir};
