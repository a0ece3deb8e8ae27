// The page's work on each "realtime:answer-chunk" and its request update: the
// merge into a session of 200 requests, the translated answer cut into its
// sections, and the cues found and emphasised (no paint). Goal: at most 2 ms
// median for a 24k UTF-16 answer.

import { bench, describe } from 'vitest';
import { answerParts, emphasiseCues, mergeRequests, visibleCues } from './listenLogic';
import type { ListenRequest } from '../../shell/services/listenTypes';

const sentence = 'We shipped the **migration** in two phases and cut latency by a third. ';

function answerOf(units: number): string {
  const half = Math.floor(units / 2);
  let original = 'ORIGINAL_ANSWER:\n';
  while (original.length < half) original += sentence;
  let translated = '\nTRANSLATED_ANSWER:\n';
  while (original.length + translated.length < units) translated += 'Nous avons livré la migration en deux phases. ';
  return (original + translated).slice(0, units);
}

function request(id: string, answer: string, version: number): ListenRequest {
  return {
    id,
    taskId: id,
    taskRevision: 1,
    question: `Question ${id}?`,
    answer,
    cues: ['cut latency by a third', 'shipped the migration in two phases', 'not in the answer at all'],
    suggestions: [],
    status: 'generating',
    generationId: `g-${id}`,
    generationOrder: 1,
    translationLanguage: 'fr',
    version,
    priority: 1,
  };
}

const held = Array.from({ length: 199 }, (_, i) => request(`r${i}`, sentence, 1));

for (const units of [1_000, 8_000, 24_000]) {
  const answer = answerOf(units);
  let version = 2;
  describe(`answer chunk at ${units} UTF-16 units`, () => {
    bench('merge, sections and cues', () => {
      const updated = request('live', answer, version++);
      const list = mergeRequests([...held, request('live', '', 1)], [updated]);
      const shown = list[list.length - 1] as ListenRequest;
      const parts = answerParts(shown.answer, shown.question, true);
      const cues = visibleCues(shown.cues, shown.answer);
      emphasiseCues(parts.original, cues);
      if (parts.translated) emphasiseCues(parts.translated, cues);
    });
  });
}
