'use strict';
// Run by the Windows node.exe under Wine: loads the signed addon given as the argument (HostShim.dll
// beside it, the client simulator on the DLL search path) and prints, as one JSON line, what a
// sign-in script sees first. With the signed orloclient-loader.node and a client folder as further
// arguments, that module maps the folder's client first, as the package's load does.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'signed-addon-'));
const config = path.join(dir, 'sim-config.json');
fs.writeFileSync(config, JSON.stringify({
  installed: true, running: true, userSessionActive: false,
  authUrl: 'https://login.orlo.example/federated/signed-release',
}));
process.env.ORLOAPI_SIM_CONFIG = config;

const [addonPath, loaderPath, clientFolder] = process.argv.slice(2);
const loader = loaderPath && require(loaderPath);
const claim = loader && loader.claimClient(clientFolder.toLowerCase(), 'the signed release test', clientFolder);
const native = require(addonPath);
const api = new native.OrloApi();
api.initialize();
console.log(JSON.stringify({
  exports: Object.keys(native),
  version: native.version,
  installed: api.isInstalled(),
  running: api.isRunning(),
  session: api.isUserSessionActive(),
  authUrl: api.getAuthUrl(),
  ...(loader ? {claim: claim.status, mapped: loader.modulesNamed('OrloApi.dll')} : {}),
}));
fs.rmSync(dir, { recursive: true, force: true });
