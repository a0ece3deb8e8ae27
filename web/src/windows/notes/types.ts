// Records of the notes store as the commands return them, and the window's filters.

import type { CommandArgs } from '../../shell/commands.generated';

export type NoteType = 'manual' | 'automatic';
export type NoteStatus = 'ready' | 'generating' | 'error' | string;

export interface Note {
  id: string;
  title: string;
  content: string;
  tags: string | null;
  noteType: NoteType | string;
  status: NoteStatus;
  transcript: string | null;
  duration: number | null;
  createdAt: number;
  updatedAt: number;
  favorite: boolean;
  archived: boolean;
  color: string | null;
  typeLabel: string | null;
  folderId: string | null;
  qa: string | null;
}

export interface Folder {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
}

/** Fields update_note takes; absent ones are left unchanged. */
/** The fields an update may change: the core's own `update_note` arguments. */
export type NoteFields = Omit<CommandArgs['update_note'], 'id'>;

export interface TagRecord {
  id: string;
  name: string;
  color: string;
  count: number;
  createdAt: number;
  lastUsed: number;
}

export type NotesTab = 'all' | 'auto' | 'manual';
export type StatusFilter = 'all' | 'ready' | 'generating' | 'error';
export type SortKey = 'date' | 'title' | 'modified';
export type SortOrder = 'asc' | 'desc';
export type NotesView = 'all' | 'favorites' | 'archived';

export interface NotesFilters {
  tab: NotesTab;
  q: string;
  tag: string | null;
  status: StatusFilter;
  sortBy: SortKey;
  order: SortOrder;
  view: NotesView;
  folderId: string | null;
}

export const DEFAULT_FILTERS: NotesFilters = {
  tab: 'all',
  q: '',
  tag: null,
  status: 'all',
  sortBy: 'date',
  order: 'desc',
  view: 'all',
  folderId: null,
};

/**
 * A note's tags text as a list. The Practice window stores a JSON array text
 * (["practice", "interview"]), the Notes window a "," list; both read back as
 * their names, each trimmed, empty ones dropped.
 */
export function tagList(tags: string | null | undefined): string[] {
  if (!tags) return [];
  return (jsonTagArray(tags) ?? tags.split(','))
    .map((t) => t.trim())
    .filter((t) => t.length > 0);
}

function jsonTagArray(tags: string): string[] | null {
  if (!tags.trimStart().startsWith('[')) return null;
  try {
    const value: unknown = JSON.parse(tags);
    return Array.isArray(value) && value.every((t) => typeof t === 'string') ? value : null;
  } catch {
    return null;
  }
}

export const isAutomatic = (note: Pick<Note, 'noteType'>) => note.noteType === 'automatic';
