import { invoke, listen, type UnlistenFn } from '../ipc';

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
  getAuthState: () => invoke<AuthState>('get_auth_state'),
  /** Opens the sign-in page in the browser and answers without waiting for the user. */
  signIn: () => invoke<null>('sign_in'),
  saveToken: (token: string) => invoke<null>('save_token', { token }),
  clearToken: () => invoke<null>('clear_token'),
  signOut: () => invoke<null>('sign_out'),
  validateToken: (token: string) => invoke<SessionUser>('validate_token', { token }),
  refreshToken: (token: string) => invoke<string>('refresh_token', { token }),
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
