// The HUB's private-cursor button. It renders nothing where the desktop has no
// private cursor (never supported on X11), but its error toast still shows.

import { useContext, useEffect, useRef } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { ToastContext } from '../../shell/toast/toastContext';
import { useSettingsStore } from '../../stores/settingsStore';
import { HudButton } from './HudButton';
import { usePrivateCursor } from './usePrivateCursor';

const SYMBOLS: Record<string, string> = {
  CommandOrControl: '⌘',
  Command: '⌘',
  Cmd: '⌘',
  Meta: '⌘',
  Control: '⌃',
  Ctrl: '⌃',
  Option: '⌥',
  Alt: '⌥',
  Shift: '⇧',
};

/** "CommandOrControl+Shift+K" as "⌘⇧K". */
export function shortcutSymbols(accelerator: string): string {
  return accelerator
    .split('+')
    .map((part) => SYMBOLS[part] ?? part)
    .join('');
}

export function PrivateCursorButton() {
  const { t } = useI18n();
  const toasts = useContext(ToastContext);
  const shortcut = useSettingsStore((s) => s.shortcutCursorPrivate);
  const { status, busy, toggle } = usePrivateCursor();
  const toasted = useRef(-1);

  const showError = () => toasts?.showToast(t('cursor_private', 'error'), 'error');

  useEffect(() => {
    if (status.error === null || status.revision === toasted.current) return;
    toasted.current = status.revision;
    showError();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [status.error, status.revision]);

  if (!status.supported && !status.enabled) return null;

  const action = status.enabled ? t('cursor_private', 'disable') : t('cursor_private', 'enable');
  const keys = shortcut ? ` · ${shortcutSymbols(shortcut)}` : '';
  const label = `${action}${keys}\n${t('cursor_private', 'description')}`;
  return (
    <HudButton
      label={label}
      action="private-cursor"
      active={status.enabled}
      disabled={busy}
      className="hud-icon rounded-full"
      onClick={() => void toggle().catch(showError)}
      icon={
        <>
          {status.enabled && (
            <span
              aria-hidden="true"
              className="cursor-halo-pulse pointer-events-none absolute inset-0.5 rounded-full border-2 border-emerald-400"
            />
          )}
          <svg
            width={18}
            height={18}
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth={2}
            strokeDasharray="2.6 3"
            aria-hidden="true"
          >
            <path d="M4 3l7 17 2.5-7.5L21 10z" />
          </svg>
        </>
      }
    />
  );
}
