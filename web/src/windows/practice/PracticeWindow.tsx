// The Practice window: a two-step setup, an optional preparation brief, the
// gathering of research and connection, the live spoken session with the
// head, and the review.

import { useCallback, useState, type ReactNode } from 'react';
import { LANGUAGES } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { Avatar, type AvatarState } from './Avatar';
import { MEETING_SITUATIONS, MEETING_SITUATION_KEYS, type PracticeBrief } from './instructions';
import { clearHistory, formatMs, loadHistory } from './practiceLogic';
import { TRAINING_TEXTS } from './practiceTexts';
import { PracticeProgressView, PracticeReviewView, PrepSheetView, StepList, type StepStatus } from './PracticeViews';
import { usePracticeRun, usePracticeVisible } from './usePracticeRun';
import { HEADPHONES_KEY, MIC_DEVICE_KEY, usePracticeSetup, writeStorage } from './usePracticeSetup';
import { useVoiceSession } from './useVoiceSession';
import type { VoiceDeps } from './voiceSession';
import { questionPosition } from './voiceReducer';

export { HEADPHONES_KEY, MIC_DEVICE_KEY };

const PRESETS = [10, 20, 30];

/** The custom duration typed by the user: 20 for text, else rounded into 1..45. */
export function clampDuration(text: string): number {
  const value = Number(text);
  if (text.trim() === '' || !Number.isFinite(value)) return 20;
  return Math.min(45, Math.max(1, Math.round(value)));
}

/** The last 150 units of the user's caption, cut after a space when cut. */
export function captionTail(text: string): string {
  if (text.length <= 150) return text;
  const tail = text.slice(-150);
  const space = tail.indexOf(' ');
  return '…' + (space >= 0 ? tail.slice(space + 1) : tail);
}

const clock = (ms: number) => formatMs(Math.floor(ms / 1000) * 1000);

const input = 'w-full rounded-lg bg-[var(--theme-surface,rgba(255,255,255,0.08))] px-2 py-1.5 text-sm';
const button = 'rounded-full px-3 py-1.5 text-sm bg-[var(--theme-surface,rgba(255,255,255,0.1))] disabled:opacity-50';
const primary = 'rounded-full px-3 py-1.5 text-sm bg-[var(--theme-accent,#4f46e5)] text-white disabled:opacity-50';
// The setup form sits beside the head on an opaque card, so the head (or its
// text stand-in) never shows through its labels and buttons.
const setupCard = 'm-4 ms-auto flex w-[60%] max-w-2xl flex-col gap-3 rounded-2xl border border-[var(--theme-border)] bg-[var(--theme-bg)] p-4';
const chip = (on: boolean) =>
  'rounded-full px-3 py-1 text-xs ' + (on ? 'bg-[var(--theme-accent,#4f46e5)] text-white' : 'bg-[var(--theme-surface,rgba(255,255,255,0.08))]');

export function PracticeWindow({ voiceDeps }: { voiceDeps?: VoiceDeps } = {}) {
  const { t, language: uiLanguage } = useI18n();
  const tr = useCallback((key: string) => t('training', key, TRAINING_TEXTS[key] ?? key), [t]);
  const voice = useVoiceSession(voiceDeps);

  const {
    kind,
    situation,
    setSituation,
    counterpart,
    setCounterpart,
    objective,
    setObjective,
    company,
    setCompany,
    link,
    setLink,
    target,
    setTarget,
    details,
    setDetails,
    depth,
    setDepth,
    ownQuestions,
    setOwnQuestions,
    duration,
    setDuration,
    customDuration,
    setCustomDuration,
    language,
    setLanguage,
    micDevice,
    setMicDevice,
    headphones,
    setHeadphones,
    step,
    setStep,
    devices,
    loaded,
    setKind,
    readDevices,
    documents,
    companyShown,
    companyUsed,
    linkUsed,
    targetUsed,
    researchWanted,
    canContinue,
    cacheKey,
    context,
    prepInputs,
  } = usePracticeSetup(uiLanguage);

  // ---- stages ----
  const [prepOpen, setPrepOpen] = useState(false);
  const [prepReady, setPrepReady] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  // Bumped to show the history again after it was cleared.
  const [, setHistoryVersion] = useState(0);
  const [previousOpen, setPreviousOpen] = useState(false);

  const { researching, researchFailed, bannerShown, setBannerShown, activeBrief, now, live, start, close, rememberResearch } = usePracticeRun(
    voice,
    {
      kind,
      situation,
      counterpart,
      depth,
      duration,
      language,
      ownQuestions,
      headphones,
      micDevice,
      devices,
      documents,
      context,
      companyUsed,
      linkUsed,
      targetUsed,
      researchWanted,
      cacheKey,
    },
    () => {
      setPrepOpen(false);
      setHistoryOpen(false);
      setStep(1);
    },
  );
  const visible = usePracticeVisible();

  // ---- views ----
  const header = (
    <header className="flex items-center justify-between gap-2 px-4 py-2">
      <h1 className="text-sm font-semibold">
        {tr('title')}
        {live && activeBrief ? ' · ' + [companyUsed, kind === 'interview' ? target.trim() : objective.trim()].filter(Boolean).join(' · ') : ''}
      </h1>
      {live && voice.startedAt !== null && activeBrief ? (
        <span data-field="practice-clock" className="text-xs">
          ⏱ {tr('question')} {questionPosition(voice.state).number} · {clock(now - voice.startedAt)} / {activeBrief.durationMinutes}:00
        </span>
      ) : null}
      <button type="button" data-action="practice-close" className={button} onClick={close}>
        {tr('practice_close')}
      </button>
    </header>
  );

  const gathering = researching || voice.connection === 'connecting';
  const avatarState: AvatarState =
    voice.paused || !live ? 'idle' : voice.state.phase === 'connecting' ? 'thinking' : voice.state.phase;
  const avatar = (
    <Avatar
      state={avatarState}
      level={voice.levelRef}
      anchor={live || voice.connection === 'ended' || prepReady ? 0.5 : 0.2}
      active={visible}
      dim={voice.connection === 'ended' || prepReady}
      retryLabel={tr('practice_retry_face')}
    />
  );

  let body: ReactNode;
  if (gathering) {
    const steps: { key: string; label: string; status: StepStatus; note?: string }[] = [];
    if (documents) steps.push({ key: 'docs', label: tr(kind === 'meeting' ? 'practice_step_meeting_docs' : 'practice_step_docs'), status: 'done' });
    if (researchWanted) {
      steps.push({
        key: 'company',
        label: tr('practice_step_company'),
        status: researching ? 'running' : researchFailed ? 'warned' : 'done',
        ...(researchFailed ? { note: tr('practice_research_failed') } : {}),
      });
    }
    steps.push({
      key: 'prepare',
      label: tr(kind === 'meeting' ? 'practice_step_prepare_meeting' : 'practice_step_prepare'),
      status: voice.connection === 'connecting' ? 'running' : 'pending',
    });
    body = (
      <div data-view="practice-gathering" className="flex flex-col gap-3 p-4">
        <p>{tr('practice_gathering')}</p>
        <StepList steps={steps} />
      </div>
    );
  } else if (prepOpen && (voice.connection === 'idle' || voice.connection === 'error')) {
    body = (
      <PrepSheetView
        inputs={prepInputs()}
        tr={tr}
        onReady={setPrepReady}
        onBack={() => setPrepOpen(false)}
        onStart={(research) => {
          if (research !== null) rememberResearch(research);
          setPrepOpen(false);
          setStep(2);
          void readDevices();
        }}
      />
    );
  } else if (historyOpen) {
    const history = loadHistory();
    body = (
      <div className="p-4">
        <PracticeProgressView
          history={history}
          previous={history.find((e) => e.answers >= 3) ?? null}
          trend={null}
          followUp={null}
          onClear={() => {
            clearHistory();
            setHistoryVersion((n) => n + 1);
          }}
          tr={tr}
          language={language}
        />
        <button type="button" className={button} onClick={() => setHistoryOpen(false)}>{tr('practice_prep_back')}</button>
      </div>
    );
  } else if (voice.connection === 'idle' || voice.connection === 'error') {
    const failure = voice.failure;
    const failureText =
      failure === null ? null : failure === 'practice_mic_denied' || failure === 'practice_mic_lost' ? tr(failure) : tr('practice_error');
    const scene = MEETING_SITUATIONS[situation];
    body =
      step === 1 ? (
        <form
          data-view="practice-setup"
          data-step="1"
          className={setupCard}
          onSubmit={(e) => {
            e.preventDefault();
            if (!canContinue) return;
            setStep(2);
            void readDevices();
          }}
        >
          <div className="flex items-center justify-between">
            <h2 className="text-sm font-medium">{tr('kind')}</h2>
            <span className="text-xs">1 / 2</span>
          </div>
          <div className="flex gap-2">
            {(['interview', 'meeting'] as const).map((k) => (
              <button key={k} type="button" data-action={'practice-kind-' + k} aria-pressed={kind === k} className={chip(kind === k)} onClick={() => setKind(k)}>
                {tr(k)}
              </button>
            ))}
          </div>
          {kind === 'meeting' ? (
            <>
              <label className="text-xs">{tr('practice_meeting_situation')}</label>
              <div className="flex flex-wrap gap-2">
                {MEETING_SITUATION_KEYS.map((s) => (
                  <button key={s} type="button" data-action={'practice-situation-' + s} aria-pressed={situation === s} className={chip(situation === s)} onClick={() => setSituation(s)}>
                    {tr('practice_situation_' + s)}
                  </button>
                ))}
              </div>
              <label className="text-xs">
                {tr('practice_meeting_counterpart')}
                <input className={input} data-field="practice-counterpart" value={counterpart} placeholder={tr('practice_counterpart_' + situation)} onChange={(e) => setCounterpart(e.target.value.slice(0, 300))} />
              </label>
              <label className="text-xs">
                {tr('practice_meeting_objective')}
                <input className={input} data-field="practice-objective" value={objective} placeholder={tr('practice_objective_' + situation)} onChange={(e) => setObjective(e.target.value.slice(0, 600))} />
              </label>
            </>
          ) : null}
          {companyShown ? (
            <fieldset className="flex flex-col gap-2">
              <legend className="text-xs">{tr('practice_section_company')}</legend>
              <input className={input} data-field="practice-company" value={company} placeholder={tr('practice_company')} aria-label={tr('practice_company')} onChange={(e) => setCompany(e.target.value)} />
              <input className={input} type="url" data-field="practice-link" value={link} placeholder={tr('practice_link')} aria-label={tr('practice_link')} onChange={(e) => setLink(e.target.value)} />
              {kind === 'interview' ? (
                <input className={input} data-field="practice-target" value={target} placeholder={tr('target')} aria-label={tr('target')} onChange={(e) => setTarget(e.target.value)} />
              ) : null}
            </fieldset>
          ) : null}
          <label className="text-xs">
            {tr('practice_details_label')}
            <textarea
              className={input}
              data-field="practice-details"
              rows={3}
              value={details}
              placeholder={tr(kind === 'meeting' ? 'practice_meeting_details_hint' : 'practice_details_hint')}
              onChange={(e) => setDetails(e.target.value.slice(0, 6_000))}
            />
          </label>
          {kind === 'meeting' ? (
            <p className="text-xs">{tr(loaded.meetingDocs ? 'practice_meeting_docs_on' : 'practice_meeting_docs_none')}</p>
          ) : null}
          {failureText ? <p data-field="practice-failure" className="text-sm text-red-400">{failureText}</p> : null}
          <div className="flex flex-wrap gap-2">
            <button type="button" data-action="practice-progress" className={button} onClick={() => setHistoryOpen(true)}>
              {tr('practice_tab_progress')}
            </button>
            <button type="button" data-action="practice-prep" className={button} disabled={!canContinue} onClick={() => setPrepOpen(true)}>
              {tr('practice_prep')}
            </button>
            <button type="submit" data-action="practice-continue" className={primary} disabled={!canContinue}>
              {tr('practice_continue')}
            </button>
          </div>
          <p className="sr-only">{scene.scene}</p>
        </form>
      ) : (
        <form
          data-view="practice-setup"
          data-step="2"
          className={setupCard}
          onSubmit={(e) => {
            e.preventDefault();
            void start();
          }}
        >
          <div className="flex items-center justify-between">
            <h2 className="text-sm font-medium">{tr('practice_settings')}</h2>
            <span className="text-xs">2 / 2</span>
          </div>
          <div className="flex items-center gap-2 text-xs">
            {tr('depth')}
            {([1, 2, 3] as const).map((d) => (
              <button key={d} type="button" aria-pressed={depth === d} className={chip(depth === d)} onClick={() => setDepth(d)}>
                {tr('depth_' + d)}
              </button>
            ))}
          </div>
          <label className="text-xs">
            {tr('practice_own_questions_label')}
            <textarea className={input} data-field="practice-own-questions" rows={3} value={ownQuestions} placeholder={tr('practice_own_questions_hint')} onChange={(e) => setOwnQuestions(e.target.value.slice(0, 3_000))} />
          </label>
          <div className="flex items-center gap-2 text-xs">
            {tr('practice_duration')}
            {customDuration === null ? (
              <>
                {PRESETS.map((p) => (
                  <button key={p} type="button" aria-pressed={duration === p} className={chip(duration === p)} onClick={() => setDuration(p)}>
                    {p} min
                  </button>
                ))}
                <button type="button" data-action="practice-duration-custom" className={chip(!PRESETS.includes(duration))} onClick={() => setCustomDuration(String(duration))}>
                  {tr('practice_duration_custom')}
                </button>
              </>
            ) : (
              <>
                <input
                  className={input + ' w-16'}
                  data-field="practice-duration"
                  inputMode="numeric"
                  value={customDuration}
                  onChange={(e) => setCustomDuration(e.target.value)}
                  onBlur={() => {
                    const value = clampDuration(customDuration);
                    setDuration(value);
                    setCustomDuration(String(value));
                  }}
                />
                <button
                  type="button"
                  className={button}
                  onClick={() => {
                    setCustomDuration(null);
                    if (!PRESETS.includes(duration)) setDuration(20);
                  }}
                >
                  {tr('practice_duration_presets')}
                </button>
              </>
            )}
          </div>
          <label className="text-xs">
            {tr('language')}
            <select className={input} data-field="practice-language" value={language} onChange={(e) => setLanguage(e.target.value)}>
              {LANGUAGES.map((l) => (
                <option key={l.code} value={l.code}>{l.name}</option>
              ))}
            </select>
          </label>
          {devices.length > 1 ? (
            <label className="text-xs">
              {tr('practice_mic_device')}
              <select
                className={input}
                data-field="practice-mic"
                value={devices.some((d) => d.id === micDevice) ? micDevice : 'default'}
                onChange={(e) => {
                  const value = e.target.value === 'default' ? '' : e.target.value;
                  setMicDevice(value);
                  writeStorage(MIC_DEVICE_KEY, value);
                }}
              >
                <option value="default">{tr('practice_mic_default')}</option>
                {devices.map((d) => (
                  <option key={d.id} value={d.id}>{d.label}</option>
                ))}
              </select>
            </label>
          ) : null}
          <div className="flex gap-2">
            {([false, true] as const).map((h) => (
              <button
                key={String(h)}
                type="button"
                aria-pressed={headphones === h}
                className={chip(headphones === h)}
                onClick={() => {
                  setHeadphones(h);
                  writeStorage(HEADPHONES_KEY, String(h));
                }}
              >
                {tr(h ? 'practice_audio_headphones' : 'practice_audio_speakers')}
              </button>
            ))}
          </div>
          {headphones ? <p className="text-xs">{tr('practice_headphones_on')}</p> : null}
          {failureText ? <p data-field="practice-failure" className="text-sm text-red-400">{failureText}</p> : null}
          <div className="flex gap-2">
            <button type="button" className={button} onClick={() => setStep(1)}>{tr('practice_prep_back')}</button>
            <button type="submit" data-action="practice-start" className={primary}>
              {failure ? tr('practice_retry') : tr('start')}
            </button>
          </div>
        </form>
      );
  } else if (live && activeBrief) {
    const position = questionPosition(voice.state);
    const planned = activeBrief.durationMinutes * 60_000;
    const elapsed = voice.startedAt !== null ? now - voice.startedAt : 0;
    const progress = Math.min(1, planned > 0 ? elapsed / planned : 0);
    const s = voice.state;
    const status = voice.paused
      ? 'practice_paused'
      : voice.connection === 'reconnecting'
        ? 'practice_reconnecting'
        : s.phase === 'connecting'
          ? 'practice_connecting'
          : s.phase === 'speaking'
            ? 'practice_speaking'
            : s.phase === 'thinking'
              ? 'working'
              : 'practice_listening';
    const answerMs = s.userLive && s.userSince !== null ? Math.max(0, now - s.userSince) : 0;
    const micOpen = voice.connection === 'live' && !voice.paused && s.phase === 'listening';
    body = (
      <div data-view="practice-live" className="flex flex-1 flex-col gap-3 p-4">
        <div className="h-1 w-full rounded bg-white/10">
          <div data-field="practice-progress-bar" className={'h-1 rounded ' + (progress >= 0.85 ? 'bg-amber-400' : 'bg-[var(--theme-accent,#4f46e5)]')} style={{ width: `${progress * 100}%` }} />
        </div>
        {bannerShown ? (
          <div className="flex items-center justify-between rounded bg-amber-400/20 px-2 py-1 text-xs">
            {tr('practice_research_failed')}
            <button type="button" aria-label={tr('practice_close')} onClick={() => setBannerShown(false)}>×</button>
          </div>
        ) : null}
        <div className="min-h-40 flex-1" />
        {s.subtitle ? (
          <p key={s.transcript.filter((x) => x.role === 'assistant').length} data-field="practice-subtitle" className="rounded-2xl bg-white/10 px-3 py-2">
            {s.subtitle}
          </p>
        ) : null}
        {position.previous ? (
          <details open={previousOpen} onToggle={(e) => setPreviousOpen((e.target as HTMLDetailsElement).open)}>
            <summary className="text-xs">{tr('practice_previous')}</summary>
            <p className="text-sm">{position.previous}</p>
            <button type="button" className={button} onClick={() => voice.reask(position.previous!)}>{tr('practice_reask')}</button>
          </details>
        ) : null}
        {(s.userLive || s.phase === 'thinking') && s.userText ? (
          <p data-field="practice-caption" className="text-sm text-[var(--theme-text-secondary)]">{captionTail(s.userText)}</p>
        ) : null}
        <div className="mt-auto flex items-center gap-2">
          <span data-field="practice-mic-level" data-open={micOpen} className="inline-block h-3 rounded-full bg-emerald-400" style={{ width: micOpen ? 12 + voice.micLevel * 40 : 6 }} />
          <span data-field="practice-status" className="text-xs">{tr(status)}</span>
          {answerMs > 0 ? <span className={'text-xs ' + (answerMs >= 20_000 ? 'text-amber-400' : '')}>{clock(answerMs)}</span> : null}
          <span className="flex-1" />
          <button type="button" data-action="practice-pause" className={button} onClick={() => voice.togglePause()}>
            {tr(voice.paused ? 'practice_resume' : 'practice_pause')}
          </button>
          <button type="button" data-action="practice-finish" className={primary} onClick={() => voice.stop('user')}>
            {tr('finish')}
          </button>
        </div>
      </div>
    );
  } else if (voice.connection === 'ended' && activeBrief) {
    body = (
      <PracticeReviewView
        key={voice.startedAt ?? 0}
        transcript={voice.state.transcript}
        brief={{
          kind: activeBrief.kind,
          language: activeBrief.language,
          target: activeBrief.target,
          context: activeBrief.context,
          documents: activeBrief.documents,
          companyBrief: activeBrief.companyBrief,
          isRetry: activeBrief.focusQuestion !== undefined,
        }}
        tr={tr}
        onRetryQuestion={(question) => {
          const base: PracticeBrief = { ...activeBrief };
          delete base.focusQuestion;
          void start({ question, brief: base });
        }}
        onRestart={() => {
          voice.reset();
          setStep(1);
        }}
      />
    );
  } else {
    body = null;
  }

  // The head stays behind every stage: centred in session, aside and dimmed around it.
  return (
    <div data-view="practice" className="glass-card relative flex h-full w-full flex-col overflow-hidden rounded-2xl text-[var(--theme-text)]">
      <div className="pointer-events-none absolute inset-0 [&_button]:pointer-events-auto">{avatar}</div>
      <div className="relative flex h-full flex-col overflow-auto">
        {header}
        <div className="flex-1">{body}</div>
      </div>
    </div>
  );
}

export default PracticeWindow;
