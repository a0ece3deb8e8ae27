// The window "auth": one button that sends the user to the browser, then a
// wait for the deep link. The window never closes itself; the main window
// closes it once its own sign-in step sees the user signed in.

import { useCallback, useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useAuth } from '../../auth/useAuth';
import { withTimeout } from '../../shell/withTimeout';
import { VornBrand } from '../../components/VornBrand';
import { useI18n } from '../../i18n/useI18n';
import { authErrorText } from '../../shell/backendErrors';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';

export const SIGN_IN_OPEN_TIMEOUT_MS = 10_000;
export const RETRY_LINK_AFTER_MS = 8_000;
export const WAITING_ENDS_AFTER_MS = 30_000;

export function AuthComponent() {
  const { t } = useI18n();
  const auth = useAuth();
  const [openFailed, setOpenFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [waiting, setWaiting] = useState(false);
  const [showRetry, setShowRetry] = useState(false);
  const inFlight = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const signIn = useCallback(() => {
    if (inFlight.current) return;
    inFlight.current = true;
    setOpenFailed(false);
    setAttempt((n) => n + 1);
    setWaiting(true);
    setShowRetry(false);
    trackEvent('auth.sign_in_clicked');
    withTimeout(AuthService.signIn(), SIGN_IN_OPEN_TIMEOUT_MS)
      .catch((error: unknown) => {
        log.error('❌ Failed to open sign-in page', undefined, error);
        trackEvent('auth.sign_in_failed', { stage: 'open_browser' });
        if (mounted.current) {
          setOpenFailed(true);
          setWaiting(false);
        }
      })
      .finally(() => {
        inFlight.current = false;
      });
  }, []);

  // Each new attempt restarts both timers, so "Try again" gives a full wait.
  useEffect(() => {
    if (!waiting) return;
    const retry = setTimeout(() => setShowRetry(true), RETRY_LINK_AFTER_MS);
    const end = setTimeout(() => {
      setWaiting(false);
      setShowRetry(false);
    }, WAITING_ENDS_AFTER_MS);
    return () => {
      clearTimeout(retry);
      clearTimeout(end);
    };
  }, [waiting, attempt]);

  const alert = openFailed
    ? t('auth_flow', 'open_failed', 'Could not open the browser. Try again.')
    : auth.error !== null
      ? authErrorText((ns, key, fallback) => t(ns, key, fallback), auth.error)
      : null;

  return (
    <div
      data-view="auth"
      className="onboarding-solid-window flex h-full w-full flex-col items-center justify-center gap-4 bg-white px-10 text-black"
    >
      <VornBrand slide forceLogoAnimation color="currentColor" />
      <h1 className="text-sm text-black/60">{t('auth_flow', 'title', 'Sign in to continue')}</h1>
      {alert !== null && (
        <div role="alert" className="w-full rounded-lg border border-red-400 px-3 py-2 text-sm text-red-600">
          {alert}
        </div>
      )}
      <button
        type="button"
        onClick={signIn}
        disabled={waiting}
        className="w-full rounded-full bg-black px-4 py-2 text-sm font-medium text-white disabled:opacity-60"
      >
        {waiting ? t('auth_flow', 'waiting', 'Waiting for browser…') : t('auth_flow', 'sign_in', 'Sign in')}
      </button>
      {waiting && (
        <p className="text-xs text-black/40">
          {t('auth_flow', 'browser_hint', 'Finish signing in in your browser, then return to Vorn.')}
        </p>
      )}
      {showRetry && (
        <button type="button" onClick={signIn} className="text-xs underline">
          {t('auth_flow', 'retry', 'Try again')}
        </button>
      )}
    </div>
  );
}
