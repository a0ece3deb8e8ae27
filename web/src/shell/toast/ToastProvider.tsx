import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, CheckCircle2, Info, XCircle } from 'lucide-react';
import { CloseButton } from '../../components/CloseButton';
import { useSettingsStore } from '../../stores/settingsStore';
import { NotchService } from '../services/notch';
import { routeToast } from './toastRouting';
import {
  ToastContext,
  type Toast,
  type ToastAction,
  type ToastApi,
  type ToastType,
} from './toastContext';

const DEFAULT_DURATION_MS = 4000;
const MAX_TOASTS = 5;
const ENTER_DELAY_MS = 10;
const EXIT_MS = 300;

const STYLE: Record<ToastType, { icon: typeof Info; accent: string }> = {
  success: { icon: CheckCircle2, accent: 'text-emerald-500 border-emerald-500/40' },
  error: { icon: XCircle, accent: 'text-rose-500 border-rose-500/40' },
  warning: { icon: AlertTriangle, accent: 'text-amber-500 border-amber-500/40' },
  info: { icon: Info, accent: 'text-sky-500 border-sky-500/40' },
};

function toastId(): string {
  return `toast-${Date.now()}-${Math.random().toString(36).slice(2, 11)}`;
}

function ToastItem({ toast, onGone }: { toast: Toast; onGone: (id: string) => void }) {
  const [shown, setShown] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const leave = useCallback(() => {
    if (leaveTimer.current !== null) return;
    setLeaving(true);
    leaveTimer.current = setTimeout(() => onGone(toast.id), EXIT_MS);
  }, [onGone, toast.id]);

  useEffect(() => {
    const enter = setTimeout(() => setShown(true), ENTER_DELAY_MS);
    const expire = setTimeout(leave, toast.duration);
    return () => {
      clearTimeout(enter);
      clearTimeout(expire);
    };
  }, [leave, toast.duration]);

  useEffect(
    () => () => {
      if (leaveTimer.current !== null) clearTimeout(leaveTimer.current);
    },
    [],
  );

  const { icon: Icon, accent } = STYLE[toast.type];
  const visible = shown && !leaving;
  return (
    <div
      role="status"
      data-toast-type={toast.type}
      className={`pointer-events-auto flex w-[min(24rem,calc(100vw-2rem))] items-start gap-3 rounded-xl border bg-[var(--theme-card)] p-3 text-[var(--theme-text)] shadow-lg backdrop-blur transition-all duration-300 ${accent} ${
        visible ? 'translate-y-0 scale-100 opacity-100' : 'translate-y-2 scale-95 opacity-0'
      }`}
    >
      <Icon className="mt-0.5 size-5 shrink-0" aria-hidden="true" />
      <div className="min-w-0 flex-1 text-sm">
        <p className="break-words text-[var(--theme-text)]">{toast.message}</p>
        {toast.action && (
          <button
            type="button"
            className="mt-1 text-xs font-medium underline underline-offset-2"
            onClick={() => {
              toast.action?.onClick();
              leave();
            }}
          >
            {toast.action.label}
          </button>
        )}
      </div>
      <CloseButton onClick={leave} />
    </div>
  );
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const hasNotch = useRef(false);

  useEffect(() => {
    let cancelled = false;
    NotchService.hasNotch().then(
      (answer) => {
        if (!cancelled) hasNotch.current = answer === true;
      },
      () => {
        // Without an answer the screen counts as having no notch.
      },
    );
    return () => {
      cancelled = true;
    };
  }, []);

  const removeToast = useCallback((id: string) => {
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const showToast = useCallback(
    (message: string, type: ToastType, duration = DEFAULT_DURATION_MS, action?: ToastAction) => {
      const { enableNotifications, notchNotificationMode } = useSettingsStore.getState();
      const route = routeToast(enableNotifications, hasNotch.current, notchNotificationMode);
      if (route.notch) {
        NotchService.showNotification(message, type, duration).catch(() => {});
      }
      if (route.inWindow) {
        const toast: Toast = { id: toastId(), message, type, duration };
        if (action) toast.action = action;
        setToasts((list) => [toast, ...list].slice(0, MAX_TOASTS));
      }
    },
    [],
  );

  const clearAllToasts = useCallback(() => setToasts([]), []);

  const api = useMemo<ToastApi>(
    () => ({ showToast, removeToast, clearAllToasts }),
    [showToast, removeToast, clearAllToasts],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      {/* Newest first in the list, drawn lowest. */}
      <div className="pointer-events-none fixed bottom-4 end-4 z-[1000] flex flex-col-reverse gap-2">
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} onGone={removeToast} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}
