import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { durationFromMinutes, HIGHLIGHT_MS } from './NoteEditor';
import { NotesWindow } from './NotesWindow';
import { makeNote } from './testNotes';
import type { Note } from './types';

let bridge: FakeBridge;
let store: Note[];

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  localStorage.clear();
  bridge = installFakeBridge('notes');
  bridge.on('get_notes', () => store);
  bridge.on('list_folders', () => []);
  bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }));
  bridge.on('update_note', (args) => {
    const { id, ...fields } = args as { id: string } & Partial<Note>;
    const at = store.findIndex((n) => n.id === id);
    store[at] = { ...(store[at] as Note), ...fields };
    return store[at];
  });
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

async function openNote(note: Note) {
  store = [note];
  const view = render(<ToastProvider><NotesWindow /></ToastProvider>);
  await act(() => flush(20));
  await act(async () => {
    fireEvent.click(view.container.querySelector(`[data-note-id="${note.id}"] h3`) as Element);
    await flush(20);
  });
  return view;
}

const transcript = ['USER: zero', 'REMOTE: one', 'two', 'USER: three', 'four', 'REMOTE: five'].join('\n');

describe('the note editor', () => {
  it('keeps an automatic note in error locked until a regenerated summary replaces it; the next save sets "ready"', async () => {
    bridge.on('preview_note_summary', () => ({ title: 'Fresh title', content: '<p>Fresh <vorn-ref seg="3"></vorn-ref></p><script>bad()</script>' }));
    const note = makeNote({ id: 'e', noteType: 'automatic', status: 'error', title: 'Broken', transcript });
    const { container } = await openNote(note);
    const title = () => container.querySelector('[data-view="note-editor"] [data-field="note-title"]') as HTMLInputElement;
    expect(title().disabled).toBe(true);
    expect(container.querySelector('[data-view="note-editor"] [data-field="note-content"]')).toBeNull();

    await act(async () => {
      fireEvent.click(container.querySelector('[data-action="note-regenerate"]') as Element);
      await flush();
    });
    await act(async () => {
      fireEvent.click(screen.getByText('Generate preview'));
      await flush(20);
    });
    expect(bridge.calls.find((c) => c.cmd === 'preview_note_summary')?.args).toEqual({ id: 'e', token: 'tok' });
    vi.useFakeTimers();
    await act(async () => {
      fireEvent.click(screen.getByText('Replace summary'));
      await flush();
    });
    expect(title().disabled).toBe(false);
    expect(title().value).toBe('Fresh title');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
      await flush(20);
    });
    const saved = bridge.calls.find((c) => c.cmd === 'update_note')?.args;
    expect(saved).toMatchObject({ id: 'e', status: 'ready', title: 'Fresh title' });
    expect(saved?.content).toContain('<vorn-ref seg="3"></vorn-ref>');
    expect(saved?.content).not.toContain('script');

    // The chip of line 3 opens the transcript with its fourth line lit for 2000 ms.
    await act(async () => {
      fireEvent.click(container.querySelector('.vorn-ref-chip') as Element);
      await flush();
    });
    const lit = () => [...container.querySelectorAll('[data-line][data-highlighted]')].map((e) => e.getAttribute('data-line'));
    expect(lit()).toEqual(['3']);
    expect(container.querySelector('[data-line="3"]')?.textContent).toContain('three');
    await act(() => vi.advanceTimersByTimeAsync(HIGHLIGHT_MS));
    expect(lit()).toEqual([]);
  });

  it('offers no regeneration for 39 trimmed characters of transcript', async () => {
    const { container } = await openNote(makeNote({ noteType: 'automatic', transcript: ' ' + 'x'.repeat(39) + ' ' }));
    expect(container.querySelector('[data-action="note-regenerate"]')).toBeNull();
  });

  it.each([
    ['90', 5400],
    ['-3', 0],
    ['abc', 0],
    ['', 0],
  ])('Duration (min) %j stores %d seconds', (text, seconds) => {
    expect(durationFromMinutes(text)).toBe(seconds);
  });
});
