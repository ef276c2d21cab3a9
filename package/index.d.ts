// Types of @fennorworks/orloclient-native. The addon's own interface is declared once, in
// orloclient-addon.d.ts beside this file (the same file that ships beside the addon in dist/);
// this file adds the loader and the sign-in helper around it.
import type * as OrloClientAddonModule from './orloclient-addon';

export type {
  OrloApi,
  OrloApiErrorName,
  TokenRequest,
  SignInDialogOptions,
  LogLevel,
  Logger,
} from './orloclient-addon';

/** The addon's exports, the module PlenxConnectorNative, exactly as the addon defines them. */
export type OrloClientAddon = typeof OrloClientAddonModule;

export interface LoadOptions {
  /** Folder of the installed client's OrloApi.dll and KestrineAllocator.dll. Both are mapped by
   *  full path before the addon loads, so the addon binds to them whatever the current folder and
   *  PATH hold. */
  clientLibraryDir?: string;
  /** Use the client and allocator stand-ins in the package's sim/ folder (development and tests
   *  only), mapped the same way. Excludes clientLibraryDir. */
  simulator?: boolean;
}

/**
 * Loads orloclient-addon.node and returns its exports unchanged. Without either option the
 * client's DLLs are left to the system's DLL search, which looks in the current folder before
 * PATH: loadedClientLibraries() then says which files it found. A process holds one client: a
 * second call, on any thread, returns the same exports for the same client and throws for another.
 * @throws Error with code "ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM" anywhere but Windows x64.
 * @throws LibraryNotFoundError when a DLL the addon needs is missing.
 * @throws ClientLibraryError when a client DLL is built for another processor, is damaged, or
 *   another file of its name is already mapped in the process.
 * @throws TypeError for options of the wrong type.
 */
export function load(options?: LoadOptions): OrloClientAddon;

/** The client files mapped in the process, as full paths. */
export interface ClientLibraryFiles {
  /** The OrloApi.dll the addon is bound to; null if none is mapped. */
  orloApi: string | null;
  /** The KestrineAllocator.dll the addon is bound to; null if none is mapped. */
  kestrineAllocator: string | null;
}

/**
 * Which client files the process has mapped (after a load with neither option, the ones the
 * system's search found), or null when none is.
 * @throws Error with code "ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM" anywhere but Windows x64.
 */
export function loadedClientLibraries(): ClientLibraryFiles | null;

/** Absolute path of the packaged orlo-protocolhandler.exe, for registerProtocolHandler. Outside
 *  app.asar (in app.asar.unpacked) when the package is inside an asar archive. */
export const protocolHandlerPath: string;

/** What signIn needs of an AbortSignal; the platform's AbortSignal has it. */
export interface SignInAbortSignal {
  readonly aborted: boolean;
  readonly reason?: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

export interface SignInOptions {
  clientId: string;
  /** One space-separated string, or the scopes as an array. */
  scopes: string | readonly string[];
  /** The redirect URI registered for the application (its scheme registered to the protocol
   *  handler). No fragment, no state, code or error parameter, and no "state=" anywhere in it
   *  (the protocol handler would read that one instead of the sign-in's state). */
  redirectUri: string;
  /** The authorization server's issuer identifier. When given, a redirect counts only if it
   *  carries exactly one "iss" parameter equal to it (RFC 9207); any other is ignored and
   *  reported to onRejected. */
  issuer?: string;
  /** How long to wait for the redirect, in milliseconds (default 300000, at most 2147483647). */
  timeoutMs?: number;
  /** Ends the sign-in with a SignInAbortError when aborted. */
  signal?: SignInAbortSignal;
  /** Called with the reason for each pipe message that did not answer this sign-in and was
   *  ignored: not a redirect to redirectUri, a state other than the issued one, another issuer,
   *  too long, a connection that stayed open. If it throws, the sign-in rejects with that error. */
  onRejected?: (reason: string) => void;
}

export interface SignInResult {
  /** The authorization code of the redirect. */
  code: string;
  /** The state this sign-in issued, which the redirect carried back. */
  state: string;
  /** The redirect URL as the protocol handler delivered it. */
  redirectUrl: string;
  /** The PKCE code verifier, for the token request that redeems the code. */
  codeVerifier: string;
}

/**
 * Signs in through the client: listens on a fresh named pipe, calls api.initiateTokenRequest
 * (and nothing else on api) with new PKCE values and a state naming the pipe, and resolves with
 * the code of the redirect that answers it. The pipe is closed however the sign-in ends.
 * Rejects with TypeError or RangeError for bad arguments (before anything is created),
 * SignInTimeoutError, SignInAbortError, OAuthError, FragmentRedirectError, or the error
 * initiateTokenRequest threw.
 */
export function signIn(api: Pick<OrloClientAddonModule.OrloApi, 'initiateTokenRequest'>,
                       options: SignInOptions): Promise<SignInResult>;

export class SignInTimeoutError extends Error {
  readonly name: 'SignInTimeoutError';
  readonly code: 'ERR_SIGN_IN_TIMEOUT';
  readonly timeoutMs: number;
}

export class SignInAbortError extends Error {
  readonly name: 'AbortError';
  readonly code: 'ABORT_ERR';
  /** The signal's reason. */
  readonly cause?: unknown;
}

export class OAuthError extends Error {
  readonly name: 'OAuthError';
  readonly code: 'ERR_OAUTH';
  /** The redirect's OAuth "error" parameter, for example "access_denied". */
  readonly error: string;
  /** Its "error_description" parameter, if any. */
  readonly errorDescription: string | undefined;
  /** Its "error_uri" parameter, if any. */
  readonly errorUri: string | undefined;
  readonly redirectUrl: string;
}

export class LibraryNotFoundError extends Error {
  readonly name: 'LibraryNotFoundError';
  readonly code: 'ERR_ORLOCLIENT_LIBRARY_NOT_FOUND';
  /** The missing file, for example "OrloApi.dll". */
  readonly file: string;
  /** The folders that were looked in. */
  readonly searched: readonly string[];
}

/** The sign-in's own redirect carried its parameters in the fragment (response_mode=fragment);
 *  signIn needs them in the query. */
export class FragmentRedirectError extends Error {
  readonly name: 'FragmentRedirectError';
  readonly code: 'ERR_SIGN_IN_FRAGMENT_REDIRECT';
  readonly redirectUrl: string;
}

/** A client DLL that is there but cannot be the process's client. */
export class ClientLibraryError extends Error {
  readonly name: 'ClientLibraryError';
  /** "ERR_ORLOCLIENT_WRONG_ARCHITECTURE": built for another processor (see machine);
   *  "ERR_ORLOCLIENT_CLIENT_CONFLICT": another file of its name is already mapped (see expected);
   *  "ERR_ORLOCLIENT_LOAD_FAILED": Windows would not map it (damaged, or a DLL or function it
   *  imports is missing). */
  readonly code: 'ERR_ORLOCLIENT_WRONG_ARCHITECTURE' | 'ERR_ORLOCLIENT_CLIENT_CONFLICT' |
    'ERR_ORLOCLIENT_LOAD_FAILED';
  /** The file at fault: the client's DLL, or the one already mapped in its place. */
  readonly file: string;
  /** The processor the file is built for, for example "x86 (32-bit)" or "ARM64". */
  readonly machine?: string;
  /** The file that was asked for, when another one of its name is mapped. */
  readonly expected?: string;
}
