// "Improve with AI": a conversation about the note whose answers can replace its content.

import { useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useI18n } from '../../i18n/useI18n';
import { chatErrorText } from '../../shell/backendErrors';
import { AuthService } from '../../shell/services/auth';
import { ChatService, type ChatMessage } from '../../shell/services/chat';
import { useToast } from '../../shell/toast/toastContext';
import { sanitizeNoteHtml } from './sanitize';

export function chatSystemMessage(content: string): string {
  return (
    'You are a note-editing assistant helping the user improve a note through conversation. The current note content (HTML) is:' +
    '\n\n' +
    content +
    '\n\n' +
    'Respond with the FULL improved note content as simple HTML using <p>, <ul> and <li> tags only — no markdown, no extra commentary, no code fences — so it can be applied directly to replace the note if the user chooses to.'
  );
}

interface Message {
  role: 'user' | 'assistant';
  content: string;
  done: boolean;
}

export interface NoteChatProps {
  content: string;
  /** Stores the (already sanitised) HTML as the note's content. */
  onApply: (html: string) => Promise<void>;
  onClose: () => void;
}

export function NoteChat({ content, onApply, onClose }: NoteChatProps) {
  const { t } = useI18n();
  const toast = useToast();
  const [messages, setMessages] = useState<Message[]>([]);
  const [input, setInput] = useState('');
  const [streaming, setStreaming] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  useEffect(() => {
    list.current?.scrollTo?.({ top: list.current.scrollHeight });
  }, [messages]);

  const appendToLast = (text: string, done = false) =>
    setMessages((m) => {
      if (m.length === 0) return m;
      const last = m[m.length - 1] as Message;
      return [...m.slice(0, -1), { role: last.role, content: last.content + text, done: done || last.done }];
    });

  const send = async () => {
    const text = input.trim();
    if (!text || streaming) return;
    setInput('');
    const earlier = messages;
    trackEvent('notes.ai_chat_used', { turnCount: earlier.length });
    setMessages([...earlier, { role: 'user', content: text, done: true }, { role: 'assistant', content: '', done: false }]);
    setStreaming(true);
    const stops: Array<() => void> = [];
    let started = false;
    try {
      const auth = await AuthService.getAuthState();
      if (!auth.token) throw new Error('Not authenticated');
      stops.push(await ChatService.onTextChatChunk((chunk) => alive.current && appendToLast(chunk)));
      stops.push(
        await ChatService.onTextChatEnd((end) => {
          if (!alive.current) return;
          appendToLast('', true);
          if (!end.success) toast.error(chatErrorText(t, end.error || end.finishReason || 'error'));
        }),
      );
      const request: ChatMessage[] = [
        { role: 'system', content: chatSystemMessage(content) },
        ...earlier.map((m) => ({ role: m.role, content: m.content })),
        { role: 'user', content: text },
      ];
      started = true;
      await ChatService.streamChat(request, auth.token);
    } catch (error) {
      if (!started) trackEvent('notes.ai_chat_failed');
      if (alive.current) toast.error(chatErrorText(t, error));
    } finally {
      stops.forEach((stop) => stop());
      if (alive.current) {
        appendToLast('', true);
        setStreaming(false);
      }
    }
  };

  const apply = async (html: string) => {
    try {
      await onApply(sanitizeNoteHtml(html));
    } catch {
      toast.error(t('notes', 'ai_improve_error', 'Error improving note with AI'));
    }
  };

  return (
    <div data-view="note-chat" className="no-drag absolute bottom-16 right-4 z-30 flex h-96 w-80 flex-col rounded-2xl border border-[var(--theme-border)] bg-[var(--theme-bg)] p-3 text-sm shadow-xl">
      <header className="flex items-center justify-between">
        <h2 className="font-semibold">{t('notes', 'improve_with_ai', 'Improve with AI')}</h2>
        <button type="button" aria-label={t('common', 'close', 'Close')} onClick={onClose}>×</button>
      </header>
      <div ref={list} className="my-2 flex-1 space-y-2 overflow-y-auto">
        {messages.length === 0 && <p className="text-xs opacity-70">{t('notes', 'improve_instruction_label', 'What would you like to change? (optional)')}</p>}
        {messages.map((m, i) => (
          <div key={i} className={m.role === 'user' ? 'text-right' : ''}>
            <div className="inline-block whitespace-pre-wrap rounded-lg bg-[var(--button-pill-bg)] px-2 py-1 text-xs">{m.content}</div>
            {m.role === 'assistant' && m.done && m.content && (
              <button type="button" data-action="note-chat-apply" className="ml-1 text-xs underline" onClick={() => void apply(m.content)}>
                {t('notes', 'apply_suggestion', 'Apply')}
              </button>
            )}
          </div>
        ))}
      </div>
      <div className="flex gap-1">
        <textarea
          rows={2}
          value={input}
          placeholder={t('notes', 'improve_instruction_placeholder', 'e.g. make it more concise, add bullet points...')}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              void send();
            }
          }}
          className="flex-1 resize-none rounded-lg border border-[var(--theme-border)] bg-transparent px-2 py-1 text-xs"
        />
        <button type="button" aria-label={t('notes', 'send', 'Send')} onClick={() => void send()} className="rounded-lg border px-2">↑</button>
      </div>
    </div>
  );
}
