'use strict';
// Preloaded (node -r) into the examples' processes under Wine, where Node's own fetch cannot
// connect (it sets keep-alive on a connecting socket, which Wine 8 refuses): the global fetch over
// node:http, enough for a relying-party library talking to a local server.
const http = require('node:http');

globalThis.fetch = function fetchOverHttp(input, init = {}) {
  const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
  if (url.protocol !== 'http:') return Promise.reject(new TypeError(`fetch: only http here, not ${url.href}`));
  const headers = Object.fromEntries(new Headers(init.headers || {}));
  let body = init.body;
  if (body instanceof URLSearchParams) {
    body = body.toString();
    headers['content-type'] ??= 'application/x-www-form-urlencoded;charset=UTF-8';
  }
  return new Promise((resolve, reject) => {
    const request = http.request(url, {method: init.method || 'GET', headers, signal: init.signal}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const responseHeaders = new Headers();
        for (const [name, value] of Object.entries(response.headers)) {
          for (const one of [].concat(value)) responseHeaders.append(name, one);
        }
        const status = response.statusCode;
        const bytes = Buffer.concat(chunks);
        resolve(new Response([101, 204, 205, 304].includes(status) ? null : bytes,
            {status, statusText: response.statusMessage, headers: responseHeaders}));
      });
      response.on('error', reject);
    });
    request.on('error', reject);
    request.end(body === undefined || body === null ? undefined : body);
  });
};
