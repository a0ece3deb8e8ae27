// Whether the editor may change a note, and what the locked body says.

import { isAutomatic, type Note } from './types';

export function isEditable(note: Pick<Note, 'noteType' | 'status'>, applied: boolean): boolean {
  if (!isAutomatic(note)) return true;
  if (applied) return true;
  return note.status !== 'generating' && note.status !== 'error';
}

export const REGENERATE_MIN_TRANSCRIPT = 40;

export function canRegenerate(note: Pick<Note, 'noteType' | 'status' | 'transcript'>): boolean {
  return isAutomatic(note) && (note.transcript ?? '').trim().length >= REGENERATE_MIN_TRANSCRIPT && note.status !== 'generating';
}

/** The tag list after the type label changes from `previous` to `next` (ignoring case). */
export function retagForLabel(tags: string[], previous: string, next: string): string[] {
  let list = previous ? tags.filter((t) => t.toLowerCase() !== previous.toLowerCase()) : [...tags];
  if (next && !list.some((t) => t.toLowerCase() === next.toLowerCase())) list = [...list, next];
  return list;
}
