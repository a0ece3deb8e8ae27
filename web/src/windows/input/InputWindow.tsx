// The Ask window ("#/input"): typed questions and questions about the screen,
// answered as a streamed chat, with the history of "ask" conversations beside it.

import { Camera, Eye, EyeOff, History, MessageSquarePlus, Send, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { ResizeHandle } from '../../components/ResizeHandle';
import { resizeWindow, setWindowHeight } from '../../components/resizeWindow';
import { useI18n } from '../../i18n/useI18n';
import { log } from '../../shell/frontendLog';
import { PanelDockService } from '../../shell/services/panelDock';
import { WindowsService } from '../../shell/services/windows';
import { ShellWindow } from '../../shell/services/shellWindow';
import { useSubscriptions } from '../../shell/subscriptions';
import { useThrottledResize } from '../../shell/window/useThrottledResize';
import { useSettingsStore, type ModelChoice } from '../../stores/settingsStore';
import { MarkdownAnswer } from './MarkdownAnswer';
import { nextHeight } from './askSizing';
import {
  clampSidebar,
  ConversationSidebar,
  SidebarSeparator,
  SIDEBAR_INITIAL,
} from './ConversationSidebar';
import { useAskChat, type AskMessage } from './useAskChat';
import { useScreenWatch } from './useScreenWatch';

export const HIGHLIGHT_MS = 3_700;
export const SIZING_DELAY_MS = 300;
export const SIZING_THROTTLE_MS = 150;
export const SIDEBAR_OPEN_WIDTH = 940;
export const SIDEBAR_CLOSED_WIDTH = 600;

export const SCREEN_ANALYSIS_PROMPT =
  'Analyze this screen. If it contains a question or task, answer or solve it directly. Choose a useful format. For code, use the programming language already asked for in this conversation, otherwise the one of the code or exercise on screen.';

const MODEL_CHOICES: ReadonlyArray<{ value: ModelChoice; key: string; english: string }> = [
  { value: 'gpt', key: 'model_gpt', english: 'GPT' },
  { value: 'claude-fast', key: 'model_claude_fast', english: 'Claude (fast)' },
  { value: 'claude-advanced', key: 'model_claude_advanced', english: 'Claude (advanced)' },
];

/** Logical pixels from the window's top edge to the bottom of its screen's work area; null when unknown. */
async function measureRoomBelow(): Promise<number | null> {
  try {
    const [position, monitor] = await Promise.all([ShellWindow.outerPosition(), ShellWindow.currentMonitor()]);
    if (!monitor || !position) return null;
    const bottom = monitor.workArea.position.y + monitor.workArea.size.height;
    return (bottom - position.y) / (monitor.scaleFactor || 1);
  } catch {
    return null;
  }
}

function Message({ message, pending, slow, thinking }: { message: AskMessage; pending: boolean; slow: boolean; thinking: string }) {
  const { t } = useI18n();
  if (message.from === 'user') {
    return (
      <div data-message-from="user" className="flex justify-end">
        <div className="max-w-[85%] whitespace-pre-wrap rounded-2xl bg-[var(--button-pill-bg)] px-3 py-2 text-sm">{message.content}</div>
      </div>
    );
  }
  return (
    <div data-message-from="assistant" data-message-id={message.id} data-pending={pending ? 'true' : 'false'} className="text-sm">
      {message.failed ? (
        <p data-field="ask-error" className="text-red-500">{message.content}</p>
      ) : message.content === '' && pending ? (
        <p className="animate-pulse opacity-60">{thinking}</p>
      ) : (
        <MarkdownAnswer text={message.content} />
      )}
      {pending && slow && (
        <p data-field="ask-slow" className="mt-1 text-xs opacity-60">
          {t('input', 'slow_first_token', 'First token is slower than usual, response is on the way...')}
        </p>
      )}
      {message.metadata?.responseLimited && (
        <p data-field="ask-length-limit" className="mt-1 text-xs opacity-70">
          {t('input', 'length_limit', 'Response reached its length limit. You can ask to continue.')}
        </p>
      )}
    </div>
  );
}

export function InputWindow() {
  const { t } = useI18n();
  const chat = useAskChat();
  const screen = useScreenWatch();
  const askModelChoice = useSettingsStore((s) => s.askModelChoice);
  const setAskModelChoice = useSettingsStore((s) => s.setAskModelChoice);

  const [capturingText, setCapturingText] = useState<string | null>(null);
  const [composing, setComposing] = useState(false);
  const [highlight, setHighlight] = useState(false);
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(SIDEBAR_INITIAL);

  const input = useRef<HTMLTextAreaElement>(null);
  const titleBar = useRef<HTMLElement>(null);
  const inputArea = useRef<HTMLDivElement>(null);
  const messageList = useRef<HTMLDivElement>(null);
  const autoHeight = useRef(true);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const prompt = t('context', 'screen_analysis_prompt', SCREEN_ANALYSIS_PROMPT);
  const withScreen = screen.following || screen.manualFrame !== null;
  const busy = chat.isChatting || capturingText !== null || screen.capturing;
  const focusInput = useCallback(() => input.current?.focus(), []);

  // ---- sending ----

  /** Sends the text, with a picture of the screen when it is the analysis prompt or the screen is followed. */
  const send = useCallback(
    async (text: string, forceCapture = false) => {
      const trimmed = text.trim();
      if (trimmed === '' || busy) return;
      const needsCapture = forceCapture || trimmed === prompt.trim() || withScreen;
      if (!needsCapture) {
        chat.setInputText('');
        await chat.handleSendText(text);
        return;
      }
      chat.setInputText('');
      setCapturingText(trimmed);
      const capture = await screen.captureForMessage();
      setCapturingText(null);
      if (capture === null) {
        // No picture: nothing is sent, and the text is the user's again.
        chat.setInputText(text);
        return;
      }
      await chat.handleSendText(text, { capture });
    },
    [busy, chat, prompt, screen, withScreen],
  );

  const analyzeScreen = useCallback(() => send(prompt, true), [prompt, send]);

  // ---- the analyze-screen shortcut ----

  // One analysis per press taken; one asked while another runs waits for it.
  const analysesWanted = useRef(0);
  const takePending = useCallback(async () => {
    const pending = await WindowsService.takePendingScreenAnalysis().catch(() => false);
    if (pending) analysesWanted.current += 1;
    runWanted.current();
  }, []);
  const runWanted = useRef(() => {});
  runWanted.current = () => {
    if (analysesWanted.current === 0 || busy) return;
    analysesWanted.current -= 1;
    void analyzeScreen();
  };
  useEffect(() => runWanted.current(), [busy]);

  useEffect(() => {
    void takePending();
  }, [takePending]);

  useSubscriptions(
    (add) => {
      add(WindowsService.onScreenAnalysisRequested(() => void takePending()), 'ask:analyze-screen');
      add(
        WindowsService.onWindowVisibilityChanged((change) => {
          if (change.window === 'input' && change.visible) focusInput();
        }),
        'window-visibility-changed',
      );
    },
    [takePending, focusInput],
  );

  // ---- focus: when shown, and after each answer ----

  useEffect(() => {
    focusInput();
    const onFocus = () => focusInput();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [focusInput]);
  useEffect(() => {
    if (!chat.isChatting) focusInput();
  }, [chat.isChatting, focusInput]);
  useEffect(() => {
    messageList.current?.scrollTo?.({ top: messageList.current.scrollHeight });
  }, [chat.messages, capturingText]);

  // ---- the starts ----

  const flashHighlight = () => {
    setHighlight(true);
    if (highlightTimer.current !== null) clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => setHighlight(false), HIGHLIGHT_MS);
  };
  useEffect(() => () => void (highlightTimer.current !== null && clearTimeout(highlightTimer.current)), []);

  // ---- sizing ----

  // The checks begin 300 ms after opening, once the first layout has settled.
  const openedAt = useRef(Date.now());
  const measureAndGrow = useCallback(async () => {
    if (!autoHeight.current || Date.now() - openedAt.current < SIZING_DELAY_MS) return;
    try {
      const [size, scale, roomBelow] = await Promise.all([ShellWindow.innerSize(), ShellWindow.scaleFactor(), measureRoomBelow()]);
      const current = size.height / scale;
      const next = nextHeight(current, {
        titleBar: titleBar.current?.offsetHeight ?? null,
        inputArea: inputArea.current?.offsetHeight ?? null,
        messageList: messageList.current?.scrollHeight ?? null,
        screenAvailable: window.screen?.availHeight ?? null,
        roomBelow,
        empty: chat.messages.length === 0 && capturingText === null,
      });
      if (next !== null && autoHeight.current) await setWindowHeight(next);
    } catch (error) {
      log.warn('⚠️ [Ask] could not size the window', { error: String(error) });
    }
  }, [capturingText, chat.messages.length]);
  useThrottledResize({
    triggerResize: () => void measureAndGrow(),
    deps: [chat.messages, chat.streamedText, capturingText, sidebarOpen],
    isRealtime: true,
    initialDelayMs: SIZING_DELAY_MS,
    throttleMs: SIZING_THROTTLE_MS,
  });

  // The sidebar's width, once it has been opened or closed (not on the first render).
  const firstSidebarRender = useRef(true);
  useEffect(() => {
    if (firstSidebarRender.current) {
      firstSidebarRender.current = false;
      return;
    }
    void resizeWindow(sidebarOpen ? SIDEBAR_OPEN_WIDTH : SIDEBAR_CLOSED_WIDTH, undefined).then(() =>
      PanelDockService.reflow().catch((error: unknown) => log.warn('⚠️ Dock reflow failed', { error: String(error) })),
    );
  }, [sidebarOpen]);

  // ---- view ----

  const status = screen.capturing || capturingText !== null
    ? t('input', 'vision_status_capturing', 'Capturing screen…')
    : chat.isChatting && chat.streamedText !== ''
      ? t('input', 'status_responding', 'Responding…')
      : chat.isChatting
        ? t('input', 'status_thinking', 'Thinking…')
        : t('input', 'status_ready', 'Ready');
  const lastId = chat.messages[chat.messages.length - 1]?.id;
  const empty = chat.messages.length === 0 && capturingText === null;

  const onSubmit = () => {
    if (composing) return;
    void send(chat.inputText);
  };

  return (
    <div data-view="input" data-busy={busy ? 'true' : 'false'} className="glass-card flex h-full w-full overflow-hidden rounded-2xl text-[var(--theme-text)]">
      {sidebarOpen && (
        <>
          <ConversationSidebar
            width={sidebarWidth}
            activeId={chat.activeConversationId}
            disabled={busy}
            onOpen={(conversation) => {
              screen.reset();
              chat.loadConversationIntoChat(conversation);
              focusInput();
            }}
            onDeleted={(id) => chat.forgetConversation(id)}
          />
          <SidebarSeparator width={sidebarWidth} onChange={(percent) => setSidebarWidth(clampSidebar(percent))} />
        </>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        <header ref={titleBar} className="draggable-area flex items-center gap-2 px-3 py-2">
          <h1 className="text-sm font-semibold">{t('windows', 'ask_title', 'Ask')}</h1>
          <span data-field="ask-status" className="text-xs opacity-60">{status}</span>
          <div className="no-drag ms-auto flex items-center gap-1">
            {screen.monitors.length > 1 && (
              <select
                data-field="ask-monitor"
                aria-label={t('input', 'choose_screen', 'Screen')}
                value={screen.selectedMonitorId ?? ''}
                onChange={(e) => screen.setSelectedMonitorId(e.target.value === '' ? null : Number(e.target.value))}
                className={`rounded border bg-transparent px-1 text-xs ${screen.highlightPicker ? 'border-amber-500 ring-2 ring-amber-500' : 'border-[var(--theme-border)]'}`}
              >
                <option value="">{t('input', 'choose_screen', 'Screen')}</option>
                {screen.monitors.map((m) => (
                  <option key={m.id} value={m.id}>{m.name}</option>
                ))}
              </select>
            )}
            <button
              type="button"
              data-action="ask-follow"
              aria-pressed={screen.following}
              title={screen.following ? t('input', 'follow_off', 'Stop following the screen') : t('input', 'follow_on', 'Follow the screen')}
              onClick={() => void screen.toggleFollow()}
              className="rounded p-1 opacity-70 hover:opacity-100"
            >
              {screen.following ? <Eye className="size-4" aria-hidden="true" /> : <EyeOff className="size-4" aria-hidden="true" />}
            </button>
            <button
              type="button"
              data-action="ask-history"
              aria-pressed={sidebarOpen}
              title={t('conversations', 'history', 'History')}
              onClick={() => setSidebarOpen((open) => !open)}
              className="rounded p-1 opacity-70 hover:opacity-100"
            >
              <History className="size-4" aria-hidden="true" />
            </button>
            <button
              type="button"
              data-action="ask-clear"
              disabled={busy}
              title={t('input', 'new_conversation', 'New conversation')}
              onClick={() => {
                screen.reset();
                chat.clearChat();
                focusInput();
              }}
              className="rounded p-1 opacity-70 hover:opacity-100 disabled:opacity-30"
            >
              <MessageSquarePlus className="size-4" aria-hidden="true" />
            </button>
            <button
              type="button"
              data-action="ask-close"
              aria-label={t('common', 'close', 'Close')}
              onClick={() => void WindowsService.closeInputWindow().catch(() => {})}
              className="rounded p-1 opacity-70 hover:opacity-100"
            >
              <X className="size-4" aria-hidden="true" />
            </button>
          </div>
        </header>

        <div ref={messageList} data-field="ask-messages" className="no-drag flex-1 space-y-3 overflow-y-auto px-4 py-2">
          {empty && (
            <div data-view="ask-starts" className="grid gap-2">
              <button type="button" data-action="ask-analyze-screen" onClick={() => void analyzeScreen()} disabled={busy} className="rounded-xl border border-[var(--theme-border)] p-3 text-start disabled:opacity-50">
                <span className="flex items-center gap-2 text-sm font-medium"><Camera className="size-4" aria-hidden="true" />{t('input', 'start_analyze', 'Analyze my screen')}</span>
                <span className="mt-1 block text-xs opacity-70">{t('input', 'start_analyze_hint', 'Vorn captures the screen you chose and answers what it shows: an exercise, a question, an error.')}</span>
              </button>
              <button type="button" data-action="ask-focus" onClick={() => { focusInput(); flashHighlight(); }} className="rounded-xl border border-[var(--theme-border)] p-3 text-start">
                <span className="text-sm font-medium">{t('input', 'start_ask', 'Ask a question')}</span>
              </button>
              <button
                type="button"
                data-action="ask-listen-context"
                aria-pressed={chat.includeListenContext}
                onClick={() => { chat.setIncludeListenContext(!chat.includeListenContext); flashHighlight(); }}
                className={`rounded-xl border p-3 text-start ${highlight ? 'border-amber-500 ring-2 ring-amber-500' : 'border-[var(--theme-border)]'}`}
              >
                <span className="flex items-center justify-between text-sm font-medium">
                  {t('input', 'start_listen_context', 'Use what Listen heard')}
                  <span data-field="ask-listen-context-state" className="text-xs">{chat.includeListenContext ? t('input', 'on', 'On') : t('input', 'off', 'Off')}</span>
                </span>
                <span className="mt-1 block text-xs opacity-70">{t('input', 'start_listen_context_hint', 'Your CV, documents and the recent transcript are added to your questions.')}</span>
              </button>
            </div>
          )}
          {chat.messages.map((m) => (
            <Message key={m.id} message={m} pending={chat.isChatting && m.id === lastId} slow={chat.slowFirstToken} thinking={t('input', 'status_thinking', 'Thinking…')} />
          ))}
          {capturingText !== null && (
            <>
              <div data-message-from="user" className="flex justify-end">
                <div className="max-w-[85%] whitespace-pre-wrap rounded-2xl bg-[var(--button-pill-bg)] px-3 py-2 text-sm">{capturingText}</div>
              </div>
              <p data-field="ask-capturing" className="animate-pulse text-sm opacity-60">{t('input', 'vision_status_capturing', 'Capturing screen…')}</p>
            </>
          )}
        </div>

        {screen.notice && (
          <div data-field="ask-notice" className="no-drag mx-3 mb-1 flex items-center gap-2 rounded-lg bg-amber-500/15 px-2 py-1 text-xs">
            <span className="flex-1">{t('input', screen.notice.key)}</span>
            {screen.notice.openSettings && (
              <button type="button" className="underline" onClick={screen.notice.openSettings}>{t('input', 'open_settings', 'Open settings')}</button>
            )}
            <button type="button" aria-label={t('common', 'close', 'Close')} onClick={screen.dismissNotice}>×</button>
          </div>
        )}

        {/* The end padding keeps Send clear of the 40-point resize grip in the corner. */}
        <div ref={inputArea} className="no-drag flex items-end gap-2 pb-3 ps-3 pe-11 pt-1">
          {!withScreen && (
            <select
              data-field="ask-model"
              aria-label={t('input', 'model', 'Model')}
              value={askModelChoice}
              onChange={(e) => {
                const choice = e.target.value as ModelChoice;
                if (choice === askModelChoice) return;
                setAskModelChoice(choice);
                trackEvent('settings.model_changed');
              }}
              className="rounded-lg border border-[var(--theme-border)] bg-transparent px-1 py-1 text-xs"
            >
              {MODEL_CHOICES.map((c) => (
                <option key={c.value} value={c.value}>{t('input', c.key, c.english)}</option>
              ))}
            </select>
          )}
          <textarea
            ref={input}
            rows={2}
            data-field="ask-input"
            value={chat.inputText}
            placeholder={t('input', 'placeholder', 'Ask anything…')}
            onChange={(e) => chat.setInputText(e.target.value)}
            onCompositionStart={() => setComposing(true)}
            onCompositionEnd={() => setComposing(false)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                onSubmit();
              }
            }}
            className={`min-h-[2.5rem] flex-1 resize-none rounded-xl border bg-transparent px-3 py-2 text-sm outline-none ${highlight ? 'border-amber-500 ring-2 ring-amber-500' : 'border-[var(--theme-border)]'}`}
          />
          <button
            type="button"
            data-action="ask-send"
            aria-label={t('input', 'send', 'Send')}
            disabled={busy || composing || chat.inputText.trim() === ''}
            onClick={onSubmit}
            className="rounded-xl border border-[var(--theme-border)] p-2 disabled:opacity-40"
          >
            <Send className="size-4" aria-hidden="true" />
          </button>
        </div>
      </div>
      <ResizeHandle minWidth={400} maxWidth={1200} minHeight={200} maxHeight={800} onResizeStart={() => (autoHeight.current = false)} />
    </div>
  );
}
