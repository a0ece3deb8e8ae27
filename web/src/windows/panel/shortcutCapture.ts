// What the Shortcuts tab does with a key press: the combination it names,
// whether it may be used, and how a stored accelerator is drawn as key pills.

export const MODIFIER_CODES = new Set([
  'MetaLeft',
  'MetaRight',
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'ShiftLeft',
  'ShiftRight',
]);

const ARROWS: Record<string, string> = { ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right' };

/** The key's name from its code: KeyL is L, Digit4 is 4, ArrowUp is Up; others as they are (Slash, F5). */
export function keyName(code: string): string {
  if (/^Key[A-Z]$/i.test(code)) return code.slice(3).toUpperCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return ARROWS[code] ?? code;
}

export interface CapturedKey {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The combination a key-down names, or null while only modifiers are down. */
export function combinationOf(event: CapturedKey): string | null {
  if (MODIFIER_CODES.has(event.code)) return null;
  const parts: string[] = [];
  // The Super key is the Command state: outside macOS it registers as Control.
  if (event.metaKey) parts.push('Cmd');
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(keyName(event.code));
  return parts.join('+');
}

export const RESERVED_COMBINATIONS: readonly string[] = [
  'Cmd+R', 'Cmd+Shift+R', 'Cmd+Q', 'Cmd+W', 'Cmd+Tab', 'Cmd+Alt+Esc',
  'Ctrl+R', 'Ctrl+Shift+R', 'Ctrl+Q', 'Ctrl+W', 'Ctrl+Tab', 'Ctrl+Alt+Esc',
  'Cmd+Shift+Q', 'Cmd+Alt+Q', 'Cmd+Alt+W', 'Cmd+Alt+R', 'Cmd+Shift+W', 'Cmd+Shift+Tab', 'Cmd+Shift+Alt+Esc',
  'Ctrl+Shift+Q', 'Ctrl+Alt+Q', 'Ctrl+Alt+W', 'Ctrl+Alt+R', 'Ctrl+Shift+W', 'Ctrl+Shift+Tab', 'Ctrl+Shift+Alt+Esc',
  'Cmd+Space', 'Cmd+Option+Space', 'Cmd+Shift+Space',
  'Cmd+T', 'Ctrl+T', 'Cmd+Shift+T', 'Ctrl+Shift+T',
  'Cmd+Slash', 'Ctrl+Slash', 'Cmd+Shift+Slash', 'Ctrl+Shift+Slash',
];

const MODIFIER_NAMES = ['Cmd', 'Ctrl', 'Alt', 'Shift', 'Meta', 'Command', 'Control', 'Option'];

export type CaptureError =
  | 'error_requires_modifier'
  | 'error_requires_primary_key'
  | 'error_system_reserved'
  | 'error_already_used';

/** The first rule the combination breaks, or null when it may be registered. */
export function validateCombination(combination: string, otherValues: readonly string[]): CaptureError | null {
  if (combination === '') return null;
  if (!MODIFIER_NAMES.some((m) => combination.startsWith(m + '+'))) return 'error_requires_modifier';
  const parts = combination.split('+');
  if (MODIFIER_NAMES.includes(parts[parts.length - 1] ?? '')) return 'error_requires_primary_key';
  if (RESERVED_COMBINATIONS.includes(combination)) return 'error_system_reserved';
  if (otherValues.some((v) => v !== '' && v === combination)) return 'error_already_used';
  return null;
}

const PILL_SYMBOLS: Record<string, string> = {
  Cmd: '⌘',
  Ctrl: '⌃',
  Alt: '⌥',
  Shift: '⇧',
  Space: '␣',
  Enter: '⏎',
  Tab: '⇥',
  Escape: '⎋',
  Backspace: '⌫',
  Delete: '⌦',
  Up: '↑',
  Down: '↓',
  Left: '←',
  Right: '→',
};

/** The platform's names for the modifiers: Cmd on macOS, Ctrl elsewhere. */
export function displayAccelerator(value: string, mac: boolean): string {
  const primary = mac ? 'Cmd' : 'Ctrl';
  return value
    .split('+')
    .map((part) => {
      switch (part) {
        case 'CommandOrControl':
        case 'Meta':
          return primary;
        case 'Command':
          return 'Cmd';
        case 'Control':
          return 'Ctrl';
        case 'Option':
          return 'Alt';
        default:
          return part;
      }
    })
    .join('+');
}

/** One pill per key of the accelerator, with the key symbols. */
export function acceleratorPills(value: string, mac: boolean): string[] {
  if (value === '') return [];
  return displayAccelerator(value, mac)
    .split('+')
    .map((part) => PILL_SYMBOLS[part] ?? part);
}
