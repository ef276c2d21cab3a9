'use strict';
// The errors the package's functions reject or throw with, beside TypeError and RangeError for bad
// arguments. Each carries a stable `code` so that callers need not parse messages.

/** The sign-in did not receive a matching redirect within its time limit. */
class SignInTimeoutError extends Error {
  constructor(timeoutMs) {
    super(`No sign-in redirect arrived within ${timeoutMs} ms`);
    this.name = 'SignInTimeoutError';
    this.code = 'ERR_SIGN_IN_TIMEOUT';
    this.timeoutMs = timeoutMs;
  }
}

/** The caller's AbortSignal ended the sign-in. Named AbortError, as the platform's own aborts are. */
class SignInAbortError extends Error {
  constructor(reason) {
    super('The sign-in was aborted', reason === undefined ? undefined : {cause: reason});
    this.name = 'AbortError';
    this.code = 'ABORT_ERR';
  }
}

/** The authorization server answered the sign-in's own redirect with an OAuth error. */
class OAuthError extends Error {
  constructor({error, errorDescription, errorUri, redirectUrl}) {
    super(errorDescription === undefined ?
      `The authorization server answered: ${error}` :
      `The authorization server answered: ${error}: ${errorDescription}`);
    this.name = 'OAuthError';
    this.code = 'ERR_OAUTH';
    this.error = error;
    this.errorDescription = errorDescription;
    this.errorUri = errorUri;
    this.redirectUrl = redirectUrl;
  }
}

/**
 * The sign-in's own redirect carried its parameters in the URL's fragment (response_mode=fragment),
 * where the code flow with this package needs them in the query.
 */
class FragmentRedirectError extends Error {
  constructor(redirectUrl) {
    super('The sign-in\'s redirect carried its parameters in the fragment (after "#"), as with ' +
        'response_mode=fragment; signIn needs them in the query (response_mode=query, the code ' +
        'flow\'s default): have the authorization request or the client\'s registration ask for that');
    this.name = 'FragmentRedirectError';
    this.code = 'ERR_SIGN_IN_FRAGMENT_REDIRECT';
    this.redirectUrl = redirectUrl;
  }
}

/** A DLL that the addon needs is not where the load looked for it. */
class LibraryNotFoundError extends Error {
  constructor(file, searched, detail, cause) {
    super(`${file} was not found; looked in ${searched.join(', ')}${detail ? `. ${detail}` : ''}`,
        cause === undefined ? undefined : {cause});
    this.name = 'LibraryNotFoundError';
    this.code = 'ERR_ORLOCLIENT_LIBRARY_NOT_FOUND';
    this.file = file;
    this.searched = searched;
  }
}

/**
 * A client DLL that is there but cannot be the process's client: built for another processor
 * (code "ERR_ORLOCLIENT_WRONG_ARCHITECTURE", with `machine`), a file of the same name already
 * mapped from elsewhere ("ERR_ORLOCLIENT_CLIENT_CONFLICT", with `expected`, the file asked for), or
 * one Windows would not map ("ERR_ORLOCLIENT_LOAD_FAILED"). `file` is the file at fault.
 */
class ClientLibraryError extends Error {
  constructor(code, message, {file, machine, expected, cause} = {}) {
    super(message, cause === undefined ? undefined : {cause});
    this.name = 'ClientLibraryError';
    this.code = code;
    this.file = file;
    if (machine !== undefined) this.machine = machine;
    if (expected !== undefined) this.expected = expected;
  }
}

/** An error of the given class with a `code`, and the error it follows from as its `cause`. */
function codedError(ErrorClass, code, message, cause) {
  const error = new ErrorClass(message, cause === undefined ? undefined : {cause});
  error.code = code;
  return error;
}

module.exports = {
  codedError,
  SignInTimeoutError, SignInAbortError, OAuthError, FragmentRedirectError, LibraryNotFoundError,
  ClientLibraryError,
};
