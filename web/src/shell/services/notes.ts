import { invokeCommand } from '../ipc';

export const NotesService = {
  /** The number of automatic notes deleted; below 1 day nothing is deleted. */
  cleanupOldNotes: (autoDeleteDays: number) => invokeCommand('cleanup_old_notes', { autoDeleteDays }),
};
