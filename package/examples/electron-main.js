'use strict';
// An Electron main process that signs the user in from a window: the renderer asks over IPC, the
// main process runs signIn, and closing the window cancels the sign-in (its pipe closes at once).
// Unpack the binaries' package for the packed application (see the package README, "Electron").
//
//   electron examples/electron-main.js
//
// signInForWindow is the part worth copying; it takes anything with Electron's window events, so
// it runs without Electron too (the package's tests call it with a stand-in window).
const {load, signIn, registerProtocol, queryProtocol, SignInAbortError} =
    require('@fennorworks/orloclient-native');

const REDIRECT_URI = 'fennorworks-example://signin';

/**
 * Signs in for one window: the sign-in ends with a SignInAbortError when the window closes first.
 * Resolves with signIn's result.
 */
async function signInForWindow(window, api, options) {
  const controller = new AbortController();
  const onClosed = () => controller.abort(new Error('the sign-in window was closed'));
  window.once('closed', onClosed);
  try {
    return await signIn(api, {...options, signal: controller.signal});
  } finally {
    window.removeListener('closed', onClosed);
  }
}

async function startApplication() {
  const {app, BrowserWindow} = require('electron');
  // The client's own folder in a shipped application; the stand-ins while developing.
  const addon = app.isPackaged ?
    load({clientLibraryDir: process.env.ORLO_CLIENT_DIR}) : load({simulator: true});
  const api = new addon.OrloApi();
  api.initialize();
  if (!(await queryProtocol(REDIRECT_URI)).ours) registerProtocol(addon, REDIRECT_URI);

  await app.whenReady();
  const window = new BrowserWindow({width: 480, height: 360});
  await window.loadURL('data:text/html,<p>Signing in through the Orlo client...</p>');
  try {
    const {code, codeVerifier} = await signInForWindow(window, api, {
      clientId: 'fennorworks-desktop',
      scopes: 'openid profile',
      redirectUri: REDIRECT_URI,
      onEvent: (event) => console.log(`sign-in: ${event.type}`),
    });
    // Redeem the code here, in the main process (examples/token-exchange.mjs): the verifier never
    // goes to a renderer.
    console.log(`signed in: code of ${code.length} characters, verifier of ${codeVerifier.length}`);
    await window.loadURL('data:text/html,<p>Signed in.</p>');
  } catch (error) {
    if (!(error instanceof SignInAbortError)) throw error;
    console.log('sign-in cancelled: the window was closed');
  }
}

module.exports = {signInForWindow};

if (require.main === module) {
  startApplication().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
