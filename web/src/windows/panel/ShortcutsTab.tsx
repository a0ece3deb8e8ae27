// The settings panel's shortcuts: the ten global shortcuts in two sections,
// the fixed help key, and a reset of all of them to their defaults.

import { useCallback, useRef, useState } from 'react';
import { Keyboard, RotateCcw } from 'lucide-react';
import { useI18n } from '../../i18n/useI18n';
import { useToast } from '../../shell/toast/toastContext';
import type { SettingsActions, SettingsFields, ShortcutField } from '../../stores/settingsStore';
import { isMacPlatform } from '../help/shortcutDisplay';
import { ConfirmResetModal } from './ConfirmResetModal';
import { SettingRow } from './SettingRow';
import { SettingsSection } from './SettingsSection';
import { ShortcutRow } from './ShortcutRow';

type SetterOf<F extends ShortcutField> = `set${Capitalize<F>}`;

export type ShortcutsTabProps = Pick<SettingsFields, ShortcutField> &
  Pick<SettingsActions, SetterOf<ShortcutField> | 'resetShortcutSettings'>;

interface RowSpec {
  field: ShortcutField;
  ns: string;
  label: [string, string];
  description: [string, string];
  key: string;
}

const WINDOW_ROWS: RowSpec[] = [
  { field: 'shortcutListen', ns: 'shortcuts_tab', label: ['listen_window', 'Open listen window'], description: ['listen_window_desc', 'Open the Listen window to start voice recording and transcription'], key: 'L' },
  { field: 'shortcutContext', ns: 'shortcuts_tab', label: ['context_window', 'Analyze my screen'], description: ['context_window_desc', 'Opens Ask and analyzes the screen you chose, in one keystroke.'], key: 'V' },
  { field: 'shortcutAnswer', ns: 'shortcuts_tab', label: ['ask_window', 'Open ask window'], description: ['ask_window_desc', 'Open the Ask window to chat with the AI, with or without the listening context'], key: 'I' },
  { field: 'shortcutNotes', ns: 'shortcuts_tab', label: ['notes_window', 'Open notes window'], description: ['notes_window_desc', 'Open the Notes window to view and manage your notes'], key: 'N' },
  { field: 'shortcutPanel', ns: 'shortcuts_tab', label: ['panel_window', 'Open params window'], description: ['panel_window_desc', 'Open the Settings panel to configure the app'], key: 'P' },
];

const OPACITY_ROWS: RowSpec[] = [
  { field: 'shortcutOpacity', ns: 'shortcuts_tab', label: ['toggle_interface_opacity', 'Toggle window transparency'], description: ['toggle_interface_opacity_desc', 'Switch all Vorn windows between solid and transparent'], key: 'O' },
  { field: 'shortcutOpacityUp', ns: 'shortcuts_tab', label: ['increase_interface_opacity', 'More solid windows'], description: ['increase_interface_opacity_desc', 'Make all windows 10% more solid'], key: 'Up' },
  { field: 'shortcutOpacityDown', ns: 'shortcuts_tab', label: ['decrease_interface_opacity', 'More transparent windows'], description: ['decrease_interface_opacity_desc', 'Make all windows 10% more transparent'], key: 'Down' },
];

const CURSOR_ROW: RowSpec = {
  field: 'shortcutCursorPrivate',
  ns: 'cursor_private',
  label: ['title', 'Private cursor'],
  description: ['description', 'Keep your cursor visible to you while sharing. A brief flash may remain on clicks. Check the result in your sharing app.'],
  key: 'K',
};

const HIDE_ROW: RowSpec = {
  field: 'shortcutHide',
  ns: 'shortcuts_tab',
  label: ['show_hide_app', 'Show/Hide App'],
  description: ['show_hide_app_desc', 'Show or hide the entire application'],
  key: 'H',
};

function setterName(field: ShortcutField): SetterOf<ShortcutField> {
  return `set${field[0]!.toUpperCase()}${field.slice(1)}` as SetterOf<ShortcutField>;
}

export function ShortcutsTab(props: ShortcutsTabProps) {
  const { t } = useI18n();
  const toast = useToast();
  const text = (key: string, english: string) => t('shortcuts_tab', key, english);
  const mac = isMacPlatform();
  const primary = mac ? 'Cmd' : 'Ctrl';
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [resetting, setResetting] = useState(false);
  // The dialog closes itself after a confirmation; it stays open while the
  // reset runs, and after a partial one.
  const busy = useRef(false);
  const closeConfirm = useCallback(() => {
    if (!busy.current) setConfirmOpen(false);
  }, []);

  const fields: ShortcutField[] = [
    'shortcutListen', 'shortcutAnswer', 'shortcutPanel', 'shortcutNotes', 'shortcutContext',
    'shortcutOpacity', 'shortcutOpacityUp', 'shortcutOpacityDown', 'shortcutCursorPrivate', 'shortcutHide',
  ];
  const current = fields.map((f) => props[f]);

  const row = (spec: RowSpec) => {
    const setter = props[setterName(spec.field)];
    const defaultValue = spec.field === 'shortcutCursorPrivate' ? 'Cmd+Shift+K' : `${primary}+Shift+${spec.key}`;
    return (
      <ShortcutRow
        key={spec.field}
        label={t(spec.ns, spec.label[0], spec.label[1])}
        description={t(spec.ns, spec.description[0], spec.description[1])}
        value={props[spec.field]}
        setter={setter}
        onClear={() => setter('')}
        defaultValue={defaultValue}
        currentShortcuts={current}
      />
    );
  };

  const reset = async () => {
    if (busy.current) return;
    busy.current = true;
    setResetting(true);
    let restored = false;
    try {
      restored = await props.resetShortcutSettings();
    } catch {
      restored = false;
    }
    busy.current = false;
    setResetting(false);
    if (restored) {
      toast.success(text('toast_reset_success', 'Shortcuts restored to defaults.'));
      setConfirmOpen(false);
    } else {
      toast.warning(text('toast_reset_partial', 'Some shortcuts could not be restored. Please review conflicts.'));
    }
  };

  return (
    <div data-view="shortcuts-tab" className="flex flex-col gap-4">
      <div className="flex flex-col gap-1 rounded-xl bg-[var(--button-pill-bg)] p-3 text-xs text-[var(--theme-text-secondary)]">
        <span className="flex items-center gap-2 text-[var(--theme-text)]">
          <Keyboard className="size-3.5" aria-hidden="true" />
          {text('shortcuts_help', 'Hold desired keys then press the final key')}
        </span>
        <span>{text('mac_pc_tip', 'Use Cmd (⌘) on Mac, Ctrl on PC')}</span>
        <span>{text('avoid_system_shortcuts', 'Avoid existing system shortcuts')}</span>
      </div>
      <SettingsSection title={text('window_management', 'Open / Close Windows')}>{WINDOW_ROWS.map(row)}</SettingsSection>
      <SettingsSection title={text('interface_controls', 'Interface & Controls')}>
        {OPACITY_ROWS.map(row)}
        {mac && row(CURSOR_ROW)}
        {row(HIDE_ROW)}
        <ShortcutRow
          label={text('help_window_shortcut', 'Open help window')}
          description={text('help_window_shortcut_desc', 'Open the shortcuts/help window quickly (fixed shortcut)')}
          value={`${primary}+/`}
          setter={() => {}}
          onClear={() => {}}
          currentShortcuts={current}
          systemShortcuts
        />
      </SettingsSection>
      <SettingRow label={text('reset_shortcuts', 'Reset shortcuts')} description={text('reset_shortcuts_help', 'Back to the default shortcuts.')}>
        <button
          type="button"
          data-action="reset-shortcuts"
          onClick={() => setConfirmOpen(true)}
          className="flex items-center gap-1.5 rounded-full bg-[var(--button-pill-bg)] px-3 py-1.5 text-xs font-medium text-[var(--theme-text)]"
        >
          <RotateCcw className="size-3.5" aria-hidden="true" />
          {text('reset_shortcuts', 'Reset shortcuts')}
        </button>
      </SettingRow>
      <ConfirmResetModal
        isOpen={confirmOpen}
        onClose={closeConfirm}
        onConfirm={() => void reset()}
        title={text('confirm_reset_title', 'Reset shortcuts')}
        message={text('confirm_reset_message', 'Are you sure you want to reset all shortcuts to default values?')}
        closeOnEscape={!resetting}
      />
    </div>
  );
}

