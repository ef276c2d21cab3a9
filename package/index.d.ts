// Types of @fennorworks/orloclient-native. The addon's own interface is declared once, in
// orloclient-addon.d.ts beside this file (the same file that ships beside the addon in dist/);
// this file adds the loader and the sign-in helper around it.
import type * as OrloClientAddonModule from './orloclient-addon';

export type {
  OrloApi,
  OrloApiErrorName,
  OrloApiErrorCode,
  OrloApiListedErrorCode,
  OrloApiClientFunction,
  OrloApiClientError,
  TokenRequest,
  SignInDialogOptions,
  LogLevel,
  LevelValue,
  Logger,
} from './orloclient-addon';

/** The addon's exports, the module PlenxConnectorNative, exactly as the addon defines them. */
export type OrloClientAddon = typeof OrloClientAddonModule;

/** What load() takes: the installed client's folder, the stand-ins, or neither (the system's DLL
 *  search); never both. */
export type LoadOptions =
  | {
    /** Folder of the installed client's OrloApi.dll and KestrineAllocator.dll. Both are mapped by
     *  full path before the addon loads, so the addon binds to them whatever the current folder
     *  and PATH hold. */
    clientLibraryDir: string;
    simulator?: false;
  }
  | {
    /** Use the client and allocator stand-ins in the platform package's sim/ folder (development
     *  and tests only), mapped the same way. Excludes clientLibraryDir. */
    simulator: true;
    clientLibraryDir?: undefined;
  }
  | {simulator?: false; clientLibraryDir?: undefined};

/** The code of every error load() and loadedClientLibraries() throw. */
export type LoadErrorCode =
  | 'ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM'
  | 'ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISSING'
  | 'ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISMATCH'
  | 'ERR_ORLOCLIENT_LIBRARY_NOT_FOUND'
  | 'ERR_ORLOCLIENT_WRONG_ARCHITECTURE'
  | 'ERR_ORLOCLIENT_CLIENT_CONFLICT'
  | 'ERR_ORLOCLIENT_LOAD_FAILED'
  | 'ERR_ORLOCLIENT_ALREADY_LOADED'
  | 'ERR_ORLOCLIENT_INTERNAL'
  | 'ERR_INVALID_ARG_TYPE'
  | 'ERR_INVALID_ARG_VALUE';

/** An error load() throws: an Error (TypeError for bad options) with one of the codes. */
export interface LoadError extends Error {
  code: LoadErrorCode;
}

/**
 * Loads orloclient-addon.node (from the platform package @fennorworks/orloclient-native-win32-x64)
 * and returns its exports unchanged. Without either option the
 * client's DLLs are left to the system's DLL search, which looks in the current folder before
 * PATH: loadedClientLibraries() then says which files it found. A process holds one client: a
 * second call, on any thread, returns the same exports for the same client and throws for another.
 * Every error it throws has a code (LoadErrorCode):
 * @throws Error "ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM" anywhere but Windows x64.
 * @throws Error "ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISSING" when the platform package is not
 *   installed (npm skipped it: another platform, or --omit=optional), or
 *   "ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISMATCH" when it has another version.
 * @throws LibraryNotFoundError when a DLL the addon needs is missing.
 * @throws ClientLibraryError when a client DLL is built for another processor, is damaged, or
 *   another file of its name is already mapped in the process.
 * @throws Error "ERR_ORLOCLIENT_ALREADY_LOADED" when the process holds another client.
 * @throws Error "ERR_ORLOCLIENT_LOAD_FAILED" when the addon does not load with every file in place.
 * @throws TypeError "ERR_INVALID_ARG_TYPE" or "ERR_INVALID_ARG_VALUE" for bad options.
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

/** Absolute path of the packaged orlo-protocolhandler.exe (in the platform package), for
 *  registerProtocol. Outside app.asar (in app.asar.unpacked) when the package is inside an asar
 *  archive. Where the platform package is not installed, the path it would have. */
export const protocolHandlerPath: string;

export interface RegisterProtocolOptions {
  /** The program Windows starts with --open-url and the URL: an absolute Windows path of an
   *  existing file (default protocolHandlerPath). */
  handlerPath?: string;
  /** Register a scheme a browser handles itself (http, https, file, ...) all the same. */
  force?: boolean;
}

/**
 * Registers the scheme of uri (the text before "://") for the current user so that Windows starts
 * the handler with --open-url and the URL (HKCU\Software\Classes\<scheme>).
 * @throws TypeError "ERR_INVALID_ARG_VALUE" for a uri without a valid scheme, or a handlerPath that
 *   is not absolute; "ERR_INVALID_ARG_TYPE" for arguments of the wrong type.
 * @throws Error "ERR_ORLOCLIENT_BROWSER_SCHEME" for http, https, file, ftp, ws, wss, about, blob,
 *   data, javascript or view-source, unless force.
 * @throws Error "ERR_ORLOCLIENT_HANDLER_NOT_FOUND" when handlerPath names no file.
 * @throws Error "ERR_ORLOCLIENT_REGISTRATION_FAILED" when the registry refuses the write (the reason
 *   is on standard error).
 */
export function registerProtocol(addon: Pick<OrloClientAddon, 'registerProtocolHandler'>, uri: string,
                                 options?: RegisterProtocolOptions): void;

/**
 * Removes the current user's registration of the scheme of uri when it starts this package's
 * handler (the handler's own --unregister: only what a registration writes is removed). Resolves
 * when it is gone or none was there.
 * Rejects with "ERR_ORLOCLIENT_REGISTERED_ELSEWHERE" when the scheme starts another program
 * (nothing is removed), "ERR_ORLOCLIENT_UNREGISTRATION_FAILED" when the registry refuses,
 * "ERR_ORLOCLIENT_UNSUPPORTED_PLATFORM" or "ERR_ORLOCLIENT_PLATFORM_PACKAGE_MISSING"; throws a
 * TypeError for a uri without a valid scheme.
 */
export function unregisterProtocol(uri: string): Promise<void>;

/** The registration Windows would use for a scheme. */
export interface ProtocolRegistration {
  /** The open command Windows would run (the current user's, or where the user has none the local
   *  machine's), as stored; null when the scheme has none, or its value is not a string. */
  command: string | null;
  /** Whether that command starts this package's handler (protocolHandlerPath) with --open-url. */
  ours: boolean;
  /** Where the command is registered: "user" (HKCU), "machine" (HKLM), or null for nowhere. */
  scope: 'user' | 'machine' | null;
}

/**
 * Which command Windows would run for the scheme of uri, and whether it is this package's handler.
 * Rejects with "ERR_ORLOCLIENT_REGISTRY_QUERY_FAILED" when the registry cannot be read, or the
 * platform errors of load(); throws a TypeError for a uri without a valid scheme.
 */
export function queryProtocol(uri: string): Promise<ProtocolRegistration>;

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
  /** Called with each step of the sign-in, in order (see SignInEvent). If it throws, the sign-in
   *  rejects with that error. */
  onEvent?: (event: SignInEvent) => void;
}

/** A step of a sign-in, as onEvent receives it. */
export type SignInEvent =
  /** The pipe the sign-in listens on (\\.\pipe\fennorworks-signin-...). */
  | {type: 'listening'; pipe: string}
  /** The request about to be handed to api.initiateTokenRequest (no verifier: it never leaves). */
  | {type: 'request'; request: OrloClientAddonModule.TokenRequest}
  /** A pipe message that is not this sign-in's answer, ignored; the same reason onRejected gets. */
  | {type: 'message'; accepted: false; reason: string}
  /** The sign-in's own answer: a code, an OAuth error, or an answer in the fragment. */
  | {type: 'message'; accepted: true; redirectUrl: string}
  /** The end, once the pipe is closed: signed in, or failed with the error signIn rejects with. */
  | {type: 'settled'; ok: true}
  | {type: 'settled'; ok: false; error: unknown};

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
  constructor(timeoutMs: number);
  readonly name: 'SignInTimeoutError';
  readonly code: 'ERR_SIGN_IN_TIMEOUT';
  readonly timeoutMs: number;
}

export class SignInAbortError extends Error {
  /** reason: the signal's reason, kept as cause. */
  constructor(reason?: unknown);
  readonly name: 'AbortError';
  readonly code: 'ABORT_ERR';
  /** The signal's reason. */
  readonly cause?: unknown;
}

export class OAuthError extends Error {
  constructor(answer: {error: string; errorDescription?: string; errorUri?: string; redirectUrl: string});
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
  /** detail: a sentence appended to the message; cause: the error it follows from. */
  constructor(file: string, searched: readonly string[], detail?: string, cause?: unknown);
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
  constructor(redirectUrl: string);
  readonly name: 'FragmentRedirectError';
  readonly code: 'ERR_SIGN_IN_FRAGMENT_REDIRECT';
  readonly redirectUrl: string;
}

/** A client DLL that is there but cannot be the process's client. */
export class ClientLibraryError extends Error {
  constructor(code: ClientLibraryError['code'], message: string,
              details: {file: string; machine?: string; expected?: string; cause?: unknown});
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
