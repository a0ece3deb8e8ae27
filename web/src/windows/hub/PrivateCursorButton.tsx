// Hidden where the private cursor does not exist (it is never supported on X11).

import { useContext, useEffect, useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { CursorPrivateService, type CursorPrivateStatus } from '../../shell/services/cursorPrivate';
import { ToastContext } from '../../shell/toast/toastContext';
import { useSettingsStore } from '../../stores/settingsStore';
import { keycapText } from '../help/shortcutDisplay';
import { HudButton } from './HudButton';

export function PrivateCursorButton() {
  const { t } = useI18n();
  const toasts = useContext(ToastContext);
  const shortcut = useSettingsStore((s) => s.shortcutCursorPrivate);
  const [status, setStatus] = useState<CursorPrivateStatus | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    CursorPrivateService.getStatus().then(
      (s) => live && setStatus(s),
      () => live && setStatus(null),
    );
    return () => {
      live = false;
    };
  }, []);

  if (!status || (!status.supported && !status.enabled)) return null;

  const showError = () =>
    toasts?.showToast(t('cursor_private', 'error', 'The private cursor could not be switched.'), 'error');

  const toggle = async () => {
    setBusy(true);
    try {
      const next = await CursorPrivateService.toggle();
      setStatus(next);
      if (next.error) showError();
    } catch {
      showError();
    } finally {
      setBusy(false);
    }
  };

  const action = status.enabled
    ? t('cursor_private', 'disable', 'Disable private cursor')
    : t('cursor_private', 'enable', 'Enable private cursor');
  const keys = shortcut ? ` (${keycapText(shortcut)})` : '';
  const label = `${action}${keys} · ${t('cursor_private', 'description', 'Hides your pointer from screen sharing.')}`;
  return (
    <HudButton
      label={label}
      action="private-cursor"
      active={status.enabled}
      disabled={busy}
      onClick={() => void toggle()}
      icon={
        <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
          <path d="M4 3l7 17 2.5-7.5L21 10z" />
        </svg>
      }
    />
  );
}
