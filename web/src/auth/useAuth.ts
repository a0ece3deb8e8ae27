// Whether the user is signed in, as this window sees it. Every window polls on
// its own until the first signed-in answer (or gives up after about 30 s) and
// then relies on the auth events; a generation number makes sure that an
// answer started before an event never overwrites what the event said.

import { useEffect, useState } from 'react';
import { AuthService } from '../shell/services/auth';
import type { UnlistenFn } from '../shell/services/auth';
import { withTimeout } from '../shell/withTimeout';

export const AUTH_POLL_TIMEOUT_MS = 10_000;
export const AUTH_POLL_INTERVAL_MS = 1_000;
export const AUTH_MAX_POLLS = 30;

export interface AuthViewState {
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
}

export const INITIAL_AUTH_STATE: AuthViewState = { isAuthenticated: false, isLoading: true, error: null };

export function useAuth(): AuthViewState {
  const [state, setState] = useState<AuthViewState>(INITIAL_AUTH_STATE);

  useEffect(() => {
    let unmounted = false;
    let generation = 0;
    let inFlight: number | null = null;
    let attempts = 0;
    let timer: ReturnType<typeof setInterval> | null = null;
    const unlisteners: UnlistenFn[] = [];

    const stopPolling = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };

    const countFailedAttempt = () => {
      attempts += 1;
      if (attempts >= AUTH_MAX_POLLS) stopPolling();
    };

    const poll = () => {
      if (unmounted || inFlight === generation) return;
      const mine = generation;
      inFlight = mine;
      const stale = () => unmounted || generation !== mine;
      withTimeout(AuthService.getAuthState(), AUTH_POLL_TIMEOUT_MS)
        .then(
          (answer) => {
            if (stale()) return;
            const signedIn = answer?.isAuthenticated === true;
            setState({ isAuthenticated: signedIn, isLoading: false, error: null });
            if (signedIn) stopPolling();
            else countFailedAttempt();
          },
          () => {
            if (stale()) return;
            countFailedAttempt();
            setState((s) => ({ ...s, isLoading: false, error: 'Failed to get auth state' }));
          },
        )
        .finally(() => {
          if (inFlight === mine) inFlight = null;
        });
    };

    const startPolling = () => {
      stopPolling();
      attempts = 0;
      timer = setInterval(poll, AUTH_POLL_INTERVAL_MS);
      poll();
    };

    const subscribe = (subscription: Promise<UnlistenFn>) => {
      subscription.then(
        (unlisten) => {
          if (unmounted) unlisten();
          else unlisteners.push(unlisten);
        },
        () => {
          if (!unmounted) setState((s) => ({ ...s, isLoading: false, error: 'Failed to listen for auth changes' }));
        },
      );
    };

    subscribe(
      AuthService.onCallbackSuccess(() => {
        generation += 1;
        startPolling();
      }),
    );
    subscribe(
      AuthService.onCallbackError((reason) => {
        generation += 1;
        stopPolling();
        setState((s) => ({ ...s, isLoading: false, error: reason }));
      }),
    );
    subscribe(
      AuthService.onSignedOut(() => {
        generation += 1;
        stopPolling();
        setState({ isAuthenticated: false, isLoading: false, error: null });
      }),
    );
    startPolling();

    return () => {
      unmounted = true;
      generation += 1;
      stopPolling();
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, []);

  return state;
}
