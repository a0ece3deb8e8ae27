// The notes, folders and tags services of the Notes window and its editor.

import { invoke, listen, type UnlistenFn } from '../ipc';

export type { UnlistenFn };
import type { Folder, Note, NoteFields } from './noteRecords';

export interface SummaryPreview {
  title: string;
  content: string;
}

const onEvent =
  <T>(event: string) =>
  (callback: (payload: T) => void): Promise<UnlistenFn> =>
    listen<T>(event, (e) => callback(e.payload));

export const NotesService = {
  getNotes: () => invoke<Note[]>('get_notes'),
  createNote: (
    title: string,
    content: string,
    tags?: string | null,
    noteType?: string | null,
    status?: string | null,
    transcript?: string | null,
    duration?: number | null,
  ) => {
    const args: Record<string, unknown> = { title, content };
    if (tags != null) args.tags = tags;
    if (noteType != null) args.noteType = noteType;
    if (status != null) args.status = status;
    if (transcript != null) args.transcript = transcript;
    if (duration != null) args.duration = duration;
    return invoke<Note>('create_note', args);
  },
  updateNote: (id: string, fields: Record<string, unknown>) => invoke<Note>('update_note', { id, ...fields }),
  deleteNote: (id: string) => invoke<null>('delete_note', { id }),
  searchNotes: (query: string) => invoke<Note[]>('search_notes', { query }),
  filterNotes: (noteType?: string | null, status?: string | null) =>
    invoke<Note[]>('filter_notes', { noteType: noteType ?? null, status: status ?? null }),
  getAutomaticNotes: () => invoke<Note[]>('get_automatic_notes'),
  getManualNotes: () => invoke<Note[]>('get_manual_notes'),
  clearAllNotes: () => invoke<null>('clear_all_notes'),
  /** The number of automatic notes deleted; below 1 day nothing is deleted. */
  cleanupOldNotes: (autoDeleteDays: number) => invoke<number>('cleanup_old_notes', { autoDeleteDays }),
  generateNoteFromTranscript: (args: Record<string, unknown>) => invoke<Note>('generate_note_from_transcript', args),
  previewSummary: (id: string, token: string, instruction?: string) => {
    const args: Record<string, unknown> = { id, token };
    if (instruction) args.instruction = instruction;
    return invoke<SummaryPreview>('preview_note_summary', args);
  },
  onNoteCreated: onEvent<Note>('notes:created'),
  onNoteUpdated: onEvent<Note>('notes:updated'),
  onNoteDeleted: onEvent<unknown>('notes:deleted'),
  onNotesCleared: onEvent<unknown>('notes:cleared'),
  onNotesCleanup: onEvent<unknown>('notes:cleanup'),
};

// Fields for which a null means "leave unchanged" rather than a value.
const NULL_MEANS_ABSENT = new Set(['tags', 'transcript', 'duration', 'color', 'typeLabel', 'folderId']);

export function updateArgs(fields: NoteFields): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined) continue;
    if (value === null && NULL_MEANS_ABSENT.has(key)) continue;
    args[key] = value;
  }
  return args;
}

export const NotesManager = {
  async getNote(id: string): Promise<Note | null> {
    const notes = await NotesService.getNotes();
    return notes.find((n) => n.id === id) ?? null;
  },
  getAllNotes: () => NotesService.getNotes(),
  createManualNote: (title: string, content: string, tags: string[] = []) =>
    NotesService.createNote(title, content, tags.length > 0 ? tags.join(',') : null, 'manual', 'ready'),
  updateNote: (id: string, fields: NoteFields) => NotesService.updateNote(id, updateArgs(fields)),
};

export const FoldersService = {
  listFolders: () => invoke<Folder[]>('list_folders'),
  createFolder: (name: string) => invoke<Folder>('create_folder', { name }),
  renameFolder: (id: string, name: string) => invoke<Folder>('rename_folder', { id, name }),
  deleteFolder: (id: string) => invoke<null>('delete_folder', { id }),
  onFolderCreated: onEvent<Folder>('folders:created'),
  onFolderUpdated: onEvent<Folder>('folders:updated'),
  onFolderDeleted: onEvent<{ id?: string } | string>('folders:deleted'),
};
