import { describe, expect, it } from 'vitest';
import { acceleratorPills, combinationOf, displayAccelerator, validateCombination } from './shortcutCapture';

const key = (code: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
  code,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('combinationOf', () => {
  it.each<[ReturnType<typeof key>, string | null]>([
    [key('KeyL', { metaKey: true, shiftKey: true }), 'Cmd+Shift+L'],
    [key('KeyL', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), 'Cmd+Ctrl+Alt+Shift+L'],
    [key('Digit5', { ctrlKey: true }), 'Ctrl+5'],
    [key('ArrowUp', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+Up'],
    [key('ArrowRight', { altKey: true }), 'Alt+Right'],
    [key('Space', { ctrlKey: true }), 'Ctrl+Space'],
    [key('Slash', { ctrlKey: true }), 'Ctrl+Slash'],
    [key('F5'), 'F5'],
    [key('ShiftLeft', { shiftKey: true }), null],
    [key('MetaRight', { metaKey: true }), null],
    [key('ControlLeft', { ctrlKey: true }), null],
  ])('%j gives %s', (event, combination) => {
    expect(combinationOf(event)).toBe(combination);
  });
});

describe('validateCombination', () => {
  it.each<[string, string[], string | null]>([
    ['', ['Ctrl+Shift+L'], null],
    ['F5', [], 'error_requires_modifier'],
    ['Super+L', [], 'error_requires_modifier'],
    ['Ctrl+Shift', [], 'error_requires_primary_key'],
    // Reserved is checked before the conflict with another row.
    ['Ctrl+Q', ['Ctrl+Q'], 'error_system_reserved'],
    ['Cmd+R', [], 'error_system_reserved'],
    ['Ctrl+Shift+Slash', [], 'error_system_reserved'],
    ['Ctrl+Shift+J', ['', 'Ctrl+Shift+J'], 'error_already_used'],
    // Texts are compared as written: the native side catches the same keys spelled otherwise.
    ['Cmd+Shift+L', ['CommandOrControl+Shift+L'], null],
    ['Alt+Shift+J', ['', 'Ctrl+Shift+J'], null],
  ])('%s among %j: %s', (combination, others, error) => {
    expect(validateCombination(combination, others)).toBe(error);
  });
});

describe('key pills', () => {
  it.each<[string, boolean, string[]]>([
    ['CommandOrControl+Shift+L', false, ['⌃', '⇧', 'L']],
    ['CommandOrControl+Shift+L', true, ['⌘', '⇧', 'L']],
    ['Cmd+Shift+Up', false, ['⌘', '⇧', '↑']],
    ['Meta+Alt+Space', false, ['⌃', '⌥', '␣']],
    ['Control+Option+Escape', true, ['⌃', '⌥', '⎋']],
    ['Ctrl+/', false, ['⌃', '/']],
    ['Alt+F5', false, ['⌥', 'F5']],
    ['', false, []],
  ])('%s (mac %s) shows %j', (value, mac, pills) => {
    expect(acceleratorPills(value, mac)).toEqual(pills);
  });

  it('names the primary modifier after the platform', () => {
    expect(displayAccelerator('CommandOrControl+Shift+K', false)).toBe('Ctrl+Shift+K');
    expect(displayAccelerator('CommandOrControl+Shift+K', true)).toBe('Cmd+Shift+K');
  });
});
