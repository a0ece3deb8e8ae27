import { beforeEach, describe, expect, it } from 'vitest';
import {
  addHistory,
  deliveryStats,
  escapeHtml,
  fitSetup,
  fitTurns,
  HISTORY_KEY,
  loadHistory,
  previousSession,
  prepSheetHtml,
  reviewHtml,
  reviewTranscript,
  type PracticeHistoryEntry,
} from './practiceLogic';
import { utf8Length } from './instructions';
import type { TranscriptTurn } from './voiceReducer';

const label = (key: string) => key;
const answer = (ms: number, words: number): TranscriptTurn => ({ role: 'user', text: Array(words).fill('w').join(' '), ms });

describe('delivery statistics', () => {
  it.each<[string, TranscriptTurn[], string, number | null, string[]]>([
    ['a 95 s average is long', [answer(95_000, 150)], 'en', 95, ['long']],
    ['a 10 s average is short, and too little speech has no pace', [answer(10_000, 20)], 'en', null, ['short']],
    ['200 words per minute is fast', [answer(30_000, 100)], 'en', 200, ['fast']],
    ['Japanese has no pace and no "fast"', [answer(30_000, 100)], 'ja', null, []],
    ['answers under 20 s together have no pace', [answer(15_000, 100)], 'en', null, []],
  ])('%s', (_name, turns, language, wpm, hints) => {
    const stats = deliveryStats(turns, language)!;
    expect(stats.wordsPerMinute).toBe(wpm);
    expect(stats.hints).toEqual(hints);
  });

  it('counts only user turns with a duration', () => {
    expect(deliveryStats([{ role: 'assistant', text: 'Q' }, { role: 'user', text: 'A' }], 'en')).toBeNull();
    const stats = deliveryStats([answer(30_000, 60), { role: 'user', text: 'x' }, answer(60_000, 120)], 'en')!;
    expect(stats).toMatchObject({ answers: 2, totalMs: 90_000, averageMs: 45_000, longestMs: 60_000, shortestMs: 30_000, wordsPerMinute: 120 });
  });
});

describe('history', () => {
  beforeEach(() => localStorage.clear());
  const entry = (n: number, answers = 3): PracticeHistoryEntry => ({
    id: String(n),
    at: n,
    kind: 'interview',
    target: 't',
    language: 'en',
    answers,
    averageMs: 1000,
    wordsPerMinute: null,
    gaps: [],
    priorities: ['p'],
  });

  it.each([
    ['not JSON', '{'],
    ['not an array', '{"a":1}'],
  ])('a stored value that is %s loads as empty and is replaced', (_name, raw) => {
    localStorage.setItem(HISTORY_KEY, raw);
    expect(loadHistory()).toEqual([]);
    addHistory(entry(1));
    expect(loadHistory().map((e) => e.id)).toEqual(['1']);
  });

  it('drops entries of the wrong shape and keeps the 30 newest', () => {
    localStorage.setItem(HISTORY_KEY, JSON.stringify([entry(5), { id: 1 }, { ...entry(6), kind: 'date' }]));
    expect(loadHistory().map((e) => e.id)).toEqual(['5']);
    for (let i = 10; i < 41; i++) addHistory(entry(i));
    const stored = loadHistory();
    expect(stored).toHaveLength(30);
    expect(stored[0]!.id).toBe('40');
    expect(stored.at(-1)!.id).toBe('11');
  });

  it('compares only with sessions of 3 answers or more', () => {
    const history = [entry(3, 2), { ...entry(2), language: 'fr' }, entry(1)];
    expect(previousSession(history, 'interview', 'en')?.id).toBe('1');
    expect(previousSession([entry(3, 2)], 'interview', 'en')).toBeNull();
  });
});

describe('notes', () => {
  it('escapes every text of the saved notes', () => {
    expect(escapeHtml(`<a href="x">Tom & Jerry's</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;');
    const brief = prepSheetHtml(
      { overview: 'A < B', likelyQuestions: ['Why "us"?'], questionsToAsk: [], stories: [{ title: 'R&D', pitch: "it's <b>" }], watchOuts: ['&'] },
      label,
    );
    expect(brief).toBe(
      '<h2>practice_prep_overview</h2><p>A &lt; B</p><h2>practice_prep_likely</h2><ul><li>Why &quot;us&quot;?</li></ul>' +
        '<h2>practice_prep_stories</h2><ul><li><strong>R&amp;D</strong> — it&#39;s &lt;b&gt;</li></ul><h2>practice_prep_watch</h2><ul><li>&amp;</li></ul>',
    );
    const review = reviewHtml(
      { summary: 'x<y', strengths: ['&'], gaps: [], priorities: [], questions: [{ question: 'Q<', note: 'n', retry: true }], followUp: '' },
      null,
      label,
    );
    expect(review).toBe(
      '<p>x&lt;y</p><h2>practice_strengths</h2><ul><li>&amp;</li></ul><h2>practice_questions</h2><ul><li><strong>Q&lt;</strong> — n <em>(practice_worth_replay)</em></li></ul>',
    );
    expect(reviewTranscript([{ role: 'assistant', text: ' Hi ' }, { role: 'user', text: ' ' }, { role: 'user', text: 'Yes' }])).toBe('Vorn: Hi\n\nYou: Yes');
  });
});

describe('fitting to the native limits', () => {
  const cjk = (n: number) => '語'.repeat(n);
  it('cuts 3-byte text at each limit between characters', () => {
    const fitted = fitSetup({ kind: 'interview', language: 'ja', target: cjk(1_000), context: cjk(4_000), documents: cjk(12_000), companyBrief: cjk(7_000) });
    expect(utf8Length(fitted.target)).toBe(999);
    expect(utf8Length(fitted.context!)).toBe(7_998);
    expect(utf8Length(fitted.documents!)).toBe(19_998);
    expect(utf8Length(fitted.companyBrief!)).toBe(7_998);
    expect(fitted.target).toBe(cjk(333));
  });

  it('keeps the latest turns within 80 turns and 80,000 bytes, each within 8,000 bytes', () => {
    const many = Array.from({ length: 100 }, (_, i) => ({ role: (i % 2 ? 'user' : 'assistant') as 'user' | 'assistant', text: 'turn ' + i }));
    const kept = fitTurns(many);
    expect(kept).toHaveLength(80);
    expect(kept.at(-1)!.text).toBe('turn 99');
    const big = Array.from({ length: 20 }, () => ({ role: 'user' as const, text: cjk(8_000) }));
    const fitted = fitTurns(big);
    expect(fitted.every((t) => utf8Length(t.text) <= 8_000)).toBe(true);
    expect(fitted.reduce((n, t) => n + utf8Length(t.text), 0)).toBeLessThanOrEqual(80_000);
    expect(fitted).toHaveLength(10);
  });
});
