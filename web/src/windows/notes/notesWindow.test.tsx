import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { DetachedNoteWindow } from './DetachedNoteWindow';
import { NotesWindow } from './NotesWindow';
import { makeNote } from './testNotes';
import type { Note } from './types';
import { useAutoSave } from './useAutoSave';

let bridge: FakeBridge;
let store: Note[];

function serveNotes(fake: FakeBridge) {
  fake.on('get_notes', () => store);
  fake.on('list_folders', () => [{ id: 'F1', name: 'Work', createdAt: 1, updatedAt: 1 }]);
  fake.on('create_note', (args) => {
    const note = makeNote({ ...(args as Partial<Note>), id: 'new' + store.length });
    store = [note, ...store];
    return note;
  });
  fake.on('update_note', (args) => {
    const { id, ...fields } = args as { id: string } & Partial<Note>;
    const at = store.findIndex((n) => n.id === id);
    if (at < 0) throw new Error('Note not found');
    store[at] = { ...(store[at] as Note), ...fields, updatedAt: Date.now() };
    return store[at];
  });
  fake.on('delete_note', (args) => {
    store = store.filter((n) => n.id !== args.id);
    return null;
  });
}

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  localStorage.clear();
  store = [];
  bridge = installFakeBridge('notes');
  serveNotes(bridge);
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

const cards = (container: HTMLElement) => [...container.querySelectorAll('[data-note-id]')].map((e) => e.getAttribute('data-note-id'));
const click = async (el: Element | null) => {
  expect(el).not.toBeNull();
  await act(async () => {
    fireEvent.click(el as Element);
    await flush(20);
  });
};

describe('NotesWindow', () => {
  it('lists notes, searches them, and creates a manual note with its tags', async () => {
    store = [makeNote({ id: 'a', title: 'Budget review', createdAt: 2 }), makeNote({ id: 'b', title: 'Standup', createdAt: 1, content: '<p>budget</p>' }), makeNote({ id: 'c', title: 'Old', archived: true })];
    const { container } = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    expect(cards(container)).toEqual(['a', 'b']);
    expect(container.querySelector('[data-note-count]')?.textContent).toBe('2 notes');

    await act(async () => {
      fireEvent.keyDown(window, { key: '/' });
      await flush();
    });
    const search = container.querySelector('[data-field="notes-search"]') as HTMLInputElement;
    await act(async () => {
      fireEvent.change(search, { target: { value: 'STAND' } });
      await flush();
    });
    expect(cards(container)).toEqual(['b']);

    await click(container.querySelector('[data-action="notes-create"]'));
    await click(container.querySelector('[data-action="notes-save"]'));
    expect(bridge.commands()).not.toContain('create_note');
    await act(async () => {
      fireEvent.change(container.querySelector('[data-field="note-title"]') as Element, { target: { value: '  Plan  ' } });
      const tagInput = screen.getByPlaceholderText('Add tags...');
      fireEvent.change(tagInput, { target: { value: 'Work' } });
      fireEvent.keyDown(tagInput, { key: 'Enter' });
      await flush();
    });
    await click(container.querySelector('[data-action="notes-save"]'));
    const create = bridge.calls.find((c) => c.cmd === 'create_note');
    expect(create?.args).toMatchObject({ title: 'Plan', tags: 'Work', noteType: 'manual', status: 'ready' });
    expect(container.querySelector('[data-action="notes-create"]')).not.toBeNull();
  });

  it('hides a deleted note at once, and brings it back when the deletion fails', async () => {
    store = [makeNote({ id: 'a', createdAt: 2 }), makeNote({ id: 'b', createdAt: 1 })];
    let fail: (reason: Error) => void = () => {};
    bridge.on('delete_note', () => new Promise((_resolve, reject) => (fail = reject)));
    const { container } = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    await click(container.querySelector('[data-note-id="a"] [data-action="note-more"]'));
    await click(container.querySelector('[data-note-id="a"] [data-action="note-delete"]'));
    expect(screen.getByText('Delete Note?')).toBeTruthy();
    await click(container.querySelector('[data-action="notes-delete-confirm"]'));
    expect(cards(container)).toEqual(['b']);
    await act(async () => {
      fail(new Error('disk full'));
      await flush(20);
    });
    expect(cards(container)).toEqual(['a', 'b']);
    expect(screen.getByText('Error deleting note')).toBeTruthy();
  });

  it('closes the delete dialog alone on Escape, keeping the open note', async () => {
    store = [makeNote({ id: 'a', createdAt: 2 })];
    const { container } = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    await click(container.querySelector('[data-note-id="a"]'));
    await click(container.querySelector('[data-view="note-editor"] [data-action="note-delete"]'));
    expect(screen.queryByText('Delete Note?')).not.toBeNull();
    await act(async () => {
      fireEvent.keyDown(document, { key: 'Escape' });
      await flush();
    });
    expect(screen.queryByText('Delete Note?')).toBeNull();
    expect(container.querySelector('[data-view="note-editor"]')).not.toBeNull();
    expect(bridge.calls.some((c) => c.cmd === 'delete_note')).toBe(false);
    // The next Escape is the editor's: back to the list.
    await act(async () => {
      fireEvent.keyDown(document, { key: 'Escape' });
      await flush();
    });
    expect(container.querySelector('[data-view="note-editor"]')).toBeNull();
  });

  it('files a dropped note in a folder, and a folder keeps its archived notes', async () => {
    store = [makeNote({ id: 'a', createdAt: 2 }), makeNote({ id: 'z', archived: true, folderId: 'F1', createdAt: 1 })];
    const { container } = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    const row = container.querySelector('[data-folder-id="F1"]') as Element;
    await act(async () => {
      fireEvent.dragEnter(row);
      fireEvent.dragEnter(row);
      fireEvent.dragLeave(row);
      await flush();
    });
    expect(row.getAttribute('data-drop-active')).toBe('true');
    await act(async () => {
      fireEvent.drop(row, { dataTransfer: { getData: () => 'a' } });
      await flush(20);
    });
    expect(row.getAttribute('data-drop-active')).toBeNull();
    expect(bridge.calls.find((c) => c.cmd === 'update_note')?.args).toEqual({ id: 'a', folderId: 'F1' });
    await click(row.querySelector('button'));
    expect(cards(container).sort()).toEqual(['a', 'z']);
  });

  it("shows a Practice note's tags as names, and keeps them through an edit and a reload", async () => {
    store = [makeNote({ id: 'p', title: 'Practice — Acme', tags: JSON.stringify(['practice', 'interview']) })];
    const sidebarTags = (root: HTMLElement) =>
      [...root.querySelectorAll('nav button[aria-pressed] span.flex-1')].map((e) => e.textContent);
    const first = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    expect(sidebarTags(first.container)).toEqual(['practice', 'interview']);

    await click(first.container.querySelector('[data-note-id="p"] h3'));
    vi.useFakeTimers();
    const title = first.container.querySelector('[data-view="note-editor"] [data-field="note-title"]') as Element;
    await act(async () => {
      fireEvent.change(title, { target: { value: 'Practice — Acme (kept)' } });
      await vi.advanceTimersByTimeAsync(1000);
      await flush(20);
    });
    vi.useRealTimers();
    expect(bridge.calls.find((c) => c.cmd === 'update_note')?.args).toMatchObject({ id: 'p', tags: 'practice,interview' });
    first.unmount();

    const again = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    expect(sidebarTags(again.container)).toEqual(['practice', 'interview']);
  });

  it('saves an edited note 1000 ms after the last change', async () => {
    store = [makeNote({ id: 'a', title: 'First', tags: 'x' })];
    const { container } = render(<ToastProvider><NotesWindow /></ToastProvider>);
    await settle();
    await click(container.querySelector('[data-note-id="a"] h3'));
    vi.useFakeTimers();
    const title = container.querySelector('[data-view="note-editor"] [data-field="note-title"]') as Element;
    await act(async () => {
      fireEvent.change(title, { target: { value: 'Second' } });
      await vi.advanceTimersByTimeAsync(999);
    });
    expect(bridge.commands()).not.toContain('update_note');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
      await flush(20);
    });
    expect(bridge.calls.find((c) => c.cmd === 'update_note')?.args).toMatchObject({ id: 'a', title: 'Second', tags: 'x', typeLabel: '' });
    expect(container.querySelector('[data-save-state]')?.getAttribute('data-save-state')).toBe('saved');
  });
});

describe('useAutoSave', () => {
  function setup(save: () => Promise<unknown>) {
    return renderHook(() => {
      const [value, setValue] = useState(0);
      return { state: useAutoSave(save, [value]), setValue };
    });
  }

  it('skips the first render, waits 1000 ms after the last change, and reports failures', async () => {
    vi.useFakeTimers();
    let fail = false;
    const save = vi.fn(() => (fail ? Promise.reject(new Error('x')) : Promise.resolve()));
    const hook = setup(save);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(save).not.toHaveBeenCalled();
    act(() => hook.result.current.setValue(1));
    expect(hook.result.current.state).toBe('saving');
    await act(() => vi.advanceTimersByTimeAsync(600));
    act(() => hook.result.current.setValue(2));
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(save).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(save).toHaveBeenCalledTimes(1);
    expect(hook.result.current.state).toBe('saved');
    fail = true;
    act(() => hook.result.current.setValue(3));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(hook.result.current.state).toBe('error');
  });

  it('runs a waiting save once more when the view closes, ignoring its failure', async () => {
    vi.useFakeTimers();
    const save = vi.fn(() => Promise.reject(new Error('gone')));
    const hook = setup(save);
    act(() => hook.result.current.setValue(1));
    hook.unmount();
    expect(save).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(save).toHaveBeenCalledTimes(1);
  });
});

describe('DetachedNoteWindow', () => {
  it('shows "Loading note..." for a missing id and closes through the window manager', async () => {
    const { container } = render(<ToastProvider><DetachedNoteWindow noteId="gone" /></ToastProvider>);
    await settle();
    expect(container.textContent).toContain('Loading note...');
    await click(container.querySelector('[data-action="note-detached-close"]'));
    expect(bridge.calls.find((c) => c.cmd === 'close_detached_note_window')?.args).toEqual({ noteId: 'gone' });
  });

  it('never saves a generating note, and follows "notes:updated" until the user edits', async () => {
    store = [makeNote({ id: 'g', noteType: 'automatic', status: 'generating', title: 'Meeting', content: '' })];
    const { container } = render(<ToastProvider><DetachedNoteWindow noteId="g" /></ToastProvider>);
    await settle();
    const title = () => container.querySelector('[data-field="note-title"]') as HTMLInputElement;
    expect(title().value).toBe('Meeting');
    expect(title().disabled).toBe(true);
    await act(async () => {
      bridge.deliver('notes:updated', { ...store[0], status: 'ready', title: 'Q3 planning', content: '<p>Summary</p>' });
      await flush(20);
    });
    expect(title().value).toBe('Q3 planning');
    expect(container.querySelector('[data-field="note-content"]')?.textContent).toContain('Summary');
    await act(() => new Promise((r) => setTimeout(r, 1200)));
    expect(bridge.commands()).not.toContain('update_note');

    await act(async () => {
      fireEvent.change(title(), { target: { value: 'Mine' } });
      await flush();
    });
    await act(async () => {
      bridge.deliver('notes:updated', { ...store[0], status: 'ready', title: 'From elsewhere', content: '<p>Other</p>' });
      await flush(20);
    });
    expect(title().value).toBe('Mine');
    await act(() => new Promise((r) => setTimeout(r, 1200)));
    expect(bridge.calls.find((c) => c.cmd === 'update_note')?.args).toMatchObject({ id: 'g', title: 'Mine', content: '<p>Summary</p>' });
  });
});
