import { afterEach, describe, expect, it, vi } from 'vitest';
import { notePrintDocument, PRINT_DELAY_MS, printNoteDocument } from './exportNote';

describe('printing a note', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.title = '';
    document.querySelectorAll('iframe[data-print-frame]').forEach((frame) => frame.remove());
  });

  it('gives the window the note title while the print dialog is open, then its own again', async () => {
    vi.useFakeTimers();
    document.title = 'Vorn';
    const titles: string[] = [];
    const html = notePrintDocument({ title: 'Q3 <plan>', content: '<p>x</p>', transcript: null, duration: null, createdAt: 0 });
    const printed = printNoteDocument(html);
    const frame = document.querySelector<HTMLIFrameElement>('iframe[data-print-frame]');
    vi.spyOn(frame!.contentWindow!, 'print').mockImplementation(() => titles.push(document.title));
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    await printed;
    expect(titles).toEqual(['Q3 <plan>']);
    expect(document.title).toBe('Vorn');
  });

  it('gives the window its own title back when printing fails', async () => {
    vi.useFakeTimers();
    document.title = 'Vorn';
    const printed = printNoteDocument(notePrintDocument({ title: 'T', content: '', transcript: 'x', duration: null, createdAt: 0 }));
    const frame = document.querySelector<HTMLIFrameElement>('iframe[data-print-frame]');
    vi.spyOn(frame!.contentWindow!, 'print').mockImplementation(() => {
      throw new Error('no printer');
    });
    const outcome = expect(printed).rejects.toThrow('no printer');
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    await outcome;
    expect(document.title).toBe('Vorn');
  });
});
