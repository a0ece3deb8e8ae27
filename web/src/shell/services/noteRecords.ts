// Records of the notes store as the commands return them.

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
export interface NoteFields {
  title?: string;
  content?: string;
  tags?: string | null;
  status?: string;
  transcript?: string | null;
  duration?: number | null;
  favorite?: boolean;
  archived?: boolean;
  color?: string | null;
  typeLabel?: string | null;
  createdAt?: number;
  folderId?: string | null;
}

export interface TagRecord {
  id: string;
  name: string;
  color: string;
  count: number;
  createdAt: number;
  lastUsed: number;
}
