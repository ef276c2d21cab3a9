'use strict';
// The package's examples, run as they ship (from the installed package's examples/ folder) in
// node.exe against the client stand-ins: the README's sign-in, the token exchange with openid-client
// against a stand-in authorization server that the simulated browser asks, the installed client's
// folder, and the Electron-style sign-in of a window.
const test = require('node:test');
const assert = require('node:assert/strict');
const {EventEmitter} = require('node:events');
const {execFile} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const t = require('./support');
const {startAuthorizationServer} = require('./authorization-server');

const {pkg} = t;
const examples = path.join(t.packageDir, 'examples');
const EXAMPLE_REDIRECT_URI = 'fennorworks-example://signin';
const CLIENT_ID = 'fennorworks-desktop';
const HTTP_FETCH = path.join(__dirname, 'http-fetch.js');

// The relying-party library the token exchange imports, as the application would have installed
// it: the project's pinned copy.
const sourceModules = path.resolve(__dirname, '..', '..', 'node_modules');
for (const name of ['openid-client', 'oauth4webapi', 'jose']) {
  fs.cpSync(path.join(sourceModules, name), path.join(path.dirname(path.dirname(t.packageDir)), name),
      {recursive: true});
}

let runs = 0;
/** Runs an example in a node.exe of its own; resolves with its exit code and output. */
function runExample(file, {sim, env = {}, preload = []} = {}) {
  runs += 1;
  const config = path.join(t.dir, `example-sim-${runs}.json`);
  fs.writeFileSync(config, JSON.stringify(sim || {}));
  const args = [...preload.flatMap((module) => ['-r', module]), path.join(examples, file)];
  return new Promise((resolve) => {
    execFile(process.execPath, args, {cwd: t.dir, timeout: 120000,
      env: {...process.env, ORLOAPI_SIM_CONFIG: config, ...env}},
    (error, stdout, stderr) => resolve({code: error ? error.code : 0, stdout, stderr}));
  });
}

test.after(async () => {
  await pkg.unregisterProtocol(EXAMPLE_REDIRECT_URI);
});

test('the README\'s example signs in with the simulated browser and shows each step', async () => {
  const run = await runExample('sign-in.mjs', {sim: {browser: true,
    logs: [{level: -3, text: 'opening the browser', during: 'OrloApi_InitiateTokenRequest'}]}});
  assert.equal(run.code, 0, run.stdout + run.stderr);
  const lines = run.stdout.split(/\r?\n/);
  assert.match(lines.find((line) => line.startsWith('sign-in: listening')),
      /^sign-in: listening \\\\\.\\pipe\\fennorworks-signin-[0-9a-f]{32}$/);
  assert.ok(lines.includes('[orloapi] opening the browser'), run.stdout);
  assert.ok(lines.some((line) => line.startsWith(`sign-in: message ${EXAMPLE_REDIRECT_URI}?code=`)), run.stdout);
  assert.ok(lines.includes('sign-in: settled '), run.stdout);
  assert.match(run.stdout, /^code [0-9a-f]{16} for state [A-Za-z0-9]+; redeem it with the verifier \(43 characters\): examples\/token-exchange\.mjs$/m);
  assert.deepEqual(await pkg.queryProtocol(EXAMPLE_REDIRECT_URI),
      {command: `"${pkg.protocolHandlerPath}" --open-url "%1"`, ours: true, scope: 'user'});
});

test('the token exchange: the browser asks the server, openid-client redeems the code with the verifier', async () => {
  const server = await startAuthorizationServer({clientId: CLIENT_ID, redirectUri: EXAMPLE_REDIRECT_URI});
  try {
    const run = await runExample('token-exchange.mjs', {
      sim: {browser: {authorizationEndpoint: `${server.issuer}/authorize`}},
      env: {OIDC_ISSUER: server.issuer, OIDC_CLIENT_ID: CLIENT_ID},
      preload: [HTTP_FETCH],
    });
    assert.equal(run.code, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /^token type bearer, access token of 32 characters, expires in \d+ s$/mi);
    assert.match(run.stdout, new RegExp(`^signed in as user-1234 at ${server.issuer}$`, 'm'));
    // The server saw the client's request and redeemed the code it issued, once, with the verifier.
    const authorize = server.log.find((entry) => entry.endpoint === 'authorize').params;
    assert.deepEqual([authorize.client_id, authorize.redirect_uri, authorize.scope, authorize.code_challenge_method],
        [CLIENT_ID, EXAMPLE_REDIRECT_URI, 'openid profile', 'S256']);
    assert.equal(server.log.filter((entry) => entry.redeemed).length, 1);
  } finally {
    await server.close();
  }
});

test('the token exchange when the server refuses: the OAuth error, and no token request', async () => {
  const server = await startAuthorizationServer({clientId: CLIENT_ID, redirectUri: EXAMPLE_REDIRECT_URI,
    deny: true});
  try {
    const run = await runExample('token-exchange.mjs', {
      sim: {browser: {authorizationEndpoint: `${server.issuer}/authorize`}},
      env: {OIDC_ISSUER: server.issuer, OIDC_CLIENT_ID: CLIENT_ID},
      preload: [HTTP_FETCH],
    });
    assert.equal(run.code, 2, run.stdout + run.stderr);
    assert.match(run.stdout, /^the server refused the sign-in: access_denied \(The user declined the sign-in\)$/m);
    assert.ok(!server.log.some((entry) => entry.endpoint === 'token'));
  } finally {
    await server.close();
  }
});

test('the installed client\'s folder: found and named, or missing and said so', async () => {
  const client = path.join(t.dir, 'Orlo Client');
  fs.cpSync(path.join(t.platformDir, 'sim'), client, {recursive: true});
  const found = await runExample('installed-client.js', {env: {ORLO_CLIENT_DIR: client}});
  assert.equal(found.code, 0, found.stdout + found.stderr);
  assert.ok(found.stdout.includes(`OrloApi.dll: ${path.join(client, 'OrloApi.dll')}`), found.stdout);
  assert.match(found.stdout, /^installed: true, running: true$/m);
  // Nowhere: no variable, no client in the install folders, none on the system's search.
  const empty = path.join(t.dir, 'empty Program Files');
  fs.mkdirSync(empty, {recursive: true});
  const missing = await runExample('installed-client.js', {env: {ORLO_CLIENT_DIR: '',
    ProgramFiles: empty, ProgramW6432: empty}});
  assert.equal(missing.code, 1, missing.stdout + missing.stderr);
  assert.match(missing.stderr, /^The Orlo client is not installed here: OrloApi\.dll is in none of /m);
});

test('the Electron-style sign-in of a window ends when the window closes, and completes when it stays', async () => {
  const {signInForWindow} = require(path.join(examples, 'electron-main.js'));
  const options = {clientId: CLIENT_ID, scopes: 'openid', redirectUri: t.REDIRECT_URI, timeoutMs: 30000};
  const capture = t.capturingApi();

  const closing = new EventEmitter();
  const cancelled = signInForWindow(closing, capture, options);
  const first = await capture.nextRequest();
  closing.emit('closed');
  await assert.rejects(cancelled, (error) => error instanceof pkg.SignInAbortError &&
      error.cause.message === 'the sign-in window was closed');
  await t.assertNoPipe(first.state);
  assert.equal(closing.listenerCount('closed'), 0);

  const staying = new EventEmitter();
  const completed = signInForWindow(staying, capture, options);
  const second = await capture.nextRequest();
  await t.writeToPipe(second.state, t.redirectFor(second.state, 'code=window-code'));
  assert.equal((await completed).code, 'window-code');
  assert.equal(staying.listenerCount('closed'), 0, 'no listener left on the window');
});
