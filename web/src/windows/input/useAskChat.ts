// The Ask chat: one user message becomes one call of a chat command, with the
// listen context, the recent transcript and the documents as its system
// message, and the streamed events become the answer in the view and in the
// stored "ask" conversation.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useI18n } from '../../i18n/useI18n';
import { chatErrorText } from '../../shell/backendErrors';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';
import { ChatService, cutUtf16, type ChatMessage, type TextChatEnd } from '../../shell/services/chat';
import {
  ConversationManager,
  conversationTitle,
  type Conversation,
  type NewConversationMessage,
} from '../../shell/services/conversations';
import { DocumentsService } from '../../shell/services/documents';
import { useSubscriptions } from '../../shell/subscriptions';
import { useSettingsStore } from '../../stores/settingsStore';
import {
  buildSystemMessage,
  DEFAULT_TEXT_MODEL,
  DOCUMENT_BUDGET,
  routeRequest,
  VISION_MAX_TOKENS,
  type ListenContextLike,
} from './askContext';
import { AskContextService } from '../../shell/services/askContext';

export const END_REPAIR_MS = 1_000;
export const SLOW_FIRST_TOKEN_MS = 3_500;
export const SCREEN_CONTEXT_LENGTH = 1_000;

export interface AskMessageMetadata {
  tokensUsed?: number;
  model?: string | null;
  responseLimited?: boolean;
}

export interface AskMessage {
  id: string;
  content: string;
  from: 'user' | 'assistant';
  timestamp: number;
  metadata?: AskMessageMetadata;
  /** A failed request's text, shown in place of its answer and never sent back to a model. */
  failed?: boolean;
}

/** A screen picture handed to a message: a JPEG data URL and when it was taken. */
export interface MessageCapture {
  image: string;
  capturedAt: number;
}

export interface SendOptions {
  /** Overrides the listen-context switch for this message. */
  includeListenContext?: boolean;
  capture?: MessageCapture | null;
}

const ID_CHARACTERS = '0123456789abcdefghijklmnopqrstuvwxyz';

export function messageId(from: 'user' | 'assistant'): string {
  const length = from === 'user' ? 7 : 9;
  let tail = '';
  for (let i = 0; i < length; i++) tail += ID_CHARACTERS[Math.floor(Math.random() * ID_CHARACTERS.length)];
  return `${from}-${Date.now()}-${tail}`;
}

/** The request running now: what its events and its end repair need. */
interface RunningRequest {
  number: number;
  pendingId: string;
  withCapture: boolean;
  questionStored: Promise<string | null>;
  endHandled: boolean;
}

function totalTokens(end: TextChatEnd): number | undefined {
  const total = end.usage?.total_tokens;
  return typeof total === 'number' ? total : undefined;
}

async function orEmpty<T>(what: string, fetch: () => Promise<T>, empty: T): Promise<T> {
  try {
    return (await fetch()) ?? empty;
  } catch (error) {
    log.warn(`⚠️ [Ask] ${what} unavailable; the request goes on without it`, { error: String(error) });
    return empty;
  }
}

export function useAskChat() {
  const { t } = useI18n();
  const [inputText, setInputText] = useState('');
  const [streamedText, setStreamedText] = useState('');
  const [isChatting, setIsChatting] = useState(false);
  const [messages, setMessagesState] = useState<AskMessage[]>([]);
  const [includeListenContext, setIncludeListenContext] = useState(true);
  const [activeConversationId, setActiveConversationId] = useState<string | null>(null);
  const [slowFirstToken, setSlowFirstToken] = useState(false);

  const askModelChoice = useSettingsStore((s) => s.askModelChoice);
  const selectedModel = useSettingsStore((s) => s.getSelectedModel('ask'));

  // The view's messages as the request builder sees them, ahead of React's next render.
  const messagesRef = useRef<AskMessage[]>([]);
  const setMessages = useCallback((update: (current: AskMessage[]) => AskMessage[]) => {
    messagesRef.current = update(messagesRef.current);
    setMessagesState(messagesRef.current);
  }, []);
  const running = useRef<RunningRequest | null>(null);
  const requestCounter = useRef(0);
  const streamed = useRef('');
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const slowTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  const manager = useMemo(() => new ConversationManager('ask', (id) => mounted.current && setActiveConversationId(id)), []);

  const later = (fn: () => void, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      fn();
    }, ms);
    timers.current.add(timer);
  };
  const clearSlowTimer = () => {
    if (slowTimer.current !== null) clearTimeout(slowTimer.current);
    slowTimer.current = null;
  };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      timers.current.forEach((timer) => clearTimeout(timer));
      timers.current.clear();
      clearSlowTimer();
    };
  }, []);

  const finish = useCallback(() => {
    running.current = null;
    clearSlowTimer();
    setSlowFirstToken(false);
    setIsChatting(false);
  }, []);

  const patchMessage = useCallback(
    (id: string, patch: Partial<AskMessage>) => setMessages((list) => list.map((m) => (m.id === id ? { ...m, ...patch } : m))),
    [setMessages],
  );
  const dropMessage = useCallback((id: string) => setMessages((list) => list.filter((m) => m.id !== id)), [setMessages]);

  const onChunk = useCallback(
    (fragment: string) => {
      const request = running.current;
      if (!fragment || request === null || request.endHandled) return;
      clearSlowTimer();
      setSlowFirstToken(false);
      streamed.current += fragment;
      setStreamedText(streamed.current);
      patchMessage(request.pendingId, { content: streamed.current });
    },
    [patchMessage],
  );

  const onEnd = useCallback(
    (end: TextChatEnd) => {
      const request = running.current;
      if (request === null || request.endHandled) return;
      request.endHandled = true;
      finish();
      const answer = streamed.current.trim();
      const tokensUsed = totalTokens(end);
      trackEvent('ask.response.end', {
        reason: end.success ? 'complete' : 'error',
        hasUsage: tokensUsed !== undefined && tokensUsed !== 0,
        model: end.model ?? 'unknown',
        provider: end.provider ?? 'openai',
      });
      if (request.withCapture && answer !== '') {
        AskContextService.updateListenContext({ screenContext: cutUtf16(answer, SCREEN_CONTEXT_LENGTH) }).catch(() => {});
      }
      if (answer === '') {
        dropMessage(request.pendingId);
        return;
      }
      const metadata: AskMessageMetadata = {
        model: end.model ?? null,
        responseLimited: end.finishReason === 'length',
        ...(tokensUsed !== undefined ? { tokensUsed } : {}),
      };
      patchMessage(request.pendingId, { content: answer, metadata });
      const stored: NewConversationMessage = {
        role: 'assistant',
        content: answer,
        timestamp: Date.now(),
        type: 'text',
        ...(tokensUsed !== undefined ? { tokensUsed } : {}),
      };
      void manager.storeAnswer(request.questionStored, stored);
    },
    [dropMessage, finish, manager, patchMessage],
  );

  useSubscriptions(
    (add) => {
      add(ChatService.onTextChatChunk(onChunk), 'text-chat-chunk');
      add(ChatService.onTextChatEnd(onEnd), 'text-chat-end');
    },
    [onChunk, onEnd],
  );

  const handleSendText = useCallback(
    async (text: string, options: SendOptions = {}) => {
      // 1. Nothing to send, or a chat already running.
      const trimmed = text.trim();
      if (trimmed === '' || running.current !== null) return;
      const capture = options.capture ?? null;
      const include = options.includeListenContext ?? includeListenContext;
      const number = ++requestCounter.current;

      // 2. The user message, with the capture's time of day.
      const content = capture
        ? `${trimmed}\n\n[${t('input', 'screen_capture_label', 'Screen capture')}: ${new Date(capture.capturedAt).toLocaleTimeString()}]`
        : trimmed;
      const now = Date.now();
      const user: AskMessage = { id: messageId('user'), content, from: 'user', timestamp: now };
      const pending: AskMessage = { id: messageId('assistant'), content: '', from: 'assistant', timestamp: now };

      // 3. The answers already in the view stay as they are: each is in the view, and in the next request, once.
      const earlier = messagesRef.current.filter((m) => !m.failed);
      setMessages((list) => [...list, user, pending]);
      streamed.current = '';
      setStreamedText('');

      // 4. Stored first, in the active conversation or a new one.
      const questionStored = manager.store(
        { role: 'user', content, timestamp: now, type: 'text' },
        conversationTitle(trimmed, t('input', 'new_conversation', 'New conversation')),
      );
      const request: RunningRequest = { number, pendingId: pending.id, withCapture: capture !== null, questionStored, endHandled: false };
      running.current = request;
      setIsChatting(true);
      setSlowFirstToken(false);
      clearSlowTimer();
      slowTimer.current = setTimeout(() => {
        if (running.current === request && streamed.current === '') setSlowFirstToken(true);
      }, SLOW_FIRST_TOKEN_MS);

      // 5. The conversation as the model gets it.
      const conversation: ChatMessage[] = [...earlier, user].map((m) => ({ role: m.from, content: m.content }));
      let commandStarted = false;
      try {
        // 6.-7. The context, fetched at once; a failed fetch counts as empty.
        let system: string | null = null;
        if (include) {
          const kind = capture ? 'capture' : 'text';
          const [listenContext, transcript, documents] = await Promise.all([
            orEmpty<ListenContextLike | null>('listen context', AskContextService.getListenContext, null),
            orEmpty<string[]>('recent transcript', AskContextService.getRecentTranscript, []),
            orEmpty<string | null>('documents', () => DocumentsService.getAskDocumentContext(DOCUMENT_BUDGET[kind], true), null),
          ]);
          system = buildSystemMessage({ listenContext, transcript, documents, withCapture: capture !== null });
        }
        const requestMessages: ChatMessage[] = system ? [{ role: 'system', content: system }, ...conversation] : conversation;

        // 8. The session token.
        const auth = await AuthService.getAuthState();
        if (!auth.token) throw new Error('Not authenticated');

        // 9. The route.
        const route = routeRequest(capture !== null, askModelChoice, selectedModel);
        trackEvent('ask.submit', {
          hasListenCtx: include,
          hasHistory: conversation.length > 1,
          provider: route.provider,
          model: route.model ?? DEFAULT_TEXT_MODEL,
        });
        commandStarted = true;
        if (route.command === 'vision' && capture) {
          await ChatService.streamVisionChat(trimmed, capture.image, auth.token, VISION_MAX_TOKENS, {
            messages: requestMessages,
            capturedAt: capture.capturedAt,
          });
        } else if (route.command === 'claude') {
          await ChatService.streamClaudeChat(requestMessages, auth.token, route.model);
        } else {
          await ChatService.streamChat(requestMessages, auth.token, route.model);
        }

        // 10. The end event should have come with the stream's end; repaired when it did not.
        later(() => {
          if (requestCounter.current !== number || request.endHandled || running.current !== request) return;
          log.warn('[Ask] stream finished but text-chat-end was not handled; unblocking');
          if (streamed.current === '') dropMessage(request.pendingId);
          finish();
        }, END_REPAIR_MS);
      } catch (error) {
        // 11. The mapped failure in place of the answer, and the text back in the input.
        if (commandStarted) trackEvent('ask.submit.failure', { stage: 'request' });
        log.error('❌ [Ask] request failed', { error: String(error) });
        if (running.current !== request) return;
        patchMessage(request.pendingId, { content: chatErrorText(t, error), failed: true });
        setInputText(text);
        finish();
      }
    },
    [askModelChoice, dropMessage, finish, includeListenContext, manager, patchMessage, selectedModel, setMessages, t],
  );

  /** Shows a stored conversation and continues it. */
  const loadConversationIntoChat = useCallback(
    (conversation: Conversation) => {
      if (running.current !== null) return;
      const loaded = conversation.messages.map<AskMessage>((m) => ({
        id: m.id,
        content: m.content,
        from: m.role === 'user' ? 'user' : 'assistant',
        timestamp: m.timestamp,
        ...(m.role !== 'user' && m.tokensUsed !== null ? { metadata: { tokensUsed: m.tokensUsed, model: m.model } } : {}),
      }));
      setMessages(() => loaded);
      streamed.current = '';
      setStreamedText('');
      manager.setActive(conversation.id);
    },
    [manager, setMessages],
  );

  /** An empty view and a new conversation for the next message. */
  const clearChat = useCallback(() => {
    if (running.current !== null) return;
    setMessages(() => []);
    streamed.current = '';
    setStreamedText('');
    manager.setActive(null);
  }, [manager, setMessages]);

  /** The conversation was deleted elsewhere: the next message starts a new one. */
  const forgetConversation = useCallback(
    (id: string) => {
      if (manager.active === id) manager.setActive(null);
    },
    [manager],
  );

  return {
    inputText,
    setInputText,
    streamedText,
    isChatting,
    messages,
    includeListenContext,
    setIncludeListenContext,
    activeConversationId,
    slowFirstToken,
    handleSendText,
    loadConversationIntoChat,
    clearChat,
    forgetConversation,
  };
}
