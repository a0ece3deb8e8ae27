// The settings panel: a column of tabs and the chosen tab's content. The last
// tab is remembered; nothing in the panel has a save button.

import { Keyboard, Palette, Settings, User, X } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useI18n } from '../../i18n/useI18n';
import { useSettingsStore } from '../../stores/settingsStore';
import { ThemeEditor } from '../../theme/ThemeEditor';
import { AccountTab } from './AccountTab';
import { SettingsTab } from './SettingsTab';

export const PANEL_TABS = ['settings', 'styles', 'shortcuts', 'account'] as const;
export type PanelTab = (typeof PANEL_TABS)[number];
export const LAST_TAB_KEY = 'panel-last-tab';

export function storedTab(): PanelTab {
  try {
    const stored = localStorage.getItem(LAST_TAB_KEY);
    return (PANEL_TABS as readonly string[]).includes(stored ?? '') ? (stored as PanelTab) : 'settings';
  } catch {
    return 'settings';
  }
}

function rememberTab(tab: PanelTab): void {
  try {
    localStorage.setItem(LAST_TAB_KEY, tab);
  } catch {
    // The panel opens on the Settings tab next time.
  }
}

// The icons spring on hover: a quick overshooting curve stands in for the spring.
const SPRING = 'transition-transform duration-300 [transition-timing-function:cubic-bezier(.34,1.8,.64,1)]';
const HOVER: Record<PanelTab, string> = {
  settings: 'group-hover:-rotate-12',
  styles: 'group-hover:rotate-[10deg] group-hover:scale-[1.06]',
  shortcuts: 'group-hover:-translate-y-0.5',
  account: 'group-hover:scale-[1.08]',
};
const ICONS: Record<PanelTab, typeof Settings> = { settings: Settings, styles: Palette, shortcuts: Keyboard, account: User };

export interface PanelWindowProps {
  /** The Shortcuts tab's view; the tab shows a placeholder until one is given. */
  shortcutsTab?: ReactNode;
  /** Closes the panel window: its close button and Escape. */
  onClose?: () => void;
}

/**
 * Escape closes the panel unless something in it took the key first: an open
 * dialog or list (its own Escape closes it, so a second Escape closes the
 * panel) or a field that used it, such as a shortcut being recorded.
 */
export function useEscapeToClose(onClose: (() => void) | undefined): void {
  useEffect(() => {
    if (!onClose) return;
    // The window hides once the key is released: hidden with the key still
    // down, it would never see the release, and the next Escape would be lost.
    let armed = false;
    const onDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      armed = !event.defaultPrevented && !document.querySelector('[role="dialog"], [role="listbox"]');
    };
    const onUp = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !armed) return;
      armed = false;
      onClose();
    };
    window.addEventListener('keydown', onDown);
    window.addEventListener('keyup', onUp);
    return () => {
      window.removeEventListener('keydown', onDown);
      window.removeEventListener('keyup', onUp);
    };
  }, [onClose]);
}

export function PanelWindow({ shortcutsTab, onClose }: PanelWindowProps) {
  const { t, tc } = useI18n();
  useEscapeToClose(onClose);
  const [tab, setTab] = useState<PanelTab>(storedTab);
  const restartTutorial = useSettingsStore((s) => s.restartTutorial);

  const labels: Record<PanelTab, string> = {
    settings: t('tabs', 'settings', 'Settings'),
    styles: t('tabs', 'styles', 'Styles'),
    shortcuts: t('tabs', 'shortcuts', 'Shortcuts'),
    account: t('tabs', 'account', 'Account'),
  };
  const subtitles: Record<PanelTab, string> = {
    settings: t('panel', 'configure_experience', 'Configure your Vorn AI experience'),
    styles: t('panel', 'customize_themes_colors', 'Customize interface themes and colors'),
    shortcuts: t('panel', 'customize_shortcuts', 'Customize keyboard shortcuts'),
    account: t('settings', 'account_description', 'Manage your user session. Signing out will close all open windows.'),
  };

  const choose = (next: PanelTab) => {
    setTab(next);
    rememberTab(next);
    trackEvent('settings.tab_opened', { tab: next });
  };

  const button = (id: PanelTab) => {
    const Icon = ICONS[id];
    return (
      <button
        key={id}
        type="button"
        data-action={`tab-${id}`}
        aria-label={labels[id]}
        aria-current={tab === id ? 'page' : undefined}
        onClick={() => choose(id)}
        className={`group flex items-center gap-2 rounded-xl px-3 py-2 text-left text-sm ${
          tab === id
            ? 'bg-[var(--button-pill-bg)] font-semibold text-[var(--theme-text)]'
            : 'text-[var(--theme-text-secondary)] hover:text-[var(--theme-text)]'
        }`}
      >
        <Icon className={`size-4 ${SPRING} ${HOVER[id]}`} aria-hidden="true" />
        {labels[id]}
      </button>
    );
  };

  let content: ReactNode;
  if (tab === 'settings') content = <SettingsTab />;
  else if (tab === 'styles') content = <ThemeEditor />;
  else if (tab === 'shortcuts')
    content = shortcutsTab ?? <p className="text-sm text-[var(--theme-text-secondary)]">{tc('not_available_yet')}</p>;
  else content = <AccountTab restartTutorial={restartTutorial} />;

  return (
    <div data-view="panel" className="glass-card flex h-full w-full overflow-hidden rounded-2xl">
      <nav
        aria-label={t('panel', 'navigation_label', 'Settings navigation')}
        className="flex w-44 shrink-0 flex-col gap-1 border-r border-[var(--theme-border)] p-3"
      >
        {button('settings')}
        {button('styles')}
        {button('shortcuts')}
        <div className="mt-auto border-t border-[var(--theme-border)] pt-2">{button('account')}</div>
      </nav>
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-start justify-between gap-4 border-b border-[var(--theme-border)] px-5 py-4">
          <div className="flex flex-col">
            <h1 className="text-base font-semibold text-[var(--theme-text)]">{labels[tab]}</h1>
            <p className="text-xs text-[var(--theme-text-secondary)]">{subtitles[tab]}</p>
          </div>
          {tab !== 'account' && (
            <span className="ms-auto flex items-center gap-1.5 text-xs text-[var(--theme-text-secondary)]" data-saved>
              <span className="size-2 rounded-full bg-[var(--theme-success)]" aria-hidden="true" />
              {t('panel', 'saved_automatically', 'Saved automatically')}
            </span>
          )}
          {onClose && (
            <button
              type="button"
              data-action="panel-close"
              aria-label={tc('close', 'Close')}
              title={tc('close', 'Close')}
              onClick={onClose}
              className="-me-2 -mt-1 rounded p-1 text-[var(--theme-text-secondary)] hover:text-[var(--theme-text)]"
            >
              <X className="size-4" aria-hidden="true" />
            </button>
          )}
        </header>
        <div data-tab={tab} className="flex-1 overflow-y-auto px-5 py-4">
          {content}
        </div>
      </main>
    </div>
  );
}
