// The window "help": what Vorn does and the global shortcuts, read from the
// settings so a changed shortcut shows here at once.

import { useEffect } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { WindowsService } from '../../shell/services/windows';
import { useSettingsStore, type ShortcutField } from '../../stores/settingsStore';
import { acceleratorText, isMacPlatform, keycapText } from './shortcutDisplay';
import './helpTip.css';

function KeyCap({ accelerator }: { accelerator: string }) {
  return (
    <kbd
      aria-label={acceleratorText(accelerator)}
      className="rounded-md border border-[var(--theme-border)] bg-[var(--button-pill-bg)] px-1.5 py-0.5 font-mono text-xs text-[var(--theme-text)]"
    >
      {keycapText(accelerator)}
    </kbd>
  );
}

function ShortcutRow({ label, field }: { label: string; field: ShortcutField }) {
  const { t } = useI18n();
  const accelerator = useSettingsStore((s) => s[field]);
  return (
    <li data-shortcut={field} className="flex items-center justify-between py-1.5 text-sm">
      <span>{label}</span>
      {accelerator ? (
        <KeyCap accelerator={accelerator} />
      ) : (
        <span className="text-xs text-[var(--theme-text-secondary)]">{t('shortcuts_tab', 'not_set', 'Not set')}</span>
      )}
    </li>
  );
}

export function HelpWindow() {
  const { t } = useI18n();
  const mac = isMacPlatform();

  useEffect(() => {
    // On the release: a window hidden with the key still down never sees it
    // go up, and would lose the next Escape.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // The same command that opened the window hides it while it is visible.
      WindowsService.openHelpWindow().catch((error: unknown) => {
        log.error('❌ Failed to hide the help window', { error: String(error) });
      });
    };
    window.addEventListener('keyup', onKey);
    return () => window.removeEventListener('keyup', onKey);
  }, []);

  const listen = t('windows', 'listen_title', 'Listen');
  const ask = t('windows', 'ask_title', 'Ask');
  const windowsRows: Array<[string, ShortcutField]> = [
    [listen, 'shortcutListen'],
    [ask, 'shortcutAnswer'],
    [t('help', 'analyze_screen', 'Analyze my screen'), 'shortcutContext'],
    [t('windows', 'notes_title', 'Notes'), 'shortcutNotes'],
    [t('help', 'settings', 'Settings'), 'shortcutPanel'],
    [t('help', 'hide_show', 'Hide or show Vorn'), 'shortcutHide'],
  ];
  if (mac) windowsRows.push([t('cursor_private', 'title', 'Private cursor'), 'shortcutCursorPrivate']);
  const transparencyRows: Array<[string, ShortcutField]> = [
    [t('help', 'transparency_toggle', 'Switch on or off'), 'shortcutOpacity'],
    [t('help', 'transparency_more_solid', 'More solid'), 'shortcutOpacityUp'],
    [t('help', 'transparency_more_clear', 'More transparent'), 'shortcutOpacityDown'],
  ];

  return (
    <div data-view="help" className="glass-card flex h-full w-full flex-col gap-4 overflow-y-auto rounded-2xl p-5 text-[var(--theme-text)]">
      <header className="flex flex-col gap-1.5">
        <h1 className="text-base font-semibold">{t('help', 'title', 'How Vorn works')}</h1>
        <p className="text-sm">
          <strong>{listen}</strong> {t('help', 'intro_listen', 'listens to your call and answers the questions you are asked.')}
        </p>
        <p className="text-sm">
          <strong>{ask}</strong> {t('help', 'intro_ask', 'answers what you type, or what is on your screen.')}
        </p>
        <p className="help-tip text-sm text-[var(--theme-text-secondary)]">
          {t('help', 'intro_tip', 'Shortcuts work even when Vorn is in the background.')}
        </p>
      </header>
      <section>
        <h2 className="text-xs font-semibold uppercase text-[var(--theme-text-secondary)]">{t('help', 'section_windows', 'Open')}</h2>
        <ul>
          {windowsRows.map(([label, field]) => (
            <ShortcutRow key={field} label={label} field={field} />
          ))}
        </ul>
      </section>
      <section>
        <h2 className="text-xs font-semibold uppercase text-[var(--theme-text-secondary)]">
          {t('help', 'section_transparency', 'Transparency')}
        </h2>
        <ul>
          {transparencyRows.map(([label, field]) => (
            <ShortcutRow key={field} label={label} field={field} />
          ))}
        </ul>
      </section>
      <footer className="mt-auto flex flex-wrap items-center gap-1.5 text-xs text-[var(--theme-text-secondary)]">
        <KeyCap accelerator="CommandOrControl+/" />
        <span>{t('help', 'footer_or', 'or')}</span>
        <KeyCap accelerator="Escape" />
        <span>{t('help', 'footer', 'to close · change shortcuts in Settings › Shortcuts')}</span>
      </footer>
    </div>
  );
}
