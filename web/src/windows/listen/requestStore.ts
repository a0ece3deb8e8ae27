// The Listen window's copy of the session's requests: merged by id and
// version, with the selection (or following mode) and the answer error line.

import { create } from 'zustand';
import { followedRequest, mergeRequests } from './listenLogic';
import type { ListenRequest } from '../../shell/services/listenTypes';

export interface RequestState {
  requests: ListenRequest[];
  selectedId: string | null;
  following: boolean;
  /** The raw text of the last "realtime:answer-error", shown until an answer starts or ends with text. */
  answerError: string | null;
  /** Raised by every new connection; a fetch answered for an older one is dropped. */
  connection: number;

  resetForConnection(): number;
  merge(incoming: readonly ListenRequest[]): void;
  /** A fetched list, taken only when no newer connection came meanwhile. */
  takeFetched(connection: number, list: readonly ListenRequest[]): boolean;
  select(id: string): void;
  follow(): void;
  setAnswerError(text: string | null): void;
}

export const useRequestStore = create<RequestState>((set, get) => ({
  requests: [],
  selectedId: null,
  following: true,
  answerError: null,
  connection: 0,

  resetForConnection() {
    const connection = get().connection + 1;
    set({ requests: [], selectedId: null, following: true, answerError: null, connection });
    return connection;
  },
  merge(incoming) {
    set((s) => ({ requests: mergeRequests(s.requests, incoming) }));
  },
  takeFetched(connection, list) {
    if (connection !== get().connection) return false;
    get().merge(list);
    return true;
  },
  select(id) {
    set({ selectedId: id, following: false });
  },
  follow() {
    set({ selectedId: null, following: true });
  },
  setAnswerError(text) {
    set({ answerError: text });
  },
}));

/** The request the window shows: the chosen one, or the followed one. */
export function shownRequest(s: Pick<RequestState, 'requests' | 'selectedId' | 'following'>): ListenRequest | null {
  if (!s.following && s.selectedId !== null) {
    const chosen = s.requests.find((r) => r.id === s.selectedId);
    if (chosen) return chosen;
  }
  return followedRequest(s.requests);
}
