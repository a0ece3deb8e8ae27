import { invokeCommand } from '../../shell/ipc';
import { AuthService } from '../../shell/services/auth';
import type { PracticeKind } from './instructions';
import type { PracticeReview, PrepSheet, SetupRequest } from './practiceLogic';
import type { ReviewTurn } from './voiceReducer';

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
};

export type { PracticeKind };
