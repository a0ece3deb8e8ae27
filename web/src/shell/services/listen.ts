// The Listen window's native calls: the live session, its requests and
// transcript, the listen context, the audio check and the records a session
// leaves behind (its conversation).

import type { CommandArgs } from '../commands.generated';
import { emitTo, invokeCommand, listen, type UnlistenFn } from '../ipc';
import type {
  AnswerChunk,
  AnswerEnd,
  AnswerStart,
  AudioCheckStatus,
  ContextSources,
  DebugMetrics,
  ListenContext,
  ListenRequest,
  TranscriptSegment,
} from './listenTypes';

const onPayload =
  <T>(event: string) =>
  (callback: (payload: T) => void): Promise<UnlistenFn> =>
    listen<T>(event, (e) => callback(e.payload));

const onSignal =
  (event: string) =>
  (callback: () => void): Promise<UnlistenFn> =>
    listen(event, () => callback());

export const ListenService = {
  startSession: (token: string, audioSource: string) =>
    invokeCommand('start_realtime_session', { token, context: null, audioSource }),
  stopSession: () => invokeCommand('stop_realtime_session'),
  pause: () => invokeCommand('pause_realtime_session'),
  resume: () => invokeCommand('resume_realtime_session'),
  sendAudioChunk: (audioBase64: string) => invokeCommand('send_audio_chunk', { audioBase64 }),
  getRequests: () => invokeCommand<ListenRequest[]>('get_listen_requests'),
  promoteRequest: (requestId: string) => invokeCommand('promote_listen_request', { requestId }),
  followUp: (parentId: string, instruction: string) =>
    invokeCommand<ListenRequest>('follow_up_listen_request', { parentId, instruction }),
  /** The session's automatic note. */
  generateNote: (args: CommandArgs['generate_note_from_transcript']) => invokeCommand<unknown>('generate_note_from_transcript', args),
  getContext: () => invokeCommand<ListenContext | null>('get_listen_context'),
  updateContext: (context: ListenContext) => invokeCommand('update_listen_context', { context }),
  setPreferredLanguage: (language: string) => invokeCommand('set_preferred_language', { language }),
  getContextSources: () => invokeCommand<ContextSources>('get_listen_context_sources'),
  readingFollowAvailable: (language: string) => invokeCommand('reading_follow_available', { language }),
  getMicrophoneStatus: () => invokeCommand<string>('get_microphone_status'),
  requestMicrophoneAccess: () => invokeCommand<boolean>('request_microphone_access'),
  openSettingsPane: (kind: string) => invokeCommand('open_settings_pane', { kind }),
  /** The page's own level, under the native capture's event name, to the Listen window alone (which shows it). */
  emitMicLevel: (level: number) => emitTo('listen', 'realtime:mic-level', level),

  onConnected: onSignal('realtime:connected'),
  onDisconnected: onSignal('realtime:disconnected'),
  onTransportInterrupted: onSignal('realtime:transport-interrupted'),
  onServiceUnavailable: onSignal('realtime:service-unavailable'),
  onContextApplied: onSignal('realtime:context-applied'),
  onAnswerInterrupted: onSignal('realtime:answer-interrupted'),
  onTranscriptDelta: onPayload<TranscriptSegment>('realtime:transcript-delta'),
  onTranscriptFinal: onPayload<TranscriptSegment>('realtime:transcript-final'),
  onAnswerStart: onPayload<AnswerStart>('realtime:answer-start'),
  onAnswerChunk: onPayload<AnswerChunk>('realtime:answer-chunk'),
  onAnswerEnd: onPayload<AnswerEnd>('realtime:answer-end'),
  onAnswerError: onPayload<string>('realtime:answer-error'),
  onDebugMetrics: onPayload<DebugMetrics>('realtime:debug-metrics'),
  onRequests: onPayload<ListenRequest[]>('realtime:requests'),
  onRequestUpdated: onPayload<ListenRequest>('realtime:request-updated'),
  onMicLevel: onPayload<number>('realtime:mic-level'),
  onCaptureEvent: (event: string, callback: () => void) => onSignal(event)(callback),
  onCloseRequested: onSignal('listen:close-requested'),
};

/** The audio check's three commands, one to one. */
export const AudioCheckService = {
  start: (id: string, source: string) => invokeCommand('start_audio_check', { id, source }),
  status: (id: string) => invokeCommand<AudioCheckStatus>('audio_check_status', { id }),
  stop: (id: string) => invokeCommand('stop_audio_check', { id }),
};

export interface ConversationMessageInput {
  role: 'user' | 'assistant';
  content: string;
  timestamp: number;
  type: string;
}

export interface StoredConversation {
  id: string;
}

/** The session's conversation of type "listen". */
export const ListenConversationService = {
  create: (title: string, initialMessage: ConversationMessageInput) =>
    invokeCommand<StoredConversation>('create_conversation', { title, conversationType: 'listen', initialMessage }),
  addMessage: (conversationId: string, message: ConversationMessageInput) =>
    invokeCommand<unknown>('add_message', { conversationId, message }),
};
