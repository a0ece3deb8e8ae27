// Texts and documents of the export menu.

import { exportDate } from './format';
import { sanitizeNoteHtml } from './sanitize';

export interface ExportableNote {
  title: string;
  content: string;
  transcript: string | null;
  duration: number | null;
  createdAt: number;
}

export const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

const hasDuration = (n: ExportableNote) => typeof n.duration === 'number' && n.duration > 0;
const body = (n: ExportableNote) => (n.content ? n.content : (n.transcript ?? ''));

export function noteMarkdown(note: ExportableNote): string {
  const lines = ['# ' + note.title, '', '**Date:** ' + exportDate(note.createdAt) + '  '];
  if (hasDuration(note)) lines.push('**Duration:** ' + note.duration + 's');
  lines.push('', '---', '', body(note));
  return lines.join('\n');
}

export function noteMailto(note: ExportableNote): string {
  const lines = ['Title: ' + note.title, 'Date: ' + exportDate(note.createdAt)];
  if (hasDuration(note)) lines.push('Duration: ' + note.duration + 's');
  lines.push('', body(note));
  return (
    'mailto:?subject=' + encodeURIComponent('Note: ' + note.title) + '&body=' + encodeURIComponent(lines.join('\n'))
  );
}

/** The printable document: escaped title, sanitised content (or the escaped transcript). */
export function notePrintDocument(note: ExportableNote): string {
  const title = escapeHtml(note.title);
  let meta = escapeHtml(exportDate(note.createdAt));
  if (hasDuration(note)) meta += ' · ' + Math.round((note.duration as number) / 60) + ' min';
  const content = note.content
    ? sanitizeNoteHtml(note.content)
    : '<p style="white-space: pre-wrap">' + escapeHtml(note.transcript ?? '') + '</p>';
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8"><title>' + title + '</title></head>' +
    '<body style="padding: 32px; font-family: system-ui, sans-serif; color: #1a1a1a">' +
    '<h1 style="font-size: 20px">' + title + '</h1>' +
    '<div style="color: #666; font-size: 12px">' + meta + '</div>' +
    content +
    '</body></html>'
  );
}

export const PRINT_DELAY_MS = 150;
export const PRINT_FRAME_LIFETIME_MS = 60_000;

/**
 * Writes the document into a hidden, script-less frame and prints that frame
 * after 150 ms; the frame goes after printing, or after 60 s at the latest.
 * While it prints, the page takes the document's title.
 */
export function printNoteDocument(html: string, doc: Document = document): Promise<void> {
  return new Promise((resolve, reject) => {
    const frame = doc.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-modals allow-same-origin');
    frame.setAttribute('aria-hidden', 'true');
    frame.setAttribute('data-print-frame', '');
    frame.style.cssText = 'position: fixed; width: 0; height: 0; border: 0; right: 0; bottom: 0; visibility: hidden';
    frame.src = 'about:blank';
    doc.body.appendChild(frame);
    let removed = false;
    const remove = () => {
      if (removed) return;
      removed = true;
      frame.remove();
    };
    const lifetime = setTimeout(remove, PRINT_FRAME_LIFETIME_MS);
    try {
      const target = frame.contentWindow;
      const frameDoc = frame.contentDocument ?? target?.document;
      if (!target || !frameDoc) throw new Error('print frame unavailable');
      frameDoc.open();
      frameDoc.write(html);
      frameDoc.close();
      target.addEventListener('afterprint', () => {
        clearTimeout(lifetime);
        remove();
      });
      setTimeout(() => {
        // The print dialog names its file after the window's own title, so the
        // window carries the printed document's title while the dialog is open.
        const ownTitle = doc.title;
        if (frameDoc.title) doc.title = frameDoc.title;
        try {
          target.focus();
          target.print();
          doc.title = ownTitle;
          resolve();
        } catch (error) {
          doc.title = ownTitle;
          clearTimeout(lifetime);
          remove();
          reject(error instanceof Error ? error : new Error(String(error)));
        }
      }, PRINT_DELAY_MS);
    } catch (error) {
      clearTimeout(lifetime);
      remove();
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}
