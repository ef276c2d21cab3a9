'use strict';
// Loads the addon against the installed Orlo client, wherever this machine has it, and says which
// files it bound to. The folder is found in this order:
//   1. ORLO_CLIENT_DIR, set by your installer or your own settings;
//   2. the client's usual install folders (adjust CLIENT_FOLDERS to where your client's installer
//      puts OrloApi.dll and KestrineAllocator.dll);
//   3. the system's DLL search, and loadedClientLibraries() tells which files it found.
//
//   node installed-client.js
const fs = require('node:fs');
const path = require('node:path');
const {load, loadedClientLibraries, LibraryNotFoundError, ClientLibraryError} =
    require('@fennorworks/orloclient-native');

const programFiles = [process.env.ProgramW6432, process.env.ProgramFiles].filter(Boolean);
const CLIENT_FOLDERS = programFiles.map((folder) => path.join(folder, 'Orlo', 'Client'));

function clientFolder() {
  if (process.env.ORLO_CLIENT_DIR) return process.env.ORLO_CLIENT_DIR;
  return CLIENT_FOLDERS.find((folder) =>
    ['OrloApi.dll', 'KestrineAllocator.dll'].every((file) => fs.existsSync(path.join(folder, file))));
}

function main() {
  const folder = clientFolder();
  let addon;
  try {
    addon = folder === undefined ? load() : load({clientLibraryDir: folder});
  } catch (error) {
    if (error instanceof LibraryNotFoundError) {
      console.error(`The Orlo client is not installed here: ${error.file} is in none of ` +
          `${error.searched.join(', ')}. Install the client, or set ORLO_CLIENT_DIR to its folder.`);
      return 1;
    }
    if (error instanceof ClientLibraryError) {
      console.error(`The Orlo client at ${error.file} cannot be used (${error.code}): ${error.message}`);
      return 1;
    }
    throw error;
  }
  const files = loadedClientLibraries();
  console.log(`client folder: ${folder ?? '(found by the system\'s DLL search)'}`);
  console.log(`OrloApi.dll: ${files.orloApi}`);
  console.log(`KestrineAllocator.dll: ${files.kestrineAllocator}`);
  const api = new addon.OrloApi();
  api.initialize();
  console.log(`installed: ${api.isInstalled()}, running: ${api.isRunning()}`);
  return 0;
}

process.exitCode = main();
