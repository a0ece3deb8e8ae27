import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { DetachedNoteWindow } from './DetachedNoteWindow';
import { chatSystemMessage } from './NoteChat';
import { makeNote } from './testNotes';

let bridge: FakeBridge;
const note = makeNote({ id: 'm', title: 'Mine', content: '<p>draft</p>' });

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  bridge = installFakeBridge('detached-note-m');
  bridge.on('get_notes', () => [note]);
  bridge.on('update_note', (args) => ({ ...note, ...args }));
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

async function openChat(token: string | null) {
  bridge.on('get_auth_state', () => ({ isAuthenticated: token !== null, token }));
  const view = render(<ToastProvider><DetachedNoteWindow noteId="m" /></ToastProvider>);
  await act(() => flush(20));
  await act(async () => {
    fireEvent.click(view.container.querySelector('[data-action="note-improve"]') as Element);
    await flush();
  });
  const input = screen.getByPlaceholderText('e.g. make it more concise, add bullet points...');
  await act(async () => {
    fireEvent.change(input, { target: { value: '  shorter  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await flush(20);
  });
  return view;
}

describe('the note chat', () => {
  it('sends the note in the system message, streams the answer and applies it sanitised', async () => {
    bridge.on('stream_chat', () => {
      bridge.deliver('text-chat-chunk', '<p>short</p>', 'detached-note-m');
      bridge.deliver('text-chat-chunk', '<img src=x onerror="bad()">', 'detached-note-m');
      bridge.deliver('text-chat-end', { success: true, model: null, usage: null }, 'detached-note-m');
      return null;
    });
    const { container } = await openChat('tok');
    const call = bridge.calls.find((c) => c.cmd === 'stream_chat');
    expect(call?.args.token).toBe('tok');
    expect(call?.args.messages).toEqual([
      { role: 'system', content: chatSystemMessage('<p>draft</p>') },
      { role: 'user', content: 'shorter' },
    ]);
    expect(chatSystemMessage('X')).toMatch(/^You are a note-editing assistant .* is:\n\nX\n\nRespond with the FULL improved note content/s);
    await act(async () => {
      fireEvent.click(container.querySelector('[data-action="note-chat-apply"]') as Element);
      await flush(20);
    });
    const update = bridge.calls.find((c) => c.cmd === 'update_note');
    expect(update?.args.content).toContain('<p>short</p>');
    expect(update?.args.content).not.toContain('onerror');
  });

  it('refuses without a session token and sends nothing', async () => {
    await openChat(null);
    expect(bridge.commands()).not.toContain('stream_chat');
    expect(document.querySelector('[data-action="note-chat-apply"]')).toBeNull();
    expect(document.body.textContent).toMatch(/sign in again|Error sending the message/i);
  });
});
