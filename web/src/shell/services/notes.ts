// The notes, folders and tags services of the Notes window and its editor.

import type { CommandArgs } from '../commands.generated';
import { invokeCommand, listen, type UnlistenFn } from '../ipc';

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
  getNotes: () => invokeCommand<Note[]>('get_notes'),
  createNote: (
    title: string,
    content: string,
    tags?: string | null,
    noteType?: string | null,
    status?: string | null,
    transcript?: string | null,
    duration?: number | null,
  ) => {
    const args: CommandArgs['create_note'] = { title, content };
    if (tags != null) args.tags = tags;
    if (noteType != null) args.noteType = noteType;
    if (status != null) args.status = status;
    if (transcript != null) args.transcript = transcript;
    if (duration != null) args.duration = duration;
    return invokeCommand<Note>('create_note', args);
  },
  updateNote: (id: string, fields: NoteFields) => invokeCommand<Note>('update_note', { id, ...fields }),
  deleteNote: (id: string) => invokeCommand('delete_note', { id }),
  searchNotes: (query: string) => invokeCommand<Note[]>('search_notes', { query }),
  filterNotes: (noteType?: string | null, status?: string | null) =>
    invokeCommand<Note[]>('filter_notes', { noteType: noteType ?? null, status: status ?? null }),
  getAutomaticNotes: () => invokeCommand<Note[]>('get_automatic_notes'),
  getManualNotes: () => invokeCommand<Note[]>('get_manual_notes'),
  clearAllNotes: () => invokeCommand('clear_all_notes'),
  /** The number of automatic notes deleted; below 1 day nothing is deleted. */
  cleanupOldNotes: (autoDeleteDays: number) => invokeCommand('cleanup_old_notes', { autoDeleteDays }),
  generateNoteFromTranscript: (args: CommandArgs['generate_note_from_transcript']) => invokeCommand<Note>('generate_note_from_transcript', args),
  previewSummary: (id: string, token: string, instruction?: string) => {
    const args: CommandArgs['preview_note_summary'] = { id, token };
    if (instruction) args.instruction = instruction;
    return invokeCommand<SummaryPreview>('preview_note_summary', args);
  },
  onNoteCreated: onEvent<Note>('notes:created'),
  onNoteUpdated: onEvent<Note>('notes:updated'),
  onNoteDeleted: onEvent<unknown>('notes:deleted'),
  onNotesCleared: onEvent<unknown>('notes:cleared'),
  onNotesCleanup: onEvent<unknown>('notes:cleanup'),
};

// Fields for which a null means "leave unchanged" rather than a value.
const NULL_MEANS_ABSENT = new Set(['tags', 'transcript', 'duration', 'color', 'typeLabel', 'folderId']);

export function updateArgs(fields: NoteFields): NoteFields {
  const args: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined) continue;
    if (value === null && NULL_MEANS_ABSENT.has(key)) continue;
    args[key] = value;
  }
  return args as NoteFields;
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
  listFolders: () => invokeCommand<Folder[]>('list_folders'),
  createFolder: (name: string) => invokeCommand<Folder>('create_folder', { name }),
  renameFolder: (id: string, name: string) => invokeCommand<Folder>('rename_folder', { id, name }),
  deleteFolder: (id: string) => invokeCommand('delete_folder', { id }),
  onFolderCreated: onEvent<Folder>('folders:created'),
  onFolderUpdated: onEvent<Folder>('folders:updated'),
  onFolderDeleted: onEvent<{ id?: string } | string>('folders:deleted'),
};
