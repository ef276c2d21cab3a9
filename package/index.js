'use strict';
// @fennorworks/orloclient-native: the prebuilt orloclient-addon.node and orlo-protocolhandler.exe
// for Windows x64, the loader that maps their client's DLLs, and the sign-in helper that owns the
// pipe.
const {load, loadedClientLibraries, protocolHandlerPath} = require('./lib/load');
const {signIn} = require('./lib/sign-in');
const {SignInTimeoutError, SignInAbortError, OAuthError, FragmentRedirectError, LibraryNotFoundError,
  ClientLibraryError} = require('./lib/errors');

module.exports = {
  load,
  loadedClientLibraries,
  protocolHandlerPath,
  signIn,
  SignInTimeoutError,
  SignInAbortError,
  OAuthError,
  FragmentRedirectError,
  LibraryNotFoundError,
  ClientLibraryError,
};
