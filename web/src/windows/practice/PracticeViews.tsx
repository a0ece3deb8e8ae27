// The views around the spoken session: the preparation brief, the review with
// its delivery statistics, and the progress kept on this device.

import { useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { log } from '../../shell/frontendLog';
import type { PracticeKind } from './instructions';
import {
  addHistory,
  clearHistory,
  deliveryStats,
  fitPriorities,
  fitSetup,
  fitTurns,
  formatMs,
  listItems,
  loadHistory,
  prepSheetHtml,
  previousSession,
  reviewHtml,
  reviewTranscript,
  trend as trendOf,
  type PracticeHistoryEntry,
  type PracticeReview,
  type PrepSheet,
  type Trend,
} from './practiceLogic';
import { PracticeTabs } from './PracticeTabs';
import { PracticeService } from '../../shell/services/practice';
import { reviewTurns, hasAnswer, type TranscriptTurn } from './voiceReducer';

export type Tr = (key: string) => string;

const card = 'rounded-xl bg-[var(--theme-surface,rgba(255,255,255,0.06))] p-3';
const button = 'rounded-full px-3 py-1.5 text-sm bg-[var(--theme-surface,rgba(255,255,255,0.1))] disabled:opacity-50';
const primary = 'rounded-full px-3 py-1.5 text-sm bg-[var(--theme-accent,#4f46e5)] text-white disabled:opacity-50';

export type StepStatus = 'done' | 'running' | 'warned' | 'pending';

export function StepList({ steps }: { steps: { key: string; label: string; status: StepStatus; note?: string }[] }) {
  const mark = { done: '✓', running: '…', warned: '!', pending: '·' };
  return (
    <ul className="flex flex-col gap-1 text-sm">
      {steps.map((step) => (
        <li key={step.key} data-step={step.key} data-status={step.status} className={step.status === 'warned' ? 'text-amber-400' : ''}>
          <span aria-hidden="true">{mark[step.status]}</span> {step.label}
          {step.note ? <div className="text-xs">{step.note}</div> : null}
        </li>
      ))}
    </ul>
  );
}

function SaveButton({ save, tr }: { save: () => Promise<void>; tr: Tr }) {
  const [state, setState] = useState<'idle' | 'saving' | 'saved' | 'error'>('idle');
  return (
    <span className="inline-flex items-center gap-2">
      <button
        type="button"
        data-action="practice-save"
        className={button}
        disabled={state === 'saving' || state === 'saved'}
        onClick={async () => {
          setState('saving');
          try {
            await save();
            setState('saved');
          } catch (error) {
            log.error('practice note save failed', { error: String(error) });
            setState('error');
          }
        }}
      >
        {state === 'saved' ? tr('saved') : tr('save')}
      </button>
      {state === 'error' ? <span className="text-xs text-red-400">{tr('save_error')}</span> : null}
    </span>
  );
}

// ---- preparation brief ----

export interface PrepInputs {
  kind: PracticeKind;
  language: string;
  target: string;
  company: string;
  jobLink: string;
  context: string | null;
  documents: string | null;
}

export function PrepSheetView({
  inputs,
  tr,
  onBack,
  onStart,
  onReady,
}: {
  inputs: PrepInputs;
  tr: Tr;
  onBack: () => void;
  onStart: (research: string | null) => void;
  onReady: (ready: boolean) => void;
}) {
  const wanted = !!(inputs.company.trim() || inputs.jobLink.trim());
  const [run, setRun] = useState(0);
  const [state, setState] = useState<'working' | 'ready' | 'error'>('working');
  const [researching, setResearching] = useState(wanted);
  const [researchFailed, setResearchFailed] = useState(false);
  const [sheet, setSheet] = useState<PrepSheet | null>(null);
  const [research, setResearch] = useState<string | null>(null);
  const [tab, setTab] = useState('overview');

  useEffect(() => {
    let live = true;
    setState('working');
    setResearching(wanted);
    setResearchFailed(false);
    void (async () => {
      try {
        const token = await PracticeService.token();
        if (!token) throw new Error('practice_not_authenticated');
        let text: string | null = null;
        if (wanted) {
          try {
            text = (await PracticeService.research(inputs.company.trim(), inputs.target.trim(), inputs.jobLink.trim(), token))
              .contextText;
          } catch {
            if (live) setResearchFailed(true);
          }
          if (live) setResearching(false);
        }
        if (!live) return;
        const target = inputs.target.trim() || inputs.company.trim() || inputs.jobLink.trim();
        const result = await PracticeService.prepSheet(
          fitSetup({ kind: inputs.kind, language: inputs.language, target, context: inputs.context, documents: inputs.documents, companyBrief: text }),
          token,
        );
        if (!live) return;
        setResearch(text);
        setSheet(result);
        setState('ready');
        onReady(true);
        trackEvent('practice.prep_generated', { ok: true, hasCompany: text !== null });
      } catch (error) {
        if (!live) return;
        log.warn('practice prep sheet failed', { error: String(error) });
        setState('error');
        trackEvent('practice.prep_generated', { ok: false });
      }
    })();
    return () => {
      live = false;
      onReady(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [run]);

  if (state === 'working') {
    return (
      <div data-view="practice-prep" data-state="working" className="flex flex-col gap-3 p-4">
        <p>{tr('practice_gathering')}</p>
        <StepList
          steps={[
            ...(inputs.documents ? [{ key: 'docs', label: tr('practice_step_docs'), status: 'done' as const }] : []),
            ...(wanted
              ? [{ key: 'company', label: tr('practice_step_company'), status: (researching ? 'running' : researchFailed ? 'warned' : 'done') as StepStatus }]
              : []),
            { key: 'writing', label: tr('practice_prep_writing'), status: researching ? 'pending' : 'running' },
          ]}
        />
      </div>
    );
  }
  if (state === 'error' || !sheet) {
    return (
      <div data-view="practice-prep" data-state="error" className="flex flex-col gap-3 p-4">
        <p className="text-red-400">{tr('practice_prep_error')}</p>
        <div className="flex gap-2">
          <button type="button" className={button} onClick={onBack}>{tr('practice_prep_back')}</button>
          <button type="button" className={primary} onClick={() => setRun((n) => n + 1)}>{tr('practice_retry')}</button>
        </div>
      </div>
    );
  }
  const tabs = [
    { id: 'overview', label: tr('practice_prep_overview') },
    ...(sheet.likelyQuestions.length ? [{ id: 'likely', label: `${tr('practice_prep_likely')} (${sheet.likelyQuestions.length})` }] : []),
    ...(sheet.questionsToAsk.length ? [{ id: 'ask', label: `${tr('practice_prep_ask')} (${sheet.questionsToAsk.length})` }] : []),
    ...(sheet.stories.length ? [{ id: 'stories', label: `${tr('practice_prep_stories')} (${sheet.stories.length})` }] : []),
  ];
  const title = 'Your preparation brief — ' + (inputs.target.trim() || inputs.company.trim());
  return (
    <div data-view="practice-prep" data-state="ready" className="flex flex-col gap-3 p-4">
      <h2 className="text-base font-semibold">{tr('practice_prep_title')}</h2>
      {researchFailed ? <p className="text-xs text-amber-400">{tr('practice_research_failed')}</p> : null}
      <PracticeTabs tabs={tabs} value={tab} onChange={setTab} label={tr('practice_prep_title')} />
      <div className={card}>
        {tab === 'overview' ? (
          <>
            <p>{sheet.overview}</p>
            {sheet.watchOuts.length ? (
              <>
                <h3 className="mt-2 font-medium">{tr('practice_prep_watch')}</h3>
                <ul className="list-disc pl-5">{sheet.watchOuts.map((w, i) => <li key={i}>{w}</li>)}</ul>
              </>
            ) : null}
          </>
        ) : tab === 'likely' ? (
          <ul className="list-disc pl-5">{sheet.likelyQuestions.map((q, i) => <li key={i}>{q}</li>)}</ul>
        ) : tab === 'ask' ? (
          <ul className="list-disc pl-5">{sheet.questionsToAsk.map((q, i) => <li key={i}>{q}</li>)}</ul>
        ) : (
          <ul className="flex flex-col gap-2">{sheet.stories.map((s, i) => <li key={i}><strong>{s.title}</strong><div>{s.pitch}</div></li>)}</ul>
        )}
      </div>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={button} onClick={onBack}>{tr('practice_prep_back')}</button>
        <SaveButton
          tr={tr}
          save={async () => {
            await PracticeService.createNote({
              title,
              content: prepSheetHtml(sheet, tr),
              tags: JSON.stringify(['practice', 'prep', inputs.kind]),
              noteType: 'manual',
              status: 'ready',
            });
            trackEvent('practice.prep_saved');
          }}
        />
        <button type="button" data-action="practice-prep-start" className={primary} onClick={() => onStart(research)}>
          {tr('practice_prep_start')}
        </button>
      </div>
    </div>
  );
}

// ---- progress ----

export function PracticeProgressView({
  history,
  previous,
  trend,
  followUp,
  onClear,
  tr,
  language,
}: {
  history: PracticeHistoryEntry[];
  previous: PracticeHistoryEntry | null;
  trend: Trend | null;
  followUp: string | null;
  onClear: () => void;
  tr: Tr;
  language: string;
}) {
  return (
    <div data-view="practice-progress" className="flex flex-col gap-3">
      {!previous ? (
        <p>{history.length > 0 ? tr('practice_progress_none') : tr('practice_progress_first')}</p>
      ) : null}
      {previous && trend ? (
        <div className={card}>
          <h3 className="font-medium">{tr('practice_progress_vs_previous')}</h3>
          {trend.averageMs !== 0 ? (
            <p>
              {tr(trend.averageMs < 0 ? 'practice_progress_shorter' : 'practice_progress_longer')}: {formatMs(Math.abs(trend.averageMs))}
            </p>
          ) : null}
          {trend.wordsPerMinute ? (
            <p>
              {tr(trend.wordsPerMinute > 0 ? 'practice_progress_faster' : 'practice_progress_slower')}: {Math.abs(trend.wordsPerMinute)}{' '}
              {tr('practice_stat_wpm')}
            </p>
          ) : null}
        </div>
      ) : null}
      {previous && previous.priorities.length > 0 ? (
        <div className={card}>
          <h3 className="font-medium">{tr('practice_progress_priorities')}</h3>
          <ul className="list-disc pl-5">{previous.priorities.map((p, i) => <li key={i}>{p}</li>)}</ul>
          {followUp ? <p className="mt-1">{followUp}</p> : null}
        </div>
      ) : null}
      {history.length > 0 ? (
        <div className={card}>
          <h3 className="font-medium">{tr('practice_progress_history')}</h3>
          <ul className="flex flex-col gap-1 text-sm">
            {history.slice(0, 10).map((e) => (
              <li key={e.id} className="flex justify-between gap-2">
                <span>
                  {new Date(e.at).toLocaleDateString(language)} — {e.target}
                </span>
                <span>
                  {e.answers} · {formatMs(e.averageMs)}
                  {e.wordsPerMinute !== null ? ` · ${e.wordsPerMinute} ${tr('practice_stat_wpm')}` : ''}
                </span>
              </li>
            ))}
          </ul>
          <p className="mt-2 text-xs">{tr('practice_progress_local')}</p>
          <button type="button" className={button} onClick={onClear}>{tr('practice_progress_clear')}</button>
        </div>
      ) : null}
    </div>
  );
}

// ---- review ----

export interface ReviewContext {
  kind: PracticeKind;
  language: string;
  target: string;
  context: string;
  documents: string | null;
  companyBrief: string | null;
  isRetry: boolean;
}

export function PracticeReviewView({
  transcript,
  brief,
  tr,
  onRetryQuestion,
  onRestart,
}: {
  transcript: TranscriptTurn[];
  brief: ReviewContext;
  tr: Tr;
  onRetryQuestion: (question: string) => void;
  onRestart: () => void;
}) {
  const openedAt = useRef(Date.now());
  const stats = deliveryStats(transcript, brief.language);
  const turns = reviewTurns(transcript);
  const answered = hasAnswer(transcript);
  const [run, setRun] = useState(0);
  const [state, setState] = useState<'loading' | 'ready' | 'error' | 'empty'>(answered ? 'loading' : 'empty');
  const [review, setReview] = useState<PracticeReview | null>(null);
  const [history, setHistory] = useState<PracticeHistoryEntry[]>(() => loadHistory());
  const [previous] = useState<PracticeHistoryEntry | null>(() => previousSession(loadHistory(), brief.kind, brief.language));
  const [tab, setTab] = useState('summary');

  useEffect(() => {
    if (!answered) return;
    let live = true;
    setState('loading');
    void (async () => {
      try {
        const token = await PracticeService.token();
        if (!token) throw new Error('practice_not_authenticated');
        const setup = fitSetup({
          kind: brief.kind,
          language: brief.language,
          target: brief.target,
          context: brief.context.trim() ? brief.context : null,
          documents: brief.documents,
          companyBrief: brief.companyBrief,
        });
        const result = await PracticeService.review(
          { ...setup, turns: fitTurns(turns), previousPriorities: fitPriorities(previous?.priorities ?? null) },
          token,
        );
        if (!live) return;
        setReview(result);
        setState('ready');
        trackEvent('practice.review_generated', { ok: true });
        if (!brief.isRetry && stats) {
          setHistory(
            addHistory({
              id: String(openedAt.current),
              at: openedAt.current,
              kind: brief.kind,
              target: brief.target.trim().slice(0, 120),
              language: brief.language,
              answers: stats.answers,
              averageMs: Math.round(stats.averageMs),
              wordsPerMinute: stats.wordsPerMinute,
              gaps: listItems(result.gaps),
              priorities: listItems(result.priorities),
            }),
          );
        }
      } catch (error) {
        if (!live) return;
        log.warn('practice review failed', { error: String(error) });
        setState('error');
        trackEvent('practice.review_generated', { ok: false });
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [run]);

  const restart = (
    <button type="button" data-action="practice-restart" className={button} onClick={onRestart}>
      {tr('restart')}
    </button>
  );
  if (state === 'empty') {
    return (
      <div data-view="practice-review" data-state="empty" className="flex flex-col gap-3 p-4">
        <p>{tr('practice_review_empty')}</p>
        {restart}
      </div>
    );
  }
  if (state === 'loading') {
    return (
      <div data-view="practice-review" data-state="loading" className="p-4">
        <p>{tr('practice_review_loading')}</p>
      </div>
    );
  }
  if (state === 'error' || !review) {
    return (
      <div data-view="practice-review" data-state="error" className="flex flex-col gap-3 p-4">
        <p className="text-red-400">{tr('practice_review_error')}</p>
        <div className="flex gap-2">
          <button type="button" className={primary} onClick={() => setRun((n) => n + 1)}>{tr('practice_retry')}</button>
          {restart}
        </div>
      </div>
    );
  }
  const tabs = [
    { id: 'summary', label: tr('practice_tab_summary') },
    { id: 'feedback', label: tr('practice_tab_feedback') },
    { id: 'questions', label: tr('practice_questions') },
    ...(brief.isRetry ? [] : [{ id: 'progress', label: tr('practice_tab_progress') }]),
    { id: 'transcript', label: tr('practice_transcript') },
  ];
  const section = (key: string, items: string[]) => (
    <div className={card}>
      <h3 className="font-medium">{tr(key)}</h3>
      <ul className="list-disc pl-5">{items.map((item, i) => <li key={i}>{item}</li>)}</ul>
    </div>
  );
  return (
    <div data-view="practice-review" data-state="ready" className="flex flex-col gap-3 p-4">
      <h2 className="text-base font-semibold">{tr('review')}</h2>
      <PracticeTabs tabs={tabs} value={tab} onChange={setTab} label={tr('review')} />
      {tab === 'summary' ? (
        <div className="flex flex-col gap-2">
          {stats ? (
            <div className={card} data-field="practice-stats">
              <h3 className="font-medium">{tr('practice_stats_title')}</h3>
              <div className="grid grid-cols-4 gap-2 text-sm">
                <div>{tr('practice_stat_answers')}<div>{stats.answers}</div></div>
                <div>{tr('practice_stat_average')}<div>{formatMs(stats.averageMs)}</div></div>
                <div>{tr('practice_stat_longest')}<div>{formatMs(stats.longestMs)}</div></div>
                <div>
                  {tr('practice_stat_pace')}
                  <div>{stats.wordsPerMinute !== null ? `${stats.wordsPerMinute} ${tr('practice_stat_wpm')}` : '—'}</div>
                </div>
              </div>
              {stats.hints.map((hint) => (
                <p key={hint} data-hint={hint} className="text-xs text-amber-400">{tr('practice_hint_' + hint)}</p>
              ))}
            </div>
          ) : null}
          <p data-field="practice-summary">{review.summary}</p>
        </div>
      ) : tab === 'feedback' ? (
        <div className="grid grid-cols-3 gap-2">
          {section('practice_strengths', review.strengths)}
          {section('practice_gaps', review.gaps)}
          {section('practice_priorities', review.priorities)}
        </div>
      ) : tab === 'questions' ? (
        <div className="flex flex-col gap-2">
          {review.questions.map((q, i) => (
            <div key={i} className={card}>
              <strong>{q.question}</strong>
              <p>{q.note}</p>
              <button
                type="button"
                className={q.retry ? primary : button}
                title={q.retry ? tr('practice_worth_replay') : undefined}
                onClick={() => onRetryQuestion(q.question)}
              >
                {tr('retry_question')}
              </button>
            </div>
          ))}
        </div>
      ) : tab === 'progress' ? (
        <PracticeProgressView
          history={history}
          previous={previous}
          trend={previous && stats ? trendOf(stats, previous) : null}
          followUp={review.followUp || null}
          onClear={() => {
            clearHistory();
            setHistory([]);
          }}
          tr={tr}
          language={brief.language}
        />
      ) : (
        <div className="flex flex-col gap-2">
          {turns.map((turn, i) => (
            <div key={i}>
              <div className="text-xs font-medium">{turn.role === 'user' ? tr('you') : 'Vorn'}</div>
              <p>{turn.text}</p>
            </div>
          ))}
        </div>
      )}
      <div className="flex flex-wrap gap-2">
        <SaveButton
          tr={tr}
          save={async () => {
            await PracticeService.createNote({
              title: 'Practice — ' + brief.target,
              content: reviewHtml(review, stats, tr),
              tags: JSON.stringify(['practice', brief.kind]),
              noteType: 'manual',
              status: 'ready',
              transcript: reviewTranscript(turns),
            });
            trackEvent('practice.review_saved');
          }}
        />
        {restart}
      </div>
    </div>
  );
}
