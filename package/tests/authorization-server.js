'use strict';
// A stand-in OpenID Connect authorization server on 127.0.0.1, for the token exchange example:
// discovery, an authorization endpoint that a browser (the client simulator's) asks, a token
// endpoint that redeems each code once against its PKCE verifier, and the keys its ID tokens are
// signed with (RS256). One public client with one redirect URI; `deny` makes every authorization
// end with access_denied.
const crypto = require('node:crypto');
const http = require('node:http');

function base64url(value) {
  return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');
}

function startAuthorizationServer({clientId, redirectUri, deny = false}) {
  const {privateKey, publicKey} = crypto.generateKeyPairSync('rsa', {modulusLength: 2048});
  const kid = crypto.randomBytes(8).toString('hex');
  const codes = new Map();
  const log = [];
  let issuer = '';

  const json = (response, status, body) => {
    response.writeHead(status, {'content-type': 'application/json', 'cache-control': 'no-store'});
    response.end(JSON.stringify(body));
  };
  const redirect = (response, params) => {
    const url = new URL(redirectUri);
    for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
    response.writeHead(302, {location: url.href});
    response.end();
  };
  const idToken = (sub, nonce) => {
    const now = Math.floor(Date.now() / 1000);
    const claims = {iss: issuer, sub, aud: clientId, iat: now, exp: now + 300, ...(nonce ? {nonce} : {})};
    const signingInput = `${base64url({alg: 'RS256', typ: 'JWT', kid})}.${base64url(claims)}`;
    const signature = crypto.sign('sha256', Buffer.from(signingInput), privateKey).toString('base64url');
    return `${signingInput}.${signature}`;
  };

  function authorize(query, response) {
    const p = Object.fromEntries(query);
    log.push({endpoint: 'authorize', params: p});
    // What the server cannot redirect back to gets a page, never a redirect.
    if (p.client_id !== clientId || p.redirect_uri !== redirectUri) {
      return json(response, 400, {error: 'invalid_request', error_description: 'unknown client or redirect URI'});
    }
    const answer = (params) => redirect(response, {...params, ...(p.state ? {state: p.state} : {}), iss: issuer});
    if (p.response_type !== 'code') return answer({error: 'unsupported_response_type'});
    if (p.code_challenge_method !== 'S256' || !/^[A-Za-z0-9_-]{43}$/.test(p.code_challenge || '')) {
      return answer({error: 'invalid_request', error_description: 'PKCE with S256 is required'});
    }
    if (deny) return answer({error: 'access_denied', error_description: 'The user declined the sign-in'});
    const code = crypto.randomBytes(16).toString('base64url');
    codes.set(code, {challenge: p.code_challenge, scope: p.scope || '', expires: Date.now() + 60000});
    return answer({code});
  }

  function token(body, response) {
    const p = Object.fromEntries(new URLSearchParams(body));
    log.push({endpoint: 'token', params: {...p, code_verifier: p.code_verifier ? '(given)' : undefined}});
    const fail = (error, description) => json(response, 400, {error, error_description: description});
    if (p.grant_type !== 'authorization_code') return fail('unsupported_grant_type', p.grant_type);
    if (p.client_id !== clientId) return fail('invalid_client', 'unknown client');
    const grant = codes.get(p.code);
    codes.delete(p.code); // once, whatever happens
    if (!grant || grant.expires < Date.now()) return fail('invalid_grant', 'unknown, used or expired code');
    if (p.redirect_uri !== redirectUri) return fail('invalid_grant', 'redirect_uri does not match');
    const challenge = crypto.createHash('sha256').update(p.code_verifier || '').digest('base64url');
    if (challenge !== grant.challenge) return fail('invalid_grant', 'code_verifier does not match');
    const body_ = {access_token: crypto.randomBytes(24).toString('base64url'), token_type: 'Bearer',
      expires_in: 300, scope: grant.scope};
    if (grant.scope.split(' ').includes('openid')) body_.id_token = idToken('user-1234');
    log.push({endpoint: 'token', redeemed: true});
    return json(response, 200, body_);
  }

  const server = http.createServer((request, response) => {
    const url = new URL(request.url, issuer);
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => {
      body += chunk;
    });
    request.on('end', () => {
      if (request.method === 'GET' && url.pathname === '/.well-known/openid-configuration') {
        return json(response, 200, {
          issuer,
          authorization_endpoint: `${issuer}/authorize`,
          token_endpoint: `${issuer}/token`,
          jwks_uri: `${issuer}/jwks`,
          response_types_supported: ['code'],
          grant_types_supported: ['authorization_code'],
          code_challenge_methods_supported: ['S256'],
          token_endpoint_auth_methods_supported: ['none'],
          id_token_signing_alg_values_supported: ['RS256'],
          subject_types_supported: ['public'],
          authorization_response_iss_parameter_supported: true,
        });
      }
      if (request.method === 'GET' && url.pathname === '/authorize') return authorize(url.searchParams, response);
      if (request.method === 'POST' && url.pathname === '/token') return token(body, response);
      if (request.method === 'GET' && url.pathname === '/jwks') {
        return json(response, 200, {keys: [{...publicKey.export({format: 'jwk'}), kid, use: 'sig', alg: 'RS256'}]});
      }
      return json(response, 404, {error: 'not_found'});
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      issuer = `http://127.0.0.1:${server.address().port}`;
      resolve({issuer, log, close: () => new Promise((done) => server.close(done))});
    });
  });
}

module.exports = {startAuthorizationServer};
