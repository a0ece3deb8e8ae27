// The editor's export menu: copy text, copy as Markdown, mail, PDF.

import { useEffect, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { useI18n } from '../../i18n/useI18n';
import { AppInfoService } from '../../shell/services/appInfo';
import { useToast } from '../../shell/toast/toastContext';
import { noteMailto, noteMarkdown, notePrintDocument, printNoteDocument, type ExportableNote } from './exportNote';

export interface ExportMenuProps {
  note: ExportableNote;
  /** The open tab's text for "Copy text". */
  tabText: string;
}

export function ExportMenu({ note, tabText }: ExportMenuProps) {
  const { t } = useI18n();
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const run = (action: () => Promise<void>) => () => {
    setOpen(false);
    void action();
  };
  const copyText = async () => {
    try {
      await navigator.clipboard.writeText(tabText);
      toast.success(t('notes', 'content_copied', 'Content copied to clipboard'));
    } catch {
      toast.error(t('notes', 'copy_error', 'Copy error'));
    }
  };
  const copyMarkdown = async () => {
    try {
      await navigator.clipboard.writeText(noteMarkdown(note));
      trackEvent('notes.exported', { format: 'markdown' });
      toast.success(t('notes', 'markdown_copied', 'Note copied as Markdown'));
    } catch {
      toast.error(t('notes', 'markdown_error', 'Markdown copy error'));
    }
  };
  const email = async () => {
    try {
      await AppInfoService.openExternal(noteMailto(note));
      trackEvent('notes.exported', { format: 'email' });
      toast.success(t('notes', 'email_opened', 'Mail app opened with note'));
    } catch {
      toast.error(t('notes', 'email_send_error', 'Email sending error'));
    }
  };
  const pdf = async () => {
    try {
      await printNoteDocument(notePrintDocument(note));
      trackEvent('notes.exported', { format: 'pdf' });
    } catch {
      trackEvent('notes.export_failed', { format: 'pdf', reason: 'error' });
      toast.error(t('notes', 'pdf_error', 'PDF export error'));
    }
  };
  const item = (label: string, action: () => void, name?: string) => (
    <button type="button" data-action={name} className="block w-full rounded px-2 py-1 text-left text-xs hover:bg-[var(--button-pill-bg)]" onClick={action}>
      {label}
    </button>
  );
  return (
    <div ref={ref} className="relative">
      <button type="button" data-action="note-export" onClick={() => setOpen((o) => !o)} className="rounded-full border border-[var(--theme-border)] px-3 py-1 text-xs">
        {t('notes', 'export', 'Export')}
      </button>
      {open && (
        <div data-view="note-export-menu" className="absolute right-0 z-20 mt-1 w-48 rounded-lg border border-[var(--theme-border)] bg-[var(--theme-bg)] p-1 shadow-lg">
          {item(t('notes', 'copy_text', 'Copy text'), run(copyText), 'note-export-copy')}
          {item(t('notes', 'copy_markdown', 'Copy as Markdown'), run(copyMarkdown), 'note-export-markdown')}
          {item(t('notes', 'send_by_email', 'Send by email'), run(email), 'note-export-email')}
          {item(t('notes', 'export_pdf', 'Export as PDF'), run(pdf), 'note-export-pdf')}
        </div>
      )}
    </div>
  );
}
