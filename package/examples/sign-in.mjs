import {load, signIn, registerProtocol, queryProtocol} from '@fennorworks/orloclient-native';

// The client stand-ins; with the installed client, load({clientLibraryDir}) (examples/installed-client.js).
const addon = load({simulator: true});
addon.logger = {
  categoryFilter: {orloapi: 1}, // the client's lines from info up
  logInfo: (category, message) => console.log(`[${category}] ${message}`),
  logWarning: (category, message) => console.warn(`[${category}] ${message}`),
  logError: (category, message) => console.error(`[${category}] ${message}`),
};
const api = new addon.OrloApi();
api.initialize();

const redirectUri = 'fennorworks-example://signin';
const registration = await queryProtocol(redirectUri);
if (!registration.ours) registerProtocol(addon, redirectUri); // this package's handler, current user

const {code, codeVerifier, state} = await signIn(api, {
  clientId: 'fennorworks-desktop',
  scopes: 'openid profile',
  redirectUri,
  timeoutMs: 60_000,
  onEvent: (event) => console.log('sign-in:', event.type, event.pipe ?? event.reason ?? event.redirectUrl ?? ''),
});
console.log(`code ${code} for state ${state}; redeem it with the verifier (${codeVerifier.length} characters):`,
    'examples/token-exchange.mjs');
