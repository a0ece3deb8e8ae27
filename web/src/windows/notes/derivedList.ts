// The list the grid shows: folder or tab and view, tag, status, search, sort.

import { tagList, type Note, type NotesFilters } from './types';

interface Lowered {
  updatedAt: number;
  title: string;
  haystack: string;
  tags: string[];
}

// Lower-cased fields per note object; a changed note comes back as a new
// object (or a new updatedAt), so a search keystroke lower-cases only once.
const lowered = new WeakMap<Note, Lowered>();

function lowerOf(note: Note): Lowered {
  const cached = lowered.get(note);
  if (cached && cached.updatedAt === note.updatedAt) return cached;
  const title = note.title.toLowerCase();
  const fresh: Lowered = {
    updatedAt: note.updatedAt,
    title,
    haystack: [title, (note.transcript ?? '').toLowerCase(), note.content.toLowerCase(), (note.tags ?? '').toLowerCase()].join('\u0000'),
    tags: tagList(note.tags).map((t) => t.toLowerCase()),
  };
  lowered.set(note, fresh);
  return fresh;
}

const modifiedTime = (n: Note) => (n.updatedAt ? n.updatedAt : n.createdAt);

export function deriveNotes(notes: readonly Note[], filters: NotesFilters): Note[] {
  let list = notes.filter((note) => {
    if (filters.folderId !== null) return note.folderId === filters.folderId;
    if (filters.tab === 'auto' && note.noteType !== 'automatic') return false;
    if (filters.tab === 'manual' && note.noteType !== 'manual') return false;
    if (filters.view === 'archived') return note.archived;
    if (note.archived) return false;
    return filters.view !== 'favorites' || note.favorite;
  });
  if (filters.tag !== null) {
    const tag = filters.tag.toLowerCase();
    list = list.filter((n) => lowerOf(n).tags.includes(tag));
  }
  if (filters.status !== 'all') list = list.filter((n) => n.status === filters.status);
  if (filters.q !== '') {
    const q = filters.q.toLowerCase();
    list = list.filter((n) => lowerOf(n).haystack.includes(q));
  }
  const sign = filters.order === 'asc' ? 1 : -1;
  const keyed = list.map((note, index) => ({ note, index }));
  keyed.sort((a, b) => {
    let c: number;
    if (filters.sortBy === 'title') {
      const ta = lowerOf(a.note).title;
      const tb = lowerOf(b.note).title;
      c = ta < tb ? -1 : ta > tb ? 1 : 0;
    } else if (filters.sortBy === 'modified') {
      c = modifiedTime(a.note) - modifiedTime(b.note);
    } else {
      c = a.note.createdAt - b.note.createdAt;
    }
    return c * sign || a.index - b.index;
  });
  return keyed.map((k) => k.note);
}

export interface TagInUse {
  id: string;
  name: string;
  color: string;
  count: number;
}

/** The tags the loaded notes use, once per note, in order of first appearance. */
export function tagsInUse(
  notes: readonly Note[],
  records: readonly { id: string; name: string; color: string }[],
  colorOf: (name: string) => string,
): TagInUse[] {
  const byName = new Map<string, TagInUse>();
  for (const note of notes) {
    const seen = new Set<string>();
    for (const name of tagList(note.tags)) {
      const key = name.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      const entry = byName.get(key);
      if (entry) {
        entry.count += 1;
        continue;
      }
      const record = records.find((r) => r.name.toLowerCase() === key);
      byName.set(key, {
        id: record?.id ?? 'orphan:' + key,
        name: record?.name ?? name,
        color: record?.color ?? colorOf(name),
        count: 1,
      });
    }
  }
  return [...byName.values()];
}
