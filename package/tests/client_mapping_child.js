'use strict';
// One process of client_mapping.js: loads the package as the scenario says, in a process of its
// own (its current folder and PATH set by the parent), and writes what it got.
//   node client_mapping_child.js SCENARIO.json RESULT.json
const fs = require('node:fs');
const {Worker} = require('node:worker_threads');

const [scenarioFile, resultFile] = process.argv.slice(2);
const scenario = JSON.parse(fs.readFileSync(scenarioFile, 'utf8'));

function describe(error) {
  return {name: error.name, code: error.code, message: error.message, file: error.file};
}

// What a load gives: the client's discovery URL (which tells a stranger's OrloApi.dll from ours
// by its behaviour) and the files the package reports as mapped. Self-contained: Workers run its
// source.
function attempt(packageDir, options) {
  const pkg = require(packageDir);
  try {
    const api = new (pkg.load(options).OrloApi)();
    api.initialize();
    const authUrl = api.getAuthUrl();
    let files;
    try {
      files = pkg.loadedClientLibraries();
    } catch (error) {
      files = {error: error.message};
    }
    return {authUrl, files};
  } catch (error) {
    return {error: {name: error.name, code: error.code, message: error.message, file: error.file}};
  }
}

function inWorker(packageDir, options) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(`
      const {parentPort, workerData} = require('node:worker_threads');
      parentPort.postMessage((${attempt})(workerData.packageDir, workerData.options));`,
    {eval: true, workerData: {packageDir, options}});
    worker.once('message', resolve);
    worker.once('error', reject);
  });
}

async function main() {
  const results = [];
  for (const step of scenario.steps) {
    results.push(step.worker ? await inWorker(step.packageDir, step.options) :
      attempt(step.packageDir, step.options));
  }
  fs.writeFileSync(resultFile, JSON.stringify(results));
}

main().catch((error) => {
  fs.writeFileSync(resultFile, JSON.stringify({failed: describe(error)}));
  process.exitCode = 1;
});
