import { invokeCommand } from '../ipc';

/** The listen context as `get_listen_context` answers it; only these members are read. */
export interface ListenContextLike {
  description?: string | null;
  mode?: string | null;
  screenContext?: string | null;
}

/** The listening session's context and transcript, as the Ask window reads and updates them. */
export const AskContextService = {
  getListenContext: () => invokeCommand<ListenContextLike | null>('get_listen_context'),
  getRecentTranscript: () => invokeCommand<string[]>('get_recent_transcript'),
  /** Merges the given members into the stored listen context. */
  updateListenContext: (context: ListenContextLike) => invokeCommand('update_listen_context', { context }),
};
