// Polls the permission states: only the latest check's answer is applied, and
// nothing after the component went away.

import { useCallback, useEffect, useRef, useState } from 'react';
import { PermissionsService, type PermissionsStatus } from '../../shell/services/permissions';
import { withTimeout } from '../../shell/withTimeout';

export const CHECK_TIMEOUT_MS = 10_000;

export interface PermissionsHook {
  permissions: Partial<PermissionsStatus>;
  loading: boolean;
  refresh: () => void;
  canContinue: boolean;
  error: boolean;
}

export function canContinueWith(status: PermissionsStatus): boolean {
  const mac = status.platform === 'darwin';
  return (!mac || status.screen === 'granted') && status.microphone === 'granted' && (!mac || status.accessibility === 'granted');
}

export function usePermissionsStatus(poll = true, intervalMs = 2_000): PermissionsHook {
  const [permissions, setPermissions] = useState<Partial<PermissionsStatus>>({});
  const [loading, setLoading] = useState(true);
  const [canContinue, setCanContinue] = useState(false);
  const [error, setError] = useState(false);
  const counter = useRef(0);
  const mounted = useRef(true);
  const inFlight = useRef<number | null>(null);

  const check = useCallback((force: boolean) => {
    if (!mounted.current) return;
    if (inFlight.current !== null && !force) return;
    const id = ++counter.current;
    inFlight.current = id;
    setLoading(true);
    const latest = () => mounted.current && counter.current === id;
    Promise.all([
      withTimeout(PermissionsService.getStatus(), CHECK_TIMEOUT_MS),
      withTimeout(PermissionsService.getMicrophoneStatus({ forceProbe: force }), CHECK_TIMEOUT_MS),
    ])
      .then(([status, microphone]) => {
        if (!latest()) return;
        const next: PermissionsStatus = {
          screen: status.screen,
          accessibility: status.accessibility,
          microphone,
          platform: status.platform,
        };
        setError(false);
        setPermissions(next);
        setCanContinue(canContinueWith(next));
        setLoading(false);
      })
      .catch(() => {
        if (!latest()) return;
        setError(true);
        setCanContinue(false);
        setPermissions((previous) => ({
          ...(previous.platform !== undefined ? { platform: previous.platform } : {}),
          screen: 'unknown',
          accessibility: 'unknown',
          microphone: 'unknown',
        }));
      })
      .finally(() => {
        if (!latest()) return;
        inFlight.current = null;
        setLoading(false);
      });
  }, []);

  useEffect(() => {
    mounted.current = true;
    check(false);
    const timer = poll
      ? setInterval(() => {
          if (document.visibilityState !== 'hidden') check(false);
        }, intervalMs)
      : null;
    return () => {
      mounted.current = false;
      counter.current += 1;
      inFlight.current = null;
      if (timer !== null) clearInterval(timer);
    };
  }, [check, poll, intervalMs]);

  const refresh = useCallback(() => check(true), [check]);
  return { permissions, loading, refresh, canContinue, error };
}
