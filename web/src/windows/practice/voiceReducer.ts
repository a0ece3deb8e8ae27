// The spoken practice's state, driven by the realtime provider's events and a
// few local ones ("local.*"). Pure: the connection code feeds it.

import type { ReviewTurn } from '../../shell/services/practice';

export type { ReviewTurn };

export type VoicePhase = 'connecting' | 'thinking' | 'speaking' | 'listening';

export interface TranscriptTurn {
  role: 'user' | 'assistant';
  text: string;
  ms?: number;
  repeat?: boolean;
  of?: string;
}

export interface VoiceState {
  phase: VoicePhase;
  subtitle: string;
  userText: string;
  userLive: boolean;
  userSince: number | null;
  userSpeechMs: number | null;
  transcript: TranscriptTurn[];
  totalTokens: number;
  error: string | null;
  reaskOf: string | null;
  endRequested: boolean;
  assistantOpen: boolean;
  responseDone: boolean;
}

export const initialVoiceState: VoiceState = {
  phase: 'connecting',
  subtitle: '',
  userText: '',
  userLive: false,
  userSince: null,
  userSpeechMs: null,
  transcript: [],
  totalTokens: 0,
  error: null,
  reaskOf: null,
  endRequested: false,
  assistantOpen: false,
  responseDone: true,
};

/** A server or local event, with the client time it arrived. */
export type VoiceEvent = { type: string; at?: number; [key: string]: unknown };

const END_MARKER = /\s*(?:functions?\.)?end_interview(?:\(\s*\))?\.?/gi;
const END_MARKER_TEST = /(?:functions?\.)?end_interview/i;

/** The text without any spoken mention of the end tool. */
export function stripEndMarker(text: string): string {
  return text.replace(END_MARKER, '');
}

export function hasEndMarker(text: string): boolean {
  return END_MARKER_TEST.test(text);
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function num(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

/** The "total_tokens" of a "response.done" event's usage. */
export function responseTotalTokens(event: VoiceEvent): number {
  const response = event.response as { usage?: { total_tokens?: unknown } } | undefined;
  return num(response?.usage?.total_tokens);
}

/** The function a finished item or arguments event names, if any. */
function calledFunction(event: VoiceEvent): string | null {
  if (event.type === 'response.output_item.done') {
    const item = event.item as { type?: unknown; name?: unknown } | undefined;
    return item && item.type === 'function_call' ? str(item.name) : null;
  }
  return str(event.name) || null;
}

export function isEndCall(event: VoiceEvent): boolean {
  return (
    (event.type === 'response.output_item.done' || event.type === 'response.function_call_arguments.done') &&
    calledFunction(event) === 'end_interview'
  );
}

export function voiceReducer(state: VoiceState, event: VoiceEvent): VoiceState {
  switch (event.type) {
    case 'response.output_audio_transcript.delta':
    case 'response.audio_transcript.delta': {
      const delta = str(event.delta);
      return {
        ...state,
        phase: 'speaking',
        subtitle: stripEndMarker(state.assistantOpen ? state.subtitle + delta : delta),
        userText: state.assistantOpen ? state.userText : '',
        assistantOpen: true,
      };
    }
    case 'response.output_audio_transcript.done':
    case 'response.audio_transcript.done': {
      const raw = str(event.transcript);
      const text = stripEndMarker(raw || state.subtitle).trim();
      const turn: TranscriptTurn =
        state.reaskOf !== null ? { role: 'assistant', text, repeat: true, of: state.reaskOf } : { role: 'assistant', text };
      return {
        ...state,
        subtitle: text ? text : state.subtitle,
        transcript: text ? [...state.transcript, turn] : state.transcript,
        assistantOpen: false,
        reaskOf: null,
        endRequested: state.endRequested || hasEndMarker(raw),
      };
    }
    case 'response.created':
      return { ...state, responseDone: false, phase: state.phase === 'speaking' ? 'speaking' : 'thinking' };
    case 'response.output_audio.delta':
    case 'response.audio.delta':
      return { ...state, phase: 'speaking' };
    case 'response.done':
      return {
        ...state,
        responseDone: true,
        assistantOpen: false,
        totalTokens: state.totalTokens + responseTotalTokens(event),
      };
    case 'input_audio_buffer.speech_started':
      return {
        ...state,
        phase: 'listening',
        userLive: true,
        userSince: typeof event.at === 'number' ? event.at : null,
        userText: '',
        assistantOpen: false,
      };
    case 'input_audio_buffer.speech_stopped':
      return {
        ...state,
        phase: 'thinking',
        userLive: false,
        userSpeechMs:
          typeof event.at === 'number' && state.userSince !== null ? event.at - state.userSince : state.userSpeechMs,
      };
    case 'conversation.item.input_audio_transcription.delta':
      return { ...state, userText: state.userText + str(event.delta) };
    case 'conversation.item.input_audio_transcription.completed': {
      const text = str(event.transcript).trim();
      const turn: TranscriptTurn =
        state.userSpeechMs !== null ? { role: 'user', text, ms: state.userSpeechMs } : { role: 'user', text };
      return {
        ...state,
        userText: text ? text : state.userText,
        transcript: text ? [...state.transcript, turn] : state.transcript,
        userSpeechMs: null,
      };
    }
    case 'local.playback_drained':
      return state.responseDone && state.phase === 'speaking' ? { ...state, phase: 'listening' } : state;
    case 'local.reask':
      return {
        ...state,
        phase: 'thinking',
        userText: '',
        userLive: false,
        reaskOf: str(event.question),
        assistantOpen: false,
      };
    case 'response.output_item.done':
    case 'response.function_call_arguments.done':
      return isEndCall(event) ? { ...state, endRequested: true } : state;
    case 'local.reset':
      return initialVoiceState;
    case 'local.live':
      return { ...state, phase: 'thinking', error: null };
    case 'error': {
      const error = event.error as { message?: unknown } | undefined;
      return { ...state, error: str(error?.message) || 'practice_voice_error' };
    }
    default:
      return state;
  }
}

/** The question number shown (from 1) and the previous question, if any. */
export function questionPosition(state: VoiceState): { number: number; previous: string | null } {
  const questions = state.transcript.filter((turn) => turn.role === 'assistant' && !turn.repeat);
  let i = questions.length - 1;
  const lastAssistant = [...state.transcript].reverse().find((turn) => turn.role === 'assistant');
  if (state.assistantOpen && state.reaskOf === null) i = questions.length;
  const reasked = state.reaskOf ?? (lastAssistant?.repeat ? (lastAssistant.of ?? null) : null);
  if (reasked !== null && (state.reaskOf !== null || lastAssistant?.repeat)) {
    const found = questions.map((q) => q.text).lastIndexOf(reasked);
    if (found >= 0) i = found;
  }
  return { number: Math.max(0, i) + 1, previous: i >= 1 ? questions[i - 1]!.text : null };
}


export function reviewTurns(transcript: TranscriptTurn[]): ReviewTurn[] {
  return transcript
    .filter((turn) => turn.text.trim().length > 0)
    .map((turn) => ({ role: turn.role, text: turn.text.trim().slice(0, 8_000) }));
}

export function hasAnswer(transcript: TranscriptTurn[]): boolean {
  return transcript.some((turn) => turn.role === 'user' && turn.text.trim().length > 0);
}

/** The transcript as the conversation text a resumed session is given. */
export function conversationText(transcript: TranscriptTurn[]): string {
  return transcript
    .filter((turn) => turn.text.trim().length > 0)
    .map((turn) => (turn.role === 'user' ? 'Candidate' : 'Vorn') + ': ' + turn.text.trim())
    .join('\n\n');
}
