import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAnalyticsClient } from '../../analytics/analytics';
import { loadLanguage } from '../../i18n/i18n';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { InputWindow, SCREEN_ANALYSIS_PROMPT } from './InputWindow';

let bridge: FakeBridge;
let pending: Array<boolean | Error>;
let watching: boolean;

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en', askModelChoice: 'gpt', selectedModels: {} });
  pending = [];
  watching = false;
  bridge = installFakeBridge('input')
    .on('take_pending_screen_analysis', () => {
      const next = pending.shift() ?? false;
      if (next instanceof Error) throw next;
      return next;
    })
    .on('list_capture_monitors', () => [{ id: 1, name: 'Screen', width: 1920, height: 1080, primary: true }])
    .on('get_permissions_status', () => ({ screen: 'granted', platform: 'linux' }))
    .on('screen_watch_status', () => ({ active: watching, frames: [], manualFrame: null, error: null }))
    .on('start_screen_watch', () => {
      watching = true;
      return null;
    })
    .on('capture_chat_frame', () => ({ id: 'frame-1', capturedAt: 1_700_000_000_000 }))
    .on('screen_watch_image', () => 'data:image/jpeg;base64,/9j/AA==')
    .on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }))
    .on('get_conversations', () => [])
    .on('persist_conversation_message', (args) => ({ id: args.conversationId ?? 'conv-1', messages: [] }))
    .on('plugin:window|inner_size', () => ({ width: 760, height: 400 }))
    .on('plugin:window|scale_factor', () => 1);
  for (const cmd of ['stream_chat', 'stream_vision_chat']) {
    bridge.on(cmd, (args) => {
      bridge.deliver('text-chat-chunk', `Answer to ${String(args.prompt ?? 'text')}`, 'input');
      bridge.deliver('text-chat-end', { success: true, model: null, usage: null }, 'input');
      return null;
    });
  }
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

async function mount() {
  const view = render(<InputWindow />);
  await act(() => flush(40));
  return view;
}
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
const field = (view: ReturnType<typeof render>, name: string) =>
  view.container.querySelector(`[data-field="${name}"]`) as HTMLTextAreaElement;

async function type(view: ReturnType<typeof render>, text: string, key: Record<string, unknown> = { key: 'Enter' }) {
  await act(async () => {
    fireEvent.change(field(view, 'ask-input'), { target: { value: text } });
    await flush();
  });
  await act(async () => {
    fireEvent.keyDown(field(view, 'ask-input'), key);
    await flush(40);
  });
}

describe('the pending screen analysis', () => {
  it.each<[string, Array<boolean | Error>, number]>([
    ['a press pending when the window loads runs one analysis', [true], 1],
    ['none pending: nothing', [false], 0],
    ['a failed call counts as false', [new Error('poisoned lock: another task failed inside')], 0],
  ])('%s', async (_name, answers, analyses) => {
    pending = answers;
    const view = await mount();
    expect(calls('take_pending_screen_analysis')).toHaveLength(1);
    expect(calls('stream_vision_chat')).toHaveLength(analyses);
    if (analyses > 0) {
      expect(calls('stream_vision_chat')[0]?.args).toMatchObject({
        prompt: SCREEN_ANALYSIS_PROMPT,
        imageData: 'data:image/jpeg;base64,/9j/AA==',
        maxTokens: 3000,
        capturedAt: 1_700_000_000_000,
      });
      expect(calls('capture_chat_frame')[0]?.args).toEqual({ monitorId: 1, maxAgeMs: 1500 });
      expect(view.container.textContent).toContain(`Answer to ${SCREEN_ANALYSIS_PROMPT}`);
    }
  });

  it('each "ask:analyze-screen" takes the flag again and analyses once per true', async () => {
    await mount();
    pending = [true];
    await act(async () => {
      bridge.deliver('ask:analyze-screen', null, 'input');
      await flush(60);
    });
    pending = [false];
    await act(async () => {
      bridge.deliver('ask:analyze-screen', null, 'input');
      await flush(60);
    });
    expect(calls('take_pending_screen_analysis')).toHaveLength(3);
    expect(calls('stream_vision_chat')).toHaveLength(1);
  });
});

describe('sending', () => {
  it('Enter sends a typed question as text chat; the model selector shows while no screen is followed', async () => {
    const view = await mount();
    expect(field(view, 'ask-model')).not.toBeNull();
    await type(view, 'What is Rust?');
    expect(calls('stream_chat')).toHaveLength(1);
    expect(calls('stream_vision_chat')).toHaveLength(0);
    expect(field(view, 'ask-input').value).toBe('');
    expect(document.activeElement).toBe(field(view, 'ask-input'));
  });

  it('choosing another model keeps it and records the change, bare', async () => {
    const sent: Array<[string, unknown]> = [];
    setAnalyticsClient({ capture: (name, properties) => sent.push([name, properties]), reset: () => {}, captureException: () => {} });
    try {
      const view = await mount();
      fireEvent.change(field(view, 'ask-model'), { target: { value: 'claude-fast' } });
      expect(useSettingsStore.getState().askModelChoice).toBe('claude-fast');
      expect(sent.filter(([name]) => name === 'settings.model_changed')).toEqual([['settings.model_changed', {}]]);
    } finally {
      setAnalyticsClient(null);
    }
  });

  it('nothing goes out while an input method composes, or for a blank text', async () => {
    const view = await mount();
    await type(view, 'konnichiwa', { key: 'Enter', isComposing: true });
    await type(view, '   ');
    expect(calls('stream_chat')).toHaveLength(0);
  });

  it('the analysis start sends the prompt with a capture, after which the screen is followed and the selector hidden', async () => {
    const view = await mount();
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="ask-analyze-screen"]') as Element);
      await flush(60);
    });
    expect(calls('stream_vision_chat')).toHaveLength(1);
    expect(calls('start_screen_watch')).toHaveLength(1);
    expect(field(view, 'ask-model')).toBeNull();
    // A typed question now goes with a picture too.
    await type(view, 'And now?');
    expect(calls('stream_vision_chat').map((c) => c.args.prompt)).toEqual([SCREEN_ANALYSIS_PROMPT, 'And now?']);
  });

  it('when no picture comes back, the text is put back and nothing is sent', async () => {
    bridge.on('capture_chat_frame', () => {
      throw new Error('Screen capture cancelled');
    });
    const view = await mount();
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="ask-analyze-screen"]') as Element);
      await flush(60);
    });
    expect(calls('stream_vision_chat')).toHaveLength(0);
    expect(field(view, 'ask-input').value).toBe(SCREEN_ANALYSIS_PROMPT);
    expect(field(view, 'ask-notice').textContent).toContain('Screen unavailable.');
    expect(view.container.querySelectorAll('[data-message-from]')).toHaveLength(0);
  });

  it('the listen-context start switches the context off and on', async () => {
    const view = await mount();
    const toggle = () =>
      act(async () => {
        fireEvent.click(view.container.querySelector('[data-action="ask-listen-context"]') as Element);
        await flush();
      });
    expect(field(view, 'ask-listen-context-state').textContent).toBe('On');
    await toggle();
    expect(field(view, 'ask-listen-context-state').textContent).toBe('Off');
    await type(view, 'plain');
    expect(calls('stream_chat')[0]?.args.messages).toEqual([{ role: 'user', content: 'plain' }]);
  });
});

describe('the history', () => {
  it('lists the "ask" conversations, reloads on the conversation events and opens one', async () => {
    const conversation = {
      id: 'c1', title: 'Earlier', type: 'ask', createdAt: 1, updatedAt: 2, totalTokens: 0, noteIds: null, tags: null, pinned: false,
      messages: [{ id: 'm1', conversationId: 'c1', role: 'user', content: 'old question', type: 'text', timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null }],
    };
    bridge.on('get_conversations', () => [conversation]);
    const resize = vi.fn(() => ({ width: 940, height: 400 }));
    bridge.on('plugin:window|set_size', resize);
    const view = await mount();
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="ask-history"]') as Element);
      await flush(40);
    });
    expect(calls('get_conversations').at(-1)?.args).toEqual({ conversationType: 'ask' });
    const before = calls('get_conversations').length;
    await act(async () => {
      bridge.deliver('conversations:updated', { conversationId: 'c1' });
      bridge.deliver('conversations:created', conversation);
      await flush(20);
    });
    expect(calls('get_conversations').length).toBe(before + 2);
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-conversation-id="c1"] [data-action="conversation-open"]') as Element);
      await flush(20);
    });
    expect(view.container.querySelector('[data-field="ask-messages"]')?.textContent).toContain('old question');
    await type(view, 'follow-up');
    expect(calls('persist_conversation_message')[0]?.args.conversationId).toBe('c1');
  });

  it.each<[string, string, string]>([
    ['pin', 'conversation-pin', 'toggle_pin'],
    ['delete', 'conversation-delete', 'delete_conversation'],
  ])('%s calls its command with the id and reloads the list', async (_name, action, cmd) => {
    bridge.on('get_conversations', () => [
      { id: 'c1', title: 'Earlier', type: 'ask', createdAt: 1, updatedAt: 2, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] },
    ]);
    const view = await mount();
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="ask-history"]') as Element);
      await flush(40);
    });
    const before = calls('get_conversations').length;
    await act(async () => {
      fireEvent.click(view.container.querySelector(`[data-conversation-id="c1"] [data-action="${action}"]`) as Element);
      await flush(40);
    });
    expect(calls(cmd).map((c) => c.args)).toEqual([{ id: 'c1' }]);
    expect(calls('get_conversations').length).toBe(before + 1);
  });

  it('a rename stores the new title', async () => {
    bridge.on('get_conversations', () => [
      { id: 'c1', title: 'Earlier', type: 'ask', createdAt: 1, updatedAt: 2, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] },
    ]);
    const view = await mount();
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="ask-history"]') as Element);
      await flush(40);
    });
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="conversation-rename"]') as Element);
      await flush();
    });
    const title = view.container.querySelector('[data-field="conversation-title"]') as HTMLInputElement;
    await act(async () => {
      fireEvent.change(title, { target: { value: 'Renamed' } });
      fireEvent.keyDown(title, { key: 'Enter' });
      await flush(20);
    });
    expect(calls('rename_conversation').map((c) => c.args)).toEqual([{ id: 'c1', newTitle: 'Renamed' }]);
  });

  it('the separator moves 2 % per arrow key between 30 % and 55 %', async () => {
    const view = await mount();
    await act(async () => {
      fireEvent.click(view.container.querySelector('[data-action="ask-history"]') as Element);
      await flush(20);
    });
    const separator = view.container.querySelector('[data-field="ask-history-separator"]') as Element;
    const width = () => Number(separator.getAttribute('aria-valuenow'));
    expect(width()).toBe(36);
    await act(async () => {
      fireEvent.keyDown(separator, { key: 'ArrowRight' });
      await flush();
    });
    expect(width()).toBe(38);
    for (let i = 0; i < 20; i++) fireEvent.keyDown(separator, { key: 'ArrowRight' });
    await act(() => flush());
    expect(width()).toBe(55);
    for (let i = 0; i < 20; i++) fireEvent.keyDown(separator, { key: 'ArrowLeft' });
    await act(() => flush());
    expect(width()).toBe(30);
  });
});
