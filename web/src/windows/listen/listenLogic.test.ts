import { beforeEach, describe, expect, it } from 'vitest';
import {
  answerParts,
  applySegment,
  conversationTitle,
  displayTranscript,
  emphasiseCues,
  followedRequest,
  mergeRequests,
  noteTranscript,
  visibleCues,
  type TranscriptMessage,
} from './listenLogic';
import type { ListenRequest, TranscriptSegment } from '../../shell/services/listenTypes';
import { shownRequest, useRequestStore } from './requestStore';

function req(id: string, fields: Partial<ListenRequest> = {}): ListenRequest {
  return {
    id,
    taskId: id,
    taskRevision: 1,
    question: `q ${id}`,
    answer: '',
    cues: [],
    suggestions: [],
    status: 'available',
    generationId: null,
    generationOrder: 0,
    translationLanguage: null,
    version: 1,
    priority: 1,
    ...fields,
  };
}

describe('request merge', () => {
  it.each([
    ['a lower version is ignored', [req('a', { version: 3, question: 'held' })], [req('a', { version: 2, question: 'old' })], ['held']],
    ['an equal version replaces', [req('a', { version: 3, question: 'held' })], [req('a', { version: 3, question: 'same' })], ['same']],
    ['a higher version replaces', [req('a', { version: 3 })], [req('a', { version: 4, question: 'new' })], ['new']],
    ['a new id goes last', [req('a', { question: 'first' })], [req('b', { question: 'second' })], ['first', 'second']],
  ])('%s', (_name, held, incoming, questions) => {
    expect(mergeRequests(held, incoming).map((r) => r.question)).toEqual(questions);
  });

  it('follows the generating request, else the one with the highest generation order', () => {
    const answered = [
      req('a', { generationId: 'g1', generationOrder: 1, status: 'answered' }),
      req('b', { generationId: 'g3', generationOrder: 3, status: 'incomplete' }),
      req('c', { generationOrder: 9 }),
    ];
    expect(followedRequest(answered)?.id).toBe('b');
    expect(followedRequest([...answered, req('d', { status: 'generating' })])?.id).toBe('d');
    expect(followedRequest([req('x')])).toBeNull();
  });
});

describe('request store', () => {
  beforeEach(() => useRequestStore.getState().resetForConnection());

  it('drops a fetched list that belongs to an earlier connection', () => {
    const store = useRequestStore.getState();
    const earlier = store.connection;
    const now = store.resetForConnection();
    expect(store.takeFetched(earlier, [req('stale')])).toBe(false);
    expect(useRequestStore.getState().requests).toEqual([]);
    expect(useRequestStore.getState().takeFetched(now, [req('fresh')])).toBe(true);
    expect(useRequestStore.getState().requests.map((r) => r.id)).toEqual(['fresh']);
  });

  it('leaves following mode on a choice and returns to it; a new connection follows again', () => {
    const store = useRequestStore.getState();
    store.merge([req('a', { generationId: 'g', generationOrder: 1 }), req('b', { status: 'generating' })]);
    expect(shownRequest(useRequestStore.getState())?.id).toBe('b');
    store.select('a');
    expect(shownRequest(useRequestStore.getState())?.id).toBe('a');
    store.follow();
    expect(shownRequest(useRequestStore.getState())?.id).toBe('b');
    store.select('a');
    store.setAnswerError('boom');
    store.resetForConnection();
    expect(useRequestStore.getState()).toMatchObject({ requests: [], following: true, selectedId: null, answerError: null });
  });
});

describe('translated answers', () => {
  it.each([
    [
      'plain markers',
      'ORIGINAL_QUESTION: Why?\nORIGINAL_ANSWER:\nBecause.\nTRANSLATED_QUESTION: Pourquoi ?\nTRANSLATED_ANSWER:\nParce que.',
      { question: 'Why?', translatedQuestion: 'Pourquoi ?', original: 'Because.', translated: 'Parce que.' },
    ],
    [
      'brackets, bold and any case',
      '[ORIGINAL_ANSWER]\nOne\n  **translated_answer**:\nUn',
      { question: 'asked', translatedQuestion: null, original: 'One', translated: 'Un' },
    ],
    [
      'bold inside brackets, colon inside the bold',
      '**[ORIGINAL_ANSWER:]**\nOne\n[**TRANSLATED_ANSWER**]\nUn',
      { question: 'asked', translatedQuestion: null, original: 'One', translated: 'Un' },
    ],
    [
      'missing ORIGINAL_ANSWER: the ORIGINAL section up to TRANSLATION',
      'ORIGINAL:\nHello there\nTRANSLATION:\nBonjour',
      { question: 'asked', translatedQuestion: null, original: 'Hello there', translated: 'Bonjour' },
    ],
    [
      'a marker in the middle of a line does not count',
      'ORIGINAL_ANSWER: see TRANSLATED_ANSWER below',
      { question: 'asked', translatedQuestion: null, original: 'see TRANSLATED_ANSWER below', translated: '' },
    ],
    [
      'an ANSWER section stands for its part',
      'ORIGINAL_ANSWER:\nContext first\nANSWER: The point\nTRANSLATED_ANSWER:\nANSWER:\nLe point',
      { question: 'asked', translatedQuestion: null, original: 'The point', translated: 'Le point' },
    ],
    ['no markers at all', 'just text', { question: 'asked', translatedQuestion: null, original: '', translated: '' }],
  ])('%s', (_name, answer, expected) => {
    expect(answerParts(answer, 'asked', true)).toEqual(expected);
  });

  it('without translation shows one part, with the ANSWER rule', () => {
    expect(answerParts('Intro\nANSWER: Yes', 'q', false)).toEqual({
      question: 'q',
      translatedQuestion: null,
      original: 'Yes',
      translated: null,
    });
    expect(answerParts('ORIGINAL_ANSWER: kept whole', 'q', false).original).toBe('ORIGINAL_ANSWER: kept whole');
  });
});

describe('transcript', () => {
  const seg = (itemId: string, text: string, isFinal: boolean, order: number, timestamp = 1_000): TranscriptSegment => ({
    text,
    isFinal,
    itemId,
    contentIndex: 0,
    order,
    timestamp,
  });
  const build = (segments: TranscriptSegment[], side: 'user' | 'remote' = 'user') =>
    segments.reduce<TranscriptMessage[]>((m, s) => applySegment(m, s, side), []);

  it('appends deltas, replaces with the final text, and ignores a delta after the final', () => {
    const messages = build([seg('a', 'Hel', false, 0), seg('a', 'lo', false, 0), seg('a', 'Hello.', true, 0), seg('a', ' late', false, 0)]);
    expect(messages).toEqual([{ key: 'a:0', text: 'Hello.', isFinal: true, side: 'user', order: 0, timestamp: 1_000 }]);
  });

  it('sorts by order, then key, and keeps the first side', () => {
    let m = build([seg('b', 'second', true, 1), seg('a', 'first', true, 0)]);
    m = applySegment(m, seg('c', 'x', false, 2), 'user');
    m = applySegment(m, seg('c', 'y', true, 2), 'remote');
    expect(m.map((x) => [x.key, x.side])).toEqual([
      ['a:0', 'user'],
      ['b:0', 'user'],
      ['c:0', 'user'],
    ]);
  });

  it.each([
    ['3,500 ms apart joins', 3_500, 1],
    ['3,501 ms apart stays apart', 3_501, 2],
  ])('with the system source, %s', (_name, gap, count) => {
    const m = build([seg('a', 'one', true, 0, 10_000), seg('b', 'two', true, 1, 10_000 + gap)], 'remote');
    expect(displayTranscript(m, true)).toHaveLength(count);
    expect(displayTranscript(m, false)).toHaveLength(1);
  });

  it('joins only final messages of one side', () => {
    const m = [
      ...build([seg('a', 'one', true, 0)]),
      ...build([seg('b', 'two', true, 1)], 'remote'),
      ...build([seg('c', 'three', true, 2)], 'remote'),
      ...build([seg('d', 'four', false, 3)], 'remote'),
    ];
    expect(displayTranscript(m, false).map((x) => x.text)).toEqual(['one', 'two three', 'four']);
  });

  it('writes the note lines from the final messages with text', () => {
    const m = [
      ...build([seg('a', ' Hello ', true, 0)]),
      ...build([seg('b', '   ', true, 1)]),
      ...build([seg('c', 'pending', false, 2)]),
      ...build([seg('d', 'Hi there', true, 3)], 'remote'),
    ];
    expect(noteTranscript(m)).toBe('USER: Hello\nREMOTE: Hi there');
  });
});

describe('cues', () => {
  it('shows at most five cues that are not blank and occur in the answer', () => {
    const answer = 'a b c d e f g';
    expect(visibleCues([' ', 'z', 'a', 'b', 'c', 'd', 'e', 'f'], answer)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it.each([
    ['a fitting cue in bold', 'We cut costs by thirty percent last year.', ['cut costs by thirty percent'], 'We **cut costs by thirty percent** last year.'],
    ['too short', 'Short cue here.', ['Short cue'], 'Short cue here.'],
    ['ends a sentence', 'It grew by ten percent. Then more.', ['It grew by ten percent.'], 'It grew by ten percent. Then more.'],
    ['holds a bracket', 'See the [linked] report today', ['the [linked] report'], 'See the [linked] report today'],
    [
      'more than fourteen words',
      'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen',
      ['one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen'],
      'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen',
    ],
    [
      'at most two',
      'alpha beta gamma, delta epsilon zeta, eta theta iota',
      ['alpha beta gamma', 'delta epsilon zeta', 'eta theta iota'],
      '**alpha beta gamma**, **delta epsilon zeta**, eta theta iota',
    ],
  ])('%s', (_name, answer, cues, expected) => {
    expect(emphasiseCues(answer, cues)).toBe(expected);
  });
});

describe('conversation title', () => {
  it('is the first question cut to 80 characters, never half a character', () => {
    expect(conversationTitle('  Why?  ')).toBe('Why?');
    const long = '😀'.repeat(100);
    expect(Array.from(conversationTitle(long))).toHaveLength(80);
  });
});
