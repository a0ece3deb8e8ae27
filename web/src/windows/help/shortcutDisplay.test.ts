import { describe, expect, it } from 'vitest';
import { acceleratorText, keycapText } from './shortcutDisplay';

describe('shortcut display', () => {
  it.each<[string, boolean, string, string]>([
    ['CommandOrControl+Shift+L', false, 'Ctrl+Shift+L', 'Ctrl+Shift+L'],
    ['CommandOrControl+Shift+L', true, 'Cmd+Shift+L', '⌘⇧L'],
    ['CommandOrControl+Shift+Down', true, 'Cmd+Shift+↓', '⌘⇧↓'],
    ['CommandOrControl+Shift+Up', false, 'Ctrl+Shift+↑', 'Ctrl+Shift+↑'],
    ['Meta+/', false, 'Ctrl+/', 'Ctrl+/'],
    ['Option+Control+Space', true, 'Alt+Ctrl+Space', '⌥⌃␣'],
    ['Escape', true, 'Esc', 'Esc'],
    ['Escape', false, 'Esc', 'Esc'],
  ])('%s (macOS %s) reads %j and shows %j', (accelerator, mac, text, cap) => {
    expect(acceleratorText(accelerator, mac)).toBe(text);
    expect(keycapText(accelerator, mac)).toBe(cap);
  });
});
