import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import type { VoicePlayer } from './audioPlayer';
import { HISTORY_KEY, loadHistory } from './practiceLogic';
import { PracticeReviewView, type ReviewContext } from './PracticeViews';
import { PracticeWindow } from './PracticeWindow';
import { TRAINING_TEXTS } from './practiceTexts';
import type { SocketLike, VoiceDeps } from './voiceSession';
import type { TranscriptTurn } from './voiceReducer';

let bridge: FakeBridge;
const review = {
  summary: 'Solid <start>',
  strengths: ['Clear'],
  gaps: ['Depth'],
  priorities: ['Use numbers'],
  questions: [{ question: 'Why us?', note: 'Good', retry: true }],
  followUp: 'Check the numbers',
};
const tr = (key: string) => TRAINING_TEXTS[key] ?? key;
const settle = () => act(() => flush(20));

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge('practice')
    .on('get_auth_state', () => ({ isAuthenticated: true, token: 'tok' }))
    .on('practice_review', () => review)
    .on('create_note', (args) => ({ id: 'n1', ...args }));
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const turns = (answers: number): TranscriptTurn[] =>
  Array.from({ length: answers }, (_, i) => [
    { role: 'assistant' as const, text: `Question ${i}?` },
    { role: 'user' as const, text: 'I did it & it worked', ms: 20_000 },
  ]).flat();
const context: ReviewContext = { kind: 'interview', language: 'en', target: 'Engineer', context: '', documents: null, companyBrief: null, isRetry: false };

describe('PracticeReviewView', () => {
  it('stores a full practice in the history, compares from 3 answers and saves the note once', async () => {
    const { container } = render(
      <PracticeReviewView transcript={turns(2)} brief={context} tr={tr} onRetryQuestion={() => undefined} onRestart={() => undefined} />,
    );
    await settle();
    expect(container.querySelector('[data-view=practice-review][data-state=ready]')).not.toBeNull();
    expect(loadHistory()).toHaveLength(1);
    expect(container.querySelector('[data-action=practice-tab-progress]')).not.toBeNull();
    const request = bridge.calls.find((c) => c.cmd === 'practice_review')!.args.request as Record<string, unknown>;
    expect(request.previousPriorities).toBeNull();
    expect(request.context).toBeNull();

    const save = container.querySelector('[data-action=practice-save]') as HTMLButtonElement;
    fireEvent.click(save);
    await settle();
    fireEvent.click(save);
    await settle();
    const notes = bridge.calls.filter((c) => c.cmd === 'create_note');
    expect(notes).toHaveLength(1);
    expect(notes[0]!.args).toMatchObject({
      title: 'Practice — Engineer',
      tags: '["practice","interview"]',
      noteType: 'manual',
      status: 'ready',
      transcript: 'Vorn: Question 0?\n\nYou: I did it & it worked\n\nVorn: Question 1?\n\nYou: I did it & it worked',
    });
    expect(String(notes[0]!.args.content)).toContain('<p>Solid &lt;start&gt;</p>');
    expect(save.textContent).toBe('Saved to Notes');
    cleanup();

    // Two answers are not comparable; three are.
    render(<PracticeReviewView transcript={turns(3)} brief={context} tr={tr} onRetryQuestion={() => undefined} onRestart={() => undefined} />);
    await settle();
    const second = bridge.calls.filter((c) => c.cmd === 'practice_review')[1]!.args.request as Record<string, unknown>;
    expect(second.previousPriorities).toBeNull();
    cleanup();
    render(<PracticeReviewView transcript={turns(3)} brief={context} tr={tr} onRetryQuestion={() => undefined} onRestart={() => undefined} />);
    await settle();
    const third = bridge.calls.filter((c) => c.cmd === 'practice_review')[2]!.args.request as Record<string, unknown>;
    expect(third.previousPriorities).toEqual(['Use numbers']);
  });

  it('stores no history for a one-question retry and has no Progress tab', async () => {
    const { container } = render(
      <PracticeReviewView transcript={turns(3)} brief={{ ...context, isRetry: true }} tr={tr} onRetryQuestion={() => undefined} onRestart={() => undefined} />,
    );
    await settle();
    expect(container.querySelector('[data-view=practice-review][data-state=ready]')).not.toBeNull();
    expect(localStorage.getItem(HISTORY_KEY)).toBeNull();
    expect(container.querySelector('[data-action=practice-tab-progress]')).toBeNull();
  });

  it('asks nothing without an answer', async () => {
    const { container } = render(
      <PracticeReviewView transcript={[{ role: 'assistant', text: 'Hello' }]} brief={context} tr={tr} onRetryQuestion={() => undefined} onRestart={() => undefined} />,
    );
    await settle();
    expect(container.querySelector('[data-state=empty]')).not.toBeNull();
    expect(bridge.commands()).not.toContain('practice_review');
  });
});

describe('Space during the live session', () => {
  it('pauses from the page but not from a button or a text field', async () => {
    let socket: (SocketLike & { readyState: number }) | null = null;
    const player: VoicePlayer = { onDrained: null, enqueue: () => undefined, flush: () => undefined, idle: () => true, level: () => 0, close: () => undefined };
    const deps: VoiceDeps = {
      requestMicrophone: async () => true,
      getToken: async () => 'tok',
      startVoice: async () => ({ clientSecret: 's', reservationId: 'r', model: 'm' }),
      reportUsage: async () => null,
      getUserMedia: async () => ({ getTracks: () => [] }) as unknown as MediaStream,
      openSocket: () => {
        socket = { readyState: 0, onopen: null, onmessage: null, onerror: null, onclose: null, send: () => undefined, close: () => undefined };
        return socket;
      },
      createPlayer: () => player,
      startCapture: async () => () => undefined,
      track: () => undefined,
      realtimeOrigin: () => 'ws://127.0.0.1:9',
      now: () => Date.now(),
      requestFrame: () => 0,
      cancelFrame: () => undefined,
    };
    bridge.on('get_listen_context', () => null).on('get_ask_document_context', () => null);
    const { container } = render(<PracticeWindow voiceDeps={deps} />);
    await settle();
    const q = (s: string) => container.querySelector(s) as HTMLElement;
    fireEvent.change(q('[data-field=practice-target]'), { target: { value: 'Engineer' } });
    fireEvent.click(q('[data-action=practice-continue]'));
    await settle();
    fireEvent.click(q('[data-action=practice-start]'));
    await settle();
    act(() => {
      socket!.readyState = 1;
      socket!.onopen?.({});
    });
    await settle();
    const status = () => q('[data-field=practice-status]').textContent;
    expect(status()).toBe('Preparing…');
    fireEvent.keyDown(q('[data-action=practice-pause]'), { key: ' ' });
    expect(status()).toBe('Preparing…');
    fireEvent.keyDown(document.body, { key: ' ' });
    await settle();
    expect(status()).toBe('Paused');
  });
});
