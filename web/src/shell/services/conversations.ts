import { log } from '../frontendLog';
import { invokeCommand, listen, type UnlistenFn } from '../ipc';

/** One stored message, as conversations.db keeps it. */
export interface ConversationMessage {
  id: string;
  conversationId: string;
  role: string;
  content: string;
  type: string;
  timestamp: number;
  tokensUsed: number | null;
  audioUrl: string | null;
  imageUrl: string | null;
  model: string | null;
}

/** One stored conversation with its messages, oldest first. */
export interface Conversation {
  id: string;
  title: string;
  type: string;
  createdAt: number;
  updatedAt: number;
  totalTokens: number;
  noteIds: string | null;
  tags: string | null;
  pinned: boolean;
  messages: ConversationMessage[];
}

/** A message to store; tokensUsed only when known. */
export interface NewConversationMessage {
  role: 'user' | 'assistant';
  content: string;
  timestamp: number;
  type: string;
  tokensUsed?: number;
}

export const ConversationService = {
  list: (conversationType: string | null = null) =>
    invokeCommand<Conversation[]>('get_conversations', { conversationType }),
  get: (id: string) => invokeCommand<Conversation>('get_conversation', { id }),
  /** Without an id, a new conversation with this first message. */
  persistMessage: (conversationId: string | null, title: string, conversationType: string, message: NewConversationMessage) =>
    invokeCommand<Conversation>('persist_conversation_message', { conversationId, title, conversationType, message }),
  rename: (id: string, newTitle: string) => invokeCommand<Conversation>('rename_conversation', { id, newTitle }),
  remove: (id: string) => invokeCommand('delete_conversation', { id }),
  togglePin: (id: string) => invokeCommand<Conversation>('toggle_pin', { id }),
  onCreated: (callback: (conversation: Conversation) => void): Promise<UnlistenFn> =>
    listen<Conversation>('conversations:created', (e) => callback(e.payload)),
  onUpdated: (callback: (conversationId: string) => void): Promise<UnlistenFn> =>
    listen<{ conversationId: string }>('conversations:updated', (e) => callback(e.payload?.conversationId)),
};

const TITLE_LENGTH = 60;

/**
 * The title of a new conversation: its first message's first line, blanks
 * collapsed, cut to 60 UTF-16 units on a character boundary with an ellipsis;
 * `fallback` when that line is blank.
 */
export function conversationTitle(text: string, fallback: string): string {
  const line = (text.trim().split('\n')[0] ?? '').replace(/\s+/g, ' ').trim();
  if (!line) return fallback;
  if (line.length <= TITLE_LENGTH) return line;
  let end = TITLE_LENGTH - 1;
  const last = line.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return line.slice(0, end).trimEnd() + '…';
}

/**
 * The conversation a chat window stores its messages in. Stores run one after
 * another in call order: the first creates the conversation (with a title) and
 * makes it the active one, every later one joins it, so an answer always waits
 * for the id that its question's store brought.
 */
export class ConversationManager {
  private activeId: string | null = null;
  /** The active conversation's id once the stores before have run; null: a new one. */
  private current: Promise<string | null> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private generation = 0;
  private readonly type: string;
  private readonly onActive: (id: string | null) => void;

  constructor(type: string, onActive: (id: string | null) => void = () => {}) {
    this.type = type;
    this.onActive = onActive;
  }

  get active(): string | null {
    return this.activeId;
  }

  /** Starts afresh (null) or continues a stored conversation. Stores under way keep their own. */
  setActive(id: string | null): void {
    this.generation += 1;
    this.current = id === null ? null : Promise.resolve(id);
    this.activeId = id;
    this.onActive(id);
  }

  private persist(id: string | null, title: string, message: NewConversationMessage): Promise<string | null> {
    return ConversationService.persistMessage(id, title, this.type, message).then(
      (stored) => stored.id,
      (error: unknown) => {
        log.error('❌ Failed to store the conversation message', { error: String(error), role: message.role });
        return null;
      },
    );
  }

  /**
   * Stores the message in the active conversation, creating it with `title`
   * when there is none. Resolves with the conversation's id, or null when the
   * store failed (logged; the chat goes on).
   */
  store(message: NewConversationMessage, title: string): Promise<string | null> {
    const generation = this.generation;
    const known = this.current;
    const run = this.queue.then(async () => {
      const id = known ? await known : null;
      const stored = await this.persist(id, title, message);
      if (id === null && stored !== null && generation === this.generation) {
        this.activeId = stored;
        this.onActive(stored);
      }
      // A failed store into a known conversation keeps the later ones there.
      return stored ?? id;
    });
    this.queue = run;
    this.current = run;
    return run;
  }

  /**
   * Stores an answer in the conversation that its question's store resolved
   * with; without one (that store failed) it is not stored.
   */
  storeAnswer(questionStored: Promise<string | null>, message: NewConversationMessage): Promise<string | null> {
    const run = this.queue.then(async () => {
      const id = await questionStored;
      if (id === null) {
        log.error('❌ The answer was not stored: its question has no conversation');
        return null;
      }
      return this.persist(id, '', message);
    });
    this.queue = run;
    return run;
  }
}
