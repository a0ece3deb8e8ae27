import { listen, type UnlistenFn } from '../ipc';

export const AuthService = {
  onSignedOut: (callback: () => void): Promise<UnlistenFn> =>
    listen('auth:signed-out', () => callback()),
};
