// The Listen window's context panel: the meeting's description (saved on its
// own), the resume and context documents, the screen context, and a guided
// chat that can write the description.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';
import { ChatService, type ChatMessage, type TextChatEnd } from '../../shell/services/chat';
import { DocumentsService, type ContextAttachment, type ResumeStatus } from '../../shell/services/documents';
import { ListenService } from '../../shell/services/listen';
import {
  DRAFT_DESCRIPTION_KEY,
  DRAFT_GUIDED_INPUT_KEY,
  DRAFT_VIEW_KEY,
  LONG_DOCUMENTS,
  SAVE_DELAY_MS,
  guidedOpening,
  guidedSystemPrompt,
  panelSummary,
  parseGuidedReply,
  readDraft,
  streamingText,
  writeDraft,
} from './contextSetup';
import type { ListenContext, ListenMode } from '../../shell/services/listenTypes';
import { useStableToast } from './useStableToast';

type SaveStatus = 'idle' | 'saving' | 'saved' | 'error';

export interface ContextUpdate {
  (context: ListenContext, options?: { silent?: boolean; toast?: string }): Promise<void>;
}

interface GuidedMessage {
  role: 'assistant' | 'user';
  text: string;
}

export interface ListenContextDialogProps {
  mode: ListenMode;
  /** The window's `update_listen_context` wrapper: refreshes its summary, toasts, rejects on failure. */
  updateContext: ContextUpdate;
  onClose: () => void;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ListenContextDialog({ mode, updateContext, onClose }: ListenContextDialogProps) {
  const { t } = useI18n();
  const tl = useCallback((key: string, fallback: string) => t('listen', key, fallback), [t]);
  const toast = useStableToast();

  const [view, setView] = useState<'form' | 'assistant'>(() =>
    readDraft(DRAFT_VIEW_KEY) === 'assistant' ? 'assistant' : 'form',
  );
  const [description, setDescription] = useState('');
  const lastSaved = useRef('');
  const [resume, setResume] = useState<ResumeStatus | null>(null);
  const [attachments, setAttachments] = useState<ContextAttachment[]>([]);
  const [documentContext, setDocumentContext] = useState<string | null>(null);
  const [saveStatus, setSaveStatus] = useState<SaveStatus>('idle');
  const savedDuringVisit = useRef(false);
  const descriptionChanged = useRef(false);
  const uploadedDuringVisit = useRef(false);
  const [screenContext, setScreenContext] = useState('');
  const [removingScreen, setRemovingScreen] = useState(false);
  const sourcesFetch = useRef(0);
  const descriptionRef = useRef('');
  descriptionRef.current = description;
  const updateRef = useRef(updateContext);
  updateRef.current = updateContext;
  const update = useCallback<ContextUpdate>((context, options) => updateRef.current(context, options), []);

  const loadDocuments = useCallback(async () => {
    const [status, list, context] = await Promise.all([
      DocumentsService.getStatus().catch(() => null),
      DocumentsService.getAttachments().catch(() => [] as ContextAttachment[]),
      DocumentsService.getContext().catch(() => null),
    ]);
    setResume(status);
    setAttachments(list ?? []);
    setDocumentContext(context);
  }, []);

  const loadSources = useCallback(async () => {
    const ticket = ++sourcesFetch.current;
    try {
      const sources = await ListenService.getContextSources();
      if (ticket === sourcesFetch.current) setScreenContext(sources.context?.screenContext ?? '');
    } catch (error) {
      log.debug('Context sources unavailable', { error: String(error) });
    }
  }, []);

  // Opening: the stored context and the documents, each failure counting as empty.
  useEffect(() => {
    let live = true;
    void Promise.all([ListenService.getContext().catch(() => null), loadDocuments()]).then(([context]) => {
      if (!live) return;
      lastSaved.current = (context?.description ?? '').trim();
      setDescription(readDraft(DRAFT_DESCRIPTION_KEY) ?? context?.description ?? '');
    });
    void loadSources();
    const subscriptions = [
      ListenService.onContextApplied(() => void loadSources()),
      ListenService.onConnected(() => void loadSources()),
      ListenService.onDisconnected(() => void loadSources()),
    ];
    return () => {
      live = false;
      subscriptions.forEach((s) => void s.then((off) => off()));
    };
  }, [loadDocuments, loadSources]);

  const saveDescription = useCallback(
    async (text: string) => {
      const trimmed = text.trim();
      if (trimmed === lastSaved.current) return;
      setSaveStatus('saving');
      try {
        await update({ description: trimmed }, { silent: true });
        lastSaved.current = trimmed;
        savedDuringVisit.current = true;
        if (descriptionRef.current.trim() === trimmed) writeDraft(DRAFT_DESCRIPTION_KEY, null);
        setSaveStatus('saved');
      } catch {
        setSaveStatus('error');
      }
    },
    [update],
  );

  // 800 ms after the last change.
  const edited = useRef(false);
  useEffect(() => {
    if (!edited.current) return;
    const timer = setTimeout(() => void saveDescription(description), SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [description, saveDescription]);

  const onDescription = (text: string) => {
    edited.current = true;
    descriptionChanged.current = true;
    setDescription(text);
    writeDraft(DRAFT_DESCRIPTION_KEY, text);
  };

  const clearDescription = async () => {
    try {
      await update({ description: '' }, { toast: tl('context_clear', 'Clear') });
      lastSaved.current = '';
      writeDraft(DRAFT_DESCRIPTION_KEY, null);
      edited.current = false;
      setDescription('');
    } catch {
      // The wrapper has shown its toast.
    }
  };

  const removeScreen = async () => {
    setRemovingScreen(true);
    try {
      await update({ description: descriptionRef.current.trim(), screenContext: '' }, { silent: true });
      await loadSources();
    } catch {
      // The wrapper has shown its toast.
    } finally {
      setRemovingScreen(false);
    }
  };

  const documentsEnabled = mode !== 'free';
  const documentAction = async (action: () => Promise<unknown>) => {
    try {
      const done = await action();
      if (done === null) return;
      uploadedDuringVisit.current = true;
      savedDuringVisit.current = true;
      await loadDocuments();
    } catch (error) {
      toast.error(errorText(error));
    }
  };
  const removal = async (action: () => Promise<unknown>) => {
    try {
      await action();
      uploadedDuringVisit.current = true;
      savedDuringVisit.current = true;
      await loadDocuments();
    } catch (error) {
      toast.error(errorText(error));
    }
  };

  const documentsLong = (documentContext ?? '').length > LONG_DOCUMENTS;

  // Closing: save what is typed, then refresh the summary when it has a reason to.
  const closing = useRef(false);
  const close = async () => {
    if (closing.current) return;
    closing.current = true;
    const trimmed = descriptionRef.current.trim();
    if (trimmed !== lastSaved.current) {
      try {
        await update({ description: trimmed }, { silent: true });
        lastSaved.current = trimmed;
        savedDuringVisit.current = true;
      } catch {
        // The wrapper has shown its toast.
      }
      writeDraft(DRAFT_DESCRIPTION_KEY, null);
    }
    const hasDocuments = resume !== null || attachments.length > 0;
    if (mode !== 'free' && hasDocuments && (savedDuringVisit.current || descriptionChanged.current)) {
      try {
        await DocumentsService.summarizeContext(trimmed);
      } catch (error) {
        log.warn('Context summary failed', { error: String(error) });
        toast.warning(
          documentsLong
            ? t(
                'context',
                'summarize_failed_long',
                "Couldn't refresh the AI summary and your documents are long: Listen will only read their beginning for now. Put your key answers first, then save again.",
              )
            : t(
                'context',
                'summarize_failed',
                "Couldn't refresh the AI summary of your documents. Listen will use their full text for now — try saving again shortly.",
              ),
        );
      }
    }
    onClose();
  };

  const chooseView = (next: 'form' | 'assistant') => {
    setView(next);
    writeDraft(DRAFT_VIEW_KEY, next);
  };

  const statusText =
    saveStatus === 'saving'
      ? tl('context_saving', 'Saving…')
      : saveStatus === 'saved'
        ? tl('context_saved', 'Saved automatically')
        : saveStatus === 'error'
          ? tl('context_not_saved', 'Not saved — check your connection')
          : '';

  return (
    <div data-view="listen-context" className="flex h-full flex-col gap-2 overflow-y-auto p-3 text-sm">
      <div className="flex items-center gap-2">
        <button type="button" data-action="listen-context-form" aria-pressed={view === 'form'} onClick={() => chooseView('form')}>
          {tl('context_form', 'Describe')}
        </button>
        <button
          type="button"
          data-action="listen-context-assistant"
          aria-pressed={view === 'assistant'}
          onClick={() => chooseView('assistant')}
        >
          {tl('context_fill_with_ai', 'Fill with AI')}
        </button>
        <span className="flex-1" />
        <button type="button" data-action="listen-context-close" onClick={() => void close()}>
          {tl('context_done', 'Done')}
        </button>
      </div>

      {view === 'form' ? (
        <>
          <textarea
            data-field="listen-context-description"
            className="min-h-24 rounded-lg border border-[var(--theme-border)] bg-transparent p-2"
            value={description}
            placeholder={tl('context_placeholder', 'Describe the meeting or interview')}
            onChange={(e) => onDescription(e.target.value)}
          />
          <div className="flex items-center gap-2 text-xs opacity-80">
            <span data-field="listen-context-save-status">{statusText}</span>
            <span className="flex-1" />
            <button type="button" data-action="listen-context-clear" onClick={() => void clearDescription()}>
              {tl('context_clear_description', 'Clear description')}
            </button>
          </div>
          {screenContext.trim() !== '' && (
            <div className="flex items-center gap-2 text-xs">
              <span>{tl('context_last_vision', 'Last Vision analysis')}</span>
              <button type="button" data-action="listen-context-remove-vision" disabled={removingScreen} onClick={() => void removeScreen()}>
                {removingScreen ? tl('context_removing_vision', 'Removing Vision…') : tl('context_remove_vision', 'Remove Vision')}
              </button>
            </div>
          )}
        </>
      ) : (
        <GuidedChat
          mode={mode}
          documentContext={documentContext}
          onUpload={() => void documentAction(DocumentsService.pickAndUploadAttachment)}
          onApply={(context) => {
            onDescription(context);
            chooseView('form');
          }}
        />
      )}

      <section className={documentsEnabled ? '' : 'opacity-50'} data-field="listen-context-documents">
        {!documentsEnabled && <div className="text-xs">{tl('context_used_in_interview', 'used in Interview mode')}</div>}
        <div className="flex flex-wrap items-center gap-2">
          <button
            type="button"
            data-action="listen-context-resume"
            disabled={!documentsEnabled}
            onClick={() => void documentAction(DocumentsService.pickAndUpload)}
          >
            {tl('context_cv', 'CV')}
          </button>
          <button
            type="button"
            data-action="listen-context-add-document"
            disabled={!documentsEnabled}
            onClick={() => void documentAction(DocumentsService.pickAndUploadAttachment)}
          >
            {tl('context_add_document', 'Add document')}
          </button>
          {resume && (
            <span className="rounded-full border px-2" data-field="listen-context-resume-chip">
              {resume.fileName}
              <button type="button" aria-label="×" data-action="listen-context-remove-resume" onClick={() => void removal(DocumentsService.clear)}>
                ×
              </button>
            </span>
          )}
          {attachments.map((a) => (
            <span key={a.id} className="rounded-full border px-2" data-attachment-id={a.id}>
              {a.fileName}
              <button
                type="button"
                aria-label="×"
                data-action="listen-context-remove-document"
                onClick={() => void removal(() => DocumentsService.clearAttachment(a.id))}
              >
                ×
              </button>
            </span>
          ))}
        </div>
        {documentsLong && !uploadedDuringVisit.current && (
          <div className="text-xs text-amber-500">
            {tl('context_documents_long', 'These documents are long: Vorn only reads the beginning of them. Put your key answers first.')}
          </div>
        )}
      </section>

      <footer className="text-xs opacity-80" data-field="listen-context-summary">
        {panelSummary(tl, {
          mode,
          hasResume: resume !== null,
          documents: attachments.length,
          hasDescription: description.trim() !== '',
        })}
      </footer>
    </div>
  );
}

interface GuidedChatProps {
  mode: ListenMode;
  documentContext: string | null;
  onUpload: () => void;
  onApply: (context: string) => void;
}

function GuidedChat({ mode, documentContext, onUpload, onApply }: GuidedChatProps) {
  const { t } = useI18n();
  const tl = (key: string, fallback: string) => t('listen', key, fallback);
  const [messages, setMessages] = useState<GuidedMessage[]>(() => [{ role: 'assistant', text: guidedOpening(mode) }]);
  const [input, setInput] = useState(() => readDraft(DRAFT_GUIDED_INPUT_KEY) ?? '');
  const [reply, setReply] = useState('');
  const [running, setRunning] = useState(false);
  const [choices, setChoices] = useState<string[]>([]);
  const [ready, setReady] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const runningRef = useRef(false);
  const replyRef = useRef('');

  useEffect(() => {
    const chunk = ChatService.onTextChatChunk((text) => {
      if (!runningRef.current) return;
      replyRef.current += text;
      setReply(replyRef.current);
    });
    const end = ChatService.onTextChatEnd((e: TextChatEnd) => {
      if (!runningRef.current) return;
      runningRef.current = false;
      setRunning(false);
      const text = replyRef.current;
      replyRef.current = '';
      setReply('');
      if (!e.success) {
        setError(e.error || tl('guided_went_wrong', 'Something went wrong. Please try again.'));
        return;
      }
      const parsed = parseGuidedReply(text, true);
      if (!parsed) {
        setError(tl('guided_unusable', 'I could not understand that response. Please try again.'));
        return;
      }
      const context = parsed.status === 'ready' && parsed.context && parsed.context.trim() !== '' ? parsed.context : null;
      setMessages((m) => [
        ...m,
        { role: 'assistant', text: context ? `${context.trim()}\n\n${parsed.message}` : parsed.message },
      ]);
      setChoices(parsed.choices);
      setReady(context);
    });
    return () => {
      void chunk.then((off) => off());
      void end.then((off) => off());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const send = async () => {
    const text = input.trim();
    if (text === '' || runningRef.current) return;
    const request: ChatMessage[] = [
      { role: 'system', content: guidedSystemPrompt(mode, documentContext) },
      ...messages.map((m) => ({ role: m.role, content: m.text })),
      { role: 'user', content: text },
    ];
    setMessages((m) => [...m, { role: 'user', text }]);
    setInput('');
    writeDraft(DRAFT_GUIDED_INPUT_KEY, null);
    setChoices([]);
    setReady(null);
    setError(null);
    let token: string | null = null;
    try {
      token = (await AuthService.getAuthState()).token;
    } catch {
      token = null;
    }
    if (!token) {
      setError(tl('guided_auth_required', 'Authentication required'));
      return;
    }
    runningRef.current = true;
    replyRef.current = '';
    setRunning(true);
    try {
      await ChatService.streamChat(request, token);
    } catch (first) {
      const text1 = errorText(first);
      if (/401|unauthorized/i.test(text1)) {
        try {
          const fresh = await AuthService.refreshToken(token);
          await AuthService.saveToken(fresh);
          await ChatService.streamChat(request, fresh);
          return;
        } catch (second) {
          runningRef.current = false;
          setRunning(false);
          setError(errorText(second) || tl('guided_send_failed', 'Unable to send message.'));
          return;
        }
      }
      runningRef.current = false;
      setRunning(false);
      setError(text1 || tl('guided_send_failed', 'Unable to send message.'));
    }
  };

  return (
    <div className="flex flex-col gap-2" data-field="listen-context-guided">
      <div className="flex max-h-64 flex-col gap-1 overflow-y-auto">
        {messages.map((m, i) => (
          <div key={i} className={m.role === 'user' ? 'self-end rounded-lg bg-white/10 px-2' : 'whitespace-pre-wrap'}>
            {m.text}
          </div>
        ))}
        {running && <div className="whitespace-pre-wrap opacity-80">{streamingText(reply)}</div>}
        {error && <div className="text-red-400">{error}</div>}
      </div>
      {choices.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {choices.map((c) => (
            <button key={c} type="button" className="rounded-full border px-2 text-xs" onClick={() => setInput(c)}>
              {c}
            </button>
          ))}
        </div>
      )}
      {ready && (
        <button type="button" data-action="listen-context-apply" onClick={() => onApply(ready)}>
          {tl('context_apply', 'Apply')}
        </button>
      )}
      <div className="flex gap-1">
        {mode !== 'free' && (
          <button type="button" aria-label="+" onClick={onUpload}>
            +
          </button>
        )}
        <input
          data-field="listen-context-guided-input"
          className="flex-1 rounded border border-[var(--theme-border)] bg-transparent px-2"
          value={input}
          onChange={(e) => {
            setInput(e.target.value);
            writeDraft(DRAFT_GUIDED_INPUT_KEY, e.target.value);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void send();
          }}
        />
        <button type="button" data-action="listen-context-guided-send" disabled={running} onClick={() => void send()}>
          {tl('guided_send', 'Send')}
        </button>
      </div>
    </div>
  );
}
