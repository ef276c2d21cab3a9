// The whole sign-in of a desktop application: the client starts the authorization request, the
// redirect comes back through the protocol handler, and a standard relying-party library
// (openid-client) redeems the code at the authorization server's token endpoint with the PKCE
// verifier, checking the state and the issuer again.
//
//   npm install openid-client@6
//   OIDC_ISSUER=https://login.example.com/realms/fennor OIDC_CLIENT_ID=fennorworks-desktop \
//     ORLO_CLIENT_DIR='C:\Program Files\Orlo\Client' node token-exchange.mjs
//
// Without ORLO_CLIENT_DIR it uses the client stand-ins (load({simulator: true})), whose simulated
// browser asks the server when its configuration names the authorization endpoint
// (sim/README.md). The client must be registered at the server as a public client with the
// redirect URI below and PKCE (S256).
import * as oidc from 'openid-client';
import {load, signIn, registerProtocol, queryProtocol, OAuthError} from '@fennorworks/orloclient-native';

const issuer = new URL(process.env.OIDC_ISSUER);
const clientId = process.env.OIDC_CLIENT_ID;
const redirectUri = process.env.REDIRECT_URI || 'fennorworks-example://signin';

// Discovery first: a server that cannot be reached fails before the user is sent anywhere.
// Plain http only for a server on this machine (a local stand-in); anything else must be https.
const loopback = issuer.protocol === 'http:' && ['127.0.0.1', '[::1]', 'localhost'].includes(issuer.hostname);
const config = await oidc.discovery(issuer, clientId, undefined, oidc.None(),
    loopback ? {execute: [oidc.allowInsecureRequests]} : undefined);

const addon = load(process.env.ORLO_CLIENT_DIR ?
  {clientLibraryDir: process.env.ORLO_CLIENT_DIR} : {simulator: true});
const api = new addon.OrloApi();
api.initialize();
if (!(await queryProtocol(redirectUri)).ours) registerProtocol(addon, redirectUri);

let signedIn;
try {
  signedIn = await signIn(api, {
    clientId,
    scopes: 'openid profile',
    redirectUri,
    // With the server's issuer, a redirect from any other server counts for nothing (RFC 9207).
    issuer: config.serverMetadata().issuer,
    onEvent: (event) => console.log(`sign-in: ${event.type}`),
  });
} catch (error) {
  if (!(error instanceof OAuthError)) throw error;
  console.log(`the server refused the sign-in: ${error.error}` +
      (error.errorDescription ? ` (${error.errorDescription})` : ''));
  process.exit(2);
}

// The library reads the code from the redirect, checks the state (and the issuer, which the server
// announces it sends), and sends the code with the verifier to the token endpoint.
const tokens = await oidc.authorizationCodeGrant(config, new URL(signedIn.redirectUrl), {
  pkceCodeVerifier: signedIn.codeVerifier,
  expectedState: signedIn.state,
});
const claims = tokens.claims();
console.log(`token type ${tokens.token_type}, access token of ${tokens.access_token.length} ` +
    `characters, expires in ${tokens.expiresIn()} s`);
console.log(`signed in as ${claims?.sub ?? '(no ID token)'} at ${claims?.iss ?? issuer.href}`);
