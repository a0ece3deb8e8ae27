// The Practice window's native calls and the records they carry.

import { invokeCommand } from '../ipc';
import { AuthService } from './auth';

export type PracticeKind = 'interview' | 'meeting';

export interface SetupRequest {
  kind: PracticeKind;
  language: string;
  target: string;
  context: string | null;
  documents: string | null;
  companyBrief: string | null;
}

export interface PrepSheet {
  overview: string;
  likelyQuestions: string[];
  questionsToAsk: string[];
  stories: { title: string; pitch: string }[];
  watchOuts: string[];
}

export interface PracticeReview {
  summary: string;
  strengths: string[];
  gaps: string[];
  priorities: string[];
  questions: { question: string; note: string; retry: boolean }[];
  followUp: string;
}

export interface ReviewTurn {
  role: 'user' | 'assistant';
  text: string;
}

export interface PracticeCredential {
  clientSecret: string;
  reservationId: string;
  model: string;
}

export interface ListenContext {
  description?: string | null;
  mode?: string | null;
}

export const PracticeService = {
  token: async () => (await AuthService.getAuthState()).token ?? null,
  listenContext: () => invokeCommand<ListenContext | null>('get_listen_context'),
  documents: (includeResume: boolean) =>
    invokeCommand<string | null>('get_ask_document_context', { maxCharacters: 12_000, includeResume }),
  research: (company: string, role: string, url: string, token: string) =>
    invokeCommand<{ contextText: string }>('research_company', { request: { company, role, url }, token }),
  prepSheet: (request: SetupRequest, token: string) => invokeCommand<PrepSheet>('practice_prep_sheet', { request, token }),
  review: (
    request: SetupRequest & { turns: ReviewTurn[]; previousPriorities: string[] | null },
    token: string,
  ) => invokeCommand<PracticeReview>('practice_review', { request, token }),
  createNote: (args: {
    title: string;
    content: string;
    tags: string;
    noteType: 'manual';
    status: 'ready';
    transcript?: string;
  }) => invokeCommand<{ id: string }>('create_note', args),
  close: () => invokeCommand('close_practice_window'),
  startVoice: (token: string, instructions: string) => invokeCommand<PracticeCredential>('start_practice_voice', { token, instructions }),
  reportUsage: (reservationId: string, totalTokens: number) => invokeCommand('report_practice_voice_usage', { reservationId, totalTokens }),
};
