// The permissions step of the onboarding. On Linux only the microphone row is
// shown: screen recording and accessibility have no consent to give on X11,
// and there is no system list to add the app to.

import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { VornBrand } from '../../components/VornBrand';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import {
  PermissionsService,
  type PermissionKind,
  type PermissionsStatus,
  type PermissionState,
} from '../../shell/services/permissions';

export const COMPLETE_DELAY_MS = 500;

type Tone = 'info' | 'success' | 'error';

interface StatusMessage {
  target: PermissionKind;
  tone: Tone;
  text: string;
}

export interface PermissionComponentProps {
  permissions: Partial<PermissionsStatus>;
  loading: boolean;
  refresh: () => void;
  canContinue: boolean;
  checkError: boolean;
  onPermissionsGranted: () => void;
}

const TONE_CLASS: Record<Tone, string> = {
  info: 'text-neutral-500',
  success: 'text-green-600',
  error: 'text-red-600',
};

export function PermissionComponent({
  permissions,
  loading,
  refresh,
  canContinue,
  checkError,
  onPermissionsGranted,
}: PermissionComponentProps) {
  const { t } = useI18n();
  const text = (key: string, english: string) => t('settings', key, english);
  const onMac = permissions.platform === 'darwin';
  const granted = (state: PermissionState | undefined) => state === 'granted';
  const allGranted = checkError
    ? false
    : onMac
      ? granted(permissions.screen) && granted(permissions.microphone) && granted(permissions.accessibility)
      : canContinue;

  const [sawMissing, setSawMissing] = useState(false);
  const [restartOffered, setRestartOffered] = useState(false);
  const [ready, setReady] = useState(false);
  const [restarting, setRestarting] = useState(false);
  const [busyTarget, setBusyTarget] = useState<PermissionKind | null>(null);
  const [openedSettings, setOpenedSettings] = useState(false);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  const grantedRef = useRef(onPermissionsGranted);
  grantedRef.current = onPermissionsGranted;
  const restartingRef = useRef(false);

  useEffect(() => {
    trackEvent('permissions.onboarding.viewed');
  }, []);

  useEffect(() => {
    if (loading) return;
    if (!allGranted) {
      setSawMissing(true);
      setReady(false);
    } else if (!sawMissing || !onMac) {
      setReady(true);
    } else if (!ready) {
      setRestartOffered(true);
    }
  }, [loading, allGranted, sawMissing, onMac, ready]);

  useEffect(() => {
    if (!allGranted || !ready) return;
    trackEvent('permissions.onboarding.completed', { restarted: restartOffered });
    const timer = setTimeout(() => grantedRef.current(), COMPLETE_DELAY_MS);
    return () => clearTimeout(timer);
    // Once per arrival at ready.
  }, [allGranted, ready]);

  useEffect(() => {
    const onFocus = () => refreshRef.current();
    const onVisibility = () => {
      if (document.visibilityState !== 'hidden') refreshRef.current();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  const later = (ms: number) => setTimeout(() => refreshRef.current(), ms);

  const openPane = async (target: 'screen' | 'accessibility') => {
    if (granted(permissions[target])) return;
    setOpenedSettings(true);
    setBusyTarget(target);
    setStatus({ target, tone: 'info', text: 'Opening System Settings...' });
    trackEvent('permissions.open_settings', { target });
    try {
      if (target === 'screen') await PermissionsService.requestScreenCapture();
      await PermissionsService.openSettings(target);
      setStatus({ target, tone: 'success', text: 'Settings opened. Enable permission, then come back.' });
      later(600);
    } catch {
      setStatus({ target, tone: 'error', text: 'Could not open System Settings. Please try again.' });
    } finally {
      setBusyTarget(null);
    }
  };

  const notFound = text('microphone_not_found', 'No microphone detected. Connect a microphone, then retry.');
  const unavailable = text(
    'microphone_unavailable',
    'Microphone detected but unavailable. Close any app using it, then retry.',
  );

  const requestMicrophone = async () => {
    if (granted(permissions.microphone)) return;
    setBusyTarget('microphone');
    setStatus({ target: 'microphone', tone: 'info', text: text('permissions_mic_requesting_status', 'Requesting microphone access...') });
    trackEvent('permissions.request_microphone');
    try {
      const result = await PermissionsService.requestMicrophone();
      if (!result.granted) {
        const reason = result.reason ?? 'unknown';
        trackEvent('permissions.microphone_request_failed', { reason });
        if (reason === 'device-not-found' || reason === 'device-unavailable') {
          setStatus({ target: 'microphone', tone: 'error', text: reason === 'device-not-found' ? notFound : unavailable });
          return;
        }
        try {
          await PermissionsService.openSettings('microphone');
          setStatus({
            target: 'microphone',
            tone: 'info',
            text: text('permissions_mic_settings_opened', 'System Settings opened for microphone access.'),
          });
        } catch {
          setStatus({
            target: 'microphone',
            tone: 'error',
            text: text('permissions_mic_settings_failed', 'Could not open microphone settings. Please try again.'),
          });
        }
      } else {
        setStatus({
          target: 'microphone',
          tone: 'success',
          text: text('permissions_mic_request_sent', 'Microphone request sent successfully.'),
        });
      }
      later(800);
    } catch {
      setStatus({
        target: 'microphone',
        tone: 'error',
        text: text('permissions_mic_request_failed', 'Microphone request failed. Please try again.'),
      });
    } finally {
      setBusyTarget(null);
    }
  };

  const restart = async () => {
    if (restartingRef.current) return;
    restartingRef.current = true;
    setRestarting(true);
    try {
      await PermissionsService.restart();
    } catch (error) {
      log.error('❌ Failed to restart app after permissions:', { error: String(error) });
      restartingRef.current = false;
      setRestarting(false);
    }
  };

  const [refreshing, setRefreshing] = useState(false);
  useEffect(() => {
    if (!loading) setRefreshing(false);
  }, [loading]);
  const onRefresh = useCallback(() => {
    setRefreshing(true);
    refreshRef.current();
  }, []);

  if (allGranted && ready) {
    return (
      <div data-view="permissions" data-state="complete" className="flex h-full w-full items-center justify-center bg-[#f5f5f5]">
        <VornBrand slide color="#111" />
      </div>
    );
  }

  const microphone = permissions.microphone;
  const hint =
    microphone === 'device-not-found' ? notFound : microphone === 'device-unavailable' ? unavailable : null;
  const micButton =
    microphone === 'device-not-found'
      ? text('microphone_retry_detection', 'Retry detection')
      : microphone === 'device-unavailable'
        ? text('microphone_retry', 'Retry microphone')
        : text('permissions_microphone_cta', 'Allow Microphone');

  const rows: Array<{
    target: PermissionKind;
    title: string;
    description: string;
    button: string;
    busy: string;
    action: () => void;
  }> = [
    ...(onMac
      ? [
          {
            target: 'screen' as const,
            title: text('permissions_screen_recording_title', 'Screen Recording Permission'),
            description: text(
              'permissions_screen_recording_description',
              'Vorn needs to capture your screen and system audio. In System Settings, enable both the screen recording AND system audio recording toggles for Vorn.',
            ),
            button: text('permissions_screen_recording_cta', 'Allow Screen Recording'),
            busy: text('permissions_opening', 'Opening...'),
            action: () => void openPane('screen'),
          },
        ]
      : []),
    {
      target: 'microphone',
      title: text('permissions_microphone_title', 'Microphone Permission'),
      description: text('microphone_connected_required', 'A microphone must be connected and enabled to continue.'),
      button: micButton,
      busy: text('permissions_requesting', 'Requesting...'),
      action: () => void requestMicrophone(),
    },
    ...(onMac
      ? [
          {
            target: 'accessibility' as const,
            title: text('permissions_accessibility_title', 'Accessibility Permission'),
            description: text(
              'permissions_accessibility_description',
              'Allows precise mouse tracking and global shortcuts while recording.',
            ),
            button: text('permissions_accessibility_cta', 'Allow Accessibility'),
            busy: text('permissions_opening', 'Opening...'),
            action: () => void openPane('accessibility'),
          },
        ]
      : []),
  ];

  const restartLabel = restarting
    ? text('permissions_restarting', 'Restarting...')
    : text('permissions_restart_now', 'Restart now');

  return (
    <div
      data-view="permissions"
      className="onboarding-solid-window flex h-full w-full flex-col items-center gap-5 overflow-y-auto bg-[#f5f5f5] px-8 py-10 text-neutral-900"
    >
      {checkError && (
        <p role="alert" className="text-sm text-red-600">
          {text('permissions_check_failed', 'Unable to verify permissions. Try Refresh again.')}
        </p>
      )}
      <VornBrand color="#111" />
      <p className="text-base font-medium">{text('permissions_setup_ready', "Let's get your setup ready.")}</p>
      <button
        type="button"
        data-action="refresh-permissions"
        disabled={loading || refreshing}
        onClick={onRefresh}
        className="inline-flex items-center gap-2 rounded-full border border-neutral-300 px-4 py-1.5 text-sm disabled:opacity-50"
      >
        <RefreshCw className={`size-4 ${refreshing ? 'animate-spin' : ''}`} aria-hidden="true" />
        {refreshing ? text('permissions_refreshing', 'Refreshing...') : text('permissions_refresh_status', 'Refresh status')}
      </button>
      <ul className="flex w-full max-w-lg flex-col gap-3">
        {rows.map((row) => {
          const isGranted = granted(permissions[row.target]);
          const busy = busyTarget === row.target;
          const own = status?.target === row.target ? status : null;
          const line = own ?? (row.target === 'microphone' && !isGranted && hint ? { tone: 'error' as Tone, text: hint } : null);
          return (
            <li key={row.target} data-permission={row.target} className="rounded-2xl bg-white p-4 shadow-sm">
              <div className="flex items-start justify-between gap-4">
                <div className="flex flex-col gap-1">
                  <span className="text-sm font-semibold">{row.title}</span>
                  <span className="text-xs text-neutral-600">{row.description}</span>
                </div>
                <button
                  type="button"
                  data-action={`permission-${row.target}`}
                  disabled={isGranted || busy}
                  onClick={row.action}
                  className="shrink-0 rounded-full bg-neutral-900 px-4 py-1.5 text-sm text-white disabled:opacity-60"
                >
                  {isGranted ? '✓ ' + text('permissions_granted', 'Granted') : busy ? row.busy : row.button}
                </button>
              </div>
              {line && <p className={`mt-2 text-xs ${TONE_CLASS[line.tone]}`}>{line.text}</p>}
            </li>
          );
        })}
      </ul>
      {restartOffered && (
        <div className="flex max-w-lg flex-col items-center gap-3 text-center text-sm">
          <p>
            {text(
              'permissions_restart_recommended',
              'Permissions complete. Restarting now is recommended to ensure all system changes are fully applied.',
            )}
          </p>
          <div className="flex gap-2">
            <button type="button" disabled={restarting} onClick={() => void restart()} className="rounded-full bg-neutral-900 px-4 py-1.5 text-white">
              {restartLabel}
            </button>
            <button
              type="button"
              onClick={() => {
                setRestartOffered(false);
                setReady(true);
              }}
              className="rounded-full border border-neutral-300 px-4 py-1.5"
            >
              {text('permissions_continue_without_restart', 'Continue without restart')}
            </button>
          </div>
        </div>
      )}
      {onMac && openedSettings && !allGranted && !restartOffered && (
        <div className="flex max-w-lg flex-col items-center gap-2 text-center text-xs text-neutral-600">
          <p>
            {text(
              'permissions_restart_hint',
              'Already enabled this in System Settings? macOS sometimes needs the app to restart before it notices.',
            )}
          </p>
          <button type="button" disabled={restarting} onClick={() => void restart()} className="rounded-full border border-neutral-300 px-3 py-1">
            {restartLabel}
          </button>
        </div>
      )}
    </div>
  );
}
