// How an accelerator is written for the user. On macOS the keycaps show the
// key symbols; everywhere else (Linux included) they show the spelled-out keys.

export function isMacPlatform(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): boolean {
  return platform.toUpperCase().includes('MAC');
}

function rewritePart(part: string, mac: boolean): string {
  switch (part) {
    case 'CommandOrControl':
    case 'Meta':
      return mac ? 'Cmd' : 'Ctrl';
    case 'Command':
      return 'Cmd';
    case 'Control':
      return 'Ctrl';
    case 'Option':
      return 'Alt';
    default:
      return part;
  }
}

/** The accelerator with the platform's modifier names, part by part. */
export function rewriteAccelerator(accelerator: string, mac: boolean = isMacPlatform()): string {
  return accelerator
    .split('+')
    .map((part) => rewritePart(part, mac))
    .join('+');
}

/** What a screen reader hears, and what the keycap shows outside macOS. */
export function acceleratorText(accelerator: string, mac: boolean = isMacPlatform()): string {
  const text = rewriteAccelerator(accelerator, mac);
  if (text === 'Escape') return 'Esc';
  if (text.endsWith('+Up')) return text.slice(0, -'+Up'.length) + '+↑';
  if (text.endsWith('+Down')) return text.slice(0, -'+Down'.length) + '+↓';
  return text;
}

const MAC_SYMBOLS: Record<string, string> = {
  Cmd: '⌘',
  Ctrl: '⌃',
  Alt: '⌥',
  Shift: '⇧',
  Up: '↑',
  Down: '↓',
  Left: '←',
  Right: '→',
  Space: '␣',
  Enter: '⏎',
  Escape: 'Esc',
};

export function keycapText(accelerator: string, mac: boolean = isMacPlatform()): string {
  if (!mac) return acceleratorText(accelerator, mac);
  return rewriteAccelerator(accelerator, mac)
    .split('+')
    .map((part) => MAC_SYMBOLS[part] ?? part)
    .join('');
}
