// The review's delivery statistics, the progress history kept on this
// device, the notes' HTML, and the fitting of requests to the native byte
// limits.

import { headBytes, headUnits, utf8Length } from './instructions';
import type { PracticeKind, PracticeReview, PrepSheet, ReviewTurn, SetupRequest } from '../../shell/services/practice';
import type { TranscriptTurn } from './voiceReducer';

export type { PracticeReview, PrepSheet, SetupRequest };

export type Hint = 'long' | 'short' | 'fast';

export interface DeliveryStats {
  answers: number;
  totalMs: number;
  averageMs: number;
  longestMs: number;
  shortestMs: number;
  wordsPerMinute: number | null;
  hints: Hint[];
}

export function deliveryStats(transcript: TranscriptTurn[], language: string): DeliveryStats | null {
  const timed = transcript.filter((turn) => turn.role === 'user' && typeof turn.ms === 'number' && turn.ms > 0);
  if (timed.length === 0) return null;
  const durations = timed.map((turn) => turn.ms!);
  const totalMs = durations.reduce((a, b) => a + b, 0);
  const averageMs = totalMs / timed.length;
  let wordsPerMinute: number | null = null;
  if (language !== 'ja' && language !== 'zh' && totalMs >= 20_000) {
    const words = timed.reduce((sum, turn) => sum + turn.text.trim().split(/\s+/).filter(Boolean).length, 0);
    wordsPerMinute = Math.round(words / (totalMs / 60_000));
  }
  const hints: Hint[] = [];
  if (averageMs > 90_000) hints.push('long');
  if (averageMs < 12_000) hints.push('short');
  if (wordsPerMinute !== null && wordsPerMinute > 180) hints.push('fast');
  return {
    answers: timed.length,
    totalMs,
    averageMs,
    longestMs: Math.max(...durations),
    shortestMs: Math.min(...durations),
    wordsPerMinute,
    hints,
  };
}

/** Minutes and two-digit seconds, after rounding to whole seconds. */
export function formatMs(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// ---- history ----

export const HISTORY_KEY = 'vorn.practice.history';
export const HISTORY_MAX = 30;

export interface PracticeHistoryEntry {
  id: string;
  at: number;
  kind: PracticeKind;
  target: string;
  language: string;
  answers: number;
  averageMs: number;
  wordsPerMinute: number | null;
  gaps: string[];
  priorities: string[];
}

function isEntry(value: unknown): value is PracticeHistoryEntry {
  if (typeof value !== 'object' || value === null) return false;
  const e = value as Record<string, unknown>;
  return (
    typeof e.id === 'string' &&
    typeof e.at === 'number' &&
    (e.kind === 'interview' || e.kind === 'meeting') &&
    typeof e.target === 'string' &&
    typeof e.answers === 'number' &&
    typeof e.averageMs === 'number' &&
    Array.isArray(e.gaps) &&
    Array.isArray(e.priorities)
  );
}

export function loadHistory(): PracticeHistoryEntry[] {
  try {
    const raw = localStorage.getItem(HISTORY_KEY);
    if (raw === null) return [];
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter(isEntry) : [];
  } catch {
    return [];
  }
}

export function listItems(items: readonly string[]): string[] {
  return items
    .map((item) => headUnits(String(item).trim(), 300))
    .filter((item) => item.length > 0)
    .slice(0, 5);
}

export function addHistory(entry: PracticeHistoryEntry): PracticeHistoryEntry[] {
  const next = [entry, ...loadHistory().filter((e) => e.id !== entry.id)]
    .sort((a, b) => b.at - a.at)
    .slice(0, HISTORY_MAX);
  try {
    localStorage.setItem(HISTORY_KEY, JSON.stringify(next));
  } catch {
    // The history is a convenience of this device.
  }
  return next;
}

export function clearHistory(): void {
  try {
    localStorage.removeItem(HISTORY_KEY);
  } catch {
    // Nothing to clear then.
  }
}

export const isComparable = (entry: PracticeHistoryEntry) => entry.answers >= 3;

export function previousSession(
  history: PracticeHistoryEntry[],
  kind: PracticeKind,
  language: string,
): PracticeHistoryEntry | null {
  return history.find((e) => e.kind === kind && e.language === language && isComparable(e)) ?? null;
}

export interface Trend {
  averageMs: number;
  wordsPerMinute: number | null;
}

export function trend(current: DeliveryStats, previous: PracticeHistoryEntry): Trend {
  return {
    averageMs: current.averageMs - previous.averageMs,
    wordsPerMinute:
      current.wordsPerMinute !== null && previous.wordsPerMinute !== null
        ? current.wordsPerMinute - previous.wordsPerMinute
        : null,
  };
}

// ---- notes ----

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}



type Label = (key: string) => string;

const list = (items: string[]) => '<ul>' + items.map((i) => '<li>' + escapeHtml(i) + '</li>').join('') + '</ul>';

export function prepSheetHtml(sheet: PrepSheet, label: Label): string {
  let html = '<h2>' + escapeHtml(label('practice_prep_overview')) + '</h2><p>' + escapeHtml(sheet.overview) + '</p>';
  const section = (key: string, items: string[]) => {
    if (items.length > 0) html += '<h2>' + escapeHtml(label(key)) + '</h2>' + list(items);
  };
  section('practice_prep_likely', sheet.likelyQuestions);
  section('practice_prep_ask', sheet.questionsToAsk);
  if (sheet.stories.length > 0) {
    html +=
      '<h2>' +
      escapeHtml(label('practice_prep_stories')) +
      '</h2><ul>' +
      sheet.stories.map((s) => '<li><strong>' + escapeHtml(s.title) + '</strong> — ' + escapeHtml(s.pitch) + '</li>').join('') +
      '</ul>';
  }
  section('practice_prep_watch', sheet.watchOuts);
  return html;
}

export function statsLine(stats: DeliveryStats, label: Label): string {
  const parts = [
    label('practice_stat_answers') + ': ' + stats.answers,
    label('practice_stat_average') + ': ' + formatMs(stats.averageMs),
    label('practice_stat_longest') + ': ' + formatMs(stats.longestMs),
  ];
  if (stats.wordsPerMinute !== null) {
    parts.push(label('practice_stat_pace') + ': ' + stats.wordsPerMinute + ' ' + label('practice_stat_wpm'));
  }
  return parts.join(' · ');
}

export function reviewHtml(review: PracticeReview, stats: DeliveryStats | null, label: Label): string {
  let html = '<p>' + escapeHtml(review.summary) + '</p>';
  if (stats) html += '<p><em>' + escapeHtml(statsLine(stats, label)) + '</em></p>';
  const section = (key: string, items: string[]) => {
    if (items.length > 0) html += '<h2>' + escapeHtml(label(key)) + '</h2>' + list(items);
  };
  section('practice_strengths', review.strengths);
  section('practice_gaps', review.gaps);
  section('practice_priorities', review.priorities);
  if (review.questions.length > 0) {
    html +=
      '<h2>' +
      escapeHtml(label('practice_questions')) +
      '</h2><ul>' +
      review.questions
        .map(
          (q) =>
            '<li><strong>' +
            escapeHtml(q.question) +
            '</strong> — ' +
            escapeHtml(q.note) +
            (q.retry ? ' <em>(' + escapeHtml(label('practice_worth_replay')) + ')</em>' : '') +
            '</li>',
        )
        .join('') +
      '</ul>';
  }
  return html;
}

export function reviewTranscript(turns: ReviewTurn[]): string {
  return turns
    .filter((turn) => turn.text.trim().length > 0)
    .map((turn) => (turn.role === 'user' ? 'You' : 'Vorn') + ': ' + turn.text.trim())
    .join('\n\n');
}

// ---- fitting to the native limits (bytes of UTF-8) ----

export const LIMITS = { target: 1_000, context: 8_000, documents: 20_000, companyBrief: 8_000, turn: 8_000, priorities: 1_200 };
export const REVIEW_MAX_TURNS = 80;
export const REVIEW_MAX_BYTES = 80_000;

const fit = (text: string | null, max: number): string | null => (text === null ? null : headBytes(text, max));


export function fitSetup(request: SetupRequest): SetupRequest {
  return {
    ...request,
    target: headBytes(request.target, LIMITS.target),
    context: fit(request.context, LIMITS.context),
    documents: fit(request.documents, LIMITS.documents),
    companyBrief: fit(request.companyBrief, LIMITS.companyBrief),
  };
}

/** The latest turns that fit 80 turns and 80,000 bytes, each at most 8,000 bytes. */
export function fitTurns(turns: ReviewTurn[]): ReviewTurn[] {
  const kept: ReviewTurn[] = [];
  let bytes = 0;
  for (let i = turns.length - 1; i >= 0 && kept.length < REVIEW_MAX_TURNS; i--) {
    const turn = turns[i]!;
    const text = headBytes(headUnits(turn.text, 8_000), LIMITS.turn);
    const size = utf8Length(text);
    if (bytes + size > REVIEW_MAX_BYTES) break;
    bytes += size;
    kept.unshift({ role: turn.role, text });
  }
  return kept;
}

/** Previous priorities: at most 5, each within 1,200 bytes. */
export function fitPriorities(items: string[] | null): string[] | null {
  if (items === null || items.length === 0) return null;
  const out = items.slice(0, 5).map((item) => headBytes(item, LIMITS.priorities)).filter((item) => item.trim());
  return out.length > 0 ? out : null;
}
