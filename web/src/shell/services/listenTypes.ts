// The records the Listen window receives from the core, as they are published.

export type RequestStatus = 'available' | 'queued' | 'generating' | 'answered' | 'incomplete';

export interface Suggestion {
  label: string;
  instruction: string;
}

export interface ListenRequest {
  id: string;
  taskId: string;
  taskRevision: number;
  question: string;
  answer: string;
  cues: string[];
  suggestions: Suggestion[];
  status: RequestStatus;
  generationId: string | null;
  generationOrder: number;
  translationLanguage: string | null;
  version: number;
  priority: number | null;
  parentId?: string;
}

export interface TranscriptSegment {
  text: string;
  isFinal: boolean;
  itemId: string;
  contentIndex: number;
  order: number;
  timestamp: number;
}

export interface AnswerStart {
  question: string;
}

export interface AnswerChunk {
  accumulated: string;
  question: string;
}

export interface AnswerEnd {
  answer: string;
  question: string;
}

export interface DebugMetrics {
  sttMs: number | null;
  firstTokenMs: number | null;
  totalAnswerMs: number | null;
  updatedAt: number;
}

export interface ListenContext {
  description?: string;
  language?: string;
  spokenLanguages?: string[];
  mode?: string;
  screenContext?: string;
  responseStyle?: string;
  vocabularyLevel?: string;
  responseLength?: string;
  [key: string]: unknown;
}

export interface ContextSources {
  isActive: boolean;
  context: ListenContext | null;
  documents: string | null;
}

export interface AudioCheckStatus {
  active: boolean;
  received: boolean;
  detected: boolean;
  level: number;
  failed: boolean;
}

/** The window's modes: "free" is the microphone alone, the others listen to the call. */
export type ListenMode = 'free' | 'meeting' | 'interview';
export const LISTEN_MODES: readonly ListenMode[] = ['free', 'meeting', 'interview'];
