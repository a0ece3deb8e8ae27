import { invoke } from '../ipc';

export const NotesService = {
  /** The number of automatic notes deleted; below 1 day nothing is deleted. */
  cleanupOldNotes: (autoDeleteDays: number) => invoke<number>('cleanup_old_notes', { autoDeleteDays }),
};
