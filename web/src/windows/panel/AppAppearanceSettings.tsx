// The app's Dock preferences: on macOS the Dock icon, elsewhere the taskbar
// entry and the window icon. The view keeps what the core last answered and
// never edits it itself.

import { useCallback, useEffect, useRef, useState } from 'react';
import { VornLogo } from '../../components/VornLogo';
import { useI18n } from '../../i18n/useI18n';
import { AppInfoService } from '../../shell/services/appInfo';
import { DockIconService, type DockIconStyle, type DockPreferences } from '../../shell/services/dockIcon';
import { Switch } from './Switch';

type Layout = 'macos' | 'other';

/** "linux" counts as not macOS: the Windows layout, with texts that name no system. */
function layoutFor(platform: string): Layout | null {
  if (platform === 'macos') return 'macos';
  if (platform === 'windows' || platform === 'linux') return 'other';
  return null;
}

const errorText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

const PILL =
  'rounded-full bg-[var(--button-pill-bg)] px-3 py-1 text-xs font-medium text-[var(--theme-text)] disabled:opacity-50';
const GHOST = 'rounded-full px-3 py-1 text-xs font-medium text-[var(--theme-text)] disabled:opacity-50';

const STYLES: Array<{ style: DockIconStyle; tile: string; logo: string; key: string; english: string }> = [
  { style: 'classic', tile: 'bg-white ring-1 ring-[var(--theme-border)]', logo: '#111', key: 'mac_dock.style_classic', english: 'Classic' },
  { style: 'night', tile: 'bg-neutral-900', logo: '#fff', key: 'mac_dock.style_night', english: 'Night' },
];

export interface AppAppearanceSettingsProps {
  /** Plain padding, as inside the settings tab's group; otherwise a card of its own. */
  bare?: boolean;
}

export function AppAppearanceSettings({ bare = false }: AppAppearanceSettingsProps) {
  const { t } = useI18n();
  const text = (key: string, english: string) => t('settings', key, english);
  const [platform, setPlatform] = useState<string | null>(null);
  const [prefs, setPrefs] = useState<DockPreferences | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const mounted = useRef(true);
  const busyRef = useRef(false);

  useEffect(() => {
    mounted.current = true;
    (async () => {
      try {
        const found = await AppInfoService.getPlatform();
        if (!mounted.current || layoutFor(found) === null) return;
        setPlatform(found);
        const loaded = await DockIconService.get();
        if (mounted.current) setPrefs(loaded);
      } catch (e) {
        if (mounted.current) setError(errorText(e));
      }
    })();
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(async (action: () => Promise<DockPreferences | null>) => {
    // One change at a time: a second click while one runs does nothing.
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      const answer = await action();
      if (mounted.current && answer) setPrefs(answer);
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  }, []);

  const layout = platform === null ? null : layoutFor(platform);
  if (layout === null) return null;

  const mac = layout === 'macos';
  const prefix = mac ? 'mac_dock' : 'windows_taskbar';
  const title = mac
    ? text('mac_dock.title', 'macOS Dock')
    : platform === 'windows'
      ? text('windows_taskbar.title', 'Windows taskbar')
      : text('taskbar.title', 'Taskbar');
  const help = mac
    ? text('mac_dock.help', 'Hiding the app also removes it from ⌘Tab. Use your Vorn shortcuts or reopen it from Applications to return. A pinned Dock shortcut may remain visible.')
    : platform === 'windows'
      ? text('windows_taskbar.help', 'To return to the hidden app, use your Vorn shortcuts or launch it again from Start. A pinned shortcut may remain visible and keep its own icon.')
      : text('taskbar.help', 'To return to the hidden app, use your Vorn shortcuts or launch it again from your applications menu.');
  const visibleLabel = mac ? text('mac_dock.visible', 'Show in Dock') : text('windows_taskbar.visible', 'Show in taskbar');
  const formats = mac
    ? text('mac_dock.formats', 'PNG or JPEG · Up to 4 MB · Up to 4096 × 4096. The Dock name remains Vorn.')
    : text('windows_taskbar.formats', 'PNG or JPEG · Up to 4 MB · Up to 4096 × 4096. Existing names remain unchanged.');
  const custom = prefs?.iconPng ?? null;
  const style = prefs?.iconStyle ?? 'classic';

  return (
    <div
      data-view="app-appearance"
      data-layout={prefix}
      className={bare ? 'flex flex-col gap-2 py-3' : 'flex flex-col gap-2 rounded-xl bg-[var(--button-pill-bg)] p-4'}
    >
      <div className="flex flex-col gap-0.5">
        <h3 className="text-sm font-medium text-[var(--theme-text)]">{title}</h3>
        <p className="text-xs text-[var(--theme-text-secondary)]">{help}</p>
      </div>
      <fieldset disabled={busy || prefs === null} className="flex flex-col gap-3 disabled:opacity-80">
        <div className="flex items-center justify-between gap-4">
          <label htmlFor="app-taskbar-visible" className="text-sm text-[var(--theme-text)]">
            {visibleLabel}
          </label>
          <Switch
            id="app-taskbar-visible"
            action="app-taskbar-visible"
            checked={prefs?.visible ?? true}
            label={visibleLabel}
            onChange={(flag) => void run(() => DockIconService.setVisible(flag))}
          />
        </div>
        {mac && (
          <div className="flex items-center justify-between gap-4">
            <span className="text-sm text-[var(--theme-text)]">{text('mac_dock.style', 'Icon')}</span>
            <div role="radiogroup" aria-label={text('mac_dock.style', 'Icon')} className="flex gap-2">
              {STYLES.map((s) => {
                const checked = custom === null && style === s.style;
                return (
                  <button
                    key={s.style}
                    type="button"
                    role="radio"
                    aria-checked={checked}
                    data-action={'app-dock-style-' + s.style}
                    onClick={() => void run(() => DockIconService.setIconStyle(s.style))}
                    className={
                      'flex flex-col items-center gap-1 rounded-xl border-2 p-1 ' +
                      (checked ? 'border-emerald-500' : 'border-transparent')
                    }
                  >
                    <span className={'flex size-10 items-center justify-center rounded-[10px] ' + s.tile}>
                      <VornLogo size={28} stroke={2} dot={10} color={s.logo} />
                    </span>
                    <span className="text-xs text-[var(--theme-text)]">{text(s.key, s.english)}</span>
                  </button>
                );
              })}
            </div>
          </div>
        )}
        {mac && (
          <div className="flex items-center justify-between gap-4">
            <div className="flex flex-col gap-0.5">
              <label htmlFor="app-dock-animate" className="text-sm text-[var(--theme-text)]">
                {text('mac_dock.animate', 'Animate the icon during Listen')}
              </label>
              <span className="text-xs text-[var(--theme-text-secondary)]">
                {text('mac_dock.animate_help', 'The eclipse moves in the Dock while Listen is listening. Not available with a custom icon.')}
              </span>
            </div>
            <Switch
              id="app-dock-animate"
              action="app-dock-animate"
              checked={prefs?.animateListen ?? true}
              disabled={custom !== null}
              label={text('mac_dock.animate', 'Animate the icon during Listen')}
              onChange={(flag) => void run(() => DockIconService.setAnimateListen(flag))}
            />
          </div>
        )}
        <div className="flex items-center justify-end gap-2">
          {custom !== null && (
            <img
              src={'data:image/png;base64,' + custom}
              alt={text('mac_dock.preview', 'Custom icon')}
              className="size-10 object-contain"
            />
          )}
          <button type="button" data-action="app-icon-choose" className={PILL} onClick={() => void run(DockIconService.chooseIcon)}>
            {text('mac_dock.choose', 'Choose an icon')}
          </button>
          <button
            type="button"
            data-action="app-icon-reset"
            className={GHOST}
            disabled={custom === null}
            onClick={() => void run(DockIconService.resetIcon)}
          >
            {text('mac_dock.reset', 'Restore Vorn icon')}
          </button>
        </div>
        <p data-formats={prefix} className="text-xs text-[var(--theme-text-secondary)]">
          {formats}
        </p>
      </fieldset>
      {error !== '' && (
        <p role="alert" className="text-xs text-red-500">
          {error}{' '}
          <button
            type="button"
            data-action="app-appearance-retry"
            disabled={busy}
            className="rounded px-1.5 py-0.5 text-[10px] underline disabled:opacity-50"
            onClick={() => void run(DockIconService.get)}
          >
            {t('common', 'retry')}
          </button>
        </p>
      )}
    </div>
  );
}
