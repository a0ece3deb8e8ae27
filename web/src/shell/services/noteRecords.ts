// Records of the notes store as the commands return them.

import type { CommandArgs } from '../commands.generated';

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
