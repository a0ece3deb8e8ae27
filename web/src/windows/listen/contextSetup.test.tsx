import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import {
  DRAFT_DESCRIPTION_KEY,
  DRAFT_VIEW_KEY,
  guidedSystemPrompt,
  headerSummary,
  panelSummary,
  parseGuidedReply,
  streamingText,
} from './contextSetup';
import { ListenContextDialog, type ContextUpdate } from './ListenContextDialog';
import type { ListenContext } from '../../shell/services/listenTypes';

describe('guided reply parser', () => {
  it.each([
    [
      'a fenced json object',
      '```JSON\n{"message":"Which company?","status":"needs_input","choices":["Acme",3,"Not now"]}\n```',
      true,
      { message: 'Which company?', status: 'needs_input', choices: ['Acme', 'Not now'], context: null },
    ],
    [
      'a ready reply with text around the object and escaped underscores',
      'Here: {"message":"Done.","status":"ready","context":"Role: PM","choices":"none"} thanks',
      true,
      { message: 'Done.', status: 'ready', choices: [], context: 'Role: PM' },
    ],
    ['escaped underscores', '{"message":"ok","status":"needs\\_input"}', true, { message: 'ok', status: 'needs_input', choices: [], context: null }],
    ['plain text when finished', 'Tell me about the role.', true, { message: 'Tell me about the role.', status: 'needs_input', choices: [], context: null }],
    ['plain text still streaming', 'Tell me', false, null],
    ['starts with a brace but is not JSON', '{"message": "half', true, null],
    ['JSON without a text message', '{"status":"ready","context":"x"}', true, null],
    ['an empty reply', '   ', true, null],
  ])('%s', (_name, text, finished, expected) => {
    expect(parseGuidedReply(text, finished)).toEqual(expected);
  });

  it('shows only the message of a reply that streams as JSON', () => {
    expect(streamingText('{"message":"Hel')).toBe('');
    expect(streamingText('{"message":"Hello","status":"needs_input"}')).toBe('Hello');
    expect(streamingText('Plain words')).toBe('Plain words');
  });
});

describe('guided system prompt', () => {
  it('has the fixed part, the mode part and the documents only outside free mode, cut to 8,000 units', () => {
    const documents = `  ${'d'.repeat(9_000)}  `;
    const interview = guidedSystemPrompt('interview', documents);
    const lines = interview.split('\n');
    expect(lines[0]).toBe("You help the user prepare context for Vorn's Listen mode.");
    expect(lines[20]).toBe('Keep messages concise and practical.');
    expect(lines[21]).toBe('');
    expect(lines[22]).toMatch(/^The user is preparing for an interview\./);
    expect(interview.endsWith(`ATTACHED DOCUMENT CONTENT:\n${'d'.repeat(8_000)}`)).toBe(true);
    expect(guidedSystemPrompt('free', documents)).not.toContain('ATTACHED DOCUMENT CONTENT');
    expect(guidedSystemPrompt('meeting', '  ')).not.toContain('ATTACHED DOCUMENT CONTENT');
  });
});

describe('summary lines', () => {
  const t = (_key: string, fallback: string) => fallback;
  it.each([
    [{ mode: 'free', hasResume: true, documents: 2, hasDescription: true }, 'Vorn will use: My voice (microphone) · description', 'description'],
    [{ mode: 'interview', hasResume: true, documents: 1, hasDescription: false }, 'Vorn will use: Interview mode · CV · 1 document', 'CV + 1 doc'],
    [{ mode: 'meeting', hasResume: false, documents: 3, hasDescription: true }, 'Vorn will use: Meeting mode · 3 documents · description', '3 docs + description'],
    [{ mode: 'meeting', hasResume: false, documents: 0, hasDescription: false }, 'Vorn will use: Meeting mode', ''],
  ] as const)('%j', (parts, panel, header) => {
    expect(panelSummary(t, parts)).toBe(panel);
    expect(headerSummary(t, parts)).toBe(header);
  });
});

describe('ListenContextDialog saving', () => {
  let bridge: FakeBridge;
  let updates: ListenContext[];
  const updateContext: ContextUpdate = async (context) => {
    updates.push(context);
  };

  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    updates = [];
    bridge = installFakeBridge('listen');
    bridge.on('get_listen_context', () => ({ description: 'Saved before' }));
    bridge.on('get_resume_status', () => ({ fileName: 'cv.pdf', updatedAt: 1, thumbnail: null }));
    bridge.on('get_context_attachments', () => []);
    bridge.on('get_listen_context_sources', () => ({ isActive: false, context: null, documents: null }));
    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    removeFakeBridge();
  });

  const open = async (mode: 'interview' | 'free' = 'interview', onClose = () => undefined) => {
    const view = render(
      <ToastProvider>
        <ListenContextDialog mode={mode} updateContext={updateContext} onClose={onClose} />
      </ToastProvider>,
    );
    await act(async () => {
      await flush(20);
    });
    return view;
  };
  const field = (view: ReturnType<typeof render>) =>
    view.container.querySelector('[data-field=listen-context-description]') as HTMLTextAreaElement;
  const type = (view: ReturnType<typeof render>, text: string) => fireEvent.change(field(view), { target: { value: text } });
  const wait = async (ms: number) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };

  it('shows the stored description, or the draft when there is one', async () => {
    const view = await open();
    expect(field(view).value).toBe('Saved before');
    cleanup();
    localStorage.setItem(DRAFT_DESCRIPTION_KEY, 'half typed');
    expect(field(await open()).value).toBe('half typed');
  });

  it('saves 800 ms after the last change, once per pause, only when the trimmed text changed', async () => {
    const view = await open();
    type(view, 'A');
    await wait(700);
    type(view, 'AB');
    await wait(799);
    expect(updates).toEqual([]);
    await wait(1);
    expect(updates).toEqual([{ description: 'AB' }]);
    expect(localStorage.getItem(DRAFT_DESCRIPTION_KEY)).toBeNull();
    type(view, 'AB  ');
    await wait(800);
    expect(updates).toHaveLength(1);
    type(view, 'ABC');
    await wait(800);
    expect(updates).toEqual([{ description: 'AB' }, { description: 'ABC' }]);
    expect(view.container.querySelector('[data-field=listen-context-save-status]')?.textContent).toBe('Saved automatically');
  });

  it('closing 300 ms after a keystroke saves, then asks for a summary when documents exist', async () => {
    const onClose = vi.fn();
    const view = await open('interview', onClose);
    type(view, 'Product interview');
    await wait(300);
    fireEvent.click(view.container.querySelector('[data-action=listen-context-close]') as Element);
    await act(async () => {
      await flush(20);
    });
    expect(updates).toEqual([{ description: 'Product interview' }]);
    const summary = bridge.calls.find((c) => c.cmd === 'summarize_listen_context');
    expect(summary?.args).toEqual({ token: 'tok', description: 'Product interview' });
    expect(onClose).toHaveBeenCalledTimes(1);
    await wait(1_000);
    expect(updates).toHaveLength(1);
  });

  it('in free mode the document buttons are off and closing asks for no summary', async () => {
    const view = await open('free');
    expect((view.container.querySelector('[data-action=listen-context-resume]') as HTMLButtonElement).disabled).toBe(true);
    type(view, 'Just me');
    fireEvent.click(view.container.querySelector('[data-action=listen-context-close]') as Element);
    await act(async () => {
      await flush(20);
    });
    expect(updates).toEqual([{ description: 'Just me' }]);
    expect(bridge.commands()).not.toContain('summarize_listen_context');
  });
});

describe('ListenContextDialog guided chat', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem(DRAFT_VIEW_KEY, 'assistant');
    bridge = installFakeBridge('listen');
    bridge.on('get_context_attachments', () => []);
    bridge.on('get_listen_context_sources', () => ({ isActive: false, context: null, documents: null }));
    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 'old' }));
    bridge.on('refresh_token', () => 'fresh');
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
  });

  const open = async () => {
    const view = render(
      <ToastProvider>
        <ListenContextDialog mode="meeting" updateContext={async () => undefined} onClose={() => undefined} />
      </ToastProvider>,
    );
    await act(async () => {
      await flush(20);
    });
    return view;
  };
  const send = async (view: ReturnType<typeof render>, text: string) => {
    fireEvent.change(view.container.querySelector('[data-field=listen-context-guided-input]') as Element, {
      target: { value: text },
    });
    fireEvent.click(view.container.querySelector('[data-action=listen-context-guided-send]') as Element);
    await act(async () => {
      await flush(30);
    });
  };

  it('retries a refused chat once with a refreshed token, and shows a second failure', async () => {
    bridge.on('stream_chat', () => {
      throw new Error('UNAUTHORIZED: expired (401 Unauthorized)');
    });
    const view = await open();
    await send(view, 'Weekly sync');
    const chats = bridge.calls.filter((c) => c.cmd === 'stream_chat');
    expect(chats.map((c) => c.args.token)).toEqual(['old', 'fresh']);
    expect(bridge.calls.find((c) => c.cmd === 'save_token')?.args).toEqual({ token: 'fresh' });
    const messages = chats[0]?.args.messages as Array<{ role: string; content: string }>;
    expect(messages.map((m) => m.role)).toEqual(['system', 'assistant', 'user']);
    expect(messages[2]?.content).toBe('Weekly sync');
    expect(view.container.textContent).toContain('UNAUTHORIZED: expired (401 Unauthorized)');
  });

  it('a ready reply shows the context with its message and an Apply button that fills the description', async () => {
    const view = await open();
    await send(view, 'Budget review with finance');
    await act(async () => {
      bridge.deliver('text-chat-chunk', '{"message":"Ready to use.","status":"ready",', 'listen');
      bridge.deliver('text-chat-chunk', '"choices":["Yes"],"context":"Budget review, finance team"}', 'listen');
      bridge.deliver('text-chat-end', { success: true, model: null, usage: null }, 'listen');
      await flush(20);
    });
    expect(view.container.textContent).toContain('Budget review, finance team');
    expect(view.container.textContent).toContain('Ready to use.');
    fireEvent.click(view.container.querySelector('[data-action=listen-context-apply]') as Element);
    await act(async () => {
      await flush(10);
    });
    const field = view.container.querySelector('[data-field=listen-context-description]') as HTMLTextAreaElement;
    expect(field.value).toBe('Budget review, finance team');
  });
});
