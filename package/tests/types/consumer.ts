// A script developer's use of the package, as TypeScript sees it: checked with tsc --strict against
// the installed package. The @ts-expect-error lines are misuses that the types must reject.
import {
  load,
  signIn,
  protocolHandlerPath,
  OAuthError,
  SignInTimeoutError,
  SignInAbortError,
  LibraryNotFoundError,
  ClientLibraryError,
  FragmentRedirectError,
  loadedClientLibraries,
  registerProtocol,
  unregisterProtocol,
  queryProtocol,
  type ClientLibraryFiles,
  type LoadError,
  type OrloApiClientError,
  type ProtocolRegistration,
  type SignInEvent,
  type OrloApi,
  type OrloClientAddon,
  type SignInOptions,
  type SignInResult,
  type TokenRequest,
  type Logger,
} from '@fennorworks/orloclient-native';

function loadClient(clientDir: string | undefined): OrloClientAddon {
  try {
    return clientDir === undefined ? load({simulator: true}) : load({clientLibraryDir: clientDir});
  } catch (error) {
    if (error instanceof LibraryNotFoundError) {
      const where: readonly string[] = error.searched;
      throw new Error(`install the client: ${error.file} is not in ${where.join(', ')}`);
    }
    if (error instanceof ClientLibraryError && error.code === 'ERR_ORLOCLIENT_WRONG_ARCHITECTURE') {
      throw new Error(`${error.file} is for ${error.machine ?? 'another processor'}`);
    }
    throw error;
  }
}

const addon = loadClient(process.env.ORLO_CLIENT_DIR);
const mapped: ClientLibraryFiles | null = loadedClientLibraries();
console.log(mapped?.orloApi ?? 'no client mapped', mapped?.kestrineAllocator);
const logger: Logger = {
  minLevel: 1,
  categoryFilter: {orloapi: 0},
  logInfo: (category, message) => console.log(`${category}: ${message}`),
};
addon.logger = logger;
const api: OrloApi = new addon.OrloApi();
api.initialize();
const installed: boolean = api.isInstalled();
const region: number = addon.getWendraRegionCode();
const version: string = addon.version;
const registered: boolean = addon.isProtocolHandlerRegistered('myapp://signin', protocolHandlerPath) ||
    addon.registerProtocolHandler('myapp://signin', protocolHandlerPath);

async function ensureRegistered(): Promise<string | null> {
  const registration: ProtocolRegistration = await queryProtocol('myapp://signin');
  if (!registration.ours) registerProtocol(addon, 'myapp://signin', {force: false});
  if (registration.scope === 'machine') registerProtocol(addon, 'myapp://signin', {handlerPath: 'C:\\h.exe'});
  await unregisterProtocol('myapp://old');
  return registration.command;
}
void ensureRegistered();

// A failed client call says what failed without its message being parsed.
function describeClientFailure(error: unknown): string {
  const failure = error as OrloApiClientError;
  if (failure.code === 'APIERR_CLIENT_NOT_RUNNING') return `start the client (${failure.clientFunction})`;
  if (failure.code === 'ERR_ORLOAPI_UNKNOWN_STATUS') return `client status ${failure.status}`;
  return failure.message;
}
try {
  api.isRunning();
} catch (error) {
  console.log(describeClientFailure(error));
}
function loadCode(error: unknown): string {
  return (error as LoadError).code;
}
void loadCode;

function describe(event: SignInEvent): string {
  switch (event.type) {
    case 'listening': return event.pipe;
    case 'request': return event.request.codeChallenge;
    case 'message': return event.accepted ? event.redirectUrl : event.reason;
    case 'settled': return event.ok ? 'signed in' : String(event.error);
  }
}

// The error classes as a test double throws them.
const doubles: Error[] = [
  new SignInTimeoutError(1000),
  new SignInAbortError('closed'),
  new OAuthError({error: 'access_denied', redirectUrl: 'myapp://signin?error=access_denied'}),
  new FragmentRedirectError('myapp://signin#code=x'),
  new LibraryNotFoundError('OrloApi.dll', ['C:\\client']),
  new ClientLibraryError('ERR_ORLOCLIENT_WRONG_ARCHITECTURE', 'x86', {file: 'OrloApi.dll', machine: 'x86 (32-bit)'}),
];
console.log(doubles.length);
const stringLevels: Logger = {minLevel: '2', categoryFilter: {orloapi: '1', 'orloapi.net': 3}};
void stringLevels;

async function signInOnce(controller: AbortController): Promise<string> {
  const options: SignInOptions = {
    clientId: 'my-client',
    scopes: ['openid', 'profile'],
    redirectUri: 'myapp://signin',
    issuer: 'https://login.example',
    timeoutMs: 60_000,
    signal: controller.signal,
    onRejected: (reason) => console.warn(`ignored: ${reason.toUpperCase()}`),
    onEvent: (event) => console.log(describe(event)),
  };
  try {
    const result: SignInResult = await signIn(api, options);
    return `${result.code} ${result.codeVerifier} ${result.state} ${result.redirectUrl}`;
  } catch (error) {
    if (error instanceof OAuthError) return `${error.error}: ${error.errorDescription ?? ''}`;
    if (error instanceof SignInTimeoutError) return `gave up after ${error.timeoutMs} ms`;
    if (error instanceof SignInAbortError) return `aborted: ${String(error.cause)}`;
    if (error instanceof FragmentRedirectError) return `fix the response mode: ${error.redirectUrl}`;
    throw error;
  }
}

// Any object with the one method signIn calls will do, for example in a test.
const fake = {initiateTokenRequest(request: TokenRequest): void {
  console.log(request.state);
}};
void signIn(fake, {clientId: 'c', scopes: 'openid', redirectUri: 'myapp://signin'});
void signInOnce(new AbortController());
console.log(installed, region, version, registered);

// @ts-expect-error redirectUri is required
void signIn(api, {clientId: 'c', scopes: 'openid'});
// @ts-expect-error scopes are strings
void signIn(api, {clientId: 'c', scopes: [1], redirectUri: 'myapp://signin'});
// @ts-expect-error the issuer is a string
void signIn(api, {clientId: 'c', scopes: 'openid', redirectUri: 'myapp://signin', issuer: new URL('https://x')});
// @ts-expect-error either file may be missing
const notNull: string = loadedClientLibraries()!.orloApi;
void notNull;
// @ts-expect-error simulator is a boolean
load({simulator: 'yes'});
// @ts-expect-error the stand-ins or a client folder, never both
load({simulator: true, clientLibraryDir: 'C:\\client'});
// @ts-expect-error levels are numbers or numeric strings, not names
addon.logger = {minLevel: 'info', categoryFilter: {}};
// @ts-expect-error categoryFilter is required
addon.logger = {minLevel: 1};
// @ts-expect-error force is a boolean
registerProtocol(addon, 'myapp://signin', {force: 'yes'});
// @ts-expect-error there is no such option
registerProtocol(addon, 'myapp://signin', {handler: 'C:\\h.exe'});
// @ts-expect-error the command is null when nothing is registered
void queryProtocol('myapp://signin').then((registration) => registration.command.length);
// @ts-expect-error unregisterProtocol resolves with nothing
void unregisterProtocol('myapp://signin').then((removed: boolean) => removed);
// @ts-expect-error an OAuth error answer has a redirect URL
void new OAuthError({error: 'access_denied'});
// @ts-expect-error ClientLibraryError codes are the three it has
void new ClientLibraryError('ERR_SOMETHING', 'x', {file: 'OrloApi.dll'});
// @ts-expect-error only a listening event has a pipe
void signIn(api, {clientId: 'c', scopes: 'openid', redirectUri: 'r', onEvent: (event) => event.pipe});
// @ts-expect-error a client error's code is one of the client's names
const notAClientCode: OrloApiClientError['code'] = 'APIERR_NOTHING';
void notAClientCode;
// @ts-expect-error the status is the number
const notAStatus: OrloApiClientError['status'] = 'APIERR_CLIENT_NOT_RUNNING';
void notAStatus;
// @ts-expect-error there is no such option
load({clientLibraryDirectory: 'C:\\client'});
// @ts-expect-error the addon's version is read-only
addon.version = '1.0.0';
// @ts-expect-error initiateTokenRequest takes the five values, not a string
api.initiateTokenRequest('myapp://signin');
// @ts-expect-error signIn resolves with a result object, not a code
const notACode: Promise<string> = signIn(api, {clientId: 'c', scopes: 'openid', redirectUri: 'r'});
void notACode;
// @ts-expect-error lib/ is the package's own, outside its exports map
export type Internal = typeof import('@fennorworks/orloclient-native/lib/load');
