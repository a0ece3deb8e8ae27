// Note records for the tests of the Notes window.

import type { Note } from './types';

let next = 0;

export function makeNote(fields: Partial<Note> = {}): Note {
  next += 1;
  return {
    id: fields.id ?? 'n' + next,
    title: 'Note ' + next,
    content: '',
    tags: null,
    noteType: 'manual',
    status: 'ready',
    transcript: null,
    duration: null,
    createdAt: 1_700_000_000_000 + next,
    updatedAt: 1_700_000_000_000 + next,
    favorite: false,
    archived: false,
    color: null,
    typeLabel: null,
    folderId: null,
    qa: null,
    ...fields,
  };
}
