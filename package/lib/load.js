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
const {LibraryNotFoundError, ClientLibraryError, codedError} = require('./errors');
const {machineOfFile, machineName, X64} = require('./pe-machine');
const {PLATFORM_PACKAGE, binariesDir, checkPlatform, checkPlatformPackage} = require('./binaries');

const ADDON_FILE = 'orloclient-addon.node';
const HOST_SHIM_FILE = 'HostShim.dll';
const LOADER_FILE = 'orloclient-loader.node';
const CLIENT_LIBRARY_FILES = ['OrloApi.dll', 'KestrineAllocator.dll'];
const HANDLER_FILE = 'orlo-protocolhandler.exe';
const SYSTEM_SEARCH = 'the system\'s DLL search';

// Windows' own error numbers for a failed LoadLibraryExW.
const ERROR_MOD_NOT_FOUND = 126;
const ERROR_PROC_NOT_FOUND = 127;
const ERROR_BAD_EXE_FORMAT = 193;

const simulatorDir = path.join(binariesDir, 'sim');
const addonPath = path.join(binariesDir, ADDON_FILE);
const loaderPath = path.join(binariesDir, LOADER_FILE);
const protocolHandlerPath = path.join(binariesDir, HANDLER_FILE);

const ASAR_HINT = `An application packed into an asar archive must unpack ${PLATFORM_PACKAGE} ` +
    '(asarUnpack)';

// What this environment has loaded, so that a second load answers with the same exports. Which
// client the process holds is the loader module's record, shared by every environment.
let loaded = null;

function loadOptions(options) {
  if (options === undefined) options = {};
  if (options === null || typeof options !== 'object') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', 'load: options must be an object');
  }
  for (const key of Object.keys(options)) {
    if (key !== 'clientLibraryDir' && key !== 'simulator') {
      throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `load: unknown option "${key}"`);
    }
  }
  const {clientLibraryDir, simulator} = options;
  if (simulator !== undefined && typeof simulator !== 'boolean') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', 'load: simulator must be a boolean');
  }
  if (clientLibraryDir !== undefined &&
      (typeof clientLibraryDir !== 'string' || clientLibraryDir === '')) {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE',
        'load: clientLibraryDir must be a non-empty string');
  }
  if (simulator && clientLibraryDir !== undefined) {
    throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE',
        'load: clientLibraryDir and simulator: true exclude each other');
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
  const folders = [binariesDir, path.join(systemRoot, 'System32'), path.join(systemRoot, 'System'),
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
  const missing = firstMissing([ADDON_FILE, HOST_SHIM_FILE, LOADER_FILE], binariesDir);
  if (missing) {
    throw new LibraryNotFoundError(missing, [binariesDir],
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
    throw codedError(Error, 'ERR_ORLOCLIENT_LOAD_FAILED', `Could not load the package's ` +
        `${LOADER_FILE}: ${String(error.message).split(/\r?\n/)[0]}. Reinstall the package`, error);
  }
}

function alreadyLoaded(heldVia, via) {
  return codedError(Error, 'ERR_ORLOCLIENT_ALREADY_LOADED', `${ADDON_FILE} is already loaded with ` +
      `${heldVia}; a process uses one client library, so it cannot be loaded again with ${via}`);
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
      return codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `load: the client library folder ${dir} ` +
          `is not a usable path (${claim.systemMessage || `Windows error ${claim.error}`})`);
    default:
      return codedError(Error, 'ERR_ORLOCLIENT_INTERNAL',
          `internal: the loader module answered ${JSON.stringify(claim)}`);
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
  return codedError(Error, 'ERR_ORLOCLIENT_LOAD_FAILED', `Could not load ${addonPath} with ${via}: ` +
    `${reason}. ${HOST_SHIM_FILE}, ${CLIENT_LIBRARY_FILES.join(' and ')} are all in place, so a ` +
    'DLL that one of them imports, or a function it imports, is missing, or one of the files is ' +
    'damaged', error);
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
  checkPlatformPackage();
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
  checkPlatformPackage();
  if (!isFile(loaderPath)) {
    throw new LibraryNotFoundError(LOADER_FILE, [binariesDir],
        `The package is incomplete: reinstall it. ${ASAR_HINT}`);
  }
  const loader = requireLoader();
  const [orloApi = null] = loader.modulesNamed('OrloApi.dll');
  const [kestrineAllocator = null] = loader.modulesNamed('KestrineAllocator.dll');
  return orloApi === null && kestrineAllocator === null ? null : {orloApi, kestrineAllocator};
}

module.exports = {load, loadedClientLibraries, protocolHandlerPath, simulatorDir, binariesDir};
