import { invokeCommand, listen, type UnlistenFn } from '../ipc';

export type { UnlistenFn };

export interface AuthState {
  isAuthenticated: boolean;
  token: string | null;
}

/** The account service's user of a session; only the id is certain to be there. */
export interface SessionUser {
  id: string;
  email?: string | null;
  name?: string | null;
  [key: string]: unknown;
}

export const AuthService = {
  getAuthState: () => invokeCommand<AuthState>('get_auth_state'),
  /** Opens the sign-in page in the browser and answers without waiting for the user. */
  signIn: () => invokeCommand('sign_in'),
  saveToken: (token: string) => invokeCommand('save_token', { token }),
  clearToken: () => invokeCommand('clear_token'),
  signOut: () => invokeCommand('sign_out'),
  validateToken: (token: string) => invokeCommand<SessionUser>('validate_token', { token }),
  refreshToken: (token: string) => invokeCommand('refresh_token', { token }),
  onCallbackSuccess: (callback: (token: string) => void): Promise<UnlistenFn> =>
    listen<{ token?: unknown } | null>('auth:callback-success', ({ payload }) => {
      callback(typeof payload?.token === 'string' ? payload.token : '');
    }),
  onCallbackError: (callback: (reason: string) => void): Promise<UnlistenFn> =>
    listen<unknown>('auth:callback-error', ({ payload }) => {
      callback(typeof payload === 'string' ? payload : String(payload));
    }),
  onSignedOut: (callback: () => void): Promise<UnlistenFn> =>
    listen('auth:signed-out', () => callback()),
};
