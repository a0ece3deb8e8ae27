// Markdown files into manual notes: GitHub-flavoured, no line-break
// conversion, sanitised before they are stored.

import { Marked } from 'marked';
import { log } from '../../shell/frontendLog';
import { sanitizeNoteHtml } from './sanitize';
import { NotesManager } from '../../shell/services/notes';
import type { Note } from './types';

const markdown = new Marked({ gfm: true, breaks: false, async: false });

export function markdownToHtml(text: string): string {
  return sanitizeNoteHtml(markdown.parse(text) as string);
}

/** The file name without a final ".md" (any case), or "Untitled Note". */
export function titleFromFileName(name: string): string {
  const title = name.replace(/\.md$/i, '');
  return title.length > 0 ? title : 'Untitled Note';
}

export function isValidMarkdownFile(file: Pick<File, 'name' | 'type'>): boolean {
  const dot = file.name.lastIndexOf('.');
  const extension = dot >= 0 ? file.name.slice(dot).toLowerCase() : '';
  return extension === '.md' || file.type === 'text/markdown';
}

export function readFileAsText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === 'string' ? reader.result : '';
      if (text === '') reject(new Error('Failed to read file'));
      else resolve(text);
    };
    reader.onerror = () => reject(new Error('File reading error'));
    reader.readAsText(file, 'utf-8');
  });
}

export interface ImportResult {
  notes: Note[];
  errors: Array<{ file: string; error: string }>;
}

export const MarkdownImporter = {
  getSupportedExtensions: () => ['.md'],
  isValidMarkdownFile,
  readFileAsText,
  importMarkdownContent: (name: string, text: string) =>
    NotesManager.createManualNote(titleFromFileName(name), markdownToHtml(text), []),
  async importMarkdownFile(file: File): Promise<Note> {
    const text = await readFileAsText(file);
    return MarkdownImporter.importMarkdownContent(file.name, text);
  },
  async importMultipleMarkdownFiles(files: File[]): Promise<ImportResult> {
    const result: ImportResult = { notes: [], errors: [] };
    for (const file of files) {
      try {
        result.notes.push(await MarkdownImporter.importMarkdownFile(file));
      } catch (error) {
        const text = error instanceof Error ? error.message : String(error);
        result.errors.push({ file: file.name, error: text });
        log.warn('Markdown import failed for a file', { error: text });
      }
    }
    return result;
  },
};
