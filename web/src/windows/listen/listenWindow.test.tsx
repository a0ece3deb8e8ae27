import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { CALL_MODE_KEY, LISTEN_TOGGLE_GUARD_MS, ListenWindow } from './ListenWindow';
import type { ListenRequest } from '../../shell/services/listenTypes';

function req(id: string, fields: Partial<ListenRequest> = {}): ListenRequest {
  return {
    id,
    taskId: id,
    taskRevision: 1,
    question: 'What is your greatest strength?',
    answer: '',
    cues: [],
    suggestions: [],
    status: 'generating',
    generationId: 'g1',
    generationOrder: 1,
    translationLanguage: null,
    version: 1,
    priority: 1,
    ...fields,
  };
}

describe('ListenWindow', () => {
  let bridge: FakeBridge;
  let view: ReturnType<typeof render>;
  const $ = (selector: string) => view.container.querySelector(selector);
  const settle = async () => {
    await act(async () => {
      await flush(30);
    });
  };
  const deliver = async (event: string, payload: unknown = null) => {
    await act(async () => {
      bridge.deliver(event, payload);
      await flush(30);
    });
  };
  const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

  beforeEach(async () => {
    // The clock only moves when a test moves it, so presses are exactly as far apart as it says.
    vi.useFakeTimers({ toFake: ['Date'] });
    localStorage.clear();
    useSettingsStore.setState({ audioSource: 'mic' });
    bridge = installFakeBridge('listen');
    Object.assign(bridge, { nativeCapture: true });
    bridge.on('get_microphone_status', () => 'granted');
    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }));
    bridge.on('get_listen_requests', () => []);
    bridge.on('get_context_attachments', () => []);
    bridge.on('create_conversation', () => ({ id: 'conv-1' }));
    bridge.on('generate_note_from_transcript', () => ({ id: 'note-1' }));
    view = render(
      <ToastProvider>
        <ListenWindow />
      </ToastProvider>,
    );
    await settle();
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
    vi.useRealTimers();
  });

  it('sends the shown mode once at opening, and "general" for the microphone', () => {
    expect(calls('update_listen_context').map((c) => c.args)).toEqual([{ context: { mode: 'general' } }]);
    expect($('[data-action=listen-mode][data-mode=free]')?.getAttribute('aria-pressed')).toBe('true');
  });

  it('choosing a call mode stores it and switches to system audio', async () => {
    fireEvent.click($('[data-action=listen-mode][data-mode=meeting]') as Element);
    await settle();
    expect(localStorage.getItem(CALL_MODE_KEY)).toBe('meeting');
    expect(useSettingsStore.getState().audioSource).toBe('system');
    expect(calls('update_listen_context').at(-1)?.args).toEqual({ context: { mode: 'meeting' } });
  });

  it('runs a session: start, transcript, answer with cues, follow-up, stop with one note and one conversation', async () => {
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    expect(calls('start_realtime_session').map((c) => c.args)).toEqual([{ token: 'tok', context: null, audioSource: 'mic' }]);
    expect($('[data-view=listen]')?.getAttribute('data-listening')).toBe('true');
    // Native capture serves the microphone: the page sends no audio of its own.
    expect(calls('send_audio_chunk')).toHaveLength(0);

    await deliver('realtime:connected');
    const segment = { itemId: 'i1', contentIndex: 0, order: 0, timestamp: 1 };
    await deliver('realtime:transcript-delta', { ...segment, text: 'What is your', isFinal: false });
    await deliver('realtime:transcript-final', { ...segment, text: 'What is your greatest strength?', isFinal: true });
    expect($('[data-view=listen-transcript]')?.textContent).toContain('What is your greatest strength?');

    await deliver('realtime:answer-start', { question: 'What is your greatest strength?' });
    await deliver('realtime:request-updated', req('r1', { answer: 'I solve hard', version: 2 }));
    await deliver('realtime:answer-chunk', { accumulated: 'I solve hard', question: 'What is your greatest strength?' });
    expect($('[data-view=listen-answer]')?.textContent).toContain('I solve hard');
    expect($('[data-view=listen-cues]')?.textContent).toContain('Key points appear');

    const answered = req('r1', {
      answer: 'I solve hard problems for a living.',
      cues: ['solve hard problems'],
      suggestions: [{ label: 'Example?', instruction: ' Give an example ' }],
      status: 'answered',
      version: 3,
    });
    await deliver('realtime:answer-end', { answer: answered.answer, question: answered.question });
    await deliver('realtime:request-updated', answered);
    // An older version arriving late changes nothing.
    await deliver('realtime:request-updated', req('r1', { answer: 'stale', version: 2 }));
    expect($('[data-view=listen-answer]')?.textContent).toContain('I solve hard problems for a living.');
    expect($('[data-view=listen-cues] li')?.textContent).toBe('solve hard problems');
    expect($('[data-view=listen-answer] [data-streamdown=strong]')?.textContent).toBe('solve hard problems');
    // Stored once, however often the answered record comes again.
    await deliver('realtime:requests', [answered]);
    expect(calls('create_conversation').map((c) => c.args)).toEqual([
      {
        title: 'What is your greatest strength?',
        conversationType: 'listen',
        initialMessage: expect.objectContaining({ role: 'user', content: 'What is your greatest strength?', type: 'audio' }),
      },
    ]);
    const added = calls('add_message').map((c) => c.args);
    expect(added).toEqual([
      { conversationId: 'conv-1', message: expect.objectContaining({ role: 'assistant', content: answered.answer, type: 'audio' }) },
    ]);
    const created = calls('create_conversation')[0]?.args.initialMessage as { timestamp: number };
    expect((added[0]?.message as { timestamp: number }).timestamp).toBe(created.timestamp + 1);

    // A suggestion sends its trimmed instruction; the new request is selected, with a way back.
    bridge.on('follow_up_listen_request', () => req('f1', { question: 'Give an example', parentId: 'r1', status: 'queued', generationId: null }));
    fireEvent.click($('[data-action=listen-suggestion]') as Element);
    await settle();
    expect(calls('follow_up_listen_request').map((c) => c.args)).toEqual([{ parentId: 'r1', instruction: 'Give an example' }]);
    expect($('[data-action=listen-back-to-parent]')).not.toBeNull();
    expect($('[data-action=listen-follow-latest]')).not.toBeNull();

    vi.setSystemTime(Date.now() + LISTEN_TOGGLE_GUARD_MS);
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    expect(calls('stop_realtime_session')).toHaveLength(1);
    await deliver('realtime:disconnected');
    await deliver('realtime:disconnected');
    const notes = calls('generate_note_from_transcript').map((c) => c.args);
    expect(notes).toHaveLength(1);
    expect(notes[0]).toMatchObject({ transcript: 'USER: What is your greatest strength?', token: 'tok' });
    expect(JSON.parse(notes[0]?.qa as string)).toEqual([
      { question: 'What is your greatest strength?', answer: 'I solve hard problems for a living.' },
    ]);
    expect($('[data-view=listen]')?.getAttribute('data-listening')).toBe('false');
  });

  it('a double click on Start starts once and stops nothing; a later press stops', async () => {
    const toggle = () => $('[data-action=listen-toggle]') as Element;
    fireEvent.click(toggle());
    fireEvent.click(toggle());
    await settle();
    // The second press of the double click, now on Stop, comes just after the start's run.
    vi.setSystemTime(Date.now() + 90);
    fireEvent.click(toggle());
    await settle();
    expect(calls('start_realtime_session')).toHaveLength(1);
    expect(calls('stop_realtime_session')).toHaveLength(0);
    expect($('[data-view=listen]')?.getAttribute('data-listening')).toBe('true');

    vi.setSystemTime(Date.now() + LISTEN_TOGGLE_GUARD_MS);
    fireEvent.click(toggle());
    await settle();
    expect(calls('stop_realtime_session')).toHaveLength(1);
  });

  it.each<[string, () => unknown, string | null]>([
    ['a written note', () => ({ id: 'note-1', noteType: 'automatic', status: 'ready' }), 'Note generated'],
    ['no note: the transcript was too short', () => null, null],
    [
      'a failed note',
      () => {
        throw new Error('Not authenticated');
      },
      'Generation error',
    ],
  ])('the end of a session tells of %s', async (_name, answer, message) => {
    bridge.on('generate_note_from_transcript', answer);
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    await deliver('realtime:connected');
    const segment = { itemId: 'i1', contentIndex: 0, order: 0, timestamp: 1 };
    await deliver('realtime:transcript-final', { ...segment, text: 'Hello there', isFinal: true });
    await deliver('realtime:disconnected');
    await settle();
    expect(calls('generate_note_from_transcript')).toHaveLength(1);
    const page = document.body.textContent ?? '';
    for (const text of ['Note generated', 'Generation error']) expect(page.includes(text)).toBe(text === message);
  });

  it('a long transcript keeps only the entries around its view in the DOM, in order from the first', async () => {
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    await deliver('realtime:connected');
    await act(async () => {
      for (let i = 0; i < 400; i += 1) {
        bridge.deliver('realtime:transcript-delta', { itemId: `i${i}`, contentIndex: 0, order: i, timestamp: i, text: `line ${i}`, isFinal: false });
      }
      await flush(30);
    });
    const entries = Array.from(document.querySelectorAll('[data-view=listen-transcript] > p')).map((p) => p.textContent);
    expect(entries.length).toBeGreaterThan(0);
    expect(entries.length).toBeLessThan(100);
    expect(entries.slice(0, 2)).toEqual(['You: line 0', 'You: line 1']);
    expect($('[data-view=listen-transcript] [data-windowed-spacer=below]')).not.toBeNull();
  });

  it('a new connection empties the list and drops a reply fetched for the earlier one', async () => {
    let answer: (list: ListenRequest[]) => void = () => undefined;
    bridge.on('get_listen_requests', () => new Promise<ListenRequest[]>((resolve) => (answer = resolve)));
    await deliver('realtime:connected');
    const earlier = answer;
    await deliver('realtime:connected');
    earlier([req('old', { status: 'answered', answer: 'old' })]);
    await settle();
    expect(view.container.querySelectorAll('[data-request-id]')).toHaveLength(0);
    answer([req('new', { status: 'answered', answer: 'new' })]);
    await settle();
    expect([...view.container.querySelectorAll('[data-request-id]')].map((e) => e.getAttribute('data-request-id'))).toEqual(['new']);
  });

  it('a failed start shows the mapped message and leaves the window idle', async () => {
    bridge.on('start_realtime_session', () => {
      throw new Error('Token validation failed: 401 Unauthorized');
    });
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    expect(view.container.textContent).toContain('Your session has expired. Please sign in again.');
    expect($('[data-view=listen]')?.getAttribute('data-listening')).toBe('false');
  });

  it('marks the transcript received from the first final line, asking the core for nothing', async () => {
    const diagnostics = () => $('[data-field=listen-diagnostics]')?.textContent ?? '';
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    await deliver('realtime:connected');
    const segment = { itemId: 'd1', contentIndex: 0, order: 0, timestamp: 1 };
    await deliver('realtime:transcript-delta', { ...segment, text: 'Hel', isFinal: false });
    await deliver('realtime:transcript-final', { ...segment, text: '   ', isFinal: true });
    expect(diagnostics()).toMatch(/Transcript: waiting/);
    await deliver('realtime:transcript-final', { ...segment, text: 'Hello', isFinal: true });
    expect(diagnostics()).toMatch(/Transcript: received/);
    // A failure stays shown over later lines.
    await deliver('realtime:answer-error', 'Realtime transcription failed');
    await deliver('realtime:transcript-final', { ...segment, order: 1, itemId: 'd2', text: 'Again', isFinal: true });
    expect(diagnostics()).toMatch(/Transcript: failed/);
    expect(calls('get_recent_transcript')).toHaveLength(0);
  });

  it('shows the interruption line once the session is no longer listening', async () => {
    fireEvent.click($('[data-action=listen-toggle]') as Element);
    await settle();
    await deliver('realtime:transport-interrupted');
    await deliver('realtime:disconnected');
    expect($('[data-field=listen-status]')?.textContent).toContain('Connection interrupted.');
    await deliver('realtime:connected');
    expect($('[data-field=listen-status]')?.textContent).not.toContain('Connection interrupted.');
  });

  it('renders answers as Markdown without raw HTML, and shows the limit notice at 200 requests', async () => {
    const hostile = req('h', { status: 'answered', answer: 'Fine <img src=x onerror="window.__ran = 1"> **bold**' });
    const many = Array.from({ length: 199 }, (_, i) => req(`r${i}`, { status: 'available', generationId: null }));
    await deliver('realtime:requests', [...many, hostile]);
    expect($('[data-view=listen-answer] img')).toBeNull();
    expect($('[data-view=listen-answer] [data-streamdown=strong]')?.textContent).toBe('bold');
    expect((window as { __ran?: number }).__ran).toBeUndefined();
    expect($('[data-view=listen-requests]')?.textContent).toContain('limit of 200 questions');
    // Newest first.
    expect($('[data-request-id]')?.getAttribute('data-request-id')).toBe('h');
  });
});
