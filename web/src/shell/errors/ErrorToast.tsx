import { useCallback, useEffect, useRef, useState } from 'react';
import { AlertCircle, AlertTriangle } from 'lucide-react';
import { format } from '../../i18n/i18n';
import { CloseButton } from '../../components/CloseButton';
import { useI18n } from '../../i18n/useI18n';
import type { ErrorSeverity } from './errorCenter';
import { userMessageFor } from './errorCenter';
import { useErrorCenter } from './useErrorCenter';

const HIDE_AFTER_MS = 5000;
const CLEAR_AFTER_HIDE_MS = 300;

const SEVERITY_STYLE: Record<ErrorSeverity, string> = {
  low: 'border-yellow-400 text-yellow-400',
  medium: 'border-orange-400 text-orange-400',
  high: 'border-red-500 text-red-500',
  critical: 'border-red-600 text-red-600 animate-pulse',
};

/** The latest error of this window, at its top end. */
export function ErrorToast() {
  const { t } = useI18n();
  const { latestError, clearLatestError } = useErrorCenter();
  const [visible, setVisible] = useState(false);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const hide = useCallback(() => {
    setVisible(false);
    if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    clearTimer.current = setTimeout(clearLatestError, CLEAR_AFTER_HIDE_MS);
  }, [clearLatestError]);

  useEffect(() => {
    if (latestError === null) return;
    setVisible(true);
    if (latestError.severity === 'critical') return;
    const timer = setTimeout(hide, HIDE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [latestError, hide]);

  useEffect(
    () => () => {
      if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    },
    [],
  );

  if (latestError === null) return null;
  const critical = latestError.severity === 'critical';
  const Icon = critical || latestError.severity === 'high' ? AlertCircle : AlertTriangle;
  const typeName = t('errors', `type_${latestError.type}`, latestError.type);
  const title = format(t('errors', 'toast_title', '{{type}} Error'), {
    type: typeName.charAt(0).toUpperCase() + typeName.slice(1),
  });

  return (
    <div
      role="alert"
      className={`fixed end-4 top-4 z-[1001] w-[min(22rem,calc(100vw-2rem))] rounded-xl border bg-[var(--theme-card)] p-3 text-[var(--theme-text)] shadow-lg backdrop-blur transition-opacity duration-300 ${
        visible ? 'opacity-100' : 'opacity-0'
      } ${SEVERITY_STYLE[latestError.severity]}`}
    >
      <div className="flex items-start gap-2">
        <Icon className="mt-0.5 size-5 shrink-0" aria-hidden="true" />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold">{title}</p>
          <p className="mt-0.5 break-words text-sm text-[var(--theme-text)]">
            {userMessageFor(latestError)}
          </p>
          <details className="mt-1 text-xs text-[var(--theme-text-secondary)]">
            <summary className="cursor-pointer">{t('errors', 'technical_details', 'Technical details')}</summary>
            <p className="mt-1 break-words">{latestError.message}</p>
            <pre className="mt-1 max-h-32 overflow-auto whitespace-pre-wrap">
              {JSON.stringify(latestError.context, null, 2)}
            </pre>
          </details>
          <p className="mt-1 text-xs text-[var(--theme-text-muted)]">
            {new Date(latestError.timestamp).toLocaleTimeString()}
          </p>
          {critical && (
            <button
              type="button"
              className="mt-2 rounded-full bg-red-600 px-3 py-1 text-xs font-medium text-white"
              onClick={() => window.location.reload()}
            >
              {t('errors', 'toast_reload', 'Reload')}
            </button>
          )}
        </div>
        <CloseButton onClick={hide} />
      </div>
    </div>
  );
}
