// The derived list on each search keystroke over 2,000 notes with 20 KB
// transcripts and 5 KB of content. Goal: at most 16 ms median once the first
// keystroke has lower-cased the fields (they stay cached per note version).

import { bench, describe } from 'vitest';
import { deriveNotes } from './derivedList';
import { DEFAULT_FILTERS, type Note } from './types';

const words = ['budget', 'review', 'roadmap', 'Hiring', 'launch', 'Customer', 'metrics', 'retro', 'design', 'sprint'];
function text(seed: number, size: number): string {
  let out = '';
  let i = seed;
  while (out.length < size) {
    out += (words[i % words.length] as string) + ' ';
    i = (i * 7 + 3) % 1009;
  }
  return out;
}

const notes: Note[] = Array.from({ length: 2000 }, (_, i) => ({
  id: 'n' + i,
  title: 'Meeting ' + i + ' ' + (words[i % words.length] as string),
  content: '<p>' + text(i, 5 * 1024) + '</p>',
  tags: 'work,' + (words[(i + 3) % words.length] as string),
  noteType: i % 2 ? 'automatic' : 'manual',
  status: 'ready',
  transcript: 'USER: ' + text(i + 1, 20 * 1024),
  duration: 600,
  createdAt: 1_700_000_000_000 + i,
  updatedAt: 1_700_000_000_000 + i,
  favorite: false,
  archived: false,
  color: null,
  typeLabel: null,
  folderId: null,
  qa: null,
}));

const query = 'quarterly zebra';
// The first keystroke fills the cache.
deriveNotes(notes, { ...DEFAULT_FILTERS, q: query.slice(0, 1) });
let at = 1;

describe('derived list per keystroke, 2,000 notes', () => {
  bench('search keystroke after the first', () => {
    at = (at % query.length) + 1;
    deriveNotes(notes, { ...DEFAULT_FILTERS, q: query.slice(0, at) });
  });
  bench('title sort of the whole list', () => {
    deriveNotes(notes, { ...DEFAULT_FILTERS, sortBy: 'title', order: 'asc' });
  });
});
