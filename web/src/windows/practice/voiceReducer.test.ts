import { describe, expect, it } from 'vitest';
import { blockDb, MicGate } from './micGate';
import {
  conversationText,
  hasEndMarker,
  initialVoiceState,
  questionPosition,
  reviewTurns,
  stripEndMarker,
  voiceReducer,
  type VoiceEvent,
  type VoiceState,
} from './voiceReducer';

const run = (events: VoiceEvent[], from: VoiceState = initialVoiceState) => events.reduce(voiceReducer, from);

describe('end marker', () => {
  it.each([
    ['Goodbye. end_interview', 'Goodbye.'],
    ['Goodbye.end_interview()', 'Goodbye.'],
    ['Goodbye. functions.end_interview( ).', 'Goodbye.'],
    ['Goodbye. FUNCTION.End_Interview', 'Goodbye.'],
    ['Thanks end_interview() and bye', 'Thanks and bye'],
    ['No marker here', 'No marker here'],
  ])('%j shows as %j', (raw, shown) => {
    expect(stripEndMarker(raw)).toBe(shown);
    expect(hasEndMarker(raw)).toBe(raw !== shown);
  });
});

describe('voiceReducer', () => {
  it.each<[string, VoiceEvent[], Partial<VoiceState>]>([
    ['live', [{ type: 'error', error: { message: 'x' } }, { type: 'local.live' }], { phase: 'thinking', error: null }],
    ['an error without a message', [{ type: 'error' }], { error: 'practice_voice_error' }],
    [
      'subtitle deltas join while a transcript is open and drop the marker',
      [
        { type: 'response.created' },
        { type: 'response.output_audio_transcript.delta', delta: 'Hello' },
        { type: 'response.audio_transcript.delta', delta: ' there end_interview()' },
      ],
      { phase: 'speaking', subtitle: 'Hello there', assistantOpen: true, responseDone: false },
    ],
    [
      'a finished transcript adds a turn and asks for the end on the marker',
      [
        { type: 'response.output_audio_transcript.delta', delta: 'Bye' },
        { type: 'response.output_audio_transcript.done', transcript: 'Thank you, goodbye. end_interview()' },
      ],
      {
        subtitle: 'Thank you, goodbye.',
        transcript: [{ role: 'assistant', text: 'Thank you, goodbye.' }],
        endRequested: true,
        assistantOpen: false,
      },
    ],
    [
      'a user utterance with its duration',
      [
        { type: 'input_audio_buffer.speech_started', at: 1_000 },
        { type: 'conversation.item.input_audio_transcription.delta', delta: 'I ' },
        { type: 'conversation.item.input_audio_transcription.delta', delta: 'built' },
        { type: 'input_audio_buffer.speech_stopped', at: 4_500 },
        { type: 'conversation.item.input_audio_transcription.completed', transcript: ' I built it ' },
      ],
      { phase: 'thinking', userLive: false, userText: 'I built it', userSpeechMs: null, transcript: [{ role: 'user', text: 'I built it', ms: 3_500 }] },
    ],
    [
      'a blank completed transcript adds no turn',
      [{ type: 'conversation.item.input_audio_transcription.completed', transcript: '  ' }],
      { transcript: [] },
    ],
    [
      'drained speech listens once the response is done',
      [{ type: 'response.created' }, { type: 'response.audio.delta' }, { type: 'response.done', response: { usage: { total_tokens: 30 } } }, { type: 'local.playback_drained' }],
      { phase: 'listening', responseDone: true, totalTokens: 30 },
    ],
    [
      'drained audio while a response runs keeps speaking',
      [{ type: 'response.created' }, { type: 'response.audio.delta' }, { type: 'local.playback_drained' }],
      { phase: 'speaking' },
    ],
    [
      'an end_interview call',
      [{ type: 'response.output_item.done', item: { type: 'function_call', name: 'end_interview' } }],
      { endRequested: true },
    ],
    ['another function', [{ type: 'response.function_call_arguments.done', name: 'other' }], { endRequested: false }],
    [
      'a re-ask marks the next turn as a repeat',
      [
        { type: 'local.reask', question: 'Why us?' },
        { type: 'response.output_audio_transcript.done', transcript: 'Let us go back: why us?' },
      ],
      { transcript: [{ role: 'assistant', text: 'Let us go back: why us?', repeat: true, of: 'Why us?' }], reaskOf: null },
    ],
    ['unknown events change nothing', [{ type: 'session.updated' }], {}],
  ])('%s', (_name, events, expected) => {
    expect(run(events)).toMatchObject(expected);
  });

  it('numbers questions, keeping the first asking during a re-ask', () => {
    const asked = run([
      { type: 'response.output_audio_transcript.done', transcript: 'Q1' },
      { type: 'conversation.item.input_audio_transcription.completed', transcript: 'A1' },
      { type: 'response.output_audio_transcript.done', transcript: 'Q2' },
    ]);
    expect(questionPosition(asked)).toEqual({ number: 2, previous: 'Q1' });
    expect(questionPosition(run([{ type: 'response.output_audio_transcript.delta', delta: 'Q' }], asked)).number).toBe(3);
    const reasking = run([{ type: 'local.reask', question: 'Q1' }], asked);
    expect(questionPosition(reasking)).toEqual({ number: 1, previous: null });
    const repeated = run([{ type: 'response.output_audio_transcript.done', transcript: 'Again: Q1?' }], reasking);
    expect(questionPosition(repeated).number).toBe(1);
    expect(conversationText(repeated.transcript)).toBe('Vorn: Q1\n\nCandidate: A1\n\nVorn: Q2\n\nVorn: Again: Q1?');
    expect(reviewTurns([{ role: 'user', text: ' ' }, { role: 'user', text: 'x'.repeat(9_000) }])).toEqual([
      { role: 'user', text: 'x'.repeat(8_000) },
    ]);
  });
});

describe('microphone gate', () => {
  const tone = (amplitude: number) => new Int16Array(4_096).fill(amplitude);
  it('measures blocks in dB, silence at -100', () => {
    expect(blockDb(new Int16Array(0))).toBe(-100);
    expect(blockDb(tone(0))).toBe(-100);
    expect(blockDb(tone(32767))).toBeCloseTo(0, 1);
  });

  it.each<[string, number[], boolean[]]>([
    ['speech over a quiet floor opens, then falls back to closed', [-70, -70, -50, -50, -69], [false, false, true, true, false]],
    ['nothing opens at or under -65 dB', [-90, -90, -66, -65], [false, false, false, false]],
    ['a small rise stays closed', [-60, -55, -56], [false, false, false]],
    ['open stays open until under 3 dB above the floor', [-70, -60, -64, -68], [false, true, true, false]],
  ])('%s', (_name, levels, open) => {
    const gate = new MicGate();
    const shown = levels.map((db) => {
      const value = gate.next(db);
      return gate.isOpen && value > 0;
    });
    expect(shown).toEqual(open);
  });
});
