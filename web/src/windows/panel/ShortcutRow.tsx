// One global shortcut: its keys as pills, a click to capture new ones, and
// buttons to restore the default or clear it. An invalid capture shows why
// for a moment, then the row goes back to its default.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { RotateCcw, X } from 'lucide-react';
import { trackEvent } from '../../analytics/analytics';
import { useI18n } from '../../i18n/useI18n';
import { acceleratorPills, combinationOf, validateCombination, type CaptureError } from './shortcutCapture';
import { isMacPlatform } from '../help/shortcutDisplay';

export const INVALID_CAPTURE_RESET_MS = 1500;

export interface ShortcutRowProps {
  icon?: ReactNode;
  label: string;
  description?: string;
  value: string;
  setter: (accelerator: string) => void;
  onClear: () => void;
  defaultValue?: string;
  /** The current values of all the rows, this one included. */
  currentShortcuts: readonly string[];
  /** Fixed rows cannot be edited. */
  systemShortcuts?: boolean;
}

export function KeyPills({ value, mac }: { value: string; mac: boolean }) {
  return (
    <span className="flex items-center gap-1">
      {acceleratorPills(value, mac).map((pill, i) => (
        <kbd
          key={i}
          className="min-w-6 rounded-md bg-[var(--button-pill-bg)] px-1.5 py-0.5 text-center text-xs text-[var(--theme-text)]"
        >
          {pill}
        </kbd>
      ))}
    </span>
  );
}

export function ShortcutRow({
  icon,
  label,
  description,
  value,
  setter,
  onClear,
  defaultValue,
  currentShortcuts,
  systemShortcuts = false,
}: ShortcutRowProps) {
  const { t } = useI18n();
  const text = (key: string, english: string) => t('shortcuts_tab', key, english);
  const mac = isMacPlatform();
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState<CaptureError | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (editing) field.current?.focus();
  }, [editing]);
  useEffect(
    () => () => {
      if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    },
    [],
  );

  const errorTexts: Record<CaptureError, string> = {
    error_requires_modifier: text('error_requires_modifier', '⚠️ Must start with a modifier (Cmd, Ctrl, Alt, Shift)'),
    error_requires_primary_key: text('error_requires_primary_key', '⚠️ Must include a primary key (letter, number, etc.)'),
    error_system_reserved: text('error_system_reserved', '🚫 Reserved system shortcut'),
    error_already_used: text('error_already_used', '⚠️ Shortcut already in use'),
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const combination = combinationOf(event);
    if (combination === null) return;
    const others = [...currentShortcuts];
    const own = others.indexOf(value);
    if (own >= 0) others.splice(own, 1);
    const problem = validateCombination(combination, others);
    if (problem === null) {
      setError(null);
      setter(combination);
      setEditing(false);
      trackEvent('settings.shortcut_changed', { shortcutName: label });
      return;
    }
    setError(problem);
    if (resetTimer.current !== null) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(() => {
      resetTimer.current = null;
      setter(defaultValue ?? '');
      setError(null);
      setEditing(false);
    }, INVALID_CAPTURE_RESET_MS);
  };

  return (
    <div className="flex flex-col border-t border-[var(--theme-border)] py-3" data-shortcut-row={label}>
      <div className="flex items-center justify-between gap-4">
        <div className="flex min-w-0 items-start gap-2">
          {icon}
          <div className="flex min-w-0 flex-col gap-0.5">
            <span className="text-sm text-[var(--theme-text)]">{label}</span>
            {description !== undefined && (
              <span className="text-xs text-[var(--theme-text-secondary)]">{description}</span>
            )}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-1.5">
          {systemShortcuts ? (
            <KeyPills value={value} mac={mac} />
          ) : editing ? (
            <span className="flex items-center gap-1">
              <input
                ref={field}
                readOnly
                data-action="capture-shortcut"
                placeholder={text('press_combination', 'Press a combination...')}
                onKeyDown={onKeyDown}
                onBlur={() => setEditing(false)}
                className={`w-44 rounded-md border bg-transparent px-2 py-1 text-xs text-[var(--theme-text)] ${
                  error ? 'animate-[shake_1s] border-red-500' : 'border-[var(--theme-border)]'
                }`}
              />
              <button
                type="button"
                aria-label={t('common', 'close', 'Close')}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => setEditing(false)}
                className="rounded p-1 text-[var(--theme-text-secondary)]"
              >
                <X className="size-3.5" aria-hidden="true" />
              </button>
            </span>
          ) : (
            <button
              type="button"
              aria-label={`${label} shortcut`}
              data-action="edit-shortcut"
              onClick={() => setEditing(true)}
              className="rounded-md px-1 py-0.5"
            >
              {value === '' ? (
                <span className="text-xs text-[var(--theme-text-secondary)]">{text('click_to_change', 'Click to change')}</span>
              ) : (
                <KeyPills value={value} mac={mac} />
              )}
            </button>
          )}
          {!systemShortcuts && defaultValue !== undefined && defaultValue !== '' && (
            <button
              type="button"
              title={text('restore_default', 'Restore default')}
              aria-label={text('restore_default', 'Restore default')}
              onClick={() => setter(defaultValue)}
              className="rounded p-1 text-[var(--theme-text-secondary)]"
            >
              <RotateCcw className="size-3.5" aria-hidden="true" />
            </button>
          )}
          {!systemShortcuts && value !== '' && (
            <button
              type="button"
              title={text('clear_shortcut', 'Clear shortcut')}
              aria-label={text('clear_shortcut', 'Clear shortcut')}
              onClick={onClear}
              className="rounded p-1 text-[var(--theme-text-secondary)]"
            >
              <X className="size-3.5" aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      {error !== null && <span className="mt-1 text-xs text-red-500">{errorTexts[error]}</span>}
    </div>
  );
}
