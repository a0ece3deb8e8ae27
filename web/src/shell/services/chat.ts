import { invoke, listenToCurrentWindow, type UnlistenFn } from '../ipc';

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
}

/**
 * The chat commands answer null once their stream has ended; the answer itself
 * arrives as "text-chat-chunk" and "text-chat-end", sent to the calling window only.
 */
export const ChatService = {
  streamChat: (messages: ChatMessage[], token: string, model?: string | null, feature?: string | null) =>
    invoke<null>('stream_chat', { messages, token, model: model ?? null, feature: feature ?? null }),
  streamClaudeChat: (messages: ChatMessage[], token: string, model: string, feature?: string | null) =>
    invoke<null>('stream_claude_chat', { messages, token, model, feature: feature ?? null }),
  onTextChatChunk: (handler: (text: string) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<string>('text-chat-chunk', (e) => handler(e.payload)),
  onTextChatEnd: (handler: (end: TextChatEnd) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<TextChatEnd>('text-chat-end', (e) => handler(e.payload)),
};
