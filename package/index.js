'use strict';
// @fennorworks/orloclient-native: the loader of the prebuilt orloclient-addon.node (in the platform
// package @fennorworks/orloclient-native-win32-x64) that maps its client's DLLs, the sign-in helper
// that owns the pipe, and the URL-protocol registration around the protocol handler.
const {load, loadedClientLibraries, protocolHandlerPath} = require('./lib/load');
const {signIn} = require('./lib/sign-in');
const {registerProtocol, unregisterProtocol, queryProtocol} = require('./lib/protocol');
const {SignInTimeoutError, SignInAbortError, OAuthError, FragmentRedirectError, LibraryNotFoundError,
  ClientLibraryError} = require('./lib/errors');

module.exports = {
  load,
  loadedClientLibraries,
  protocolHandlerPath,
  signIn,
  registerProtocol,
  unregisterProtocol,
  queryProtocol,
  SignInTimeoutError,
  SignInAbortError,
  OAuthError,
  FragmentRedirectError,
  LibraryNotFoundError,
  ClientLibraryError,
};
