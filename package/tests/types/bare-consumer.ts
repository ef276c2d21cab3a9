// The package's types with no Node or DOM types at all (lib es2022 only): they must stand alone.
import {load, signIn, protocolHandlerPath, queryProtocol, registerProtocol, type SignInAbortSignal} from '@fennorworks/orloclient-native';

const signal: SignInAbortSignal = {
  aborted: false,
  addEventListener() {},
  removeEventListener() {},
};
const addon = load();
const api = new addon.OrloApi();
api.initialize();
addon.registerProtocolHandler('myapp://signin', protocolHandlerPath);
export const ours: Promise<boolean> = queryProtocol('myapp://signin').then((registration) => {
  if (!registration.ours) registerProtocol(addon, 'myapp://signin');
  return registration.ours;
});
export const code: Promise<string> = signIn(api, {
  clientId: 'c',
  scopes: 'openid',
  redirectUri: 'myapp://signin',
  signal,
  onEvent: (event) => {
    if (event.type === 'settled' && !event.ok) throw event.error;
  },
}).then((result) => result.code);
