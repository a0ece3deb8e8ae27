// The Listen window ("#/listen"): the audio check, the mode, start, pause and
// stop of a listening session, its transcript, the streamed answer with its
// cues, the session's requests with their follow-ups, and the context panel.

import { useCallback, useMemo, type MutableRefObject } from 'react';
import { DragHandle } from '../../components/DragHandle';
import { ResizeHandle } from '../../components/ResizeHandle';
import { WindowedList } from '../../components/WindowedList';
import { LANGUAGES } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { listenAnswerErrorText } from '../../shell/backendErrors';
import { log } from '../../shell/frontendLog';
import { ListenService } from '../../shell/services/listen';
import { MarkdownAnswer } from '../input/MarkdownAnswer';
import { ListenAudioCheck } from './ListenAudioCheck';
import { useStableToast } from './useStableToast';
import { ListenContextDialog } from './ListenContextDialog';
import { ListenLiveLayout } from './ListenLiveLayout';
import './listen.css';
import {
  REQUEST_LIMIT,
  answerParts,
  displayTranscript,
  emphasiseCues,
  newestFirst,
  offersSuggestions,
  visibleCues,
} from './listenLogic';
import { LISTEN_MODES } from '../../shell/services/listenTypes';
import { shownRequest, useRequestStore } from './requestStore';
import { useAudioCheck } from './useAudioCheck';
import { useListenContext } from './useListenContext';
import { FOLLOW_UP_LIMIT, useListenFollowUp } from './useListenFollowUp';
import { CALL_MODE_KEY, useListenLayout, useListenMode } from './useListenLayout';
import { useListenNote } from './useListenNote';
import { LISTEN_TOGGLE_GUARD_MS, TOAST_MS, useListenSession } from './useListenSession';
import { useListenTranscript } from './useListenTranscript';

export { CALL_MODE_KEY, FOLLOW_UP_LIMIT, LISTEN_TOGGLE_GUARD_MS, TOAST_MS };


function Markdown({ text }: { text: string }) {
  return <MarkdownAnswer text={text} className="text-sm" />;
}

export interface ListenWindowProps {
  isDragging?: boolean;
  listenWindowSizeRef?: MutableRefObject<{ width: number; height: number } | null>;
  onCloseWindow?: () => void;
}

export function ListenWindow({ listenWindowSizeRef }: ListenWindowProps) {
  const { t } = useI18n();
  const tl = useCallback((key: string, fallback: string) => t('listen', key, fallback), [t]);
  const toast = useStableToast();

  const { audioSource, mode, chooseMode } = useListenMode();

  const { translationLanguage, prefs, spoken, headerParts, refreshHeader, updateContext, setPreference, toggleSpoken, chooseTranslation } =
    useListenContext(mode, tl, toast);
  const audioCheck = useAudioCheck(audioSource === 'system' ? 'system' : 'mic');
  // The session's connection resets the transcript, leaves the note and refreshes the header.
  const { listening, starting, paused, interrupted, health, session, toggle, togglePause } = useListenSession({
    audioSource,
    translationLanguage,
    audioCheck,
    t,
    tl,
    toast,
    onConnected: () => {
      resetForConnection();
      void refreshHeader();
    },
    onDisconnected: () => {
      askForNote();
      clearMessages();
      void refreshHeader();
    },
  });
  const { messages, question, answer, answerRunning, metrics, diagnostics, requests, messagesRef, requestsRef, resetForConnection, clearMessages } =
    useListenTranscript(session, listening);
  const askForNote = useListenNote(session, messagesRef, requestsRef, t, toast);

  const selectedId = useRequestStore((s) => s.selectedId);
  const following = useRequestStore((s) => s.following);
  const answerError = useRequestStore((s) => s.answerError);
  const shown = useMemo(() => shownRequest({ requests, selectedId, following }), [requests, selectedId, following]);
  const { followUp, setFollowUp, followUpBusy, readingFollow, sendFollowUp } = useListenFollowUp(shown, t, toast);
  const { tab, setTab, openTab, rootRef, autoHeight } = useListenLayout(listenWindowSizeRef, {
    messages: messages.length,
    answer,
    requests: requests.length,
    answerRunning,
  });

  // While an answer streams in following mode the live events lead; otherwise the request.
  const followLive = shown === null || (answerRunning && following);
  const shownAnswer = followLive ? answer : shown.answer;
  const shownQuestion = followLive ? question : shown.question;
  const translation = shown ? shown.translationLanguage !== null && shown.translationLanguage !== undefined : translationLanguage !== null;
  const parts = answerParts(shownAnswer, shownQuestion, translation);
  const cues = shown ? visibleCues(shown.cues, shownAnswer) : [];
  const transcript = displayTranscript(messages, session.current.systemSource);
  const live = listening || starting;
  const parent = shown?.parentId ? requests.find((r) => r.id === shown.parentId) : undefined;
  const canFollowUp = shown !== null && offersSuggestions(shown);

  const statusLine = interrupted && !listening
    ? tl('network_interrupted', 'Connection interrupted. Received content remains visible. When the network returns, restart Listen. Missed audio cannot be recovered.')
    : listening
      ? paused
        ? tl('status_paused', 'Paused')
        : tl('status_listening', 'Listening')
      : starting
        ? tl('status_starting', 'Starting…')
        : tl('status_idle', 'Ready');

  return (
    <div
      ref={rootRef}
      data-view="listen"
      data-listening={listening ? 'true' : 'false'}
      data-paused={paused ? 'true' : 'false'}
      className="glass-card relative flex h-full w-full flex-col gap-2 overflow-hidden rounded-2xl p-3 text-[var(--theme-text)]"
    >
      <header className="draggable-area group relative flex items-center gap-2 pt-2">
        <DragHandle />
        <h1 className="text-sm font-semibold">{t('windows', 'listen_title', 'Listen')}</h1>
        {headerParts !== '' && <span className="text-xs opacity-70">{headerParts}</span>}
        <span className="flex-1" />
        <button type="button" className="no-drag" data-action="listen-tab-live" aria-pressed={tab === 'live'} onClick={() => void openTab('live')}>
          {tl('tab_live', 'Live')}
        </button>
        <button type="button" className="no-drag" data-action="listen-tab-context" aria-pressed={tab === 'context'} onClick={() => void openTab('context')}>
          {tl('tab_context', 'Context')}
        </button>
      </header>

      {tab === 'context' ? (
        <ListenContextDialog mode={mode} updateContext={updateContext} onClose={() => setTab('live')} />
      ) : (
        <ListenLiveLayout>
          <div className="flex flex-wrap items-center gap-1" role="group">
            {LISTEN_MODES.map((m) => (
              <button
                key={m}
                type="button"
                data-action="listen-mode"
                data-mode={m}
                aria-pressed={mode === m}
                disabled={live}
                onClick={() => chooseMode(m)}
                className={mode === m ? 'rounded-full bg-white/20 px-2' : 'rounded-full px-2 opacity-70'}
              >
                {m === 'free'
                  ? tl('mode_free', 'My voice')
                  : m === 'meeting'
                    ? tl('mode_meeting', 'Meeting')
                    : tl('mode_interview', 'Interview')}
              </button>
            ))}
          </div>

          <div className="flex flex-wrap items-center gap-2">
            <button type="button" data-action="listen-toggle" disabled={starting} onClick={toggle}>
              {listening ? tl('stop', 'Stop') : tl('start', 'Start')}
            </button>
            {listening && (
              <button type="button" data-action="listen-pause" onClick={() => void togglePause()}>
                {paused ? tl('resume', 'Resume') : tl('pause', 'Pause')}
              </button>
            )}
            {!live && !audioCheck.running && (
              <button type="button" data-action="listen-audio-check" onClick={() => void audioCheck.start()}>
                {tl('audio_check', 'Test audio')}
              </button>
            )}
            <span data-field="listen-status" className="text-xs opacity-80">
              {statusLine}
            </span>
            {listening && (
              <span data-field="listen-audio-health" data-health={health} className="text-xs">
                {health === 'received'
                  ? tl('health_received', 'Audio received')
                  : health === 'no_data'
                    ? tl('health_no_data', 'No audio')
                    : health === 'failed'
                      ? tl('health_failed', 'Audio capture failed')
                      : tl('health_waiting', 'Waiting for audio…')}
              </span>
            )}
          </div>

          {!live && <ListenAudioCheck state={audioCheck.state} />}

          <details className="text-xs">
            <summary>{tl('preferences', 'Answer preferences')}</summary>
            <div className="flex flex-wrap gap-2">
              <PreferenceSelect
                label={tl('pref_style', 'Style')}
                value={prefs.responseStyle}
                values={['auto', 'natural', 'structured']}
                onChange={(v) => setPreference('responseStyle', v)}
              />
              <PreferenceSelect
                label={tl('pref_vocabulary', 'Vocabulary')}
                value={prefs.vocabularyLevel}
                values={['simple', 'intermediate', 'advanced']}
                onChange={(v) => setPreference('vocabularyLevel', v)}
              />
              <PreferenceSelect
                label={tl('pref_length', 'Length')}
                value={prefs.responseLength}
                values={['short', 'balanced', 'long']}
                onChange={(v) => setPreference('responseLength', v)}
              />
              <label className="flex items-center gap-1">
                {tl('translation', 'Translation')}
                <select
                  data-field="listen-translation"
                  value={translationLanguage ?? 'auto'}
                  onChange={(e) => chooseTranslation(e.target.value === 'auto' ? null : e.target.value)}
                >
                  <option value="auto">{tl('translation_off', 'Off')}</option>
                  {LANGUAGES.map((l) => (
                    <option key={l.code} value={l.code}>
                      {l.name}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <fieldset disabled={live} className="flex flex-wrap gap-1" data-field="listen-spoken-languages">
              <legend>{tl('spoken_languages', 'Spoken languages')}</legend>
              <button type="button" aria-pressed={spoken.length === 0} onClick={() => toggleSpoken(null)}>
                {tl('spoken_auto', 'Auto')}
              </button>
              {LANGUAGES.map((l) => (
                <button key={l.code} type="button" aria-pressed={spoken.includes(l.code)} onClick={() => toggleSpoken(l.code)}>
                  {l.name}
                </button>
              ))}
            </fieldset>
          </details>

          <WindowedList
            data-view="listen-transcript"
            className="max-h-40 overflow-y-auto text-sm"
            items={transcript}
            itemKey={(m) => m.key}
            renderItem={(m) => (
              <p key={m.key} data-side={m.side} data-final={m.isFinal ? 'true' : 'false'}>
                <span className="font-semibold">
                  {m.side === 'remote' ? tl('transcript_other', 'Other side') : tl('transcript_you', 'You')}:{' '}
                </span>
                {m.text}
              </p>
            )}
          />

          <section data-view="listen-answer" data-running={answerRunning ? 'true' : 'false'} className="flex flex-col gap-1">
            {answerError !== null && (
              <div data-field="listen-answer-error" className="text-xs text-red-400">
                {listenAnswerErrorText(t, answerError)}
              </div>
            )}
            {parts.question !== '' && <h2 className="text-sm font-semibold">{parts.question}</h2>}
            {parts.translatedQuestion && <h3 className="text-xs opacity-80">{parts.translatedQuestion}</h3>}
            {parts.original !== '' && (
              <div data-field="listen-answer-text">
                <Markdown text={emphasiseCues(parts.original, cues)} />
              </div>
            )}
            {parts.translated !== null && parts.translated !== '' && (
              <div className="border-t border-white/10 pt-1">
                <Markdown text={emphasiseCues(parts.translated, cues)} />
              </div>
            )}
          </section>

          {readingFollow && (
            <button type="button" data-action="listen-reading-follow">
              {tl('follow_my_voice', 'Follow my voice')}
            </button>
          )}

          <section data-view="listen-cues" className="text-xs">
            {answerRunning || shown?.status === 'generating' ? (
              <span className="opacity-70">{tl('cues_pending', 'Key points appear when the answer is complete.')}</span>
            ) : (
              cues.length > 0 && (
                <ol className="list-decimal pl-4">
                  {cues.map((c) => (
                    <li key={c}>{c}</li>
                  ))}
                </ol>
              )
            )}
          </section>

          <section data-view="listen-requests" className="flex flex-col gap-1 text-xs">
            {!following && (
              <button type="button" data-action="listen-follow-latest" onClick={() => useRequestStore.getState().follow()}>
                {tl('follow_latest', 'Follow the latest answer')}
              </button>
            )}
            {parent && (
              <button type="button" data-action="listen-back-to-parent" onClick={() => useRequestStore.getState().select(parent.id)}>
                {tl('back_to_parent', 'Back to the question')}
              </button>
            )}
            {requests.length >= REQUEST_LIMIT && (
              <div className="text-amber-500">{tl('request_limit', 'This session has reached its limit of 200 questions.')}</div>
            )}
            <ul className="flex max-h-40 flex-col gap-1 overflow-y-auto">
              {newestFirst(requests).map((r) => (
                <li
                  key={r.id}
                  data-request-id={r.id}
                  data-status={r.status}
                  className={r.status === 'generating' ? 'rounded bg-white/15 px-1' : 'px-1'}
                >
                  <button type="button" aria-current={shown?.id === r.id} onClick={() => useRequestStore.getState().select(r.id)}>
                    {r.question}
                  </button>{' '}
                  <span className="opacity-70">{tl(`status_${r.status}`, r.status)}</span>
                  {(r.status === 'available' || r.status === 'incomplete') && (
                    <button
                      type="button"
                      data-action="listen-request-answer"
                      onClick={() =>
                        void ListenService.promoteRequest(r.id).catch((error: unknown) =>
                          log.warn('promote_listen_request failed', { error: String(error) }),
                        )
                      }
                    >
                      {r.status === 'incomplete' ? tl('retry', 'Retry') : tl('answer', 'Answer')}
                    </button>
                  )}
                </li>
              ))}
            </ul>
            {canFollowUp && shown && (
              <>
                <div className="flex flex-wrap gap-1">
                  {shown.suggestions.map((s) => (
                    <button
                      key={s.label}
                      type="button"
                      data-action="listen-suggestion"
                      disabled={followUpBusy}
                      onClick={() => void sendFollowUp(shown, s.instruction)}
                    >
                      {s.label}
                    </button>
                  ))}
                </div>
                <div className="flex gap-1">
                  <input
                    data-action="listen-follow-up"
                    className="flex-1 rounded border border-[var(--theme-border)] bg-transparent px-2"
                    maxLength={FOLLOW_UP_LIMIT}
                    value={followUp}
                    placeholder={tl('follow_up_placeholder', 'Ask a follow-up')}
                    onChange={(e) => setFollowUp(e.target.value.slice(0, FOLLOW_UP_LIMIT))}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') void sendFollowUp(shown, followUp);
                    }}
                  />
                  <button
                    type="button"
                    data-action="listen-follow-up-send"
                    disabled={followUpBusy || followUp.trim() === ''}
                    onClick={() => void sendFollowUp(shown, followUp)}
                  >
                    {tl('send', 'Send')}
                  </button>
                </div>
              </>
            )}
          </section>

          <details className="text-[10px] opacity-70" data-field="listen-diagnostics">
            <summary>{tl('diagnostics', 'Diagnostics')}</summary>
            <div>
              {tl('diag_transcript', 'Transcript')}: {diagnostics.transcript} · {tl('diag_answer', 'Answer')}: {diagnostics.answer}
              {interrupted ? ` · ${tl('diag_interrupted', 'connection interrupted')}` : ''}
            </div>
            {metrics && (
              <div data-field="listen-debug-metrics">
                stt {metrics.sttMs ?? '–'} ms · first token {metrics.firstTokenMs ?? '–'} ms · total {metrics.totalAnswerMs ?? '–'} ms
              </div>
            )}
          </details>
        </ListenLiveLayout>
      )}
      <ResizeHandle
        minWidth={400}
        maxWidth={1400}
        minHeight={200}
        maxHeight={800}
        onResizeStart={() => {
          autoHeight.current = false;
        }}
      />
    </div>
  );
}

function PreferenceSelect({
  label,
  value,
  values,
  onChange,
}: {
  label: string;
  value: string;
  values: string[];
  onChange: (value: string) => void;
}) {
  const { t } = useI18n();
  return (
    <label className="flex items-center gap-1">
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {values.map((v) => (
          <option key={v} value={v}>
            {t('listen', `pref_${v}`, v)}
          </option>
        ))}
      </select>
    </label>
  );
}
