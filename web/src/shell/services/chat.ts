import { invokeCommand, listenToCurrentWindow, type UnlistenFn } from '../ipc';

/** One message of a chat request. */
export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

/**
 * The end of a streamed answer. Text chat sends the finish reason, Claude chat
 * the provider; "usage" is null when the backend sent none.
 */
export interface TextChatEnd {
  success: boolean;
  model: string | null;
  finishReason?: string | null;
  provider?: string;
  usage: { total_tokens?: number; [key: string]: unknown } | null;
  /** Why the answer failed, when success is false and the native side said. */
  error?: string | null;
}

export const VISION_REFUSED = 'Vision request is too long or has no user message';

const VISION_TOTAL_LIMIT = 20_000;
const VISION_HISTORY_LIMIT = 16_000;
const VISION_MAX_MESSAGES = 39; // the last one and the history; a system message makes 40

/** The first `units` UTF-16 units of a text, never half a surrogate pair. */
export function cutUtf16(text: string, units: number): string {
  if (text.length <= units) return text;
  let end = units;
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/**
 * A conversation shortened to what the vision endpoint takes (lengths in
 * UTF-16 units): the last message, which must be the user's and at most
 * 20,000 long; as much earlier history as 16,000 (less the system budget)
 * allows, newest first, without system messages or blank ones; and the first
 * system message in front, cut to what the last message leaves of 20,000.
 * Throws VISION_REFUSED when the last message does not fit.
 */
export function shortenVisionConversation(messages: ChatMessage[]): ChatMessage[] {
  const last = messages[messages.length - 1];
  if (!last || last.role !== 'user' || last.content.length > VISION_TOTAL_LIMIT) throw VISION_REFUSED;
  const system = messages.find((m) => m.role === 'system');
  const systemBudget = system ? Math.min(system.content.length, VISION_TOTAL_LIMIT - last.content.length) : 0;
  const historyBudget = Math.min(VISION_HISTORY_LIMIT, VISION_TOTAL_LIMIT - systemBudget);
  const list: ChatMessage[] = [last];
  let total = last.content.length;
  for (let i = messages.length - 2; i >= 0 && list.length < VISION_MAX_MESSAGES; i--) {
    const m = messages[i];
    if (!m || m.role === 'system' || m.content.trim() === '') continue;
    if (total + m.content.length > historyBudget) break;
    list.unshift(m);
    total += m.content.length;
  }
  if (system && systemBudget > 0) list.unshift({ role: 'system', content: cutUtf16(system.content, systemBudget) });
  return list;
}

export interface VisionChatOptions {
  messages?: ChatMessage[] | null;
  capturedAt?: number | null;
}

/**
 * The chat commands answer null once their stream has ended; the answer itself
 * arrives as "text-chat-chunk" and "text-chat-end", sent to the calling window only.
 */
export const ChatService = {
  streamChat: (messages: ChatMessage[], token: string, model?: string | null, feature?: string | null) =>
    invokeCommand('stream_chat', { messages, token, model: model ?? null, feature: feature ?? null }),
  streamClaudeChat: (messages: ChatMessage[], token: string, model: string, feature?: string | null) =>
    invokeCommand('stream_claude_chat', { messages, token, model, feature: feature ?? null }),
  /** Rejects with VISION_REFUSED, sending nothing, when the conversation cannot fit. */
  streamVisionChat: async (
    prompt: string,
    imageData: string,
    token: string,
    maxTokens?: number | null,
    options: VisionChatOptions = {},
  ) => {
    const messages = options.messages ? shortenVisionConversation(options.messages) : null;
    return invokeCommand('stream_vision_chat', {
      prompt,
      imageData,
      token,
      maxTokens: maxTokens ?? null,
      messages,
      capturedAt: options.capturedAt ?? null,
    });
  },
  onTextChatChunk: (handler: (text: string) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<string>('text-chat-chunk', (e) => handler(e.payload)),
  onTextChatEnd: (handler: (end: TextChatEnd) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<TextChatEnd>('text-chat-end', (e) => handler(e.payload)),
};
