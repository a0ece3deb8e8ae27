// The styles tab's theme editor: the mode cards, the custom themes, the
// window transparency and the colour dialog with its preview.

import { useEffect, useState } from 'react';
import { Copy, Pencil, Plus, Trash2, X } from 'lucide-react';
import { useI18n } from '../i18n/useI18n';
import { useSettingsStore } from '../stores/settingsStore';
import { broadcastPreview, useThemeStore } from './themeStore';
import { cssVariableOf, type Theme, type ThemeColors, type ThemeMode } from './themes';

const MODE_CARDS: Array<{ mode: Exclude<ThemeMode, 'custom'>; key: string; preview: [string, string] }> = [
  { mode: 'light', key: 'light', preview: ['#f5f5f5', '#ffffff'] },
  { mode: 'dark', key: 'dark', preview: ['#0f0f0f', '#2a2a2a'] },
  { mode: 'system', key: 'system', preview: ['#f5f5f5', '#0f0f0f'] },
];

type DialogRow = 'background' | 'backgroundSolid' | 'text';
const ROWS: Array<{ key: DialogRow; label: string; help: string }> = [
  { key: 'background', label: 'background', help: 'background_help' },
  { key: 'backgroundSolid', label: 'background_solid', help: 'background_solid_help' },
  { key: 'text', label: 'text', help: 'text_help' },
];

function Swatches({ colors }: { colors: [string, string] }) {
  return (
    <span className="flex h-8 w-full overflow-hidden rounded-md border border-[var(--theme-border)]" aria-hidden="true">
      <span className="flex-1" style={{ background: colors[0] }} />
      <span className="flex-1" style={{ background: colors[1] }} />
    </span>
  );
}

const cardClass = (selected: boolean) =>
  `relative flex w-28 flex-col items-center gap-1 rounded-xl border p-2 text-xs ${
    selected ? 'border-[var(--theme-primary)] ring-2 ring-[var(--theme-primary)]' : 'border-[var(--theme-border)]'
  }`;

type Dialog = { kind: 'edit'; theme: Theme } | { kind: 'preview'; kept: Theme; colors: ThemeColors; name: string };

function ColorDialog({ dialog, onChange, onClose }: { dialog: Dialog; onChange: (d: Dialog) => void; onClose: () => void }) {
  const { t } = useI18n();
  const store = useThemeStore();
  const colors = dialog.kind === 'edit' ? dialog.theme.colors : dialog.colors;
  const keptName = dialog.kind === 'preview' ? (dialog.kept.isDefault ? (dialog.kept.id === 'light' ? 'Light' : 'Dark') : dialog.kept.name) : '';

  const setColor = (key: DialogRow, value: string) => {
    const next: ThemeColors = { ...colors, [key]: value };
    // The background also gives the cards their colour.
    if (key === 'background') next.card = value;
    const root = document.documentElement.style;
    if (dialog.kind === 'edit') {
      for (const k of key === 'background' ? (['background', 'card'] as const) : [key]) root.setProperty(cssVariableOf(k), next[k]);
      onChange({ ...dialog, theme: { ...dialog.theme, colors: next } });
    } else {
      for (const k of Object.keys(next) as Array<keyof ThemeColors>) {
        if (k !== 'interfaceOpacity' && next[k]) root.setProperty(cssVariableOf(k), next[k]);
      }
      broadcastPreview(dialog.kept, next);
      onChange({ ...dialog, colors: next });
    }
  };

  const cancel = () => {
    if (dialog.kind === 'preview') store.setTheme(dialog.kept.id);
    else store.applyThemeToDOM(true);
    onClose();
  };
  const create = () => {
    if (dialog.kind !== 'preview' || !dialog.name.trim()) return;
    const id = store.createCustomTheme({ name: dialog.name.trim(), colors: dialog.colors });
    useThemeStore.getState().setTheme(id);
    onClose();
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (dialog.kind !== 'preview') return;
      if (event.key === 'Escape') cancel();
      if (event.key === 'Enter') create();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  return (
    <div role="dialog" aria-modal="true" className="fixed inset-0 z-[1050] flex items-center justify-center bg-[var(--theme-overlay)] p-4">
      <div className="glass-card w-full max-w-sm rounded-2xl p-4 text-[var(--theme-text)]">
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-sm font-semibold">{t('theme_tab', 'customize_colors')}</h2>
          <button type="button" aria-label={t('common', 'close')} onClick={cancel}>
            <X className="size-4" aria-hidden="true" />
          </button>
        </div>
        {dialog.kind === 'preview' && (
          <>
            <p className="mb-2 text-xs text-[var(--theme-warning)]">{t('theme_tab', 'preview_active')}</p>
            <label className="mb-3 flex flex-col gap-1 text-xs">
              {t('theme_tab', 'new_theme_name')}
              <input
                className="rounded-md border border-[var(--theme-border)] bg-transparent px-2 py-1 text-sm"
                value={dialog.name}
                placeholder={keptName + ' ' + t('theme_tab', 'custom_suffix')}
                onChange={(e) => onChange({ ...dialog, name: e.target.value })}
              />
            </label>
          </>
        )}
        {ROWS.map((row) => {
          const value = row.key === 'backgroundSolid' ? colors.backgroundSolid || colors.background : colors[row.key];
          return (
            <div key={row.key} className="mb-2 flex items-center gap-2">
              <input type="color" aria-label={t('theme_tab', row.label)} value={/^#[0-9a-f]{6}$/i.test(value) ? value : '#000000'} onChange={(e) => setColor(row.key, e.target.value)} />
              <div className="flex flex-1 flex-col">
                <span className="text-xs">{t('theme_tab', row.label)}</span>
                <input
                  className="rounded-md border border-[var(--theme-border)] bg-transparent px-2 py-1 text-xs"
                  placeholder="#000000"
                  value={value}
                  title={t('theme_tab', row.help)}
                  onChange={(e) => setColor(row.key, e.target.value)}
                />
              </div>
            </div>
          );
        })}
        <div className="mt-3 flex justify-end gap-2">
          <button type="button" className="rounded-full px-3 py-1 text-sm" onClick={cancel}>
            {t('settings', 'cancel')}
          </button>
          {dialog.kind === 'edit' ? (
            <button
              type="button"
              className="rounded-full bg-[var(--button-pill-active-bg)] px-3 py-1 text-sm text-[var(--button-pill-active-fg)]"
              onClick={() => {
                store.updateCustomTheme(dialog.theme.id, { colors: dialog.theme.colors });
                onClose();
              }}
            >
              {t('theme_tab', 'save_changes')}
            </button>
          ) : (
            <button
              type="button"
              disabled={!dialog.name.trim()}
              className="rounded-full bg-[var(--button-pill-active-bg)] px-3 py-1 text-sm text-[var(--button-pill-active-fg)] disabled:opacity-50"
              onClick={create}
            >
              {t('theme_tab', dialog.kept.isDefault ? 'create' : 'save_as_new')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

export function ThemeEditor() {
  const { t } = useI18n();
  const store = useThemeStore();
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [confirmReset, setConfirmReset] = useState(false);
  const { currentMode, currentTheme, customThemes, backgroundOpacity } = store;

  return (
    <section className="flex flex-col gap-4 text-[var(--theme-text)]">
      <h2 className="text-base font-semibold">{t('theme_tab', 'title')}</h2>
      <div>
        <h3 className="mb-2 text-sm font-medium">{t('theme_tab', 'theme')}</h3>
        <div className="flex flex-wrap gap-2">
          {MODE_CARDS.map((card) => (
            <button key={card.mode} type="button" aria-pressed={currentMode === card.mode} className={cardClass(currentMode === card.mode)} onClick={() => store.setMode(card.mode)}>
              <Swatches colors={card.preview} />
              {t('theme_tab', card.key)}
            </button>
          ))}
          {customThemes.map((theme) => {
            const selected = currentMode === 'custom' && currentTheme.id === theme.id;
            return (
              <div key={theme.id} className={`group ${cardClass(selected)}`}>
                <button type="button" aria-pressed={selected} className="flex w-full flex-col items-center gap-1" onClick={() => store.setTheme(theme.id)}>
                  <Swatches colors={[theme.colors.background || '#888', theme.colors.card || '#888']} />
                  <span className="max-w-full truncate">{theme.name}</span>
                </button>
                <div className="absolute end-1 top-1 hidden gap-1 group-hover:flex">
                  <button type="button" title={t('theme_tab', 'edit')} onClick={() => setDialog({ kind: 'edit', theme: { ...theme, colors: { ...theme.colors } } })}>
                    <Pencil className="size-3" aria-hidden="true" />
                  </button>
                  <button type="button" title={t('theme_tab', 'duplicate')} onClick={() => store.duplicateTheme(theme.id, theme.name + ' ' + t('theme_tab', 'copy_suffix'))}>
                    <Copy className="size-3" aria-hidden="true" />
                  </button>
                  <button type="button" title={t('theme_tab', 'delete')} onClick={() => store.deleteCustomTheme(theme.id)}>
                    <Trash2 className="size-3" aria-hidden="true" />
                  </button>
                </div>
              </div>
            );
          })}
          <button
            type="button"
            className="flex w-28 flex-col items-center justify-center gap-1 rounded-xl border border-dashed border-[var(--theme-border)] p-2 text-xs"
            onClick={() => setDialog({ kind: 'preview', kept: currentTheme, colors: { ...currentTheme.colors }, name: '' })}
          >
            <Plus className="size-4" aria-hidden="true" />
            {t('theme_tab', 'create_theme')}
          </button>
        </div>
      </div>

      <div>
        <h3 className="text-sm font-medium">{t('theme_tab', 'window_transparency')}</h3>
        <p className="mb-2 text-xs text-[var(--theme-text-secondary)]">{t('theme_tab', 'window_transparency_help')}</p>
        <div className="flex items-center gap-2 text-xs">
          <span>{t('theme_tab', 'transparent')}</span>
          <input
            type="range"
            min={0}
            max={100}
            value={backgroundOpacity}
            aria-label={t('theme_tab', 'background_opacity')}
            className="flex-1"
            onChange={(e) => store.setBackgroundOpacity(Number(e.target.value))}
          />
          <span>{t('theme_tab', 'solid')}</span>
          <span className="w-10 text-end tabular-nums">{Math.round(backgroundOpacity)}%</span>
        </div>
      </div>

      <div>
        <button type="button" className="rounded-full border border-[var(--theme-border)] px-3 py-1 text-sm" onClick={() => setConfirmReset(true)}>
          {t('theme_tab', 'reset_styles')}
        </button>
        <p className="mt-1 text-xs text-[var(--theme-text-secondary)]">{t('theme_tab', 'reset_styles_help')}</p>
      </div>

      {dialog && <ColorDialog dialog={dialog} onChange={setDialog} onClose={() => setDialog(null)} />}
      {confirmReset && (
        <div role="alertdialog" aria-modal="true" className="fixed inset-0 z-[1050] flex items-center justify-center bg-[var(--theme-overlay)] p-4">
          <div className="glass-card w-full max-w-sm rounded-2xl p-4">
            <h2 className="text-sm font-semibold">{t('settings', 'confirm_reset_title')}</h2>
            <p className="mt-1 text-xs text-[var(--theme-text-secondary)]">{t('settings', 'confirm_reset_message')}</p>
            <div className="mt-3 flex justify-end gap-2">
              <button type="button" className="rounded-full px-3 py-1 text-sm" onClick={() => setConfirmReset(false)}>
                {t('settings', 'cancel')}
              </button>
              <button
                type="button"
                className="rounded-full bg-[var(--theme-error)] px-3 py-1 text-sm text-white"
                onClick={() => {
                  store.setMode('light');
                  store.setBackgroundOpacity(100);
                  useSettingsStore.getState().resetStyleSettings();
                  setConfirmReset(false);
                }}
              >
                {t('settings', 'confirm_reset_button')}
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
